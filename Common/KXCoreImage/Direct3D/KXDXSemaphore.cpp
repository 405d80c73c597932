/*
 * Wraps a fence that starts at 0 and lets CPU threads wait for it to reach a value.
 * waitWithTimeout returns at once if the value is already there, blocks on an event when there is
 * no limit, and otherwise polls until a deadline. initialize has to create the fence first.
 */
#include "Common/KXCoreImage/Direct3D/KXDXSemaphore.h"

#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Platform/Core/KXErrors.h"

#include <chrono>
#include <thread>

int KXDXSemaphore::initialize(KXGPUDevice* device)
{
    auto* dxDevice = dynamic_cast<KXDXDevice*>(device);
    KX_REQUIRE(dxDevice && dxDevice->nativeDevice(), kKXErrBadData);
    mDevice = device;
    mKind = Kind::Timeline;
    mCounter = 0;
    auto [iid, out] = KXDXOut(mFence);
    if (const HRESULT result = dxDevice->nativeDevice()->CreateFence(0, D3D12_FENCE_FLAG_NONE, iid, out);
        FAILED(result))
        return dxDevice->failed(result, __FILE_NAME__, __LINE__);
    return kKXNoError;
}

uint64_t KXDXSemaphore::completedValue()
{
    if (!mFence) {
        KX_LOGGED(kKXErrBadData);
        return 0;
    }
    return mFence->GetCompletedValue();
}

int KXDXSemaphore::waitOnEvent(KXDXEvent& event, uint64_t value)
{
    KX_REQUIRE(event.create(), kKXErrBadData);
    // If the fence reaches the value between the caller's check and this call, the event is
    // signalled immediately, so the wake-up isn't lost.
    if (const HRESULT result = mFence->SetEventOnCompletion(value, event.handle()); FAILED(result))
        return KX_LOGGED(int(result));
    KX_REQUIRE(event.wait(), kKXErrBadData);
    return kKXNoError;
}

int KXDXSemaphore::waitWithTimeout(uint64_t value, uint32_t timeoutMS)
{
    KX_REQUIRE(isTimeline() && mFence, kKXErrBadData);
    if (mFence->GetCompletedValue() >= value)
        return kKXNoError;

    if (timeoutMS == kNoTimeout) {
        // Trying the lock instead of waiting for it matters: the thread that holds it may be
        // blocked on a much later value, and a caller queued behind it would wait for that value
        // too.
        std::unique_lock lock(mEventMutex, std::try_to_lock);
        if (lock.owns_lock())
            return waitOnEvent(mEvent, value);
        KXDXEvent own;
        return waitOnEvent(own, value);
    }

    // Events here wait only without a limit, so a limited wait watches the fence, this often.
    constexpr auto kFencePollInterval = std::chrono::microseconds(200);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMS);
    while (mFence->GetCompletedValue() < value) {
        // The fence is read before the clock, so a timeout of 0 still tests it and then returns at
        // once. A limited wait can overrun its deadline by a poll interval or so.
        if (std::chrono::steady_clock::now() >= deadline)
            return kKXErrTimeout;
        std::this_thread::sleep_for(kFencePollInterval);
    }
    return kKXNoError;
}
