/*
 * Queues files and folders for cataloging and runs them on a small pool of worker threads. The
 * queue calls build a job and put it into a map sorted by priority, while a set of keys keeps the
 * same key from being taken twice. The dispatcher thread moves jobs from the map to the pool; each
 * job calls the service and reports to `jobDone`, which frees the key, may queue a retry and tells
 * the listeners. All jobs share one progress object, whose callback makes them wait during a pause
 * and cancels them at shutdown.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreCatalog.h"

#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProcess.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr const char* kSource = "Common/KXServices/ExploreService/KXExploreCatalog";

/// How long the dispatcher sleeps when it started nothing in a pass.
constexpr std::chrono::milliseconds kIdlePoll {10};
/// Room for the keys of a whole catalog, so that queueing one doesn't rehash over and over.
constexpr size_t kInFlightReserve = 100000;
constexpr int kMaxWorkers = 4;

/// Whether the catalog service is running and hasn't begun to shut down.
bool serviceTakesWork()
{
    return KXExploreService::sRunning && !KXExploreService::sAboutToShutdown;
}

} // namespace

KXExploreCatalogJob::KXExploreCatalogJob(const KXExploreKey& key, int flags, bool isFolder, __KXProgress* progress)
    : mKey(key)
    , mFlags(flags)
    , mIsFolder(isFolder)
    , mProgress(KXRetainC(progress))
{
    setAutoDelete(true);
}

KXExploreCatalogJob::~KXExploreCatalogJob() = default;

void KXExploreCatalogJob::setService(KXExploreService* service)
{
    mService = KXSharedPtrCpp<KXExploreService>::retain(service);
}

void KXExploreCatalogJob::run()
{
    if (!serviceTakesWork())
        return;
    if (mIsFolder)
        mStatus = mService->catalogFolderSync({mKey}, mFlags, 1, mProgress.get());
    else
        mStatus = mService->catalogFileSync(mKey, mFlags, mProgress.get());
    mCatalog->jobDone(mKey, mStatus);
}

KXExploreCatalog::KXExploreCatalog(KXExploreService* service)
    : mService(KXSharedPtrCpp<KXExploreService>::retain(service))
    , mProgress(KXProgressCreate())
{
    setObjectName(QStringLiteral("KXExploreCatalog"));
    KXProgressSetCB(mProgress, &KXExploreCatalog::progress, this);
    // Two processors give two workers; four or more give four.
    mWorkerPool.setMaxThreadCount(std::min(KXProcessGetNumProcessors(), kMaxWorkers));
    mInFlight.reserve(kInFlightReserve);
}

KXExploreCatalog::~KXExploreCatalog()
{
    // The service shuts the cataloger down before its last release.
    mWorkerPool.clear();
    // Running jobs call `jobDone` on this object, so they must end before its members go.
    mWorkerPool.waitForDone();
    mService.reset();
    std::lock_guard lock(mQueueMutex);
    mQueue.clear();
}

int KXExploreCatalog::initialize(__KXProgress*)
{
    return kKXNoError;
}

int KXExploreCatalog::queueFile(const KXExploreKey& key, int flags, int priority)
{
    if (mShuttingDown)
        return kKXErrNotReady;
    const int status = queueNew(key, flags, false, priority);
    // The first request for a key wins: a second one made while the key is queued or running
    // reports success, but its flags and priority are dropped.
    if (status == kKXNoError || status == kKXErrCatalogJobPending)
        return kKXNoError;
    if (status != kKXErrCancelled)
        KXLogEvent(status, kSource, __LINE__);
    return status;
}

int KXExploreCatalog::queueFolder(const KXExploreKey& key, int flags, int priority)
{
    if (mShuttingDown)
        return kKXNoError;
    return queueNew(key, flags, true, priority);
}

int KXExploreCatalog::queueNew(const KXExploreKey& key, int flags, bool isFolder, int priority)
{
    auto job = std::make_unique<KXExploreCatalogJob>(key, flags, isFolder, mProgress.get());
    job->setCataloger(this);
    job->setService(mService.get());
    return queueJob(job, priority);
}

int KXExploreCatalog::queueJob(std::unique_ptr<KXExploreCatalogJob>& job, int priority)
{
    std::lock_guard lock(mQueueMutex);
    const KXExploreKey key = job->key();
    // The set covers running jobs too, because `startNext` leaves the key in it and `jobDone`
    // takes it out. On this return the caller still owns `job`.
    if (mInFlight.contains(key))
        return kKXErrCatalogJobPending;
    mInFlight.insert(key);
    // upper_bound places the job after those of equal priority.
    mQueue.emplace_hint(mQueue.upper_bound(priority), priority, std::move(job));
    return kKXNoError;
}

// Takes from the end of the map. With A at priority 0, then B and C at priority 5, the order is A,
// B, C, so C starts first, then B, then A.
bool KXExploreCatalog::startNext()
{
    {
        std::lock_guard pause(mPauseMutex);
        if (mPaused)
            return false;
    }
    // Held until the entry is erased: a job that finishes at once waits for this mutex in
    // `jobDone`, so it can't free its key while its entry is still in the queue.
    std::lock_guard lock(mQueueMutex);
    if (mQueue.empty())
        return false;
    // The highest priority; of equal ones, the job queued last.
    const auto last = std::prev(mQueue.end());
    // The pool deletes the job once it has run.
    if (!mWorkerPool.tryStart(last->second.get()))
        return false;
    (void)last->second.release();
    mQueue.erase(last);
    return true;
}

bool KXExploreCatalog::schedule()
{
    return startNext();
}

// Queueing sends no signal, so the thread polls. It starts jobs back to back while it can, and
// sleeps 10 ms when the queue is empty, paused or the pool is full.
void KXExploreCatalog::run()
{
    while (!mShuttingDown) {
        if (!startNext())
            QThread::msleep(kIdlePoll.count());
    }
}

void KXExploreCatalog::jobDone(const KXExploreKey& key, int status)
{
    bool retry = false;
    {
        std::lock_guard lock(mQueueMutex);
        // The key must go before the retry below, or `queueJob` would refuse the retry as pending.
        mInFlight.erase(key);
        if (KXQtPathUtils::isFileAccessError(status)) {
            // A file that stays locked or unreadable is tried a few times, not for ever; queueing it anew from
            // outside starts the count again.
            int& retries = mRetries[key];
            // Failures one to three read 0, 1 and 2 and are retried; the fourth reads 3, gives up
            // and clears the count.
            retry = retries++ < kMaxAccessRetries;
            if (!retry)
                mRetries.erase(key);
        } else {
            mRetries.erase(key);
        }
    }
    // Done after the block because `queueFile` locks `mQueueMutex` again, and the mutex isn't
    // recursive.
    if (retry)
        queueFile(key, 0, 0);
    sendMessage(key, status);
}

void KXExploreCatalog::sendMessage(const KXExploreKey& key, int status)
{
    // Shared, so several workers can notify at once. A listener that called `addListener` would
    // wait for its own thread's lock.
    std::shared_lock lock(mListenerLock);
    for (const Listener& listener : mListeners)
        listener(key, status);
}

void KXExploreCatalog::addListener(const Listener& listener)
{
    std::unique_lock lock(mListenerLock);
    mListeners.push_back(listener);
}

int KXExploreCatalog::pause()
{
    std::lock_guard lock(mPauseMutex);
    mPaused = true;
    mPauseCondition.notify_all();
    return kKXNoError;
}

int KXExploreCatalog::resume()
{
    std::lock_guard lock(mPauseMutex);
    mPaused = false;
    mPauseCondition.notify_all();
    return kKXNoError;
}

int KXExploreCatalog::waitWhilePaused()
{
    if (mShuttingDown)
        return kKXErrCancelled;
    std::unique_lock lock(mPauseMutex);
    mPauseCondition.wait(lock, [this] { return !mPaused || mShuttingDown; });
    return mShuttingDown ? kKXErrCancelled : kKXNoError;
}

int KXExploreCatalog::progress(__KXProgress* progress, KXProgressCmdType)
{
    // Every job's progress is the cataloger's own.
    return static_cast<KXExploreCatalog*>(KXProgressGetContext(progress))->waitWhilePaused();
}

int KXExploreCatalog::shutdown()
{
    {
        // The flag changes under the mutex that `waitWhilePaused` sleeps on; otherwise a worker
        // that had just tested it could fall asleep after the notify and never wake.
        std::lock_guard lock(mPauseMutex);
        mShuttingDown = true;
        mPauseCondition.notify_all();
    }
    // The dispatcher ends first, so that nothing new starts while the pool drains.
    if (isRunning())
        wait();
    mWorkerPool.clear();
    mWorkerPool.waitForDone();
    return kKXNoError;
}
