/*
 * Runs pushed tasks on worker threads. Pushers, workers and `waitAll` share one mutex and one
 * condition variable, each waiting for its own condition, so every change wakes them all. Each
 * worker loops in `work`, running tasks unlocked, and exits only when stopping with nothing left
 * to run.
 */
#include "Platform/Core/CBaseTaskQueue.h"

#include "Platform/Core/KXErrors.h"

#include <pthread.h>

int CBaseTask::status() const
{
    std::lock_guard lock(mMutex);
    return mStatus;
}

bool CBaseTask::isDone() const
{
    std::lock_guard lock(mMutex);
    return mFinished;
}

void CBaseTask::wait() const
{
    std::unique_lock lock(mMutex);
    mDone.wait(lock, [this] { return mFinished; });
}

void CBaseTask::finish(int status)
{
    std::lock_guard lock(mMutex);
    mStatus = status;
    mFinished = true;
    mDone.notify_all();
}

// The last reference must not go on one of the queue's own threads, which would then join itself.
CBaseTaskQueue::~CBaseTaskQueue()
{
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mChanged.notify_all();
    for (std::thread& thread : mThreads)
        thread.join();
}

int CBaseTaskQueue::initialize(const std::string& name, int maxPending, int threadCount)
{
    KX_REQUIRE(mThreads.empty() && threadCount > 0, kKXErrBadParam);
    // Linux allows 16 bytes with the terminator; a longer name would be refused.
    mName = name.substr(0, 15);
    mMaxPending = std::max(maxPending, 1);
    for (int i = 0; i < threadCount; ++i)
        mThreads.emplace_back([this] { work(); });
    return kKXNoError;
}

int CBaseTaskQueue::push(CBaseTask* task)
{
    KX_REQUIRE(task, kKXErrBadParam);
    std::unique_lock lock(mMutex);
    KX_REQUIRE(!mThreads.empty() && !mStopping, kKXErrNotReady);
    mChanged.wait(lock, [this] { return int(mTasks.size()) < mMaxPending; });
    mTasks.push_back(KXRetain(task));
    mChanged.notify_all();
    return kKXNoError;
}

void CBaseTaskQueue::waitAll()
{
    std::unique_lock lock(mMutex);
    mChanged.wait(lock, [this] { return mTasks.empty() && mRunning == 0; });
}

void CBaseTaskQueue::work()
{
    if (!mName.empty())
        pthread_setname_np(pthread_self(), mName.c_str());
    std::unique_lock lock(mMutex);
    for (;;) {
        mChanged.wait(lock, [this] { return mStopping || !mTasks.empty(); });
        if (mTasks.empty())
            return;
        KXSharedPtrCpp<CBaseTask> task = std::move(mTasks.front());
        mTasks.pop_front();
        // Counted under the same lock as the pop, so `waitAll` can't mistake a task in transit for
        // an idle queue.
        ++mRunning;
        mChanged.notify_all();
        lock.unlock();
        const int status = KXCatchErrors([&] { return task->run(); });
        task->didRun();
        task->finish(status);
        // Dropped while unlocked, since this may run the task's destructor.
        task.reset();
        lock.lock();
        --mRunning;
        mChanged.notify_all();
    }
}
