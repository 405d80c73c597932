/*
 * Fills images with repeatable noise or flat colour, runs an image operation on them and compares
 * the pixels with OpenCV's result, with known values or with a second way through the same
 * functions. matOf lets OpenCV read and write an image's memory in place, and largestDifference
 * turns a comparison into one number. Such a view does not own its pixels, so the image has to
 * outlive it. Rectangles and single-pixel reads use the image's own coordinates, while a cv::Mat
 * counts from zero.
 */
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Support/TestSupport.h"

#include <QFloat16>

#include <optional>

#include <opencv2/imgproc.hpp>

namespace {

/// A view of the image's own pixels.
cv::Mat matOf(__KXImage* image)
{
    const int depth = image->depth() == 8 ? CV_8U : image->depth() == 16 ? CV_16U : CV_32F;
    // No step is given, so OpenCV takes the rows as packed end to end without padding.
    return {image->height(), image->width(), CV_MAKETYPE(depth, image->planes()), image->data()};
}

KXImagePtr makeNoise(_KXRect bounds, int depth, int planes)
{
    KXImagePtr image = KXImageMake(bounds, depth, planes);
    // The upper bound is exclusive: 1 << 8 gives 0 to 255 and 1 << 16 gives 0 to 65535, while
    // float samples lie between 0 and 1. The fixed seed repeats the same pixels for the same size
    // and format.
    cv::RNG(7).fill(matOf(image), cv::RNG::UNIFORM, 0, depth == 32 ? 1 : 1 << depth);
    return image;
}

double largestDifference(const cv::Mat& a, const cv::Mat& b)
{
    // A different size or type counts as infinitely far apart, which fails the comparison instead
    // of letting cv::norm throw.
    return a.size() == b.size() && a.type() == b.type() ? cv::norm(a, b, cv::NORM_INF) : INFINITY;
}

KXImagePtr resized(__KXImage* image, int width, int height, KXBlitMode mode)
{
    // The origin is away from zero, so a caller that reads single pixels of the result has to add
    // 3 to x and -4 to y.
    KXImagePtr result = KXImageMake({3, -4, width, height}, image->depth(), image->planes());
    EXPECT_OK(KXImageBlit(image, image->bounds(), result, result->bounds(), mode));
    return result;
}

} // namespace

TEST(Image, RefusesImpossibleFormatsAndSizes)
{
    constexpr int kHuge = std::numeric_limits<int>::max();
    // The right edge kHuge - 2 + 5 does not fit an int. The two memory cases have valid edges but
    // ask for too much: kHuge pixels of four floats alone take about 34 GB.
    const std::pair<KXImageCreateParams, int> cases[] = {
        {{{0, 0, 0, 5}}, kKXErrBadParam},         {{{0, 0, 5, -5}}, kKXErrBadParam},
        {{{0, 0, 5, 5}, 12}, kKXErrBadParam},     {{{0, 0, 5, 5}, 8, 5}, kKXErrBadParam},
        {{{kHuge - 2, 0, 5, 5}}, kKXErrBadParam}, {{{0, 0, kHuge, 1}, 32, 4}, kKXErrMemory},
        {{{0, 0, 1 << 20, kHuge}}, kKXErrMemory},
    };
    for (const auto& [params, status] : cases) {
        KXImagePtr image;
        EXPECT_EQ(KXImageCreateWithParams3(params, image.out()), status);
        EXPECT_FALSE(image);
    }
}

// A new image reads as zeros also where the heap hands out again, uncleared, a block that an image before it wrote
// all over: one freed after a larger one, one just past the size that is cleared on every core and not a whole number
// of the pieces it is cleared in, and one below that size.
TEST(Image, ANewImageStartsClearedWhereverItsMemoryComesFrom)
{
    // At eight bytes a pixel these take 20,000,000, twice 12,000,000, 11,200,000, twice 1,068,264
    // and twice 480,000 bytes. The order matters, since each image is freed before the next is
    // made.
    const _KXRect sizes[] = {{0, 0, 2500, 1000}, {0, 0, 1500, 1000}, {0, 0, 1500, 1000}, {0, 0, 1400, 1000},
                             {0, 0, 401, 333},   {0, 0, 401, 333},   {0, 0, 300, 200},   {0, 0, 300, 200}};
    for (const _KXRect& bounds : sizes) {
        KXImagePtr image = KXImageMake(bounds, 16, 4);
        ASSERT_TRUE(image);
        cv::Mat pixels = matOf(image);
        EXPECT_EQ(cv::countNonZero(pixels.reshape(1)), 0) << bounds.width;
        // Dirties the block after the check and before it is freed, so a later image that gets it
        // back uncleared shows 1234.
        pixels.setTo(cv::Scalar::all(1234));
    }
}

TEST(Image, DepthConversionsRoundAndComeBack)
{
    const KXImagePtr image = makeNoise({-9, 4, 300, 250}, 16, 3);
    KXImagePtr converted;
    KXImagePtr back;
    ASSERT_OK(KXImageConvertToDepthWithTransparency(image, 32, converted.out()));
    EXPECT_EQ(KXImageGetPixel(converted, -9, 4).w, 1);
    // A float keeps all 65,536 levels apart, so the way back to 16 bits has to be exact.
    ASSERT_OK(KXImageCreateConverted(converted, 16, 3, back.out()));
    EXPECT_EQ(back->bounds(), image->bounds());
    EXPECT_EQ(largestDifference(matOf(back), matOf(image)), 0);

    cv::Mat reference;
    // 65535 / 255 is 257, and convertTo rounds to nearest: 1000 / 257 is 3.89 and becomes 4, where
    // cutting off would give 3.
    matOf(image).convertTo(reference, CV_8U, 1.0 / 257);
    ASSERT_OK(KXImageConvertToDepth(image, 8, converted.out()));
    EXPECT_EQ(largestDifference(matOf(converted), reference), 0);

    KXImageSetPixel(image, 0, 5, {NAN, -3, 7, 1});
    EXPECT_EQ(KXImageGetPixel(image, 0, 5), KXVec4FMake(0, 0, 1, 1));
}

TEST(Image, GreySpreadsAndMasksTakeTheFirstPlane)
{
    const KXImagePtr grey = KXImageMake({0, 0, 2, 2}, 32, 2);
    KXImagePtr result;
    // The last two arguments are the first and last plane to fill: here grey and alpha, and
    // further down only planes 1 and 2, so the two 9s are never stored.
    ASSERT_OK(KXImageFillColor(grey, {0.25f, 0.5f}, 0, 1));
    ASSERT_OK(KXImageCreateConverted(grey, 32, 4, result.out()));
    EXPECT_EQ(KXImageGetPixel(result, 1, 1), KXVec4FMake(0.25f, 0.25f, 0.25f, 0.5f));

    ASSERT_OK(KXImageFillColor(result, {9, 0.75f, 1, 9}, 1, 2));
    EXPECT_EQ(KXImageGetPixel(result, 1, 1), KXVec4FMake(0.25f, 0.75f, 1, 0.5f));
    KXImagePtr mask;
    ASSERT_OK(KXImageCreateRGBMaskImage(result, mask.out()));
    EXPECT_EQ(KXImageGetPixel(mask, 1, 1), KXVec4FMake(0.25f, 0.25f, 0.25f, 1));
}

TEST(Image, BuffersOfAnyLayoutRepeatEdgesOnReadAndClipOnWrite)
{
    constexpr _KXRect kRect {8, 18, 304, 7};
    const KXImagePtr image = makeNoise({10, 20, 300, 3}, 8, 3);
    for (const KXImageLayout& layout : {KXImageLayout::interleaved(16, kKXImageDataTypeFloat, 4, kRect.width),
                                        KXImageLayout::planar(16, kKXImageDataTypeFloat, 3, kRect.size())}) {
        std::vector<qfloat16> halfs(kRect.width * kRect.height * layout.components);
        ASSERT_OK(KXImageReadWithConversion(image, kRect, layout, kKXAllThreads, halfs.data()));
        const auto green = [&](int x, int y) {
            return float(halfs[(y * layout.rowBytes + x * layout.colBytes + layout.planeBytes) / sizeof(qfloat16)]);
        };
        // Buffer position (0, 0) is image position (8, 18) and takes the nearest pixel, (10, 20).
        // Likewise (280, 3) is (288, 21), which lies inside, and (303, 6) is (311, 24), which
        // falls back to (309, 22).
        EXPECT_NEAR(green(0, 0), KXImageGetPixel(image, 10, 20).y, 1e-3);
        EXPECT_NEAR(green(280, 3), KXImageGetPixel(image, 288, 21).y, 1e-3);
        EXPECT_NEAR(green(303, 6), KXImageGetPixel(image, 309, 22).y, 1e-3);

        const KXImagePtr back = KXImageMake(image->bounds(), 8, 3);
        // Half floats are off by far less than half an 8-bit step, so rounding restores the exact
        // levels. The two-pixel margin of the buffer lies outside the image and is dropped.
        ASSERT_OK(KXImageWriteWithConversion(back, kRect, layout, 1, halfs.data()));
        EXPECT_EQ(largestDifference(matOf(back), matOf(image)), 0);
    }

    const KXImagePtr pair = KXImageMake({0, 0, 2, 1}, 8, 3);
    const uint8_t written[] = {1, 2, 3, 4, 5, 6};
    uint8_t read[4] = {};
    // Writes planes 1 to 2 of three pixels: (1, 2) falls at x = -1 and is dropped, (3, 4) goes to
    // x = 0 and (5, 6) to x = 1. Reading plane 2 alone then gives 4 and 6, and 6 again for the two
    // pixels past the edge.
    ASSERT_OK(KXImageWrite2(pair, {-1, 0, 3, 1}, 1, 2, written));
    ASSERT_OK(KXImageRead2(pair, {0, 0, 4, 1}, 2, 2, read));
    EXPECT_THAT(read, testing::ElementsAre(4, 6, 6, 6));
    EXPECT_EQ(pair->data()[0], 0);
}

TEST(Image, AccessorsServeRectanglesBeyondTheBounds)
{
    const KXImagePtr image = makeNoise({5, 7, 6, 4}, 16, 3);
    const _KXRect wider = KXRectOutset(image->bounds(), 3);
    const uint16_t outside[] = {1, 2, 3};
    for (const int border : {cv::BORDER_REPLICATE, cv::BORDER_CONSTANT, cv::BORDER_WRAP}) {
        KXImageAccess access(image, border == cv::BORDER_CONSTANT ? outside : nullptr, border == cv::BORDER_WRAP);
        int32_t rowBytes = 0;
        // The access reports the row length, which need not be the packed one, so it goes to
        // OpenCV as the step. The cast is there because cv::Mat takes a writable pointer.
        void* pixels = const_cast<void*>(access.ReadRect(wider, rowBytes));
        cv::Mat reference;
        cv::copyMakeBorder(matOf(image), reference, 3, 3, 3, 3, border, {1, 2, 3});
        EXPECT_EQ(largestDifference({wider.height, wider.width, CV_16UC3, pixels, size_t(rowBytes)}, reference), 0);
    }
    {
        // The block ends the access before the pixels are read back. Each row is filled with its
        // own y, so the first pixel holds 7 and the last 10.
        KXImageAccess access(image);
        for (int y = wider.y; y < wider.bottom(); ++y)
            std::fill_n(access.WriteRow<uint16_t>(y, wider.x, wider.width), 3 * wider.width, y);
    }
    EXPECT_EQ(image->pixel<uint16_t>(5, 7)[0], 7);
    EXPECT_EQ(image->pixel<uint16_t>(10, 10)[2], 10);
}

TEST(Image, OrientationsAgreeWithOpenCVAndCompose)
{
    const KXImagePtr image = makeNoise({2, 3, 70, 9}, 16, 3);
    const auto oriented = [](__KXImage* source, int orientation) {
        KXImagePtr result;
        EXPECT_OK(KXImageCreateOrientedImage(source, KXMetaDataOrientation(orientation), result.out()));
        return result;
    };
    // Indexed by the orientation value, 1 to 8, so slot 0 stays empty. The image is 70 by 9, so a
    // result with its axes wrongly swapped also differs in size.
    cv::Mat expected[9];
    expected[1] = matOf(image);
    cv::flip(expected[1], expected[2], 1);
    cv::rotate(expected[1], expected[3], cv::ROTATE_180);
    cv::flip(expected[1], expected[4], 0);
    cv::transpose(expected[1], expected[5]);
    cv::rotate(expected[1], expected[6], cv::ROTATE_90_CLOCKWISE);
    // Needs the transpose above: turned by 180 degrees, it is the image mirrored across its other
    // diagonal.
    cv::flip(expected[5], expected[7], -1);
    cv::rotate(expected[1], expected[8], cv::ROTATE_90_COUNTERCLOCKWISE);

    for (int first = 1; first <= 8; ++first) {
        const KXImagePtr once = oriented(image, first);
        EXPECT_EQ(largestDifference(matOf(once), expected[first]), 0) << first;
        const auto orientation = KXMetaDataOrientation(first);
        EXPECT_EQ(KXMetaDataOrientationCombine(orientation, KXMetaDataOrientationInvert(orientation)), 1);
        const KXMetaDataOrientation turned = KXMetaDataCalculateOrientation(orientation, kKXCoreRotate90CCW);
        EXPECT_EQ(KXMetaDataCalcRotateDirection(orientation, turned), kKXCoreRotate90CCW);
        for (int second = 1; second <= 8; ++second) {
            const KXImagePtr twice = oriented(once, second);
            // The order counts: 2 then 6 gives 7, but 6 then 2 gives 5.
            const int both = KXMetaDataOrientationCombine(orientation, KXMetaDataOrientation(second));
            EXPECT_EQ(largestDifference(matOf(twice), expected[both]), 0) << first << " then " << second;
        }
    }
}

TEST(Image, ScalingAgreesWithOpenCV)
{
    struct Case {
        int planes;
        cv::Size size;
        KXBlitMode mode;
        int reference;
    };
    // The source is 200 by 120, so the first case shrinks by whole factors, 4 and 3, and the
    // second by fractional ones. Bilinear is held to an area average when it shrinks to 9 by 1,
    // and to plain interpolation when it enlarges.
    for (const Case& test : {Case {3, {50, 40}, kKXBlitModeDefault, cv::INTER_AREA},
                             Case {3, {77, 101}, kKXBlitModeDefault, cv::INTER_AREA},
                             Case {1, {9, 1}, kKXBlitModeBilinear, cv::INTER_AREA},
                             Case {1, {333, 250}, kKXBlitModeBilinear, cv::INTER_LINEAR}}) {
        const KXImagePtr image = makeNoise({-20, 10, 200, 120}, 8, test.planes);
        const KXImagePtr result = resized(image, test.size.width, test.size.height, test.mode);
        cv::Mat reference;
        cv::resize(matOf(image), reference, test.size, 0, 0, test.reference);
        EXPECT_LE(largestDifference(matOf(result), reference), 1) << test.size;
    }
}

// At 100 % the scaled image holds no second copy of the pixels, yet its bounds are its own: a picture whose origin
// moves later leaves it where it was, as a copy would stay.
TEST(Image, APictureScaledAtFullSizeSharesItsPixelsAndKeepsItsOwnBounds)
{
    KXImagePtr image = makeNoise({-20, 10, 200, 120}, 16, 3);
    KXImagePtr scaled;
    ASSERT_OK(KXImageCreateScaledImage(image, 1.0, scaled.out()));
    ASSERT_TRUE(scaled);
    EXPECT_NE(scaled.get(), image.get());
    EXPECT_EQ(scaled->data(), image->data()) << "the pixels are shared, not copied";
    EXPECT_EQ(KXImageGetBounds(scaled), (_KXRect {-20, 10, 200, 120}));
    ASSERT_OK(KXImageAdjustOrigin(image, {0, 40}));
    EXPECT_EQ(KXImageGetBounds(scaled), (_KXRect {-20, 10, 200, 120}));
    KXImagePtr copy;
    ASSERT_OK(KXImageCreateCopy(image, copy.out()));
    image.reset();
    EXPECT_EQ(largestDifference(matOf(scaled), matOf(copy)), 0) << "the pixels outlive the picture";
}

// New bounds give a picture a new buffer and free its old one unless someone else holds it: the image scaled at
// 100 % before still reads the pixels it was made over, as a crop fill of an edit's base pixels needs.
TEST(Image, APictureScaledAtFullSizeKeepsItsPixelsWhenThePictureTakesNewBounds)
{
    KXImagePtr image = makeNoise({0, 0, 2000, 1500}, 16, 3);
    KXImagePtr before;
    ASSERT_OK(KXImageCreateCopy(image, before.out()));
    KXImagePtr scaled;
    ASSERT_OK(KXImageCreateScaledImage(image, 1.0, scaled.out()));
    ASSERT_OK(KXImageAdjustBounds(image, {0, 0, 1800, 1400}, 0, 2));
    // Writes into the new buffer; if the scaled image had followed the picture there, its pixels
    // would change here.
    ASSERT_OK(KXImageFill(image, 255));
    // Memory freed by the swap is taken again at once, as the next band of a render would take it.
    const KXImagePtr other = makeNoise({0, 0, 2000, 1500}, 16, 3);
    EXPECT_EQ(KXImageGetBounds(scaled), (_KXRect {0, 0, 2000, 1500}));
    EXPECT_EQ(largestDifference(matOf(scaled), matOf(before)), 0) << "the pixels under the scaled image were freed";
}

TEST(Image, NoScalingModeAliasesOrBleedsHiddenColour)
{
    const KXImagePtr checks = KXImageMake({0, 0, 400, 400}, 32, 1);
    // Such fine squares average to 0.5 when shrunk this far; a mode that read only a few source
    // pixels for each result would leave a pattern.
    ASSERT_OK(KXImageFillCheckerboard(checks, 1, {}, {1, 1, 1}, {0, 0, 0}));
    const KXImagePtr cutOut = KXImageMake({0, 0, 40, 8}, 16, 4);
    ASSERT_OK(KXImageFillRect(cutOut, cutOut->bounds(), {0, 1, 0, 0}));
    ASSERT_OK(KXImageFillRect(cutOut, {0, 0, 20, 8}, {1, 0, 0, 1}));

    for (const KXBlitMode mode :
         {kKXBlitModeDefault, kKXBlitModeArea, kKXBlitModeBilinear, kKXBlitModeBicubic, kKXBlitModeLanczos}) {
        const KXImagePtr grey = resized(checks, 57, 31, mode);
        EXPECT_LT(cv::norm(matOf(grey) - 0.5, cv::NORM_INF), 0.02) << mode;

        const KXImagePtr small = resized(cutOut, 9, 2, mode);
        // Column 4 of 9 covers x from 17.8 to 22.2 of the source, half on each side of the edge at
        // 20, so alpha is 0.5. The green beyond the edge has no alpha and must not tint the red.
        const _KXVec4F edge = KXImageGetPixel(small, 3 + 4, -4);
        EXPECT_NEAR(edge.w, 0.5, 0.01);
        EXPECT_LT(edge.y, 0.001);
        EXPECT_GT(KXImageGetPixel(small, 3 + 8, -4).y, 0.99) << "a transparent area keeps its own colour";
    }
}

TEST(Image, BlitsClipOverlapAndCancel)
{
    const KXImagePtr image = makeNoise({0, 0, 40, 30}, 8, 3);
    const KXImagePtr whole = resized(image, 100, 70, kKXBlitModeLanczos);
    const KXImagePtr window = KXImageMake({23, 6, 30, 20}, 8, 3);
    // The target rectangle is that of the whole picture, and the window clips it. The window
    // starts at (23, 6) and the whole at (3, -4), so the two match from (20, 10) on.
    ASSERT_OK(KXImageBlit(image, image->bounds(), window, whole->bounds(), kKXBlitModeLanczos));
    EXPECT_EQ(largestDifference(matOf(window), matOf(whole)({20, 10, 30, 20})), 0);

    const cv::Mat before = matOf(image).clone();
    // Shifts the image onto itself by (5, 2), so overlapping pixels have to be read before they
    // are overwritten. Source columns -5 to -1 do not exist, and target columns 0 to 4 keep their
    // pixels; clipped at the right and bottom, 35 by 28 pixels move.
    ASSERT_OK(KXImageBlit(image, {-5, 0, 45, 30}, image, {0, 2, 45, 30}));
    EXPECT_EQ(largestDifference(matOf(image)({5, 2, 35, 28}), before({0, 0, 35, 28})), 0);
    EXPECT_EQ(largestDifference(matOf(image).colRange(0, 5), before.colRange(0, 5)), 0);

    const auto progress = KXProgressCreate();
    KXProgressSetCancel(progress);
    EXPECT_EQ(KXImageBlit2(image, image->bounds(), window, window->bounds(), kKXBlitModeDefault, progress),
              kKXErrCancelled);
}

TEST(Image, TransformsAgreeWithOpenCV)
{
    const KXImagePtr image = makeNoise({0, 0, 60, 40}, 32, 3);
    // Smooths the noise so that neighbours differ little; otherwise a tiny difference in sampling
    // position could exceed the 0.005 allowed below.
    cv::GaussianBlur(matOf(image), matOf(image), {}, 1.5);
    // Turned and scaled; and only scaled and shifted, whose taps are the same along each row and column.
    for (const KXAffineTransform& t :
         {KXAffineTransformMake(25, 1.3f, 0.9f, 30, 20, 4, -2), KXAffineTransformMake(0, 2.4f, 0.45f, 30, 20, -7, 3)}) {
        const KXImagePtr result = KXImageMake(image->bounds(), 32, 3);
        ASSERT_OK(KXImageTransformImageWithMethodReplicatingEdges(image, result, result->bounds(), t,
                                                                  kKXImageTransformBilinear));

        // OpenCV puts whole coordinates at the centres of pixels.
        const _KXPointF shift = KXAffineTransformTransformPointF(t, {0.5f, 0.5f}) - _KXPointF {0.5f, 0.5f};
        // For a plain doubling, 0.5 would map to 1, giving a shift of 0.5. warpAffine expects the
        // matrix from source to result and inverts it itself, so the other terms go in unchanged.
        cv::Mat reference;
        cv::warpAffine(matOf(image), reference, cv::Matx23f(t.a, t.b, shift.x, t.c, t.d, shift.y), {60, 40},
                       cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        EXPECT_LT(largestDifference(matOf(result), reference), 0.005) << t.a;
    }
    const KXAffineTransform t = KXAffineTransformMake(25, 1.3f, 0.9f, 30, 20, 4, -2);

    // An enlargement reads each source pixel once for a whole row: the row comes out to the bit as a column drawn
    // alone, pixel by pixel, gives it, with alpha, beyond the edges and with a fill colour there.
    const KXImagePtr small = makeNoise({3, -2, 25, 17}, 16, 4);
    const KXAffineTransform enlarge = KXAffineTransformMake(0, 2.4f, 1.7f, 0, 0, -5, 4);
    for (const std::optional<_KXVec4F> fill :
         {std::optional<_KXVec4F>(), std::optional(_KXVec4F {0.2f, 0.5f, 1, 0.5f})}) {
        const KXImagePtr rows = KXImageMake({-8, -6, 80, 48}, 16, 4);
        const KXImagePtr columns = KXImageMake(rows->bounds(), 16, 4);
        const auto draw = [&](__KXImage* into, _KXRect rect) {
            return fill ? KXImageTransformImageWithMethod(small, into, rect, enlarge, kKXImageTransformBilinear, *fill)
                        : KXImageTransformImageWithMethodReplicatingEdges(small, into, rect, enlarge,
                                                                          kKXImageTransformBilinear);
        };
        ASSERT_OK(draw(rows, rows->bounds()));
        for (int x = rows->bounds().x; x < rows->bounds().right(); ++x)
            ASSERT_OK(draw(columns, {x, rows->bounds().y, 1, rows->bounds().height}));
        EXPECT_EQ(largestDifference(matOf(rows), matOf(columns)), 0) << fill.has_value();
    }

    const KXImagePtr filled = KXImageMake(image->bounds(), 8, 4);
    ASSERT_OK(KXImageTransformImageWithMethod(image, filled, filled->bounds(), t, kKXImageTransformBicubic));
    // The corner lies outside the turned image and gets the default fill, transparent black; the
    // centre is opaque though the source has no alpha plane.
    EXPECT_EQ(KXImageGetPixel(filled, 0, 39), _KXVec4F {});
    EXPECT_EQ(KXImageGetPixel(filled, 30, 20).w, 1);
}
