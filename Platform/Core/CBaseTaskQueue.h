#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/// One piece of work for a `CBaseTaskQueue`. `run` runs on a thread of the queue; `didRun` follows it there.
class CBaseTask : public CBaseCore {
public:
    virtual int run() = 0;
    /// Called after `run`, on the same thread.
    virtual void didRun() {}

    /// The status `run` returned; valid once `isDone`.
    int status() const;
    bool isDone() const;
    /// Blocks until the task has run.
    void wait() const;

private:
    friend class CBaseTaskQueue;
    void finish(int status);

    mutable std::mutex mMutex;
    mutable std::condition_variable mDone;
    bool mFinished = false; // Guarded by `mMutex`.
    int mStatus = 0;        // Guarded by `mMutex`.
};

/// Runs tasks in the order pushed, on threads of its own. Destroying the queue runs what was pushed and joins its
/// threads. Any thread may push; `wait` and `waitAll` block until the work has run.
class CBaseTaskQueue : public CBaseCore {
public:
    ~CBaseTaskQueue() override;

    /// Starts `threadCount` threads named `name`. At most `maxPending` tasks wait at once; `push` blocks beyond that.
    int initialize(const std::string& name, int maxPending, int threadCount);
    /// The queue holds a reference on the task until it has run.
    int push(CBaseTask* task);
    /// Blocks until every task pushed so far has run.
    void waitAll();

private:
    void work();

    std::string mName;
    int mMaxPending = 0;
    std::vector<std::thread> mThreads;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<KXSharedPtrCpp<CBaseTask>> mTasks; // Guarded by `mMutex`.
    int mRunning = 0;                             // Guarded by `mMutex`.
    bool mStopping = false;                       // Guarded by `mMutex`.
};
