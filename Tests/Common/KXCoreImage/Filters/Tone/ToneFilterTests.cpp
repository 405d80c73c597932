/*
 * Runs the tone filters through the shared filter cases with a wide spread of settings, then
 * checks by hand what those cases can't say. Two helpers build the matrices that the colour
 * balance and the channel mixer take as a single parameter. The tests after the list pin down a
 * missing input and the exact exposure curve, for which they set up a filter, ask for its output
 * image and, where there is one, render it and read its pixels back.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterAdjustShadows.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterAdjustmentLayer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhiteChannelMixer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhiteColorResponse.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhitePoints.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterChannelMixer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorBalance.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterCompression.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterContrast.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterDesaturate.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterEncodeSRGB.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterExposure.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterLevels.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterProtectColors.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSaturation.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterShadowsAndHilights.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSplitTone.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterTint.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterWindow.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsColor.h"
#include "Tests/Support/FilterTest.h"

namespace {

// Packs three rows of three settings into the upper left of a 4 by 4 matrix, since the filter
// takes them as one matrix parameter. The fourth row and the fourth column stay 0.
QMatrix4x4 balanceSettings()
{
    // All 16 zeros are written out because a default QMatrix4x4 is the identity, which would leave
    // a 1 in the last corner that the loops below don't reach.
    QMatrix4x4 settings(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // The rows all differ, and the last column has both signs, so that reading a wrong row or
    // dropping a sign changes the result.
    const float rows[3][3] = {{0.1f, 2, 1}, {0.45f, 1.5f, -1}, {0.7f, 3, 0.5f}};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column)
            settings(row, column) = rows[row][column];
    }
    return settings;
}

QMatrix4x4 mixture()
{
    // This constructor takes its values row by row, so the first row is 0.8, 0.3, -0.1, 0.05 and
    // the last is that of the identity. The matrix isn't symmetric: 0.3 in the first row faces 0.1
    // in the second, so a transposed upload to the GPU would give another picture. The negative
    // weights, and a third row whose weights add up to 1.1, can also take a result below 0 or
    // above 1.
    return QMatrix4x4(0.8f, 0.3f, -0.1f, 0.05f, 0.1f, 0.7f, 0.2f, 0, -0.2f, 0.4f, 0.9f, -0.05f, 0, 0, 0, 1);
}

} // namespace

// A case is a filter type, a name, the values that differ from the defaults and the options of the
// run. Several filters come more than once, with the opposite sign, another blend style or fewer
// planes, as one set of values wouldn't reach those choices. The first split tone case sets no
// blend style and so runs the default. Wider tolerances are kept to the cases whose steps magnify
// or resample the picture, so a new case should start without one.
INSTANTIATE_FILTER_TESTS(
    Tone, filterCase<KXCoreFilterExposure>("ExposureUp", {{kKXExposureAmount, 1.5f}}, {.translucent = true}),
    filterCase<KXCoreFilterExposure>("ExposureDownWithoutAlpha", {{kKXExposureAmount, -2.0f}}, {.planes = 3}),
    filterCase<KXCoreFilterExposure>("ExposureOfGray", {{kKXExposureAmount, 0.7f}}, {.planes = 1}),
    filterCase<KXCoreFilterContrast>("Contrast",
                                     {{kKXContrastAmount, 0.4f},
                                      {kKXContrastExposure, 0.5f},
                                      {kKXContrastBlackPoint, 0.3f},
                                      {kKXContrastWhitePoint, -0.2f}},
                                     {.translucent = true}),
    filterCase<KXCoreFilterContrast>("ContrastAloneFlatter", {{kKXContrastAmount, -0.6f}}),
    filterCase<KXCoreFilterSaturation>("Saturation", {{kKXSaturationAmount, 0.6f}}),
    filterCase<KXCoreFilterSaturation>("Desaturation", {{kKXSaturationAmount, -0.7f}}, {.planes = 3}),
    filterCase<KXCoreFilterVibrance>("Vibrance", {{kKXVibranceAmount, 0.8f}}, {.translucent = true}),
    filterCase<KXCoreFilterLevels>("Levels", {{kKXLevelsBlack, 0.1f}, {kKXLevelsMidPt, 0.3f}, {kKXLevelsWhite, 0.9f}}),
    // The fades are steep, and magnify the GPU's rounding of its input.
    filterCase<KXCoreFilterWindow>("Window", {{kKXWindowBlack, 0.3f}, {kKXWindowWhite, 0.7f}}, {.tolerance = 0.01f}),
    filterCase<KXCoreFilterWindow>("WindowOfMask", {{kKXWindowBlack, 0.5f}}, {.planes = 1}),
    filterCase<KXCoreFilterGamma>("Gamma", {{kKXGammaAmount, 1.8f}}, {.translucent = true}),
    filterCase<KXCoreFilterInvert>("Invert", {}, {.translucent = true}),
    filterCase<KXCoreFilterEncodeSRGB>("EncodeSRGB", {}, {.translucent = true}),
    filterCase<KXCoreFilterDesaturate>("Desaturate", {{kKXDesaturateAmount, 0.6f}},
                                       {.inertParams = {kKXDesaturateBlendMode}}),
    filterCase<KXCoreFilterDesaturate>("DesaturateMultiplied",
                                       {{kKXDesaturateAmount, 0.7f},
                                        {kKXDesaturateBlendMode, int(kKXBlendModeMultiply)}},
                                       {.inertParams = {kKXDesaturateBlendMode}}),
    filterCase<KXCoreFilterAdjustShadows>("AdjustShadows",
                                          {{kKXAdjustShadowsContrast, 0.6f}, {kKXAdjustShadowsTonalWidth, 0.7f}}),
    filterCase<KXCoreFilterBlackAndWhitePoints>("WhitesAndBlacks", {{kKXBlackAndWhitePointsWhites, 0.6f},
                                                                    {kKXBlackAndWhitePointsBlacks, -0.4f}}),
    filterCase<KXCoreFilterBlackAndWhiteChannelMixer>("BlackAndWhiteChannelMixer",
                                                      {{kKXBlackAndWhiteChannelMixerFilter, 200}}),
    filterCase<KXCoreFilterBlackAndWhiteColorResponse>("BlackAndWhiteColorResponse",
                                                       {{kKXBlackAndWhiteColorResponseRed, -0.4f},
                                                        {kKXBlackAndWhiteColorResponseYellow, 0.3f},
                                                        {kKXBlackAndWhiteColorResponseGreen, 0.5f},
                                                        {kKXBlackAndWhiteColorResponseAqua, -0.2f},
                                                        {kKXBlackAndWhiteColorResponseBlue, -0.6f},
                                                        {kKXBlackAndWhiteColorResponseMagenta, 0.4f}}),
    filterCase<KXCoreFilterColorBalance>("ColorBalance", {{kKXColorBalanceSettings, balanceSettings()}},
                                         {.inertParams = {kKXColorBalanceRange}}),
    filterCase<KXCoreFilterChannelMixer>("ChannelMixer", {{kKXChannelMixerMixture, mixture()}},
                                         {.translucent = true, .inertParams = {kKXChannelMixerChannel}}),
    filterCase<KXCoreFilterTint>("Tint", {{kKXTintTemperature, 1.5f},
                                          {kKXTintAmount, -1.0f},
                                          {kKXTintVibrance, 0.5f},
                                          {kKXTintSaturation, 0.2f},
                                          {kKXTintSkinProtectionAmount, 0.7f}}),
    filterCase<KXCoreFilterTint>("TintWithoutProtection",
                                 {{kKXTintTemperature, -2.0f}, {kKXTintAmount, 1.0f}, {kKXTintVibrance, -0.5f}}),
    filterCase<KXCoreFilterProtectColors>("ProtectColors",
                                          {{kKXProtectColorsProtectDarks, 0.2f},
                                           {kKXProtectColorsProtectLites, 0.1f},
                                           {kKXProtectColorsProtectSkin, 0.8f}},
                                          {.inputs = 2, .translucent = true}),
    filterCase<KXCoreFilterSplitTone>("SplitToneColor", {{kKXSplitToneBalance, 0.7f}}),
    filterCase<KXCoreFilterSplitTone>("SplitToneOverlay",
                                      {{kKXSplitToneBlendStyle, 6}, {kKXSplitToneHiliteAmount, 0.6f}}),
    filterCase<KXCoreFilterSplitTone>("SplitToneScreen", {{kKXSplitToneBlendStyle, 5}, {kKXSplitToneBalance, 0.2f}}),
    filterCase<KXCoreFilterSplitTone>("SplitToneMultiply", {{kKXSplitToneBlendStyle, 4}}),
    filterCase<KXCoreFilterSplitTone>("SplitToneDarken", {{kKXSplitToneBlendStyle, 3}}),
    filterCase<KXCoreFilterSplitTone>("SplitToneLighten", {{kKXSplitToneBlendStyle, 2}}),
    filterCase<KXCoreFilterSplitTone>("SplitToneNormal", {{kKXSplitToneBlendStyle, 0}}),
    filterCase<KXCoreFilterShadowsAndHilights>("ShadowsUpHighlightsDown",
                                               {{kKXShadowStrength, 0.8f}, {kKXHilightStrength, 0.6f}},
                                               {.translucent = true}),
    filterCase<KXCoreFilterShadowsAndHilights>("ShadowsDown", {{kKXShadowStrength, -0.7f}}),
    // The map is blurred at a quarter of the size, and enlarged again.
    filterCase<KXCoreFilterCompression>("Compression", {{kKXCompressionAmount, 1.2f}}, {.tolerance = 0.01f}),
    filterCase<KXCoreFilterCompression>("CompressionFine",
                                        {{kKXCompressionAmount, 0.6f}, {kKXCompressionQuality, 0.2f}},
                                        {.tolerance = 0.01f}),
    // The detail filter isn't part of the library.
    filterCase<KXCoreFilterAdjustmentLayer>("AdjustmentLayer",
                                            {{kKXAdjustmentLayerContrast, 0.4f},
                                             {kKXAdjustmentLayerWarmth, 0.5f},
                                             {kKXAdjustmentLayerVibrance, 0.3f},
                                             {kKXAdjustmentLayerCompression, 0.8f},
                                             {kKXAdjustmentLayerGlowAmount, 0.5f},
                                             {kKXAdjustmentLayerGlowType, 4}},
                                            {.tolerance = 0.01f, .inertParams = {kKXAdjustmentLayerDetail}}),
    filterCase<KXCoreFilterAdjustmentLayer>("AdjustmentLayerBrightens", {},
                                            {.translucent = true,
                                             .inertParams = {kKXAdjustmentLayerDetail, kKXAdjustmentLayerGlowType}}));

TEST(ShadowsAndHighlights, WithoutAnInputGivesNothingWhateverItsStrengths)
{
    // Its blur map is sized from the input's extent: with none there is nothing to size it from.
    KXCoreFilterShadowsAndHilights filter;
    // Both strengths are off zero, and of opposite signs, so that the filter has work to do in the
    // shadows and in the highlights. At rest it could return early, and the test would say nothing
    // about the blur map.
    filter.setShadowStrength(1);
    filter.setHilightStrength(-0.5f);
    // The output has to be a null image, which a caller must be ready for when it chains this
    // filter.
    EXPECT_FALSE(filter.outputImage());
}

TEST(Exposure, FollowsItsCurveAndKeepsTheHue)
{
    // Samples of 16 bits keep the rounding well below the tolerance of 1e-4 used further down. At
    // 8 bits one step is about 0.004, and the exact values couldn't be checked.
    const KXImagePtr pixels = KXImageMake({0, 0, 2, 1}, 16, 3);
    KXImageSetPixel(pixels, 0, 0, {0.25f, 0.25f, 0.25f, 1});
    // Three different channels, in falling order, are needed to see the hue: a grey pixel has
    // none, and would pass even if each channel went through the curve alone.
    KXImageSetPixel(pixels, 1, 0, {0.6f, 0.3f, 0.2f, 1});
    KXCoreFilterExposure filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    // Before an amount is set, the filter adds no step and hands back the very image that it was
    // given.
    EXPECT_EQ(filter.outputImage().get(), filter.inputImage());

    // One stop up is 2x / (1 + x).
    filter.setAmount(1);
    const KXImagePtr result = renderImage(filter.outputImage(), kOnCPU);
    ASSERT_TRUE(result);
    // By the curve 0.25 becomes 0.5 / 1.25 = 0.4. All channels of this pixel are equal, so one of
    // them is enough.
    EXPECT_NEAR(KXImageGetPixel(result, 0, 0).y, 0.4, 1e-4);
    const _KXVec4F color = KXImageGetPixel(result, 1, 0);
    // The largest channel follows the curve: 1.2 / 1.6 = 0.75.
    EXPECT_NEAR(color.x, 0.75, 1e-4);
    // So does the smallest: 0.4 / 1.2 = 1 / 3.
    EXPECT_NEAR(color.z, 1.0 / 3, 1e-4);
    // The middle channel doesn't follow the curve but keeps its place between the other two, which
    // is what holds the hue. Before, it was (0.3 - 0.2) / (0.6 - 0.2) = 0.25 of the way up, so it
    // should now be near 0.4375. The curve alone would give 0.6 / 1.3, about 0.46, and a ratio of
    // about 0.31, well outside the tolerance.
    EXPECT_NEAR((color.y - color.z) / (color.x - color.z), 0.25, 1e-3);
}
