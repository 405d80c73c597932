#pragma once

#include "Common/KXCoreImage/GPU/KXGPURenderPass.h"
#include "Common/KXCoreImage/Vulkan/KXVKApi.h"

class KXVKBindInfo;
class KXVKContext;
class KXVKImage;
class KXVKPipeline;
class KXVKShaderVariables;

/// Records one draw, and leaves its target ready to be sampled. The descriptor set is kept from use to use.
class KXVKRenderPass final : public KXGPURenderPass {
public:
    explicit KXVKRenderPass(KXVKContext* context);
    ~KXVKRenderPass() override;

    int initialize(KXGPUPipeline* pipeline) override;
    int recordCommands(KXGPUCmdBuffer* cmdBuffer) override;

private:
    int updateDescriptorSet();
    int createFrameBuffer(const KXVKImage& target, VkExtent2D size);
    int recordRenderPass(VkCommandBuffer commands, KXVKImage& target, const KXVKBindInfo& state);
    /// Moves level 0 to be drawn into, and the levels above it to where the pass leaves level 0.
    static int attachLevelZero(VkCommandBuffer commands, KXVKImage& target);
    void recordDraw(VkCommandBuffer commands, const KXVKBindInfo& state);
    KXVKShaderVariables& variables() const;

    KXVKContext* mVkContext;
    KXVKPipeline* mVkPipeline = nullptr;
    VkFramebuffer mFrameBuffer = VK_NULL_HANDLE;
    VkDescriptorSet mDescriptorSet = VK_NULL_HANDLE;
};
