#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImage.h"
#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImageCFA.h"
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
    colour->offsetByBounds = true;
    const KXRawFilter::Buffer<uint16_t> pixels = colour->pull<uint16_t>({0, 0, 3, 1});
    EXPECT_EQ((std::vector<uint16_t>(pixels.get(), pixels.get() + 9)),
              (std::vector<uint16_t> {65535, 32768, 0, 100, 200, 300, 100, 200, 300}));

    const auto alpha = KXMakeShared<KXRawFilterKXImage>(image, true);
    const KXRawFilter::Buffer<uint16_t> alphas = alpha->pull<uint16_t>({10, 20, 1, 1});
    EXPECT_EQ((std::vector<uint16_t>(alphas.get(), alphas.get() + 3)), (std::vector<uint16_t> {1000, 1000, 1000}));

    // A mosaic reads the first sample whatever the alpha flag says.
    const auto sites = KXMakeShared<KXRawFilterKXImageCFA>(image, true);
    const KXRawFilter::Buffer<uint16_t> firsts = sites->pull<uint16_t>({10, 20, 2, 1});
    EXPECT_EQ(firsts[0], 65535);
    EXPECT_EQ(firsts[1], 100);
}

TEST(RawAdapters, CarryYCbCrThroughFloatsAndBackToRGB)
{
    const KXImagePtr image = twoPixels();
    const auto ycbcr = KXMakeShared<KXRawFilterKXImageToYCbCrFloat>(image, false);
    ycbcr->scale = 1;
    const KXRawFilter::Buffer<float> floats = ycbcr->pull<float>({10, 20, 1, 1});
    EXPECT_FLOAT_EQ(floats[0], 1);
    EXPECT_NEAR(floats[1], 0.0000076f, 1e-6f) << "0.5 is taken off Cb";
    EXPECT_FLOAT_EQ(floats[2], -0.5f);

    const std::atomic<bool> cancelled {true};
    ycbcr->setCancelPtr(&cancelled);
    EXPECT_FALSE(ycbcr->pull<float>({10, 20, 1, 1})) << "a cancel gives nothing";
    ycbcr->setCancelPtr(nullptr);

    const auto rgb = KXMakeShared<KXRawFilterYCbCrToRGB>();
    rgb->setSource(ycbcr);
    const KXRawFilter::Buffer<uint16_t> out = rgb->pull<uint16_t>({10, 20, 1, 1});
    // Y 1 with Cr -0.5 gives red below 0.3 and green and blue clamped at 1.
    EXPECT_EQ(out[0], uint16_t(std::lround((1 - 1.402 * 0.5) * 65535)));
    EXPECT_EQ(out[1], 65535);
    EXPECT_EQ(out[2], 65535);
}
