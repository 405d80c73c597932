/*
 * Keeps a texture's descriptors and its recorded resource state in step with the resource that its
 * info holds. `initialize` drops what the image held, checks out a new info and makes the
 * shader-resource views, while the unordered-access view waits until it is asked for. Layout
 * changes go through `transitionToState`, which reads the state before from the info and writes
 * the new one back, so a barrier recorded elsewhere must update the info too, as the mip generator
 * does. Cloning runs in a single command of the context; mip generation does the same or uses the
 * caller's command buffer.
 */
#include "Common/KXCoreImage/Direct3D/KXDXImage.h"

#include "Common/KXCoreImage/Direct3D/KXDXContext.h"
#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUCmdBuffer.h"
#include "Common/KXCoreImage/GPU/KXGPUImageInfoParams.h"
#include "Common/KXCoreImage/GPU/KXGPULayout.h"
#include "Common/KXCoreImage/GPU/KXGPUMipMaps.h"
#include "Platform/Core/KXErrors.h"

namespace {

constexpr UINT kDefaultComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;

// The cast isn't checked at run time, so the handle must belong to a Direct3D 12 command buffer. A
// null pointer stays null, which `transitionToState` and `recordCopyInto` refuse.
ID3D12GraphicsCommandList* commandList(const KXGPUNativeCmdBufferHdl& handle)
{
    return static_cast<ID3D12GraphicsCommandList*>(handle.cmdBuffer);
}

} // namespace

KXDXImage::KXDXImage(KXGPUDevice* device)
    : KXGPUImage(device)
{
}

KXDXImage::~KXDXImage()
{
    freeViews();
}

KXDXDevice* KXDXImage::dxDevice() const
{
    return dynamic_cast<KXDXDevice*>(device());
}

// Gives every descriptor back and resets the ids, which `makeView` relies on: it fills only fields
// that are kKXDXNoDescriptor. Without a Direct3D 12 device the fields stay as they are.
void KXDXImage::freeViews()
{
    KXDXDevice* device = dxDevice();
    if (!device)
        return;
    // Both fields may hold the same id; the test keeps one descriptor from being freed twice.
    if (mViewLevelZero != mView)
        device->freeTextureView(mViewLevelZero);
    device->freeTextureView(mView);
    device->freeTextureView(mUnorderedAccessView);
    for (const KXDXTextureViewID view : mMipShaderResourceViews)
        device->freeTextureView(view);
    for (const KXDXTextureViewID view : mMipUnorderedAccessViews)
        device->freeTextureView(view);
    mView = mViewLevelZero = mUnorderedAccessView = kKXDXNoDescriptor;
    mMipShaderResourceViews.clear();
    mMipUnorderedAccessViews.clear();
}

ID3D12Resource* KXDXImage::nativeResource() const
{
    const KXDXImageInfo* info = imageInfo();
    return info ? info->resource() : nullptr;
}

// Before an info is checked out there is nothing to track, and the common state stands in.
D3D12_RESOURCE_STATES KXDXImage::imageState() const
{
    const KXDXImageInfo* info = imageInfo();
    return info ? info->nativeState() : D3D12_RESOURCE_STATE_COMMON;
}

KXDXTextureViewID KXDXImage::viewLevelZero() const
{
    return mViewLevelZero != kKXDXNoDescriptor ? mViewLevelZero : mView;
}

// A depth of 1 already counts as a volume: (256, 256, 0) is a 2D texture, but (256, 256, 1) is a
// 3D one. An extent of all zeros gives the unknown dimension, which `makeView` refuses.
D3D12_RESOURCE_DIMENSION KXDXImage::imageDimensionWithDataSize(const _KXVec3& size)
{
    if (size.z != 0)
        return D3D12_RESOURCE_DIMENSION_TEXTURE3D;
    if (size.y != 0)
        return D3D12_RESOURCE_DIMENSION_TEXTURE2D;
    return size.x != 0 ? D3D12_RESOURCE_DIMENSION_TEXTURE1D : D3D12_RESOURCE_DIMENSION_UNKNOWN;
}

int KXDXImage::initialize(KXGPUFormat format, const KXGPUImageInfoParams& params)
{
    // An image may be initialised again: its views and its old resource go first.
    freeViews();
    returnInfo();
    // Must be set before `makeView`, which picks the kind of view by it.
    mResourceDimension = imageDimensionWithDataSize(params.size());
    KX_TRY(checkoutInfo(format, params));
    return KX_LOGGED(makeView());
}

// May be called again at any time after `initialize`: a view that exists is kept. If the second
// view fails, the first one stays, and a later call makes just the missing one.
int KXDXImage::makeView()
{
    KXDXDevice* device = dxDevice();
    KX_REQUIRE(device && nativeResource(), kKXErrBadData);

    D3D12_SHADER_RESOURCE_VIEW_DESC desc {};
    desc.Format = KXDXDevice::GPUFormatToDXFormat(storageFormat());
    desc.Shader4ComponentMapping = kDefaultComponentMapping;
    const UINT levels = info()->mipLevels();
    switch (mResourceDimension) {
    case D3D12_RESOURCE_DIMENSION_TEXTURE1D:
        desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE1D;
        desc.Texture1D.MipLevels = levels;
        break;
    case D3D12_RESOURCE_DIMENSION_TEXTURE2D:
        desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
        desc.Texture2D.MipLevels = levels;
        break;
    case D3D12_RESOURCE_DIMENSION_TEXTURE3D:
        desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
        desc.Texture3D.MipLevels = levels;
        break;
    default: return KX_LOGGED(kKXErrBadData);
    }
    if (mView == kKXDXNoDescriptor)
        KX_TRY(device->createTextureView(nativeResource(), desc, mView));
    if (mViewLevelZero == kKXDXNoDescriptor) {
        // The three descriptions share a union and have their level count at the same place, so
        // this sets it for whichever dimension was chosen above. The most detailed level is still
        // 0, so the view shows the first level alone.
        desc.Texture1D.MipLevels = desc.Texture2D.MipLevels = desc.Texture3D.MipLevels = 1;
        KX_TRY(device->createTextureView(nativeResource(), desc, mViewLevelZero));
    }
    return kKXNoError;
}

int KXDXImage::unorderedAccessView(KXDXTextureViewID& view)
{
    // Cleared first, so that the caller holds no stale id when a later step fails.
    view = kKXDXNoDescriptor;
    KXDXDevice* device = dxDevice();
    KX_REQUIRE(device && nativeResource(), kKXErrBadData);
    if (mUnorderedAccessView != kKXDXNoDescriptor) {
        view = mUnorderedAccessView;
        return kKXNoError;
    }

    // The flags, format and dimension are read from the resource itself, not from
    // `mResourceDimension` or the storage format that `makeView` uses.
    const D3D12_RESOURCE_DESC resource = KXDXResourceDesc(nativeResource());
    KX_REQUIRE(resource.Flags & D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS, kKXErrBadData);
    D3D12_UNORDERED_ACCESS_VIEW_DESC desc {};
    desc.Format = resource.Format;
    switch (resource.Dimension) {
    case D3D12_RESOURCE_DIMENSION_TEXTURE1D: desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE1D; break;
    case D3D12_RESOURCE_DIMENSION_TEXTURE2D: desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D; break;
    case D3D12_RESOURCE_DIMENSION_TEXTURE3D:
        desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE3D;
        // A 3D view names its range of depth slices: for a texture 32 deep, the range starts at 0
        // and has 32 slices.
        desc.Texture3D.WSize = resource.DepthOrArraySize;
        break;
    default: return KX_LOGGED(kKXErrBadData);
    }
    KX_TRY(device->createUnorderedAccessView(nativeResource(), desc, mUnorderedAccessView));
    view = mUnorderedAccessView;
    return kKXNoError;
}

int KXDXImage::transitionToState(ID3D12GraphicsCommandList* list, D3D12_RESOURCE_STATES state, KXGPULayout layout)
{
    KXDXImageInfo* info = imageInfo();
    KX_REQUIRE(list && info && info->resource(), kKXErrBadData);
    // Direct3D 12 rejects a transition whose states before and after are equal, so none is
    // recorded then.
    if (info->nativeState() != state) {
        D3D12_RESOURCE_BARRIER barrier {};
        barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
        barrier.Transition.pResource = info->resource();
        barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
        barrier.Transition.StateBefore = info->nativeState();
        barrier.Transition.StateAfter = state;
        list->ResourceBarrier(1, &barrier);
        info->setNativeState(state);
    }
    // Outside the test on purpose of correctness: two layouts can share one native state, and then
    // only the layout changes.
    info->setLayout(layout);
    return kKXNoError;
}

int KXDXImage::transitionLayout(const KXGPUNativeCmdBufferHdl& handle, KXGPULayout layout)
{
    return KX_LOGGED(
        transitionToState(commandList(handle), D3D12_RESOURCE_STATES(KXGPULayoutToD3D12ResourceState(layout)), layout));
}

int KXDXImage::transitionToGeneral(const KXGPUNativeCmdBufferHdl& handle)
{
    // Names the state directly instead of mapping the layout, so the result is unordered access
    // whatever the mapping gives for the general layout.
    return KX_LOGGED(transitionToState(commandList(handle), D3D12_RESOURCE_STATE_UNORDERED_ACCESS,
                                       KXGPULayout::IMAGE_LAYOUT_GENERAL));
}

// The copy is initialised with this image's format, extent, mip setting and storage use, because
// `CopyResource` needs two resources of matching size, format and mip count. A context of another
// kind gives null before anything is created.
std::shared_ptr<KXGPUImage> KXDXImage::clone(KXGPUContext* context)
{
    if (!dynamic_cast<KXDXContext*>(context) || !nativeResource() || !device())
        return nullptr;

    KXGPUImageInfoParams params;
    params.setFormat(storageFormat());
    params.setSize(extent());
    params.setMipmap(mipmap());
    params.setStorageBinding(isStorageImage());
    auto copy = std::make_shared<KXDXImage>(device());
    if (KX_LOGGED(copy->initialize(storageFormat(), params)) != kKXNoError)
        return nullptr;

    // Holds `copy` by reference, which works because the command is recorded and finished before
    // this function returns.
    const auto record = [&](KXGPUCmdBuffer& cmdBuffer) { return recordCopyInto(cmdBuffer, *copy); };
    return KX_LOGGED(context->runSingleCommand("KXDXImage clone", record)) == kKXNoError ? copy : nullptr;
}

int KXDXImage::recordCopyInto(KXGPUCmdBuffer& cmdBuffer, KXDXImage& copy)
{
    ID3D12GraphicsCommandList* list = commandList(cmdBuffer.nativeCmdBuffer());
    KX_REQUIRE(list && copy.nativeResource(), kKXErrBadData);
    const KXGPUNativeCmdBufferHdl& handle = cmdBuffer.nativeCmdBuffer();
    // Both transitions must come before the copy: it reads from a resource in the copy-source
    // state and writes to one in the copy-destination state.
    KX_TRY(transitionLayout(handle, KXGPULayout::IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL));
    KX_TRY(copy.transitionLayout(handle, KXGPULayout::IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
    // Copies every subresource, so the mips come along and needn't be generated again.
    list->CopyResource(copy.nativeResource(), nativeResource());
    copy.imageInfo()->setContentInitialized(true);
    KX_TRY(transitionLayout(handle, KXGPULayout::IMAGE_LAYOUT_GENERAL));
    return KX_LOGGED(copy.transitionLayout(handle, KXGPULayout::IMAGE_LAYOUT_GENERAL));
}

int KXDXImage::generateMipmaps(KXGPUContext* context)
{
    KX_REQUIRE(context, kKXErrBadData);
    // Wraps the other overload in a command buffer of its own, for callers that aren't recording
    // one.
    return KX_LOGGED(context->runSingleCommand(
        "KXDXImage generateMipmaps", [this](KXGPUCmdBuffer& cmdBuffer) { return generateMipmaps(cmdBuffer); }));
}

int KXDXImage::generateMipmaps(KXGPUCmdBuffer& cmdBuffer)
{
    // The generator belongs to the device, so images of one device share its pipelines; an image
    // without a device is refused.
    KXGPUMipMaps* generator = device() ? device()->mipMaps() : nullptr;
    KX_REQUIRE(generator, kKXErrBadData);
    return KX_LOGGED(generator->generateMipmaps(cmdBuffer, this));
}
