/*
 * Compares computeHistogram with a separate, simple count of the same samples. The parameterised
 * test fills an image of a given depth and plane layout with random samples, counts each one while
 * writing it, and then compares all 256 bins of the three channels. Two smaller tests cover a
 * missing image and an image of a single colour, where the result is known without counting.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Tests/Support/TestSupport.h"

#include <array>
#include <cmath>
#include <random>

namespace {

using Counts = std::array<std::array<double, 256>, 3>;

/// Fills an image with random samples, and counts the bins the plain way: a sample's bin is its top 8 bits, or for
/// float samples the floor of 256 times the sample clamped to [0, 1], with 1 in the top bin.
template <class Sample>
Counts fillAndCount(__KXImage* image, int colourPlanes, std::mt19937& random)
{
    Counts counts {};
    const _KXRect bounds = image->bounds();
    for (int y = bounds.y; y < bounds.y + bounds.height; ++y) {
        // Rows are asked for by their image coordinate, which starts at the bounds' origin: with y
        // -3 and height 23 they run from -3 to 19. Within a row, x counts from the row's start, so
        // bounds.x isn't added.
        Sample* row = image->row<Sample>(y);
        for (int x = 0; x < bounds.width; ++x) {
            for (int plane = 0; plane < image->planes(); ++plane) {
                // The planes of a pixel lie side by side: with four planes, plane 1 of the pixel
                // at x = 2 is sample 9 of the row.
                Sample& sample = row[x * image->planes() + plane];
                int bin = 0;
                if constexpr (std::is_floating_point_v<Sample>) {
                    // Samples a little beyond [0, 1] fall into the end bins.
                    sample = std::uniform_real_distribution<float>(-0.05f, 1.05f)(random);
                    // A sample of 0.5 gives bin 128. A sample of 1.0 gives 256, one past the end,
                    // which the min brings back to 255.
                    bin = std::min(255, int(std::floor(std::clamp(sample, 0.0f, 1.0f) * 256.0f)));
                } else {
                    // Draws an int and narrows it, since the standard library's integer
                    // distribution isn't defined for 8-bit types.
                    sample = Sample(std::uniform_int_distribution<int>(0, std::numeric_limits<Sample>::max())(random));
                    // The shift is 0 for 8-bit samples and 8 for 16-bit ones, so 0x1234 falls into
                    // bin 0x12, which is 18.
                    bin = int(sample) >> (sizeof(Sample) * 8 - 8);
                }
                // An alpha plane also gets random samples but isn't counted, so a histogram that
                // mixed alpha into a channel would not match.
                if (plane < colourPlanes) {
                    counts[size_t(plane)][size_t(bin)] += 1;
                    // A grey image has a single colour plane, which must show up equally in red,
                    // green and blue.
                    if (colourPlanes == 1) {
                        counts[1][size_t(bin)] += 1;
                        counts[2][size_t(bin)] += 1;
                    }
                }
            }
        }
    }
    // One maximum is shared by all three channels, so their relative heights are kept: peaks of
    // 40, 20 and 10 become 1, 0.5 and 0.25.
    double tallest = 0;
    for (const auto& channel : counts)
        tallest = std::max(tallest, *std::max_element(channel.begin(), channel.end()));
    for (auto& channel : counts)
        for (double& bin : channel)
            bin /= tallest;
    return counts;
}

// One image layout. Transparency is the number of alpha planes, 0 or 1, and is included in planes;
// a depth other than 8 or 16 is filled with float samples.
struct HistogramCase {
    const char* name;
    int depth;
    int planes;
    int transparency;
};

class HistogramTest : public ::testing::TestWithParam<HistogramCase> {};

TEST_P(HistogramTest, BinsAreSharesOfTheTallestBinOfTheThreeChannels)
{
    const HistogramCase& test = GetParam();
    // A non-zero origin, so that rows are found through the bounds.
    KXImagePtr image = KXImageMake({5, -3, 37, 23}, test.depth, test.planes);
    ASSERT_TRUE(image);
    // The seed comes from the case itself, 83 for 8 bits and 3 planes, so a failing bin turns up
    // again on the next run.
    std::mt19937 random(test.depth * 10 + test.planes);
    const int colourPlanes = test.planes - test.transparency;
    Counts expected;
    if (test.depth == 8)
        expected = fillAndCount<uint8_t>(image.get(), colourPlanes, random);
    else if (test.depth == 16)
        expected = fillAndCount<uint16_t>(image.get(), colourPlanes, random);
    else
        expected = fillAndCount<float>(image.get(), colourPlanes, random);

    KXExplorePhotoHistogram histogram;
    histogram.type = KXExplorePhotoHistogram::kHistogramTypePreview;
    ASSERT_OK(KXExploreUtils::computeHistogram(image.get(), histogram));
    EXPECT_EQ(histogram.size, 256);
    EXPECT_EQ(histogram.type, KXExplorePhotoHistogram::kHistogramTypePreview) << "the image form keeps the type";
    const KXExplorePhotoHistogram::Bins* channels[] = {&histogram.red, &histogram.green, &histogram.blue};
    for (size_t channel = 0; channel < 3; ++channel)
        for (size_t bin = 0; bin < 256; ++bin)
            ASSERT_NEAR((*channels[channel])[bin], expected[channel][bin], 1e-6)
                << "channel " << channel << " bin " << bin;
}

// The name of a case becomes part of the test's name, where GoogleTest accepts only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Depths, HistogramTest,
                         ::testing::Values(HistogramCase {"Rgb8", 8, 3, 0}, HistogramCase {"Rgba8", 8, 4, 1},
                                           HistogramCase {"Rgb16", 16, 3, 0}, HistogramCase {"Grey8", 8, 1, 0},
                                           HistogramCase {"GreyAlphaFloat", 32, 2, 1},
                                           HistogramCase {"RgbaFloat", 32, 4, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A null image counts as success. The odd values set beforehand would be lost if the call reset
// the histogram before looking at the image.
TEST(Histogram, WithoutAnImageNothingIsComputed)
{
    KXExplorePhotoHistogram histogram;
    histogram.size = 7;
    histogram.red[3] = 0.5f;
    const KXExplorePhotoHistogram before = histogram;
    EXPECT_OK(KXExploreUtils::computeHistogram(nullptr, histogram));
    EXPECT_EQ(histogram, before);
}

TEST(Histogram, AFlatImageHasOneFullBin)
{
    KXImagePtr image = KXImageMake({0, 0, 8, 8}, 8, 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t* pixel = image->pixel(x, y);
            pixel[0] = 10;
            pixel[1] = 128;
            pixel[2] = 255;
        }
    KXExplorePhotoHistogram histogram;
    ASSERT_OK(KXExploreUtils::computeHistogram(image.get(), histogram));
    // All 64 pixels fall into one bin in each channel, so the tallest bin is 64 and the shares are
    // exactly 1 or 0. That allows comparing the floats without a tolerance.
    for (int bin = 0; bin < 256; ++bin) {
        EXPECT_EQ(histogram.red[bin], bin == 10 ? 1.0f : 0.0f);
        EXPECT_EQ(histogram.green[bin], bin == 128 ? 1.0f : 0.0f);
        EXPECT_EQ(histogram.blue[bin], bin == 255 ? 1.0f : 0.0f);
    }
}

} // namespace
