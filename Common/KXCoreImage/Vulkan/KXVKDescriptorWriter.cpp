/*
 * Turns a pass's uniform blocks, images and storage buffers into Vulkan descriptor writes, and
 * applies them in one call. The add methods each append an image or buffer record and a write that
 * points to it; write() then fills in the target set and updates it. The set is named only at the
 * end, so gathering does not depend on it. Nothing empties the lists, so a writer serves one
 * gathering.
 */
#include "Common/KXCoreImage/Vulkan/KXVKDescriptorWriter.h"

#include "Common/KXCoreImage/GPU/KXGPUImageMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUPass.h"
#include "Common/KXCoreImage/Vulkan/KXVKBufferInfo.h"
#include "Common/KXCoreImage/Vulkan/KXVKImage.h"
#include "Common/KXCoreImage/Vulkan/KXVKPipeline.h"
#include "Common/KXCoreImage/Vulkan/KXVKSampler.h"
#include "Common/KXCoreImage/Vulkan/KXVKShaderVariables.h"
#include "Platform/Core/KXErrors.h"

void KXVKDescriptorWriter::addUniforms(const KXVKShaderVariables& variables)
{
    for (size_t index = 0; index < variables.uniformBindingCount(); ++index) {
        const KXVKShaderVariables::UniformBindingDesc& block = variables.uniformBindingDescAtIndex(index);
        mBuffers.push_back({variables.buffer(), block.offset, block.range});
        // The blocks share one buffer and differ by offset and range.
        addWrite(block.binding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER).pBufferInfo = &mBuffers.back();
    }
}

int KXVKDescriptorWriter::addImage(const KXGPUResourceBindingDesc& binding, const KXGPUImageEntry& entry)
{
    const auto* image = dynamic_cast<KXVKImage*>(entry.image.get());
    KX_REQUIRE(image && image->view() && entry.kind == binding.kind, kKXErrBadData);

    // Sampled images need a sampler of this backend. Other kinds must come without one and are
    // bound in the general layout, the one that KXVKComputePass moves them to before the dispatch.
    if (binding.kind == KXGPUResourceBindingKind::SampledImage) {
        const auto* sampler = dynamic_cast<KXVKSampler*>(entry.sampler);
        KX_REQUIRE(sampler, kKXErrBadData);
        mImages.push_back({sampler->nativeSampler(), image->view(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL});
    } else {
        KX_REQUIRE(!entry.sampler, kKXErrBadData);
        mImages.push_back({VK_NULL_HANDLE, image->viewLevelZero(), VK_IMAGE_LAYOUT_GENERAL});
    }
    addWrite(binding.binding, KXVKPipeline::descriptorType(binding.kind)).pImageInfo = &mImages.back();
    return kKXNoError;
}

int KXVKDescriptorWriter::addBuffer(const KXGPUResourceBindingDesc& binding, const KXGPUStorageBufferEntry& entry)
{
    const auto* buffer = dynamic_cast<KXVKBufferInfo*>(entry.buffer.get());
    // The size is tested because Vulkan does not accept a descriptor range of zero.
    KX_REQUIRE(buffer && buffer->nativeBuffer() && buffer->size() > 0 && entry.kind == binding.kind, kKXErrBadData);
    mBuffers.push_back({KXVKBuffer(*buffer), 0, buffer->size()});
    addWrite(binding.binding, KXVKPipeline::descriptorType(binding.kind)).pBufferInfo = &mBuffers.back();
    return kKXNoError;
}

// The reference points into a vector and holds only until the next call, so callers set the image
// or buffer pointer at once.
VkWriteDescriptorSet& KXVKDescriptorWriter::addWrite(uint32_t binding, VkDescriptorType type)
{
    mWrites.push_back({
        .sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
        .dstBinding = binding,
        .descriptorCount = 1,
        .descriptorType = type,
    });
    return mWrites.back();
}

void KXVKDescriptorWriter::write(VkDevice device, VkDescriptorSet set)
{
    for (VkWriteDescriptorSet& write : mWrites)
        write.dstSet = set;
    // Vulkan reads the records through the stored pointers during this call, so the writer need
    // not outlive it.
    vkUpdateDescriptorSets(device, KXVKCount(mWrites), mWrites.data(), 0, nullptr);
}
