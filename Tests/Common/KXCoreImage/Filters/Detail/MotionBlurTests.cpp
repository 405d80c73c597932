/*
 * Renders small hand-made pictures through the motion blur on the CPU and the GPU and compares
 * single pixels with values worked out by hand. The instantiated cases go through the shared
 * filter tests, one of them with a ramp mask attached by a setup function. The tests after them
 * drive the filter directly, checking sample spacing, the region it reads, how a mask weighs the
 * blur and when the input image itself comes back.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterMotionBlur.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Effects/KXEffectsBlur.h"
#include "Tests/Support/FilterTest.h"

namespace {

/// A soft-edged mask over the test pictures' bounds, brighter to the right.
void setRampMask(KXCoreFilterMotionBlur& filter)
{
    const _KXRect bounds = FilterTestOptions().bounds;
    const KXImagePtr mask = KXImageMake(bounds, 32, 4);
    for (int y = bounds.y; y < bounds.y + bounds.height; ++y)
        for (int x = bounds.x; x < bounds.x + bounds.width; ++x) {
            // Measured from the left edge of the bounds, so the ramp starts at 0 wherever they
            // begin; the last column gets (width - 1) / width, just short of 1.
            const float v = std::clamp(float(x - bounds.x) / float(bounds.width), 0.0f, 1.0f);
            KXImageSetPixel(mask, x, y, {v, v, v, 1});
        }
    filter.setMaskImage(KXCoreImage::imageFromKXImage(mask).get());
}

} // namespace

INSTANTIATE_FILTER_TESTS(MotionBlur,
                         filterCase<KXCoreFilterMotionBlur>(
                             "Slanted",
                             {{kKXMotionBlurDistance, 20}, {kKXMotionBlurAngle, 30}, {kKXMotionBlurQuality, 0.5f}},
                             {.translucent = true, .inertParams = {kKXMotionBlurSmoothing}}),
                         filterCase<KXCoreFilterMotionBlur>(
                             "Masked",
                             {{kKXMotionBlurDistance, 12}, {kKXMotionBlurAngle, -60}, {kKXMotionBlurAmount, 0.8f}},
                             {.inertParams = {kKXMotionBlurSmoothing}}, setRampMask));

using MotionBlur = RenderTest;

TEST_F(MotionBlur, AveragesSamplesAlongTheLine)
{
    // A lone bright column smeared across: with 5 samples spaced 2 pixels apart each point on the row within reach
    // sees the column in one sample out of five.
    const _KXRect bounds {0, 0, 40, 8};
    const KXImagePtr pixels = KXImageMake(bounds, 32, 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 40; ++x)
            KXImageSetPixel(pixels, x, y, x == 20 ? _KXVec4F {1, 1, 1, 1} : _KXVec4F {0, 0, 0, 1});
    KXCoreFilterMotionBlur filter;
    filter.setDistance(8);
    filter.setQuality(0.5f);
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    // The count is for one side of the centre: 2 steps of 2 pixels each way plus the centre give 5
    // samples, at offsets -4, -2, 0, 2 and 4.
    const KXMotionBlurSteps steps = KXEffectsMotionBlurSteps(8, 0, 0.5f);
    EXPECT_EQ(steps.count, 2);
    EXPECT_FLOAT_EQ(steps.step.x, 2);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path, KXRectToKXRectF(bounds));
        ASSERT_TRUE(result);
        // These columns lie 0, 2 or 4 pixels from column 20, so exactly one of their five samples
        // hits it, giving about 0.2.
        for (const int x : {16, 18, 20, 22, 24})
            EXPECT_NEAR(KXImageGetPixel(result, x, 4).x, 1 / 5.001f, 2e-3) << x;
        // Odd columns step over the bright one: 17 samples 13, 15, 17, 19 and 21. Columns 10 and
        // 30 are out of reach, as 10 sees no further than 14.
        for (const int x : {17, 19, 21, 23, 10, 30})
            EXPECT_NEAR(KXImageGetPixel(result, x, 4).x, 0, 2e-3) << x;
    }
    // Half the distance, 4, is added on both sides along the line: x goes from 10 to 6 and the
    // width from 4 to 12, while the rows stay as they were.
    EXPECT_EQ(filter.roiForRect(0, {10, 2, 4, 4}), (_KXRectF {6, 2, 12, 4}));
    filter.setAngle(90);
    const _KXRectF upright = filter.roiForRect(0, {10, 2, 4, 4});
    EXPECT_NEAR(upright.x, 10, 1e-4);
    EXPECT_NEAR(upright.height, 8, 1e-4); // Rows -2 to 10, within the picture's 8.
}

TEST_F(MotionBlur, LeavesWhatTheMaskHidesAndPassesTheInputWhenItWouldDoNothing)
{
    const KXSharedPtrCpp<KXCoreImage> input = makeTestImage({0, 0, 32, 32});
    const KXImagePtr mask = KXImageMake({0, 0, 32, 32}, 32, 4);
    // Black hides the blur everywhere, so the output has to match the input although the distance
    // is 10.
    KXImageFillColor(mask, {0, 0, 0, 1}, 0, 3);
    KXCoreFilterMotionBlur filter;
    filter.setDistance(10);
    filter.setInputImage(input.get());
    filter.setMaskImage(KXCoreImage::imageFromKXImage(mask).get());
    const KXImagePtr original = renderImage(input, kOnCPU, {0, 0, 32, 32});
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(filter.outputImage(), path, {0, 0, 32, 32});
        EXPECT_TRUE(picturesMatch(result, original, 2e-3f));
    }
    // Either a zero amount or a zero distance is enough by itself; the other value in each pair
    // would blur.
    for (const auto& [amount, distance] : {std::pair {0.0f, 10}, std::pair {1.0f, 0}}) {
        KXCoreFilterMotionBlur identity;
        identity.setAmount(amount);
        identity.setDistance(distance);
        identity.setInputImage(input.get());
        // Pointers are compared, so a rendered copy with equal pixels would not pass.
        EXPECT_EQ(identity.outputImage().get(), input.get());
    }
}

// A mask smaller than the picture weighs each pixel by the mask's own pixel there, on both paths: the mask covers the
// left half, blurring its left quarter and keeping its right quarter.
TEST_F(MotionBlur, ReadsASmallerMaskAtThePicturesOwnPlaces)
{
    const _KXRect bounds {0, 0, 40, 8};
    const KXImagePtr pixels = KXImageMake(bounds, 32, 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 40; ++x)
            KXImageSetPixel(pixels, x, y, x % 2 ? _KXVec4F {1, 1, 1, 1} : _KXVec4F {0, 0, 0, 1});
    const KXImagePtr mask = KXImageMake({0, 0, 20, 8}, 32, 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 20; ++x)
            KXImageSetPixel(mask, x, y, x < 10 ? _KXVec4F {1, 1, 1, 1} : _KXVec4F {0, 0, 0, 1});
    KXCoreFilterMotionBlur filter;
    filter.setDistance(6);
    filter.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    filter.setMaskImage(KXCoreImage::imageFromKXImage(mask).get());
    for (const auto path : {kOnCPU, kOnGPU}) {
        SCOPED_TRACE(path == kOnCPU ? "on the CPU" : "on the GPU");
        const KXImagePtr result = renderImage(filter.outputImage(), path, KXRectToKXRectF(bounds));
        ASSERT_TRUE(result);
        // Column 4 is black in the picture, so its brightness can only come from the white odd
        // columns beside it.
        EXPECT_GT(KXImageGetPixel(result, 4, 4).x, 0.2f) << "blurred";
        // A mask stretched to the picture's 40 columns would be read at about column 7 here, where
        // it is white, and the stripes would blur into each other.
        EXPECT_NEAR(KXImageGetPixel(result, 14, 4).x, 0, 2e-3) << "kept";
        EXPECT_NEAR(KXImageGetPixel(result, 15, 4).x, 1, 2e-3) << "kept";
    }
}
