/*
 * Runs queued jobs on a thread pool, by priority and within a limit for each client. A job enters
 * mQueue when added and stays there while it runs; mRunning lists the started ones, so a waiting
 * job is one in mQueue but not in mRunning. A scheduling attempt starts at most one job, and is
 * made on queueing, on finishing and on every timer tick. The pool thread goes through
 * TaskRunnable::run, jobWillRun, the implementation and jobFinished, which gives up the manager's
 * reference. mMutex guards both lists and the widgets, and methods ending in NoLock expect it to
 * be held.
 */
#include "Common/Utilities/KXBackgroundTaskMgr.h"

#include "Common/Config/KXConfig.h"

#include <QMutexLocker>

#include <algorithm>
#include <memory>

namespace {

// Every message of the manager is at this level.
constexpr int kLogLevel = 1;

} // namespace

KXBackgroundTaskMgrJob::KXBackgroundTaskMgrJob(KXBackgroundTaskMgr* manager, int jobID)
    : mManager(manager)
    , mJobID(jobID)
{
}

QString KXBackgroundTaskMgrJob::statusText() const
{
    if (!mImplementation)
        return {};
    QMutexLocker lock(&mImplementation->mMutex);
    return mImplementation->mStatusText;
}

KXSharedPtrC<__KXProgress> KXBackgroundTaskMgrJob::progress() const
{
    QMutexLocker lock(&mProgressMutex);
    return mProgress;
}

void KXBackgroundTaskMgrJob::cancel()
{
    if (mImplementation)
        mImplementation->cancel();
    QMutexLocker lock(&mProgressMutex);
    mCancelled = true;
    KXProgressSetCancel(mSecondaryProgress.get(), true);
    KXProgressSetCancel(mProgress.get(), true);
}

void KXBackgroundTaskMgrJob::TaskRunnable::run()
{
    KXBackgroundTaskMgrJob* job = mJob;
    KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    KXSharedPtrC<__KXProgress> secondary = KXProgressCreate();
    KXProgressSetTitle(progress.get(), job->mParams ? job->mParams->name() : QString());
    {
        // A cancel that came between the start and now would otherwise be lost with the old objects.
        QMutexLocker lock(&job->mProgressMutex);
        job->mProgress = progress;
        job->mSecondaryProgress = secondary;
        if (job->mCancelled) {
            KXProgressSetCancel(secondary.get(), true);
            KXProgressSetCancel(progress.get(), true);
        }
    }
    if (!job->mImplementation)
        return;
    job->mImplementation->mProgress = progress;
    job->mImplementation->mSecondaryProgress = secondary;
    job->mManager->jobWillRun(job);
    job->mTimer.start();
    // Called even for a job cancelled by now: the cancel travels only in the progress objects,
    // which the implementation has to look at.
    job->mImplementation->run();
    job->mElapsedMs = job->mTimer.elapsed();
    const QList<KXBackgroundTaskProgressError> errors = job->mImplementation->mErrors;
    // This may destroy the job, so nothing after it may touch `job`; the errors were copied out
    // beforehand.
    job->mManager->jobFinished(job, errors);
}

KXBackgroundTaskMgr::KXBackgroundTaskMgr()
{
    mThreadPool.setMaxThreadCount(1);
}

// Running jobs call back into the manager through jobFinished, so its members must outlive the
// last pool thread.
KXBackgroundTaskMgr::~KXBackgroundTaskMgr()
{
    mScheduleTimer.stop();
    mThreadPool.waitForDone();
}

int KXBackgroundTaskMgr::initialize()
{
    mScheduleTimer.setObjectName("mScheduleTimer");
    mScheduleTimer.setInterval(100);
    // The timer retries jobs that found the pool full or their client at its limit. It ticks only
    // while the thread it lives in runs an event loop.
    QObject::connect(
        &mScheduleTimer, &QTimer::timeout, &mScheduleTimer, [this] { scheduleNextJob(); }, Qt::DirectConnection);
    mScheduleTimer.start();
    return 0;
}

void KXBackgroundTaskMgr::loadConfig(KXConfig* config)
{
    // Without a config the level stays 0, below kLogLevel, and the manager logs nothing.
    int level = 0;
    if (config)
        config->valueInt("background_task_mgr", "background_task_mgr_loglevel", level);
    mLogParams.level = level;
}

void KXBackgroundTaskMgr::makeClientID(int& outClientID)
{
    outClientID = mNextClientID.fetch_add(1) + 1;
}

void KXBackgroundTaskMgr::setClientConfig(int clientID, const _KXBackgroundTaskMgrClientConfig& config)
{
    QMutexLocker lock(&mClientLock);
    mClientConfigs[clientID] = config;
}

// Caps the jobs of all clients together; the limit in a client's config applies on top of it.
void KXBackgroundTaskMgr::setThreads(int threads)
{
    mThreadPool.setMaxThreadCount(threads);
}

void KXBackgroundTaskMgr::setProggressWidget(IKXBackgroundTaskProgressWidget* widget)
{
    // Declared before the lock, so it is destroyed after the unlock: the swap leaves the old
    // widget here, and its release happens outside mMutex.
    auto retained = KXRetain(widget);
    QMutexLocker lock(&mMutex);
    std::swap(mProgressWidget, retained);
}

void KXBackgroundTaskMgr::setOverlayWidget(IKXBackgroundTaskProgressWidget* widget)
{
    auto retained = KXRetain(widget);
    QMutexLocker lock(&mMutex);
    std::swap(mOverlayWidget, retained);
}

KXSharedPtrCpp<IKXBackgroundTaskProgressWidget>
KXBackgroundTaskMgr::widgetForNoLock(const KXBackgroundTaskMgrJobParams* params) const
{
    if (shouldShowBackgroundProgress(params))
        return mProgressWidget;
    if (shouldShowOverlayProgress(params))
        return mOverlayWidget;
    return nullptr;
}

int KXBackgroundTaskMgr::addJob(IKXBackgroundTaskMgrImplementation* implementation,
                                KXBackgroundTaskMgrJobParams* params, int& outJobID)
{
    return params->async() ? addAsyncJob(implementation, params, outJobID)
                           : runSyncJob(implementation, params, outJobID);
}

int KXBackgroundTaskMgr::addAsyncJob(IKXBackgroundTaskMgrImplementation* implementation,
                                     KXBackgroundTaskMgrJobParams* params, int& outJobID)
{
    return queueJob(implementation, params, outJobID);
}

int KXBackgroundTaskMgr::runSyncJob(IKXBackgroundTaskMgrImplementation* implementation,
                                    KXBackgroundTaskMgrJobParams* params, int& outJobID)
{
    return queueJob(implementation, params, outJobID);
}

int KXBackgroundTaskMgr::queueJob(IKXBackgroundTaskMgrImplementation* implementation,
                                  KXBackgroundTaskMgrJobParams* params, int& outJobID)
{
    QMutexLocker lock(&mMutex);
    const int jobID = mNextJobID.fetch_add(1) + 1;
    // The manager holds this reference while the job waits or runs; `jobFinished` or `clearQueue` ends it.
    auto* job = new KXBackgroundTaskMgrJob(this, jobID);
    job->mImplementation = KXRetain(implementation);
    job->mParams = KXRetain(params);
    mQueue.append(job);
    // Written while mMutex is held. The callback can't come earlier, because jobFinished needs the
    // mutex first.
    outJobID = jobID;
    if (mLogParams.level >= kLogLevel)
        KXQtLog::log(kLogLevel, mLogParams, QStringLiteral("TaskMgr: Job queued: "), jobID);
    return scheduleNextJobNoLock();
}

int KXBackgroundTaskMgr::scheduleNextJob()
{
    QMutexLocker lock(&mMutex);
    return scheduleNextJobNoLock();
}

int KXBackgroundTaskMgr::scheduleNextJobNoLock()
{
    // With mShuttingDown set, jobs can still be queued but none is started; clearQueue lets go of
    // those left over.
    if (mShuttingDown || mQueue.isEmpty())
        return 0;
    KXBackgroundTaskMgrJob* job = getNextJobNoLock();
    if (!job)
        return 0;
    auto runnable = std::make_unique<KXBackgroundTaskMgrJob::TaskRunnable>(job);
    runnable->setAutoDelete(true);
    // A full pool refuses the runnable, which then still belongs to the unique_ptr and is deleted
    // here; the job keeps waiting. Once accepted, the pool deletes it, hence the release() below.
    if (!mThreadPool.tryStart(runnable.get()))
        return 0;
    runnable.release();
    // The runnable finishes through jobFinished, which waits for this mutex, so the job is listed before it leaves.
    mRunning.append(job);
    if (mLogParams.level >= kLogLevel)
        KXQtLog::log(kLogLevel, mLogParams, QStringLiteral("TaskMgr: Job started: "), job->mJobID,
                     QStringLiteral(" name: "), job->mParams ? job->mParams->name() : QString());
    return 0;
}

// Picks the first startable job but leaves it in mQueue; the caller adds it to mRunning.
KXBackgroundTaskMgrJob* KXBackgroundTaskMgr::getNextJobNoLock()
{
    std::map<int, int> histogram;
    makeRunningJobHistogram(histogram);
    // Reorders mQueue itself, highest priority first. Being stable, it keeps arrival order among
    // equals: priorities 0, 5, 5 become 5, 5, 0 with the two fives in their old order.
    std::stable_sort(mQueue.begin(), mQueue.end(),
                     [](const KXBackgroundTaskMgrJob* a, const KXBackgroundTaskMgrJob* b) {
                         const int pa = a->mParams ? a->mParams->priority() : 0;
                         const int pb = b->mParams ? b->mParams->priority() : 0;
                         return pa > pb;
                     });
    // Taken inside mMutex, so code that holds mClientLock must never go on to take mMutex.
    QMutexLocker clientLock(&mClientLock);
    for (KXBackgroundTaskMgrJob* job : std::as_const(mQueue)) {
        if (mRunning.contains(job))
            continue;
        const int clientID = job->mParams ? job->mParams->clientID() : 0;
        // A client that never called setClientConfig gets a default config entry here.
        const auto config = mClientConfigs.try_emplace(clientID).first;
        const auto count = histogram.find(clientID);
        const int running = count == histogram.end() ? 0 : count->second;
        // With a limit of 2 and two jobs running, this client's job is passed over and a
        // lower-priority job of another client may start instead. A limit of 0 holds back all of a
        // client's jobs.
        if (config->second.maxRunningJobs > running)
            return job;
    }
    return nullptr;
}

void KXBackgroundTaskMgr::jobWillRun(KXBackgroundTaskMgrJob* job)
{
    KXSharedPtrCpp<IKXBackgroundTaskProgressWidget> widget;
    {
        QMutexLocker lock(&mMutex);
        widget = widgetForNoLock(job->mParams.get());
    }
    // A widget is found only for a job with params, so mParams needs no test here. The call is
    // made without mMutex, so the widget may call the manager.
    if (widget)
        widget->addProgress(job->progress(), job->mParams->isCancellable());
}

// Ends a job that has run, on its pool thread, or a waiting one that was cancelled, on the
// canceller's thread. The callback runs on that same thread. Takes mMutex itself, so the caller
// must not hold it.
void KXBackgroundTaskMgr::jobFinished(KXBackgroundTaskMgrJob* job, const QList<KXBackgroundTaskProgressError>& errors)
{
    // The manager's reference, which `queueJob` made, ends here.
    KXSharedPtrCpp<KXBackgroundTaskMgrJob> finished = KXAdopt(job);
    {
        QMutexLocker lock(&mMutex);
        mRunning.removeOne(job);
        mQueue.removeOne(job);
        // Wakes cancelAndBlock before the callback below is made, so its return doesn't mean that
        // the callback is over.
        mRunningChanged.wakeAll();
    }
    if (mLogParams.level >= kLogLevel)
        KXQtLog::log(kLogLevel, mLogParams, QStringLiteral("TaskMgr: Job done: "), job->mJobID,
                     QStringLiteral(" time: "), job->mElapsedMs, QStringLiteral("ms name: "),
                     job->mParams ? job->mParams->name() : QString());
    if (job->mParams && job->mParams->callback())
        job->mParams->callback()(job->mImplementation.get(), job->mJobID, errors);
    KXSharedPtrCpp<IKXBackgroundTaskProgressWidget> widget;
    {
        QMutexLocker lock(&mMutex);
        widget = widgetForNoLock(job->mParams.get());
    }
    if (widget)
        widget->removeProgress(job->progress());
    // Possibly the last reference, so `job` is not used beyond this point.
    finished = nullptr;
    // When called from a pool thread, that thread still counts as busy; with a single thread the
    // start is refused and the next timer tick does it.
    scheduleNextJob();
}

// Finishes `job` if it hasn't started, and returns false if it has started or is gone. The caller
// needs its own reference, since jobFinished gives up the manager's.
bool KXBackgroundTaskMgr::dropWaitingJob(KXBackgroundTaskMgrJob* job)
{
    {
        QMutexLocker lock(&mMutex);
        // Taking it out in the same hold as the test keeps the scheduler from starting it, and keeps a second
        // cancel from finishing it twice.
        if (mRunning.contains(job) || !mQueue.removeOne(job))
            return false;
    }
    jobFinished(job, {});
    return true;
}

int KXBackgroundTaskMgr::cancelJob(int jobID)
{
    KXSharedPtrCpp<KXBackgroundTaskMgrJob> job;
    {
        QMutexLocker lock(&mMutex);
        // Retained under the lock, because the job may finish on its pool thread as soon as the
        // mutex is free. An unknown or finished id gives null and the call does nothing.
        job = KXRetain(jobFromIDNoLock(jobID));
    }
    if (!job)
        return 0;
    job->cancel();
    if (mLogParams.level >= kLogLevel)
        KXQtLog::log(kLogLevel, mLogParams, QStringLiteral("TaskMgr: cancel job "), jobID);
    // Has no effect on a started job, which ends when its implementation returns.
    dropWaitingJob(job.get());
    return 0;
}

int KXBackgroundTaskMgr::cancelJob(const QString& name)
{
    // Only the first match in queue order is cancelled; other jobs of the same name stay.
    const int jobID = idFromJobName(name);
    if (jobID != -1)
        cancelJob(jobID);
    return 0;
}

// Must not be called from within the job's own run(): the job leaves mRunning only after run()
// returns, so the wait would never end.
int KXBackgroundTaskMgr::cancelAndBlock(int jobID)
{
    KXSharedPtrCpp<KXBackgroundTaskMgrJob> job;
    {
        QMutexLocker lock(&mMutex);
        job = KXRetain(jobFromIDNoLock(jobID));
    }
    if (!job)
        return 0;
    job->cancel();
    // A waiting job is dropped, as by cancelJob: it must not start after its cancel.
    if (dropWaitingJob(job.get()))
        return 0;
    QMutexLocker lock(&mMutex);
    // Every finishing job wakes this wait, hence the loop. The reference held in `job` keeps its
    // address from being reused by a new job, so the pointer test stays valid.
    while (mRunning.contains(job.get()))
        mRunningChanged.wait(&mMutex);
    return 0;
}

int KXBackgroundTaskMgr::runningJobs()
{
    QMutexLocker lock(&mMutex);
    // Counts waiting jobs as well as started ones.
    return int(mQueue.size());
}

// Call only with the pool idle, as shutdown does after waitForDone, because mQueue lists started
// jobs too.
void KXBackgroundTaskMgr::clearQueue()
{
    QList<KXBackgroundTaskMgrJob*> dropped;
    {
        QMutexLocker lock(&mMutex);
        for (KXBackgroundTaskMgrJob* job : std::as_const(mQueue)) {
            if (auto widget = widgetForNoLock(job->mParams.get()))
                widget->removeProgress(job->progress());
        }
        // Moved out under the lock, so that the jobs are released without mMutex held.
        dropped.swap(mQueue);
    }
    // A dropped job never ran, and its callback is not called: the queue only lets it go.
    for (KXBackgroundTaskMgrJob* job : std::as_const(dropped))
        const KXSharedPtrCpp<KXBackgroundTaskMgrJob> owned = KXAdopt(job);
}

void KXBackgroundTaskMgr::stopTimers()
{
    mScheduleTimer.stop();
}

int KXBackgroundTaskMgr::shutdown()
{
    // Set first, so that the jobs finishing during the cancels below start no successors.
    mShuttingDown = true;
    setProggressWidget(nullptr);
    setOverlayWidget(nullptr);
    // The ids are copied because cancelJob takes mMutex and removes waiting jobs from mQueue.
    QList<int> ids;
    {
        QMutexLocker lock(&mMutex);
        for (const KXBackgroundTaskMgrJob* job : std::as_const(mQueue))
            ids.append(job->mJobID);
    }
    for (int jobID : std::as_const(ids))
        cancelJob(jobID);
    if (mLogParams.level >= kLogLevel)
        KXQtLog::write(mLogParams, QStringLiteral("TaskMgr: Waiting for all threads to finish."));
    // Started jobs were only asked to stop, so this lasts until each of them returns.
    mThreadPool.waitForDone();
    clearQueue();
    return 0;
}

// The pointer comes without a reference, and the lock is released on return.
KXBackgroundTaskMgrJob* KXBackgroundTaskMgr::jobFromID(int jobID)
{
    QMutexLocker lock(&mMutex);
    return jobFromIDNoLock(jobID);
}

KXBackgroundTaskMgrJob* KXBackgroundTaskMgr::jobFromIDNoLock(int jobID)
{
    for (KXBackgroundTaskMgrJob* job : std::as_const(mQueue)) {
        if (job->mJobID == jobID)
            return job;
    }
    return nullptr;
}

int KXBackgroundTaskMgr::idFromJobName(const QString& name)
{
    QMutexLocker lock(&mMutex);
    for (const KXBackgroundTaskMgrJob* job : std::as_const(mQueue)) {
        if (job->mParams && job->mParams->name() == name)
            return job->mJobID;
    }
    return -1;
}

// Running jobs of clients 3, 3 and 7 give {3: 2, 7: 1}. Jobs without params count for client 0, as
// in getNextJobNoLock. The caller holds mMutex.
void KXBackgroundTaskMgr::makeRunningJobHistogram(std::map<int, int>& histogram)
{
    for (const KXBackgroundTaskMgrJob* job : std::as_const(mRunning))
        ++histogram[job->mParams ? job->mParams->clientID() : 0];
}

bool KXBackgroundTaskMgr::shouldShowBackgroundProgress(const KXBackgroundTaskMgrJobParams* params)
{
    return params && params->progressPresentation() == kKXBackgroundTaskProgressPresentationBackground;
}

bool KXBackgroundTaskMgr::shouldShowOverlayProgress(const KXBackgroundTaskMgrJobParams* params)
{
    return params && params->progressPresentation() == kKXBackgroundTaskProgressPresentationOverlay;
}
