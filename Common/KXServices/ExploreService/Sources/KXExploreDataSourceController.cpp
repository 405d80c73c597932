/*
 * Tracks which volumes are online, which listings run and which paths are locked or paused, with a
 * separate lock for each of these groups. Listing contexts are registered while they run, so that
 * a cancel by token, by path or at shutdown can reach them. The job queue calls back into this
 * object for priorities and pauses, and the end of a path's pause wakes both the waiting threads
 * and the jobs that the queue held back. State is changed under a lock, but online changes are
 * signaled and the queue is woken after that lock is released.
 */
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceController.h"

#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Sources/IKXExploreToolsForResultClient.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceFileSystem.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceJobQueue.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceReconciler.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"

#include <QThread>

#include <algorithm>

namespace {

/// Entries are re-tested once this much has passed since their last test.
constexpr qint64 kRetestAfterMs = 1000;

} // namespace

// Answers from the stored entry, however old it is; only a path without an entry is tested here.
// `updateAllDataSourceOnlineStates` is what refreshes entries.
bool KXExploreDataSourceController::isDataSourceOnline(const KXQtPath& path)
{
    {
        std::shared_lock lock(mDataSourcesLock);
        if (const auto it = mDataSources.find(path.path()); it != mDataSources.end())
            return it->second.online;
    }
    std::unique_lock lock(mDataSourcesLock);
    // Looked up again, because another thread may have added the path after the shared lock was
    // released and before this one was taken.
    if (const auto it = mDataSources.find(path.path()); it != mDataSources.end())
        return it->second.online;
    KXDataSourceEntry entry;
    updateDataSourceInfo(path, entry);
    // Read now, since the entry is moved into the map on the next line.
    const bool online = entry.online;
    mDataSources.emplace(path.path(), std::move(entry));
    return online;
}

// Appends to `sources` without clearing it, and tests nothing: the states are those of the last
// test.
void KXExploreDataSourceController::getOnlineSources(std::vector<KXQtPath>& sources)
{
    std::shared_lock lock(mDataSourcesLock);
    for (const auto& [key, entry] : mDataSources) {
        if (entry.online)
            sources.push_back(entry.path);
    }
}

void KXExploreDataSourceController::lookForNewSources()
{
    QMap<KXQtPath, bool> changes;
    {
        std::unique_lock lock(mDataSourcesLock);
        for (const KXQtPath& volume : KXQtPathUtils::getVolumes()) {
            if (mDataSources.count(volume.path()))
                continue;
            bool online = false;
            bool changed = false;
            updateDataSourceOnlineState(volume, online, changed);
            // A volume without an entry is reported whether it is online or not, so listeners hear
            // of an offline one too.
            changes.insert(volume, online);
        }
    }
    // Signaled after the lock is released, so that a listener may ask `isDataSourceOnline` without
    // a deadlock.
    signalListenersOnlineStateChanged(changes);
}

void KXExploreDataSourceController::doManagement()
{
    updateAllDataSourceOnlineStates();
}

int KXExploreDataSourceController::updateAllDataSourceOnlineStates()
{
    QMap<KXQtPath, bool> changes;
    {
        std::unique_lock lock(mDataSourcesLock);
        // Collected first, so that the map isn't written to while the loop walks it.
        std::vector<KXQtPath> due;
        for (const auto& [key, entry] : mDataSources) {
            // An entry tested 400 ms ago is left alone, one tested 1200 ms ago is due. Frequent
            // calls therefore don't test every volume each time.
            if (entry.lastCheck.elapsed() > kRetestAfterMs)
                due.push_back(entry.path);
        }
        for (const KXQtPath& path : due) {
            bool online = false;
            bool changed = false;
            updateDataSourceOnlineState(path, online, changed);
            // Only a flip is reported; a volume that is still online or still offline is just
            // stamped with a new test time.
            if (changed)
                changes.insert(path, online);
        }
    }
    signalListenersOnlineStateChanged(changes);
    return kKXNoError;
}

// The caller must hold `mDataSourcesLock` exclusively, as the entry is replaced here. A path that
// had no entry counts as changed, whatever its state.
int KXExploreDataSourceController::updateDataSourceOnlineState(const KXQtPath& path, bool& online, bool& changed)
{
    online = false;
    changed = false;
    KXDataSourceEntry fresh;
    updateDataSourceInfo(path, fresh);
    const auto previous = mDataSources.find(path.path());
    // Compared before the assignment below, which overwrites the previous entry.
    changed = previous == mDataSources.end() || previous->second.online != fresh.online;
    online = fresh.online;
    mDataSources.insert_or_assign(path.path(), std::move(fresh));
    return kKXNoError;
}

int KXExploreDataSourceController::updateDataSourceInfo(const KXQtPath& path, KXDataSourceEntry& entry)
{
    entry.online = false;
    // Started before the path is tested, so the entry's age includes the time that a slow volume
    // took to answer.
    entry.lastCheck.start();
    entry.path = path;
    entry.online = path.exists();
    return kKXNoError;
}

// The listener is borrowed and must be removed before it is destroyed. One that is added twice is
// called twice, and a single removal drops both entries.
void KXExploreDataSourceController::addDataSourceStateListener(IKXExploreDataSourceOnlineListener* listener)
{
    std::lock_guard lock(mListenerLock);
    mOnlineListeners.push_back(listener);
}

void KXExploreDataSourceController::removeDataSourceStateListener(IKXExploreDataSourceOnlineListener* listener)
{
    std::lock_guard lock(mListenerLock);
    std::erase(mOnlineListeners, listener);
}

// The listener lock is held during the callbacks, so a removal on another thread waits for the
// round to end, and the listener isn't called after that removal returns.
void KXExploreDataSourceController::signalListenersOnlineStateChanged(const QMap<KXQtPath, bool>& changes)
{
    if (changes.isEmpty())
        return;
    std::lock_guard lock(mListenerLock);
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        for (IKXExploreDataSourceOnlineListener* listener : mOnlineListeners) {
            if (it.value())
                listener->dataSourceOnline(it.key());
            else
                listener->dataSourceOffline(it.key());
        }
    }
}

namespace {

template <class... Parts>
void logAt(int level, const Parts&... parts)
{
    KXQtLog::log(level, KXExploreParams::logParams(), parts...);
}

} // namespace

KXExploreDataSourceController::KXExploreDataSourceController()
    : mJobQueue(KXMakeShared<KXExploreDataSourceJobQueue>(this))
    , mReconciler(KXMakeShared<KXExploreDataSourceReconciler>())
{
    // The queue gets pointers to this object here and in the next line, so the queue must not use
    // them once the controller is gone.
    mJobQueue->setPriorityProvider(this);
    mJobQueue->setPauseChecker([this](const KXQtPath& path) { return isPathPaused(path); });
}

KXExploreDataSourceController::~KXExploreDataSourceController()
{
    // Released before the other members, while the locks and maps that its callbacks use still
    // exist.
    mJobQueue = nullptr;
    // The contexts go after the lock, as their last references may take locks of their own.
    std::map<KXExploreDataSourceContext*, KXSharedPtrCpp<KXExploreDataSourceContext>> contexts;
    {
        std::lock_guard lock(mRunningLock);
        contexts.swap(mRunningContexts);
    }
}

// Makes a new object for each call, which the caller must release. The path only decides whether
// there is a source: an empty one gives null.
KXExploreDataSourceFileSystem* KXExploreDataSourceController::getDataSource(const KXQtPath& path)
{
    if (path.path().isEmpty())
        return nullptr;
    return new KXExploreDataSourceFileSystem(this, mJobQueue.get());
}

IKXExploreToolsForResultClient* KXExploreDataSourceController::getToolsForResultClient()
{
    return IKXExploreToolsForResultClient::create();
}

// The job and its parameters must not be null; neither is checked.
void KXExploreDataSourceController::getJobPriority(KXExploreDataSourceJob* job, int& priority)
{
    priority = job->getDsParams()->getJobPriority();
}

void KXExploreDataSourceController::addRunningDsContext(KXExploreDataSourceContext* context)
{
    if (!context)
        return;
    logAt(2, "KXExploreDataSourceController::addRunningDsContext: ",
          context->getDsParams() ? context->getDsParams()->getUri().path() : QString());
    // Lets `putLastWatchedFolders` write. Without it, a session that listed nothing would replace
    // the remembered folders with an empty list.
    mListed = true;
    std::lock_guard lock(mRunningLock);
    // A context that is in the map already keeps its one entry and one reference, so a single
    // removal is enough.
    if (!mRunningContexts.try_emplace(context, KXRetain(context)).second)
        logAt(1, "Running DS context was already in the list. Job ID: ",
              context->getDsParams() ? context->getDsParams()->getJobToken() : -1);
}

void KXExploreDataSourceController::removeRunningDsContext(KXExploreDataSourceContext* context)
{
    if (!context)
        return;
    // Declared outside the locked block, so that what may be the last reference is dropped after
    // the lock is released.
    KXSharedPtrCpp<KXExploreDataSourceContext> held;
    {
        std::lock_guard lock(mRunningLock);
        if (const auto found = mRunningContexts.find(context); found != mRunningContexts.end()) {
            held = std::move(found->second);
            mRunningContexts.erase(found);
        }
    }
    // The context is still read here, so the caller needs a reference of its own.
    if (!held)
        logAt(3, "Running DS context not found JobToken: ", context->getRootJobToken());
}

// Cancels every running context that carries the token, not just the first. They stay in the map
// until `removeRunningDsContext` is called for them. A token of -1 cancels nothing.
void KXExploreDataSourceController::cancelJob(long rootJobToken)
{
    if (rootJobToken == -1)
        return;
    std::lock_guard lock(mRunningLock);
    for (const auto& [context, held] : mRunningContexts) {
        if (context->getRootJobToken() == rootJobToken)
            context->cancel();
    }
}

// Picks contexts by their exact folder but cancels by root token, so other folders of the same job
// stop too: if listings of A and A/B share token 7, a cancel for A ends both. It doesn't wait for
// them, and it reports success even when nothing matched.
int KXExploreDataSourceController::cancelJobsForPath(const KXQtPath& path)
{
    // Gathered first, because `cancelJob` takes `mRunningLock` itself.
    std::vector<long> tokens;
    {
        std::lock_guard lock(mRunningLock);
        for (const auto& [context, held] : mRunningContexts) {
            if (context->getDsParams() && context->getDsParams()->getUri() == path)
                tokens.push_back(context->getRootJobToken());
        }
    }
    for (long token : tokens)
        cancelJob(token);
    return kKXNoError;
}

// Both the watcher and the exact folder must match, so another watcher's listing of the same
// folder doesn't count. The last parameter is ignored.
bool KXExploreDataSourceController::isPathRunning(const KXQtPath& path, int watcherID, long)
{
    std::lock_guard lock(mRunningLock);
    return std::any_of(mRunningContexts.begin(), mRunningContexts.end(), [&](const auto& running) {
        const KXExploreDataSourceParams* params = running.first->getDsParams();
        return params && params->watcherID() == watcherID && params->getUri() == path;
    });
}

// Waits for running jobs on the path or on a folder above it: a job on /a holds up a wait for
// /a/b, one on /a/b/c doesn't. No lock of the controller is held meanwhile, so the jobs can finish
// and remove their contexts.
void KXExploreDataSourceController::blockUntilPathJobsCompleted(const KXQtPath& path)
{
    std::unordered_set<KXQtPath> running;
    while (true) {
        mJobQueue->getRunningJobPaths(running);
        if (std::none_of(running.begin(), running.end(),
                         [&](const KXQtPath& folder) { return path.startsWith(folder); }))
            return;
        QThread::yieldCurrentThread();
    }
}

// Locks nest: each one needs its own `unlockPath`.
void KXExploreDataSourceController::lockPath(const KXQtPath& path)
{
    std::lock_guard lock(mPathLock);
    ++mLockedPaths[path];
}

void KXExploreDataSourceController::unlockPath(const KXQtPath& path)
{
    {
        std::lock_guard lock(mPathLock);
        // After two locks the first unlock leaves a count of 1 and the second erases the entry.
        // Unlocking a path that isn't locked does nothing.
        if (const auto it = mLockedPaths.find(path); it != mLockedPaths.end() && --it->second < 1)
            mLockedPaths.erase(it);
    }
    mPathUnlocked.notify_all();
}

// Only a lock on exactly this path counts, not one on a folder above it.
void KXExploreDataSourceController::blockUntilPathUnlocked(const KXQtPath& path)
{
    std::unique_lock lock(mPathLock);
    while (true) {
        const auto it = mLockedPaths.find(path);
        if (it == mLockedPaths.end() || it->second == 0)
            return;
        // The lock is released during the wait, so `unlockPath` can get in. The count is tested
        // again after each wake or 20 ms, as an unlock may leave other locks in place.
        mPathUnlocked.wait_for(lock, std::chrono::milliseconds(20));
    }
}

// Pauses of a path nest, and each needs its own `markPathAsWatchResumed`. False comes back only
// for an empty path.
bool KXExploreDataSourceController::markPathAsWatchPaused(const KXQtPath& path)
{
    logAt(1, "KXExploreDataSourceController::markPathAsWatchPaused: ", path.path());
    if (path.path().isEmpty())
        return false;
    std::lock_guard lock(mPauseLock);
    const int before = mPausedPaths[path]++;
    logAt(1, "Pause Count was: ", before);
    return true;
}

// True means that the path had a pause to take back, not that it may run again: with a count of 2
// it returns true and leaves the path paused at 1.
bool KXExploreDataSourceController::markPathAsWatchResumed(const KXQtPath& path)
{
    logAt(1, "KXExploreWatcherPauser::markPathAsWatchResumed: ", path.path());
    if (path.path().isEmpty())
        return false;
    bool resumed = false;
    int before = -1;
    {
        std::lock_guard lock(mPauseLock);
        if (const auto it = mPausedPaths.find(path); it == mPausedPaths.end()) {
            logAt(1, "Path not found.");
        } else {
            before = it->second;
            if (it->second == 1) {
                mPausedPaths.erase(it);
                resumed = true;
            } else {
                --it->second;
            }
        }
    }
    logAt(1, "Pause Count was: ", before);
    // Done after `mPauseLock` is released, because the queue's pause checker takes that lock in
    // `isPathPaused`.
    if (resumed) {
        mPauseEnded.notify_all();
        // Jobs held back under the folder may go now, rather than at the next job's end.
        mJobQueue->resumeWaitingJobs();
    }
    return before != -1;
}

// Drops all pauses at once, however deeply nested. A later `markPathAsWatchResumed` for one of the
// paths finds no entry and returns false.
void KXExploreDataSourceController::markAllPathsAsWatchResumed()
{
    {
        std::lock_guard lock(mPauseLock);
        mPausedPaths.clear();
        mGlobalPauseCount = 0;
    }
    mPauseEnded.notify_all();
    if (mJobQueue)
        mJobQueue->resumeWaitingJobs();
}

// Holds back the threads in `waitForPathToBeWatchResumed`, whatever their path. The queue's pause
// checker doesn't see it, since `isPathPaused` looks only at single paths.
void KXExploreDataSourceController::globalCrawlPause()
{
    {
        std::lock_guard lock(mPauseLock);
        ++mGlobalPauseCount;
    }
    mPauseEnded.notify_all();
}

// Must match an earlier `globalCrawlPause`. Waiting threads go on once the count is below 1 and no
// paused folder covers their path.
void KXExploreDataSourceController::globalCrawlResume()
{
    {
        std::lock_guard lock(mPauseLock);
        --mGlobalPauseCount;
    }
    mPauseEnded.notify_all();
}

bool KXExploreDataSourceController::isPathPaused(const KXQtPath& path) const
{
    std::lock_guard lock(mPauseLock);
    for (const auto& [folder, count] : mPausedPaths) {
        // A pause covers everything below its folder: with /a paused, /a/b is paused too.
        if (count > 0 && path.startsWith(folder))
            return true;
    }
    return false;
}

// Blocks until neither a global pause nor a paused folder covers the path, the queue has shut down
// or `stop` returns true. It doesn't say which of these ended the wait, so the caller must test
// for a stop itself.
void KXExploreDataSourceController::waitForPathToBeWatchResumed(const KXQtPath& path, std::function<bool()> stop)
{
    logAt(3, ">>> KXExploreWatcherPauser::waitForPathToBeWatchResumed: ", path.path());
    if (path.path().isEmpty())
        return;
    {
        std::unique_lock lock(mPauseLock);
        while (true) {
            if (mJobQueue->isShutdown())
                break;
            // Called with `mPauseLock` held, so `stop` must be quick and keep clear of the pause
            // operations. It and the shutdown test come first, so both can end the wait during a
            // pause.
            if (stop && stop())
                break;
            const bool covered = std::any_of(mPausedPaths.begin(), mPausedPaths.end(),
                                             [&](const auto& paused) { return path.startsWith(paused.first); });
            if (mGlobalPauseCount < 1 && !covered)
                break;
            if (covered)
                logAt(1, "KXExploreWatcherPauser::waitForPathToBeWatchResumed still paused: ", path.path());
            // Timed, because a `stop` that turns true need not notify this condition; it is
            // noticed at the next check.
            mPauseEnded.wait_for(lock, std::chrono::milliseconds(kResumeCheckIntervalMs));
        }
    }
    // Frees whatever the function captured, after the lock has been released.
    stop = nullptr;
    logAt(3, "<<< KXExploreWatcherPauser::waitForPathToBeWatchResumed: ", path.path());
}

void KXExploreDataSourceController::getLastWatchedFolders(std::vector<KXQtPath>& folders)
{
    logAt(1, "KXExploreDataSourceController::getWatchedState");
    // Nothing that the caller had in the list is mixed with the stored folders.
    folders.clear();
    KXExplorePrivateUtils::readDataSourceState(folders);
}

void KXExploreDataSourceController::putLastWatchedFolders()
{
    logAt(1, "KXExploreDataSourceController::putWatchedState");
    if (!mJobQueue || !mListed)
        return;
    std::unordered_set<KXQtPath> paths;
    // Waiting jobs are remembered along with the running ones, so a folder whose listing hadn't
    // begun isn't lost.
    mJobQueue->getRunningAndWaitingJobPaths(paths);
    // What the store answers changes nothing here: a folder that isn't remembered is listed again by its next scan.
    KXExplorePrivateUtils::writeDataSourceState(std::vector<KXQtPath>(paths.begin(), paths.end()));
}

void KXExploreDataSourceController::shutdown()
{
    // Comes first, while the queue can still name its unfinished jobs.
    putLastWatchedFolders();
    mJobQueue->shutdown();
    {
        std::lock_guard lock(mRunningLock);
        for (const auto& [context, held] : mRunningContexts)
            context->cancel();
    }
    // Comes after the queue's shutdown, so that a thread woken from a pause finds the queue shut
    // down and stops waiting.
    markAllPathsAsWatchResumed();
}
