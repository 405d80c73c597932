/*
 * Makes new images from an existing one: copies, cut-outs, other depths and plane counts, turned,
 * flipped and scaled versions. Nearly all of it runs the same way: the source's parameters are
 * taken over, the fields that differ are changed, and createAndFill makes the image and lets a
 * callback draw it. The callback is a KXImageBlit between equal rectangles for copies, between
 * unequal ones for scaling, and copyAlong for orientations. There the caller's pointer stays null
 * until the picture is complete.
 */
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/Core/KXPixelRun.h"

#include <cstring>

namespace {

/// Makes an image and lets `fill` draw it. `out` receives it only when both succeed.
template <class Fill>
int createAndFill(const __KXImage* image, const KXImageCreateParams& params, __KXImage** out, const Fill& fill)
{
    KX_REQUIRE(out, kKXErrBadParam);
    *out = nullptr;
    KX_REQUIRE(image, kKXErrBadParam);
    KXImagePtr result;
    KX_TRY(KXImageCreateWithParams3(params, result.out()));
    KX_TRY(fill(result.get()));
    *out = result.detach();
    return kKXNoError;
}

// A null image gives default parameters, so that callers can adjust them without a check of their
// own; createAndFill then turns the null down with kKXErrBadParam.
KXImageCreateParams paramsOf(const __KXImage* image)
{
    return image ? image->params() : KXImageCreateParams {};
}

/// A new image that takes the pixels of `image` wherever the two overlap.
int createCopy(const __KXImage* image, const KXImageCreateParams& params, __KXImage** out)
{
    // Both rectangles are the same, so a pixel keeps its coordinates and nothing is resampled. For
    // an image 100 wide from column 0 and bounds from -10 to 40, columns 0 to 39 are drawn; -10 to
    // -1 are left as they were created.
    return createAndFill(image, params, out,
                         [&](__KXImage* copy) { return KXImageBlit(image, params.bounds, copy, params.bounds); });
}

int createScaled(const __KXImage* image, _KXRect bounds, KXBlitMode mode, __KXImage** out)
{
    KXImageCreateParams params = paramsOf(image);
    params.bounds = bounds;
    return createAndFill(image, params, out,
                         [&](__KXImage* scaled) { return KXImageBlit(image, image->bounds(), scaled, bounds, mode); });
}

/// A walk through stored pixels in the order in which they are shown.
struct Walk {
    const uint8_t* start;
    ptrdiff_t across;
    ptrdiff_t down;
};

// Picks the stored corner that is shown at the top left, and the byte steps that lead right and
// down from it. For kKXMetaDataOrientationRotate90CW it starts at the bottom left and goes up a
// stored row for each step right, so the left column, read upwards, becomes the top row.
Walk uprightWalk(const __KXImage& image, KXMetaDataOrientation orientation)
{
    const _KXRect bounds = image.bounds();
    const ptrdiff_t column = image.colBytes();
    const ptrdiff_t row = image.rowBytes();
    const uint8_t* topLeft = image.data();
    const uint8_t* topRight = image.pixel(bounds.right() - 1, bounds.y);
    const uint8_t* bottomLeft = image.pixel(bounds.x, bounds.bottom() - 1);
    const uint8_t* bottomRight = image.pixel(bounds.right() - 1, bounds.bottom() - 1);
    switch (orientation) {
    case kKXMetaDataOrientationFlipHorizontal: return {topRight, -column, row};
    case kKXMetaDataOrientationRotate180: return {bottomRight, -column, -row};
    case kKXMetaDataOrientationFlipVertical: return {bottomLeft, column, -row};
    case kKXMetaDataOrientationTranspose: return {topLeft, row, column};
    case kKXMetaDataOrientationRotate90CW: return {bottomLeft, -row, column};
    case kKXMetaDataOrientationTransverse: return {bottomRight, -row, -column};
    case kKXMetaDataOrientationRotate90CCW: return {topRight, row, -column};
    default: return {topLeft, column, row};
    }
}

/// Copies in narrow strips, so that a walk down the source's columns stays in the cache.
int copyAlong(const Walk& walk, __KXImage& destination)
{
    constexpr int kStripWidth = 64;
    const _KXRect bounds = destination.bounds();
    // The oriented image was made with the source's depth and planes, so its format describes the
    // source's pixels too, except for the distance between neighbours, which the walk sets.
    KXPixelFormat walked = KXPixelFormat::ofImage(destination);
    walked.layout.colBytes = walk.across;
    return KXPixelRunBands(bounds, nullptr, [&](int top, int bottom) {
        for (int left = 0; left < bounds.width; left += kStripWidth) {
            const int count = std::min(kStripWidth, bounds.width - left);
            for (int y = top; y < bottom; ++y) {
                const uint8_t* first = walk.start + (y - bounds.y) * walk.down + left * walk.across;
                KXPixelRunWrite(destination, y, bounds.x + left, count, first, walked);
            }
        }
    });
}

} // namespace

int KXImageCreateCopy(const __KXImage* image, __KXImage** out)
{
    return createCopy(image, paramsOf(image), out);
}

int KXImageCreateMemImageFromImage(const __KXImage* image, __KXImage** out)
{
    return KXImageCreateCopy(image, out);
}

int KXImageCreateSubImageFromImage(const __KXImage* image, _KXRect rect, __KXImage** out)
{
    KXImageCreateParams params = paramsOf(image);
    params.bounds = rect;
    return createCopy(image, params, out);
}

// The pixels are those of the sub-image, but their coordinates start at zero: a crop of 50 by 40
// from (20, 30) has its first pixel at (0, 0).
int KXImageCreateCrop(const __KXImage* image, _KXRect rect, __KXImage** out)
{
    KX_TRY(KXImageCreateSubImageFromImage(image, rect, out));
    (*out)->setOrigin({});
    return kKXNoError;
}

int KXImageCreateConverted(const __KXImage* image, int depth, int planes, __KXImage** out)
{
    const KXColorSpaceType colorSpace = planes < 3 ? kKXColorSpaceTypeGray : kKXColorSpaceTypeRGB;
    return createCopy(image, {KXImageGetBounds(image), depth, planes, colorSpace, planes % 2 == 0}, out);
}

int KXImageConvertToDepth(const __KXImage* image, int depth, __KXImage** out)
{
    KXImageCreateParams params = paramsOf(image);
    params.depth = depth;
    return createCopy(image, params, out);
}

int KXImageConvertToDepthWithTransparency(const __KXImage* image, int depth, __KXImage** out)
{
    KXImageCreateParams params = paramsOf(image);
    params.depth = depth;
    // Alpha that is there already isn't counted twice: 3 planes without it become 4, and 4 with it
    // remain 4. The limit holds for an image whose colours fill all the planes.
    params.planes = std::min(params.planes - params.transparency + 1, kKXImageMaxPlanes);
    params.transparency = 1;
    return createCopy(image, params, out);
}

int KXImageCreateCopyRemoveTransparency(const __KXImage* image, __KXImage** out)
{
    KXImageCreateParams params = paramsOf(image);
    params.planes -= std::exchange(params.transparency, 0);
    return createCopy(image, params, out);
}

int KXImageCreateMaskImageFromImage(const __KXImage* image, __KXImage** out)
{
    return KXImageCreateConverted(image, KXImageGetDepth(image), 1, out);
}

int KXImageCreateRGBMaskImage(const __KXImage* image, __KXImage** out)
{
    KX_REQUIRE(out, kKXErrBadParam);
    *out = nullptr;
    KXImagePtr mask;
    KX_TRY(KXImageCreateMaskImageFromImage(image, mask.out()));
    // Going through one grey plane gives three equal planes; straight from the image, the colours
    // would come along.
    return KXImageCreateConverted(mask, mask->depth(), 3, out);
}

int KXImageCreateOrientedImage(const __KXImage* image, KXMetaDataOrientation orientation, __KXImage** out)
{
    KXImageCreateParams params = paramsOf(image);
    // The origin stays: 3 by 2 pixels at (5, 7) become 2 by 3 at (5, 7).
    if (KXMetaDataOrientationSwapsAxes(orientation))
        std::swap(params.bounds.width, params.bounds.height);
    return createAndFill(image, params, out,
                         [&](__KXImage* oriented) { return copyAlong(uprightWalk(*image, orientation), *oriented); });
}

int KXImageCreateRotatedImage(const __KXImage* image, KXCoreRotateDirection direction, __KXImage** out)
{
    return KXImageCreateOrientedImage(image, KXMetaDataCalculateOrientation(kKXMetaDataOrientationNormal, direction),
                                      out);
}

int KXImageRotate90CW(const __KXImage* image, KXImageDataSourceType, __KXImage** out)
{
    return KXImageCreateOrientedImage(image, kKXMetaDataOrientationRotate90CW, out);
}

int KXImageRotate90CCW(const __KXImage* image, KXImageDataSourceType, __KXImage** out)
{
    return KXImageCreateOrientedImage(image, kKXMetaDataOrientationRotate90CCW, out);
}

int KXImageRotate180(const __KXImage* image, KXImageDataSourceType, __KXImage** out)
{
    return KXImageCreateOrientedImage(image, kKXMetaDataOrientationRotate180, out);
}

int KXImageFlipHorizontal(const __KXImage* image, KXImageDataSourceType, __KXImage** out)
{
    return KXImageCreateOrientedImage(image, kKXMetaDataOrientationFlipHorizontal, out);
}

int KXImageCreateScaledImage(const __KXImage* image, double scale, __KXImage** out)
{
    // At 100 % the scaled image is a new image of its own bounds over the picture's pixel buffer, which it holds: a
    // copy would only double what it keeps. The buffer stays alive for as long as either image reads it, also after
    // the picture takes other pixels (new bounds swap a new buffer in); a caller that changes the pixels of either
    // copies them first.
    if (image && out && scale == 1.0 && image->pixelBuffer()) {
        *out = new __KXImage(image->params(), image->pixelBuffer());
        return kKXNoError;
    }
    return KXImageCreateScaledImage2(image, scale, kKXAllThreads, kKXBlitModeDefault, out);
}

int KXImageCreateScaledImage2(const __KXImage* image, double scale, int threads, KXBlitMode mode, __KXImage** out)
{
    // Lasts until the function returns, and so covers the drawing too. Thread counts other than 1
    // make no difference.
    const KXParallelSerialScope serial(threads == 1);
    const _KXRectF exact = KXRectFScaleD(KXRectToKXRectF(KXImageGetBounds(image)), scale);
    const _KXPoint origin = KXPointFToKXPointISQ(exact.origin());
    const _KXSize size = KXSizeFToKXSize(exact.size());
    const _KXRect bounds {origin.x, origin.y, std::max(size.width, 1), std::max(size.height, 1)};
    // The sizes above are at least 1, which would turn a scale of zero into an image of one pixel;
    // an empty rectangle is passed instead, also for a negative scale or NaN.
    return createScaled(image, scale > 0 ? bounds : _KXRect {}, mode, out);
}

int KXImageCreateOneMip(const __KXImage* image, int levels, __KXImage** out)
{
    _KXRect bounds = KXImageGetBounds(image);
    // A size is halved and rounded up, so it never falls from 1 to 0: 5, 3, 2, 1, 1. The shift
    // rounds origins down, also below zero: -3 becomes -2. The levels change the bounds alone; the
    // pixels are filtered once, from the full image.
    for (int level = 0; level < levels; ++level)
        bounds = {bounds.x >> 1, bounds.y >> 1, bounds.width - bounds.width / 2, bounds.height - bounds.height / 2};
    return createScaled(image, bounds, kKXBlitModeArea, out);
}
