/*
 * Blurs along a path that turns, zooms or does both, and checks that the CPU and GPU paths agree.
 * The three cases cover a turn, a zoom about a point off the middle, and a masked spiral. The test
 * below them covers the path of no length, which must return the picture, and the limits on the
 * number of steps after scaling.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterRadialZoomBlur.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

namespace {

// Shared by all three cases, so the smoothing setting counts as inert in each of them.
const FilterTestOptions kBlurOptions {
    .tolerance = 0.01f, .outliers = 0.02f, .inertParams = {kKXRadialZoomBlurSmoothing}};

/// A smooth mask that never falls near 0, where the average of few weighted samples would divide by almost nothing.
void smoothMask(KXCoreFilterRadialZoomBlur& filter)
{
    // The mask covers x from 37 to 132 and y from -21 to 50, which is what the loops below walk;
    // the bounds and the loop limits have to change together.
    const KXImagePtr pixels = KXImageMake({37, -21, 96, 72}, 16, 1);
    for (int y = -21; y < 51; ++y) {
        for (int x = 37; x < 133; ++x) {
            // The weight depends on x alone: 0.4 at x = 37 and 0.4 + 0.6 x 95 / 95 = 1 at x = 132.
            const float v = 0.4f + 0.6f * float(x - 37) / 95;
            KXImageSetPixel(pixels, x, y, {v, v, v, 1});
        }
    }
    filter.setMaskImage(KXCoreImage::imageFromKXImage(pixels).get());
}

} // namespace

// The zoom case sets the angle to 0 so that nothing turns. The spiral uses negative amounts for
// both, which covers the opposite directions, and gets its mask from the setup function.
INSTANTIATE_FILTER_TESTS(RadialZoomBlur,
                         filterCase<KXCoreFilterRadialZoomBlur>("Spin", {{kKXRadialZoomBlurQuality, 24}}, kBlurOptions),
                         filterCase<KXCoreFilterRadialZoomBlur>("ZoomOffCentre",
                                                                {{kKXRadialZoomBlurQuality, 20},
                                                                 {kKXRadialZoomBlurAngleAmount, 0.0f},
                                                                 {kKXRadialZoomBlurZoomAmount, 0.6f},
                                                                 {kKXRadialZoomBlurCenterX, 0.3f},
                                                                 {kKXRadialZoomBlurCenterY, 0.7f}},
                                                                kBlurOptions),
                         filterCase<KXCoreFilterRadialZoomBlur>("SpiralMasked",
                                                                {{kKXRadialZoomBlurQuality, 16},
                                                                 {kKXRadialZoomBlurAngleAmount, -0.4f},
                                                                 {kKXRadialZoomBlurZoomAmount, -0.3f},
                                                                 {kKXRadialZoomBlurAmount, 0.8f}},
                                                                kBlurOptions, smoothMask));

using RadialZoomBlur = RenderTest;

TEST_F(RadialZoomBlur, LeavesTheCentreAndAStillPathAlone)
{
    const KXImagePtr pixels = makeTestPicture({0, 0, 81, 61});
    for (const auto path : {kOnCPU, kOnGPU}) {
        KXCoreFilterRadialZoomBlur still;
        still.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
        // With neither a turn nor a zoom, all the samples read the same point, so their average is
        // the pixel itself. The tolerance of 0.004 is just over one 8-bit step.
        still.setAngleAmount(0);
        still.setZoomAmount(0);
        still.setQuality(8);
        const KXImagePtr result = renderImage(still.outputImage(), path);
        ASSERT_TRUE(result);
        EXPECT_TRUE(picturesMatch(result.get(), pixels, 0.004f)) << "every sample lands on its pixel";
    }
    KXCoreFilterRadialZoomBlur filter;
    // Halving the scale raises the step count. This check relies on the default quality, so it
    // comes before the quality is changed.
    filter.setScaleFactor(0.5f);
    EXPECT_EQ(filter.qualityScaled(), 200);
    filter.setQuality(1 << 30);
    // The quotient 2^30 / 1e-6 is about 1.07e15, more than a 32-bit int can hold, so the result
    // has to stop at kMaxSteps.
    filter.setScaleFactor(1e-6f);
    EXPECT_EQ(filter.qualityScaled(), KXCoreFilterRadialZoomBlur::kMaxSteps);
    // The scale goes back to 1 first, so that the 0 below comes from the quality alone.
    filter.setScaleFactor(1);
    filter.setQuality(0);
    EXPECT_EQ(filter.qualityScaled(), 0) << "below the published range, no sample";
}
