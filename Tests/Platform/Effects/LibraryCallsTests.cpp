#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsBlend.h"
#include "Platform/Effects/KXEffectsBlur.h"
#include "Platform/Effects/KXEffectsColorMath.h"
#include "Platform/Effects/KXEffectsGeometry.h"
#include "Platform/Effects/KXEffectsPortrait.h"
#include "Platform/Effects/KXEffectsTone.h"
#include "Tests/Support/TestPictures.h"

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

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
            return KXEffectsMaskBezier(mask, &kBounds, {5, 10}, {20, 2}, {35, 10}, {20, 18}, 0, 0.5f, sign);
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
    ASSERT_OK(KXEffectsDustAndScratchWithMedian(source, out, median, &kBounds, 0.05f));
    EXPECT_NEAR(KXImageGetPixel(out, 3, 3).x, 0.6f, 1e-3);
    ASSERT_OK(KXEffectsDustAndScratchWithMedian(source, out, median, &kBounds, 0.2f));
    EXPECT_NEAR(KXImageGetPixel(out, 3, 3).x, 0.5f, 1e-3);
    EXPECT_EQ(KXEffectsDustAndScratchWithMedian(source, out, nullptr, &kBounds, 0.2f), kKXErrBadParam);
}

// Brightness and contrast change only where the mask reaches; a blend without opacities sums in "Add ".
TEST(EffectsLibraryCalls, BrightnessAndContrastFollowTheMaskAndBlendsAddAtFullOpacity)
{
    const KXImagePtr source = filled(0.3f);
    const KXImagePtr mask = filled(0, 1);
    KXImageFillColor(mask, {1, 1, 1, 1}, 0, 0);
    const KXImagePtr none = filled(0, 1);
    const KXImagePtr out = filled(0);
    ASSERT_OK(KXEffectsBrightnessContrastWithMask(source, out, none, &kBounds, 1, 0.5f));
    EXPECT_NEAR(KXImageGetPixel(out, 3, 3).x, 0.3f, 1e-3) << "no mask, no change";
    ASSERT_OK(KXEffectsBrightnessContrastWithMask(source, out, mask, &kBounds, 1, 0));
    const float brighter = KXImageGetPixel(out, 3, 3).x;
    EXPECT_GT(brighter, 0.35f);
    ASSERT_OK(KXEffectsBrightnessContrastWithMask(source, out, mask, &kBounds, 1, 0.5f));
    EXPECT_NE(KXImageGetPixel(out, 3, 3).x, brighter) << "the contrast changes it further";

    const KXImagePtr quarter = filled(0.25f);
    const KXImagePtr half = filled(0.5f);
    ASSERT_OK(KXEffectsBlendImages(quarter.get(), half.get(), out, &kBounds, kKXBlendModeAdd));
    EXPECT_NEAR(KXImageGetPixel(out, 3, 3).x, 0.75f, 1e-3);
}

// The tone enhancer's luma steps: into luma, chroma and hue and back, and exposure, brightness and contrast on the
// first channel alone, as the colour maths makes them.
TEST(EffectsLibraryCalls, TheLumaStepsWorkOnTheFirstChannelOfTheLumaChromaHueMode)
{
    const KXImagePtr source = KXImageMake(kBounds, 16, 4);
    ASSERT_OK(KXImageFillColor(source, {0.6f, 0.3f, 0.2f, 0.5f}, 0, 3));
    const glm::vec3 lch = KXColorMath::RGBtoLumaChromaHue({0.6f, 0.3f, 0.2f});
    const KXImagePtr out = KXImageMake(kBounds, 16, 4);
    ASSERT_OK(KXEffectsConvertImageMode(source, out, &kBounds, kKXEffectsImageModeToLumaChromaHue));
    const _KXVec4F converted = KXImageGetPixel(out, 5, 5);
    EXPECT_NEAR(converted.x, lch.x, 1e-4);
    EXPECT_NEAR(converted.y, lch.y, 1e-4);
    EXPECT_NEAR(converted.z, lch.z, 1e-4);
    EXPECT_NEAR(converted.w, 0.5f, 1e-4) << "alpha is kept";

    ASSERT_OK(KXEffectsExposureLuma(out, out, &kBounds, 1.5f));
    const float exposed = KXColorMath::Exposure(converted.x, 1.5f);
    EXPECT_NEAR(KXImageGetPixel(out, 5, 5).x, exposed, 1e-4);
    EXPECT_NEAR(KXImageGetPixel(out, 5, 5).y, converted.y, 1e-4) << "chroma is kept";
    ASSERT_OK(KXEffectsBrightnessMidtoneContrastLuma(out, out, &kBounds, 0.2f, 0.3f));
    const float toned = KXColorMath::MidtoneContrast(KXColorMath::Brightness4(exposed, 0.2f), 0.3f);
    EXPECT_NEAR(KXImageGetPixel(out, 5, 5).x, toned, 1e-4);
    EXPECT_NEAR(KXImageGetPixel(out, 5, 5).z, converted.z, 1e-4) << "hue is kept";

    ASSERT_OK(KXEffectsConvertImageMode(out, out, &kBounds, kKXEffectsImageModeFromLumaChromaHue));
    const glm::vec3 back = KXColorMath::LumaChromaHuetoRGB({toned, lch.y, lch.z});
    EXPECT_NEAR(KXImageGetPixel(out, 5, 5).x, back.r, 2e-4);
    EXPECT_NEAR(KXImageGetPixel(out, 5, 5).y, back.g, 2e-4);
    EXPECT_NEAR(KXImageGetPixel(out, 5, 5).z, back.b, 2e-4);
    EXPECT_EQ(KXEffectsConvertImageMode(source, out, &kBounds, 12), kKXErrBadParam);

    // A grey brighter than white, as a float picture holds after a strong exposure, has no chroma to lower: it comes
    // back white, not as a colour of no number.
    EXPECT_EQ(KXColorMath::LumaChromaHuetoRGB({1.5f, 0, 0.25f}), glm::vec3(1));
    const KXImagePtr bright = KXImageMake(kBounds, 32, 4);
    ASSERT_OK(KXImageFillColor(bright, {1.5f, 0, 0.25f, 1}, 0, 3));
    ASSERT_OK(KXEffectsConvertImageMode(bright, bright, &kBounds, kKXEffectsImageModeFromLumaChromaHue));
    EXPECT_EQ(KXImageGetPixel(bright, 5, 5).x, 1.0f);
    EXPECT_EQ(KXImageGetPixel(bright, 5, 5).z, 1.0f);

    float factor = 0;
    ASSERT_OK(KXEffectsBrightnessAltToExposure(1, &factor));
    EXPECT_FLOAT_EQ(factor, 2) << "a stop brighter is twice the light";
    EXPECT_EQ(KXEffectsBrightnessAltToExposure(1, nullptr), kKXErrBadParam);
}

// The bulk distort samples where its callback sends each run of pixels, as the per-pixel distort does, and repeats the
// edge beyond the source.
TEST(EffectsLibraryCalls, TheBulkDistortSamplesWhereItsCallbackSendsEachRun)
{
    const KXImagePtr source = makeTestPicture(kBounds);
    // Mirrored, squeezed and shifted beyond the right edge.
    const KXImagePtr bulk = KXImageMake(kBounds, 16, 4);
    ASSERT_OK(KXEffectsDistortImageBulkDistortReplicatingEdges(
        source, bulk, &kBounds,
        [](int count, _KXPointF* positions, void*) {
            for (int i = 0; i < count; ++i)
                positions[i] = {40 - positions[i].x + 6.3f, 20 - positions[i].y * 0.7f};
        },
        nullptr));
    const KXImagePtr single = KXImageMake(kBounds, 16, 4);
    ASSERT_OK(KXEffectsDistortImage(
        source, single, &kBounds,
        [](_KXPointF p, const void*) {
            return _KXPointF {40 - p.x + 6.3f, 20 - p.y * 0.7f};
        },
        nullptr));
    EXPECT_TRUE(picturesMatch(bulk, single));
    EXPECT_GT(maxDifference(bulk, source), 0.1f);
    // The right edge repeats where the mapping leaves the source.
    const _KXVec4F edge = KXImageGetPixel(bulk, 0, 10);
    EXPECT_EQ(edge.x, KXImageGetPixel(bulk, 1, 10).x);
}

// Brightness keeps the channels' ratios; a positive haze mixes towards white and a negative one saturates instead, as
// the sky's texture takes its haze.
TEST(EffectsLibraryCalls, BrightnessHazeSaturationSaturatesForANegativeHaze)
{
    struct Case {
        float brightness, haze, saturation;
        _KXVec3F expected;
    };
    for (const Case& c : {
             Case {0, 0, 0, {0.6f, 0.3f, 0.2f}},
             Case {0.5f, 0, 0, {0.75f, 0.375f, 0.25f}},
             Case {0, 0.5f, 0, {0.8f, 0.65f, 0.6f}},
             Case {0, -0.5f, 0, {0.6f, 0.15f, 0}},
             Case {0, 0, -1, {0.6f, 0.6f, 0.6f}},
             Case {0.5f, 0.2f, 0.5f, {0.8f, 0.35f, 0.2f}},
         }) {
        SCOPED_TRACE(testing::Message() << c.brightness << ", " << c.haze << ", " << c.saturation);
        const KXImagePtr image = KXImageMake(kBounds, 16, 4);
        ASSERT_OK(KXImageFillColor(image, {0.6f, 0.3f, 0.2f, 0.5f}, 0, 3));
        ASSERT_OK(KXEffectsBrightnessHazeSaturation(image, image, &kBounds, c.brightness, c.haze, c.saturation));
        const _KXVec4F p = KXImageGetPixel(image, 7, 5);
        EXPECT_NEAR(p.x, c.expected.x, 1e-4);
        EXPECT_NEAR(p.y, c.expected.y, 1e-4);
        EXPECT_NEAR(p.z, c.expected.z, 1e-4);
        EXPECT_NEAR(p.w, 0.5f, 1e-4) << "alpha is kept";
    }
}

// The two passes of the grey surface blur: without pairs (radius 1) the first writes the luma and the second mixes the
// first's grey into the image's luma by the amount, keeping the image's alpha; they take 3 or 4 planes only.
TEST(EffectsLibraryCalls, TheGraySurfaceBlurPassesWriteTheLumaAndRefuseOtherLayouts)
{
    const glm::vec3 luma(0.299f, 0.587f, 0.114f);
    const KXImagePtr red = KXImageMake(kBounds, 16, 4);
    ASSERT_OK(KXImageFillColor(red, {1, 0, 0, 0.5f}, 0, 3));
    const KXImagePtr first = KXImageMake(kBounds, 16, 4);
    ASSERT_OK(KXEffectsSurfaceBlurGrayFirstPass(red, first, &kBounds, 1, 0.5f, luma));
    EXPECT_NEAR(KXImageGetPixel(first, 7, 7).y, 0.299f, 1e-4);
    EXPECT_NEAR(KXImageGetPixel(first, 7, 7).w, 0.5f, 1e-4);

    const KXImagePtr image = filled(0.6f);
    const KXImagePtr second = KXImageMake(kBounds, 16, 4);
    ASSERT_OK(KXEffectsSurfaceBlurGraySecondPass(image, first, second, &kBounds, 1, 0.5f, 0.25f, luma));
    EXPECT_NEAR(KXImageGetPixel(second, 7, 7).x, 0.25f * 0.299f + 0.75f * 0.6f, 1e-4);

    const KXImagePtr twoPlanes = KXImageMake(kBounds, 16, 2);
    EXPECT_EQ(KXEffectsSurfaceBlurGrayFirstPass(twoPlanes, first, &kBounds, 2, 0.5f, luma), kKXErrBadFormat);
    EXPECT_EQ(KXEffectsSurfaceBlurGraySecondPass(twoPlanes, first, second, &kBounds, 2, 0.5f, 1, luma),
              kKXErrBadFormat);
}

// The grey surface blur's passes divide by the tolerance and read every image they are given: a tolerance of 0 or
// less (whose weights would be NaN), a missing image or a layout other than 3 or 4 planes is refused, and the
// destination is left as it was.
TEST(EffectsLibraryCalls, TheGraySurfaceBlurPassesRefuseWhatTheyCannotTake)
{
    const glm::vec3 luma(0.299f, 0.587f, 0.114f);
    const KXImagePtr image = filled(0.6f);
    const KXImagePtr twoPlanes = KXImageMake(kBounds, 16, 2);
    const struct {
        const char* name;
        const __KXImage* image;
        const __KXImage* firstPass;
        bool withDestination;
        float tolerance;
        int expected;
    } cases[] {
        {"a tolerance of 0", image.get(), image.get(), true, 0, kKXErrBadParam},
        {"a negative tolerance", image.get(), image.get(), true, -0.5f, kKXErrBadParam},
        {"no image", nullptr, image.get(), true, 0.5f, kKXErrBadParam},
        {"no first pass", image.get(), nullptr, true, 0.5f, kKXErrBadParam},
        {"no destination", image.get(), image.get(), false, 0.5f, kKXErrBadParam},
        {"two planes", twoPlanes.get(), image.get(), true, 0.5f, kKXErrBadFormat},
    };
    for (const bool second : {false, true}) {
        for (const auto& row : cases) {
            if (!second && row.firstPass == nullptr)
                continue;
            SCOPED_TRACE(testing::Message() << (second ? "second pass, " : "first pass, ") << row.name);
            const KXImagePtr destination = filled(0.25f);
            __KXImage* out = row.withDestination ? destination.get() : nullptr;
            const int status = second
                                 ? KXEffectsSurfaceBlurGraySecondPass(row.image, row.firstPass, out, &kBounds, 3,
                                                                      row.tolerance, 0.5f, luma)
                                 : KXEffectsSurfaceBlurGrayFirstPass(row.image, out, &kBounds, 3, row.tolerance, luma);
            EXPECT_EQ(status, row.expected);
            EXPECT_NEAR(KXImageGetPixel(destination, 7, 7).x, 0.25f, 1e-4);
        }
    }
}

// The surface blur with an offset makes each pixel from the source around the place that far from it; with a scale,
// its pixels are the GPU's values divided by it, and the blur weighs their differences as the GPU's: a picture a
// 32nd as bright blurs at scale 32 into the 32nd of the picture that the plain blur gives.
TEST(EffectsLibraryCalls, TheSurfaceBlurWithAnOffsetReadsTheSourceThatFarAway)
{
    const KXImagePtr source = KXImageMake(kBounds, 16, 4);
    for (int y = 0; y < kBounds.height; ++y) {
        for (int x = 0; x < kBounds.width; ++x) {
            const float v = (x < 17 ? 0.2f : 0.7f) + float((x * 7 + y * 3) % 5) * 0.02f;
            KXImageSetPixel(source, x, y, {v, v * 0.5f, 1 - v, 1});
        }
    }
    const KXImagePtr plain = KXImageMake(kBounds, 16, 4);
    ASSERT_OK(KXEffectsSurfaceBlur(source, plain, &kBounds, 5, 0.2f, 0.9f));
    const _KXRect inside {4, 3, 30, 12};
    const KXImagePtr moved = KXImageMake(kBounds, 16, 4);
    ASSERT_OK(KXEffectsSurfaceBlurWithOffsetAndScale(source, moved, &inside, 5, 0.2f, 0.9f, KXPointMake(3, 2), 1));
    for (int y = inside.y; y < inside.bottom(); ++y) {
        for (int x = inside.x; x < inside.right(); ++x) {
            const _KXVec4F got = KXImageGetPixel(moved, x, y);
            const _KXVec4F want = KXImageGetPixel(plain, x + 3, y + 2);
            ASSERT_EQ(got.x, want.x) << x << ", " << y;
            ASSERT_EQ(got.z, want.z) << x << ", " << y;
        }
    }

    const KXImagePtr bright = KXImageMake(kBounds, 32, 4);
    const KXImagePtr dim = KXImageMake(kBounds, 32, 4);
    for (int y = 0; y < kBounds.height; ++y) {
        for (int x = 0; x < kBounds.width; ++x) {
            const _KXVec4F pixel = KXImageGetPixel(source, x, y);
            KXImageSetPixel(bright, x, y, pixel);
            KXImageSetPixel(dim, x, y, {pixel.x / 32, pixel.y / 32, pixel.z / 32, 1});
        }
    }
    const KXImagePtr brightBlurred = KXImageMake(kBounds, 32, 4);
    const KXImagePtr dimBlurred = KXImageMake(kBounds, 32, 4);
    ASSERT_OK(KXEffectsSurfaceBlur(bright, brightBlurred, &kBounds, 5, 0.2f, 0.9f));
    ASSERT_OK(KXEffectsSurfaceBlurWithOffsetAndScale(dim, dimBlurred, &kBounds, 5, 0.2f, 0.9f, {0, 0}, 32));
    for (int y = 0; y < kBounds.height; ++y) {
        for (int x = 0; x < kBounds.width; ++x) {
            const _KXVec4F got = KXImageGetPixel(dimBlurred, x, y);
            const _KXVec4F want = KXImageGetPixel(brightBlurred, x, y);
            ASSERT_NEAR(got.x * 32, want.x, 1e-5f) << x << ", " << y;
            ASSERT_NEAR(got.z * 32, want.z, 1e-5f) << x << ", " << y;
        }
    }
}

// Shadows and highlights raise each colour and its complement to the power 2.5: to the float as the colour maths does
// it, for the value of every 16-bit sample, for the floats just beside those, out of range and not a number, at once
// in each channel.
TEST(EffectsLibraryCalls, ShadowsAndHighlightsRaiseEveryValueAsTheColourMathsDoes)
{
    using KXColorMath::SafePow;
    std::vector<_KXVec4F> colors;
    for (int sample = 0; sample <= 65535; ++sample) {
        const float x = KXSampleToFloat(uint16_t(sample));
        colors.push_back({x, std::nextafter(x, 2.0f), std::nextafter(x, -1.0f), 1});
    }
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    colors.push_back({-0.0f, 1.5f, -0.25f, 0.5f});
    colors.push_back({nan, kInfinity, -kInfinity, 1});
    colors.push_back({KXSampleToFloat(uint8_t(77)), KXSampleToFloat(uint8_t(200)), 0.3f, 1});
    const int count = int(colors.size());
    const _KXRect bounds {3, 2, count, 1};
    const KXImagePtr source = KXImageMake(bounds, 32, 4);
    const KXImagePtr blurred = KXImageMake(bounds, 32, 4);
    const KXImagePtr result = KXImageMake(bounds, 32, 4);
    for (int i = 0; i < count; ++i) {
        KXImageSetPixel(source, bounds.x + i, bounds.y, colors[size_t(i)]);
        const float g = float(i % 17) / 16;
        KXImageSetPixel(blurred, bounds.x + i, bounds.y, {g, g, g, 1});
    }
    const float shadows = 0.3f;
    const float highlights = -0.45f;
    ASSERT_OK(KXEffectsShadowsAndHilitesWithBlurred(source, result, blurred, &bounds, shadows, highlights));
    const auto same = [](float a, float b) {
        return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b) || (std::isnan(a) && std::isnan(b));
    };
    for (int i = 0; i < count; ++i) {
        const glm::vec3 x(colors[size_t(i)].x, colors[size_t(i)].y, colors[size_t(i)].z);
        const float g = float(i % 17) / 16;
        const float h = -highlights * g * g * g;
        const float s = shadows * (1 - g) * (1 - g) * (1 - g);
        const glm::vec3 high(SafePow(x.r, 2.5f), SafePow(x.g, 2.5f), SafePow(x.b, 2.5f));
        const glm::vec3 low = 1.0f - glm::vec3(SafePow(1 - x.r, 2.5f), SafePow(1 - x.g, 2.5f), SafePow(1 - x.b, 2.5f));
        const glm::vec3 expected = glm::clamp(low * s + high * h + x * (1 - s - h), 0.0f, 1.0f);
        const _KXVec4F got = KXImageGetPixel(result, bounds.x + i, bounds.y);
        ASSERT_TRUE(same(got.x, expected.r) && same(got.y, expected.g) && same(got.z, expected.b)
                    && same(got.w, colors[size_t(i)].w))
            << "pixel " << i << " (" << x.r << ", " << x.g << ", " << x.b << "): (" << got.x << ", " << got.y << ", "
            << got.z << ") against (" << expected.r << ", " << expected.g << ", " << expected.b << ")";
    }
}
