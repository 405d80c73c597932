#pragma once

#include "Common/KXCoreImage/GPU/KXGPUFormat.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Foundation/CFBase.h"

#include <string>

/// What a texture holds: the format that its data come in, the format that the GPU stores them in, and their size.
/// It can be used as a plain value; a copy starts with its own reference count.
class KXGPUTextureDesc : public CBaseCore {
public:
    void copy(const KXGPUTextureDesc& other) { *this = other; }

    /// Empties all but the time stamp.
    void reset();

    /// Unsigned pixels of this layout, stored as 16-bit floats whatever their depth.
    void initialize(int depth, int numPlanes, const _KXSize& size, bool mipmap);
    void setToOneChannel16() { setLayout(16, 1); }
    void setToRGB16() { setLayout(16, 3); }
    void setToRGBA16() { setLayout(16, 4); }

    /// The texels, for a derived description that carries them.
    virtual CFDataRef attachedData() const { return nullptr; }

    KXGPUFormat pixelFormat() const { return mPixelFormat; }
    void setPixelFormat(KXGPUFormat format) { mPixelFormat = format; }

    KXGPUFormat storageFormat() const { return mStorageFormat; }
    void setStorageFormat(KXGPUFormat format) { mStorageFormat = format; }

    /// Width, height and depth; the sides that the data don't have are 0.
    _KXVec3 dataSize() const { return mDataSize; }
    void setDataSize(_KXVec3 size) { mDataSize = size; }

    bool mipmap() const { return mMipmap; }
    void setMipmap(bool mipmap) { mMipmap = mipmap; }

    /// The owner's to use. It is copied but never compared.
    double timestampMS() const { return mTimestampMS; }
    void setTimestampMS(double milliseconds) { mTimestampMS = milliseconds; }

    // These describe the pixel format, or the storage format where that is unknown.
    int depth() const;
    int numPlanes() const;
    int transparency() const { return numPlanes() >= 4 ? 1 : 0; }
    KXColorSpaceType colorSpace() const;

    /// Of the storage format, or the pixel format where that is unknown.
    int bytesPerPixel() const;

    bool isDataSizeEmpty() const;
    bool isEmpty() const;
    int64_t dataVolume() const;

    /// Without mip levels or padding.
    uint64_t vramInBytes() const;
    float vramInMB() const;

    /// Whether the size, the formats and the mipmap flag are equal.
    bool compare(const KXGPUTextureDesc& other) const;

    std::string dump() const;
    std::string dumpBrief() const;

    static KXGPUFormat pixelFormatFromLayout(int bits, int components, KXImageDataType type);

    /// Like `pixelFormatFromLayout`, with three components widened to four.
    static KXGPUFormat storageFormatFromLayout(int bits, int components, KXImageDataType type);

    /// The 16-bit float format for that many planes.
    static KXGPUFormat defaultStorageFormat(int numPlanes);

private:
    void setLayout(int depth, int numPlanes);
    KXGPUFormat layoutFormat() const;

    KXGPUFormat mPixelFormat = KXGPUFormat::Unknown;
    KXGPUFormat mStorageFormat = KXGPUFormat::Unknown;
    _KXVec3 mDataSize {0, 0, 0};
    bool mMipmap = false;
    double mTimestampMS = 0;
};
