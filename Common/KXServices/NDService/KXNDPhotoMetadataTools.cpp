/*
 * Translates the settings service's requests, made by GUID or path, into reads, searches and
 * updates of the catalog. Changes follow one pattern: read or make an item, alter it under its
 * locker, let the locker go, then hand the item to the catalog's update(), without which the
 * change is not stored. Photo data travels in a KXNDPhotoData bundle, filled by getPhotoDataCopy()
 * and applied by setPhotoData(). Methods that reach into the catalog fail if there is none, while
 * pausing and resuming the watcher then simply do nothing.
 */
#include "Common/KXServices/NDService/KXNDPhotoMetadataTools.h"

#include "Common/KXServices/ExploreService/Items/KXExploreFace.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Sources/IKXExploreWatcher.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreDatabaseErrors.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreReadFlags.h"
#include "Common/KXServices/NDService/KXNDPhotoData.h"
#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Platform/Core/KXErrors.h"

namespace {

using ItemPtr = KXSharedPtrCpp<KXExploreBaseItem>;

} // namespace

KXNDPhotoMetadataTools::KXNDPhotoMetadataTools(KXExploreService* catalog)
    : mCatalog(KXAdopt(catalog))
{
}

KXNDPhotoMetadataTools::~KXNDPhotoMetadataTools() = default;

int KXNDPhotoMetadataTools::doesVersionExist(const QString& guid, bool& exists)
{
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mCatalog, kKXErrFailed);
    KX_TRY(mCatalog->exists(guid, kExploreItemTypeVersion, exists));
    return kKXNoError;
}

// Name and type are reset before anything can fail, so an unknown type together with kKXNoError
// means that the catalog has no such item. The original is written only for a version; for other
// types the caller's string stays as it was.
int KXNDPhotoMetadataTools::getPhotoInfo(const QString& guid, QString& name, ExploreItemType& type, QString& original)
{
    name.clear();
    type = kExploreItemTypeUnknown;
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mCatalog, kKXErrFailed);
    ItemPtr item;
    KX_TRY(mCatalog->readCopy(guid, 0, item.outRef()));
    if (!item)
        return kKXNoError;
    const KXExploreItemLocker lock(item.get());
    name = item->name();
    type = item->type();
    if (type == kExploreItemTypeVersion) {
        const auto* version = dynamic_cast<const KXExploreVersion*>(item.get());
        // The type field alone doesn't prove the object's class, so the cast is checked before the
        // pointer is used.
        KX_REQUIRE(version, kKXErrWrongItemClass);
        original = version->original();
    }
    return kKXNoError;
}

// On success the caller owns the bundle and must release it. A null bundle with kKXNoError means
// that the catalog has no such item.
int KXNDPhotoMetadataTools::getPhotoDataCopy(const QString& guid, KXNDPhotoData** data)
{
    *data = nullptr;
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mCatalog, kKXErrFailed);
    ItemPtr item;
    KX_TRY(mCatalog->readCopy(guid, 0, item.outRef()));
    if (!item)
        return kKXNoError;
    auto bundle = KXMakeShared<KXNDPhotoData>();
    // The copy of the record takes the item's lock itself.
    if (const auto metadata = KXAdopt(item->metadataCopy()))
        bundle->setMetadata(metadata.get());
    const KXExploreItemLocker lock(item.get());
    // Both the class and the type must say photo. For other items the bundle keeps its defaults,
    // such as no layers and a cull group of -1.
    if (const auto* photo = dynamic_cast<const KXExplorePhoto*>(item.get());
        photo && item->type() == kExploreItemTypePhoto) {
        bundle->layerCount = photo->layerCount();
        bundle->cullGroupIndex = photo->cullGroupIndex();
        photo->getFaceScanTimestamp(bundle->faceScanTimestamp);
        std::vector<KXExploreFace*> faces;
        photo->getFacesCopy(faces);
        // getFacesCopy() hands over a reference to each face. These holders take them on, the
        // bundle retains its own, and the extra ones are dropped when the holders go out of scope.
        std::vector<KXSharedPtrCpp<KXExploreFace>> held;
        for (KXExploreFace* face : faces)
            held.push_back(KXAdopt(face));
        bundle->setFaces(faces);
        bundle->classification.copyFrom(*photo);
    }
    // A synced photo's GUID is the cloud's: it travels locked.
    bundle->guidLocked = item->getCloudConnect() == kKXCloudConnectStateSynced || item->guidLocked();
    bundle->blurhash = item->blurhash();
    *data = bundle.detach();
    return kKXNoError;
}

// Applies a bundle to the catalog's item in three stages, each with its own locking: plain fields,
// then the metadata record, then the layer count. An item missing from the catalog is passed over
// without error.
int KXNDPhotoMetadataTools::setPhotoData(const QString& guid, KXNDPhotoData* data, bool force)
{
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mCatalog, kKXErrFailed);
    ItemPtr item;
    KX_TRY(mCatalog->readCopy(guid, 0, item.outRef()));
    if (!item)
        return kKXNoError;
    bool metadataChanged = false;
    {
        const KXExploreItemLocker lock(item.get());
        item->setBlurhash(data->blurhash);
        // The lock on a GUID can be gained here but not lost: an item that is already locked
        // ignores a bundle that says unlocked.
        if (!item->guidLocked())
            item->setGuidLocked(data->guidLocked);
        if (auto* photo = dynamic_cast<KXExplorePhoto*>(item.get())) {
            // Absent values must not wipe the catalog's: a group of -1, an invalid timestamp or an
            // empty face list leaves what the photo has.
            if (data->cullGroupIndex != -1)
                photo->setCullGroupIndex(data->cullGroupIndex);
            if (data->faceScanTimestamp.isValid())
                photo->setFaceScanTimestamp(data->faceScanTimestamp);
            if (!data->faces().empty())
                photo->setFaces(data->faces());
            // Classifications are replaced type by type, and types the bundle doesn't carry stay
            // on the photo. The photo is given a copy of the group, so it shares none with the
            // bundle.
            for (KXExploreMLClassification::Data* group : data->classification.getClassificationsCopy()) {
                const auto held = KXAdopt(group);
                photo->deleteClassification(group->type);
                photo->addClassification(KXAdopt(group->copy()).get());
            }
        }
    }
    // The item's lock holds its record's lock, so the record is merged under its own locker alone.
    if (KXExploreMetadataProperties* incoming = data->metadata()) {
        if (const auto held = KXAdopt(item->metadataCopy())) {
            const KXExploreMetadataLocker heldLock(held.get());
            // The incoming record is merged if it is newer, undated or forced, or if it is dated
            // before the photo was even taken. With the catalog's record changed on 10 May, a
            // capture on 5 May and an incoming date of 3 May, the first test fails but the last
            // one holds, so it is merged. Otherwise it only fills fields that are still empty.
            const bool merge = held->changedDate() < incoming->changedDate() || incoming->changedDate().isNull()
                            || force || held->captureDate() > incoming->changedDate();
            if (merge)
                held->mergeLocked(incoming, true, false);
            else
                held->populateEmptyFields(incoming);
            metadataChanged = held->isChanged();
        } else {
            // The item gets a record of its own, so later edits to the bundle's record don't reach
            // the catalog's item.
            const auto copy = KXAdopt(incoming->createCopy());
            KX_TRY(item->setMetadata(copy.get()));
            metadataChanged = true;
        }
    }
    // A layer count of -1 leaves the photo's count alone, whereas 0 is a real value and is stored.
    if (item->type() == kExploreItemTypePhoto && data->layerCount != -1) {
        const KXExploreItemLocker lock(item.get());
        if (auto* photo = dynamic_cast<KXExplorePhoto*>(item.get()))
            photo->setLayerCount(data->layerCount);
    }
    // The record's changes are tracked apart from the item's own flag, so both must be clear
    // before the update can be skipped.
    if (!metadataChanged && !item->isChanged())
        return kKXNoError;
    // kKXErrNotReady goes straight back to the caller, ahead of the KX_TRY that handles other
    // failures.
    const int saved = mCatalog->update(item.get(), 0, QStringLiteral("KXNDPhotoMetadataTools"));
    if (saved == kKXErrNotReady)
        return saved;
    KX_TRY(saved);
    return kKXNoError;
}

int KXNDPhotoMetadataTools::fastForwardMetafiles(const KXQtPath& sidecar, const QDateTime& modified, uint64_t size)
{
    KX_REQUIRE(mCatalog, kKXErrFailed);
    KX_TRY(mCatalog->fastForwardMetafiles(sidecar, modified, unsigned(size)));
    return kKXNoError;
}

// Changes the photo's GUID in the catalog first, then in the preview cache. The path plays no
// part. The target is passed on by reference, and its value after the catalog's call is the one
// used for the cache.
int KXNDPhotoMetadataTools::setPhotoGUID(const KXQtPath&, const QString& current, QString& target)
{
    KX_REQUIRE(mCatalog, kKXErrFailed);
    const int status = mCatalog->setPhotoGUID(current, target);
    // Returned as a status of its own, with the preview cache left untouched.
    if (status == kKXErrNothingMerged)
        return status;
    KX_TRY(status);
    if (const std::shared_ptr<KXPreviewSvc> previews = KXPreviewSvc::instance()) {
        KXExploreKey key;
        // Cached previews are found by the item's key, not by GUID. The lookup goes by the target,
        // since the catalog has already made the change by now. A photo without a cached entry
        // needs nothing more.
        KX_TRY(mCatalog->keyForGuid(target, key));
        if (const KXSharedPtrCpp<KXPreviewSvcEntry> entry = previews->checkCacheCopy(key.value()))
            entry->setPhotoGuid(target);
    }
    return kKXNoError;
}

int KXNDPhotoMetadataTools::setVersionGUID(const QString& current, QString& target)
{
    KX_REQUIRE(mCatalog, kKXErrFailed);
    KX_TRY(mCatalog->setVersionGUID(current, target));
    return kKXNoError;
}

int KXNDPhotoMetadataTools::setPhotoConflicted(const QString& guid, bool conflicted)
{
    KX_REQUIRE(mCatalog, kKXErrFailed);
    KXSharedPtrCpp<KXExplorePhoto> photo;
    KX_TRY(mCatalog->readPhotoCopy(guid, false, photo.outRef()));
    KX_REQUIRE(photo, kKXErrNotFound);
    {
        const KXExploreItemLocker lock(photo.get());
        // The conflict field is a set of bits, and only the settings bit is set or cleared here.
        // Other conflicts noted on the photo must survive, hence the read before the write.
        const int bits = photo->sidecarConflict();
        photo->setSidecarConflict(conflicted ? bits | KXExplorePhoto::kSidecarConflictSettings
                                             : bits & ~int(KXExplorePhoto::kSidecarConflictSettings));
    }
    KX_TRY(mCatalog->update(photo.get(), 0, QString()));
    return kKXNoError;
}

// The folder's key is looked up before the photo is made, so a folder that can't be resolved fails
// the call with no item created.
int KXNDPhotoMetadataTools::registerPhoto(const KXQtPath& path, const QString& guid)
{
    KX_REQUIRE(mCatalog, kKXErrFailed);
    KXExploreKey folder;
    KX_TRY(mCatalog->keyFromPath(path.pathOnly(), folder));
    ItemPtr item;
    bool created = false;
    KX_TRY(mCatalog->makePhoto(path, item.outRef(), created));
    {
        const KXExploreItemLocker lock(item.get());
        item->setGuid(guid);
        item->setParent(folder);
    }
    KX_TRY(mCatalog->update(item.get(), 0, QString()));
    return kKXNoError;
}

// Links a version in both directions: the version names its original, and the original photo lists
// the version's key. An empty folder is allowed and leaves the parent unset.
int KXNDPhotoMetadataTools::registerVersion(const QString& name, const KXQtPath& folder, const QString& original,
                                            const QString& guid)
{
    KX_REQUIRE(!name.isEmpty() && !original.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mCatalog, kKXErrFailed);
    KXSharedPtrCpp<KXExploreVersion> version;
    bool created = false;
    KX_TRY(mCatalog->makeVersion(guid, version.outRef(), created));
    KX_REQUIRE(version, kKXErrMemory);
    KXExploreKey parent;
    if (!folder.isEmpty())
        KX_TRY(mCatalog->keyFromPath(folder, parent));
    {
        const KXExploreItemLocker lock(version.get());
        if (!folder.isEmpty())
            version->setParent(parent);
        version->setName(name);
        version->setOriginal(original);
    }
    const QString reason = QStringLiteral("KXNDPhotoMetadataTools::registerVersion");
    // The version is stored before the photo is touched, so the photo's stored list never points
    // to a version whose own update failed.
    KX_TRY(mCatalog->update(version.get(), 0, reason));
    KXSharedPtrCpp<KXExplorePhoto> photo;
    KX_TRY(mCatalog->readPhotoCopy(original, false, photo.outRef()));
    // The original may be missing from the catalog. The version is then kept with its original's
    // GUID alone, and the call still succeeds.
    if (photo) {
        const KXExploreKey key = version->id();
        {
            const KXExploreItemLocker lock(photo.get());
            photo->addVersion(key);
        }
        KX_TRY(mCatalog->update(photo.get(), 0, reason));
    }
    return kKXNoError;
}

// Finds a photo's version by exact name; the first match wins. An empty GUID with kKXNoError means
// that the photo is missing or has no child of that name.
int KXNDPhotoMetadataTools::getVersionGUID(const QString& photoGuid, const QString& name, QString& guid)
{
    guid.clear();
    KX_REQUIRE(!photoGuid.isEmpty() && !name.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mCatalog, kKXErrFailed);
    KXSharedPtrCpp<KXExplorePhoto> photo;
    KX_TRY(mCatalog->readPhotoCopy(photoGuid, true, photo.outRef()));
    if (!photo)
        return kKXNoError;
    // The keys are gathered under the photo's lock, which is let go before the children are read
    // and locked in turn, so no two item locks are held at once here.
    std::vector<KXExploreKey> keys;
    {
        const KXExploreItemLocker lock(photo.get());
        photo->getChildren(keys);
    }
    for (const KXExploreKey& key : keys) {
        ItemPtr child;
        KX_TRY(mCatalog->readCopy(key, 0, child.outRef()));
        // A version removed since the photo was read reads as none: the walk passes over it.
        if (!child)
            continue;
        const KXExploreItemLocker lock(child.get());
        if (child->name() == name) {
            guid = child->guid();
            break;
        }
    }
    return kKXNoError;
}

// Shared by getVersionsForPhoto() and getPhotoChildren(). The required flag decides what a missing
// item means: a logged kKXErrNotFound, or an empty list and no error. The read flags apply to the
// item and to the lookup of each child's GUID.
int KXNDPhotoMetadataTools::children(const QString& guid, int flags, bool required, QList<QString>& children)
{
    children.clear();
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mCatalog, kKXErrFailed);
    ItemPtr item;
    KX_TRY(mCatalog->readCopy(guid, flags, item.outRef()));
    if (!item)
        return required ? KX_LOGGED(kKXErrNotFound) : kKXNoError;
    const KXExploreItemLocker lock(item.get());
    std::vector<KXExploreKey> keys;
    item->getChildren(keys);
    for (const KXExploreKey& key : keys) {
        QString child;
        KX_TRY(flags ? mCatalog->guidForKey(key, flags, child) : mCatalog->guidForKey(key, child));
        // A child for which the catalog gives no GUID is left out, so callers can use each entry
        // as it stands.
        if (!child.isEmpty())
            children.append(child);
    }
    return kKXNoError;
}

int KXNDPhotoMetadataTools::getVersionsForPhoto(const QString& guid, QList<QString>& versions)
{
    return children(guid, kExploreReadNoServer, false, versions);
}

int KXNDPhotoMetadataTools::getPhotoChildren(const QString& guid, QList<QString>& children)
{
    return this->children(guid, 0, true, children);
}

// Lists the GUIDs of the items in the path's folder that share its base name, followed by the
// versions of each.
int KXNDPhotoMetadataTools::getPhotosForPath(const KXQtPath& path, QList<QString>& guids)
{
    guids.clear();
    KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mCatalog, kKXErrFailed);
    const QString base = path.baseName();
    KXExploreKey folder;
    KX_TRY(mCatalog->keyFromPath(path.pathOnly(), folder));
    KXExploreSearchParams params;
    params.setParent(folder);
    params.setTypes({kExploreItemTypeVersion, kExploreItemTypePhoto, kExploreItemTypeVideo}, kSearchOpIs);
    // The prefix search only narrows the candidates. For the base name IMG_1 it also finds IMG_10,
    // which the comparison of base names below drops.
    params.setName(base, kSearchOpStartsWith);
    const auto node = KXMakeShared<KXExploreSearchNode>();
    node->setLeftParams(params);
    KXSharedPtrCpp<KXExploreResultView> view;
    KX_TRY(mCatalog->searchAdvancedSync(node.get(), KXExploreSortParams(), view.outRef(), nullptr));
    QList<QString> photos;
    for (int i = 0; i < view->count(); ++i) {
        ItemPtr item;
        KX_TRY(view->itemAtCopy(i, item.outRef()));
        KXQtPath itemPath;
        KX_TRY(mCatalog->makePhotoPath(item.get(), 0, itemPath));
        // The search ignores case; a sidecar is shared only by names that are the same letter for letter.
        if (itemPath.baseName() == base)
            photos.append(item->guid());
    }
    guids = photos;
    int status = kKXNoError;
    // The walk goes over the separate list because guids grows inside the loop; walking guids
    // itself would take in the versions just added.
    for (const QString& photo : photos) {
        QList<QString> versions;
        status = getVersionsForPhoto(photo, versions);
        guids.append(versions);
    }
    return status;
}

// Succeeds even if there is no catalog or no watcher, since there is then nothing to pause.
// KXNDModel::writeSidecarFile() goes on to write only if this returns kKXNoError, and pairs the
// call with resumeWatcherForPath() on the same folder.
int KXNDPhotoMetadataTools::pauseWatcherForPath(const KXQtPath& path)
{
    if (mCatalog)
        if (IKXExploreWatcher* watcher = mCatalog->dataSourceWatcher())
            watcher->pauseWatchingPath(path, true);
    return kKXNoError;
}

int KXNDPhotoMetadataTools::resumeWatcherForPath(const KXQtPath& path)
{
    if (mCatalog)
        if (IKXExploreWatcher* watcher = mCatalog->dataSourceWatcher())
            watcher->resumeWatchingPath(path, false);
    return kKXNoError;
}

// A missing version is an error here, unlike in getPhotoInfo(), which reports it as an unknown
// type.
int KXNDPhotoMetadataTools::getVersionOriginalGUID(const QString& guid, QString& original)
{
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mCatalog, kKXErrFailed);
    KXSharedPtrCpp<KXExploreVersion> version;
    KX_TRY(mCatalog->readVersionCopy(guid, version.outRef()));
    KX_REQUIRE(version, kKXErrNotFound);
    const KXExploreItemLocker lock(version.get());
    original = version->original();
    return kKXNoError;
}
