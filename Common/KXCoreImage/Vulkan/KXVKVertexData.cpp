/*
 * Builds the binding and attribute tables of a Vulkan vertex input in one of two layouts.
 * Contiguous arrays get a binding each, with their start kept in `mArrayOffsets`; interleaved
 * attributes share binding 0 and differ by their offset within the vertex. Locations count up from
 * 0 in both, so the order of the calls must match the shader's inputs.
 */
#include "Common/KXCoreImage/Vulkan/KXVKVertexData.h"

#include "Platform/Core/KXErrors.h"

void KXVKVertexData::clear()
{
    KXGPUVertexData::clear();
    mBindings.clear();
    mAttributes.clear();
    mArrayOffsets.clear();
}

int KXVKVertexData::addContiguousArrayDescFloat(uint64_t offset)
{
    return addContiguousArrayDesc(sizeof(float), VK_FORMAT_R32_SFLOAT, offset);
}

int KXVKVertexData::addContiguousArrayDescVec2F(uint64_t offset)
{
    return addContiguousArrayDesc(2 * sizeof(float), VK_FORMAT_R32G32_SFLOAT, offset);
}

int KXVKVertexData::addContiguousArrayDescVec4F(uint64_t offset)
{
    return addContiguousArrayDesc(4 * sizeof(float), VK_FORMAT_R32G32B32A32_SFLOAT, offset);
}

int KXVKVertexData::addContiguousArrayDesc(uint32_t stride, VkFormat format, uint64_t offset)
{
    // Taken before the push, so the first array gets binding 0 and the second binding 1.
    const uint32_t binding = KXVKCount(mBindings);
    mBindings.push_back({binding, stride, VK_VERTEX_INPUT_RATE_VERTEX});
    // The attribute offset is 0 because the array's start goes into `mArrayOffsets` instead.
    mAttributes.push_back({KXVKCount(mAttributes), binding, format, 0});
    mArrayOffsets.push_back(offset);
    return kKXNoError;
}

int KXVKVertexData::beginInterleaveArrayDesc(uint64_t stride)
{
    mBindings = {{0, uint32_t(stride), VK_VERTEX_INPUT_RATE_VERTEX}};
    mArrayOffsets.push_back(0);
    return kKXNoError;
}

int KXVKVertexData::addInterleaveArrayDescFloat(uint64_t offset)
{
    return addInterleaveArrayDesc(VK_FORMAT_R32_SFLOAT, offset);
}

int KXVKVertexData::addInterleaveArrayDescVec2F(uint64_t offset)
{
    return addInterleaveArrayDesc(VK_FORMAT_R32G32_SFLOAT, offset);
}

int KXVKVertexData::addInterleaveArrayDescVec4F(uint64_t offset)
{
    return addInterleaveArrayDesc(VK_FORMAT_R32G32B32A32_SFLOAT, offset);
}

int KXVKVertexData::addInterleaveArrayDesc(VkFormat format, uint64_t offset)
{
    // With a stride of 16, two Vec2F attributes at offsets 0 and 8 become locations 0 and 1 of
    // binding 0.
    mAttributes.push_back({KXVKCount(mAttributes), 0, format, uint32_t(offset)});
    return kKXNoError;
}

// Nothing is left to close, since each add has already stored a whole attribute.
int KXVKVertexData::endInterleaveArrayDesc()
{
    return kKXNoError;
}

VkPrimitiveTopology KXVKVertexData::topology() const
{
    switch (geometryMode()) {
    case KXGPUTopology::PointList: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    case KXGPUTopology::LineList: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case KXGPUTopology::LineStrip: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case KXGPUTopology::TriangleList: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    case KXGPUTopology::TriangleStrip: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    case KXGPUTopology::TriangleFan: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN;
    }
    // Reached only by a mode outside the cases above; no pipeline can be created with this value.
    return VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
}
