#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"
#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"

#include <vector>

/// Vertex data with its layout as Direct3D 12 input elements. Every element has the semantic "TEXCOORD", which
/// vertex kernels translated from SPIR-V take their inputs by, with its place in the list as index.
class KXDXVertexData final : public KXGPUVertexData {
public:
    void clear() override;
    KXGPUDeviceType graphicsEngine() const override { return KXGPUDeviceType::DirectX12; }

    int addContiguousArrayDescFloat(uint64_t offset) override;
    int addContiguousArrayDescVec2F(uint64_t offset) override;
    int addContiguousArrayDescVec4F(uint64_t offset) override;

    int beginInterleaveArrayDesc(uint64_t stride) override;
    int addInterleaveArrayDescFloat(uint64_t offset) override;
    int addInterleaveArrayDescVec2F(uint64_t offset) override;
    int addInterleaveArrayDescVec4F(uint64_t offset) override;
    int endInterleaveArrayDesc() override;

    D3D_PRIMITIVE_TOPOLOGY primitiveTopology() const;
    D3D12_PRIMITIVE_TOPOLOGY_TYPE primitiveTopologyType() const;
    const std::vector<D3D12_INPUT_ELEMENT_DESC>& inputElements() const { return mInputElements; }
    /// Where each input slot's data begins in the vertex buffer, and its stride, in bytes.
    const std::vector<uint32_t>& arrayOffsets() const { return mArrayOffsets; }
    const std::vector<uint32_t>& arrayStrides() const { return mArrayStrides; }

private:
    int addContiguousArrayDesc(DXGI_FORMAT format, uint32_t stride, uint64_t offset);
    int addInterleaveArrayDesc(DXGI_FORMAT format, uint64_t offset);
    D3D12_INPUT_ELEMENT_DESC element(DXGI_FORMAT format, uint32_t slot, uint32_t offset) const;

    std::vector<D3D12_INPUT_ELEMENT_DESC> mInputElements;
    std::vector<uint32_t> mArrayOffsets;
    std::vector<uint32_t> mArrayStrides;
    bool mInterleaving = false;
};
