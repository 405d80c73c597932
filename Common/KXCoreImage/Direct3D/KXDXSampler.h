#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"
#include "Common/KXCoreImage/GPU/KXGPUSampler.h"

/// A sampler state: its description, and its descriptor in the device's shader-visible sampler heap once the sampler
/// manager has written it. Read-only once shared.
class KXDXSampler final : public KXGPUSampler {
public:
    int initialize(KXGPUDevice* device, const KXGPUSamplerDesc& desc) override;

    /// The Direct3D 12 description of the sampler.
    D3D12_SAMPLER_DESC samplerDesc() const;

    D3D12_GPU_DESCRIPTOR_HANDLE shaderVisibleDescHdl() const { return mShaderVisibleHandle; }
    void setShaderVisibleDescHdl(D3D12_GPU_DESCRIPTOR_HANDLE handle) { mShaderVisibleHandle = handle; }

private:
    KXGPUDevice* mDevice = nullptr;
    D3D12_GPU_DESCRIPTOR_HANDLE mShaderVisibleHandle {};
};
