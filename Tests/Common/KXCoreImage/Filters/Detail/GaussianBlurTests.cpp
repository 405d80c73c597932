#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur1D.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsBlur.h"
#include "Tests/Support/FilterTest.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

INSTANTIATE_FILTER_TESTS(
    GaussianBlur, filterCase<KXCoreFilterGaussianBlur>("Small", {{kKXGaussianBlurRadius, 3.0f}}, {.translucent = true}),
    filterCase<KXCoreFilterGaussianBlur>("Reduced", {{kKXGaussianBlurRadius, 40.0f}}, {.tolerance = 0.01f}),
    filterCase<KXCoreFilterGaussianBlur>("HalfOverTheInput",
                                         {{kKXGaussianBlurRadius, 5.0f},
                                          {kKXGaussianBlurAmount, 0.5f},
                                          {kKXGaussianBlurBlendMode, int(kKXBlendModeScreen)}},
                                         {.inertParams = {kKXGaussianBlurBlendMode}}),
    filterCase<KXCoreFilterGaussianBlurGray>("Gray", {{kKXGaussianBlurRadius, 6.0f}}),
    filterCase<KXCoreFilterGaussianBlurClampToBorder>("ToBorder", {{kKXGaussianBlurRadius, 4.0f}}));

using GaussianBlur = RenderTest;

TEST_F(GaussianBlur, AgreesWithOpenCV)
{
    // A smooth picture, so that the pairs of texels that the passes read weigh almost what a true Gaussian gives.
    constexpr int kSize = 64;
    const KXImagePtr pixels = KXImageMake({0, 0, kSize, kSize}, 32, 4);
    cv::Mat reference(kSize, kSize, CV_32FC3);
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const float r = 0.5f + 0.4f * std::sin(x * 0.3f) * std::cos(y * 0.2f);
            const float g = (x + y) / float(2 * kSize);
            const float b = (x / 8 + y / 8) % 2 ? 0.9f : 0.1f;
            KXImageSetPixel(pixels, x, y, {r, g, b, 1});
            reference.at<cv::Vec3f>(y, x) = {r, g, b};
        }
    }
    constexpr float kSigma = 4;
    cv::Mat blurred;
    cv::GaussianBlur(reference, blurred, cv::Size(), kSigma, kSigma, cv::BORDER_REPLICATE);

    KXCoreFilterGaussianBlur filter;
    filter.setRadius(kSigma);
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path, {0, 0, kSize, kSize});
        ASSERT_TRUE(result);
        double worst = 0;
        for (int y = 0; y < kSize; ++y) {
            for (int x = 0; x < kSize; ++x) {
                const _KXVec4F pixel = KXImageGetPixel(result, x, y);
                const cv::Vec3f expected = blurred.at<cv::Vec3f>(y, x);
                worst = std::max({worst, std::abs(double(pixel.x - expected[0])),
                                  std::abs(double(pixel.y - expected[1])), std::abs(double(pixel.z - expected[2]))});
            }
        }
        EXPECT_LT(worst, 0.02) << (path == kOnCPU ? "CPU" : "GPU");
    }
}

// A blur keeps a ramp a ramp: the steps between neighbouring columns stay alike on both paths, where a pattern of
// two-pixel period makes every other step smaller.
TEST_F(GaussianBlur, KeepsTheStepsOfARampEven)
{
    constexpr int kWidth = 96;
    constexpr int kHeight = 32;
    const KXImagePtr pixels = KXImageMake({0, 0, kWidth, kHeight}, 16, 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            // Each row a little further along, so that rounding falls at other columns in each.
            const float v = 0.1f + 0.7f * (float(x) + 0.37f * float(y)) / kWidth;
            KXImageSetPixel(pixels, x, y, {v, v, v, 1});
        }
    for (const float radius : {1.5f, 4.0f, 9.0f}) {
        KXCoreFilterGaussianBlur filter;
        filter.setRadius(radius);
        filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
        for (const auto path : {kOnCPU, kOnGPU}) {
            const KXImagePtr result = renderImage(filter.outputImage(), path, {0, 0, kWidth, kHeight});
            ASSERT_TRUE(result);
            // Away from the edges, where the blur reaches past the picture, the steps from even columns against
            // those from odd ones, summed over every row (half floats round single steps by a few per cent).
            double even = 0;
            double odd = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 32; x < kWidth - 32; ++x) {
                    const float step = KXImageGetPixel(result, x + 1, y).x - KXImageGetPixel(result, x, y).x;
                    (x % 2 ? odd : even) += step;
                }
            EXPECT_NEAR(even / odd, 1, 0.02) << "radius " << radius << (path == kOnCPU ? " CPU" : " GPU");
        }
    }
}

TEST_F(GaussianBlur, PassesTheInputAtRadiusOrAmountZero)
{
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 16, 16});
    for (const auto& [radius, amount] : {std::pair {0.0f, 1.0f}, std::pair {10.0f, 0.0f}}) {
        KXCoreFilterGaussianBlur filter;
        filter.setRadius(radius);
        filter.setAmount(amount);
        filter.setInputImage(input.get());
        EXPECT_EQ(filter.outputImage().get(), input.get()) << radius << " " << amount;
    }
}

TEST(GaussianBlurPass, GrowsAlongItsDirectionOnly)
{
    KXCoreFilterGaussianBlur1D pass;
    pass.setInputImage(makeTestImage({0, 0, 100, 80}).get());
    pass.setRadius(10);
    pass.setBlurDirection(KXCoreFilterGaussianBlur1D::kVertical);
    const _KXRectF extent = pass.outputImage()->extent();
    EXPECT_EQ(extent, (_KXRectF {0, -25, 100, 130}));
    EXPECT_EQ(pass.roiForRect(0, {10, 10, 20, 20}), (_KXRectF {10, 0, 20, 55}));
    // The grey and the colour passes have programs of their own, and names of their own to tell them apart.
    EXPECT_EQ(pass.name(), "GaussianBlur1D");
    EXPECT_EQ(KXCoreFilterGaussianBlur1D(true).name(), "GaussianBlurGray1D");
    EXPECT_EQ(KXCoreFilterGaussianBlur1D(true).makeCopy()->name(), "GaussianBlurGray1D");
}

TEST_F(GaussianBlur, FadesToTheBorderColourWhenClampedToIt)
{
    const KXImagePtr pixels = KXImageMake({0, 0, 32, 32}, 32, 4);
    KXImageFillColor(pixels, {0.8f, 0.6f, 0.4f, 1}, 0, 3);
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(pixels);
    KXCoreFilterGaussianBlurClampToBorder toBorder;
    KXCoreFilterGaussianBlur toEdge;
    for (KXCoreFilterGaussianBlur* filter : {static_cast<KXCoreFilterGaussianBlur*>(&toBorder), &toEdge}) {
        filter->setRadius(3);
        filter->setInputImage(input.get());
    }
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr faded = renderImage(toBorder.outputImage(), path, {0, 0, 32, 32});
        const KXImagePtr kept = renderImage(toEdge.outputImage(), path, {0, 0, 32, 32});
        ASSERT_TRUE(faded && kept);
        EXPECT_NEAR(KXImageGetPixel(kept, 0, 16).w, 1, 1e-3);
        EXPECT_NEAR(KXImageGetPixel(kept, 0, 16).x, 0.8f, 1e-3);
        // At the edge about half of the kernel reads black; in the middle none does. Alpha is each pixel's own.
        EXPECT_LT(KXImageGetPixel(faded, 0, 16).x, 0.6f);
        EXPECT_NEAR(KXImageGetPixel(faded, 16, 16).x, 0.8f, 1e-3);
    }
    // A copy is a plain Gaussian blur that keeps the sampler's settings, and fades alike.
    const KXSharedPtrCpp<KXCoreFilter> copy = toBorder.makeCopy();
    EXPECT_FALSE(dynamic_cast<KXCoreFilterGaussianBlurClampToBorder*>(copy.get()));
    const KXImagePtr copied = renderImage(copy->outputImage(), kOnGPU, {0, 0, 32, 32});
    const KXImagePtr original = renderImage(toBorder.outputImage(), kOnGPU, {0, 0, 32, 32});
    ASSERT_TRUE(copied && original);
    EXPECT_TRUE(picturesMatch(copied, original, 1e-4f));
}

TEST(GaussianBlurPass, APictureWithoutAlphaBlursToTheColoursOfItsOpaqueRGBA)
{
    // A picture without alpha is blurred by its own colour planes: its colours must be those of the same picture with
    // opaque alpha to the bit, each way, to the edge and to the border, at each depth, for grey and for colour, over a
    // rectangle away from the origin whose rows don't fill the runs of the sums.
    constexpr _KXRect kBounds {3, -2, 61, 37};
    constexpr _KXRect kRect {5, 1, 53, 29};
    constexpr _KXVec4F kBorder {0.25f, 0.5f, 0.75f, 1};
    for (const int depth : {8, 16, 32}) {
        for (const int planes : {1, 3}) {
            const KXImagePtr own = KXImageMake(kBounds, depth, planes);
            const KXImagePtr opaque = KXImageMake(kBounds, depth, 4);
            ASSERT_TRUE(own && opaque);
            uint32_t state = 7;
            for (int y = kBounds.y; y < kBounds.bottom(); ++y) {
                for (int x = kBounds.x; x < kBounds.right(); ++x) {
                    _KXVec4F colour {0, 0, 0, 1};
                    for (float* channel : {&colour.x, &colour.y, &colour.z}) {
                        state = state * 1664525u + 1013904223u;
                        *channel = float(state >> 8) / float(1u << 24);
                    }
                    if (planes == 1)
                        colour.y = colour.z = colour.x;
                    KXImageSetPixel(own, x, y, colour);
                    KXImageSetPixel(opaque, x, y, KXImageGetPixel(own, x, y));
                }
            }
            for (const bool vertical : {false, true}) {
                for (const bool toBorder : {false, true}) {
                    const KXImagePtr blurred = KXImageMake(kBounds, depth, planes);
                    const KXImagePtr reference = KXImageMake(kBounds, depth, 4);
                    ASSERT_EQ(KXEffectsGaussianBlurPass(own, blurred, &kRect, 3.5f, vertical, false, toBorder, kBorder),
                              kKXNoError);
                    ASSERT_EQ(
                        KXEffectsGaussianBlurPass(opaque, reference, &kRect, 3.5f, vertical, false, toBorder, kBorder),
                        kKXNoError);
                    for (int y = kBounds.y; y < kBounds.bottom(); ++y) {
                        for (int x = kBounds.x; x < kBounds.right(); ++x) {
                            const _KXVec4F got = KXImageGetPixel(blurred, x, y);
                            const _KXVec4F expected = KXImageGetPixel(reference, x, y);
                            ASSERT_EQ(got.x, expected.x)
                                << depth << " " << planes << " " << vertical << toBorder << " at " << x << "," << y;
                            if (planes == 3)
                                ASSERT_TRUE(got.y == expected.y && got.z == expected.z)
                                    << depth << " " << vertical << toBorder << " at " << x << "," << y;
                        }
                    }
                }
            }
        }
    }
}

// A negative radius from an archive reaches no pixel: left as it is, the pass's extent and the blur's region would
// shrink by its reach, to a negative width on a small picture. A blur without its picture makes none, and a pass
// without pixels draws nothing.
TEST(GaussianBlurPass, RefusesWhatItCannotTake)
{
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 40, 30});
    const struct {
        const char* name;
        float radius;
        bool vertical;
    } passes[] {
        {"a negative radius across", -10, false},
        {"a negative radius down", -10, true},
    };
    for (const auto& row : passes) {
        KXCoreFilterGaussianBlur1D pass;
        pass.setInputImage(input.get());
        pass.setRadius(row.radius);
        pass.setBlurDirection(row.vertical ? KXCoreFilterGaussianBlur1D::kVertical
                                           : KXCoreFilterGaussianBlur1D::kHorizontal);
        EXPECT_EQ(pass.outputImage()->extent(), input->extent()) << row.name;
        EXPECT_EQ(pass.roiForRect(0, {10, 10, 20, 10}), (_KXRectF {10, 10, 20, 10})) << row.name;
    }
    KXCoreFilterGaussianBlur blur;
    blur.setRadius(-10);
    blur.setInputImage(input.get());
    EXPECT_EQ(blur.outputImage().get(), input.get());
    EXPECT_EQ(blur.roiForRect(0, {10, 10, 20, 10}), (_KXRectF {10, 10, 20, 10}));

    KXCoreFilterGaussianBlur withoutInput;
    EXPECT_FALSE(withoutInput.outputImage());
    KXCoreFilterGaussianBlur1D passWithoutInput;
    passWithoutInput.setRadius(3);
    const KXImagePtr destination = KXImageMake({0, 0, 8, 8}, 32, 4);
    EXPECT_EQ(passWithoutInput.applyToCPUImage(destination, {0, 0, 8, 8}, nullptr), kKXErrGeneric);
}
