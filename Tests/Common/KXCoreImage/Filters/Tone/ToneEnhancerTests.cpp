/*
 * Checks the tone filter's curves, its luma adjustment and its automatic values. Curves are handed
 * over as blocks of floats that a helper samples from a function, and they act on each channel,
 * while exposure moves luma and leaves the differences between channels alone. Small float
 * pictures with known pixels let the results be worked out by hand, and they are rendered on both
 * the CPU and the GPU.
 */
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterToneEnhancer.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

#include <functional>
#include <vector>

namespace {

// Builds 256 entries of three floats, with the channels of one level side by side: level i of a
// channel is at 3 * i + channel. The block is 768 floats, or 3072 bytes.
CFDataPtr curveData(const std::function<float(float level, int channel)>& curve)
{
    std::vector<float> table;
    for (int i = 0; i < 256; ++i) {
        for (int channel = 0; channel < 3; ++channel)
            table.push_back(curve(float(i) / 255, channel));
    }
    return CFData::make(table.data(), CFIndex(table.size() * sizeof(float)));
}

void setCurves(KXCoreFilterToneEnhancer& filter)
{
    // Channel 2 is darkened while the other two are brightened, so that a lookup which mixes up
    // the channels changes the picture.
    filter.setCurves1(curveData([](float x, int channel) { return channel == 2 ? x * x : std::sqrt(x); }).get());
}

} // namespace

// Detail and clarity need filters that the library lacks. Next to white, fitting luma and chroma together turns the
// rounding of a pass into more, in a pixel or two.
INSTANTIATE_FILTER_TESTS(
    ToneEnhancer,
    filterCase<KXCoreFilterToneEnhancer>(
        "Everything",
        {{kKXToneEnhancerBlacks, 0.2f},
         {kKXToneEnhancerWhites, 0.3f},
         {kKXToneEnhancerExposure, 0.5f},
         {kKXToneEnhancerBrightness, 0.2f},
         {kKXToneEnhancerContrast, 0.3f},
         {kKXToneEnhancerShadows, 0.4f},
         {kKXToneEnhancerHilites, 0.2f},
         {kKXToneEnhancerCompression, 0.5f},
         {kKXToneEnhancerNoise, -0.3f}},
        {.tolerance = 0.01f, .outliers = 0.001f, .inertParams = {kKXToneEnhancerDetail, kKXToneEnhancerClarity}},
        setCurves),
    filterCase<KXCoreFilterToneEnhancer>(
        "LumaOnly", {{kKXToneEnhancerExposure, -0.8f}},
        {.translucent = true, .inertParams = {kKXToneEnhancerDetail, kKXToneEnhancerClarity, kKXToneEnhancerNoise}}));

using ToneEnhancer = RenderTest;

TEST_F(ToneEnhancer, AppliesItsCurvesEntryByEntry)
{
    const KXImagePtr pixels = KXImageMake({0, 0, 3, 1}, 32, 4);
    KXImageSetPixel(pixels, 0, 0, {0.25f, 0.5f, 0.75f, 1});
    KXImageSetPixel(pixels, 1, 0, {1, 0, 0.1f, 0.5f});
    KXImageSetPixel(pixels, 2, 0, {0.3f, 0.3f, 0.3f, 1});
    KXCoreFilterToneEnhancer filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    // With no curve and no setting there is nothing to do, and the output is the input image
    // itself.
    EXPECT_EQ(filter.outputImage().get(), filter.inputImage());

    // Two curves compose: the second inverts what the first squares.
    filter.setCurves1(curveData([](float x, int) { return x * x; }).get());
    // The order shows in the result: 0.25 is squared to 0.0625 and inverted to 0.9375, where
    // inverting first would give 0.75 squared, 0.5625.
    filter.setCurves2(curveData([](float x, int) { return 1 - x; }).get());
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        const _KXVec4F first = KXImageGetPixel(result, 0, 0);
        EXPECT_NEAR(first.x, 1 - 0.0625f, 3e-3);
        EXPECT_NEAR(first.y, 0.75f, 3e-3);
        EXPECT_NEAR(first.z, 1 - 0.5625f, 3e-3);
        // Alpha stays out of the curves. Taken through both, 0.5 would become 0.75.
        EXPECT_NEAR(KXImageGetPixel(result, 1, 0).w, 0.5f, 2e-3);
    }

    // Entry i is the level for i / 255 on the GPU too, where a step of the curve lies between two entries.
    const KXImagePtr grey = KXImageMake({0, 0, 2, 1}, 32, 4);
    KXImageSetPixel(grey, 0, 0, {64.0f / 255, 64.0f / 255, 64.0f / 255, 1});
    KXImageSetPixel(grey, 1, 0, {63.0f / 255, 63.0f / 255, 63.0f / 255, 1});
    KXCoreFilterToneEnhancer step;
    step.setInputImage(KXCoreImage::imageFromKXImage(grey).get());
    // The step falls halfway between entries 63 and 64, which hold 0 and 1. A lookup that is half
    // an entry off would blend them to about 0.5, far outside the tolerance.
    step.setCurves1(curveData([](float x, int) { return x >= 63.5f / 255 ? 1.0f : 0.0f; }).get());
    for (const auto path : {kOnCPU, kOnGPU}) {
        SCOPED_TRACE(path == kOnCPU ? "on the CPU" : "on the GPU");
        const KXImagePtr result = renderImage(step.outputImage(), path);
        ASSERT_TRUE(result);
        EXPECT_NEAR(KXImageGetPixel(result, 0, 0).y, 1, 0.02f);
        EXPECT_NEAR(KXImageGetPixel(result, 1, 0).y, 0, 0.02f);
    }

    // A block too short for a table is no curve.
    KXCoreFilterToneEnhancer shortBlock;
    shortBlock.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    // Three floats are 12 bytes, one entry out of the 256 that a table needs.
    const float three[] {0.5f, 0.5f, 0.5f};
    shortBlock.setCurves1(CFData::make(three, sizeof(three)).get());
    EXPECT_EQ(shortBlock.outputImage().get(), shortBlock.inputImage());
}

TEST_F(ToneEnhancer, MovesLumaAndKeepsHue)
{
    const KXImagePtr pixels = KXImageMake({0, 0, 1, 1}, 32, 4);
    KXImageSetPixel(pixels, 0, 0, {0.4f, 0.2f, 0.1f, 1});
    KXCoreFilterToneEnhancer filter;
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    filter.setExposure(1);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path);
        ASSERT_TRUE(result);
        const _KXVec4F pixel = KXImageGetPixel(result, 0, 0);
        const float luma = 0.3f * 0.4f + 0.59f * 0.2f + 0.11f * 0.1f;
        // The luma is 0.12 + 0.118 + 0.011 = 0.249, and one stop up takes it to 0.498 / 1.249,
        // about 0.399.
        EXPECT_NEAR(0.3f * pixel.x + 0.59f * pixel.y + 0.11f * pixel.z, 2 * luma / (1 + luma), 3e-3);
        EXPECT_NEAR(pixel.x - pixel.z, 0.3f, 3e-3) << "the chroma stays";
    }
}

TEST(ToneEnhancerAuto, BringsTheLevelsOfAFlatPictureApart)
{
    const KXImagePtr pixels = makeTestPicture({0, 0, 64, 48});
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            const _KXVec4F c = KXImageGetPixel(pixels, x, y);
            // Squeezes the levels so that 0 becomes 0.3 and 1 becomes 0.7, which leaves room at
            // both ends for the automatic values to win back.
            KXImageSetPixel(pixels, x, y, {0.3f + 0.4f * c.x, 0.3f + 0.4f * c.y, 0.3f + 0.4f * c.z, 1});
        }
    }
    CFMutableDictionaryPtr values;
    ASSERT_OK(KXCoreFilterToneEnhancer::createAutoToneValues(pixels, values));
    EXPECT_LT(values->get<float>(kKXToneEnhancerBlacks), 0) << "the black point rises";
    EXPECT_GT(values->get<float>(kKXToneEnhancerWhites), 0) << "the white point falls";
    // The fallback of 1 makes a missing key fail: the brightness has to be in the dictionary, and
    // be 0.
    EXPECT_EQ(values->get<float>(kKXToneEnhancerBrightness, 1), 0);

    KXCoreFilterToneEnhancer filter;
    // The dictionary holds only the blacks, yet the filter must still have its noise parameter
    // after the load.
    ASSERT_OK(filter.loadInfo(CFDictionary::make({{kKXToneEnhancerBlacks, 0.1f}}).get()));
    EXPECT_TRUE(filter.hasParam(kKXToneEnhancerNoise));
}
