/*
 * Records the compute dispatches that fill an image's mip chain from its first level.
 * `generateMipmaps` makes sure that the pipelines and the image's single-mip views exist, then
 * loops: each dispatch samples one mip and writes the next one to four, and the last mip written
 * is the next source. Mips are in different states meanwhile, so a local list tracks them one by
 * one; at the end all are brought to one state, since the image's info can hold only one.
 * Pipelines are shared under a lock, while the views are stored on the image, which frees them.
 */
#include "Common/KXCoreImage/Direct3D/KXDXMipMaps.h"

#include "Common/KXCoreImage/Direct3D/KXDXCmdBuffer.h"
#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Common/KXCoreImage/Direct3D/KXDXImage.h"
#include "Common/KXCoreImage/Direct3D/KXDXMipMapKernels.h"
#include "Common/KXCoreImage/GPU/KXGPULayout.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <bit>
#include <cfloat>

namespace {

// Moves a single mip and updates the caller's record of its state. The mip number serves as the
// subresource index, which holds only for a texture with one array slice; `generateMipmaps` checks
// that.
void transitionMip(ID3D12GraphicsCommandList* list, ID3D12Resource* resource, uint32_t mip,
                   D3D12_RESOURCE_STATES& state, D3D12_RESOURCE_STATES target)
{
    if (state == target)
        return;
    D3D12_RESOURCE_BARRIER barrier {};
    barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
    barrier.Transition.pResource = resource;
    barrier.Transition.Subresource = mip;
    barrier.Transition.StateBefore = state;
    barrier.Transition.StateAfter = target;
    list->ResourceBarrier(1, &barrier);
    state = target;
}

// An empty list passes for a count of 0, as with the storage views of an image that has one mip.
bool allSet(const std::vector<KXDXTextureViewID>& views, size_t count)
{
    if (views.size() != count)
        return false;
    for (const KXDXTextureViewID view : views) {
        if (view == kKXDXNoDescriptor)
            return false;
    }
    return true;
}

} // namespace

int KXDXMipMaps::initialize(KXGPUDevice* device)
{
    auto* dxDevice = dynamic_cast<KXDXDevice*>(device);
    KX_REQUIRE(dxDevice && dxDevice->nativeDevice(), kKXErrBadData);
    mDevice = dxDevice;
    return kKXNoError;
}

// Leaves `fourChannels` untouched when the format isn't supported.
bool KXDXMipMaps::supportsFormat(DXGI_FORMAT format, bool& fourChannels)
{
    switch (format) {
    case DXGI_FORMAT_R16G16B16A16_FLOAT:
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
    case DXGI_FORMAT_R8G8B8A8_UNORM: fourChannels = true; return true;
    case DXGI_FORMAT_R16_FLOAT:
    case DXGI_FORMAT_R32_FLOAT: fourChannels = false; return true;
    default: return false;
    }
}

// A source of 5 × 4 gives 1, 4 × 5 gives 2 and 5 × 5 gives 3. The result indexes both the kernels
// and the pipelines.
uint32_t KXDXMipMaps::variant(uint32_t sourceWidth, uint32_t sourceHeight)
{
    return (sourceHeight & 1) * 2 + (sourceWidth & 1);
}

// Counts how many mips one dispatch can write: the first, plus one for each time both of its sides
// can be halved evenly, up to three. A source of 40 × 24 makes a first mip of 20 × 12; 20 | 12 is
// 28, which has two trailing zero bits, so the dispatch writes 20 × 12, 10 × 6 and 5 × 3. The 5 ×
// 3 mip then needs a kernel for odd sides.
uint32_t KXDXMipMaps::mipsPerDispatch(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t remaining)
{
    const uint32_t width = sourceWidth >> 1;
    const uint32_t height = sourceHeight >> 1;
    // A side that has come down to 1 doesn't limit how many halvings are done at once.
    const uint32_t sides = (height == 1 ? width : height) | (width == 1 ? height : width);
    // The sides are 0 for a source such as 1 × 2. The bit count of 0 would be 32 and ask for four
    // mips, so that case is set to none.
    const uint32_t zeros = sides == 0 ? 0 : uint32_t(std::countr_zero(sides));
    return std::min(1 + std::min(3u, zeros), remaining);
}

int KXDXMipMaps::createPipelineState(ID3D12RootSignature* rootSignature, uint32_t variant, bool fourChannels,
                                     KXDXPtr<ID3D12PipelineState>& pipeline)
{
    KX_REQUIRE(mDevice && mDevice->nativeDevice() && rootSignature && variant < kVariantCount, kKXErrBadData);
    // One program serves both families: a typed store writes the components that the format has.
    (void)fourChannels;
    // Built once for each variant and kept, so the second family and a rebuild for another device
    // reuse it. `ensurePipelines` calls this with the lock held, which guards the cache.
    std::vector<uint8_t>& kernel = mKernels[variant];
    if (kernel.empty())
        kernel = KXDXMipMapKernel(variant);
    KX_REQUIRE(!kernel.empty(), kKXErrBadData);
    D3D12_COMPUTE_PIPELINE_STATE_DESC desc {};
    desc.pRootSignature = rootSignature;
    desc.CS = {kernel.data(), kernel.size()};
    pipeline.reset();
    auto [iid, out] = KXDXOut(pipeline);
    if (const HRESULT result = mDevice->nativeDevice()->CreateComputePipelineState(&desc, iid, out); FAILED(result))
        return mDevice->failed(result, __FILE_NAME__, __LINE__);
    return kKXNoError;
}

// Builds the root signature and all pipelines on first use, and again when the native device is a
// different one from that they were built for.
int KXDXMipMaps::ensurePipelines()
{
    KX_REQUIRE(mDevice && mDevice->nativeDevice(), kKXErrBadData);
    const std::lock_guard lock(mMutex);
    if (mRootSignature && mBuiltFor == mDevice->nativeDevice())
        return kKXNoError;
    mRootSignature.reset();
    for (auto& pipeline : mFourChannelPipelines)
        pipeline.reset();
    for (auto& pipeline : mSingleChannelPipelines)
        pipeline.reset();
    // Stays null until everything is built, so a failure on the way makes the next call start over
    // instead of using a partial set.
    mBuiltFor = nullptr;

    D3D12_DESCRIPTOR_RANGE ranges[5] {};
    D3D12_ROOT_PARAMETER parameters[6] {};
    parameters[0].ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
    parameters[0].Constants.Num32BitValues = 4;
    // Each descriptor gets a table of its own: parameter 1 is t0, and parameters 2 to 5 are u0 to
    // u3. Parameter 0 holds the four constants of b0. This order must match the kernels' registers
    // and the calls in `generateMipmaps`.
    for (uint32_t i = 0; i < 5; ++i) {
        ranges[i].RangeType = i == 0 ? D3D12_DESCRIPTOR_RANGE_TYPE_SRV : D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
        ranges[i].NumDescriptors = 1;
        ranges[i].BaseShaderRegister = i == 0 ? 0 : i - 1;
        parameters[i + 1].ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
        parameters[i + 1].DescriptorTable.NumDescriptorRanges = 1;
        parameters[i + 1].DescriptorTable.pDescriptorRanges = &ranges[i];
    }
    D3D12_STATIC_SAMPLER_DESC sampler {};
    // The kernels depend on linear filtering to average neighbouring texels, and on clamping at
    // the edges.
    sampler.Filter = D3D12_FILTER_MIN_MAG_LINEAR_MIP_POINT;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D12_TEXTURE_ADDRESS_MODE_CLAMP;
    sampler.MaxLOD = FLT_MAX;
    D3D12_ROOT_SIGNATURE_DESC desc {};
    desc.NumParameters = 6;
    desc.pParameters = parameters;
    desc.NumStaticSamplers = 1;
    desc.pStaticSamplers = &sampler;

    KXDXPtr<ID3DBlob> blob;
    KXDXPtr<ID3DBlob> error;
    if (const HRESULT result = KXDXSerializeRootSignature(desc, blob, error); FAILED(result)) {
        // The serializer's message isn't taken to be null-terminated, so its length is passed to
        // the log.
        if (error)
            KXLogUTF8("D3D: mip root signature refused: %.*s", int(error->GetBufferSize()),
                      static_cast<const char*>(error->GetBufferPointer()));
        return KX_LOGGED(int(result));
    }
    auto [iid, out] = KXDXOut(mRootSignature);
    if (const HRESULT result
        = mDevice->nativeDevice()->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), iid, out);
        FAILED(result))
        return mDevice->failed(result, __FILE_NAME__, __LINE__);

    for (uint32_t variant = 0; variant < kVariantCount; ++variant) {
        KX_TRY(createPipelineState(mRootSignature, variant, true, mFourChannelPipelines[variant]));
        KX_TRY(createPipelineState(mRootSignature, variant, false, mSingleChannelPipelines[variant]));
    }
    mBuiltFor = mDevice->nativeDevice();
    return kKXNoError;
}

// Makes one shader-resource view for each mip and one unordered-access view for each mip but the
// first, which is only read. A complete set from an earlier call is reused.
int KXDXMipMaps::prepareViews(KXDXImage& image, const D3D12_RESOURCE_DESC& desc, uint32_t mipCount)
{
    KX_REQUIRE(mDevice && image.imageInfo() && image.nativeResource(), kKXErrBadData);
    ID3D12Resource* resource = image.nativeResource();
    if (image.view() == kKXDXNoDescriptor || image.viewLevelZero() == kKXDXNoDescriptor)
        KX_TRY(image.makeView());

    std::vector<KXDXTextureViewID>& shaderViews = image.mipShaderResourceViews();
    if (!allSet(shaderViews, mipCount)) {
        for (const KXDXTextureViewID view : shaderViews)
            mDevice->freeTextureView(view);
        // Every entry is marked as missing before any is made. If a creation fails midway,
        // `allSet` is false on the next call, and the views already made are freed and replaced.
        shaderViews.assign(mipCount, kKXDXNoDescriptor);
        for (uint32_t mip = 0; mip < mipCount; ++mip) {
            D3D12_SHADER_RESOURCE_VIEW_DESC view {};
            view.Format = desc.Format;
            view.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
            view.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
            view.Texture2D.MostDetailedMip = mip;
            view.Texture2D.MipLevels = 1;
            KX_TRY(mDevice->createTextureView(resource, view, shaderViews[mip]));
        }
    }

    std::vector<KXDXTextureViewID>& storageViews = image.mipUnorderedAccessViews();
    const uint32_t storageCount = mipCount > 1 ? mipCount - 1 : 0;
    if (!allSet(storageViews, storageCount)) {
        for (const KXDXTextureViewID view : storageViews)
            mDevice->freeTextureView(view);
        storageViews.assign(storageCount, kKXDXNoDescriptor);
        // The list starts at mip 1, so the view of a mip is at its number minus one.
        for (uint32_t mip = 1; mip < mipCount; ++mip) {
            D3D12_UNORDERED_ACCESS_VIEW_DESC view {};
            view.Format = desc.Format;
            view.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
            view.Texture2D.MipSlice = mip;
            KX_TRY(mDevice->createUnorderedAccessView(resource, view, storageViews[mip - 1]));
        }
    }
    return kKXNoError;
}

int KXDXMipMaps::generateMipmaps(KXGPUCmdBuffer& cmdBuffer, KXGPUImage* gpuImage)
{
    auto* image = dynamic_cast<KXDXImage*>(gpuImage);
    auto* dxCmdBuffer = dynamic_cast<KXDXCmdBuffer*>(&cmdBuffer);
    ID3D12GraphicsCommandList* list = KXDXCommands(cmdBuffer.nativeCmdBuffer());
    KX_REQUIRE(image && image->imageInfo() && image->nativeResource() && dxCmdBuffer && list && mDevice
                   && image->device() == mDevice && mDevice->shaderVisibleDescHeapPool(),
               kKXErrBadData);
    const uint32_t mipCount = image->mipLevels();
    // Returns before any barrier, so an image with one mip keeps its state and layout.
    if (mipCount <= 1)
        return kKXNoError;

    ID3D12Resource* resource = image->nativeResource();
    const D3D12_RESOURCE_DESC desc = KXDXResourceDesc(resource);
    bool fourChannels = false;
    // The kernels and views handle plain 2D textures only, and the mips are written through
    // unordered access, which the resource must have been created to allow.
    KX_REQUIRE(desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE2D && desc.DepthOrArraySize == 1
                   && (desc.Flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS),
               kKXErrNotImplemented);
    KX_REQUIRE(supportsFormat(desc.Format, fourChannels), kKXErrNotImplemented);
    KX_TRY(ensurePipelines());
    KX_TRY(prepareViews(*image, desc, mipCount));

    // A compute command list can't move a resource into the pixel-shader state, so on that queue
    // the image ends readable by the other shader stages alone.
    const D3D12_RESOURCE_STATES finalState = cmdBuffer.queueRole() == KXGPUQueueRole::Compute
                                               ? D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE
                                               : D3D12_RESOURCE_STATES(KXGPULayoutToD3D12ResourceState(
                                                   KXGPULayout::IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
    // All mips start in the state that the info gives for the whole image.
    std::vector<D3D12_RESOURCE_STATES> states(mipCount, image->imageState());
    list->SetComputeRootSignature(mRootSignature);

    ID3D12Device* native = mDevice->nativeDevice();
    ID3D12DescriptorHeap* heapSet = nullptr;
    const auto& pipelines = fourChannels ? mFourChannelPipelines : mSingleChannelPipelines;
    // An image of 256 × 256 with 9 mips takes two rounds: source 0 writes mips 1 to 4, and source
    // 4, which is 16 × 16, writes mips 5 to 8.
    for (uint32_t source = 0; source + 1 < mipCount;) {
        // In a long, narrow image one side reaches 1 first, and further shifts would give 0.
        const uint32_t width = std::max(1u, uint32_t(desc.Width >> source));
        const uint32_t height = std::max(1u, desc.Height >> source);
        const uint32_t count = mipsPerDispatch(width, height, mipCount - 1 - source);
        const uint32_t targetWidth = std::max(1u, width >> 1);
        const uint32_t targetHeight = std::max(1u, height >> 1);

        // The source is read while its successors are written, so within one texture they need
        // different states.
        transitionMip(list, resource, source, states[source], D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
        for (uint32_t mip = source + 1; mip <= source + count; ++mip)
            transitionMip(list, resource, mip, states[mip], D3D12_RESOURCE_STATE_UNORDERED_ACCESS);

        list->SetPipelineState(pipelines[variant(width, height)]);
        // The source level is 0 because the bound view shows that single mip, whatever its number
        // in the image. The floats travel as bits, since root constants are plain 32-bit values.
        const uint32_t constants[4] = {0, count, std::bit_cast<uint32_t>(1.f / float(targetWidth)),
                                       std::bit_cast<uint32_t>(1.f / float(targetHeight))};
        list->SetComputeRoot32BitConstants(0, 4, constants, 0);

        // A fresh range for each dispatch: the GPU reads descriptors when it executes, so
        // rewriting those of an earlier dispatch would change what that one sees.
        KXDXCmdBuffer::DescriptorRange table;
        KX_TRY(dxCmdBuffer->allocateShaderVisibleDescriptors(5, table));
        const auto slot = [&](uint32_t index) {
            return std::pair {D3D12_CPU_DESCRIPTOR_HANDLE {table.cpuHandle.ptr + index * table.increment},
                              D3D12_GPU_DESCRIPTOR_HANDLE {table.gpuHandle.ptr + index * table.increment}};
        };
        native->CopyDescriptorsSimple(1, slot(0).first,
                                      mDevice->textureViewCPUHdl(image->mipShaderResourceViews()[source]),
                                      D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
        for (uint32_t i = 0; i < 4; ++i) {
            // The root signature has four outputs, and those past `count` repeat the last mip so
            // that every table points at a real view. With source 0 and a count of 2, the slots
            // hold mips 1, 2, 2 and 2; the kernel returns before it writes to the repeats.
            const uint32_t mip = source + 1 + std::min(i, count - 1);
            native->CopyDescriptorsSimple(1, slot(i + 1).first,
                                          mDevice->textureViewCPUHdl(image->mipUnorderedAccessViews()[mip - 1]),
                                          D3D12_DESCRIPTOR_HEAP_TYPE_CBV_SRV_UAV);
        }
        // The allocation may come from another heap than the last one. The heap has to be set
        // before the tables that point into it, and it is set again only when it changes.
        if (table.nativeHeap != heapSet) {
            list->SetDescriptorHeaps(1, &table.nativeHeap);
            heapSet = table.nativeHeap;
        }
        for (uint32_t i = 0; i < 5; ++i)
            list->SetComputeRootDescriptorTable(1 + i, slot(i).second);
        // Rounds up to whole groups of 8 × 8 threads: a first mip of 20 × 12 takes 3 × 2 groups.
        list->Dispatch((targetWidth + 7) / 8, (targetHeight + 7) / 8, 1);

        // Makes this dispatch's writes finish before later work touches the texture; the next
        // round samples the last mip written here.
        D3D12_RESOURCE_BARRIER barrier {};
        barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
        barrier.UAV.pResource = resource;
        list->ResourceBarrier(1, &barrier);
        source += count;
    }
    // Brings the mips back to a common state, including any that were last a source or a target,
    // as `transitionToState` later records one barrier over all subresources.
    for (uint32_t mip = 0; mip < mipCount; ++mip)
        transitionMip(list, resource, mip, states[mip], finalState);

    // The barriers above bypassed the image, so its info is told here; otherwise the next
    // transition would name a wrong state before.
    image->imageInfo()->setNativeState(finalState);
    image->imageInfo()->setLayout(KXGPULayout::IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    image->imageInfo()->setContentInitialized(true);
    return kKXNoError;
}
