#include "Common/KXCoreML/Store/KXCoreMLBatchHandOver.h"

void KXCoreMLBatchHandOver::put(KXCoreMLBatch batch)
{
    {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [this] { return mBatches.size() < kCapacity || mStopped.load(); });
        mBatches.push_back(std::move(batch));
    }
    mChanged.notify_all();
}

std::optional<KXCoreMLBatch> KXCoreMLBatchHandOver::take()
{
    std::optional<KXCoreMLBatch> batch;
    {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [this] { return !mBatches.empty() || mStopped.load(); });
        if (!mBatches.empty()) {
            batch = std::move(mBatches.back());
            mBatches.pop_back();
        }
    }
    mChanged.notify_all();
    return batch;
}

void KXCoreMLBatchHandOver::stop()
{
    {
        // Set under the mutex, so that a waiter between its check and its wait can't miss the wake-up.
        std::lock_guard lock(mMutex);
        mStopped = true;
    }
    mChanged.notify_all();
}
