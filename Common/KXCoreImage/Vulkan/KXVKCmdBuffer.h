#pragma once

#include "Common/KXCoreImage/GPU/KXGPUCmdBuffer.h"
#include "Common/KXCoreImage/Vulkan/KXVKApi.h"

#include <memory>

inline VkCommandBuffer KXVKCommands(const KXGPUNativeCmdBufferHdl& handle)
{
    return static_cast<VkCommandBuffer>(handle.cmdBuffer);
}

/// Records Vulkan commands. One thread at a time uses it, and it must live until the GPU has finished it.
class KXVKCmdBuffer final : public KXGPUCmdBuffer {
public:
    using KXGPUCmdBuffer::KXGPUCmdBuffer;

    int recordUpload(const std::shared_ptr<KXGPUUploadInfo>& upload) override;

protected:
    int endRecordingNative(const KXGPUNativeCmdBufferHdl& handle) override;
};
