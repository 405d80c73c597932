/*
 * Checks the box blurs and the high-pass sharpening against references worked out apart from the
 * filters: OpenCV's blur for the averages and a per-pixel formula for the overlay. The picture
 * tests fill a KXImage and an OpenCV matrix with the same floats, render the filter on the CPU and
 * on the GPU over the picture's own area, and bound the largest channel difference. The remaining
 * tests render nothing. They walk the chain of images behind an output, compare extents, and
 * expect a box blur with no radius to hand back its very input.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterBoxBlur.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterBoxBlur1D.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSharpenHighPass.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

#include <opencv2/imgproc.hpp>

// At scale factor 1, radius 4 blurs a half-size copy, while radius 60 lies past 25, where the copy
// shrinks to 25/radius of the size. The two cases therefore cover both ways of choosing the
// reduction, and the wide one gets a looser tolerance.
INSTANTIATE_FILTER_TESTS(BoxBlur, filterCase<KXCoreFilterBoxBlur>("Small", {{kKXBoxBlurRadius, 4}}),
                         filterCase<KXCoreFilterBoxBlur>("Wide", {{kKXBoxBlurRadius, 60}}, {.tolerance = 0.01f}),
                         filterCase<KXCoreFilterBoxBlur1D>("Down",
                                                           {{kKXBoxBlur1DRadius, 5}, {kKXBoxBlur1DDirection, 1}},
                                                           {.translucent = true}),
                         filterCase<KXCoreFilterSharpenHighPass>("HighPass", {{kKXSharpenHighPassRadius, 8},
                                                                              {kKXSharpenHighPassAmount, 0.8f}}));

namespace {

/// A picture whose colours run smoothly, with one block of steps, as OpenCV sees it and as the engine does.
KXImagePtr makeSmooth(int width, int height, cv::Mat& reference)
{
    // The matrix takes rows before columns, so height comes first here and y comes first in at(),
    // while the KXImage calls take x first.
    reference.create(height, width, CV_32FC4);
    const KXImagePtr pixels = KXImageMake({0, 0, width, height}, 32, 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float r = 0.5f + 0.4f * std::sin(float(x) * 0.2f) * std::cos(float(y) * 0.15f);
            const float g = float(x + y) / float(width + height);
            // The integer divisions make a checkerboard of 10-pixel blocks: (9, 0) gives 0 and
            // 0.2, (10, 0) gives 1 and 0.8. These steps are the hardest part of the picture for a
            // blur on a reduced copy.
            const float b = (x / 10 + y / 10) % 2 ? 0.8f : 0.2f;
            // Alpha climbs from 0.5 in the top row to just under 1 in the bottom one, so a blur
            // that skipped or mishandled alpha would show up in the fourth channel.
            const float a = 0.5f + 0.5f * float(y) / float(height);
            reference.at<cv::Vec4f>(y, x) = {r, g, b, a};
            KXImageSetPixel(pixels, x, y, {r, g, b, a});
        }
    }
    return pixels;
}

// Returns the largest absolute difference over all four channels, so one wrong pixel is enough to
// fail a test. The loops follow the size of `expected` from (0, 0), so the result has to cover at
// least that area.
double worstDifference(const KXImagePtr& result, const cv::Mat& expected)
{
    double worst = 0;
    for (int y = 0; y < expected.rows; ++y) {
        for (int x = 0; x < expected.cols; ++x) {
            const _KXVec4F p = KXImageGetPixel(result, x, y);
            const cv::Vec4f e = expected.at<cv::Vec4f>(y, x);
            worst = std::max({worst, std::abs(double(p.x - e[0])), std::abs(double(p.y - e[1])),
                              std::abs(double(p.z - e[2])), std::abs(double(p.w - e[3]))});
        }
    }
    return worst;
}

} // namespace

using BoxBlur = RenderTest;

TEST_F(BoxBlur, PassesAverageAsOpenCVDoes)
{
    constexpr int kWidth = 40;
    constexpr int kHeight = 30;
    cv::Mat reference;
    const KXImagePtr pixels = makeSmooth(kWidth, kHeight, reference);
    cv::Mat blurred;
    // A box of radius r is 2r + 1 pixels wide, so radii 3 and 2 match a 7 by 5 kernel.
    // BORDER_REPLICATE repeats the edge pixels, and the filters must extend their input the same
    // way for the borders to agree.
    cv::blur(reference, blurred, cv::Size(7, 5), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    // No direction is set on this pass, so it also checks that the default is the horizontal one.
    // Feeding its output to the vertical pass gives the full box, as a box average separates into
    // rows and columns.
    KXCoreFilterBoxBlur1D across;
    across.setRadius(3);
    across.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    KXCoreFilterBoxBlur1D down;
    down.setRadius(2);
    down.setBlurDirection(KXCoreFilterBoxBlur1D::kVertical);
    down.setInputImage(across.outputImage().get());
    const KXSharedPtrCpp<KXCoreImage> output = down.outputImage();
    // Each pass grows the extent by its radius on both sides of its own axis: 40 + 2 * 3 = 46 and
    // 30 + 2 * 2 = 34. The parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(output->extent(), (_KXRectF {-3, -2, 46, 34}));
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(output, path, {0, 0, kWidth, kHeight});
        ASSERT_TRUE(result);
        EXPECT_LT(worstDifference(result, blurred), path == kOnCPU ? 5e-5 : 2e-3) << (path == kOnCPU ? "CPU" : "GPU");
    }
}

TEST_F(BoxBlur, ReducedBlurIsCloseToOpenCVs)
{
    constexpr int kWidth = 80;
    constexpr int kHeight = 60;
    cv::Mat reference;
    const KXImagePtr pixels = makeSmooth(kWidth, kHeight, reference);
    cv::Mat blurred;
    // Radius 6 gives a 13-pixel box, wider than the 10-pixel blue blocks, so every box crosses a
    // step. The limit of 0.06 below is a tenth of the blue step of 0.6.
    cv::blur(reference, blurred, cv::Size(13, 13), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    KXCoreFilterBoxBlur filter;
    filter.setRadius(6);
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path, {0, 0, kWidth, kHeight});
        ASSERT_TRUE(result);
        // Half size, so steps within the box blur a little further than a full-size box.
        EXPECT_LT(worstDifference(result, blurred), 0.06) << (path == kOnCPU ? "CPU" : "GPU");
    }
}

TEST_F(BoxBlur, ChoosesItsReductionByRadius)
{
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 400, 400});
    // One expectation: the radius and scale factor to set, the width of the reduced copy of the
    // 400-pixel input, and the radius of the passes in pixels of that copy. Up to 25 the copy is
    // half size and the radius is halved and rounded up, so 25 gives 13. Above that the copy
    // shrinks so that the pass radius stays 25: radius 100 gives 400 * 25 / 100 = 100 pixels.
    struct Row {
        unsigned radius;
        float scaleFactor;
        float reducedWidth;
        float passReach;
    };
    // The first pass's node grows by its radius across the reduced copy.
    for (const Row& row : {Row {1, 1, 200, 1}, Row {25, 1, 200, 13}, Row {26, 1, 400 * 25.0f / 26, 25},
                           Row {100, 1, 100, 25}, Row {3, 0.5f, 200, 1}}) {
        KXCoreFilterBoxBlur filter;
        filter.setRadius(row.radius);
        filter.setScaleFactor(row.scaleFactor);
        filter.setInputImage(input.get());
        const KXSharedPtrCpp<KXCoreImage> output = filter.outputImage();
        ASSERT_TRUE(output);
        // Walks back from the output: its own filter enlarges the picture, below it lies the
        // vertical pass, then the horizontal pass, then the reduced copy. Another node in the
        // chain would shift these steps. The pointers are raw, so `output` stays in a local
        // meanwhile.
        const KXCoreImage* down = output->rootFilter()->inputImage();
        const KXCoreImage* across = down->rootFilter()->inputImage();
        const KXCoreImage* reduced = across->rootFilter()->inputImage();
        // One pixel of slack covers rounding, as radius 26 asks for about 384.6 pixels. The growth
        // checked next is exact.
        EXPECT_NEAR(reduced->extent().width, row.reducedWidth, 1) << row.radius;
        EXPECT_EQ(across->extent().width - reduced->extent().width, 2 * row.passReach) << row.radius;
    }
    KXCoreFilterBoxBlur filter;
    filter.setRadius(3);
    filter.setScaleFactor(0.5f);
    // radius() returns the scaled value, not the one that was set: 3 * 0.5 = 1.5, rounded up to 2.
    EXPECT_EQ(filter.radius(), 2u);
    filter.setRadius(0);
    filter.setInputImage(input.get());
    EXPECT_EQ(filter.outputImage().get(), input.get());
}

// A negative radius from an archive, which as an unsigned count would reach billions of pixels, is no radius.
TEST(BoxBlurRadius, RefusesWhatItCannotTake)
{
    // Only radii, pointers and extents are compared, so this needs no render fixture. It has a
    // suite name of its own because GoogleTest does not allow TEST and TEST_F to share one.
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 40, 30});
    KXCoreFilterBoxBlur blur;
    blur.setParamInt(kKXBoxBlurRadius, -5);
    blur.setInputImage(input.get());
    EXPECT_EQ(blur.radius(), 0u);
    EXPECT_EQ(blur.outputImage().get(), input.get());
    KXCoreFilterBoxBlur1D pass;
    pass.setParamInt(kKXBoxBlur1DRadius, -5);
    pass.setInputImage(input.get());
    EXPECT_EQ(pass.radius(), 0u);
    // The single pass is only held to an unchanged extent, whereas the full blur above must return
    // the input itself.
    EXPECT_EQ(pass.outputImage()->extent(), input->extent());
}

using SharpenHighPass = RenderTest;

TEST_F(SharpenHighPass, OverlaysTheHighPass)
{
    constexpr int kWidth = 40;
    constexpr int kHeight = 30;
    cv::Mat reference;
    const KXImagePtr pixels = makeSmooth(kWidth, kHeight, reference);
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(pixels);
    KXCoreFilterBoxBlur blur;
    blur.setRadius(5);
    blur.setInputImage(input.get());
    // The blur is rendered once on the CPU and serves as the reference for both paths. The GPU
    // sharpens with its own blur, hence its wider limit below.
    const KXImagePtr blurred = renderImage(blur.outputImage(), kOnCPU, {0, 0, kWidth, kHeight});
    ASSERT_TRUE(blurred);
    KXCoreFilterSharpenHighPass filter;
    filter.setRadius(5);
    filter.setAmount(0.7f);
    filter.setInputImage(input.get());
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path, {0, 0, kWidth, kHeight});
        ASSERT_TRUE(result);
        double worst = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const _KXVec4F p = KXImageGetPixel(pixels, x, y);
                const _KXVec4F b = KXImageGetPixel(blurred, x, y);
                const _KXVec4F got = KXImageGetPixel(result, x, y);
                const float channels[3][3] = {{p.x, b.x, got.x}, {p.y, b.y, got.y}, {p.z, b.z, got.z}};
                // `blur` here is the blurred channel and hides the filter of that name above.
                for (const auto& [c, blur, value] : channels) {
                    // The high pass is centred on 0.5, which leaves flat areas alone in either
                    // branch. With c = 0.4 and blur = 0.3, h is 0.6, the overlay is 2 * 0.4 * 0.6
                    // = 0.48, and the amount of 0.7 moves the channel to 0.456.
                    const float h = c - blur + 0.5f;
                    const float overlay = c < 0.5f ? 2 * c * h : 1 - 2 * (1 - c) * (1 - h);
                    worst = std::max(worst, double(std::abs(value - std::clamp(c + 0.7f * (overlay - c), 0.0f, 1.0f))));
                }
                EXPECT_NEAR(got.w, p.w, 1e-3);
            }
        }
        EXPECT_LT(worst, path == kOnCPU ? 1e-5 : 3e-3) << (path == kOnCPU ? "CPU" : "GPU");
    }
    // Either a zero radius or a zero amount is enough on its own to get the input back, so each
    // pair leaves the other value working.
    for (const auto& [radius, amount] : {std::pair {0, 0.5f}, std::pair {30, 0.0f}}) {
        KXCoreFilterSharpenHighPass identity;
        identity.setRadius(radius);
        identity.setAmount(amount);
        identity.setInputImage(input.get());
        EXPECT_EQ(identity.outputImage().get(), input.get());
    }
}
