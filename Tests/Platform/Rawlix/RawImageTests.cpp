// Unpacking: the mosaic of each camera sample against LibRaw's own levelling of the same sensor.

#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXImageCodecRAW.h"
#include "Platform/Rawlix/KXRawFileSupport.h"
#include "Platform/Rawlix/KXRawImage.h"
#include "Platform/Rawlix/KXRawIsolation.h"
#include "Platform/Rawlix/KXRawLibRaw.h"
#include "Platform/Rawlix/KXRawUnpacked.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <libraw/libraw.h>

#include <QTemporaryDir>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <span>

namespace {

/// Writes `dng` into `folder` as the file `name`.dng and loads it into `image`.
void writeAndLoad(const SyntheticDNG& dng, const QTemporaryDir& folder, const char* name, KXRawImage& image)
{
    const QString path = folder.filePath(QString("%1.dng").arg(name));
    ASSERT_TRUE(dng.write(path)) << name;
    KXRawFileSupport file(path);
    ASSERT_OK(image.load(file, nullptr)) << name;
}

} // namespace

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
        KXRawImage image;
        ASSERT_NO_FATAL_FAILURE(writeAndLoad(dng, folder, row.name, image));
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

namespace {

/// The multipliers that balance a light that the camera sees as `neutral`, the least 1.
std::array<double, 3> balanceOf(_KXVec3F neutral)
{
    const double r = 1 / double(neutral.x), g = 1 / double(neutral.y), b = 1 / double(neutral.z);
    const double least = std::min({r, g, b});
    return {r / least, g / least, b / least};
}

std::array<double, 3> multipliersOf(const KXRawImage& image)
{
    const KXRawVec3& m = image.sensorInfo().multipliers;
    return {double(m[0]), double(m[1]), double(m[2])};
}

void expectNear(const std::array<double, 3>& ours, const std::array<double, 3>& expected, double tolerance,
                const std::string& what)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(ours[c] / expected[c], 1, tolerance) << what << ", channel " << c;
}

} // namespace

// The white balance as shot is the one that the file records, in each way that files record it: a DNG's camera
// neutral or white chromaticity, or the maker's notes as LibRaw reads them for each format; a DNG that records none
// is balanced for daylight.
TEST(RawImage, TheWhiteBalanceAsShotIsTheOneThatTheFileRecords)
{
    const QTemporaryDir folder;
    const _KXVec3F tungsten {1.0f, 0.62f, 0.3f}; // A warm light, in linear sRGB.
    const struct {
        const char* name;
        SyntheticDNG::AsShot asShot;
        _KXVec3F light;
        _KXVec3F expected; ///< The light whose neutral the balance is.
        double tolerance;
    } rows[] {
        {"AsShotNeutral", SyntheticDNG::AsShot::kNeutral, tungsten, tungsten, 1e-4},
        {"AsShotWhiteXY", SyntheticDNG::AsShot::kWhiteXY, tungsten, tungsten, 2e-3},
        {"AsShotWhiteXY of D65", SyntheticDNG::AsShot::kWhiteXY, {1, 1, 1}, {1, 1, 1}, 2e-3},
        // Daylight of 5500 K is a little warmer than sRGB's white.
        {"none", SyntheticDNG::AsShot::kNone, tungsten, {1, 1, 1}, 0.12},
    };
    for (const auto& row : rows) {
        SyntheticDNG dng;
        dng.width = 64;
        dng.height = 48;
        dng.asShot = row.asShot;
        dng.asShotLight = row.light;
        KXRawImage image;
        ASSERT_NO_FATAL_FAILURE(writeAndLoad(dng, folder, row.name, image));
        expectNear(multipliersOf(image), balanceOf(SyntheticDNG::cameraColor(row.expected)), row.tolerance, row.name);
    }

    SKIP_WITHOUT_SAMPLES();
    for (const char* sample : {"raw/canon_eos_30d.cr2", "raw/nikon_d5000_ev0.dng"}) {
        const QString path = samplePath(sample);
        KXRawFileSupport file(path);
        KXRawImage image;
        ASSERT_OK(image.load(file, nullptr)) << sample;
        const auto raw = std::make_unique<LibRaw>();
        ASSERT_EQ(raw->open_file(path.toLocal8Bit().constData()), LIBRAW_SUCCESS) << sample;
        const float* cam = raw->imgdata.color.cam_mul;
        expectNear(multipliersOf(image), balanceOf({1 / cam[0], 1 / cam[1], 1 / cam[2]}), 1e-4, sample);
    }
}

// A camera that balanced the light itself and recorded only that is balanced for the picture's average grey, which
// leaves out each block of sites with one near clipping, on a mosaic and on three planes alike.
TEST(RawImage, TheAverageGreyBalanceLeavesOutBlocksNearClipping)
{
    const _KXVec3F light {0.8f, 0.5f, 0.25f}; // What the sensor's channels see of a grey.
    for (const int planes : {1, 3}) {
        const KXImagePtr pixels = KXImageMake({0, 0, 64, 48}, 16, planes);
        ASSERT_TRUE(pixels);
        const _KXPoint phase {1, 0};
        for (int y = 0; y < 48; ++y) {
            for (int x = 0; x < 64; ++x) {
                // The block at (16, 8) is a blue sky with one clipped site; it would turn the balance yellow.
                const bool sky = x >= 16 && x < 24 && y >= 8 && y < 16;
                for (int plane = 0; plane < planes; ++plane) {
                    const int channel = planes == 1 ? int(KXRawCFA::colorAt(true, phase, x, y)) : plane;
                    const float level = sky ? (channel == 2 ? 0.95f : 0.2f) : (&light.x)[channel] * 0.4f;
                    const bool clips = sky && x == 20 && y == 12;
                    pixels->row<uint16_t>(y)[x * planes + plane] = clips ? 65535 : uint16_t(level * 65535);
                }
            }
        }
        const KXRawVec3 balance = KXRawImage::averageGreyBalance(pixels.get(), true, phase);
        expectNear({balance[0], balance[1], balance[2]}, balanceOf(light), 1e-3, std::to_string(planes) + " planes");
    }
    EXPECT_EQ(KXRawImage::averageGreyBalance(nullptr, true, {}), (KXRawVec3 {1, 1, 1}));
}

// The unpack that the checking process hands back is taken in place of one in this process only where it is of this
// LibRaw and fits the file as read here; then it gives what LibRaw's own unpack gives. Any other handover leaves the
// LibRaw as it was, to unpack the bytes itself.
TEST(RawImage, AnUnpackHandedBackIsTakenOnlyWhereItFitsTheFile)
{
    SyntheticDNG dng;
    dng.scene = SyntheticDNG::texturedScene;
    dng.iso = 173; // Bytes that no other test checks, so that the check runs its process here.
    QByteArray bytes = dng.bytes();
    const std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
    KXRawHandover handover;
    ASSERT_OK(KXRawCheckUnpacksSafely(file, handover));
    ASSERT_GT(handover.bytes().size(), sizeof(KXRawUnpackedHeader));
    const QByteArray handed(reinterpret_cast<const char*>(handover.bytes().data()), qsizetype(handover.bytes().size()));

    const auto own = std::make_unique<LibRaw>();
    ASSERT_EQ(own->open_buffer(bytes.data(), size_t(bytes.size())), LIBRAW_SUCCESS);
    ASSERT_EQ(own->unpack(), LIBRAW_SUCCESS);
    const libraw_image_sizes_t& sizes = own->imgdata.sizes;

    const auto header = [&](const QByteArray& from) {
        auto copy = std::make_unique<KXRawUnpackedHeader>();
        std::memcpy(static_cast<void*>(copy.get()), from.constData(), sizeof(KXRawUnpackedHeader));
        return copy;
    };
    const auto with = [&](const std::function<void(KXRawUnpackedHeader&)>& change) {
        const auto changed = header(handed);
        change(*changed);
        QByteArray result = handed;
        std::memcpy(result.data(), static_cast<const void*>(changed.get()), sizeof(KXRawUnpackedHeader));
        return result;
    };
    const struct {
        const char* name;
        QByteArray handover;
        bool taken;
    } rows[] {
        {"as handed", handed, true},
        {"empty", QByteArray(), false},
        {"cut in the header", handed.left(qsizetype(sizeof(KXRawUnpackedHeader)) - 1), false},
        {"cut in the samples", handed.left(handed.size() - 1), false},
        {"longer", handed + QByteArray(2, '\0'), false},
        {"not a handover", with([](KXRawUnpackedHeader& h) { h.magic = 0; }), false},
        {"another LibRaw", with([](KXRawUnpackedHeader& h) { ++h.libRawVersion; }), false},
        {"two planes", with([](KXRawUnpackedHeader& h) { h.planes = 2; }), false},
        {"no planes", with([](KXRawUnpackedHeader& h) { h.planes = 0; }), false},
        {"rows shorter than the sensor", with([](KXRawUnpackedHeader& h) { h.sizes.raw_pitch = 2; }), false},
        {"more samples than rows", with([](KXRawUnpackedHeader& h) { h.sampleBytes += 2; }), false},
        {"a wider sensor", with([](KXRawUnpackedHeader& h) { ++h.sizes.raw_width; }), false},
        {"a taller picture", with([](KXRawUnpackedHeader& h) { ++h.sizes.height; }), false},
        {"another margin", with([](KXRawUnpackedHeader& h) { h.sizes.top_margin = 60000; }), false},
    };
    for (const auto& row : rows) {
        KXRawLibRaw raw;
        ASSERT_EQ(raw.open_buffer(bytes.data(), size_t(bytes.size())), LIBRAW_SUCCESS) << row.name;
        const std::span<const uint8_t> given(reinterpret_cast<const uint8_t*>(row.handover.constData()),
                                             size_t(row.handover.size()));
        EXPECT_EQ(raw.adoptUnpacked(given), row.taken) << row.name;
        if (!row.taken) {
            EXPECT_EQ(raw.imgdata.rawdata.raw_alloc, nullptr) << row.name;
            ASSERT_EQ(raw.unpack(), LIBRAW_SUCCESS) << row.name;
        }
        const libraw_data_t& data = raw.imgdata;
        ASSERT_TRUE(data.rawdata.raw_image) << row.name;
        EXPECT_EQ(std::memcmp(&data.sizes, &sizes, sizeof(sizes)), 0) << row.name;
        EXPECT_EQ(data.color.black, own->imgdata.color.black) << row.name;
        EXPECT_EQ(data.color.maximum, own->imgdata.color.maximum) << row.name;
        EXPECT_EQ(std::memcmp(data.color.cblack, own->imgdata.color.cblack, sizeof(data.color.cblack)), 0) << row.name;
        EXPECT_EQ(std::memcmp(data.color.cam_mul, own->imgdata.color.cam_mul, sizeof(data.color.cam_mul)), 0)
            << row.name;
        EXPECT_EQ(data.idata.filters, own->imgdata.idata.filters) << row.name;
        int rowsDiffering = 0;
        for (int y = 0; y < sizes.raw_height; ++y) {
            const size_t at = size_t(y) * sizes.raw_pitch / sizeof(ushort);
            rowsDiffering += std::memcmp(data.rawdata.raw_image + at, own->imgdata.rawdata.raw_image + at,
                                         sizes.raw_width * sizeof(ushort))
                          != 0;
        }
        EXPECT_EQ(rowsDiffering, 0) << row.name;
        EXPECT_TRUE(data.progress_flags & LIBRAW_PROGRESS_LOAD_RAW) << row.name;
    }

    // Bytes that passed the check before in this process are not unpacked apart again: nothing is handed back.
    KXRawHandover again;
    ASSERT_OK(KXRawCheckUnpacksSafely(file, again));
    EXPECT_TRUE(again.bytes().empty());
}

namespace {

/// LibRaw's records after an unpack, with the pointers to what each LibRaw holds itself left out.
void expectUnpackedAlike(const libraw_data_t& ours, const libraw_data_t& theirs, const char* what)
{
    libraw_colordata_t color = ours.color, otherColor = theirs.color;
    color.profile = otherColor.profile = nullptr;
    EXPECT_EQ(std::memcmp(&color, &otherColor, sizeof(color)), 0) << what;
    libraw_iparams_t idata = ours.idata, otherIdata = theirs.idata;
    idata.xmpdata = otherIdata.xmpdata = nullptr;
    EXPECT_EQ(std::memcmp(&idata, &otherIdata, sizeof(idata)), 0) << what;
    EXPECT_EQ(std::memcmp(&ours.sizes, &theirs.sizes, sizeof(ours.sizes)), 0) << what;
    ASSERT_TRUE(ours.rawdata.raw_image && theirs.rawdata.raw_image) << what;
    int rowsDiffering = 0;
    for (int y = 0; y < theirs.sizes.raw_height; ++y) {
        const size_t at = size_t(y) * theirs.sizes.raw_pitch / sizeof(ushort);
        rowsDiffering += std::memcmp(ours.rawdata.raw_image + at, theirs.rawdata.raw_image + at,
                                     theirs.sizes.raw_width * sizeof(ushort))
                      != 0;
    }
    EXPECT_EQ(rowsDiffering, 0) << what;
    EXPECT_TRUE(ours.progress_flags & LIBRAW_PROGRESS_LOAD_RAW) << what;
}

/// Our records after an unpack of `bytes`, compared with what LibRaw's own unpack of the same bytes gives.
void expectUnpackedAsLibRaw(const libraw_data_t& ours, QByteArray bytes, const char* what)
{
    const auto own = std::make_unique<LibRaw>();
    ASSERT_EQ(own->open_buffer(bytes.data(), size_t(bytes.size())), LIBRAW_SUCCESS) << what;
    ASSERT_EQ(own->unpack(), LIBRAW_SUCCESS) << what;
    expectUnpackedAlike(ours, own->imgdata, what);
}

/// `file` with `bytes` written over it at `at`.
QByteArray replacedAt(const QByteArray& file, qsizetype at, const QByteArray& bytes)
{
    QByteArray out = file;
    out.replace(at, bytes.size(), bytes);
    return out;
}

/// A file for a reader, named for the damage done to it, and whether the reader takes it.
struct DamagedFile {
    const char* name;
    QByteArray file;
    bool read;
};

} // namespace

// A DNG's tiles of lossless JPEG, read at once, give what LibRaw's unpack gives of them, samples and fields alike,
// tiles past the picture's edges included. A tile that the reader can't take, damaged or cut short, leaves LibRaw as
// it was, and the file is read as LibRaw reads it.
TEST(RawImage, LosslessJPEGTilesReadAtOnceAsLibRawReadsThem)
{
    SyntheticDNG dng;
    dng.width = 100;
    dng.height = 70;
    dng.noise = 0.02f;
    dng.scene = SyntheticDNG::texturedScene;
    dng.losslessTile = 32;
    const QByteArray sound = dng.bytes();
    // Where the first tile's codes lie: after its start of scan, the first of the file's.
    const qsizetype scan = sound.indexOf(QByteArray("\xff\xda", 2));
    ASSERT_GT(scan, 0);
    const qsizetype codes = scan + 12;
    const auto changed = [&](qsizetype at, const QByteArray& bytes) { return replacedAt(sound, at, bytes); };
    const DamagedFile rows[] {
        {"sound", sound, true},
        {"a marker amid the codes", changed(codes + 20, QByteArray("\xff\xd0", 2)), false},
        {"no start of image", changed(sound.indexOf(QByteArray("\xff\xd8\xff", 3)), QByteArray("\0\0", 2)), false},
        {"cut in the last tile", sound.left(sound.size() - 40), false},
        {"a restart interval", changed(sound.indexOf(QByteArray("\xff\xc4", 2)), QByteArray("\xff\xdd", 2)), false},
        {"a predictor of another process", changed(sound.indexOf(QByteArray("\xff\xc3", 2)), QByteArray("\xff\xc1", 2)),
         false},
    };
    for (const auto& row : rows) {
        QByteArray bytes = row.file;
        const std::span<const uint8_t> file(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
        KXRawLibRaw raw;
        ASSERT_EQ(raw.open_buffer(bytes.data(), size_t(bytes.size())), LIBRAW_SUCCESS) << row.name;
        EXPECT_EQ(raw.unpackLosslessDNGTiles(file), row.read) << row.name;
        if (!row.read) {
            EXPECT_EQ(raw.imgdata.rawdata.raw_alloc, nullptr) << row.name;
            EXPECT_FALSE(raw.imgdata.progress_flags & LIBRAW_PROGRESS_LOAD_RAW) << row.name;
            continue;
        }
        expectUnpackedAsLibRaw(raw.imgdata, bytes, row.name);
    }
    // The whole road: the tiled file's mosaic is the uncompressed one's, and a damaged tile still opens.
    const QTemporaryDir folder;
    dng.losslessTile = 0;
    const QString plainPath = folder.filePath("plain.dng"), tiledPath = folder.filePath("tiled.dng");
    ASSERT_TRUE(dng.write(plainPath));
    QFile tiledFile(tiledPath);
    ASSERT_TRUE(tiledFile.open(QIODevice::WriteOnly) && tiledFile.write(sound) == sound.size());
    tiledFile.close();
    KXRawFileSupport plainSupport(plainPath), tiledSupport(tiledPath);
    KXRawImage plain, tiled;
    ASSERT_OK(plain.load(plainSupport, nullptr));
    ASSERT_OK(tiled.load(tiledSupport, nullptr));
    ASSERT_EQ(tiled.width(), plain.width());
    ASSERT_EQ(tiled.height(), plain.height());
    int differing = 0;
    for (int y = 0; y < plain.height(); ++y)
        differing += std::memcmp(plain.pixels()->row<uint16_t>(y), tiled.pixels()->row<uint16_t>(y),
                                 size_t(plain.width()) * sizeof(uint16_t))
                  != 0;
    EXPECT_EQ(differing, 0);

    SKIP_WITHOUT_SAMPLES();
    for (const char* sample : {"raw/nikon_d5000_ev0.dng", "raw/nikon_d5000_ev4.dng"}) {
        QFile in(samplePath(sample));
        ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << sample;
        QByteArray bytes = in.readAll();
        KXRawLibRaw raw;
        ASSERT_EQ(raw.open_buffer(bytes.data(), size_t(bytes.size())), LIBRAW_SUCCESS) << sample;
        ASSERT_TRUE(
            raw.unpackLosslessDNGTiles({reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())}))
            << sample;
        expectUnpackedAsLibRaw(raw.imgdata, bytes, sample);
    }
}

// A CR2's stream of lossless JPEG, laid in its slices, gives what LibRaw's unpack gives of it, the black levels that
// it reads from the sensor's masked edges included; a stream that the reader can't take leaves LibRaw as it was.
TEST(RawImage, ACR2sSlicesReadAsLibRawReadsThem)
{
    SKIP_WITHOUT_SAMPLES();
    QFile in(samplePath("raw/canon_eos_30d.cr2"));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    const QByteArray sound = in.readAll();
    // The stream's codes start after its start of scan, the last marker before them.
    struct Unpacker : LibRaw {
        INT64 stream() const { return libraw_internal_data.unpacker_data.data_offset; }
    } identified;
    QByteArray copy = sound;
    ASSERT_EQ(identified.open_buffer(copy.data(), size_t(copy.size())), LIBRAW_SUCCESS);
    const qsizetype codes = sound.indexOf(QByteArray("\xff\xda", 2), qsizetype(identified.stream())) + 14;
    ASSERT_GT(codes, identified.stream());
    const auto changed = [&](qsizetype at, const QByteArray& bytes) { return replacedAt(sound, at, bytes); };
    const DamagedFile rows[] {
        {"sound", sound, true},
        {"a marker amid the codes", changed(codes + 5000, QByteArray("\xff\xd0", 2)), false},
        {"an end of image amid the codes", changed(codes + 100000, QByteArray("\xff\xd9", 2)), false},
    };
    for (const auto& row : rows) {
        QByteArray bytes = row.file;
        KXRawLibRaw raw;
        ASSERT_EQ(raw.open_buffer(bytes.data(), size_t(bytes.size())), LIBRAW_SUCCESS) << row.name;
        EXPECT_EQ(
            raw.unpackLosslessJPEGSlices({reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size())}),
            row.read)
            << row.name;
        if (!row.read) {
            EXPECT_EQ(raw.imgdata.rawdata.raw_alloc, nullptr) << row.name;
            continue;
        }
        expectUnpackedAsLibRaw(raw.imgdata, bytes, row.name);
    }
}
