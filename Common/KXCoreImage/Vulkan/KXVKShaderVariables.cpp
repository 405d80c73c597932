/*
 * Lays out the uniform blocks of a kernel pair or a compute kernel in one buffer, and copies their
 * current values in. The first makeStorage call describes the blocks and creates the buffers;
 * later calls only copy. The values go to a staging buffer if one is used, and otherwise straight
 * into a host-visible uniform buffer.
 */
#include "Common/KXCoreImage/Vulkan/KXVKShaderVariables.h"

#include "Common/KXCoreImage/Vulkan/KXVKBufferInfo.h"
#include "Common/KXCoreImage/Vulkan/KXVKDevice.h"
#include "Platform/Core/KXErrors.h"

#include <cstring>

namespace {

KXShaderType stageOf(VkShaderStageFlags flags)
{
    // The flags are compared whole, so anything but exactly the compute or the vertex bit counts
    // as fragment.
    if (flags == VK_SHADER_STAGE_COMPUTE_BIT)
        return KXShaderType::Compute;
    return flags == VK_SHADER_STAGE_VERTEX_BIT ? KXShaderType::Vertex : KXShaderType::Fragment;
}

} // namespace

int KXVKShaderVariables::makeStorage()
{
    if (!hasVertexUniforms() && !hasFragmentUniforms() && !hasComputeUniforms())
        return kKXNoError;
    // Sizes and offsets are fixed here once. The choice of a staging buffer must therefore be made
    // before the first call, and blocks must not grow after it.
    if (!mDeviceBuffer)
        KX_TRY(createBuffers());

    const KXGPUBufferMapping mapping(mStagingBuffer ? *mStagingBuffer : *mDeviceBuffer);
    KX_TRY(mapping.status());
    for (const UniformBindingDesc& block : mUniformBindingDescs) {
        const KXShaderType stage = stageOf(block.stageFlags);
        std::memcpy(mapping.bytes() + block.offset, dataPtr(stage), block.range);
        // The shadow copy keeps the values that were last written to the buffer.
        std::memcpy(shadowPtr(stage), dataPtr(stage), block.range);
    }
    return kKXNoError;
}

int KXVKShaderVariables::createBuffers()
{
    describeBlocks();
    // Blocks are described in order of rising offset, so the end of the last one is the size of
    // the whole buffer. The list is not empty, because makeStorage returns early when there are no
    // uniforms.
    mSize = mUniformBindingDescs.back().offset + mUniformBindingDescs.back().range;
    if (mUseStagingBuffer) {
        KX_TRY(mDevice->createUploadBuffer(mSize, false, mStagingBuffer));
        return KX_LOGGED(mDevice->createDeviceBufferUniform(mSize, mDeviceBuffer));
    }

    // Host-coherent memory makes the written values visible to the device without an explicit
    // flush.
    std::shared_ptr<KXVKBufferInfo> buffer;
    KX_TRY(static_cast<KXVKDevice*>(mDevice)->createBuffer(mSize, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                                                           VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT
                                                               | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                                           nullptr, "KXVKShaderVariables::makeStorage", buffer));
    buffer->setUsage(KXGPUBufferUsage::Uniform);
    mDeviceBuffer = std::move(buffer);
    return kKXNoError;
}

void KXVKShaderVariables::describeBlocks()
{
    mUniformBindingDescs.clear();
    // A compute block stands alone, at binding 0 and offset 0.
    if (hasComputeUniforms()) {
        addUniformBindingDesc(0, VK_SHADER_STAGE_COMPUTE_BIT, 0, size(KXShaderType::Compute));
        return;
    }

    const uint64_t vertexSize = size(KXShaderType::Vertex);
    if (hasVertexUniforms())
        addUniformBindingDesc(0, VK_SHADER_STAGE_VERTEX_BIT, 0, vertexSize);
    if (hasFragmentUniforms()) {
        const uint64_t alignment = static_cast<KXVKDevice*>(mDevice)->minUniformBufferOffsetAlignment();
        // This is the next multiple strictly above the vertex size. With an alignment of 256, a
        // vertex size of 100 gives 256, a size of 256 gives 512, and a size of 0 still gives 256.
        const uint64_t offset = (vertexSize / alignment + 1) * alignment;
        // The binding number must match the one in the pipeline's descriptor set layout.
        addUniformBindingDesc(hasVertexUniforms() ? 1 : 0, VK_SHADER_STAGE_FRAGMENT_BIT, offset,
                              size(KXShaderType::Fragment));
    }
}

void KXVKShaderVariables::addUniformBindingDesc(uint32_t binding, VkShaderStageFlags stageFlags, uint64_t offset,
                                                uint64_t range)
{
    mUniformBindingDescs.push_back({binding, stageFlags, offset, range});
}

VkBuffer KXVKShaderVariables::buffer() const
{
    // Null until makeStorage has created the buffer. With staging, this is the device buffer and
    // not the one the values are copied into.
    return mDeviceBuffer ? KXVKBuffer(*mDeviceBuffer) : VK_NULL_HANDLE;
}

int KXVKShaderVariables::updatePushConstantData(const QByteArray& data, VkShaderStageFlags stageFlags)
{
    // The size is checked before anything is stored, so refused data changes nothing.
    KX_REQUIRE(data.size() <= kMaxPushConstantBytes, kKXErrBadData);
    setPushConstantData(data);
    addPushConstantRange(stageFlags, 0, uint32_t(data.size()));
    return kKXNoError;
}

void KXVKShaderVariables::addPushConstantRange(VkShaderStageFlags stageFlags, uint32_t offset, uint32_t size)
{
    mPushConstantRanges.push_back({stageFlags, offset, size});
}
