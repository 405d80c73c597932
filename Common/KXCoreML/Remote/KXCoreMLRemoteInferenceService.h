#pragma once

#include "Common/KXCoreML/Remote/KXCoreMLRemoteInferenceJob.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class KXConfig;

/// The host's source of credentials for the remote inference service.
class KXCoreMLRemoteAuthProvider {
public:
    KXCoreMLRemoteAuthProvider() = default;
    KXCoreMLRemoteAuthProvider(const KXCoreMLRemoteAuthProvider&) = default;
    KXCoreMLRemoteAuthProvider& operator=(const KXCoreMLRemoteAuthProvider&) = default;
    virtual ~KXCoreMLRemoteAuthProvider() = default;

    /// A question to the host about the signed-in account, which fills in the text and the details that it has; the
    /// library asks nothing of it itself.
    virtual bool query(QString& text, QJsonObject& details) = 0;
    /// Fills in the bearer token, or leaves it empty when there is none.
    virtual int fetchAccessToken(__KXProgress* progress, QString& token, QJsonObject& details) = 0;
};

/// The process's queue of remote inference jobs: they run one at a time on a worker thread of its own, by priority and
/// then in the order scheduled, each with the current bearer token. The worker starts with the first job.
class KXCoreMLRemoteInferenceService {
public:
    /// The address of the production service and the domain that a configured address must lie in, where the settings
    /// "remote_default_base_url" and "remote_trusted_domain_suffix" of the inference service give none.
    static constexpr const char* kDefaultBaseURL = "https://inference.kxphotocore.com";
    static constexpr const char* kTrustedDomainSuffix = ".kxphotocore.com";

    static KXCoreMLRemoteInferenceService* sharedInstance();
    /// Reads the inference service's settings; `startup` also registers it for their changes.
    static void loadConfig(KXConfig* config);

    int startup(const QString& baseURL, KXCoreMLRemoteAuthProvider* authProvider);
    /// Final: the queue is drained and later scheduling is refused.
    int shutdown();

    void setBaseInferenceURL(const QString& url);
    QString baseInferenceURL();

    int scheduleJob(const KXCoreMLRemoteInferenceJob& job, uint64_t& jobID);
    int scheduleJob(const KXCoreMLRemoteInferenceJob& job);
    /// Waits for the job's result; never call it on the worker thread.
    int scheduleJobSync(const KXCoreMLRemoteInferenceJob& job);
    void cancelJobByID(uint64_t jobID, bool cancelRunning);
    void cancelJobsByTypeID(uint64_t jobTypeID, bool cancelRunning);

private:
    struct Entry {
        uint64_t jobID;
        KXCoreMLRemoteInferenceJob job;
    };

    KXCoreMLRemoteInferenceService() = default;
    ~KXCoreMLRemoteInferenceService();

    /// The heap order: the entry that runs next is the greatest.
    static bool runsAfter(const Entry& a, const Entry& b);
    void run();
    void runJob(KXCoreMLRemoteInferenceJob& job);
    int fetchInlinePayloadLimits(__KXProgress* progress);
    /// Cancels the queued jobs, and with `cancelRunning` the running one, for which `matches(jobID, jobTypeID)` holds.
    template <class Matches>
    void cancelJobs(Matches matches, bool cancelRunning);

    std::thread mWorker;
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mStopping = false;                              // Guarded by `mMutex`.
    uint64_t mNextJobID = 1000;                          // Guarded by `mMutex`.
    std::vector<Entry> mQueue;                           // Guarded by `mMutex`; a heap by `runsAfter`.
    uint64_t mRunningJobID = 0;                          // Guarded by `mMutex`.
    uint64_t mRunningJobTypeID = 0;                      // Guarded by `mMutex`.
    KXSharedPtrC<__KXProgress> mRunningProgress;         // Guarded by `mMutex`.
    QString mBaseURL;                                    // Guarded by `mMutex`.
    QString mDefaultBaseURL = kDefaultBaseURL;           // Guarded by `mMutex`.
    QString mTrustedDomainSuffix = kTrustedDomainSuffix; // Guarded by `mMutex`.
    KXCoreMLRemoteAuthProvider* mAuthProvider = nullptr; // Written only while no worker runs.
    std::atomic<int> mFatalFailureRate = 0;
    std::atomic<int> mRetryableFailureRate = 0;
    QString mToken;                                   // Guarded by `mMutex`; written on the worker.
    KXCoreMLRemoteInferenceJob::InlineLimits mLimits; // Guarded by `mMutex`.
};
