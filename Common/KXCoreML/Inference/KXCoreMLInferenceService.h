#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveManager.h"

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
    int registerArchives(__KXProduct* product);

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
    template <class Matches>
    void cancelJobs(uint64_t id, bool cancelRunning, Matches matches, bool byType);

    std::mutex mMutex;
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
    KXCoreMLModelCache mModelCache;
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
