#pragma once

#include "Common/KXCoreImage/GPU/KXGPUShaderVariables.h"

#include <memory>

class KXGPUBufferInfo;
class KXGPUDevice;

/// Uniforms that reach the kernels in a device buffer, by way of a staging buffer where the back end makes one.
class KXGPUExplicitShaderVariables : public KXGPUShaderVariables {
public:
    explicit KXGPUExplicitShaderVariables(KXGPUDevice* device)
        : mDevice(device)
    {
    }

    /// Records the copy from the staging buffer, if there is one.
    int recordCmds(KXGPUCmdBuffer* cmdBuffer) override;

    const std::shared_ptr<KXGPUBufferInfo>& bufferInfo() const { return mDeviceBuffer; }

    using KXGPUShaderVariables::size;
    uint64_t size() const { return mSize; }

protected:
    KXGPUDevice* mDevice;
    std::shared_ptr<KXGPUBufferInfo> mDeviceBuffer;
    std::shared_ptr<KXGPUBufferInfo> mStagingBuffer;
    uint64_t mSize = 0; ///< The bytes of uniform data in the buffers.
};
