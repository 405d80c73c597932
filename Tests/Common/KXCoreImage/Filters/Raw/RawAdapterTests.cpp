/*
 * Pulls small rectangles through the adapters that feed images into the raw filter chain and
 * compares the samples with values worked out by hand. A pull names a rectangle and gives back an
 * interleaved buffer, which is null when the filter is cancelled. The last test chains two
 * filters, so the state of the source also decides what the RGB stage gets.
 */
#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImage.h"
#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImageCFA.h"
#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImageToFloat.h"
#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImageToYCbCrFloat.h"
#include "Common/KXCoreImage/Filters/Raw/KXRawFilterYCbCrToRGB.h"

#include <gtest/gtest.h>

namespace {

/// A two by one image at (10, 20) of four planes.
KXImagePtr twoPixels()
{
    KXImagePtr image = KXImageMake({10, 20, 2, 1}, 16, 4);
    const uint16_t samples[] {65535, 32768, 0, 1000, 100, 200, 300, 400};
    std::copy_n(samples, 8, image->data<uint16_t>());
    return image;
}

} // namespace

TEST(RawAdapters, ReadColourAlphaOrTheFirstSampleWithEdgesRepeated)
{
    const KXImagePtr image = twoPixels();
    const auto colour = KXMakeShared<KXRawFilterKXImage>(image, false);
    // Rectangles now count from the image's corner, so (0, 0) means pixel (10, 20). The pull asks
    // for three pixels of a two-pixel row, and the third repeats the second.
    colour->offsetByBounds = true;
    const KXRawFilter::Buffer<uint16_t> pixels = colour->pull<uint16_t>({0, 0, 3, 1});
    EXPECT_EQ((std::vector<uint16_t>(pixels.get(), pixels.get() + 9)),
              (std::vector<uint16_t> {65535, 32768, 0, 100, 200, 300, 100, 200, 300}));

    const auto alpha = KXMakeShared<KXRawFilterKXImage>(image, true);
    const KXRawFilter::Buffer<uint16_t> alphas = alpha->pull<uint16_t>({10, 20, 1, 1});
    // The first pixel's alpha, 1000, fills all three output channels.
    EXPECT_EQ((std::vector<uint16_t>(alphas.get(), alphas.get() + 3)), (std::vector<uint16_t> {1000, 1000, 1000}));

    // A mosaic reads the first sample whatever the alpha flag says.
    const auto sites = KXMakeShared<KXRawFilterKXImageCFA>(image, true);
    const KXRawFilter::Buffer<uint16_t> firsts = sites->pull<uint16_t>({10, 20, 2, 1});
    EXPECT_EQ(firsts[0], 65535);
    EXPECT_EQ(firsts[1], 100);
}

// A picture of 8 bits or of floats reads as its 16-bit samples would, each row read within the picture's own bytes.
TEST(RawAdapters, ReadAPictureOfAnotherDepthAsSixteenBitSamples)
{
    // The 8-bit values times 257, which takes 255 exactly to 65535: 128 gives 32896 and 3 gives
    // 771.
    const uint16_t expected[] {65535, 32896, 0, 257, 514, 771};
    const KXImagePtr bytes = KXImageMake({3, 4, 2, 1}, 8, 3);
    const uint8_t eightBit[] {255, 128, 0, 1, 2, 3};
    std::copy_n(eightBit, 6, bytes->data<uint8_t>());
    const KXImagePtr floats = KXImageMake({3, 4, 2, 1}, 32, 3);
    for (int i = 0; i < 6; ++i)
        floats->data<float>()[i] = float(expected[i]) / 65535;

    for (const KXImagePtr& image : {bytes, floats}) {
        const auto samples = KXMakeShared<KXRawFilterKXImage>(image, false);
        const KXRawFilter::Buffer<uint16_t> read = samples->pull<uint16_t>({3, 4, 2, 1});
        EXPECT_EQ((std::vector<uint16_t>(read.get(), read.get() + 6)), (std::vector<uint16_t>(expected, expected + 6)))
            << image->depth() << " bits";

        const auto toFloat = KXMakeShared<KXRawFilterKXImageToFloat>(image, false);
        const KXRawFilter::Buffer<float> decoded = toFloat->pull<float>({3, 4, 2, 1});
        // The float adapter's full scale is 32 rather than 1, so 65535 decodes to 32.
        for (int i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ(decoded[i], float(expected[i]) * (32.0f / 65535)) << image->depth() << " bits, " << i;
    }
}

TEST(RawAdapters, CarryYCbCrThroughFloatsAndBackToRGB)
{
    const KXImagePtr image = twoPixels();
    const auto ycbcr = KXMakeShared<KXRawFilterKXImageToYCbCrFloat>(image, false);
    // With scale 1 the sample 65535 reads as 1. Cb is then 32768 / 65535 - 0.5, about 0.0000076,
    // and Cr is 0 - 0.5.
    ycbcr->scale = 1;
    const KXRawFilter::Buffer<float> floats = ycbcr->pull<float>({10, 20, 1, 1});
    EXPECT_FLOAT_EQ(floats[0], 1);
    EXPECT_NEAR(floats[1], 0.0000076f, 1e-6f) << "0.5 is taken off Cb";
    EXPECT_FLOAT_EQ(floats[2], -0.5f);

    const std::atomic<bool> cancelled {true};
    ycbcr->setCancelPtr(&cancelled);
    EXPECT_FALSE(ycbcr->pull<float>({10, 20, 1, 1})) << "a cancel gives nothing";
    // The RGB stage pulls from this same filter, so the cancel has to be taken off first.
    ycbcr->setCancelPtr(nullptr);

    const auto rgb = KXMakeShared<KXRawFilterYCbCrToRGB>();
    rgb->setSource(ycbcr);
    // Red is 1 - 1.402 * 0.5 = 0.299 of full scale, or 19595.
    const KXRawFilter::Buffer<uint16_t> out = rgb->pull<uint16_t>({10, 20, 1, 1});
    // Y 1 with Cr -0.5 gives red below 0.3 and green and blue clamped at 1.
    EXPECT_EQ(out[0], uint16_t(std::lround((1 - 1.402 * 0.5) * 65535)));
    EXPECT_EQ(out[1], 65535);
    EXPECT_EQ(out[2], 65535);
}
