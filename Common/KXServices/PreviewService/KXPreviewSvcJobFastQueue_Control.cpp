// Cancelling, re-prioritising, re-keying, reordering and pausing the jobs of the fast job queue.

#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcJobFastQueue.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>
#include <functional>

// Shared core of the cancel functions. It first takes matching jobs out of the waiting list, then
// flags matching running ones, which stay in `mRunningJobs` until they end. The two locks are held
// one after the other, not nested. `firstOnly` ends each pass at its first match, and
// `runningOnlyWhenNoneWaiting` skips the second pass once the first has matched. IDs are appended
// to `ids` without clearing it, and the result is `kKXNoError` even when nothing matched.
template <class Match>
int KXPreviewSvcJobFastQueue::cancelMatching(Match match, bool firstOnly, bool runningOnlyWhenNoneWaiting, bool wait,
                                             QList<int>* ids, const char* logPrefix, bool logLastID)
{
    int matched = 0;
    int lastID = 0;
    {
        const QMutexLocker lock(&mQueueMutex);
        for (auto it = mQueuedJobs.begin(); it != mQueuedJobs.end();) {
            KXPreviewSvcRunnable* job = *it;
            if (!match(job)) {
                ++it;
                continue;
            }
            it = mQueuedJobs.erase(it);
            --mQueuedCount;
            ++matched;
            // The ID is read before `Release()`, because the list's reference may be the last one
            // and the job may be gone afterwards.
            lastID = job->GetID();
            if (ids)
                ids->append(lastID);
            job->Release();
            if (firstOnly)
                break;
        }
    }
    std::vector<KXPreviewSvcRunnable*> cancelledRunning;
    if (!(runningOnlyWhenNoneWaiting && matched > 0)) {
        const QMutexLocker lock(&mRunningMutex);
        for (KXPreviewSvcRunnable* job : mRunningJobs) {
            if (!match(job))
                continue;
            // Unpaused first, so that a job held by `pause()` is not left waiting with its cancel
            // flag set.
            job->unpause();
            job->setCanceled();
            cancelledRunning.push_back(job);
            ++matched;
            lastID = job->GetID();
            if (ids)
                ids->append(lastID);
            if (firstOnly)
                break;
        }
    }
    // With `logLastID` the number is a job ID, otherwise a count: two waiting and one running
    // match log 3, while cancelling jobs 4 and 9 by path logs the ID of the last one matched.
    if (logPrefix && matched > 0)
        logLine(1, QString("%1%2").arg(logPrefix).arg(logLastID ? lastID : matched));
    // Only running jobs need waiting for, since waiting ones are already off their list. The lock
    // is taken anew in each round so that another thread can remove the job in between; the caller
    // must therefore not hold `mRunningMutex`. The pointers are compared here, not dereferenced.
    if (wait) {
        for (KXPreviewSvcRunnable* job : cancelledRunning) {
            for (;;) {
                const QMutexLocker lock(&mRunningMutex);
                if (std::find(mRunningJobs.begin(), mRunningJobs.end(), job) == mRunningJobs.end())
                    break;
                QThread::yieldCurrentThread();
            }
        }
    }
    return kKXNoError;
}

// Cancels one job at most. If the key has both a waiting and a running job, the waiting one goes
// and the running one carries on, so `wait` then has nothing to wait for.
int KXPreviewSvcJobFastQueue::cancelJob(const KXExploreKey& key, bool wait)
{
    return cancelMatching([&](KXPreviewSvcRunnable* job) { return job->previewParams()->exploreKey() == key; }, true,
                          true, wait, nullptr, "Cancelled job ", true);
}

// Unlike the key and ID variants, this cancels every job with this path, waiting and running,
// whichever client queued it.
int KXPreviewSvcJobFastQueue::cancelJob(const KXQtPath& path, bool wait)
{
    return cancelMatching([&](KXPreviewSvcRunnable* job) { return job->getUrl() == path; }, false, false, wait, nullptr,
                          "Cancelled job ", true);
}

int KXPreviewSvcJobFastQueue::cancelJob(int jobID, bool wait)
{
    return cancelMatching([&](KXPreviewSvcRunnable* job) { return job->GetID() == jobID; }, true, true, wait, nullptr,
                          "Cancelled job ", true);
}

// Does not wait: `ids` may name running jobs that are flagged but still at work when this returns.
int KXPreviewSvcJobFastQueue::cancelJobByClient(int client, QList<int>& ids)
{
    return cancelMatching([&](KXPreviewSvcRunnable* job) { return job->previewParams()->getClient() == client; }, false,
                          false, false, &ids, "Canceling jobs probably ", false);
}

// Spares the client's jobs whose key is in `keep`; with an empty `keep` it cancels the same jobs
// as the variant without the list.
int KXPreviewSvcJobFastQueue::cancelJobByClient(int client, const std::vector<KXExploreKey>& keep, QList<int>& ids)
{
    return cancelMatching(
        [&](KXPreviewSvcRunnable* job) {
            return job->previewParams()->getClient() == client
                && std::find(keep.begin(), keep.end(), job->previewParams()->exploreKey()) == keep.end();
        },
        false, false, false, &ids, "Canceling jobs probably ", false);
}

int KXPreviewSvcJobFastQueue::cancelJobByClientID(int client, const KXQtPath& path, QList<int>& ids)
{
    return cancelMatching(
        [&](KXPreviewSvcRunnable* job) {
            return job->previewParams()->getClient() == client && job->previewParams()->url() == path;
        },
        false, false, false, &ids, nullptr, false);
}

// Affects waiting jobs only; for a running or unknown ID it changes nothing and still returns
// `kKXNoError`. The running list is checked in its own scope so that `mRunningMutex` is released
// before `mQueueMutex` is taken, as the lock order demands.
int KXPreviewSvcJobFastQueue::changePriority(int jobID, int priority)
{
    {
        const QMutexLocker lock(&mRunningMutex);
        for (KXPreviewSvcRunnable* job : mRunningJobs) {
            if (job->GetID() == jobID)
                return kKXNoError;
        }
    }
    const QMutexLocker lock(&mQueueMutex);
    const auto found = std::find_if(mQueuedJobs.begin(), mQueuedJobs.end(),
                                    [&](KXPreviewSvcRunnable* job) { return job->GetID() == jobID; });
    if (found == mQueuedJobs.end())
        return kKXNoError;
    KXPreviewSvcRunnable* job = *found;
    // The job leaves the list before its priority changes and is then inserted afresh, so the list
    // does not hold it at a place its priority no longer fits.
    mQueuedJobs.erase(found);
    const int old = job->previewParams()->priority();
    job->previewParams()->setPriority(priority);
    insertByPriority(job, false);
    // The latency timer restarts only when the number drops: a change from 10 to 5 restarts it,
    // one from 5 to 10 does not.
    if (priority < old)
        job->startLatencyTimer();
    return kKXNoError;
}

// Moves every job with the old key to the new one. The waiting list comes first: a job that starts
// between the two passes already has its new key, whereas the reverse order could miss it. Running
// jobs get the new key but keep their URL.
void KXPreviewSvcJobFastQueue::rekey(const KXExploreKey& oldKey, const KXQtPath& newPath, const KXExploreKey& newKey)
{
    {
        const QMutexLocker lock(&mQueueMutex);
        for (KXPreviewSvcRunnable* job : mQueuedJobs) {
            if (job->previewParams()->exploreKey() == oldKey) {
                job->previewParams()->setExploreKey(newKey);
                job->previewParams()->setUrl(newPath);
            }
        }
    }
    const QMutexLocker lock(&mRunningMutex);
    for (KXPreviewSvcRunnable* job : mRunningJobs) {
        if (job->previewParams()->exploreKey() == oldKey)
            job->previewParams()->setExploreKey(newKey);
    }
}

// Rearranges waiting jobs within their priority by the place of their keys in `keys`. With keys A,
// B, C and jobs A, B, C of one priority, the result is C, B, A.
int KXPreviewSvcJobFastQueue::reorderJobsByKey(const std::vector<KXExploreKey>& keys, int& count)
{
    const QMutexLocker lock(&mQueueMutex);
    count = 0;
    const auto position = [&](const KXExploreKey& key) -> int {
        const auto found = std::find(keys.begin(), keys.end(), key);
        return found == keys.end() ? -1 : int(found - keys.begin());
    };
    const auto goesBefore = [&](KXPreviewSvcRunnable* a, KXPreviewSvcRunnable* b) {
        const int pa = position(a->previewParams()->exploreKey());
        const int pb = position(b->previewParams()->exploreKey());
        const bool before
            = pa >= 0 && pb >= 0 && a->previewParams()->priority() == b->previewParams()->priority() && pa > pb;
        // Counts comparisons that put one job ahead of another, not jobs moved: turning A, B, C
        // into C, B, A gives 3.
        count += before;
        return before;
    };
    // A stable merge sort: among jobs of one priority whose keys are listed, a later key goes first; jobs of other
    // priorities or unlisted keys never pass one another, so the priority order holds.
    std::vector<KXPreviewSvcRunnable*> jobs(mQueuedJobs.begin(), mQueuedJobs.end());
    const std::function<void(size_t, size_t)> sortRange = [&](size_t begin, size_t end) {
        if (end - begin < 2)
            return;
        const size_t middle = begin + (end - begin) / 2;
        sortRange(begin, middle);
        sortRange(middle, end);
        std::vector<KXPreviewSvcRunnable*> merged;
        size_t second = middle;
        // The right half's job goes first only if `goesBefore` says so; on a tie the left one
        // does, which keeps the sort stable.
        for (size_t first = begin; first < middle; ++first) {
            while (second < end && goesBefore(jobs[second], jobs[first]))
                merged.push_back(jobs[second++]);
            merged.push_back(jobs[first]);
        }
        while (second < end)
            merged.push_back(jobs[second++]);
        std::copy(merged.begin(), merged.end(), jobs.begin() + long(begin));
    };
    sortRange(0, jobs.size());
    mQueuedJobs.assign(jobs.begin(), jobs.end());
    return kKXNoError;
}

// Pauses nest: each call adds one to `mPauseCount`, and `resume()` lets the running jobs go on
// only when the count is back at 0. After two pauses, the first resume leaves them paused.
int KXPreviewSvcJobFastQueue::pause()
{
    const QMutexLocker lock(&mRunningMutex);
    ++mPauseCount;
    logLine(3, QString("KXPS: Pause. Running tasks: %1").arg(mRunningCount.load()));
    for (KXPreviewSvcRunnable* job : mRunningJobs)
        job->pause();
    return kKXNoError;
}

int KXPreviewSvcJobFastQueue::resume()
{
    logLine(3, QString("KXPS: Resume. Running tasks: %1").arg(mRunningCount.load()));
    {
        const QMutexLocker lock(&mRunningMutex);
        if (--mPauseCount == 0) {
            for (KXPreviewSvcRunnable* job : mRunningJobs)
                job->unpause();
        }
    }
    // Taken only after `mRunningMutex` is released, to keep the lock order. The pass runs at once,
    // so waiting jobs need not wait for the queue thread's next one.
    const QMutexLocker lock(&mQueueMutex);
    scheduleNoLock();
    return kKXNoError;
}

// Counts pauses per client and leaves the client's running jobs alone, unlike `pause()`.
int KXPreviewSvcJobFastQueue::pauseByClient(int client)
{
    logLine(1, QString("KXPS: Pausing client: %1").arg(client));
    const QMutexLocker lock(&mPausedClientsMutex);
    ++mPausedClients[client];
    return kKXNoError;
}

int KXPreviewSvcJobFastQueue::resumeByClient(int client)
{
    logLine(1, QString("KXPS: Resuming client: %1").arg(client));
    const QMutexLocker lock(&mPausedClientsMutex);
    // A client that was never paused gets an entry of 0 here, and the count stops at 0, so a
    // surplus resume does not cancel out a later pause. No scheduling pass is started.
    int& count = mPausedClients[client];
    if (count > 0)
        --count;
    return kKXNoError;
}

// `mQueueMutex` is not recursive, so code that already holds it must call
// `dumpQueuedTasksNoLock()` instead.
void KXPreviewSvcJobFastQueue::dumpQueuedTasks()
{
    const QMutexLocker lock(&mQueueMutex);
    dumpQueuedTasksNoLock();
}

void KXPreviewSvcJobFastQueue::dumpQueuedTasksNoLock()
{
    if (mLogParams.level >= 0)
        KXQtLog::write(mLogParams, "-------------- PreviewSvc Job Queue --------------");
    int index = 0;
    for (KXPreviewSvcRunnable* job : mQueuedJobs) {
        KXPreviewSvcParams* params = job->previewParams();
        // The three strings go into one `arg` call, which fills their places in a single pass, so
        // a percent sign and digit in a file name is not taken for a place marker.
        logLine(0, QString("#%1 ID: %2 PRI: %3 CLIENT: %4 USER: %5 FLAGS: %6 FILE: %7")
                       .arg(index++)
                       .arg(job->GetID())
                       .arg(params->priority())
                       .arg(params->getClient())
                       .arg(params->userRequestID(), KXPreviewSvc::getNameFromPreviewFlags(params->jobFlags()),
                            params->url().filename()));
    }
}
