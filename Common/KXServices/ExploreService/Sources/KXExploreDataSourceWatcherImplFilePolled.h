#pragma once

#include "Common/KXServices/ExploreService/Sources/IKXExploreScanProgress.h"
#include "Common/KXServices/ExploreService/Sources/IKXExploreWatcherPrivate.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

class KXExploreDataSourceController;

/// Watches folders by scanning them again and again, on a thread of its own: a client is scanned when its period has
/// passed since its last scan ended, its last scan is over and its folder isn't paused. One instance serves the plain
/// clients, another the recursive ones. A scan is one asynchronous listing of the client's folder, whose results go
/// to the controller and, when the client reconciles, first to the reconciler.
///
/// The state mutex guards the registrations, the scheduled clients, the last-scan times and the job tokens. It is held
/// while the data source accepts a listing, so the data source must not end a listing on the calling thread from within
/// that call. It is never held while the progress record is asked, which has a lock of its own.
class KXExploreDataSourceWatcherImplFilePolled : public QThread, public DataSourceWatcherImplAbstract {
public:
    /// A client's registration, with the token of its running scan.
    class WatchPathPolledControlParams : public CBaseCore {
    public:
        explicit WatchPathPolledControlParams(IKXExploreWatchPathClient* client);

        /// -1 while no scan runs. Guarded by the state mutex.
        int32_t mJobToken = -1;
        const KXSharedPtrCpp<IKXExploreWatchPathClient> mClient;
    };

    /// Borrows the first three; the controller outlives its implementations. Starts the thread.
    KXExploreDataSourceWatcherImplFilePolled(IKXExploreWatcherPrivate* watcher,
                                             KXExploreDataSourceController* dataSourceController,
                                             IKXExploreDataSourceResultClient* resultClient, bool recursive);
    ~KXExploreDataSourceWatcherImplFilePolled() override;

    void newResultsAvailable(KXExploreDataSourceParams*, IKXExploreToolsForResultClient*, KXExploreDataSourceResults*,
                             const std::function<int()>&, KXExploreDataSourceResultContext&) override
    {
    }
    /// A listing ended; when it is a scan of this watcher, the client's next scan is scheduled.
    void noMoreResults(const long& rootJobToken, const KXExploreDSJobState& state,
                       KXExploreDataSourceParams* rootParams) override;

    int watchPath(IKXExploreWatchPathClient* client, bool scanNow) override;
    int unwatchPath(IKXExploreWatchPathClient* client) override;
    /// Scans test the pause themselves.
    bool pauseWatchingPath(IKXExploreWatchPathClient*) override { return true; }
    bool resumeWatchingPath(IKXExploreWatchPathClient* client, bool rescan) override;
    bool handlesClient(IKXExploreWatchPathClient* client) override;
    bool registersEachClient() const override { return true; }
    int scanImmediate(IKXExploreWatchPathClient* client) override;
    void shutdown() override;
    void setScannedProgressSource(IKXExploreScanProgress* progress) override;

protected:
    void run() override;
    void beginScanOfPath(IKXExploreWatchPathClient* client, const std::vector<KXQtPath>& startingPaths);
    void scheduleScanOfPathSlot(IKXExploreWatchPathClient* client);
    void processScheduledScans();
    /// The caller holds the state mutex.
    bool isScanDue(IKXExploreWatchPathClient* client, int64_t now);
    void unwatchAll();

private:
    /// The caller holds the state mutex.
    WatchPathPolledControlParams* findRegistrationNoLock(IKXExploreWatchPathClient* client);
    /// Whether a registration under any path holds the client. The caller holds the state mutex.
    bool isRegisteredNoLock(IKXExploreWatchPathClient* client) const;
    KXSharedPtrCpp<IKXExploreScanProgress> progress();
    void wake();

    IKXExploreWatcherPrivate* mWatcher;
    KXExploreDataSourceController* mDataSourceController;
    IKXExploreDataSourceResultClient* mResultClient;
    const bool mRecursive;
    std::atomic<bool> mShuttingDown {false};
    KXSharedPtrCpp<IKXExploreDataSource> mDataSource;

    std::mutex mStateLock;
    /// Null until the catalog hands its progress record over. Guarded by `mStateLock`.
    KXSharedPtrCpp<IKXExploreScanProgress> mProgress;
    std::unordered_multimap<KXQtPath, KXSharedPtrCpp<WatchPathPolledControlParams>> mRegistrations;
    std::unordered_map<IKXExploreWatchPathClient*, KXSharedPtrCpp<IKXExploreWatchPathClient>> mScheduled;
    /// Milliseconds since the epoch.
    std::unordered_map<IKXExploreWatchPathClient*, int64_t> mLastScan;

    std::mutex mWakeLock;
    std::condition_variable mWakeCondition;
    bool mWoken = false; // Guarded by `mWakeLock`.

    static constexpr int kLoopWaitMs = 100;
};
