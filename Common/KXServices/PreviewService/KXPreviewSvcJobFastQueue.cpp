/*
 * Runs preview jobs in order of priority on a thread pool, within limits for the whole queue, each
 * client and each kind of job. `queueJob` numbers a job and puts it in a sorted list, a scheduling
 * pass starts the first job that nothing holds back, and `onJobComplete` returns its threads and
 * asks for another pass. Passes are made directly by `queueJob` and by the run loop, which also
 * wakes by itself at intervals. Where locks are nested, the queue mutex comes first, then the
 * running mutex, then the client states mutex.
 */
#include "Common/KXServices/PreviewService/KXPreviewSvcJobFastQueue.h"

#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProcess.h"

#include <QElapsedTimer>

#include <algorithm>

namespace {

constexpr int kPoolExpiryMS = 60000;
// The longest pause between passes. Nothing signals that a breathe delay has run out, so a waiting
// job may depend on this interval to be looked at again.
constexpr auto kSchedulerInterval = std::chrono::milliseconds(500);
constexpr int kLookAhead = 100;
/// Jobs below this priority wait their breathe delay before they start.
constexpr int kBreathePriority = 16;
// Used when a job's params give no positive value. The unit is that of `nowTicks()`, so this is 10
// ms.
constexpr int kDefaultBreatheTicks = 10;

/// Milliseconds of wall time, counted from 1. The breathe delays are waits in real time; the processor time that
/// `clock()` gives here stands still while the process is idle, so a waiting job would never become due. A job's
/// first-seen tick of 0 means that no pass has looked at it yet, so no pass may read 0: the first job of a process
/// would be seen afresh by the next pass and wait a second round.
long nowTicks()
{
    static const QElapsedTimer started = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return long(started.elapsed()) + 1;
}

} // namespace

KXPreviewSvcJobFastQueue::KXPreviewSvcJobFastQueue(KXPreviewSvc* owner)
    : mService(owner)
{
    mLogParams.level = 0;
    mLogParams.flags = 1;
    mPool->setExpiryTimeout(kPoolExpiryMS);
    // The pool counts runnables, while `mMaxThreads` is compared with the sum of the jobs'
    // `threads()`. With 8 processors, two jobs of 4 threads fill the queue's limit although the
    // pool has only two runnables.
    mPool->setMaxThreadCount(KXProcessGetNumProcessors());
    mMaxThreads = KXProcessGetNumProcessors();
    setObjectName("KXPreviewSvcJobFastQueue");
}

KXPreviewSvcJobFastQueue::~KXPreviewSvcJobFastQueue()
{
    // Must come before any member goes: the run loop and the pool's jobs use this object until
    // `shutdown()` has waited for them.
    shutdown();
    mPool.reset();
}

void KXPreviewSvcJobFastQueue::logLine(int level, const QString& text) const
{
    if (mLogParams.filter(level, mLogParams))
        KXQtLog::write(mLogParams, text);
}

void KXPreviewSvcJobFastQueue::run()
{
    while (!mShutdown) {
        {
            std::unique_lock lock(mWakeMutex);
            // The result is ignored, because a request and a timeout both lead to a pass.
            mWakeCondition.wait_for(lock, kSchedulerInterval, [this] { return mShutdown || mScheduleRequested; });
            // Cleared before the pass, so a request that arrives while `schedule()` is working
            // stays set and brings another pass at once.
            mScheduleRequested = false;
        }
        if (!mShutdown && mQueuedCount.load() >= 1)
            schedule();
    }
}

void KXPreviewSvcJobFastQueue::requestScheduling()
{
    {
        // Setting the mark under the mutex keeps it from falling between the loop's test and its
        // sleep, where the wake-up would be lost until the interval ends.
        const std::lock_guard lock(mWakeMutex);
        mScheduleRequested = true;
    }
    mWakeCondition.notify_one();
}

// The caller holds the queue mutex. Jobs of equal priority keep their order of arrival: a 16 put
// into 20, 16, 5 lands just before the 5. With `zeroToEnd`, a job of priority 0 goes to the back
// without a search.
void KXPreviewSvcJobFastQueue::insertByPriority(KXPreviewSvcRunnable* runnable, bool zeroToEnd)
{
    const int priority = runnable->previewParams()->priority();
    if ((zeroToEnd && priority == 0) || mQueuedJobs.empty()) {
        mQueuedJobs.push_back(runnable);
        return;
    }
    // After every job of equal or higher priority: the list falls in priority.
    const auto at
        = std::upper_bound(mQueuedJobs.begin(), mQueuedJobs.end(), priority, [](int value, KXPreviewSvcRunnable* job) {
              return value > job->previewParams()->priority();
          });
    mQueuedJobs.insert(at, runnable);
}

int KXPreviewSvcJobFastQueue::queueJob(KXPreviewSvcEntry* entry, KXPreviewSvcParams* params)
{
    KX_REQUIRE(params, kKXErrBadParam);
    // A rejected job still returns kKXNoError; callers recognise it by the invalid ID left in the
    // params.
    params->setJobID(kInvalidJobID);
    if (mShutdown) {
        KXLogUTF8("queueJob: rejecting job -- the queue has shut down");
        return kKXNoError;
    }
    {
        const QMutexLocker lock(&mClosedClientsMutex);
        if (mClosedClients.count(params->getClient())) {
            KXLogUTF8("queueJob: rejecting job for closed client %d", params->getClient());
            return kKXNoError;
        }
    }
    _KXSize requested {0, 0};
    // A fit size takes precedence over a thumbnail size, and with neither the runnable gets null.
    // The pointer refers to a local variable, so it is valid only until this method returns.
    const _KXSize* size = nullptr;
    if (!params->fitRequestedSizeEmpty()) {
        requested = params->fitRequestedSize();
        size = &requested;
    } else if (!params->thumbnailHQRequestedSizeEmpty()) {
        requested = params->thumbnailHQRequestedSize();
        size = &requested;
    }
    KXSharedPtrCpp<KXPreviewSvcRunnable> runnable = KXMakeShared<KXPreviewSvcRunnable>(this, params, size);
    runnable->setApplyPreset(mApplyPreset);
    runnable->setPreviewEntry(entry);
    runnable->startLatencyTimer();
    const int id = ++mLastJobID;
    runnable->SetID(id);
    params->setJobID(id);
    {
        const QMutexLocker lock(&mQueueMutex);
        // Tested again under the queue mutex, because shutdown may have begun since the first
        // test. `drainQueuedJobs` takes the same mutex after the mark is set, so a job is either
        // refused here or found by the drain.
        if (mShutdown) {
            params->setJobID(kInvalidJobID);
            KXLogUTF8("queueJob: rejecting job -- shutdown in progress");
            return kKXNoError;
        }
        // The queue takes the job's reference.
        insertByPriority(runnable.detach(), true);
        ++mQueuedCount;
        // With a thread free, an urgent job can start without waiting for the run loop. A new job
        // below the breathe priority is at most given its first-seen tick by this pass.
        if (mPauseCount.load() == 0 && mMaxThreads > mThreadsInUse)
            scheduleNoLock();
    }
    requestScheduling();
    logLine(3, QString("queueJob(). Job: %1 pJob: true").arg(id));
    return kKXNoError;
}

bool KXPreviewSvcJobFastQueue::schedule()
{
    const QMutexLocker lock(&mQueueMutex);
    return scheduleNoLock();
}

bool KXPreviewSvcJobFastQueue::adjustConfig(std::list<KXPreviewSvcRunnable*>& jobs,
                                            QMap<int, KXPreviewSvcClientState>& states, int lookAhead)
{
    // Seeded with zeros so that the callback finds an entry for these kinds even when no such job
    // is queued.
    QMap<int, int> counts {{3, 0}, {2, 0}, {1, 0}, {0, 0}, {4, 0}};
    int looked = 0;
    for (KXPreviewSvcRunnable* job : jobs) {
        if (looked++ >= lookAhead)
            break;
        ++counts[job->previewParams()->metaType()];
    }
    // One job of kind 0 or 1 within the look-ahead is enough to leave the configuration alone.
    if (counts.value(1) != 0 || counts.value(0) != 0)
        return false;
    // The list must not be empty, which `scheduleNoLock` checks before each call. Only the client
    // of the front job is asked to reconfigure.
    KXPreviewSvcRunnable* first = jobs.front();
    const auto found = states.find(first->previewParams()->getClient());
    if (found == states.end() || !found->reconfigure)
        return false;
    // Copied because the callback is handed `states`: the function stays alive during the call
    // even if its own entry there is replaced.
    const KXPreviewSvcClientState::Reconfigure reconfigure = found->reconfigure;
    return reconfigure(counts, first, states);
}

bool KXPreviewSvcJobFastQueue::scheduleNoLock()
{
    const long now = nowTicks();
    // True does not mean that a job was started: it is also returned when there was nothing to do.
    // Only a refusal by the pool gives false.
    bool started = true;
    if (mShutdown || mStopped || mPauseCount.load() > 0 || mQueuedJobs.empty() || mThreadsInUse >= mMaxThreads)
        return started;
    QMap<int, KXPreviewSvcClientState> states;
    {
        const QMutexLocker lock(&mClientStatesMutex);
        // The pass works on a copy, so the client states mutex is not held while the callback and
        // the checks below run.
        states = mClientStates;
    }
    // Each round starts at most one job and then searches again from the front, since the start
    // has changed the thread counts.
    while (mThreadsInUse < mMaxThreads) {
        if (!started || mQueuedJobs.empty())
            break;
        if (adjustConfig(mQueuedJobs, states, kLookAhead) && mLogParams.level >= 1)
            KXQtLog::write(mLogParams, "Client config was adjusted.");
        KXPreviewSvcRunnable* chosen = nullptr;
        for (KXPreviewSvcRunnable* job : mQueuedJobs) {
            KXPreviewSvcParams* params = job->previewParams();
            const int client = params->getClient();
            {
                const QMutexLocker lock(&mClosedClientsMutex);
                // The job stays queued and the search goes on, so a blocked client does not hold
                // up jobs of others behind it.
                if (mClosedClients.count(client))
                    continue;
            }
            {
                const QMutexLocker lock(&mPausedClientsMutex);
                if (mPausedClients[client] > 0)
                    continue;
            }
            const KXPreviewSvcClientState state = states.value(client);
            const auto skipped = [&](const char* text) {
                logLine(3, QString("%1%2 PRI=%3    USER=%4   %5")
                               .arg(text)
                               .arg(job->GetID())
                               .arg(params->priority())
                               .arg(params->userRequestID(), params->url().filename()));
            };
            // A maximum of 0 means no limit. The job's own threads are not added in: with a
            // maximum of 4 and 3 in use, a job of 2 threads may start and bring the client to 5.
            if (state.maxThreads != 0 && state.threadsInUse >= state.maxThreads) {
                skipped("Job skipped during scheduling");
                continue;
            }
            const int kind = params->metaType();
            const int kindCap = state.maxThreadsByMetaType.value(kind, 0);
            // Kind 0 has no limit by kind, and a cap of 0 or none at all means no limit for the
            // others.
            if (kind != 0 && kindCap != 0 && kindCap <= state.threadsByMetaType.value(kind, 0)) {
                skipped("Job skipped during scheduling ");
                continue;
            }
            const int ticks = params->breatheTicks() > 0 ? params->breatheTicks() : kDefaultBreatheTicks;
            // A job of priority 5 first seen at tick 1000 with the default delay is passed over
            // until tick 1010. The delay runs from the first pass that reaches the job, not from
            // `queueJob`.
            if (params->priority() < kBreathePriority) {
                if (job->breatheTicks() == 0)
                    job->setBreatheTicks(now);
                if (now < job->breatheTicks() + ticks)
                    continue;
            } else if (job->breatheTicks() > 0 && now < job->breatheTicks() + ticks) {
                // An urgent job normally has no tick and starts at once. One that already has a
                // tick, for instance because its priority was raised while it waited, still serves
                // out its delay.
                continue;
            }
            chosen = job;
            break;
        }
        if (!chosen)
            break;
        // A pool thread may finish the job before this pass is done with it; this reference keeps
        // the job and its params readable for the log line below.
        chosen->AddRef();
        KXPreviewSvcParams* params = chosen->previewParams();
        {
            // Held across the start: a job that ends at once then waits in `onJobComplete` until
            // it has been listed and counted. Otherwise its removal could come before its
            // insertion and leave it in the running list.
            const QMutexLocker running(&mRunningMutex);
            // The pool refuses when it has no thread free. The job then keeps its place in the
            // queue and the pass ends.
            started = mPool->tryStart(chosen);
            if (started) {
                mRunningJobs.push_back(chosen);
                mQueuedJobs.remove(chosen);
                --mQueuedCount;
                ++mRunningCount;
                mThreadsInUse += params->threads();
                const QMutexLocker lock(&mClientStatesMutex);
                KXPreviewSvcClientState& state = mClientStates[params->getClient()];
                ++state.runningJobs;
                state.threadsInUse += params->threads();
                states[params->getClient()] = state;
                if (params->metaType() != 0)
                    state.threadsByMetaType[params->metaType()] += params->threads();
            }
        }
        if (started)
            logLine(1, QString("KXPSFQ: Starting job %1 PRI=%2    USER=%3  file=%4 key=%5")
                           .arg(chosen->GetID())
                           .arg(params->priority())
                           .arg(params->userRequestID(), params->url().filename(), params->exploreKey().show()));
        chosen->Release();
    }
    return started;
}

void KXPreviewSvcJobFastQueue::onJobComplete(KXPreviewSvcRunnable* runnable)
{
    // The service is told while the job still counts as running, so `shutdownByClient` does not
    // report success while one of the client's jobs is still delivering its result.
    if (mService)
        mService->onPreviewDataAvailable(runnable);
    KXPreviewSvcParams* params = runnable->previewParams();
    {
        const QMutexLocker running(&mRunningMutex);
        mThreadsInUse -= params->threads();
        mRunningJobs.remove(runnable);
        --mRunningCount;
    }
    {
        const QMutexLocker lock(&mClientStatesMutex);
        KXPreviewSvcClientState& state = mClientStates[params->getClient()];
        --state.runningJobs;
        state.threadsInUse -= params->threads();
        if (params->metaType() != 0)
            state.threadsByMetaType[params->metaType()] -= params->threads();
        // Wakes every waiter, because callers waiting for different clients share this condition
        // and each has to check its own count.
        mClientJobDone.wakeAll();
    }
    requestScheduling();
}

// Teardown

void KXPreviewSvcJobFastQueue::shutdown()
{
    {
        // Set under the wake mutex so that the run loop cannot test the mark, miss the change and
        // go to sleep.
        const std::lock_guard lock(mWakeMutex);
        mShutdown.exchange(true);
    }
    mWakeCondition.notify_all();
    {
        const QMutexLocker running(&mRunningMutex);
        // Running jobs are told to shut down before they are unpaused, so a paused one has the
        // mark set when it goes on. The wait for the pool below needs every job to end.
        for (KXPreviewSvcRunnable* job : mRunningJobs) {
            job->shutdown();
            job->unpause();
        }
    }
    // The run loop has to be over before the queue is emptied, so that it makes no further pass
    // over the list.
    wait();
    drainQueuedJobs();
    logLine(1, QString("Running tasks: %1").arg(mRunningCount.load()));
    // Comes last because ending jobs still call `onJobComplete`, which uses this object's lists
    // and mutexes.
    mPool->waitForDone();
}

void KXPreviewSvcJobFastQueue::drainQueuedJobs()
{
    std::list<KXPreviewSvcRunnable*> drained;
    {
        const QMutexLocker lock(&mQueueMutex);
        // Swapped out so that the jobs are released outside the queue mutex. They are dropped
        // without running, and the service is not called for them.
        drained.swap(mQueuedJobs);
    }
    if (!drained.empty())
        logLine(1, QString("Draining queued jobs at teardown: %1").arg(drained.size()));
    for (KXPreviewSvcRunnable* job : drained) {
        --mQueuedCount;
        job->Release();
    }
}

int KXPreviewSvcJobFastQueue::shutdownByClient(int client, QList<int>& ids, unsigned long timeoutMS)
{
    {
        // Closed before cancelling: `queueJob` then refuses new jobs and a pass skips those still
        // queued, so the running count is not raised again behind the wait below.
        const QMutexLocker lock(&mClosedClientsMutex);
        mClosedClients.insert(client);
    }
    cancelJobByClient(client, ids);
    int status = kKXNoError;
    const QMutexLocker lock(&mClientStatesMutex);
    QElapsedTimer timer;
    timer.start();
    while (mClientStates[client].runningJobs.load() > 0) {
        // Measured afresh on each turn, so wake-ups for other clients do not lengthen the wait:
        // with a timeout of 1000 and a wake-up after 300, the next wait is at most 700. The test
        // also keeps the remaining time above zero.
        const qint64 elapsed = timer.elapsed();
        if (elapsed >= qint64(timeoutMS)) {
            KXLogUTF8("shutdownByClient TIMED OUT waiting for client %d, running=%d", client,
                      mClientStates[client].runningJobs.load());
            status = kKXErrTimeout;
            break;
        }
        // The wait releases the client states mutex, which `onJobComplete` needs to lower the
        // count.
        mClientJobDone.wait(&mClientStatesMutex, timeoutMS - elapsed);
    }
    return status;
}

// Client settings

void KXPreviewSvcJobFastQueue::setClientConfig(int client, const KXPreviewSvcClientConfig& config)
{
    const QMutexLocker lock(&mClientStatesMutex);
    // Creates the client's state on first use. Only the limits and the callback are replaced; the
    // counts of running jobs and threads stay.
    KXPreviewSvcClientState& state = mClientStates[client];
    state.maxThreads = config.maxThreads;
    state.maxThreadsByMetaType = config.maxThreadsByMetaType;
    state.reconfigure = config.reconfigure;
}

void KXPreviewSvcJobFastQueue::setMaxThreadsForClient(int client, int maximum)
{
    const QMutexLocker lock(&mClientStatesMutex);
    mClientStates[client].maxThreads = maximum;
}

void KXPreviewSvcJobFastQueue::setReconfigureFunc(int client, KXPreviewSvcClientState::Reconfigure reconfigure)
{
    const QMutexLocker lock(&mClientStatesMutex);
    mClientStates[client].reconfigure = std::move(reconfigure);
}

void KXPreviewSvcJobFastQueue::setSingleThread(bool single)
{
    const int processors = KXProcessGetNumProcessors();
    if (single) {
        // Running jobs are not interrupted. If 4 threads are in use, nothing new starts until all
        // 4 have been given back.
        mMaxThreads = 1;
        mPool->setMaxThreadCount(1);
    } else if (mMaxThreads != processors) {
        mMaxThreads = processors;
        mPool->setMaxThreadCount(processors);
    }
}

int KXPreviewSvcJobFastQueue::clearProcessing()
{
    return kKXErrNotImplemented;
}

// Queries

int KXPreviewSvcJobFastQueue::countQueuedTasks()
{
    const QMutexLocker lock(&mQueueMutex);
    return int(mQueuedJobs.size());
}

QList<int> KXPreviewSvcJobFastQueue::queuedJobIDs()
{
    const QMutexLocker lock(&mQueueMutex);
    QList<int> ids;
    // The IDs come in queue order, the order in which a pass considers the jobs.
    for (KXPreviewSvcRunnable* job : mQueuedJobs)
        ids.append(job->GetID());
    return ids;
}

int KXPreviewSvcJobFastQueue::taskCountByClient(int client)
{
    int count = 0;
    {
        // Released before the queue mutex is taken: scheduling locks the queue first and the
        // running list second, so nesting them the other way here could deadlock.
        const QMutexLocker lock(&mRunningMutex);
        for (KXPreviewSvcRunnable* job : mRunningJobs)
            count += job->previewParams()->getClient() == client;
    }
    const QMutexLocker lock(&mQueueMutex);
    for (KXPreviewSvcRunnable* job : mQueuedJobs)
        count += job->previewParams()->getClient() == client;
    return count;
}

int KXPreviewSvcJobFastQueue::getJobCountForKey(const KXExploreKey& key)
{
    int count = 0;
    {
        const QMutexLocker lock(&mQueueMutex);
        for (KXPreviewSvcRunnable* job : mQueuedJobs)
            count += job->previewParams()->exploreKey() == key;
    }
    const QMutexLocker lock(&mRunningMutex);
    for (KXPreviewSvcRunnable* job : mRunningJobs)
        count += job->previewParams()->exploreKey() == key;
    return count;
}

// Looks at queued jobs only, so an entry whose job is already running gives null. No reference is
// added for the caller.
KXPreviewSvcRunnable* KXPreviewSvcJobFastQueue::getJob(KXPreviewSvcEntry* entry)
{
    const QMutexLocker lock(&mQueueMutex);
    for (KXPreviewSvcRunnable* job : mQueuedJobs) {
        if (job->getPreviewEntry() == entry)
            return job;
    }
    return nullptr;
}

// Returns the job's own params object with a reference added, not a duplicate: the caller has to
// release it, and changes made to it reach the queued job. A running or unknown job gives null.
KXPreviewSvcParams* KXPreviewSvcJobFastQueue::getParamsCopy(int jobID)
{
    const QMutexLocker lock(&mQueueMutex);
    for (KXPreviewSvcRunnable* job : mQueuedJobs) {
        if (job->GetID() == jobID) {
            job->previewParams()->AddRef();
            return job->previewParams();
        }
    }
    return nullptr;
}

bool KXPreviewSvcJobFastQueue::jobActive(int jobID)
{
    // Answers without a lock for values that stand for no job, such as the 0 and -1 a memento may
    // hold.
    if (jobID < 1)
        return false;
    {
        // The queue is searched before the running list because a job moves from the first to the
        // second. One that starts between the two searches is still found; in the other order it
        // could be missed.
        const QMutexLocker lock(&mQueueMutex);
        for (KXPreviewSvcRunnable* job : mQueuedJobs) {
            if (job->GetID() == jobID)
                return true;
        }
    }
    const QMutexLocker lock(&mRunningMutex);
    for (KXPreviewSvcRunnable* job : mRunningJobs) {
        if (job->GetID() == jobID)
            return !job->canceled() && !job->finished();
    }
    return false;
}

bool KXPreviewSvcJobFastQueue::runningJobsEmpty()
{
    const QMutexLocker lock(&mRunningMutex);
    return mRunningJobs.empty();
}

// The caller holds the queue mutex and passes an iterator of `mQueuedJobs`; the end iterator gives
// -1.
int KXPreviewSvcJobFastQueue::indexFromIterator(std::list<KXPreviewSvcRunnable*>::iterator it)
{
    int index = 0;
    for (auto walk = mQueuedJobs.begin(); walk != mQueuedJobs.end(); ++walk, ++index) {
        if (walk == it)
            return index;
    }
    return -1;
}
