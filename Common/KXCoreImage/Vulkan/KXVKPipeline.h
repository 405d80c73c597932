#pragma once

#include "Common/KXCoreImage/GPU/KXGPUPipeline.h"
#include "Common/KXCoreImage/Vulkan/KXVKApi.h"

#include <vector>

class KXVKBindInfo;
class KXVKDevice;

/// A Vulkan pipeline with its layouts and, for drawing, its render pass.
///
/// Kernels must keep to one layout, in descriptor set 0: the uniform block has binding 0, or 1 in a fragment kernel
/// whose vertex kernel has a block too, and every other resource of a graphics pipeline is a sampled image.
class KXVKPipeline final : public KXGPUPipeline {
public:
    explicit KXVKPipeline(KXGPUDevice* device);
    ~KXVKPipeline() override;

    int loadVertexDataDesc(KXGPUVertexData* vertexData) override;
    int makeGraphicsPipeline() override;
    int makeComputePipeline() override;

    KXGPUUboInfo* vertexUboInfo() override;
    KXGPUUboInfo* fragmentUboInfo() override;
    KXGPUUboInfo* computeUboInfo() override;

    VkDevice nativeDevice() const;
    VkPipeline nativePipeline() const { return mGraphics.pipeline; }
    VkPipelineLayout nativePipelineLayout() const { return mGraphics.layout; }
    /// Null when the pipeline binds nothing.
    VkDescriptorSetLayout descriptorSetLayout() const { return mGraphics.setLayout; }
    /// Takes its target in the colour attachment layout, and leaves it so.
    VkRenderPass nativeRenderPass() const { return mRenderPass; }
    /// A draw's inputs go to these, by position.
    const std::vector<KXGPUResourceBindingDesc>& sampledImageBindings() const { return mSampledImageBindings; }

    VkPipeline computeNativePipeline() const { return mCompute.pipeline; }
    VkPipelineLayout computeNativePipelineLayout() const { return mCompute.layout; }
    VkDescriptorSetLayout computeDescriptorSetLayout() const { return mCompute.setLayout; }

    /// `VK_DESCRIPTOR_TYPE_MAX_ENUM` for an unknown kind.
    static VkDescriptorType descriptorType(KXGPUResourceBindingKind kind);

    /// A viewport and a scissor of the rectangle's size at the origin; `flip` turns the viewport upside down.
    static void initializeViewPortAndScissor(const _KXRectF& rect, bool flip, VkViewport& viewport, VkRect2D& scissor);

protected:
    /// The vertex and the fragment stage, each entered at "main".
    static void initializeShaderCreateInfos(VkShaderModule vertexModule, VkShaderModule fragmentModule,
                                            std::vector<VkPipelineShaderStageCreateInfo>& stages);
    /// Filled polygons, no depth clamp, bias or discard, lines one pixel wide.
    static void initializeRasterizerCreateInfo(VkCullModeFlags cullMode, VkFrontFace frontFace,
                                               VkPipelineRasterizationStateCreateInfo& info);
    /// No sample shading, mask or alpha-to-coverage.
    static void initializeMultisamplingCreateInfo(VkSampleCountFlagBits samples,
                                                  VkPipelineMultisampleStateCreateInfo& info);

private:
    struct Handles {
        VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
        VkPipelineLayout layout = VK_NULL_HANDLE;
        VkPipeline pipeline = VK_NULL_HANDLE;
    };

    KXVKBindInfo* bindInfo() const;
    int createModule(const KXGPUSpirvCode* code, VkShaderModule& module);
    int createRenderPass(VkFormat format, VkAttachmentLoadOp loadOp, VkRenderPass& pass);
    int createDescriptorSetLayout(VkDescriptorSetLayout& layout);
    int createComputeDescriptorSetLayout(VkDescriptorSetLayout& layout);
    int createSetLayout(const std::vector<VkDescriptorSetLayoutBinding>& bindings, VkDescriptorSetLayout& layout);
    int createPipelineLayout(Handles& handles);
    int createNativeGraphicsPipeline();

    KXVKDevice* mVkDevice;
    Handles mGraphics;
    Handles mCompute;
    VkRenderPass mRenderPass = VK_NULL_HANDLE;
    VkShaderModule mVertexModule = VK_NULL_HANDLE;
    VkShaderModule mFragmentModule = VK_NULL_HANDLE;
    VkShaderModule mComputeModule = VK_NULL_HANDLE;
    std::vector<VkVertexInputBindingDescription> mVertexBindings;
    std::vector<VkVertexInputAttributeDescription> mVertexAttributes;
    VkPrimitiveTopology mTopology = VK_PRIMITIVE_TOPOLOGY_MAX_ENUM;
    std::vector<KXGPUResourceBindingDesc> mSampledImageBindings;
};
