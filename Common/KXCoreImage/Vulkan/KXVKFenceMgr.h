#pragma once

#include "Common/KXCoreImage/Vulkan/KXVKApi.h"
#include "Platform/Core/CBaseCore.h"

#include <set>

class KXVKDevice;

/// A pool of fences. It has no lock: its context calls it under its own.
class KXVKFenceMgr final : public CBaseCore {
public:
    explicit KXVKFenceMgr(KXVKDevice* device);
    ~KXVKFenceMgr() override;
    KXVKFenceMgr(const KXVKFenceMgr&) = delete;
    KXVKFenceMgr& operator=(const KXVKFenceMgr&) = delete;

    /// Hands out a fence that isn't signalled.
    int acquireFence(VkFence& fence);

    /// Takes back a fence that no pending submission uses.
    int releaseFence(VkFence fence);

private:
    KXVKDevice* mDevice;
    std::set<VkFence> mBusyFences;
    std::set<VkFence> mFreeFences;
};
