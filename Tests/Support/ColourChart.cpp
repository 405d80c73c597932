/*
 * Measures how far a developed photograph of a 24-patch colour chart lies from the chart's
 * reference colours. The host or LibRaw turns a raw file into a picture in linear light; the mean
 * of each patch is then taken, evened out by curves drawn through the grey patches, converted to
 * Lab and compared by CIEDE2000. A separate path reads the raw mosaic itself, to get white balance
 * multipliers from one patch. Patches lie at fixed pixel positions, so the pictures must share one
 * framing and size. Failures come back as an unfilled picture, an empty optional or NaN.
 */
#include "Tests/Support/ColourChart.h"

#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Support/HostRun.h"

#include <libraw/libraw.h>

#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

namespace ColourChart {

namespace {

// Undoes the sRGB curve, which is straight near black and a power above: 0.5 becomes about 0.214.
// Means and matrices are only right on linear values.
double decodeSRGB(double v)
{
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The matrix is stored row by row.
Vec3 multiply(const double (&matrix)[9], const Vec3& v)
{
    return {matrix[0] * v[0] + matrix[1] * v[1] + matrix[2] * v[2],
            matrix[3] * v[0] + matrix[4] * v[1] + matrix[5] * v[2],
            matrix[6] * v[0] + matrix[7] * v[1] + matrix[8] * v[2]};
}

Vec3 patchMean(const LinearPicture& picture, int patch)
{
    const _KXRect square = patchSquare(patch);
    return picture.mean(square.x, square.y, square.width, square.height);
}

} // namespace

// The rectangle must lie inside the picture and must not be empty, as the sum is divided by its
// area.
Vec3 LinearPicture::mean(int left, int top, int width, int height) const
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

// On failure `error` is filled and the picture comes back without pixels. The program's own error
// text is preferred to the general one.
LinearPicture developWithHost(const QString& in, const QString& out, const QStringList& options, QString& error)
{
    LinearPicture picture;
    const HostRun run = kxhost(QStringList {"develop", in, out, "--depth", "16"} + options, 600000);
    if (run.exitCode != 0) {
        error = run.err.isEmpty() ? QStringLiteral("kxhost develop failed") : run.err.trimmed();
        return picture;
    }
    KXDocPtr doc;
    if (KXImageFormatCreateDocFromFile(CFURL::fromPath(out).get(), nullptr, nullptr, doc.out()) != kKXNoError || !doc
        || doc->layers.empty()) {
        error = "cannot read " + out;
        return picture;
    }
    const __KXImage* image = KXLayerGetImage(doc->layers.front().get());
    picture.width = image->width();
    picture.height = image->height();
    // Widened before the multiplication, so that a large picture can't overflow an int.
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

LinearPicture developWithLibRaw(const QString& path, int quality, const std::optional<Vec3>& multipliers)
{
    LinearPicture picture;
    // A LibRaw object is large, so it lives on the heap.
    const auto raw = std::make_unique<LibRaw>();
    libraw_output_params_t& params = raw->imgdata.params;
    // Asks for sRGB primaries in 16 bits with a straight curve: both gamma values are 1. The
    // samples are linear already, so they don't pass through `decodeSRGB` as the host's do.
    params.output_color = 1;
    params.output_bps = 16;
    params.gamm[0] = params.gamm[1] = 1;
    // Automatic brightening would scale the picture by its own histogram and make exposures
    // incomparable.
    params.no_auto_bright = 1;
    params.use_camera_wb = multipliers ? 0 : 1;
    if (multipliers) {
        for (int c = 0; c < 3; ++c)
            params.user_mul[c] = float((*multipliers)[c]);
        // The fourth multiplier is for the second green of the mosaic and has to equal the first
        // green's.
        params.user_mul[3] = params.user_mul[1];
    }
    params.user_qual = quality;
    const QByteArray name = path.toLocal8Bit();
    if (raw->open_file(name.constData()) != LIBRAW_SUCCESS || raw->unpack() != LIBRAW_SUCCESS
        || raw->dcraw_process() != LIBRAW_SUCCESS)
        return picture;
    int status = 0;
    libraw_processed_image_t* image = raw->dcraw_make_mem_image(&status);
    // The loop below reads three interleaved 16-bit samples per pixel, so another layout can't be
    // used. The blue of pixel 2, for example, is sample 3 * 2 + 2 = 8.
    if (!image || image->colors != 3 || image->bits != 16) {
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

// Lab values, six patches to a row, in the order that `patchSquare` counts. Indexes 18 to 23 are
// the greys from light to dark: L falls from 96.539 to 20.461.
const Vec3 kChartLab[24] {
    {37.986, 13.555, 14.059},  {65.711, 18.130, 17.810},   {49.927, -4.880, -21.925}, {43.139, -13.095, 21.905},
    {55.112, 8.844, -25.399},  {70.719, -33.397, -0.199},  {62.661, 36.067, 57.096},  {40.020, 10.410, -45.964},
    {51.124, 48.239, 16.248},  {30.325, 22.976, -21.587},  {72.532, -23.709, 57.255}, {71.941, 19.363, 67.857},
    {28.778, 14.179, -50.297}, {55.261, -38.342, 31.370},  {42.101, 53.378, 28.190},  {81.733, 4.039, 79.819},
    {51.935, 49.986, -14.574}, {51.038, -28.631, -28.638}, {96.539, -0.425, 1.186},   {81.257, -0.638, -0.335},
    {66.766, -0.734, -0.504},  {50.867, -0.153, -0.270},   {35.656, -0.421, -1.231},  {20.461, -0.079, -0.973},
};

// Takes linear sRGB and measures against D50 white. Each matrix row adds up to that white's
// component (the first to 0.96422), so an input of {1, 1, 1} gives L = 100 and a and b of about 0.
Vec3 labOf(const Vec3& rgb)
{
    constexpr double kSRGBToXYZD50[] {0.4360747, 0.3850649, 0.1430804, 0.2225045, 0.7168786,
                                      0.0606169, 0.0139322, 0.0971045, 0.7141733};
    constexpr Vec3 kWhite {0.96422, 1.0, 0.82521};
    const Vec3 xyz = multiply(kSRGBToXYZD50, rgb);
    // The cube root is replaced by a straight line near black, where it would be too steep; the
    // two meet at 216 / 24389.
    const auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    const double fx = f(xyz[0] / kWhite[0]);
    const double fy = f(xyz[1] / kWhite[1]);
    const double fz = f(xyz[2] / kWhite[2]);
    return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double deltaE2000(const Vec3& lab1, const Vec3& lab2)
{
    const auto degrees = [&](double radians) { return radians * 180 / std::numbers::pi; };
    const auto radians = [&](double degrees) { return degrees * std::numbers::pi / 180; };
    const double c1 = std::hypot(lab1[1], lab1[2]);
    const double c2 = std::hypot(lab2[1], lab2[2]);
    // Stretches the a axis for weak colours: `g` is 0.5 at zero chroma, which makes a 1.5 times as
    // large, and it approaches 0 for strong colours.
    const double meanC7 = std::pow((c1 + c2) / 2, 7);
    const double g = 0.5 * (1 - std::sqrt(meanC7 / (meanC7 + std::pow(25.0, 7))));
    const double a1 = (1 + g) * lab1[1];
    const double a2 = (1 + g) * lab2[1];
    const double cp1 = std::hypot(a1, lab1[2]);
    const double cp2 = std::hypot(a2, lab2[2]);
    // Brings the angle from atan2 into 0 to 360, so -90 becomes 270. A pure grey has no hue and
    // gets 0.
    const auto hue = [&](double b, double a) {
        const double h = degrees(std::atan2(b, a));
        return b == 0 && a == 0 ? 0 : h < 0 ? h + 360 : h;
    };
    const double h1 = hue(lab1[2], a1);
    const double h2 = hue(lab2[2], a2);
    const double dL = lab2[0] - lab1[0];
    const double dC = cp2 - cp1;
    // The hue difference goes the short way round: from 350 to 10 is -340, which becomes 20. It
    // stays 0 if either colour is grey.
    double dh = 0;
    if (cp1 * cp2 != 0)
        dh = std::abs(h2 - h1) <= 180 ? h2 - h1 : h2 - h1 > 180 ? h2 - h1 - 360 : h2 - h1 + 360;
    const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(radians(dh / 2));
    const double meanL = (lab1[0] + lab2[0]) / 2;
    const double meanCp = (cp1 + cp2) / 2;
    // The mean follows the short way too: 350 and 10 give (360 - 360) / 2 = 0, not 180. With one
    // grey, the plain sum is the other colour's hue, because the grey adds 0.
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
    // Couples chroma and hue differences around blue, as `dTheta` peaks at hue 275. In that
    // product the signs of `dC` and `dH` count, which the squares would lose.
    const double rt = -std::sin(radians(2 * dTheta)) * rc;
    return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) + rt * (dC / sc) * (dH / sh));
}

// Patches are counted from 0, row by row. Patch 8 is in column 2 of row 1: its centre is at 707 +
// 216 = 923 and 623 + 101 = 724, so the square starts at 905, 706.
_KXRect patchSquare(int patch)
{
    constexpr int kLeft = 707, kTop = 623, kStepX = 108, kStepY = 101, kSide = 36;
    return {kLeft + patch % 6 * kStepX - kSide / 2, kTop + patch / 6 * kStepY - kSide / 2, kSide, kSide};
}

// Works on the sensor's values before any development, so the result doesn't depend on a demosaic
// or a colour matrix. It is empty if the file can't be read or holds no single-channel mosaic.
std::optional<Vec3> multipliersOfPatch(const QString& path, int patch)
{
    const auto raw = std::make_unique<LibRaw>();
    const QByteArray name = path.toLocal8Bit();
    if (raw->open_file(name.constData()) != LIBRAW_SUCCESS || raw->unpack() != LIBRAW_SUCCESS
        || !raw->imgdata.rawdata.raw_image)
        return std::nullopt;
    const libraw_image_sizes_t& sizes = raw->imgdata.sizes;
    const libraw_colordata_t& levels = raw->imgdata.color;
    const _KXRect square = patchSquare(patch);
    Vec3 sums {};
    std::array<int, 3> counts {};
    for (int y = square.y; y < square.bottom(); ++y) {
        for (int x = square.x; x < square.right(); ++x) {
            const int channel = raw->COLOR(y, x) & 3;
            // The patch is given in visible coordinates while the buffer includes the margins, so
            // both are added. The pitch is in bytes and a site takes two: a pitch of 8000 means
            // 4000 sites per row.
            const size_t site = size_t(y + sizes.top_margin) * (sizes.raw_pitch / 2) + x + sizes.left_margin;
            // Channel 3 is the second green and is counted as green, but its black level is still
            // looked up under its own number.
            const int color = channel == 3 ? 1 : channel;
            sums[color] += double(raw->imgdata.rawdata.raw_image[site]) - levels.black - levels.cblack[channel];
            ++counts[color];
        }
    }
    const auto mean = [&](int color) { return sums[color] / counts[color]; };
    // Scales red and blue up to green: means of 800 in red and 1600 in green give a red multiplier
    // of 2. Black has to be off beforehand, since an offset would distort the ratio.
    return Vec3 {mean(1) / mean(0), 1, mean(1) / mean(2)};
}

// Gives the mean difference over the 24 patches, or NaN for a picture that is too small; NaN makes
// any "less than" check against a limit fail.
double chartError(const LinearPicture& picture)
{
    constexpr int kFirstGrey = 18;
    // The last patch is the lowest and the furthest right, so if it fits, the others do too.
    const _KXRect last = patchSquare(23);
    if (picture.width < last.right() || picture.height < last.bottom())
        return std::numeric_limits<double>::quiet_NaN();
    std::array<Vec3, 24> patches;
    for (int patch = 0; patch < 24; ++patch)
        patches[patch] = patchMean(picture, patch);
    // From the darkest grey to the lightest: the logarithms of each channel's value and of the published light.
    std::vector<std::pair<Vec3, double>> greys;
    // Darkest first, because the search below climbs through rising values. The cube turns L back
    // into light: L = 50.867 gives about 0.19. That holds as all the greys are above L = 8, where
    // the straight part of the curve ends.
    for (int patch = 23; patch >= kFirstGrey; --patch) {
        const Vec3& value = patches[patch];
        greys.push_back({{std::log(value[0]), std::log(value[1]), std::log(value[2])},
                         std::log(std::pow((kChartLab[patch][0] + 16) / 116, 3))});
    }
    // Interpolates between neighbouring greys on logarithmic axes. Six greys make five segments;
    // the search stops at the last, so values beyond either end continue the line of the end
    // segment. The floor of 1e-6 keeps zero and negative values out of the logarithm.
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
    // Each channel has its own curve, so exposure, tone and a cast in the greys are evened out
    // before the comparison, and what remains is mostly error in the colours.
    for (int patch = 0; patch < 24; ++patch) {
        Vec3 balanced;
        for (int c = 0; c < 3; ++c)
            balanced[c] = linearised(patches[patch][c], c);
        const double error = deltaE2000(labOf(balanced), kChartLab[patch]);
        total += error;
    }
    return total / 24;
}

} // namespace ColourChart
