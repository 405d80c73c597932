// Camera files developed by the example host, against LibRaw's own development of the same files.

#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/ColourChart.h"
#include "Tests/Support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <numbers>

#include <libraw/libraw.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>

namespace {

using ColourChart::chartError;
using ColourChart::deltaE2000;
using ColourChart::labOf;
using ColourChart::LinearPicture;
using ColourChart::patchSquare;
using ColourChart::Vec3;

/// What the example host makes of a file, at 16 bits.
LinearPicture developWithHost(const QString& in, const QTemporaryDir& folder, const QStringList& options = {})
{
    QString error;
    LinearPicture picture
        = ColourChart::developWithHost(in, folder.filePath(QFileInfo(in).completeBaseName() + ".tif"), options, error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return picture;
}

LinearPicture developWithLibRaw(const QString& path, int quality = 3, const std::optional<Vec3>& multipliers = {})
{
    LinearPicture picture = ColourChart::developWithLibRaw(path, quality, multipliers);
    EXPECT_GT(picture.width, 0) << "LibRaw can't develop " << path.toStdString();
    return picture;
}

/// The rectangle of a picture; the whole picture for an empty one.
LinearPicture croppedTo(const LinearPicture& picture, _KXRect crop)
{
    if (crop.width <= 0 || crop.height <= 0 || crop.right() > picture.width || crop.y + crop.height > picture.height)
        return picture;
    LinearPicture part {crop.width, crop.height, {}};
    part.pixels.reserve(size_t(crop.width) * crop.height);
    for (int y = crop.y; y < crop.y + crop.height; ++y)
        part.pixels.insert(part.pixels.end(), &picture.at(crop.x, y), &picture.at(crop.x, y) + crop.width);
    return part;
}

Vec3 multipliersOfPatch(const QString& path, int patch)
{
    const std::optional<Vec3> multipliers = ColourChart::multipliersOfPatch(path, patch);
    EXPECT_TRUE(multipliers) << "LibRaw can't unpack " << path.toStdString();
    return multipliers.value_or(Vec3 {1, 1, 1});
}

/// Where a TIFF file keeps its single strip of plain samples of `bits` bits, or 0 when it keeps them otherwise.
size_t plainStripOffset(const QByteArray& file, int bits)
{
    constexpr uint16_t kBitsPerSample = 258, kCompression = 259, kStripOffsets = 273, kStripByteCounts = 279;
    constexpr uint16_t kShort = 3;
    const bool bigEndian = file.startsWith("MM");
    if (file.size() < 8 || !(bigEndian || file.startsWith("II")))
        return 0;
    const auto* bytes = reinterpret_cast<const uchar*>(file.constData());
    const auto read = [&]<class Number>(Number, size_t at) -> Number {
        if (at + sizeof(Number) > size_t(file.size()))
            return 0;
        return bigEndian ? qFromBigEndian<Number>(bytes + at) : qFromLittleEndian<Number>(bytes + at);
    };
    const auto u16 = [&](size_t at) { return read(uint16_t(), at); };
    const auto u32 = [&](size_t at) { return read(uint32_t(), at); };
    const size_t directory = u32(4);
    std::map<uint16_t, std::pair<uint32_t, uint32_t>> entries; // Tag: count and first value.
    for (int entry = 0; entry < u16(directory); ++entry) {
        const size_t at = directory + 2 + 12 * size_t(entry);
        entries[u16(at)] = {u32(at + 4), u16(at + 2) == kShort ? u16(at + 8) : u32(at + 8)};
    }
    const auto value
        = [&](uint16_t tag) { return entries.count(tag) ? entries[tag] : std::pair<uint32_t, uint32_t> {}; };
    const bool plain = value(kCompression).second == 1
                    && value(kBitsPerSample) == std::pair<uint32_t, uint32_t>(1, bits)
                    && value(kStripOffsets).first == 1 && value(kStripByteCounts).first == 1;
    const size_t offset = value(kStripOffsets).second;
    return plain && offset + value(kStripByteCounts).second <= size_t(file.size()) ? offset : 0;
}

/// A copy of the chart sample without noise in its patches: every site of a patch's middle, and of a margin around it
/// (a wider one moves our figure by under 0.005), takes the mean of the sites of its colour in the middle, spread over
/// the sites so that the mean stays exact. Empty where the sample doesn't keep its sensor's samples plain.
QString writeNoiselessChart(const QString& path, const QTemporaryDir& folder)
{
    constexpr int kBits = 14;
    constexpr int kMargin = 20;
    const auto raw = std::make_unique<LibRaw>();
    const QByteArray name = path.toLocal8Bit();
    QFile in(path);
    if (raw->open_file(name.constData()) != LIBRAW_SUCCESS || raw->unpack() != LIBRAW_SUCCESS
        || !raw->imgdata.rawdata.raw_image || !in.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "LibRaw can't unpack " << path.toStdString();
        return {};
    }
    QByteArray file = in.readAll();
    const size_t offset = plainStripOffset(file, kBits);
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    const size_t pitch = sizes.raw_pitch / 2;
    const size_t siteCount = size_t(sizes.raw_width) * sizes.raw_height;
    if (!offset || offset + (siteCount * kBits + 7) / 8 > size_t(file.size()))
        return {};

    std::vector<uint16_t> sites(siteCount);
    for (int y = 0; y < sizes.raw_height; ++y)
        std::copy_n(raw->imgdata.rawdata.raw_image + y * pitch, sizes.raw_width, &sites[size_t(y) * sizes.raw_width]);
    const auto site = [&](int x, int y) -> uint16_t& {
        return sites[size_t(y + sizes.top_margin) * sizes.raw_width + x + sizes.left_margin];
    };
    for (int patch = 0; patch < 24; ++patch) {
        const _KXRect middle = patchSquare(patch);
        const _KXRect flat {middle.x - kMargin, middle.y - kMargin, middle.width + 2 * kMargin,
                            middle.height + 2 * kMargin};
        std::array<double, 4> sums {};
        std::array<int, 4> counts {};
        for (int y = middle.y; y < middle.bottom(); ++y) {
            for (int x = middle.x; x < middle.right(); ++x) {
                sums[raw->COLOR(y, x) & 3] += site(x, y);
                ++counts[raw->COLOR(y, x) & 3];
            }
        }
        std::array<double, 4> carried {};
        for (int y = flat.y; y < flat.bottom(); ++y) {
            for (int x = flat.x; x < flat.right(); ++x) {
                const int color = raw->COLOR(y, x) & 3;
                const double wanted = sums[color] / counts[color] + carried[color];
                site(x, y) = uint16_t(std::lround(wanted));
                carried[color] = wanted - site(x, y);
            }
        }
    }
    // Packed from the most significant bit on, as TIFF fills its bytes.
    auto* packed = reinterpret_cast<uchar*>(file.data()) + offset;
    std::fill_n(packed, (siteCount * kBits + 7) / 8, 0);
    for (size_t index = 0, bit = 0; index < siteCount; ++index) {
        for (int b = kBits - 1; b >= 0; --b, ++bit) {
            if (sites[index] >> b & 1)
                packed[bit / 8] |= uchar(0x80 >> bit % 8);
        }
    }
    const QString out = folder.filePath("noiseless_" + QFileInfo(path).fileName());
    QFile written(out);
    if (!written.open(QIODevice::WriteOnly) || written.write(file) != file.size())
        return {};
    return out;
}

double luminanceOf(const Vec3& rgb)
{
    return 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
}

/// The means of square blocks, which leave out what demosaicing, noise reduction and sharpening do differently.
LinearPicture blocksOf(const LinearPicture& picture, int side)
{
    LinearPicture blocks {picture.width / side, picture.height / side, {}};
    for (int y = 0; y < blocks.height; ++y) {
        for (int x = 0; x < blocks.width; ++x)
            blocks.pixels.push_back(picture.mean(x * side, y * side, side, side));
    }
    return blocks;
}

/// The shift of `ours` against `theirs`, within two pixels, that makes their luminance most alike in the middle.
std::pair<int, int> bestShift(const LinearPicture& ours, const LinearPicture& theirs, double gain)
{
    constexpr int kReach = 2;
    const int side = std::min({512, ours.width - 2 * kReach, ours.height - 2 * kReach});
    const int left = (ours.width - side) / 2;
    const int top = (ours.height - side) / 2;
    std::pair<int, int> best;
    double least = std::numeric_limits<double>::max();
    for (int dy = -kReach; dy <= kReach; ++dy) {
        for (int dx = -kReach; dx <= kReach; ++dx) {
            double sum = 0;
            for (int y = top; y < top + side; ++y) {
                for (int x = left; x < left + side; ++x)
                    sum += std::abs(luminanceOf(ours.at(x + dx, y + dy)) - gain * luminanceOf(theirs.at(x, y)));
            }
            if (sum < least) {
                least = sum;
                best = {dx, dy};
            }
        }
    }
    return best;
}

double percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0;
    const size_t index = std::min(values.size() - 1, size_t(share * double(values.size())));
    std::nth_element(values.begin(), values.begin() + index, values.end());
    return values[index];
}

struct Comparison {
    double gain = 0;           ///< Ours over theirs, in linear light.
    double medianStops = 0;    ///< Of the blocks' luminance, once the gain is taken out.
    double worstStops = 0;     ///< The 95th percentile of the same.
    double meanDeltaE = 0;     ///< Of the blocks' colours.
    size_t comparedBlocks = 0; ///< Neither clipped nor too dark to compare.
};

/// Compares blocks that neither development clipped, with the light of ours brought to that of theirs.
Comparison compare(const LinearPicture& ours, const LinearPicture& theirs)
{
    constexpr int kBlock = 8;
    const LinearPicture ourBlocks = blocksOf(ours, kBlock);
    const LinearPicture theirBlocks = blocksOf(theirs, kBlock);
    const auto brightest = [](const LinearPicture& blocks) {
        double most = 0;
        for (const Vec3& block : blocks.pixels)
            most = std::max({most, block[0], block[1], block[2]});
        return most;
    };
    const double ourTop = brightest(ourBlocks);
    const double theirTop = brightest(theirBlocks);
    std::vector<double> theirLuminances;
    for (const Vec3& block : theirBlocks.pixels)
        theirLuminances.push_back(luminanceOf(block));
    const double white = percentile(theirLuminances, 0.99);

    std::vector<size_t> usable;
    std::vector<double> ratios;
    for (size_t index = 0; index < ourBlocks.pixels.size(); ++index) {
        const Vec3& a = ourBlocks.pixels[index];
        const Vec3& b = theirBlocks.pixels[index];
        const bool clipped
            = std::max({a[0], a[1], a[2]}) > 0.9 * ourTop || std::max({b[0], b[1], b[2]}) > 0.9 * theirTop;
        if (clipped || luminanceOf(b) < 0.02 * white || luminanceOf(a) <= 0)
            continue;
        usable.push_back(index);
        ratios.push_back(luminanceOf(a) / luminanceOf(b));
    }
    Comparison result;
    result.comparedBlocks = usable.size();
    if (usable.empty())
        return result;
    result.gain = percentile(ratios, 0.5);
    std::vector<double> stops;
    double deltaE = 0;
    for (size_t index : usable) {
        const Vec3& a = ourBlocks.pixels[index];
        const Vec3& b = theirBlocks.pixels[index];
        stops.push_back(std::abs(std::log2(luminanceOf(a) / (result.gain * luminanceOf(b)))));
        const Vec3 ourColor {a[0] / (result.gain * white), a[1] / (result.gain * white), a[2] / (result.gain * white)};
        const Vec3 theirColor {b[0] / white, b[1] / white, b[2] / white};
        deltaE += deltaE2000(labOf(ourColor), labOf(theirColor));
    }
    result.medianStops = percentile(stops, 0.5);
    result.worstStops = percentile(stops, 0.95);
    result.meanDeltaE = deltaE / double(usable.size());
    return result;
}

} // namespace

TEST(HostDevelopReference, BalancedOnItsGreyTheChartIsAtLeastAsCloseToItsPublishedValuesAsLibRawsPlainMatrixMakesIt)
{
    SKIP_WITHOUT_SAMPLES();
    const QTemporaryDir folder;
    const QString chart = samplePath("raw/canon_kiss_x4_chart.dng");
    // The chart hangs in warmer light than the camera's balance was set for. Both developers are given the balance that
    // a grey dropper on its middle grey measures; ours then adapts the camera's colours from that light to D50 (2.8),
    // where LibRaw's plain matrix only scales the camera's channels (4.6, and ours 4.7 when it did the same).
    constexpr double kAdaptedError = 3;
    constexpr int kMiddleGrey = 20;
    const Vec3 balance = multipliersOfPatch(chart, kMiddleGrey);
    const double reference = chartError(developWithLibRaw(chart, 3, balance));
    const QString pick = QString("RAWDecodPickColorKey=%1;%2;%3").arg(balance[0]).arg(balance[1]).arg(balance[2]);
    const QStringList balanced {"--set", "RAWDecodePickKey=1", "--set", pick};
    const QStringList linear {"--set", "RAWDecodeCameraProfileKey=Vyn Linear Raw"};
    for (const QStringList& options : {balanced + linear, balanced + linear + QStringList {"--cpu"}, balanced}) {
        const double ours = chartError(developWithHost(chart, folder, options));
        EXPECT_LE(ours, std::min(reference, kAdaptedError))
            << options.join(' ').toStdString() << ": LibRaw's is " << reference;
    }
}

TEST(HostDevelopReference, AsShotTheChartsColoursAreAboutAsCloseToItsPublishedValuesAsLibRawsPlainMatrixGives)
{
    SKIP_WITHOUT_SAMPLES();
    const QTemporaryDir folder;
    const QString chart = samplePath("raw/canon_kiss_x4_chart.dng");
    const double reference = chartError(developWithLibRaw(chart));
    // Balanced as shot, the chart is far from grey, and its greys then balance each channel of the picture. The chart
    // is exposed some three stops down, so its darkest patches lie a few sensor levels above black, where three things
    // that are no error of colour move the figures. LibRaw's pixels keep all their noise, clipped at zero pixel by
    // pixel in the channels that saturated patches drive towards it (the orange's and the yellow's blue, the red's
    // green), which lifts those channels towards the published values: LibRaw's 3.91 here, 4.00 without the noise
    // (below). Our noise reduction works on light encoded with its gamma, where the develop chain places it, and takes
    // some 5 % off the darkest greys' noisy blue, which the balance through the greys then gives back to the dark
    // colours (0.01); the colour stage rebuilds each pixel's middle channel with an allowance of a ten-thousandth of
    // the sensor's range (0.06). The default look's tone curve, drawn on each channel of a picture that is far from
    // grey, bends colours between and beyond the greys in ways that their curve can't quite undo (0.5). LibRaw's own
    // demosaics move its figure by up to 0.08. The repair of hot sites, on by default, changes some hundreds of the
    // chart's sites, which LibRaw keeps as they are (up to 0.03). Ours interpolates the mosaic as the sensor gave it,
    // before the camera's balance, where LibRaw balances the sites first (up to 0.02).
    const struct {
        QStringList options;
        double tolerance;
    } renderings[] {
        {{"--set", "RAWDecodeCameraProfileKey=Vyn Linear Raw"}, 0.16},
        {{"--set", "RAWDecodeCameraProfileKey=Vyn Linear Raw", "--cpu"}, 0.16},
        {{}, 0.7},
    };
    for (const auto& [options, tolerance] : renderings) {
        const double ours = chartError(developWithHost(chart, folder, options));
        EXPECT_LT(ours, reference + tolerance) << options.join(' ').toStdString() << ": LibRaw's is " << reference;
    }
}

TEST(HostDevelopReference, AsShotWithoutItsNoiseTheChartIsAtLeastAsCloseToItsPublishedValuesAsLibRawsMatrixMakesIt)
{
    SKIP_WITHOUT_SAMPLES();
    const QTemporaryDir folder;
    const QString chart = writeNoiselessChart(samplePath("raw/canon_kiss_x4_chart.dng"), folder);
    if (chart.isEmpty())
        GTEST_SKIP() << "The chart sample doesn't keep its sensor's samples plain";
    // LibRaw's bilinear demosaic leaves flat patches flat; its AHD draws patterns into them that move its figure by
    // 0.15 as the flat area grows. The CPU stages hand linear light on in 16-bit fixed point with 32 as full scale,
    // whose step is up to a fifth of the darkest patches' blue, and flat patches have no noise to spread it. The
    // mosaic is interpolated before the camera's balance, as above (up to 0.02). The default look as above.
    const double reference = chartError(developWithLibRaw(chart, 0));
    const struct {
        QStringList options;
        double tolerance;
    } renderings[] {
        {{"--set", "RAWDecodeCameraProfileKey=Vyn Linear Raw"}, 0.02},
        {{"--set", "RAWDecodeCameraProfileKey=Vyn Linear Raw", "--cpu"}, 0.07},
        {{}, 0.6},
    };
    for (const auto& [options, tolerance] : renderings) {
        const double ours = chartError(developWithHost(chart, folder, options));
        EXPECT_LE(ours, reference + tolerance) << options.join(' ').toStdString() << ": LibRaw's is " << reference;
    }
}

TEST(HostDevelopReference, EverySampleDevelopsAsLibRawDevelopsItInGeometryLightAndColour)
{
    // LibRaw develops the whole of the area that a DNG's margins leave; the picture is its default crop, here as
    // exiftool reads it. None where the file has none, or where it is that whole area.
    QList<std::pair<QString, _KXRect>> files {{sourcePath("docs/chart.dng"), {}}};
    const std::pair<const char*, _KXRect> samples[] {
        {"raw/canon_eos_30d.cr2", {}},
        {"raw/canon_kiss_x4_chart.dng", {}},
        {"raw/nikon_d5000_ev0.dng", {8, 8, 4294, 2852}},
        {"raw/nikon_d5000_ev4.dng", {8, 8, 4294, 2852}},
    };
    for (const auto& [sample, crop] : samples) {
        if (QFileInfo::exists(samplePath(sample)))
            files.append({samplePath(sample), crop});
    }
    const QTemporaryDir folder;
    for (const auto& [file, crop] : files) {
        const std::string name = QFileInfo(file).fileName().toStdString();
        // Both in linear light, so that only exposure stands between them.
        const LinearPicture ours = developWithHost(file, folder, {"--set", "RAWDecodeCameraProfileKey=Vyn Linear Raw"});
        const LinearPicture theirs = croppedTo(developWithLibRaw(file, 0), crop);
        ASSERT_EQ(ours.width, theirs.width) << name;
        ASSERT_EQ(ours.height, theirs.height) << name;
        const Comparison result = compare(ours, theirs);
        ASSERT_GT(result.comparedBlocks, ours.pixels.size() / 64 / 10) << name;
        // The demosaic works in the sensor's own phase of its pattern: every pixel stays where the sensor saw it.
        const auto [dx, dy] = bestShift(ours, theirs, result.gain);
        EXPECT_EQ(dx, 0) << name;
        EXPECT_EQ(dy, 0) << name;
        EXPECT_LT(result.medianStops, 0.1) << name;
        EXPECT_LT(result.worstStops, 0.3) << name;
        EXPECT_LT(result.meanDeltaE, 3) << name;
    }
}
