/*
 * Checks the colour enhancer from four sides: its table of per-colour hue, saturation, brightness
 * and range entries, its paint modes, its text description and the pixels it produces.
 * One-argument setters and the generic parameter calls address the table entry chosen by the
 * colour index, while two-argument setters name the entry themselves. The table is kept apart from
 * the plain parameters, so resetting, copying and archiving are each tested on it. Pixel checks
 * run on the CPU and the GPU against values worked out by hand.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorEnhancer.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

namespace {

// Writes to entries 0, 3, 5 and 8 by number, so the colour index keeps its value. Entry 0 gets all
// four settings, the others one each, which mixes full and partial entries in one table.
void tuneSomeColors(KXCoreFilterColorEnhancer& filter)
{
    filter.setHue(0, 0.4f);
    filter.setSat(0, 0.5f);
    filter.setBrightness(0, -0.3f);
    filter.setRange(0, 0.5f);
    filter.setHue(5, -0.6f);
    filter.setSat(3, -0.8f);
    filter.setBrightness(8, 0.2f);
}

} // namespace

// The colour index is listed as inert because it only selects which entry the setters address. The
// second case tunes no colour, so skin protection and range have no adjustment to act on and are
// inert as well.
INSTANTIATE_FILTER_TESTS(
    ColorEnhancer,
    filterCase<KXCoreFilterColorEnhancer>("Everything",
                                          {{kKXColorEnhancerTemp, 1.2f},
                                           {kKXColorEnhancerTint, -0.6f},
                                           {kKXColorEnhancerSaturation, 0.3f},
                                           {kKXColorEnhancerVibrance, 0.7f},
                                           {kKXColorEnhancerProtectSkin, true},
                                           {kKXColorEnhancerHilites, 0.3f},
                                           {kKXColorEnhancerShadows, 0.2f},
                                           {kKXColorEnhancerPaintOpacity, 0.4f}},
                                          {.translucent = true, .inertParams = {kKXColorEnhancerColorIndex}},
                                          tuneSomeColors),
    filterCase<KXCoreFilterColorEnhancer>("PaintedInColor",
                                          {{kKXColorEnhancerPaintOpacity, 0.8f},
                                           {kKXColorEnhancerPaintMode, 2},
                                           {kKXColorEnhancerPaintColor, _KXVec3F {0.2f, 0.5f, 0.9f}}},
                                          {.inertParams = {kKXColorEnhancerColorIndex, kKXColorEnhancerProtectSkin,
                                                           kKXColorEnhancerRange}}));

TEST(ColorEnhancerEntries, FollowTheColorIndex)
{
    KXCoreFilterColorEnhancer filter;
    EXPECT_TRUE(filter.isDefault());
    // The index must be set before the generic call, which writes to whichever entry is current.
    filter.setColorIndex(3);
    filter.setParamFloat(kKXColorEnhancerHue, 0.2f);
    EXPECT_EQ(filter.hue(3), 0.2f);
    EXPECT_EQ(filter.hue(), 0.2f);
    EXPECT_EQ(filter.hue(4), 0.0f);
    // The hue went into entry 3 of the table, so the filter's own parameters hold nothing under
    // that key.
    EXPECT_FALSE(filter.hasParam(kKXColorEnhancerHue));
    // The generic call stores the value in the entry as it is given.
    const CFTypePtr one = CFMake(1);
    // Comparing pointers shows that the very same number object is handed back. It is an integer,
    // yet the typed getter still reads it as 1.0.
    filter.setParameter(kKXColorEnhancerSat, one.get());
    EXPECT_EQ(filter.parameter(kKXColorEnhancerSat), one.get());
    EXPECT_EQ(filter.sat(3), 1.0f);

    // An index from an archive that lies outside the table addresses nothing.
    filter.setColorIndex(12);
    // With the index at 12 the write is dropped and the read gives 0, while entry 3 keeps its 0.2
    // from above.
    filter.setHue(0.7f);
    EXPECT_EQ(filter.hue(), 0.0f);
    // A valid index other than 0 makes the reset prove two things: that entry 3 is cleared and
    // that the index itself returns to 0.
    filter.setColorIndex(5);
    ASSERT_OK(filter.resetParameters());
    EXPECT_EQ(filter.hue(3), 0.0f);
    EXPECT_EQ(filter.colorIndex(), 0);
    EXPECT_TRUE(filter.isDefault());
}

TEST(ColorEnhancerEntries, RangeAloneIsNoChangeButNoDefault)
{
    KXCoreFilterColorEnhancer filter;
    filter.setInputImage(makeTestImage({0, 0, 8, 8}).get());
    // Range only modifies other adjustments, so with hue, saturation and brightness at 0 the
    // filter hands back its input object instead of rendering. The value is still stored state,
    // which is why the filter no longer counts as default.
    filter.setRange(4, 0.5f);
    EXPECT_EQ(filter.outputImage().get(), filter.inputImage());
    EXPECT_FALSE(filter.isDefault());
    filter.setProtectSkin(true);
    EXPECT_EQ(filter.outputImage().get(), filter.inputImage());
}

TEST(ColorEnhancerEntries, BelongToEachCopyAndArchive)
{
    KXCoreFilterColorEnhancer filter;
    filter.setSat(2, 0.5f);
    const KXSharedPtrCpp<KXCoreFilter> copy = filter.makeCopy();
    auto* duplicate = dynamic_cast<KXCoreFilterColorEnhancer*>(copy.get());
    ASSERT_TRUE(duplicate);
    // Writing to the copy shows whether the two filters share a table: a shared one would turn the
    // original's 0.5 into -0.5.
    duplicate->setSat(2, -0.5f);
    EXPECT_EQ(filter.sat(2), 0.5f);

    CFMutableDictionaryPtr info;
    ASSERT_OK(filter.createInfo(info));
    // An archive from before the paint controls, with a short colour table.
    info->remove(kKXColorEnhancerPaintMode);
    info->remove(kKXColorEnhancerPaintColor);
    // Replaces the whole table by one entry. Entry 0 then reads 0.25, and entry 8, past the end of
    // the short table, must read 0.
    info->set(kKXColorEnhancerHSB, CFArray::make({CFDictionary::make({{kKXColorEnhancerSat, 0.25f}})}));
    KXCoreFilterColorEnhancer reloaded;
    ASSERT_OK(reloaded.loadInfo(info.get()));
    EXPECT_EQ(reloaded.sat(0), 0.25f);
    EXPECT_EQ(reloaded.sat(8), 0.0f);
    // Keys missing from the archive fall back to defaults: mode 0 and a paint colour whose red is
    // 221 / 255, about 0.867.
    EXPECT_EQ(reloaded.paintMode(), 0);
    EXPECT_NEAR(reloaded.paintColor().x, 221 / 255.0f, 1e-6);
}

TEST(ColorEnhancerEntries, ACopyOfAnArchiveWithAStrayEntryIsSound)
{
    // A damaged archive: its second colour entry is a number, not a dictionary.
    CFMutableDictionaryPtr info;
    ASSERT_OK(KXCoreFilterColorEnhancer().createInfo(info));
    info->set(kKXColorEnhancerHSB, CFArray::make({CFDictionary::make({{kKXColorEnhancerSat, 0.25f}}), 7.0f}));
    KXCoreFilterColorEnhancer loaded;
    ASSERT_OK(loaded.loadInfo(info.get()));
    // Copying has to get past the number at position 1, which cannot be copied as a dictionary.
    const KXSharedPtrCpp<KXCoreFilter> copy = loaded.makeCopy();
    auto* duplicate = dynamic_cast<KXCoreFilterColorEnhancer*>(copy.get());
    ASSERT_TRUE(duplicate);
    EXPECT_EQ(duplicate->sat(0), 0.25f);
    EXPECT_EQ(duplicate->sat(1), 0.0f);
    CFMutableDictionaryPtr archive;
    ASSERT_OK(duplicate->createInfo(archive));
    // Two entries must remain: dropping the stray one would shorten the table and shift whatever
    // followed it.
    EXPECT_EQ(CFArrayGetCount(CFCast<CFArray>(archive->value(kKXColorEnhancerHSB))), 2);
}

TEST(ColorEnhancerModes, ReadOutOfRangeModesAsNormal)
{
    KXCoreFilterColorEnhancer filter;
    // These values lie just outside the modes 0 to 2, one on each side.
    for (const int mode : {3, -1}) {
        filter.setPaintMode(mode);
        EXPECT_EQ(filter.paintMode(), 0) << mode;
    }
    EXPECT_EQ(KXCoreFilterColorEnhancer::paintModeToPaintOpacity(2), 0.5f);
    EXPECT_EQ(KXCoreFilterColorEnhancer::paintModeToBlendMode(1), kKXBlendModeColor);
}

TEST(ColorEnhancerModes, DescribeEachSetParameterOnALineOfItsOwn)
{
    // The expected strings fix the line breaks and the order too. Hilites ends in a newline even
    // when it stands alone, shadows does not, and the last case lists its values in the filter's
    // order, not in the order they were set.
    const struct {
        std::function<void(KXCoreFilterColorEnhancer&)> set;
        const char* text;
    } cases[] = {
        {[](auto&) {}, ""},
        {[](auto& filter) { filter.setShadows(0.5f); }, "shadows: 0.500000"},
        {[](auto& filter) { filter.setHilites(0.5f); }, "hilites: 0.500000\n"},
        {[](auto& filter) {
             filter.setColorIndex(3);
             filter.setHue(0.25f);
             filter.setProtectSkin(true);
             filter.setShadows(-1);
         },
         "hue: 0.250000\nprot. skin: 1\ncolor index: 3\nshadows: -1.000000"},
    };
    for (const auto& [set, text] : cases) {
        KXCoreFilterColorEnhancer filter;
        set(filter);
        EXPECT_EQ(filter.graphvizInfo(), text);
    }
}

using ColorEnhancer = RenderTest;

TEST_F(ColorEnhancer, PurityGraysShadowsAndTuningKeepsGreysGrey)
{
    // The left pixel is a dark red and the right one a neutral grey; each half of the loop looks
    // at the one that matters to it.
    const KXImagePtr pixels = KXImageMake({0, 0, 2, 1}, 32, 4);
    KXImageSetPixel(pixels, 0, 0, {0.45f, 0.2f, 0.1f, 1});
    KXImageSetPixel(pixels, 1, 0, {0.4f, 0.4f, 0.4f, 1});
    // Comes to about 0.263, so the red pixel keeps 2 * 0.263 = 0.527 of its colour: the gap
    // between red and blue shrinks from 0.35 to about 0.184.
    const float luma = 0.299f * 0.45f + 0.587f * 0.2f + 0.114f * 0.1f;
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterColorEnhancer purity;
        purity.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
        purity.setShadows(0.5f);
        const KXImagePtr pure = renderImage(purity.outputImage(), path);
        ASSERT_TRUE(pure);
        // Below luma 0.5 a pixel goes towards grey by 1 - 2 luma, so its channels draw together.
        const _KXVec4F dark = KXImageGetPixel(pure, 0, 0);
        EXPECT_NEAR(dark.x - dark.z, (0.45f - 0.1f) * 2 * luma, 2e-3);

        KXCoreFilterColorEnhancer tuning;
        tuning.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
        // A grey has no hue to turn and no saturation to raise, so all three channels must stay at
        // 0.4 whatever the entries say.
        tuning.setHue(8, 0.5f);
        tuning.setSat(1, 1);
        const KXImagePtr tuned = renderImage(tuning.outputImage(), path);
        ASSERT_TRUE(tuned);
        const _KXVec4F gray = KXImageGetPixel(tuned, 1, 0);
        EXPECT_NEAR(gray.x, 0.4f, 2e-3);
        EXPECT_NEAR(gray.y, 0.4f, 2e-3);
        EXPECT_NEAR(gray.z, 0.4f, 2e-3);
    }
}

TEST(ColorEnhancerAuto, NeutralisesACast)
{
    const KXImagePtr pixels = makeTestPicture({0, 0, 64, 48});
    // Warm the picture, then ask for what undoes it.
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const _KXVec4F c = KXImageGetPixel(pixels, x, y);
            // A grey of 0.5 becomes (0.575, 0.5, 0.4). Red is capped at 1 so that the cast does
            // not push it out of range.
            KXImageSetPixel(pixels, x, y, {std::min(1.0f, c.x * 1.15f), c.y, c.z * 0.8f, c.w});
        }
    }
    CFMutableDictionaryPtr values;
    ASSERT_OK(KXCoreFilterColorEnhancer::createAutoColorValues(pixels, values));
    // Only the sign is checked: a warm cast needs a negative temperature to cool it.
    EXPECT_LT(values->get<float>(kKXColorEnhancerTemp), 0);
}
