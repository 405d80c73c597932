/*
 * Checks the grunge filter as a chain and then stage by stage, by setting the other stages to
 * values at which they do nothing. Flat pictures make this possible: the expected colour can be
 * worked out by hand, and a stage that steps aside can be recognised by the filter returning its
 * input object itself. The glow stage is compared with a separately built glow filter, by extent
 * and not by pixels.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterGlow.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterGrunge.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

namespace {

// Fills planes 0 to 3, the last index included. Callers pass the result's get() straight to
// setInputImage and use the filter in later statements, so they rely on the filter keeping its own
// reference to the image.
KXSharedPtrCpp<KXCoreImage> flat(_KXRect bounds, _KXVec4F color)
{
    const KXImagePtr pixels = KXImageMake(bounds, 32, 4);
    KXImageFillColor(pixels, color, 0, 3);
    return KXCoreImage::imageFromKXImage(pixels);
}

} // namespace

INSTANTIATE_FILTER_TESTS(Grunge,
                         filterCase<KXCoreFilterGrunge>("Chain",
                                                        {{kKXGrungeAmount, 0.7f},
                                                         {kKXGrungeBrightness, 0.3f},
                                                         {kKXGrungeSaturation, -0.4f},
                                                         {kKXGrungeDetail, 0.5f},
                                                         {kKXGrungeGlowAmount, 0.6f},
                                                         {kKXGrungeGlowStyle, 3}},
                                                        {.tolerance = 0.01f,
                                                         .outliers = 0.01f,
                                                         // No grain tile is installed: the grain steps aside.
                                                         .inertParams = {kKXGrungeGrainAmount, kKXGrungeGrainSize}}));

using Grunge = RenderTest;

TEST_F(Grunge, ItsOwnPassBendsTheBrightestChannelAndTheSaturation)
{
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterGrunge filter;
        filter.setInputImage(flat({0, 0, 8, 8}, {0.8f, 0.4f, 0.2f, 1}).get());
        // The greyscale multiply is active by default and would change the colours, so it is
        // switched off before the filter's own pass is measured.
        filter.setAmount(0);
        filter.setSaturation(-1);
        KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        // Green and blue are read because they start at 0.4 and 0.2 and must rise to the maximum,
        // 0.8. Red is 0.8 already and would prove nothing.
        EXPECT_NEAR(KXImageGetPixel(result, 2, 2).y, 0.8f, 2e-3) << "saturation -1 is grey at the maximum, " << path;
        EXPECT_NEAR(KXImageGetPixel(result, 2, 2).z, 0.8f, 2e-3) << path;
        // Saturation goes back to 0 so that the next numbers show brightness alone. The same
        // filter is rendered again and must pick up both changes.
        filter.setSaturation(0);
        filter.setBrightness(0.5f);
        result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        // The brightest channel, 0.8, becomes 0.8 / 0.9, about 0.889. Green was half of red, 0.4
        // to 0.8, and must still be half, about 0.444.
        const float v = 0.8f / (0.5f + 0.5f * 0.8f);
        EXPECT_NEAR(KXImageGetPixel(result, 2, 2).x, v, 2e-3) << path;
        EXPECT_NEAR(KXImageGetPixel(result, 2, 2).y, v / 2, 2e-3) << "the ratios stay, " << path;
    }
}

TEST_F(Grunge, HandsOnWhatItsGlowReturns)
{
    KXCoreFilterGrunge filter;
    // The shorter side is 100, so 3 % gives the radius of 3 set on the glow below. The origin is
    // away from zero, so an extent that forgot the offset would not match.
    const _KXRect bounds {10, 20, 200, 100};
    const KXSharedPtrCpp<KXCoreImage> photo = flat(bounds, {0.5f, 0.4f, 0.3f, 1});
    filter.setInputImage(photo.get());
    filter.setAmount(0);
    filter.setGlowAmount(0.8f);
    const KXSharedPtrCpp<KXCoreImage> image = filter.outputImage();
    ASSERT_TRUE(image);
    // The glow's radius is 3 % of the shorter side, and its output is the grunge's, spread and all.
    KXCoreFilterGlow glow;
    glow.setAmount(0.8f);
    glow.setStyle(filter.glowStyle());
    glow.setRadius(3);
    glow.setInputImage(photo.get());
    const KXSharedPtrCpp<KXCoreImage> alone = glow.outputImage();
    ASSERT_TRUE(alone);
    EXPECT_EQ(image->extent(), alone->extent());
}

TEST_F(Grunge, StepsAsideAtItsNeutralValues)
{
    KXCoreFilterGrunge filter;
    filter.setInputImage(flat({0, 0, 8, 8}, {0.5f, 0.4f, 0.3f, 1}).get());
    EXPECT_NE(filter.outputImage().get(), filter.inputImage()) << "the greyscale multiply at its default";
    filter.setAmount(0);
    // The pointers are compared, not the pixels: a neutral filter must return the input image
    // itself and not an equal copy.
    EXPECT_EQ(filter.outputImage().get(), filter.inputImage());
    // Its own pass with nothing to do succeeds, even onto its input's own pixels.
    EXPECT_OK(filter.applyToCPUImage(filter.inputImage()->rootImage(), {0, 0, 8, 8}, nullptr));
}
