// Unpacking: the mosaic of each camera sample against LibRaw's own levelling of the same sensor.

#include "Platform/Core/KXImage.h"
#include "Platform/Rawlix/KXRawFileSupport.h"
#include "Platform/Rawlix/KXRawImage.h"
#include "Tests/Support/TestSupport.h"

#include <libraw/libraw.h>

#include <array>
#include <cmath>

TEST(RawImage, EachSiteIsTheSensorsSampleLessItsChannelsBlackLevelStretchedAlikeForEveryChannel)
{
    SKIP_WITHOUT_SAMPLES();
    constexpr double kLevelsClipped = 65000;
    for (const char* sample : {"raw/canon_eos_30d.cr2", "raw/canon_kiss_x4_chart.dng", "raw/nikon_d5000_ev0.dng",
                               "raw/nikon_d5000_ev4.dng"}) {
        const QString path = samplePath(sample);
        KXRawFileSupport file(path);
        KXRawImage image;
        ASSERT_OK(image.load(file, nullptr)) << sample;
        ASSERT_TRUE(image.isMosaic()) << sample;

        // LibRaw's own subtraction of the black levels, each channel's and any pattern's, clipped at zero.
        const auto raw = std::make_unique<LibRaw>();
        const QByteArray name = path.toLocal8Bit();
        ASSERT_EQ(raw->open_file(name.constData()), LIBRAW_SUCCESS) << sample;
        ASSERT_EQ(raw->unpack(), LIBRAW_SUCCESS) << sample;
        ASSERT_EQ(raw->raw2image_ex(1), LIBRAW_SUCCESS) << sample;
        const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
        ASSERT_EQ(image.width(), sizes.iwidth) << sample;
        ASSERT_EQ(image.height(), sizes.iheight) << sample;
        const auto theirs = [&](int x, int y) {
            const ushort* site = raw->imgdata.image[size_t(y) * sizes.iwidth + x];
            return double(std::max({site[0], site[1], site[2], site[3]}));
        };
        const auto ours = [&](int x, int y) { return double(image.pixels()->row<uint16_t>(y)[x]); };

        // The stretch of each of the pattern's colours (two greens on a Bayer sensor), from the sites that neither is
        // near clipping: from its own black level to white, which is nearly the same for every colour.
        std::array<double, 4> products {}, squares {};
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (ours(x, y) < kLevelsClipped) {
                    products[raw->COLOR(y, x) & 3] += ours(x, y) * theirs(x, y);
                    squares[raw->COLOR(y, x) & 3] += theirs(x, y) * theirs(x, y);
                }
            }
        }
        std::array<double, 4> stretches {};
        for (int color = 0; color < 4; ++color)
            stretches[color] = squares[color] > 0 ? products[color] / squares[color] : 0;
        EXPECT_GT(stretches[1], 1) << sample;
        for (int color = 0; color < 4; ++color) {
            if (stretches[color] > 0)
                EXPECT_NEAR(stretches[color] / stretches[1], 1, 0.001) << sample << ", colour " << color;
        }

        int blackMismatches = 0;
        double worst = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (theirs(x, y) == 0)
                    blackMismatches += ours(x, y) != 0;
                else if (ours(x, y) < kLevelsClipped)
                    worst = std::max(worst, std::abs(ours(x, y) - stretches[raw->COLOR(y, x) & 3] * theirs(x, y)));
            }
        }
        EXPECT_EQ(blackMismatches, 0) << sample;
        EXPECT_LE(worst, 1) << sample; // Rounding.
    }
}
