/*
 * Puts containers under cloud sync and brings the catalog level with the cloud, as two separate
 * jobs. The sync job walks a queue of containers on the controller, marks what it finds as synced
 * and queues uploads whose ids link the records to the settings, previews and proxies that go with
 * them. The full download runs its steps through the facade in a fixed order while the controller
 * is paused, then lets the controller go so that preview jobs can run, and waits for them. Its own
 * progress object carries a cancel into the steps, while a mutex guards the finished job ids that
 * the controller's listener adds.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectSyncJobs.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceResults.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"

#include <QElapsedTimer>
#include <QScopeGuard>

namespace {

/// Reads of a child that complete its metadata from its file.
constexpr int kReadChild = kExploreReadCompleteMetadata;
/// The pause between two photo records of a full download. None: the records go into the sync's own model while the
/// controller is paused, the catalog hears of them only once all are in, and a pause per photo would only make a
/// first sync of an account of ten thousand photos wait more than an hour for nothing.
constexpr int kPhotoPauseMs = 0;
/// How long one pass of the preview wait sleeps at most.
constexpr int kPreviewWaitMs = 50;

// A cancel is an expected end and passes through silently. The code comes back to the caller, so
// the function can wrap a call inside a condition or an assignment.
int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

} // namespace

// The sync job.

KXCloudConnectSyncJob::KXCloudConnectSyncJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kSync, controller)
{
}

// Only raises a flag that the walk reads once per container: the container in hand is finished,
// and jobs already queued are not withdrawn.
void KXCloudConnectSyncJob::cancel()
{
    mStop = true;
}

bool KXCloudConnectSyncJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    return kind == kSync && guid == mContainerGuid;
}

QJsonObject KXCloudConnectSyncJob::toJson() const
{
    return {};
}

int KXCloudConnectSyncJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    // The walk logs a failure where it stops; the job logs what it ends with too.
    return logged(sync(facade, mContainerGuid));
}

// Takes containers from the front of a work list and appends the sub-folders it meets at the back.
// With A holding B and C, and B holding D, the order is A, B, C, D. A failed read or catalog
// update ends the walk, while a job that can't be queued is only logged.
int KXCloudConnectSyncJob::sync(KXCloudConnect& facade, const QString& containerGuid)
{
    KXCloudConnectController* jobs = controller();
    KXExploreService* catalog = jobs->catalog();
    QStringList work {containerGuid};
    int result = kKXNoError;
    while (!work.isEmpty() && !mStop) {
        const QString guid = work.takeFirst();
        KXExploreBaseItem* raw = nullptr;
        if (const int error = catalog->readCopy(guid, 0, raw); error != kKXNoError)
            return logged(error);
        const auto container = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        // A read may succeed without giving an item; such a container is passed over and the walk
        // goes on.
        if (!container)
            continue;
        container->setCloudConnectClientGuid(facade.clientGUID());
        container->setCloudConnect(kKXCloudConnectStateSynced);
        std::vector<int> stored;
        logged(jobs->queueStoreObjects({guid}, {}, false, false, KXCloudConnectController::kPriorityDefault, stored));
        if (const int error = catalog->update(container.get(), 0, KXCloudConnect::kContext); error != kKXNoError)
            return logged(error);
        result = kKXNoError;
        // The lock covers only the reading of the child list, so it is released before the catalog
        // explores the disk or reads the children.
        std::vector<KXExploreKey> children;
        {
            const KXExploreItemLocker lock(container.get());
            if (const int error = container->getChildren(children); error != kKXNoError)
                return logged(error);
        }
        if (container->type() == kExploreItemTypeFolder && children.empty()) {
            // A folder that the catalog never listed: its files come from the disk.
            const KXExploreService::_ExploreParams params;
            KXSharedPtrCpp<KXExploreDataSourceResults> found;
            result = logged(catalog->explore(container->path(), params, found.outRef(), progress()));
            // Whatever results came back are used even when the exploration reported an error,
            // which by then is logged.
            if (found) {
                for (const KXExploreDSPathResult& entry : found->getResults()) {
                    KXExploreKey key;
                    catalog->keyFromPath(entry.path, key);
                    children.push_back(key);
                }
            }
        }
        std::vector<KXSharedPtrCpp<KXExploreBaseItem>> kept;
        for (const KXExploreKey& key : children) {
            // A sub-folder only joins the work list here; it is marked and queued when its own
            // turn comes. An error in finding its guid ends the whole walk.
            if (catalog->isFolder(key)) {
                QString folderGuid;
                if (const int error = catalog->guidForKey(key, folderGuid); error != kKXNoError)
                    return logged(error);
                work << folderGuid;
                continue;
            }
            KXExploreBaseItem* childRaw = nullptr;
            if (const int error = catalog->readCopy(key, kReadChild, childRaw); error != kKXNoError)
                return logged(error);
            auto child = KXSharedPtrCpp<KXExploreBaseItem>::adopt(childRaw);
            if (child && child->corrupt() != 1 && child->supported())
                kept.push_back(std::move(child));
        }
        // A container with no usable photo of its own needs no upload jobs, and its sub-folders
        // are on the work list already.
        if (kept.empty())
            continue;
        QStringList keptGuids;
        for (const auto& child : kept)
            keptGuids << child->guid();
        // The records go with their metadata and blurhash, which the other clients show before any preview.
        std::vector<int> storeIds;
        logged(jobs->queueStoreObjects(std::vector<QString>(keptGuids.begin(), keptGuids.end()), {}, true, true,
                                       KXCloudConnectController::kPriorityDefault, storeIds));
        for (const QString& childGuid : keptGuids) {
            int settings = -1;
            logged(jobs->queueStoreSettings(childGuid, KXCloudConnectController::kPriorityDefault, storeIds, settings));
        }
        // Unlike the container, which always gets this client's guid, a child that already names a
        // client keeps that name.
        for (const auto& child : kept) {
            if (child->getCloudConnectClientGuid().isEmpty())
                child->setCloudConnectClientGuid(facade.clientGUID());
            child->setCloudConnect(kKXCloudConnectStateSynced);
            int preview = -1;
            logged(jobs->queueStorePreview(child->guid(), true, KXCloudConnectController::kPriorityDefault, storeIds,
                                           preview));
            int proxy = -1;
            // Proxies are made for photos only. A proxy that couldn't be queued, or came back
            // without a positive id, is set to -1, so the group below can tell a missing job from
            // a real one.
            if (child->type() == kExploreItemTypePhoto) {
                if (jobs->queueStoreEditableProxy(child->guid(), KXCloudConnectController::kPriorityProxy, storeIds,
                                                  proxy)
                        != kKXNoError
                    || proxy <= 0)
                    proxy = -1;
            }
            jobs->groupJobs({preview, proxy});
            result = logged(catalog->update(child.get(), 0, KXCloudConnect::kContext));
        }
    }
    return result;
}

// The full download.

KXCloudConnectFullDownloadJob::KXCloudConnectFullDownloadJob(KXExploreService* catalog, KXCloudConnect* facade,
                                                             KXCloudConnectController* controller)
    : mCatalog(catalog)
    , mFacade(facade)
    , mController(controller)
    , mOwnProgress(KXProgressCreate())
{
}

KXCloudConnectFullDownloadJob::~KXCloudConnectFullDownloadJob() = default;

// The flag ends the preview wait, and the progress object ends the step that is running. The
// notification is sent under the wait's mutex, so it can't fall between the waiter's check of the
// flag and its sleep.
void KXCloudConnectFullDownloadJob::cancel()
{
    mCancelled = true;
    KXProgressSetCancel(mOwnProgress.get());
    const std::lock_guard lock(mWaitMutex);
    mWait.notify_all();
}

void KXCloudConnectFullDownloadJob::setStageProgress(int value)
{
    if (mProgress)
        KXProgressDoProgressUpdateStage(mProgress.get(), value);
}

int KXCloudConnectFullDownloadJob::downloadPresets()
{
    // Both ways: the cloud's presets come down and this catalog's go up.
    return mFacade->syncPresets(false, 0, mOwnProgress.get());
}

// Needs a list that isn't empty, since its size is the divisor. The listener adds ids without
// waking this thread, so the wait looks again after each short sleep. This is the second half of
// the stage: 3 finished of 4 gives int(50 * 0.75) + 50 = 87.
void KXCloudConnectFullDownloadJob::waitForPreviews(const std::vector<int>& jobIds)
{
    std::unique_lock lock(mWaitMutex);
    while (!mCancelled) {
        mWait.wait_for(lock, std::chrono::milliseconds(kPreviewWaitMs));
        const double fraction = double(mFinished.size()) / double(jobIds.size());
        setStageProgress(int(kStageSize / 2 * fraction) + kStageSize / 2);
        if (mFinished.size() >= jobIds.size())
            return;
    }
}

void KXCloudConnectFullDownloadJob::run()
{
    const KXQtLog::LogParams& log = mFacade->logger();
    __KXProgress* cancel = mOwnProgress.get();
    mController->pause();
    bool paused = true;
    int listener = -1;
    QElapsedTimer total;
    total.start();
    QElapsedTimer step;
    int result = kKXNoError;
    // Logs the step's time and restarts the clock for the next one. It returns false for a cancel
    // alone: after any other error the download goes on with the next step.
    const auto timed = [&](int code, const char* what) {
        result = logged(code);
        KXQtLog::log(1, log, "Vyn Sync: ", what, " download finished. ", step.restart(), " ms.\n");
        return result != kKXErrCancelled;
    };
    // Runs on every way out of the method, including the early returns after a cancel, so the
    // controller never stays paused and the facade always hears that the download is over.
    const auto finish = qScopeGuard([&] {
        if (paused)
            mController->unpause();
        if (listener >= 0)
            mController->removeJobFinishedListener(listener);
        KXQtLog::log(1, log,
                     result == kKXErrCancelled
                         ? QString("Vyn Sync: Full download was aborted after %1 ms.\n").arg(total.elapsed())
                         : QString("Vyn Sync: Full download took %1 ms.\n").arg(total.elapsed()));
        mCompleted = !mCancelled;
        if (mCompleted && mFacade->config()->isFirstRunPending()) {
            // An interrupted first download runs again at the next login; only a whole one ends the first run.
            mFacade->config()->setFirstRunPending(false);
            logged(mFacade->config()->save());
        }
        mFacade->fullDownloadDone();
    });
    step.start();
    if (!timed(mFacade->syncPresetCategories(cancel), "Preset category"))
        return;
    // The call without arguments serves as the condition; the work is done by the other overload,
    // inside downloadPresets.
    if (mFacade->syncPresets() && !timed(downloadPresets(), "Preset"))
        return;
    if (!timed(mFacade->syncExtras(false, cancel), "Extra"))
        return;
    if (!timed(mFacade->syncFolders(false, cancel), "Folder"))
        return;
    std::vector<_KXCloudConnectClientData> clients;
    // The client list only refreshes what the host shows; its failure ends nothing.
    logged(mFacade->getClients(true, clients));
    KXQtLog::log(1, log, "Vyn Sync: Client download finished. ", step.restart(), " ms.\n");
    if (!timed(mFacade->syncAlbums(false, cancel), "Album"))
        return;
    if (mProgress)
        KXProgressDoProgressBeginStage(mProgress.get(), 0, {}, kStageSize);
    // Read once, so that the progress scale and the later choice to fetch previews agree even if
    // the setting changes during the run.
    const bool previews = mDownloadPreviews;
    const auto photoProgress = [&](int done, int count) {
        if (count <= 0)
            return;
        // With previews to follow, the photo records fill only the first quarter of the stage: 50
        // of 200 gives int(25 * 0.25) = 6, against 25 without previews.
        setStageProgress(previews ? int(double(kStageSize / 4) * done / count)
                                  : int(double(done) / count * kStageSize));
    };
    if (!timed(mFacade->syncPhotos(false, kPhotoPauseMs, cancel, photoProgress), "Photo data"))
        return;
    KXCloudConnectChange loaded;
    loaded.type = kCloudChangeItemsLoaded;
    mFacade->sendMessages({loaded});
    if (previews) {
        // The preview jobs run on the controller, so it must be released before the wait or none
        // of them would finish. Clearing the flag keeps the guard from releasing it a second time.
        mController->unpause();
        paused = false;
        // The controller may still be calling the listener on its own thread after the listener is removed: the
        // listener holds the job until that call has returned.
        listener = mController->addJobFinishedListener([self = KXRetain(this)](int id, int) {
            const std::lock_guard lock(self->mWaitMutex);
            self->mFinished.insert(id);
        });
        std::vector<int> jobIds;
        // Queueing the previews fills the second quarter: 10 of 40 gives int(0.25 * 25) + 25 = 31.
        // The listener is in place before this, so a job that finishes while others are still
        // being queued is counted.
        const auto previewProgress = [&](int done, int count) {
            if (count > 0)
                setStageProgress(int(double(done) / count * (kStageSize / 4)) + kStageSize / 4);
        };
        result = logged(mFacade->downloadPreviews(previewProgress, cancel, jobIds));
        if (result == kKXErrCancelled)
            return;
        if (!jobIds.empty() && !mCancelled)
            waitForPreviews(jobIds);
        KXQtLog::log(1, log, "Vyn Sync: Preview download finished. ", step.restart(), " ms.\n");
    }
    if (mFacade->syncExtras()) {
        result = logged(mFacade->syncronizeAssets());
        KXQtLog::log(1, log, "Vyn Sync: Extras download finished. ", step.restart(), " ms.\n");
    }
}
