/*
 * Describes a texture by two formats and a size, and derives depth, planes, colour space and
 * memory use from them on demand. Nothing derived is stored, so a changed format or size shows in
 * the next call. Questions about the data's layout ask the pixel format first, while those about
 * memory ask the storage format first. The layouts given as depth and planes all pass through
 * setLayout, which sets both formats together.
 */
#include "Common/KXCoreImage/GPU/KXGPUTextureDesc.h"

#include "Common/KXCoreImage/GPU/KXGPUImageInfoParams.h"
#include "Common/KXCoreImage/GPU/KXGPUTypes.h"
#include "Platform/Core/KXLog.h"

void KXGPUTextureDesc::reset()
{
    mPixelFormat = KXGPUFormat::Unknown;
    mStorageFormat = KXGPUFormat::Unknown;
    mDataSize = {};
    mMipmap = false;
}

void KXGPUTextureDesc::initialize(int depth, int numPlanes, const _KXSize& size, bool mipmap)
{
    setLayout(depth, numPlanes);
    mDataSize = {size.width, size.height, 0};
    mMipmap = mipmap;
}

// With depth 8 and 3 planes, depth() then answers 8 and numPlanes() 3, but bytesPerPixel() answers
// 8, because the storage format holds four 16-bit floats.
void KXGPUTextureDesc::setLayout(int depth, int numPlanes)
{
    mPixelFormat = pixelFormatFromLayout(depth, numPlanes, kKXImageDataTypeUnsigned);
    mStorageFormat = defaultStorageFormat(numPlanes);
}

KXGPUFormat KXGPUTextureDesc::layoutFormat() const
{
    return KXGPUFormatOr(mPixelFormat, mStorageFormat);
}

int KXGPUTextureDesc::depth() const
{
    return KXGPUFormatBitsPerComponent(layoutFormat());
}

int KXGPUTextureDesc::numPlanes() const
{
    return KXGPUFormatComponentCount(layoutFormat());
}

KXColorSpaceType KXGPUTextureDesc::colorSpace() const
{
    // No planes means that neither format is known. One or two planes count as gray.
    if (numPlanes() == 0)
        return kKXColorSpaceTypeUnknown;
    return numPlanes() >= 3 ? kKXColorSpaceTypeRGB : kKXColorSpaceTypeGray;
}

int KXGPUTextureDesc::bytesPerPixel() const
{
    return KXGPUFormatBytesPerPixel(KXGPUFormatOr(mStorageFormat, mPixelFormat));
}

bool KXGPUTextureDesc::isDataSizeEmpty() const
{
    // All three sides must be 0: {64, 0, 0} is not empty.
    return mDataSize == _KXVec3 {};
}

bool KXGPUTextureDesc::isEmpty() const
{
    return isDataSizeEmpty() && layoutFormat() == KXGPUFormat::Unknown;
}

int64_t KXGPUTextureDesc::dataVolume() const
{
    return KXGPUDataVolume(mDataSize);
}

uint64_t KXGPUTextureDesc::vramInBytes() const
{
    // The product is formed in 64 bits, as large textures exceed 32. {1920, 1080, 1} at 8 bytes
    // per pixel gives 16,588,800.
    return static_cast<uint64_t>(dataVolume()) * bytesPerPixel();
}

float KXGPUTextureDesc::vramInMB() const
{
    return KXGPUMegabytes(vramInBytes());
}

bool KXGPUTextureDesc::compare(const KXGPUTextureDesc& other) const
{
    return mDataSize == other.mDataSize && mPixelFormat == other.mPixelFormat && mStorageFormat == other.mStorageFormat
        && mMipmap == other.mMipmap;
}

std::string KXGPUTextureDesc::dump() const
{
    // The casts to size_t match %zu, since uint64_t need not be the same type.
    return KXUtilsFormat("\nTex Dump\n"
                         "   vram bytes          = %zu (%.3f MB)\n"
                         "   mDataSize           = (%d,%d,%d)\n"
                         "   pixelFormat         = %s\n"
                         "   storageFormat       = %s\n"
                         "   depth               = %d\n"
                         "   numPlanes           = %d\n",
                         size_t(vramInBytes()), vramInMB(), mDataSize.x, mDataSize.y, mDataSize.z,
                         KXGPUFormatName(mPixelFormat), KXGPUFormatName(mStorageFormat), depth(), numPlanes());
}

std::string KXGPUTextureDesc::dumpBrief() const
{
    return KXUtilsFormat("mDataSize:(%d,%d,%d) pixel:%s storage:%s vram:%zu (%.3f MB)", mDataSize.x, mDataSize.y,
                         mDataSize.z, KXGPUFormatName(mPixelFormat), KXGPUFormatName(mStorageFormat),
                         size_t(vramInBytes()), vramInMB());
}

KXGPUFormat KXGPUTextureDesc::pixelFormatFromLayout(int bits, int components, KXImageDataType type)
{
    return KXGPUFormatFromComponents(bits, components, type);
}

KXGPUFormat KXGPUTextureDesc::storageFormatFromLayout(int bits, int components, KXImageDataType type)
{
    return KXGPUTextureFormatFromComponents(bits, components, type);
}

KXGPUFormat KXGPUTextureDesc::defaultStorageFormat(int numPlanes)
{
    return storageFormatFromLayout(16, numPlanes, kKXImageDataTypeFloat);
}
