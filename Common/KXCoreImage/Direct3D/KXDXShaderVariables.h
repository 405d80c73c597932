#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXDescriptorStore.h"
#include "Common/KXCoreImage/GPU/KXGPUExplicitShaderVariables.h"

#include <vector>

/// Puts the uniform blocks of a pass's stages into one constant buffer, each at a multiple of 256 bytes, with one
/// constant-buffer view per stage, in the order vertex, fragment, compute: the order of the root signature's
/// constant-buffer tables. The host writes an upload buffer, which the command buffer copies into the device buffer
/// ahead of the draw or the dispatch. Used by the thread that records the pass.
class KXDXShaderVariables final : public KXGPUExplicitShaderVariables {
public:
    static constexpr uint64_t kConstantBufferAlignment = 256;

    struct ConstantBufferRangeDesc {
        KXShaderType shaderType = KXShaderType::Fragment;
        uint64_t offset = 0;
        uint64_t size = 0;
        uint64_t alignedSize = 0;
        KXDXConstantBufferID constantBufferView = kKXDXNoDescriptor;
    };

    using KXGPUExplicitShaderVariables::KXGPUExplicitShaderVariables;
    ~KXDXShaderVariables() override;

    /// Writes the blocks into the upload buffer; the first call with data creates the buffers and the views. A pass
    /// with compute uniforms has no others.
    int makeStorage() override;

    const std::vector<ConstantBufferRangeDesc>& constantBufferRangeDescs() const { return mRanges; }
    uint64_t rawSize() const { return mRawSize; }

    static uint64_t aligned(uint64_t size)
    {
        return (size + kConstantBufferAlignment - 1) / kConstantBufferAlignment * kConstantBufferAlignment;
    }

private:
    int addConstantBufferRangeDesc(KXShaderType type, uint64_t offset, uint64_t size);
    int writeStages(uint8_t* bytes, uint64_t fragmentOffset, bool firstStorage);

    uint64_t mRawSize = 0;
    std::vector<ConstantBufferRangeDesc> mRanges;
};
