#pragma once

#include "Common/KXServices/CloudConnect/IKXCloudConnectControlCenter.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectJobKinds.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemEnums.h"
#include "Common/Utilities/KXQtLog.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QRunnable>
#include <QStringList>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

class KXCloudConnect;
class KXCloudConnectAsset;
class KXCloudConnectController;
class KXCloudConnectFolderWatcher;
class KXCloudConnectGetFileJob;
class KXCloudConnectJobDB;
struct __KXDoc;
struct __KXImage;
struct __KXImageFormatOptions;
struct __KXProgress;
class KXExploreService;
class KXNDService;
class KXNDPresetWrapper;
struct KXNDServiceMsg;
struct _KXExploreServiceChange;
using KXExploreServiceChange = _KXExploreServiceChange;
struct _tagKXExploreServiceChangeHint;
using KXExploreServiceChangeHint = _tagKXExploreServiceChangeHint;

/// One unit of sync work with a JSON record. A job is queued, waits for the jobs it depends on, runs once on the
/// controller's pool and is retried with back-off while it fails and may be retried. Its record is in the sync store
/// from queueing until it ends, so a kill or a stop loses none: the next start runs it again.
///
/// The controller's queue lock guards the scheduling fields; `execute` runs on one pool thread at a time. The pool
/// runs a job as a runnable that it never deletes: a job lives as long as its references.
class KXCloudConnectControllerJob : public QRunnable, public CBaseCore, public KXCloudConnectJobKinds {
public:
    KXCloudConnectControllerJob(KXCloudConnectJobType kind, KXCloudConnectController* controller);
    ~KXCloudConnectControllerJob() override;

    /// Called by the pool: `execute`, then the controller hears how it ended. The running flag is clear again before
    /// the controller hears it, since from then on the controller may put the job back, start it again or let it go.
    void run() final;
    /// True while `run` is inside `execute`.
    bool isRunning() const { return mRunning; }
    /// A new job of the kind with a copy of the work, ID 0 and the constructor's scheduling values; the caller owns
    /// it. None for a kind that can't be copied.
    virtual KXCloudConnectControllerJob* clone() const;

    int id() const { return mId; }
    /// For a job written into a job database by hand.
    void setId(int id) { mId = id; }
    KXCloudConnectJobType kind() const { return mKind; }
    int priority() const { return mPriority; }
    void setPriority(int priority) { mPriority = priority; }
    /// A copy of the jobs that must end before this one starts.
    std::set<int> dependencies() const;
    /// Adds a job that must end before this one starts; -1 is ignored.
    void addDependency(int jobId);
    /// True when the job depended on it.
    bool removeDependency(int jobId);
    /// Makes a dependency on `from` one on `to`, as when the scheduler merged `from` into `to`, and the same in the
    /// group; true when either changed.
    bool replaceDependency(int from, int to);
    /// A copy of the jobs that move one photo's files together; -1 may stand among them.
    std::set<int> groups() const;
    void setGroups(const std::set<int>& groups);
    /// Called with the job once it has ended for good, on the thread that ran it and without a controller lock;
    /// `result` tells how. Also called with 1007 for a job that a stop or a reset drops before it ran, so that a
    /// caller who waits for the job is never left waiting. A failed run that is put back tells nobody. May be empty.
    std::function<void(KXCloudConnectControllerJob*)> completion;
    /// Set before the job is queued.
    void setCompletionCallback(std::function<void(KXCloudConnectControllerJob*)> callback)
    {
        completion = std::move(callback);
    }
    /// The code of the job's last run; 1007 for a job dropped before it ran.
    int result() const { return mResult; }

    /// A one-line text of what the job does, for the log.
    virtual QString description() const = 0;
    virtual int execute() = 0;
    /// Also cancels the job's progress object, which the requests and the storage watch.
    virtual void cancel();
    bool cancelled() const { return mCancelled; }
    /// A failure that another try can't mend.
    void setRetryable(bool retryable) { mRetryable = retryable; }
    bool retryable() const { return mRetryable; }
    /// Whether a failed run is put back: the retryable flag, until the retries done exceed the maximum (-1: none).
    bool canRetry() const;
    int retriesDone() const { return mTries; }
    int maxRetries() const { return mMaxRetries; }
    void setMaxRetries(int retries) { mMaxRetries = retries; }
    /// The key of the job's record in the job database: "JOB_" and the ID.
    QString jobKey() const;
    /// Whether the job concerns the kind (`kAny` for every kind) and the photo or object GUID: each kind answers for
    /// the GUIDs that it works on. False for a kind that names none.
    virtual bool matches(KXCloudConnectJobType kind, const QString& guid) const;
    /// Takes the GUID out of the job's work; true when the work changed, and the job's record is then written again.
    /// False for a kind whose work can't lose one GUID.
    virtual bool removeGuid(const QString& guid);
    /// Whether the scheduler may merge this queued job with others of its kind: its aggregatable flag, and with a
    /// retry limit only until its first retry.
    virtual bool canAggregate() const;
    void setAggregatable(bool aggregatable) { mAggregatable = aggregatable; }
    bool isAggregatableJob() const { return mAggregatable; }
    /// Takes over the work of the given queued jobs: 0 when it took them over, 1056 when it refuses the merge.
    /// The base takes nothing over; a kind that the scheduler merges gives its own.
    virtual int aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs);

    /// The job's record. An empty object is never stored: such a job doesn't survive a restart.
    virtual QJsonObject toJson() const;
    /// Reads a record: the ID, priority and kind (0 when missing), the dependencies and groups it lists, and the
    /// retries done when it has them. An override reads the base keys first, then what its `toJson` adds.
    virtual void fromJson(const QJsonObject& record);
    /// A job of the kind's class with ID 0, or null for a kind that no class serves. The controller's `createJob`
    /// gives it its ID.
    static KXCloudConnectControllerJob* create(KXCloudConnectJobType kind, KXCloudConnectController* controller);

    /// While the controller is paused, only jobs with this flag start.
    void setRunsWhilePaused(bool runs) { mRunsWhilePaused = runs; }
    bool runsWhilePaused() const { return mRunsWhilePaused; }
    /// Milliseconds that a job waits in the queue before it starts, so that like jobs gather and merge.
    void setWaitTime(int milliseconds) { mWaitMs = milliseconds; }
    int waitTime() const { return mWaitMs; }
    /// While an exclusive job runs, no other starts; it starts only when none runs.
    bool isExclusive() const { return mExclusive; }
    /// A job that moves files to or from the storage; the scheduler caps how many run at once.
    bool isStorageJob() const { return mStorage; }
    /// A job that renders through the preview service; the scheduler caps how many run at once.
    bool isPreviewServiceJob() const { return mPreviewService; }
    void setPreviewServiceJob(bool uses) { mPreviewService = uses; }
    /// Whether a stored record of the job is queued again at the next start.
    bool isPersistent() const { return mPersistent; }
    void setPersistent(bool persistent) { mPersistent = persistent; }
    /// Times the scheduler passed the job over because its wait time had not passed. Guarded by the queue lock.
    qint64 skipCount() const { return mSkipCount; }
    /// A job without this flag is left to finish by job deletions and by shutdown.
    bool isCancellable() const { return mCancellable; }
    __KXProgress* progress() const { return mProgress.get(); }
    KXCloudConnectController* controller() const { return mController; }
    /// The job's log settings: what the controller had when it last started the job; nothing is logged before that.
    const KXQtLog::LogParams& logParams() const { return mLogParams; }

protected:
    friend class KXCloudConnectController;

    KXCloudConnectController* const mController;
    KXCloudConnect* const mFacade; ///< The controller's; none without a controller.
    int mId = 0;                   ///< Given by the controller's `createJob` or read from the record.
    KXCloudConnectJobType mKind;
    /// Copied in by the controller's `startJob`, before the pool runs the job.
    KXQtLog::LogParams mLogParams;
    int mPriority = 10;
    int mTries = 0; ///< Retries done: raised each time a failed run is put back.
    std::atomic<int> mResult = kKXNoError;
    int mMaxRetries = -1;
    bool mRetryable = false;
    bool mRunsWhilePaused = false;
    bool mStorage = false;
    bool mPreviewService = false;
    bool mAggregatable = true;
    bool mPersistent = true;
    std::atomic<bool> mCancellable = true;
    bool mExclusive = false;
    int mWaitMs = 100;
    qint64 mSkipCount = 0;
    qint64 mQueuedAt = 0; ///< Milliseconds on the controller's clock.
    /// Guards the dependency and group sets. Taken after the controller's locks, never while one is taken.
    mutable std::mutex mJobLock;
    std::set<int> mDependencies; // Guarded by `mJobLock`.
    std::set<int> mGroups;       // Guarded by `mJobLock`.
    std::atomic<bool> mCancelled = false;
    std::atomic<bool> mRunning = false;
    KXSharedPtrC<__KXProgress> mProgress;
};

/// Runs the sync jobs: a priority queue that the controller's own thread (`run`) drains onto a pool. Each scheduling
/// pass starts at most one job, within the running-job limit and the caps on storage and preview-service jobs; like
/// jobs are merged first. Failed jobs are retried with a growing wait, longer after a 429; a job whose record is stored
/// comes back after a restart. Lock order: `mQueueMutex`, then a job's own locks; jobs run without it, and completion
/// callbacks and job-finished listeners are called without any controller lock.
///
/// Reference-counted: the facade holds the one reference, stops the controller and then releases it. A started
/// controller whose last reference goes without its stop stops first, so no thread outlives it; the last reference
/// must not go on the controller's own thread or on a pool thread, which the stop waits for.
class KXCloudConnectController : public CBaseCore, public QThread, public KXCloudConnectJobKinds {
public:
    static constexpr int kPriorityHigh = 100;
    static constexpr int kPriorityObjects = 60;
    static constexpr int kPriorityDefault = 50;
    /// Editable proxies, after the previews of the same photos.
    static constexpr int kPriorityProxy = 40;
    /// The running-job limit at construction; `setDefaultThreadLimits` sets it from the processors.
    static constexpr int kMaxRunning = 3;
    static constexpr int kPreviewServiceJobCap = 2;
    /// The storage job cap outside turbo publish mode; turbo mode doubles it.
    static constexpr int kStorageJobCapBase = 5;
    /// The longest sleep of the run loop between scheduling passes.
    static constexpr int kSchedulerWaitMs = 20;
    /// How often the scheduler asks whether the network is up.
    static constexpr int kNetworkCheckIntervalMs = 500;
    static constexpr int kSkipReportIntervalMs = 30000;
    /// A merge collects at most this many jobs.
    static constexpr int kMaxAggregated = 1000;
    /// Synchronous downloads, which a caller waits for.
    static constexpr int kPrioritySyncDownload = 70;
    /// Background preview downloads into the sync image cache.
    static constexpr int kPriorityPreviewDownload = 10;
    /// Batches of preview records.
    static constexpr int kPriorityPreviewData = 10;

    using DataCallback = std::function<void(const QString& guid, int fileKind, const QByteArray& bytes, int code)>;
    using PreviewDataEntry = KXCloudConnectService::KXCloudConnectDataForPreview;

    /// Starts nothing. The catalog (may be null) is borrowed and must outlive the controller's run.
    KXCloudConnectController(KXExploreService* catalog, KXCloudConnect* facade);
    ~KXCloudConnectController() override;

    /// Reloads the unhandled changes that the last run left, keeps new job IDs past the stored jobs', takes the
    /// process's settings service, listens to the catalog's and the settings service's buses and starts the
    /// controller's thread. Returns 0.
    int initialize();
    /// The body of the controller's thread: waits for the facade's login, then queues the start-up reconcile, loads
    /// the stored jobs and schedules until the stop, whose last pass turns the pending changes into stored jobs.
    void run() override;
    /// The network check's last answer, read again every 500 ms while the scheduler runs.
    bool networkUp() const { return mNetworkUp; }
    /// Stops taking jobs, cancels and waits for the running ones; their records stay for the next start. Returns
    /// once the controller's thread and its pool have ended, with 0. Never from the controller's own threads.
    int shutdown();
    /// Queues the persistent jobs that the last run left in the job database, without the dependencies on jobs that
    /// weren't stored, and starts the job IDs past theirs. 1002 without a job database. Caller holds `mQueueMutex`.
    int loadJobs();
    /// Writes every queued persistent job to the job database. Caller holds `mQueueMutex`.
    int saveJobs();

    /// Inserts the job, taking over the caller's reference: a job of the default priority goes to the end, any other
    /// behind the jobs of equal or higher priority from its farthest queued dependency on. With `save` its record
    /// goes into the job database (a failure is logged and keeps the job queued). Caller holds `mQueueMutex`.
    void addJob(KXCloudConnectControllerJob* job, bool save);
    /// Whether the job's dependencies let it start: none runs, and none is queued without having finished. Caller
    /// holds `mQueueMutex`.
    bool jobReady(const KXCloudConnectControllerJob* job) const;
    /// Whether jobs may start: the network is up and the server has not refused this client as outdated. A lost
    /// session is no reason to hold them: the next request of a job renews it, and nothing else would.
    bool canStartJobs() const;
    /// Logs the job's dependencies that are neither finished, queued nor running. Caller holds `mQueueMutex`.
    void logMissingDependencies(const KXCloudConnectControllerJob* job) const;
    /// One scheduling pass: merges like jobs or starts the first queued job that passes the checks; true when it
    /// started one. Takes `mQueueMutex` itself.
    bool scheduleJobs();
    /// Merges the ready queued jobs of the kind into a new job, handed out with a reference; `count` jobs were taken.
    /// Nothing changes with fewer than two. Caller holds `mQueueMutex`.
    int aggregateQueuedJobs(KXCloudConnectJobType kind, int& count, KXCloudConnectControllerJob*& job);
    /// Hands the job to the pool, taking over a reference; a job in no queue may be started so too.
    void startJob(KXCloudConnectControllerJob* job);
    /// Whether the job's kind is one that the scheduler merges.
    static bool isAggregatable(const KXCloudConnectControllerJob* job);
    /// Sets the running-job limit, the pool and the caps from the number of processors.
    void setDefaultThreadLimits();
    /// A publish begins (true) or ends (false): while one runs, catalog and settings changes wait.
    void setPublishInProgress(bool started);
    int publishInProgressCount() const { return mPublishInProgress; }
    int maxRunningJobs() const { return mMaxRunning; }
    int storageJobCap() const { return mStorageJobCap; }
    int previewServiceJobCap() const { return mPreviewServiceJobCap; }
    int poolThreadCount() const { return mPool.maxThreadCount(); }

    /// The records of the photos: a GUID that a queued job stores already gives that job's ID in `ids`; the others go
    /// into one new job, whose ID follows. 0 when nothing had to be made.
    int queueStoreObjects(const std::vector<QString>& guids, const std::vector<int>& dependencies, bool extractMetadata,
                          bool computeBlurhash, int priority, std::vector<int>& ids);
    /// One job that sends the change messages once the dependencies have ended.
    int queueStoreMessages(const std::vector<KXCloudConnectChange>& messages, const std::vector<int>& dependencies);
    // Uploads of a photo's files: `id` is -1 first and the queued job's after. A queued preview or editable proxy
    // upload of the photo leaves it -1 and returns 0; a queued original upload gives its ID.
    int queueStorePreview(const QString& guid, bool fullUpload, int priority, const std::vector<int>& dependencies,
                          int& id);
    int queueStoreOriginalPreview(const QString& guid, int priority, const std::vector<int>& dependencies, int& id);
    int queueStoreEditableProxy(const QString& guid, int priority, const std::vector<int>& dependencies, int& id);
    int queueStoreOriginal(const QString& guid, int priority, const std::vector<int>& dependencies, int& id);
    /// The file kind that a job of an upload kind moves: 2, 8 or 16; 0 for other kinds.
    static int defaultFileKind(KXCloudConnectJobType kind);

    // Deletions and containers.
    /// One job that unlinks every GUID, taken as a settings UUID; nothing for an empty list.
    int queueDeleteSettings(const std::vector<QString>& guids);
    /// 1005 for an empty UUID.
    int queueDeletePresetCategory(const QString& uuid, int priority, int& id);
    /// Puts a container under sync with what it holds.
    int queueSync(const QString& containerGuid);

    // Planning a photo's upload: the record, the settings, the preview, and as the policies of its containers ask,
    // the editable proxy and the original, queued as one group. `dependencies` gets the IDs of the jobs queued or
    // found, for a caller whose later jobs wait for the whole upload.
    /// Object type 2 (photo) or 6 (version); any other queues nothing.
    int queuePhotoUpload(KXExploreBaseItem* item, int objectType, bool editable, bool original, bool force,
                         std::vector<int>& dependencies);
    /// A photo put into a folder or album: the flags come from its synced parent folder and albums.
    int queuePhotoUploadForContainer(const QString& photoGuid, int objectType, const QString& containerGuid,
                                     std::vector<int>& dependencies);
    int queuePhotoUploadByGuid(const QString& photoGuid, int objectType, bool force, std::vector<int>& dependencies);

    // Looking at the queue. The jobs come with a reference for the caller, or are null.
    KXCloudConnectControllerJob* findQueuedJobCopy(const std::function<bool(KXCloudConnectControllerJob*)>& accept);
    KXCloudConnectControllerJob* findQueuedJobCopy(KXCloudConnectJobType kind, const QString& guid);
    KXCloudConnectControllerJob* queuedJobCopy(int jobId);
    qint64 queuedJobCount() const;
    // Presets and categories, each as its own job; `id` is -1 first and the job's ID after. 1005 for an empty UUID.
    int queueStorePreset(const std::string& uuid, int priority, const std::vector<int>& dependencies, int& id);
    /// The record's UUID; 1005 without a record.
    int queueStorePreset(KXNDPresetWrapper* record, int priority, const std::vector<int>& dependencies, int& id);
    /// A deletion of one preset; 1005 for an empty UUID.
    int queueDeletePreset(const std::string& uuid, int priority, int& id);
    int queueStorePresetCategories(const std::string& uuid, int priority, const std::vector<int>& dependencies,
                                   int& id);
    /// Settings that belong to no photo.
    int queueStoreSettings(KXNDPresetWrapper* record, int priority, const std::vector<int>& dependencies, int& id);
    int queuePublish(const QString& guid, int policy);
    /// The photo's settings as the settings service holds them; nothing when it has none.
    int queueStoreSettings(const QString& photo, int priority, const std::vector<int>& dependencies, int& id);
    /// Settings without a plug-in ID get the configuration's default one first. 1005 without a record.
    int queueStoreSettings(const QString& photo, KXNDPresetWrapper* record, int priority,
                           const std::vector<int>& dependencies, int& id);
    /// One job that removes the records of the catalog items of the GUIDs, passing over GUIDs whose removal is queued
    /// and GUIDs without an item. A job that sends no messages is never merged.
    int queueDeleteObjects(const std::vector<QString>& guids, int priority, bool sendMessages);
    /// Stores a photo's record with the hint records of what changed: a queued job for the GUID takes the hints, else
    /// a new job is queued. `id` is the job's.
    int queueStoreObject(const QString& guid, const std::vector<KXExploreServiceChangeHint>& hints, int priority,
                         int& id);
    /// Hands hint records to a queued StoreObjects job that holds the GUID; false when it doesn't, has started or left
    /// the queue. Caller holds `mQueueMutex`.
    bool addHints(KXCloudConnectControllerJob* job, const QString& guid, bool isNew,
                  const std::vector<KXExploreServiceChangeHint>& hints);
    /// The number of jobs deleted or cancelled.
    int deleteJobs(const QString& guid, KXCloudConnectJobType kind);
    /// A queued job of the kind for the GUID, or -1.
    int findJob(KXCloudConnectJobType kind, const QString& guid) const;
    /// Whether an upload of the item's record is queued or running: this catalog's copy is then newer than the
    /// server's, and what the server says of it must not undo what that upload carries.
    bool isRecordUploadPending(const QString& guid) const;
    /// Whether a deletion of the item from the cloud is queued or running: what the server still lists of it is on
    /// its way out, and nothing may bring it back here.
    bool isRemovalPending(const QString& guid) const;
    /// Whether a deletion of the preset from the cloud is queued or running: the server's copy is on its way out.
    bool isPresetDeletionPending(const std::string& uuid) const;
    /// Whether a deletion of the preset category from the cloud is queued or running.
    bool isPresetCategoryDeletionPending(const std::string& uuid) const;

    // Removing, cancelling and grouping jobs.
    /// Cancels every running and queued job; they stay where they are.
    int cancelAllJobs();
    void markCancelled(int jobId);
    int cancelAudit();
    int cancelRunningJobsOfType(KXCloudConnectJobType kind);
    /// Cancels running pair audits and queues a new one.
    int auditSyncPairs();
    /// Deletes the queued jobs that match a GUID, and cancels the running cancellable ones; `count` counts both.
    int deleteJobs(const QStringList& guids, KXCloudConnectJobType kind, int& count);
    int deleteJobsOfType(KXCloudConnectJobType kind, int& count);
    /// Deletes queued asset downloads of extras.
    int deleteExtraAssetJobs(int& count);
    /// Takes each GUID out of the queued jobs that carry it; the jobs stay.
    int removeGuidsFromJobs(const QStringList& guids);
    /// Empties the queue; each dropped job's completion hears 1007. A dropped job that a thread is still running (a
    /// failed run that put it back) is let go once that run has returned.
    void dropQueuedJobs();
    /// Releases every queued job; their records stay.
    void clearQueue();
    /// Makes the set the group of each queued job whose ID is in it.
    void groupJobs(const std::set<int>& ids);
    bool findQueuedJob(KXCloudConnectJobType kind, const QString& guid, int& id) const;
    bool isQueueEmpty() const;
    bool isFinished(int jobId) const;
    /// The group of a queued job; empty when it has none or isn't queued.
    std::set<int> groupOf(int jobId) const;
    int runningCount() const;
    /// A queued unpublish of the container; `done` hears the container's GUID and the job's code once it has ended,
    /// failed or not, so that a caller who waits learns whether the container left the cloud.
    int queueUnpublish(const QString& guid, std::function<void(const QString& guid, int code)> done);
    /// On: as many jobs at once as the machine has processors, on a pool of one thread less, with a preview-service
    /// cap of one less and a doubled storage cap on 4 processors or more. Off: the default limits.
    void setTurboPublishMode(bool on);
    bool isTurboPublishMode() const { return mTurbo; }

    // Assets.
    struct AssetRequest {
        QString guid;
        QDateTime created;
        KXQtPath path;
        int extraType = 0;
        int assetSpace = 0;
        QString category;
        QString name;
        int assetType = 0;
    };
    // Each gives the job's ID in `id`, -1 first; none reuses a queued job.
    /// The request names the asset's GUID, which replaces a stored asset of that GUID. 1005 for an empty path.
    int queueStoreAsset(const AssetRequest& request, int priority, const std::vector<int>& dependencies, int& id);
    int queueDeleteAsset(const KXCloudConnectAsset& asset, int priority, const std::vector<int>& dependencies, int& id);
    /// `downloaded` (may be empty) hears the job's ID and code after each run of the download.
    int queueGetAsset(const QString& assetGuid, int priority, std::function<void(int jobId, int code)> downloaded,
                      int& id);
    int queueIncrementAssets(const std::vector<std::pair<QString, int>>& assets, const std::vector<int>& dependencies);
    int queueDecrementAssets(const std::vector<std::pair<QString, int>>& assets, const std::vector<int>& dependencies);
    /// One at a time unless forced.
    int queueSyncronizeAssetsJob(bool force);
    /// Drops the queued downloads of assets.
    int deleteGetAssetJobs();

    // Maintenance.
    /// Queues an audit unless one runs; without `force`, at most one an hour per audit already done.
    void queueAudit(bool force);
    /// Once per controller.
    void queueReconcile();
    int queueEstimateStorage();
    /// 1025 when one for the client is queued already.
    int queueDeleteClient(const QString& clientGuid, int priority);
    /// Asks for an audit at the next `queueAudit`, however recent the last one.
    void requestAudit() { mAuditRequested = true; }
    bool isAuditInProgress() const { return mAuditInProgress; }
    /// The kilobytes stored for the photo's preview, original preview, editable proxy and original.
    int getPreviewDataSize(const QString& guid, qint64& kilobytes);
    int getPreviewDataSize(const QString& guid, int fileKind, qint64& kilobytes);

    // The status that the host's control center shows.
    void updateControlCenter();
    void statusText(IKXCloudConnectControlCenter::_Status& status) const;
    void countWaitingUploads();
    int countQueuedUploadGroups() const;
    int activeJobCount() const;
    /// The speed that a finished upload job measured, one of the last 20 that make the average upload speed.
    void recordUploadSpeed(qint64 bytesPerSecond);
    void setStorageEstimate(qint64 accountKB, qint64 clientKB);
    void setEstimatePending(bool pending) { mEstimatePending = pending; }
    void setWaitingUploadsStale() { mWaitingUploadsStale = true; }

    // Catalog and settings changes. The buses' listeners journal each change in the sync store; each turn of the run
    // loop turns them into jobs and drops their journal entries, so that a kill loses none. While a publish runs they
    // wait.
    /// The catalog listener's batch; dropped while the client isn't enrolled.
    void catalogChangesArrived(const std::vector<KXExploreServiceChange>& changes);
    /// The settings listener's batch; dropped while the client isn't enrolled.
    void settingsMessagesArrived(const std::vector<KXNDServiceMsg>& messages);
    /// Handles the journalled catalog changes; the final pass waits for a running publish. Run loop only.
    void processCatalogChanges(bool finalPass);
    void processSettingsMessages(bool finalPass);
    /// A change of local origin; collects the dependencies and change messages of the pass.
    void dispatchCatalogChange(const KXExploreServiceChange& change, std::vector<int>& dependencies,
                               std::vector<KXCloudConnectChange>& messages);
    void handleCatalogAddOrUpdate(const KXExploreServiceChange& change, bool& sendMessage,
                                  std::vector<int>& dependencies);
    void handleCatalogRemove(const KXExploreServiceChange& change, std::vector<int>& dependencies);
    /// A change of an item whose key came from the cloud.
    void handleCloudOriginChange(const KXExploreServiceChange& change);
    void handleAlbumChildRemoved(const KXExploreServiceChange& change);
    /// While pairs aren't synced, the JPEG of a RAW that left a synced folder is uploaded on its own.
    int handleRawPairMoved(const KXExploreServiceChange& change);
    /// Whether the change concerns synced content; marks an item synced that a synced folder holds.
    int shouldSyncChange(const KXExploreServiceChange& change, bool& sync);
    int shouldSyncContainer(const KXExploreKey& key, bool& sync);
    int shouldSyncPhoto(const QString& guid, int hints, bool& sync);
    /// Walks up the folders from the key to one that is synced or a cloud root.
    int isInSyncedFolder(const KXExploreKey& key, bool& found, KXCloudConnectPolicy& policy);
    /// Whether the photo of a settings message is synced: known to the sync, synced, or in a synced folder.
    bool isSettingsPhotoSynced(const QString& photo);
    // The settings messages, as journalled.
    void handlePhotoSettingsChanged(const QJsonObject& message);
    void handlePresetCategoryChanged(const QJsonObject& message);
    void handleWillRemoveSettings(const QJsonObject& message);
    void handleSettingsDropped(const QJsonObject& message);
    /// The journal's records of bus messages.
    static QJsonObject catalogChangeToJson(const KXExploreServiceChange& change);
    static KXExploreServiceChange catalogChangeFromJson(const QJsonObject& record);
    static QJsonObject settingsMessageToJson(const KXNDServiceMsg& message);

    /// A change that a bus reported, journalled in the sync store until the jobs it calls for are queued.
    void changeArrived(const QJsonObject& change);
    // The journal: one record a change under "PENDING_" and its arrival number, in the sync model's store, reached
    // through a session of the model. Any thread; 1063 while the model has no store.
    int writeJournalRecord(const QString& key, const QJsonObject& change);
    /// Drops the records of changes whose jobs are stored.
    void removeJournalRecords(const std::vector<QString>& keys);
    /// Appends the journalled changes in their arrival order.
    int readJournal(std::vector<QJsonObject>& changes);
    /// Journals the removals that the catalog made while no sync was attached, as if they had just been announced.
    void takeCatalogRemovals();
    /// Whether changes wait to be handled or are being handled.
    bool changesPending() const;

    /// A job of the kind with a new ID: 1002 for a kind outside 2 to 32, 1025 for `kDeleteFile`.
    int createJob(int kind, KXCloudConnectControllerJob*& job);
    /// `createJob` as the class that the kind makes; 1004 when the factory made another.
    template <class Job>
    int createJobOf(int kind, KXSharedPtrCpp<Job>& job);
    /// The job that the record's kind names, filled from the record; the record's ID replaces the new one.
    int createJobFromJson(const QJsonObject& record, KXCloudConnectControllerJob*& job);
    /// The last job ID given in this process.
    static int jobIdCounter();
    /// IDs given from now on are `next` or above.
    static void raiseJobIdCounter(int next);
    /// The next job ID of the process, as `createJob` gives it to the jobs it makes.
    static int drawJobId();
    static QString jobTypeToString(int kind) { return KXCloudConnectJobKinds::jobTypeToString(kind); }
    static QString fileKindToString(int kind) { return KXCloudConnectJobKinds::fileKindToString(kind); }

    // Preview records and files.
    /// One job with every entry; it waits a second for more, and queued jobs of its kind merge. `id` is -1 first and
    /// the job's after.
    int queueStorePreviewData(const std::vector<PreviewDataEntry>& entries, int& id);
    int queueDeletePreviewData(const std::vector<std::pair<QString, int>>& entries);
    /// Downloads a rendition into the sync image cache; a queued download of the same identifier serves instead, and
    /// its ID is the one given. `id` is -1 first.
    int downloadAndCachePreview(const QString& renditionId, const QString& photoGuid, int fileKind, int priority,
                                int& id);
    /// Drops the queued uploads of the photo's file of that kind and queues its deletion, unless one is queued.
    int deletePreview(const QString& guid, int fileKind, bool force);

    // Synchronous downloads: the caller's thread waits for a GetFile job at the head of the queue. Never call them
    // from the controller's own threads.
    /// A file of a photo; with a storage folder, the file named under that folder in place of the user's.
    int downloadSync(const QString& guid, int fileKind, const QString& storageFolder, bool runsWhilePaused,
                     QByteArray& bytes);
    /// A preview, decoded. Records in the facade's preview state cache whether the cloud had it.
    int downloadPreviewSync(const QString& guid, int fileKind, int priority, __KXProgress* progress, __KXImage*& image);
    /// The editable proxy as a document; none, and 0, when the cloud's is empty.
    int downloadEditablePreviewSync(const QString& guid, bool runsWhilePaused, __KXDoc*& doc);
    /// Format 10 turns GPU data loading on in the options, any other format transparency; given options keep it.
    static int bytesToDoc(const QByteArray& bytes, int format, __KXImageFormatOptions* options, __KXDoc*& doc);
    static int bytesToDoc(const QByteArray& bytes, int format, int threadCount, __KXDoc*& doc);
    /// A preview's bytes as the image of the document's first layer; the output is written only on success.
    static int bytesToImage(const QByteArray& bytes, __KXImage*& image);

    /// Hears every job that ends for good (success, cancel, or a failure that isn't retried) with its ID and code, on
    /// the thread that ran it, without a controller lock. Returns the listener's ID, ascending from 1.
    int addJobFinishedListener(std::function<void(int, int)> listener);
    /// An ID that isn't registered changes nothing.
    void removeJobFinishedListener(int id);
    /// Calls every listener in ascending ID order, from a copy of the list.
    void notifyJobFinished(int jobId, int code);
    /// Called once per run of a job, on the thread that ran it; takes over the reference of the running list.
    void jobFinished(KXCloudConnectControllerJob* job, int result);

    /// While paused, only jobs that run while paused start. With `wait`, returns once no job runs.
    void pause(bool wait = false);
    void unpause();
    int pauseCount() const { return mPauseCount; }
    /// The facade's word that its service is logged in: the scheduler waits for it before its first job.
    void setLoggedIn(bool loggedIn);
    /// Pauses, cancels every job and waits until none runs. Never from the controller's own threads.
    void cancelAndWait();
    /// Forgets every queued job with its record, and the counters.
    int reset();
    /// Holds the change passes off until `releaseChanges`, as a reset needs: a pass could read an item before the reset
    /// clears its marks and queue its jobs, or write it back, after. What arrives meanwhile waits in the journal.
    /// Returns once a pass under way has ended. Never from the controller's own threads.
    void holdChanges();
    void releaseChanges();
    /// Forgets the changes that wait for a pass, with their journal records: they tell of the state that a reset
    /// cleared.
    void forgetPendingChanges();
    /// Holds back merging while a caller refers to queued jobs by their IDs.
    void pauseQueue();
    void unpauseQueue();
    /// The process is about to stop: the controller pauses, cancels every job (their records stay for the next start)
    /// and sends no more reports; synchronous preview downloads are refused from now on.
    void hintShutdown();
    bool isShuttingDown() const { return mShuttingDown; }
    /// Whether the controller stops, or was told that the process does: a job that a cancel ends now keeps its record
    /// and runs again at the next start.
    bool setsCancelledJobsAside() const;
    /// Whether the sync server can be reached: the network is up, the facade is logged in, and the server has not
    /// refused this client as outdated.
    bool isNetworkReachable() const;
    bool isCancelled(int jobId) const;
    bool isRunning(int jobId) const;
    /// Writes the job's record again, as after a step that a retry must not repeat.
    int saveJob(const KXCloudConnectControllerJob* job);

    // Storage counters, in kilobytes of 1000 bytes: the account's and the part that this client stored.
    void incrementStorageUsed(qint64 accountKB, qint64 clientKB);
    /// A counter that would go below 0 becomes 0.
    void decrementStorageUsed(qint64 accountKB, qint64 clientKB);
    qint64 storageUsed() const { return mStorageUsed; }
    qint64 clientStorageUsed() const { return mClientStorageUsed; }
    /// Counts the catalog's photos, versions and videos in the cloud for the status report; a failed search keeps the
    /// last count. A publish or unpublish runs it at its end.
    void updatePublishedCount();
    int publishedCount() const { return mPublishedCount; }

    /// Queued and running jobs.
    int pendingCount() const;
    qint64 now() const { return mClock.elapsed(); }
    KXCloudConnect* facade() const { return mFacade; }
    KXExploreService* catalog() const { return mCatalog; }
    /// The facade copies its log settings in before `initialize`; the controller's lines, its jobs and the folder
    /// watcher read this copy.
    void setLogParams(const KXQtLog::LogParams& params) { mLog = params; }
    const KXQtLog::LogParams& logParams() const { return mLog; }

private:
    /// The tests queue jobs of their own kinds, which no queue operation makes.
    friend struct KXCloudConnectControllerTestAccess;
    class ESListener;
    class NDListener;

    void listen(KXExploreService* catalog, KXNDService* settings);
    void stopListening();
    bool isRemovedSettings(const QString& uuid);
    void addRemovedSettings(const QString& uuid);

    /// Walks the queue once for each pass, in order, deleting the jobs that the pass picks; then cancels the running
    /// cancellable jobs, once for each pass that picks them. Called with neither lock held.
    int deleteChosenJobs(const std::vector<std::function<bool(KXCloudConnectControllerJob*)>>& passes, int& count);
    /// Takes the job out of the others' dependencies, deletes its record and releases it, leaving in `result` the
    /// code of each job-database call as it is made; under `mQueueMutex`, with the caller erasing it from the queue.
    void removeQueuedJob(KXCloudConnectControllerJob* job, int& result);
    /// Queues at the head, without a stored record, for a caller that waits.
    void queueAtHead(KXCloudConnectControllerJob* job);
    /// Queues a GetFile job at the head and waits on the caller's thread until it has ended: its status and bytes,
    /// or none and 0 when it was cancelled or, with `endsOnStop`, the controller began to stop first.
    int waitForFileAtHead(KXCloudConnectGetFileJob* job, bool endsOnStop, QByteArray& bytes);
    bool isStopping() const;
    /// A DeleteSettings job for one link of a photo and its settings.
    int queueDeleteSettingsLink(const QString& photoGuid, const QString& settingsUuid);
    /// Queues the job with its record, taking a reference, unless a queued job is `like` it: that one is reused and
    /// `job` isn't queued. The look and the insertion are one step under `mQueueMutex`. `id` is -1 first, then the ID
    /// of the job queued or reused (a caller tells them apart by `job`'s own ID); 1063 once the controller stops.
    int queueUnlessLike(KXCloudConnectControllerJob* job,
                        const std::function<bool(const KXCloudConnectControllerJob&)>& like, int& id);
    /// A preset or category upload of one UUID, without reuse; 1005 for an empty UUID.
    int queueJobFor(KXCloudConnectJobType kind, const QString& uuid, int priority, const std::vector<int>& dependencies,
                    int& id);
    /// Adds the dependencies other than -1, gives the job's ID and queues it with its record, taking a reference.
    int enqueue(KXCloudConnectControllerJob* job, const std::vector<int>& dependencies, int& id);
    int queueFileJob(KXCloudConnectJobType kind, const QString& guid, int fileKind, bool fullUpload, int priority,
                     const std::vector<int>& dependencies, bool reuseGivesId, int& id);
    /// One of the four uploads of a photo's files, by its row in the table of upload kinds.
    int queueUpload(int which, const QString& guid, bool fullUpload, int priority, const std::vector<int>& dependencies,
                    int& id);
    /// One pass of the run loop over the journalled changes; the stop's last pass is `finalPass`. Run loop only.
    void processChanges(bool finalPass);
    /// The run loop's audit, once the poller has caught up and while nothing runs: once an hour per audit done, at once
    /// when one was asked for. Caller holds no lock.
    void queueIdleAudit(bool idle);
    /// The run loop's storage estimate, once the poller has caught up: an hour after the last one was stored. Caller
    /// holds no lock.
    void queueHourlyEstimate();
    /// Starts the idle time unless it runs already, while no job runs. Caller holds no lock.
    void markIdle();
    /// The run loop's statistics line, every half minute while it isn't paused.
    void logStatistics();
    /// Whether the job is queued. Caller holds `mQueueMutex`.
    bool isQueued(int jobId) const;
    /// Whether an unpublish with a waiting caller may be queued: not stopping, or in a pass of the run loop over the
    /// journalled changes (the stop's last one, or one that the stop overtook). Caller holds `mQueueMutex`.
    bool acceptsJobs() const { return !mStopping || mChangePass; }
    /// New job IDs start past the stored jobs' and their groups', before those are loaded.
    void reserveStoredJobIds();
    /// Waits for the facade's login; false when the controller stops first.
    bool waitForLogin();
    /// Reads the network check into `mNetworkUp`, logging when the network went away.
    void checkNetwork();
    /// The stop's last pass over the pending changes: the jobs it makes are stored for the next start.
    void finalChangePass();
    /// Drops the references of the jobs that ended or were dropped, each once no thread is in its run. Run loop, the
    /// queue's drop, and shutdown once the pool is done.
    void releaseFinishedJobs();

    KXCloudConnect* const mFacade;
    KXQtLog::LogParams mLog; ///< Level 0 and flags 1 until the facade copies its own in.
    QElapsedTimer mClock;
    mutable std::mutex mQueueMutex;
    mutable std::condition_variable mChanged;
    std::vector<KXCloudConnectControllerJob*> mQueued;    // Each holds a reference. Guarded by `mQueueMutex`.
    std::map<int, KXCloudConnectControllerJob*> mRunning; // Each holds a reference. Guarded by `mQueueMutex`.
    bool mStopping = false;                               // Guarded by `mQueueMutex`.
    bool mChangePass = false; ///< The run loop's change pass may queue while stopping. Guarded by `mQueueMutex`.
    std::atomic<bool> mNetworkUp = true;
    std::atomic<int> mStoredIdLimit = 0; ///< The highest ID that the last run's stored jobs and groups use.
    /// How far `initialize` moved the job ID counter to pass the stored IDs, which the load takes back out of it.
    std::atomic<int> mReservedIds = 0;
    std::set<int> mCancelledIds; // Guarded by `mQueueMutex`.
    std::atomic<int> mPauseCount = 0;
    std::atomic<bool> mLoggedIn = false;
    std::atomic<int> mQueueHoldCount = 0;
    std::atomic<bool> mShuttingDown = false;
    std::atomic<bool> mShutDown = false; ///< Set once `shutdown` has returned; a second call does nothing.
    bool mStarted = false;               ///< Set by `initialize` as it starts the thread.
    std::atomic<qint64> mStorageUsed = 0;
    std::atomic<qint64> mClientStorageUsed = 0;
    std::atomic<int> mPublishedCount = 0;
    std::atomic<bool> mEstimateKnown = false;
    std::atomic<bool> mEstimatePending = false;
    std::atomic<bool> mAuditInProgress = false;
    std::atomic<int> mAuditJobId = -1;
    std::atomic<int> mWaitingUploads = 0;
    std::atomic<bool> mWaitingUploadsStale = true;
    std::atomic<qint64> mAverageUploadSpeed = 0; ///< Bytes a second; written under `mUploadSpeedMutex`.
    static constexpr size_t kUploadSpeedSamples = 20;
    /// Upload speed samples are dropped after ten minutes without one.
    static constexpr qint64 kUploadSpeedResetMs = 600000;
    static constexpr qint64 kStatisticsIntervalMs = 30000;
    static constexpr qint64 kMaintenanceHourMs = 3600 * 1000;
    std::mutex mUploadSpeedMutex;
    std::deque<qint64> mUploadSpeeds; // Bytes a second, the newest last. Guarded by `mUploadSpeedMutex`.
    QElapsedTimer mUploadSpeedTimer;  // Guarded by `mUploadSpeedMutex`.
    std::atomic<int> mCompletedSinceStatistics = 0;
    std::atomic<int> mFailedJobs = 0;
    std::atomic<int> mCompletedSinceReport = 0;
    /// On `mClock`, from the first turn of the run loop that found no job running and the controller unpaused; -1
    /// from a job's start. Written under `mQueueMutex`.
    std::atomic<qint64> mIdleSince = -1;
    std::set<int> mFinishedIds; // Guarded by `mQueueMutex`.
    std::atomic<bool> mTurbo = false;
    std::atomic<bool> mReconcileQueued = false;
    std::atomic<bool> mSyncronizeAssetsPending = false;
    std::atomic<bool> mAuditRequested = false;
    std::atomic<int> mAuditsDone = 0;
    std::atomic<qint64> mLastAudit = 0;     ///< On `mClock`.
    std::atomic<qint64> mLastEstimate = -1; ///< On `mClock`, when the last estimate was stored; -1 before one.
    std::atomic<int> mMaxRunning = kMaxRunning;
    std::atomic<int> mStorageJobCap = kStorageJobCapBase;
    std::atomic<int> mPreviewServiceJobCap = kPreviewServiceJobCap;
    std::atomic<int> mRunningStorageJobs = 0;
    std::atomic<int> mRunningPreviewServiceJobs = 0;
    std::atomic<int> mRunningDownloads = 0;
    std::atomic<bool> mAggregateJobs = true; ///< The configuration's merge switch, read at initialisation.
    int mSkipped = 0;                        // Guarded by `mQueueMutex`.
    QElapsedTimer mSkipReport;               // Guarded by `mQueueMutex`.
    std::atomic<int> mPublishInProgress = 0;
    std::mutex mPublishMutex;
    std::condition_variable mPublishDone; ///< Woken when the publish count reaches 0; waited on with `mPublishMutex`.
    std::mutex mReleaseMutex;
    std::vector<KXCloudConnectControllerJob*> mReleaseList; // Each holds a reference. Guarded by `mReleaseMutex`.
    std::mutex mListenerMutex;
    std::map<int, std::function<void(int, int)>> mJobListeners; // Guarded by `mListenerMutex`.
    int mNextListener = 0;                                      // Guarded by `mListenerMutex`.
    std::mutex mRemovedSettingsMutex;
    std::set<QString> mRemovedSettings; // Settings that went: later edits of them aren't sent. Guarded by the above.
    mutable std::mutex mPendingMutex;
    std::atomic<int> mChangesInHand = 0; ///< Change-handling passes under way; shutdown waits for none.
    std::atomic<int> mChangesHeld = 0;   ///< Raised by `holdChanges`.
    std::vector<std::pair<QString, QJsonObject>> mPending; // Record key and change. Guarded by `mPendingMutex`.
    std::atomic<qint64> mNextPending = 0;
    KXExploreService* mCatalog = nullptr;  // Borrowed; lives longer than the controller's run.
    KXSharedPtrCpp<KXNDService> mSettings; // The process's settings service, from `initialize` to `shutdown`.
    KXSharedPtrCpp<KXCloudConnectFolderWatcher> mFolderWatcher; // Used on the scheduler's thread only.
    KXSharedPtrCpp<KXCloudConnectJobDB> mJobDB; // The facade's job database, held from `initialize` to `shutdown`.
    KXSharedPtrCpp<ESListener> mCatalogListener;
    KXSharedPtrCpp<NDListener> mSettingsListener;
    QThreadPool mPool;
};

template <class Job>
int KXCloudConnectController::createJobOf(int kind, KXSharedPtrCpp<Job>& job)
{
    KXCloudConnectControllerJob* raw = nullptr;
    if (const int error = createJob(kind, raw); error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    job = KXDynamicCast<Job>(KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw));
    return job ? kKXNoError : KX_LOGGED(kKXErrMemory);
}
