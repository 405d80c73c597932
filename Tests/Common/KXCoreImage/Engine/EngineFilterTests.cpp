/*
 * Checks a joint bilateral upsampler and three filters over one-row histograms against values
 * worked out by hand, and hands both kinds to shared parameterised cases with settings and
 * tolerances. The helpers build small pictures whose right answer is known in advance, such as a
 * step, a ramp or a few filled bins. Most tests set up a filter, take its output image and render
 * that once per path, CPU then GPU, before reading single pixels. The last test skips rendering
 * and calls the CPU code directly with a band to fill.
 */
#include "Common/KXCoreImage/Engine/KXCoreFilterHistogramMax1D.h"
#include "Common/KXCoreImage/Engine/KXCoreFilterHistogramMerge1D.h"
#include "Common/KXCoreImage/Engine/KXCoreFilterHistogramSmoothing1D.h"
#include "Common/KXCoreImage/Engine/KXCoreFilterJointBilateralUpsampler.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

namespace {

// A histogram is a picture one pixel high, so a bin's number is its x and the four channels hold
// four separate histograms.
constexpr _KXRect kHistogramBounds {0, 0, 256, 1};

/// A 256 x 1 histogram of floats with the given bins set in the given channel.
KXImagePtr makeHistogram(std::initializer_list<std::tuple<int, int, float>> bins)
{
    // Bins that aren't listed keep what a new picture holds, and the tests below count on that
    // being 0.
    const KXImagePtr histogram = KXImageMake(kHistogramBounds, 32, 4);
    for (const auto& [bin, channel, value] : bins) {
        // The pixel is read, changed in one channel and written back, so that two entries for one
        // bin add up: {10, 0, 0.5} and {10, 1, 1} leave both 0.5 and 1 in bin 10.
        _KXVec4F pixel = KXImageGetPixel(histogram, bin, 0);
        pixel[channel] = value;
        KXImageSetPixel(histogram, bin, 0, pixel);
    }
    return histogram;
}

KXSharedPtrCpp<KXCoreImage> imageOf(const KXImagePtr& pixels)
{
    return KXCoreImage::imageFromKXImage(pixels.get());
}

/// A guide with a hard vertical edge at x = 50, and a blurred copy of that step at a quarter of the size.
std::pair<KXImagePtr, KXImagePtr> makeEdgeScene()
{
    const KXImagePtr guide = KXImageMake({0, 0, 100, 64}, 32, 4);
    const KXImagePtr low = KXImageMake({0, 0, 25, 16}, 32, 4);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 100; ++x) {
            // The last dark column is 49 and the first bright one 50, the two columns that the
            // edge test compares.
            const float v = x < 50 ? 0.1f : 0.9f;
            KXImageSetPixel(guide, x, y, {v, v, v, 1});
        }
    }
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 25; ++x) {
            // Columns 11, 12 and 13 get 0.17, 0.5 and 0.83, with 0 to their left and 1 to their
            // right. The centre of column 12 lies at 12.5 x 4 = 50 in the guide, so the ramp's
            // middle falls on the guide's edge.
            const float v = std::clamp((float(x) - 10.5f) / 3.0f, 0.0f, 1.0f);
            KXImageSetPixel(low, x, y, {v, v, v, 1});
        }
    }
    return {guide, low};
}

} // namespace

INSTANTIATE_FILTER_TESTS(
    EngineFilters,
    // A window of four on both paths.
    filterCase<KXCoreFilterJointBilateralUpsampler>("JointBilateralSameSize",
                                                    {{kKXJointBilateralUpsamplerSpatialSigma, 1.6f},
                                                     {kKXJointBilateralUpsamplerRangeSigma, 0.2f}},
                                                    {.inputs = 2, .tolerance = 0.003f}),
    // A window of 5, no multiple of four: both paths weigh that window alone.
    filterCase<KXCoreFilterJointBilateralUpsampler>("JointBilateralUnevenWindow",
                                                    {{kKXJointBilateralUpsamplerSpatialSigma, 2.0f},
                                                     {kKXJointBilateralUpsamplerRangeSigma, 1.0f}},
                                                    {.inputs = 2, .tolerance = 0.003f}),
    // The input at a third of the guide's size, where the CPU must sample between input pixels as the GPU does.
    filterCase<KXCoreFilterJointBilateralUpsampler>("JointBilateralEnlarged",
                                                    {{kKXJointBilateralUpsamplerSpatialSigma, 1.6f},
                                                     {kKXJointBilateralUpsamplerRangeSigma, 0.2f}},
                                                    {.inputs = 2, .tolerance = 0.003f},
                                                    [](KXCoreFilterJointBilateralUpsampler& filter) {
                                                        // Input 1 is the picture to enlarge and input 0 the
                                                        // guide. The guide keeps its size, so the filter has
                                                        // to bridge a factor of three.
                                                        KXCoreFilterBilinearScaleTransform third;
                                                        third.setInputImage(filter.inputImageAtIndex(1));
                                                        third.setScale(1.0f / 3);
                                                        filter.setInputImage(third.outputImage().get());
                                                    }),
    filterCase<KXCoreFilterHistogramMerge1D>("HistogramMerge", {}, {.inputs = 4, .bounds = kHistogramBounds}),
    filterCase<KXCoreFilterHistogramSmoothing1D>("HistogramSmoothing", {}, {.bounds = kHistogramBounds}),
    filterCase<KXCoreFilterHistogramMax1D>("HistogramMax", {}, {.bounds = kHistogramBounds}));

using JointBilateralUpsampler = RenderTest;

TEST_F(JointBilateralUpsampler, FollowsTheGuidesEdgeOnBothPaths)
{
    const auto [guide, low] = makeEdgeScene();
    KXCoreFilterJointBilateralUpsampler filter;
    filter.setGuideImage(imageOf(guide).get());
    filter.setInputImage(imageOf(low).get());
    filter.setSpatialSigma(3);
    filter.setRangeSigma(0.1f);
    // Without the pyramid the output is a single pass from 25 x 16 to 100 x 64, so the radius and
    // sigmas set here are the ones that shape the result.
    filter.setUsePyramid(false);
    EXPECT_EQ(filter.spatialRadius(), 8);

    KXImagePtr results[2];
    for (const auto path : {kOnCPU, kOnGPU}) {
        // The comparison serves as the index: the CPU's picture goes to 0 and the GPU's to 1, and
        // both must outlive the loop to be compared after it.
        KXImagePtr& result = results[path == kOnGPU];
        result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        ASSERT_EQ(KXImageGetBounds(result), (_KXRect {0, 0, 100, 64}));
        // The input's ramp spans pixels 42 to 54 of the guide. The result jumps where the guide does, which plain
        // smoothing wouldn't.
        const float jump = KXImageGetPixel(result, 50, 30).x - KXImageGetPixel(result, 49, 30).x;
        // The ramp by itself climbs 1 over 12 guide pixels, about 0.083 a pixel. A jump of 0.35
        // between neighbours can therefore come only from the guide, and the limit of 0.15 further
        // down still leaves room for the plain slope.
        EXPECT_GT(jump, 0.35) << (path == kOnCPU ? "CPU" : "GPU");
        // With a radius of 8 the windows around columns 10 and 90 stay on the flat parts of the
        // input, so the results must be nearly 0 and 1.
        EXPECT_LT(KXImageGetPixel(result, 10, 30).x, 0.01);
        EXPECT_GT(KXImageGetPixel(result, 90, 30).x, 0.99);

        // The copy has the same images and settings, and changing it leaves the filter as it was
        // for the second path. Against a range sigma of 10 the guide's step of 0.8 is next to
        // nothing, so the edge no longer holds the weights back.
        const KXSharedPtrCpp<KXCoreFilter> blind = filter.makeCopy();
        blind->setParamFloat(kKXJointBilateralUpsamplerRangeSigma, 10);
        const KXImagePtr smooth = renderImage(blind->outputImage(), path);
        ASSERT_TRUE(smooth);
        EXPECT_LT(KXImageGetPixel(smooth, 50, 30).x - KXImageGetPixel(smooth, 49, 30).x, 0.15);
    }
    // Both paths sample the input between its pixels.
    EXPECT_TRUE(picturesMatch(results[0], results[1], 0.003f));
}

TEST_F(JointBilateralUpsampler, KeepsAConstantAndClimbsAPyramidInStepsOfTwo)
{
    // 25 is exactly an eighth of the guide's width, but 19 is a little more than an eighth of 150,
    // so the two axes have different scales.
    const KXImagePtr constant = KXImageMake({0, 0, 25, 19}, 32, 4);
    ASSERT_OK(KXImageFillColor(constant, {0.5f, 0.5f, 0.5f, 1}, 0, 3));
    KXCoreFilterJointBilateralUpsampler filter;
    filter.setGuideImage(makeTestImage({0, 0, 200, 150}).get());
    filter.setInputImage(imageOf(constant).get());

    // 200 to 100 to 50; 25 is not less than half of 50.
    const KXSharedPtrCpp<KXCoreImage> top = filter.outputImage();
    ASSERT_TRUE(top);
    // The last step must be a plain pass: a step that had the pyramid on would stand for a further
    // chain of its own.
    const auto* last = dynamic_cast<const KXCoreFilterJointBilateralUpsampler*>(top->rootFilter());
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->usePyramid());
    int steps = 0;
    // The walk follows input 1, the smaller picture, from the top down. It passes the steps that
    // make widths of 200, 100 and 50 and ends at the constant, which no filter made.
    for (const KXCoreImage* image = top.get(); image && image->rootFilter();
         image = image->rootFilter()->inputImageAtIndex(1)) {
        if (!dynamic_cast<const KXCoreFilterJointBilateralUpsampler*>(image->rootFilter()))
            break;
        ++steps;
    }
    EXPECT_EQ(steps, 3);

    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(top, path);
        ASSERT_TRUE(result);
        // v·W / (W + 0.001), with W at least the centre's weight of 1.
        const float v = KXImageGetPixel(result, 120, 77).x;
        EXPECT_LT(v, 0.5f);
        // The shortfall grows with the steps: three of them at the least weight give 0.5 / 1.001^3
        // = 0.498503, still just above this bound of 0.498501.
        EXPECT_GT(v, 0.5f / 1.001f - 1e-3f);
    }

    filter.setUsePyramid(false);
    // Grown by the radius of 15 and one more, and clipped to the guide.
    const _KXRectF roi = filter.roiForRect(0, {10, 10, 20, 20});
    EXPECT_EQ(roi.x, 0);
    // The right side lies at 10 + 20 + 16 = 46 and the left at 10 - 16 = -6, which is clipped to
    // 0. The width is thus 46 and not 52.
    EXPECT_EQ(roi.width, 10 + 20 + 16);
    // Mapping into the input only scales, with no margin for the window: 40 and 80 times 25 / 200
    // give 5 and 10, while the height goes by 19 / 150.
    const _KXRectF back = filter.mapRectBackward(1, {40, 20, 80, 40});
    EXPECT_FLOAT_EQ(back.x, 5);
    EXPECT_FLOAT_EQ(back.width, 10);
    EXPECT_FLOAT_EQ(back.height, 40 * 19.0f / 150);
}

// The sigmas are settings of the masks that use the filter: a sigma of 0 would make the centre's weight
// 0 x infinity, and so every pixel no number.
TEST_F(JointBilateralUpsampler, ASigmaOfZeroStillGivesThePicture)
{
    const KXImagePtr constant = KXImageMake({0, 0, 2, 2}, 32, 4);
    ASSERT_OK(KXImageFillColor(constant, {0.5f, 0.5f, 0.5f, 1}, 0, 3));
    struct Sigmas {
        float spatial;
        float range;
    };
    // One sigma is 0 at a time and the other ordinary, so a failure tells which of the two weights
    // broke.
    for (const Sigmas sigmas : {Sigmas {0, 0.1f}, Sigmas {3, 0}}) {
        KXCoreFilterJointBilateralUpsampler filter;
        filter.setGuideImage(makeTestImage({0, 0, 4, 4}).get());
        filter.setInputImage(imageOf(constant).get());
        filter.setUsePyramid(false);
        filter.setSpatialSigma(sigmas.spatial);
        filter.setRangeSigma(sigmas.range);
        for (const auto path : {kOnCPU, kOnGPU}) {
            SCOPED_TRACE(testing::Message()
                         << (path == kOnCPU ? "CPU" : "GPU") << " sigmas " << sigmas.spatial << ", " << sigmas.range);
            const KXImagePtr result = renderImage(filter.outputImage(), path);
            ASSERT_TRUE(result);
            // A result that is no number fails too, as no comparison with it holds. The tolerance
            // of 0.002 covers the 0.0005 that the divisor's extra 0.001 takes from 0.5.
            for (int y = 0; y < 4; ++y) {
                for (int x = 0; x < 4; ++x)
                    EXPECT_NEAR(KXImageGetPixel(result, x, y).x, 0.5f, 2e-3f) << x << ", " << y;
            }
        }
    }
}

// A render whose photo gave no picture hands the upsampler no guide; without either image it gives no image.
TEST_F(JointBilateralUpsampler, WithoutItsGuideOrItsInputThereIsNoImage)
{
    const KXSharedPtrCpp<KXCoreImage> picture = makeTestImage({0, 0, 4, 4});
    // The pyramid is tried as well because its steps follow from the sizes of both images, so a
    // missing one has to be noticed before any size is compared.
    for (const bool pyramid : {false, true}) {
        for (const bool guide : {false, true}) {
            // The flag says which image is set, so the message names the other one.
            SCOPED_TRACE(testing::Message() << (guide ? "no input" : "no guide") << (pyramid ? ", pyramid" : ""));
            KXCoreFilterJointBilateralUpsampler filter;
            filter.setUsePyramid(pyramid);
            if (guide)
                filter.setGuideImage(picture.get());
            else
                filter.setInputImage(picture.get());
            EXPECT_FALSE(filter.outputImage());
        }
    }
}

using Histograms1D = RenderTest;

TEST_F(Histograms1D, MergeSmoothAndFindTheLargestBins)
{
    for (const auto path : {kOnCPU, kOnGPU}) {
        SCOPED_TRACE(path == kOnCPU ? "CPU" : "GPU");
        KXCoreFilterHistogramMerge1D merge;
        // Input i carries its value in the first channel of bin 10 x i, and a 1 in the second
        // channel as a decoy. The merge must move the first channel of input i to channel i: input
        // 2 has 0.75 in bin 20, which has to turn up there in channel 2.
        for (int index = 0; index < 4; ++index)
            merge.setInputImageAtIndex(
                index, imageOf(makeHistogram({{index * 10, 0, 0.25f * float(index + 1)}, {index * 10, 1, 1}})).get());
        const KXImagePtr merged = renderImage(merge.outputImage(), path);
        ASSERT_TRUE(merged);
        for (int index = 0; index < 4; ++index)
            EXPECT_NEAR(KXImageGetPixel(merged, index * 10, 0)[index], 0.25 * (index + 1), 1e-3);
        // Bin 10 is filled only in input 1, whose value belongs in the second channel, so the
        // first must stay empty.
        EXPECT_NEAR(KXImageGetPixel(merged, 10, 0).x, 0, 1e-3);

        KXCoreFilterHistogramSmoothing1D smoothing;
        // The window is nine bins wide: 0.9 in bin 100 spreads as 0.9 / 9 = 0.1 over bins 96 to
        // 104 and reaches neither 95 nor 105.
        smoothing.setInputImage(imageOf(makeHistogram({{100, 0, 0.9f}, {0, 1, 0.9f}})).get());
        const KXImagePtr smooth = renderImage(smoothing.outputImage(), path);
        ASSERT_TRUE(smooth);
        for (int bin = 96; bin <= 104; ++bin)
            EXPECT_NEAR(KXImageGetPixel(smooth, bin, 0).x, 0.1, 1e-3) << bin;
        EXPECT_NEAR(KXImageGetPixel(smooth, 95, 0).x, 0, 1e-4);
        EXPECT_NEAR(KXImageGetPixel(smooth, 105, 0).x, 0, 1e-4);
        // Places below bin 0 count as bin 0 again. The window of bin 0 thus meets the 0.9 five
        // times, giving 0.5, and that of bin 4 just once, giving 0.1.
        for (int bin = 0; bin <= 4; ++bin)
            EXPECT_NEAR(KXImageGetPixel(smooth, bin, 0).y, 0.1 * (5 - bin), 1e-3) << bin;

        KXCoreFilterHistogramMax1D maximum;
        // The neighbours 0.7 and 0.3 tell the largest bin from a sum, which would be 1. The
        // channels peak in different bins, so one pixel can hold the answers only if each channel
        // is searched by itself.
        maximum.setInputImage(
            imageOf(makeHistogram({{10, 0, 0.7f}, {11, 0, 0.3f}, {200, 3, 0.6f}, {3, 1, 0.2f}})).get());
        const KXSharedPtrCpp<KXCoreImage> peak = maximum.outputImage();
        ASSERT_TRUE(peak);
        EXPECT_EQ(peak->extent(), (_KXRectF {0, 0, 1, 1}));
        const KXImagePtr peaks = renderImage(peak, path);
        ASSERT_TRUE(peaks);
        const _KXVec4F pixel = KXImageGetPixel(peaks, 0, 0);
        EXPECT_NEAR(pixel.x, 0.7, 1e-3);
        EXPECT_NEAR(pixel.y, 0.2, 1e-3);
        EXPECT_NEAR(pixel.w, 0.6, 1e-3);
    }
}

TEST(JointBilateralUpsamplerOnTheCPU, WritesOnlyItsBand)
{
    const auto [guide, low] = makeEdgeScene();
    KXCoreFilterJointBilateralUpsampler filter;
    filter.setGuideImage(imageOf(guide).get());
    filter.setInputImage(imageOf(low).get());
    filter.setUsePyramid(false);

    const KXImagePtr destination = KXImageMake({0, 0, 100, 64}, 32, 4);
    // The fill reads back as 77 / 255, about 0.302. Alpha is the channel to watch, since it is 1
    // throughout both inputs and a written pixel can't be mistaken for the fill.
    ASSERT_OK(KXImageFill(destination, 77));
    ASSERT_OK(filter.applyToCPUImage(destination, {3, 10, 50, 5}, nullptr));
    // The band covers columns 3 to 52 and rows 10 to 14. The points lie just outside its four
    // sides, in the picture's far corner, and on two opposite corners of the band itself.
    for (const auto& [x, y, inside] : {std::tuple {2, 12, false},
                                       {53, 12, false},
                                       {20, 9, false},
                                       {20, 15, false},
                                       {99, 63, false},
                                       {3, 10, true},
                                       {52, 14, true}}) {
        const bool untouched = std::abs(KXImageGetPixel(destination, x, y).w - 77.0f / 255) < 1e-6;
        EXPECT_EQ(untouched, !inside) << x << ',' << y;
    }
}
