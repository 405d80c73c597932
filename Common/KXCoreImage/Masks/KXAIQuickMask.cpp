/*
 * Holds a map of 16-bit values as a block of bytes with bounds and strides, which may come from an
 * image, from compressed data or from a rectangle of zeros. Each source prepares its bytes first
 * and hands them to setMap last, so data, bounds and row stride change together. Lookups,
 * comparison and compression then read that state without changing it.
 */
#include "Common/KXCoreImage/Masks/KXAIQuickMask.h"

#include "Common/KXCoreImage/Masks/KXAIQuickMaskMgr.h"
#include "Common/KXCoreML/Features/KXSegmentMap.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Foundation/CFData.h"

#include <cstring>

void KXAIQuickMask::setMap(KXSharedPtrC<const __CFData> data, _KXRect bounds, int rowBytes)
{
    mData = std::move(data);
    mBounds = bounds;
    mRowBytes = rowBytes;
    // Each pixel is a single 16-bit value, hence two bytes from one column to the next.
    mColBytes = 2;
}

int KXAIQuickMask::initialize(__KXImage* segmentImage)
{
    KX_REQUIRE(segmentImage, kKXErrBadParam);
    KX_REQUIRE(segmentImage->depth() == 16 && segmentImage->planes() == 1, kKXErrBadFormat);
    const _KXRect bounds = segmentImage->bounds();
    const int rowBytes = segmentImage->rowBytes();
    // The image's own row stride is kept, so rows may be longer than width * 2. Zeroing gives
    // bytes that the read does not write a fixed value, which matters because isEqual compares
    // whole rows.
    CFMutableDataPtr pixels = __CFData::makeZeroed(CFIndex(rowBytes) * bounds.height);
    KX_REQUIRE(pixels, kKXErrMemory);
    KX_TRY(KXImageRead2(segmentImage, bounds, 0, 0, pixels->mutableBytes(), rowBytes));
    setMap(KXSharedPtrC<const __CFData>::adopt(pixels.detach()), bounds, rowBytes);
    return kKXNoError;
}

int KXAIQuickMask::initializeFromCompressedData(const __CFData* data)
{
    KXSharedPtrC<const __CFData> pixels;
    int width = 0;
    int height = 0;
    KX_TRY(KXSegmentMapCreateUncompressedData(data, pixels.outRef(), width, height));
    // The compressed form yields only a width and a height, so the map starts at (0, 0) with
    // tightly packed rows.
    setMap(std::move(pixels), {0, 0, width, height}, width * 2);
    return kKXNoError;
}

int KXAIQuickMask::initializeFromRect(_KXRect rect)
{
    // A negative side counts as 0, which gives an empty map that still keeps the rectangle's
    // origin.
    const int width = std::max(rect.width, 0);
    const int height = std::max(rect.height, 0);
    CFMutableDataPtr pixels = __CFData::makeZeroed(CFIndex(width) * 2 * height);
    KX_REQUIRE(pixels, kKXErrMemory);
    setMap(KXSharedPtrC<const __CFData>::adopt(pixels.detach()), {rect.x, rect.y, width, height}, width * 2);
    return kKXNoError;
}

int KXAIQuickMask::createCopy(KXAIQuickMask*& out) const
{
    out = new KXAIQuickMask;
    // Both masks share the same bytes; initializing one again swaps in a new block and leaves the
    // other as it was.
    out->setMap(mData, mBounds, mRowBytes);
    return kKXNoError;
}

bool KXAIQuickMask::valueAtPoint(_KXPoint point, uint16_t& value) const
{
    // The right and bottom edges are outside: with x 10 and width 4, columns 10 to 13 have values.
    if (!mData || point.x < mBounds.x || point.y < mBounds.y || point.x >= mBounds.x + mBounds.width
        || point.y >= mBounds.y + mBounds.height)
        return false;
    // Addresses are relative to the bounds' origin, which a map read from an image may move away from (0, 0).
    const size_t offset
        = size_t(point.y - mBounds.y) * size_t(mRowBytes) + size_t(point.x - mBounds.x) * size_t(mColBytes);
    // With bounds at (10, 20) and 8-byte rows, point (12, 21) lies at 1 * 8 + 2 * 2 = 12. Copying
    // bytes avoids reading through a cast pointer.
    std::memcpy(&value, mData->bytes() + offset, sizeof(value));
    return true;
}

bool KXAIQuickMask::isEqual(const KXAIQuickMask* other) const
{
    if (!other)
        return false;
    if (!mData || !other->mData)
        return !mData && !other->mData;
    // Bounds are not compared, so equal bytes at another origin count as equal.
    return mData->length() == other->mData->length()
        && std::memcmp(mData->bytes(), other->mData->bytes(), size_t(mData->length())) == 0;
}

int KXAIQuickMask::createCompressedData(const __CFData*& out) const
{
    // Cleared first, so a mask without data leaves the caller null and not an old pointer.
    out = nullptr;
    KX_REQUIRE(mData, kKXErrNoObject);
    return KX_LOGGED(
        KXSegmentMapCreateCompressedData(mData->bytes(), mBounds.width, mBounds.height, mRowBytes, mColBytes, out));
}

KXAIQuickMaskMgr* KXAIQuickMaskMgr::sharedInstance()
{
    // Constructed on the first call, which C++ guarantees happens once even when threads race.
    static KXAIQuickMaskMgr manager;
    return &manager;
}

int KXAIQuickMaskMgr::saveAIQuickMask(const QString& /*key*/, KXAIQuickMask* /*mask*/)
{
    return KX_NOT_BUILT("quick-mask cache");
}
