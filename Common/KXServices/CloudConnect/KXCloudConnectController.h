#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QStringList>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

class KXCloudConnect;
class KXCloudConnectController;
class KXExploreService;
class KXNDService;

/// The kinds of sync job, stored as numbers in the job records.
enum KXCloudConnectJobType : int {
    kCloudJobAny = 1,
    kCloudJobSync = 2,
    kCloudJobPublish = 3,
    kCloudJobStoreObjects = 4,
    kCloudJobDeleteObjects = 5,
    kCloudJobStorePreview = 6,
    kCloudJobStoreNDE = 9,
    kCloudJobDeleteNDE = 10,
    kCloudJobStoreMessages = 12,
    kCloudJobStoreOriginal = 19,
    kCloudJobStorePreset = 24,
    kCloudJobStorePresetCategory = 26,
};

/// One unit of sync work with a JSON record. A job is queued, waits for the jobs it depends on, runs once on the
/// controller's pool and is retried with back-off while it fails and may be retried. Its record is in the sync store
/// from queueing until it ends, so a kill or a stop loses none: the next start runs it again.
///
/// The controller's queue lock guards the scheduling fields; `execute` runs on one pool thread at a time.
class KXCloudConnectControllerJob : public CBaseCore {
public:
    KXCloudConnectControllerJob(KXCloudConnectJobType kind, KXCloudConnectController* controller);

    int id() const { return mId; }
    KXCloudConnectJobType kind() const { return mKind; }
    int priority() const { return mPriority; }
    void setPriority(int priority) { mPriority = priority; }
    const QStringList& guids() const { return mGuids; }
    void setGuids(const QStringList& guids) { mGuids = guids; }
    std::vector<int> dependencies;
    QJsonObject payload; ///< What the kind needs beyond its GUIDs.

    virtual QString description() const;
    virtual int execute(KXCloudConnect& facade) = 0;
    virtual void cancel() { mCancelled = true; }
    bool cancelled() const { return mCancelled; }
    /// A failure that another try can't mend.
    void setRetryable(bool retryable) { mRetryable = retryable; }
    bool matches(KXCloudConnectJobType kind, const QString& guid) const;

    QJsonObject toJson() const;
    /// A job of the record's kind, or null for a kind that no class serves.
    static KXCloudConnectControllerJob* fromJson(const QJsonObject& record, KXCloudConnectController* controller);
    static KXCloudConnectControllerJob* create(KXCloudConnectJobType kind, KXCloudConnectController* controller);

protected:
    friend class KXCloudConnectController;

    KXCloudConnectController* const mController;
    int mId;
    KXCloudConnectJobType mKind;
    int mPriority = 50;
    QStringList mGuids;
    int mTries = 0;
    int mMaxRetries = 5;
    bool mRetryable = true;
    qint64 mNotBefore = 0; ///< Milliseconds on the controller's clock before which it doesn't start.
    std::atomic<bool> mCancelled = false;
};

/// Runs the sync jobs: a priority queue drained by a scheduler thread onto a pool of its own. Failed jobs are retried
/// with back-off (a 429 waits at least what its Retry-After asked); a job whose record is stored comes back after a
/// restart. Lock order: `mQueueMutex` only; jobs run without it.
class KXCloudConnectController {
public:
    static constexpr int kPriorityHigh = 100;
    static constexpr int kPriorityObjects = 60;
    static constexpr int kPriorityDefault = 50;
    static constexpr int kMaxRunning = 4;

    explicit KXCloudConnectController(KXCloudConnect* facade);
    ~KXCloudConnectController();

    /// Reloads the jobs and the unhandled changes that the last run left, listens to the catalog's and the settings
    /// service's buses (either may be null) and starts the scheduler.
    int initialize(KXExploreService* catalog = nullptr, KXNDService* settings = nullptr);
    /// Stops taking jobs, cancels and waits for the running ones; their records stay for the next start.
    void shutdown();

    /// Takes a reference. Returns the job's ID, or -1 when a like queued job took its GUIDs.
    int queue(KXCloudConnectControllerJob* job);
    /// As `queue`, unless a queued job is `like` it: that one's ID is returned and `job` isn't queued.
    int queueUnlessLike(KXCloudConnectControllerJob* job,
                        const std::function<bool(const KXCloudConnectControllerJob&)>& like);
    int queueStoreObjects(const QStringList& guids, const std::vector<int>& dependencies, int priority);
    int queueStoreMessages(const QJsonArray& messages, const std::vector<int>& dependencies);
    int queueStorePreview(const QString& guid, const std::vector<int>& dependencies);
    int queueStoreOriginal(const QString& guid, const std::vector<int>& dependencies);
    int queueStorePreset(const QString& uuid, const std::vector<int>& dependencies);
    int queueStorePresetCategories(const QString& uuid, const std::vector<int>& dependencies);
    int queuePublish(const QString& guid, int policy);
    int queueStoreSettings(const QString& photoGuid, const std::vector<int>& dependencies);
    /// One job of the kind for the GUID, queued unless one waits already.
    int queueOne(KXCloudConnectJobType kind, const QString& guid, const std::vector<int>& dependencies, int priority);
    int queueDeleteObjects(const QString& guid, int objectType);
    int deleteJobs(const QString& guid, KXCloudConnectJobType kind);
    /// A queued job of the kind for the GUID, or -1.
    int findJob(KXCloudConnectJobType kind, const QString& guid) const;

    /// A change that a bus reported, journalled in the sync store until the jobs it calls for are queued.
    void changeArrived(const QJsonObject& change);

    /// Queued and running jobs.
    int pendingCount() const;
    bool waitUntilIdle(int timeoutMs) const;
    /// The earliest time, in milliseconds from now, that a failed job of this kind may run again.
    void setRetryAfter(KXCloudConnectControllerJob* job, int milliseconds);
    qint64 now() const { return mClock.elapsed(); }
    KXCloudConnect* facade() const { return mFacade; }

private:
    class CatalogListener;
    class SettingsListener;

    void schedule();
    void processChanges();
    void handleCatalogChange(const QJsonObject& change);
    void handleSettingsChange(const QJsonObject& change);
    bool isSynced(const QString& guid, int* cloudState = nullptr);
    void finished(KXCloudConnectControllerJob* job, int result);
    bool ready(const KXCloudConnectControllerJob* job) const;

    KXCloudConnect* const mFacade;
    QElapsedTimer mClock;
    mutable std::mutex mQueueMutex;
    mutable std::condition_variable mChanged;
    std::vector<KXCloudConnectControllerJob*> mQueued;    // Each holds a reference. Guarded by `mQueueMutex`.
    std::map<int, KXCloudConnectControllerJob*> mRunning; // Each holds a reference. Guarded by `mQueueMutex`.
    bool mStopping = false;                               // Guarded by `mQueueMutex`.
    std::mutex mPendingMutex;
    std::vector<std::pair<QString, QJsonObject>> mPending; // Record key and change. Guarded by `mPendingMutex`.
    std::atomic<qint64> mNextPending = 0;
    KXExploreService* mCatalog = nullptr; // Borrowed; lives longer than the controller's run.
    KXNDService* mSettings = nullptr;     // Borrowed, likewise.
    KXSharedPtrCpp<CatalogListener> mCatalogListener;
    KXSharedPtrCpp<SettingsListener> mSettingsListener;
    QThreadPool mPool;
    std::unique_ptr<QThread> mScheduler;
};
