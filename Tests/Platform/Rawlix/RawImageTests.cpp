// Unpacking: the mosaic of each camera sample against LibRaw's own levelling of the same sensor.

#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXImageCodecRAW.h"
#include "Platform/Rawlix/KXRawFileSupport.h"
#include "Platform/Rawlix/KXRawImage.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <libraw/libraw.h>

#include <array>
#include <cmath>

TEST(RawImage, EachSiteIsTheSensorsSampleLessItsChannelsBlackLevelStretchedAlikeForEveryChannel)
{
    SKIP_WITHOUT_SAMPLES();
    constexpr double kLevelsClipped = 65000;
    // The pictures' areas within LibRaw's visible ones, as exiftool reads the DNGs' default crops; none for the CR2.
    const struct {
        const char* sample;
        _KXRect crop;
    } samples[] {
        {"raw/canon_eos_30d.cr2", {}},
        {"raw/canon_kiss_x4_chart.dng", {0, 0, 1734, 1156}},
        {"raw/nikon_d5000_ev0.dng", {8, 8, 4294, 2852}},
        {"raw/nikon_d5000_ev4.dng", {8, 8, 4294, 2852}},
    };
    for (const auto& [sample, crop] : samples) {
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
        ASSERT_EQ(image.width(), crop.width > 0 ? crop.width : sizes.iwidth) << sample;
        ASSERT_EQ(image.height(), crop.height > 0 ? crop.height : sizes.iheight) << sample;
        const auto theirs = [&](int x, int y) {
            const ushort* site = raw->imgdata.image[size_t(y + crop.y) * sizes.iwidth + x + crop.x];
            return double(std::max({site[0], site[1], site[2], site[3]}));
        };
        const auto ours = [&](int x, int y) { return double(image.pixels()->row<uint16_t>(y)[x]); };

        // The stretch of each of the pattern's colours (two greens on a Bayer sensor), from the sites that neither is
        // near clipping: from its own black level to white, which is nearly the same for every colour.
        std::array<double, 4> products {}, squares {};
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                if (ours(x, y) < kLevelsClipped) {
                    products[raw->COLOR(y + crop.y, x + crop.x) & 3] += ours(x, y) * theirs(x, y);
                    squares[raw->COLOR(y + crop.y, x + crop.x) & 3] += theirs(x, y) * theirs(x, y);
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
                    worst = std::max(
                        worst, std::abs(ours(x, y) - stretches[raw->COLOR(y + crop.y, x + crop.x) & 3] * theirs(x, y)));
            }
        }
        EXPECT_EQ(blackMismatches, 0) << sample;
        EXPECT_LE(worst, 1) << sample; // Rounding.
    }
}

// A DNG's default crop is the picture, whether its tags are integers or rationals and wherever it starts in the
// pattern; a crop that the sensor can't hold leaves the whole sensor. Unpacking, the file's facts and the unpacking
// library's own development all give the picture's size.
TEST(RawImage, ADNGsDefaultCropIsThePictureOnEveryRoad)
{
    QTemporaryDir folder;
    SyntheticDNG dng;
    dng.scene = SyntheticDNG::texturedScene;
    const QString wholePath = folder.filePath("whole.dng");
    ASSERT_TRUE(dng.write(wholePath));
    KXRawFileSupport wholeFile(wholePath);
    KXRawImage whole;
    ASSERT_OK(whole.load(wholeFile, nullptr));
    // The unpacking library's development of the whole sensor when asked for a smaller one.
    const QByteArray wholeBytes = dng.bytes();
    KXImagePtr wholeSmall;
    ASSERT_OK(KXRawDevelopFile(KXBytesOf(wholeBytes), true, nullptr, wholeSmall));

    const struct {
        const char* name;
        _KXRect crop;
        bool asRationals;
        _KXRect picture;
    } rows[] {
        {"integers", {4, 2, 180, 120}, false, {4, 2, 180, 120}},
        {"rationals, odd origin", {3, 5, 176, 110}, true, {3, 5, 176, 110}},
        {"whole sensor", {0, 0, 192, 128}, false, {0, 0, 192, 128}},
        {"past the sensor", {20, 0, 180, 128}, false, {0, 0, 192, 128}},
    };
    for (const auto& row : rows) {
        dng.defaultCrop = row.crop;
        dng.cropAsRationals = row.asRationals;
        const QString path = folder.filePath(QString("%1.dng").arg(row.name));
        ASSERT_TRUE(dng.write(path)) << row.name;
        KXRawFileSupport file(path);
        KXRawImage image;
        ASSERT_OK(image.load(file, nullptr)) << row.name;
        ASSERT_EQ(image.width(), row.picture.width) << row.name;
        ASSERT_EQ(image.height(), row.picture.height) << row.name;
        int mismatches = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                mismatches += image.pixels()->row<uint16_t>(y)[x]
                           != whole.pixels()->row<uint16_t>(y + row.picture.y)[x + row.picture.x];
                mismatches += KXRawCFA::colorAt(true, image.sensorInfo().phase, x, y)
                           != KXRawCFA::colorAt(true, whole.sensorInfo().phase, x + row.picture.x, y + row.picture.y);
            }
        }
        EXPECT_EQ(mismatches, 0) << row.name;

        const QByteArray bytes = dng.bytes();
        const KXByteSpan span = KXBytesOf(bytes);
        KXRawFacts facts;
        ASSERT_OK(KXRawReadFacts(span, facts)) << row.name;
        EXPECT_EQ(facts.size.width, row.picture.width) << row.name;
        EXPECT_EQ(facts.size.height, row.picture.height) << row.name;
        KXImagePtr developed;
        ASSERT_OK(KXRawDevelopFile(span, false, nullptr, developed)) << row.name;
        EXPECT_EQ(developed->width(), row.picture.width) << row.name;
        EXPECT_EQ(developed->height(), row.picture.height) << row.name;
        ASSERT_OK(KXRawDevelopFile(span, true, nullptr, developed)) << row.name;
        EXPECT_EQ(developed->width(), row.picture.width * wholeSmall->width() / dng.width) << row.name;
        EXPECT_EQ(developed->height(), row.picture.height * wholeSmall->height() / dng.height) << row.name;
    }
}
