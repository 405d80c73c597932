/*
 * Marks each container that a publish or unpublish walk collected, writes the marks to the catalog
 * and gets the records to or off the server. `processContainers` runs after `collect` has filled
 * `mContainers`, and before the photos are handled. The root is stored or withdrawn directly on
 * the calling thread, while sub-containers go through the controller's queue, which `process`
 * holds until the walk has ended. The walk carries state onwards: the IDs of the queued store jobs
 * and the former roots found here.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectPublishJob.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Platform/Core/KXErrors.h"

namespace {

int logged(int code)
{
    // A cancel is an ordinary end for a job, so like success it is returned without a log entry.
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

} // namespace

// On a resumed walk `dropPublished` has already taken the root out of the list, so no container
// matches `walk.root` and the root is neither counted nor announced a second time.
int KXCloudConnectPublishJob::processContainers(Walk& walk)
{
    for (const KXSharedPtrCpp<KXExploreBaseItem>& container : mContainers) {
        KXExploreBaseItem* item = container.get();
        const bool isRoot = item == walk.root;
        markContainer(walk, item, isRoot);
        if (mPublish) {
            if (isRoot) {
                storeRoot(walk, item);
            } else {
                std::vector<int> ids;
                mController->queueStoreObjects({item->guid()}, {}, false, false,
                                               KXCloudConnectController::kPriorityObjects, ids);
                walk.containerJobs.insert(walk.containerJobs.end(), ids.begin(), ids.end());
            }
            // Until this write the new state exists only on the item the walk holds. An error ends
            // the loop, with the earlier containers already written.
            KX_TRY(mCatalog->update(item, 0, KXCloudConnect::kContext));
            continue;
        }
        if (isRoot) {
            KX_TRY(withdrawRoot(item));
        } else {
            mController->queueDeleteObjects({item->guid()}, KXCloudConnectController::kPriorityObjects, true);
        }
        // Only a container of this catalog is written back; another client's lives in the sync model.
        bool local = false;
        logged(mCatalog->isLocal(item->id(), local));
        if (local)
            KX_TRY(mCatalog->update(item, 0, KXCloudConnect::kContext));
    }
    return kKXNoError;
}

// Changes only the item in memory; the caller writes it back. A root's count is set outright, 1 on
// publish and 0 on withdrawal, while a plain sub-container's moves by one: 0 becomes 1 when
// published and 0 again when withdrawn. A former root with count 1 stays at 1 and only loses its
// root flag.
void KXCloudConnectPublishJob::markContainer(Walk& walk, KXExploreBaseItem* container, bool isRoot)
{
    container->setCloudConnectClientGuid(mFacade->clientGUID());
    container->setCloudConnect(mPublish ? kKXCloudConnectStateSynced : kKXCloudConnectStateNone);
    if (isRoot && !mPublish) {
        container->setCloudConnectRoot(false);
        container->setCloudConnectRefCount(0);
    } else if (isRoot) {
        // Below a synced parent the container already belongs to a published tree, so it is not
        // flagged as a root of its own.
        if (!isParentSynced(mCatalog, container))
            container->setCloudConnectRoot(true);
        container->setCloudConnectRefCount(1);
    } else if (!mPublish) {
        container->decrementCloudConnectRefCount();
    } else if (container->getCloudConnectRoot()) {
        // A container that was published on its own keeps its count; its photos keep theirs.
        walk.formerRoots.insert(container->id());
    } else {
        container->incrementCloudConnectRefCount();
    }
    // Must follow the branches above, because one of them reads this flag to recognise a former
    // root.
    if (!isRoot)
        container->setCloudConnectRoot(false);
    // Withdrawal ignores the walk's policy, which may still be the one set on the job.
    container->setCloudConnectPolicy(mPublish ? static_cast<KXCloudConnectPolicy>(walk.policy)
                                              : kKXCloudConnectPolicyNone);
}

void KXCloudConnectPublishJob::storeRoot(Walk&, KXExploreBaseItem* root)
{
    KXCloudConnectService* service = mFacade->cloudService();
    KXCloudConnectService::HintMap hints;
    hints[root->guid()].push_back({.hint = kExploreHintCloudRootAdded});
    // Has to come before the fallback below, which queues a new store for this same GUID.
    logged(mController->removeGuidsFromJobs({root->guid()}));
    const std::vector<KXExploreBaseItem*> records {root};
    // `publishContainer` lets only folders and albums through, so whatever is not a folder here is
    // an album.
    const int stored = root->type() == kExploreItemTypeFolder ? service->storeFolder(records, hints, true, progress())
                                                              : service->storeAlbums(records, hints, true, progress());
    logged(stored);
    KXCloudConnectChange publish;
    publish.type = kCloudChangePublish;
    publish.timestamp = QDateTime::currentDateTimeUtc();
    publish.clientGuid = mFacade->clientGUID();
    publish.objectType = root->type();
    publish.guid = root->guid();
    if (stored == kKXNoError) {
        logged(service->storeChanges({publish}, progress()));
    } else {
        // The server refused the record this time: the record and its message wait in the queue, in order.
        mController->pauseQueue();
        std::vector<int> ids;
        // The IDs returned here tie the message to the store job, so it cannot announce a root
        // whose record is still waiting.
        mController->queueStoreObjects({root->guid()}, {}, true, false, KXCloudConnectController::kPriorityObjects,
                                       ids);
        logged(mController->queueStoreMessages({publish}, ids));
        mController->unpauseQueue();
    }
    mFacade->sendMessages({publish});
}

// A failed removal returns before any message is built, so other clients hear nothing of a
// withdrawal that did not happen.
int KXCloudConnectPublishJob::withdrawRoot(KXExploreBaseItem* root)
{
    logged(mController->removeGuidsFromJobs({root->guid()}));
    {
        // The facade takes the root off the server and out of the sync model; the messages tell the other clients.
        const KXExploreItemLocker lock(root);
        const KXExploreKey cloudKey = mFacade->keyFromGuid(root->guid(), root->type());
        KX_TRY(mFacade->remove({cloudKey}, false, true, KXCloudConnect::kContext, false));
    }
    std::vector<KXCloudConnectChange> changes;
    for (const int type : {kCloudChangeRemove, kCloudChangeUnpublish}) {
        KXCloudConnectChange change;
        change.type = type;
        change.timestamp = QDateTime::currentDateTimeUtc();
        change.clientGuid = mFacade->clientGUID();
        change.objectType = root->type();
        change.guid = root->guid();
        changes.push_back(change);
    }
    // The removal is already done at this point, so the messages are given no job to wait for.
    logged(mController->queueStoreMessages(changes, {}));
    mFacade->sendMessages(changes);
    return kKXNoError;
}
