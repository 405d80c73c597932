/*
 * Describes one inference request as a copyable value: which model, which provider of data, how to
 * load the model and how to evaluate it. A client fills a job and the service works on its own
 * copy, so what the service adds there, such as the job ID, a progress object or the times,
 * doesn't show in the client's object. Settings for loading and for evaluating are kept in two
 * separate parts, and the job's shortcuts write straight into them.
 */
#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLDevice.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Foundation/CFURL.h"

#include <chrono>
#include <functional>
#include <string>

struct __KXProduct;
class IKXCoreMLFeatureProvider;
class KXCoreMLModel;

/// The settings of one evaluation, which every provider callback receives.
class KXCoreMLEvaluateParams {
public:
    uint64_t maxThreads() const { return mMaxThreads; }
    void setMaxThreads(uint64_t threads) { mMaxThreads = threads; }
    uint64_t maxBatchSize() const { return mMaxBatchSize; }
    void setMaxBatchSize(uint64_t size) { mMaxBatchSize = size; }
    uint64_t jobID() const { return mJobID; }
    void setJobID(uint64_t id) { mJobID = id; }
    bool debugDump() const { return mDebugDump; }
    void setDebugDump(bool dump) { mDebugDump = dump; }
    bool validationDump() const { return mValidationDump; }
    void setValidationDump(bool dump) { mValidationDump = dump; }

private:
    uint64_t mMaxThreads = 1;
    uint64_t mMaxBatchSize = 1;
    // scheduleJob writes the queue's number here, in its own copy, so that provider callbacks can
    // tell jobs apart. Jobs queued for preloading don't get one.
    uint64_t mJobID = 0;
    // The service turns each dump on when either the job or its own configuration asks for it, so
    // false here doesn't rule one out.
    bool mDebugDump = false;
    bool mValidationDump = false;
};

/// The settings with which a model is compiled, loaded and cached for a device.
class KXCoreMLConfigureParams {
public:
    __KXProduct* product() const { return mProduct; }
    void setProduct(__KXProduct* product) { mProduct = product; }
    const KXCoreMLDeviceID& deviceID() const { return mDeviceID; }
    void setDeviceID(const KXCoreMLDeviceID& id) { mDeviceID = id; }
    bool profile() const { return mProfile; }
    void setProfile(bool profile) { mProfile = profile; }
    CFURLRef sourceURL() const { return mSourceURL; }
    void setSourceURL(CFURLRef url) { mSourceURL = KXRetainC(url); }
    CFURLRef compiledURL() const { return mCompiledURL; }
    void setCompiledURL(CFURLRef url) { mCompiledURL = KXRetainC(url); }
    CFURLRef runtimeCacheURL() const { return mRuntimeCacheURL; }
    void setRuntimeCacheURL(CFURLRef url) { mRuntimeCacheURL = KXRetainC(url); }
    bool diagnosticLogCapture() const { return mDiagnosticLogCapture; }
    void setDiagnosticLogCapture(bool capture) { mDiagnosticLogCapture = capture; }
    bool ignoreAllowDeny() const { return mIgnoreAllowDeny; }
    void setIgnoreAllowDeny(bool ignore) { mIgnoreAllowDeny = ignore; }
    const std::string& diagnosticLogID() const { return mDiagnosticLogID; }
    void setDiagnosticLogID(const std::string& id) { mDiagnosticLogID = id; }
    CFURLRef diagnosticLogURL() const { return mDiagnosticLogURL; }
    void setDiagnosticLogURL(CFURLRef url) { mDiagnosticLogURL = KXRetainC(url); }

    /// The compiled model when there is one, else the source archive.
    CFURLRef loadURL() const { return mCompiledURL ? mCompiledURL.get() : mSourceURL.get(); }

    /// Only the device and the profiling switch tell two configurations apart.
    friend bool operator==(const KXCoreMLConfigureParams& a, const KXCoreMLConfigureParams& b)
    {
        return a.mDeviceID == b.mDeviceID && a.mProfile == b.mProfile;
    }

    /// The device that jobs naming none run on; the zero ID until the host sets one. Set it before queueing jobs.
    static KXCoreMLDeviceID defaultAccelerator();
    static void setDefaultAccelerator(const KXCoreMLDeviceID& id);

private:
    // Not retained, unlike the URLs below: the product has to stay alive for as long as this
    // object or a copy hands it out.
    __KXProduct* mProduct = nullptr;
    // While this is kKXCoreMLDeviceIDNone, the service takes the device configured for the model,
    // or else the default accelerator.
    KXCoreMLDeviceID mDeviceID;
    bool mProfile = false;
    CFURLPtr mSourceURL;
    CFURLPtr mCompiledURL;
    CFURLPtr mRuntimeCacheURL;
    bool mDiagnosticLogCapture = false;
    bool mIgnoreAllowDeny = false;
    std::string mDiagnosticLogID;
    CFURLPtr mDiagnosticLogURL;
};

/// One request to the inference service: a value that clients fill on their own thread and the service copies.
/// Copies share the model ID, the provider and the progress object.
class KXCoreMLInferenceJob {
public:
    using Clock = std::chrono::steady_clock;
    using DoneCallback = std::function<void(int status, IKXCoreMLFeatureProvider* provider)>;

    KXCoreMLInferenceJob();
    KXCoreMLInferenceJob(const KXCoreMLInferenceJob& other);
    KXCoreMLInferenceJob(KXCoreMLInferenceJob&& other) noexcept;
    KXCoreMLInferenceJob& operator=(const KXCoreMLInferenceJob& other);
    KXCoreMLInferenceJob& operator=(KXCoreMLInferenceJob&& other) noexcept;
    ~KXCoreMLInferenceJob();

    CFStringRef modelID() const { return mModelID; }
    void setModelID(CFStringRef id) { mModelID = KXRetainC(id); }
    IKXCoreMLFeatureProvider* provider() const { return mProvider; }
    void setProvider(IKXCoreMLFeatureProvider* provider);
    __KXProgress* progress() const { return mProgress; }
    // Set one to follow or cancel the job from outside: if there is none, the service makes one
    // for its queued copy, and this object doesn't get it.
    void setProgress(__KXProgress* progress) { mProgress = KXRetainC(progress); }
    const KXCoreMLConfigureParams& configParams() const { return mConfigParams; }
    // Replaces the whole configuration, the device included, so setDeviceID has to come after it.
    // setEvalParams overwrites the batch size, threads and dump flags in the same way.
    void setConfigParams(const KXCoreMLConfigureParams& params) { mConfigParams = params; }
    KXCoreMLEvaluateParams& evalParams() { return mEvalParams; }
    const KXCoreMLEvaluateParams& evalParams() const { return mEvalParams; }
    void setEvalParams(const KXCoreMLEvaluateParams& params) { mEvalParams = params; }
    const KXCoreMLDeviceID& deviceID() const { return mConfigParams.deviceID(); }
    void setDeviceID(const KXCoreMLDeviceID& id) { mConfigParams.setDeviceID(id); }
    uint64_t maxBatchSize() const { return mEvalParams.maxBatchSize(); }
    void setMaxBatchSize(uint64_t size) { mEvalParams.setMaxBatchSize(size); }
    uint64_t maxThreads() const { return mEvalParams.maxThreads(); }
    void setMaxThreads(uint64_t threads) { mEvalParams.setMaxThreads(threads); }
    bool debugDump() const { return mEvalParams.debugDump(); }
    void setDebugDump(bool dump) { mEvalParams.setDebugDump(dump); }
    bool validationDump() const { return mEvalParams.validationDump(); }
    void setValidationDump(bool dump) { mEvalParams.setValidationDump(dump); }
    uint64_t priority() const { return mPriority; }
    void setPriority(uint64_t priority) { mPriority = priority; }
    uint64_t jobTypeID() const { return mJobTypeID; }
    void setJobTypeID(uint64_t id) { mJobTypeID = id; }
    bool cancellable() const { return mCancellable; }
    void setCancellable(bool cancellable) { mCancellable = cancellable; }
    DoneCallback doneCallback() const { return mDoneCallback; }
    // Called with the job's status on the worker thread, or on the cancelling thread for a job
    // taken out of the queue. scheduleJobSync needs this slot for itself and refuses a job that
    // already has a callback.
    void setDoneCallback(DoneCallback callback) { mDoneCallback = std::move(callback); }
    Clock::time_point createTime() const { return mCreateTime; }
    Clock::time_point startTime() const { return mStartTime; }
    Clock::time_point endTime() const { return mEndTime; }

    /// A model ID that isn't empty, and a provider.
    bool valid() const;
    /// By priority alone.
    bool operator<(const KXCoreMLInferenceJob& other) const { return mPriority < other.mPriority; }

    /// Evaluates the job on a model taken from the cache.
    int run(KXCoreMLModel* model, __KXProgress* progress);

    /// A new group of jobs, for cancelling them together. Never 0.
    static uint64_t createJobTypeID();

private:
    void swap(KXCoreMLInferenceJob& other) noexcept;

    CFStringPtr mModelID;
    KXCoreMLConfigureParams mConfigParams;
    KXCoreMLEvaluateParams mEvalParams;
    // Higher runs first; the service runs jobs of equal priority in the order they were queued.
    uint64_t mPriority = 0;
    // 0 means no group, and cancelJobsByTypeID ignores that number.
    uint64_t mJobTypeID = 0;
    KXSharedPtrCpp<IKXCoreMLFeatureProvider> mProvider;
    KXSharedPtrC<__KXProgress> mProgress;
    DoneCallback mDoneCallback;
    // Matters once the service is stopping: a job still queued then is cancelled if this is true
    // and evaluated if it is false. Cancelling by ID or by group doesn't look at it.
    bool mCancellable = false;
    // Taken when the job is constructed and kept by its copies, so latency includes the time
    // before queueing: made at 0 ms, queued at 40 and started at 100 gives 100.
    Clock::time_point mCreateTime;
    // Start and end stay at the clock's origin until run sets them, which the service's log reads
    // as not started or not ended.
    Clock::time_point mStartTime;
    Clock::time_point mEndTime;
};
