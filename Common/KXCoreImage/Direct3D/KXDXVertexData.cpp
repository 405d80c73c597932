/*
 * Builds the input elements, slot offsets and strides that describe vertex data to Direct3D 12.
 * Contiguous arrays take one input slot each, while interleaved attributes share slot 0 and differ
 * by their offset within a vertex. A layout uses one scheme or the other, and `clear` empties it
 * before the next. The topology methods translate the geometry mode separately from the layout.
 */
#include "Common/KXCoreImage/Direct3D/KXDXVertexData.h"

#include "Platform/Core/KXErrors.h"

namespace {

// Each element keeps this pointer, not a copy of the text, so the string must outlive every
// layout; a literal does.
constexpr const char* kSemantic = "TEXCOORD";

} // namespace

void KXDXVertexData::clear()
{
    KXGPUVertexData::clear();
    mInputElements.clear();
    mArrayOffsets.clear();
    mArrayStrides.clear();
    mInterleaving = false;
}

D3D12_INPUT_ELEMENT_DESC KXDXVertexData::element(DXGI_FORMAT format, uint32_t slot, uint32_t offset) const
{
    D3D12_INPUT_ELEMENT_DESC desc {};
    desc.SemanticName = kSemantic;
    // Taken before the element is appended, so the first gets index 0 and the order of the add
    // calls must match the shader's inputs.
    desc.SemanticIndex = UINT(mInputElements.size());
    desc.Format = format;
    desc.InputSlot = slot;
    desc.AlignedByteOffset = offset;
    desc.InputSlotClass = D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA;
    // Direct3D 12 requires 0 for per-vertex data.
    desc.InstanceDataStepRate = 0;
    return desc;
}

int KXDXVertexData::addContiguousArrayDesc(DXGI_FORMAT format, uint32_t stride, uint64_t offset)
{
    KX_REQUIRE(offset <= UINT32_MAX, kKXErrBadData);
    // The array's offset goes into the slot's entry and the element's own stays 0. A second array
    // of two floats at 4096 becomes TEXCOORD1 in slot 1, with array offset 4096 and stride 8.
    mInputElements.push_back(element(format, UINT(mInputElements.size()), 0));
    mArrayOffsets.push_back(uint32_t(offset));
    mArrayStrides.push_back(stride);
    return kKXNoError;
}

int KXDXVertexData::addContiguousArrayDescFloat(uint64_t offset)
{
    return addContiguousArrayDesc(DXGI_FORMAT_R32_FLOAT, 4, offset);
}

int KXDXVertexData::addContiguousArrayDescVec2F(uint64_t offset)
{
    return addContiguousArrayDesc(DXGI_FORMAT_R32G32_FLOAT, 8, offset);
}

int KXDXVertexData::addContiguousArrayDescVec4F(uint64_t offset)
{
    return addContiguousArrayDesc(DXGI_FORMAT_R32G32B32A32_FLOAT, 16, offset);
}

int KXDXVertexData::beginInterleaveArrayDesc(uint64_t stride)
{
    // Rejects a stride that the 32-bit entry would cut short.
    KX_REQUIRE(stride <= UINT32_MAX, kKXErrBadData);
    mInterleaving = true;
    // One entry serves all the attributes that follow. It must be the first in the lists, because
    // they name slot 0.
    mArrayOffsets.push_back(0);
    mArrayStrides.push_back(uint32_t(stride));
    return kKXNoError;
}

int KXDXVertexData::addInterleaveArrayDesc(DXGI_FORMAT format, uint64_t offset)
{
    // Without a stride entry there is no slot to read from, so `beginInterleaveArrayDesc` comes
    // first. With stride 24, four floats at 0 and two at 16 become TEXCOORD0 and TEXCOORD1, both
    // in slot 0.
    KX_REQUIRE(!mArrayStrides.empty() && offset <= UINT32_MAX, kKXErrBadData);
    mInputElements.push_back(element(format, 0, uint32_t(offset)));
    return kKXNoError;
}

int KXDXVertexData::addInterleaveArrayDescFloat(uint64_t offset)
{
    return addInterleaveArrayDesc(DXGI_FORMAT_R32_FLOAT, offset);
}

int KXDXVertexData::addInterleaveArrayDescVec2F(uint64_t offset)
{
    return addInterleaveArrayDesc(DXGI_FORMAT_R32G32_FLOAT, offset);
}

int KXDXVertexData::addInterleaveArrayDescVec4F(uint64_t offset)
{
    return addInterleaveArrayDesc(DXGI_FORMAT_R32G32B32A32_FLOAT, offset);
}

int KXDXVertexData::endInterleaveArrayDesc()
{
    mInterleaving = false;
    return kKXNoError;
}

D3D_PRIMITIVE_TOPOLOGY KXDXVertexData::primitiveTopology() const
{
    switch (geometryMode()) {
    case KXGPUTopology::PointList: return D3D_PRIMITIVE_TOPOLOGY_POINTLIST;
    case KXGPUTopology::LineList: return D3D_PRIMITIVE_TOPOLOGY_LINELIST;
    case KXGPUTopology::LineStrip: return D3D_PRIMITIVE_TOPOLOGY_LINESTRIP;
    case KXGPUTopology::TriangleList: return D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
    case KXGPUTopology::TriangleStrip: return D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
    case KXGPUTopology::TriangleFan: return D3D_PRIMITIVE_TOPOLOGY_TRIANGLEFAN;
    }
    // Reached only by a mode that matches no case above.
    return D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
}

// The coarser class that a pipeline state is created with; the exact topology is set on the
// command list and must belong to it. Lists, strips and fans of triangles therefore share one
// type.
D3D12_PRIMITIVE_TOPOLOGY_TYPE KXDXVertexData::primitiveTopologyType() const
{
    switch (geometryMode()) {
    case KXGPUTopology::PointList: return D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT;
    case KXGPUTopology::LineList:
    case KXGPUTopology::LineStrip: return D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
    case KXGPUTopology::TriangleList:
    case KXGPUTopology::TriangleStrip:
    case KXGPUTopology::TriangleFan: return D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
    }
    return D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED;
}
