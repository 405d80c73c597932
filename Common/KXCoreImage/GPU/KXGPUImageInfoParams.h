#pragma once

#include "Common/KXCoreImage/GPU/KXGPUFormat.h"
#include "Platform/Core/KXGeometry.h"

/// What is asked of a GPU image.
class KXGPUImageInfoParams {
public:
    /// Width, height and depth. The depth of a two-dimensional image is 0; a height of 0 is stored as 1.
    _KXVec3 size() const { return mSize; }
    void setSize(_KXVec3 size);
    void setSize(_KXRect rect);

    KXGPUFormat format() const { return mFormat; }
    void setFormat(KXGPUFormat format) { mFormat = format; }
    void setFormat(int bitsPerComponent, int components, KXImageDataType type);

    /// The format of the native image: three components widened to four.
    KXGPUFormat validTextureFormat() const { return KXGPUValidTextureFormat(mFormat); }

    const _KXVec4F& clearColor() const { return mClearColor; }
    void setClearColor(const _KXVec4F& color) { mClearColor = color; }

    bool mipmap() const { return mMipmap; }
    void setMipmap(bool mipmap) { mMipmap = mipmap; }

    /// The length of the full mip chain, or 1 without `mipmap`.
    uint32_t mipLevels() const;

    bool renderTarget() const { return mRenderTarget; }
    void setRenderTarget(bool renderTarget) { mRenderTarget = renderTarget; }

    bool storageBinding() const { return mStorageBinding; }
    void setStorageBinding(bool storageBinding) { mStorageBinding = storageBinding; }

private:
    _KXVec3 mSize {0, 0, 0};
    KXGPUFormat mFormat = KXGPUFormat::Unknown;
    _KXVec4F mClearColor {0, 0, 0, 1};
    bool mMipmap = false;
    bool mRenderTarget = false;
    bool mStorageBinding = false;
};

/// The number of texels of an image of this size, where a side of 0 counts as 1.
int64_t KXGPUDataVolume(_KXVec3 size);
