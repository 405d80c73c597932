#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterRadialBlur.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterExposure.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"
#include "Tests/Support/TestPictures.h"

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

namespace {

void setDiscMask(KXCoreFilterRadialBlur& filter)
{
    const _KXRect bounds = FilterTestOptions().bounds;
    const KXImagePtr mask = KXImageMake(bounds, 32, 4);
    for (int y = bounds.y; y < bounds.y + bounds.height; ++y)
        for (int x = bounds.x; x < bounds.x + bounds.width; ++x) {
            const float dx = float(x - bounds.x) / float(bounds.width) - 0.3f;
            const float dy = float(y - bounds.y) / float(bounds.height) - 0.6f;
            const float v = std::clamp(4 * std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            KXImageSetPixel(mask, x, y, {v, v, v, 1});
        }
    filter.setMaskImage(KXCoreImage::imageFromKXImage(mask).get());
}

} // namespace

INSTANTIATE_FILTER_TESTS(RadialBlur,
                         filterCase<KXCoreFilterRadialBlur>(
                             "Zoom",
                             {{kKXRadialBlurZooming, 0.15f},
                              {kKXRadialBlurQuality, 40},
                              {kKXRadialBlurCenterX, 0.3f},
                              {kKXRadialBlurCenterY, 0.6f}},
                             // Samples land between the same texels on both paths, yet interpolate
                             // with the GPU's coarser weights.
                             {.translucent = true, .tolerance = 0.01f, .inertParams = {kKXRadialBlurSmoothing}}),
                         filterCase<KXCoreFilterRadialBlur>(
                             "Masked", {{kKXRadialBlurZooming, 0.3f}, {kKXRadialBlurQuality, 20}},
                             {.tolerance = 0.01f, .outliers = 0.001f, .inertParams = {kKXRadialBlurSmoothing}},
                             setDiscMask));

using RadialBlur = RenderTest;

TEST_F(RadialBlur, BlursAlongRaysFromTheCentre)
{
    // Spokes keep their value along each ray, so the blur leaves them; rings change along it, so it smears them.
    const _KXRect bounds {10, 20, 41, 41};
    const glm::vec2 centre(10 + 20.5f, 20 + 20.5f);
    const auto makePicture = [&](bool spokes) {
        KXImagePtr pixels = KXImageMake(bounds, 32, 4);
        for (int y = bounds.y; y < bounds.y + bounds.height; ++y)
            for (int x = bounds.x; x < bounds.x + bounds.width; ++x) {
                const glm::vec2 offset = glm::vec2(x, y) + 0.5f - centre;
                const float phase = spokes ? 6 * std::atan2(offset.y, offset.x) : glm::length(offset);
                const float v = 0.5f + 0.4f * std::cos(phase);
                KXImageSetPixel(pixels, x, y, {v, 1 - v, 0.5f, 1});
            }
        return pixels;
    };
    for (const bool spokes : {true, false}) {
        const KXImagePtr pixels = makePicture(spokes);
        KXCoreFilterRadialBlur filter;
        filter.setZooming(0.3f);
        filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
        for (const auto path : {kOnCPU, kOnGPU}) {
            const KXImagePtr result = renderImage(filter.outputImage(), path, KXRectToKXRectF(bounds));
            ASSERT_TRUE(result);
            double worst = 0;
            for (int y = bounds.y; y < bounds.y + bounds.height; ++y) {
                for (int x = bounds.x; x < bounds.x + bounds.width; ++x) {
                    const float radius = glm::length(glm::vec2(x, y) + 0.5f - centre);
                    if (radius < 12 || radius > 16)
                        continue;
                    worst = std::max(
                        worst, double(std::abs(KXImageGetPixel(result, x, y).x - KXImageGetPixel(pixels, x, y).x)));
                }
            }
            if (spokes)
                EXPECT_LT(worst, 0.05) << (path == kOnCPU ? "CPU" : "GPU");
            else
                EXPECT_GT(worst, 0.2) << (path == kOnCPU ? "CPU" : "GPU");
        }
        // The region grows about the centre, which lies at the extent's origin plus its share of the size.
        const _KXRectF region = filter.roiForRect(0, {40, 40, 4, 4});
        EXPECT_NEAR(region.x, 37.15f, 1e-4);
        EXPECT_NEAR(region.y, 39.85f, 1e-4);
        EXPECT_NEAR(region.width, 10.9f, 1e-4);
        EXPECT_NEAR(region.height, 5.2f, 1e-4);
    }
}

TEST_F(RadialBlur, PassesTheInputWhenItWouldDoNothing)
{
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 16, 16});
    for (const auto& [amount, zooming] : {std::pair {0.0f, 0.1f}, std::pair {1.0f, 0.0f}}) {
        KXCoreFilterRadialBlur filter;
        filter.setAmount(amount);
        filter.setZooming(zooming);
        filter.setInputImage(input.get());
        EXPECT_EQ(filter.outputImage().get(), input.get());
    }
    KXCoreFilterRadialBlur filter;
    filter.setQuality(1);
    filter.setScaleFactor(4);
    EXPECT_EQ(filter.qualityScaled(), 1);
}

TEST_F(RadialBlur, TilesOfAChainedInputEqualTheWhole)
{
    // A filter's output as input comes to the CPU path as only the region each tile needs, so the centre must be
    // placed on the input's extent, not on the pixels handed over.
    KXCoreFilterExposure exposure;
    exposure.setAmount(0.5f);
    exposure.setInputImage(makeTestImage({37, -21, 96, 72}).get());
    KXCoreFilterRadialBlur filter;
    filter.setZooming(0.15f);
    filter.setQuality(40);
    filter.setCenterX(0.3f);
    filter.setCenterY(0.6f);
    filter.setInputImage(exposure.outputImage().get());
    const KXSharedPtrCpp<KXCoreImage> image = filter.outputImage();
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr tiled = renderInTiles(image, path, {32, 32});
        const KXImagePtr whole = renderImage(image, path);
        EXPECT_TRUE(picturesMatch(tiled.get(), whole.get(), 0.01f)) << (path == kOnCPU ? "CPU" : "GPU");
    }
}

// The jitter of a pixel's samples belongs to its place in the picture: a picture drawn in tiles draws each pixel as
// the whole picture does, with no seam where the tiles meet.
TEST_F(RadialBlur, TilesDrawEachPixelAsTheWholeDoes)
{
    const _KXRect bounds {37, -21, 96, 72};
    const KXImagePtr pixels = KXImageMake(bounds, 32, 4);
    for (int y = bounds.y; y < bounds.bottom(); ++y)
        for (int x = bounds.x; x < bounds.right(); ++x)
            KXImageSetPixel(pixels, x, y, {float((x * 7 + y * 13) % 5) / 4, float((x ^ y) & 1), 0.5f, 1});
    KXCoreFilterRadialBlur filter;
    filter.setZooming(0.3f);
    filter.setQuality(2);
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    const KXSharedPtrCpp<KXCoreImage> image = filter.outputImage();
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr tiled = renderInTiles(image, path, {32, 24});
        const KXImagePtr whole = renderImage(image, path);
        EXPECT_TRUE(picturesMatch(tiled.get(), whole.get(), 2e-3f)) << (path == kOnCPU ? "CPU" : "GPU");
    }
}

TEST_F(RadialBlur, AMaskOfAnotherExtentWeighsThePixelsItCovers)
{
    // The mask covers only part of the picture: each pixel is weighed by the mask at its own place, on both paths
    // and in tiles alike.
    const _KXRect bounds {37, -21, 96, 72};
    const _KXRect maskBounds {61, -5, 40, 30};
    const KXImagePtr mask = KXImageMake(maskBounds, 32, 4);
    for (int y = maskBounds.y; y < maskBounds.y + maskBounds.height; ++y)
        for (int x = maskBounds.x; x < maskBounds.x + maskBounds.width; ++x) {
            const float v = (x - maskBounds.x) < maskBounds.width / 2 ? 1.0f : 0.0f;
            KXImageSetPixel(mask, x, y, {v, v, v, 1});
        }
    KXCoreFilterRadialBlur filter;
    filter.setZooming(0.3f);
    filter.setQuality(20);
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage(bounds);
    filter.setInputImage(input.get());
    filter.setMaskImage(KXCoreImage::imageFromKXImage(mask).get());
    const KXSharedPtrCpp<KXCoreImage> image = filter.outputImage();
    const KXImagePtr pixels = renderImage(input, kOnCPU);
    const KXImagePtr cpu = renderImage(image, kOnCPU);
    const KXImagePtr gpu = renderImage(image, kOnGPU);
    ASSERT_TRUE(pixels && cpu && gpu);
    // Where the mask is 0 the pixel is left as it was; where it is 1 it is blurred.
    const auto change = [&](int x, int y) {
        const _KXVec4F before = KXImageGetPixel(pixels, x, y);
        const _KXVec4F after = KXImageGetPixel(gpu, x, y);
        return std::max({std::abs(after.x - before.x), std::abs(after.y - before.y), std::abs(after.z - before.z)});
    };
    float inside = 0, outside = 0;
    for (int y = maskBounds.y; y < maskBounds.y + maskBounds.height; ++y)
        for (int x = maskBounds.x; x < maskBounds.x + maskBounds.width; ++x) {
            float& worst = (x - maskBounds.x) < maskBounds.width / 2 ? inside : outside;
            worst = std::max(worst, change(x, y));
        }
    EXPECT_GT(inside, 0.05f);
    EXPECT_LT(outside, 1e-3f);
    EXPECT_TRUE(picturesMatch(gpu.get(), cpu.get(), 0.01f, 0.001f));
    EXPECT_TRUE(picturesMatch(renderInTiles(image, kOnGPU, {32, 32}).get(), gpu.get(), 0.01f, 0.001f));
}
