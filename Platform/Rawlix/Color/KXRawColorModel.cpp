/*
 * Relates a camera's neutral, the light that caused it and the matrices that hold under that
 * light. The calibrations pass through `make`, which completes them with forward matrices, drops
 * unusable ones and sorts them from warm to cool. The other methods count on this: `front` is the
 * warmest, `back` the coolest, and with one calibration both are the same. `lightFor` finds the
 * temperature, `warmWeight` turns it into a blend, and `forwardFor` builds the matrix that both
 * conversions to and from camera colours share.
 */
#include "Platform/Rawlix/Color/KXRawColorModel.h"

#include <Eigen/Core>
#include <Eigen/LU>

#include <algorithm>

namespace {

using Matrix = Eigen::Matrix<double, 3, 3, Eigen::RowMajor>;
using Vector = Eigen::Vector3d;

constexpr KXRawMatrixD kProPhotoToXYZ {0.7976749, 0.1351917, 0.0313534, 0.2880402, 0.7118741, 0.0000857, 0, 0, 0.82521};
constexpr KXRawMatrixD kSRGBToXYZ {0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                                   0.0721750, 0.0193339, 0.1191920, 0.9503041};
constexpr KXRawMatrixD kBradford {0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};

constexpr int kIlluminantD50 = 23;
constexpr KXRawTemperature kD65 {6504, 9.8};
/// No channel of a neutral falls below this share of the largest, so that its multipliers stay finite.
constexpr double kWeakestChannel = 0.01;

KXRawTemperature lightOfIlluminant(int illuminant)
{
    static constexpr std::pair<int, KXRawTemperature> kLights[] {
        {1, {5503, 9.7}},  {2, {4150, 0}},    {3, {2856, 0}},   {4, {5503, 9.7}},   {9, {5503, 9.7}},
        {11, {7504, 9.6}}, {12, {6430, 0}},   {13, {5000, 0}},  {14, {4150, 0}},    {15, {3450, 0}},
        {16, {2940, 0}},   {17, {2856, 0}},   {18, {4874, -4}}, {19, {6774, -6.4}}, {20, {5503, 9.7}},
        {22, {7504, 9.6}}, {23, {5003, 9.6}}, {24, {3200, 0}},
    };
    const auto found = std::find_if(std::begin(kLights), std::end(kLights),
                                    [&](const auto& entry) { return entry.first == illuminant; });
    // EXIF's 21, D65 itself, isn't in the table and arrives here as well, like 0 for an unknown
    // source.
    return found != std::end(kLights) ? found->second : kD65;
}

Matrix toMatrix(const KXRawMatrixD& values)
{
    // `Matrix` is declared row-major to agree with the arrays. Eigen's default order would
    // transpose them here.
    return Eigen::Map<const Matrix>(values.data());
}

KXRawMatrixD toArray(const Matrix& matrix)
{
    KXRawMatrixD values;
    std::copy_n(matrix.data(), values.size(), values.begin());
    return values;
}

Vector toVector(KXRawVec3 values)
{
    return {values[0], values[1], values[2]};
}

Vector toXYZ(KXRawChromaticity white)
{
    return {white.x, white.y, 1 - white.x - white.y};
}

Vector whiteD50()
{
    // White is (1, 1, 1) in ProPhoto RGB, so this yields the row sums: 0.96422, 1 and 0.82521.
    return toMatrix(kProPhotoToXYZ) * Vector::Ones();
}

bool isInvertible(const Matrix& matrix)
{
    // The determinant grows with the cube of the scale, and so does the bound: a matrix times 10
    // has both times 1000. The test thus judges the shape of a matrix, not its size. A zero matrix
    // fails, as 0 isn't above 0.
    const double norm = matrix.norm();
    return matrix.allFinite() && std::abs(matrix.determinant()) > 1e-5 * norm * norm * norm;
}

Matrix adaptToD50(const Vector& white)
{
    const Matrix cones = toMatrix(kBradford);
    // One gain for each cone response, so that `white` lands exactly on D50 whatever its scale.
    const Vector gains = (cones * whiteD50()).cwiseQuotient(cones * white);
    return cones.inverse() * gains.asDiagonal() * cones;
}

/// Gives the calibration a forward matrix that takes white exactly to D50. False when it can't have one.
bool complete(KXRawColorCalibration& calibration)
{
    const Matrix toCamera = toMatrix(calibration.xyzToCamera);
    const Vector white = toXYZ(lightOfIlluminant(calibration.illuminant).toChromaticity());
    // What the camera sees of its own white. A channel at or below zero could not be balanced.
    const Vector neutral = toCamera * white;
    if (!isInvertible(toCamera) || !(neutral.minCoeff() > 0))
        return false;

    const bool given = calibration.forward && isInvertible(toMatrix(*calibration.forward));
    // Read from the right: undo the white balance, go to XYZ, adapt to D50. Balanced white (1, 1,
    // 1) becomes `neutral`, then `white`, then D50.
    Matrix forward = adaptToD50(white) * toCamera.inverse() * neutral.asDiagonal();
    if (given)
        forward = toMatrix(*calibration.forward);
    calibration.forwardGiven = given;
    // Scales each row so that (1, 1, 1) gives D50 exactly. A first row that sums to 0.98 is
    // multiplied by 0.96422 / 0.98, or 0.984. A row that sums to 0 gives infinities, which the
    // final check rejects.
    const Vector correction = whiteD50().cwiseQuotient(forward * Vector::Ones());
    calibration.forward = toArray(correction.asDiagonal() * forward);
    return isInvertible(toMatrix(*calibration.forward));
}

Matrix blend(const KXRawMatrixD& warm, const KXRawMatrixD& cool, double warmWeight)
{
    return toMatrix(warm) * warmWeight + toMatrix(cool) * (1 - warmWeight);
}

Matrix xyzToCameraAt(const KXRawColorModel& model, double kelvin)
{
    return blend(model.calibrations().front().xyzToCamera, model.calibrations().back().xyzToCamera,
                 model.warmWeight(kelvin));
}

/// From balanced camera colours to XYZ under D50, for the light that `neutral` is grey in. Given forward matrices are
/// blended, as the DNG model has it; without them, the camera's colours under that light are adapted from its own white
/// to D50 by Bradford's method, as a person's eye adapts, rather than by scaling the camera's channels.
Matrix forwardFor(const KXRawColorModel& model, KXRawVec3 neutral)
{
    const double kelvin = model.lightFor(neutral).kelvin;
    const std::vector<KXRawColorCalibration>& calibrations = model.calibrations();
    const bool given = std::all_of(calibrations.begin(), calibrations.end(),
                                   [](const KXRawColorCalibration& calibration) { return calibration.forwardGiven; });
    const Matrix blended = blend(*calibrations.front().forward, *calibrations.back().forward, model.warmWeight(kelvin));
    if (given)
        return blended;
    const Matrix toXYZ = xyzToCameraAt(model, kelvin).inverse();
    const Vector white = toXYZ * toVector(neutral);
    // A neutral that this matrix can't explain as a real light falls back on the blend of derived
    // matrices.
    if (!white.allFinite() || !(white.minCoeff() > 0))
        return blended;
    // Dividing by the white's Y makes the result independent of the neutral's scale, since
    // doubling `neutral` doubles `white` too.
    return adaptToD50(white / white[1]) * toXYZ * toVector(neutral).asDiagonal() * (1 / white[1]);
}

} // namespace

// As the forward matrix counts as given, `forwardFor` returns it unchanged, and `cameraToWorking`
// is the identity up to rounding, whatever the neutral.
KXRawColorModel::KXRawColorModel()
    : mCalibrations {{kIlluminantD50, toArray(toMatrix(kProPhotoToXYZ).inverse()), kProPhotoToXYZ, true}}
{
}

std::optional<KXRawColorModel> KXRawColorModel::make(std::vector<KXRawColorCalibration> calibrations)
{
    KXRawColorModel model;
    model.mCalibrations.clear();
    for (KXRawColorCalibration& calibration : calibrations) {
        if (complete(calibration))
            model.mCalibrations.push_back(calibration);
    }
    if (model.mCalibrations.empty())
        return std::nullopt;
    // The sort is stable, so calibrations with equal temperatures keep the order they were given
    // in.
    std::stable_sort(model.mCalibrations.begin(), model.mCalibrations.end(), [](const auto& a, const auto& b) {
        return kelvinOfIlluminant(a.illuminant) < kelvinOfIlluminant(b.illuminant);
    });
    return model;
}

std::optional<KXRawColorModel> KXRawColorModel::fromSRGBMatrix(const KXRawMatrixD& cameraToSRGB, KXRawVec3 multipliers)
{
    // The multipliers apply to the camera's raw colours first, then the matrix to sRGB, then the
    // one to XYZ.
    const Matrix toXYZ = toMatrix(kSRGBToXYZ) * toMatrix(cameraToSRGB) * toVector(multipliers).asDiagonal();
    if (!isInvertible(toXYZ))
        return std::nullopt;
    // The illuminant keeps its default of 21, which agrees with sRGB's white point, D65.
    return make({{.xyzToCamera = toArray(toXYZ.inverse())}});
}

double KXRawColorModel::kelvinOfIlluminant(int illuminant)
{
    return lightOfIlluminant(illuminant).kelvin;
}

double KXRawColorModel::warmWeight(double kelvin) const
{
    const double warm = 1 / kelvinOfIlluminant(mCalibrations.front().illuminant);
    const double cool = 1 / kelvinOfIlluminant(mCalibrations.back().illuminant);
    // Between 2856 K and 6504 K, a light of 4000 K gives (0.000250 - 0.000154) / (0.000350 -
    // 0.000154), about 0.49. Warmer or cooler lights are held at 1 or 0. The weight is 1 when both
    // ends have the same temperature, which also avoids dividing by zero.
    return warm > cool && kelvin > 0 ? std::clamp((1 / kelvin - cool) / (warm - cool), 0.0, 1.0) : 1;
}

KXRawVec3 KXRawColorModel::neutralFor(KXRawTemperature light) const
{
    const Vector answer = xyzToCameraAt(*this, light.kelvin) * toXYZ(light.toChromaticity());
    if (!answer.allFinite() || answer.maxCoeff() <= 0)
        return {1, 1, 1};
    // The largest channel becomes 1 before the floor applies, so a channel of 0.004 beside it is
    // raised to 0.01.
    const Vector neutral = (answer / answer.maxCoeff()).cwiseMax(kWeakestChannel);
    return {float(neutral[0]), float(neutral[1]), float(neutral[2])};
}

KXRawTemperature KXRawColorModel::lightFor(KXRawVec3 neutral) const
{
    // The matrix depends on the temperature that is sought; a few rounds settle both.
    constexpr int kRounds = 12;
    KXRawTemperature light = kD65;
    for (int round = 0; round < kRounds; ++round) {
        const Vector white = xyzToCameraAt(*this, light.kelvin).inverse() * toVector(neutral);
        // A white that makes no sense ends the search with the last good estimate, which is D65 in
        // the first round.
        if (!white.allFinite() || white.sum() <= 0)
            break;
        light = KXRawTemperature::fromChromaticity({white[0] / white.sum(), white[1] / white.sum()});
    }
    return light;
}

KXRawMatrix KXRawColorModel::cameraToWorking(KXRawVec3 neutral) const
{
    // `forwardFor` takes (1, 1, 1) to D50 and the inverse takes D50 back to (1, 1, 1), so balanced
    // greys stay grey.
    const Matrix toWorking = toMatrix(kProPhotoToXYZ).inverse() * forwardFor(*this, neutral);
    KXRawMatrix values;
    std::transform(toWorking.data(), toWorking.data() + values.size(), values.begin(),
                   [](double value) { return float(value); });
    return values;
}

KXRawMatrixD KXRawColorModel::xyzD50ToCamera(KXRawVec3 neutral) const
{
    // The inverse gives balanced camera colours; multiplying by `neutral` then undoes the balance.
    return toArray(toVector(neutral).asDiagonal() * forwardFor(*this, neutral).inverse());
}
