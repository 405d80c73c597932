// Changing the priorities of queued preview jobs, cancelling and clearing them, and counting what is under way.

#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcEntry.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMMemento.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Platform/Core/KXErrors.h"

#include <QElapsedTimer>

namespace {

/// Jobs below this priority are raised by the cache priority of their photo.
constexpr int kRebalanceBelow = 20;

} // namespace

// Walks the whole table, because it is keyed by entry and the job id sits only in the record. The
// caller must already hold `mJobTableMutex`. Gives null when no record carries the id.
KXPreviewSvcEntry* KXPreviewSvc::entryFromJobIDNoLock(int jobID)
{
    for (auto it = mJobTable.begin(); it != mJobTable.end(); ++it) {
        if (it.value().jobID == jobID)
            return it.key();
    }
    return nullptr;
}

// Removes the traces of one job: the id in the mementos of its entry, the table record and the
// processing state. The caller must hold `mJobTableMutex`. An id without a record is ignored, so
// the cancelling methods can pass whatever ids the queue reports.
void KXPreviewSvc::forgetJobNoLock(int jobID)
{
    KXPreviewSvcEntry* entry = entryFromJobIDNoLock(jobID);
    if (!entry)
        return;
    // Only mementos that still name this job are reset; one that has since been given another job
    // keeps its id.
    for (KXPreviewSvcFSMMemento* memento : entry->getFSMMementos()) {
        if (memento->jobID() == jobID)
            memento->setJobID(0);
    }
    mJobTable.remove(entry);
    setEntryStateToNotProcessing(entry);
}

// `name` is written only when the result is true. Subscriptions may share a client id, in which
// case the first open one in the list supplies the name.
bool KXPreviewSvc::getClientName(int client, QString& name)
{
    const std::lock_guard lock(mSubscriptionMutex);
    for (const std::weak_ptr<KXPreviewSubscriptionState>& weak : mSubscriptions) {
        const std::shared_ptr<KXPreviewSubscriptionState> state = weak.lock();
        // Expired and closed subscriptions stay in the list until the next registration or
        // dispatch prunes it, so they have to be skipped here.
        if (state && !state->closed() && state->clientID() == client) {
            name = QString::fromStdString(state->key());
            return true;
        }
    }
    return false;
}

// Can only raise a priority. With a record at 20, a request for 30 goes through, while one for 20
// or 10 is logged and dropped. An unknown entry and a dropped request both return kKXNoError, so
// the caller has to read `changed` to learn whether anything happened.
int KXPreviewSvc::changePriority(KXPreviewSvcEntry* entry, KXPreviewSvcParams* params, bool& changed)
{
    changed = false;
    const QMutexLocker lock(&mJobTableMutex);
    // Checked before the lookup below, since operator[] on a Qt container would insert a default
    // record for an absent entry.
    if (!mJobTable.contains(entry))
        return kKXNoError;
    KXPreviewSvcJobRecord& record = mJobTable[entry];
    if (record.priority >= params->priority()) {
        logLine(4, QString("NOT queueing: %1 isStale: %2 priority: %3 isFinalState: %4 state %5")
                       .arg(entry->getUrl().path())
                       .arg(entry->isStateStale() ? 1 : 0)
                       .arg(params->priority())
                       .arg(isFinalState(entry->getState()) ? 1 : 0)
                       .arg(int(entry->getState())));
        return kKXNoError;
    }
    // The queue comes first: if it refuses, the method returns here and the record keeps the
    // priority the job still has.
    KX_TRY(mJobQueue->changePriority(record.jobID, params->priority()));
    record.priority = params->priority();
    logLine(1, QString("Priority overide to %1 Job: %2 for %3")
                   .arg(params->priority())
                   .arg(record.jobID)
                   .arg(params->url().path()));
    // Hands the id of the job already queued to the caller's params, so that they refer to the job
    // that will do the work.
    params->setJobID(record.jobID);
    changed = true;
    return kKXNoError;
}

// Raises low-priority jobs whose entry has a positive cache priority. The first refusal by the
// queue ends the walk and is returned; entries handled before it keep their new priority.
int KXPreviewSvc::rebalancePriorities()
{
    const QMutexLocker lock(&mJobTableMutex);
    QElapsedTimer timer;
    timer.start();
    int status = kKXNoError;
    int counted = 0;
    for (auto it = mJobTable.begin(); it != mJobTable.end(); ++it) {
        KXPreviewSvcEntry* entry = it.key();
        if (entry->cachePriority() <= 0 || it.value().priority >= kRebalanceBelow)
            continue;
        KXPreviewSvcRunnable* job = mJobQueue->getJob(entry);
        if (!job)
            continue;
        // Starts from the original priority and not the current one, so repeated calls don't add
        // up. An original 5 with cache priority 1 gives 15 on each call; with cache priority 2 it
        // gives 25, which is no longer below `kRebalanceBelow` and is skipped next time.
        const int priority = job->previewParams()->originalPriority() + 10 * entry->cachePriority();
        it.value().priority = priority;
        if ((status = mJobQueue->changePriority(job->GetID(), priority)) != kKXNoError) {
            KX_LOGGED(status);
            break;
        }
        ++counted;
    }
    if (counted > 0)
        logLine(1, QString("rebalancePriorities() took: %1 for %2 photos.").arg(timer.elapsed()).arg(counted));
    return status;
}

// Sets the priority outright, up or down, unlike `changePriority`. The loop goes on after a match,
// so several entries with the same key and client are all changed unless the queue reports an
// error.
int KXPreviewSvc::setJobPriority(const KXExploreKey& key, int client, int priority)
{
    const QMutexLocker lock(&mJobTableMutex);
    for (auto it = mJobTable.begin(); it != mJobTable.end(); ++it) {
        if (it.value().client != client || !(it.key()->exploreKey() == key))
            continue;
        it.value().priority = priority;
        if (const int status = mJobQueue->changePriority(it.value().jobID, priority); status != kKXNoError)
            return KX_LOGGED(status);
    }
    return kKXNoError;
}

int KXPreviewSvc::setJobPriority(int jobID, int priority)
{
    const QMutexLocker lock(&mJobTableMutex);
    for (auto it = mJobTable.begin(); it != mJobTable.end(); ++it) {
        if (it.value().jobID == jobID) {
            it.value().priority = priority;
            break;
        }
    }
    // The queue is asked even if no record had the id, so the table need not know a job for its
    // priority to change.
    return mJobQueue ? KX_LOGGED(mJobQueue->changePriority(jobID, priority)) : kKXNoError;
}

// Lets the callback choose a new priority for each job of the client; returning false leaves that
// job alone. The callback runs with `mJobTableMutex` held, so it should be quick and must not wait
// for a thread that needs the mutex.
int KXPreviewSvc::setPriorityByCallback(int client, const std::function<bool(KXPreviewSvcParams*, int&)>& callback)
{
    const QMutexLocker lock(&mJobTableMutex);
    QElapsedTimer timer;
    timer.start();
    if (!mJobQueue)
        return kKXErrNotReady;
    // Lives outside the loop, so each callback finds the value the previous one left, 0 at first.
    // A callback that returns true without setting it passes that value on to its own job.
    int priority = 0;
    int counted = 0;
    int status = kKXNoError;
    for (auto it = mJobTable.begin(); it != mJobTable.end(); ++it) {
        if (it.value().client != client)
            continue;
        const KXSharedPtrCpp<KXPreviewSvcParams> params = KXAdopt(mJobQueue->getParamsCopy(it.value().jobID));
        if (!params || !callback(params, priority))
            continue;
        it.value().priority = priority;
        ++counted;
        if ((status = mJobQueue->changePriority(it.value().jobID, priority)) != kKXNoError) {
            KX_LOGGED(status);
            break;
        }
    }
    if (counted > 0)
        logLine(1, QString("KXPS: Reduced priority for %1 jobs for client %2 by callback took %3 ms.")
                       .arg(counted)
                       .arg(client)
                       .arg(timer.elapsed()));
    return status;
}

// Can only lower priorities. With 10, the client's jobs at 30 and 12 drop to 10 and one at 5
// stays.
int KXPreviewSvc::setPriorityByClientID(int client, int priority)
{
    const QMutexLocker lock(&mJobTableMutex);
    int counted = 0;
    int status = kKXNoError;
    for (auto it = mJobTable.begin(); it != mJobTable.end(); ++it) {
        if (it.value().client != client || it.value().priority <= priority)
            continue;
        it.value().priority = priority;
        ++counted;
        // Without a queue the records are still lowered, and the short circuit leaves `status` at
        // kKXNoError.
        if (mJobQueue && (status = mJobQueue->changePriority(it.value().jobID, priority)) != kKXNoError) {
            KX_LOGGED(status);
            break;
        }
    }
    if (counted > 0)
        logLine(2, QString("KXPS: Reduced priority for %1 jobs for client %2").arg(counted).arg(client));
    return status;
}

// Works on the queue alone: the table's records and their priorities stay as they are, which is
// why `mJobTableMutex` isn't taken.
int KXPreviewSvc::reorderJobsByKey(const std::vector<KXExploreKey>& keys)
{
    if (keys.empty() || !mJobQueue)
        return kKXNoError;
    QElapsedTimer timer;
    timer.start();
    int moved = 0;
    const int status = mJobQueue->reorderJobsByKey(keys, moved);
    if (moved > 0)
        logLine(1, QString("reorderJobs() took: %1 ms   Changed: %2").arg(timer.elapsed()).arg(moved));
    return status;
}

bool KXPreviewSvc::jobActive(int jobID) const
{
    const QMutexLocker lock(&mJobTableMutex);
    return mJobQueue && mJobQueue->jobActive(jobID);
}

int KXPreviewSvc::cancelJob(int jobID, bool waitForRunning)
{
    // The mutex is taken only after the queue has returned, so a wait for a running job doesn't
    // block other users of the table. If the queue fails, the method returns here and the record
    // stays.
    if (mJobQueue)
        KX_TRY(mJobQueue->cancelJob(jobID, waitForRunning));
    const QMutexLocker lock(&mJobTableMutex);
    forgetJobNoLock(jobID);
    return kKXNoError;
}

// Expects the queue to have dropped the entry's jobs already. The mutex covers only the removal
// from the table; the entry's state and mementos are changed after it is released.
void KXPreviewSvc::forgetCancelledEntry(KXPreviewSvcEntry* entry, bool closeEntry)
{
    {
        const QMutexLocker lock(&mJobTableMutex);
        mJobTable.remove(entry);
    }
    if (closeEntry) {
        // Closing sets the cancelled state whatever the state was, and leaves the mementos' job
        // ids alone.
        entry->setState(kPreviewEntryCancelled);
    } else {
        setEntryStateToNotProcessing(entry);
        for (KXPreviewSvcFSMMemento* memento : entry->getFSMMementos())
            memento->setJobID(0);
    }
}

int KXPreviewSvc::cancelJobByKey(const KXExploreKey& key, bool closeEntry, bool waitForRunning)
{
    int status = kKXNoError;
    if (mJobQueue && (status = mJobQueue->cancelJob(key, waitForRunning)) != kKXNoError)
        return KX_LOGGED(status);
    // The adopted reference keeps the entry alive while `forgetCancelledEntry` works on it. If the
    // cache has no entry for the key, cancelling in the queue was all there was to do.
    const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXAdopt(checkCacheCopy(key));
    if (!entry)
        return status;
    forgetCancelledEntry(entry, closeEntry);
    return status;
}

int KXPreviewSvc::cancelJobByPath(const KXQtPath& path, bool closeEntry, bool waitForRunning)
{
    // An empty path is turned away before the queue sees it.
    KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);
    int status = kKXNoError;
    if (mJobQueue && (status = mJobQueue->cancelJob(path, waitForRunning)) != kKXNoError)
        return KX_LOGGED(status);
    const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXAdopt(checkCacheCopy(path));
    if (!entry)
        return status;
    forgetCancelledEntry(entry, closeEntry);
    return status;
}

int KXPreviewSvc::cancelJobByClientID(int client, const KXQtPath& path)
{
    const QMutexLocker lock(&mJobTableMutex);
    QList<int> ids;
    // The queue fills `ids` with jobs, and just those are forgotten below, under the same lock.
    // Without a queue the list stays empty and nothing changes.
    if (mJobQueue)
        mJobQueue->cancelJobByClientID(client, path, ids);
    for (const int id : ids)
        forgetJobNoLock(id);
    return kKXNoError;
}

void KXPreviewSvc::clearProcessingByClient(int client)
{
    const QMutexLocker lock(&mJobTableMutex);
    QList<int> ids;
    if (mJobQueue)
        mJobQueue->cancelJobByClient(client, ids);
    for (const int id : ids)
        forgetJobNoLock(id);
}

// `keep` is applied by the queue: a job whose id it doesn't report back keeps its record and its
// entry's state.
void KXPreviewSvc::clearProcessingByClient(int client, const std::vector<KXExploreKey>& keep)
{
    const QMutexLocker lock(&mJobTableMutex);
    QList<int> ids;
    if (mJobQueue)
        mJobQueue->cancelJobByClient(client, keep, ids);
    for (const int id : ids)
        forgetJobNoLock(id);
}

int KXPreviewSvc::clearProcessing()
{
    if (!mJobQueue)
        return kKXNoError;
    const int status = KX_LOGGED(mJobQueue->clearProcessing());
    const QMutexLocker lock(&mJobTableMutex);
    // The table is emptied whatever the queue answered. Unlike the per-client methods, this
    // doesn't touch the states of the entries or the job ids in their mementos.
    mJobTable.clear();
    return status;
}
