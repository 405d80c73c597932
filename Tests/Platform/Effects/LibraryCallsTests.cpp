#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsBlend.h"
#include "Platform/Effects/KXEffectsPortrait.h"
#include "Platform/Effects/KXEffectsTone.h"
#include "Tests/Support/TestPictures.h"

namespace {

constexpr _KXRect kBounds {0, 0, 40, 20};

KXImagePtr filled(float value, int planes = 4, _KXRect bounds = kBounds)
{
    const KXImagePtr image = KXImageMake(bounds, 16, planes);
    EXPECT_OK(KXImageFillColor(image, {value, value, value, 1}, 0, planes - 1));
    return image;
}

} // namespace

// The Bezier mask adds the region between its curves and takes it away again, within 0 and 1, and leaves what lies
// outside the curves' span.
TEST(EffectsLibraryCalls, TheBezierMaskAddsAndRemovesTheRegionBetweenItsCurves)
{
    for (const int planes : {1, 4}) {
        SCOPED_TRACE(planes);
        const KXImagePtr mask = filled(0, planes);
        const auto bezier = [&](int sign) {
            return KXEffectsMaskBezier(mask, kBounds, {5, 10}, {20, 2}, {35, 10}, {20, 18}, 0, 0.5f, sign);
        };
        ASSERT_OK(bezier(1));
        EXPECT_FLOAT_EQ(KXImageGetPixel(mask, 20, 10).x, 1) << "between the curves";
        EXPECT_FLOAT_EQ(KXImageGetPixel(mask, 20, 1).x, 0) << "above the upper curve";
        EXPECT_FLOAT_EQ(KXImageGetPixel(mask, 38, 10).x, 0) << "beyond the right end";
        ASSERT_OK(bezier(1));
        EXPECT_FLOAT_EQ(KXImageGetPixel(mask, 20, 10).x, 1) << "added twice is still 1";
        ASSERT_OK(bezier(-1));
        EXPECT_FLOAT_EQ(KXImageGetPixel(mask, 20, 10).x, 0) << "removed";
        if (planes == 4)
            EXPECT_FLOAT_EQ(KXImageGetPixel(mask, 20, 10).w, 1) << "alpha is kept";
        EXPECT_EQ(bezier(0), kKXErrBadParam);
    }
}

// The median replaces only the channels that differ from it by the threshold or more.
TEST(EffectsLibraryCalls, DustAndScratchTakesTheMedianWhereItDiffersEnough)
{
    const KXImagePtr source = filled(0.5f);
    const KXImagePtr median = filled(0.6f);
    const KXImagePtr out = filled(0);
    ASSERT_OK(KXEffectsDustAndScratchWithMedian(source, out, median, kBounds, 0.05f));
    EXPECT_NEAR(KXImageGetPixel(out, 3, 3).x, 0.6f, 1e-3);
    ASSERT_OK(KXEffectsDustAndScratchWithMedian(source, out, median, kBounds, 0.2f));
    EXPECT_NEAR(KXImageGetPixel(out, 3, 3).x, 0.5f, 1e-3);
    EXPECT_EQ(KXEffectsDustAndScratchWithMedian(source, out, nullptr, kBounds, 0.2f), kKXErrBadParam);
}

// Brightness and contrast change only where the mask reaches; a blend without opacities sums in "Add ".
TEST(EffectsLibraryCalls, BrightnessAndContrastFollowTheMaskAndBlendsAddAtFullOpacity)
{
    const KXImagePtr source = filled(0.3f);
    const KXImagePtr mask = filled(0, 1);
    KXImageFillColor(mask, {1, 1, 1, 1}, 0, 0);
    const KXImagePtr none = filled(0, 1);
    const KXImagePtr out = filled(0);
    ASSERT_OK(KXEffectsBrightnessContrastWithMask(source, out, none, kBounds, 1, 0.5f));
    EXPECT_NEAR(KXImageGetPixel(out, 3, 3).x, 0.3f, 1e-3) << "no mask, no change";
    ASSERT_OK(KXEffectsBrightnessContrastWithMask(source, out, mask, kBounds, 1, 0));
    const float brighter = KXImageGetPixel(out, 3, 3).x;
    EXPECT_GT(brighter, 0.35f);
    ASSERT_OK(KXEffectsBrightnessContrastWithMask(source, out, mask, kBounds, 1, 0.5f));
    EXPECT_NE(KXImageGetPixel(out, 3, 3).x, brighter) << "the contrast changes it further";

    const KXImagePtr quarter = filled(0.25f);
    const KXImagePtr half = filled(0.5f);
    ASSERT_OK(KXEffectsBlendImages(quarter.get(), half.get(), out, kBounds, kKXBlendModeAdd));
    EXPECT_NEAR(KXImageGetPixel(out, 3, 3).x, 0.75f, 1e-3);
}
