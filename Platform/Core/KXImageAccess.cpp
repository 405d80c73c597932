/*
 * Reads and writes an image's pixels by row, by single pixel or by rectangle. The row and pixel
 * functions pass their work to KXPixelRunRead and KXPixelRunWrite, and KXImageMapRows runs a
 * callback between the two. KXImageAccess hands out pointers instead: into the image itself where
 * the rectangle lies inside it, otherwise into a copy. What a caller puts in a write copy reaches
 * the image only at the next write, flush or destruction.
 */
#include "Platform/Core/KXImageAccess.h"

#include "Platform/Core/KXPixelRun.h"

#include <cstring>

namespace {

/// `value` brought into [start, start + length) by whole periods.
int wrap(int value, int start, int length)
{
    // A remainder takes the sign of the dividend, so a value before `start` needs one more
    // `length`: with start 10 and length 4, 9 gives -1, then 3, and so 13.
    const int64_t remainder = (int64_t(value) - start) % length;
    return start + int(remainder < 0 ? remainder + length : remainder);
}

} // namespace

void KXImageReadRGBARow(const __KXImage* image, int y, int x, int count, _KXVec4F* pixels)
{
    KXPixelRunRead(*image, y, x, count, pixels, KXPixelFormat::rgbaFloats());
}

void KXImageWriteRGBARow(__KXImage* image, int y, int x, int count, const _KXVec4F* pixels)
{
    KXPixelRunWrite(*image, y, x, count, pixels, KXPixelFormat::rgbaFloats());
}

void KXImageReadFloatRow(const __KXImage* image, int y, int x, int count, float* samples)
{
    KXPixelRunRead(*image, y, x, count, samples, KXPixelFormat::floatsOf(*image));
}

void KXImageWriteFloatRow(__KXImage* image, int y, int x, int count, const float* samples)
{
    KXPixelRunWrite(*image, y, x, count, samples, KXPixelFormat::floatsOf(*image));
}

_KXVec4F KXImageGetPixel(const __KXImage* image, int x, int y)
{
    _KXVec4F color;
    KXImageReadRGBARow(image, y, x, 1, &color);
    return color;
}

void KXImageSetPixel(__KXImage* image, int x, int y, _KXVec4F color)
{
    KXImageWriteRGBARow(image, y, x, 1, &color);
}

int KXImageMapRows(const __KXImage* source, __KXImage* destination, _KXRect rect, __KXProgress* progress,
                   const KXImageRowFunction& function)
{
    KX_REQUIRE(destination, kKXErrBadParam);
    const _KXRect inside = KXRectIntersect(rect, destination->bounds());
    return KXPixelRunBands(inside, progress, [&](int top, int bottom) {
        std::vector<_KXVec4F> pixels(inside.width);
        for (int y = top; y < bottom; ++y) {
            // Each row is read whole before it is written back at the same y, so `source` may be
            // the destination itself. Without a source, the row is refilled each time because the
            // callback may have changed it.
            if (source)
                KXImageReadRGBARow(source, y, inside.x, inside.width, pixels.data());
            else
                std::ranges::fill(pixels, _KXVec4F {0, 0, 0, 1});
            function(pixels, inside.x, y);
            KXImageWriteRGBARow(destination, y, inside.x, inside.width, pixels.data());
        }
    });
}

KXImageAccess::KXImageAccess(const __KXImage* image, const void* outsidePixel, bool wraps)
    : mImage(KXRetainC(const_cast<__KXImage*>(image))) // Only the functions that write change it.
    , mOutside(wraps          ? Outside::Wrap
               : outsidePixel ? Outside::Constant
                              : Outside::Edge)
{
    if (!image)
        throw int(kKXErrBadParam);
    // Takes colBytes() bytes, so the pixel must have the image's own depth and planes. If `wraps`
    // is set too, it is kept but not used.
    if (outsidePixel)
        std::memcpy(mOutsidePixel.data(), outsidePixel, image->colBytes());
}

KXImageAccess::~KXImageAccess()
{
    flush();
}

const void* KXImageAccess::read(_KXRect rect, int32_t& rowBytes)
{
    const _KXRect bounds = mImage->bounds();
    // A single row above or below the image can be the edge row itself, without a copy: with
    // bounds.y 0, row -1 becomes row 0. Taller rectangles would need repeated rows, which no row
    // stride into the image gives.
    if (mOutside == Outside::Edge && rect.height == 1)
        rect.y = std::clamp(rect.y, bounds.y, bounds.bottom() - 1);
    if (KXRectInRect(rect, bounds)) {
        rowBytes = mImage->rowBytes();
        return mImage->pixel(rect.x, rect.y);
    }
    // The copies take turns, so a pointer to one holds until the kReadCopies-th later read that
    // needs a copy.
    std::vector<uint8_t>& copy = mReadCopies[mNextReadCopy];
    mNextReadCopy = (mNextReadCopy + 1) % kReadCopies;
    copyOut(rect, copy, rowBytes);
    return copy.data();
}

void* KXImageAccess::write(_KXRect rect, int32_t& rowBytes)
{
    flush();
    if (KXRectInRect(rect, mImage->bounds())) {
        rowBytes = mImage->rowBytes();
        return mImage->pixel(rect.x, rect.y);
    }
    // The copy starts out with the present pixels because flush writes back the whole rectangle,
    // including what the caller left alone.
    copyOut(rect, mWriteCopy, rowBytes);
    mWriteRect = rect;
    return mWriteCopy.data();
}

void KXImageAccess::copyOut(_KXRect rect, std::vector<uint8_t>& copy, int32_t& rowBytes) const
{
    const _KXRect bounds = mImage->bounds();
    const size_t pixelBytes = mImage->colBytes();
    const size_t packedRowBytes = pixelBytes * std::max(rect.width, 0);
    if (packedRowBytes > size_t(std::numeric_limits<int32_t>::max()))
        throw int(kKXErrMemory);
    rowBytes = int32_t(packedRowBytes);
    copy.resize(packedRowBytes * std::max(rect.height, 0));

    uint8_t* out = copy.data();
    for (int y = rect.y; y < rect.bottom(); ++y) {
        // Once the row is clamped, only x can still lie outside in Edge mode, and
        // pixelBeyondBounds counts on that.
        const int row = mOutside == Outside::Edge ? std::clamp(y, bounds.y, bounds.bottom() - 1) : y;
        for (int x = rect.x; x < rect.right();) {
            const bool isInside = KXPointInRect({x, row}, bounds);
            // Pixels inside go in one run, those outside one by one: for x from -2 to 2 over
            // bounds that start at 0 and are 10 wide, two single pixels and then a run of 3.
            const int count = isInside ? std::min(rect.right(), bounds.right()) - x : 1;
            std::memcpy(out, isInside ? mImage->pixel(x, row) : pixelBeyondBounds(x, row), count * pixelBytes);
            out += count * pixelBytes;
            x += count;
        }
    }
}

const uint8_t* KXImageAccess::pixelBeyondBounds(int x, int y) const
{
    const _KXRect bounds = mImage->bounds();
    if (mOutside == Outside::Constant)
        return mOutsidePixel.data();
    if (mOutside == Outside::Wrap)
        return mImage->pixel(wrap(x, bounds.x, bounds.width), wrap(y, bounds.y, bounds.height));
    return mImage->pixel(std::clamp(x, bounds.x, bounds.right() - 1), y);
}

void KXImageAccess::flush()
{
    if (KXRectEmpty(mWriteRect))
        return;
    // Emptied before the rows are written, so a later flush, such as the destructor's, doesn't
    // write them again.
    const _KXRect rect = std::exchange(mWriteRect, {});
    const KXPixelFormat format = KXPixelFormat::ofImage(*mImage);
    const size_t rowBytes = size_t(rect.width) * mImage->colBytes();
    for (int row = 0; row < rect.height; ++row)
        KXPixelRunWrite(*mImage, rect.y + row, rect.x, rect.width, mWriteCopy.data() + row * rowBytes, format);
}
