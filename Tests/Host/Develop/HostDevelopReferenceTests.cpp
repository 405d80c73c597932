// Camera files developed by the example host, against LibRaw's own development of the same files.

#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/HostRun.h"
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

using Vec3 = std::array<double, 3>;

/// Linear sRGB pixels, row by row.
struct LinearPicture {
    int width = 0;
    int height = 0;
    std::vector<Vec3> pixels;

    const Vec3& at(int x, int y) const { return pixels[size_t(y) * width + x]; }

    Vec3 mean(int left, int top, int width, int height) const
    {
        Vec3 sum {};
        for (int y = top; y < top + height; ++y) {
            for (int x = left; x < left + width; ++x) {
                for (int c = 0; c < 3; ++c)
                    sum[c] += at(x, y)[c];
            }
        }
        for (double& value : sum)
            value /= double(width) * height;
        return sum;
    }
};

double decodeSRGB(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

/// What the example host makes of a file, at 16 bits.
LinearPicture developWithHost(const QString& in, const QTemporaryDir& folder, const QStringList& options = {})
{
    const QString out = folder.filePath(QFileInfo(in).completeBaseName() + ".tif");
    const HostRun run = kxhost(QStringList {"develop", in, out, "--depth", "16"} + options);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    KXDocPtr doc;
    EXPECT_OK(KXImageFormatCreateDocFromFile(CFURL::fromPath(out).get(), nullptr, nullptr, doc.out()));
    LinearPicture picture;
    if (!doc || doc->layers.empty())
        return picture;
    const __KXImage* image = KXLayerGetImage(doc->layers.front().get());
    picture.width = image->width();
    picture.height = image->height();
    picture.pixels.resize(size_t(picture.width) * picture.height);
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const _KXVec4F pixel = KXImageGetPixel(image, x, y);
            picture.pixels[size_t(y) * picture.width + x]
                = {decodeSRGB(pixel.x), decodeSRGB(pixel.y), decodeSRGB(pixel.z)};
        }
    }
    return picture;
}

/// LibRaw's plain development: the camera's white balance, or the given multipliers, and its matrix into linear sRGB,
/// with no curve, no brightening and clipped highlights.
LinearPicture developWithLibRaw(const QString& path, int quality = 3, const std::optional<Vec3>& multipliers = {})
{
    LinearPicture picture;
    const auto raw = std::make_unique<LibRaw>();
    libraw_output_params_t& params = raw->imgdata.params;
    params.output_color = 1;
    params.output_bps = 16;
    params.gamm[0] = params.gamm[1] = 1;
    params.no_auto_bright = 1;
    params.use_camera_wb = multipliers ? 0 : 1;
    if (multipliers) {
        for (int c = 0; c < 3; ++c)
            params.user_mul[c] = float((*multipliers)[c]);
        params.user_mul[3] = params.user_mul[1];
    }
    params.user_qual = quality;
    const QByteArray name = path.toLocal8Bit();
    if (raw->open_file(name.constData()) != LIBRAW_SUCCESS || raw->unpack() != LIBRAW_SUCCESS
        || raw->dcraw_process() != LIBRAW_SUCCESS) {
        ADD_FAILURE() << "LibRaw can't develop " << path.toStdString();
        return picture;
    }
    int status = 0;
    libraw_processed_image_t* image = raw->dcraw_make_mem_image(&status);
    if (!image || image->colors != 3 || image->bits != 16) {
        ADD_FAILURE() << "LibRaw gave no picture of " << path.toStdString();
        LibRaw::dcraw_clear_mem(image);
        return picture;
    }
    picture.width = image->width;
    picture.height = image->height;
    picture.pixels.resize(size_t(picture.width) * picture.height);
    const auto* samples = reinterpret_cast<const uint16_t*>(image->data);
    for (size_t index = 0; index < picture.pixels.size(); ++index) {
        for (int c = 0; c < 3; ++c)
            picture.pixels[index][c] = samples[3 * index + c] / 65535.0;
    }
    LibRaw::dcraw_clear_mem(image);
    return picture;
}

/// The classic chart's 24 patches under D50, as its maker publishes them, in reading order.
constexpr Vec3 kChartLab[] {
    {37.986, 13.555, 14.059},  {65.711, 18.130, 17.810},   {49.927, -4.880, -21.925}, {43.139, -13.095, 21.905},
    {55.112, 8.844, -25.399},  {70.719, -33.397, -0.199},  {62.661, 36.067, 57.096},  {40.020, 10.410, -45.964},
    {51.124, 48.239, 16.248},  {30.325, 22.976, -21.587},  {72.532, -23.709, 57.255}, {71.941, 19.363, 67.857},
    {28.778, 14.179, -50.297}, {55.261, -38.342, 31.370},  {42.101, 53.378, 28.190},  {81.733, 4.039, 79.819},
    {51.935, 49.986, -14.574}, {51.038, -28.631, -28.638}, {96.539, -0.425, 1.186},   {81.257, -0.638, -0.335},
    {66.766, -0.734, -0.504},  {50.867, -0.153, -0.270},   {35.656, -0.421, -1.231},  {20.461, -0.079, -0.973},
};

Vec3 multiply(const double (&matrix)[9], const Vec3& v)
{
    return {matrix[0] * v[0] + matrix[1] * v[1] + matrix[2] * v[2],
            matrix[3] * v[0] + matrix[4] * v[1] + matrix[5] * v[2],
            matrix[6] * v[0] + matrix[7] * v[1] + matrix[8] * v[2]};
}

/// From linear sRGB to CIELAB under D50, adapted with Bradford's matrix.
Vec3 labOf(const Vec3& rgb)
{
    constexpr double kSRGBToXYZD50[] {0.4360747, 0.3850649, 0.1430804, 0.2225045, 0.7168786,
                                      0.0606169, 0.0139322, 0.0971045, 0.7141733};
    constexpr Vec3 kWhite {0.96422, 1.0, 0.82521};
    const Vec3 xyz = multiply(kSRGBToXYZD50, rgb);
    const auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    const double fx = f(xyz[0] / kWhite[0]);
    const double fy = f(xyz[1] / kWhite[1]);
    const double fz = f(xyz[2] / kWhite[2]);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

/// CIEDE2000.
double deltaE2000(const Vec3& lab1, const Vec3& lab2)
{
    const auto degrees = [&](double radians) { return radians * 180 / std::numbers::pi; };
    const auto radians = [&](double degrees) { return degrees * std::numbers::pi / 180; };
    const double c1 = std::hypot(lab1[1], lab1[2]);
    const double c2 = std::hypot(lab2[1], lab2[2]);
    const double meanC7 = std::pow((c1 + c2) / 2, 7);
    const double g = 0.5 * (1 - std::sqrt(meanC7 / (meanC7 + std::pow(25.0, 7))));
    const double a1 = (1 + g) * lab1[1];
    const double a2 = (1 + g) * lab2[1];
    const double cp1 = std::hypot(a1, lab1[2]);
    const double cp2 = std::hypot(a2, lab2[2]);
    const auto hue = [&](double b, double a) {
        const double h = degrees(std::atan2(b, a));
        return b == 0 && a == 0 ? 0 : h < 0 ? h + 360 : h;
    };
    const double h1 = hue(lab1[2], a1);
    const double h2 = hue(lab2[2], a2);
    const double dL = lab2[0] - lab1[0];
    const double dC = cp2 - cp1;
    double dh = 0;
    if (cp1 * cp2 != 0)
        dh = std::abs(h2 - h1) <= 180 ? h2 - h1 : h2 - h1 > 180 ? h2 - h1 - 360 : h2 - h1 + 360;
    const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(radians(dh / 2));
    const double meanL = (lab1[0] + lab2[0]) / 2;
    const double meanCp = (cp1 + cp2) / 2;
    double meanH = h1 + h2;
    if (cp1 * cp2 != 0)
        meanH = std::abs(h1 - h2) <= 180 ? (h1 + h2) / 2 : h1 + h2 < 360 ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    const double t = 1 - 0.17 * std::cos(radians(meanH - 30)) + 0.24 * std::cos(radians(2 * meanH))
                   + 0.32 * std::cos(radians(3 * meanH + 6)) - 0.20 * std::cos(radians(4 * meanH - 63));
    const double dTheta = 30 * std::exp(-std::pow((meanH - 275) / 25, 2));
    const double meanCp7 = std::pow(meanCp, 7);
    const double rc = 2 * std::sqrt(meanCp7 / (meanCp7 + std::pow(25.0, 7)));
    const double sl = 1 + 0.015 * std::pow(meanL - 50, 2) / std::sqrt(20 + std::pow(meanL - 50, 2));
    const double sc = 1 + 0.045 * meanCp;
    const double sh = 1 + 0.015 * meanCp * t;
    const double rt = -std::sin(radians(2 * dTheta)) * rc;
    return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) + rt * (dC / sc) * (dH / sh));
}

/// The middle of one of the 24 patches of the classic chart in the chart sample, upright.
_KXRect patchSquare(int patch)
{
    constexpr int kLeft = 707, kTop = 623, kStepX = 108, kStepY = 101, kSide = 36;
    return {kLeft + patch % 6 * kStepX - kSide / 2, kTop + patch / 6 * kStepY - kSide / 2, kSide, kSide};
}

Vec3 patchMean(const LinearPicture& picture, int patch)
{
    const _KXRect square = patchSquare(patch);
    return picture.mean(square.x, square.y, square.width, square.height);
}

/// The white-balance multipliers that make a patch of the chart sample grey, from the means of the sensor's sites of
/// each colour in its middle, as a grey dropper measures them. Green's is 1.
Vec3 multipliersOfPatch(const QString& path, int patch)
{
    const auto raw = std::make_unique<LibRaw>();
    const QByteArray name = path.toLocal8Bit();
    if (raw->open_file(name.constData()) != LIBRAW_SUCCESS || raw->unpack() != LIBRAW_SUCCESS
        || !raw->imgdata.rawdata.raw_image) {
        ADD_FAILURE() << "LibRaw can't unpack " << path.toStdString();
        return {1, 1, 1};
    }
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    const libraw_colordata_t& levels = raw->imgdata.color;
    const _KXRect square = patchSquare(patch);
    Vec3 sums {};
    std::array<int, 3> counts {};
    for (int y = square.y; y < square.bottom(); ++y) {
        for (int x = square.x; x < square.right(); ++x) {
            const int channel = raw->COLOR(y, x) & 3;
            const size_t site = size_t(y + sizes.top_margin) * (sizes.raw_pitch / 2) + x + sizes.left_margin;
            const int color = channel == 3 ? 1 : channel;
            sums[color] += double(raw->imgdata.rawdata.raw_image[site]) - levels.black - levels.cblack[channel];
            ++counts[color];
        }
    }
    const auto mean = [&](int color) { return sums[color] / counts[color]; };
    return {mean(1) / mean(0), 1, mean(1) / mean(2)};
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

/// The mean CIEDE2000 of a picture's chart from the published values, once each channel is mapped through its greys
/// onto their published light: that balances the chart on its greys, matches its exposure and undoes its tone curve,
/// so what is left is the error of its colours.
double chartError(const LinearPicture& picture)
{
    constexpr int kFirstGrey = 18;
    std::array<Vec3, 24> patches;
    for (int patch = 0; patch < 24; ++patch)
        patches[patch] = patchMean(picture, patch);
    // From the darkest grey to the lightest: the logarithms of each channel's value and of the published light.
    std::vector<std::pair<Vec3, double>> greys;
    for (int patch = 23; patch >= kFirstGrey; --patch) {
        const Vec3& value = patches[patch];
        greys.push_back({{std::log(value[0]), std::log(value[1]), std::log(value[2])},
                         std::log(std::pow((kChartLab[patch][0] + 16) / 116, 3))});
    }
    const auto linearised = [&](double value, int channel) {
        const double x = std::log(std::max(value, 1e-6));
        size_t segment = 0;
        while (segment + 2 < greys.size() && x > greys[segment + 1].first[channel])
            ++segment;
        const auto& [x0, y0] = greys[segment];
        const auto& [x1, y1] = greys[segment + 1];
        return std::exp(y0 + (x - x0[channel]) * (y1 - y0) / (x1[channel] - x0[channel]));
    };

    double total = 0;
    for (int patch = 0; patch < 24; ++patch) {
        Vec3 balanced;
        for (int c = 0; c < 3; ++c)
            balanced[c] = linearised(patches[patch][c], c);
        const double error = deltaE2000(labOf(balanced), kChartLab[patch]);
        total += error;
    }
    return total / 24;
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
    // demosaics move its figure by up to 0.08.
    const struct {
        QStringList options;
        double tolerance;
    } renderings[] {
        {{"--set", "RAWDecodeCameraProfileKey=Vyn Linear Raw"}, 0.1},
        {{"--set", "RAWDecodeCameraProfileKey=Vyn Linear Raw", "--cpu"}, 0.1},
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
    // default look as above.
    const double reference = chartError(developWithLibRaw(chart, 0));
    const struct {
        QStringList options;
        double tolerance;
    } renderings[] {
        {{"--set", "RAWDecodeCameraProfileKey=Vyn Linear Raw"}, 0},
        {{"--set", "RAWDecodeCameraProfileKey=Vyn Linear Raw", "--cpu"}, 0.05},
        {{}, 0.6},
    };
    for (const auto& [options, tolerance] : renderings) {
        const double ours = chartError(developWithHost(chart, folder, options));
        EXPECT_LE(ours, reference + tolerance) << options.join(' ').toStdString() << ": LibRaw's is " << reference;
    }
}

TEST(HostDevelopReference, EverySampleDevelopsAsLibRawDevelopsItInGeometryLightAndColour)
{
    QStringList files {sourcePath("docs/chart.dng")};
    for (const char* sample : {"raw/canon_eos_30d.cr2", "raw/canon_kiss_x4_chart.dng", "raw/nikon_d5000_ev0.dng",
                               "raw/nikon_d5000_ev4.dng"}) {
        if (QFileInfo::exists(samplePath(sample)))
            files.append(samplePath(sample));
    }
    const QTemporaryDir folder;
    for (const QString& file : files) {
        const std::string name = QFileInfo(file).fileName().toStdString();
        // Both in linear light, so that only exposure stands between them.
        const LinearPicture ours = developWithHost(file, folder, {"--set", "RAWDecodeCameraProfileKey=Vyn Linear Raw"});
        const LinearPicture theirs = developWithLibRaw(file, 0);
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
