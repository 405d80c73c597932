#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveManager.h"
#include "Common/KXCoreML/Store/KXCoreMLModelCache.h"

#include <condition_variable>
#include <mutex>
#include <thread>
#include <unordered_map>

class KXConfig;

/// Runs local model evaluations of the whole process on one worker thread, by priority and then in queue order.
/// Any thread may queue and cancel; `scheduleJobSync` and `shutdown` must not be called on the worker.
class KXCoreMLInferenceService {
public:
    static KXCoreMLInferenceService& sharedInstance();

    /// Starts the worker. When the process's main thread ends the process, the service shuts down there, before any
    /// static object is destroyed.
    int startup(__KXProduct* product, bool useProductBundle);
    int initialize(__KXProduct* product, bool useProductBundle);
    /// Final: later jobs are refused with `kKXErrCancelled`.
    int shutdown();

    int scheduleJob(const KXCoreMLInferenceJob& job);
    int scheduleJob(const KXCoreMLInferenceJob& job, uint64_t& jobID);
    /// Queues the job and waits for its status. The job must not carry a done callback.
    int scheduleJobSync(const KXCoreMLInferenceJob& job);
    void scheduleJobPreload(const KXCoreMLInferenceJob& job);
    void scheduleJobPreload(const std::vector<KXCoreMLInferenceJob>& jobs);
    void cancelJobByID(uint64_t jobID, bool cancelRunning);
    void cancelJobsByTypeID(uint64_t jobTypeID, bool cancelRunning);
    bool canScheduleJob(const KXCoreMLInferenceJob& job) const;
    /// Whether a job scheduled now gets its answer: the worker that runs queued jobs has been started, or the service
    /// is stopping, and then refuses it at once.
    bool answersJobs() const;
    int registerArchives(__KXProduct* product);

    // Finding models by the problems that their manifests list. These work on a copy of the manifests.

    /// The newest model whose problem set the selector matches, with that set in the selectors' order.
    int latestModelIDForSelector(const KXCoreMLProblemIDSetSelector& selector,
                                 std::vector<KXCoreMLProblemID>& problemIDs, KXString& modelID) const;
    int modelIDForProblem(CFStringRef problem, int version, KXString& modelID) const;
    /// Also gives the version found.
    int latestModelIDForProblem(CFStringRef problem, int& version, KXString& modelID) const;
    /// Whether a model solves exactly this problem at this version; no device is asked.
    bool modelSupported(CFStringRef problem, int version) const;
    std::unordered_map<KXString, KXCoreMLManifest> manifests() const;
    /// One manifest per version of the problem, newest first.
    int manifestsForProblem(CFStringRef problem, std::vector<KXCoreMLManifest>& manifests) const;
    /// Called with the key, on the thread that changed the archives, whenever the models change.
    void addModelsDiscoveredCallback(std::function<void(const void* key)> callback, const void* key);
    void removeModelsDiscoveredCallback(const void* key);
    int filterComponentManagerAssets(KXComponentMgrInstallScope scope, const std::vector<KXComponentMgrAsset>& assets,
                                     std::vector<KXComponentMgrAsset>& filtered) const;
    int selectBestComponentManagerAsset(const std::vector<KXComponentMgrAsset>& assets,
                                        KXComponentMgrAsset& best) const;

    /// Validates every model on every accelerator against the CPU and writes the rows into a new "report.csv" of
    /// `reportFolder`. Runs on the calling thread; honours the progress object's cancel.
    int modelValidationReport(__KXProduct* product, __KXProgress* progress, CFURLRef examplesFolder,
                              CFURLRef reportFolder, uint64_t randomSampleCount, double absoluteTolerance,
                              double relativeTolerance);

    /// Compiles every model for every device that compiles ahead of time, one attempt at a time on a worker watched
    /// by `timeoutMS`, and writes "report.csv" and the stage log "compile_report.wal.csv" into `reportFolder`.
    int modelCompileReport(__KXProduct* product, __KXProgress* progress, CFURLRef reportFolder, uint64_t timeoutMS,
                           uint64_t maxOrphanedThreads);

    /// The archives that jobs find their models in.
    KXCoreMLArchiveManager& archiveManager() { return mArchiveManager; }

private:
    struct HeapEntry {
        uint64_t jobID = 0;
        KXCoreMLInferenceJob job;
    };
    /// Orders a max-heap: the greater priority, then the earlier job, on top.
    static bool ranksBelow(const HeapEntry& a, const HeapEntry& b);

    KXCoreMLInferenceService() = default;
    ~KXCoreMLInferenceService();

    static void loadConfig(KXConfig* config);
    void run();
    void runJob(KXCoreMLInferenceJob& job);
    void preloadJob(KXCoreMLInferenceJob& job);
    int configureParams(const KXCoreMLInferenceJob& job, KXCoreMLConfigureParams& params,
                        std::vector<std::shared_ptr<KXCoreMLDevice>>& devices) const;
    void scheduleJobPreloadNoLock(const KXCoreMLInferenceJob& job);
    void setCacheModels(bool cache);
    bool shouldLogJob(uint64_t priority) const;
    /// Checks a model out, evaluates it with the provider and checks it back in.
    int runValidation(CFStringRef modelID, const KXCoreMLConfigureParams& params,
                      const std::vector<std::shared_ptr<KXCoreMLDevice>>& devices, IKXCoreMLFeatureProvider* provider,
                      __KXProgress* progress);
    template <class Matches>
    void cancelJobs(uint64_t id, bool cancelRunning, Matches matches, bool byType);

    mutable std::mutex mMutex;
    std::condition_variable mWake;
    bool mStopping = false;    // Guarded by `mMutex`.
    bool mInitialized = false; // Guarded by `mMutex`.
    KXSharedPtrC<__KXProgress> mServiceProgress;
    std::thread mWorker;
    uint64_t mNextJobID = 1000;                     // Guarded by `mMutex`.
    std::vector<HeapEntry> mRunHeap;                // Guarded by `mMutex`.
    uint64_t mCurrentJobID = 0;                     // Guarded by `mMutex`.
    uint64_t mCurrentJobTypeID = 0;                 // Guarded by `mMutex`.
    KXSharedPtrC<__KXProgress> mCurrentJobProgress; // Guarded by `mMutex`.
    std::vector<HeapEntry> mPreloadHeap;            // Guarded by `mMutex`.
    KXCoreMLArchiveManager mArchiveManager;
    /// Reports use the model cache from their own thread, so every use of it takes `mCacheMutex`, after `mMutex`
    /// where both are held.
    std::mutex mCacheMutex;
    KXCoreMLModelCache mModelCache; // Guarded by `mCacheMutex`.
    // The settings, which a reload of the configuration replaces under `mMutex`; the worker copies what it needs.
    std::unordered_map<KXString, KXCoreMLDeviceID> mDevices;
    bool mDebugDump = false;
    bool mValidationDump = false;
    bool mAllowWinML = false;
    bool mRuntimeCache = true;
    CFURLPtr mOrtRuntimePath;
    CFURLPtr mOrtExecutionProvidersPath;
    uint64_t mLogPriority = ~uint64_t(0);
};
