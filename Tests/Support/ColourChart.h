#pragma once

#include "Platform/Core/KXGeometry.h"

#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

// The classic colour chart in the chart sample, measured against its published values: the developments of the
// example host and of LibRaw in linear light, and the colour difference of the 24 patches. Tests and benchmarks share
// them.
namespace ColourChart {

using Vec3 = std::array<double, 3>;

/// Linear sRGB pixels, row by row.
struct LinearPicture {
    int width = 0;
    int height = 0;
    std::vector<Vec3> pixels;

    const Vec3& at(int x, int y) const { return pixels[size_t(y) * width + x]; }

    /// The mean of a rectangle, which lies inside the picture.
    Vec3 mean(int left, int top, int width, int height) const;
};

/// What `kxhost develop` makes of `in` at 16 bits, written to the TIFF file `out` and read back; empty, with `error`
/// saying why, where either fails.
LinearPicture developWithHost(const QString& in, const QString& out, const QStringList& options, QString& error);

/// LibRaw's plain development: the camera's white balance, or the given multipliers, and its matrix into linear sRGB,
/// with no curve, no brightening and clipped highlights, with the demosaic of LibRaw's `quality`. Empty where LibRaw
/// can't develop the file.
LinearPicture developWithLibRaw(const QString& path, int quality = 3, const std::optional<Vec3>& multipliers = {});

/// The chart's 24 patches under D50, as its maker publishes them, in reading order.
extern const Vec3 kChartLab[24];

/// From linear sRGB to CIELAB under D50, adapted with Bradford's matrix.
Vec3 labOf(const Vec3& rgb);

/// CIEDE2000.
double deltaE2000(const Vec3& lab1, const Vec3& lab2);

/// The middle of one of the 24 patches of the chart in the chart sample, upright.
_KXRect patchSquare(int patch);

/// The white-balance multipliers that make a patch of the chart sample grey, from the means of the sensor's sites of
/// each colour in its middle, as a grey dropper measures them. Green's is 1. None where LibRaw can't unpack the file.
std::optional<Vec3> multipliersOfPatch(const QString& path, int patch);

/// The mean CIEDE2000 of a picture's chart from the published values, once each channel is mapped through its greys
/// onto their published light: that balances the chart on its greys, matches its exposure and undoes its tone curve,
/// so what is left is the error of its colours. Not a number where the picture can't hold the chart.
double chartError(const LinearPicture& picture);

} // namespace ColourChart
