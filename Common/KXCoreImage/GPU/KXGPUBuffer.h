#pragma once

#include "Common/KXCoreImage/GPU/KXGPUBufferInfo.h"

#include <memory>

class KXGPUDevice;

/// A device-local buffer of vertices or indices with the upload buffer that fills it. Both grow on demand.
class KXGPUBuffer {
public:
    explicit KXGPUBuffer(KXGPUDevice* device)
        : mDevice(device)
    {
    }

    /// Put the bytes into the upload buffer. After a failure the buffer counts as empty.
    int setVertexData(const void* data, uint64_t byteCount);
    int setIndexData(const void* data, uint64_t byteCount);

    /// Records the copy of the bytes into the device buffer.
    int recordCopy(const KXGPUNativeCmdBufferHdl& cmdBuffer);

    bool hasCapacity(uint64_t byteCount) const { return mCapacity >= byteCount; }
    uint64_t capacity() const { return mCapacity; }
    uint64_t size() const { return mSize; }

    /// How much more than it needs the buffer takes when it grows.
    void setGrowthFactor(float factor) { mGrowthFactor = factor; }

    /// The device buffer.
    const std::shared_ptr<KXGPUBufferInfo>& bufferInfo() const { return mDeviceBuffer; }

private:
    int setData(KXGPUBufferUsage usage, const void* data, uint64_t byteCount);
    int grow(KXGPUBufferUsage usage, uint64_t byteCount);

    KXGPUDevice* mDevice;
    std::shared_ptr<KXGPUBufferInfo> mDeviceBuffer;
    std::shared_ptr<KXGPUBufferInfo> mUploadBuffer;
    uint64_t mCapacity = 0;
    uint64_t mSize = 0;
    float mGrowthFactor = 1;
};
