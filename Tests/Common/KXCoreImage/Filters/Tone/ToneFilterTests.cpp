#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterExposure.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

INSTANTIATE_FILTER_TESTS(
    Tone, filterCase<KXCoreFilterExposure>("ExposureUp", {{kKXExposureAmount, 1.5f}}, {.translucent = true}),
    filterCase<KXCoreFilterExposure>("ExposureDownWithoutAlpha", {{kKXExposureAmount, -2.0f}}, {.planes = 3}),
    filterCase<KXCoreFilterExposure>("ExposureOfGray", {{kKXExposureAmount, 0.7f}}, {.planes = 1}));

TEST(Exposure, FollowsItsCurveAndKeepsTheHue)
{
    const KXImagePtr pixels = KXImageMake({0, 0, 2, 1}, 16, 3);
    KXImageSetPixel(pixels, 0, 0, {0.25f, 0.25f, 0.25f, 1});
    KXImageSetPixel(pixels, 1, 0, {0.6f, 0.3f, 0.2f, 1});
    KXCoreFilterExposure filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    EXPECT_EQ(filter.outputImage().get(), filter.inputImage());

    // One stop up is 2x / (1 + x).
    filter.setAmount(1);
    const KXImagePtr result = renderImage(filter.outputImage(), kOnCPU);
    ASSERT_TRUE(result);
    EXPECT_NEAR(KXImageGetPixel(result, 0, 0).y, 0.4, 1e-4);
    const _KXVec4F color = KXImageGetPixel(result, 1, 0);
    EXPECT_NEAR(color.x, 0.75, 1e-4);
    EXPECT_NEAR(color.z, 1.0 / 3, 1e-4);
    EXPECT_NEAR((color.y - color.z) / (color.x - color.z), 0.25, 1e-3);
}
