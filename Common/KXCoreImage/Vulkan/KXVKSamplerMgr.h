#pragma once

#include "Common/KXCoreImage/GPU/KXGPUSamplerMgr.h"

/// Makes the shared samplers of a Vulkan device.
class KXVKSamplerMgr final : public KXGPUSamplerMgr {
protected:
    int createSampler(const KXGPUSamplerDesc& desc, std::shared_ptr<KXGPUSampler>& sampler) override;
};
