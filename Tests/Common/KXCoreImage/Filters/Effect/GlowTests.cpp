/*
 * Checks the glow filter by rendering it with several parameter sets and by asking it directly
 * which blend mode it will use. The colour test compares both render paths with fixed numbers, the
 * repeat test builds the output twice from one filter, and the mode test draws nothing and reads
 * the blend mode back after changes of style or mode.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterGlow.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

INSTANTIATE_FILTER_TESTS(
    Glow,
    filterCase<KXCoreFilterGlow>("SoftLight", {{kKXGlowAmount, 0.8f}, {kKXGlowRadius, 6}},
                                 {.inertParams = {kKXGlowWarmth, kKXGlowSaturation}}),
    filterCase<KXCoreFilterGlow>("WarmScreen", {{kKXGlowAmount, 0.7f},
                                                {kKXGlowRadius, 4},
                                                {kKXGlowStyle, 3},
                                                {kKXGlowWarmth, 0.6f},
                                                {kKXGlowSaturation, 0.3f}}),
    filterCase<KXCoreFilterGlow>("ReversedOverlay", {{kKXGlowAmount, 1.0f}, {kKXGlowRadius, 30}, {kKXGlowStyle, 5}},
                                 {.tolerance = 0.01f, .inertParams = {kKXGlowWarmth, kKXGlowSaturation}}));

using Glow = RenderTest;

TEST_F(Glow, WarmsMidGreyAsTheCurveSays)
{
    const KXImagePtr pixels = KXImageMake({0, 0, 8, 8}, 32, 4);
    KXImageFillColor(pixels, {0.5f, 0.5f, 0.5f, 1}, 0, 3);
    KXCoreFilterGlow filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    // Style, amount and radius stay at their defaults, so the expected numbers below depend on
    // those defaults too. The input's channels are equal, so red ending above green and green
    // above blue comes from the warmth.
    filter.setWarmth(1);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        const _KXVec4F pixel = KXImageGetPixel(result, 3, 3);
        EXPECT_NEAR(pixel.x, 0.581f, 2e-3);
        EXPECT_NEAR(pixel.y, 0.564f, 2e-3);
        EXPECT_NEAR(pixel.z, 0.502f, 2e-3);
    }
}

TEST_F(Glow, GivesTheSamePictureWhenAskedTwice)
{
    KXCoreFilterGlow filter;
    filter.setInputImage(makeTestImage({0, 0, 32, 24}).get());
    filter.setAmount(0.8f);
    filter.setWarmth(0.4f);
    const KXImagePtr first = renderImage(filter.outputImage(), kOnCPU);
    // No setter runs between the two builds, so a difference here means that the first build left
    // something behind in the filter.
    EXPECT_TRUE(picturesMatch(renderImage(filter.outputImage(), kOnCPU).get(), first));
}

TEST(GlowModes, LetTheModeOverrideTheStyle)
{
    KXCoreFilterGlow filter;
    EXPECT_EQ(filter.blendMode(), kKXBlendModeSoftLight);
    filter.setStyle(5);
    EXPECT_EQ(filter.blendMode(), KXEffectsGetReverseBlendMode(kKXBlendModeOverlay));
    filter.setStyle(2);
    filter.setBlendMode(kKXBlendModeScreen);
    EXPECT_EQ(filter.blendMode(), kKXBlendModeScreen);
    // A style beyond the table, from a damaged archive, is read as a new glow's style rather than past the table.
    KXCoreFilterGlow damaged;
    // The values lie past the upper end, below zero and very far past the end: 1 << 30 is
    // 1073741824, which still fits an int.
    for (const int style : {8, -1, 1 << 30}) {
        damaged.setStyle(style);
        EXPECT_EQ(damaged.blendMode(), kKXBlendModeSoftLight) << style;
    }
}
