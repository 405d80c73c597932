/*
 * Fills, reads and writes the pixels of an image, converting between its own format and a colour
 * or a caller's buffer. Plane fills and transfers describe both sides as a KXPixelFormat and hand
 * a rectangle to KXPixelRunBands, whose callback converts the rows from `top` up to, not
 * including, `bottom`. Each callback finds its rows from the absolute `y`, so a band needs nothing
 * from the bands before it. Reads pass on the caller's rectangle whole, while writes clip it to
 * the image first.
 */
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/Core/KXPixelRun.h"

namespace {

// Both ends are inclusive, so a single plane has `firstPlane == lastPlane`. A null image fails
// here, which lets callers dereference it after the check.
bool isPlaneRange(const __KXImage* image, int firstPlane, int lastPlane)
{
    return image && firstPlane >= 0 && firstPlane <= lastPlane && lastPlane < image->planes();
}

/// Some planes of an image, and a buffer that holds only those.
struct PlaneRange {
    PlaneRange(const __KXImage& image, int firstPlane, int lastPlane)
        : offset(firstPlane * image.planeBytes())
        , inImage {KXPixelFormat::ofImage(image).layout}
    {
        // Only the component count shrinks. The pixel stride stays that of the whole image, so a
        // run steps over the planes outside the range.
        inImage.layout.components = lastPlane - firstPlane + 1;
        inBuffer = inImage;
        // Pixels in the buffer are packed. For planes 1 to 2 of an image with 4-byte planes and
        // 16-byte pixels, `offset` is 4 and a buffer pixel takes 8 bytes.
        inBuffer.layout.colBytes = inImage.layout.components * image.planeBytes();
    }

    ptrdiff_t bufferRowBytes(ptrdiff_t given, int width) const
    {
        // A `given` of zero or less selects rows without padding.
        return given > 0 ? given : inBuffer.layout.colBytes * width;
    }

    int offset; ///< From a pixel to its first plane of the range.
    KXPixelFormat inImage;
    KXPixelFormat inBuffer;
};

// Rounds towards minus infinity, where plain division rounds towards zero. With a divisor of 8, -1
// and -8 give -1, and -9 gives -2. The divisor must be positive.
int floorDivide(int64_t value, int divisor)
{
    return int(value >= 0 ? value / divisor : (value - divisor + 1) / divisor);
}

} // namespace

int KXImageFill(__KXImage* image, uint8_t value)
{
    const float level = KXSampleToFloat(value);
    return KXImageFillColor(image, {level, level, level, level}, 0, KXImageGetHiPlane(image));
}

int KXImageFillColor(__KXImage* image, _KXVec4F values, int firstPlane, int lastPlane)
{
    // A last plane beyond the image is lowered to its highest one; a first plane beyond it still
    // fails the check below.
    lastPlane = std::min(lastPlane, KXImageGetHiPlane(image));
    KX_REQUIRE(isPlaneRange(image, firstPlane, lastPlane), kKXErrBadParam);
    const PlaneRange range(*image, firstPlane, lastPlane);
    const float samples[] = {values.x, values.y, values.z, values.w};
    // No pixel stride is given, because the one colour in `samples` serves every pixel of the row.
    const KXPixelFormat repeated {KXImageLayout {.bits = 32,
                                                 .type = kKXImageDataTypeFloat,
                                                 .components = lastPlane - firstPlane + 1,
                                                 .planeBytes = sizeof(float)}};
    // The colour is converted once into a packed row, which the bands then only read. `samples +
    // firstPlane` keeps colour components tied to plane numbers: a fill of plane 1 alone takes
    // `values.y`.
    std::vector<uint8_t> row(range.bufferRowBytes(kKXImagePackedRows, image->width()));
    KXPixelRunConvert(samples + firstPlane, repeated, row.data(), range.inBuffer, image->width());
    return KXPixelRunBands(image->bounds(), nullptr, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y)
            KXPixelRunConvert(row.data(), range.inBuffer, image->row(y) + range.offset, range.inImage, image->width());
    });
}

int KXImageFillRect(__KXImage* image, _KXRect rect, _KXVec4F color)
{
    return KXImageMapPixels(nullptr, image, rect, nullptr, [color](_KXVec4F) { return color; });
}

int KXImageFillCheckerboard(__KXImage* image, int size, _KXPoint phase, _KXVec3F first, _KXVec3F second)
{
    KX_REQUIRE(image && size > 0, kKXErrBadParam);
    return KXImageMapRows(nullptr, image, image->bounds(), nullptr, [&](std::span<_KXVec4F> pixels, int x, int y) {
        // The subtraction is done in 64 bits, since a coordinate and a phase of opposite sign
        // could overflow an int.
        const int row = floorDivide(int64_t(y) - phase.y, size);
        for (_KXVec4F& pixel : pixels) {
            const int column = floorDivide(int64_t(x++) - phase.x, size);
            // The parity of row and column picks the colour. With size 8 and no phase, x = -1 lies
            // in column -1 and x = 0 in column 0, so the squares also alternate across the origin.
            pixel = KXVec4FMake((row ^ column) & 1 ? second : first, 1);
        }
    });
}

int KXImageRead2(const __KXImage* image, _KXRect rect, int firstPlane, int lastPlane, void* buffer, ptrdiff_t rowBytes)
{
    KX_REQUIRE(buffer && isPlaneRange(image, firstPlane, lastPlane), kKXErrBadParam);
    const PlaneRange range(*image, firstPlane, lastPlane);
    const ptrdiff_t step = range.bufferRowBytes(rowBytes, rect.width);
    return KXPixelRunBands(rect, nullptr, [&](int top, int bottom) {
        // Each band makes its own access object, so none is shared between bands.
        KXImageAccess access(image);
        for (int y = top; y < bottom; ++y) {
            KXPixelRunConvert(access.ReadRow<uint8_t>(y, rect.x, rect.width) + range.offset, range.inImage,
                              static_cast<uint8_t*>(buffer) + (y - rect.y) * step, range.inBuffer, rect.width);
        }
    });
}

int KXImageWrite2(__KXImage* image, _KXRect rect, int firstPlane, int lastPlane, const void* buffer, ptrdiff_t rowBytes)
{
    KX_REQUIRE(buffer && isPlaneRange(image, firstPlane, lastPlane), kKXErrBadParam);
    const PlaneRange range(*image, firstPlane, lastPlane);
    const ptrdiff_t step = range.bufferRowBytes(rowBytes, rect.width);
    const _KXRect inside = KXRectIntersect(rect, image->bounds());
    return KXPixelRunBands(inside, nullptr, [&](int top, int bottom) {
        // The buffer is laid out for `rect`, not for the clipped part. If `rect.x` is -3 and the
        // image starts at 0, the first three pixels of each buffer row are skipped.
        const uint8_t* left
            = static_cast<const uint8_t*>(buffer) + (inside.x - rect.x) * range.inBuffer.layout.colBytes;
        for (int y = top; y < bottom; ++y) {
            KXPixelRunConvert(left + (y - rect.y) * step, range.inBuffer, image->pixel(inside.x, y) + range.offset,
                              range.inImage, inside.width);
        }
    });
}

int KXImageReadWithConversion(const __KXImage* image, _KXRect rect, const KXImageLayout& layout, int threads,
                              void* buffer)
{
    const KXPixelFormat format = KXPixelFormat::ofLayout(layout);
    KX_REQUIRE(image && buffer, kKXErrBadParam);
    KX_REQUIRE(format.isSupported(), kKXErrBadFormat);
    // Must live until the bands are done. Only a count of exactly 1 has an effect; other values
    // set no limit.
    const KXParallelSerialScope serial(threads == 1);
    return KXPixelRunBands(rect, nullptr, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            // `rowBytes` is used as given, with no packed default as in KXImageRead2. The buffer's
            // first row belongs to `rect.y`.
            uint8_t* row = static_cast<uint8_t*>(buffer) + (y - rect.y) * layout.rowBytes;
            KXPixelRunRead(*image, y, rect.x, rect.width, row, format);
        }
    });
}

int KXImageWriteWithConversion(__KXImage* image, _KXRect rect, const KXImageLayout& layout, int threads,
                               const void* buffer)
{
    const KXPixelFormat format = KXPixelFormat::ofLayout(layout);
    KX_REQUIRE(image && buffer, kKXErrBadParam);
    KX_REQUIRE(format.isSupported(), kKXErrBadFormat);
    const KXParallelSerialScope serial(threads == 1);
    // Clipping decides which rows are visited; each one is still passed on with the caller's own x
    // and width, so `row` needs no sideways shift.
    return KXPixelRunBands(KXRectIntersect(rect, image->bounds()), nullptr, [&](int top, int bottom) {
        for (int y = top; y < bottom; ++y) {
            const uint8_t* row = static_cast<const uint8_t*>(buffer) + (y - rect.y) * layout.rowBytes;
            KXPixelRunWrite(*image, y, rect.x, rect.width, row, format);
        }
    });
}
