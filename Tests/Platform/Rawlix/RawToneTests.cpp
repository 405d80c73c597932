// The tables that the proxy builder makes of the sliders.

#include "Platform/Rawlix/KXRawMath.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"
#include "Platform/Rawlix/KXRawlix.h"
#include "Tests/Support/TestSupport.h"

namespace {

// Checks the tone tables that KXRawProxyBuilder makes from the sliders, and the exported functions
// that hand them out. A builder given sensor info by rawPhoto() stands for a RAW photo, while a
// default one stands for an ordinary photo with a plain gamma curve. forwardTable() runs
// buildTables(), and only after that do the tests read the builder's tone() values.
KXRawProxyBuilder rawPhoto(float baselineExposure = 0)
{
    KXRawProxyBuilder proxy;
    proxy.setSensorInfo({.identity = false, .baselineExposure = baselineExposure});
    return proxy;
}

std::vector<float> forwardTable(KXRawProxyBuilder& proxy, int length = 4096)
{
    // The entries run evenly from black to white inclusive, so entry i stands for the input i /
    // (length - 1).
    std::vector<float> table(length);
    proxy.buildTables(table.data(), length);
    return table;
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
        // The rise has to be strict: two equal neighbours would make different input levels
        // indistinguishable. The fatal check stops at the first bad entry instead of reporting
        // thousands.
        for (size_t index = 1; index < table.size(); ++index)
            ASSERT_GT(table[index], table[index - 1]) << index << " of contrast " << contrast;
    }
    // An ordinary photo's table at the default settings is the working space's gamma alone.
    KXRawProxyBuilder ordinary;
    const std::vector<float> table = forwardTable(ordinary, 256);
    // Entry 128 stands for 128 / 255, about 0.502, and its gamma value is about 0.731.
    for (int index = 0; index < 256; ++index)
        EXPECT_NEAR(table[index], std::pow(index / 255.0f, 1 / 2.2f), 1e-5) << index;
}

TEST(RawTone, ExposureAndTheBaselineScaleTheLight)
{
    KXRawProxyBuilder plain = rawPhoto();
    // The returned table is dropped; the call is made for the tone values that the next line
    // reads.
    forwardTable(plain);
    const float base = plain.tone().exposureBase;

    KXRawProxyBuilder brighter = rawPhoto();
    brighter.processParams().exposure = 1 / KXRawProcessParams::kExposureStops;
    forwardTable(brighter);
    EXPECT_NEAR(brighter.tone().exposureBase, 2 * base, 1e-5 * base) << "one stop doubles the light";

    for (const float baseline : {1.0f, 2.5f, 5.0f}) {
        KXRawProxyBuilder cinema = rawPhoto(baseline);
        forwardTable(cinema);
        // Only a share of the camera's baseline is applied, as stops: the light grows by two to
        // the power of baseline times share. The tolerance is relative because the value grows
        // with the baseline.
        EXPECT_NEAR(cinema.tone().exposureBase, base * std::exp2(baseline * KXRawProxyBuilder::kAppliedBaselineShare),
                    1e-4 * cinema.tone().exposureBase);
    }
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
            // Rounding to the nearest code is off by at most 0.5, so 0.51 rejects a table that
            // truncates.
            EXPECT_NEAR(curve16[index], expected[index] * 65535, 0.51);
            EXPECT_NEAR(curve8[index], expected[index] * 255, 0.51);
        }
    }
    // Depths other than 8, 16 and 32, such as 12, are refused, and so is a table of one entry,
    // which could not hold both black and white.
    EXPECT_EQ(KXRawlixCreateChromaLUT(12, kLevels, kKXRawCurrentProcessVersion, false, curve.data()), kKXErrBadParam);
    EXPECT_EQ(KXRawlixCreateChromaLUT(32, 1, kKXRawCurrentProcessVersion, false, curve.data()), kKXErrBadParam);

    std::vector<uint16_t> conversion(65536);
    ASSERT_OK(KXRawlixCreateChromaConversionLUTU16(kKXRawFirstProcessVersion, kKXRawCurrentProcessVersion,
                                                   int(conversion.size()), conversion.data()));
    // The table has an entry for each 16-bit code, and converting between these versions must
    // change none of them. Steps of 257 sample 256 entries and end exactly on 65535.
    for (size_t index = 0; index < conversion.size(); index += 257)
        EXPECT_EQ(conversion[index], index);
    // Versions are refused on both sides of the known range: 0 as the source here, and one past
    // the current version as the target below.
    EXPECT_EQ(KXRawlixCreateChromaConversionLUTFloat(0, kKXRawCurrentProcessVersion, 16, curve.data()), kKXErrBadParam);
    EXPECT_EQ(KXRawlixCreateChromaConversionLUTFloat(kKXRawCurrentProcessVersion, kKXRawCurrentProcessVersion + 1, 16,
                                                     curve.data()),
              kKXErrBadParam);
}
