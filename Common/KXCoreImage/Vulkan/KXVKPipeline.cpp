/*
 * Builds the native Vulkan objects behind one graphics or compute pipeline, out of the shader
 * code, resource bindings and blend state held by the shared base class. A graphics pipeline needs
 * loadVertexDataDesc first, then makeGraphicsPipeline; a compute pipeline needs just
 * makeComputePipeline. Both go from shader modules to descriptor set layout to pipeline layout,
 * and end with the pipeline itself, the graphics path adding a render pass before it. Each handle
 * goes into a member as it is made, so whatever a failed build leaves behind is released by the
 * destructor.
 */
#include "Common/KXCoreImage/Vulkan/KXVKPipeline.h"

#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Common/KXCoreImage/Vulkan/KXVKBindInfo.h"
#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Common/KXCoreImage/Vulkan/KXVKVertexData.h"
#include "Platform/Core/KXErrors.h"

namespace {

/// One viewport and one scissor, which every draw sets.
constexpr VkPipelineViewportStateCreateInfo kViewportState {
    .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
    .viewportCount = 1,
    .scissorCount = 1,
};

// The shader's entry point must be called main. The name is a string literal, so the returned
// structure stays valid after this function ends.
VkPipelineShaderStageCreateInfo stageInfo(VkShaderStageFlagBits stage, VkShaderModule module)
{
    return {.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
            .stage = stage,
            .module = module,
            .pName = "main"};
}

// Null code gives null, so the three public getters can be asked about a stage that this pipeline
// does not have.
KXGPUUboInfo* uboInfoOf(KXGPUSpirvCode* code)
{
    return code ? code->uboInfo() : nullptr;
}

} // namespace

KXVKPipeline::KXVKPipeline(KXGPUDevice* device)
    : KXGPUPipeline(device)
    , mVkDevice(static_cast<KXVKDevice*>(device))
{
}

KXVKPipeline::~KXVKPipeline()
{
    for (VkShaderModule* module : {&mVertexModule, &mFragmentModule, &mComputeModule})
        mVkDevice->destroyShaderModule(*module);
    // Both sets are walked whatever the pipeline's kind, so the kind need not be consulted here.
    for (Handles* handles : {&mGraphics, &mCompute}) {
        mVkDevice->destroyPipeline(handles->pipeline);
        mVkDevice->destroyPipelineLayout(handles->layout);
        mVkDevice->destroyDescriptorSetLayout(handles->setLayout);
    }
    mVkDevice->destroyRenderPass(mRenderPass);
}

VkDevice KXVKPipeline::nativeDevice() const
{
    return mVkDevice->nativeDevice();
}

KXGPUUboInfo* KXVKPipeline::vertexUboInfo()
{
    return uboInfoOf(vertexCode());
}

KXGPUUboInfo* KXVKPipeline::fragmentUboInfo()
{
    return uboInfoOf(fragmentCode());
}

KXGPUUboInfo* KXVKPipeline::computeUboInfo()
{
    return uboInfoOf(computeCode());
}

// The blend state doubles as the Vulkan bind info, which supplies the load operation, the blend
// equations and the need for blend constants. The cast gives null for a blend of another class.
KXVKBindInfo* KXVKPipeline::bindInfo() const
{
    return dynamic_cast<KXVKBindInfo*>(blend().get());
}

// Keeps the topology and vertex layout for createNativeGraphicsPipeline, so it has to run before
// makeGraphicsPipeline. A null argument and vertex data of another back end both fail the cast and
// are rejected.
int KXVKPipeline::loadVertexDataDesc(KXGPUVertexData* vertexData)
{
    const auto* layout = dynamic_cast<KXVKVertexData*>(vertexData);
    KX_REQUIRE(layout, kKXErrBadData);
    mTopology = layout->topology();
    mVertexBindings = layout->vertexInputBindingDescs();
    mVertexAttributes = layout->vertexInputAttrDescs();
    return kKXNoError;
}

int KXVKPipeline::makeGraphicsPipeline()
{
    KX_REQUIRE(pipelineKind() == KXGPUPipelineKind::Graphics && vertexCode() && fragmentCode(), kKXErrBadData);
    const VkFormat format = KXVKDevice::GPUFormatToVkFormat(frameBufferFormat());
    // VK_PRIMITIVE_TOPOLOGY_MAX_ENUM is no real topology and stands for one not set; an unknown
    // frame buffer format is stopped here too, before any Vulkan object is made.
    KX_REQUIRE(format != VK_FORMAT_UNDEFINED && mTopology != VK_PRIMITIVE_TOPOLOGY_MAX_ENUM, kKXErrBadData);

    // Both modules are made, so that a failure of either is reported.
    const int vertexStatus = createModule(vertexCode(), mVertexModule);
    const int fragmentStatus = createModule(fragmentCode(), mFragmentModule);
    // The OR is nonzero as soon as either status is, so one test covers both modules.
    if (const int status = vertexStatus | fragmentStatus)
        return KX_LOGGED(status);
    // The order is fixed by use: the pipeline layout refers to the set layout, and the pipeline
    // refers to both the pipeline layout and the render pass.
    KX_TRY(createDescriptorSetLayout(mGraphics.setLayout));
    KX_TRY(createPipelineLayout(mGraphics));
    KX_TRY(createRenderPass(format, bindInfo()->loadOp(), mRenderPass));
    KX_TRY(createNativeGraphicsPipeline());
    return kKXNoError;
}

// The create info at the end holds pointers to the structures and vectors filled before it, so
// they must all stay alive and unmoved until vkCreateGraphicsPipelines returns.
int KXVKPipeline::createNativeGraphicsPipeline()
{
    std::vector<VkPipelineShaderStageCreateInfo> stages;
    initializeShaderCreateInfos(mVertexModule, mFragmentModule, stages);
    VkPipelineRasterizationStateCreateInfo rasterization;
    // With culling off, winding discards no triangle, so the flipped viewport that
    // initializeViewPortAndScissor can produce, which reverses the winding, loses no geometry.
    // Turning culling on would make the flip matter.
    initializeRasterizerCreateInfo(VK_CULL_MODE_NONE, VK_FRONT_FACE_CLOCKWISE, rasterization);
    VkPipelineMultisampleStateCreateInfo multisampling;
    initializeMultisamplingCreateInfo(VK_SAMPLE_COUNT_1_BIT, multisampling);
    // Empty vertex descriptions give counts of zero, which Vulkan accepts for a shader that reads
    // no vertex buffers.
    const VkPipelineVertexInputStateCreateInfo vertexInput {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
        .vertexBindingDescriptionCount = KXVKCount(mVertexBindings),
        .pVertexBindingDescriptions = mVertexBindings.data(),
        .vertexAttributeDescriptionCount = KXVKCount(mVertexAttributes),
        .pVertexAttributeDescriptions = mVertexAttributes.data(),
    };
    const VkPipelineInputAssemblyStateCreateInfo assembly {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
        .topology = mTopology,
    };

    // The blend state refers to its attachments by pointer, so this variable must live as long as
    // colorBlend.
    VkPipelineColorBlendAttachmentState attachment;
    VkPipelineColorBlendStateCreateInfo colorBlend;
    bindInfo()->colorBlendState(attachment, colorBlend);

    // kViewportState gives counts but no rectangles, which Vulkan allows only while viewport and
    // scissor are both dynamic. In return, one pipeline serves targets of any size.
    std::vector<VkDynamicState> dynamicStates = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    // Once this state is dynamic, the constants must be set in the command buffer before drawing;
    // a blend that does not use them is spared that step.
    if (bindInfo()->usesBlendConstants())
        dynamicStates.push_back(VK_DYNAMIC_STATE_BLEND_CONSTANTS);
    const VkPipelineDynamicStateCreateInfo dynamic {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
        .dynamicStateCount = KXVKCount(dynamicStates),
        .pDynamicStates = dynamicStates.data(),
    };

    // Depth and stencil state is left null, which is valid because the render pass has a colour
    // attachment only. The subpass index defaults to 0, the one subpass there is.
    const VkGraphicsPipelineCreateInfo info {
        .sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
        .stageCount = KXVKCount(stages),
        .pStages = stages.data(),
        .pVertexInputState = &vertexInput,
        .pInputAssemblyState = &assembly,
        .pViewportState = &kViewportState,
        .pRasterizationState = &rasterization,
        .pMultisampleState = &multisampling,
        .pColorBlendState = &colorBlend,
        .pDynamicState = &dynamic,
        .layout = mGraphics.layout,
        .renderPass = mRenderPass,
        .basePipelineIndex = -1,
    };
    const VkPipelineCache cache = mVkDevice->nativePipelineCache();
    KX_VK_TRY(mVkDevice, vkCreateGraphicsPipelines(nativeDevice(), cache, 1, &info, nullptr, &mGraphics.pipeline));
    return kKXNoError;
}

// Appends to the vector, so it should come in empty: Vulkan does not allow the same stage twice in
// a graphics pipeline.
void KXVKPipeline::initializeShaderCreateInfos(VkShaderModule vertexModule, VkShaderModule fragmentModule,
                                               std::vector<VkPipelineShaderStageCreateInfo>& stages)
{
    stages.push_back(stageInfo(VK_SHADER_STAGE_VERTEX_BIT, vertexModule));
    stages.push_back(stageInfo(VK_SHADER_STAGE_FRAGMENT_BIT, fragmentModule));
}

void KXVKPipeline::initializeRasterizerCreateInfo(VkCullModeFlags cullMode, VkFrontFace frontFace,
                                                  VkPipelineRasterizationStateCreateInfo& info)
{
    // Assigning a whole braced value zeroes every field not named, pNext among them, so the caller
    // may pass an uninitialised structure.
    info = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
        .depthClampEnable = VK_FALSE,
        .rasterizerDiscardEnable = VK_FALSE,
        .polygonMode = VK_POLYGON_MODE_FILL,
        .cullMode = cullMode,
        .frontFace = frontFace,
        .depthBiasEnable = VK_FALSE,
        .lineWidth = 1,
    };
}

// The sample count must equal that of the colour attachment in createRenderPass, now 1 in both
// places; change them together. The minimum sample shading has no effect while sample shading is
// disabled.
void KXVKPipeline::initializeMultisamplingCreateInfo(VkSampleCountFlagBits samples,
                                                     VkPipelineMultisampleStateCreateInfo& info)
{
    info = {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
        .rasterizationSamples = samples,
        .sampleShadingEnable = VK_FALSE,
        .minSampleShading = 1,
    };
}

// Needs neither vertex data nor a render pass: one shader stage and the layouts are all that a
// compute pipeline takes.
int KXVKPipeline::makeComputePipeline()
{
    KX_REQUIRE(pipelineKind() == KXGPUPipelineKind::Compute && computeCode(), kKXErrBadData);
    KX_TRY(createModule(computeCode(), mComputeModule));
    KX_TRY(createComputeDescriptorSetLayout(mCompute.setLayout));
    KX_TRY(createPipelineLayout(mCompute));

    const VkComputePipelineCreateInfo info {
        .sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO,
        .stage = stageInfo(VK_SHADER_STAGE_COMPUTE_BIT, mComputeModule),
        .layout = mCompute.layout,
        .basePipelineIndex = -1,
    };
    const VkPipelineCache cache = mVkDevice->nativePipelineCache();
    KX_VK_TRY(mVkDevice, vkCreateComputePipelines(nativeDevice(), cache, 1, &info, nullptr, &mCompute.pipeline));
    return kKXNoError;
}

int KXVKPipeline::createModule(const KXGPUSpirvCode* code, VkShaderModule& module)
{
    // Cleared first, so that a failed creation leaves a null handle and not an undefined one.
    module = VK_NULL_HANDLE;
    // The size counts bytes although the code is read as 32-bit words: a shader of 100 words has a
    // size of 400.
    const VkShaderModuleCreateInfo info {
        .sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
        .codeSize = code->codeSizeInBytes(),
        .pCode = code->code(),
    };
    KX_VK_TRY(mVkDevice, vkCreateShaderModule(nativeDevice(), &info, nullptr, &module));
    return kKXNoError;
}

int KXVKPipeline::createRenderPass(VkFormat format, VkAttachmentLoadOp loadOp, VkRenderPass& pass)
{
    // The image must already be in the colour attachment layout when the pass begins, which also
    // lets a load operation keep its contents. The pass itself moves it to the shader-read layout
    // at the end, so sampling needs no separate transition.
    const VkAttachmentDescription attachment {
        .format = format,
        .samples = VK_SAMPLE_COUNT_1_BIT,
        .loadOp = loadOp,
        .storeOp = VK_ATTACHMENT_STORE_OP_STORE,
        .stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE,
        .stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE,
        .initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
        .finalLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
    };
    // The 0 is an index into the pass's attachment array, which has one element.
    const VkAttachmentReference target {0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkSubpassDescription subpass {
        .pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS,
        .colorAttachmentCount = 1,
        .pColorAttachments = &target,
    };
    // The move to the final layout ends the pass, and what is drawn is sampled next with no barrier between, in the
    // same command buffer: the second dependency orders that move and makes the drawing visible to the shaders.
    const VkSubpassDependency dependencies[] {
        {
            .srcSubpass = VK_SUBPASS_EXTERNAL,
            .dstSubpass = 0,
            .srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
            .dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
            .srcAccessMask = 0,
            .dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
        },
        {
            .srcSubpass = 0,
            .dstSubpass = VK_SUBPASS_EXTERNAL,
            .srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
            .dstStageMask = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT
                          | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
            .srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
            .dstAccessMask = VK_ACCESS_SHADER_READ_BIT,
        },
    };
    const VkRenderPassCreateInfo info {
        .sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO,
        .attachmentCount = 1,
        .pAttachments = &attachment,
        .subpassCount = 1,
        .pSubpasses = &subpass,
        .dependencyCount = 2,
        .pDependencies = dependencies,
    };
    KX_VK_TRY(mVkDevice, vkCreateRenderPass(nativeDevice(), &info, nullptr, &pass));
    return kKXNoError;
}

// Uniform buffers come first, then the sampled images under their own binding numbers. The shaders
// must declare the same numbers, and no two entries may share one.
int KXVKPipeline::createDescriptorSetLayout(VkDescriptorSetLayout& layout)
{
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    if (vertexCode()->hasUniforms())
        bindings.push_back({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_VERTEX_BIT});
    // The number is the count of bindings so far: 1 when the vertex shader has uniforms too, 0
    // when it has none.
    if (fragmentCode()->hasUniforms())
        bindings.push_back({KXVKCount(bindings), VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_FRAGMENT_BIT});

    for (const KXGPUResourceBindingDesc& resource : resourceBindings()) {
        // Graphics pipelines take sampled images only; storage images and buffers are for compute.
        KX_REQUIRE(resource.kind == KXGPUResourceBindingKind::SampledImage, kKXErrBadData);
        VkShaderStageFlags stages = 0;
        // Visibility follows actual use: an image that only the fragment shader declares gets the
        // fragment bit alone, and one that both declare gets both.
        if (vertexCode()->hasResourceBinding(resource.binding, resource.kind))
            stages |= VK_SHADER_STAGE_VERTEX_BIT;
        if (fragmentCode()->hasResourceBinding(resource.binding, resource.kind))
            stages |= VK_SHADER_STAGE_FRAGMENT_BIT;
        bindings.push_back({resource.binding, descriptorType(resource.kind), 1, stages});
    }
    // Recorded after the loop, when every entry is known to be a sampled image.
    mSampledImageBindings = resourceBindings();
    return createSetLayout(bindings, layout);
}

int KXVKPipeline::createComputeDescriptorSetLayout(VkDescriptorSetLayout& layout)
{
    std::vector<VkDescriptorSetLayoutBinding> bindings;
    if (computeCode()->hasUniforms())
        bindings.push_back({0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT});
    for (const KXGPUResourceBindingDesc& resource : resourceBindings()) {
        const VkDescriptorType type = descriptorType(resource.kind);
        // Unlike the graphics layout, this one takes every kind that descriptorType can translate
        // and rejects the rest.
        KX_REQUIRE(type != VK_DESCRIPTOR_TYPE_MAX_ENUM, kKXErrBadData);
        bindings.push_back({resource.binding, type, 1, VK_SHADER_STAGE_COMPUTE_BIT});
    }
    return createSetLayout(bindings, layout);
}

int KXVKPipeline::createSetLayout(const std::vector<VkDescriptorSetLayoutBinding>& bindings,
                                  VkDescriptorSetLayout& layout)
{
    // A pipeline without uniforms or resources succeeds here with no set layout, and the handle is
    // left as it was.
    if (bindings.empty())
        return kKXNoError;
    const VkDescriptorSetLayoutCreateInfo info {
        .sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
        .bindingCount = KXVKCount(bindings),
        .pBindings = bindings.data(),
    };
    KX_VK_TRY(mVkDevice, vkCreateDescriptorSetLayout(nativeDevice(), &info, nullptr, &layout));
    return kKXNoError;
}

int KXVKPipeline::createPipelineLayout(Handles& handles)
{
    // With a null set layout the count is 0 and Vulkan ignores the pointer, so a shader without
    // resources still gets the pipeline layout that creation requires.
    const VkPipelineLayoutCreateInfo info {
        .sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
        .setLayoutCount = handles.setLayout ? 1u : 0u,
        .pSetLayouts = &handles.setLayout,
    };
    KX_VK_TRY(mVkDevice, vkCreatePipelineLayout(nativeDevice(), &info, nullptr, &handles.layout));
    return kKXNoError;
}

VkDescriptorType KXVKPipeline::descriptorType(KXGPUResourceBindingKind kind)
{
    // Read-only and writable kinds share a descriptor type, since Vulkan makes no such distinction
    // in the layout. A value outside the enumeration falls through to VK_DESCRIPTOR_TYPE_MAX_ENUM,
    // which the compute layout tests for.
    switch (kind) {
    case KXGPUResourceBindingKind::SampledImage: return VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    case KXGPUResourceBindingKind::ReadOnlyStorageImage:
    case KXGPUResourceBindingKind::StorageImage: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case KXGPUResourceBindingKind::ReadOnlyStorageBuffer:
    case KXGPUResourceBindingKind::StorageBuffer: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    }
    return VK_DESCRIPTOR_TYPE_MAX_ENUM;
}

void KXVKPipeline::initializeViewPortAndScissor(const _KXRectF& rect, bool flip, VkViewport& viewport,
                                                VkRect2D& scissor)
{
    // A negative height turns the y axis over, and the origin moves to the far edge to match: for
    // 640 by 480, the flipped viewport has y 480 and height -480, the plain one y 0 and height
    // 480. Depth keeps the full range from 0 to 1.
    viewport = {0, flip ? rect.height : 0, rect.width, flip ? -rect.height : rect.height, 0, 1};
    // The scissor is in framebuffer pixels and is the same with or without the flip. The
    // conversion drops fractions, so a width of 100.5 gives 100 here while the viewport keeps
    // 100.5; the size must not be negative.
    scissor = {.extent = {uint32_t(rect.width), uint32_t(rect.height)}};
}
