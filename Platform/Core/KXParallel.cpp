#include "Platform/Core/KXParallel.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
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
    /// Changed under the pool's mutex; read without it by a caller that waits for the last to leave.
    std::atomic<int> workers {0};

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
        announce();
        drain(batch, lock);
        // The threads still at the batch's last tasks finish about as soon as the caller has finished its own: it
        // looks for a short while before it sleeps, as a thread looks for work.
        if (batch.workers > 0) {
            lock.unlock();
            lookFor([&] { return batch.workers == 0; });
            lock.lock();
        }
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

    /// Tells the threads that look for work that there may be some: those that have just finished see it as they
    /// look, and those asleep are woken. Called with `mMutex` held.
    void announce()
    {
        mAnnounced.fetch_add(1, std::memory_order_release);
        if (mSleeping > 0)
            mWorkArrived.notify_all();
    }

    /// The next batch for a thread that has just finished one, which first looks for a short while, as a render's
    /// passes follow each other closely, before it sleeps: waking a sleeping thread costs the caller longer than a
    /// small pass takes. Called with `mMutex` held, and returns with it held.
    Batch* nextBatch(std::unique_lock<std::mutex>& lock)
    {
        if (Batch* batch = joinable())
            return batch;
        const uint64_t seen = mAnnounced.load(std::memory_order_acquire);
        lock.unlock();
        lookFor([&] { return mAnnounced.load(std::memory_order_acquire) != seen; });
        lock.lock();
        Batch* joined = joinable();
        if (!joined) {
            ++mSleeping;
            mWorkArrived.wait(lock, [&] { return (joined = joinable()) != nullptr; });
            --mSleeping;
        }
        return joined;
    }

    /// Yields until `found` is true, for at most `kLookingTime`.
    template <class Found>
    static void lookFor(const Found& found)
    {
        const auto until = std::chrono::steady_clock::now() + kLookingTime;
        for (int turn = 1; !found(); ++turn) {
            if (turn % 64 == 0 && std::chrono::steady_clock::now() >= until)
                return;
            std::this_thread::yield();
        }
    }

    void work()
    {
        std::unique_lock lock(mMutex);
        for (;;) {
            Batch* joined = nextBatch(lock);
            Batch& batch = *joined;
            ++batch.workers;
            take(batch.budget, 1);
            KXParallelLimitScope::Budget* const own = std::exchange(tBudget, batch.budget);
            drain(batch, lock);
            tBudget = own;
            take(batch.budget, -1);
            if (batch.budget)
                announce(); // Room for another thread under that limit.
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

    /// How long a thread that has finished its work looks for more before it sleeps.
    static constexpr std::chrono::microseconds kLookingTime {100};

    std::mutex mMutex;
    /// Counts the announcements of work, so that a looking thread sees one without the mutex.
    std::atomic<uint64_t> mAnnounced {0};
    int mSleeping = 0; // The threads waiting for `mWorkArrived`. Guarded by `mMutex`.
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
