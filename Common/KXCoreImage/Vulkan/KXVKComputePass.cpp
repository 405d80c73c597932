/*
 * Records a compute dispatch into a command buffer the caller supplies. initialize() ties the pass
 * to a pipeline, and recordCommands() then works in a fixed order: it checks the bindings,
 * prepares the uniforms, puts barriers ahead of the resources, writes the descriptor set,
 * dispatches, and adds barriers for later users. Images and buffers carry no binding number of
 * their own, so three methods walk the pipeline's binding list with one iterator for images and
 * one for buffers, or count it first to prove that those walks stay in range. The descriptor set
 * is allocated on first use and goes back to the context in the destructor.
 */
#include "Common/KXCoreImage/Vulkan/KXVKComputePass.h"

#include "Common/KXCoreImage/GPU/KXGPUImageMgr.h"
#include "Common/KXCoreImage/Vulkan/KXVKBufferInfo.h"
#include "Common/KXCoreImage/Vulkan/KXVKCmdBuffer.h"
#include "Common/KXCoreImage/Vulkan/KXVKContext.h"
#include "Common/KXCoreImage/Vulkan/KXVKDescriptorWriter.h"
#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Common/KXCoreImage/Vulkan/KXVKImage.h"
#include "Common/KXCoreImage/Vulkan/KXVKPipeline.h"
#include "Common/KXCoreImage/Vulkan/KXVKShaderVariables.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

KXVKComputePass::KXVKComputePass(KXVKContext* context)
    : KXGPUComputePass(context)
    , mVkContext(context)
{
    variables().setUseStagingBuffer(false);
}

KXVKComputePass::~KXVKComputePass()
{
    // A pass that never allocated a set hands over a null one, which the context ignores. The
    // context must still exist here.
    mVkContext->releaseDescriptorSet(mDescriptorSet);
}

KXVKShaderVariables& KXVKComputePass::variables() const
{
    // The cast is unchecked, so the object must exist and must be a KXVKShaderVariables, the type
    // that KXVKContext::createShaderVariables() makes.
    return static_cast<KXVKShaderVariables&>(*shaderVariables());
}

int KXVKComputePass::initialize(KXGPUPipeline* pipeline)
{
    KX_TRY(KXGPUComputePass::initialize(pipeline));
    // Gives null for a pipeline of another backend, which the next line refuses together with one
    // that has no compute pipeline.
    mVkPipeline = dynamic_cast<KXVKPipeline*>(pipeline);
    KX_REQUIRE(mVkPipeline && mVkPipeline->computeNativePipeline(), kKXErrBadData);
    variables().setName(pipeline->name());
    variables().setUseStagingBuffer(false);
    return kKXNoError;
}

// Two image bindings and one buffer binding need exactly two images and one storage buffer in the
// pass; one more or one fewer gives kKXErrBadData.
int KXVKComputePass::checkBindingCounts()
{
    size_t imageCount = 0;
    size_t bufferCount = 0;
    for (const KXGPUResourceBindingDesc& binding : mVkPipeline->resourceBindings()) {
        KX_REQUIRE(binding.kind <= KXGPUResourceBindingKind::StorageBuffer, kKXErrBadData);
        ++(binding.isImage() ? imageCount : bufferCount);
    }
    KX_REQUIRE(imageMgr()->size() == imageCount && storageBuffers().size() == bufferCount, kKXErrBadData);
    return kKXNoError;
}

int KXVKComputePass::recordCommands(KXGPUCmdBuffer* cmdBuffer)
{
    KX_REQUIRE(cmdBuffer && mVkPipeline && mVkContext->vkDevice() && shaderVariables() && isDispatched(),
               kKXErrBadData);
    const KXGPUNativeCmdBufferHdl& handle = cmdBuffer->nativeCmdBuffer();
    const VkCommandBuffer commands = KXVKCommands(handle);
    KX_REQUIRE(commands, kKXErrBadData);
    // Comes before anything is recorded, because the walks further on advance their iterators
    // without testing for the end.
    KX_TRY(checkBindingCounts());

    KX_TRY(variables().makeStorage());
    KX_TRY(variables().recordCmds(cmdBuffer));
    KX_TRY(recordBarriersBefore(handle));
    // The set is written after the uniform storage is made, since it refers to that buffer, and
    // before it is bound, since updating a bound set would invalidate the command buffer.
    KX_TRY(updateDescriptorSet());

    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, mVkPipeline->computeNativePipeline());
    // The set is null when the pipeline has no descriptor set layout; there is nothing to bind
    // then.
    if (mDescriptorSet) {
        vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, mVkPipeline->computeNativePipelineLayout(), 0,
                                1, &mDescriptorSet, 0, nullptr);
    }
    const auto [x, y, z] = groupCounts();
    vkCmdDispatch(commands, x, y, z);
    return KX_LOGGED(recordBarriersAfter(handle));
}

int KXVKComputePass::updateDescriptorSet()
{
    if (!mVkPipeline->computeDescriptorSetLayout())
        return kKXNoError;
    KX_TRY(checkBindingCounts());
    // A set from an earlier recording is reused and overwritten, so the GPU must have finished
    // with that recording.
    if (!mDescriptorSet)
        KX_TRY(mVkContext->allocateDescriptorSet(mVkPipeline->computeDescriptorSetLayout(), mDescriptorSet));
    const std::vector<KXGPUResourceBindingDesc>& bindings = mVkPipeline->resourceBindings();

    KXVKDescriptorWriter writer;
    writer.addUniforms(variables());
    auto image = imageMgr()->entries().begin();
    auto buffer = storageBuffers().begin();
    // Just one branch runs for each binding, so just one iterator moves. Bindings of image,
    // buffer, image take image 0, buffer 0 and image 1.
    for (const KXGPUResourceBindingDesc& binding : bindings)
        KX_TRY(binding.isImage() ? writer.addImage(binding, *image++) : writer.addBuffer(binding, *buffer++));

    writer.write(mVkContext->nativeDevice(), mDescriptorSet);
    return kKXNoError;
}

int KXVKComputePass::recordBarriersBefore(const KXGPUNativeCmdBufferHdl& handle)
{
    auto image = imageMgr()->entries().begin();
    auto buffer = storageBuffers().begin();
    for (const KXGPUResourceBindingDesc& binding : mVkPipeline->resourceBindings()) {
        if (binding.isImage()) {
            const KXGPUImageEntry& entry = *image++;
            KX_REQUIRE(dynamic_cast<KXVKImage*>(entry.image.get()) && entry.kind == binding.kind, kKXErrBadData);
            // These layouts must match the ones that KXVKDescriptorWriter::addImage() puts in the
            // descriptors.
            const bool isSampled = binding.kind == KXGPUResourceBindingKind::SampledImage;
            KX_TRY(entry.image->transitionLayout(handle, isSampled ? KXGPULayout::IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL
                                                                   : KXGPULayout::IMAGE_LAYOUT_GENERAL));
            continue;
        }
        const KXGPUStorageBufferEntry& entry = *buffer++;
        KX_REQUIRE(dynamic_cast<KXVKBufferInfo*>(entry.buffer.get()) && KXVKBuffer(*entry.buffer)
                       && entry.buffer->size() != 0 && entry.kind == binding.kind,
                   kKXErrBadData);
        // An upload buffer was filled by the CPU, so the dispatch waits on host writes; for other
        // buffers it waits on memory writes from earlier commands at any stage.
        const bool isFromHost = entry.buffer->usage() == KXGPUBufferUsage::Upload;
        const bool isWritten = binding.kind == KXGPUResourceBindingKind::StorageBuffer;
        KX_TRY(KXVKDevice::createBufferBarrier(
            KXVKCommands(handle), KXVKBuffer(*entry.buffer), entry.buffer->size(),
            isFromHost ? VK_ACCESS_HOST_WRITE_BIT : VK_ACCESS_MEMORY_WRITE_BIT,
            VK_ACCESS_SHADER_READ_BIT | (isWritten ? VK_ACCESS_SHADER_WRITE_BIT : VK_ACCESS_NONE),
            isFromHost ? VK_PIPELINE_STAGE_HOST_BIT : VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
            VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT));
    }
    return kKXNoError;
}

int KXVKComputePass::recordBarriersAfter(const KXGPUNativeCmdBufferHdl& handle)
{
    for (const KXGPUImageEntry& entry : imageMgr()->entries()) {
        // Sampled images are already in this layout from recordBarriersBefore().
        if (entry.kind != KXGPUResourceBindingKind::SampledImage)
            KX_TRY(entry.image->transitionLayout(handle, KXGPULayout::IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
    }
    for (const auto& [buffer, kind] : storageBuffers()) {
        if (kind != KXGPUResourceBindingKind::StorageBuffer)
            continue;
        // Makes the shader's writes available to whatever later commands read or overwrite the
        // buffer.
        KX_TRY(KXVKDevice::createBufferBarrier(
            KXVKCommands(handle), KXVKBuffer(*buffer), buffer->size(), VK_ACCESS_SHADER_WRITE_BIT,
            VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
            VK_PIPELINE_STAGE_ALL_COMMANDS_BIT));
    }
    return kKXNoError;
}
