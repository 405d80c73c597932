// The CPU stages: demosaicing with its hot-pixel fix and smoothing, and the whole development.

#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXRawImageInfo.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/Rawlix/IKXRawlixData.h"
#include "Platform/Rawlix/KXRawFileSupport.h"
#include "Platform/Rawlix/KXRawImage.h"
#include "Platform/Rawlix/KXRawlix.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QTemporaryDir>

namespace {

// Runs the CPU stages on scenes whose true colours are known and measures how far the result lies
// from them. Some tests sample a scene function into a mosaic with mosaicOf() and rebuild it with
// demosaic(); others write a synthetic DNG, decode it with chartData() and develop the whole
// picture. The mosaic tests need decoded data too, because the sensor phase comes from it and the
// conversion takes it as an argument. Tests of position use edges and compare the pixels on both
// sides, so that a shift of one pixel shows.
constexpr _KXSize kSize {96, 72};

/// The RAW data of a synthetic chart, which the stages take their white balance and tables from.
KXSharedPtrCpp<IKXRawlixData> chartData(const SyntheticDNG& dng = {})
{
    // The folder deletes itself and the DNG on return, so the decoded data is used after its file
    // is gone.
    const QTemporaryDir folder;
    const QString path = folder.filePath("chart.dng");
    EXPECT_TRUE(dng.write(path));
    KXSharedPtrCpp<IKXRawlixData> data;
    EXPECT_OK(KXRawlixDecodeForGPU(CFURL::fromPath(path).get(), data.out()));
    return data;
}

/// A mosaic of the sensor of `data`, in its phase of the pattern: each site samples its colour of `scene`, from 0 to 1.
KXSharedPtrC<__KXCFAImageInfo> mosaicOf(IKXRawlixData* data, bool bayer,
                                        const std::function<KXRawVec3(int, int)>& scene)
{
    // The phase comes from the same data that demosaic() later receives, so that the mosaic and
    // the conversion agree on which colour a site has. With another phase, sites would be read as
    // the wrong channel.
    const _KXPoint phase = data->rawProxy()->sensorPhase();
    KXSharedPtrC<__KXCFAImageInfo> info = KXCFAImageInfoCreate();
    info->image = KXImageMake({0, 0, kSize.width, kSize.height}, 16, 1);
    info->pattern = bayer ? kKXCFAPatternBayer : kKXCFAPatternXTrans;
    for (int y = 0; y < kSize.height; ++y) {
        // Only one channel of the scene is kept per site. A level of 0.5 becomes 32767.5 and
        // rounds to 32768; a level outside 0 to 1 would not fit the 16 bits.
        for (int x = 0; x < kSize.width; ++x)
            info->image->row<uint16_t>(y)[x]
                = uint16_t(std::lround(scene(x, y)[KXRawCFA::colorAt(bayer, phase, x, y)] * 65535));
    }
    return info;
}

KXImagePtr demosaic(IKXRawlixData* data, const KXSharedPtrC<__KXCFAImageInfo>& info)
{
    KXImagePtr chroma = KXImageMake({0, 0, kSize.width, kSize.height}, 16, 3);
    // A failed conversion is recorded but the image is still returned, so the caller's own
    // comparisons run as well.
    EXPECT_OK(KXRawlixConvertCFAToChroma(data, info.get(), 2, nullptr, chroma));
    return chroma;
}

/// The mean absolute difference from the scene over the picture less a margin, from 0 to 1.
double meanError(const __KXImage* image, const std::function<KXRawVec3(int, int)>& scene, int margin = 4)
{
    // The default margin of 4 leaves 88 by 64 pixels, or 16896 channel samples, and keeps out the
    // border, where a pixel has fewer neighbours to be rebuilt from. A margin of 36 or more would
    // leave no rows and a division by zero.
    double sum = 0;
    int count = 0;
    for (int y = margin; y < kSize.height - margin; ++y) {
        for (int x = margin; x < kSize.width - margin; ++x) {
            const _KXVec4F pixel = KXImageGetPixel(image, x, y);
            const KXRawVec3 truth = scene(x, y);
            sum += std::abs(pixel.x - truth[0]) + std::abs(pixel.y - truth[1]) + std::abs(pixel.z - truth[2]);
            count += 3;
        }
    }
    return sum / count;
}

} // namespace

TEST(RawStages, DemosaicingRebuildsFlatAndSmoothScenesOnBothSensors)
{
    const KXSharedPtrCpp<IKXRawlixData> data = chartData();
    ASSERT_TRUE(data);
    const auto flat = [](int, int) { return KXRawVec3 {0.3f, 0.5f, 0.2f}; };
    const auto smooth = [](int x, int y) {
        return KXRawVec3 {0.2f + 0.5f * float(x) / kSize.width, 0.3f + 0.2f * std::sin(float(y) / 9),
                          0.6f - 0.4f * float(x + y) / float(kSize.width + kSize.height)};
    };
    for (const bool bayer : {true, false}) {
        // A flat scene has to come back within two 16-bit codes on average, right up to the
        // border, hence the margin of 0. The smooth scene gets 0.004, about 262 codes, since its
        // missing channels are interpolated between changing values.
        EXPECT_LT(meanError(demosaic(data, mosaicOf(data, bayer, flat)).get(), flat, 0), 1.0 / 65535 * 2) << bayer;
        EXPECT_LT(meanError(demosaic(data, mosaicOf(data, bayer, smooth)).get(), smooth), 0.004) << bayer;
    }
}

TEST(RawStages, AnEdgeStaysWhereItLies)
{
    const KXSharedPtrCpp<IKXRawlixData> data = chartData();
    const auto edge = [](int x, int y) {
        // The inequality of the two tests makes a chequerboard of four quarters: upper left and
        // lower right are 0.05, the others 0.6. Each edge is thus crossed both from dark to light
        // and from light to dark.
        const float level = (x >= 50) != (y >= 36) ? 0.6f : 0.05f;
        return KXRawVec3 {level, level, level};
    };
    for (const bool bayer : {true, false}) {
        const KXImagePtr chroma = demosaic(data, mosaicOf(data, bayer, edge));
        // Across the edge, the two pixels on its sides are as far from their own side's level.
        for (const int row : {12, 60}) {
            const float before = KXImageGetPixel(chroma, 49, row).y;
            const float after = KXImageGetPixel(chroma, 50, row).y;
            // These are the levels left and right of the edge; in row 60 the quarters are swapped,
            // so `dark` holds 0.6 there.
            const float dark = row < 36 ? 0.05f : 0.6f;
            const float light = row < 36 ? 0.6f : 0.05f;
            // An even blur passes: 0.15 and 0.5 are both 0.1 from their own level. An edge moved
            // one pixel to the right gives 0.05 twice, so the distances are 0 and 0.55.
            EXPECT_NEAR(std::abs(before - dark), std::abs(after - light), 0.03) << bayer << " row " << row;
        }
        for (const int column : {12, 80}) {
            const float before = KXImageGetPixel(chroma, column, 35).y;
            const float after = KXImageGetPixel(chroma, column, 36).y;
            const float upper = column < 50 ? 0.05f : 0.6f;
            const float lower = column < 50 ? 0.6f : 0.05f;
            EXPECT_NEAR(std::abs(before - upper), std::abs(after - lower), 0.03) << bayer << " column " << column;
        }
    }
}

/// The X-Trans pattern of a sensor that starts `dx` columns and `dy` rows into the standard one.
QByteArray shiftedXTrans(int dx, int dy)
{
    QByteArray pattern(36, 'G');
    // Both indices wrap at 6, so the shifted pattern is still a full tile. With a shift of 2 and
    // 1, its first site is entry 1 * 6 + 2 = 8 of the standard one.
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 6; ++x)
            pattern[y * 6 + x] = SyntheticDNG::kXTrans[(y + dy) % 6 * 6 + (x + dx) % 6];
    }
    return pattern;
}

TEST(RawStages, EveryPhaseOfThePatternDevelopsEachPixelWhereTheSensorSawIt)
{
    // The patterns, and the place of each sensor's first site in the pattern that the stages are written for.
    const std::vector<std::tuple<QByteArray, bool, _KXPoint>> sensors {
        {"BGGR", true, {0, 0}},
        {"GRBG", true, {0, 1}},
        {"GBRG", true, {1, 0}},
        {"RGGB", true, {1, 1}},
        {SyntheticDNG::kXTrans, false, {0, 0}},
        {shiftedXTrans(1, 0), false, {1, 0}},
        {shiftedXTrans(2, 1), false, {2, 1}},
        // The pattern repeats itself three sites across and three down.
        {shiftedXTrans(2, 5), false, {5, 2}},
    };
    // Neither place divides by 2 or 3, so the edges do not fall on the borders of pattern tiles
    // counted from the picture's corner.
    constexpr int kEdgeColumn = 61;
    constexpr int kEdgeRow = 47;
    const auto scene = [](int x, int y) {
        const float level = (x >= kEdgeColumn) != (y >= kEdgeRow) ? 0.6f : 0.08f;
        return _KXVec3F {level, level, level};
    };
    const QTemporaryDir folder;
    // The phase counts columns, then rows, into the reference pattern: GRBG is BGGR started one
    // row down, hence 0, 1. The last sensor is shifted by 2, 5 but expects 5, 2, because 2 + 3 is
    // 5 and 5 + 3 wraps to 2.
    for (const auto& [pattern, bayer, phase] : sensors) {
        const std::string name = pattern.toStdString();
        SyntheticDNG dng;
        dng.pattern = pattern;
        dng.scene = scene;
        const QString path = folder.filePath("edge.dng");
        ASSERT_TRUE(dng.write(path)) << name;

        // Loading the file alone checks the sites before any demosaicing. In row 44, column 60
        // lies on the 0.08 side of the edge and column 62 on the 0.6 side, so a factor of 3
        // between them leaves room.
        KXRawFileSupport file(path);
        KXRawImage image;
        ASSERT_OK(image.load(file, nullptr));
        EXPECT_EQ(image.sensorInfo().bayer, bayer) << name;
        EXPECT_EQ(image.sensorInfo().phase.x, phase.x) << name;
        EXPECT_EQ(image.sensorInfo().phase.y, phase.y) << name;
        // The mosaic holds each site where the sensor has it.
        EXPECT_LT(image.pixels()->row<uint16_t>(kEdgeRow - 3)[kEdgeColumn - 1],
                  image.pixels()->row<uint16_t>(kEdgeRow - 3)[kEdgeColumn + 1] / 3)
            << name;

        const KXSharedPtrCpp<IKXRawlixData> data = chartData(dng);
        ASSERT_TRUE(data) << name;
        KXImagePtr developed;
        ASSERT_OK(KXRawlixDevelop(data, nullptr, developed.out()));
        // With the picture starting at 0, 0 in full size, the coordinates below are the same as
        // the scene's.
        ASSERT_EQ(developed->bounds(), (_KXRect {0, 0, dng.width, dng.height})) << name;
        // Across each edge, each of the two pixels beside it lies on its own side of the middle level, and a pixel
        // further on is flat: a picture moved by a pixel fails.
        const auto green = [&](int x, int y) { return KXImageGetPixel(developed, x, y).y; };
        // Takes two pixels before the edge and two after it, in order. Development changes the
        // levels, so the outer two stand in for the scene's values. A picture moved one pixel
        // along gives near, near, near, far, and the third is then a full step from `far`.
        const auto expectEdge = [&](const std::array<float, 4>& pixels, const std::string& where) {
            const float near = pixels[0];
            const float far = pixels[3];
            const float step = std::abs(far - near);
            const float middle = (near + far) / 2;
            EXPECT_NEAR(pixels[1], near, 0.5 * step) << name << where;
            EXPECT_NEAR(pixels[2], far, 0.5 * step) << name << where;
            // The product is negative only if the inner pixels lie on opposite sides of the
            // middle. This also fails a picture without an edge, where the step is 0 and the two
            // checks above would pass.
            EXPECT_LT((pixels[1] - middle) * (pixels[2] - middle), 0) << name << where;
        };
        // One row lies above the horizontal edge and one below it, so the vertical edge is met in
        // both directions; the columns further down do the same for the other edge.
        for (const int row : {20, 100}) {
            expectEdge({green(kEdgeColumn - 2, row), green(kEdgeColumn - 1, row), green(kEdgeColumn, row),
                        green(kEdgeColumn + 1, row)},
                       " row " + std::to_string(row));
            EXPECT_NEAR(green(kEdgeColumn - 2, row), green(kEdgeColumn - 6, row), 0.03) << name << " row " << row;
            EXPECT_NEAR(green(kEdgeColumn + 1, row), green(kEdgeColumn + 6, row), 0.03) << name << " row " << row;
        }
        for (const int column : {20, 150}) {
            expectEdge({green(column, kEdgeRow - 2), green(column, kEdgeRow - 1), green(column, kEdgeRow),
                        green(column, kEdgeRow + 1)},
                       " column " + std::to_string(column));
            EXPECT_NEAR(green(column, kEdgeRow - 2), green(column, kEdgeRow - 6), 0.03) << name << " column " << column;
            EXPECT_NEAR(green(column, kEdgeRow + 1), green(column, kEdgeRow + 6), 0.03) << name << " column " << column;
        }
    }
}

TEST(RawStages, TheHotPixelFixTakesOutLoneSitesAndKeepsSmallHighlights)
{
    const KXSharedPtrCpp<IKXRawlixData> data = chartData();
    const auto grey = [](int x, int y) {
        // A block of 3 by 3 sites, in contrast to the single sites changed below: the fix has to
        // tell the two apart by their neighbours.
        const bool spot = x >= 60 && x < 63 && y >= 40 && y < 43;
        const float level = spot ? 0.9f : 0.2f;
        return KXRawVec3 {level, level, level};
    };
    for (const bool bayer : {true, false}) {
        KXSharedPtrC<__KXCFAImageInfo> info = mosaicOf(data, bayer, grey);
        info->image->row<uint16_t>(20)[30] = 65535; // A hot site.
        info->image->row<uint16_t>(50)[20] = 0;     // A dead one.
        const KXImagePtr kept = demosaic(data, info);
        // The second pass reads the same mosaic, so the comparison relies on the first pass
        // leaving it unchanged and on the flag being off until here.
        info->fixHotPixels = true;
        const KXImagePtr fixed = demosaic(data, info);
        // Demosaicing spreads a site into its neighbours, and the channel it lands in depends on
        // the pattern, so the search covers 3 by 3 pixels and all three channels.
        const auto brightest = [](const __KXImage* image, int x, int y) {
            float most = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const _KXVec4F pixel = KXImageGetPixel(image, x + dx, y + dy);
                    most = std::max({most, pixel.x, pixel.y, pixel.z});
                }
            }
            return most;
        };
        EXPECT_GT(brightest(kept, 30, 20), 0.4f) << "the hot site shows without the fix";
        EXPECT_LT(brightest(fixed, 30, 20), 0.22f) << bayer;
        if (bayer) // Only a Bayer sensor's dark sites are taken for dead ones.
            EXPECT_GT(KXImageGetPixel(fixed, 20, 50).y, 0.18f) << "the dead site";
        EXPECT_GT(KXImageGetPixel(fixed, 61, 41).y, 0.85f) << bayer << ": the spot is detail";
    }
}

TEST(RawStages, TheDevelopmentShowsTheChartsGreysNeutralAndExposureDoublesTheirLight)
{
    SyntheticDNG dng;
    dng.noise = 0.003f;
    const KXSharedPtrCpp<IKXRawlixData> data = chartData(dng);
    ASSERT_TRUE(data);
    KXImagePtr plain;
    ASSERT_OK(KXRawlixDevelop(data, nullptr, plain.out()));
    ASSERT_EQ(plain->bounds(), (_KXRect {0, 0, dng.width, dng.height}));
    KXRawProcessParams sliders;
    // The slider is a fraction of its range in stops, so this value is exactly one stop.
    sliders.exposure = 1 / KXRawProcessParams::kExposureStops;
    KXImagePtr brighter;
    ASSERT_OK(KXRawlixDevelopWithSliders(data, &sliders, nullptr, brighter.out()));

    // Pixels are in the working space, ProPhoto with gamma 2.2.
    const auto linearMean = [](const __KXImage* image, _KXRect rect) {
        double sum[3] {};
        for (int y = rect.y; y < rect.bottom(); ++y) {
            for (int x = rect.x; x < rect.right(); ++x) {
                const _KXVec4F pixel = KXImageGetPixel(image, x, y);
                // Pixels are made linear before they are averaged. Encoded values of 0 and 1
                // average 0.5, which is only about 0.22 in linear light, while their true mean is
                // 0.5.
                sum[0] += std::pow(pixel.x, 2.2);
                sum[1] += std::pow(pixel.y, 2.2);
                sum[2] += std::pow(pixel.z, 2.2);
            }
        }
        const double count = double(rect.width) * rect.height;
        return KXRawVec3 {float(sum[0] / count), float(sum[1] / count), float(sum[2] / count)};
    };
    // Starts above full scale so that the first grey passes; from then on each patch must be
    // darker than the one before.
    double previous = 2;
    for (int patch = 18; patch < 24; ++patch) {
        const KXRawVec3 grey = linearMean(plain, dng.patchRect(patch));
        EXPECT_NEAR(grey[0] / grey[1], 1, 0.03) << "patch " << patch;
        EXPECT_NEAR(grey[2] / grey[1], 1, 0.03) << "patch " << patch;
        EXPECT_LT(grey[1], previous) << "patch " << patch;
        previous = grey[1];
    }
    // Middle grey, in the straight part of the curve.
    constexpr int kMiddleGrey = 21;
    const float before = linearMean(plain, dng.patchRect(kMiddleGrey))[1];
    const float after = linearMean(brighter, dng.patchRect(kMiddleGrey))[1];
    // Accepts a ratio from 1.85 to 2.15. A patch brighter than half of full scale could not double
    // at all.
    EXPECT_NEAR(after / before, 2, 0.15);
}
