/*
 * Holds one native sampler, made by initialize and destroyed with the object.
 */
#pragma once

#include "Common/KXCoreImage/GPU/KXGPUSampler.h"
#include "Common/KXCoreImage/Vulkan/KXVKApi.h"

class KXVKDevice;

/// A Vulkan sampler.
class KXVKSampler final : public KXGPUSampler {
public:
    KXVKSampler() = default;
    ~KXVKSampler() override;
    // Each object destroys its handle, so a copy would destroy the same one twice.
    KXVKSampler(const KXVKSampler&) = delete;
    KXVKSampler& operator=(const KXVKSampler&) = delete;

    int initialize(KXGPUDevice* device, const KXGPUSamplerDesc& desc) override;

    // Null until initialize has succeeded.
    VkSampler nativeSampler() const { return mSampler; }

private:
    KXVKDevice* mVkDevice = nullptr;
    VkSampler mSampler = VK_NULL_HANDLE;
};
