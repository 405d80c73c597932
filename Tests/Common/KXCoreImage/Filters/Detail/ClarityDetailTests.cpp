/*
 * Checks the clarity and detail filters by recomputing their result for each pixel from the source
 * colour and the filter's own grey second input. The shared helper renders that grey picture on
 * the CPU, then compares the filter's output on both paths with a formula passed in as a lambda.
 * This pins down the final combining step, while the extent checks pin down how far the blurs
 * behind the grey input reach. The last test looks at the tone filters that include these steps,
 * by the name of their last node or by a visible change in the picture.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterClarity.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterDetail.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterSurfaceBlur.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterAdjustmentLayer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhite.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterToneEnhancer.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsColorMath.h"
#include "Tests/Support/FilterTest.h"

// Detail gets a case for each sign because negative amounts smooth the picture. Clarity passes its
// input through at a negative amount, so only a positive one has anything to compare.
INSTANTIATE_FILTER_TESTS(ClarityDetail,
                         filterCase<KXCoreFilterClarity>("Clarity", {{kKXClarityAmount, 0.7f}}, {.translucent = true}),
                         filterCase<KXCoreFilterDetail>("MoreDetail", {{kKXDetailAmount, 0.6f}}),
                         filterCase<KXCoreFilterDetail>("LessDetail", {{kKXDetailAmount, -0.4f}}));

namespace {

KXImagePtr makeScene(_KXRect bounds)
{
    const KXImagePtr pixels = KXImageMake(bounds, 32, 4);
    for (int y = bounds.y; y < bounds.y + bounds.height; ++y)
        for (int x = bounds.x; x < bounds.x + bounds.width; ++x)
            KXImageSetPixel(pixels, x, y,
                            {0.45f + 0.35f * std::sin(float(x) * 0.4f + float(y) * 0.1f), 0.3f + 0.004f * float(x),
                             (x / 9 + y / 7) % 2 ? 0.7f : 0.2f, 1});
    return pixels;
}

/// Compares a filter's picture on both paths with `expected` of each pixel and its grey input 1 rendered on the CPU.
template <class Expected>
void expectPicture(KXCoreFilter& filter, const KXImagePtr& pixels, _KXRect bounds, Expected expected)
{
    // The tests set input 0 alone, so input 1 has to come from the filter itself. The output is
    // therefore asked for before input 1 is looked at.
    const KXSharedPtrCpp<KXCoreImage> output = filter.outputImage();
    ASSERT_TRUE(output && filter.inputImageAtIndex(1));
    const KXImagePtr gray = renderImage(KXRetain(filter.inputImageAtIndex(1)), kOnCPU, KXRectToKXRectF(bounds));
    ASSERT_TRUE(gray);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(output, path, KXRectToKXRectF(bounds));
        ASSERT_TRUE(result);
        double worst = 0;
        for (int y = bounds.y; y < bounds.y + bounds.height; ++y) {
            for (int x = bounds.x; x < bounds.x + bounds.width; ++x) {
                const _KXVec4F p = KXImageGetPixel(pixels, x, y);
                // The grey picture carries the luma in its first channel, so x alone is handed to
                // the formula.
                const glm::vec3 e = expected(glm::vec3(p.x, p.y, p.z), KXImageGetPixel(gray, x, y).x);
                const _KXVec4F got = KXImageGetPixel(result, x, y);
                worst = std::max({worst, double(std::abs(got.x - e.r)), double(std::abs(got.y - e.g)),
                                  double(std::abs(got.z - e.b))});
            }
        }
        // The GPU's grey input is its own render, which differs from the CPU's by a level or so.
        EXPECT_LT(worst, path == kOnCPU ? 1e-5 : 8e-3) << (path == kOnCPU ? "CPU" : "GPU");
    }
}

} // namespace

using Clarity = RenderTest;

// Only the luma is changed, by an overlay with its own high pass, and the chroma is carried over.
// Where the luma equals its blur, l is 0.5 and both branches return the luma unchanged. With a
// luma of 0.4 over a blur of 0.3, l is 0.8 * 0.1 + 0.5 = 0.58 and the new luma is 2 * 0.58 * 0.4 =
// 0.464.
TEST_F(Clarity, OverlaysTheLumaWithItsHighPass)
{
    const _KXRect bounds {0, 0, 100, 60};
    const KXImagePtr pixels = makeScene(bounds);
    KXCoreFilterClarity filter;
    filter.setAmount(0.8f);
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    expectPicture(filter, pixels, bounds, [](glm::vec3 rgb, float blurred) {
        glm::vec3 ycc = KXColorMath::RGBtoYCbCr(rgb);
        const float l = 0.8f * (ycc.x - blurred) + 0.5f;
        ycc.x = ycc.x < 0.5f ? 2 * l * ycc.x : 2 * (l + ycc.x - l * ycc.x) - 1;
        return glm::clamp(KXColorMath::YCbCrtoRGB(ycc), 0.0f, 1.0f);
    });
    // The blur's deviation is 2 % of the shorter side, 1.2, so each pass reaches 3 pixels.
    EXPECT_EQ(filter.inputImageAtIndex(1)->extent(), (_KXRectF {-3, -3, 106, 66}));
}

TEST_F(Clarity, PassesTheInputWithoutAmountOrArea)
{
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 16, 16});
    for (const float amount : {0.0f, -0.5f}) {
        KXCoreFilterClarity filter;
        filter.setAmount(amount);
        filter.setInputImage(input.get());
        EXPECT_EQ(filter.outputImage().get(), input.get());
        // With nothing to do the filter must not build its blur either, so input 1 stays empty
        // after the output was asked for.
        EXPECT_EQ(filter.inputImageAtIndex(1), nullptr);
    }
}

using Detail = RenderTest;

TEST_F(Detail, MovesFromTheSmoothedLuma)
{
    const _KXRect bounds {0, 0, 120, 80};
    const KXImagePtr pixels = makeScene(bounds);
    for (const float amount : {0.5f, -0.5f, 0.9f}) {
        KXCoreFilterDetail filter;
        filter.setAmount(amount);
        filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
        // The amount is captured by value because the expected colour depends on the current round
        // of the loop.
        expectPicture(filter, pixels, bounds, [amount](glm::vec3 rgb, float smoothed) {
            glm::vec3 ycc = KXColorMath::RGBtoYCbCr(rgb);
            ycc.x = smoothed;
            const glm::vec3 s = KXColorMath::YCbCrtoRGB(ycc);
            // `s` is the pixel with its luma smoothed and its chroma kept, and the result moves
            // away from it by twice the amount. For a channel of 0.6 with s = 0.5, an amount of
            // 0.5 gives 0.7, while -0.5 gives exactly s. At 0.9 the result is 0.78.
            return glm::clamp(rgb - 2 * amount * (s - rgb), 0.0f, 1.0f);
        });
    }
}

TEST_F(Detail, BlursTheLumaBy2PercentAndPassesSmallAmounts)
{
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 1000, 600});
    // Amounts this close to zero count as none in either direction, and the filter returns the
    // input itself.
    for (const float amount : {0.0f, 0.009f, -0.009f}) {
        KXCoreFilterDetail filter;
        filter.setAmount(amount);
        filter.setInputImage(input.get());
        EXPECT_EQ(filter.outputImage().get(), input.get()) << amount;
    }
    KXCoreFilterDetail filter;
    filter.setAmount(0.3f);
    filter.setInputImage(input.get());
    ASSERT_TRUE(filter.outputImage());
    // Input 1 is a Gaussian of 1.5, reaching 4 pixels, over the two surface passes of radius 12 at half quality,
    // whose second pass grows 6 pixels of the halved picture up and down.
    EXPECT_EQ(filter.inputImageAtIndex(1)->extent(), (_KXRectF {-4, -16, 1008, 632}));
}

TEST_F(Detail, TheToneFiltersChainDetailAndClarity)
{
    const _KXRect bounds {0, 0, 120, 80};
    const KXImagePtr pixels = makeScene(bounds);
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(pixels);
    // Names the filter that draws the final node, or gives an empty string for an image without
    // one, so a missing node fails the comparison instead of crashing.
    const auto lastFilter = [](const KXSharedPtrCpp<KXCoreImage>& image) {
        return image && image->rootFilter() ? image->rootFilter()->name() : std::string();
    };
    KXCoreFilterToneEnhancer tone;
    tone.setInputImage(input.get());
    tone.setDetail(0.4f);
    EXPECT_EQ(lastFilter(tone.outputImage()), "Detail");
    // The detail of 0.4 is still set here, so finding Clarity at the end shows that it comes after
    // the detail step.
    tone.setClarity(0.5f);
    EXPECT_EQ(lastFilter(tone.outputImage()), "Clarity");
    // The adjustment layer and the black and white filter draw their own nodes after the detail step.
    const auto detailChanges = [&]<class Filter>(Filter& filter) {
        filter.setInputImage(input.get());
        // The same filter object makes both pictures, so the plain one has to be rendered before
        // the detail is set.
        const KXImagePtr plain = renderImage(filter.outputImage(), kOnCPU, KXRectToKXRectF(bounds));
        filter.setDetail(0.6f);
        filter.setInputImage(input.get());
        const KXImagePtr detailed = renderImage(filter.outputImage(), kOnCPU, KXRectToKXRectF(bounds));
        return plain && detailed && maxDifference(plain.get(), detailed.get()) > 0.01f;
    };
    KXCoreFilterAdjustmentLayer layer;
    EXPECT_TRUE(detailChanges(layer));
    KXCoreFilterBlackAndWhite blackAndWhite;
    EXPECT_TRUE(detailChanges(blackAndWhite));
}
