#pragma once

#include "Platform/Rawlix/Color/KXRawTemperature.h"
#include "Platform/Rawlix/KXRawTypes.h"

#include <optional>
#include <vector>

/// How a camera answers to colours under one light.
struct KXRawColorCalibration {
    int illuminant = 21; ///< An EXIF light source; 21 is D65.
    KXRawMatrixD xyzToCamera {};
    /// From white-balanced camera colours to XYZ under D50. When absent, it is derived by Bradford adaptation.
    std::optional<KXRawMatrixD> forward;
    /// The file gave the forward matrix. A derived one holds only under the calibration's own light.
    bool forwardGiven = false;
};

/// The colorimetry of a camera, after the DNG model: up to two calibrations, between which it interpolates by the
/// light's reciprocal temperature. A "neutral" is the camera's answer to a grey card, at any scale. A value class.
class KXRawColorModel {
public:
    /// A "camera" that sees in linear ProPhoto RGB, as the base pixels of an ordinary photo do.
    KXRawColorModel();
    /// Null when no calibration is usable: each is singular, not finite, or sees no white.
    static std::optional<KXRawColorModel> make(std::vector<KXRawColorCalibration> calibrations);
    /// For a camera that is known only by its matrix to linear sRGB and the multipliers that balance daylight.
    static std::optional<KXRawColorModel> fromSRGBMatrix(const KXRawMatrixD& cameraToSRGB, KXRawVec3 multipliers);

    /// Warmest light first, each with its forward matrix.
    const std::vector<KXRawColorCalibration>& calibrations() const { return mCalibrations; }

    KXRawVec3 neutralFor(KXRawTemperature light) const;
    KXRawTemperature lightFor(KXRawVec3 neutral) const;
    /// The share that the first of the calibrations has under a light.
    double warmWeight(double kelvin) const;

    /// From camera colours that were balanced for `neutral` to linear ProPhoto RGB. Each row sums to 1.
    KXRawMatrix cameraToWorking(KXRawVec3 neutral) const;
    /// From XYZ under D50 to camera colours before white balance; D50 itself gives `neutral`.
    KXRawMatrixD xyzD50ToCamera(KXRawVec3 neutral) const;

    /// The temperature of an EXIF light source; that of D65 for one that has none.
    static double kelvinOfIlluminant(int illuminant);

private:
    std::vector<KXRawColorCalibration> mCalibrations;
};
