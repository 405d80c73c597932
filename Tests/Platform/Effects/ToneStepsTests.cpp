#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsTone.h"
#include "Tests/Support/TestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>

// The tone enhancer's luma steps in one pass give, pixel for pixel, what the steps give run one after the other
// through the destination, for 16-bit destinations with and without alpha and float ones (where a step's result is
// stored, and where it is kept whole), with each step asked for alone and all together, over a rectangle that reaches
// past the source.
TEST(EffectsTone, LumaStepsInOnePassAreTheStepsOneAfterAnother)
{
    struct Row {
        const char* name;
        KXEffectsToneLumaSteps steps;
    };
    const std::array<float, 4> black {0.08f, 0, 0, 0};
    const std::array<float, 4> white {0.9f, 1, 1, 1};
    const Row rows[] {
        {"no step", {}},
        {"points", {.points = true, .black = black, .white = white}},
        {"exposure", {.exposure = true, .exposureFactor = 1.6245f}},
        {"brightness and contrast", {.brightnessContrast = true, .brightness = 0.3f, .contrast = -0.45f}},
        {"all",
         {.points = true,
          .black = black,
          .white = white,
          .exposure = true,
          .exposureFactor = 0.7f,
          .brightnessContrast = true,
          .brightness = -0.2f,
          .contrast = 0.6f}},
    };
    for (const auto& [depth, planes] : {std::pair {16, 4}, std::pair {16, 3}, std::pair {32, 4}}) {
        std::mt19937 random(11);
        std::uniform_real_distribution<float> unit(depth == 32 ? -0.2f : 0.0f, depth == 32 ? 1.2f : 1.0f);
        const KXImagePtr source = KXImageMake({2, 3, 61, 9}, depth, 4);
        for (int y = 3; y < 12; ++y)
            for (int x = 2; x < 63; ++x)
                KXImageSetPixel(source, x, y, {unit(random), unit(random), unit(random), unit(random)});
        const _KXRect rect {0, 0, 66, 14};
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << depth << " bits, " << planes << " planes, " << row.name);
            const KXEffectsToneLumaSteps& steps = row.steps;
            const KXImagePtr expected = KXImageMake(rect, depth, planes);
            ASSERT_OK(KXEffectsConvertImageMode(source, expected, &rect, kKXEffectsImageModeToLumaChromaHue));
            if (steps.points)
                ASSERT_OK(KXEffectsBlackAndWhitePointsApply(expected, expected, &rect, steps.black, steps.white));
            if (steps.exposure)
                ASSERT_OK(KXEffectsExposureLuma(expected, expected, &rect, steps.exposureFactor));
            if (steps.brightnessContrast)
                ASSERT_OK(KXEffectsBrightnessMidtoneContrastLuma(expected, expected, &rect, steps.brightness,
                                                                 steps.contrast));
            ASSERT_OK(KXEffectsConvertImageMode(expected, expected, &rect, kKXEffectsImageModeFromLumaChromaHue));

            const KXImagePtr actual = KXImageMake(rect, depth, planes);
            ASSERT_OK(KXEffectsToneOnLuma(source, actual, &rect, steps));
            int differing = 0;
            for (int y = rect.y; y < rect.bottom(); ++y)
                for (int x = rect.x; x < rect.right(); ++x) {
                    const _KXVec4F a = KXImageGetPixel(actual, x, y);
                    const _KXVec4F e = KXImageGetPixel(expected, x, y);
                    differing += std::bit_cast<std::array<uint32_t, 4>>(a) != std::bit_cast<std::array<uint32_t, 4>>(e);
                }
            EXPECT_EQ(differing, 0);
        }
    }
}
