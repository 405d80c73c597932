#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"
#include "Common/KXCoreImage/GPU/KXGPUGeometry.h"

#include <vector>

/// The vertex and index buffers of one draw as Direct3D 12 binds them: a view of the one vertex buffer for each
/// input slot of the vertex data, which must be a `KXDXVertexData`.
class KXDXGeometry final : public KXGPUGeometry {
public:
    using KXGPUGeometry::KXGPUGeometry;

    int createBuffers() override;

    const std::vector<D3D12_VERTEX_BUFFER_VIEW>& vertexBufferViews() const { return mVertexBufferViews; }
    /// All zero without indices.
    const D3D12_INDEX_BUFFER_VIEW& indexBufferView() const { return mIndexBufferView; }
    uint32_t vertexCount() const;
    uint32_t vertexIndicesCount() const;

protected:
    void didRecreateBuffers() override;

private:
    std::vector<D3D12_VERTEX_BUFFER_VIEW> mVertexBufferViews;
    D3D12_INDEX_BUFFER_VIEW mIndexBufferView {};
};
