/*
 * Renders small synthetic pictures through a group of colour and effect filters and compares
 * single pixels or whole images with worked values. The table of filter cases feeds a shared test
 * macro, while the hand-written tests below it set one parameter at a time and read the result on
 * the CPU and GPU paths. Two further tests call the CPU pass directly and check it against the
 * library's separate tone steps or against itself. The last test walks a table of calls that must
 * return an error code. In most tests the order is to set parameters, give the input, ask for the
 * output image and then render it.
 */
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterAntique.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterBleachBypass.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterCrossProcess.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterCrosshatch.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterDepthLighting.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterDoubleExposure.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFocusFusionStage2.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterGlow.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterHDRLook.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterLensBlurPass1.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterRadialZoomBlur.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterSunshine.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterTexturizer.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterVintage.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterWeather.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsColor.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsTone.h"
#include "Tests/Support/FilterTest.h"
#include "Tests/Support/TestSupport.h"

#include <cmath>
#include <functional>

namespace {

// Float pixels keep a level such as 0.3 from being rounded to an 8-bit step before the filter sees
// it. Planes 0 to 3 are filled, so alpha is 1 and the colour is opaque.
KXSharedPtrCpp<KXCoreImage> grey(_KXRect bounds, float value)
{
    const KXImagePtr pixels = KXImageMake(bounds, 32, 4);
    KXImageFillColor(pixels, {value, value, value, 1}, 0, 3);
    return KXCoreImage::imageFromKXImage(pixels);
}

// Coordinates are the image's own, not offsets from its corner. A render that gives no image reads
// as zero in all four channels, so an expected 0 can't tell a black pixel from a failed render by
// itself; a check of a non-zero value on the same pixel can.
_KXVec4F pixelAt(const KXSharedPtrCpp<KXCoreImage>& image, KXCorePixelJob::RenderMode path, int x, int y)
{
    const KXImagePtr pixels = renderImage(image, path);
    return pixels ? KXImageGetPixel(pixels, x, y) : _KXVec4F {};
}

} // namespace

// Each case names its parameters, then its options, and the inert list changes with the settings.
// BleachBypass lists the tint colour as inert, while BleachBypassEverything sets a tint amount of
// 0.5 and drops that entry. A new case that turns a parameter on has to take what depends on it
// out of the list. The HDR look and sunshine cases also allow a share of outliers, which the
// others leave at the default.
INSTANTIATE_FILTER_TESTS(
    Looks, filterCase<KXCoreFilterCrosshatch>("Crosshatch", {{kKXCrosshatchAmount5, 3.0f}}),
    filterCase<KXCoreFilterCrosshatch>("CrosshatchBlack",
                                       {{kKXCrosshatchUseCustomColors, true}, {kKXCrosshatchAmount1, 1.5f}},
                                       {.translucent = true}),
    filterCase<KXCoreFilterCrossProcess>("CrossProcess", {}, {.translucent = true}),
    filterCase<KXCoreFilterCrossProcess>("CrossProcessToned", {{kKXCrossProcessAmount, 0.6f},
                                                               {kKXCrossProcessBrightness, 0.3f},
                                                               {kKXCrossProcessContrast, -0.4f},
                                                               {kKXCrossProcessSaturation, 0.5f}}),
    filterCase<KXCoreFilterVintage>("Vintage", {},
                                    {.translucent = true, .inertParams = {kKXVintageGrainAmount, kKXVintageGrainSize}}),
    filterCase<KXCoreFilterVintage>("VintageFaded", {{kKXVintageAmount, 0.5f}, {kKXVintageSaturation, -0.7f}},
                                    {.inertParams = {kKXVintageGrainAmount, kKXVintageGrainSize}}),
    filterCase<KXCoreFilterAntique>("Antique",
                                    {{kKXAntiqueGrainAmount, 0.0f},
                                     {kKXAntiqueBrightness, 0.2f},
                                     {kKXAntiqueHaze, 0.15f},
                                     {kKXAntiqueSaturation, -0.3f}},
                                    {.translucent = true, .inertParams = {kKXAntiqueGrainAmount, kKXAntiqueGrainSize}}),
    filterCase<KXCoreFilterBleachBypass>("BleachBypass", {}, {.inertParams = {kKXBleachBypassTintColor}}),
    filterCase<KXCoreFilterBleachBypass>("BleachBypassEverything",
                                         {{kKXBleachBypassContrast, 0.6f},
                                          {kKXBleachBypassBrightness, -0.2f},
                                          {kKXBleachBypassSaturation, 0.3f},
                                          {kKXBleachBypassDetail, 0.4f},
                                          {kKXBleachBypassTintAmount, 0.5f}},
                                         {.tolerance = 0.01f}),
    filterCase<KXCoreFilterHDRLook>("HDRLook", {}, {.tolerance = 0.01f, .outliers = 0.01f}),
    filterCase<KXCoreFilterHDRLook>("HDRLookGlowAndGrunge",
                                    {{kKXHDRLookGlow, 0.6f},
                                     {kKXHDRLookGrunge, 0.5f},
                                     {kKXHDRLookVibrance, 0.4f},
                                     {kKXHDRLookShadows, 0.3f},
                                     {kKXHDRLookClarity, 0.5f}},
                                    {.tolerance = 0.01f, .outliers = 0.01f}),
    filterCase<KXCoreFilterSunshine>("Sunshine", {}, {.tolerance = 0.01f, .outliers = 0.01f}),
    filterCase<KXCoreFilterSunshine>(
        "SunshineWarmFadedGlow",
        {{kKXSunshineWarmth, 0.7f}, {kKXSunshineFade, 0.3f}, {kKXSunshineGlow, 0.5f}, {kKXSunshineSaturation, -0.4f}},
        {.tolerance = 0.01f, .outliers = 0.01f}),
    filterCase<KXCoreFilterCrossProcess>("CrossProcessContrastFirst",
                                         {{kKXCrossProcessContrast, 0.5f}, {kKXCrossProcessBrightness, -0.2f}}));

using Looks = RenderTest;

// A curve set is 768 floats, 256 for each of three channels. Grey 0.5 falls at 0.5 x 255 = 127.5,
// half way between entries 127 and 128, so a lookup that took the nearest entry would be told
// apart from one that interpolates only where the curve is steep; the 4e-3 tolerance is about one
// 8-bit step.
TEST_F(Looks, CrossProcessReadsItsDefaultCurvesBetweenEntries)
{
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterCrossProcess filter;
        filter.setInputImage(grey({0, 0, 4, 4}, 0.5f).get());
        const _KXVec4F p = pixelAt(filter.outputImage(), path, 1, 1);
        EXPECT_NEAR(p.x, 0.568f, 4e-3);
        EXPECT_NEAR(p.y, 0.667f, 4e-3);
        EXPECT_NEAR(p.z, 0.573f, 4e-3);
    }
    KXCoreFilterCrossProcess idle;
    const auto input = grey({0, 0, 4, 4}, 0.5f);
    idle.setInputImage(input.get());
    // With the amount at 0 and the tone settings untouched there is nothing to draw. The filter
    // hands back the very input object, which the pointer comparison proves; an equal copy would
    // fail.
    idle.setAmount(0);
    EXPECT_EQ(idle.outputImage().get(), input.get());
    // 700 isn't three times 256, so the call is refused. The same filter then takes a set of the
    // right length, which shows that a refusal doesn't stop later updates.
    const std::vector<float> wrongLength(700, 0.5f);
    EXPECT_EQ(idle.updateCurves(wrongLength), kKXErrBadParam);
    const std::vector<float> flat(768, 0.25f);
    ASSERT_OK(idle.updateCurves(flat));
    // The new curves were set while the amount was 0, so they show only now. Being flat, they send
    // any input to 0.25, a value far from the 0.568 that the default red curve gives for the same
    // grey.
    idle.setAmount(1);
    EXPECT_NEAR(pixelAt(idle.outputImage(), kOnCPU, 1, 1).x, 0.25f, 1e-4);
}

// A channel above 1 (a photo of floats can hold one) folds to below 0, where the flattening curve has no root: it
// flattens to 1. A square root of a negative there would be no number, and the highlight would come out black.
TEST_F(Looks, CrossProcessFlattensAChannelAboveTheRangeToOne)
{
    // The pixels must be floats, as an integer depth couldn't hold the 1.25 in the red channel.
    const KXImagePtr pixels = KXImageMake({0, 0, 4, 4}, 32, 4);
    KXImageFillColor(pixels, {1.25f, 0.5f, 0.25f, 1}, 0, 3);
    const auto input = KXCoreImage::imageFromKXImage(pixels);
    for (const auto path : {kOnCPU, kOnGPU}) {
        SCOPED_TRACE(path == kOnCPU ? "CPU" : "GPU");
        KXCoreFilterCrossProcess filter;
        filter.setInputImage(input.get());
        // An amount of 0 takes the curves out, so the negative contrast is the only step that
        // changes the pixel.
        filter.setAmount(0);
        filter.setContrast(-0.5f);
        const _KXVec4F p = pixelAt(filter.outputImage(), path, 1, 1);
        // The expected values follow from y² + y/2 = x for a contrast of -0.5. For x = 0.25 the
        // positive root is (√1.25 - 0.5) / 2, about 0.309, and x = 0.5 is its own root, as 0.25 +
        // 0.25 = 0.5. Red folds to 1 - 1.25 = -0.25, where the term under the root is 0.25 - 1 =
        // -0.75, hence the fixed answer of 1.
        EXPECT_NEAR(p.x, 1, 2e-3);
        EXPECT_NEAR(p.y, 0.5f, 2e-3);
        EXPECT_NEAR(p.z, (std::sqrt(1.25f) - 0.5f) / 2, 2e-3);
    }
}

// Saturation is set to 0 so that the curves alone act on the black input. Red stays at 0 while
// blue rises to 52 / 255, about 0.204; the blue check also rules out an empty render, which would
// read 0 in both.
TEST_F(Looks, VintageLiftsTheBluesEndsByDefault)
{
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterVintage filter;
        filter.setInputImage(grey({0, 0, 4, 4}, 0).get());
        filter.setSaturation(0);
        const _KXVec4F black = pixelAt(filter.outputImage(), path, 1, 1);
        EXPECT_NEAR(black.x, 0, 2e-3);
        EXPECT_NEAR(black.z, 52 / 255.0f, 2e-3);
    }
    KXCoreFilterVintage idle;
    const auto input = grey({0, 0, 4, 4}, 0.5f);
    idle.setInputImage(input.get());
    // Both settings go to 0 before the input comes back as the same object, since either of them
    // can change the picture.
    idle.setAmount(0);
    idle.setSaturation(0);
    EXPECT_EQ(idle.outputImage().get(), input.get());
    // One float more than the 768 of a full set is refused, so the length has to match exactly and
    // isn't just a minimum.
    EXPECT_EQ(idle.updateCurves(std::vector<float>(769, 0)), kKXErrBadParam);
}

TEST_F(Looks, AntiqueBrightnessKeepsTheChannelsRatios)
{
    for (const auto& [brightness, expected] : {std::pair {0.5f, 2 / 3.0f}, std::pair {-0.5f, 1 / 3.0f}}) {
        for (const auto path : {kOnCPU, kOnGPU}) {
            KXCoreFilterAntique filter;
            filter.setInputImage(grey({0, 0, 4, 4}, 0.5f).get());
            filter.setGrainAmount(0);
            filter.setShadowAmount(0);
            filter.setHiliteAmount(0);
            filter.setBrightness(brightness);
            EXPECT_NEAR(pixelAt(filter.outputImage(), path, 1, 1).x, expected, 2e-3) << brightness;
        }
    }
}

// Full contrast must leave 0, 0.5 and 1 where they are, as the curve turns about the middle and is
// pinned at both ends. The amount stays at 0 throughout, so the bleaching itself can't move a
// level.
TEST_F(Looks, BleachBypassContrastKeepsTheEndsAndTheMiddle)
{
    KXCoreFilterBleachBypass idle;
    const auto input = grey({0, 0, 4, 4}, 0.5f);
    idle.setInputImage(input.get());
    // This block sets no contrast, so an amount of 0 makes the filter pass its input object
    // through.
    idle.setAmount(0);
    EXPECT_EQ(idle.outputImage().get(), input.get());
    for (const float level : {0.0f, 0.5f, 1.0f}) {
        for (const auto path : {kOnCPU, kOnGPU}) {
            KXCoreFilterBleachBypass filter;
            filter.setInputImage(grey({0, 0, 4, 4}, level).get());
            filter.setAmount(0);
            filter.setContrast(1);
            EXPECT_NEAR(pixelAt(filter.outputImage(), path, 1, 1).x, level, 2e-3);
        }
    }
}

// The pass is drawn whole whatever its progress says: the CPU path doesn't consult it.
TEST(BleachBypassCPU, DrawsThePassWithoutConsultingItsProgress)
{
    // One filter draws twice with the same settings, so the progress argument is the only
    // difference between the two passes.
    KXCoreFilterBleachBypass filter;
    filter.setInputImage(grey({0, 0, 4, 4}, 0.3f).get());
    filter.setContrast(0.5f);
    filter.setBrightness(0.2f);
    filter.setSaturation(-0.4f);
    const auto cancelled = KXProgressCreate();
    // The progress is cancelled before the pass starts. The pass must still return no error and
    // fill the whole rectangle.
    KXProgressSetCancel(cancelled.get());
    const KXImagePtr drawn = KXImageMake({0, 0, 4, 4}, 16, 4);
    const KXImagePtr expected = KXImageMake({0, 0, 4, 4}, 16, 4);
    ASSERT_OK(filter.applyToCPUImage(drawn, {0, 0, 4, 4}, cancelled.get()));
    // A null progress is accepted too, and this pass serves as the reference. The comparison below
    // has a tolerance of 0, so the two images must agree in each pixel.
    ASSERT_OK(filter.applyToCPUImage(expected, {0, 0, 4, 4}, nullptr));
    EXPECT_TRUE(picturesMatch(drawn, expected, 0));
}

// At amount 0 the fade is the only active step, and at full strength it lifts black to 0.5. The
// second half covers a variant whose only difference shown here is its starting amount.
TEST_F(Looks, SunshineFadesBlackToHalfAndStartsIdleInItsVariant)
{
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterSunshine filter;
        filter.setInputImage(grey({0, 0, 4, 4}, 0).get());
        filter.setAmount(0);
        filter.setFade(1);
        EXPECT_NEAR(pixelAt(filter.outputImage(), path, 1, 1).x, 0.5f, 2e-3);
    }
    KXCoreFilterSunshineDefaultNone none;
    const auto input = grey({0, 0, 4, 4}, 0.5f);
    none.setInputImage(input.get());
    // The variant is given no settings, yet returns its input object: its amount starts at 0.
    EXPECT_EQ(none.outputImage().get(), input.get());
    // To archives, logs and copies the variant is a sunshine filter with its amount at 0; the registry still makes the
    // variant under its own name.
    const KXSharedPtrCpp<KXCoreFilter> copy = none.makeCopy();
    // The first cast would also accept a subclass, so the second is needed to show that the copy
    // is the plain filter and not the variant. The copied amount of 0 keeps the copy idle in spite
    // of the changed type.
    EXPECT_TRUE(dynamic_cast<KXCoreFilterSunshine*>(copy.get()));
    EXPECT_FALSE(dynamic_cast<KXCoreFilterSunshineDefaultNone*>(copy.get()));
    EXPECT_EQ(dynamic_cast<KXCoreFilterSunshine*>(copy.get())->amount(), 0);
    EXPECT_EQ(none.attributes()->get<std::string>(kKXFilterClass), "KXCoreFilterSunshine");
    KXSharedPtrCpp<KXCoreFilter> made;
    // Asking the registry by the variant's name must give the variant's own type, although the
    // class name in the attributes above is that of the plain filter.
    ASSERT_OK(KXCoreFilterMgr::sharedInstance()->createFilterWithParams(CFSTR("KXCoreFilterSunshineDefaultNone"),
                                                                        nullptr, made));
    EXPECT_TRUE(dynamic_cast<KXCoreFilterSunshineDefaultNone*>(made.get()));
}

// A black picture must come out with lines and gaps, and a light one with no line at all.
TEST_F(Looks, CrosshatchDrawsLinesInDarkAreasOnly)
{
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterCrosshatch dark;
        dark.setInputImage(grey({0, 0, 200, 200}, 0).get());
        dark.setUseCustomColors(true);
        const KXImagePtr hatched = renderImage(dark.outputImage(), path);
        ASSERT_TRUE(hatched);
        // Row 100 is scanned across its full width and a pixel counts as a line when its red is
        // below 0.5. The lower bound wants more than 20 dark pixels of 200; the upper bound wants
        // at least one light one, so a solid dark fill fails too.
        int lines = 0;
        for (int x = 0; x < 200; ++x)
            lines += KXImageGetPixel(hatched, x, 100).x < 0.5f;
        EXPECT_GT(lines, 20) << "each of the four families crosses the row";
        EXPECT_LT(lines, 200);

        KXCoreFilterCrosshatch light;
        light.setInputImage(grey({0, 0, 50, 50}, 0.9f).get());
        EXPECT_NEAR(pixelAt(light.outputImage(), path, 20, 20).x, 1, 1e-4) << "above every threshold: white";
    }
}

// On an 8-bit photo the cross process's CPU pass, like the kernel, rounds once at the end; the same tone steps run one
// after another round after each and land up to 3 levels off the kernel. The bleach bypass's pass is one call too: the
// library's midtone contrast and then its hue, saturation and brightness land up to 26 levels off the kernel, since
// that brightness isn't the kernel's curve. The vintage's and the antique's two steps stay within a level.
TEST_F(Looks, TheToneStepsAgreeWithTheKernelAtEightBits)
{
    // Eight bits make the rounding visible: an intermediate result stored between two steps would
    // lose up to half a level each time.
    const KXImagePtr pixels = makeTestPicture({0, 0, 96, 64}, {.depth = 8});
    const KXSharedPtrCpp<KXCoreImage> photo = KXCoreImage::imageFromKXImage(pixels.get());
    KXCoreFilterCrossProcess toned;
    toned.setAmount(0.6f);
    toned.setBrightness(0.3f);
    toned.setContrast(-0.4f);
    toned.setSaturation(0.5f);
    KXCoreFilterVintage faded;
    faded.setAmount(0.5f);
    faded.setSaturation(-0.7f);
    KXCoreFilterAntique aged;
    aged.setGrainAmount(0);
    aged.setBrightness(0.4f);
    aged.setHaze(0.3f);
    aged.setSaturation(-0.5f);
    KXCoreFilterBleachBypass bleached;
    // With the amount at 0 the pass consists of contrast, saturation and brightness, the same
    // settings that the library calls at the end of this test run one by one.
    bleached.setAmount(0);
    bleached.setContrast(0.5f);
    bleached.setBrightness(0.3f);
    bleached.setSaturation(0.5f);
    KXImagePtr tonedOnGPU;
    KXImagePtr bleachedOnGPU;
    // The filters are handled through their base class. Each output image is made once and
    // rendered on both paths, so both see the same settings.
    for (KXCoreFilter* filter : std::initializer_list<KXCoreFilter*> {&toned, &faded, &aged, &bleached}) {
        filter->setInputImage(photo.get());
        const KXSharedPtrCpp<KXCoreImage> out = filter->outputImage();
        const KXImagePtr cpu = renderImage(out, kOnCPU);
        const KXImagePtr gpu = renderImage(out, kOnGPU);
        ASSERT_TRUE(cpu && gpu);
        EXPECT_EQ(KXImageGetDepth(cpu), 8);
        EXPECT_TRUE(picturesMatch(cpu, gpu, 2 * kHalfFloatTolerance)) << filter->description();
        // The GPU pictures of these two filters are kept as references for the step-by-step
        // versions below.
        if (filter == &toned)
            tonedOnGPU = gpu;
        if (filter == &bleached)
            bleachedOnGPU = gpu;
    }
    const _KXRect bounds = KXImageGetBounds(pixels);
    const KXImagePtr chained = KXImageMake(bounds, 8, 4);
    // From the second call on, source and destination are the same 8-bit image, so each step
    // starts from values that the step before has already rounded.
    ASSERT_OK(KXEffectsHueSaturationBrightness(pixels, chained, &bounds, 0, 0.5f, 0));
    ASSERT_OK(KXEffectsBrightnessContrast(chained, chained, &bounds, 0.3f, -0.4f));
    ASSERT_OK(KXEffectsApplyCurvesInterleavedWithAmount(chained, chained, &bounds,
                                                        KXCoreFilterCrossProcess::defaultCurves(), 0.6f));
    // This must not match, even with an allowance of 0.01 for outliers. It shows that the
    // tolerance used in the loop is tight enough to notice rounding between the steps; if this
    // began to match, the agreement above would prove much less.
    EXPECT_FALSE(picturesMatch(chained, tonedOnGPU, 2 * kHalfFloatTolerance, 0.01f));

    const KXImagePtr stepped = KXImageMake(bounds, 8, 4);
    // These calls use the settings of the bleach bypass above: contrast 0.5, saturation 0.5 and
    // brightness 0.3, with no change of hue.
    ASSERT_OK(KXEffectsMidtoneContrast(pixels, stepped, &bounds, 0.5f));
    ASSERT_OK(KXEffectsHueSaturationBrightness(stepped, stepped, &bounds, 0, 0.5f, 0.3f));
    EXPECT_FALSE(picturesMatch(stepped, bleachedOnGPU, 2 * kHalfFloatTolerance, 0.01f));
}

// The cross process's CPU pass is the chain of its three tone steps (saturation, then brightness and contrast, then
// the curves mixed in when the amount is above 0 and the lookup image holds them), each skipped at its identity, but
// with nothing rounded in between: where no step rounds, on a photo of floats, the two agree for every setting.
TEST(CrossProcessCPU, ThePassIsTheChainOfTheToneStepsWithoutTheirRounding)
{
    const KXImagePtr pixels = makeTestPicture({0, 0, 48, 32}, {.depth = 32});
    const _KXRect bounds = KXImageGetBounds(pixels);
    const struct {
        float amount, brightness, contrast, saturation;
        // Tells whether the output image is asked for before the pass. That request fills the
        // lookup image with the curves; without it the pass has to skip them even at amount 1, as
        // in the row {1, 0.2, 0, 0, false}, where only the brightness acts.
        bool curvesMade;
    } rows[] = {
        {0.6f, 0.3f, -0.4f, 0.5f, true}, {1, 0, 0, 0, true},     {0, 0, 0.5f, 0, true}, {0, 0.3f, 0.4f, 0, true},
        {0.5f, 0, 0, -0.7f, true},       {1, 0.2f, 0, 0, false}, {0, 0, 0, 0, true},    {0.8f, -0.5f, -1, 1, true},
    };
    for (const auto& row : rows) {
        KXCoreFilterCrossProcess filter;
        filter.setAmount(row.amount);
        filter.setBrightness(row.brightness);
        filter.setContrast(row.contrast);
        filter.setSaturation(row.saturation);
        const KXSharedPtrCpp<KXCoreImage> photo = KXCoreImage::imageFromKXImage(pixels.get());
        filter.setInputImage(photo.get());
        // Called for its side effect alone, so the returned image is dropped.
        if (row.curvesMade)
            filter.outputImage();
        const KXImagePtr pass = KXImageMake(bounds, 32, 4);
        ASSERT_OK(filter.applyToCPUImage(pass.get(), KXRectToKXRectF(bounds), nullptr));

        const KXImagePtr chained = KXImageMake(bounds, 32, 4);
        // Points at the latest result: the photo until a step has run, then the chained image,
        // which later steps update in place. For {0.5, 0, 0, -0.7} the saturation reads the photo,
        // brightness and contrast are skipped, and the curves read the chained image.
        const __KXImage* source = pixels.get();
        if (row.saturation != 0) {
            ASSERT_OK(KXEffectsHueSaturationBrightness(source, chained, &bounds, 0, row.saturation, 0));
            source = chained.get();
        }
        if (row.brightness != 0 || row.contrast != 0) {
            ASSERT_OK(KXEffectsBrightnessContrast(source, chained, &bounds, row.brightness, row.contrast));
            source = chained.get();
        }
        if (row.amount > 0 && row.curvesMade) {
            ASSERT_OK(KXEffectsApplyCurvesInterleavedWithAmount(source, chained, &bounds,
                                                                KXCoreFilterCrossProcess::defaultCurves(), row.amount));
        } else if (source != chained.get()) {
            // Reached when no step has written anything, as in the row of four zeros. Without the
            // copy the chained image would never receive the photo.
            ASSERT_OK(KXEffectsCopyImage(source, chained, &bounds));
        }
        // The steps are the same arithmetic on floats, so only the last digits may differ; 1e-5 is
        // far below the 0.0039 of an 8-bit step.
        EXPECT_LE(maxDifference(pass.get(), chained.get()), 1e-5f) << filter.description();
    }
}

// What the effect filters refuse rather than write or read through a null: sampler settings for an input of their
// own with no sampler to write them into, a CPU pass without the pixels it draws from, a composite of focus without a
// source to take pixels from.
TEST(EffectFilters, RefuseWhatTheyCannotTake)
{
    const KXImagePtr destination = KXImageMake({0, 0, 8, 8}, 16, 4);
    // Each row gives a filter's name, a function that makes a fresh one, a description, the call
    // and the expected code. The destination is valid in the rows that draw, so the code they
    // return comes from the filter's absent input.
    expectRefusals({
        {"CrossProcess", newFilter<KXCoreFilterCrossProcess>, "sampler settings with no sampler",
         [](KXCoreFilter& f) { return f.setSamplerAttributesForIndex(1, nullptr); }, kKXErrBadParam},
        {"CrossProcess", newFilter<KXCoreFilterCrossProcess>, "an image without its input",
         [](KXCoreFilter& f) {
             // The capture has to exist before the image is requested, or the event would be
             // logged unseen.
             const LogCapture log;
             if (f.outputImage())
                 return kKXNoError;
             // An image pointer can't carry an error code, so the log stands in for it: a null
             // image with the event maps to the expected code, and a null image without it maps to
             // another code and fails. The trailing space keeps a longer number such as 10260 from
             // matching.
             return log.text().find("Event 1026 ") != std::string::npos ? kKXErrNoObject : kKXErrGeneric;
         },
         kKXErrNoObject},
        {"DepthLighting", newFilter<KXCoreFilterDepthLighting>, "sampler settings with no sampler",
         [](KXCoreFilter& f) { return f.setSamplerAttributesForIndex(1, nullptr); }, kKXErrBadParam},
        {"RadialZoomBlur", newFilter<KXCoreFilterRadialZoomBlur>, "sampler settings with no sampler",
         [](KXCoreFilter& f) { return f.setSamplerAttributesForIndex(1, nullptr); }, kKXErrBadParam},
        {"Sunshine", newFilter<KXCoreFilterSunshine>, "sampler settings with no sampler",
         [](KXCoreFilter& f) { return f.setSamplerAttributesForIndex(1, nullptr); }, kKXErrBadParam},
        {"Vintage", newFilter<KXCoreFilterVintage>, "sampler settings with no sampler",
         [](KXCoreFilter& f) { return f.setSamplerAttributesForIndex(1, nullptr); }, kKXErrBadParam},
        {"LensBlurPass1", newFilter<KXCoreFilterLensBlurPass1>, "sampler settings with no sampler",
         [](KXCoreFilter& f) { return f.setSamplerAttributesForIndex(1, nullptr); }, kKXErrBadParam},
        // An input that the filter leaves to the engine's settings reads no sampler, so none is no refusal.
        {"DepthLighting", newFilter<KXCoreFilterDepthLighting>, "no sampler for an input it leaves alone",
         [](KXCoreFilter& f) { return f.setSamplerAttributesForIndex(2, nullptr); }, kKXNoError},
        {"LensBlurPass1", newFilter<KXCoreFilterLensBlurPass1>, "no sampler for an input it leaves alone",
         [](KXCoreFilter& f) { return f.setSamplerAttributesForIndex(3, nullptr); }, kKXNoError},
        {"Texturizer", newFilter<KXCoreFilterTexturizer>, "sampler settings with no sampler",
         [](KXCoreFilter& f) { return f.setSamplerAttributesForIndex(1, nullptr); }, kKXErrBadParam},
        {"Weather", newFilter<KXCoreFilterWeather>, "sampler settings with no sampler",
         [](KXCoreFilter& f) { return f.setSamplerAttributesForIndex(1, nullptr); }, kKXErrBadParam},
        {"DoubleExposure", newFilter<KXCoreFilterDoubleExposure>, "sampler settings with no sampler",
         [](KXCoreFilter& f) { return f.setSamplerAttributesForIndex(1, nullptr); }, kKXErrBadParam},
        {"Crosshatch", newFilter<KXCoreFilterCrosshatch>, "a CPU pass without its photo's pixels",
         [&](KXCoreFilter& f) {
             return f.applyToCPUImage(destination.get(), {0, 0, 8, 8}, nullptr);
         },
         kKXErrNoObject},
        {"Glow", newFilter<KXCoreFilterGlow>, "a CPU pass without its photo's pixels",
         [&](KXCoreFilter& f) {
             return f.applyToCPUImage(destination.get(), {0, 0, 8, 8}, nullptr);
         },
         kKXErrGeneric},
        {"FocusFusionStage2", newFilter<KXCoreFilterFocusFusionStage2>, "a composite of no sources",
         [&](KXCoreFilter& f) {
             // The three CPU passes in this table report a lack of sources with different codes,
             // so callers can't test for one shared value.
             return f.applyToCPUImage(destination.get(), {0, 0, 8, 8}, nullptr);
         },
         kKXErrUnexpected},
    });
}
