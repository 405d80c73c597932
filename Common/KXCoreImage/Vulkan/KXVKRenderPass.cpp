/*
 * Records one draw into a target image, from the uploads before it to the layout the target is
 * left in. Initialisation ties the pass to a finished graphics pipeline, which supplies the render
 * pass, the layouts and the uniform descriptions. Each recording then prepares geometry and
 * uniforms, writes the descriptor set, makes a framebuffer for the target and records the render
 * pass. Uploads, clears and layout changes come before the render pass begins, and the image's
 * recorded layout is updated along with the commands.
 */
#include "Common/KXCoreImage/Vulkan/KXVKRenderPass.h"

#include "Common/KXCoreImage/GPU/KXGPUImageMgr.h"
#include "Common/KXCoreImage/Vulkan/KXVKBindInfo.h"
#include "Common/KXCoreImage/Vulkan/KXVKCmdBuffer.h"
#include "Common/KXCoreImage/Vulkan/KXVKContext.h"
#include "Common/KXCoreImage/Vulkan/KXVKDescriptorWriter.h"
#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Common/KXCoreImage/Vulkan/KXVKGeometry.h"
#include "Common/KXCoreImage/Vulkan/KXVKImage.h"
#include "Common/KXCoreImage/Vulkan/KXVKPipeline.h"
#include "Common/KXCoreImage/Vulkan/KXVKShaderVariables.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

KXVKRenderPass::KXVKRenderPass(KXVKContext* context)
    : KXGPURenderPass(context)
    , mVkContext(context)
{
    variables().setUseStagingBuffer(true);
}

KXVKRenderPass::~KXVKRenderPass()
{
    // The descriptor set goes with the context's pools.
    mVkContext->vkDevice()->destroyFrameBuffer(mFrameBuffer);
}

KXVKShaderVariables& KXVKRenderPass::variables() const
{
    // The cast is unchecked: the base class has to hold the Vulkan kind of variables here.
    return static_cast<KXVKShaderVariables&>(*shaderVariables());
}

int KXVKRenderPass::initialize(KXGPUPipeline* pipeline)
{
    mVkPipeline = dynamic_cast<KXVKPipeline*>(pipeline);
    // The native pipeline must have been built already, since its layouts and render pass are used
    // in every recording.
    KX_REQUIRE(mVkPipeline && mVkPipeline->nativePipeline(), kKXErrBadData);
    KX_TRY(KXGPURenderPass::initialize(pipeline));
    variables().setName(pipeline->name());
    variables().setVertexUBOInfo(pipeline->vertexUboInfo());
    variables().setFragmentUBOInfo(pipeline->fragmentUboInfo());
    return kKXNoError;
}

int KXVKRenderPass::recordCommands(KXGPUCmdBuffer* cmdBuffer)
{
    auto* target = dynamic_cast<KXVKImage*>(targetImage().get());
    const auto* state = dynamic_cast<KXVKBindInfo*>(blend().get());
    KX_REQUIRE(cmdBuffer && mVkPipeline && target && target->view() && state, kKXErrBadData);
    // Vulkan does not allow a framebuffer with a zero extent, so a viewport under one pixel is
    // refused before anything is recorded.
    KX_REQUIRE(viewport().width >= 1 && viewport().height >= 1, kKXErrBadData);

    // Vulkan forbids buffer copies inside a render pass, so geometry and uniforms are dealt with
    // before it begins.
    KX_TRY(geometry()->createBuffers());
    KX_TRY(geometry()->recordBufferCopies(cmdBuffer));
    // The storage must exist before the descriptor set is written, because the set refers to its
    // buffer. The values land in the staging buffer while the draw reads the device buffer, so the
    // variables' own commands have to be recorded before the draw.
    KX_TRY(variables().makeStorage());
    KX_TRY(variables().recordCmds(cmdBuffer));
    KX_TRY(updateDescriptorSet());
    KX_TRY(recordRenderPass(KXVKCommands(cmdBuffer->nativeCmdBuffer()), *target, *state));
    return kKXNoError;
}

int KXVKRenderPass::updateDescriptorSet()
{
    // A pipeline that binds nothing has no set layout. The set then stays null, and recordDraw
    // skips binding it.
    if (!mVkPipeline->descriptorSetLayout())
        return kKXNoError;
    if (!mDescriptorSet)
        KX_TRY(mVkContext->allocateDescriptorSet(mVkPipeline->descriptorSetLayout(), mDescriptorSet));

    const std::vector<KXGPUResourceBindingDesc>& bindings = mVkPipeline->sampledImageBindings();
    // Images are matched to bindings by position alone, so the counts must agree: three images for
    // two bindings are refused.
    KX_REQUIRE(imageMgr()->size() == bindings.size(), kKXErrBadData);
    KXVKDescriptorWriter writer;
    writer.addUniforms(variables());
    for (size_t index = 0; index < bindings.size(); ++index)
        KX_TRY(writer.addImage(bindings[index], imageMgr()->entryAtIndex(index)));
    writer.write(mVkContext->nativeDevice(), mDescriptorSet);
    return kKXNoError;
}

int KXVKRenderPass::createFrameBuffer(const KXVKImage& target, VkExtent2D size)
{
    // A framebuffer attachment must be a view of a single mip level, so the view of the whole
    // chain would not do for an image with several.
    const VkImageView view = target.viewLevelZero();
    const VkFramebufferCreateInfo info {
        .sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO,
        .renderPass = mVkPipeline->nativeRenderPass(),
        .attachmentCount = 1,
        .pAttachments = &view,
        .width = size.width,
        .height = size.height,
        .layers = 1,
    };
    KXVKDevice* device = mVkContext->vkDevice();
    // The target and the size may differ from one recording to the next, so the framebuffer is
    // made anew each time.
    device->destroyFrameBuffer(mFrameBuffer);
    KX_VK_TRY(device, vkCreateFramebuffer(device->nativeDevice(), &info, nullptr, &mFrameBuffer));
    return kKXNoError;
}

int KXVKRenderPass::recordRenderPass(VkCommandBuffer commands, KXVKImage& target, const KXVKBindInfo& state)
{
    VkViewport nativeViewport;
    VkRect2D area;
    KXVKPipeline::initializeViewPortAndScissor(viewport(), false, nativeViewport, area);
    // A viewport larger than the target is cut off at its edge.
    area.extent.width = std::min(area.extent.width, target.nativeExtent().width);
    area.extent.height = std::min(area.extent.height, target.nativeExtent().height);
    // The framebuffer gets the size after the cut, so the render area fits it exactly. The
    // viewport itself is not reduced: one 1920 wide over a target 1280 wide has its right part
    // cropped, and the picture is not scaled.
    KX_TRY(createFrameBuffer(target, area.extent));

    // A clear of the image by command is not allowed inside a render pass. It also has to come
    // before attachLevelZero, which starts from whatever layout the target records at that point.
    if (state.needsExplicitClear())
        KX_TRY(target.clearColor(commands, state.clearColor()));
    KX_TRY(attachLevelZero(commands, target));

    // The clear value is read only when the load operation is a clear. The render pass comes from
    // the pipeline and the count from this state, so the two must agree on the load operation.
    const VkClearValue clearValue = state.clearValue();
    const VkRenderPassBeginInfo begin {
        .sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO,
        .renderPass = mVkPipeline->nativeRenderPass(),
        .framebuffer = mFrameBuffer,
        .renderArea = area,
        .clearValueCount = state.loadOp() == VK_ATTACHMENT_LOAD_OP_CLEAR ? 1u : 0u,
        .pClearValues = &clearValue,
    };
    vkCmdBeginRenderPass(commands, &begin, VK_SUBPASS_CONTENTS_INLINE);
    // Viewport and scissor are dynamic state, so one pipeline can serve targets of different
    // sizes.
    vkCmdSetViewport(commands, 0, 1, &nativeViewport);
    vkCmdSetScissor(commands, 0, 1, &area);
    recordDraw(commands, state);
    vkCmdEndRenderPass(commands);
    // The render pass's final layout has left the target ready for sampling.
    target.setImageLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    return kKXNoError;
}

int KXVKRenderPass::attachLevelZero(VkCommandBuffer commands, KXVKImage& target)
{
    // The pass draws into level 0 alone, and its end moves only that level on to be sampled. The levels above it, whose
    // chain the draw makes stale until it is made again, go to that same layout now: after the pass the whole image
    // is in the one layout that is recorded for it, and the next transition starts every level from where it is.
    const VkImageLayout current = target.imageLayout();
    // With four levels in a transfer layout, levels 1 to 3 are moved here and level 0 below. If
    // the image is already laid out for sampling, the upper levels are right as they are and only
    // level 0 moves.
    if (target.mipLevels() > 1 && current != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
        KX_TRY(KXVKDevice::transitionImageLayout(commands, target.nativeImage(), target.nativeFormat(), current,
                                                 VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, KXGPUQueueRole::Graphics, 1,
                                                 VK_REMAINING_MIP_LEVELS));
    if (current != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL)
        KX_TRY(KXVKDevice::transitionImageLayout(commands, target.nativeImage(), target.nativeFormat(), current,
                                                 VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, KXGPUQueueRole::Graphics));
    // Until recordRenderPass sets the layout again after the pass, this record is true of level 0
    // only.
    target.setImageLayout(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    return kKXNoError;
}

void KXVKRenderPass::recordDraw(VkCommandBuffer commands, const KXVKBindInfo& state)
{
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, mVkPipeline->nativePipeline());
    if (state.usesBlendConstants())
        vkCmdSetBlendConstants(commands, state.blendConstants());
    // The set is bound as number 0, the one that kernels must keep to.
    if (mDescriptorSet) {
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, mVkPipeline->nativePipelineLayout(), 0, 1,
                                &mDescriptorSet, 0, nullptr);
    }

    const auto& shape = static_cast<const KXVKGeometry&>(*geometry());
    // Without vertices nothing is drawn, but the render pass has begun and still ends. Its load
    // operation and final layout take effect, so the target can be cleared and sampled all the
    // same.
    if (!shape.hasVertexBuffer() || shape.vertexBuffers().empty())
        return;
    vkCmdBindVertexBuffers(commands, 0, KXVKCount(shape.vertexBuffers()), shape.vertexBuffers().data(),
                           shape.vertexBufferOffsets().data());
    if (shape.vertexIndicesCount() > 0) {
        // Indices are 16 bits wide, so a draw cannot address a vertex beyond 65535.
        vkCmdBindIndexBuffer(commands, shape.indexBuffer(), 0, VK_INDEX_TYPE_UINT16);
        vkCmdDrawIndexed(commands, shape.vertexIndicesCount(), 1, 0, 0, 0);
    } else {
        vkCmdDraw(commands, shape.vertexCount(), 1, 0, 0);
    }
}
