#pragma once

#include "Common/KXCoreImage/GPU/KXGPUSemaphore.h"
#include "Common/KXCoreImage/Vulkan/KXVKApi.h"

#include <atomic>

class KXVKDevice;

/// A Vulkan semaphore, initialised once as a timeline or a binary one. Thread-safe afterwards.
class KXVKSemaphore final : public KXGPUSemaphore {
public:
    ~KXVKSemaphore() override;

    int initializeTimeline(KXGPUDevice* device) override;
    int initializeBinary(KXGPUDevice* device);

    void* nativeHandle() const override { return mHandle; }
    VkSemaphore handle() const { return mHandle; }

    int waitForValue(uint64_t value, uint32_t timeoutMilliseconds) override;
    uint64_t currentValue() override;

    /// Notes that a signal of a binary semaphore is being submitted.
    void markSignalled() { mHasSignal = true; }
    /// Whether such a signal is there to wait for. The caller then has to.
    bool takeSignal() { return mHasSignal.exchange(false); }

private:
    int create(KXGPUDevice* device, Kind kind);

    KXVKDevice* mVkDevice = nullptr;
    VkSemaphore mHandle = VK_NULL_HANDLE;
    std::atomic<bool> mHasSignal = false;
};
