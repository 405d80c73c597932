/*
 * Tests the surface blur, which averages a pixel with its surroundings but gives less weight to
 * what differs from it, so noise goes and edges stay. Flat halves with noise show that behaviour,
 * and a slow reference written out in double precision checks the exact numbers on both paths.
 * Further tests cover settings that return the input itself, a reduced radius asked for twice, and
 * the chain of two filters behind the two-pass variant.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSurfaceBlur.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

#include <array>

INSTANTIATE_FILTER_TESTS(
    SurfaceBlur,
    filterCase<KXCoreFilterSurfaceBlur>("Color", {{kKXSurfaceBlurRadius, 6}, {kKXSurfaceBlurThreshold, 0.2f}},
                                        {.translucent = true}),
    filterCase<KXCoreFilterSurfaceBlurGray>("GrayReduced",
                                            {{kKXSurfaceBlurRadius, 8},
                                             {kKXSurfaceBlurQuality, 0.25f},
                                             {kKXSurfaceBlurAmount, 0.7f},
                                             {kKXSurfaceBlurGrayScaleMode, 1}},
                                            {.tolerance = 0.01f}),
    filterCase<KXCoreFilterSurfaceBlur2PassGray>("TwoPasses",
                                                 {{kKXSurfaceBlurRadius, 9}, {kKXSurfaceBlurThreshold, 0.3f}},
                                                 {.inertParams = {kKXSurfaceBlurQuality}}),
    filterCase<KXCoreFilterSurfaceBlur2PassGray>("TwoPassesReduced",
                                                 {{kKXSurfaceBlurRadius, 12},
                                                  {kKXSurfaceBlurQuality, 0.25f},
                                                  {kKXSurfaceBlurThreshold, 0.125f},
                                                  {kKXSurfaceBlurGrayScaleMode, 1}},
                                                 {.tolerance = 0.01f}));

using SurfaceBlur = RenderTest;

TEST_F(SurfaceBlur, SmoothsFlatAreasAndKeepsEdges)
{
    // Two flat halves with a little noise, apart by far more than the threshold.
    const KXImagePtr pixels = KXImageMake({0, 0, 40, 20}, 32, 4);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 40; ++x) {
            // The remainder less 2 runs from -2 to 2, so the noise stays within 0.008 of the flat
            // value.
            const float noise = ((x * 7 + y * 13) % 5 - 2) * 0.004f;
            const float v = (x < 20 ? 0.2f : 0.8f) + noise;
            KXImageSetPixel(pixels, x, y, {v, v, v, 1});
        }
    }
    KXCoreFilterSurfaceBlur filter;
    filter.setRadius(6);
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path, {0, 0, 40, 20});
        ASSERT_TRUE(result);
        // With radius 6 the window of column 18 reaches across the edge at column 20 to column 24.
        // Had the 0.8 half counted there, the result would have left 0.2 by far more than 0.006.
        EXPECT_NEAR(KXImageGetPixel(result, 18, 10).x, 0.2f, 0.006f) << "the edge stays";
        EXPECT_NEAR(KXImageGetPixel(result, 21, 10).x, 0.8f, 0.006f);
        float spread = 0;
        for (int x = 4; x < 16; ++x)
            spread = std::max(spread, std::abs(KXImageGetPixel(result, x, 10).x - 0.2f));
        // Untreated, row 10 strays by up to 0.008 in these columns, so the blur must at least
        // halve the noise.
        EXPECT_LT(spread, 0.004f) << "the noise is smoothed";
    }
}

TEST(SurfaceBlurIdentity, PassesTheInputWithoutARadiusAmountOrThreshold)
{
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 16, 16});
    KXCoreFilterSurfaceBlur filter;
    filter.setInputImage(input.get());
    filter.setThreshold(0);
    EXPECT_EQ(filter.outputImage().get(), input.get());
    // Restored above 0, so that only the radius can make the next output an identity.
    filter.setThreshold(0.1f);
    filter.setQuality(0);
    // A quality of 0 is raised to 0.01, which shrinks the default radius to 0 pixels, and a blur
    // without a radius returns its input.
    EXPECT_EQ(filter.quality(), 0.01f);
    EXPECT_EQ(filter.scaledRadius(), 0);
    EXPECT_EQ(filter.outputImage().get(), input.get());
}

namespace {

/// A picture with flat areas, steps and a gradient, small enough to blur by brute force.
KXImagePtr makeSteps(_KXRect bounds)
{
    KXImagePtr pixels = KXImageMake(bounds, 32, 4);
    for (int y = bounds.y; y < bounds.y + bounds.height; ++y) {
        for (int x = bounds.x; x < bounds.x + bounds.width; ++x) {
            // Integer divisions make tiles of 5 x 4 pixels with steps of 0, 0.3 or 0.6: at x = 12,
            // y = 9 the sum is 2 + 2 = 4, the remainder 1 and the step 0.3.
            const float step = (x / 5 + y / 4) % 3 * 0.3f;
            // The channels differ on purpose in shape: red rises where green falls, and blue
            // follows the rows alone, so a weight shared between channels would show up.
            KXImageSetPixel(pixels, x, y, {step + 0.01f * float(x % 7), 0.8f - step, 0.02f * float(y % 9), 1});
        }
    }
    return pixels;
}

/// The surface blur written out: each pixel against the means of the 2 x 2 blocks that tile its window.
std::array<double, 3> referenceBlur(const KXImagePtr& pixels, _KXRect bounds, int x, int y, int radius,
                                    double threshold, double amount)
{
    // Coordinates outside the picture take the nearest border pixel, so windows at the border stay
    // full.
    const auto at = [&](int px, int py) {
        px = std::clamp(px, bounds.x, bounds.x + bounds.width - 1);
        py = std::clamp(py, bounds.y, bounds.y + bounds.height - 1);
        const _KXVec4F p = KXImageGetPixel(pixels, px, py);
        return std::array<double, 3> {p.x, p.y, p.z};
    };
    const std::array<double, 3> centre = at(x, y);
    // The centre counts with weight 1, which keeps the total above 0 even when every block is too
    // different to count.
    std::array<double, 3> sum = centre;
    std::array<double, 3> total {1, 1, 1};
    // The blocks pair off the pixels from the centre's neighbours outward, on each side, as far as the radius.
    std::vector<int> starts;
    // Each start is the lower coordinate of a pair. Radius 4 gives 1, -2, 3 and -4, covering
    // offsets 1 to 4 on both sides; radius 7 stops at the pair 5 and 6, since 7 has no partner.
    // Offset 0 is never a start, so the centre's own row and column are left out.
    for (int a = 1; a + 1 <= radius; a += 2)
        starts.insert(starts.end(), {a, -a - 1});
    for (const int sy : starts) {
        for (const int sx : starts) {
            const int bx = x + sx;
            const int by = y + sy;
            for (int c = 0; c < 3; ++c) {
                const double v = (at(bx, by)[c] + at(bx + 1, by)[c] + at(bx, by + 1)[c] + at(bx + 1, by + 1)[c]) / 4;
                // The weight falls in a straight line to 0 at 2.5 times the threshold, for each
                // channel on its own. With threshold 0.1 a difference of 0.125 weighs 0.5 and a
                // step of 0.3 weighs nothing. The threshold must be above 0, as it divides.
                const double w = std::max(1 - std::abs(v - centre[c]) / (2.5 * threshold), 0.0);
                sum[c] += v * w;
                total[c] += w;
            }
        }
    }
    std::array<double, 3> result;
    // The amount moves the pixel part of the way to the mean: from 0.3 towards 0.2 with amount 0.6
    // gives 0.24.
    for (int c = 0; c < 3; ++c)
        result[c] = centre[c] + amount * (sum[c] / total[c] - centre[c]);
    return result;
}

} // namespace

TEST_F(SurfaceBlur, AgreesWithBruteForce)
{
    const _KXRect bounds {0, 0, 30, 24};
    const KXImagePtr pixels = makeSteps(bounds);
    // An even and an odd radius, to cover the unpaired pixel. The second threshold reaches 0.875,
    // so even the 0.6 steps keep some weight.
    for (const auto& [radius, threshold, amount] : {std::tuple {4, 0.1, 1.0}, std::tuple {7, 0.35, 0.6}}) {
        KXCoreFilterSurfaceBlur filter;
        filter.setRadius(radius);
        filter.setThreshold(float(threshold));
        filter.setAmount(float(amount));
        filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
        for (const auto path : {kOnCPU, kOnGPU}) {
            const KXImagePtr result = renderImage(filter.outputImage(), path, KXRectToKXRectF(bounds));
            ASSERT_TRUE(result);
            double worst = 0;
            for (int y = 0; y < bounds.height; ++y) {
                for (int x = 0; x < bounds.width; ++x) {
                    const auto expected = referenceBlur(pixels, bounds, x, y, radius, threshold, amount);
                    const _KXVec4F pixel = KXImageGetPixel(result, x, y);
                    worst = std::max({worst, std::abs(pixel.x - expected[0]), std::abs(pixel.y - expected[1]),
                                      std::abs(pixel.z - expected[2])});
                }
            }
            EXPECT_LT(worst, path == kOnCPU ? 1e-5 : 2e-3) << radius << (path == kOnCPU ? " CPU" : " GPU");
        }
    }
}

TEST_F(SurfaceBlur, AReducedBlurCanBeAskedForAgain)
{
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 64, 48});
    KXCoreFilterSurfaceBlur filter;
    filter.setRadius(10);
    filter.setThreshold(0.4f);
    filter.setQuality(0.5f);
    filter.setInputImage(input.get());
    EXPECT_EQ(filter.scaledRadius(), 5);
    const KXImagePtr first = renderImage(filter.outputImage(), kOnCPU, {0, 0, 64, 48});
    // Building the reduced blur must leave the filter's own input in place, or the second request
    // would blur a different picture.
    EXPECT_EQ(filter.inputImage(), input.get());
    const KXImagePtr second = renderImage(filter.outputImage(), kOnCPU, {0, 0, 64, 48});
    ASSERT_TRUE(first && second);
    // No tolerance: repeating the request has to give identical pixels.
    EXPECT_TRUE(picturesMatch(first, second, 0));
}

TEST_F(SurfaceBlur, TwoPassesBuildTheirGraph)
{
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 40, 30});
    KXCoreFilterSurfaceBlur2PassGray filter;
    filter.setRadius(4);
    filter.setInputImage(input.get());
    const KXSharedPtrCpp<KXCoreImage> output = filter.outputImage();
    ASSERT_TRUE(output);
    EXPECT_EQ(filter.inputImageAtIndex(1), input.get());
    // The output has grown by the radius above and below only, from 30 rows to 38, as the last
    // pass runs vertically.
    EXPECT_EQ(output->extent(), (_KXRectF {0, -4, 40, 38}));
    const auto* second = dynamic_cast<const KXCoreFilterSurfaceBlur2PassGray*>(output->rootFilter());
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->isSecondPass());
    // The second pass reads an image widened by 4 on each side, from 40 to 48 columns, which shows
    // that the horizontal pass came first.
    EXPECT_EQ(second->inputImageAtIndex(1)->extent(), (_KXRectF {-4, 0, 48, 30}));
}
