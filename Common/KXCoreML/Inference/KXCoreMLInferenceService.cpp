/*
 * Runs queued inference jobs one at a time on a single worker thread. Clients push copies of their
 * jobs onto a heap; the worker pops the highest, picks devices, checks a model out of the cache,
 * evaluates it, checks it back in and reports the status. A second heap holds models to load
 * ahead, taken up when no job waits. mMutex guards the heaps, the settings and the current job,
 * mCacheMutex the model cache; where both are held, mMutex is taken first. startup has to precede
 * jobs that a caller waits for, and shutdown lets the worker answer what it accepted.
 */
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"

#include "Common/Config/KXConfig.h"
#include "Common/Config/KXConfigItemInferenceDevice.h"
#include "Common/KXCoreML/Inference/KXCoreMLDeviceManager.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXThread.h"

#include <algorithm>
#include <future>

namespace {

constexpr const char* kBundle = "inference_service";
/// Jobs at or above this priority are never logged.
constexpr uint64_t kUnloggedPriority = 200000;
// The longest the idle worker sleeps before it prunes the cache and refreshes the backend policy
// again.
constexpr auto kIdleWait = std::chrono::seconds(30);

// Null for a setting that is empty or only spaces; otherwise the caller owns the URL.
CFURLPtr folderSetting(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return nullptr;
    return KXAdoptC(KXFileMgrCreateFileSystemRepresentation(CFString::make(trimmed).get(), true));
}

int64_t milliseconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

} // namespace

KXCoreMLInferenceService& KXCoreMLInferenceService::sharedInstance()
{
    static KXCoreMLInferenceService instance;
    return instance;
}

// Destroying a std::thread that is still joinable ends the process, so a worker that was not
// stopped is stopped and joined first.
KXCoreMLInferenceService::~KXCoreMLInferenceService()
{
    if (mWorker.joinable())
        shutdown();
}

// Order for a max-heap: the highest priority is popped first, and among equals the lowest ID,
// which was queued first. Entries of priority and ID (5, 7), (5, 8) and (9, 9) leave in the order
// of IDs 9, 7, 8.
bool KXCoreMLInferenceService::ranksBelow(const HeapEntry& a, const HeapEntry& b)
{
    if (a.job.priority() != b.job.priority())
        return a.job.priority() < b.job.priority();
    return a.jobID > b.jobID;
}

// Serves the first load and, as a registered callback, later changes too, so it replaces the
// settings under mMutex while jobs may be running.
void KXCoreMLInferenceService::loadConfig(KXConfig* config)
{
    if (!config)
        return;
    KXCoreMLInferenceService& service = sharedInstance();
    const auto* devices = dynamic_cast<const KXConfigItemInferenceDevice*>(config->configItem(kBundle, "devices"));
    bool cacheModels = true;
    if (const int status = config->valueBool(kBundle, "cache_models", cacheModels); status != kKXNoError) {
        KX_LOGGED(status);
        return;
    }
    service.setCacheModels(cacheModels);
    if (devices) {
        std::lock_guard lock(service.mMutex);
        service.mDevices = devices->value();
    }

    // Read into locals first: if one of these reads fails, none of the settings below changes,
    // though the cache switch and the device map are already applied.
    int logPriority = 0;
    bool debugDump = false;
    bool validationDump = false;
    bool allowWinML = false;
    bool runtimeCache = false;
    if (KX_LOGGED(config->valueInt(kBundle, "log_priority", logPriority)) != kKXNoError
        || KX_LOGGED(config->valueBool(kBundle, "debug_dump", debugDump)) != kKXNoError
        || KX_LOGGED(config->valueBool(kBundle, "validation_dump", validationDump)) != kKXNoError
        || KX_LOGGED(config->valueBool(kBundle, "allow_winml", allowWinML)) != kKXNoError
        || KX_LOGGED(config->valueBool(kBundle, "enable_runtime_cache", runtimeCache)) != kKXNoError)
        return;
    QString runtimePath;
    QString providersPath;
    config->valueString(kBundle, "ort_runtime_path", runtimePath);
    config->valueString(kBundle, "ort_execution_providers_path", providersPath);

    std::lock_guard lock(service.mMutex);
    // Sign-extended, so that a negative setting logs no job.
    service.mLogPriority = uint64_t(int64_t(logPriority));
    service.mDebugDump = debugDump;
    service.mValidationDump = validationDump;
    service.mAllowWinML = allowWinML;
    service.mRuntimeCache = runtimeCache;
    service.mOrtRuntimePath = folderSetting(runtimePath);
    service.mOrtExecutionProvidersPath = folderSetting(providersPath);
}

// A call after a success does nothing; after a failure the flag stays unset and the next call
// tries again.
int KXCoreMLInferenceService::initialize(__KXProduct* product, bool useProductBundle)
{
    {
        std::lock_guard lock(mMutex);
        if (mInitialized)
            return kKXNoError;
    }
    KXConfig* config = KXConfig::sharedInstance();
    loadConfig(config);
    if (config)
        config->registerCallback(kBundle, loadConfig);

    KXCoreMLDeviceManagerParams params;
    params.product = product;
    params.useProductBundle = useProductBundle;
    {
        // Copied under the lock, since the callback registered above may replace these settings.
        std::lock_guard lock(mMutex);
        params.allowWinML = mAllowWinML;
        params.enableRuntimeCache = mRuntimeCache;
        params.ortRuntimePath = mOrtRuntimePath;
        params.ortExecutionProvidersPath = mOrtExecutionProvidersPath;
    }
    KX_TRY(KXCoreMLDeviceManager::sharedInstance().initialize(params));

    // The configuration was read before the devices were known, so its choices of devices are kept until now; from
    // here on a choice of a device that this machine no longer has is dropped, also when the file is read again.
    const auto exists = [](const KXCoreMLDeviceID& id) { return KXCoreMLDeviceManager::sharedInstance().exists(id); };
    KXConfigItemInferenceDevice::setDeviceCheck(exists);
    if (auto* devices
        = config ? dynamic_cast<KXConfigItemInferenceDevice*>(config->configItem(kBundle, "devices")) : nullptr) {
        // Names are gathered first because setDeviceForModel alters the choices that this loop
        // walks through.
        std::vector<KXString> gone;
        for (const auto& [model, device] : devices->value()) {
            if (!exists(device))
                gone.push_back(model);
        }
        for (const KXString& model : gone)
            devices->setDeviceForModel(model.toCFString(), {});
        // Brings the remaining choices into mDevices, the copy that configureParams reads.
        loadConfig(config);
    }

    std::lock_guard lock(mMutex);
    mInitialized = true;
    return kKXNoError;
}

// The worker starts last, since it uses the service's progress object and the archives. A failure
// before that leaves no worker running.
int KXCoreMLInferenceService::startup(__KXProduct* product, bool useProductBundle)
{
    if (mWorker.joinable())
        return kKXNoError;
    KX_TRY(initialize(product, useProductBundle));
    mServiceProgress = KXProgressCreate();
    KX_TRY(registerArchives(product));
    mWorker = std::thread([this] {
        KXThreadSetCurrentThreadName("KXCoreMLInferenceService");
        run();
    });
    // The worker lets the runtime's sessions and environment go as it ends. At exit the statics go in the reverse order
    // of their making, and the runtime's own, made as the first sessions opened, and the device manager go before this
    // service: its destructor would end the worker in a runtime already torn down, while the worker and the sessions'
    // threads still ran. So the main thread's end stops the service, before any static is destroyed.
    static std::once_flag registered;
    std::call_once(registered, [] { KXProcessRunAtMainThreadExit([] { sharedInstance().shutdown(); }); });
    return kKXNoError;
}

// Returns once the worker has gone through the jobs already accepted. It must not be called on the
// worker itself, as from a provider or done callback, because the thread would then join itself.
int KXCoreMLInferenceService::shutdown()
{
    {
        std::lock_guard lock(mMutex);
        if (!mStopping) {
            // The worker hands this object to model loading and to the policy refresh, which is
            // how the stop reaches them.
            KXProgressSetCancel(mServiceProgress);
            mStopping = true;
            mWake.notify_all();
        }
    }
    // Joined without the lock, which the worker needs for its last steps.
    if (mWorker.joinable())
        mWorker.join();
    return kKXNoError;
}

int KXCoreMLInferenceService::registerArchives(__KXProduct* product)
{
    return KX_LOGGED(mArchiveManager.registerArchives(product));
}

// Takes the locks in the same order as run, mMutex and then mCacheMutex; the reverse could
// deadlock with the worker.
void KXCoreMLInferenceService::setCacheModels(bool cache)
{
    std::lock_guard lock(mMutex);
    std::lock_guard cacheLock(mCacheMutex);
    mModelCache.setCacheModels(cache);
}

// Callers hold mMutex, which guards mLogPriority. With a log_priority of 100, priorities 100 to
// 199999 are logged; -1 becomes the largest uint64_t, above the cap, so none is.
bool KXCoreMLInferenceService::shouldLogJob(uint64_t priority) const
{
    return priority < kUnloggedPriority && priority >= mLogPriority;
}

int KXCoreMLInferenceService::scheduleJob(const KXCoreMLInferenceJob& job)
{
    uint64_t jobID = 0;
    return scheduleJob(job, jobID);
}

int KXCoreMLInferenceService::scheduleJob(const KXCoreMLInferenceJob& job, uint64_t& jobID)
{
    std::lock_guard lock(mMutex);
    // Tested under the same lock as the push: the worker leaves when it sees the stop and an empty
    // heap, so no job can slip in after that.
    if (mStopping)
        return kKXErrCancelled;
    KX_REQUIRE(job.valid(), kKXErrNoObject);
    HeapEntry entry {mNextJobID++, job};
    // cancelJobs reaches a running job through its progress object, so each queued job needs one.
    if (!entry.job.progress())
        entry.job.setProgress(KXProgressCreate().get());
    entry.job.evalParams().setJobID(entry.jobID);
    // Handed out while the lock is held, so the caller has the ID before the worker can start the
    // job.
    jobID = entry.jobID;
    mRunHeap.push_back(std::move(entry));
    std::ranges::push_heap(mRunHeap, ranksBelow);
    mWake.notify_all();
    return kKXNoError;
}

// Waits for the worker by way of the job's done callback, so a queued job that gets cancelled ends
// the wait with kKXErrCancelled. Never call it on the worker thread, as from a provider or done
// callback: the only thread that could answer would be the one waiting.
int KXCoreMLInferenceService::scheduleJobSync(const KXCoreMLInferenceJob& job)
{
    KXCoreMLInferenceJob copy = job;
    // Shared because a std::function has to be copyable and a std::promise is not.
    auto channel = std::make_shared<std::promise<int>>();
    std::future<int> result = channel->get_future();
    {
        std::lock_guard lock(mMutex);
        if (mStopping)
            return kKXErrCancelled;
    }
    KX_REQUIRE(!copy.doneCallback(), kKXErrBadData);
    copy.setDoneCallback([channel](int status, IKXCoreMLFeatureProvider*) { channel->set_value(status); });
    // The service may have begun to stop since the test above; scheduleJob tests again, and its
    // error returns before the wait.
    KX_TRY(scheduleJob(copy));
    return KX_LOGGED(result.get());
}

// The caller holds mMutex. Unlike scheduleJob, this neither checks the job nor writes the ID into
// its evaluation settings, and cancelJobs doesn't search this heap.
void KXCoreMLInferenceService::scheduleJobPreloadNoLock(const KXCoreMLInferenceJob& job)
{
    HeapEntry entry {mNextJobID++, job};
    if (!entry.job.progress())
        entry.job.setProgress(KXProgressCreate().get());
    mPreloadHeap.push_back(std::move(entry));
    std::ranges::push_heap(mPreloadHeap, ranksBelow);
}

void KXCoreMLInferenceService::scheduleJobPreload(const KXCoreMLInferenceJob& job)
{
    std::lock_guard lock(mMutex);
    scheduleJobPreloadNoLock(job);
    mWake.notify_all();
}

void KXCoreMLInferenceService::scheduleJobPreload(const std::vector<KXCoreMLInferenceJob>& jobs)
{
    std::lock_guard lock(mMutex);
    for (const KXCoreMLInferenceJob& job : jobs)
        scheduleJobPreloadNoLock(job);
    mWake.notify_all();
}

// Takes matching jobs out of the run heap and answers them on the calling thread. A job already
// running is only flagged, and the worker reports its end.
template <class Matches>
void KXCoreMLInferenceService::cancelJobs(uint64_t id, bool cancelRunning, Matches matches, bool byType)
{
    // 0 stands for no job and no group; as a type it would match every queued job that was given
    // none.
    if (id == 0)
        return;
    std::vector<HeapEntry> removed;
    {
        std::lock_guard lock(mMutex);
        if (cancelRunning && (byType ? mCurrentJobTypeID : mCurrentJobID) == id)
            KXProgressSetCancel(mCurrentJobProgress);
        // Entries that stay move to the front in their old order, and the returned range is the
        // part behind them, the matches: IDs 9, 4, 7 with 4 matched become 9, 7 and then 4.
        const auto kept
            = std::ranges::stable_partition(mRunHeap, [&](const HeapEntry& entry) { return !matches(entry); });
        std::move(kept.begin(), kept.end(), std::back_inserter(removed));
        mRunHeap.erase(kept.begin(), kept.end());
        // Taking entries out breaks the heap order. With nothing removed, the stable partition has
        // left it as it was.
        if (!removed.empty())
            std::ranges::make_heap(mRunHeap, ranksBelow);
    }
    // The lock is released by now, so these callbacks may themselves queue or cancel jobs.
    for (HeapEntry& entry : removed) {
        KXProgressSetCancel(entry.job.progress());
        if (IKXCoreMLFeatureProvider* provider = entry.job.provider())
            provider->didDropJob(entry.job.evalParams(), kKXErrCancelled);
        if (const auto callback = entry.job.doneCallback())
            callback(kKXErrCancelled, entry.job.provider());
    }
}

void KXCoreMLInferenceService::cancelJobByID(uint64_t jobID, bool cancelRunning)
{
    cancelJobs(
        jobID, cancelRunning, [jobID](const HeapEntry& entry) { return entry.jobID == jobID; }, false);
}

void KXCoreMLInferenceService::cancelJobsByTypeID(uint64_t jobTypeID, bool cancelRunning)
{
    cancelJobs(
        jobTypeID, cancelRunning, [jobTypeID](const HeapEntry& entry) { return entry.job.jobTypeID() == jobTypeID; },
        true);
}

// Lists the devices to try: the job's own, else the one configured for its model, else the default
// accelerator, followed by the CPU. With X configured and Y as the default, a job that names no
// device gets X and the CPU. A default of the CPU overrides any request and leaves the CPU alone
// in the list.
int KXCoreMLInferenceService::configureParams(const KXCoreMLInferenceJob& job, KXCoreMLConfigureParams& params,
                                              std::vector<std::shared_ptr<KXCoreMLDevice>>& devices) const
{
    const KXCoreMLDeviceID accelerator = KXCoreMLConfigureParams::defaultAccelerator();
    KXCoreMLDeviceID requested = job.deviceID();
    if (requested == kKXCoreMLDeviceIDNone) {
        // A reload of the configuration may replace the map at any time.
        std::lock_guard lock(mMutex);
        const auto configured = job.modelID() ? mDevices.find(KXString(job.modelID())) : mDevices.end();
        if (configured != mDevices.end())
            requested = configured->second;
    }
    if (requested == kKXCoreMLDeviceIDNone)
        requested = accelerator;
    else if (accelerator == kKXCoreMLDeviceIDCPU)
        requested = accelerator;
    std::vector<KXCoreMLDeviceID> ids {requested};
    if (!(requested == kKXCoreMLDeviceIDCPU))
        ids.push_back(kKXCoreMLDeviceIDCPU);
    params = job.configParams();
    return KX_LOGGED(KXCoreMLDeviceManager::sharedInstance().enumerateDevicesByID(ids, devices));
}

// Asks only the devices and the archives; it neither loads the model nor tells whether a worker is
// there to run the job.
bool KXCoreMLInferenceService::canScheduleJob(const KXCoreMLInferenceJob& job) const
{
    KXCoreMLConfigureParams params;
    std::vector<std::shared_ptr<KXCoreMLDevice>> devices;
    return configureParams(job, params, devices) == kKXNoError
        && mArchiveManager.hasSupportedArchive(job.modelID(), params, devices);
}

// True while stopping too, because scheduleJob then answers at once with kKXErrCancelled. Before
// startup it is false: a job would be accepted, but nothing would yet run it.
bool KXCoreMLInferenceService::answersJobs() const
{
    std::lock_guard lock(mMutex);
    return mWorker.joinable() || mStopping;
}

// Takes one entry per round and then looks at both heaps afresh, so a job queued during a preload
// runs before the next preload.
void KXCoreMLInferenceService::run()
{
    for (;;) {
        std::unique_lock lock(mMutex);
        // Accepted jobs are still worked off after the stop, since callers may be waiting for
        // their callbacks.
        if (mStopping && mRunHeap.empty())
            break;
        if (!mRunHeap.empty()) {
            std::ranges::pop_heap(mRunHeap, ranksBelow);
            HeapEntry entry = std::move(mRunHeap.back());
            mRunHeap.pop_back();
            // Set before the lock is released, so that cancelJobs finds the job either in the heap
            // or here.
            mCurrentJobID = entry.jobID;
            mCurrentJobTypeID = entry.job.jobTypeID();
            mCurrentJobProgress = KXRetainC(entry.job.progress());
            // runJob drops a job flagged here and still reports it to the provider and the
            // callback; one that isn't cancellable is evaluated as usual.
            if (mStopping && entry.job.cancellable())
                KXProgressSetCancel(entry.job.progress(), true);
            lock.unlock();
            runJob(entry.job);
            continue;
        }
        if (!mPreloadHeap.empty()) {
            std::ranges::pop_heap(mPreloadHeap, ranksBelow);
            HeapEntry entry = std::move(mPreloadHeap.back());
            mPreloadHeap.pop_back();
            if (mStopping && entry.job.cancellable())
                KXProgressSetCancel(entry.job.progress(), true);
            lock.unlock();
            preloadJob(entry.job);
            continue;
        }
        if (!mStopping) {
            // With no job running, a late cancel must not match the one that has finished, and its
            // progress object can be let go.
            mCurrentJobID = mCurrentJobTypeID = 0;
            mCurrentJobProgress.reset();
            {
                std::lock_guard cacheLock(mCacheMutex);
                mModelCache.prune(0);
            }
            KXCoreMLDeviceManager::sharedInstance().refreshBackendPolicy(mServiceProgress);
            // Waking is checked against the heaps, so a job queued before the wait is never missed.
            mWake.wait_until(lock, std::chrono::steady_clock::now() + kIdleWait,
                             [this] { return mStopping || !mRunHeap.empty() || !mPreloadHeap.empty(); });
        }
    }
    {
        std::lock_guard lock(mMutex);
        mArchiveManager.removeManifestCallback(this);
        {
            std::lock_guard cacheLock(mCacheMutex);
            mModelCache.clear();
        }
        mArchiveManager.clear();
        mDevices.clear();
        mCurrentJobID = mCurrentJobTypeID = 0;
        mCurrentJobProgress.reset();
        mServiceProgress.reset();
        // What was only to be loaded ahead is dropped without a word.
        mPreloadHeap.clear();
    }
    // Comes after the cache is cleared, so that the cache holds no model any more when this is
    // called.
    KXCoreMLModel::shutdown();
}

// Every way out of the lambda below leads to the same ending: the model is checked in, the
// callback gets the status and the progress object is ended.
void KXCoreMLInferenceService::runJob(KXCoreMLInferenceJob& job)
{
    const KXCoreMLInferenceJob::DoneCallback done = job.doneCallback();
    {
        std::lock_guard lock(mMutex);
        job.setDebugDump(job.debugDump() || mDebugDump);
        job.setValidationDump(job.validationDump() || mValidationDump);
    }
    // Starts as the job's own settings, because checkinModel receives them even when the job is
    // dropped before configureParams.
    KXCoreMLConfigureParams params = job.configParams();
    std::shared_ptr<KXCoreMLModel> model;
    const int status = [&]() -> int {
        // For jobs that never reach evaluation; a failure inside job.run doesn't pass through
        // here.
        const auto drop = [&](int code) {
            if (IKXCoreMLFeatureProvider* provider = job.provider())
                provider->didDropJob(job.evalParams(), code);
            return KX_LOGGED(code);
        };
        if (job.progress()) {
            if (const int code = KXProgressDoProgress(job.progress(), kKXProgressCmdBegin); code != kKXNoError)
                return drop(code);
            if (KXProgressGetCancel(job.progress()))
                return drop(kKXErrCancelled);
        }
        std::vector<std::shared_ptr<KXCoreMLDevice>> devices;
        if (const int code = configureParams(job, params, devices); code != kKXNoError)
            return drop(code);
        // The lock covers the checkout and not the evaluation, so setCacheModels needn't wait for
        // a running evaluation to finish.
        const int code = [&] {
            std::lock_guard cacheLock(mCacheMutex);
            return mModelCache.checkoutModelCopy(mArchiveManager, job.modelID(), params, devices, job.progress(),
                                                 mServiceProgress, model);
        }();
        if (code != kKXNoError)
            return drop(code);
        return KX_LOGGED(job.run(model.get(), job.progress()));
    }();
    {
        // Also reached with a null model, when the job was dropped.
        std::lock_guard cacheLock(mCacheMutex);
        mModelCache.checkinModel(job.modelID(), params, std::move(model));
    }
    if (done)
        done(status, job.provider());
    if (job.progress())
        KXProgressDoProgress(job.progress(), kKXProgressCmdEnd);

    bool log = false;
    {
        std::lock_guard lock(mMutex);
        log = shouldLogJob(job.priority());
    }
    if (!log)
        return;
    const std::string modelID = CFStringToStdString(job.modelID());
    const int64_t count = job.provider() ? job.provider()->batchCount() : 0;
    if (status == kKXErrCancelled) {
        KXLog("Inference: Canceled model=%s count=%d", modelID.c_str(), int(count));
        return;
    }
    // A job that never started, or never ended, has no time of that kind: it counts as 0, not as the distance from
    // the clock's origin.
    const bool started = job.startTime() != KXCoreMLInferenceJob::Clock::time_point();
    const bool ended = started && job.endTime() != KXCoreMLInferenceJob::Clock::time_point();
    // Created at 0 ms, started at 12 and ended at 62 gives latency 12, eval 50 and total 62. Each
    // is cut to whole milliseconds by itself, so latency and eval can add up to one less than the
    // total.
    const int64_t latency = started ? milliseconds(job.startTime() - job.createTime()) : 0;
    const int64_t eval = ended ? milliseconds(job.endTime() - job.startTime()) : 0;
    const int64_t total = ended ? milliseconds(job.endTime() - job.createTime()) : 0;
    // Below 2 there is no share per item to show, and the test keeps a count of 0 out of the
    // division. With count 4 and eval 202, each is 50.
    if (count < 2)
        KXLog("Inference: Running model=%s count=%d latency=%dms eval=%dms total=%dms", modelID.c_str(), int(count),
              int(latency), int(eval), int(total));
    else
        KXLog("Inference: Running model=%s count=%d latency=%dms eval=%dms each=%dms total=%dms", modelID.c_str(),
              int(count), int(latency), int(eval), int(eval / count), int(total));
}

// Goes through the same checkout as runJob but evaluates nothing, and hands the model straight
// back to the cache. Errors are only logged: neither the provider nor a done callback hears of
// them.
void KXCoreMLInferenceService::preloadJob(KXCoreMLInferenceJob& job)
{
    KXCoreMLConfigureParams params = job.configParams();
    std::shared_ptr<KXCoreMLModel> model;
    if (!job.progress() || !KXProgressGetCancel(job.progress())) {
        std::vector<std::shared_ptr<KXCoreMLDevice>> devices;
        if (KX_LOGGED(configureParams(job, params, devices)) == kKXNoError) {
            std::lock_guard cacheLock(mCacheMutex);
            KX_LOGGED(mModelCache.checkoutModelCopy(mArchiveManager, job.modelID(), params, devices, nullptr,
                                                    mServiceProgress, model));
        }
    }
    std::lock_guard cacheLock(mCacheMutex);
    mModelCache.checkinModel(job.modelID(), params, std::move(model));
}
