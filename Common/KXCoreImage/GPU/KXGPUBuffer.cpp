/*
 * Writes vertices or indices to an upload buffer, from which recordCopy later records their
 * transfer to the device buffer. Both buffers are replaced together, so one capacity describes the
 * pair.
 */
#include "Common/KXCoreImage/GPU/KXGPUBuffer.h"

#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Platform/Core/KXErrors.h"

int KXGPUBuffer::setVertexData(const void* data, uint64_t byteCount)
{
    return KX_LOGGED(setData(KXGPUBufferUsage::Vertex, data, byteCount));
}

int KXGPUBuffer::setIndexData(const void* data, uint64_t byteCount)
{
    return KX_LOGGED(setData(KXGPUBufferUsage::Index, data, byteCount));
}

int KXGPUBuffer::setData(KXGPUBufferUsage usage, const void* data, uint64_t byteCount)
{
    // Cleared first, so that no early return leaves the old size for recordCopy to use.
    mSize = 0;
    if (byteCount == 0)
        return kKXNoError;
    KX_REQUIRE(mDevice && data, kKXErrBadData);

    if (!hasCapacity(byteCount))
        KX_TRY(grow(usage, byteCount));
    KX_TRY(mUploadBuffer->writeData(data, byteCount));
    mSize = byteCount;
    return kKXNoError;
}

int KXGPUBuffer::grow(KXGPUBufferUsage usage, uint64_t byteCount)
{
    // The count itself is the lower limit, because a float can round it down: 16,777,217 bytes at
    // factor 1 would become 16,777,216. A factor of 1.5 turns 1000 bytes into 1500.
    const auto capacity = std::max(static_cast<uint64_t>(static_cast<float>(byteCount) * mGrowthFactor), byteCount);

    // Created as locals, so a failure leaves the old pair and its capacity in place.
    std::shared_ptr<KXGPUBufferInfo> uploadBuffer;
    std::shared_ptr<KXGPUBufferInfo> deviceBuffer;
    KX_TRY(mDevice->createUploadBuffer(capacity, false, uploadBuffer));
    KX_TRY(usage == KXGPUBufferUsage::Index ? mDevice->createDeviceBufferIndex(capacity, deviceBuffer)
                                            : mDevice->createDeviceBufferVertex(capacity, deviceBuffer));
    KX_REQUIRE(uploadBuffer && deviceBuffer, kKXErrBadData);

    mUploadBuffer = std::move(uploadBuffer);
    mDeviceBuffer = std::move(deviceBuffer);
    mCapacity = capacity;
    return kKXNoError;
}

int KXGPUBuffer::recordCopy(const KXGPUNativeCmdBufferHdl& cmdBuffer)
{
    // Having nothing to copy is no error, even before the buffers exist.
    if (mSize == 0)
        return kKXNoError;
    KX_REQUIRE(mDevice && mUploadBuffer && mDeviceBuffer, kKXErrBadData);
    return KX_LOGGED(mDevice->recordBufferCopy(cmdBuffer, mSize, mUploadBuffer, mDeviceBuffer));
}
