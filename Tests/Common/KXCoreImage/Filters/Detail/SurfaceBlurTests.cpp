#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSurfaceBlur.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

INSTANTIATE_FILTER_TESTS(
    SurfaceBlur,
    filterCase<KXCoreFilterSurfaceBlur>("Color", {{kKXSurfaceBlurRadius, 6}, {kKXSurfaceBlurThreshold, 0.2f}},
                                        {.translucent = true}),
    filterCase<KXCoreFilterSurfaceBlurGray>("GrayReduced",
                                            {{kKXSurfaceBlurRadius, 8},
                                             {kKXSurfaceBlurQuality, 0.25f},
                                             {kKXSurfaceBlurAmount, 0.7f},
                                             {kKXSurfaceBlurGrayScaleMode, 1}},
                                            {.tolerance = 0.01f}),
    filterCase<KXCoreFilterSurfaceBlur2PassGray>("TwoPasses",
                                                 {{kKXSurfaceBlurRadius, 9}, {kKXSurfaceBlurThreshold, 0.3f}},
                                                 {.inertParams = {kKXSurfaceBlurQuality}}),
    filterCase<KXCoreFilterSurfaceBlur2PassGray>("TwoPassesReduced",
                                                 {{kKXSurfaceBlurRadius, 12},
                                                  {kKXSurfaceBlurQuality, 0.25f},
                                                  {kKXSurfaceBlurThreshold, 0.125f},
                                                  {kKXSurfaceBlurGrayScaleMode, 1}},
                                                 {.tolerance = 0.01f}));

using SurfaceBlur = RenderTest;

TEST_F(SurfaceBlur, SmoothsFlatAreasAndKeepsEdges)
{
    // Two flat halves with a little noise, apart by far more than the threshold.
    const KXImagePtr pixels = KXImageMake({0, 0, 40, 20}, 32, 4);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            const float noise = ((x * 7 + y * 13) % 5 - 2) * 0.004f;
            const float v = (x < 20 ? 0.2f : 0.8f) + noise;
            KXImageSetPixel(pixels, x, y, {v, v, v, 1});
        }
    }
    KXCoreFilterSurfaceBlur filter;
    filter.setRadius(6);
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path, {0, 0, 40, 20});
        ASSERT_TRUE(result);
        EXPECT_NEAR(KXImageGetPixel(result, 18, 10).x, 0.2f, 0.006f) << "the edge stays";
        EXPECT_NEAR(KXImageGetPixel(result, 21, 10).x, 0.8f, 0.006f);
        float spread = 0;
        for (int x = 4; x < 16; ++x)
            spread = std::max(spread, std::abs(KXImageGetPixel(result, x, 10).x - 0.2f));
        EXPECT_LT(spread, 0.004f) << "the noise is smoothed";
    }
}

TEST(SurfaceBlurIdentity, PassesTheInputWithoutARadiusAmountOrThreshold)
{
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 16, 16});
    KXCoreFilterSurfaceBlur filter;
    filter.setInputImage(input.get());
    filter.setThreshold(0);
    EXPECT_EQ(filter.outputImage().get(), input.get());
    filter.setThreshold(0.1f);
    filter.setQuality(0);
    EXPECT_EQ(filter.quality(), 0.01f);
    EXPECT_EQ(filter.scaledRadius(), 0);
    EXPECT_EQ(filter.outputImage().get(), input.get());
}
