/*
 * Makes catalog items for paths and links new ones into their parent folder. The make calls find
 * or make an item through the model. The discover calls build on them: for a new item they also
 * set the parent, take over the folder's cloud state and write the records, while an item that
 * already existed skips these steps. They hold the service's shared lock throughout, but item
 * locks in short separate holds, because those aren't recursive.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreDefaultOrder.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVideo.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Common/Utilities/KXQtPathUtils.h"

#include <QFileInfo>

namespace {

using ItemPtr = KXSharedPtrCpp<KXExploreBaseItem>;
using FolderPtr = KXSharedPtrCpp<KXExploreFolder>;

/// The path of the folder that holds `path`, marked as a folder; empty for a root.
KXQtPath containingFolder(const KXQtPath& path)
{
    return path.pathOnly();
}

/// Whether children of the folder belong to cloud sync too.
bool isCloudFolder(const KXExploreFolder& folder)
{
    // Either is enough: the folder is synced itself, or it is marked as a cloud root.
    return folder.getCloudConnect() == kKXCloudConnectStateSynced || folder.getCloudConnectRoot();
}

/// Gives a new item the size and dates of its file, in UTC. A creation date that can't be read is logged and left out.
void takeFileDates(KXExploreBaseItem* item, const KXQtPath& file)
{
    // Both callers hold the item's lock around this call. A modification date that can't be read
    // is left out as well, but without a log line.
    item->setSize(file.info().size());
    if (QDateTime created; KX_LOGGED(file.created(created)) == kKXNoError && created.isValid())
        item->setCreationDate(created.toUTC());
    if (QDateTime modified; file.lastModifiedDate(modified) == kKXNoError && modified.isValid())
        item->setFileModificationDate(modified.toUTC());
}

} // namespace

namespace {

/// Makes, or finds, the item of `type` at `path` under the shared lock, once the path is checked: it names a folder
/// just when `wantsFolder` does. Keys derive from the portable form of a path, so the model is given that form, as
/// every path that goes into it.
int makeAtPortablePath(KXExploreService& service, const KXQtPath& path, ExploreItemType type, bool wantsFolder,
                       KXExploreBaseItem*& item, bool& created, bool flag = false)
{
    // The discover calls already hold this lock when they get here, so a thread must be able to
    // take it again while it shares it.
    const KXExploreService::SharedLock lock(&service);
    KX_REQUIRE(service.model(), kKXErrNoCatalogModel);
    KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(path.isFolder() == wantsFolder, kKXErrBadParam);
    KXQtPath portable;
    KX_TRY(KXQtPathUtils::createMobileRelativePath(path, portable));
    KX_TRY(service.model()->makeItem(portable, type, item, created, flag));
    return kKXNoError;
}

/// Puts `child` last in the folder's order, under the folder's lock that the caller holds. Answers whether the
/// folder's children belong to cloud sync.
bool appendChild(KXExploreFolder& folder, const KXExploreBaseItem& child)
{
    const KXExploreKey key = child.id();
    folder.addChild(key);
    // Counted after the child was added, so the count includes it: a new child joining two others
    // gets position 3.
    folder.setChildOrder(key, folder.countChildren());
    return isCloudFolder(folder);
}

} // namespace

// `flag` goes to the model unread; `discoverFolder` passes true.
int KXExploreService::makeFolder(const KXQtPath& path, KXExploreBaseItem*& item, bool& created, bool flag)
{
    created = false;
    return makeAtPortablePath(*this, path, kExploreItemTypeFolder, true, item, created, flag);
}

int KXExploreService::makePhoto(const KXQtPath& path, KXExploreBaseItem*& item, bool& created)
{
    item = nullptr;
    created = false;
    KX_TRY(makeAtPortablePath(*this, path, kExploreItemTypePhoto, false, item, created));
    // The type is set just on a new item, so a later call doesn't overwrite one that was found by
    // reading the file, such as the smart-photo type from `discoverPhoto`.
    if (created) {
        auto* photo = static_cast<KXExplorePhoto*>(item);
        const KXExploreItemLocker locker(photo);
        photo->setPhotoType(path.isRawPhoto() ? KXExplorePhoto::kPhotoTypeRaw : KXExplorePhoto::kPhotoTypeOrdinary);
    }
    return kKXNoError;
}

int KXExploreService::makeVideo(const KXQtPath& path, KXExploreBaseItem*& item, bool& created)
{
    item = nullptr;
    created = false;
    return makeAtPortablePath(*this, path, kExploreItemTypeVideo, false, item, created);
}

// Writes a newly discovered item and then tells listeners. The caller must not hold the item's
// lock, which is taken here. A failed write returns before any message is sent.
int KXExploreService::writeDiscovered(KXExploreBaseItem* item)
{
    std::vector<KXExploreServiceChange> changes;
    {
        const KXExploreItemLocker locker(item);
        item->setRecorded(false);
        bool writeSidecar = false;
        // The variant without locking, as the lock is already held. It just collects the messages,
        // which go out after the block has released the lock.
        KX_TRY(updateNoLock(item, 0, nullptr, QString(), writeSidecar, changes));
    }
    sendMessages(changes, false);
    return kKXNoError;
}

// Finds or makes a version by its guid, with an empty path, as a version is looked up by guid here
// rather than by a file.
int KXExploreService::makeVersion(const QString& guid, KXExploreVersion*& version, bool& created)
{
    version = nullptr;
    created = false;
    const SharedLock lock(this);
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(model(), kKXErrNoCatalogModel);
    KXExploreBaseItem* raw = nullptr;
    KX_TRY(model()->makeItem(KXQtPath(), guid, kExploreItemTypeVersion, raw, created));
    // Owning the reference here releases it if the class check below fails; `detach` then passes
    // it to the caller.
    auto item = ItemPtr::adopt(raw);
    KX_REQUIRE(dynamic_cast<KXExploreVersion*>(item.get()), kKXErrWrongItemClass);
    version = static_cast<KXExploreVersion*>(item.detach());
    return kKXNoError;
}

// Makes the folder's item and, if it is new, adds it to its parent. The parent isn't discovered in
// turn: without a record for it, the folder is still written with the parent's key, but no child
// list is changed.
int KXExploreService::discoverFolder(const KXQtPath& path, KXExploreBaseItem*& item, bool& created)
{
    created = false;
    const SharedLock lock(this);
    KX_TRY(makeFolder(path, item, created, true));
    if (!created)
        return kKXNoError;

    const KXQtPath parentPath = containingFolder(path);
    // A root has no folder to be linked into, so its item goes back as the model made it.
    if (parentPath.isEmpty())
        return kKXNoError;
    KXExploreKey parentKey;
    KX_TRY(keyFromPath(parentPath, parentKey));
    auto* folder = static_cast<KXExploreFolder*>(item);
    {
        const KXExploreItemLocker locker(folder);
        folder->setExists(true);
        folder->setParent(parentKey);
    }

    KXExploreFolder* rawParent = nullptr;
    KX_TRY(readFolderCopy(parentKey, rawParent));
    const auto parent = FolderPtr::adopt(rawParent);
    if (parent) {
        // State is copied out under the parent's lock and applied under the child's, so the two
        // locks are never held together here.
        bool cloud = false;
        {
            const KXExploreItemLocker locker(parent.get());
            parent->addChild(folder->id());
            cloud = isCloudFolder(*parent);
        }
        if (cloud) {
            const KXExploreItemLocker locker(folder);
            folder->setCloudConnect(kKXCloudConnectStateSynced);
        }
        KX_TRY(update(parent.get(), 0, nullptr, QString()));
        bool cataloged = false;
        bool watched = false;
        {
            const KXExploreItemLocker locker(parent.get());
            cataloged = parent->catalog();
            watched = parent->watchedCount() >= 1;
        }
        // The new folder takes over being cataloged or watched, with one count for each: a parent
        // watched three times adds one here. This lock must end with the enclosing block, because
        // `writeDiscovered` locks the folder again.
        const KXExploreItemLocker locker(folder);
        if (cataloged)
            folder->incrementCatalog();
        if (watched)
            folder->incrementWatchCount();
    }

    return writeDiscovered(folder);
}

// Makes the photo's item and, if it is new, reads its file, works out its type, adds it to its
// folder and writes both. The folder is written before the photo. Failures before that leave with
// an error, but `item` may already be set.
int KXExploreService::discoverPhoto(const KXQtPath& path, KXExploreBaseItem*& item, bool& created)
{
    created = false;
    item = nullptr;
    const SharedLock lock(this);
    KX_TRY(makePhoto(path, item, created));
    if (!created)
        return kKXNoError;
    auto* photo = static_cast<KXExplorePhoto*>(item);

    const KXQtPath folderPath = containingFolder(path);
    KXExploreKey parentKey;
    KX_TRY(keyFromPath(folderPath, parentKey));
    KXQtPath full;
    // The file is read through its full path, while the parent's key is derived from the path as
    // given.
    KX_TRY(KXQtPathUtils::createFullPathFromMobileRelativePath(path, full));
    {
        const KXExploreItemLocker locker(photo);
        takeFileDates(photo, full);
    }

    // The RAW and smart-photo tests may read the catalog, so the photo isn't locked while they run.
    KXExplorePhoto::PhotoType type = KXExplorePhoto::kPhotoTypeOrdinary;
    KXExplorePhoto::RawTier tier = KXExplorePhoto::kRawTierUnknown;
    if (full.isRawPhoto() && photo->getTier() == KXExplorePhoto::kRawTierUnknown) {
        type = KXExplorePhoto::kPhotoTypeRaw;
        bool isTier1 = false;
        const int status = KX_LOGGED(KXQtPathUtils::isRawTier1(full, isTier1));
        // Tier 1 needs a test that succeeds and says so. A failed test is logged and counts as
        // tier 2, so the tier doesn't stay unknown.
        tier = status == kKXNoError && isTier1 ? KXExplorePhoto::kRawTier1 : KXExplorePhoto::kRawTier2;
    } else if (path.isPhotoshop()) {
        bool isSmart = false;
        if (KX_LOGGED(KXQtPathUtils::isSmartPhotoPSD(full, isSmart)) == kKXNoError && isSmart)
            type = KXExplorePhoto::kPhotoTypeSmartPhoto;
    }
    {
        const KXExploreItemLocker locker(photo);
        photo->setPhotoType(type);
        // A tier that wasn't worked out here isn't written over the one the photo has.
        if (tier != KXExplorePhoto::kRawTierUnknown)
            photo->setRawTier(tier);
        photo->setExists(true);
        photo->setParent(parentKey);
    }

    KXExploreFolder* rawFolder = nullptr;
    KX_TRY(readFolderCopy(parentKey, rawFolder));
    auto folder = FolderPtr::adopt(rawFolder);
    bool linked = true;
    // A folder without a record is discovered first, so that there is an item to hold the photo.
    // If that gives no folder item, the photo is still written, with its parent key but in no
    // child list.
    if (!folder) {
        KXExploreBaseItem* discovered = nullptr;
        bool folderCreated = false;
        KX_TRY(discoverFolder(folderPath, discovered, folderCreated));
        auto discoveredItem = ItemPtr::adopt(discovered);
        if (dynamic_cast<KXExploreFolder*>(discoveredItem.get())) {
            folder = FolderPtr::adopt(static_cast<KXExploreFolder*>(discoveredItem.detach()));
        } else {
            linked = false;
        }
    }

    if (linked) {
        bool cloud = false;
        // The order is read, built when missing and the photo added in one hold of the folder's lock, so that no
        // other child is added in between. The lock isn't recursive, so the default order is built under this hold
        // and written once it is released.
        bool ordered = false;
        {
            const KXExploreItemLocker locker(folder.get());
            QMap<KXExploreKey, int> order;
            folder->getChildrenOrder(order);
            // The default order must be built before the photo is appended, so that the existing
            // children get their positions first and the photo follows them.
            if (order.isEmpty())
                ordered = KX_LOGGED(setDefaultChildOrder(*this, folder.get())) == kKXNoError;
            cloud = appendChild(*folder, *photo);
        }
        if (ordered)
            KX_LOGGED(update(folder.get(), kUpdateDefaultChildOrder, nullptr, QStringLiteral("makeDefaultOrderMap")));
        // The folder's lock was released above before the photo's is taken; the cloud state
        // crosses over in `cloud`.
        if (cloud) {
            const KXExploreItemLocker locker(photo);
            photo->setCloudConnect(kKXCloudConnectStateSynced);
            photo->incrementCloudConnectRefCount();
        }
        KX_TRY(update(folder.get(), 0, nullptr, QString()));
    }

    return writeDiscovered(photo);
}

// Works like `discoverPhoto`, with two differences: a parent folder without a record isn't
// discovered, and the video is written before the folder is. Without the folder, the video keeps
// its parent key but joins no child list.
int KXExploreService::discoverVideo(const KXQtPath& path, KXExploreBaseItem*& item, bool& created)
{
    created = false;
    item = nullptr;
    const SharedLock lock(this);
    KX_TRY(makeVideo(path, item, created));
    if (!created)
        return kKXNoError;
    auto* video = static_cast<KXExploreVideo*>(item);

    KXExploreKey parentKey;
    KX_TRY(keyFromPath(containingFolder(path), parentKey));
    KXExploreFolder* rawFolder = nullptr;
    KX_TRY(readFolderCopy(parentKey, rawFolder));
    const auto folder = FolderPtr::adopt(rawFolder);
    bool cloud = false;
    if (folder) {
        const KXExploreItemLocker locker(folder.get());
        // Read ahead of the video's write, so the state is part of its first record. The answer
        // that `appendChild` gives later isn't needed.
        cloud = isCloudFolder(*folder);
    }

    std::vector<KXExploreServiceChange> changes;
    {
        const KXExploreItemLocker locker(video);
        takeFileDates(video, path);
        video->setExists(true);
        video->setParent(parentKey);
        video->clearChangeHints();
        if (cloud)
            video->setCloudConnect(kKXCloudConnectStateSynced);
        video->setRecorded(false);
        bool writeSidecar = false;
        KX_TRY(updateNoLock(video, 0, nullptr, QString(), writeSidecar, changes));
    }
    sendMessages(changes, false);

    if (folder) {
        {
            const KXExploreItemLocker locker(folder.get());
            appendChild(*folder, *video);
        }
        KX_TRY(update(folder.get(), 0, nullptr, QString()));
    }
    return kKXNoError;
}

// Discovers the photo and extracts its metadata if it has none, also for a photo that was already
// in the catalog. Cloud objects are returned without extraction.
int KXExploreService::discoverPhotoAndMetadata(const KXQtPath& path, KXExploreBaseItem*& item, bool& created)
{
    const SharedLock lock(this);
    KX_TRY(discoverPhoto(path, item, created));
    KX_REQUIRE(item, kKXErrNoObject);
    // The copy of the record takes the photo's lock itself.
    if (const auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(item->metadataCopy()))
        return kKXNoError;
    bool cloudObject = false;
    {
        const KXExploreItemLocker locker(item);
        cloudObject = item->isCloudConnectObject();
    }
    if (cloudObject)
        return kKXNoError;
    KXQtPath full;
    KX_TRY(KXQtPathUtils::createFullPathFromMobileRelativePath(path, full));
    const CFURLPtr url = CFURLPtr::adopt(full.createCFUrl());
    KX_REQUIRE(url, kKXErrMemory);
    // A failure here fails the call although `item` is already set, so a caller has a reference to
    // release even on an error.
    KX_TRY(extractFileMetadata(item->id(), url.get(), 0, nullptr));
    return kKXNoError;
}
