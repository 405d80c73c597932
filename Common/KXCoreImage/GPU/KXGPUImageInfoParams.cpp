/*
 * Normalises the size of a requested image and derives its mip count and texel count.
 */
#include "Common/KXCoreImage/GPU/KXGPUImageInfoParams.h"

#include <bit>

void KXGPUImageInfoParams::setSize(_KXVec3 size)
{
    mSize = {size.x, size.y == 0 ? 1 : size.y, size.z};
}

void KXGPUImageInfoParams::setSize(_KXRect rect)
{
    setSize(_KXVec3 {rect.width, rect.height, 0});
}

void KXGPUImageInfoParams::setFormat(int bitsPerComponent, int components, KXImageDataType type)
{
    mFormat = KXGPUFormatFromComponents(bitsPerComponent, components, type);
}

uint32_t KXGPUImageInfoParams::mipLevels() const
{
    // Depth plays no part. A longest side of 1000 has a bit width of 10, hence 10 levels; an empty
    // size counts as 1 and gives one level.
    const auto longestSide = static_cast<uint32_t>(std::max({mSize.x, mSize.y, 1}));
    return mMipmap ? std::bit_width(longestSide) : 1;
}

int64_t KXGPUDataVolume(_KXVec3 size)
{
    // Sides become 64-bit before they are multiplied, so 65536 by 65536 by 0 gives 4294967296.
    const auto side = [](int32_t length) { return length == 0 ? int64_t {1} : length; };
    return side(size.x) * side(size.y) * side(size.z);
}
