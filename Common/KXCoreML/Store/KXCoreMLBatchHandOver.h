#pragma once

#include "Common/KXCoreML/Tensor/KXCoreMLFeatureValue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

/// One batch on its way through the pipelined evaluation: its inputs between preparation and evaluation, its outputs
/// between evaluation and delivery, with the status of the stage that produced it.
struct KXCoreMLBatch {
    std::vector<KXCoreMLFeatureValue> values;
    uint64_t count = 0;
    /// The batch's first item, the batch index of the provider's calls.
    uint64_t first = 0;
    int status = 0;
};

/// Passes batches from one stage of the pipelined evaluation to the next. It holds at most `kCapacity` batches, so
/// that memory does not grow with the number of items, and hands out the batch put last first: the stage that takes
/// works on the freshest tensors. Any thread may call it; once stopped, it stays stopped and no side waits again.
class KXCoreMLBatchHandOver {
public:
    static constexpr size_t kCapacity = 2;

    /// Waits while the hand-over is full and running, then adds the batch (also once stopped).
    void put(KXCoreMLBatch batch);
    /// Waits while the hand-over is empty and running. Nothing when it was stopped with nothing left.
    std::optional<KXCoreMLBatch> take();
    /// Wakes every waiter for good.
    void stop();
    bool stopped() const { return mStopped.load(); }

private:
    std::atomic<bool> mStopped = false;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<KXCoreMLBatch> mBatches; // Guarded by `mMutex`.
};
