#pragma once

#include "Common/KXServices/ExploreService/Sources/IKXExploreDataSource.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QRunnable>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>

class KXExploreDataSourceContext;
class KXExploreDataSourceJob;

/// What the data source's work for one folder receives.
struct KXExploreDataSourceJobParams {
    KXExploreDataSourceParams* params = nullptr;
    KXExploreDataSourceContext* context = nullptr;
    std::vector<DSClientInfo> clients;
};

using KXExploreDataSourceJobCallback = std::function<int(KXExploreDataSourceJobParams*)>;

/// The listing of one folder of an asynchronous request, run once on a thread of the job queue's pool. The pool never
/// deletes it; it lives as long as its references.
class KXExploreDataSourceJob : public QRunnable, public CBaseCore {
public:
    /// Null unless parameters, context, queue and at least one client are given.
    static KXExploreDataSourceJob* createJob(KXExploreDataSourceJobCallback callback, KXExploreDataSourceParams* params,
                                             KXExploreDataSourceContext* context,
                                             const std::vector<DSClientInfo>& clients,
                                             IKXExploreDataSourceJobQueueObserver* queue);

    bool isValid() const;
    void cancel() { mCancelled = true; }
    bool isCancelled() const { return mCancelled; }
    /// Whether the queue was told of the job's start, and so is to hear of its end as a started one.
    bool hasStarted() const { return mStarted; }
    KXExploreDataSourceContext* getContext() const { return mContext.get(); }
    KXExploreDataSourceParams* getDsParams() const { return mParams.get(); }
    IKXExploreDataSourceJobQueueObserver* getJobQueue() const { return mQueue; }
    bool isRunning() const { return false; }

    void run() override;

private:
    KXExploreDataSourceJob() = default;

    KXSharedPtrCpp<KXExploreDataSourceContext> mContext;
    KXSharedPtrCpp<KXExploreDataSourceParams> mParams;
    IKXExploreDataSourceJobQueueObserver* mQueue = nullptr;
    KXExploreDataSourceJobCallback mCallback;
    std::vector<DSClientInfo> mClients;
    std::atomic<bool> mCancelled {false};
    std::atomic<bool> mStarted {false};
};

/// Ties the jobs of one asynchronous request together: counts them and their errors, cancels them together, and
/// tells every client once, after the last job, that no more results will come.
///
/// The request stays open while its start folders are being queued (`beginQueueing` to `endQueueing`), so that it
/// ends once, also when a start folder is refused or its job ends before the next is queued.
class KXExploreDataSourceContext : public CBaseCore, public IKXExploreDataSourceJobQueueObserver {
public:
    KXExploreDataSourceContext(const std::vector<DSClientInfo>& clients, IKXExploreDsControllerForJobs* controller);
    ~KXExploreDataSourceContext() override;

    void setDsParams(KXExploreDataSourceParams* params);
    KXExploreDataSourceParams* getDsParams() const { return mParams.get(); }
    void setRootJobToken(int32_t token) { mRootJobToken = token; }
    int32_t getRootJobToken() const { return mRootJobToken; }
    void setStartTime(int64_t ms) { mStartTime = ms; }
    int64_t startTime() const { return mStartTime; }
    int getTotalJobs() const;
    int getErrors() const { return mErrors; }
    bool isCancelled() const { return mCancelled; }
    bool isFinished() const;
    void cancel();
    /// `kKXErrCancelled` once the request is cancelled. It doesn't hold the context.
    std::function<int()> progressCallback() const;

    void beginQueueing();
    /// `refused` start folders count as errors of the request. When the request is over by then, its clients hear of
    /// the end on another thread, never on the caller's.
    void endQueueing(int refused);

    void jobQueued(KXExploreDataSourceJob* job) override;
    void startJob(KXExploreDataSourceJob*) override {}
    void jobError(KXExploreDataSourceJob* job, int status) override;
    void jobFinished(KXExploreDataSourceJob* job) override;

private:
    void finish();

    std::vector<DSClientInfo> mClients;
    KXSharedPtrCpp<KXExploreDataSourceParams> mParams;
    mutable std::mutex mLock;
    std::map<int32_t, KXSharedPtrCpp<KXExploreDataSourceJob>> mJobs; // Guarded by `mLock`.
    int mTotalJobs = 0;                                              // Guarded by `mLock`.
    bool mQueueing = false;                                          // Guarded by `mLock`.
    bool mFinished = false;                                          // Guarded by `mLock`.
    std::atomic<bool> mCancelled {false};
    int32_t mRootJobToken = -1;
    std::atomic<int> mErrors {0};
    int64_t mStartTime = 0;
    KXSharedPtrCpp<IKXExploreDsControllerForJobs> mController;
};
