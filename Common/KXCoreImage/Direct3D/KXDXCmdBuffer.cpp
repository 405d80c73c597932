/*
 * Closes command lists, records uploads into images and hands out descriptors from the device's
 * shader-visible pool. The device is reached through the context each time. Each range handed out
 * is also noted in mDescriptorAllocations, which the destructor walks to free them, so callers
 * must not free a range themselves.
 */
#include "Common/KXCoreImage/Direct3D/KXDXCmdBuffer.h"

#include "Common/KXCoreImage/Direct3D/KXDXBufferInfo.h"
#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Common/KXCoreImage/Direct3D/KXDXImage.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPULayout.h"
#include "Common/KXCoreImage/GPU/KXGPUUploadInfo.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

namespace {

// Null when there is no context or its device is not a Direct3D one; callers check for it.
KXDXDevice* dxDeviceOf(const KXGPUContext* context)
{
    return context ? dynamic_cast<KXDXDevice*>(context->device()) : nullptr;
}

} // namespace

KXDXCmdBuffer::~KXDXCmdBuffer()
{
    KXDXDevice* device = dxDeviceOf(context());
    if (device && device->shaderVisibleDescHeapPool()) {
        for (const DescriptorRange& range : mDescriptorAllocations)
            device->shaderVisibleDescHeapPool()->free(range);
    }
    mPreferredHeap = nullptr;
    mDescriptorAllocations.clear();
}

int KXDXCmdBuffer::endRecordingNative(const KXGPUNativeCmdBufferHdl& handle)
{
    ID3D12GraphicsCommandList* list = KXDXCommands(handle);
    KX_REQUIRE(list, kKXErrBadData);
    const HRESULT result = list->Close();
    if (SUCCEEDED(result))
        return kKXNoError;
    KXLogUTF8("KXDXCmdBuffer::endRecordingNative failure=Close role=%u hr=%d", unsigned(handle.queueRole), int(result));
    if (KXDXDevice* device = dxDeviceOf(context()))
        return device->failed(result, __FILE_NAME__, __LINE__);
    return KX_LOGGED(int(result));
}

int KXDXCmdBuffer::recordUpload(const std::shared_ptr<KXGPUUploadInfo>& upload)
{
    KX_REQUIRE(upload && upload->isValid(), kKXErrBadData);
    ID3D12GraphicsCommandList* list = KXDXCommands(nativeCmdBuffer());
    KXDXDevice* device = dxDeviceOf(context());
    auto* image = dynamic_cast<KXDXImage*>(upload->image().get());
    const auto* buffer = dynamic_cast<const KXDXBufferInfo*>(upload->buffer().get());
    KX_REQUIRE(list && device && image && image->nativeResource() && buffer && buffer->resource(), kKXErrBadData);

    const KXDXImageInfo* info = image->imageInfo();
    const bool threeDimensional = image->resourceDimension() == D3D12_RESOURCE_DIMENSION_TEXTURE3D;
    // A height of 0 counts as 1, and so does a depth of 0, but only for a 3D texture: 64 x 0 x 0
    // becomes {64, 1, 1} there, while a 2D image keeps its depth of 0.
    const _KXVec3 extent {int32_t(info->width()), std::max(int32_t(info->height()), 1),
                          info->depth() == 0 && threeDimensional ? 1 : int32_t(info->depth())};

    const KXGPUNativeCmdBufferHdl& handle = nativeCmdBuffer();
    KX_TRY(image->transitionLayout(handle, KXGPULayout::IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL));
    KX_TRY(device->copyBufferToImage(list, buffer->resource(), image->nativeResource(), {0, 0, 0}, extent));
    // Marked only once the copy is recorded, so a copy that fails leaves the flag as it was.
    image->imageInfo()->setContentInitialized(true);
    KX_TRY(image->transitionLayout(handle, KXGPULayout::IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL));
    // The GPU reads the buffer when the list runs, not now, so the upload has to outlive this
    // call.
    return KX_LOGGED(keepUpload(upload));
}

int KXDXCmdBuffer::allocateShaderVisibleDescriptors(uint64_t count, DescriptorRange& range)
{
    // Cleared first, so a request refused by the check below leaves no stale range with the
    // caller.
    range = {};
    KXDXDevice* device = dxDeviceOf(context());
    KX_REQUIRE(device && device->shaderVisibleDescHeapPool() && count != 0, kKXErrBadData);
    KX_TRY(device->shaderVisibleDescHeapPool()->allocate(count, mPreferredHeap, range));
    // Noted only after the pool has granted it, so the destructor frees nothing that was never
    // allocated.
    mDescriptorAllocations.push_back(range);
    return kKXNoError;
}
