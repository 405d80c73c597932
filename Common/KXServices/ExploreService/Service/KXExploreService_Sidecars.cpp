/*
 * Keeps catalog records and the sidecar files beside photos in step, in both directions. On the
 * way out, saveToSidecar turns a record into an XMP document, writes it and passes the file's new
 * date and size to fastForwardMetafiles. On the way in, updateSidecars takes the keys queued in
 * mPendingSidecarUpdates, goes through the sidecar records of the item behind a key, picks a
 * reader by extension and merges what an XMP file says into the photos it describes.
 * resolveSidecarConflict uses the same readers for the kinds flagged on a photo, then stores the
 * flags that are left.
 */
#include "Common/KXServices/ExploreService/Items/IExploreItemMetadataFiles.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataFile.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Document/KXMetaDataIO.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/Foundation/CFURL.h"

namespace {

// updateFromSidecar compares these with the extension of a metafile type to choose the reader, so
// a new sidecar kind needs both a constant here and a branch there.
const QString kXmpExtension = QStringLiteral("xmp");
const QString kVynxExtension = QStringLiteral("vynx");
const QString kVynExtension = QStringLiteral("vyn");

/// Logs a failure other than a cancel, and passes it on.
int logged(int status)
{
    return status == kKXErrCancelled ? status : KX_LOGGED(status);
}

/// The photos of the folder that a sidecar describes: those of the base name, with the extension that the sidecar
/// records, or with any extension when it records none.
bool belongsToSidecar(const KXQtPath& photo, const QString& baseName, const QString& extension)
{
    // Case is ignored in both comparisons: for base name IMG_1 and extension CR2, the photo
    // img_1.cr2 belongs, while IMG_1.JPG and IMG_10.CR2 do not.
    if (photo.baseName().compare(baseName, Qt::CaseInsensitive) != 0)
        return false;
    return extension.isEmpty() || photo.suffix().compare(extension, Qt::CaseInsensitive) == 0;
}

} // namespace

// Works by comparing three documents: the sidecar about to be written, the photo's own metadata,
// and that same metadata passed through a record and back. The third shows how the photo's values
// look after the record has rounded them, which tells an untouched value from an edited one. Every
// failure returns quietly and leaves the sidecar as the record made it, since the finer numbers
// are a gain in precision and not a condition for saving.
void KXExploreService::keepPhotoRationals(const __CFURL* image, __KXMetaData* sidecar)
{
    // The record's texts round the photo's rationals (a position to a tenth of a second of arc, about 1.4 m): the
    // sidecar has them as the photo stores them, each that the record still holds as it read it from the photo.
    KXDocPtr photo;
    // The flags ask for the metadata without decoding images, as this runs during a save.
    if (KXImageFormatGetPreviews(image, kKXImageFormatGetMetaData | kKXImageFormatNoImages, nullptr, nullptr,
                                 photo.out())
            != kKXNoError
        || !photo)
        return;
    __KXMetaData* own = KXDocGetMetaData(photo.get());
    if (!own)
        return;
    // Read as cataloging reads it, the record being its own until the copy.
    const auto record = KXMakeShared<KXExploreMetadataProperties>();
    // The same normalizing step as on cataloging is needed here; without it a value could differ
    // from the record's merely because it was never normalized.
    if (record->fromKXMetadata(own) != kKXNoError || normalizeMetadata(record.get()) != kKXNoError)
        return;
    KXMetaDataPtr recorded;
    {
        const KXExploreMetadataLocker locked(record.get());
        // The arguments match those saveToSidecar uses for the real record, so both documents come
        // out of the same conversion and can be compared.
        if (record->makeKXMetadataCopy(recorded.outRef(), true) != kKXNoError)
            return;
    }
    KXMetaDataKeepSourceRationals(sidecar, own, recorded.get());
}

// Writes the record to the photo's XMP sidecar, replacing what the file held. The service lock is
// held shared throughout, the record's lock only until the file is written. The key must name an
// item with a path on disk, or the call fails before a file is touched.
int KXExploreService::saveToSidecar(const KXExploreKey& key, KXExploreMetadataProperties* metadata,
                                    KXExploreServiceSession*)
{
    const SharedLock shared(this);
    KX_REQUIRE(model(), kKXErrNoCatalogModel);
    KX_REQUIRE(!key.empty() && metadata, kKXErrBadParam);
    uint64_t size = 0;
    KXQtPath sidecarPath;
    {
        // Held while the file is written, so that two writes of one photo reach the disk in the order of their records.
        std::unique_lock lock(*metadata);
        KXQtPath path;
        KX_TRY(makePhotoPath(key, 0, path));
        const KXSharedPtrC<CFURLRef> image = KXSharedPtrC<CFURLRef>::adopt(path.createCFUrl());
        KX_REQUIRE(!path.path().isEmpty() && image, kKXErrWrongItemType);
        // The photo's own extension is written into the sidecar, so that a later read can tell
        // which of several files with one base name it was made for.
        const CFStringPtr extension = CFString::make(path.info().suffix());
        bool writeAIKeywords = false;
        KXExploreParams::globalInstance()->getBoolParam(KXExploreParams::kKeylume_WriteToXmp, writeAIKeywords);
        KXMetaDataPtr document;
        const int made = metadata->makeKXMetadataCopy(document.outRef(), true);
        if (made != kKXNoError)
            return KX_LOGGED(made);
        // This runs while the record is still locked and before keywords are added, so the
        // document it compares is exactly what the record gave.
        keepPhotoRationals(image.get(), document.get());
        if (writeAIKeywords) {
            // The AI keywords are read under the photo's lock, which takes this record's lock too: the record is let
            // go meanwhile, as the document made from it holds what is written.
            lock.unlock();
            // A failure here is only logged: the sidecar is still written, with whatever the
            // document holds, because losing the user's other metadata would cost more than
            // missing AI keywords.
            if (const int status = addAIKeywordsToMetadata(key, document.get()); status != kKXNoError)
                KX_LOGGED(status);
            // The lock is taken again before the path is made and the file written, as the
            // ordering of writes described above depends on holding it at that point.
            lock.lock();
        }
        KXSharedPtrC<CFURLRef> sidecar;
        KX_TRY(KXFileMgrCreateSidecarPathForImage(image.get(), sidecar.out()));
        sidecarPath = KXQtPath(CFURLToPath(sidecar.get()), false);
        KX_TRY(KXMetaDataWriteXMPSidecar2(document.get(), sidecar.get(), extension.get(), kKXMetaDataSidecarReplace,
                                          &size));
    }
    // The date is read back from the disk after the write, so it is the date of the finished file.
    // It goes on in UTC together with the byte count that the writer reported.
    QDateTime modified;
    KX_TRY(sidecarPath.lastModifiedDate(modified));
    return logged(fastForwardMetafiles(sidecarPath, modified.toUTC(), unsigned(size)));
}

// Accepts photos and videos only. An item without metadata has nothing to write, which counts as
// success and creates no file.
int KXExploreService::writeXmpSidecar(KXExploreBaseItem* item)
{
    KX_REQUIRE(item && (item->type() == kExploreItemTypePhoto || item->type() == kExploreItemTypeVideo),
               kKXErrBadParam);
    const auto metadata = KXAdopt(item->metadataCopy());
    if (!metadata)
        return kKXNoError;
    return saveToSidecar(item->id(), metadata.get(), nullptr);
}

// Empties the queue in one swap, then reads the sidecars with the queue lock released, so writers
// can add keys during the slow file work. The queue is a set, so a photo queued three times
// between two passes is read once. A key whose read fails is logged, and the pass goes on with the
// next.
void KXExploreService::updateSidecars()
{
    std::set<KXExploreKey> pending;
    {
        // The writers that queue keys must never wait for this pass: what they add now is read on the next one.
        const std::unique_lock lock(mPendingSidecarLock, std::try_to_lock);
        if (!lock.owns_lock())
            return;
        pending.swap(mPendingSidecarUpdates);
    }
    for (const KXExploreKey& key : pending)
        if (const int status = updateFromSidecar(key, false); status != kKXNoError)
            logged(status);
}

int KXExploreService::updateFromSidecar(const KXExploreKey& key)
{
    return updateFromSidecar(key, false);
}

// Reads the sidecars recorded for one item. Without force, only records whose file has changed are
// read and the first failure ends the call. With force, all of them are read and a failure of one
// does not stop the others or show in the result. A missing item, or one that keeps no metadata
// files, is a success with nothing done.
int KXExploreService::updateFromSidecar(const KXExploreKey& key, bool force)
{
    KX_REQUIRE(!key.empty(), kKXErrBadParam);
    KXSharedPtrCpp<KXExploreBaseItem> item;
    KX_TRY(readCopy(key, kExploreReadNoServer, item.outRef()));
    if (!item)
        return kKXNoError;
    auto* files = dynamic_cast<IExploreItemMetadataFiles*>(item.get());
    if (!files)
        return kKXNoError;
    // Only the listing is done under the item's lock; each sidecar is then read with the lock let go.
    QList<KXExploreMetadataFile> records;
    {
        const KXExploreItemLocker locker(item.get());
        KX_TRY(files->metadataFiles(records));
    }
    // The copy served only for the listing. The readers below fetch their own copy by key, so they
    // do not work from one that an earlier sidecar has made out of date.
    item.reset();
    for (const KXExploreMetadataFile& record : records) {
        if (!force && !record.changed())
            continue;
        bool changed = false;
        const int status = updateFromSidecar(key, record.type(), changed);
        if (status != kKXNoError && !force)
            return logged(status);
    }
    return kKXNoError;
}

// Chooses the reader by the extension belonging to the metafile type. An xmp file is read and left
// in place, a vynx file is read and then removed, and a vyn file goes to a reader installed in the
// params. A type with another extension is ignored without an error.
int KXExploreService::updateFromSidecar(const KXExploreKey& key, int type, bool& changed)
{
    KX_REQUIRE(!key.empty(), kKXErrBadParam);
    const QString extension = KXExploreMetadataFile::extensionForMetafileType(type);
    if (extension == kXmpExtension) {
        KXSharedPtrC<CFURLRef> image;
        KX_TRY(pathFromKey(key, image.outRef(), nullptr));
        KXSharedPtrC<CFURLRef> sidecar;
        KX_TRY(KXFileMgrCreateSidecarPathForImage(image.get(), sidecar.out()));
        return logged(updateFromXmpSidecar(key, sidecar.get(), false, changed));
    }
    if (extension == kVynxExtension) {
        KXSharedPtrC<CFURLRef> image;
        KX_TRY(pathFromKey(key, image.outRef(), nullptr));
        const __CFURL* made = nullptr;
        createSidecarPathForImage(image.get(), made);
        // createSidecarPathForImage returns an owned URL, so it is adopted here and not retained
        // again. When no path could be made the pointer is null, readXmpSidecar refuses it, and
        // the deletion below is not reached.
        const KXSharedPtrC<CFURLRef> sidecar = KXSharedPtrC<CFURLRef>::adopt(made);
        // alwaysUpdate is true for this kind, so matching photos are written even if the merge
        // changed nothing.
        KX_TRY(updateFromXmpSidecar(key, sidecar.get(), true, changed));
        // The file is read once and then deleted.
        if (const int status = KXFileMgrDeleteFile(sidecar.get()); status != kKXNoError && status != kKXErrCancelled)
            return KX_LOGGED(status);
        return kKXNoError;
    }
    if (extension == kVynExtension) {
        // The reader is optional. When none is installed, a vyn sidecar is passed over as a
        // success.
        const auto& reader = KXExploreParams::globalInstance()->settingsSidecarReader;
        if (!reader)
            return kKXNoError;
        KXQtPath path;
        ExploreItemType itemType = kExploreItemTypeUnknown;
        KX_TRY(pathFromKey(key, path, itemType, nullptr));
        return logged(reader(path, changed));
    }
    return kKXNoError;
}

int KXExploreService::updateFromXmpSidecar(const KXExploreKey& key, const __CFURL* sidecar, bool alwaysUpdate,
                                           bool& changed)
{
    bool read = false;
    return readXmpSidecar(key, sidecar, alwaysUpdate, changed, read);
}

// Reads the sidecar into a fresh record, normalizes its keywords, then searches the item's folder
// for the photos it describes and merges the record into them. One sidecar can therefore update
// several photos: if it records no extension, IMG_1.CR2 and IMG_1.JPG are both matched. The read
// flag turns true only once the file has been found and parsed, so a caller can tell that from a
// call that had nothing to read.
int KXExploreService::readXmpSidecar(const KXExploreKey& key, const __CFURL* sidecar, bool alwaysUpdate, bool& changed,
                                     bool& read)
{
    read = false;
    KX_REQUIRE(sidecar, kKXErrBadParam);
    changed = true;
    KXSharedPtrCpp<KXExploreBaseItem> item;
    KX_TRY(readCopy(key, 0, item.outRef()));
    if (!item)
        return kKXNoError;

    KXMetaDataPtr document = KXMetaDataCreate();
    KX_REQUIRE(document, kKXErrMemory);
    bool found = false;
    const int status = KXMetaDataReadXMPSidecar(document.get(), sidecar, 0, 0, found);
    // A missing sidecar is an ordinary outcome and not a failure; it leaves through the found test
    // below.
    if (status != kKXNoError && status != kKXMetaDataNoSidecar)
        return KX_LOGGED(status);
    if (!found)
        return kKXNoError;
    KX_TRY(KXMetaDataReconcile(document.get()));
    const CFStringPtr recorded = KXMetaDataGetSidecarForExtension(document.get());
    const QString extension = recorded ? CFStringToQString(recorded.get()) : QString();
    const auto record = KXMakeShared<KXExploreMetadataProperties>();
    KX_TRY(record->fromKXMetadata(document.get()));
    read = true;
    {
        const KXExploreMetadataLocker lock(record.get());
        // The keyword setters are followed by putting this date back, so that normalizing does not
        // pass for an edit and the record keeps the date that the sidecar gave it.
        const QDateTime stamp = record->changedDate();
        // Hierarchical keywords take precedence: when there are some, the flat list is emptied
        // first and the normalized hierarchy set in its place. Flat keywords are normalized only
        // when no hierarchy exists.
        if (!record->hierarchicalKeywordsEmpty() && !record->hierarchicalKeywords().isEmpty()) {
            record->setKeywords({}, true);
            record->setHierarchicalKeywords(normalizeKeywordsToMKL(record->hierarchicalKeywords()), false);
            record->setChangedDate(stamp);
        } else if (!record->keywordsEmpty() && !record->keywords().isEmpty()) {
            record->setKeywords(normalizeKeywordsToMKL(record->keywords()), false);
            record->setChangedDate(stamp);
        }
    }

    KXQtPath itemPath;
    KXExploreKey parent;
    {
        // Path and parent are copied out under the lock, so the search and the writes below run
        // without holding this item.
        const KXExploreItemLocker locker(item.get());
        itemPath = item->path();
        parent = item->parent();
    }
    const QString baseName = itemPath.baseName();
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    // The name search finds the candidates; `belongsToSidecar` keeps only the photos of the sidecar's own base name,
    // so that the sidecar of IMG_1 is never applied to IMG_10.
    if (extension.isEmpty())
        params.setName(baseName + u'.', kSearchOpStartsWith);
    else
        params.setName(baseName + u'.' + extension, kSearchOpIs);
    const auto node = KXMakeShared<KXExploreSearchNode>(params);
    node->setParent(parent);
    KXSharedPtrCpp<KXExploreResultView> view;
    KX_TRY(searchAdvancedSync(node.get(), KXExploreSortParams(), view.outRef(), nullptr));
    const int count = view ? view->count() : 0;
    for (int index = 0; index < count; ++index) {
        KXSharedPtrCpp<KXExploreBaseItem> found;
        if (const int taken = view->itemAtCopy(index, found.outRef()); taken != kKXNoError) {
            KX_LOGGED(taken);
            break;
        }
        auto* photo = dynamic_cast<KXExplorePhoto*>(found.get());
        if (!photo || photo->type() != kExploreItemTypePhoto || !belongsToSidecar(photo->path(), baseName, extension))
            continue;
        auto metadata = KXAdopt(photo->metadataCopy());
        if (!metadata) {
            metadata = KXMakeShared<KXExploreMetadataProperties>();
            photo->setMetadata(metadata.get());
        }
        bool merged = false;
        {
            const KXExploreMetadataLocker lock(metadata.get());
            metadata->mergeLocked(record.get(), false, true);
            merged = metadata->isChanged();
        }
        // An unchanged photo is skipped, which spares a catalog write and a message when a sidecar
        // repeats what the record already says.
        if (!merged && !alwaysUpdate)
            continue;
        if (const int written = update(photo, 0, QStringLiteral("updateFromXmpSidecar")); written != kKXNoError) {
            if (written != kKXErrCancelled)
                KX_LOGGED(written);
            break;
        }
        // This message comes on top of the one that update sends for the write itself, and tells
        // listeners that the new values came from a sidecar.
        KXExploreServiceChange change;
        change.message = kExploreUpdatedFromSidecar;
        change.hasHint = 1;
        change.itemType = photo->type();
        change.key = photo->id();
        change.guid = photo->guid();
        {
            // The lock covers just the cloud state and ends before the message goes out, so
            // listeners are not called with the photo locked.
            const KXExploreItemLocker locker(photo);
            change.cloudSynced = photo->getCloudConnect() == kKXCloudConnectStateSynced;
        }
        sendMessage(change, false);
    }
    return kKXNoError;
}

// Settles a conflict in favour of the files on disk. The photo's flags use bit 2 for vyn and bit 1
// for xmp, and a bit is cleared once its file has been reread: with both set the value is 3, then
// 1 after the vyn pass, then 0. A failure or a cancel returns before the flags are stored, so the
// conflict stays recorded as it was; a cancel is reported as success.
int KXExploreService::resolveSidecarConflict(const KXExploreKey& key, bool& changed)
{
    changed = false;
    KXSharedPtrCpp<KXExplorePhoto> photo;
    KX_TRY(readPhotoCopy(key, photo.outRef()));
    KX_REQUIRE(photo, kKXErrNotFound);
    int bits = 0;
    {
        const KXExploreItemLocker locker(photo.get());
        bits = photo->sidecarConflict();
    }
    const auto reread = [&](int bit, const QString& extension) {
        if (!(bits & bit))
            return int(kKXNoError);
        const int status = updateFromSidecar(key, KXExploreMetadataFile::metafileTypeForExtension(extension), changed);
        if (status != kKXNoError)
            return logged(status);
        bits &= ~bit;
        return int(kKXNoError);
    };
    for (const auto& [bit, extension] : {std::pair {2, kVynExtension}, std::pair {1, kXmpExtension}}) {
        const int status = reread(bit, extension);
        if (status == kKXErrCancelled)
            return kKXNoError;
        if (status != kKXNoError)
            return status;
    }
    {
        const KXExploreItemLocker locker(photo.get());
        photo->setSidecarConflict(bits);
    }
    return logged(update(photo.get(), 0, nullptr, QString()));
}

// Replaces the image's extension with vynx, so /p/IMG_1.CR2 gives /p/IMG_1.vynx, without checking
// that such a file exists. The caller owns the URL. A null image or an empty stem yields a null
// out with a success status, so callers have to test the pointer and not the status.
int KXExploreService::createSidecarPathForImage(const __CFURL* image, const __CFURL*& out)
{
    out = nullptr;
    if (!image)
        return kKXNoError;
    const CFStringPtr path = CFString::make(CFURLToPath(image));
    const CFStringPtr stem = CFStringPtr::adopt(KXFileMgrStripFileExt(path.get()));
    if (!stem || CFStringToQString(stem.get()).isEmpty())
        return kKXNoError;
    const CFStringPtr sidecar = CFString::make(CFStringToQString(stem.get()) + u'.' + kVynxExtension);
    out = KXFileMgrCreateFileSystemRepresentation(sidecar.get(), false);
    return kKXNoError;
}
