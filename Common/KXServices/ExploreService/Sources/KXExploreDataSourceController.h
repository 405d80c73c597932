#pragma once

#include "Common/KXServices/ExploreService/Sources/IKXExploreDataSource.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QElapsedTimer>
#include <QMap>
#include <QString>
#include <QWaitCondition>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <vector>

class IKXExploreToolsForResultClient;
class KXExploreDataSourceFileSystem;
class KXExploreDataSourceJobQueue;
class KXExploreDataSourceReconciler;
struct t_KXWatchedPathParams;

/// The catalog's one door to its data sources. It hands out data sources and tools, owns the job queue and the
/// reconciler, keeps the running requests so that they can be cancelled by token or folder, counts the jobs running
/// under each folder and the pauses asked for each, and keeps the online state of the known data-source roots.
///
/// It has no thread of its own, and never holds two of its locks at once. Listeners of the online state are told
/// after the table is released, on the thread that ran the refresh, and may call back into the controller, but not
/// add or remove listeners.
class KXExploreDataSourceController : public CBaseCore,
                                      public IKXExploreDataPriorityProvider,
                                      public IKXExploreWatcherPauser,
                                      public IKXExploreDsControllerForJobs,
                                      public IKXExploreDataSourceJobQueuePauseObserver {
public:
    KXExploreDataSourceController();
    ~KXExploreDataSourceController() override;

    int AddRef() const override { return CBaseCore::AddRef(); }
    int Release() const override { return CBaseCore::Release(); }

    /// A new file-system data source for any path but the empty one, with a reference for the caller.
    KXExploreDataSourceFileSystem* getDataSource(const KXQtPath& path);
    /// The tools through which a result client changes the catalog, with a reference for the caller.
    IKXExploreToolsForResultClient* getToolsForResultClient();
    KXExploreDataSourceJobQueue* getJobQueue() const { return mJobQueue.get(); }
    KXExploreDataSourceReconciler* getReconciler() const { return mReconciler.get(); }

    void getJobPriority(KXExploreDataSourceJob* job, int& priority) override;

    void addRunningDsContext(KXExploreDataSourceContext* context) override;
    void removeRunningDsContext(KXExploreDataSourceContext* context) override;
    void cancelJob(long rootJobToken) override;
    /// Cancels the requests rooted at the path.
    int cancelJobsForPath(const KXQtPath& path);
    /// The same for a folder watcher; how the folder is watched plays no part.
    int cancelJobsForPath(const KXQtPath& path, const t_KXWatchedPathParams&) { return cancelJobsForPath(path); }
    /// Whether a running request of the watcher is rooted at the path.
    bool isPathRunning(const KXQtPath& path, int watcherID, long token);
    /// Returns once no job runs in the path or a folder above it.
    void blockUntilPathJobsCompleted(const KXQtPath& path);

    void lockPath(const KXQtPath& path) override;
    void unlockPath(const KXQtPath& path) override;
    void blockUntilPathUnlocked(const KXQtPath& path);

    bool markPathAsWatchPaused(const KXQtPath& path) override;
    bool markPathAsWatchResumed(const KXQtPath& path) override;
    void markAllPathsAsWatchResumed() override;
    void waitForPathToBeWatchResumed(const KXQtPath& path, std::function<bool()> stop) override;
    void globalCrawlPause() override;
    void globalCrawlResume() override;
    /// Whether a paused folder holds the path. A global pause alone doesn't count here.
    bool isPathPaused(const KXQtPath& path) const;

    /// The folders that were still being listed when the catalog last shut down.
    void getLastWatchedFolders(std::vector<KXQtPath>& folders);
    void putLastWatchedFolders();
    /// Stores what is still being listed, stops the queue, cancels what runs and wakes whoever waits for a resume.
    void shutdown();

    struct KXDataSourceEntry {
        bool online = false;
        QElapsedTimer lastCheck;
        KXQtPath path;
    };

    /// The state at the last test, whatever its age. A path not yet known is tested now, and nobody is told.
    bool isDataSourceOnline(const KXQtPath& path);
    /// Appends, in path order, the roots that were online at their last test.
    void getOnlineSources(std::vector<KXQtPath>& sources);
    /// Learns of the volumes mounted since the last call, and tells the listeners of each.
    void lookForNewSources();
    /// Re-tests what wasn't tested in the last second.
    void doManagement();

    /// Not reference counted; a listener added twice is told twice, and removing it removes both.
    void addDataSourceStateListener(IKXExploreDataSourceOnlineListener* listener);
    void removeDataSourceStateListener(IKXExploreDataSourceOnlineListener* listener);

protected:
    int updateAllDataSourceOnlineStates();
    /// Called with the table held exclusively.
    int updateDataSourceOnlineState(const KXQtPath& path, bool& online, bool& changed);
    int updateDataSourceInfo(const KXQtPath& path, KXDataSourceEntry& entry);
    void signalListenersOnlineStateChanged(const QMap<KXQtPath, bool>& changes);

private:
    KXSharedPtrCpp<KXExploreDataSourceJobQueue> mJobQueue;
    KXSharedPtrCpp<KXExploreDataSourceReconciler> mReconciler;

    std::mutex mRunningLock;
    /// The running requests, by their context. Guarded by `mRunningLock`.
    std::map<KXExploreDataSourceContext*, KXSharedPtrCpp<KXExploreDataSourceContext>> mRunningContexts;
    /// Whether this process ran a listing: one that never did, such as one that found the catalog in use by another,
    /// leaves the stored list of folders still being listed alone.
    std::atomic<bool> mListed = false;

    std::mutex mPathLock;
    std::condition_variable mPathUnlocked;
    std::map<KXQtPath, int> mLockedPaths; // Guarded by `mPathLock`.

    static constexpr int kResumeCheckIntervalMs = 1000;
    mutable std::mutex mPauseLock;
    std::condition_variable mPauseEnded;
    std::map<KXQtPath, int> mPausedPaths; // Guarded by `mPauseLock`; only counts of 1 or more.
    std::atomic<int> mGlobalPauseCount {0};

    std::shared_mutex mDataSourcesLock;
    std::map<QString, KXDataSourceEntry> mDataSources; // Guarded by `mDataSourcesLock`; never shrinks.
    std::mutex mListenerLock;
    std::vector<IKXExploreDataSourceOnlineListener*> mOnlineListeners; // Guarded by `mListenerLock`.
};
