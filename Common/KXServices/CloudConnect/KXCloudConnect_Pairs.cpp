/*
 * Reconciles albums and folders from cloud records with the local copies, decides whether a JPG is
 * held back as half of a photo pair, and queues uploads when a photo's file changes. Reconciling
 * reads a copy, changes it under item locks and writes it back through the catalog or the sync
 * model. Lookups use only what is already held, never the server. A container with no local copy
 * is skipped, except a remote album, which is added.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Platform/Core/KXErrors.h"

#include <QScopeGuard>

namespace {

/// Reads of containers and photos that the sync model answers from what it holds, without its server.
constexpr int kReadHeld = kExploreReadNoServer;
/// The priority of the uploads that a changed photo file calls for.
constexpr int kPriorityFileChanged = 60;

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

} // namespace

// Takes no locks itself: both callers hold the item locks of the two albums. Membership is
// replaced, not merged, so a member missing from the source disappears from the target.
void KXCloudConnect::copyAlbumFields(const KXExploreAlbum* from, KXExploreAlbum* to)
{
    to->setName(from->name());
    to->setPreviewPhotoKey(from->previewPhotoKey());
    to->setCloudConnectRefCount(from->cloudConnectRefCount());
    to->setCloudConnectPolicy(from->getCloudConnectPolicy());
    to->setBigAlbum(from->getBigAlbum());
    to->setDisplayColor(from->displayColor());
    QStringList guids;
    from->getChildren(guids);
    to->setItems(guids);
    std::vector<KXExploreKey> members;
    from->getChildren(members);
    std::vector<KXExploreKey> localMembers;
    for (const KXExploreKey& key : members) {
        KXExploreKey local;
        logged(machineLocalizeKey(key, local));
        // A key that a failed lookup left empty is left out: an empty key among the members makes every read of
        // them fail.
        if (local.isValid())
            localMembers.push_back(local);
    }
    to->setItems(localMembers);
}

// Routes the record by where the album belongs. It is local if the catalog says so or if the
// record carries this client's own GUID; local albums are written through the catalog, others
// through the sync model.
int KXCloudConnect::reconcileAlbum(KXExploreAlbum* cloud)
{
    KX_REQUIRE(cloud, kKXErrBadParam);
    KX_REQUIRE(mCatalog, kKXErrNoObject);
    KX_REQUIRE(mConfig, kKXErrNotReady);
    bool local = false;
    if (const int error = mCatalog->isLocal(cloud->guid(), local); error != kKXNoError)
        return logged(error);
    local = local || cloud->getCloudConnectClientGuid() == mConfig->getClientGuid();
    return logged(local ? reconcileLocalAlbum(cloud) : reconcileRemoteAlbum(cloud));
}

int KXCloudConnect::reconcileLocalAlbum(KXExploreAlbum* cloud)
{
    KXExploreAlbum* raw = nullptr;
    if (const int error = mCatalog->readAlbumCopy(cloud->guid(), kReadHeld, raw); error != kKXNoError)
        return logged(error);
    const auto local = KXSharedPtrCpp<KXExploreAlbum>::adopt(raw);
    if (!local)
        return kKXNoError;
    const bool keepCount = mController && mController->isRecordUploadPending(cloud->guid());
    {
        const KXExploreItemLocker cloudLock(cloud);
        const KXExploreItemLocker localLock(local.get());
        // Read before copyAlbumFields overwrites it. With 3 here and 2 in the record, a pending
        // upload keeps 3; with none pending, the album takes 2.
        const int count = local->cloudConnectRefCount();
        copyAlbumFields(cloud, local.get());
        // A count changed here whose upload is still on its way is newer than the record's.
        if (keepCount)
            local->setCloudConnectRefCount(count);
    }
    return logged(mCatalog->update(local.get(), 0, kContext));
}

// A known album is updated from the record and no messages go out. An unknown one is stored as the
// record itself, and the resulting changes are announced through the catalog. Failure to update a
// known album is logged but still returns success, while failure to add a new one is returned.
int KXCloudConnect::reconcileRemoteAlbum(KXExploreAlbum* cloud)
{
    KXExploreAlbum* raw = nullptr;
    if (const int error = readAlbumCopy(cloud->guid(), kReadHeld, raw); error != kKXNoError)
        return logged(error);
    const auto stored = KXSharedPtrCpp<KXExploreAlbum>::adopt(raw);
    std::vector<KXExploreServiceChange> changes;
    if (stored) {
        {
            const KXExploreItemLocker cloudLock(cloud);
            const KXExploreItemLocker storedLock(stored.get());
            copyAlbumFields(cloud, stored.get());
        }
        // An album the catalog knows already changes silently.
        logged(mModel->update({stored.get()}, kContext, changes));
        return kKXNoError;
    }
    {
        const KXExploreItemLocker lock(cloud);
        if (const int error = mModel->update({cloud}, kContext, changes); error != kKXNoError)
            return logged(error);
    }
    // Sent after the block above has released the lock on the album, so receivers don't run while
    // it is held.
    mCatalog->sendMessages(changes, false);
    return kKXNoError;
}

// Unlike an album, a folder keeps its own name and children; the record supplies colour, preview
// photo, size flag and child order, and can add children but not remove them.
int KXCloudConnect::reconcileFolder(KXExploreFolder* cloud)
{
    KX_REQUIRE(cloud, kKXErrBadParam);
    KX_REQUIRE(mCatalog, kKXErrNoObject);
    KXExploreFolder* raw = nullptr;
    if (const int error = mCatalog->readFolderCopy(cloud->guid(), kReadHeld, raw); error != kKXNoError)
        return logged(error);
    const auto local = KXSharedPtrCpp<KXExploreFolder>::adopt(raw);
    if (!local)
        return kKXNoError;
    const bool keepCount = mController && mController->isRecordUploadPending(cloud->guid());
    {
        const KXExploreItemLocker cloudLock(cloud);
        const KXExploreItemLocker localLock(local.get());
        local->setDisplayColor(cloud->displayColor());
        local->setPreviewPhotoKey(cloud->previewPhotoKey());
        if (!keepCount)
            local->setCloudConnectRefCount(cloud->cloudConnectRefCount());
        local->setBigFolder(cloud->getBigFolder());
        // The folder's own children are what its disk holds: a record written before the last scan must not take
        // the newer photos out of it. The record's children join them.
        std::vector<KXExploreKey> children;
        local->getChildren(children);
        std::vector<KXExploreKey> cloudChildren;
        cloud->getChildren(cloudChildren);
        for (const KXExploreKey& key : cloudChildren) {
            KXExploreKey mine;
            logged(machineLocalizeKey(key, mine));
            // A key that a failed lookup left empty is left out: an empty key among the children makes every read
            // of them fail.
            if (mine.isValid() && std::find(children.begin(), children.end(), mine) == children.end())
                children.push_back(mine);
        }
        local->setChildren(children);
        // The order is taken wholly from the record, unlike the children. Positions are kept as
        // they are, so dropping the middle one of 0, 1 and 2 leaves 0 and 2.
        QMap<KXExploreKey, int> order;
        cloud->getChildrenOrder(order);
        QMap<KXExploreKey, int> localOrder;
        for (auto it = order.cbegin(); it != order.cend(); ++it) {
            KXExploreKey mine;
            logged(machineLocalizeKey(it.key(), mine));
            if (mine.isValid())
                localOrder.insert(mine, it.value());
        }
        local->setChildrenOrder(localOrder);
    }
    return logged(mCatalog->update(local.get(), 0, kContext));
}

// Sets filtered when a synced container's pair check holds the photo back. It stays false when
// pairs are synced, when the item is unknown or not a photo, and when its file is not a JPG. An
// invalid containerKey asks about the parent folder and then the albums.
int KXCloudConnect::filterPhotoPair(const KXExploreKey& photoKey, const KXExploreKey& containerKey, bool& filtered)
{
    filtered = false;
    KX_REQUIRE(photoKey.isValid(), kKXErrBadParam);
    KX_REQUIRE(mConfig, kKXErrNotReady);
    if (mConfig->getSyncPairs())
        return kKXNoError;
    KX_REQUIRE(mCatalog, kKXErrNoObject);
    KXExploreBaseItem* raw = nullptr;
    if (const int error = mCatalog->readCopy(photoKey, kReadHeld, raw); error != kKXNoError)
        return logged(error);
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    if (!item)
        return kKXNoError;
    KXExploreKey parent;
    KXQtPath path;
    {
        // Parent and path are copied out under the lock, so the checks below can use them after it
        // is released.
        const KXExploreItemLocker lock(item.get());
        parent = item->parent();
        path = item->path();
    }
    const auto* photo = dynamic_cast<const KXExplorePhoto*>(item.get());
    if (!photo)
        return kKXNoError;
    QDateTime captured;
    if (const auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(photo->metadataCopy())) {
        const KXExploreMetadataLocker lock(metadata.get());
        captured = metadata->captureDate();
    }
    const QStringList albums = photo->albumGuidMembership();
    if (!path.isJPG())
        return kKXNoError;
    const QSet<QString> baseNames {path.baseName()};
    // True for an invalid key or the photo's own parent. Any other container, such as one of its
    // albums, makes this false, and the method ends with filtered still false.
    const bool ofParent = !containerKey.isValid() || containerKey == parent;
    if (parent.isValid() && ofParent) {
        KXExploreBaseItem* folderRaw = nullptr;
        // A failed folder read is only logged and the albums are still tried, whereas a failed
        // album read below ends the method with its error.
        logged(mCatalog->readCopy(parent, kReadHeld, folderRaw));
        const auto folder = KXSharedPtrCpp<KXExploreBaseItem>::adopt(folderRaw);
        if (folder && folder->getCloudConnect() == kKXCloudConnectStateSynced) {
            logged(KXCloudConnectUtils::filterPhotoPair(folder.get(), photoKey, captured, baseNames, true, filtered));
            if (filtered)
                return kKXNoError;
        }
    }
    if (!ofParent)
        return kKXNoError;
    for (const QString& guid : albums) {
        KXExploreAlbum* albumRaw = nullptr;
        if (const int error = mCatalog->readAlbumCopy(guid, kReadHeld, albumRaw); error != kKXNoError)
            return logged(error);
        const auto album = KXSharedPtrCpp<KXExploreAlbum>::adopt(albumRaw);
        // Containers that aren't synced have no say, and the first synced one that filters the
        // photo settles the answer.
        if (album && album->getCloudConnect() == kKXCloudConnectStateSynced) {
            logged(KXCloudConnectUtils::filterPhotoPair(album.get(), photoKey, captured, baseNames, true, filtered));
            if (filtered)
                return kKXNoError;
        }
    }
    return kKXNoError;
}

int KXCloudConnect::auditSyncPairs()
{
    KX_REQUIRE(mController, kKXErrNotReady);
    return mController->auditSyncPairs();
}

void KXCloudConnect::setSyncPairs(bool on)
{
    // A stopped facade has no configuration to change.
    if (!mConfig || mConfig->getSyncPairs() == on)
        return;
    // Stored before the audit starts, so filterPhotoPair already answers by the new setting while
    // the audit runs. An unchanged value returned above, so it triggers no second audit.
    mConfig->setSyncPairs(on);
    KXQtLog::log(1, mLog, "Vyn Sync: Setting sync pairs to ", on ? "yes" : "no", "\n");
    if (isEnrolled())
        logged(auditSyncPairs());
}

// Queues the uploads that the photo's policy calls for, all at one priority, and ties them into
// one group. An empty GUID or an unreadable policy queues nothing.
int KXCloudConnect::photoFileChanged(const QString& guid)
{
    KX_REQUIRE(mController, kKXErrNotReady);
    // The scheduler must see the uploads only once they are one group.
    mController->pauseQueue();
    // Resumes the queue on every way out, including the early returns below. It must directly
    // follow the pause, or a return between them would leave the queue stopped.
    const auto release = qScopeGuard([this] { mController->unpauseQueue(); });
    KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
    KXCloudConnectPolicy policy = kKXCloudConnectPolicyNone;
    if (const int error = getPolicy(guid, policy); error != kKXNoError)
        return logged(error);
    std::set<int> ids;
    int result = kKXNoError;
    // A queued upload of the photo serves; only the original's gives its ID.
    const auto collect = [&](int queued, int id) {
        result = queued;
        ids.insert(queued == kKXNoError ? id : -1);
    };
    int id = -1;
    collect(mController->queueStoreOriginalPreview(guid, kPriorityFileChanged, {}, id), id);
    // The original's preview goes up under every policy. Proxy adds the editable proxy, Original
    // adds the original, and ProxyAndOriginal adds both, giving three uploads; None leaves just
    // the preview.
    if (policy == kKXCloudConnectPolicyProxy || policy == kKXCloudConnectPolicyProxyAndOriginal)
        collect(mController->queueStoreEditableProxy(guid, kPriorityFileChanged, {}, id), id);
    if (policy == kKXCloudConnectPolicyProxyAndOriginal || policy == kKXCloudConnectPolicyOriginal)
        collect(mController->queueStoreOriginal(guid, kPriorityFileChanged, {}, id), id);
    if (!ids.empty())
        mController->groupJobs(ids);
    return result;
}
