#pragma once

#include "Common/Utilities/KXQtLog.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QRunnable>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>

class KXConfig;
class KXBackgroundTaskMgr;
class IKXBackgroundTaskMgrImplementation;

/// Which of the host's widgets shows a job's progress; a hidden job's (or any other value's) shows in neither.
enum KXBackgroundTaskProgressPresentation : int {
    kKXBackgroundTaskProgressPresentationBackground = 0,
    kKXBackgroundTaskProgressPresentationOverlay = 1,
    kKXBackgroundTaskProgressPresentationHidden = 2,
};

/// One failure that a job collects while it runs; the manager only hands the list on.
struct KXBackgroundTaskProgressError {
    QString text;
    int code = 0;
};

using KXBackgroundTaskMgrCallback
    = std::function<void(IKXBackgroundTaskMgrImplementation*, int jobID, const QList<KXBackgroundTaskProgressError>&)>;

/// Describes a job: how it is scheduled, whom to tell when it ends and where its progress shows.
class KXBackgroundTaskMgrJobParams : public CBaseCore {
public:
    bool async() const { return mAsync; }
    void setAsync(bool async) { mAsync = async; }
    /// Carried for the implementation; the manager never reads it.
    int threads() const { return mThreads; }
    void setThreads(int threads) { mThreads = threads; }
    /// Larger runs first.
    int priority() const { return mPriority; }
    void setPriority(int priority) { mPriority = priority; }
    const QString& name() const { return mName; }
    void setName(const QString& name) { mName = name; }
    /// Carried for the clients; the manager never reads it.
    const QString& jobType() const { return mJobType; }
    void setJobType(const QString& jobType) { mJobType = jobType; }
    /// Called once, when the job has finished or was dropped before it ran.
    const KXBackgroundTaskMgrCallback& callback() const { return mCallback; }
    void setCallback(KXBackgroundTaskMgrCallback callback) { mCallback = std::move(callback); }
    /// The client whose limit on running jobs applies; 0 for no registered client.
    int clientID() const { return mClientID; }
    void setClientID(int clientID) { mClientID = clientID; }
    bool isCancellable() const { return mCancellable; }
    void setCancellable(bool cancellable) { mCancellable = cancellable; }
    KXBackgroundTaskProgressPresentation progressPresentation() const { return mProgressPresentation; }
    void setProgressPresentation(KXBackgroundTaskProgressPresentation presentation)
    {
        mProgressPresentation = presentation;
    }

private:
    bool mAsync = true;
    int mThreads = 1;
    int mPriority = 0;
    QString mName;
    QString mJobType;
    KXBackgroundTaskMgrCallback mCallback;
    int mClientID = 0;
    bool mCancellable = true;
    KXBackgroundTaskProgressPresentation mProgressPresentation = kKXBackgroundTaskProgressPresentationBackground;
};

struct _KXBackgroundTaskMgrClientConfig {
    int maxRunningJobs = 1;
};

/// The work of one job. A client derives its job class from this.
class IKXBackgroundTaskMgrImplementation : public CBaseCore {
public:
    /// Does the work on a pool thread; returns when done or cancelled.
    virtual void run() = 0;
    /// Asks a running `run` to stop soon. May be called from any thread.
    virtual void cancel() {}

    KXSharedPtrC<__KXProgress> mProgress;          ///< Set before `run`, titled with the job's name.
    KXSharedPtrC<__KXProgress> mSecondaryProgress; ///< Set before `run`.
    QList<KXBackgroundTaskProgressError> mErrors;  ///< Filled by `run`.
    QMutex mMutex;                                 ///< Guards `mStatusText`.
    QString mStatusText;
};

/// The host's display of running jobs.
class IKXBackgroundTaskProgressWidget : public CBaseCore {
public:
    virtual void addProgress(KXSharedPtrC<__KXProgress> progress, bool cancellable) = 0;
    virtual void removeProgress(KXSharedPtrC<__KXProgress> progress) = 0;
};

/// A queued job. The queue holds its one reference.
class KXBackgroundTaskMgrJob : public CBaseCore {
public:
    KXBackgroundTaskMgrJob(KXBackgroundTaskMgr* manager, int jobID);

    virtual QString statusText() const;

    int jobID() const { return mJobID; }
    IKXBackgroundTaskMgrImplementation* implementation() const { return mImplementation.get(); }
    KXBackgroundTaskMgrJobParams* params() const { return mParams.get(); }
    KXSharedPtrC<__KXProgress> progress() const;

    /// Runs the job on a pool thread, and is deleted by the pool.
    class TaskRunnable : public QRunnable {
    public:
        explicit TaskRunnable(KXBackgroundTaskMgrJob* job)
            : mJob(job)
        {
        }
        void run() override;

    private:
        KXBackgroundTaskMgrJob* mJob;
    };

private:
    friend class KXBackgroundTaskMgr;

    void cancel();

    KXBackgroundTaskMgr* mManager;
    int mJobID;
    KXSharedPtrCpp<IKXBackgroundTaskMgrImplementation> mImplementation;
    KXSharedPtrCpp<KXBackgroundTaskMgrJobParams> mParams;
    QElapsedTimer mTimer;
    int64_t mElapsedMs = 0;
    mutable QMutex mProgressMutex; // guards the two progress objects and the cancel mark
    KXSharedPtrC<__KXProgress> mProgress;
    KXSharedPtrC<__KXProgress> mSecondaryProgress;
    bool mCancelled = false;
};

/// Runs the long jobs of several services on a small private pool, one start at a time, by priority and within each
/// client's limit on running jobs. Create it on a thread with an event loop, `initialize` it, and `shutdown` it before
/// the services go away.
class KXBackgroundTaskMgr : public CBaseCore {
public:
    KXBackgroundTaskMgr();
    ~KXBackgroundTaskMgr() override;
    Q_DISABLE_COPY_MOVE(KXBackgroundTaskMgr)

    int initialize();
    void loadConfig(KXConfig* config);
    void makeClientID(int& outClientID);
    void setClientConfig(int clientID, const _KXBackgroundTaskMgrClientConfig& config);
    void setThreads(int threads);
    void setProggressWidget(IKXBackgroundTaskProgressWidget* widget);
    void setOverlayWidget(IKXBackgroundTaskProgressWidget* widget);

    /// Queues the job, which runs later on the pool whatever `async` says.
    int addJob(IKXBackgroundTaskMgrImplementation* implementation, KXBackgroundTaskMgrJobParams* params, int& outJobID);
    /// A waiting job is dropped and its callback called at once; a running one is asked to stop.
    int cancelJob(int jobID);
    int cancelJob(const QString& name);
    /// As `cancelJob`, and waits for a running job to leave the running list.
    int cancelAndBlock(int jobID);
    /// Waiting and running jobs.
    int runningJobs();
    /// Drops every queued job. Only while no job runs.
    void clearQueue();
    void stopTimers();
    int shutdown();

private:
    friend class KXBackgroundTaskMgrJob;

    int addAsyncJob(IKXBackgroundTaskMgrImplementation* implementation, KXBackgroundTaskMgrJobParams* params,
                    int& outJobID);
    int runSyncJob(IKXBackgroundTaskMgrImplementation* implementation, KXBackgroundTaskMgrJobParams* params,
                   int& outJobID);
    int queueJob(IKXBackgroundTaskMgrImplementation* implementation, KXBackgroundTaskMgrJobParams* params,
                 int& outJobID);
    int scheduleNextJob();
    int scheduleNextJobNoLock();
    KXBackgroundTaskMgrJob* getNextJobNoLock();
    void jobWillRun(KXBackgroundTaskMgrJob* job);
    void jobFinished(KXBackgroundTaskMgrJob* job, const QList<KXBackgroundTaskProgressError>& errors);
    /// Takes a waiting job out of the queue and finishes it; false when it runs or has already left.
    bool dropWaitingJob(KXBackgroundTaskMgrJob* job);
    /// The widget that shows a job of these parameters, if it is set.
    KXSharedPtrCpp<IKXBackgroundTaskProgressWidget> widgetForNoLock(const KXBackgroundTaskMgrJobParams* params) const;
    KXBackgroundTaskMgrJob* jobFromID(int jobID);
    KXBackgroundTaskMgrJob* jobFromIDNoLock(int jobID);
    int idFromJobName(const QString& name);
    void makeRunningJobHistogram(std::map<int, int>& histogram);
    static bool shouldShowBackgroundProgress(const KXBackgroundTaskMgrJobParams* params);
    static bool shouldShowOverlayProgress(const KXBackgroundTaskMgrJobParams* params);

    KXQtLog::LogParams mLogParams;
    QMutex mMutex;                  // also guards the two widgets
    QWaitCondition mRunningChanged; // with mMutex: a job has left mRunning
    QList<KXBackgroundTaskMgrJob*> mQueue;
    std::atomic<int> mNextJobID {0};
    QList<KXBackgroundTaskMgrJob*> mRunning;
    QThreadPool mThreadPool;
    std::atomic<bool> mShuttingDown {false};
    QMutex mClientLock;
    std::map<int, _KXBackgroundTaskMgrClientConfig> mClientConfigs;
    std::atomic<int> mNextClientID {1};
    QTimer mScheduleTimer;
    KXSharedPtrCpp<IKXBackgroundTaskProgressWidget> mProgressWidget;
    KXSharedPtrCpp<IKXBackgroundTaskProgressWidget> mOverlayWidget;
};
