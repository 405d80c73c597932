/*
 * Fills in the request for a texture from a rectangle, raw texels, a CPU image or a description.
 * Each constructor sets just the fields that its source knows and leaves the rest at their
 * defaults. createMode works out the source from what is held at the time of the call, so a later
 * setter can change its answer.
 */
#include "Common/KXCoreImage/GPU/KXGPUTextureCreateParams.h"

KXGPUTextureCreateParams::KXGPUTextureCreateParams(_KXRectF logicalExtent, int depth, int numPlanes)
    : mLogicalExtent(logicalExtent)
    , mDepth(depth)
    , mNumPlanes(numPlanes)
{
}

KXGPUTextureCreateParams::KXGPUTextureCreateParams(_KXVec3 dataSize, KXGPUFormat storageFormat, CFDataRef data)
    : mData(KXRetainC(data))
    , mDataSize(dataSize)
    , mStorageFormat(storageFormat)
{
}

KXGPUTextureCreateParams::KXGPUTextureCreateParams(__KXImage* cpuPixels, _KXRectF logicalExtent)
    : KXGPUTextureCreateParams(logicalExtent, KXImageGetDepth(cpuPixels), KXImageGetNumPlanes(cpuPixels))
{
    setCPUPixels(cpuPixels);
}

KXGPUTextureCreateParams::KXGPUTextureCreateParams(const KXGPUTextureDesc& desc)
    : KXGPUTextureCreateParams(desc.dataSize(), desc.storageFormat(), desc.attachedData())
{
    // The delegated constructor has already set mDataSize but knows of no rectangle, so without
    // this line the extent would stay empty.
    mLogicalExtent = KXRectToKXRectF({0, 0, mDataSize.x, mDataSize.y});
    mDepth = desc.depth();
    mNumPlanes = desc.numPlanes();
    mPixelFormat = desc.pixelFormat();
    mMipmap = desc.mipmap();
}

KXGPUTextureCreateMode KXGPUTextureCreateParams::createMode() const
{
    if (mCPUPixels)
        return KXGPUTextureCreateMode::CPUPixels;
    if (mData || mStorageFormat != KXGPUFormat::Unknown)
        return KXGPUTextureCreateMode::RawData;
    return KXGPUTextureCreateMode::RectOnly;
}

void KXGPUTextureCreateParams::setClearColor(const _KXVec4F& color)
{
    mClearColor = color;
    mClearColorSet = true;
}
