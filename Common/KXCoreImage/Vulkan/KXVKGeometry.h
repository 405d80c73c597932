#pragma once

#include "Common/KXCoreImage/GPU/KXGPUGeometry.h"
#include "Common/KXCoreImage/Vulkan/KXVKVertexData.h"

#include <vector>

/// The vertex and index buffers of one draw, as Vulkan binds them. Its vertex data must be a `KXVKVertexData`.
class KXVKGeometry final : public KXGPUGeometry {
public:
    using KXGPUGeometry::KXGPUGeometry;

    int createBuffers() override;

    /// One entry for each binding; all are the same buffer, read at different offsets.
    const std::vector<VkBuffer>& vertexBuffers() const { return mVertexBuffers; }
    const std::vector<VkDeviceSize>& vertexBufferOffsets() const { return layout().vertexInputArrayOffsets(); }
    /// Null without indices.
    VkBuffer indexBuffer() const;

    VkPrimitiveTopology topology() const { return layout().topology(); }
    uint32_t vertexCount() const { return uint32_t(layout().vertexCount()); }
    uint32_t vertexIndicesCount() const { return uint32_t(layout().indexCount()); }
    const auto& vertexInputBindingDesc() const { return layout().vertexInputBindingDescs(); }
    const auto& vertexInputAttrDesc() const { return layout().vertexInputAttrDescs(); }

protected:
    void didRecreateBuffers() override;

private:
    const KXVKVertexData& layout() const { return static_cast<const KXVKVertexData&>(*mVertexData); }

    std::vector<VkBuffer> mVertexBuffers;
};
