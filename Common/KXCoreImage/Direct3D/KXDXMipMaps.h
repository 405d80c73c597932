#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"
#include "Common/KXCoreImage/GPU/KXGPUMipMaps.h"

#include <array>
#include <mutex>
#include <vector>

class KXDXDevice;
class KXDXImage;

/// The device's mip generator: it fills the mips of a two-dimensional texture from its first with compute kernels,
/// up to four mips a dispatch, recorded into the caller's command buffer. The pipelines are built on first use, under
/// the lock, so that threads that generate at once see one set.
class KXDXMipMaps final : public KXGPUMipMaps {
public:
    static constexpr uint32_t kVariantCount = 4;

    int initialize(KXGPUDevice* device) override;

    /// Records the generation; an image of one mip records nothing. A resource that isn't a single two-dimensional
    /// texture with unordered access, or a format without kernels, fails with kKXErrNotImplemented.
    int generateMipmaps(KXGPUCmdBuffer& cmdBuffer, KXGPUImage* image) override;

    /// How many mips the dispatch from the source mip writes, of `remaining` still to be made.
    static uint32_t mipsPerDispatch(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t remaining);
    static uint32_t variant(uint32_t sourceWidth, uint32_t sourceHeight);
    static bool supportsFormat(DXGI_FORMAT format, bool& fourChannels);

private:
    int ensurePipelines();
    int createPipelineState(ID3D12RootSignature* rootSignature, uint32_t variant, bool fourChannels,
                            KXDXPtr<ID3D12PipelineState>& pipeline);
    int prepareViews(KXDXImage& image, const D3D12_RESOURCE_DESC& desc, uint32_t mipCount);

    KXDXDevice* mDevice = nullptr;
    std::mutex mMutex; ///< Guards the objects below.
    KXDXPtr<ID3D12RootSignature> mRootSignature;
    std::array<KXDXPtr<ID3D12PipelineState>, kVariantCount> mFourChannelPipelines;
    std::array<KXDXPtr<ID3D12PipelineState>, kVariantCount> mSingleChannelPipelines;
    ID3D12Device* mBuiltFor = nullptr;
    std::array<std::vector<uint8_t>, kVariantCount> mKernels;
};
