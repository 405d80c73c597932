#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterDepthLighting.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

namespace {

void useSecondAsDepth(KXCoreFilterDepthLighting& filter)
{
    filter.setDepthMaskImage(filter.inputImageAtIndex(1));
}

KXSharedPtrCpp<KXCoreImage> flat(_KXRect bounds, float value, int planes = 4)
{
    const KXImagePtr pixels = KXImageMake(bounds, 32, planes);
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
        EXPECT_NEAR(KXImageGetPixel(result, 3, 3).y, 0.375f, 2e-3);
        // A second output starts again from the mask as it was set, rather than blurring the first one's blur.
        const KXImagePtr depth = makeTestPicture({0, 0, 8, 8}, {.planes = 1});
        near.setDepthMaskImage(KXCoreImage::imageFromKXImage(depth).get());
        near.setTransition(0.02f);
        const KXImagePtr first = renderImage(near.outputImage(), path);
        const KXImagePtr second = renderImage(near.outputImage(), path);
        EXPECT_TRUE(picturesMatch(first.get(), second));
        near.setVisualizeDepth(true);
        near.setTransition(0);
        near.setDepthMaskImage(white.get());
        result = renderImage(near.outputImage(), path);
        EXPECT_NEAR(KXImageGetPixel(result, 3, 3).x, 1, 2e-3) << "the depth, shown on both paths";
    }
}
