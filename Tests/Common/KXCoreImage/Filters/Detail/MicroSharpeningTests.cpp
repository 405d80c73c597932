/*
 * Checks the corrected Gaussian blur and the micro-sharpening by working out the expected pixels
 * here and comparing them with renders on the CPU and the GPU. The sharpening's expected values
 * are put together from a blurred picture and the Sobel edges of that picture, so they depend on
 * the blur being right. Both filters return their input image itself at settings that leave
 * nothing to do, which the tests check by pointer. The last test calls the CPU render directly on
 * filters that lack their pictures.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterCorrectedGaussianBlur2D.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterMicroSharpening.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSobel5x5.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsColorMath.h"
#include "Tests/Support/FilterTest.h"

#include <cmath>

namespace {

/// Faint texture, whose 5 x 5 gradients stay below the threshold, beside a step, whose gradients don't.
KXImagePtr makeFaintTexture(_KXRect bounds)
{
    const KXImagePtr pixels = KXImageMake(bounds, 32, 4);
    for (int y = bounds.y; y < bounds.y + bounds.height; ++y)
        for (int x = bounds.x; x < bounds.x + bounds.width; ++x) {
            // For coordinates from 0 up the remainder runs from 0 to 4, so the texture stays
            // within 0 to 0.032; at (1, 0) it is 2 * 0.008 = 0.016.
            const float faint = 0.008f * float((x * 7 + y * 13) % 5);
            // Measured from the left side of the bounds, so the step falls in the middle wherever
            // the picture lies: at a width of 24 the first 12 columns get 0.3 and the other 12 get
            // 0.7.
            const float step = x - bounds.x < bounds.width / 2 ? 0.3f : 0.7f;
            KXImageSetPixel(pixels, x, y,
                            {step + faint, 0.5f - faint, 0.4f + 0.5f * faint, 0.3f + 0.1f * float(y % 3)});
        }
    return pixels;
}

} // namespace

// The sharpening case swaps in its own input through the callback. Its options stay at their
// defaults and the picture is made with the default bounds, so the two agree in size.
INSTANTIATE_FILTER_TESTS(
    MicroSharpening,
    filterCase<KXCoreFilterCorrectedGaussianBlur2D>("CorrectedGaussian", {{kKXGaussianBlurRadius, 0.8f}},
                                                    {.translucent = true}),
    filterCase<KXCoreFilterMicroSharpening>(
        "MicroSharpening",
        {{kKXMicroSharpeningRadius, 1.2f}, {kKXMicroSharpeningAmount, 2.0f}, {kKXMicroSharpeningThreshold, 200.0f}}, {},
        [](KXCoreFilterMicroSharpening& filter) {
            // The test pictures are busy enough to be all edges; this one has flat texture too.
            const KXImagePtr faint = makeFaintTexture(FilterTestOptions().bounds);
            filter.setInputImage(KXCoreImage::imageFromKXImage(faint).get());
        }));

namespace {

// Alpha changes between 0.25 and 0.75 from row to row, so a blur that mixed alpha along with the
// colours would be noticed.
KXImagePtr makeTexture(int size)
{
    const KXImagePtr pixels = KXImageMake({0, 0, size, size}, 32, 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            KXImageSetPixel(pixels, x, y,
                            {0.5f + 0.3f * std::sin(float(x * x + 3 * y) * 0.37f), float(x) / float(size),
                             (x + y) % 3 ? 0.3f : 0.6f, 0.25f + 0.5f * float(y % 2)});
    return pixels;
}

} // namespace

using CorrectedGaussianBlur = RenderTest;

TEST_F(CorrectedGaussianBlur, WeighsTexelsByTheGaussiansIntegral)
{
    constexpr int kSize = 24;
    const KXImagePtr pixels = makeTexture(kSize);
    // Three sigmas rounded up give the reach: 0.3 gives 1, 0.7 gives 3 and 1.5 gives 5, for
    // kernels of 3, 7 and 11 texels a side.
    for (const float sigma : {0.3f, 0.7f, 1.5f}) {
        // The exact error function: the kernel's approximation is good to some 5e-4.
        const int reach = int(std::ceil(3 * sigma));
        std::vector<double> weights;
        // Each weight is twice the Gaussian's integral over one texel, from n - 0.5 to n + 0.5;
        // the factor drops out when the sums are divided by the total. For a sigma of 0.3 the
        // middle weight is about 1.81 and each neighbour's about 0.096.
        for (int n = -reach; n <= reach; ++n)
            weights.push_back(std::erf((n + 0.5) / (std::sqrt(2.0) * sigma))
                              - std::erf((n - 0.5) / (std::sqrt(2.0) * sigma)));
        KXCoreFilterCorrectedGaussianBlur2D filter;
        filter.setRadius(sigma);
        filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
        // The region read grows by the reach on each side: for a sigma of 0.7, {10, 10, 2, 2}
        // becomes {7, 7, 8, 8}.
        EXPECT_EQ(filter.roiForRect(0, {10, 10, 2, 2}),
                  (_KXRectF {10.0f - reach, 10.0f - reach, 2.0f + 2 * reach, 2.0f + 2 * reach}));
        for (const auto path : {kOnCPU, kOnGPU}) {
            const KXSharedPtrCpp<KXCoreImage> output = filter.outputImage();
            EXPECT_EQ(output->extent(), (_KXRectF {0, 0, kSize, kSize}));
            const KXImagePtr result = renderImage(output, path, {0, 0, kSize, kSize});
            ASSERT_TRUE(result);
            double worst = 0;
            for (int y = 0; y < kSize; ++y) {
                for (int x = 0; x < kSize; ++x) {
                    double sum[3] = {};
                    double total = 0;
                    for (int i = -reach; i <= reach; ++i) {
                        for (int j = -reach; j <= reach; ++j) {
                            const double w = weights[size_t(i + reach)] * weights[size_t(j + reach)];
                            // Past the picture's sides the nearest edge texel is read again and
                            // counts in the total like any other.
                            const _KXVec4F p = KXImageGetPixel(pixels, std::clamp(x + j, 0, kSize - 1),
                                                               std::clamp(y + i, 0, kSize - 1));
                            sum[0] += w * p.x;
                            sum[1] += w * p.y;
                            sum[2] += w * p.z;
                            total += w;
                        }
                    }
                    const _KXVec4F got = KXImageGetPixel(result, x, y);
                    worst = std::max({worst, std::abs(got.x - sum[0] / total), std::abs(got.y - sum[1] / total),
                                      std::abs(got.z - sum[2] / total)});
                    // Alpha is the pixel's own and takes no part in the blur.
                    EXPECT_NEAR(got.w, KXImageGetPixel(pixels, x, y).w, 1e-3);
                }
            }
            EXPECT_LT(worst, 3e-3) << sigma << (path == kOnCPU ? " CPU" : " GPU");
        }
    }
}

TEST_F(CorrectedGaussianBlur, FollowsTheScaleFactorOnBothPaths)
{
    const KXImagePtr pixels = makeTexture(16);
    KXCoreFilterCorrectedGaussianBlur2D scaled;
    scaled.setRadius(1.2f);
    // The scale factor multiplies the radius: 1.2 at a factor of 0.5 must look like the plain 0.6
    // below.
    scaled.setScaleFactor(0.5f);
    scaled.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    KXCoreFilterCorrectedGaussianBlur2D plain;
    plain.setRadius(0.6f);
    plain.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr a = renderImage(scaled.outputImage(), path, {0, 0, 16, 16});
        const KXImagePtr b = renderImage(plain.outputImage(), path, {0, 0, 16, 16});
        EXPECT_TRUE(picturesMatch(a, b, 1e-3f)) << (path == kOnCPU ? "CPU" : "GPU");
    }
    KXCoreFilterCorrectedGaussianBlur2D none;
    none.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    EXPECT_EQ(none.outputImage().get(), none.inputImage());
}

using MicroSharpening = RenderTest;

TEST_F(MicroSharpening, SharpensTheLumaWhereTheGradientsStayLow)
{
    constexpr int kSize = 24;
    const KXImagePtr pixels = makeFaintTexture({0, 0, kSize, kSize});
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(pixels);
    KXCoreFilterCorrectedGaussianBlur2D blur;
    // This has to equal the sharpening filter's radius, which is left at its default below;
    // otherwise the expected values no longer describe that filter.
    blur.setRadius(1);
    blur.setInputImage(input.get());
    const KXSharedPtrCpp<KXCoreImage> blurredImage = blur.outputImage();
    KXCoreFilterSobel5x5 sobel;
    sobel.setInputImage(blurredImage.get());
    const KXImagePtr blurred = renderImage(blurredImage, kOnCPU, {0, 0, kSize, kSize});
    const KXImagePtr edges = renderImage(sobel.outputImage(), kOnCPU, {0, 0, kSize, kSize});
    ASSERT_TRUE(blurred && edges);

    KXCoreFilterMicroSharpening filter;
    filter.setAmount(1.5f);
    filter.setThreshold(220);
    filter.setInputImage(input.get());
    int unchanged = 0;
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path, {0, 0, kSize, kSize});
        ASSERT_TRUE(result);
        double worst = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const _KXVec4F p = KXImageGetPixel(pixels, x, y);
                const _KXVec4F b = KXImageGetPixel(blurred, x, y);
                const _KXVec4F g = KXImageGetPixel(edges, x, y);
                glm::vec3 ycc = KXColorMath::RGBtoYCbCr({p.x, p.y, p.z});
                // The strength falls as the largest gradient of the three channels rises, and is 0
                // from the threshold up. With 220 / 255 = 0.863, a gradient of 0.2 gives 1.5 *
                // 0.663 = 0.99, and one of 0.9 gives 0.
                const float k = 1.5f * std::max(220 / 255.0f - std::max({g.x, g.y, g.z}), 0.0f);
                unchanged += k == 0;
                // Only the luma is pushed away from its blurred value; the chroma stays the
                // photo's. Luma is clamped before the conversion back and the colour after it,
                // which matters for pixels close to black or white.
                ycc.x = std::clamp(ycc.x + (ycc.x - KXColorMath::RGBtoYCbCr({b.x, b.y, b.z}).x) * k, 0.0f, 1.0f);
                const glm::vec3 expected = glm::clamp(KXColorMath::YCbCrtoRGB(ycc), 0.0f, 1.0f);
                const _KXVec4F got = KXImageGetPixel(result, x, y);
                worst = std::max({worst, double(std::abs(got.x - expected.r)), double(std::abs(got.y - expected.g)),
                                  double(std::abs(got.z - expected.b)), double(std::abs(got.w - p.w))});
            }
        }
        EXPECT_LT(worst, path == kOnCPU ? 1e-5 : 3e-3) << (path == kOnCPU ? "CPU" : "GPU");
    }
    // The picture has both: edges that are left alone and texture that is sharpened.
    EXPECT_GT(unchanged, 0);
    // The count runs over both paths, hence twice the picture's 576 pixels.
    EXPECT_LT(unchanged, 2 * kSize * kSize);
}

TEST_F(MicroSharpening, PassesTheInputWhenItWouldDoNothingAndResetsOnlyWhatItLists)
{
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 16, 16});
    // Each row puts one setting at a value where the filter steps aside, radius 0, amount 0 or
    // threshold 255, and leaves the other two at working values.
    for (const auto& [radius, amount, threshold] :
         {std::tuple {0.0f, 1.0f, 192.0f}, std::tuple {1.0f, 0.0f, 192.0f}, std::tuple {1.0f, 1.0f, 255.0f}}) {
        KXCoreFilterMicroSharpening filter;
        filter.setRadius(radius);
        filter.setAmount(amount);
        filter.setThreshold(threshold);
        filter.setInputImage(input.get());
        EXPECT_EQ(filter.outputImage().get(), input.get()) << radius << " " << amount << " " << threshold;
    }
    KXCoreFilterMicroSharpening filter;
    filter.setRadius(0.4f);
    filter.setAmount(3);
    filter.resetParameters();
    EXPECT_EQ(filter.amount(), 1);
    // The radius is not among the settings that are reset: 0.4 stays, while the amount goes from 3
    // back to 1.
    EXPECT_EQ(filter.radius(), 0.4f);
}

// Without its pictures the CPU render reports success quietly and leaves the tile as it was, as does the blur that
// the sharpening is made from.
TEST(MicroSharpeningCPU, ARenderWithoutItsPicturesDrawsNothingAndSucceeds)
{
    const KXImagePtr destination = KXImageMake({0, 0, 4, 4}, 32, 4);
    // A marked pixel, so that clearing the tile would show. These fractions are exact in floats,
    // which lets the checks below ask for equality.
    KXImageSetPixel(destination, 1, 1, {0.25f, 0.5f, 0.75f, 1});
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(destination.get());
    KXCoreFilterMicroSharpening bare;
    KXCoreFilterMicroSharpening onlyThePhoto;
    onlyThePhoto.setInputImage(input.get());
    KXCoreFilterCorrectedGaussianBlur2D blur;
    // The radius is above 0, so it is the missing input that decides here and not a setting that
    // blurs nothing.
    blur.setRadius(2);
    for (const KXCoreFilter* filter : std::initializer_list<const KXCoreFilter*> {&bare, &onlyThePhoto, &blur}) {
        // Made anew for each filter, so that a message can be traced to the one that wrote it.
        const LogCapture log;
        EXPECT_EQ(filter->applyToCPUImage(destination.get(), {0, 0, 4, 4}, nullptr), 0);
        EXPECT_EQ(log.text(), "");
        const _KXVec4F kept = KXImageGetPixel(destination, 1, 1);
        EXPECT_EQ(kept.x, 0.25f);
        EXPECT_EQ(kept.z, 0.75f);
    }
}
