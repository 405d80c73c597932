/*
 * Rescans watched folders at an interval from a thread of its own. watchPath registers a client,
 * run() moves registered clients that are due into the schedule, and processScheduledScans starts
 * a job for a scheduled client when its path is neither paused nor busy. noMoreResults hears the
 * job end, clears its token and schedules the client again, which keeps the cycle going until
 * unwatchPath or shutdown. Registrations, schedule and last-scan times share mStateLock; mWakeLock
 * serves only the thread's sleep.
 */
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceWatcherImplFilePolled.h"

#include "Common/KXServices/ExploreService/Sources/IKXExploreToolsForResultClient.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceController.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceFileSystem.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceJob.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceReconciler.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Platform/Core/KXErrors.h"

#include <QDateTime>

#include <algorithm>

namespace {

template <class... Parts>
void logAt(int level, const Parts&... parts)
{
    KXQtLog::log(level, KXExploreParams::logParams(), parts...);
}

int64_t nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

KXExploreDataSourceWatcherImplFilePolled::WatchPathPolledControlParams::WatchPathPolledControlParams(
    IKXExploreWatchPathClient* client)
    : mClient(KXSharedPtrCpp<IKXExploreWatchPathClient>::retain(client))
{
}

KXExploreDataSourceWatcherImplFilePolled::KXExploreDataSourceWatcherImplFilePolled(
    IKXExploreWatcherPrivate* watcher, KXExploreDataSourceController* dataSourceController,
    IKXExploreDataSourceResultClient* resultClient, bool recursive)
    : mWatcher(watcher)
    , mDataSourceController(dataSourceController)
    , mResultClient(resultClient)
    , mRecursive(recursive)
{
    mDataSource = KXSharedPtrCpp<IKXExploreDataSource>::adopt(
        mDataSourceController->getDataSource(KXQtPath(QStringLiteral("/"), true)));
    if (!mDataSource)
        logAt(0, "KXExploreDataSourceWatcherImplFilePolled::ctor() - getDataSource() FAILED");
    setObjectName("KXExploreDataSourceWatcherImplFilePolled");
    // Started last, because run() begins at once to use the members set above.
    start();
}

KXExploreDataSourceWatcherImplFilePolled::~KXExploreDataSourceWatcherImplFilePolled()
{
    shutdown();
}

bool KXExploreDataSourceWatcherImplFilePolled::handlesClient(IKXExploreWatchPathClient* client)
{
    // The recursion setting has to match as well, so a recursive and a non-recursive instance side
    // by side never claim the same client.
    return client->params().mPolled && client->params().mRecursive == mRecursive;
}

KXExploreDataSourceWatcherImplFilePolled::WatchPathPolledControlParams*
KXExploreDataSourceWatcherImplFilePolled::findRegistrationNoLock(IKXExploreWatchPathClient* client)
{
    // Several clients may share a path, so the entries under it are compared by pointer. The
    // search goes by the client's present path; isRegisteredNoLock walks the whole map and so also
    // finds a client registered under a former path.
    const auto [first, last] = mRegistrations.equal_range(client->path());
    for (auto it = first; it != last; ++it) {
        if (it->second->mClient.get() == client)
            return it->second.get();
    }
    return nullptr;
}

bool KXExploreDataSourceWatcherImplFilePolled::isRegisteredNoLock(IKXExploreWatchPathClient* client) const
{
    return std::any_of(mRegistrations.begin(), mRegistrations.end(),
                       [client](const auto& registration) { return registration.second->mClient.get() == client; });
}

KXSharedPtrCpp<IKXExploreScanProgress> KXExploreDataSourceWatcherImplFilePolled::progress()
{
    std::lock_guard lock(mStateLock);
    return KXSharedPtrCpp<IKXExploreScanProgress>::retain(mProgress.get());
}

void KXExploreDataSourceWatcherImplFilePolled::wake()
{
    {
        // The flag is set under the lock that the thread's wait uses, so a wake that comes before
        // the wait begins is remembered, and one that falls between the test and the sleep is not
        // lost.
        std::lock_guard lock(mWakeLock);
        mWoken = true;
    }
    mWakeCondition.notify_all();
}

void KXExploreDataSourceWatcherImplFilePolled::setScannedProgressSource(IKXExploreScanProgress* progress)
{
    std::lock_guard lock(mStateLock);
    mProgress = KXSharedPtrCpp<IKXExploreScanProgress>::retain(progress);
}

// The caller holds mStateLock, which guards mLastScan. An enabled client without an entry is due
// at once; a scan-once client with one is not due again. Otherwise, with a last scan at 10000 and
// a frequency of 5000, the client is due from 15000 on, that moment included.
bool KXExploreDataSourceWatcherImplFilePolled::isScanDue(IKXExploreWatchPathClient* client, int64_t now)
{
    const t_KXWatchedPathParams& params = client->params();
    if (!params.mScanEnabled)
        return false;
    const auto last = mLastScan.find(client);
    if (last == mLastScan.end())
        return true;
    if (params.mScanOnce)
        return false;
    return last->second + params.mPolledFrequencyInMs <= now;
}

void KXExploreDataSourceWatcherImplFilePolled::run()
{
    while (!mShuttingDown) {
        processScheduledScans();
        {
            std::lock_guard lock(mStateLock);
            const int64_t now = nowMs();
            for (const auto& [path, registration] : mRegistrations) {
                IKXExploreWatchPathClient* client = registration->mClient.get();
                // Also catches a client that comes due while its scan is still running: it then
                // waits in the schedule until the path is idle. The end of that scan leaves the
                // last-scan time of a scheduled client alone, so the next scan follows without a
                // fresh interval.
                if (!mScheduled.count(client) && isScanDue(client, now))
                    mScheduled.emplace(client, registration->mClient);
            }
        }
        std::unique_lock lock(mWakeLock);
        // Sleeps until wake() is called or kLoopWaitMs has passed. A client scheduled just above
        // is therefore looked at by processScheduledScans after this wait, not before it.
        mWakeCondition.wait_for(lock, std::chrono::milliseconds(kLoopWaitMs), [&] { return mWoken; });
        mWoken = false;
    }
}

void KXExploreDataSourceWatcherImplFilePolled::processScheduledScans()
{
    if (!mWatcher)
        return;
    const int64_t now = nowMs();
    // The loop works on a copy whose references keep the clients alive, because it drops the lock
    // between steps and other threads may change the schedule meanwhile.
    std::vector<KXSharedPtrCpp<IKXExploreWatchPathClient>> scheduled;
    {
        std::lock_guard lock(mStateLock);
        for (const auto& [pointer, client] : mScheduled)
            scheduled.push_back(client);
    }
    bool putOff = false;
    for (const auto& held : scheduled) {
        if (mShuttingDown)
            break;
        if (mWatcher->isShuttingDown())
            continue;
        IKXExploreWatchPathClient* client = held.get();
        const KXQtPath path = client->path();
        bool idle = true;
        if (client->params().mDoTrackProgress) {
            // The record has a lock of its own: it is asked outside the state mutex, so that this thread never
            // holds the two at once while a scan that ends takes them in the other order.
            if (const auto record = progress())
                idle = record->isAllCatalogWorkCompleteForRootPath(path, true);
        } else {
            idle = !mDataSourceController->isPathRunning(path, client->id(), -1);
        }
        const bool paused = mWatcher->isPaused(path);
        bool due = false;
        {
            std::lock_guard lock(mStateLock);
            due = isScanDue(client, now);
        }
        if (!paused && due && idle) {
            int64_t since = 0;
            {
                std::lock_guard lock(mStateLock);
                const auto scheduledEntry = mScheduled.find(client);
                const auto keep = scheduledEntry != mScheduled.end() ? std::move(scheduledEntry->second) : held;
                if (scheduledEntry != mScheduled.end())
                    mScheduled.erase(scheduledEntry);
                const auto last = mLastScan.find(client);
                since = now - (last == mLastScan.end() ? 0 : last->second);
                // Written before the scan starts: a short job may end before beginScanOfPath
                // returns, and noMoreResults would then schedule a scan-once client again if it
                // had no last-scan time.
                mLastScan[client] = now;
            }
            logAt(1, "Beginning scanning path : ", path.path(), " Client: ", client->name(), " last scanned: ", since,
                  "ms ago");
            beginScanOfPath(client, {});
            std::lock_guard lock(mStateLock);
            mLastScan[client] = nowMs();
            continue;
        }
        if (paused) {
            logAt(2, "Not scanning path because it is paused : ", path.path(), " Client: ", client->name());
            putOff = true;
            continue;
        }
        std::lock_guard lock(mStateLock);
        // A client that isn't due yet or whose path is busy keeps its place for a later turn; it
        // is dropped only if its registration has gone.
        if (!findRegistrationNoLock(client))
            mScheduled.erase(client);
    }
    if (putOff)
        logAt(2, "Rescheduling scan.");
}

// Starts one job for the client's path and stores the token in the registration, by which
// noMoreResults later recognises it. Runs on the scan thread or, from watchPath, on the caller's,
// and takes mStateLock itself. When no job starts, no job end follows to schedule the client
// again; that is left to run().
void KXExploreDataSourceWatcherImplFilePolled::beginScanOfPath(IKXExploreWatchPathClient* client,
                                                               const std::vector<KXQtPath>& startingPaths)
{
    const KXQtPath path = client->path();
    logAt(2, "KXExploreDataSourceWatcherImplFilePolled::beginScanOfPath() : ", path.path(),
          " Client: ", client->name());
    if (!mDataSource || !client || !mWatcher || mWatcher->isShuttingDown())
        return;
    int32_t staleToken = -1;
    {
        std::lock_guard lock(mStateLock);
        if (!isRegisteredNoLock(client)) {
            logAt(1, "KXExploreDataSourceWatcherImplFilePolled::beginScanOfPath. No such path : ", path.path(),
                  " Client: ", client->name());
            return;
        }
        // A client registered under another path, its name before a rename, is not scanned under the new one.
        WatchPathPolledControlParams* registration = findRegistrationNoLock(client);
        if (!registration) {
            logAt(0, "Client was not found for path : ", path.path());
            return;
        }
        staleToken = registration->mJobToken;
    }
    if (staleToken != -1) {
        logAt(0, "Job token was not cleared! : ", staleToken, " Client: ", client->name());
        KX_LOGGED(kKXErrGeneric);
    }
    const auto tools
        = KXSharedPtrCpp<IKXExploreToolsForResultClient>::adopt(mDataSourceController->getToolsForResultClient());
    const auto reconciler
        = KXSharedPtrCpp<KXExploreDataSourceReconciler>::retain(mDataSourceController->getReconciler());
    if (!tools || !reconciler) {
        KX_LOGGED(kKXErrMemory);
        return;
    }
    const t_KXWatchedPathParams& watch = client->params();
    const auto params = KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
        KXExploreDataSourceParams::createJobParams(client, true, watch.mRecursive));
    if (!params) {
        KX_LOGGED(kKXErrMemory);
        return;
    }
    const auto record = watch.mDoTrackProgress ? progress() : KXSharedPtrCpp<IKXExploreScanProgress>();
    if (record)
        record->beginCatalogProgress(path);
    params->setReconcile(watch.mReconcile);
    if (watch.mReconcile)
        params->setReconcilerFlags(watch.mReconcilerFlags);
    params->setStartingPaths(startingPaths);

    KXWatchPathClientList clients;
    mWatcher->getClients(path, clients);
    if (clients.empty())
        return;
    // Each client's own filter is applied when the results are routed to it.
    params->setFilter(KXQtPathFilter());
    std::vector<DSClientInfo> resultClients;
    if (params->reconcile())
        resultClients.emplace_back(reconciler.get(), tools.get());
    resultClients.emplace_back(mResultClient, nullptr);

    KXExploreDataSourceResults* results = nullptr;
    KXExploreDataSourceContext* context = nullptr;
    {
        // The lock spans both the start of the job and the storing of its token. A job that ends
        // quickly on another thread then waits in noMoreResults until the token is there;
        // otherwise no registration would match and the client would miss its follow-up scan.
        std::lock_guard lock(mStateLock);
        const int status = mDataSource->getContentsTop(params.get(), resultClients, results, context);
        if (status == kKXNoError && context) {
            // Looked up afresh, since the client may have been unwatched after the lock was last
            // dropped, and the earlier pointer would then dangle.
            if (WatchPathPolledControlParams* registration = findRegistrationNoLock(client)) {
                logAt(1, "Watching path with Job : ", context->getRootJobToken(), ".", " Client: ", client->name());
                registration->mJobToken = int32_t(context->getRootJobToken());
            } else {
                logAt(1, "Watched path was not found: ", path.path(), " Client: ", client->name());
            }
        } else if (status != kKXNoError && status != kKXErrCancelled) {
            KX_LOGGED(status);
        }
    }
    const auto ownedResults = KXSharedPtrCpp<KXExploreDataSourceResults>::adopt(results);
    const auto ownedContext = KXSharedPtrCpp<KXExploreDataSourceContext>::adopt(context);
}

// Finds the registration by its job token and frees it, reports the end of tracked progress, then
// asks for the next scan. A job whose client has been unwatched matches nothing and isn't
// scheduled again.
void KXExploreDataSourceWatcherImplFilePolled::noMoreResults(const long& rootJobToken, const KXExploreDSJobState&,
                                                             KXExploreDataSourceParams* rootParams)
{
    logAt(2, "Polled::noMoreResults().  JobToken: ", qint64(rootJobToken), " Client: ", rootParams->watcherName());
    KXSharedPtrCpp<IKXExploreWatchPathClient> client;
    KXSharedPtrCpp<IKXExploreScanProgress> record;
    KXQtPath ended;
    {
        std::lock_guard lock(mStateLock);
        for (const auto& [path, registration] : mRegistrations) {
            if (registration->mJobToken != rootJobToken)
                continue;
            if (mProgress && registration->mClient->params().mDoTrackProgress) {
                record = KXSharedPtrCpp<IKXExploreScanProgress>::retain(mProgress.get());
                ended = path;
            }
            // -1 stands for no running job: beginScanOfPath reports any other value it finds, and
            // unwatchPath would cancel a job by it.
            registration->mJobToken = -1;
            client = registration->mClient;
            break;
        }
    }
    if (record)
        record->endCatalogProgressScan(ended);
    if (!client || !mWatcher || mWatcher->isShuttingDown()) {
        logAt(3, "No such job found or shutting down");
        return;
    }
    logAt(2, "Scheduling scan of ", client->path().path(), " Client: ", client->name());
    scheduleScanOfPathSlot(client.get());
}

void KXExploreDataSourceWatcherImplFilePolled::scheduleScanOfPathSlot(IKXExploreWatchPathClient* client)
{
    logAt(2, "scheduleScanOfPathSlot : ", client->path().path(), " Client: ", client->name());
    {
        std::lock_guard lock(mStateLock);
        // A client already in the schedule keeps its last-scan time. A new entry is stamped with
        // the present, so after a scan the interval counts from its end: an end at 20000 with a
        // frequency of 5000 makes the next scan due at 25000.
        if (!mScheduled.count(client)) {
            if (!client->params().mScanEnabled)
                return;
            // Ends the cycle for a scan-once client: its scan has left a last-scan time, so the
            // end of the job doesn't schedule another.
            if (client->params().mScanOnce && mLastScan.count(client))
                return;
            mScheduled.emplace(client, KXSharedPtrCpp<IKXExploreWatchPathClient>::retain(client));
            mLastScan[client] = nowMs();
        }
    }
    wake();
}

int KXExploreDataSourceWatcherImplFilePolled::watchPath(IKXExploreWatchPathClient* client, bool scanNow)
{
    if (!client)
        return KX_LOGGED(kKXErrBadParam);
    const KXQtPath path = client->path();
    bool registered = false;
    bool enabled = false;
    {
        std::lock_guard lock(mStateLock);
        enabled = client->params().mScanEnabled;
        registered = enabled && findRegistrationNoLock(client) != nullptr;
        if (!registered) {
            // A disabled client is registered all the same, but gets no place in the schedule;
            // scanImmediate can then find it and enable it.
            mRegistrations.emplace(path, KXMakeShared<WatchPathPolledControlParams>(client));
            // Registration counts as a scan for the timing, so a repeating client added without
            // scanNow is first due a full interval later.
            mLastScan[client] = nowMs();
        }
    }
    if (registered) {
        scheduleScanOfPathSlot(client);
        logAt(1, "Ignoring.  Path is already being watched : ", path.path(), " Client: ", client->name());
        return kKXNoError;
    }
    if (!enabled)
        return kKXNoError;
    // A paused path is scheduled and waits there for the pause to end; otherwise the job is
    // started on the calling thread. Both calls take mStateLock, so it has to be free by now.
    if (!scanNow || mWatcher->isPaused(path))
        scheduleScanOfPathSlot(client);
    else
        beginScanOfPath(client, {});
    return kKXNoError;
}

int KXExploreDataSourceWatcherImplFilePolled::unwatchPath(IKXExploreWatchPathClient* client)
{
    if (!mDataSource)
        return KX_LOGGED(kKXErrBadParam);
    int32_t token = -1;
    // These take over the references, so that the objects are released when the method returns,
    // after the lock is dropped.
    KXSharedPtrCpp<WatchPathPolledControlParams> removed;
    KXSharedPtrCpp<IKXExploreWatchPathClient> unscheduled;
    {
        std::lock_guard lock(mStateLock);
        const KXQtPath path = client->path();
        const auto [first, last] = mRegistrations.equal_range(path);
        if (first == last)
            return KX_LOGGED(kKXErrMissingKey);
        for (auto it = first; it != last; ++it) {
            if (it->second->mClient.get() == client) {
                token = it->second->mJobToken;
                removed = std::move(it->second);
                mRegistrations.erase(it);
                break;
            }
        }
        if (const auto scheduled = mScheduled.find(client); scheduled != mScheduled.end()) {
            unscheduled = std::move(scheduled->second);
            mScheduled.erase(scheduled);
        }
        mLastScan.erase(client);
    }
    // Cancelled outside the lock because noMoreResults takes it too. The registration is gone by
    // now, so the end of the cancelled job finds no match and schedules nothing.
    if (token != -1)
        mDataSource->cancelJob(token);
    return kKXNoError;
}

bool KXExploreDataSourceWatcherImplFilePolled::resumeWatchingPath(IKXExploreWatchPathClient* client, bool rescan)
{
    if (!rescan)
        return true;
    {
        std::lock_guard lock(mStateLock);
        // The last-scan time is left as it was, so isScanDue still decides; for a repeating
        // client, a pause that outlasted the interval makes the scan due at once.
        if (!mScheduled.count(client))
            mScheduled.emplace(client, KXSharedPtrCpp<IKXExploreWatchPathClient>::retain(client));
    }
    wake();
    return true;
}

int KXExploreDataSourceWatcherImplFilePolled::scanImmediate(IKXExploreWatchPathClient* client)
{
    {
        std::lock_guard lock(mStateLock);
        if (!findRegistrationNoLock(client))
            return kKXErrWatcher;
        client->params().mScanEnabled = true;
        // Without an entry isScanDue says yes at once, for a scan-once client as well. The scan
        // still waits until the path is neither paused nor busy.
        mLastScan.erase(client);
        // The ask is scheduled at once. Left to the thread's next look, the end of the client's running scan, heard
        // first, would schedule it with a new last-scan time, and a scan-once client that has one is never due.
        if (!mScheduled.count(client))
            mScheduled.emplace(client, KXSharedPtrCpp<IKXExploreWatchPathClient>::retain(client));
    }
    wake();
    return kKXNoError;
}

void KXExploreDataSourceWatcherImplFilePolled::unwatchAll()
{
    // unwatchPath takes mStateLock and erases from mRegistrations, so the clients are copied first
    // and unwatched with the lock free. The copies also keep each client alive through its call.
    std::vector<KXSharedPtrCpp<IKXExploreWatchPathClient>> clients;
    std::unordered_map<IKXExploreWatchPathClient*, KXSharedPtrCpp<IKXExploreWatchPathClient>> scheduled;
    {
        std::lock_guard lock(mStateLock);
        scheduled.swap(mScheduled);
        mLastScan.clear();
        for (const auto& [path, registration] : mRegistrations)
            clients.push_back(registration->mClient);
    }
    for (const auto& client : clients)
        unwatchPath(client.get());
}

void KXExploreDataSourceWatcherImplFilePolled::shutdown()
{
    mShuttingDown = true;
    wake();
    if (mDataSource) {
        // Has to come before the data source is dropped: unwatchPath returns an error without one,
        // and running jobs would not be cancelled.
        unwatchAll();
        mDataSource = nullptr;
    }
    // A second call finds no data source and comes straight here, where it returns at once if the
    // thread has ended.
    wait();
}
