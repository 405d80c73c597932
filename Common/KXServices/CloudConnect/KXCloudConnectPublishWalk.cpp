#include "Common/KXServices/CloudConnect/KXCloudConnectPublishWalk.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPublishJob.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <QJsonArray>
#include <QScopeGuard>

#include <algorithm>

namespace {

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

/// Editable proxies and originals go at the previews' priority, behind them in the order queued.
constexpr int kFilePriority = KXCloudConnectController::kPriorityDefault;

/// What the upload of a record reads beside the catalog's item: the file's metadata, and a BlurHash of a photo that
/// has none, which the other clients show until its preview arrives. A container's record needs neither.
struct RecordReads {
    bool metadata = false;
    bool blurhash = false;
};
constexpr RecordReads kContainerRecord {};
constexpr RecordReads kRootRecord {.metadata = true};
constexpr RecordReads kPhotoRecord {.metadata = true, .blurhash = true};

/// The upload of one item's record, after the dependencies: a queued upload of the item serves. Its job's ID, or -1
/// when none could be queued.
int storeObject(KXCloudConnectController* controller, const QString& guid, const std::vector<int>& dependencies,
                RecordReads reads)
{
    std::vector<int> ids;
    if (logged(controller->queueStoreObjects({guid}, dependencies, reads.metadata, reads.blurhash,
                                             KXCloudConnectController::kPriorityObjects, ids))
            != kKXNoError
        || ids.empty())
        return -1;
    return ids.back();
}

bool isSynced(const KXExploreBaseItem* item)
{
    return item->getCloudConnect() == kKXCloudConnectStateSynced;
}

} // namespace

bool KXCloudConnectPublishWalk::isContainer(const KXExploreBaseItem* item)
{
    return item && (item->type() == kExploreItemTypeFolder || item->type() == kExploreItemTypeAlbum);
}

int KXCloudConnectPublishWalk::readUnseenChildren(
    KXExploreService* catalog, KXExploreBaseItem* container, std::set<QString>& seen,
    std::vector<std::pair<KXExploreKey, KXSharedPtrCpp<KXExploreBaseItem>>>& unseen)
{
    std::vector<KXExploreKey> children;
    {
        const KXExploreItemLocker lock(container);
        if (const int error = container->getChildren(children); error != kKXNoError)
            return error;
    }
    for (const KXExploreKey& key : children) {
        KXExploreBaseItem* rawChild = nullptr;
        if (const int error = catalog->readCopy(key, 0, rawChild); error != kKXNoError)
            return error;
        auto child = KXSharedPtrCpp<KXExploreBaseItem>::adopt(rawChild);
        if (child && seen.insert(child->guid()).second)
            unseen.emplace_back(key, std::move(child));
    }
    return kKXNoError;
}

bool KXCloudConnectPublishWalk::isPassedOver(const KXExploreBaseItem* photo, const KXQtLog::LogParams& log)
{
    if (!photo->supported()) {
        KXQtLog::log(1, log, "Vyn Sync: Skiping photo ", photo->name(), " because its marked unsupported.\n");
        return true;
    }
    if (photo->corrupt() == 1) {
        KXQtLog::log(1, log, "Vyn Sync: Skiping photo ", photo->name(), " because its marked corrupt.\n");
        return true;
    }
    return false;
}

KXCloudConnectPublishWalk::KXCloudConnectPublishWalk(KXCloudConnect& facade, int jobId, __KXProgress* progress)
    : mFacade(facade)
    , mCatalog(facade.catalog())
    , mController(facade.controller())
    , mJobId(jobId)
    , mProgress(progress)
{
}

KXCloudConnectPublishWalk::~KXCloudConnectPublishWalk() = default;

const KXQtLog::LogParams& KXCloudConnectPublishWalk::facadeLog() const
{
    return mFacade.logger();
}

int KXCloudConnectPublishWalk::run(const QString& containerGuid, int policy)
{
    KX_REQUIRE(mCatalog && mController && mFacade.cloudService(), kKXErrNotReady);
    KXExploreBaseItem* rawRoot = nullptr;
    KX_TRY(logged(mCatalog->readCopy(containerGuid, 0, rawRoot)));
    mRoot = KXSharedPtrCpp<KXExploreBaseItem>::adopt(rawRoot);
    if (!isContainer(mRoot.get()))
        return kKXNoError;
    // A synced root was published before, perhaps by a walk that a stop or a kill cut short, and is resumed under its
    // own policy (changing that is `changePolicy`'s work). Another client's container is never walked here: its paths
    // are not this computer's.
    mResumed = isSynced(mRoot.get());
    if (mResumed && mRoot->isCloudConnectObject())
        return kKXNoError;
    mPolicy = mResumed ? mRoot->getCloudConnectPolicy() : policy;
    // Whatever was done, the published count is taken again.
    const auto recount = qScopeGuard([&] { mController->countWaitingUploads(); });

    if (const int error = collect(); error != kKXNoError)
        return logged(error);
    if (mUnreached > 0)
        log("Vyn Sync: Publish job ", mJobId, " was stopped before it reached ", mUnreached, " containers; publishing ",
            containerGuid, " again publishes the rest.\n");
    if (mResumed)
        dropPublished();
    log("Vyn Sync: Publish job ", mJobId, " will upload ", mContainers.size() + mPhotos.size(), " objects.\n");

    // No upload of the walk starts before the walk has written what it uploads: a record read from the catalog
    // before its marks and counts are written would reach the server without them, and nothing would send it again.
    // The pause holds back the jobs that the scheduler starts one by one; the queue hold holds back its merges, whose
    // merged job starts even while the controller is paused, and keeps the store IDs that the walk hands to the
    // files as their dependency and group.
    mController->pause();
    mController->pauseQueue();
    const auto resume = qScopeGuard([&] {
        mController->unpauseQueue();
        mController->unpause();
    });
    if (const int error = publishContainers(); error != kKXNoError)
        return logged(error);
    if (const int error = publishPhotos(); error != kKXNoError)
        return logged(error);
    // What was collected is published; a walk that the stop cut short still ends as cancelled, so that the stop sets
    // its job aside and the next start runs it again, which goes on from here.
    return mUnreached > 0 ? kKXErrCancelled : kKXNoError;
}

int KXCloudConnectPublishWalk::collect()
{
    // The containers list is the visit queue too: each is visited in the order found, each item once.
    mContainers.push_back({mRoot, mResumed, mRoot->cloudConnectRefCount()});
    std::set<QString> seen {mRoot->guid()};
    size_t next = 0;
    while (next < mContainers.size() && !KXProgressGetCancel(mProgress)) {
        KXExploreBaseItem* container = mContainers[next++].item.get();
        KX_TRY(visitContainer(container, seen));
    }
    mUnreached = mContainers.size() - next;
    return kKXNoError;
}

int KXCloudConnectPublishWalk::visitContainer(KXExploreBaseItem* container, std::set<QString>& seen)
{
    if (container->type() == kExploreItemTypeFolder && !container->isVirtual()) {
        KXQtPath path;
        {
            const KXExploreItemLocker lock(container);
            path = container->path();
        }
        // The folder's files come into the catalog first, so that none is left out.
        if (!path.isEmpty()) {
            KXExploreKey explored;
            logged(mCatalog->explore(path, KXExploreService::_ExploreParams(), explored, mProgress));
        }
    }
    container->setCloudConnect(kKXCloudConnectStateSynced);
    std::vector<std::pair<KXExploreKey, KXSharedPtrCpp<KXExploreBaseItem>>> unseen;
    KX_TRY(readUnseenChildren(mCatalog, container, seen, unseen));
    for (auto& [key, child] : unseen) {
        if (mCatalog->isFolder(key) || mCatalog->isAlbum(key)) {
            const bool synced = isSynced(child.get());
            const int count = child->cloudConnectRefCount();
            mContainers.push_back({std::move(child), synced, count});
        } else {
            keepPhoto(key, container, std::move(child));
        }
    }
    return kKXNoError;
}

void KXCloudConnectPublishWalk::keepPhoto(const KXExploreKey& key, KXExploreBaseItem* container,
                                          KXSharedPtrCpp<KXExploreBaseItem> child)
{
    if (isPassedOver(child.get(), facadeLog()))
        return;
    bool filtered = false;
    logged(mFacade.filterPhotoPair(key, container->idCopy(), filtered));
    if (filtered)
        return;
    const bool synced = isSynced(child.get());
    const int count = child->cloudConnectRefCount();
    mPhotos.push_back({std::move(child), synced, count});
}

void KXCloudConnectPublishWalk::dropPublished()
{
    // What the walk that was cut short published keeps its marks and counts. A sub-container that was a root of its
    // own still hands its photos over, as in any walk.
    std::erase_if(mContainers, [&](const Collected& container) {
        return container.wasSynced && (container.item == mRoot || !container.item->getCloudConnectRoot());
    });
    std::erase_if(mPhotos, [](const Collected& photo) { return isSynced(photo.item.get()); });
}

int KXCloudConnectPublishWalk::publishContainers()
{
    for (Collected& container : mContainers) {
        const bool isRoot = container.item == mRoot;
        markContainer(container, isRoot);
        KXExploreBaseItem* item = container.item.get();
        if (isRoot) {
            storeRoot(item);
        } else {
            mContainerJobs.push_back(storeObject(mController, item->guid(), {}, kContainerRecord));
        }
        KX_TRY(mCatalog->update(item, 0, KXCloudConnect::kContext));
    }
    return kKXNoError;
}

void KXCloudConnectPublishWalk::markContainer(Collected& container, bool isRoot)
{
    KXExploreBaseItem* item = container.item.get();
    item->setCloudConnectClientGuid(mFacade.clientGUID());
    item->setCloudConnect(kKXCloudConnectStateSynced);
    if (isRoot) {
        if (!KXCloudConnectPublishJob::isParentSynced(mCatalog, item))
            item->setCloudConnectRoot(true);
        item->setCloudConnectRefCount(1);
    } else {
        const auto writes = KXCloudConnectUtils::lockItemWrites(item->guid());
        if (item->getCloudConnectRoot()) {
            // A container that was published on its own keeps its count; its photos keep theirs.
            mFormerRoots.insert(item->idCopy());
        } else if (container.wasSynced || item->cloudConnectRefCount() == container.count) {
            // A container that the change handling synced since the walk found it, as one inside a synced folder,
            // already counts this publish.
            item->incrementCloudConnectRefCount();
        }
        item->setCloudConnectRoot(false);
    }
    item->setCloudConnectPolicy(static_cast<KXCloudConnectPolicy>(mPolicy));
}

void KXCloudConnectPublishWalk::storeRoot(KXExploreBaseItem* root)
{
    KXCloudConnectService* service = mFacade.cloudService();
    KXCloudConnectService::HintMap hints;
    hints[root->guid()].push_back({.hint = kExploreHintCloudRootAdded});
    logged(mController->removeGuidsFromJobs({root->guid()}));
    const std::vector<KXExploreBaseItem*> records {root};
    const int stored = root->type() == kExploreItemTypeAlbum ? service->storeAlbums(records, hints, true, mProgress)
                                                             : service->storeFolder(records, hints, true, mProgress);
    KXCloudConnectChange publish;
    publish.type = kCloudChangePublish;
    publish.objectType = root->type();
    publish.guid = root->guid();
    publish.clientGuid = mFacade.clientGUID();
    publish.timestamp = QDateTime::currentDateTimeUtc();
    if (stored == kKXNoError) {
        logged(service->storeChanges({publish}, mProgress));
    } else {
        // The server refused the record this time: the record and its message wait in the queue, in order.
        logged(stored);
        mController->pauseQueue();
        const int job = storeObject(mController, root->guid(), {}, kRootRecord);
        mController->queueStoreMessages({publish}, {job});
        mController->unpauseQueue();
    }
    mFacade.sendMessages({publish});
}

int KXCloudConnectPublishWalk::publishPhotos()
{
    if (mPhotos.empty())
        return kKXNoError;
    queuePhotoRecords();
    markPhotos();
    std::stable_partition(mPhotos.begin(), mPhotos.end(),
                          [](const Collected& photo) { return photo.item->type() != kExploreItemTypeVersion; });
    mProxies = mPolicy != kKXCloudConnectPolicyOriginal;
    mOriginals = mPolicy == kKXCloudConnectPolicyProxyAndOriginal || mPolicy == kKXCloudConnectPolicyOriginal;
    for (const Collected& photo : mPhotos)
        KX_TRY(publishPhoto(photo.item.get()));
    return kKXNoError;
}

void KXCloudConnectPublishWalk::queuePhotoRecords()
{
    std::vector<KXExploreBaseItem*> borrowed;
    for (const Collected& photo : mPhotos) {
        mPhotoGuids << photo.item->guid();
        borrowed.push_back(photo.item.get());
    }
    for (const KXCloudConnectJobType kind :
         {KXCloudConnectControllerJob::kDeletePreview, KXCloudConnectControllerJob::kDeletePreviewData}) {
        int count = 0;
        logged(mController->deleteJobs(mPhotoGuids, kind, count));
    }
    KXCloudConnectPublishJob::countMissingBlurhash(mFacade, borrowed);
    for (const QString& guid : mPhotoGuids) {
        const int job = storeObject(mController, guid, mContainerJobs, kPhotoRecord);
        mStoreJobs[guid] = job;
        // The photo's first settings of any type; a photo that has none queues nothing.
        int settings = -1;
        logged(mController->queueStoreSettings(guid, KXCloudConnectController::kPriorityObjects, {job}, settings));
    }
}

void KXCloudConnectPublishWalk::markPhotos()
{
    for (Collected& photo : mPhotos) {
        const bool keptByFormerRoot
            = mFormerRoots.contains(photo.item->parent()) && photo.item->getCloudConnect() != kKXCloudConnectStateNone;
        if ((mRoot->type() == kExploreItemTypeAlbum || !keptByFormerRoot) && !claimPhoto(photo))
            photo.item.reset();
    }
    // A photo that another path synced meanwhile is that path's to upload.
    std::erase_if(mPhotos, [](const Collected& photo) { return !photo.item; });
}

bool KXCloudConnectPublishWalk::claimPhoto(Collected& photo)
{
    const QString guid = photo.item->guid();
    const auto writes = KXCloudConnectUtils::lockItemWrites(guid);
    KXExploreBaseItem* raw = nullptr;
    logged(mCatalog->readCopy(guid, 0, raw));
    if (auto fresh = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw))
        photo.item = std::move(fresh);
    KXExploreBaseItem* item = photo.item.get();
    if (!photo.wasSynced && (isSynced(item) || item->cloudConnectRefCount() != photo.count)) {
        log("Vyn Sync: Publish job ", mJobId, " leaves ", guid, " to the sync that took it up meanwhile.\n");
        return false;
    }
    item->setGuidLocked(true);
    item->setCloudConnectClientGuid(mFacade.clientGUID());
    item->setCloudConnect(kKXCloudConnectStateSynced);
    item->incrementCloudConnectRefCount();
    return true;
}

int KXCloudConnectPublishWalk::publishPhoto(KXExploreBaseItem* photo)
{
    const QString guid = photo->guid();
    const int store = mStoreJobs[guid];
    const bool single = photo->cloudConnectRefCount() == 1;
    int preview = -1;
    int proxy = -1;
    int file = -1;
    bool self = true;
    if (single)
        mController->queueStorePreview(guid, true, KXCloudConnectController::kPriorityDefault, {store}, preview);
    if (photo->type() == kExploreItemTypeVersion)
        publishVersion(photo, single, store, preview, proxy, file, self);
    if (mProxies && self && single)
        mController->queueStoreEditableProxy(guid, kFilePriority, {store}, proxy);
    if (mOriginals && self) {
        KXCloudConnectPreviewData stored;
        logged(mFacade.getPreviewDataForGuid(guid, kCloudPreviewOriginal, false, stored));
        if (stored.id.isEmpty())
            mController->queueStoreOriginal(guid, kFilePriority, {store}, file);
    }
    mController->groupJobs({store, preview, proxy, file});
    return mCatalog->update(photo, 0, KXCloudConnect::kContext);
}

void KXCloudConnectPublishWalk::publishVersion(KXExploreBaseItem* version, bool single, int store, int& preview,
                                               int& proxy, int& file, bool& self)
{
    const QString guid = version->guid();
    KXExploreBaseItem* rawOriginal = nullptr;
    logged(KXCloudConnectUtils::findOriginal(mCatalog, version, rawOriginal));
    const auto original = KXSharedPtrCpp<KXExploreBaseItem>::adopt(rawOriginal);
    if (!original)
        return;
    std::vector<int> shared;
    if (!isSynced(original.get())) {
        original->setGuidLocked(true);
        original->setCloudConnect(kKXCloudConnectStateSynced);
        original->setCloudConnectClientGuid(mFacade.clientGUID());
        original->incrementCloudConnectRefCount();
        logged(mCatalog->update(original.get(), 0, KXCloudConnect::kContext));
        if (!mPhotoGuids.contains(original->guid())) {
            // The original goes first: the version's files hang on it.
            int originalStore = mController->findJob(KXCloudConnectControllerJob::kStoreObjects, original->guid());
            if (originalStore <= 0)
                originalStore = storeObject(mController, original->guid(), {}, kPhotoRecord);
            mStoreJobs[original->guid()] = originalStore;
            if (single) {
                mController->queueStorePreview(guid, true, KXCloudConnectController::kPriorityDefault, {originalStore},
                                               preview);
                if (mProxies)
                    mController->queueStoreEditableProxy(guid, kFilePriority, {store}, proxy);
            }
            if (mOriginals)
                mController->queueStoreOriginal(guid, kFilePriority, {originalStore}, file);
            mController->groupJobs({originalStore, preview, proxy, file});
            shared = {originalStore, preview, file};
        }
    }
    if (isSynced(original.get()) && mPolicy != kKXCloudConnectPolicyOriginal) {
        // The version shares its original's editable proxy, which one more user now holds.
        self = false;
        if (const int originalProxy
            = mController->findJob(KXCloudConnectControllerJob::kStoreEditableProxy, original->guid());
            originalProxy > 0)
            shared.push_back(originalProxy);
        std::erase_if(shared, [](int id) { return id <= 0; });
        mController->queueIncrementAssets({{original->guid(), kCloudAssetEditableProxy}}, shared);
    }
}
