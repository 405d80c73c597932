/*
 * Builds the Direct3D 12 vertex and index buffer views for a geometry whose buffers have been
 * made. The views hold raw GPU addresses into those buffers, so didRecreateBuffers has to run
 * again whenever the buffers are replaced.
 */
#include "Common/KXCoreImage/Direct3D/KXDXGeometry.h"

#include "Common/KXCoreImage/Direct3D/KXDXBufferInfo.h"
#include "Common/KXCoreImage/Direct3D/KXDXVertexData.h"
#include "Common/KXCoreImage/GPU/KXGPUBuffer.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

namespace {

// Null for a missing buffer as well as for one whose info is not the Direct3D type.
ID3D12Resource* resourceOf(const std::shared_ptr<KXGPUBuffer>& buffer)
{
    const auto* info = buffer ? dynamic_cast<const KXDXBufferInfo*>(buffer->bufferInfo().get()) : nullptr;
    return info ? info->resource() : nullptr;
}

} // namespace

int KXDXGeometry::createBuffers()
{
    // didRecreateBuffers reads the array offsets and strides from this type and would leave no
    // views without it.
    KX_REQUIRE(dynamic_cast<KXDXVertexData*>(mVertexData.get()), kKXErrBadData);
    return KXGPUGeometry::createBuffers();
}

uint32_t KXDXGeometry::vertexCount() const
{
    // A negative count becomes 0 instead of wrapping to a huge unsigned number.
    return mVertexData ? uint32_t((std::max)(mVertexData->vertexCount(), 0)) : 0;
}

uint32_t KXDXGeometry::vertexIndicesCount() const
{
    return mVertexData ? uint32_t(mVertexData->indexCount()) : 0;
}

void KXDXGeometry::didRecreateBuffers()
{
    // Cleared before the early return, so no view of a former buffer survives.
    mVertexBufferViews.clear();
    mIndexBufferView = {};
    const auto* layout = dynamic_cast<const KXDXVertexData*>(mVertexData.get());
    ID3D12Resource* vertices = resourceOf(mVertexBuffer);
    if (!layout || !vertices)
        return;

    const uint64_t bufferSize = mVertexBuffer->size();
    const std::vector<uint32_t>& offsets = layout->arrayOffsets();
    const std::vector<uint32_t>& strides = layout->arrayStrides();
    const size_t slotCount = (std::min)(offsets.size(), strides.size());
    for (size_t slot = 0; slot < slotCount; ++slot) {
        const uint64_t offset = offsets[slot];
        if (offset >= bufferSize)
            continue;
        // An array ends where the next begins, or at the buffer's end if the next offset is not
        // larger or lies outside. With offsets 0 and 1200 in 2000 bytes, the views span 1200 and
        // 800 bytes.
        const bool nextBounds = slot + 1 < slotCount && offsets[slot + 1] > offset && offsets[slot + 1] <= bufferSize;
        const uint64_t end = nextBounds ? offsets[slot + 1] : bufferSize;
        mVertexBufferViews.push_back({vertices->GetGPUVirtualAddress() + offset, UINT(end - offset), strides[slot]});
    }
    if (ID3D12Resource* indices = resourceOf(mIndexBuffer)) {
        // Indices are 16 bits wide, hence two bytes each: 36 indices give 72 bytes.
        mIndexBufferView = {indices->GetGPUVirtualAddress(), UINT(2 * mVertexData->indexCount()), DXGI_FORMAT_R16_UINT};
    }
}
