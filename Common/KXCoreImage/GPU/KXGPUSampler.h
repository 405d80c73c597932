#pragma once

#include "Common/KXCoreImage/GPU/KXGPUSamplerDesc.h"

class KXGPUDevice;

/// A native sampler. It never changes once it is initialized, and the device's sampler manager keeps it for good.
class KXGPUSampler {
public:
    virtual ~KXGPUSampler() = default;

    virtual int initialize(KXGPUDevice* device, const KXGPUSamplerDesc& desc) = 0;

    const KXGPUSamplerDesc& desc() const { return mDesc; }

protected:
    KXGPUSamplerDesc mDesc {.magFilter = KXGPUSamplerDesc::Filter::Linear,
                            .minFilter = KXGPUSamplerDesc::Filter::Linear};
};
