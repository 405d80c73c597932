#pragma once

#include "Common/KXCoreImage/GPU/KXGPUComputePass.h"
#include "Common/KXCoreImage/GPU/KXGPUTypes.h"
#include "Common/KXCoreImage/Vulkan/KXVKApi.h"

class KXVKContext;
class KXVKPipeline;
class KXVKShaderVariables;

/// Records one dispatch with the barriers around it, and leaves its images ready to be sampled. The kernel's image
/// bindings take the pass's images in order, and its buffer bindings the storage buffers.
class KXVKComputePass final : public KXGPUComputePass {
public:
    explicit KXVKComputePass(KXVKContext* context);
    ~KXVKComputePass() override;

    int initialize(KXGPUPipeline* pipeline) override;
    int recordCommands(KXGPUCmdBuffer* cmdBuffer) override;

private:
    int checkBindingCounts();
    int updateDescriptorSet();
    int recordBarriersBefore(const KXGPUNativeCmdBufferHdl& handle);
    int recordBarriersAfter(const KXGPUNativeCmdBufferHdl& handle);
    KXVKShaderVariables& variables() const;

    KXVKContext* mVkContext;
    KXVKPipeline* mVkPipeline = nullptr;
    VkDescriptorSet mDescriptorSet = VK_NULL_HANDLE; ///< Kept from use to use.
};
