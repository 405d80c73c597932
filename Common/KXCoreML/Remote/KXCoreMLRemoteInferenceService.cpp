/*
 * Jobs are copied into a heap under `mMutex`, and a single worker thread, started by the first
 * scheduled job, pops and runs them. Each round of the worker fetches a token, takes the greatest
 * entry, fills in what the job lacks and runs it with the lock released, so that scheduling and
 * cancelling go on meanwhile. The result reaches the caller through the job's done callback, from
 * the worker or, for a job cancelled in the queue, from the cancelling thread. `startup` has to
 * come before the first job, because the worker reads `mAuthProvider` without a lock.
 */
#include "Common/KXCoreML/Remote/KXCoreMLRemoteInferenceService.h"

#include "Common/Config/KXConfig.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXThread.h"

#include <QUrl>

#include <algorithm>
#include <future>

namespace {

int logged(int code, int line)
{
    return KXLogEvent(code, "Common/KXCoreML/KXCoreMLRemoteInferenceService", line);
}
// A macro, so that `__LINE__` is the line of the call and not one inside `logged`.
#define KX_REMOTE_LOGGED(code) logged((code), __LINE__)

/// The bearer token goes only over an encrypted connection, or to this computer.
bool carriesTokenSafely(const QString& baseURL)
{
    const QUrl url(baseURL, QUrl::TolerantMode);
    // An empty or unparsable address has no scheme and is refused. Plain http passes for a
    // loopback host alone.
    return url.scheme() == "https" || (url.scheme() == "http" && KXHttp::isLoopback(url));
}

} // namespace

KXCoreMLRemoteInferenceService* KXCoreMLRemoteInferenceService::sharedInstance()
{
    static auto* const instance = new KXCoreMLRemoteInferenceService;
    return instance;
}

KXCoreMLRemoteInferenceService::~KXCoreMLRemoteInferenceService()
{
    // Destroying a `std::thread` that is still joinable ends the process, so the worker is joined
    // first.
    if (mWorker.joinable())
        shutdown();
}

bool KXCoreMLRemoteInferenceService::runsAfter(const Entry& a, const Entry& b)
{
    // With equal priority the lower ID is the greater entry: of jobs 1000 and 1002, 1002 runs
    // after 1000.
    if (a.job.priority() != b.job.priority())
        return a.job.priority() < b.job.priority();
    return a.jobID > b.jobID;
}

int KXCoreMLRemoteInferenceService::startup(const QString& baseURL, KXCoreMLRemoteAuthProvider* authProvider)
{
    mAuthProvider = authProvider;
    KXConfig* config = KXConfig::sharedInstance();
    // The settings are loaded before the address is set, because `setBaseInferenceURL` tests
    // against the suffix and falls back to the default address that they supply.
    loadConfig(config);
    setBaseInferenceURL(baseURL);
    const int status = config ? config->registerCallback("inference_service", loadConfig) : kKXNoError;
    return status == kKXNoError || status == kKXErrCancelled ? status : KX_REMOTE_LOGGED(status);
}

void KXCoreMLRemoteInferenceService::loadConfig(KXConfig* config)
{
    int fatal = 0;
    int retryable = 0;
    if (!config || config->valueInt("inference_service", "fatal_failure_rate", fatal) != kKXNoError)
        fatal = 0;
    if (!config || config->valueInt("inference_service", "retryable_failure_rate", retryable) != kKXNoError)
        retryable = 0;
    // Percentages: a missing setting gives 0, and 150 is clamped to 100. Both fields are atomic
    // and are written without the mutex.
    sharedInstance()->mFatalFailureRate = std::clamp(fatal, 0, 100);
    sharedInstance()->mRetryableFailureRate = std::clamp(retryable, 0, 100);

    // A missing, unreadable or blank setting gives the fallback. An empty suffix must not get
    // through, since every address ends with it.
    const auto text = [config](const char* key, const char* fallback) {
        QString value;
        if (!config || config->valueString("inference_service", key, value) != kKXNoError || value.trimmed().isEmpty())
            return QString(fallback);
        return value.trimmed();
    };
    KXCoreMLRemoteInferenceService* service = sharedInstance();
    std::lock_guard lock(service->mMutex);
    service->mDefaultBaseURL = text("remote_default_base_url", kDefaultBaseURL);
    service->mTrustedDomainSuffix = text("remote_trusted_domain_suffix", kTrustedDomainSuffix);
}

void KXCoreMLRemoteInferenceService::setBaseInferenceURL(const QString& url)
{
    std::lock_guard lock(mMutex);
    const QString& suffix = mTrustedDomainSuffix;
    // The whole text and the parsed host must both end with the suffix: the host test rejects an
    // address that has the suffix merely in its path, and the text test rejects one with a port,
    // path or slash after the host. Anything rejected is replaced by the default without an error.
    const bool trusted
        = url.endsWith(suffix) && QUrl(url, QUrl::TolerantMode).host().endsWith(suffix) && carriesTokenSafely(url);
    mBaseURL = trusted ? url : mDefaultBaseURL;
}

QString KXCoreMLRemoteInferenceService::baseInferenceURL()
{
    std::lock_guard lock(mMutex);
    return mBaseURL;
}

int KXCoreMLRemoteInferenceService::scheduleJob(const KXCoreMLRemoteInferenceJob& job)
{
    uint64_t jobID = 0;
    return scheduleJob(job, jobID);
}

int KXCoreMLRemoteInferenceService::scheduleJob(const KXCoreMLRemoteInferenceJob& job, uint64_t& jobID)
{
    if (!job.valid())
        return KX_REMOTE_LOGGED(kKXErrNoObject);
    std::lock_guard lock(mMutex);
    // A refused job's callback is not called; the returned status is all the caller gets.
    if (mStopping)
        return kKXErrCancelled;
    // Started under the lock, so two callers can't both start a worker.
    if (!mWorker.joinable())
        mWorker = std::thread([this] { run(); });
    KXCoreMLRemoteInferenceJob copy = job;
    // Cancelling works through the progress object, so a job without one is given one here.
    if (!copy.progress())
        copy.setProgress(KXProgressCreate().get());
    // A rate set on the job wins; below 1 it takes the service's. With 25 configured, a job at 0
    // gets 25 and a job at 10 keeps 10.
    if (copy.faultInjectionFatalFailureRate() < 1)
        copy.setFaultInjectionFatalFailureRate(mFatalFailureRate);
    if (copy.faultInjectionRetryableFailureRate() < 1)
        copy.setFaultInjectionRetryableFailureRate(mRetryableFailureRate);
    // IDs count up from 1000, which leaves 0 free to mean no job.
    jobID = mNextJobID++;
    mQueue.push_back({jobID, std::move(copy)});
    std::ranges::push_heap(mQueue, runsAfter);
    mWake.notify_all();
    return kKXNoError;
}

int KXCoreMLRemoteInferenceService::scheduleJobSync(const KXCoreMLRemoteInferenceJob& job)
{
    KXCoreMLRemoteInferenceJob copy = job;
    // The wait needs the done callback for itself, so a job that already has one is refused.
    if (copy.doneCallback())
        return KX_REMOTE_LOGGED(kKXErrBadData);
    // Shared, because the promise has to live as long as the callback that fulfils it and can't be
    // copied.
    auto result = std::make_shared<std::promise<int>>();
    std::future<int> done = result->get_future();
    copy.setDoneCallback([result](int status, KXCoreMLRemoteFeatureProvider*) { result->set_value(status); });
    // A job that was not queued never calls back, so waiting for it would block for good.
    if (const int status = scheduleJob(copy); status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_REMOTE_LOGGED(status);
    const int status = done.get();
    return status == kKXNoError || status == kKXErrCancelled ? status : KX_REMOTE_LOGGED(status);
}

template <class Matches>
void KXCoreMLRemoteInferenceService::cancelJobs(Matches matches, bool cancelRunning)
{
    std::vector<Entry> cancelled;
    {
        // The running job is tested and cancelled under one lock: the worker may not take the next job in between.
        std::lock_guard lock(mMutex);
        // This just flags the running job; its callback still comes from `runJob` on the worker.
        if (cancelRunning && mRunningProgress && mRunningJobID && matches(mRunningJobID, mRunningJobTypeID))
            KXProgressSetCancel(mRunningProgress.get());
        // Entries to keep move to the front, and `kept` is the range of matching ones behind them.
        // Partitioning breaks the heap order, hence the `make_heap` after the erase.
        const auto kept = std::ranges::partition(
            mQueue, [&](const Entry& entry) { return !matches(entry.jobID, entry.job.jobTypeID()); });
        std::move(kept.begin(), kept.end(), std::back_inserter(cancelled));
        mQueue.erase(kept.begin(), kept.end());
        std::ranges::make_heap(mQueue, runsAfter);
    }
    // The callbacks run after the lock is released, since one that schedules or cancels a job
    // takes `mMutex` again.
    for (Entry& entry : cancelled) {
        KXProgressSetCancel(entry.job.progress());
        if (const auto callback = entry.job.doneCallback()) {
            const std::shared_ptr<KXCoreMLRemoteFeatureProvider> provider = entry.job.provider();
            callback(kKXErrCancelled, provider.get());
        }
    }
}

void KXCoreMLRemoteInferenceService::cancelJobByID(uint64_t jobID, bool cancelRunning)
{
    // 0 is also what `mRunningJobID` holds while the worker is idle.
    if (jobID == 0)
        return;
    cancelJobs([jobID](uint64_t id, uint64_t) { return id == jobID; }, cancelRunning);
}

void KXCoreMLRemoteInferenceService::cancelJobsByTypeID(uint64_t jobTypeID, bool cancelRunning)
{
    if (jobTypeID == 0)
        return;
    cancelJobs([jobTypeID](uint64_t, uint64_t typeID) { return typeID == jobTypeID; }, cancelRunning);
}

int KXCoreMLRemoteInferenceService::fetchInlinePayloadLimits(__KXProgress* progress)
{
    QString token;
    if (mAuthProvider) {
        QJsonObject details;
        mAuthProvider->fetchAccessToken(progress, token, details);
    }
    QString baseURL;
    {
        // Address and token are copied out, so the lock is not held during the request. An empty
        // new token leaves the earlier one in use.
        std::lock_guard lock(mMutex);
        baseURL = mBaseURL;
        if (!token.isEmpty())
            mToken = token;
        token = mToken;
    }
    KXCoreMLRemoteInferenceJob::InlineLimits limits;
    int status = kKXErrNoObject;
    if (!token.isEmpty() && !carriesTokenSafely(baseURL))
        status = kKXErrBadParam;
    else if (!token.isEmpty())
        status = KXCoreMLRemoteInferenceJob::fetchInlinePayloadLimits(baseURL, token, KXHttpRetryPolicy(), nullptr,
                                                                      limits);
    if (status != kKXNoError)
        KXLogUTF8("Inference: remote limits_unavailable error=%d inline_payloads=disabled", status);
    std::lock_guard lock(mMutex);
    mLimits = std::move(limits);
    return status;
}

void KXCoreMLRemoteInferenceService::run()
{
    KXThreadSetCurrentThreadName("KXCoreMLRemoteInferenceService");
    fetchInlinePayloadLimits(nullptr);
    for (;;) {
        {
            // Stopping alone doesn't end the loop: queued jobs are still taken, so that their
            // callbacks are called.
            std::lock_guard lock(mMutex);
            if (mStopping && mQueue.empty())
                break;
        }
        QString token;
        if (mAuthProvider) {
            QJsonObject details;
            mAuthProvider->fetchAccessToken(nullptr, token, details);
        }
        std::unique_lock lock(mMutex);
        if (!token.isEmpty())
            mToken = token;
        // The queue may have been emptied by a cancel while the token was being fetched without
        // the lock.
        if (mQueue.empty()) {
            if (!mStopping) {
                mRunningJobID = 0;
                mRunningJobTypeID = 0;
                mRunningProgress.reset();
                // Checked under the lock that scheduling takes, so no job is missed between the check and the wait.
                mWake.wait(lock, [this] { return mStopping || !mQueue.empty(); });
            }
            // After a wait the loop starts over, so the token is fetched anew before the job is
            // taken.
            continue;
        }
        std::ranges::pop_heap(mQueue, runsAfter);
        Entry entry = std::move(mQueue.back());
        mQueue.pop_back();
        mRunningJobID = entry.jobID;
        mRunningJobTypeID = entry.job.jobTypeID();
        mRunningProgress = KXRetainC(entry.job.progress());
        // During shutdown a cancellable job is flagged here, and `runJob` then reports it as
        // cancelled without running it; others run to their end.
        if (mStopping && entry.job.cancellable())
            KXProgressSetCancel(entry.job.progress());
        if (entry.job.inferenceBaseURL().isEmpty())
            entry.job.setInferenceBaseURL(mBaseURL);
        // A negative limit becomes 0; a problem without an entry leaves the job's own value.
        if (const auto limit = mLimits.find(entry.job.problem()); limit != mLimits.end())
            entry.job.setInlineCreateBodyMaxBytes(std::max<int64_t>(limit->second, 0));
        lock.unlock();
        runJob(entry.job);
    }
    std::lock_guard lock(mMutex);
    mRunningJobID = 0;
    mRunningJobTypeID = 0;
    mRunningProgress.reset();
    mQueue.clear();
}

void KXCoreMLRemoteInferenceService::runJob(KXCoreMLRemoteInferenceJob& job)
{
    const auto callback = job.doneCallback();
    // Stands when the job was cancelled before its turn.
    int status = kKXErrCancelled;
    if (!KXProgressCheckCancel(job.progress())) {
        QString token;
        {
            std::lock_guard lock(mMutex);
            token = mToken;
        }
        // A job may bring its own address, which `setBaseInferenceURL` has not tested.
        if (!carriesTokenSafely(job.inferenceBaseURL())) {
            KXLogUTF8("Inference: remote refusing to send the token over an unencrypted connection");
            status = KX_REMOTE_LOGGED(kKXErrBadParam);
        } else {
            job.setToken(token);
            status = job.run(job.progress());
            if (status != kKXNoError && status != kKXErrCancelled)
                KX_REMOTE_LOGGED(status);
        }
    }
    if (callback) {
        const std::shared_ptr<KXCoreMLRemoteFeatureProvider> provider = job.provider();
        callback(status, provider.get());
    }
}

int KXCoreMLRemoteInferenceService::shutdown()
{
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
        mWake.notify_all();
    }
    // Waits for the running job and the rest of the queue, so it must not be called from a
    // callback on the worker. Without any job there is no thread to join.
    if (mWorker.joinable())
        mWorker.join();
    // Cleared after the join, because the worker uses the provider up to its end.
    mAuthProvider = nullptr;
    return kKXNoError;
}
