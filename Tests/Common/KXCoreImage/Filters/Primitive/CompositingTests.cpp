/*
 * Checks filters that combine pictures or rework their alpha, along with Sobel and variance,
 * against values worked out by hand or by OpenCV. Small helpers build flat pictures, render them
 * and compare single pixels, mostly once on the CPU and once on the GPU with the same expected
 * numbers. Other tests call `applyToCPUImage` directly, with a destination of their own, because
 * only there can they see the returned status and which pixels were left untouched. Several tests
 * run one filter or destination through successive steps, so the order of their calls matters.
 */
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterAlphaPremultiply.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterArithmetic.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterMinMax.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterMix.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterModulate.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSetAlphaTo1.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSobel5x5.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSourceOver.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSourceOverCheckerboard.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSourceOverSpot.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterVariance.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Support/FilterTest.h"

#include <opencv2/imgproc.hpp>

#include <atomic>
#include <thread>

namespace {

// The picture holds its pixels from the start, unlike the `outputImage()` of a filter, so it can
// feed a direct call to `applyToCPUImage`. With one plane only the first component of the colour
// is of interest, which is why the mask tests repeat one value.
KXSharedPtrCpp<KXCoreImage> solid(_KXRect bounds, _KXVec4F color, int depth = 16, int planes = 4)
{
    const KXImagePtr pixels = KXImageMake(bounds, depth, planes);
    KXImageFillRect(pixels, bounds, color);
    return KXCoreImage::imageFromKXImage(pixels);
}

// Renders the whole picture to read one pixel. A failed render gives -1 in every channel, outside
// the 0..1 of the expected colours, so the comparison fails instead of reading through a null
// image.
_KXVec4F pixelOf(const KXSharedPtrCpp<KXCoreImage>& image, KXCorePixelJob::RenderMode path, int x, int y)
{
    const KXImagePtr pixels = renderImage(image, path);
    return pixels ? KXImageGetPixel(pixels, x, y) : _KXVec4F {-1, -1, -1, -1};
}

// The default tolerance is about half a step of an 8-bit sample (1/255 is about 0.0039), so a
// result that is one level off fails.
void expectNear(_KXVec4F actual, _KXVec4F expected, float tolerance = 2e-3f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
    EXPECT_NEAR(actual.w, expected.w, tolerance);
}

// Gives input 1 a rectangle that starts at (37, -21), so the inputs needn't share an origin and
// negative coordinates occur.
void opaqueSecond(KXCoreFilter& filter)
{
    filter.setInputImageAtIndex(1, makeTestImage({37, -21, 96, 72}, {.variant = 1}).get());
}

} // namespace

// Unpremultiply has a wider tolerance since dividing by a small alpha magnifies differences: at
// alpha 0.1, an error of 0.001 in a colour becomes 0.01. The cases with a lambda place their
// second picture themselves, at a rectangle of its own, so that pixels covered by one input only
// are part of the result.
INSTANTIATE_FILTER_TESTS(
    Compositing, filterCase<KXCoreFilterSourceOver>("SourceOver", {}, {.inputs = 2, .translucent = true}, opaqueSecond),
    filterCase<KXCoreFilterSourceOverCheckerboard>("OverCheckerboard",
                                                   {{kKXSourceOverCheckerboardCheckerSize, 5.0f},
                                                    {kKXSourceOverCheckerboardCheckerColor1,
                                                     _KXVec3F {0.1f, 0.5f, 0.9f}}},
                                                   {.translucent = true}),
    filterCase<KXCoreFilterSourceOverSpot>("OverSpotBeyondTheImage",
                                           {{kKXSourceOverSpotAmount, 0.7f},
                                            {kKXSourceOverSpotColor, _KXVec4F {0.2f, 0.9f, 0.4f, 0.6f}},
                                            {kKXSourceOverSpotExtent, _KXRectF {20, -30, 140, 60}}},
                                           {.translucent = true}),
    filterCase<KXCoreFilterMix>("Mix", {{kKXMixAmount, 0.3f}}, {.inputs = 2, .translucent = true}),
    filterCase<KXCoreFilterMix>("MixWithCustomBorder", {{kKXMixAmount, 0.6f}}, {},
                                [](KXCoreFilterMix& filter) {
                                    filter.setInputImage1(makeTestImage({60, -5, 50, 40}, {.variant = 1}).get());
                                    // Stands in for the samples that Mix reads beyond a picture's
                                    // edge; three different colour values make swapped channels
                                    // show.
                                    filter.setSamplerBorderColor({0.5f, 0.25f, 0.75f, 1});
                                }),
    filterCase<KXCoreFilterModulate>("Modulate", {}, {.inputs = 3, .translucent = true}),
    filterCase<KXCoreFilterMinMax>(
        "MinOfShiftedMasks", {}, {.planes = 1},
        [](KXCoreFilterMinMax& filter) {
            filter.setInputImage2(makeTestImage({80, 0, 70, 60}, {.planes = 1, .variant = 1}).get());
        }),
    filterCase<KXCoreFilterMinMax>("Max", {{kKXMinMaxBlendMode, int(kKXBlendModeMaskMax)}}, {.inputs = 2}),
    filterCase<KXCoreFilterAlphaPremultiply>("Premultiply", {}, {.translucent = true}),
    filterCase<KXCoreFilterAlphaPremultiply>("Unpremultiply", {{kKXAlphaPremultiplyInverse, true}},
                                             {.translucent = true, .tolerance = 0.01f, .outliers = 0.02f}),
    filterCase<KXCoreFilterSetAlphaTo1>("SetAlphaTo1", {}, {.translucent = true}),
    filterCase<KXCoreFilterArithmetic>("Arithmetic",
                                       {{kKXArithmeticType, int(KXCoreFilterArithmetic::kArithmeticMultiply)}},
                                       {.inputs = 2}),
    filterCase<KXCoreFilterArithmetic>("ArithmeticSubtract",
                                       {{kKXArithmeticType, int(KXCoreFilterArithmetic::kArithmeticSubtract)}},
                                       {.inputs = 2}),
    filterCase<KXCoreFilterSobel5x5>("Sobel", {}, {.tolerance = 0.01f, .outliers = 0.003f}),
    filterCase<KXCoreFilterVariance>("Variance", {}, {.inputs = 2},
                                     [](KXCoreFilterVariance& filter) { filter.setGain(4); }));

// Colours are not premultiplied here: red 1 at alpha 0.5 adds 0.5, the opaque blue below keeps 1 -
// 0.5 = 0.5, and alpha is 0.5 + 1 × 0.5 = 1. Taken as premultiplied, the layer would give red 1.
TEST_F(RenderTest, SourceOverFollowsTheRule)
{
    KXCoreFilterSourceOver over;
    over.setInputImageBelow(solid({0, 0, 4, 4}, {0, 0, 1, 1}).get());
    over.setInputImageAbove(solid({0, 0, 4, 4}, {1, 0, 0, 0.5f}).get());
    for (const auto path : {kOnCPU, kOnGPU})
        expectNear(pixelOf(over.outputImage(), path, 1, 1), {0.5f, 0, 0.5f, 1});

    KXCoreFilterSourceOverSpot spot;
    // White at alpha 0 must add nothing. Were its colour added without weighting by alpha, the
    // result would be white instead of the spot's colour.
    spot.setInputAboveImage(solid({0, 0, 4, 4}, {1, 1, 1, 0}).get());
    spot.setBelowColor({0.2f, 0.4f, 0.6f, 1});
    for (const auto path : {kOnCPU, kOnGPU})
        expectNear(pixelOf(spot.outputImage(), path, 1, 1), {0.2f, 0.4f, 0.6f, 1});
    CFMutableDictionaryPtr info;
    ASSERT_OK(spot.createInfo(info));
    // Loading info that has no extent must put the infinite one back. The extent is set to a small
    // rectangle first, so a load that merely skipped the absent key would leave that rectangle and
    // fail.
    info->remove(kKXSourceOverSpotExtent);
    spot.setExtent({0, 0, 1, 1});
    ASSERT_OK(spot.loadInfo(info));
    EXPECT_EQ(spot.extent(), kKXRectFInfinite);
}

TEST(SourceOverCheckerboard, ListsEntriesThatNameNoParameter)
{
    KXCoreFilterSourceOverCheckerboard board;
    const CFMutableDictionaryPtr attributes = board.attributes();
    const auto entries = attributes->get<std::vector<CFDictionaryRef>>(kKXFilterParams);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0]->contains(kKXFilterParameterName));
    EXPECT_EQ(entries[0]->get<QString>(kKXFilterParameterDisplayName), "Amount");
    EXPECT_EQ(entries[1]->get<QString>(kKXFilterParameterType), "KXSourceOverCheckerboardColor");
    // Neither the reset nor the default check reaches the checker size: 3 survives
    // `resetParameters()`, and `isDefault()` is still true. Code that needs the original size back
    // has to set it itself.
    board.setCheckerSize(3);
    ASSERT_OK(board.resetParameters());
    EXPECT_TRUE(board.isDefault());
    EXPECT_EQ(board.checkerSize(), 3);
}

// The squares start at the image's origin, also in a tile that starts elsewhere.
TEST_F(RenderTest, CheckerboardStartsAtTheImage)
{
    KXCoreFilterSourceOverCheckerboard board;
    // A fully transparent layer leaves only the board visible. Squares whose column and row add up
    // to an even number are grey 0.8, the others white.
    board.setInputAboveImage(solid({3, 5, 40, 20}, {0, 0, 0, 0}).get());
    const KXSharedPtrCpp<KXCoreImage> image = board.outputImage();
    for (const auto path : {kOnCPU, kOnGPU}) {
        // A tile keeps the coordinates of the whole picture, so its first pixel is read at (12,
        // 13), not at (0, 0).
        const KXImagePtr tile = renderImage(image, path, {12, 13, 8, 4});
        ASSERT_TRUE(tile);
        expectNear(KXImageGetPixel(tile, 12, 13), {0.8f, 0.8f, 0.8f, 1}); // (9, 8) of the image: squares (1, 1).
        // This is pixel (13, 13), or (10, 8) counted from the image's origin at (3, 5), which lies
        // in the same square (1, 1) as the pixel before.
        expectNear(KXImageGetPixel(tile, 10 + 3, 12 + 5 - 4), {0.8f, 0.8f, 0.8f, 1});
        const KXImagePtr whole = renderImage(image, path);
        expectNear(KXImageGetPixel(whole, 3 + 8, 5), {1, 1, 1, 1}); // Squares (1, 0).
    }
}

// The first mask covers columns 0 to 3 and the second 2 to 5, so the extent is their union, 6
// wide. Where only one mask has pixels its value stands: 0.8 at column 0, 0.4 at column 5. At
// column 3 both have pixels and the default mode takes the smaller, 0.4. Reading zero beyond a
// mask would turn the ends black.
TEST_F(RenderTest, MinMaxFillsWithTheOtherMask)
{
    KXCoreFilterMinMax minMax;
    minMax.setInputImage1(solid({0, 0, 4, 4}, {0.8f, 0.8f, 0.8f, 1}, 8, 1).get());
    minMax.setInputImage2(solid({2, 0, 4, 4}, {0.4f, 0.4f, 0.4f, 1}, 8, 1).get());
    EXPECT_EQ(minMax.extent(), KXRectFMake(0, 0, 6, 4));
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXSharedPtrCpp<KXCoreImage> image = minMax.outputImage();
        EXPECT_NEAR(pixelOf(image, path, 0, 0).x, 0.8f, 3e-3f);
        EXPECT_NEAR(pixelOf(image, path, 3, 0).x, 0.4f, 3e-3f);
        EXPECT_NEAR(pixelOf(image, path, 5, 0).x, 0.4f, 3e-3f);
    }
    // A mode that is neither minimum nor maximum gives the first mask's 0.8 in the overlap on the
    // CPU. So `isMaxModeEnabled()` being false doesn't mean that the minimum, 0.4, is taken.
    minMax.setParamInt(kKXMinMaxBlendMode, int(kKXBlendModeNormal));
    EXPECT_FALSE(minMax.isMaxModeEnabled());
    EXPECT_NEAR(pixelOf(minMax.outputImage(), kOnCPU, 3, 0).x, 0.8f, 3e-3f);
}

TEST(MinMaxOnTheCPU, RefusesWithoutTheMasksPixelsRatherThanLeaveItsResultUnwritten)
{
    const KXSharedPtrCpp<KXCoreImage> mask = solid({0, 0, 4, 4}, {0.8f, 0.8f, 0.8f, 1}, 8, 1);
    for (const int missing : {0, 1}) {
        SCOPED_TRACE(missing);
        KXCoreFilterMinMax alone;
        // Fills one slot and leaves the slot numbered `missing` empty, so the refusal is checked
        // for either mask.
        alone.setInputImageAtIndex(1 - missing, mask.get());
        const KXImagePtr unwritten = KXImageMake({0, 0, 4, 4}, 8, 1);
        EXPECT_EQ(alone.applyToCPUImage(unwritten, {0, 0, 4, 4}, nullptr), kKXErrNoObject);
    }
}

// Without both inputs' pixels, Mix on the CPU passes input 0 through as any filter does: nothing without an input, 1026
// without its pixels.
TEST(MixOnTheCPU, WithoutBothInputsPixelsPassesInputZeroThrough)
{
    const KXSharedPtrCpp<KXCoreImage> red = solid({0, 0, 4, 4}, {1, 0, 0, 1});
    KXCoreFilterMix producer;
    producer.setInputImageAtIndex(0, red.get());
    producer.setInputImageAtIndex(1, red.get());
    // An output image is a recipe until something renders it: it exists but has no root image.
    // That gives the test an input that is present yet without pixels.
    const KXSharedPtrCpp<KXCoreImage> unrendered = producer.outputImage();
    ASSERT_TRUE(unrendered);
    ASSERT_FALSE(unrendered->rootImage());

    const KXImagePtr destination = KXImageMake({0, 0, 4, 4}, 16, 4);
    // Blue marks pixels that nobody has written. It isn't filled in again between the steps, so
    // the two steps that must leave the destination alone come before the one that writes it.
    KXImageFillRect(destination, {0, 0, 4, 4}, {0, 0, 1, 1});
    KXCoreFilterMix mix;
    mix.setMixValue(0.5f);
    EXPECT_OK(mix.applyToCPUImage(destination, {0, 0, 4, 4}, nullptr));
    expectNear(KXImageGetPixel(destination, 1, 1), {0, 0, 1, 1});

    mix.setInputImageAtIndex(0, unrendered.get());
    EXPECT_EQ(mix.applyToCPUImage(destination, {0, 0, 4, 4}, nullptr), kKXErrNoObject);
    expectNear(KXImageGetPixel(destination, 1, 1), {0, 0, 1, 1});

    // Input 1 is still unset, so red arrives whole in spite of the mix value of 0.5; a blend with
    // the blue already there would give 0.5 in both channels.
    mix.setInputImageAtIndex(0, red.get());
    EXPECT_OK(mix.applyToCPUImage(destination, {0, 0, 4, 4}, nullptr));
    expectNear(KXImageGetPixel(destination, 1, 1), {1, 0, 0, 1});
}

// Premultiplying gives 0.5 × 0.5 = 0.25, and the inverse gives 0.25 / 0.5 = 0.5 back. At alpha 0
// the inverse has no quotient, so the whole pixel must become zero, whatever colour it held.
TEST_F(RenderTest, PremultiplyAndSetAlphaAgreeOnBothPaths)
{
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterAlphaPremultiply premultiply;
        premultiply.setInputImage(solid({0, 0, 2, 2}, {0.5f, 0.5f, 0.5f, 0.5f}).get());
        expectNear(pixelOf(premultiply.outputImage(), path, 0, 0), {0.25f, 0.25f, 0.25f, 0.5f});
        premultiply.setInverse(true);
        premultiply.setInputImage(solid({0, 0, 2, 2}, {0.25f, 0.25f, 0.25f, 0.5f}).get());
        expectNear(pixelOf(premultiply.outputImage(), path, 0, 0), {0.5f, 0.5f, 0.5f, 0.5f});
        premultiply.setInputImage(solid({0, 0, 2, 2}, {0.25f, 0.5f, 0.25f, 0}).get());
        expectNear(pixelOf(premultiply.outputImage(), path, 0, 0), {0, 0, 0, 0});

        KXCoreFilterSetAlphaTo1 opaque;
        opaque.setSingleChannel(true);
        opaque.setInputImage(solid({0, 0, 2, 2}, {0.2f, 0.6f, 0.9f, 0.1f}).get());
        // In single-channel mode red is spread over all three colours and alpha becomes 1.
        // Rendering a copy also checks that `makeCopy()` carries the flag over; without it green
        // would stay 0.6.
        expectNear(pixelOf(opaque.makeCopy()->outputImage(), path, 0, 0), {0.2f, 0.2f, 0.2f, 1});
    }
    KXCoreFilterAlphaPremultiply a, b;
    // The direction is part of a filter's identity: two filters that differ in it alone must be
    // unequal and have different names.
    b.setInverse(true);
    EXPECT_FALSE(a == b);
    EXPECT_NE(a.name(), b.name());
}

// Sobel against OpenCV's 5 × 5 kernels, with the edge repeated, on both paths.
TEST_F(RenderTest, SobelMatchesOpenCV)
{
    const _KXRect bounds {5, -3, 40, 30};
    const KXImagePtr picture = makeTestPicture(bounds, {.depth = 32, .planes = 4});
    // The matrix counts from 0 while the picture starts at (5, -3), so matrix cell (0, 0) holds
    // the red of that pixel. Float samples keep rounding to 8 or 16 bits out of the comparison.
    cv::Mat red(bounds.height, bounds.width, CV_32F);
    for (int y = 0; y < bounds.height; ++y) {
        for (int x = 0; x < bounds.width; ++x)
            red.at<float>(y, x) = KXImageGetPixel(picture, bounds.x + x, bounds.y + y).x;
    }
    cv::Mat gx, gy, magnitude;
    // The kernels are used unscaled, so their response is large: a ramp rising by 1/128 per pixel
    // already gives 1. The magnitude therefore has to be cut at 1 before it is compared with the
    // filter's output.
    cv::Sobel(red, gx, CV_32F, 1, 0, 5, 1, 0, cv::BORDER_REPLICATE);
    cv::Sobel(red, gy, CV_32F, 0, 1, 5, 1, 0, cv::BORDER_REPLICATE);
    cv::magnitude(gx, gy, magnitude);

    KXCoreFilterSobel5x5 sobel;
    sobel.setInputImage(KXCoreImage::imageFromKXImage(picture).get());
    const KXSharedPtrCpp<KXCoreImage> image = sobel.outputImage();
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(image, path);
        ASSERT_TRUE(result);
        int misses = 0;
        for (int y = 0; y < bounds.height; ++y) {
            for (int x = 0; x < bounds.width; ++x) {
                // The output holds 0..1.
                const float expected = std::min(1.0f, magnitude.at<float>(y, x));
                misses += std::abs(KXImageGetPixel(result, bounds.x + x, bounds.y + y).x - expected) > 0.01f;
            }
        }
        EXPECT_EQ(misses, 0) << (path == kOnCPU ? "CPU" : "GPU");
    }
}

// What the variance's CPU path refuses: images whose samples differ in size from the source's, which it would read
// or write past their rows.
TEST_F(RenderTest, VarianceRefusesWhatItCannotTake)
{
    struct Row {
        const char* name;
        int sourceDepth, meanDepth, destinationDepth;
        int status;
    };
    // Just one depth in each row differs from the source's, so the status can be put down to that
    // image.
    const Row rows[] = {
        {"a mean of smaller samples", 16, 8, 16, kKXErrBadFormat},
        {"a destination of smaller samples", 16, 16, 8, kKXErrBadFormat},
        {"float source, 8-bit mean", 32, 8, 32, kKXErrBadFormat},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KXCoreFilterVariance variance;
        variance.setInputImage(solid({0, 0, 8, 8}, {0.5f, 0.5f, 0, 1}, row.sourceDepth, 4).get());
        variance.setAverageImage(solid({0, 0, 8, 8}, {0.25f, 0.5f, 0, 1}, row.meanDepth, 4).get());
        const KXImagePtr destination = KXImageMake({0, 0, 8, 8}, row.destinationDepth, 4);
        EXPECT_EQ(variance.applyToCPUImage(destination, {0, 0, 8, 8}, nullptr), row.status);
    }

    // Fewer planes than the source's: the destination keeps to its own, written over the rectangle's columns only, and
    // a mean of one plane gives that plane for every channel of the same pixel. The source is 200 and the mean 100 in
    // the even columns, 200 in the odd ones: 39 and 0.
    struct Planes {
        const char* name;
        int meanPlanes, destinationPlanes;
    };
    const Planes planes[] = {
        {"a destination of fewer planes", 4, 3},
        {"a destination of one plane", 4, 1},
        {"a mean of one plane", 1, 4},
    };
    for (const Planes& row : planes) {
        SCOPED_TRACE(row.name);
        // Built by hand since the mean has to change from column to column: a CPU path that took
        // one pixel's mean for its neighbour would swap the 39s and 0s.
        const KXImagePtr mean = KXImageMake({0, 0, 8, 8}, 8, row.meanPlanes);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                for (int c = 0; c < row.meanPlanes; ++c)
                    mean->pixel<uint8_t>(x, y)[c] = x % 2 ? 200 : 100;
        KXCoreFilterVariance variance;
        variance.setInputImage(solid({0, 0, 8, 8}, {200 / 255.0f, 200 / 255.0f, 200 / 255.0f, 1}, 8, 4).get());
        variance.setAverageImage(KXCoreImage::imageFromKXImage(mean).get());
        const KXImagePtr destination = KXImageMake({0, 0, 8, 8}, 8, row.destinationPlanes);
        // 7 is none of the values the filter should write here (39, 0 and 255), so it shows which
        // columns were left alone. The run covers columns 0 to 3 of 8.
        ASSERT_OK(KXImageFill(destination, 7));
        ASSERT_OK(variance.applyToCPUImage(destination, {0, 0, 4, 8}, nullptr));
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                for (int c = 0; c < row.destinationPlanes; ++c) {
                    // Alpha is no variance: the source's is 255 and the mean's 100 or 200, which
                    // by the colour formula would give 94 or 11, yet 255 is expected.
                    const int expected = x >= 4 ? 7 : c == 3 ? 255 : x % 2 ? 0 : 39;
                    ASSERT_EQ(destination->pixel<uint8_t>(x, y)[c], expected) << x << "," << y << " plane " << c;
                }
            }
        }
    }
}

TEST_F(RenderTest, VarianceClampsAndStopsWhenCancelled)
{
    KXCoreFilterVariance variance;
    variance.setInputImage(solid({0, 0, 8, 8}, {200 / 255.0f, 100 / 255.0f, 0, 1}, 8, 4).get());
    variance.setAverageImage(solid({0, 0, 8, 8}, {100 / 255.0f, 100 / 255.0f, 0, 1}, 8, 4).get());
    const KXImagePtr destination = KXImageMake({0, 0, 8, 8}, 8, 4);
    ASSERT_OK(variance.applyToCPUImage(destination, {0, 0, 8, 8}, nullptr));
    // The squared difference is scaled back to 8 bits: (200 - 100)² / 255 = 39.2, stored as 39.
    // Green equals its mean and gives 0.
    EXPECT_EQ(destination->pixel<uint8_t>(0, 0)[0], 39);
    EXPECT_EQ(destination->pixel<uint8_t>(0, 0)[1], 0);
    EXPECT_EQ(destination->pixel<uint8_t>(0, 0)[3], 255);
    variance.setGain(10);
    // With a gain of 10 the same pixel comes to 392, which must stop at 255 rather than wrap round
    // to 136. Running a copy shows that the gain is copied too; at the default gain it would give
    // 39.
    ASSERT_OK(variance.makeCopy()->applyToCPUImage(destination, {0, 0, 8, 8}, nullptr));
    EXPECT_EQ(destination->pixel<uint8_t>(0, 0)[0], 255);

    // A cancelled run stops before its first row; the progress object tells the caller.
    const auto progress = KXProgressCreate();
    KXProgressSetCancel(progress.get());
    ASSERT_OK(KXImageFill(destination, 0));
    EXPECT_OK(variance.applyToCPUImage(destination, {0, 0, 8, 8}, progress.get()));
    EXPECT_EQ(destination->pixel<uint8_t>(0, 0)[0], 0);
    // The next run, on a progress of its own that isn't cancelled, runs to its end.
    const auto next = KXProgressCreate();
    EXPECT_OK(variance.applyToCPUImage(destination, {0, 0, 8, 8}, next.get()));
    EXPECT_EQ(destination->pixel<uint8_t>(7, 7)[0], 255);

    // A cancel during a run stops that run only: the next one, on a progress of its own, writes every row.
    constexpr int kSide = 1200;
    KXCoreFilterVariance large;
    // Red must differ from its mean, since the cancelling thread waits for the first byte to leave
    // 0. With equal values that byte would stay 0 and the thread would never end.
    large.setInputImage(solid({0, 0, kSide, kSide}, {200 / 255.0f, 100 / 255.0f, 0, 1}, 8, 4).get());
    large.setAverageImage(solid({0, 0, kSide, kSide}, {100 / 255.0f, 100 / 255.0f, 0, 1}, 8, 4).get());
    const KXImagePtr rows = KXImageMake({0, 0, kSide, kSide}, 8, 4);
    const auto during = KXProgressCreate();
    // The cancel comes once the first row is written.
    const auto* first = reinterpret_cast<const std::atomic<uint8_t>*>(rows->pixel<uint8_t>(0, 0));
    std::jthread canceller([&] {
        while (first->load() == 0)
            std::this_thread::yield();
        KXProgressSetCancel(during.get());
    });
    EXPECT_OK(large.applyToCPUImage(rows, {0, 0, kSide, kSide}, during.get()));
    canceller.join();
    // A full run puts 39 here, so 0 shows that the run stopped early, even though it returned no
    // error.
    EXPECT_EQ(rows->pixel<uint8_t>(kSide - 1, kSide - 1)[0], 0);
    ASSERT_OK(KXImageFill(rows, 0));
    EXPECT_OK(large.applyToCPUImage(rows, {0, 0, kSide, kSide}, KXProgressCreate().get()));
    EXPECT_EQ(rows->pixel<uint8_t>(kSide - 1, kSide - 1)[0], 39);

    // A grey mean stands for every colour channel, pixel by pixel; a destination of fewer planes keeps to its own.
    const KXImagePtr grey = KXImageMake({0, 0, 2, 1}, 8, 1);
    grey->pixel<uint8_t>(0, 0)[0] = 10;
    grey->pixel<uint8_t>(1, 0)[0] = 50;
    KXCoreFilterVariance againstGrey;
    againstGrey.setInputImage(solid({0, 0, 2, 1}, {100 / 255.0f, 100 / 255.0f, 100 / 255.0f, 1}, 8, 3).get());
    againstGrey.setAverageImage(KXCoreImage::imageFromKXImage(grey).get());
    const KXImagePtr twoPlanes = KXImageMake({0, 0, 2, 1}, 8, 2);
    ASSERT_OK(againstGrey.applyToCPUImage(twoPlanes, {0, 0, 2, 1}, nullptr));
    // One row of two pixels with two planes is four bytes. (100 - 10)² / 255 = 31.8 and (100 -
    // 50)² / 255 = 9.8 are cut to 31 and 9, not rounded to 32 and 10.
    EXPECT_EQ(std::vector<int>(twoPlanes->data(), twoPlanes->data() + 4), (std::vector<int> {31, 31, 9, 9}));

    // Samples of another size would be read as bytes of the wrong kind: a destination of another depth is refused and
    // left as it was.
    const KXImagePtr deeper = KXImageMake({0, 0, 8, 8}, 16, 4);
    ASSERT_OK(KXImageFill(deeper, 77));
    EXPECT_EQ(againstGrey.applyToCPUImage(deeper, {0, 0, 8, 8}, nullptr), kKXErrBadFormat);
    // The fill works on bytes, so an untouched 16-bit sample consists of two bytes of 77, or
    // 19789.
    EXPECT_EQ(deeper->pixel<uint16_t>(3, 3)[0], 77 << 8 | 77);
}
