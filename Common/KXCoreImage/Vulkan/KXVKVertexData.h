#pragma once

#include "Common/KXCoreImage/GPU/KXGPUVertexData.h"
#include "Common/KXCoreImage/Vulkan/KXVKApi.h"

#include <vector>

/// Vertex data with its layout as a Vulkan pipeline takes it. Attributes get their locations in the order described.
class KXVKVertexData final : public KXGPUVertexData {
public:
    void clear() override;
    KXGPUDeviceType graphicsEngine() const override { return KXGPUDeviceType::Vulkan; }

    int addContiguousArrayDescFloat(uint64_t offset) override;
    int addContiguousArrayDescVec2F(uint64_t offset) override;
    int addContiguousArrayDescVec4F(uint64_t offset) override;

    int beginInterleaveArrayDesc(uint64_t stride) override;
    int addInterleaveArrayDescFloat(uint64_t offset) override;
    int addInterleaveArrayDescVec2F(uint64_t offset) override;
    int addInterleaveArrayDescVec4F(uint64_t offset) override;
    int endInterleaveArrayDesc() override;

    /// `VK_PRIMITIVE_TOPOLOGY_MAX_ENUM` for an unknown geometry mode.
    VkPrimitiveTopology topology() const;
    const std::vector<VkVertexInputBindingDescription>& vertexInputBindingDescs() const { return mBindings; }
    const std::vector<VkVertexInputAttributeDescription>& vertexInputAttrDescs() const { return mAttributes; }
    /// Where each binding's data begins in the vertex buffer, in bytes.
    const std::vector<VkDeviceSize>& vertexInputArrayOffsets() const { return mArrayOffsets; }

private:
    int addContiguousArrayDesc(uint32_t stride, VkFormat format, uint64_t offset);
    int addInterleaveArrayDesc(VkFormat format, uint64_t offset);

    std::vector<VkVertexInputBindingDescription> mBindings;
    std::vector<VkVertexInputAttributeDescription> mAttributes;
    std::vector<VkDeviceSize> mArrayOffsets;
};
