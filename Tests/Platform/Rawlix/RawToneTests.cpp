// The tables that the proxy builder makes of the sliders.

#include "Platform/Rawlix/KXRawMath.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"
#include "Platform/Rawlix/KXRawlix.h"
#include "Tests/Support/TestSupport.h"

#include <bit>
#include <limits>
#include <random>

namespace {

KXRawProxyBuilder rawPhoto(float baselineExposure = 0)
{
    KXRawProxyBuilder proxy;
    proxy.setSensorInfo({.identity = false, .baselineExposure = baselineExposure});
    return proxy;
}

std::vector<float> forwardTable(KXRawProxyBuilder& proxy, int length = 4096)
{
    std::vector<float> table(length);
    proxy.buildTables(table.data(), length);
    return table;
}

/// What the colour stage does to the brightest channel of light that exposure took above the knee.
float rolledOff(const KXRawToneSetup& tone, float light)
{
    if (!(tone.highlightBend > 0) || light <= tone.highlightKnee)
        return light;
    const float excess = light - tone.highlightKnee;
    return tone.highlightKnee + excess / (1 + tone.highlightBend * excess);
}

} // namespace

TEST(RawTone, TheForwardTableRisesFromBlackToWhiteForEverySetting)
{
    const struct {
        float exposure, contrast, brightness;
        bool ordinary;
    } cases[] {
        {0, 0, 0, false}, {0.2f, 1, -0.5f, false}, {-0.4f, -1, 1, false}, {0, 0, 0, true}, {0, 0.8f, 0.8f, true}};
    for (const auto& [exposure, contrast, brightness, ordinary] : cases) {
        KXRawProxyBuilder proxy = ordinary ? KXRawProxyBuilder() : rawPhoto();
        proxy.processParams().exposure = exposure;
        proxy.processParams().contrast = contrast;
        proxy.processParams().brightness = brightness;
        const std::vector<float> table = forwardTable(proxy);
        EXPECT_NEAR(table.front(), 0, 1e-6);
        EXPECT_FLOAT_EQ(table.back(), 1);
        for (size_t index = 1; index < table.size(); ++index)
            ASSERT_GT(table[index], table[index - 1]) << index << " of contrast " << contrast;
    }
    // An ordinary photo's table at the default settings is the working space's gamma alone.
    KXRawProxyBuilder ordinary;
    const std::vector<float> table = forwardTable(ordinary, 256);
    for (int index = 0; index < 256; ++index)
        EXPECT_NEAR(table[index], std::pow(index / 255.0f, 1 / 2.2f), 1e-5) << index;
}

TEST(RawTone, ExposureAndTheBaselineScaleTheLightAndOnlyLightAboveWhiteRollsOff)
{
    KXRawProxyBuilder plain = rawPhoto();
    forwardTable(plain);
    const float base = plain.tone().exposureBase;
    EXPECT_FLOAT_EQ(plain.tone().highlightBend, 0) << "nothing reaches beyond white";

    KXRawProxyBuilder brighter = rawPhoto();
    brighter.processParams().exposure = 1 / KXRawProcessParams::kExposureStops;
    forwardTable(brighter);
    EXPECT_NEAR(brighter.tone().exposureBase, 2 * base, 1e-5 * base) << "one stop doubles the light";

    for (const float baseline : {1.0f, 2.5f, 5.0f}) {
        KXRawProxyBuilder cinema = rawPhoto(baseline);
        forwardTable(cinema);
        const KXRawToneSetup& tone = cinema.tone();
        EXPECT_NEAR(tone.exposureBase, base * std::exp2(baseline * KXRawProxyBuilder::kAppliedBaselineShare),
                    1e-4 * tone.exposureBase);
        ASSERT_GT(tone.highlightBend, 0);
        // Midtones keep their light; the light at which the sensor clipped reaches white; the curve is smooth and
        // rising between.
        EXPECT_FLOAT_EQ(rolledOff(tone, 0.18f), 0.18f);
        EXPECT_NEAR(rolledOff(tone, tone.exposureBase), 1, 1e-5) << baseline;
        const float knee = tone.highlightKnee;
        EXPECT_NEAR((rolledOff(tone, knee + 1e-3f) - rolledOff(tone, knee)) / 1e-3f, 1, 0.01) << "no kink at the knee";
        float previous = 0;
        for (float light = 0.01f; light < tone.exposureBase; light *= 1.05f) {
            EXPECT_GT(rolledOff(tone, light), previous);
            previous = rolledOff(tone, light);
        }
    }
}

// The colour stage's roll-off scales every colour by a factor, 1 below the knee; it gives each channel the bits of
// the form that returned such a colour untouched: over the knees and bends of photos, no bend, a negative one, and
// channels at the knee, just past it, zero of both signs, tiny, huge, infinite and not a number (the camera's samples
// give neither of the last two).
TEST(RawTone, TheHighlightRollOffGivesTheBitsOfTheFormThatLeftColoursBelowTheKneeUntouched)
{
    using KXRawMath::Color;
    const auto former = [](Color c, float knee, float bend) {
        const float brightest = KXRawMath::largest(c);
        if (!(bend > 0 && brightest > knee))
            return c;
        const float excess = brightest - knee;
        return c * ((knee + excess / (1 + bend * excess)) / brightest);
    };
    std::vector<std::pair<float, float>> setups {{1, 0}, {0.8f, -1}, {0.8f, 0.5f}};
    for (const float baseline : {0.0f, 1.0f, 2.5f, 5.0f}) {
        KXRawProxyBuilder photo = rawPhoto(baseline);
        forwardTable(photo);
        setups.emplace_back(photo.tone().highlightKnee, photo.tone().highlightBend);
    }
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 random(31);
    std::uniform_real_distribution<float> light(-0.5f, 40);
    int compared = 0;
    for (const auto& [knee, bend] : setups) {
        std::vector<float> values {0,     -0.0f,  1e-30f, -1e-30f, 0.18f, 1,   knee, std::nextafter(knee, inf),
                                   1e30f, -1e30f, inf,    -inf,    nan,   -nan};
        for (int index = 0; index < 40; ++index)
            values.push_back(light(random));
        for (const float r : values) {
            for (const float g : values) {
                for (const float b : {r, g, 0.5f, knee, inf, nan}) {
                    const Color expected = former({r, g, b}, knee, bend);
                    const Color rolled = KXRawMath::rollOffHighlights({r, g, b}, knee, bend);
                    for (const auto& [want, got] :
                         {std::pair {expected.r, rolled.r}, {expected.g, rolled.g}, {expected.b, rolled.b}}) {
                        // Which not-a-number a product of two gives is the compiler's choice of operand order.
                        if (!(std::isnan(want) && std::isnan(got)))
                            ASSERT_EQ(std::bit_cast<uint32_t>(want), std::bit_cast<uint32_t>(got))
                                << r << ", " << g << ", " << b << " knee " << knee << " bend " << bend;
                    }
                    ++compared;
                }
            }
        }
    }
    EXPECT_GT(compared, 20000);
}

TEST(RawTone, TheChromaTablesAreTheForwardCurveAtEveryDepthAndTheConversionsKeepLinearLight)
{
    constexpr int kLevels = 1024;
    std::vector<float> curve(kLevels);
    std::vector<uint16_t> curve16(kLevels);
    std::vector<uint8_t> curve8(kLevels);
    for (const bool isNonRaw : {false, true}) {
        ASSERT_OK(KXRawlixCreateChromaLUT(32, kLevels, kKXRawCurrentProcessVersion, isNonRaw, curve.data()));
        ASSERT_OK(KXRawlixCreateChromaLUT(16, kLevels, kKXRawCurrentProcessVersion, isNonRaw, curve16.data()));
        ASSERT_OK(KXRawlixCreateChromaLUT(8, kLevels, kKXRawCurrentProcessVersion, isNonRaw, curve8.data()));
        KXRawProxyBuilder neutral = isNonRaw ? KXRawProxyBuilder() : rawPhoto();
        const std::vector<float> expected = forwardTable(neutral, kLevels);
        for (int index = 0; index < kLevels; ++index) {
            EXPECT_FLOAT_EQ(curve[index], expected[index]);
            EXPECT_NEAR(curve16[index], expected[index] * 65535, 0.51);
            EXPECT_NEAR(curve8[index], expected[index] * 255, 0.51);
        }
    }
    EXPECT_EQ(KXRawlixCreateChromaLUT(12, kLevels, kKXRawCurrentProcessVersion, false, curve.data()), kKXErrBadParam);
    EXPECT_EQ(KXRawlixCreateChromaLUT(32, 1, kKXRawCurrentProcessVersion, false, curve.data()), kKXErrBadParam);

    std::vector<uint16_t> conversion(65536);
    ASSERT_OK(KXRawlixCreateChromaConversionLUTU16(kKXRawFirstProcessVersion, kKXRawCurrentProcessVersion,
                                                   int(conversion.size()), conversion.data()));
    for (size_t index = 0; index < conversion.size(); index += 257)
        EXPECT_EQ(conversion[index], index);
    EXPECT_EQ(KXRawlixCreateChromaConversionLUTFloat(0, kKXRawCurrentProcessVersion, 16, curve.data()), kKXErrBadParam);
    EXPECT_EQ(KXRawlixCreateChromaConversionLUTFloat(kKXRawCurrentProcessVersion, kKXRawCurrentProcessVersion + 1, 16,
                                                     curve.data()),
              kKXErrBadParam);
}
