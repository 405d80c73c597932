/*
 * Checks a filter that changes brightness and colour temperature by the depth read from a mask.
 * Flat pictures and one-plane masks make the expected pixels simple enough to work out by hand,
 * and the depth adjustment is checked as a number before anything is drawn. Because asking for an
 * output changes the stored mask, the tests set it again before each further output.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterDepthLighting.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

namespace {

void useSecondAsDepth(KXCoreFilterDepthLighting& filter)
{
    // The second input must already be in place when this runs, since it is read back from index
    // 1.
    filter.setDepthMaskImage(filter.inputImageAtIndex(1));
}

KXSharedPtrCpp<KXCoreImage> flat(_KXRect bounds, float value, int planes = 4)
{
    const KXImagePtr pixels = KXImageMake(bounds, 32, planes);
    // The channels fall by halves, so 0.5 gives 0.5, 0.25 and 0.125, and errors that treat
    // channels differently can be seen. The plane range includes its last index; with one plane
    // only the first value is used.
    KXImageFillColor(pixels, {value, value * 0.5f, value * 0.25f, 1}, 0, planes - 1);
    return KXCoreImage::imageFromKXImage(pixels);
}

} // namespace

INSTANTIATE_FILTER_TESTS(DepthLighting,
                         filterCase<KXCoreFilterDepthLighting>("NearAndFar",
                                                               {{kKXDepthLightingNearBrightness, 0.5f},
                                                                {kKXDepthLightingFarBrightness, -0.4f},
                                                                {kKXDepthLightingNearTemp, 0.6f},
                                                                {kKXDepthLightingFarTemp, -0.7f},
                                                                {kKXDepthLightingDepthAdjustment, 0.3f},
                                                                {kKXDepthLightingTransition, 0.02f}},
                                                               {.inputs = 2, .tolerance = 0.01f, .outliers = 0.01f},
                                                               useSecondAsDepth));

using DepthLighting = RenderTest;

TEST_F(DepthLighting, BrightensTheNearAndBendsTheDepth)
{
    KXCoreFilterDepthLighting filter;
    EXPECT_FLOAT_EQ(filter.adjustedDepthAdjustmentValue(), 1);
    filter.setDepthAdjustment(1);
    // The two ends are not reciprocal: 1 gives 0.2314 while -1 gives about 13.5.
    EXPECT_NEAR(filter.adjustedDepthAdjustmentValue(), 0.2314f, 1e-4);
    filter.setDepthAdjustment(-1);
    EXPECT_NEAR(filter.adjustedDepthAdjustmentValue(), 13.5f, 0.05f);
    filter.setDepthAdjustment(7);
    EXPECT_NEAR(filter.adjustedDepthAdjustmentValue(), 0.2314f, 1e-4) << "held to its range";

    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterDepthLighting near;
        near.setInputImage(flat({0, 0, 8, 8}, 0.5f).get());
        const auto white = flat({0, 0, 8, 8}, 1, 1);
        near.setDepthMaskImage(white.get());
        near.setNearBrightness(1);
        KXImagePtr result = renderImage(near.outputImage(), path);
        ASSERT_TRUE(result);
        EXPECT_NEAR(KXImageGetPixel(result, 3, 3).x, 0.75f, 2e-3);
        // Green goes from 0.25 to 0.375 and red from 0.5 to 0.75, both by a factor of 1.5; adding
        // 0.25 to each would have made green 0.5.
        EXPECT_NEAR(KXImageGetPixel(result, 3, 3).y, 0.375f, 2e-3);
        // Each output blurs the mask set before it; the owner sets it again for the next.
        const KXImagePtr depthPixels = makeTestPicture({0, 0, 8, 8}, {.planes = 1});
        const auto depth = KXCoreImage::imageFromKXImage(depthPixels);
        near.setDepthMaskImage(depth.get());
        near.setTransition(0.02f);
        const KXImagePtr first = renderImage(near.outputImage(), path);
        near.setDepthMaskImage(depth.get());
        const KXImagePtr second = renderImage(near.outputImage(), path);
        EXPECT_TRUE(picturesMatch(first.get(), second));
        near.setVisualizeDepth(true);
        near.setTransition(0);
        near.setDepthMaskImage(white.get());
        result = renderImage(near.outputImage(), path);
        // Near brightness is still 1, so a picture that ignored the switch would show 0.75 here.
        EXPECT_NEAR(KXImageGetPixel(result, 3, 3).x, 1, 2e-3) << "the depth, shown on both paths";
    }
}

// A colour outside the gamut keeps its values through the temperature step, as the kernel's formula gives them; the
// CPU path shares the kernel's code.
TEST_F(DepthLighting, KeepsColoursOutsideTheGamut)
{
    const KXImagePtr outside = KXImageMake({0, 0, 8, 8}, 32, 4);
    KXImageFillColor(outside, {0.5f, -0.2f, 0.25f, 1}, 0, 3);
    KXCoreFilterDepthLighting filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(outside).get());
    filter.setDepthMaskImage(flat({0, 0, 8, 8}, 1, 1).get());
    filter.setNearTemp(0.3f);
    const KXImagePtr destination = KXImageMake({0, 0, 8, 8}, 32, 4);
    // Calls the CPU code directly on a destination picture, with no render in between.
    ASSERT_OK(filter.applyToCPUImage(destination, {0, 0, 8, 8}, nullptr));
    // M = 1 - A with A = 0.5 - 65.5 / 255 x 0.075 for green; g' = M g / ((1 - M) + (2M - 1) g).
    const float m = 1 - (0.5f - 65.5f / 255 * 0.075f);
    // Here m is about 0.5193, so green goes from -0.2 to about -0.2195; clamping to the gamut
    // would give 0.
    EXPECT_NEAR(KXImageGetPixel(destination, 3, 3).y, m * -0.2f / ((1 - m) + (2 * m - 1) * -0.2f), 1e-4);
}
