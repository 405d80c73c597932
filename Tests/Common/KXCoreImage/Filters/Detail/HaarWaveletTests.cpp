/*
 * Tests the one-dimensional Haar pass, which turns pairs of samples into averages and differences,
 * and the full filter, which works over a chosen number of levels. The round-trip tests decompose
 * a picture, hand the coefficients to a second filter that runs backward and compare the result
 * with the source, on the CPU and on the GPU. Two tests call applyToCPUImage directly, to see its
 * return codes and what it leaves in the destination.
 */
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterHaarWavelet.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

using HaarWavelet = RenderTest;

namespace {

// The channels follow patterns of their own, so a swapped or dropped one shows up in a comparison.
// Alpha alternates between 0.25 and 0.75 from pixel to pixel, so it differs within every pair,
// across and down.
KXImagePtr makePicture(_KXRect bounds)
{
    const KXImagePtr pixels = KXImageMake(bounds, 32, 4);
    for (int y = bounds.y; y < bounds.y + bounds.height; ++y)
        for (int x = bounds.x; x < bounds.x + bounds.width; ++x)
            KXImageSetPixel(pixels, x, y,
                            {0.5f + 0.4f * std::sin(float(x * y) * 0.05f), float(x % 7) / 7, float(y % 5) / 5,
                             0.25f + 0.5f * float((x + y) % 2)});
    return pixels;
}

} // namespace

TEST_F(HaarWavelet, AveragesAndDifferencesPairs)
{
    const _KXRect bounds {0, 0, 8, 4};
    const KXImagePtr pixels = makePicture(bounds);
    KXCoreFilterHaarWavelet1D pass;
    pass.setSupport(KXRectToKXRectF(bounds));
    pass.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(pass.outputImage(), path, KXRectToKXRectF(bounds));
        ASSERT_TRUE(result);
        for (int y = 0; y < 4; ++y) {
            // The averages go to the left half of the line and the differences to the right, so 8
            // columns give 4 of each. Differences are halved and moved up by 0.5, which keeps
            // negative ones in the range 0 to 1. At x = 0, y = 0 the alphas are 0.25 and 0.75, so
            // column 4 holds -0.25 + 0.5 = 0.25.
            for (int x = 0; x < 4; ++x) {
                const _KXVec4F a = KXImageGetPixel(pixels, 2 * x, y);
                const _KXVec4F b = KXImageGetPixel(pixels, 2 * x + 1, y);
                EXPECT_NEAR(KXImageGetPixel(result, x, y).x, (a.x + b.x) / 2, 1e-3);
                EXPECT_NEAR(KXImageGetPixel(result, x + 4, y).w, (a.w - b.w) / 2 + 0.5f, 1e-3);
            }
        }
    }
}

// Odd sides end each line in a lone sample, which both paths keep as its own average.
TEST_F(HaarWavelet, BackwardRestoresWhatForwardDecomposed)
{
    // 32 x 16 halves evenly through all three levels; 31 columns make 15 pairs and a lone sample,
    // and 13 rows make 6 pairs and one.
    for (const _KXRect bounds : {_KXRect {0, 0, 32, 16}, _KXRect {0, 0, 31, 13}}) {
        const KXImagePtr pixels = makePicture(bounds);
        for (const int levels : {1, 3}) {
            SCOPED_TRACE(KXUtilsFormat("%d x %d, %d levels", bounds.width, bounds.height, levels));
            KXCoreFilterHaarWavelet forward;
            forward.setNumLevels(levels);
            forward.setSupport(KXRectToKXRectF(bounds));
            forward.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
            const KXSharedPtrCpp<KXCoreImage> coefficients = forward.outputImage();
            // The two paths lay out the same coefficients.
            EXPECT_TRUE(
                picturesMatch(renderImage(coefficients, kOnCPU).get(), renderImage(coefficients, kOnGPU).get(), 5e-3f));
            KXCoreFilterHaarWavelet backward;
            // The way back needs the same levels and support, which the copy brings over.
            // Direction and input are set after it, so that they hold whatever the copy does to
            // them.
            backward.copy(&forward);
            backward.setDirection(kWaveletBackward);
            backward.setInputImage(coefficients.get());
            for (const auto path : {kOnCPU, kOnGPU}) {
                const KXImagePtr restored = renderImage(backward.outputImage(), path, KXRectToKXRectF(bounds));
                ASSERT_TRUE(restored);
                // The intermediate pictures are 16-bit on the CPU and half floats on the GPU.
                EXPECT_TRUE(picturesMatch(restored, pixels, path == kOnCPU ? 1e-3f : 5e-3f))
                    << (path == kOnCPU ? " CPU" : " GPU");
            }
        }
    }
    const KXImagePtr pixels = makePicture({0, 0, 32, 16});
    KXCoreFilterHaarWavelet none;
    none.setNumLevels(0);
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(pixels);
    none.setInputImage(input.get());
    // With no levels there is nothing to decompose: the filter returns its input image itself, not
    // an equal one.
    EXPECT_EQ(none.outputImage().get(), input.get());
    // The source filter dies with the lambda, so the direction read below has to live in the copy.
    const KXSharedPtrCpp<KXCoreFilter> copy = [] {
        KXCoreFilterHaarWavelet backward;
        backward.setDirection(kWaveletBackward);
        return backward.makeCopy();
    }();
    EXPECT_EQ(dynamic_cast<const KXCoreFilterHaarWavelet*>(copy.get())->direction(), kWaveletBackward);
}

// The progress object's cancel callback raises the pass's cancel flag, and a cancelled CPU pass answers 0 and leaves
// the destination as it held; a callback without a filter does nothing.
TEST_F(HaarWavelet, ACancelledCPUPassLeavesItsDestinationAlone)
{
    const _KXRect bounds {0, 0, 8, 4};
    const KXImagePtr pixels = makePicture(bounds);
    KXCoreFilterHaarWavelet1D pass;
    pass.setSupport(KXRectToKXRectF(bounds));
    pass.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    ASSERT_TRUE(pass.outputImage());
    const KXImagePtr untouched = KXImageMake(bounds, 32, 4);
    const KXImagePtr destination = KXImageMake(bounds, 32, 4);

    KXCoreFilterHaarWavelet1D::_progressCancelCB(nullptr, nullptr, true);
    KXCoreFilterHaarWavelet1D::_progressCancelCB(nullptr, &pass, true);
    // Cancelling is no error to the caller: the code is the same as for a finished pass, and only
    // the pixels tell the two apart.
    EXPECT_EQ(pass.applyToCPUImage(destination, KXRectToKXRectF(bounds), nullptr), kKXNoError);
    EXPECT_TRUE(picturesMatch(destination, untouched, 0));

    // Lowering the flag makes the same pass object draw in full again.
    KXCoreFilterHaarWavelet1D::_progressCancelCB(nullptr, &pass, false);
    EXPECT_EQ(pass.applyToCPUImage(destination, KXRectToKXRectF(bounds), nullptr), kKXNoError);
    const KXImagePtr rendered = renderImage(pass.outputImage(), kOnCPU, KXRectToKXRectF(bounds));
    EXPECT_TRUE(picturesMatch(destination, rendered, 1e-3f));
}

TEST_F(HaarWavelet, PassesALineTooShortToHalve)
{
    // One row can't be split down; the pass copies it rather than dividing by a half size of 0.
    const _KXRect bounds {0, 0, 6, 1};
    const KXImagePtr pixels = makePicture(bounds);
    KXCoreFilterHaarWavelet1D pass;
    pass.setSupport(KXRectToKXRectF(bounds));
    // By default the pass runs across, where 6 columns would split into halves of 3; only downward
    // does the single row matter.
    pass.setPass(kWaveletVertical);
    pass.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(pass.outputImage(), path, KXRectToKXRectF(bounds));
        ASSERT_TRUE(result);
        EXPECT_TRUE(picturesMatch(result, pixels, 1e-3f)) << (path == kOnCPU ? "CPU" : "GPU");
    }
}

TEST_F(HaarWavelet, AtItsDefaultsItWorksWithinThePicture)
{
    // The default support is far larger than any picture: the passes keep to the picture's extent.
    const _KXRect bounds {0, 0, 24, 16};
    const KXImagePtr pixels = makePicture(bounds);
    KXCoreFilterHaarWavelet forward;
    forward.setNumLevels(2);
    forward.setInputImage(KXCoreImage::imageFromKXImage(pixels).get());
    const KXSharedPtrCpp<KXCoreImage> coefficients = forward.outputImage();
    ASSERT_TRUE(coefficients);
    // Averages and differences together take exactly the picture's room, however large the support
    // is.
    EXPECT_EQ(coefficients->extent(), KXRectToKXRectF(bounds));
    KXCoreFilterHaarWavelet backward;
    backward.copy(&forward);
    backward.setDirection(kWaveletBackward);
    backward.setInputImage(coefficients.get());
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr restored = renderImage(backward.outputImage(), path);
        ASSERT_TRUE(restored) << (path == kOnCPU ? "CPU" : "GPU");
        EXPECT_TRUE(picturesMatch(restored, pixels, path == kOnCPU ? 1e-3f : 5e-3f));
    }
}

// The CPU pass refuses a destination or an input that is missing or of other bounds, and a negative level, whose
// block would reach past the picture's end; each leaves the destination as it was.
TEST_F(HaarWavelet, RefusesWhatItCannotTake)
{
    const _KXRect bounds {0, 0, 8, 4};
    const KXImagePtr pixels = makePicture(bounds);
    const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(pixels);
    const struct {
        const char* name;
        bool withInput;
        bool withDestination;
        _KXRect destinationBounds;
        int level;
        int expected;
    } cases[] {
        {"no destination", true, false, bounds, 0, kKXErrUnexpected},
        {"no input", false, true, bounds, 0, kKXErrUnexpected},
        {"a destination of other bounds", true, true, {0, 0, 4, 4}, 0, kKXErrUnexpected},
        {"a negative level", true, true, bounds, -1, kKXErrBadParam},
    };
    // Each case spoils one thing and leaves the rest valid, so the code returned points to that
    // one thing. Missing or mismatched pictures give kKXErrUnexpected, a negative level
    // kKXErrBadParam, and both directions must refuse alike.
    for (const auto& row : cases) {
        for (const int direction : {kWaveletForward, kWaveletBackward}) {
            SCOPED_TRACE(testing::Message() << row.name << ", direction " << direction);
            KXCoreFilterHaarWavelet1D pass;
            pass.setSupport(KXRectToKXRectF(bounds));
            pass.setDirection(direction);
            pass.setInputLevel(row.level);
            if (row.withInput)
                pass.setInputImage(input.get());
            // The rectangle passed below follows the destination's bounds, so in the mismatch case
            // those two agree and only the 8 x 4 input differs.
            const KXImagePtr destination = KXImageMake(row.destinationBounds, 32, 4);
            const KXImagePtr untouched = KXImageMake(row.destinationBounds, 32, 4);
            EXPECT_EQ(pass.applyToCPUImage(row.withDestination ? destination.get() : nullptr,
                                           KXRectToKXRectF(row.destinationBounds), nullptr),
                      row.expected);
            EXPECT_TRUE(picturesMatch(destination, untouched, 0));
        }
    }
}
