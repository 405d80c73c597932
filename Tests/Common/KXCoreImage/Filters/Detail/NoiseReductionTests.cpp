/*
 * Recomputes the noise reduction outside the filter and compares the result with what both render
 * paths draw. The filter mixes its input with three helper images, the luma blur, the colour blur
 * and the edges, which are read back from input indices 1 to 3 once an output has been asked for.
 * A second test follows the life of those helpers: kept while input and scale stay the same, made
 * again when the scale changes. It ends with the settings that hand the input straight back.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterNoiseReduction.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsColorMath.h"
#include "Tests/Support/FilterTest.h"

INSTANTIATE_FILTER_TESTS(NoiseReduction, filterCase<KXCoreFilterNoiseReduction>("Defaults", {}, {.translucent = true}),
                         filterCase<KXCoreFilterNoiseReduction>("Strong", {{kKXNoiseReductionLumaAmount, 0.8f},
                                                                           {kKXNoiseReductionDetailAmount, 0.2f},
                                                                           {kKXNoiseReductionColorAmount, 0.5f}}),
                         filterCase<KXCoreFilterNoiseReduction>("Edges", {{kKXNoiseReductionShowEdgesOnly, true}},
                                                                {.inertParams = {kKXNoiseReductionLumaAmount,
                                                                                 kKXNoiseReductionColorAmount,
                                                                                 kKXNoiseReductionShowLumaOnly}}),
                         filterCase<KXCoreFilterNoiseReduction>("Luma", {{kKXNoiseReductionShowLumaOnly, true}},
                                                                {.inertParams = {kKXNoiseReductionColorAmount}}));

namespace {

/// A grey ramp with colour noise on it and a step, so that both the blurs and the edges have work.
KXImagePtr makeNoisy(_KXRect bounds)
{
    const KXImagePtr pixels = KXImageMake(bounds, 32, 4);
    for (int y = bounds.y; y < bounds.y + bounds.height; ++y) {
        for (int x = bounds.x; x < bounds.x + bounds.width; ++x) {
            // The remainder runs from 0 to 6 for coordinates from 0 up, so the noise lies between
            // -0.09 and 0.09; x = 1, y = 0 gives 37 % 7 - 3 = -1, or -0.03. Negative coordinates
            // would give negative remainders and a wider range.
            const float noise = 0.03f * float((x * 37 + y * 61) % 7 - 3);
            // The step is placed by x itself, so it falls in the middle for bounds that start at
            // 0: at column 32 of 64.
            const float base = x < bounds.width / 2 ? 0.3f : 0.65f;
            // Red and green move in opposite directions, which puts the noise into chroma as well
            // as luma. Alpha is 0.5 so that an opaque result shows the filter's own work.
            KXImageSetPixel(pixels, x, y, {base + noise, base - noise, base + 0.5f * noise, 0.5f});
        }
    }
    return pixels;
}

} // namespace

using NoiseReduction = RenderTest;

TEST_F(NoiseReduction, MixesLumaAndChromaTowardsTheirBlursIntoAnOpaquePicture)
{
    const _KXRect bounds {0, 0, 64, 48};
    const KXImagePtr pixels = makeNoisy(bounds);
    KXCoreFilterNoiseReduction filter;
    filter.setLumaAmount(0.7f);
    filter.setColorAmount(0.9f);
    filter.setDetailAmount(0.3f);
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    // Has to come before the helpers are read, because asking for the output is what builds them.
    const KXSharedPtrCpp<KXCoreImage> output = filter.outputImage();
    ASSERT_TRUE(output);
    KXImagePtr helpers[3];
    for (int index = 1; index <= 3; ++index) {
        // The helpers are rendered on the CPU for both comparisons, so the GPU result is also
        // measured against CPU blurs.
        helpers[index - 1] = renderImage(KXRetain(filter.inputImageAtIndex(index)), kOnCPU, KXRectToKXRectF(bounds));
        ASSERT_TRUE(helpers[index - 1]);
    }
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(output, path, KXRectToKXRectF(bounds));
        ASSERT_TRUE(result);
        double worst = 0;
        for (int y = 0; y < bounds.height; ++y) {
            for (int x = 0; x < bounds.width; ++x) {
                const _KXVec4F p = KXImageGetPixel(pixels, x, y);
                const _KXVec4F luma = KXImageGetPixel(helpers[0], x, y);
                const _KXVec4F color = KXImageGetPixel(helpers[1], x, y);
                const _KXVec4F sobel = KXImageGetPixel(helpers[2], x, y);
                // The strongest channel of the edge image decides, scaled by the detail amount
                // 0.3: a value of 2 gives 2 x 0.3 x 0.25 = 0.15.
                const float edge = std::clamp(std::max({sobel.x, sobel.y, sobel.z}) * 0.3f * 0.25f, 0.0f, 1.0f);
                const glm::vec3 ycc = KXColorMath::RGBtoYCbCr({p.x, p.y, p.z});
                // Edges hold back the luma blur only: an edge of 0.15 lowers its share from 0.7 to
                // 0.595, while chroma takes 0.9 of its blur everywhere.
                const float l = 0.7f * (1 - edge);
                const float lumaY = ycc.x * (1 - l) + KXColorMath::RGBtoYCbCr({luma.x, luma.y, luma.z}).x * l;
                const glm::vec3 blurred = KXColorMath::RGBtoYCbCr({color.x, color.y, color.z});
                const glm::vec3 expected = glm::clamp(
                    KXColorMath::YCbCrtoRGB({lumaY, ycc.y * 0.1f + blurred.y * 0.9f, ycc.z * 0.1f + blurred.z * 0.9f}),
                    0.0f, 1.0f);
                const _KXVec4F got = KXImageGetPixel(result, x, y);
                worst = std::max({worst, double(std::abs(got.x - expected.r)), double(std::abs(got.y - expected.g)),
                                  double(std::abs(got.z - expected.b))});
                EXPECT_EQ(got.w, 1.0f) << x << " " << y;
            }
        }
        // The largest error over all pixels is judged once per path, with a looser limit for the
        // GPU.
        EXPECT_LT(worst, path == kOnCPU ? 1e-5 : 8e-3) << (path == kOnCPU ? "CPU" : "GPU");
    }
}

TEST_F(NoiseReduction, KeepsItsHelpersForOneInputAndScaleOnly)
{
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 48, 32});
    KXCoreFilterNoiseReduction filter;
    filter.setInputImage(input.get());
    ASSERT_TRUE(filter.outputImage());
    const KXCoreImage* blurred = filter.inputImageAtIndex(1);
    ASSERT_TRUE(filter.outputImage());
    // The same address means the second request reused the helper.
    EXPECT_EQ(filter.inputImageAtIndex(1), blurred);
    // A preview at half size blurs half as far, so the helpers are made again.
    filter.setScaleFactor(0.5f);
    ASSERT_TRUE(filter.outputImage());
    EXPECT_NE(filter.inputImageAtIndex(1), blurred);
    // Blurs kept from the full size would smooth the preview twice as far as a filter made at half size does.
    KXCoreFilterNoiseReduction fresh;
    fresh.setScaleFactor(0.5f);
    fresh.setInputImage(input.get());
    const KXImagePtr kept = renderImage(filter.outputImage(), kOnCPU);
    const KXImagePtr made = renderImage(fresh.outputImage(), kOnCPU);
    ASSERT_TRUE(kept && made);
    EXPECT_TRUE(picturesMatch(kept, made, 1e-4f));

    KXCoreFilterNoiseReduction identity;
    identity.setLumaAmount(0);
    identity.setColorAmount(0);
    // Detail only scales down the luma share, so with both amounts at 0 it has nothing to act on
    // and the filter still counts as doing nothing.
    identity.setDetailAmount(1);
    identity.setInputImage(input.get());
    EXPECT_EQ(identity.outputImage().get(), input.get());
}
