/*
 * Packs the stages' uniform blocks into one buffer and keeps a view of each block. `makeStorage`
 * lays out the offsets, creates the buffers once, maps the one that the host writes, and has
 * `writeStages` fill it; on the first pass that also records a range and view per stage. Later
 * calls only rewrite the bytes, so the views keep their ids.
 */
#include "Common/KXCoreImage/Direct3D/KXDXShaderVariables.h"

#include "Common/KXCoreImage/Direct3D/KXDXBufferInfo.h"
#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Platform/Core/KXErrors.h"

#include <cstring>

KXDXShaderVariables::~KXDXShaderVariables()
{
    // The views occupy slots in the device's descriptor lists and aren't released with the buffer,
    // so they are given back here.
    if (auto* device = dynamic_cast<KXDXDevice*>(mDevice)) {
        for (const ConstantBufferRangeDesc& range : mRanges)
            device->freeConstantBuffer(range.constantBufferView);
    }
}

int KXDXShaderVariables::makeStorage()
{
    const uint64_t vertexSize = size(KXShaderType::Vertex);
    const uint64_t fragmentSize = size(KXShaderType::Fragment);
    const uint64_t computeSize = size(KXShaderType::Compute);
    // With 80 bytes of vertex and 300 of fragment uniforms, the fragment block starts at 256, the
    // raw size is 556 and the buffer takes 768. Without vertex uniforms the fragment block starts
    // at 0.
    const uint64_t fragmentOffset = aligned(vertexSize);
    mRawSize = 0;
    // Compute shares offset 0 with the vertex block, so it can't be combined with graphics
    // uniforms.
    KX_REQUIRE(computeSize == 0 || (vertexSize == 0 && fragmentSize == 0), kKXErrBadData);

    mRawSize = computeSize != 0 ? computeSize : fragmentSize + fragmentOffset;
    const uint64_t total = aligned(mRawSize);
    if (total == 0)
        return kKXNoError;

    const bool firstStorage = !mDeviceBuffer;
    if (firstStorage) {
        mSize = total;
        KX_TRY(mDevice->createUploadBuffer(mSize, false, mStagingBuffer));
        KX_TRY(mDevice->createDeviceBufferUniform(mSize, mDeviceBuffer));
        mRanges.clear();
    }
    KXGPUBufferInfo* target = mStagingBuffer ? mStagingBuffer.get() : mDeviceBuffer.get();
    KX_REQUIRE(target, kKXErrBadData);

    void* address = nullptr;
    KX_TRY(target->map(&address));
    // The status is held until after `unmap`, so that a failed stage doesn't leave the buffer
    // mapped.
    const int status = writeStages(static_cast<uint8_t*>(address), fragmentOffset, firstStorage);
    target->unmap();
    return KX_LOGGED(status);
}

int KXDXShaderVariables::writeStages(uint8_t* bytes, uint64_t fragmentOffset, bool firstStorage)
{
    // Clears the padding between blocks and the bytes of stages without uniforms.
    std::memset(bytes, 0, mSize);
    const struct {
        KXShaderType type;
        uint64_t offset;
    } stages[] = {{KXShaderType::Vertex, 0}, {KXShaderType::Fragment, fragmentOffset}, {KXShaderType::Compute, 0}};
    for (const auto& [type, offset] : stages) {
        const uint64_t stageSize = size(type);
        // An empty stage gets no view, so a range's place in the list isn't its stage's number;
        // `shaderType` tells which it is.
        if (stageSize == 0)
            continue;
        std::memcpy(bytes + offset, dataPtr(type), stageSize);
        std::memcpy(shadowPtr(type), dataPtr(type), stageSize);
        if (firstStorage)
            KX_TRY(addConstantBufferRangeDesc(type, offset, stageSize));
    }
    return kKXNoError;
}

int KXDXShaderVariables::addConstantBufferRangeDesc(KXShaderType type, uint64_t offset, uint64_t size)
{
    auto* device = dynamic_cast<KXDXDevice*>(mDevice);
    auto* buffer = dynamic_cast<KXDXBufferInfo*>(mDeviceBuffer.get());
    KX_REQUIRE(device && buffer && buffer->resource(), kKXErrBadData);
    const uint64_t alignedSize = aligned(size);
    KXDXConstantBufferID view = kKXDXNoDescriptor;
    // The view takes the rounded size, since Direct3D 12 wants a multiple of 256; `size` keeps the
    // true one.
    KX_TRY(device->createConstantBufferDesc(buffer->resource()->GetGPUVirtualAddress() + offset, uint32_t(alignedSize),
                                            view));
    mRanges.push_back({type, offset, size, alignedSize, view});
    return kKXNoError;
}
