/*
 * Records a compute dispatch in two parts that work on the same image entries, storage buffers and
 * pipeline bindings. recordCommands puts the resources into the states they need, sets the root
 * signature and pipeline, has updateDescriptors fill and bind the tables, and dispatches; then it
 * makes the kernel's output readable. Resources meet their bindings by position, so both parts
 * split the bindings with the same helper and refuse a pass whose counts or kinds differ. Buffer
 * states are tracked as barriers are recorded, so lists that share a buffer must run in the order
 * of their recording.
 */
#include "Common/KXCoreImage/Direct3D/KXDXComputePass.h"

#include "Common/KXCoreImage/Direct3D/KXDXBufferInfo.h"
#include "Common/KXCoreImage/Direct3D/KXDXCmdBuffer.h"
#include "Common/KXCoreImage/Direct3D/KXDXContext.h"
#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Common/KXCoreImage/Direct3D/KXDXImage.h"
#include "Common/KXCoreImage/Direct3D/KXDXPipeline.h"
#include "Common/KXCoreImage/Direct3D/KXDXSampler.h"
#include "Common/KXCoreImage/Direct3D/KXDXSamplerMgr.h"
#include "Common/KXCoreImage/Direct3D/KXDXShaderVariables.h"
#include "Common/KXCoreImage/GPU/KXGPUImageMgr.h"
#include "Common/KXCoreImage/GPU/KXGPULayout.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

/// A raw buffer view counts 32-bit elements.
constexpr uint64_t kRawElementBytes = 4;
/// The largest buffer whose count of 32-bit elements fits in 32 bits.
constexpr uint64_t kMaxRawBufferBytes = 0x3FFFFFFFCull;

// The pointers refer to elements of the pipeline's binding list, so they hold only while that list
// stays unchanged.
struct Bindings {
    std::vector<const KXGPUResourceBindingDesc*> images;
    std::vector<const KXGPUResourceBindingDesc*> buffers;
};

// Sorts the bindings into images and buffers and keeps their order within each group. Bindings of
// the kinds SampledImage, StorageBuffer, StorageImage give images {0, 2} and buffers {1}, so the
// pass's second image belongs to binding 2. A kind outside the five listed here fails the whole
// pass.
int splitBindings(const KXGPUPipeline& pipeline, Bindings& bindings)
{
    for (const KXGPUResourceBindingDesc& binding : pipeline.resourceBindings()) {
        switch (binding.kind) {
        case KXGPUResourceBindingKind::SampledImage:
        case KXGPUResourceBindingKind::ReadOnlyStorageImage:
        case KXGPUResourceBindingKind::StorageImage: bindings.images.push_back(&binding); break;
        case KXGPUResourceBindingKind::ReadOnlyStorageBuffer:
        case KXGPUResourceBindingKind::StorageBuffer: bindings.buffers.push_back(&binding); break;
        default: return KX_LOGGED(kKXErrBadData);
        }
    }
    return kKXNoError;
}

// Makes the unordered-access writes recorded so far finish before later commands use the resource.
void uavBarrier(ID3D12GraphicsCommandList* list, ID3D12Resource* resource)
{
    D3D12_RESOURCE_BARRIER barrier {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
    barrier.UAV.pResource = resource;
    list->ResourceBarrier(1, &barrier);
}

// The buffer must not be in the target state already, since Direct3D rejects a transition whose
// two states are equal; callers test for that first. The new state is stored at once, although the
// GPU makes the change only when the list runs.
void transitionBuffer(ID3D12GraphicsCommandList* list, KXDXBufferInfo& buffer, D3D12_RESOURCE_STATES state)
{
    D3D12_RESOURCE_BARRIER barrier {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = buffer.resource();
    barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
    barrier.Transition.StateBefore = buffer.state();
    barrier.Transition.StateAfter = state;
    list->ResourceBarrier(1, &barrier);
    buffer.setState(state);
}

D3D12_RESOURCE_STATES bufferState(KXGPUResourceBindingKind kind)
{
    // Only a writable buffer needs unordered access. The read state is the non-pixel one because a
    // compute shader does the reading.
    return kind == KXGPUResourceBindingKind::StorageBuffer ? D3D12_RESOURCE_STATE_UNORDERED_ACCESS
                                                           : D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
}

/// Logs why storage buffer `index` can't be bound at `slot`, and refuses it.
int refuseStorageBuffer(size_t index, uint32_t slot, KXGPUResourceBindingKind expected, const std::string& why)
{
    KXLogUTF8("KXDXComputePass::updateDescriptors bufferIndex=%llu bindingSlot=%u expectedKind=%u %s",
              (unsigned long long)index, slot, unsigned(expected), why.c_str());
    return KX_LOGGED(kKXErrBadData);
}

/// A storage buffer can be bound as a raw view when it is a Direct3D buffer with a resource, a size of whole 32-bit
/// elements that a view can count, and the kind its binding expects.
int checkStorageBuffer(size_t index, uint32_t slot, KXGPUResourceBindingKind expected, KXGPUResourceBindingKind kind,
                       const void* buffer, const KXDXBufferInfo* dxBuffer)
{
    char why[96];
    if (!dxBuffer) {
        std::snprintf(why, sizeof why, "failure=bufferType buffer=%p", buffer);
        return refuseStorageBuffer(index, slot, expected, why);
    }
    const auto* address = static_cast<const void*>(dxBuffer);
    if (!dxBuffer->resource()) {
        std::snprintf(why, sizeof why, "failure=nativeBuffer buffer=%p", address);
        return refuseStorageBuffer(index, slot, expected, why);
    }
    const uint64_t size = dxBuffer->size();
    if (size == 0) {
        std::snprintf(why, sizeof why, "failure=bufferSizeZero buffer=%p", address);
        return refuseStorageBuffer(index, slot, expected, why);
    }
    // A size of 10 leaves a remainder of 2 and is refused for alignment. The largest size allowed,
    // 0x3FFFFFFFC, makes 0xFFFFFFFF elements; four bytes more would make 0x100000000, which wraps
    // to 0 in the 32-bit element count of a view.
    if (size % kRawElementBytes != 0 || size > kMaxRawBufferBytes) {
        std::snprintf(why, sizeof why, "failure=%s bufferSize=%llu",
                      size % kRawElementBytes != 0 ? "bufferSizeAlignment" : "bufferSizeRange",
                      (unsigned long long)size);
        return refuseStorageBuffer(index, slot, expected, why);
    }
    if (kind != expected) {
        std::snprintf(why, sizeof why, "actualKind=%u failure=bindingKind", unsigned(kind));
        return refuseStorageBuffer(index, slot, expected, why);
    }
    return kKXNoError;
}

} // namespace

KXDXComputePass::KXDXComputePass(KXDXContext* context)
    : KXGPUComputePass(context)
{
}

// The order matters: barriers come before the dispatch that relies on them, and the root signature
// before the tables that are bound against it. A step that fails returns at once, and what was
// recorded up to then stays in the list, so the caller should not submit it after an error.
int KXDXComputePass::recordCommands(KXGPUCmdBuffer* cmdBuffer)
{
    auto* pipeline = dynamic_cast<KXDXPipeline*>(this->pipeline());
    ID3D12GraphicsCommandList* list = cmdBuffer ? KXDXCommands(cmdBuffer->nativeCmdBuffer()) : nullptr;
    KX_REQUIRE(pipeline && list && shaderVariables() && isDispatched(), kKXErrBadData);

    Bindings bindings;
    KX_TRY(splitBindings(*pipeline, bindings));
    const std::deque<KXGPUImageEntry>& images = imageMgr()->entries();
    // Equal counts make the lookups by position below stay in range.
    KX_REQUIRE(images.size() == bindings.images.size() && storageBuffers().size() == bindings.buffers.size(),
               kKXErrBadData);

    // The uniforms come first, since updateDescriptors later binds the constant buffer ranges of
    // these same variables.
    KX_TRY(shaderVariables()->makeStorage());
    KX_TRY(shaderVariables()->recordCmds(cmdBuffer));

    for (size_t i = 0; i < images.size(); ++i) {
        auto* image = dynamic_cast<KXDXImage*>(images[i].image.get());
        KX_REQUIRE(image && images[i].kind == bindings.images[i]->kind, kKXErrBadData);
        // A storage image is written by the kernel and needs unordered access; the other image
        // kinds are only read.
        if (images[i].kind == KXGPUResourceBindingKind::StorageImage)
            KX_TRY(image->transitionToState(list, D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                            KXGPULayout::IMAGE_LAYOUT_GENERAL));
        else
            KX_TRY(image->transitionToState(list, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE,
                                            KXGPULayout::IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
    }
    for (size_t i = 0; i < storageBuffers().size(); ++i) {
        const auto& [buffer, kind] = storageBuffers()[i];
        auto* dxBuffer = dynamic_cast<KXDXBufferInfo*>(buffer.get());
        KX_REQUIRE(dxBuffer && dxBuffer->resource() && kind == bindings.buffers[i]->kind, kKXErrBadData);
        const D3D12_RESOURCE_STATES target = bufferState(kind);
        // Read states can be combined, so the test asks whether the needed bits are present. A
        // buffer readable by pixel and other shaders, 0xC0, already holds the non-pixel bit 0x40
        // and needs no barrier, while one in the common state, 0, does.
        if ((dxBuffer->state() & target) != target)
            transitionBuffer(list, *dxBuffer, target);
    }

    // Must precede updateDescriptors: a change of root signature drops the tables bound before it.
    list->SetComputeRootSignature(pipeline->computeRootSignature());
    list->SetPipelineState(pipeline->computePipelineState());
    KX_TRY(updateDescriptors(cmdBuffer));
    const auto [x, y, z] = groupCounts();
    list->Dispatch(x, y, z);

    for (const KXGPUImageEntry& entry : images) {
        if (entry.kind != KXGPUResourceBindingKind::StorageImage)
            continue;
        // The loop before the dispatch has proved the type, so a static cast is enough here and
        // for the buffers below.
        auto* image = static_cast<KXDXImage*>(entry.image.get());
        // The barrier waits for the kernel's writes, and the transition after it turns the image
        // into one that can be read.
        uavBarrier(list, image->nativeResource());
        KX_TRY(image->transitionToState(list, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE,
                                        KXGPULayout::IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
    }
    for (const auto& [buffer, kind] : storageBuffers()) {
        if (kind != KXGPUResourceBindingKind::StorageBuffer)
            continue;
        auto* dxBuffer = static_cast<KXDXBufferInfo*>(buffer.get());
        uavBarrier(list, dxBuffer->resource());
        // A storage buffer that is listed twice was already moved by its first entry, and a second
        // transition to the same state would be invalid. Read-only buffers are skipped above and
        // keep the state they had for the dispatch.
        if (dxBuffer->state() != D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE)
            transitionBuffer(list, *dxBuffer, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    }
    return kKXNoError;
}

// Expects the pipeline's compute root signature to be set on the list. Types, kinds and counts are
// checked before any descriptor is taken; root indexes and buffer sizes are checked as each
// binding has its turn. A refusal at that point leaves the table partly filled, and its range
// still goes back to the pool with the command buffer.
int KXDXComputePass::updateDescriptors(KXGPUCmdBuffer* cmdBuffer)
{
    auto* dxCmdBuffer = dynamic_cast<KXDXCmdBuffer*>(cmdBuffer);
    KXDXDevice* device = dxCmdBuffer ? dynamic_cast<KXDXDevice*>(cmdBuffer->context()->device()) : nullptr;
    auto* pipeline = dynamic_cast<KXDXPipeline*>(this->pipeline());
    auto* variables = dynamic_cast<KXDXShaderVariables*>(shaderVariables());
    ID3D12GraphicsCommandList* list = dxCmdBuffer ? KXDXCommands(cmdBuffer->nativeCmdBuffer()) : nullptr;
    KX_REQUIRE(device && pipeline && variables && list, kKXErrBadData);

    Bindings bindings;
    KX_TRY(splitBindings(*pipeline, bindings));
    const std::deque<KXGPUImageEntry>& images = imageMgr()->entries();
    KX_REQUIRE(images.size() == bindings.images.size(), kKXErrBadData);
    for (size_t i = 0; i < images.size(); ++i) {
        const auto* image = dynamic_cast<const KXDXImage*>(images[i].image.get());
        KX_REQUIRE(image && image->nativeResource() && images[i].kind == bindings.images[i]->kind, kKXErrBadData);
        const bool sampled = images[i].kind == KXGPUResourceBindingKind::SampledImage;
        // A sampled image must bring a Direct3D sampler, and an image of another kind must bring
        // none.
        KX_REQUIRE(sampled ? dynamic_cast<const KXDXSampler*>(images[i].sampler) != nullptr : !images[i].sampler,
                   kKXErrBadData);
    }
    KX_REQUIRE(storageBuffers().size() == bindings.buffers.size(), kKXErrBadData);

    const std::vector<KXDXShaderVariables::ConstantBufferRangeDesc>& ranges = variables->constantBufferRangeDescs();
    // One descriptor for each uniform range, image and buffer: 1 range, 2 images and 1 buffer take
    // 4. Samplers aren't counted, because they are bound from the sampler heap.
    const uint64_t count = ranges.size() + images.size() + storageBuffers().size();
    // A kernel that binds nothing needs neither heaps nor tables.
    if (count == 0)
        return kKXNoError;
    KXDXCmdBuffer::DescriptorRange table;
    KX_TRY(dxCmdBuffer->allocateShaderVisibleDescriptors(count, table));
    // Both heaps go in one call, since setting heaps replaces those set before. The sampler heap
    // stands second so that a count of 1 leaves it out when there is none.
    ID3D12DescriptorHeap* heaps[] = {table.nativeHeap, device->samplerMgr()->samplerHeap()};
    list->SetDescriptorHeaps(heaps[1] ? 2 : 1, heaps);

    ID3D12Device* native = device->nativeDevice();
    uint64_t next = 0;
    // Takes the next descriptor of the range and binds it as a table at the root index. The CPU
    // and GPU handles move in step: with an increment of 32, the third descriptor, next = 2, lies
    // 64 bytes past both starts. A source is copied in; an empty one leaves the descriptor for the
    // caller to write through the handle returned.
    const auto bindNext = [&](uint32_t rootIndex, D3D12_CPU_DESCRIPTOR_HANDLE source) {
        const D3D12_CPU_DESCRIPTOR_HANDLE cpu {table.cpuHandle.ptr + next * table.increment};
        const D3D12_GPU_DESCRIPTOR_HANDLE gpu {table.gpuHandle.ptr + next * table.increment};
        if (source.ptr != 0)
            native->CopyDescriptorsSimple(1, cpu, source, D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
        list->SetComputeRootDescriptorTable(rootIndex, gpu);
        ++next;
        return cpu;
    };

    // The loops take descriptors in the order of the count above: uniforms, images, buffers.
    // Together they must use no more than were allocated, because bindNext doesn't check the end
    // of the range.
    for (const KXDXShaderVariables::ConstantBufferRangeDesc& range : ranges) {
        uint32_t root = 0;
        KX_REQUIRE(range.shaderType == KXShaderType::Compute && pipeline->computeUboRootIndex(root), kKXErrBadData);
        bindNext(root, device->constantBufferCPUHdl(range.constantBufferView));
    }

    for (size_t i = 0; i < images.size(); ++i) {
        auto* image = static_cast<KXDXImage*>(images[i].image.get());
        const uint32_t slot = bindings.images[i]->binding;
        uint32_t root = 0;
        switch (images[i].kind) {
        // Binds two tables, one for the texture and one for the sampler. The sampler already has a
        // shader-visible handle, so it uses up no descriptor of this range.
        case KXGPUResourceBindingKind::SampledImage: {
            uint32_t samplerRoot = 0;
            KX_REQUIRE(pipeline->computeTextureRootIndex(slot, root)
                           && pipeline->computeSamplerRootIndex(slot, samplerRoot),
                       kKXErrBadData);
            bindNext(root, device->textureViewCPUHdl(image->view()));
            list->SetComputeRootDescriptorTable(samplerRoot,
                                                static_cast<KXDXSampler*>(images[i].sampler)->shaderVisibleDescHdl());
            break;
        }
        case KXGPUResourceBindingKind::ReadOnlyStorageImage:
            KX_REQUIRE(pipeline->computeTextureRootIndex(slot, root), kKXErrBadData);
            bindNext(root, device->textureViewCPUHdl(image->view()));
            break;
        case KXGPUResourceBindingKind::StorageImage: {
            // Writing goes through a view of its own, which the image supplies and which may fail
            // to be made; view() serves the reading kinds.
            KXDXTextureViewID view = kKXDXNoDescriptor;
            KX_TRY(image->unorderedAccessView(view));
            KX_REQUIRE(pipeline->computeStorageRootIndex(slot, root), kKXErrBadData);
            bindNext(root, device->textureViewCPUHdl(view));
            break;
        }
        default: return KX_LOGGED(kKXErrBadData);
        }
    }

    // recordCommands has checked the type, resource and kind of these buffers, but not their size,
    // which is first tested here. A direct call of this method relies on the full check.
    for (size_t i = 0; i < storageBuffers().size(); ++i) {
        const auto& [buffer, kind] = storageBuffers()[i];
        const uint32_t slot = bindings.buffers[i]->binding;
        auto* dxBuffer = dynamic_cast<KXDXBufferInfo*>(buffer.get());
        // The check has logged its refusal.
        if (const int refused = checkStorageBuffer(i, slot, bindings.buffers[i]->kind, kind, buffer.get(), dxBuffer))
            return refused;
        const uint64_t size = dxBuffer->size();
        // The check above guarantees whole elements and a count that fits: 256 bytes give 64.
        const auto elements = UINT(size / kRawElementBytes);
        uint32_t root = 0;
        if (kind == KXGPUResourceBindingKind::ReadOnlyStorageBuffer) {
            KX_REQUIRE(pipeline->computeTextureRootIndex(slot, root), kKXErrBadData);
            // There is no ready-made view to copy, so the view is created straight in the table's
            // descriptor.
            const D3D12_CPU_DESCRIPTOR_HANDLE cpu = bindNext(root, {});
            D3D12_SHADER_RESOURCE_VIEW_DESC desc {};
            // Direct3D requires the typeless 32-bit format together with the raw flag. The first
            // element stays 0, so the view spans the whole buffer.
            desc.Format = DXGI_FORMAT_R32_TYPELESS;
            desc.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
            // Must be set by hand, since a zeroed mapping is not the default one.
            desc.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
            desc.Buffer.NumElements = elements;
            desc.Buffer.Flags = D3D12_BUFFER_SRV_FLAG_RAW;
            native->CreateShaderResourceView(dxBuffer->resource(), &desc, cpu);
        } else if (kind == KXGPUResourceBindingKind::StorageBuffer) {
            KX_REQUIRE(pipeline->computeStorageRootIndex(slot, root), kKXErrBadData);
            const D3D12_CPU_DESCRIPTOR_HANDLE cpu = bindNext(root, {});
            D3D12_UNORDERED_ACCESS_VIEW_DESC desc {};
            desc.Format = DXGI_FORMAT_R32_TYPELESS;
            desc.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
            desc.Buffer.NumElements = elements;
            desc.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_RAW;
            // The null argument means that the view has no counter resource.
            native->CreateUnorderedAccessView(dxBuffer->resource(), nullptr, &desc, cpu);
        } else {
            return KX_LOGGED(kKXErrBadData);
        }
    }
    return kKXNoError;
}
