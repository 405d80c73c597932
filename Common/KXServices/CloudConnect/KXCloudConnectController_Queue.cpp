/*
 * Puts jobs into the cloud controller's queue, finds, groups, cancels and deletes them there, and
 * reports counts and storage figures to the control centre. A typical queue call creates a job,
 * fills it completely and hands it to `enqueue`; the scheduling pass later moves it from `mQueued`
 * to `mRunning`, and `jobFinished` ends it or puts it back for another try. `mQueueMutex` guards
 * both containers and the cancelled and finished IDs. The queue owns a reference to each job it
 * holds, so whoever takes a job out must release it or pass it on. Shutdown and reset raise
 * `mPauseCount` before they cancel, so that ordinary jobs do not start in place of the cancelled
 * ones.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectAsset.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectAssetJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectJobDB.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectMaintenanceJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectObjectJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPresetJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPublishJob.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSettingsJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Platform/Core/KXErrors.h"

#include <QThread>

namespace {

/// The asset types that count as extras: borders, textures and the like.
constexpr int kExtrasAssetTypes[] = {6, 7, 8, 9, 10, 12, 11, 13, 14, 15, 16, 17, 18};

} // namespace

// Only notes the ID; unlike `cancelAllJobs`, it does not call `cancel()` on the job.
void KXCloudConnectController::markCancelled(int jobId)
{
    const std::lock_guard lock(mQueueMutex);
    mCancelledIds.insert(jobId);
}

// Queued jobs are marked but keep their place in `mQueued`, and running ones stay in `mRunning`
// until `jobFinished` erases them. A caller that needs the jobs gone has to drop the queue as well
// or wait, as `reset` and `cancelAndWait` do.
int KXCloudConnectController::cancelAllJobs()
{
    const std::lock_guard lock(mQueueMutex);
    for (const auto& [id, job] : mRunning) {
        job->cancel();
        mCancelledIds.insert(id);
    }
    for (KXCloudConnectControllerJob* job : mQueued) {
        job->cancel();
        mCancelledIds.insert(job->id());
    }
    return kKXNoError;
}

int KXCloudConnectController::cancelAudit()
{
    if (!mAuditInProgress)
        return kKXNoError;
    const std::lock_guard lock(mQueueMutex);
    // The audit is looked up among the running jobs alone, so one that still waits in the queue is
    // left as it is. `jobFinished` clears the audit's flag and ID once the run has ended.
    if (const auto found = mRunning.find(mAuditJobId); found != mRunning.end()) {
        found->second->cancel();
        mCancelledIds.insert(found->first);
    }
    return kKXNoError;
}

int KXCloudConnectController::cancelRunningJobsOfType(KXCloudConnectJobType kind)
{
    if (!mAuditInProgress)
        return kKXNoError;
    const std::lock_guard lock(mQueueMutex);
    for (const auto& [id, job] : mRunning) {
        if (job->kind() == kind) {
            job->cancel();
            mCancelledIds.insert(id);
        }
    }
    return kKXNoError;
}

int KXCloudConnectController::auditSyncPairs()
{
    if (mAuditInProgress) {
        const std::lock_guard lock(mQueueMutex);
        for (const auto& [id, job] : mRunning) {
            if (job->kind() == kAuditPhotoPairsJob) {
                job->cancel();
                mCancelledIds.insert(id);
            }
        }
    }
    KXCloudConnectControllerJob* raw = nullptr;
    if (const int error = createJob(kAuditPhotoPairsJob, raw); error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    // `createJob` hands over a reference through the raw pointer. Adopting it at once means that
    // each later way out of the method gives it back.
    const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw);
    job->setPriority(kPriorityHigh);
    int id = -1;
    return enqueue(job.get(), {}, id);
}

// A job that matches one of the GUIDs goes as a whole, whatever else it carries. To take single
// GUIDs out and leave the jobs queued, use `removeGuidsFromJobs`.
int KXCloudConnectController::deleteJobs(const QStringList& guids, KXCloudConnectJobType kind, int& count)
{
    // One pass for each GUID, in the list's order: the deletions, their log lines and the dependants' rewrites
    // follow the list.
    std::vector<std::function<bool(KXCloudConnectControllerJob*)>> passes;
    passes.reserve(guids.size());
    for (const QString& guid : guids)
        passes.emplace_back([kind, guid](KXCloudConnectControllerJob* job) { return job->matches(kind, guid); });
    return deleteChosenJobs(passes, count);
}

int KXCloudConnectController::deleteJobsOfType(KXCloudConnectJobType kind, int& count)
{
    // By kind alone: most jobs match a kind only together with a GUID of their own list.
    return deleteChosenJobs({[kind](KXCloudConnectControllerJob* job) { return job->kind() == kind; }}, count);
}

// Queued jobs are removed here and now, running ones are only asked to stop. `count` covers both,
// so it can be above zero while the chosen jobs are still running. With no passes nothing is
// touched, and the result is `kKXNoError`.
int KXCloudConnectController::deleteChosenJobs(
    const std::vector<std::function<bool(KXCloudConnectControllerJob*)>>& passes, int& count)
{
    count = 0;
    // No merge may collect a job between its choice and its removal.
    ++mQueueHoldCount;
    // The result is that of the last job-database call made, a dependant's rewrite included.
    int result = kKXNoError;
    {
        const std::lock_guard lock(mQueueMutex);
        for (const auto& chosen : passes) {
            for (auto it = mQueued.begin(); it != mQueued.end();) {
                if (!chosen(*it)) {
                    ++it;
                    continue;
                }
                // The record, the dependants and the reference are dealt with while the pointer is
                // still in the queue. After this call the job may be gone, so only the iterator
                // may be used, and `erase` supplies the next valid one.
                removeQueuedJob(*it, result);
                it = mQueued.erase(it);
                ++count;
            }
        }
        // A running job is cancelled once in each pass that chooses it, and counted as often.
        for (const auto& chosen : passes) {
            for (const auto& [id, job] : mRunning) {
                // A job that may not be cancelled, such as the one from `queueUnpublish`, runs on
                // and is not counted. This test applies to running jobs only; the queued loop
                // above does not make it.
                if (!job->isCancellable() || !chosen(job))
                    continue;
                job->cancel();
                mCancelledIds.insert(id);
                ++count;
            }
        }
    }
    // The hold is a count, so holds may nest, and merging resumes when the last one is released.
    // The waiters are then woken, because jobs that were kept apart can now be merged.
    if (--mQueueHoldCount < 1)
        mChanged.notify_all();
    return result;
}

// Must be called with `mQueueMutex` held, and the caller must erase the entry from `mQueued` right
// afterwards. The method walks the queue itself and leaves its size alone, so that the caller's
// iterator stays valid.
void KXCloudConnectController::removeQueuedJob(KXCloudConnectControllerJob* job, int& result)
{
    // A job that waited for the deleted one waits no more.
    for (KXCloudConnectControllerJob* other : mQueued) {
        // Each changed dependant is written again, since its stored record would otherwise still
        // name the deleted job. `result` is overwritten every time: after a failed rewrite, a
        // record removal that succeeds leaves success in it.
        if (other != job && other->removeDependency(job->id()))
            result = KX_LOGGED(saveJob(other));
    }
    if (KXCloudConnectJobDB* jobs = mFacade->getJobDB())
        result = KX_LOGGED(jobs->remove(KXCloudConnectJobDB::keyOf(job->id())));
    KXQtLog::log(1, mLog, "Vyn Sync: Deleting job ", job->id(), ".\n");
    // Comes last because the ID is needed up to the log line, and this may be the final reference.
    job->Release();
}

// Looks at queued downloads only; one that is already running goes on, unlike in
// `deleteJobsOfType`.
int KXCloudConnectController::deleteExtraAssetJobs(int& count)
{
    count = 0;
    ++mQueueHoldCount;
    int result = kKXNoError;
    {
        const std::lock_guard lock(mQueueMutex);
        for (auto it = mQueued.begin(); it != mQueued.end();) {
            KXCloudConnectControllerJob* job = *it;
            bool extra = false;
            if (job->kind() == kGetAsset) {
                // The job is an extra's when the first of the asset's local records is of an extras type.
                std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> records;
                // The cast relies on the kind tested just above.
                const QString& asset = static_cast<const KXCloudConnectGetAssetJob*>(job)->assetGuid();
                if (const int error = mFacade->getAssetDataCopy(asset, false, records); error != kKXNoError) {
                    if (error != kKXErrCancelled)
                        KX_LOGGED(error);
                } else if (!records.empty()) {
                    extra = std::find(std::begin(kExtrasAssetTypes), std::end(kExtrasAssetTypes), records[0]->type)
                         != std::end(kExtrasAssetTypes);
                }
            }
            // A job is kept when in doubt: if the lookup fails or the asset has no local record,
            // `extra` is still false and the download stays queued.
            if (!extra) {
                ++it;
                continue;
            }
            removeQueuedJob(job, result);
            it = mQueued.erase(it);
            ++count;
        }
    }
    if (--mQueueHoldCount < 1)
        mChanged.notify_all();
    return result;
}

int KXCloudConnectController::removeGuidsFromJobs(const QStringList& guids)
{
    const std::lock_guard lock(mQueueMutex);
    for (const QString& guid : guids) {
        for (KXCloudConnectControllerJob* job : mQueued) {
            // `removeGuid` tells whether the job changed, and only then is its record written
            // again. Running jobs are not touched, as they may be using their lists.
            if (job->matches(kAny, guid) && job->removeGuid(guid))
                saveJob(job);
        }
    }
    return kKXNoError;
}

void KXCloudConnectController::clearQueue()
{
    std::vector<KXCloudConnectControllerJob*> queued;
    {
        const std::lock_guard lock(mQueueMutex);
        // The swap empties the queue in one step, and the references are dropped after the lock is
        // released, so that no job's destructor runs under `mQueueMutex`. The records in the job
        // database stay, unlike in `removeQueuedJob`.
        std::swap(queued, mQueued);
    }
    for (KXCloudConnectControllerJob* job : queued)
        job->Release();
}

// Gives each queued job named in `ids` the whole set, its own ID included. For {5, 6}, jobs 5 and
// 6 both store {5, 6}, which lets `countQueuedUploadGroups` count them as one. A job that has
// already started is not found here and gets no group.
void KXCloudConnectController::groupJobs(const std::set<int>& ids)
{
    const std::lock_guard lock(mQueueMutex);
    for (const int id : ids) {
        // -1 is the value for "no job" and matches none. It is skipped here but remains in the set
        // that the others store, so readers of a group have to drop it.
        if (id == -1)
            continue;
        for (KXCloudConnectControllerJob* job : mQueued) {
            if (job->id() == id) {
                job->setGroups(ids);
                KX_LOGGED(saveJob(job));
                break;
            }
        }
    }
}

// `id` is written in either case and is -1 when nothing was found.
bool KXCloudConnectController::findQueuedJob(KXCloudConnectJobType kind, const QString& guid, int& id) const
{
    id = findJob(kind, guid);
    return id != -1;
}

bool KXCloudConnectController::isQueueEmpty() const
{
    const std::lock_guard lock(mQueueMutex);
    return mQueued.empty();
}

// Finished means ended for good, with success, failure or a cancel alike. A job put back for
// another try, or set aside by a stop, is not in the set, nor does `removeQueuedJob` enter the
// jobs it deletes.
bool KXCloudConnectController::isFinished(int jobId) const
{
    const std::lock_guard lock(mQueueMutex);
    return mFinishedIds.contains(jobId);
}

// Answers for queued jobs only: a running or unknown job gives the same empty set as a job without
// a group.
std::set<int> KXCloudConnectController::groupOf(int jobId) const
{
    const std::lock_guard lock(mQueueMutex);
    for (const KXCloudConnectControllerJob* job : mQueued) {
        if (job->id() == jobId)
            return job->groups();
    }
    return {};
}

int KXCloudConnectController::runningCount() const
{
    const std::lock_guard lock(mQueueMutex);
    return int(mRunning.size());
}

// `done` is called from `jobFinished` through the job's completion callback, thus on whichever
// thread ends the job, and gets the container's GUID and the result code.
int KXCloudConnectController::queueUnpublish(const QString& guid,
                                             std::function<void(const QString& guid, int code)> done)
{
    // A stopped controller runs no job before the next start: a caller who waits for this one would wait for ever.
    if (done) {
        const std::lock_guard lock(mQueueMutex);
        KX_REQUIRE(acceptsJobs(), kKXErrNotReady);
    }
    KXSharedPtrCpp<KXCloudConnectPublishJob> job;
    KX_TRY(createJobOf(kPublish, job));
    job->setContainerGuid(guid);
    job->setPolicy(kKXCloudConnectPolicyNone);
    job->setPublish(false);
    job->setPriority(kPriorityHigh);
    // Neither deletions nor a stop cancel it. Like every publish it is not tried again: its caller hears the failure.
    job->mCancellable = false;
    // The callback has to be in place before `enqueue`, after which another thread may start and
    // even end the job.
    if (done)
        job->setCompletionCallback([done = std::move(done)](KXCloudConnectControllerJob* ended) {
            done(static_cast<KXCloudConnectPublishJob*>(ended)->containerGuid(), ended->result());
        });
    int id = -1;
    return enqueue(job.get(), {}, id);
}

void KXCloudConnectController::setStorageEstimate(qint64 accountKB, qint64 clientKB)
{
    // This is the figure that `scheduleJobs` compares with `storageSize() * 1000`. With a storage
    // size of 20000 the limit is 20000000 KB; from there on, uploads of previews, editable proxies
    // and originals are skipped until a lower estimate arrives.
    mStorageUsed = accountKB;
    mClientStorageUsed = clientKB;
    mEstimateKnown = true;
    mEstimatePending = false;
    mLastEstimate = now();
}

void KXCloudConnectController::recordUploadSpeed(qint64 bytesPerSecond)
{
    // The mean of the last uploads; the samples are dropped when none came for a while (the run loop).
    const std::lock_guard lock(mUploadSpeedMutex);
    mUploadSpeeds.push_back(bytesPerSecond);
    // The window slides by one: each new sample beyond the limit pushes out the oldest. Samples of
    // 100000, 200000 and 300000 bytes per second give a mean of 200000.
    if (mUploadSpeeds.size() > kUploadSpeedSamples)
        mUploadSpeeds.pop_front();
    quint64 sum = 0;
    for (const qint64 sample : mUploadSpeeds)
        sum += quint64(sample);
    mAverageUploadSpeed = qint64(sum / mUploadSpeeds.size());
    mUploadSpeedTimer.restart();
}

void KXCloudConnectController::countWaitingUploads()
{
    KXExploreService* catalog = mFacade->catalog();
    if (!catalog)
        return;
    KXExploreSearchParams params;
    params.setCloudConnectState(kKXCloudConnectStateSynced, kSearchOpIs);
    params.setTypes({kExploreItemTypePhoto, kExploreItemTypeVersion, kExploreItemTypeVideo}, kSearchOpIs);
    auto node = KXMakeShared<KXExploreSearchNode>(params);
    KXExploreResultView* raw = nullptr;
    if (const int error = catalog->searchAdvancedSync(node.get(), KXExploreSortParams(), raw, nullptr);
        error != kKXNoError) {
        if (error != kKXErrCancelled)
            KX_LOGGED(error);
        // After a failed search the former count stays in place, so the control centre shows an
        // older number rather than zero.
        return;
    }
    if (const auto view = KXSharedPtrCpp<KXExploreResultView>::adopt(raw))
        mWaitingUploads = view->count();
}

// Counts photos rather than files: the upload jobs of one group count once, and a job without a
// group does not count at all.
int KXCloudConnectController::countQueuedUploadGroups() const
{
    const std::lock_guard lock(mQueueMutex);
    std::set<int> counted;
    int count = 0;
    for (const KXCloudConnectControllerJob* job : mQueued) {
        if (job->kind() != kStorePreview && job->kind() != kStoreEditableProxy && job->kind() != kStoreOriginal)
            continue;
        std::set<int> group = job->groups();
        group.erase(-1);
        // Suppose jobs 5 and 6 share the group {5, 6}. Job 5 is counted and enters both IDs in
        // `counted`; job 6 then finds its own ID there and is passed over, which leaves a count of
        // 1. This needs each group to contain its members' own IDs, as `groupJobs` sets them.
        if (group.empty() || counted.contains(job->id()))
            continue;
        counted.insert(group.begin(), group.end());
        ++count;
    }
    return count;
}

int KXCloudConnectController::activeJobCount() const
{
    int queued = 0;
    int running = 0;
    {
        const std::lock_guard lock(mQueueMutex);
        queued = int(mQueued.size());
        running = int(mRunning.size());
    }
    // Jobs that ended since the last report still count, so that short jobs show up as activity,
    // while a pending storage estimate and an audit are taken out as housekeeping. With 2 running,
    // 3 completed, 4 queued and an estimate pending, the result is 2 + 3 + 4 - 1 = 8.
    return running + mCompletedSinceReport + queued - (mEstimatePending ? 1 : 0) - (mAuditInProgress ? 1 : 0);
}

void KXCloudConnectController::statusText(IKXCloudConnectControlCenter::_Status& status) const
{
    IKXCloudConnectConfig* config = mFacade->config();
    // With no server configured the texts in `status` stay as the caller set them.
    if (!config || config->getServer().isEmpty())
        return;
    // The queue itself is counted, not a copy of its length taken at the last start: a cleared queue reports no jobs.
    int queued = 0;
    int running = 0;
    {
        const std::lock_guard lock(mQueueMutex);
        queued = int(mQueued.size());
        running = int(mRunning.size());
    }
    status.serverName = KXCloudConnect::serverTypeToString(config->getServer());
    status.statusText = QString("%1 running. %2 queued.").arg(running).arg(queued);
    // `arg` fills the lowest-numbered marker present, so the lone %3 takes the speed: 2500000
    // bytes per second reads as 2500 kB/s.
    if (const qint64 speed = mAverageUploadSpeed; speed > 0)
        status.statusText += QString(" %3 kB/s upload speed").arg(speed / 1000);
}

void KXCloudConnectController::updateControlCenter()
{
    // The flag is cleared before the count, not after it. A change that comes in during the search
    // raises it again, and the next report counts afresh.
    if (mWaitingUploadsStale.exchange(false))
        countWaitingUploads();
    IKXCloudConnectControlCenter::_Status status;
    status.enrolled = mFacade->isEnrolled();
    status.clientOutdated = mFacade->isClientOutdated();
    status.networkReachable = mNetworkUp;
    status.loggedIn = mFacade->isLoggedIn();
    status.loginDenied = mFacade->loginDenied();
    status.ready = mFacade->isReady() && !mFacade->resetMode();
    status.spare = false;
    status.paused = mPauseCount > 0;
    status.waitingUploads = uint32_t(mWaitingUploads.load());
    status.queuedPhotoUploads = uint32_t(countQueuedUploadGroups());
    status.activity = activeJobCount();
    status.uploadSpeed = int32_t(mAverageUploadSpeed / 1000);
    status.storageKnown = mEstimateKnown;
    status.storageUsed = mStorageUsed / 1000;
    status.storageSize = mFacade->storageSize();
    status.failedJobs = uint32_t(mFailedJobs.load());
    // Read once into a local, because `startJob` may set the member to -1 at any moment. Were it
    // read again for the subtraction, the idle time could come out as the whole clock value.
    const qint64 idleSince = mIdleSince;
    status.idleTime = idleSince >= 0 ? now() - idleSince : 0;
    statusText(status);
    mFacade->sendControlCenterStatus(status);
    mCompletedSinceReport = 0;
}

// `force` skips both tests below, so it can queue an audit while another is in progress.
// `mAuditJobId` then names the newer one, and the end of the older no longer clears the flag.
void KXCloudConnectController::queueAudit(bool force)
{
    if (mAuditInProgress && !force)
        return;
    constexpr qint64 kHour = 3600 * 1000;
    // The required gap grows by an hour with each audit done. After 3 audits it is 3 * 3600000 =
    // 10800000 ms, so a call two hours after the last one returns here. The first audit and a
    // requested one are not held back.
    if (!mAuditInProgress && !force && !mAuditRequested && mAuditsDone > 0 && mAuditsDone * kHour >= now() - mLastAudit)
        return;
    mAuditInProgress = true;
    mLastAudit = now();
    KXCloudConnectControllerJob* raw = nullptr;
    if (const int error = createJob(kAudit, raw); error != kKXNoError) {
        if (error != kKXErrCancelled)
            KX_LOGGED(error);
        return;
    }
    const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw);
    job->setPriority(10);
    // Stored before `enqueue`, because `jobFinished` recognises the audit by this ID. A quick job
    // could otherwise end unrecognised and leave the audit marked as in progress.
    mAuditJobId = job->id();
    int id = -1;
    enqueue(job.get(), {}, id);
    mAuditRequested = false;
}

void KXCloudConnectController::queueReconcile()
{
    // Test and set are one atomic step, so of two callers that arrive together only one goes on to
    // queue the job.
    if (mReconcileQueued.exchange(true))
        return;
    KXSharedPtrCpp<KXCloudConnectReconcileJob> job;
    if (createJobOf(kReconcile, job) != kKXNoError)
        return;
    // `addJob` sorts larger numbers towards the front, so a reconcile at 98 is placed ahead of the
    // audit and the estimate, which use 10.
    job->setPriority(98);
    int id = -1;
    enqueue(job.get(), {}, id);
}

int KXCloudConnectController::queueEstimateStorage()
{
    // Raised before the job is queued, since its end lowers the flag again through
    // `setStorageEstimate` or `jobFinished`. Set after `enqueue`, it could stay up behind a job
    // that has already ended.
    mEstimatePending = true;
    KXSharedPtrCpp<KXCloudConnectEstimateStorageJob> job;
    KX_TRY(createJobOf(kEstimateStorage, job));
    job->setPriority(10);
    int id = -1;
    return enqueue(job.get(), {}, id);
}

int KXCloudConnectController::queueDeleteClient(const QString& clientGuid, int priority)
{
    int id = -1;
    // A second deletion of the same client is not queued. The caller gets `kKXErrNotImplemented`,
    // while `id` stays local and is not passed on.
    if (findQueuedJob(kDeleteClient, clientGuid, id))
        return kKXErrNotImplemented;
    KXSharedPtrCpp<KXCloudConnectDeleteClientJob> job;
    KX_TRY(createJobOf(kDeleteClient, job));
    job->setClientGuid(clientGuid);
    job->setPriority(priority);
    return enqueue(job.get(), {}, id);
}

int KXCloudConnectController::getPreviewDataSize(const QString& guid, int fileKind, qint64& kilobytes)
{
    kilobytes = 0;
    KXCloudConnectPreviewData data;
    const int result = mFacade->getPreviewDataForGuid(guid, fileKind, false, data);
    if (result != kKXNoError && result != kKXErrCancelled)
        KX_LOGGED(result);
    // Type 0 leaves the size at zero. The division drops the remainder: 1999 bytes give 1 KB and
    // 999 bytes give 0.
    if (data.type != 0)
        kilobytes = data.size / 1000;
    return result;
}

// Adds up the four kinds, each rounded down on its own: 1999, 999, 0 and 5000000 bytes give 1 + 0
// + 0 + 5000 = 5001 KB. The code returned is that of the last kind asked for; failures of the
// earlier ones are logged by the overload above.
int KXCloudConnectController::getPreviewDataSize(const QString& guid, qint64& kilobytes)
{
    kilobytes = 0;
    int result = kKXNoError;
    for (const int kind : {kPreview, kOriginalPreview, kEditablePreview, kOriginal}) {
        qint64 size = 0;
        result = getPreviewDataSize(guid, kind, size);
        if (size > 0)
            kilobytes += size;
    }
    return result;
}

int KXCloudConnectController::queueStoreAsset(const AssetRequest& request, int priority,
                                              const std::vector<int>& dependencies, int& id)
{
    id = -1;
    // Refused before a job is created, so `id` is still -1 and nothing is queued.
    KX_REQUIRE(!request.path.isEmpty(), kKXErrBadParam);
    KXSharedPtrCpp<KXCloudConnectStoreAssetJob> job;
    KX_TRY(createJobOf(kStoreAsset, job));
    job->setRequest(request);
    job->setPriority(priority);
    return enqueue(job.get(), dependencies, id);
}

int KXCloudConnectController::queueDeleteAsset(const KXCloudConnectAsset& asset, int priority,
                                               const std::vector<int>& dependencies, int& id)
{
    id = -1;
    KXSharedPtrCpp<KXCloudConnectDeleteAssetJob> job;
    KX_TRY(createJobOf(kDeleteAsset, job));
    job->setAssetGuid(asset.guid);
    job->setPriority(priority);
    return enqueue(job.get(), dependencies, id);
}

int KXCloudConnectController::queueGetAsset(const QString& assetGuid, int priority,
                                            std::function<void(int jobId, int code)> downloaded, int& id)
{
    id = -1;
    KXSharedPtrCpp<KXCloudConnectGetAssetJob> job;
    KX_TRY(createJobOf(kGetAsset, job));
    job->setAssetGuid(assetGuid);
    // Set before `enqueue`, as the download may start on another thread before that call returns.
    job->setDownloadCallback(std::move(downloaded));
    job->setPriority(priority);
    return enqueue(job.get(), {}, id);
}

int KXCloudConnectController::queueIncrementAssets(const std::vector<std::pair<QString, int>>& assets,
                                                   const std::vector<int>& dependencies)
{
    KXSharedPtrCpp<KXCloudConnectModifyAssetJob> job;
    KX_TRY(createJobOf(kModifyAsset, job));
    // One job carries the whole list. `queueDecrementAssets` is the same but for the direction, so
    // a change to one of the two usually belongs in the other.
    job->addModifications(assets, KXCloudConnectModifyAssetJob::kIncrement);
    job->setPriority(10);
    int id = -1;
    return enqueue(job.get(), dependencies, id);
}

int KXCloudConnectController::queueDecrementAssets(const std::vector<std::pair<QString, int>>& assets,
                                                   const std::vector<int>& dependencies)
{
    KXSharedPtrCpp<KXCloudConnectModifyAssetJob> job;
    KX_TRY(createJobOf(kModifyAsset, job));
    job->addModifications(assets, KXCloudConnectModifyAssetJob::kDecrement);
    job->setPriority(10);
    int id = -1;
    return enqueue(job.get(), dependencies, id);
}

int KXCloudConnectController::queueSyncronizeAssetsJob(bool force)
{
    // The flag goes up even when the call is forced; `force` only decides whether a flag that was
    // already up ends the call. An unforced call that finds it up reports success without queueing
    // anything.
    if (mSyncronizeAssetsPending.exchange(true) && !force)
        return kKXNoError;
    KXSharedPtrCpp<KXCloudConnectSyncronizeAssetsJob> job;
    KX_TRY(createJobOf(kSyncronizeAssets, job));
    // Ended with success or a cancel, it may be asked for again; after a failure only a forced call queues one.
    job->setCompletionCallback([this](KXCloudConnectControllerJob* ended) {
        if (ended->result() == kKXNoError || ended->result() == kKXErrCancelled)
            mSyncronizeAssetsPending = false;
    });
    int id = -1;
    return enqueue(job.get(), {}, id);
}

int KXCloudConnectController::deleteGetAssetJobs()
{
    int count = 0;
    return deleteJobsOfType(kGetAsset, count);
}

// The order matters. `mShuttingDown` must be up before the jobs are cancelled, because
// `jobFinished` then sets a cancelled job aside and keeps its record for the next start. A job
// that ended before the flag was raised would lose its record.
void KXCloudConnectController::hintShutdown()
{
    ++mPauseCount;
    mShuttingDown = true;
    cancelAllJobs();
}

// The pause outlasts the call, and the caller has to lift it with `unpause`. Must not be called
// from a running job: that job stays in `mRunning` until it returns, so the wait would not end.
void KXCloudConnectController::cancelAndWait()
{
    pause();
    cancelAllJobs();
    // Every job's end wakes the condition; the steps only bound a wait that a missed wake-up would make long.
    std::unique_lock lock(mQueueMutex);
    while (!mRunning.empty())
        mChanged.wait_for(lock, std::chrono::milliseconds(100));
}

// Holds are counted, and each call needs its own `releaseChanges`. On return no pass has changes
// in hand. A pass that is itself in hand must not call this, or it would wait for itself.
void KXCloudConnectController::holdChanges()
{
    // A pass counts itself in hand before it looks at the hold, so one of the two always sees the other.
    ++mChangesHeld;
    while (mChangesInHand > 0)
        QThread::msleep(5);
}

void KXCloudConnectController::releaseChanges()
{
    if (--mChangesHeld <= 0)
        mChanged.notify_all();
}

void KXCloudConnectController::forgetPendingChanges()
{
    std::vector<std::pair<QString, QJsonObject>> forgotten;
    {
        const std::lock_guard lock(mPendingMutex);
        // Takes the whole list in one step, so the journal is worked on without `mPendingMutex`.
        // Changes that arrive later go into the emptied list and are not among the keys collected
        // below.
        std::swap(forgotten, mPending);
    }
    std::vector<QString> keys;
    for (const auto& [key, change] : forgotten)
        keys.push_back(key);
    removeJournalRecords(keys);
}

int KXCloudConnectController::reset()
{
    ++mPauseCount;
    dropQueuedJobs();
    if (runningCount() > 0) {
        cancelAllJobs();
        // `runningCount` takes and releases the queue lock on each turn, which lets `jobFinished`
        // get in to erase its job.
        while (runningCount() > 0)
            QThread::yieldCurrentThread();
    }
    // Jobs that failed meanwhile and were put back go too.
    dropQueuedJobs();
    int result = kKXNoError;
    // The records are removed only after the running jobs have ended, because a job that fails and
    // is put back writes its record again. Without a job database the result stays `kKXNoError`.
    if (KXCloudConnectJobDB* jobs = mFacade->getJobDB();
        jobs && (result = jobs->removeAll()) != kKXNoError && result != kKXErrCancelled)
        KX_LOGGED(result);
    mStorageUsed = 0;
    mClientStorageUsed = 0;
    mEstimateKnown = false;
    mWaitingUploads = 0;
    {
        const std::lock_guard lock(mUploadSpeedMutex);
        mAverageUploadSpeed = 0;
    }
    --mPauseCount;
    return result;
}

// IDs are appended to `ids`, which is not cleared first. A queued job that covers several of the
// GUIDs is listed once for each: if job 12 already holds two of them, 12 appears twice. The new
// job, if one is needed, comes last.
int KXCloudConnectController::queueStoreObjects(const std::vector<QString>& guids, const std::vector<int>& dependencies,
                                                bool extractMetadata, bool computeBlurhash, int priority,
                                                std::vector<int>& ids)
{
    // Each GUID is looked for on its own: a job that another caller queues for it meanwhile is not seen, and the
    // GUID may then be in two jobs, which the scheduler's merging or a second upload of the same record settles.
    std::vector<KXCloudConnectStoreObjectsJob::Entry> entries;
    for (const QString& guid : guids) {
        int queued = -1;
        if (findQueuedJob(kStoreObjects, guid, queued))
            ids.push_back(queued);
        else
            entries.push_back({guid, {}, false});
    }
    // Every GUID is on its way already: no job, and no ID used up.
    if (entries.empty())
        return kKXNoError;
    {
        // The job is built and inserted under one lock, since `addJob` changes `mQueued` and does
        // no locking of its own.
        const std::lock_guard lock(mQueueMutex);
        KXSharedPtrCpp<KXCloudConnectStoreObjectsJob> objects;
        KX_TRY(createJobOf(kStoreObjects, objects));
        objects->setEntries(entries);
        objects->setAnalogMetadata(extractMetadata);
        objects->setComputeBlurHash(computeBlurhash);
        objects->setPriority(priority);
        // Dependencies must be in before `addJob`, which uses them to choose the place in the
        // queue and then writes the job's record.
        for (const int id : dependencies)
            objects->addDependency(id);
        ids.push_back(objects->id());
        // This reference belongs to the queue. The smart pointer gives up its own at the end of
        // the block, which would otherwise leave a dangling pointer in `mQueued`.
        objects->AddRef();
        addJob(objects.get(), true);
    }
    mChanged.notify_all();
    return kKXNoError;
}

int KXCloudConnectController::queueStoreSettings(const QString& photo, int priority,
                                                 const std::vector<int>& dependencies, int& id)
{
    id = -1;
    KXNDService* settings = mSettings ? mSettings.get() : mFacade->settingsService();
    QString guid = photo;
    KXSharedPtrCpp<KXNDPresetWrapper> record;
    if (const int error = settings->getSettingForPhotoCopy2(guid, record, {}, false, false); error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    // A photo without settings is no error: the call succeeds, but `id` is still -1, so callers
    // must check it before they use it as a dependency.
    if (!record)
        return kKXNoError;
    const int result = queueStoreSettings(photo, record.get(), priority, dependencies, id);
    return result == kKXNoError || result == kKXErrCancelled ? result : KX_LOGGED(result);
}

int KXCloudConnectController::queueStoreSettings(const QString& photo, KXNDPresetWrapper* record, int priority,
                                                 const std::vector<int>& dependencies, int& id)
{
    id = -1;
    if (!record)
        return KX_LOGGED(kKXErrBadParam);
    // This changes the caller's own record, not a copy: a record without a plugin ID leaves here
    // with the configured one.
    if (record->pluginID().empty()) {
        record->addPluginID(mFacade->config()->getPluginID());
        KXQtLog::log(1, mLog, "Vyn Sync: Setting default Plugin ID for photo ", photo, " NDE settings.\n");
    }
    KXSharedPtrCpp<KXCloudConnectStoreSettingsJob> settings;
    KX_TRY(createJobOf(kStoreNDE, settings));
    settings->addEntry(record, photo);
    settings->setPriority(priority);
    return enqueue(settings.get(), dependencies, id);
}

// Serves the kinds whose job takes a list of UUIDs, here a list of one. The type of the created
// job, not `kind`, decides which setter is called; for another type the job is released again and
// `kKXErrBadParam` returned.
int KXCloudConnectController::queueJobFor(KXCloudConnectJobType kind, const QString& uuid, int priority,
                                          const std::vector<int>& dependencies, int& id)
{
    id = -1;
    if (uuid.isEmpty())
        return KX_LOGGED(kKXErrBadParam);
    KXCloudConnectControllerJob* raw = nullptr;
    if (const int error = createJob(kind, raw); error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw);
    if (auto* preset = dynamic_cast<KXCloudConnectStorePresetsJob*>(job.get()))
        preset->setPresetUUIDs({uuid.toStdString()});
    else if (auto* category = dynamic_cast<KXCloudConnectStorePresetCategoryJob*>(job.get()))
        category->setCategoryUUIDs({uuid.toStdString()});
    else
        return KX_LOGGED(kKXErrBadParam);
    job->setPriority(priority);
    return enqueue(job.get(), dependencies, id);
}

int KXCloudConnectController::queueStorePreset(const std::string& uuid, int priority,
                                               const std::vector<int>& dependencies, int& id)
{
    return queueJobFor(kStorePreset, QString::fromStdString(uuid), priority, dependencies, id);
}

int KXCloudConnectController::queueStorePreset(KXNDPresetWrapper* record, int priority,
                                               const std::vector<int>& dependencies, int& id)
{
    id = -1;
    if (!record)
        return KX_LOGGED(kKXErrBadParam);
    // Only the UUID is passed on, so the job does not hold on to `record`.
    return queueStorePreset(record->uuid(), priority, dependencies, id);
}

int KXCloudConnectController::queueDeletePreset(const std::string& uuid, int priority, int& id)
{
    id = -1;
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    KXSharedPtrCpp<KXCloudConnectDeletePresetsJob> job;
    KX_TRY(createJobOf(kDeletePreset, job));
    job->setPresetUUIDs({uuid});
    job->setPriority(priority);
    // An upload of the preset that runs now may have read it before it was deleted here; sent after the deletion, it
    // would put the preset back on the server. The deletion waits for it. An upload that starts later reads the
    // presets afresh and no longer finds this one.
    std::vector<int> uploads;
    {
        // The lock covers just the search and is released before `enqueue`. An upload that ends in
        // between does no harm: `jobReady` treats a dependency that is neither running nor queued
        // as met.
        const std::lock_guard lock(mQueueMutex);
        const QString guid = QString::fromStdString(uuid);
        for (const auto& [running, upload] : mRunning) {
            if (upload->kind() == kStorePreset && upload->matches(kAny, guid))
                uploads.push_back(running);
        }
    }
    return enqueue(job.get(), uploads, id);
}

int KXCloudConnectController::queueStorePresetCategories(const std::string& uuid, int priority,
                                                         const std::vector<int>& dependencies, int& id)
{
    return queueJobFor(kStorePresetCategory, QString::fromStdString(uuid), priority, dependencies, id);
}

int KXCloudConnectController::queueStoreSettings(KXNDPresetWrapper* record, int priority,
                                                 const std::vector<int>& dependencies, int& id)
{
    return queueStoreSettings(QString(), record, priority, dependencies, id);
}
