#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"
#include "Common/KXCoreImage/GPU/KXGPUSemaphore.h"

#include <mutex>

/// A timeline semaphore on a Direct3D fence. The queues signal and wait on it on the GPU; threads wait on it on the
/// CPU. Safe on any thread: the first thread that blocks uses the semaphore's own event, others that block at the same
/// time each use an event of their own. A queue's thread blocks on its semaphore while a caller may wait there for a
/// job's completion; sharing one event, the two wake-ups can merge into one and leave a thread waiting for ever.
class KXDXSemaphore final : public KXGPUSemaphore {
public:
    /// Makes the fence, at 0, on a Direct3D device.
    int initialize(KXGPUDevice* device);
    int initializeTimeline(KXGPUDevice* device) override { return initialize(device); }

    /// The `ID3D12Fence`.
    void* nativeHandle() const override { return mFence.get(); }
    ID3D12Fence* fence() const { return mFence.get(); }

    /// 0 once the fence reaches the value, kKXErrTimeout when the time runs out, kKXErrBadData on a failure.
    int waitWithTimeout(uint64_t value, uint32_t timeoutMS);
    int waitForValue(uint64_t value, uint32_t timeoutMS) override { return waitWithTimeout(value, timeoutMS); }
    /// The fence's completed value; 0, logged, without a fence.
    uint64_t completedValue();
    uint64_t currentValue() override { return completedValue(); }

private:
    int waitOnEvent(KXDXEvent& event, uint64_t value);

    KXDXPtr<ID3D12Fence> mFence;
    std::mutex mEventMutex; ///< Held by the thread that blocks on mEvent.
    KXDXEvent mEvent;
};
