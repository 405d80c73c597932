#pragma once

#include "Common/KXCoreImage/GPU/KXGPUTextureDesc.h"
#include "Common/KXCoreImage/GPU/KXGPUTypes.h"
#include "Platform/Core/KXSharedPtr.h"

/// Where a texture's contents come from.
enum class KXGPUTextureCreateMode : uint32_t {
    RectOnly = 0,
    RawData = 1,
    CPUPixels = 2,
};

/// The request for a texture. It retains the CPU image or the data that it is given.
class KXGPUTextureCreateParams {
public:
    KXGPUTextureCreateParams() = default;

    /// An empty texture.
    KXGPUTextureCreateParams(_KXRectF logicalExtent, int depth, int numPlanes);

    /// Tightly packed texels in the storage format, or an empty texture of that format if `data` is null.
    KXGPUTextureCreateParams(_KXVec3 dataSize, KXGPUFormat storageFormat, CFDataRef data);

    /// A rectangle of a CPU image.
    KXGPUTextureCreateParams(__KXImage* cpuPixels, _KXRectF logicalExtent);

    /// The description's size in all three dimensions, formats and attached data, placed at the origin.
    explicit KXGPUTextureCreateParams(const KXGPUTextureDesc& desc);

    /// CPU pixels come before raw data; a storage format alone also counts as raw data.
    KXGPUTextureCreateMode createMode() const;

    __KXImage* cpuPixels() const { return mCPUPixels.get(); }
    void setCPUPixels(__KXImage* pixels) { mCPUPixels = KXRetainC(pixels); }

    CFDataRef data() const { return mData.get(); }
    void setData(CFDataRef data) { mData = KXRetainC(data); }

    /// The rectangle of image space that the texture covers.
    _KXRectF logicalExtent() const { return mLogicalExtent; }
    void setLogicalExtent(_KXRectF extent) { mLogicalExtent = extent; }

    /// Bits per component.
    int depth() const { return mDepth; }
    void setDepth(int depth) { mDepth = depth; }

    int numPlanes() const { return mNumPlanes; }
    void setNumPlanes(int numPlanes) { mNumPlanes = numPlanes; }

    _KXVec3 dataSize() const { return mDataSize; }
    void setDataSize(_KXVec3 size) { mDataSize = size; }

    /// Where known, these two replace the formats that depth and planes imply. CPU pixels ignore them.
    KXGPUFormat pixelFormat() const { return mPixelFormat; }
    void setPixelFormat(KXGPUFormat format) { mPixelFormat = format; }
    KXGPUFormat storageFormat() const { return mStorageFormat; }
    void setStorageFormat(KXGPUFormat format) { mStorageFormat = format; }

    bool mipmap() const { return mMipmap; }
    void setMipmap(bool mipmap) { mMipmap = mipmap; }

    bool renderTarget() const { return mRenderTarget; }
    void setRenderTarget(bool renderTarget) { mRenderTarget = renderTarget; }

    bool storageBinding() const { return mStorageBinding; }
    void setStorageBinding(bool storageBinding) { mStorageBinding = storageBinding; }

    /// Makes the context's `createTexture` leave the GPU memory to the texture's first use.
    bool deferAllocation() const { return mDeferAllocation; }
    void setDeferAllocation(bool defer) { mDeferAllocation = defer; }

    const _KXVec4F& clearColor() const { return mClearColor; }
    bool clearColorSet() const { return mClearColorSet; }
    void setClearColor(const _KXVec4F& color);

    KXGPUTextureUsage usage() const { return mUsage; }
    void setUsage(KXGPUTextureUsage usage) { mUsage = usage; }

private:
    KXSharedPtrC<__KXImage> mCPUPixels;
    CFDataPtr mData;
    _KXRectF mLogicalExtent {};
    int mDepth = 0;
    int mNumPlanes = 0;
    _KXVec3 mDataSize {0, 0, 0};
    KXGPUFormat mPixelFormat = KXGPUFormat::Unknown;
    KXGPUFormat mStorageFormat = KXGPUFormat::Unknown;
    bool mMipmap = false;
    bool mRenderTarget = false;
    bool mStorageBinding = false;
    bool mDeferAllocation = false;
    bool mClearColorSet = false;
    _KXVec4F mClearColor {0, 0, 0, 0};
    KXGPUTextureUsage mUsage = KXGPUTextureUsage::Unknown;
};
