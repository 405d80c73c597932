#pragma once

#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceJob.h"

#include <QThreadPool>

#include <atomic>
#include <functional>
#include <mutex>
#include <unordered_set>
#include <vector>

/// The jobs that wait for the pool, best last. Every operation takes its lock.
class KXExploreDataSourcePriorityQueue {
public:
    using Prioritizer = std::function<bool(KXExploreDataSourceJob*, KXExploreDataSourceJob*)>;
    using PauseChecker = std::function<bool(const KXQtPath&)>;
    using JobPtr = KXSharedPtrCpp<KXExploreDataSourceJob>;

    ~KXExploreDataSourcePriorityQueue() { clear(); }

    /// Keeps the job until it is taken. A job already waiting is ignored.
    void add(JobPtr job);
    /// The best job whose root isn't paused, taken out of the queue; null when there is none.
    JobPtr next();
    void remove(KXExploreDataSourceJob* job);
    void clear();
    /// Empties the queue into `jobs`.
    void takeAll(std::vector<JobPtr>& jobs);
    bool contains(KXExploreDataSourceJob* job) const;
    size_t count() const;
    /// Asks the priority provider afresh, and sorts again when anything changed.
    void reprioritize();
    void getWaitingJobPaths(std::unordered_set<KXQtPath>& paths) const;

    void setPauseChecker(const PauseChecker& checker);
    void setPrioritizerFunction(const Prioritizer& prioritizer);
    void setPriorityProvider(IKXExploreDataPriorityProvider* provider);

    /// Higher priority first, then the newer job.
    static bool defaultLessThanCompare(KXExploreDataSourceJob* a, KXExploreDataSourceJob* b);

private:
    void sortNoLock();

    mutable std::mutex mLock;
    std::vector<JobPtr> mWaitingJobs; // Guarded by `mLock`.
    PauseChecker mPauseChecker;
    Prioritizer mPrioritizer = defaultLessThanCompare;
    IKXExploreDataPriorityProvider* mPriorityProvider = nullptr;
};

/// Runs the jobs of asynchronous requests on a pool of its own, one job per folder at a time, best first, with jobs
/// under paused folders held back.
///
/// Locks, in the order they may be held: this queue's, then the priority queue's, then whatever the pause checker
/// takes; this queue's, then a context's.
class KXExploreDataSourceJobQueue : public CBaseCore, public IKXExploreDataSourceJobQueueObserver {
public:
    /// `observer` hears of each job's start and end; it may be null.
    explicit KXExploreDataSourceJobQueue(IKXExploreDataSourceJobQueuePauseObserver* observer);
    ~KXExploreDataSourceJobQueue() override;

    /// The job's token, or -1 when it is refused; `queued` is false also when its folder is queued already.
    long queueJob(KXExploreDataSourceJob* job, bool& queued);
    /// Hands out waiting jobs whose folders are no longer paused, as far as the pool has room.
    void resumeWaitingJobs();

    void startJob(KXExploreDataSourceJob* job) override;
    void jobFinished(KXExploreDataSourceJob* job) override;
    void jobQueued(KXExploreDataSourceJob*) override {}
    void jobError(KXExploreDataSourceJob*, int) override {}

    void getRunningJobPaths(std::unordered_set<KXQtPath>& paths) const;
    void getRunningAndWaitingJobPaths(std::unordered_set<KXQtPath>& paths) const;
    bool isBusy() const;
    bool isShutdown() const { return mShutdown; }
    int maxRunningJobs() const { return mMaxRunningJobs; }
    void setMaxRunningJobs(int count);
    void setPauseChecker(const KXExploreDataSourcePriorityQueue::PauseChecker& checker);
    void setPriorityProvider(IKXExploreDataPriorityProvider* provider);

    /// Cancels what runs, drops what waits, and waits for the pool to drain.
    void shutdown();

private:
    bool startNextJobNoLock();

    IKXExploreDataSourceJobQueuePauseObserver* mPauseObserver;
    int mMaxRunningJobs;
    mutable std::mutex mLock;
    std::unordered_set<KXQtPath> mQueuedPaths;                          // Guarded by `mLock`.
    std::vector<KXExploreDataSourcePriorityQueue::JobPtr> mRunningJobs; // Guarded by `mLock`.
    KXExploreDataSourcePriorityQueue mPriorityQueue;
    QThreadPool mPool;
    std::atomic<bool> mShutdown {false};
};
