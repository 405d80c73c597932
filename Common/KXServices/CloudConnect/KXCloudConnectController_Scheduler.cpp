#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectJobDB.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectStoreFileJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"

#include <QStringList>

#include <algorithm>

namespace {

/// The sync service's code for its too-many-requests answer, which gets a back-off of its own.
constexpr int kTooManyRequests = 1096;

/// The kinds that the scheduler merges, in the order in which it tries them.
constexpr KXCloudConnectJobType kMergeList[]
    = {KXCloudConnectJobKinds::kStoreObjects,     KXCloudConnectJobKinds::kDeleteObjects,
       KXCloudConnectJobKinds::kDeleteNDE,        KXCloudConnectJobKinds::kStoreNDE,
       KXCloudConnectJobKinds::kStoreMessages,    KXCloudConnectJobKinds::kStorePreviewData,
       KXCloudConnectJobKinds::kDeletePreviewData};

// The back-off of a failed job's wait time: doubled from a first step up to a ceiling. The server's 429 starts higher
// and may grow for hours; other failures settle at ten minutes.
constexpr int kRetryFirstMs = 250;
constexpr int kRetryCeilingMs = 600000;
constexpr int kTooManyRequestsFirstMs = 1000;
constexpr int kTooManyRequestsCeilingMs = 18000000;

int nextWaitTime(int wait, int code)
{
    if (code == kTooManyRequests)
        return wait < kTooManyRequestsFirstMs / 2 ? kTooManyRequestsFirstMs
                                                  : int(std::min<qint64>(2LL * wait, kTooManyRequestsCeilingMs));
    return wait < kRetryFirstMs / 2 ? kRetryFirstMs : int(std::min<qint64>(2LL * wait, kRetryCeilingMs));
}

void logUnlessCancel(int code)
{
    if (code != kKXNoError && code != kKXErrCancelled)
        KX_LOGGED(code);
}

} // namespace

std::set<int> KXCloudConnectControllerJob::dependencies() const
{
    const std::lock_guard lock(mJobLock);
    return mDependencies;
}

void KXCloudConnectControllerJob::addDependency(int jobId)
{
    if (jobId == -1)
        return;
    const std::lock_guard lock(mJobLock);
    mDependencies.insert(jobId);
}

bool KXCloudConnectControllerJob::removeDependency(int jobId)
{
    const std::lock_guard lock(mJobLock);
    return mDependencies.erase(jobId) > 0;
}

bool KXCloudConnectControllerJob::replaceDependency(int from, int to)
{
    // A merged job stands for the jobs it took in both as a dependency and as a member of an upload group.
    const std::lock_guard lock(mJobLock);
    bool changed = false;
    if (mDependencies.erase(from) > 0) {
        mDependencies.insert(to);
        changed = true;
    }
    if (mGroups.erase(from) > 0) {
        mGroups.insert(to);
        changed = true;
    }
    return changed;
}

std::set<int> KXCloudConnectControllerJob::groups() const
{
    const std::lock_guard lock(mJobLock);
    return mGroups;
}

void KXCloudConnectControllerJob::setGroups(const std::set<int>& groups)
{
    const std::lock_guard lock(mJobLock);
    mGroups = groups;
}

bool KXCloudConnectControllerJob::canRetry() const
{
    if (mMaxRetries != -1 && mTries > mMaxRetries)
        return false;
    return mRetryable;
}

bool KXCloudConnectControllerJob::canAggregate() const
{
    return mAggregatable && (mMaxRetries == -1 || mTries <= 0);
}

bool KXCloudConnectController::isAggregatable(const KXCloudConnectControllerJob* job)
{
    return job && std::find(std::begin(kMergeList), std::end(kMergeList), job->kind()) != std::end(kMergeList);
}

bool KXCloudConnectController::isQueued(int jobId) const
{
    return std::any_of(mQueued.begin(), mQueued.end(), [&](const auto* job) { return job->id() == jobId; });
}

void KXCloudConnectController::addJob(KXCloudConnectControllerJob* job, bool save)
{
    job->mQueuedAt = now();
    auto position = mQueued.end();
    if (job->priority() != kPriorityDefault) {
        // The job may not start before its dependencies anyway: it goes no farther forward than the farthest one.
        auto from = mQueued.begin();
        for (const int dependency : job->dependencies()) {
            const auto found = std::find_if(mQueued.begin(), mQueued.end(),
                                            [&](const auto* queued) { return queued->id() == dependency; });
            if (found != mQueued.end() && found > from)
                from = found;
        }
        // Jobs of the default priority are appended unsorted, so the queue is only roughly ordered; the search is
        // made as if it were ordered, behind every job of equal or higher priority.
        position = std::partition_point(from, mQueued.end(), [&](const KXCloudConnectControllerJob* queued) {
            return queued->priority() >= job->priority();
        });
    }
    mQueued.insert(position, job);
    if (save) {
        if (KXCloudConnectJobDB* jobs = mFacade->getJobDB())
            logUnlessCancel(jobs->write(job));
    }
}

bool KXCloudConnectController::jobReady(const KXCloudConnectControllerJob* job) const
{
    for (const int id : job->dependencies()) {
        if (mRunning.contains(id))
            return false;
        if (isQueued(id) && !mFinishedIds.contains(id))
            return false;
    }
    // A dependency that is neither running nor queued counts as met.
    return true;
}

void KXCloudConnectController::logMissingDependencies(const KXCloudConnectControllerJob* job) const
{
    QStringList missing;
    for (const int id : job->dependencies()) {
        if (!mFinishedIds.contains(id) && !isQueued(id) && !mRunning.contains(id))
            missing.append(QString::number(id));
    }
    if (!missing.isEmpty())
        KXQtLog::log(1, mLog, "Job ", job->id(), " was not queued because it has dependencies that cannot be found : <",
                     missing.join(", "), ">.\n");
}

int KXCloudConnectController::aggregateQueuedJobs(KXCloudConnectJobType kind, int& count,
                                                  KXCloudConnectControllerJob*& merged)
{
    count = 0;
    merged = nullptr;
    QElapsedTimer clock;
    clock.start();
    const qint64 time = now();
    std::vector<KXCloudConnectControllerJob*> collected;
    for (KXCloudConnectControllerJob* job : mQueued) {
        if (int(collected.size()) >= kMaxAggregated)
            break;
        if (job->kind() != kind || !job->canAggregate() || !jobReady(job))
            continue;
        // A job that waits for like jobs to gather is taken once half its wait has passed, or with others.
        if (job->mWaitMs <= 100 || collected.size() >= 2 || time - job->mQueuedAt > job->mWaitMs / 2)
            collected.push_back(job);
    }
    if (collected.size() < 2)
        return kKXNoError;
    KXCloudConnectControllerJob* raw = nullptr;
    if (const int error = createJob(kind, raw); error != kKXNoError) {
        logUnlessCancel(error);
        return error;
    }
    auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw);
    if (const int error = job->aggregate(collected); error != kKXNoError) {
        if (error != kKXErrNothingMerged)
            logUnlessCancel(error);
        return error;
    }
    // The merged job keeps its own priority: it starts at once, and only a retry places it in the queue again.
    KXCloudConnectJobDB* jobs = mFacade->getJobDB();
    if (jobs)
        logUnlessCancel(jobs->write(job.get()));
    count = int(collected.size());
    std::vector<KXCloudConnectControllerJob*> rewritten;
    for (KXCloudConnectControllerJob* taken : collected) {
        std::erase(mQueued, taken);
        if (jobs)
            jobs->remove(KXCloudConnectJobDB::keyOf(taken->id()));
        for (KXCloudConnectControllerJob* other : mQueued) {
            if (other->replaceDependency(taken->id(), job->id())
                && std::find(rewritten.begin(), rewritten.end(), other) == rewritten.end())
                rewritten.push_back(other);
        }
    }
    if (jobs) {
        for (const KXCloudConnectControllerJob* other : rewritten)
            logUnlessCancel(jobs->write(other));
    }
    for (KXCloudConnectControllerJob* taken : collected)
        taken->Release();
    merged = job.detach();
    KXQtLog::log(1, mLog, "Vyn Sync: Aggregated ", count, jobTypeToString(kind), " jobs in ", clock.elapsed(),
                 " ms. New job ", merged->id(), ". Priority = ", merged->priority(), "\n");
    return kKXNoError;
}

bool KXCloudConnectController::scheduleJobs()
{
    const qint64 storageLimit = mFacade->storageSize() * 1000;
    const qint64 storageUsed = mStorageUsed;
    if (!mNetworkUp)
        return false;
    std::unique_lock lock(mQueueMutex);
    // While an exclusive job runs, nothing else starts; a pass with nothing queued starts nothing.
    const auto mayStart = [this] {
        return !mStopping && !mQueued.empty()
            && std::none_of(mRunning.begin(), mRunning.end(),
                            [](const auto& running) { return running.second->isExclusive(); });
    };
    if (!mayStart())
        return false;
    // Both are asked on every pass; asking whether the storage is authorised opens it when it can. Opening it may
    // sign in to the storage, a request of unbounded length, so both are asked with `mQueueMutex` let go: every
    // queue call, the login's among them, would wait for it. Another pass may have started an exclusive job or
    // emptied the queue meanwhile, so the same checks are made again once the queue is held.
    lock.unlock();
    const bool storageInitialized = mFacade->isStorageInitialized();
    const bool storageUsable = mFacade->isStorageAuthorized() && storageInitialized;
    lock.lock();
    if (!mayStart())
        return false;
    KXCloudConnectControllerJob* taken = nullptr;
    if (mAggregateJobs && mQueueHoldCount < 1) {
        for (const KXCloudConnectJobType kind : kMergeList) {
            int count = 0;
            KXCloudConnectControllerJob* merged = nullptr;
            aggregateQueuedJobs(kind, count, merged);
            if (merged) {
                taken = merged;
                break;
            }
        }
    }
    const qint64 time = now();
    for (auto it = mQueued.begin(); !taken && it != mQueued.end(); ++it) {
        KXCloudConnectControllerJob* job = *it;
        if (mPauseCount > 0 && !job->runsWhilePaused())
            continue;
        if (job->isStorageJob() && (mRunningStorageJobs >= mStorageJobCap || !storageUsable)) {
            ++mSkipped;
            continue;
        }
        if (job->isPreviewServiceJob() && mRunningPreviewServiceJobs >= mPreviewServiceJobCap) {
            ++mSkipped;
            continue;
        }
        const KXCloudConnectJobType kind = job->kind();
        if ((kind == kStorePreview || kind == kStoreEditableProxy || kind == kStoreOriginal)
            && storageUsed >= storageLimit) {
            ++mSkipped;
            continue;
        }
        if (!jobReady(job)) {
            logMissingDependencies(job);
            continue;
        }
        if (job->mWaitMs > 0) {
            if (time - job->mQueuedAt < job->mWaitMs) {
                ++mSkipped;
                ++job->mSkipCount;
                continue;
            }
            KXQtLog::log(1, mLog, "Vyn Sync: Job ", job->id(), " hit its timeout of ", job->mWaitMs, ".\n");
        }
        taken = job;
        mQueued.erase(it);
        break;
    }
    if (taken)
        startJob(taken);
    if (mSkipped > 0 && mSkipReport.isValid() && mSkipReport.elapsed() > kSkipReportIntervalMs) {
        KXQtLog::log(1, mLog, "Vyn Sync: Skipped ", mSkipped, " jobs over the last ", mSkipReport.elapsed() / 1000,
                     " seconds.\n");
        mSkipped = 0;
        mSkipReport.restart();
    }
    return taken != nullptr;
}

void KXCloudConnectController::startJob(KXCloudConnectControllerJob* job)
{
    // Called with `mQueueMutex` held by the scheduling pass.
    if (mStopping) {
        job->Release();
        return;
    }
    if (job->isStorageJob())
        ++mRunningStorageJobs;
    if (job->isPreviewServiceJob())
        ++mRunningPreviewServiceJobs;
    if (job->kind() == kGetFile)
        ++mRunningDownloads;
    // The job logs as the controller does; it is copied in before the pool may run it.
    job->mLogParams = mLog;
    mRunning[job->id()] = job;
    mIdleSince = -1;
    // A running job may hold its entries for as long as the server takes to answer, so what the line says of the
    // job is read before it runs: the queue lock is never held waiting for a running job.
    const int id = job->id();
    const int priority = job->priority();
    const QString description = job->description();
    mPool.start(job);
    KXQtLog::log(1, mLog, "Vyn Sync: Starting async job ", id, " Priority=", priority, "  ", description, "\n");
}

void KXCloudConnectController::setDefaultThreadLimits()
{
    const int processors = KXProcessGetNumProcessors();
    const int running = processors == 2 ? 1 : processors;
    mMaxRunning = running;
    mPool.setMaxThreadCount(running);
    mStorageJobCap = kStorageJobCapBase;
    if (processors >= 16)
        mPreviewServiceJobCap = 4;
    else if (processors >= 12)
        mPreviewServiceJobCap = 3;
    else if (processors == 2)
        mPreviewServiceJobCap = 1;
}

void KXCloudConnectController::setTurboPublishMode(bool on)
{
    if (on == mTurbo)
        return;
    if (on) {
        const int processors = KXProcessGetNumProcessors();
        mMaxRunning = processors;
        if (processors >= 4) {
            mPool.setMaxThreadCount(processors - 1);
            mPreviewServiceJobCap = processors - 1;
            mStorageJobCap = 2 * kStorageJobCapBase;
        }
        mTurbo = true;
    } else {
        setDefaultThreadLimits();
        mTurbo = false;
    }
    mChanged.notify_all();
}

void KXCloudConnectController::setPublishInProgress(bool started)
{
    const int count = started ? ++mPublishInProgress : --mPublishInProgress;
    if (count == 0) {
        const std::lock_guard lock(mPublishMutex);
        mPublishDone.notify_all();
    }
}

void KXCloudConnectController::pause(bool wait)
{
    ++mPauseCount;
    if (!wait)
        return;
    std::unique_lock lock(mQueueMutex);
    while (!mRunning.empty())
        mChanged.wait_for(lock, std::chrono::milliseconds(100));
}

void KXCloudConnectController::unpause()
{
    if (--mPauseCount == 0)
        mChanged.notify_all();
}

void KXCloudConnectController::pauseQueue()
{
    ++mQueueHoldCount;
}

void KXCloudConnectController::unpauseQueue()
{
    if (--mQueueHoldCount <= 0)
        mChanged.notify_all();
}

int KXCloudConnectController::addJobFinishedListener(std::function<void(int, int)> listener)
{
    const std::lock_guard lock(mListenerMutex);
    const int id = ++mNextListener;
    mJobListeners.emplace(id, std::move(listener));
    return id;
}

void KXCloudConnectController::removeJobFinishedListener(int id)
{
    const std::lock_guard lock(mListenerMutex);
    mJobListeners.erase(id);
}

void KXCloudConnectController::notifyJobFinished(int jobId, int code)
{
    // A listener may add or remove listeners while it is called.
    std::map<int, std::function<void(int, int)>> listeners;
    {
        const std::lock_guard lock(mListenerMutex);
        listeners = mJobListeners;
    }
    for (const auto& [id, listener] : listeners)
        listener(jobId, code);
}

void KXCloudConnectController::jobFinished(KXCloudConnectControllerJob* job, int result)
{
    const KXQtLog::LogParams& log = mLog;
    const int id = job->id();
    job->mResult = result;
    // Read before a retry puts the job back, where another run may start at once.
    const auto* file = job->isStorageJob() ? dynamic_cast<const KXCloudConnectStoreFileJob*>(job) : nullptr;
    const int uploadSpeed = file ? file->uploadSpeed() : 0;
    KXQtLog::log(1, log, "Vyn Sync: Job ", id, " done.\n");
    if (result == kKXErrCancelled)
        KXQtLog::log(1, log, "Vyn Sync: Job ", id, " cancelled.\n");
    else if (result != kKXNoError) {
        KXQtLog::log(1, log, "Vyn Sync: Job ", id, " failed with error ", result, ".\n");
        ++mFailedJobs;
    }
    const bool retryable = job->canRetry();
    if (!retryable && result != kKXNoError)
        KXQtLog::log(1, log, "Vyn Sync: Cannot retry job ", id, ".\n");
    // How the run ends: for good (its record goes), put back, or set aside while the controller stops (the record
    // stays, so that the next start runs the job again).
    enum class End { ForGood, Retried, SetAside } end = End::ForGood;
    KXCloudConnectJobDB* jobs = mFacade->getJobDB();
    {
        std::unique_lock lock(mQueueMutex);
        // A job cancelled by the coming stop or shutdown runs again at the next start; one that fails while the
        // controller stops is left for the next start as it is.
        if (result == kKXErrCancelled && (mStopping || mShuttingDown))
            end = End::SetAside;
        else if (mStopping && retryable && result != kKXNoError)
            end = End::SetAside;
        else if (retryable && result != kKXNoError && result != kKXErrCancelled)
            end = End::Retried;
        if (end == End::ForGood) {
            if (job->mMaxRetries != -1 && job->mTries > job->mMaxRetries)
                KXQtLog::log(1, log, "Vyn Sync: Job ", id, " hit its max retry attemtps.\n");
            mFinishedIds.insert(id);
            if (jobs)
                logUnlessCancel(jobs->remove(KXCloudConnectJobDB::keyOf(id)));
        } else if (end == End::SetAside) {
            mCancelledIds.insert(id);
        }
        mRunning.erase(id);
        if (end == End::Retried) {
            job->mWaitMs = nextWaitTime(job->mWaitMs, result);
            ++job->mTries;
            addJob(job, true);
            KXQtLog::log(1, log, "Vyn Sync: Retry job ", id, " in ", job->mWaitMs / 1000, " seconds.\n");
        }
        if (job->kind() == kGetFile)
            --mRunningDownloads;
        ++mCompletedSinceReport;
        ++mCompletedSinceStatistics;
        if (job->isStorageJob())
            --mRunningStorageJobs;
        if (job->isPreviewServiceJob())
            --mRunningPreviewServiceJobs;
        // An estimate that ended without storing one, cancelled or failed, is no longer on its way either.
        if (job->kind() == kEstimateStorage && end != End::Retried)
            mEstimatePending = false;
        if (id == mAuditJobId) {
            mAuditInProgress = false;
            mLastAudit = now();
            mAuditJobId = 0;
            ++mAuditsDone;
        }
    }
    if (uploadSpeed > 0)
        recordUploadSpeed(uploadSpeed);
    mChanged.notify_all();
    if (end == End::Retried) {
        if (mPauseCount == 0)
            scheduleJobs();
        return;
    }
    if (mPauseCount == 0)
        scheduleJobs();
    // The caller that waits for the job hears its end, a failure for good too, so that it never waits for ever; a
    // run that a stop cut short tells it and the listeners of the cancel, as a job dropped from the queue does.
    const bool told = end == End::ForGood || result == kKXErrCancelled;
    if (told && job->completion)
        job->completion(job);
    if (told)
        notifyJobFinished(id, result);
    // The run loop drops the reference once the pool's task has returned.
    const std::lock_guard lock(mReleaseMutex);
    mReleaseList.push_back(job);
}
