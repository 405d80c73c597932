#pragma once

#include "Common/KXServices/PreviewService/IKXPreviewSvcBadFileProvider.h"
#include "Common/KXServices/PreviewService/IPreviewSvcDiskCacheProvider.h"
#include "Common/KXServices/PreviewService/IPreviewSvcMetadataTools.h"
#include "Common/KXServices/PreviewService/KXPreviewSubscription.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcEntry.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcFSMMemento.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcJobFastQueue.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcState.h"
#include "Common/Utilities/KXQtLog.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFBase.h"

#include <QElapsedTimer>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QRecursiveMutex>
#include <QSet>
#include <QString>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class KXConfig;
class KXPreviewSvcFSM;
class KXPreviewSvcFSMEngine;
class KXPreviewSvcParams;
class KXPreviewSvcRunnable;
struct __KXDoc;

/// The preview service: thumbnails and previews of photos, made by jobs on its own fast job queue, kept in the
/// image caches on disk and handed to their clients. A process-wide singleton that the host creates with
/// `instance`, starts with `initialize` and ends with `shutdown`; any thread may call it.
///
/// Jobs are queued with `queueJob`; each finished job is completed on the pool thread that ran it: its results go
/// into the disk caches, the photo's catalog item hears how the file read, and its record's done callback is called.
/// Each photo asked for through `getPreviewCopy` has an entry in the memory cache, which takes the images its jobs
/// make. A request without flags of its own lets the photo's state machine, read from "PreviewSvc.json", decide
/// what to do; the engine then moves the photo on through the machine's states as their jobs complete.
class KXPreviewSvc : public QObject, public IPreviewSvcFSMExecutor {
    Q_OBJECT

public:
    /// One finished job, as the performance log lists it.
    struct KXPreviewSvcPerfRecord {
        int client = 0;
        int priority = 0;
        int flags = 0;
        int time = 0;
        int visible = 0;
        int latency = 0;
        bool cacheHit = false;
        bool ndeSettings = false;
        QString requester;
    };

    /// The job-table record of an entry with a job on the queue.
    struct KXPreviewSvcJobRecord {
        int client = 0;
        int jobID = 0;
        int priority = 0;
    };

    /// Empty before the first call after a shutdown; creates the service on first use otherwise.
    static std::shared_ptr<KXPreviewSvc> instance();
    static bool isShutdown() { return sShutdown.load(); }
    static void loadConfig(KXConfig* config);
    /// Stops the queue and the engine, and drops the singleton for the rest of the process.
    static void shutdown();

    KXPreviewSvc();
    ~KXPreviewSvc() override;

    /// Starts the queue and the engine; the status is the engine's start.
    int initialize(CFStringRef productName, const QString& defaultColorProfile);
    int shutdownByClient(int client);
    bool isServiceBusy() const;

    int nextPreviewSvcClientId() { return ++mClientIdCounter; }
    int getFSMClientID() const { return mFSMClientID; }
    void setClientConfig(int client, const KXPreviewSvcClientConfig& config);
    void setFSMConfig(const KXPreviewSvcClientConfig& config);
    void setMaxThreadsForClient(int client, int maximum);
    void setMaxThreadsForFSM(int maximum);
    void setFSMReconfigureFunc(KXPreviewSvcClientState::Reconfigure reconfigure);

    // Each pause is matched by one resume. None waits for running work.
    int pause();
    int resume();
    int pauseByClient(int client);
    int resumeByClient(int client);
    int pauseFSM();
    int resumeFSM();

    void setMetadataTools(IPreviewSvcMetadataTools* tools);
    IPreviewSvcMetadataTools* metadataTools() const { return mMetadataTools.get(); }
    void setPreflightDiskCacheProvider(IPreviewSvcDiskCacheProvider* provider) { mDiskCacheProvider = provider; }
    IPreviewSvcDiskCacheProvider* diskCacheProvider() const { return mDiskCacheProvider; }
    void setBadFilesProvider(IKXPreviewSvcBadFileProvider* provider) { mBadFilesProvider = provider; }
    void setPreferredNDESettingsKey(const std::string& key) { mPreferredNDESettingsKey = key; }
    void setMagicPreviewSize(const _KXSize& size) { mMagicPreviewSize = size; }
    _KXSize detailPreviewSize() const { return mDetailPreviewSize; }
    void setApplyPreset(bool apply);
    void setDebugLogging(int level, int flags);
    static void setFSMLogging(int level, int flags);
    static KXQtLog::LogParams& fsmLogParams();
    KXPreviewSvcFSMEngine* getFSMEngine() const { return mFSMEngine.get(); }
    KXPreviewSvcJobFastQueue* jobQueue() const { return mJobQueue.get(); }

    /// Builds and queues the job of a state's instructions for a memento's photo; on the engine's thread.
    int execute(KXPreviewSvcFSMMemento* memento, KXPreviewSvcFSMInstructions* instructions) override;
    /// Whether the queue holds the job, waiting or running; under the job-table lock, so that a job being handed to
    /// the queue is seen together with its record.
    bool jobActive(int jobID) const;

    /// Queues a job that belongs to no entry; the record's job ID says whether the queue took it.
    int queueJob(KXPreviewSvcParams* params);
    /// The photo's entry, found or made, with a reference for the caller; queues the job when one is needed and
    /// says so in the record's `queued`.
    KXPreviewSvcEntry* getPreviewCopy(KXPreviewSvcParams* params);
    /// Queues the job for a known entry.
    int queueJob(KXPreviewSvcEntry* entry, KXPreviewSvcParams* params, bool& queued);
    /// The cache key of a request: the catalog key's identifier, or else the path.
    static std::string cacheKeyOf(KXPreviewSvcParams* params);
    /// Moves the cached entries whose machine has the one strategy to the machine of the other.
    int changeFSM(const QString& fromStrategy, const QString& toStrategy, bool invalidate);
    /// Sends the photo's mementos back to the start of their machines.
    int resetFSM(const KXExploreKey& key);
    /// Sets the cache priority of the photos' entries back to 0.
    int removePreviewSvcCacheHints(const std::vector<KXExploreKey>& keys);
    KXPreviewSvcFSM* getStateMachine(const QString& extension, const QString& strategy) const;
    KXPreviewSvcFSM* getStateMachine(const QString& name) const;

    /// The cached entry of a catalog key, with a reference for the caller, or null.
    KXSharedPtrCpp<KXPreviewSvcEntry> checkCacheCopy(const std::string& key);

    // The memory cache of entries
    static std::string makePrimaryKey(const KXQtPath& path, const KXExploreKey& key);
    /// Each counts one use, and comes with a reference for the caller.
    KXPreviewSvcEntry* checkCacheCopy(const KXExploreKey& key);
    KXPreviewSvcEntry* checkCacheCopy(const KXQtPath& path);
    /// Finds or makes the photo's entry.
    KXPreviewSvcEntry* makeCacheCopy(const KXQtPath& path, const KXExploreKey& key);
    uint64_t calculateMemoryCacheSizeKB();
    uint64_t actualMemoryCacheSizeKB() const { return mMemoryCacheSizeKB; }
    int getMemoryCacheCount() const { return int(mMemoryCache.size()); }
    uint64_t memoryCacheMaxSize() const { return mMemoryCacheMaxSizeKB; }
    void setMemoryCacheMaxSize(uint64_t kb) { mMemoryCacheMaxSizeKB = kb; }
    /// Removes every entry but those of the paths to keep.
    void emptyMemoryCache(const std::vector<KXQtPath>& keep);
    /// Drops the images of the photo's entry; the entry stays.
    void invalidatePreview(const KXExploreKey& key);
    int removePreview(const KXExploreKey& key);
    /// Moves an entry to a new key and path; one that held the new key already leaves the cache.
    void rekey(const KXExploreKey& oldKey, const KXQtPath& newPath, const KXExploreKey& newKey);
    void setExclusionList(const std::vector<KXQtPath>& paths);
    void removeExclusion(const KXQtPath& path);
    /// Trims the cache to its budget, sparing the entry of the path.
    int reduceMemoryCacheSize(const KXQtPath& spared);

    // Priorities, cancellation and counts
    int rebalancePriorities();
    int setJobPriority(const KXExploreKey& key, int client, int priority);
    int setJobPriority(int jobID, int priority);
    int setPriorityByCallback(int client, const std::function<bool(KXPreviewSvcParams*, int&)>& callback);
    /// Lowers, never raises, the client's jobs to the priority.
    int setPriorityByClientID(int client, int priority);
    int reorderJobsByKey(const std::vector<KXExploreKey>& keys);
    int cancelJob(int jobID, bool waitForRunning = false);
    /// `closeEntry` leaves the entry cancelled, so that nothing is queued for it until its state is set again.
    int cancelJobByKey(const KXExploreKey& key, bool closeEntry, bool waitForRunning);
    int cancelJobByPath(const KXQtPath& path, bool closeEntry, bool waitForRunning);
    int cancelJobByClientID(int client, const KXQtPath& path);
    int clearProcessing();
    void clearProcessingByClient(int client);
    void clearProcessingByClient(int client, const std::vector<KXExploreKey>& keep);
    int countQueuedTasks() const { return mJobQueue ? mJobQueue->countQueuedTasks() : 0; }
    int countRunningTasks() const { return mJobQueue ? mJobQueue->countRunningTasks() : 0; }
    int getNumQueuedJobs() const { return mJobQueue ? mJobQueue->taskCount() : 0; }
    int getNumQueuedJobsByClient(int client) const { return mJobQueue ? mJobQueue->taskCountByClient(client) : 0; }
    int getJobCountForKey(const KXExploreKey& key) const { return mJobQueue ? mJobQueue->getJobCountForKey(key) : 0; }

    /// A finished job, handed over by the queue on the job's thread.
    void onPreviewDataAvailable(KXPreviewSvcRunnable* runnable);

    /// Results of the client's jobs, delivered on the receiver's thread. A client ID of -1 draws a new one.
    KXPreviewSubscription subscribe(QObject* receiver, const std::string& key,
                                    KXPreviewSubscriptionState::Callback callback, KXPreviewDeliveryScope scope,
                                    int clientID = -1);
    /// The same, delivered on the thread that finished the job.
    KXPreviewSubscription subscribeInline(const std::string& key, KXPreviewSubscriptionState::Callback callback,
                                          KXPreviewDeliveryScope scope, int clientID = -1);

    // Diagnostics
    void logPerformance(int client, int priority, int flags, int time, int visible, int latency, bool cacheHit,
                        bool ndeSettings, const QString& requester);
    /// The performance CSV; 1003 when the file can't be written, 0 with nothing to write.
    int writePerformanceDataToLog(KXQtPath& path);
    QString showCachePriorities(int detail);
    void dumpQueuedTasks();
    KXQtPath performanceLogPath() const { return mPerfLogPath; }

    static QString getNameForPreviewState(KXPreviewSvcState state);
    /// The names of the set job flags, joined with ", ".
    static QString getNameFromPreviewFlags(int flags);
    bool isFinalState(KXPreviewSvcState state) const;

public slots:
    void onLoggingTimer();

protected:
    /// Cancels the entry's job, if it has one waiting or running.
    int cancelJobByEntry(KXPreviewSvcEntry* entry);
    void jobDoneLogging(KXPreviewSvcEntry* entry, KXPreviewSvcRunnable* runnable, int priority);
    void logForQueuedJob(KXPreviewSvcEntry* entry, KXPreviewSvcParams* params);
    bool isValidStateToQueueJob(KXPreviewSvcState state) const;
    /// Puts an entry whose job was cancelled or dropped back to rest.
    void setEntryStateToNotProcessing(KXPreviewSvcEntry* entry);
    int createJobQueue();
    void terminateFSMEngine();
    int queueJobImpl(KXPreviewSvcEntry* entry, KXPreviewSvcParams* params);
    int changePriority(KXPreviewSvcEntry* entry, KXPreviewSvcParams* params, bool& changed);
    static bool highestPriority(int priority) { return priority >= 120; }
    KXPreviewSvcEntry* entryFromJobIDNoLock(int jobID);
    bool getClientName(int client, QString& name);
    /// The service's side of a cancelled job: its record goes, its entry rests, its mementos wait for no job.
    void forgetJobNoLock(int jobID);
    KXPreviewSvcEntry* checkMemoryCache(const KXExploreKey& key);
    KXPreviewSvcEntry* checkMemoryCache(const KXQtPath& path);
    int deleteEntry(KXPreviewSvcEntry* entry);
    void reduceFromList(const QList<KXPreviewSvcEntry*>& entries, uint64_t& sizeKB, int& removed,
                        const std::function<void(KXPreviewSvcEntry*, uint64_t&, int&)>& pass);
    void adjustMemoryCacheSizeKBNoLock(int64_t change);
    void updateParamsFromInstructions(KXPreviewSvcParams* params, KXPreviewSvcFSMInstructions* instructions);
    /// A finished job: its entry's state, its results kept, its clients and callback told, the state machine moved on.
    /// A cancelled entry out of the job table: closed, or back to not processing with its mementos' jobs forgotten.
    void forgetCancelledEntry(KXPreviewSvcEntry* entry, bool closeEntry);
    void loadJobDone(KXPreviewSvcRunnable* runnable, KXPreviewSvcEntry* entry);
    // The steps of `loadJobDone`; `entry` is null when the job doesn't cache its results.
    /// A failed job's entry and catalog photo; the error to report (an unreadable file reported as such).
    int noteFailedJob(KXPreviewSvcRunnable* runnable, KXPreviewSvcEntry* entry, int error, bool& continueProcessing);
    /// A successful job's document into the catalog, its results into the disk caches and the entry.
    int keepJobResults(KXPreviewSvcRunnable* runnable, KXPreviewSvcEntry* entry, bool& continueProcessing);
    /// The camera orientation and the catalog photo's metadata from the job's document, its orientation mended.
    void updatePhotoFromJobDocument(KXPreviewSvcRunnable* runnable, KXPreviewSvcEntry* entry, __KXDoc* doc);
    /// The job's timings logged, its result sent to the subscribers, its entry's pictures let go, its callback called.
    void reportJobDone(KXPreviewSvcRunnable* runnable, KXPreviewSvcEntry* entry, bool succeeded, bool failed,
                       int error);
    /// A job that gave no preview: the thumbnails its flags asked for don't exist.
    static void noteMissingThumbnails(KXPreviewSvcEntry* entry, int flags);
    /// Lets go of the pictures an entry holds in memory: the original, its document, the composite, the best preview
    /// (each with its mips) and both thumbnails.
    static void releaseEntryImages(KXPreviewSvcEntry* entry);
    /// A finished job's step of the photo's state machine: its state complete, and on a failure back to the last state
    /// (or none) with the error counted; then the engine moves the memento on.
    void advanceStateMachine(KXPreviewSvcFSMMemento* memento, KXPreviewSvcRunnable* runnable,
                             KXPreviewSvcEntry* jobEntry, int error);
    void updatePhotoEntry(const QString& guid, int status, __KXDoc* doc, bool cacheHit, bool& continueProcessing);
    std::shared_ptr<KXPreviewSubscriptionState> makeSubscriptionState(const std::string& key,
                                                                      KXPreviewSubscriptionState::Callback callback,
                                                                      KXPreviewDeliveryScope scope, int clientID);
    void registerSubscription(const std::shared_ptr<KXPreviewSubscriptionState>& state);
    void pruneClosedSubscriptions(const std::unique_lock<std::mutex>& lock);
    void dispatchToSubscriptions(const QSet<int>& clients, const KXPreviewResult& result, bool failed);
    static KXPreviewResult makeResult(KXPreviewSvcParams* params, KXPreviewSvcRunnable* runnable, int status);
    static int fixOrientation(__KXDoc* doc, KXMetaDataOrientation from, KXMetaDataOrientation to);
    static void populateMissingMetaData(__KXDoc* doc);

private:
    friend struct KXPreviewSvcTestAccess;

    bool acceptingWork() const { return !sShutdown.load(); }
    void logLine(int level, const QString& text) const;

    static std::atomic<bool> sShutdown;
    static bool sLogPerformance;
    static bool sReadFromDiskCache;
    static std::shared_ptr<KXPreviewSvc> sInstance; ///< Guarded by `sInstanceMutex`.
    static QMutex sInstanceMutex;

    std::unique_ptr<KXPreviewSvcJobFastQueue> mJobQueue;
    KXSharedPtrCpp<IPreviewSvcMetadataTools> mMetadataTools;
    QTimer mLoggingReportTimer;
    _KXSize mDetailPreviewSize {0, 0};
    _KXSize mMagicPreviewSize {0, 0};
    KXQtLog::LogParams mLogParams;
    IPreviewSvcDiskCacheProvider* mDiskCacheProvider = nullptr;
    std::atomic<int> mClientIdCounter {0};
    int mFSMClientID = -1;
    IKXPreviewSvcBadFileProvider* mBadFilesProvider = nullptr;
    std::string mPreferredNDESettingsKey;
    KXSharedPtrCpp<KXPreviewSvcFSMEngine> mFSMEngine;
    std::unique_ptr<QThread> mFSMThread;
    QString mDefaultColorProfile;
    KXQtPath mPerfLogPath;
    QMap<std::string, KXPreviewSvcEntry*> mMemoryCache; ///< Each holds the cache's reference; guarded by `mCacheLock`.
    QRecursiveMutex mCacheLock;
    uint64_t mMemoryCacheSizeKB = 0;    ///< Written under `mCacheLock`.
    uint64_t mMemoryCacheMaxSizeKB = 0; ///< 0: never trimmed.
    QElapsedTimer mLastTrim;
    std::set<KXQtPath> mExclusions; ///< Guarded by `mExclusionLock`.
    QMutex mExclusionLock;
    QMap<KXPreviewSvcEntry*, KXPreviewSvcJobRecord> mJobTable; ///< Guarded by `mJobTableMutex`.
    mutable QMutex mJobTableMutex;
    QList<KXPreviewSvcPerfRecord> mPerfRecords; ///< Guarded by `mPerfLock`; only added to.
    QMutex mPerfLock;
    std::vector<std::weak_ptr<KXPreviewSubscriptionState>> mSubscriptions; ///< Guarded by `mSubscriptionMutex`.
    std::mutex mSubscriptionMutex;
};
