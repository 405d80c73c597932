#include "Platform/Core/KXParallel.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

/// More bands than threads even out rows of unequal cost, and let a cancel take effect soon.
constexpr int kBandsPerThread = 6;

thread_local bool tIsSerial = false;
/// The innermost limit that this thread's work is under, or null.
thread_local KXParallelLimitScope::Budget* tBudget = nullptr;

/// Whether one more thread may join work under `budget` and every budget around it.
bool hasRoom(const KXParallelLimitScope::Budget* budget)
{
    for (; budget; budget = budget->outer)
        if (budget->inUse >= budget->limit)
            return false;
    return true;
}

void take(KXParallelLimitScope::Budget* budget, int threads)
{
    for (; budget; budget = budget->outer)
        budget->inUse += threads;
}

/// One call's tasks. It lives on the caller's stack.
struct Batch {
    const int count;
    __KXProgress* const progress;
    const std::function<int(int)>& task;
    KXParallelLimitScope::Budget* const budget; ///< The caller's, which the threads that join it work under.
    std::atomic<int64_t> next {0};
    std::atomic<int> status {kKXNoError};
    int workers = 0; // Guarded by the pool's mutex.

    /// Runs tasks until none is left to begin.
    void drain()
    {
        for (int64_t index = next++; index < count && status == kKXNoError; index = next++) {
            const int result
                = KXProgressGetCancel(progress) ? kKXErrCancelled : KXCatchErrors([&] { return task(int(index)); });
            int expected = kKXNoError;
            status.compare_exchange_strong(expected, result);
        }
    }
};

class Pool {
public:
    /// Never destroyed: its threads sleep until the process ends.
    static Pool& shared()
    {
        static Pool& pool = *new Pool;
        return pool;
    }

    void run(Batch& batch)
    {
        std::unique_lock lock(mMutex);
        mOpen.push_back(&batch);
        mWorkArrived.notify_all();
        drain(batch, lock);
        mWorkerLeft.wait(lock, [&] { return batch.workers == 0; });
    }

private:
    Pool()
    {
        for (int i = 1; i < KXParallelGetThreadCount(); ++i)
            std::thread(&Pool::work, this).detach();
    }

    void drain(Batch& batch, std::unique_lock<std::mutex>& lock)
    {
        lock.unlock();
        batch.drain();
        lock.lock();
        std::erase(mOpen, &batch);
    }

    void work()
    {
        std::unique_lock lock(mMutex);
        for (;;) {
            Batch* joined = nullptr;
            mWorkArrived.wait(lock, [&] { return (joined = joinable()) != nullptr; });
            Batch& batch = *joined;
            ++batch.workers;
            take(batch.budget, 1);
            KXParallelLimitScope::Budget* const own = std::exchange(tBudget, batch.budget);
            drain(batch, lock);
            tBudget = own;
            take(batch.budget, -1);
            if (batch.budget)
                mWorkArrived.notify_all(); // Room for another thread under that limit.
            if (--batch.workers == 0)
                mWorkerLeft.notify_all();
        }
    }

    /// The newest open batch that one more thread may join.
    Batch* joinable() const
    {
        for (auto batch = mOpen.rbegin(); batch != mOpen.rend(); ++batch)
            if (hasRoom((*batch)->budget))
                return *batch;
        return nullptr;
    }

    std::mutex mMutex;
    std::condition_variable mWorkArrived;
    std::condition_variable mWorkerLeft;
    std::vector<Batch*> mOpen; // Batches that may have tasks left to begin. Guarded by `mMutex`.
};

} // namespace

int KXParallelGetThreadCount()
{
    static const int count = std::max(1, QThread::idealThreadCount());
    return count;
}

int KXParallelFor(int count, __KXProgress* progress, const std::function<int(int)>& task)
{
    Batch batch {count, progress, task, tBudget};
    if (count > 1 && !tIsSerial && !(tBudget && tBudget->limit == 1))
        Pool::shared().run(batch);
    else
        batch.drain();
    return batch.status;
}

int KXParallelRows(int top, int bottom, __KXProgress* progress, const std::function<void(int, int)>& band,
                   int minimumRows)
{
    const int64_t rows = int64_t(bottom) - top;
    if (rows <= 0)
        return kKXNoError;

    const int bands
        = int(std::clamp<int64_t>(rows / std::max(1, minimumRows), 1, KXParallelGetThreadCount() * kBandsPerThread));
    return KXParallelFor(bands, progress, [&](int index) {
        band(int(top + rows * index / bands), int(top + rows * (index + 1) / bands));
        return kKXNoError;
    });
}

KXParallelSerialScope::KXParallelSerialScope(bool active)
    : mWasSerial(tIsSerial)
{
    tIsSerial = mWasSerial || active;
}

KXParallelSerialScope::~KXParallelSerialScope()
{
    tIsSerial = mWasSerial;
}

KXParallelLimitScope::KXParallelLimitScope(int threads)
{
    if (threads <= 0)
        return;
    mBudget.limit = threads;
    mBudget.outer = tBudget;
    tBudget = &mBudget;
}

KXParallelLimitScope::~KXParallelLimitScope()
{
    if (mBudget.limit > 0)
        tBudget = mBudget.outer;
}
