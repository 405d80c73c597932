#pragma once

#include "Common/KXCoreML/Features/KXCoreMLRemoteBlobStore.h"
#include "Common/KXCoreML/Features/KXCoreMLRemoteFeatureProvider.h"
#include "Common/Remote/Http/KXHttpRetryPolicy.h"
#include "Platform/Core/KXProgress.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

struct __KXProgress;
class KXHttp;
class KXHttpRetryIterator;

/// One request to the remote inference service: the provider builds the payload, `run` creates the remote job,
/// uploads its input content, starts it, polls it to a final state, downloads the output content and hands the final
/// record back to the provider. A value type; `run` blocks its thread for the whole exchange.
class KXCoreMLRemoteInferenceJob {
public:
    using DoneCallback = std::function<void(int status, KXCoreMLRemoteFeatureProvider* provider)>;
    using InlineLimits = std::unordered_map<std::string, int64_t>;

    KXCoreMLRemoteInferenceJob();
    KXCoreMLRemoteInferenceJob(const KXCoreMLRemoteInferenceJob& other);
    KXCoreMLRemoteInferenceJob& operator=(const KXCoreMLRemoteInferenceJob& other);
    KXCoreMLRemoteInferenceJob(KXCoreMLRemoteInferenceJob&& other) noexcept;
    KXCoreMLRemoteInferenceJob& operator=(KXCoreMLRemoteInferenceJob&& other) noexcept;
    ~KXCoreMLRemoteInferenceJob();

    /// 1000, 1001, ... across the process; one per family of jobs that is cancelled together.
    static uint64_t createJobTypeID();
    /// A provider and a problem; the token is set by the service.
    bool valid() const { return mProvider && !mProblem.empty(); }
    bool operator<(const KXCoreMLRemoteInferenceJob& other) const { return mPriority < other.mPriority; }

    int run(__KXProgress* progress);

    /// The largest create body into which each problem's input content may be inlined, as the service reports it.
    static int fetchInlinePayloadLimits(const QString& baseURL, const QString& token, const KXHttpRetryPolicy& policy,
                                        __KXProgress* progress, InlineLimits& limits);
    /// The service's endpoint `path` below the base URL's path.
    static QUrl endpointURL(const QString& baseURL, const QString& path);
    /// Milliseconds since 1970 of an ISO 8601 time; one without a zone is UTC.
    static bool parseServerJobTimestamp(const QString& text, int64_t& milliseconds);

    const std::string& problem() const { return mProblem; }
    void setProblem(const std::string& problem) { mProblem = problem; }
    std::shared_ptr<KXCoreMLRemoteFeatureProvider> provider() { return mProvider; }
    void setProvider(const std::shared_ptr<KXCoreMLRemoteFeatureProvider>& provider) { mProvider = provider; }
    QString inferenceBaseURL() { return mInferenceBaseURL; }
    void setInferenceBaseURL(const QString& url) { mInferenceBaseURL = url; }
    int64_t inlineCreateBodyMaxBytes() const { return mInlineCreateBodyMaxBytes; }
    void setInlineCreateBodyMaxBytes(int64_t bytes) { mInlineCreateBodyMaxBytes = std::max<int64_t>(bytes, 0); }
    KXHttpRetryPolicy retryPolicy() { return mRetryPolicy; }
    void setRetryPolicy(const KXHttpRetryPolicy& policy) { mRetryPolicy = policy; }
    KXHttpRetryPolicy pollRetryPolicy() { return mPollRetryPolicy; }
    void setPollRetryPolicy(const KXHttpRetryPolicy& policy) { mPollRetryPolicy = policy; }
    int pollIntervalMS() const { return mPollRetryPolicy.initialBackoffMS(); }
    void setPollIntervalMS(int milliseconds) { mPollRetryPolicy.setInitialBackoffMS(milliseconds); }
    uint64_t priority() const { return mPriority; }
    void setPriority(uint64_t priority) { mPriority = priority; }
    uint64_t jobTypeID() const { return mJobTypeID; }
    void setJobTypeID(uint64_t id) { mJobTypeID = id; }
    __KXProgress* progress() const { return mProgress.get(); }
    void setProgress(__KXProgress* progress);
    DoneCallback doneCallback() { return mDoneCallback; }
    void setDoneCallback(DoneCallback callback) { mDoneCallback = std::move(callback); }
    bool cancellable() const { return mCancellable; }
    void setCancellable(bool cancellable) { mCancellable = cancellable; }
    void setToken(const QString& token) { mToken = token; }
    std::chrono::steady_clock::time_point createTime() const { return mCreateTime; }
    std::chrono::steady_clock::time_point startTime() const { return mStartTime; }
    std::chrono::steady_clock::time_point endTime() const { return mEndTime; }
    int faultInjectionFatalFailureRate() const { return mFatalFailureRate; }
    void setFaultInjectionFatalFailureRate(int rate) { mFatalFailureRate = std::clamp(rate, 0, 100); }
    int faultInjectionRetryableFailureRate() const { return mRetryableFailureRate; }
    void setFaultInjectionRetryableFailureRate(int rate) { mRetryableFailureRate = std::clamp(rate, 0, 100); }

private:
    friend class KXCoreMLRemoteInferenceJobTest;

    enum class Endpoint { Create, Start, Status };

    int createJob(QJsonObject& record, __KXProgress* progress);
    int uploadJob(const QJsonObject& record, __KXProgress* progress);
    int startJob(QJsonObject& record, __KXProgress* progress);
    int pollJob(QJsonObject& record, __KXProgress* progress);
    int downloadJob(const QJsonObject& record, __KXProgress* progress);
    int jobRequest(Endpoint endpoint, QJsonObject& record, __KXProgress* progress);
    /// Walk the job's inputs and outputs at any depth, sending or fetching the blob of each content object.
    int uploadInputs(const QJsonValue& value, __KXProgress* progress);
    int downloadOutputs(const QJsonValue& value, __KXProgress* progress);
    /// Sends one input's blob to where the object names.
    int uploadContent(const QJsonObject& object, __KXProgress* progress);
    /// Stores one output's blob, inline or fetched from where the object names.
    int downloadContent(const QJsonObject& object, __KXProgress* progress);
    bool maybeInlineInputContent(QJsonObject& payload, int64_t payloadBytes) const;
    void applyFaultInjection(QJsonObject& payload) const;
    QString faultInjectionSuffix() const;
    static void logServerJobTiming(const QJsonObject& record);

    std::string mProblem;
    std::shared_ptr<KXCoreMLRemoteFeatureProvider> mProvider;
    QString mInferenceBaseURL;
    int64_t mInlineCreateBodyMaxBytes = 0;
    KXHttpRetryPolicy mRetryPolicy;
    KXHttpRetryPolicy mPollRetryPolicy {2147483646, 1500, 5000, 2.0f, 0.25f, true, true};
    uint64_t mPriority = 0;
    uint64_t mJobTypeID = 0;
    KXSharedPtrC<__KXProgress> mProgress;
    DoneCallback mDoneCallback;
    bool mCancellable = false;
    std::chrono::steady_clock::time_point mCreateTime;
    std::chrono::steady_clock::time_point mStartTime;
    std::chrono::steady_clock::time_point mEndTime;
    QString mToken;
    QByteArray mRecordBytes;
    QString mRecordSignature;
    KXCoreMLRemoteBlobStore mBlobStore;
    int mFatalFailureRate = 0;
    int mRetryableFailureRate = 0;
};
