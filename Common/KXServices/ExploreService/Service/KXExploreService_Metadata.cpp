/*
 * Reads metadata out of image files into the catalog and keeps the keywords of both in one form.
 * One extractFileMetadata overload only reads a file into a fresh record, normalizing its
 * keywords; the other calls it, merges the record into the cataloged item and saves the item if
 * something changed. extractMetadataImpl reaches that second overload from a key, and
 * updateMetadata does so when a read finds that a photo lacks needed fields. Keyword spelling
 * follows the master list of the metadata model, which addKeyword and removeKeyword edit. The AI
 * keyword methods build their list from an item's classification and add it to either the catalog
 * record or a document's metadata.
 */
#include "Common/KXServices/ExploreService/Database/KXExploreMetadataModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreHierarchicalKeywordsModel.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreUpdateFlags.h"
#include "Common/KXServices/ExploreService/Service/KXExploreUtils.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreDatabaseErrors.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreReadFlags.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Common/Utilities/KXQtLog.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/System/KXSystemErrors.h"

#include <QElapsedTimer>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

/// There is no item to extract the metadata of.
constexpr int kKXErrNoItemToExtract = kKXErrNoValidator;

/// The read that cataloging asks of the document library: the metadata, with no pictures.
constexpr int kMetadataOnlyRead = kKXImageFormatGetMetaData | kKXImageFormatNoImages;

/// The document library's options for the extraction flags: the bits of `kExtractFullRead`, moved down by six, widen
/// the read.
int documentOptions(int flags)
{
    return ((flags & KXExploreService::kExtractFullRead) | (kMetadataOnlyRead << 6)) >> 6;
}

template <class... Parts>
void catalogLog(int level, const Parts&... parts)
{
    KXQtLog::log(level, KXExploreParams::logParams(), parts...);
}

// Nanoseconds are divided by a million to keep the fraction of a millisecond: 2,500,000 ns gives
// "2.5".
QString elapsedText(const QElapsedTimer& timer)
{
    return QString::number(double(timer.nsecsElapsed()) / 1e6, 'g');
}

/// A failure that says nothing about the file's content: it may read well the next time.
bool isPassingFailure(int status)
{
    return status == kKXErrFileNotFound || KXQtPathUtils::isFileAccessError(status);
}

/// The document library reports any failure to open a file as a read error. One that the system refused for want of
/// rights is an access error, which passes.
int classifyOpenFailure(int status, CFURLRef file)
{
    if (status != kKXErrRead)
        return status;
    // The file is opened a second time only to learn the system's reason, which the library's read
    // error hides. If this open succeeds, rights weren't the problem and the read error stands.
    const int descriptor = ::open(QFile::encodeName(CFURLToPath(file)).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor >= 0) {
        ::close(descriptor);
        return status;
    }
    // errno has to be taken right after the failed open, before another call can overwrite it.
    const int refused = KXErrorFromErrno(errno);
    return KXQtPathUtils::isFileAccessError(refused) ? refused : status;
}

// The comparison is case-sensitive, so "Dog" and "dog" both stay; the first occurrence keeps its
// place.
void appendUnique(QList<QString>& list, const QString& text)
{
    if (!list.contains(text))
        list.append(text);
}

} // namespace

// Reads one file without touching the catalog. `metadata` comes back with a reference that the
// caller must release, or null. Null together with success is possible, when the library gave no
// document or the document has no metadata, so callers have to test the pointer as well as the
// status.
int KXExploreService::extractFileMetadata(const KXExploreKey&, const __CFURL* file, int flags,
                                          KXExploreMetadataProperties*& metadata, KXExplorePhotoData& data,
                                          __KXProgress* progress)
{
    metadata = nullptr;
    QElapsedTimer timer;
    timer.start();
    KX_REQUIRE(file, kKXErrBadParam);

    KXDocPtr document;
    const int opened = KXImageFormatGetPreviews(file, documentOptions(flags), nullptr, progress, document.out());
    if (opened != kKXNoError)
        return KX_LOGGED(classifyOpenFailure(opened, file));
    if (!document)
        return kKXNoError;

    if (__KXMetaData* read = KXDocGetMetaData(document)) {
        auto record = KXMakeShared<KXExploreMetadataProperties>();
        // Until detach the record belongs to the local pointer, so a failed conversion or
        // normalization frees it and leaves `metadata` null.
        KX_TRY(record->fromKXMetadata(read));
        KX_TRY(normalizeMetadata(record.get()));
        metadata = record.detach();
    }
    data.layerCount = KXDocGetLayerCount(document);
    if (const __KXColorProfile* profile = KXDocGetColorProfile(document))
        data.iccName = CFStringToQString(KXColorProfileGetICCName(profile));
    // The document is released before the time is taken, so the logged figure includes its
    // cleanup.
    document.reset();
    catalogLog(3, QStringLiteral("KXExploreService::extractFileMetadata() time taken: %1 ms %2")
                      .arg(elapsedText(timer), CFURLToPath(file)));
    return kKXNoError;
}

// Extracts a file and stores the outcome on the item with this key. The item is read afresh here,
// so a copy the caller holds doesn't see the new layer count or corrupt mark. Cloud items and
// items already marked corrupt are left alone with a success status.
int KXExploreService::extractFileMetadata(const KXExploreKey& key, const __CFURL* file, int flags,
                                          __KXProgress* progress)
{
    KX_REQUIRE(key.isValid() && file, kKXErrBadParam);
    KXSharedPtrCpp<KXExploreBaseItem> item;
    KX_TRY(readCopy(key, 0, item.outRef()));
    KX_REQUIRE(item, kKXErrNoItemToExtract);
    if (key.origin() == KXExploreKey::kOriginCloudConnect)
        return kKXNoError;
    {
        const KXExploreItemLocker locker(item.get());
        if (item->corrupt() == 1)
            return kKXNoError;
    }

    KXSharedPtrCpp<KXExploreMetadataProperties> metadata;
    KXExplorePhotoData data;
    bool changed = false;
    const int status = extractFileMetadata(key, file, flags, metadata.outRef(), data, progress);
    if (status != kKXNoError) {
        // A file that is missing at the moment or one that the system refused to open tells nothing of its content:
        // marking it corrupt would keep it out of the catalog for good.
        if (isPassingFailure(status))
            return status;
        // From here the failure is put down to the content. The item is marked corrupt, which
        // makes later calls return early above, and the method goes on to save that mark instead
        // of returning the error.
        KX_LOGGED(status);
        const KXExploreItemLocker locker(item.get());
        item->setCorrupt(1);
        item->setLastDateProcessed(QDateTime::currentDateTimeUtc());
        changed = true;
        // Clearing the flags keeps kExploreUpdateAnalysis out of the save below, so no analysis is
        // asked for on an item just marked corrupt.
        flags = 0;
    }

    if (metadata) {
        // An item without stored metadata takes the file's record whole. Otherwise, fill-only mode
        // fills just the empty fields, and normal mode merges only if the file's record is newer:
        // stored on 5 May, the item takes a file dated 6 May but not one dated 5 May or earlier.
        const auto stored = KXAdopt(item->metadataCopy());
        if (!stored) {
            KX_TRY(item->setMetadata(metadata.get()));
            changed = true;
        } else {
            const KXExploreMetadataLocker lock(stored.get());
            if (flags & kExtractFillEmptyOnly)
                stored->populateEmptyFields(metadata.get());
            else if (stored->changedDate() < metadata->changedDate())
                stored->mergeLocked(metadata.get(), false, false);
            changed = changed || stored->isChanged();
        }
    }
    // The type is tested as well as the class, so another kind of item that shares the photo class
    // keeps its layer count and profile.
    if (auto* photo = dynamic_cast<KXExplorePhoto*>(item.get()); photo && item->type() == kExploreItemTypePhoto) {
        const KXExploreItemLocker locker(photo);
        // A count of 0 is treated as unknown and doesn't overwrite the stored one.
        if (data.layerCount != 0) {
            photo->setLayerCount(data.layerCount);
            changed = true;
        }
        if (metadata) {
            if (metadata->colorProfileEnum() == 1)
                photo->setColorProfile(data.iccName);
            KX_TRY(photo->setRawTier(metadata.get(), false));
        }
    }
    // Only a real change is saved, so extracting an unchanged file again causes no write and no
    // update notice.
    if (changed)
        KX_TRY(update(item.get(), flags & kExploreUpdateAnalysis, nullptr, QString()));
    return kKXNoError;
}

// Finds the photo's file and extracts it with flags 0, which means merging by date. Of its own
// flags only kCatalogOnlyWithoutMetadata is looked at, and it skips photos that already have a
// record. Items that aren't photos and cloud objects are passed over with success.
int KXExploreService::extractMetadataImpl(const KXExploreKey& key, int flags, __KXProgress* progress)
{
    KXSharedPtrCpp<KXExploreBaseItem> item;
    KX_TRY(readCopy(key, 0, item.outRef()));
    auto* photo = dynamic_cast<KXExplorePhoto*>(item.get());
    if (!photo || key.origin() == KXExploreKey::kOriginCloudConnect || photo->isCloudConnectObject())
        return kKXNoError;
    if (flags & kCatalogOnlyWithoutMetadata) {
        const auto stored = KXAdopt(photo->metadataCopy());
        if (stored)
            return kKXNoError;
    }
    CFURLRef url = nullptr;
    int status = kKXNoError;
    {
        const KXExploreItemLocker locker(photo);
        status = photo->makePath(url);
    }
    // Adopted before the status is tested, so the URL is released also when makePath set it and
    // then failed.
    const KXSharedPtrC<CFURLRef> file = KXSharedPtrC<CFURLRef>::adopt(url);
    if (status != kKXNoError || !file)
        return KX_LOGGED(status);
    // The extraction reads its own copy of the item, so this one is let go first and not held
    // through the file read.
    item.reset();
    // A photo that can't be read is passed over here; a disk with no room for what was read fails the call.
    if (const int extracted = extractFileMetadata(key, file.get(), 0, progress); extracted != kKXNoError) {
        KX_LOGGED(extracted);
        if (extracted == kKXSystemErrDiskFull)
            return extracted;
    }
    return kKXNoError;
}

// Completes a photo that was read with one of the two completion flags, extracting from the file
// only if something needed is absent. Trouble with the extraction itself is logged and hidden, so
// a photo with an unreadable file can still be returned to the reader.
int KXExploreService::updateMetadata(KXExploreBaseItem* item, int flags)
{
    auto* photo = dynamic_cast<KXExplorePhoto*>(item);
    if (!(flags & (kExploreReadCompleteMetadata | kExploreReadCompleteDimensions)) || !photo)
        return kKXNoError;

    KXQtPath path;
    {
        const KXExploreItemLocker locker(photo);
        KX_TRY(KXQtPathUtils::createFullPathFromMobileRelativePath(photo->path(), path));
    }
    const auto metadata = KXAdopt(photo->metadataCopy());
    bool noMakeOrModel = false;
    bool needed = !metadata;
    if (metadata) {
        // The lock ends with this block. It must not be held across the extraction, which locks
        // the stored metadata itself.
        const KXExploreMetadataLocker lock(metadata.get());
        noMakeOrModel = path.isRawPhoto() && (metadata->makeEmpty() || metadata->modelEmpty());
        // A raw photo is extracted again when it lacks the make, the model or the dimensions,
        // under either flag. For other files missing dimensions count only with
        // kExploreReadCompleteDimensions, and a missing make or model doesn't count.
        needed = noMakeOrModel || (path.isRawPhoto() && metadata->dimensionsEmpty())
              || ((flags & kExploreReadCompleteDimensions) && metadata->dimensionsEmpty());
    }
    const bool extracting = needed && !path.path().isEmpty();
    bool extracted = false;
    if (extracting) {
        const QString name = path.filename();
        if (!metadata)
            catalogLog(
                1, QStringLiteral("KXExploreService[INFO]::readCopy(%1) has no metadata. Will extract.\n").arg(name));
        else if (noMakeOrModel)
            catalogLog(
                1, QStringLiteral("KXExploreService[INFO]::readCopy(%1) has no camera make or model. Will extract.\n")
                       .arg(name));
        const KXSharedPtrC<CFURLRef> url = KXSharedPtrC<CFURLRef>::adopt(path.createCFUrl());
        KX_REQUIRE(url, kKXErrMemory);
        // Fill-only mode keeps the values already in the catalog, such as edited keywords, and
        // takes from the file just what is empty.
        const int status = extractFileMetadata(photo->id(), url.get(), kExtractFillEmptyOnly, nullptr);
        if (status != kKXNoError) {
            catalogLog(
                0, QStringLiteral("KXExploreService[INFO]::readCopy() extractFileMetadata error=%1.\n").arg(status));
            return kKXNoError;
        }
        extracted = true;
    }
    // The raw tier depends on the metadata, so it is set again when that was already sufficient,
    // when there was no path to extract from, or after an extraction.
    if ((metadata && !extracting) || extracted) {
        const KXExploreItemLocker locker(photo);
        KX_TRY(photo->setRawTier(metadata.get(), false));
    }
    return kKXNoError;
}

// Brings the keywords of a record to the master list's form, working in place under the record's
// lock. With hierarchical keywords the flat list is rebuilt to include their levels; without them
// only the flat list is normalized. Null is accepted and ignored.
int KXExploreService::normalizeMetadata(KXExploreMetadataProperties* metadata)
{
    if (!metadata)
        return kKXNoError;
    const KXExploreMetadataLocker lock(metadata);
    // Kept so that the date can be put back after the keywords are set. Normalizing isn't an edit:
    // with a later date the file's record would look newer than the stored one in
    // extractFileMetadata and be merged over it.
    const QDateTime before = metadata->changedDate();
    if (!metadata->hierarchicalKeywordsEmpty() && !metadata->hierarchicalKeywords().isEmpty()) {
        const QList<QString> hierarchy = normalizeKeywordsToMKL(metadata->hierarchicalKeywords());
        metadata->setHierarchicalKeywords(hierarchy, false);
        // The flat list is touched only if the record reports a change, so keywords already in the
        // right form are left as they are.
        if (metadata->isChanged()) {
            QList<QString> flat;
            for (const QString& keyword : metadata->keywords()) {
                const bool inHierarchy = std::any_of(hierarchy.begin(), hierarchy.end(), [&](const QString& path) {
                    return path.compare(keyword, Qt::CaseInsensitive) == 0;
                });
                if (!inHierarchy)
                    flat.append(keyword);
            }
            flat = normalizeKeywordsToMKL(flat);
            for (const QString& path : hierarchy)
                for (const QString& level : path.split(u'|'))
                    appendUnique(flat, level);
            QList<QString> unique;
            for (const QString& keyword : flat)
                appendUnique(unique, keyword);
            metadata->setKeywords(unique, false);
            metadata->setChangedDate(before);
        }
    } else if (!metadata->keywordsEmpty() && !metadata->keywords().isEmpty()) {
        metadata->setKeywords(normalizeKeywordsToMKL(metadata->keywords()), false);
        if (metadata->isChanged())
            metadata->setChangedDate(before);
    }
    return kKXNoError;
}

// Gives each keyword a closing '|' and, where the master list has the same path in another case,
// the master's spelling. With the master "Animals|Dog", the keyword "animals|dog" becomes
// "Animals|Dog|". Without a model or master list, keywords keep their own spelling and only gain
// the '|'.
QList<QString> KXExploreService::normalizeKeywordsToMKL(const QList<QString>& keywords)
{
    std::vector<QString> masters;
    if (KXExploreMetadataModel* model = metadataModel()) {
        const auto hierarchy = KXAdopt(model->getHierarchicalKeywordsModelCopy());
        if (hierarchy)
            masters = hierarchy->hierarchicalKeywords();
    }
    // The closing '|' goes on both sides before comparing, so "Dog" and "Dog|" match. Only the
    // local copy of the masters is changed.
    for (QString& master : masters)
        if (!master.endsWith(u'|'))
            master.append(u'|');
    QList<QString> result;
    for (QString keyword : keywords) {
        if (!keyword.endsWith(u'|'))
            keyword.append(u'|');
        const auto found = std::find_if(masters.begin(), masters.end(), [&](const QString& master) {
            return master.compare(keyword, Qt::CaseInsensitive) == 0;
        });
        // Duplicates are dropped after the spelling is settled: "Dog" and "dog" become one entry
        // if a master covers them, and stay two if none does.
        appendUnique(result, found != masters.end() ? *found : keyword);
    }
    return result;
}

namespace {

/// The message that the master keywords changed: `hint` says how, and the reason names the keyword.
KXExploreServiceChange keywordsChanged(int hint, const QString& keyword)
{
    KXExploreServiceChange change;
    change.message = kExploreKeywordsChanged;
    change.hint = hint;
    change.reason = keyword;
    return change;
}

} // namespace

// The message goes out only after the model took the keyword, so listeners don't hear of one that
// was refused. With `notify` false the change is made without a message from here.
int KXExploreService::addKeyword(const QString& keyword, bool notify)
{
    KXExploreMetadataModel* model = metadataModel();
    KX_REQUIRE(model, kKXErrNoCatalogModel);
    KX_TRY(model->addMasterKeyword(keyword, notify));
    if (notify)
        sendMessage(keywordsChanged(kExploreHintKeywordAdded, keyword), false);
    return kKXNoError;
}

int KXExploreService::removeKeyword(const QString& keyword, bool notify)
{
    KXExploreMetadataModel* model = metadataModel();
    KX_REQUIRE(model, kKXErrNoCatalogModel);
    KX_TRY(model->removeMasterKeyword(keyword));
    if (notify)
        sendMessage(keywordsChanged(kExploreHintKeywordRemoved, keyword), false);
    return kKXNoError;
}

// Adds the item's AI keywords to its catalog metadata. The item has to be a classification,
// otherwise the call fails; an item with no AI keywords or no metadata record is a success with
// nothing done.
int KXExploreService::addAIKeywordsToPhoto(const KXExploreKey& key)
{
    KXSharedPtrCpp<KXExploreBaseItem> item;
    KX_TRY(readCopy(key, kExploreReadNoServer, item.outRef()));
    KX_REQUIRE(item, kKXErrNotFound);
    const auto* classification = dynamic_cast<const KXExploreMLClassification*>(item.get());
    KX_REQUIRE(classification, kKXErrNoObject);

    QList<KXExploreUtils::t_AIKeywordEntry> entries;
    {
        // The item's lock covers only building the list. The entries are then worked on without
        // it, and the metadata has a lock of its own.
        const KXExploreItemLocker locker(item.get());
        KXExploreUtils::createKeywordList(item.get(), classification, true, true, entries);
    }
    if (entries.isEmpty())
        return kKXNoError;
    KXExploreUtils::dedupKeylume(entries);
    const auto metadata = KXAdopt(item->metadataCopy());
    if (!metadata)
        return kKXNoError;
    const KXExploreMetadataLocker lock(metadata.get());
    QStringList keywords = metadata->keywords();
    bool appended = false;
    for (const auto& entry : entries) {
        // Case is ignored, so "Beach" isn't added beside "beach". The growing list is searched,
        // which also catches entries that differ from each other only in case.
        if (!keywords.contains(entry.keyword, Qt::CaseInsensitive)) {
            keywords.append(entry.keyword);
            appended = true;
        }
    }
    // Keywords are set only if one was added, so the record isn't touched for nothing.
    if (appended)
        metadata->setKeywords(keywords, false);
    return kKXNoError;
}

// Adds the item's AI keywords to a document's metadata, leaving the catalog record alone. Unlike
// addAIKeywordsToPhoto it doesn't insist on a classification: the result of the cast is passed on
// even when null. With no entries the document's metadata isn't touched.
int KXExploreService::addAIKeywordsToMetadata(const KXExploreKey& key, __KXMetaData* metadata)
{
    KXSharedPtrCpp<KXExploreBaseItem> item;
    KX_TRY(readCopy(key, kExploreReadNoServer, item.outRef()));
    KX_REQUIRE(item, kKXErrNotFound);
    QList<KXExploreUtils::t_AIKeywordEntry> entries;
    {
        const KXExploreItemLocker locker(item.get());
        KXExploreUtils::createKeywordList(item.get(), dynamic_cast<const KXExploreMLClassification*>(item.get()), true,
                                          true, entries);
    }
    if (entries.isEmpty())
        return kKXNoError;
    QStringList keywords;
    // The existing keywords are read first because the whole list is set again at the end; the new
    // ones go after them.
    if (const CFArrayPtr existing = KXMetaDataGetKeywordsCopy(metadata)) {
        bool ok = false;
        if (const int status = KXExploreMetadataProperties::CFArrayToQList(existing.get(), keywords, ok);
            status != kKXNoError)
            KX_LOGGED(status);
    }
    KXExploreUtils::dedupKeylume(entries);
    for (const auto& entry : entries)
        keywords.append(entry.keyword);
    // The created list is owned here, so it is adopted to be released after the call, also when
    // setting the keywords fails.
    const CFArrayPtr list = CFArrayPtr::adopt(KXQtStringUtils::createCFStringListFromQStringList(keywords));
    KX_TRY(KXMetaDataSetKeywords(metadata, list.get()));
    return kKXNoError;
}
