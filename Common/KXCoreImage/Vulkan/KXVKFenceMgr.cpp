/*
 * Recycles fences by moving each handle between a free set and a busy set, so that a new one is
 * created only when the free set is empty.
 */
#include "Common/KXCoreImage/Vulkan/KXVKFenceMgr.h"

#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Platform/Core/KXErrors.h"

KXVKFenceMgr::KXVKFenceMgr(KXVKDevice* device)
    : mDevice(device)
{
}

KXVKFenceMgr::~KXVKFenceMgr()
{
    mFreeFences.merge(mBusyFences);
    for (VkFence fence : mFreeFences)
        mDevice->destroyFence(fence);
}

int KXVKFenceMgr::acquireFence(VkFence& fence)
{
    fence = VK_NULL_HANDLE;
    if (mFreeFences.empty()) {
        const VkFenceCreateInfo info {VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        KX_VK_TRY(mDevice, vkCreateFence(mDevice->nativeDevice(), &info, nullptr, &fence));
    } else {
        fence = mFreeFences.extract(mFreeFences.begin()).value();
    }
    mBusyFences.insert(fence);
    return kKXNoError;
}

int KXVKFenceMgr::releaseFence(VkFence fence)
{
    // A fence that isn't busy, such as one released twice, is refused here, before it is reset.
    KX_REQUIRE(mBusyFences.erase(fence) == 1, kKXErrBadData);
    mFreeFences.insert(fence);
    vkResetFences(mDevice->nativeDevice(), 1, &fence);
    return kKXNoError;
}
