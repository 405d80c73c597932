#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/HostRun.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <random>

namespace {

KXImagePtr readPicture(const QString& path)
{
    KXDocPtr doc;
    EXPECT_OK(KXImageFormatCreateDocFromFile(CFURL::fromPath(path).get(), nullptr, nullptr, doc.out()));
    if (!doc || doc->layers.empty())
        return nullptr;
    return KXRetainC(KXLayerGetImage(doc->layers.front().get()));
}

/// The mean colour of a rectangle, from 0 to 1.
_KXVec3F meanColor(const __KXImage* image, _KXRect rect)
{
    double sum[3] {};
    for (int y = rect.y; y < rect.bottom(); ++y) {
        for (int x = rect.x; x < rect.right(); ++x) {
            const _KXVec4F pixel = KXImageGetPixel(image, x, y);
            sum[0] += pixel.x;
            sum[1] += pixel.y;
            sum[2] += pixel.z;
        }
    }
    const double count = double(rect.width) * rect.height;
    return {float(sum[0] / count), float(sum[1] / count), float(sum[2] / count)};
}

double meanDifference(const __KXImage* a, const __KXImage* b)
{
    EXPECT_EQ(a->bounds(), b->bounds());
    double sum = 0;
    for (int y = 0; y < a->height(); ++y) {
        for (int x = 0; x < a->width(); ++x) {
            const _KXVec4F p = KXImageGetPixel(a, x, y);
            const _KXVec4F q = KXImageGetPixel(b, x, y);
            sum += std::abs(p.x - q.x) + std::abs(p.y - q.y) + std::abs(p.z - q.z);
        }
    }
    return sum / (3.0 * a->width() * a->height());
}

/// The most memory that a run of `kxhost` held, in bytes: its own high-water mark, read while it runs, since the
/// kernel's count for a child includes what it shared with this process before it started the program. -1 when it
/// failed.
double peakBytesOfKXHost(const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(buildPath("bin/kxhost"), arguments);
    if (!process.waitForStarted())
        return -1;
    QFile status(QString("/proc/%1/status").arg(process.processId()));
    double peak = 0;
    do {
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("VmHWM:"))
                    peak = std::max(peak, 1024 * line.mid(6).trimmed().split(' ').front().toDouble());
            }
            status.close();
        }
    } while (!process.waitForFinished(5));
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 ? peak : -1;
}

class HostDevelop : public testing::TestWithParam<const char*> {
protected:
    QTemporaryDir mFolder;
};

} // namespace

TEST_P(HostDevelop, DevelopsChartsNeutrallyAndAlikeOnBothPaths)
{
    SyntheticDNG chart;
    chart.pattern = GetParam();
    chart.noise = 0.005f;
    const QString in = mFolder.filePath("chart.dng");
    ASSERT_TRUE(chart.write(in));
    const QString onGPU = mFolder.filePath("gpu.png");
    const QString onCPU = mFolder.filePath("cpu.png");
    const HostRun gpuRun = kxhost({"develop", in, onGPU, "--depth", "16", "--gpu"});
    ASSERT_EQ(gpuRun.exitCode, 0) << gpuRun.err.toStdString();
    const HostRun cpuRun = kxhost({"develop", in, onCPU, "--depth", "16", "--cpu"});
    ASSERT_EQ(cpuRun.exitCode, 0) << cpuRun.err.toStdString();
    const KXImagePtr gpu = readPicture(onGPU);
    const KXImagePtr cpu = readPicture(onCPU);
    ASSERT_TRUE(gpu && cpu);
    EXPECT_EQ(gpu->bounds(), (_KXRect {0, 0, chart.width, chart.height}));
    EXPECT_LT(meanDifference(gpu, cpu), 1.5 / 255);

    // The greys of the last row come out grey and falling; the red, green and blue patches keep their hues.
    float previous = 2;
    for (int patch = 18; patch < 24; ++patch) {
        const _KXVec3F grey = meanColor(gpu, chart.patchRect(patch));
        EXPECT_NEAR(grey.x, grey.y, 0.02f) << "patch " << patch;
        EXPECT_NEAR(grey.z, grey.y, 0.02f) << "patch " << patch;
        EXPECT_LT(grey.y, previous) << "patch " << patch;
        previous = grey.y;
    }
    constexpr int kBlue = 12, kGreen = 13, kRed = 14;
    const _KXVec3F blue = meanColor(gpu, chart.patchRect(kBlue));
    const _KXVec3F green = meanColor(gpu, chart.patchRect(kGreen));
    const _KXVec3F red = meanColor(gpu, chart.patchRect(kRed));
    EXPECT_GT(blue.z, std::max(blue.x, blue.y) + 0.1f);
    EXPECT_GT(green.y, std::max(green.x, green.z) + 0.1f);
    EXPECT_GT(red.x, std::max(red.y, red.z) + 0.2f);
}

// The empty pattern is a linear DNG, which needs no demosaic.
INSTANTIATE_TEST_SUITE_P(Patterns, HostDevelop,
                         testing::Values("RGGB", "GRBG", "GBRG", "BGGR", SyntheticDNG::kXTrans, ""));

TEST(HostDevelopOrientation, TurnsEveryOrientationUpright)
{
    const QTemporaryDir folder;
    KXImagePtr upright;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SyntheticDNG chart;
        chart.width = 96;
        chart.height = 64;
        chart.orientation = orientation;
        const QString in = folder.filePath(QString("o%1.dng").arg(orientation));
        const QString out = folder.filePath(QString("o%1.png").arg(orientation));
        ASSERT_TRUE(chart.write(in));
        const HostRun run = kxhost({"develop", in, out, "--cpu"});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const KXImagePtr developed = readPicture(out);
        ASSERT_TRUE(developed);
        if (orientation == 1) {
            upright = developed;
            continue;
        }
        KXImagePtr expected;
        ASSERT_OK(KXImageCreateOrientedImage(upright, KXMetaDataOrientation(orientation), expected.out()));
        ASSERT_EQ(developed->bounds().size(), expected->bounds().size()) << orientation;
        expected->setOrigin({0, 0});
        EXPECT_LT(meanDifference(developed, expected), 0.5 / 255) << "orientation " << orientation;
    }
}

// A photo of 8 megapixels is developed on the CPU with few bytes for each of its sites beyond what the program holds
// for a tiny one (its libraries, its tables): the picture is rendered, brought to sRGB and written in bands, the stage
// that demosaics shares the decoded mosaic, and the render's threads share their heaps. The heap keeps the blocks that
// a band frees for the next band's images, which adds about half a byte a site.
TEST(HostDevelopMemory, ACPUDevelopHoldsFewBytesForEachSite)
{
#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
    GTEST_SKIP() << "the sanitizers hold memory of their own";
#endif
    constexpr double kMostBytesPerSite = 19;
    const QTemporaryDir folder;
    SyntheticDNG tiny;
    tiny.width = 64;
    tiny.height = 48;
    SyntheticDNG photo;
    photo.width = 3504;
    photo.height = 2336;
    photo.noise = 0.01f;
    const QString tinyIn = folder.filePath("tiny.dng");
    const QString photoIn = folder.filePath("photo.dng");
    ASSERT_TRUE(tiny.write(tinyIn));
    ASSERT_TRUE(photo.write(photoIn));
    const double base = peakBytesOfKXHost({"develop", tinyIn, folder.filePath("tiny.jpg"), "--cpu"});
    const double peak = peakBytesOfKXHost({"develop", photoIn, folder.filePath("photo.jpg"), "--cpu"});
    ASSERT_GT(base, 0);
    ASSERT_GT(peak, 0);
    EXPECT_LE((peak - base) / (double(photo.width) * photo.height), kMostBytesPerSite)
        << "peak " << peak / 1e6 << " MB, of which " << base / 1e6 << " MB for a tiny photo";
}

TEST(HostDevelopFailures, DamagedFilesGiveOneLineOrAPictureAndNeverACrash)
{
    const QTemporaryDir folder;
    SyntheticDNG chart;
    chart.width = 64;
    chart.height = 48;
    const QByteArray bytes = chart.bytes();
    std::mt19937 random(11);
    std::vector<QByteArray> damaged {bytes.left(bytes.size() / 2), bytes.left(300), QByteArray(), QByteArray("II*")};
    for (int i = 0; i < 8; ++i) {
        QByteArray mutated = bytes;
        for (int flip = 0; flip < 20; ++flip)
            mutated[int(random() % mutated.size())] = char(random());
        damaged.push_back(mutated);
    }
    for (size_t i = 0; i < damaged.size(); ++i) {
        const QString in = folder.filePath(QString("bad%1.dng").arg(i));
        const QString out = folder.filePath(QString("bad%1.png").arg(i));
        writeFile(in, damaged[i]);
        const HostRun run = kxhost({"develop", in, out, "--cpu"});
        ASSERT_NE(run.exitCode, -1) << "file " << i << " crashed kxhost";
        if (run.exitCode != 0) {
            EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
            EXPECT_FALSE(QFileInfo::exists(out)) << "no partial output";
        }
    }
}

TEST(HostDevelopFailures, TakesEverySettingAndRefusesUnknownOnes)
{
    const QTemporaryDir folder;
    SyntheticDNG chart;
    const QString in = folder.filePath("chart.dng");
    ASSERT_TRUE(chart.write(in));
    const HostRun hidden = kxhost({"develop", in, folder.filePath("hidden.png"), "--set",
                                   "RAWDecodeEnableDetails=false", "--set", "ToneEnhancerExposure=0.5"});
    EXPECT_EQ(hidden.exitCode, 0) << "settings that the attributes don't list: " << hidden.err.toStdString();
    for (const QString& setting :
         {QString("NoSuchKey=1"), QString("ToneEnhancerExposure=bright"), QString("RAWDecodeEnableDetails=maybe")}) {
        const HostRun run = kxhost({"develop", in, folder.filePath("out.png"), "--set", setting});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    }
}

TEST(HostDevelopPhotos, AnOrdinaryPhotoComesOutAsItWentWhereNothingIsToSharpen)
{
    const QTemporaryDir folder;
    const KXImagePtr image = KXImageMake({0, 0, 120, 80}, 8, 3);
    for (int y = 0; y < 80; ++y) {
        for (int x = 0; x < 120; ++x) {
            uint8_t* pixel = image->pixel<uint8_t>(x, y);
            pixel[0] = uint8_t(2 * x);
            pixel[1] = uint8_t(3 * y);
            pixel[2] = uint8_t(40 + x + y);
        }
    }
    const QString in = folder.filePath("photo.png");
    const KXColorProfilePtr sRGB = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    ASSERT_OK(KXImageFormatSaveDoc(KXDocCreateWithImage(image, sRGB).get(), CFURL::fromPath(in).get(),
                                   kKXImageFormatUnknown));
    for (const QStringList& path : {QStringList {"--gpu"}, QStringList {"--cpu"}}) {
        const QString out = folder.filePath("developed.png");
        const HostRun run = kxhost(QStringList {"develop", in, out} + path);
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const KXImagePtr developed = readPicture(out);
        ASSERT_TRUE(developed);
        EXPECT_LT(meanDifference(developed, image), 2.0 / 255) << path.join(' ').toStdString();
    }
}

namespace {

/// A sky that brightens towards the horizon, with clouds on its left half whose cores clip the sensor, over a grey
/// field. The scene is as a developer should show it; `stops` scales the light that reaches the sensor.
SyntheticDNG skyOverGrey(float baselineExposure, float stops)
{
    SyntheticDNG photo;
    photo.baselineExposure = baselineExposure;
    photo.scene = [stops, width = photo.width, height = photo.height](int x, int y) -> _KXVec3F {
        const float light = std::exp2(stops);
        if (y >= height * 3 / 4)
            return _KXVec3F {1, 1, 1} * (0.18f * light);
        const float depth = float(y) / float(height * 3 / 4);
        const float puff = std::sin(float(x) * 0.21f) * std::sin(float(y) * 0.37f);
        const float cloud = x < width / 2 ? 16 * std::max(0.0f, puff - 0.5f) : 0;
        const _KXVec3F sky = _KXVec3F {0.55f, 0.75f, 1.0f} * (0.3f + 2.2f * depth) + _KXVec3F {1, 1, 1} * cloud;
        return sky * light;
    };
    return photo;
}

/// The mean of a rectangle's pixels in linear light.
float linearMean(const __KXImage* image, _KXRect rect)
{
    const auto decode = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    double sum = 0;
    for (int y = rect.y; y < rect.bottom(); ++y) {
        for (int x = rect.x; x < rect.right(); ++x) {
            const _KXVec4F pixel = KXImageGetPixel(image, x, y);
            sum += (decode(pixel.x) + decode(pixel.y) + decode(pixel.z)) / 3;
        }
    }
    return float(sum / (double(rect.width) * rect.height));
}

} // namespace

TEST(HostDevelopPhotos, ALargeBaselineExposureClipsWhatTheSensorClippedAndBrightensMidtonesByHalfOfIt)
{
    const QTemporaryDir folder;
    const auto develop = [&](const SyntheticDNG& photo, const QString& name, const QStringList& options) {
        const QString in = folder.filePath(name + ".dng");
        const QString out = folder.filePath(name + ".png");
        EXPECT_TRUE(photo.write(in));
        const HostRun run = kxhost(QStringList {"develop", in, out} + options);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return readPicture(out);
    };
    constexpr float kBaseline = 2.5f;
    for (const QStringList& options : {QStringList {"--gpu"}, QStringList {"--cpu"}}) {
        const std::string path = options.contains("--gpu") ? "GPU" : "CPU";
        // The file was exposed 2.5 stops short to keep its highlights, and says so.
        const KXImagePtr cinema = develop(skyOverGrey(kBaseline, -kBaseline), "cinema", options);
        const KXImagePtr brighter = develop(skyOverGrey(kBaseline + 1, -kBaseline), "brighter", options);
        const KXImagePtr plain = develop(skyOverGrey(0, 0), "plain", options);
        ASSERT_TRUE(cinema && brighter && plain);
        const int skyHeight = cinema->height() * 3 / 4;

        // What the sensor clipped is white, and the clear sky still brightens towards the horizon.
        const SyntheticDNG shot = skyOverGrey(kBaseline, -kBaseline);
        int white = 0;
        int clipped = 0;
        for (int y = 0; y < skyHeight; ++y) {
            for (int x = 0; x < cinema->width(); ++x) {
                const _KXVec4F pixel = KXImageGetPixel(cinema, x, y);
                const _KXVec3F sensor = SyntheticDNG::cameraColor(shot.scene(x, y));
                white += std::max({pixel.x, pixel.y, pixel.z}) >= 254.5f / 255;
                clipped += std::max({sensor.x, sensor.y, sensor.z}) >= 1;
            }
        }
        EXPECT_GE(white, clipped) << path;
        constexpr int kBand = 12;
        float previous = 0;
        for (int top = 0; top + kBand < skyHeight; top += kBand) {
            const float band = linearMean(cinema, {cinema->width() / 2, top, cinema->width() / 2, kBand});
            EXPECT_GT(band, previous * 1.01f) << path << " band at row " << top;
            previous = band;
        }

        // The grey field stays grey. Half of the baseline brightens it: it lies half the stops that the camera shot
        // short below a file exposed normally, and one stop more of baseline brightens it by half a stop.
        const _KXRect field {16, cinema->height() * 7 / 8 - 4, cinema->width() - 32, 8};
        const _KXVec3F grey = meanColor(cinema, field);
        EXPECT_NEAR(grey.x, grey.y, 0.02f) << path;
        EXPECT_NEAR(grey.z, grey.y, 0.02f) << path;
        EXPECT_NEAR(linearMean(cinema, field) / linearMean(plain, field), std::exp2(-kBaseline / 2), 0.05) << path;
        EXPECT_NEAR(linearMean(brighter, field) / linearMean(cinema, field), std::sqrt(2.0f), 0.08) << path;
    }
}

namespace {

/// A bright sky with clouds whose cores clip the sensor in its top third, over a grey field and into deep shadow, shot
/// `baselineExposure` stops short as a cinema camera shoots to keep its highlights, and saying so.
SyntheticDNG cinemaSky(float baselineExposure)
{
    SyntheticDNG photo;
    photo.width = 240;
    photo.height = 180;
    photo.baselineExposure = baselineExposure;
    photo.scene = [baselineExposure, width = photo.width, height = photo.height](int x, int y) -> _KXVec3F {
        const float shortBy = std::exp2(-baselineExposure);
        const float across = float(x) / float(width);
        if (y < height / 3) {
            const float depth = float(y) / float(height / 3);
            const float puff = std::sin(float(x) * 0.13f) * std::sin(float(y) * 0.29f + across * 3);
            // The sky brightens towards the horizon, and the clouds run from its blue to just past the sensor's
            // clipping.
            const float cloud = 1.15f * std::exp2(baselineExposure) * std::max(0.0f, puff);
            const _KXVec3F sky = _KXVec3F {0.45f, 0.65f, 1.0f} * (0.25f + 0.45f * depth);
            return (sky + _KXVec3F {1, 1, 1} * cloud) * shortBy;
        }
        if (y < height * 2 / 3)
            return _KXVec3F {1, 1, 1} * (0.18f * (0.5f + across) * shortBy);
        // Shadows from a third of middle grey down three stops.
        return _KXVec3F {1, 1, 1} * (0.03f * std::exp2(-3 * across) * shortBy);
    };
    return photo;
}

/// The lumas (0 to 255) of a picture's rows.
std::vector<float> lumas(const __KXImage* image, int top, int bottom)
{
    std::vector<float> values;
    for (int y = top; y < bottom; ++y) {
        for (int x = 0; x < image->width(); ++x) {
            const _KXVec4F pixel = KXImageGetPixel(image, x, y);
            values.push_back(255 * (0.2126f * pixel.x + 0.7152f * pixel.y + 0.0722f * pixel.z));
        }
    }
    return values;
}

float standardDeviation(const std::vector<float>& values)
{
    double sum = 0;
    double squares = 0;
    for (const float value : values) {
        sum += value;
        squares += double(value) * value;
    }
    const double mean = sum / double(values.size());
    return float(std::sqrt(std::max(0.0, squares / double(values.size()) - mean * mean)));
}

float percentile(std::vector<float> values, float share)
{
    const auto at = values.begin() + ptrdiff_t(share * float(values.size() - 1));
    std::nth_element(values.begin(), at, values.end());
    return *at;
}

} // namespace

TEST(HostDevelopPhotos, ALargeBaselineExposureKeepsTheContrastOfTheSkyAndTheDepthOfTheShadows)
{
    if (!QFileInfo(QStringLiteral("/usr/bin/dcraw_emu")).isExecutable())
        GTEST_SKIP() << "LibRaw's dcraw_emu, the reference, is not installed";
    QTemporaryDir folder;
    for (const float baseline : {1.0f, 2.0f, 2.65f, 3.0f}) {
        const QString name = QStringLiteral("sky-%1").arg(baseline);
        const QString in = folder.filePath(name + ".dng");
        ASSERT_TRUE(cinemaSky(baseline).write(in));
        // LibRaw's own development, with the camera's white balance, to a TIFF beside the file.
        QProcess reference;
        reference.start(QStringLiteral("/usr/bin/dcraw_emu"), {"-w", "-T", in});
        ASSERT_TRUE(reference.waitForFinished(60000));
        ASSERT_EQ(reference.exitCode(), 0) << reference.readAllStandardError().toStdString();
        const KXImagePtr plain = readPicture(in + ".tiff");
        ASSERT_TRUE(plain);
        const int sky = plain->height() / 3;
        const float plainSpread = standardDeviation(lumas(plain, 0, sky));
        const float plainDark = percentile(lumas(plain, 0, plain->height()), 0.01f);

        for (const QStringList& options : {QStringList {"--gpu"}, QStringList {"--cpu"}}) {
            const QString out = folder.filePath(name + (options.contains("--gpu") ? "-gpu.png" : "-cpu.png"));
            const HostRun run = kxhost(QStringList {"develop", in, out} + options);
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            const KXImagePtr developed = readPicture(out);
            ASSERT_TRUE(developed);
            const float spread = standardDeviation(lumas(developed, 0, sky));
            const float dark = percentile(lumas(developed, 0, developed->height()), 0.01f);
            const std::string what
                = QStringLiteral("baseline %1 %2").arg(baseline).arg(options.join(' ')).toStdString();
            // The clouds keep their shapes against the sky, and the darkest shadows stay dark, not a grey veil.
            EXPECT_GE(spread, plainSpread * 2 / 3) << what;
            EXPECT_LE(dark, plainDark + 10) << what;
        }
    }
}

// A site far brighter than its neighbours is repaired in the development by default, on both paths, and shows only
// where the setting turns that off.
TEST(HostDevelopPhotos, RepairsAHotSiteUnlessTheSettingTurnsThatOff)
{
    const QTemporaryDir folder;
    SyntheticDNG photo;
    photo.width = 96;
    photo.height = 64;
    constexpr int kHotX = 48, kHotY = 32;
    photo.scene = [](int x, int y) {
        return x == kHotX && y == kHotY ? _KXVec3F {0.95f, 0.95f, 0.95f} : _KXVec3F {0.18f, 0.18f, 0.18f};
    };
    const QString in = folder.filePath("hot.dng");
    ASSERT_TRUE(photo.write(in));
    for (const QStringList& path : {QStringList {"--gpu"}, QStringList {"--cpu"}}) {
        const auto develop = [&](const QStringList& settings) {
            const QString out = folder.filePath("developed.png");
            const HostRun run = kxhost(QStringList {"develop", in, out} + settings + path);
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            return readPicture(out);
        };
        const KXImagePtr byDefault = develop({});
        const KXImagePtr repaired = develop({"--set", "RAWDecodeRemoveHotPixelsKey=1"});
        const KXImagePtr kept = develop({"--set", "RAWDecodeRemoveHotPixelsKey=0"});
        ASSERT_TRUE(byDefault && repaired && kept);
        EXPECT_EQ(meanDifference(byDefault, repaired), 0.0) << path.join(' ').toStdString();
        const _KXRect around {kHotX - 1, kHotY - 1, 3, 3};
        const _KXVec3F hot = meanColor(kept, around);
        const _KXVec3F field = meanColor(repaired, around);
        EXPECT_GT(hot.x + hot.y + hot.z - (field.x + field.y + field.z), 3 * 10.0f / 255)
            << path.join(' ').toStdString();
        EXPECT_GT(meanDifference(kept, repaired), 0.0) << path.join(' ').toStdString();
    }
}
