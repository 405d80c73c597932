/*
 * Creates a semaphore of either kind through one path, and lets the CPU wait for or read a
 * timeline's counter. Initialisation must succeed first, and waiting and reading are refused for a
 * binary semaphore, which has no counter.
 */
#include "Common/KXCoreImage/Vulkan/KXVKSemaphore.h"

#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Platform/Core/KXErrors.h"

namespace {

constexpr uint64_t kNanosecondsPerMillisecond = 1'000'000;

} // namespace

KXVKSemaphore::~KXVKSemaphore()
{
    if (mVkDevice)
        mVkDevice->destroySemaphore(mHandle);
}

int KXVKSemaphore::initializeTimeline(KXGPUDevice* device)
{
    return create(device, Kind::Timeline);
}

int KXVKSemaphore::initializeBinary(KXGPUDevice* device)
{
    return create(device, Kind::Binary);
}

int KXVKSemaphore::create(KXGPUDevice* device, Kind kind)
{
    // A semaphore keeps the kind and the handle of its first successful initialisation.
    KX_REQUIRE(!mHandle, kKXErrBadData);
    mVkDevice = dynamic_cast<KXVKDevice*>(device);
    KX_REQUIRE(mVkDevice, kKXErrBadData);
    mDevice = device;
    mKind = kind;

    const VkSemaphoreType type = isTimeline() ? VK_SEMAPHORE_TYPE_TIMELINE : VK_SEMAPHORE_TYPE_BINARY;
    // The counter starts at 0, which is also the only initial value Vulkan allows for a binary
    // semaphore.
    const VkSemaphoreTypeCreateInfo typeInfo {VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO, nullptr, type, 0};
    const VkSemaphoreCreateInfo info {VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, &typeInfo};
    KX_VK_TRY(device, vkCreateSemaphore(mVkDevice->nativeDevice(), &info, nullptr, &mHandle));
    return kKXNoError;
}

int KXVKSemaphore::waitForValue(uint64_t value, uint32_t timeoutMilliseconds)
{
    KX_REQUIRE(mHandle && isTimeline(), kKXErrBadData);
    // Vulkan counts in nanoseconds, so 5 ms becomes 5,000,000. The product is computed in 64 bits,
    // where even the largest 32-bit timeout fits.
    const uint64_t timeout
        = timeoutMilliseconds == kNoTimeout ? UINT64_MAX : timeoutMilliseconds * kNanosecondsPerMillisecond;
    const VkSemaphoreWaitInfo info {
        .sType = VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO,
        .semaphoreCount = 1,
        .pSemaphores = &mHandle,
        .pValues = &value,
    };
    const VkResult result = vkWaitSemaphores(mVkDevice->nativeDevice(), &info, timeout);
    // Running out of time has its own code, so a caller can tell it from a failed wait.
    if (result == VK_TIMEOUT)
        return kKXErrTimeout;
    KX_REQUIRE(result == VK_SUCCESS, kKXErrBadData);
    return kKXNoError;
}

uint64_t KXVKSemaphore::currentValue()
{
    uint64_t value = 0;
    if (mHandle && isTimeline() && vkGetSemaphoreCounterValue(mVkDevice->nativeDevice(), mHandle, &value) == VK_SUCCESS)
        return value;
    // A failure is logged but returns 0, the same as a timeline that has not advanced yet.
    KX_LOGGED(kKXErrBadData);
    return 0;
}
