#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/Utilities/KXQtLog.h"
#include "Common/Utilities/KXQtPath.h"

#include <QList>
#include <QMap>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QWaitCondition>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

class KXPreviewSvc;
class KXPreviewSvcEntry;
class KXPreviewSvcParams;
class KXPreviewSvcRunnable;

/// The scheduling record of one client. A client without one counts as all zeros.
struct KXPreviewSvcClientState {
    using Reconfigure = std::function<bool(const QMap<int, int>& countsByMetaType, KXPreviewSvcRunnable* first,
                                           QMap<int, KXPreviewSvcClientState>& states)>;

    int maxThreads = 0; ///< 0: no cap.
    int threadsInUse = 0;
    std::atomic<int> runningJobs {0};
    QMap<int, int> maxThreadsByMetaType; ///< A kind without a cap, or with 0, has none.
    QMap<int, int> threadsByMetaType;
    Reconfigure reconfigure;

    KXPreviewSvcClientState() = default;
    KXPreviewSvcClientState(const KXPreviewSvcClientState& other) { *this = other; }
    KXPreviewSvcClientState& operator=(const KXPreviewSvcClientState& other)
    {
        maxThreads = other.maxThreads;
        threadsInUse = other.threadsInUse;
        runningJobs = other.runningJobs.load();
        maxThreadsByMetaType = other.maxThreadsByMetaType;
        threadsByMetaType = other.threadsByMetaType;
        reconfigure = other.reconfigure;
        return *this;
    }
};

/// What a client sets of its own scheduling.
struct KXPreviewSvcClientConfig {
    int maxThreads = 0;
    QMap<int, int> maxThreadsByMetaType;
    KXPreviewSvcClientState::Reconfigure reconfigure;
};

/// Holds the preview jobs that wait, in priority order, and starts them on a pool as thread slots free up, under
/// three caps: the whole queue's, the job's client's and the job's kind's. Low priorities wait a short breathe delay
/// first. Its own thread runs a scheduling pass every 500 ms or when woken; queueing also runs one at once.
///
/// Any thread may queue and control jobs; pool threads report finished ones through `onJobComplete`. Locks, in the
/// order they may be taken: `mQueueMutex`, then `mRunningMutex`, then `mClientStatesMutex`; `mPausedClientsMutex`
/// and `mClosedClientsMutex` come after `mQueueMutex` and are taken alone otherwise. No operation takes
/// `mQueueMutex` while it holds `mRunningMutex`.
class KXPreviewSvcJobFastQueue : public QThread {
public:
    static constexpr int kInvalidJobID = -1;

    explicit KXPreviewSvcJobFastQueue(KXPreviewSvc* owner);
    ~KXPreviewSvcJobFastQueue() override;

    /// Accepts the job, or rejects it leaving its record's job ID at `kInvalidJobID`; always 0.
    int queueJob(KXPreviewSvcEntry* entry, KXPreviewSvcParams* params);
    void requestScheduling();
    /// Called by a runnable on its pool thread when its work is done.
    void onJobComplete(KXPreviewSvcRunnable* runnable);

    // Job control
    int cancelJob(const KXExploreKey& key, bool wait);
    int cancelJob(const KXQtPath& path, bool wait);
    int cancelJob(int jobID, bool wait);
    int cancelJobByClient(int client, QList<int>& ids);
    int cancelJobByClient(int client, const std::vector<KXExploreKey>& keep, QList<int>& ids);
    int cancelJobByClientID(int client, const KXQtPath& path, QList<int>& ids);
    int changePriority(int jobID, int priority);
    void rekey(const KXExploreKey& oldKey, const KXQtPath& newPath, const KXExploreKey& newKey);
    int reorderJobsByKey(const std::vector<KXExploreKey>& keys, int& count);
    int pause();
    int resume();
    int pauseByClient(int client);
    int resumeByClient(int client);
    void dumpQueuedTasks();

    void stop(bool stopped) { mStopped.exchange(stopped); }
    void shutdown();
    /// 1081 when the client's running jobs did not end within the time-out.
    int shutdownByClient(int client, QList<int>& ids, unsigned long timeoutMS);
    void setClientConfig(int client, const KXPreviewSvcClientConfig& config);
    void setMaxThreadsForClient(int client, int maximum);
    void setReconfigureFunc(int client, KXPreviewSvcClientState::Reconfigure reconfigure);
    void setSingleThread(bool single);
    void setApplyPreset(bool apply) { mApplyPreset = apply; }
    bool applyPreset() const { return mApplyPreset; }
    void setLogParams(const KXQtLog::LogParams& params) { mLogParams = params; }
    KXQtLog::LogParams logParams() const { return mLogParams; }
    int clearProcessing();

    int taskCount() const { return mQueuedCount.load(); }
    bool isBusy() const { return mQueuedCount.load() > 0; }
    bool isShutdown() const { return mShutdown.load(); }
    int countQueuedTasks();
    int countRunningTasks() const { return mRunningCount.load(); }
    int taskCountByClient(int client);
    int getJobCountForKey(const KXExploreKey& key);
    /// Borrowed.
    KXPreviewSvcRunnable* getJob(KXPreviewSvcEntry* entry);
    /// With a reference for the caller, or null; waiting jobs only.
    KXPreviewSvcParams* getParamsCopy(int jobID);
    bool jobActive(int jobID);
    int shutdownByClientTimeout() const { return mShutdownByClientTimeout; }
    /// The job IDs of the waiting jobs, in the order they wait.
    QList<int> queuedJobIDs();

protected:
    void run() override;
    bool schedule();
    bool scheduleNoLock();
    bool adjustConfig(std::list<KXPreviewSvcRunnable*>& jobs, QMap<int, KXPreviewSvcClientState>& states,
                      int lookAhead);
    void drainQueuedJobs();
    bool runningJobsEmpty();
    int indexFromIterator(std::list<KXPreviewSvcRunnable*>::iterator it);
    void dumpQueuedTasksNoLock();

private:
    void insertByPriority(KXPreviewSvcRunnable* runnable, bool zeroToEnd);
    void logLine(int level, const QString& text) const;
    template <class Match>
    int cancelMatching(Match match, bool firstOnly, bool runningOnlyWhenNoneWaiting, bool wait, QList<int>* ids,
                       const char* logPrefix, bool logLastID);

    int mShutdownByClientTimeout = 5000;
    KXQtLog::LogParams mLogParams;
    std::atomic<int> mPauseCount {0};
    KXPreviewSvc* mService = nullptr;
    std::unique_ptr<QThreadPool> mPool = std::make_unique<QThreadPool>();
    std::atomic<bool> mShutdown {false};
    std::atomic<bool> mStopped {false};
    QMutex mQueueMutex;
    std::list<KXPreviewSvcRunnable*> mQueuedJobs; ///< Guarded by `mQueueMutex`; each holds the queue's reference.
    std::atomic<int> mQueuedCount {0};
    QMutex mRunningMutex;
    std::list<KXPreviewSvcRunnable*> mRunningJobs; ///< Guarded by `mRunningMutex`, as is `mThreadsInUse`.
    std::atomic<int> mRunningCount {0};
    int mMaxThreads = 1;
    int mThreadsInUse = 0;
    std::atomic<int> mLastJobID {0};
    std::map<int, int> mPausedClients; ///< Guarded by `mPausedClientsMutex`.
    QMutex mPausedClientsMutex;
    QMap<int, KXPreviewSvcClientState> mClientStates; ///< Guarded by `mClientStatesMutex`.
    QMutex mClientStatesMutex;
    QWaitCondition mClientJobDone;
    std::set<int> mClosedClients; ///< Guarded by `mClosedClientsMutex`; never emptied.
    QMutex mClosedClientsMutex;
    std::mutex mWakeMutex;
    std::condition_variable mWakeCondition;
    bool mScheduleRequested = false; ///< Guarded by `mWakeMutex`.
    bool mApplyPreset = true;
};
