#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Rawlix/Color/KXRawColorModel.h"

#include <QString>

/// What decoding learnt about a photo's base pixels. The default describes an ordinary photo, whose base pixels are
/// linear ProPhoto RGB.
struct KXRawSensorInfo {
    QString maker;
    QString model;
    QString altId; ///< Another name of the camera, such as a DNG's unique camera model.
    float iso = 0;

    bool identity = true; ///< Not a RAW photo.
    bool bayer = true;    ///< False for an X-Trans sensor.
    _KXPoint phase {};    ///< The place in the colour filter array's pattern of the sensor's first site.
    /// Decoding stretches the samples from the black to the white level over 16 bits, so this is full scale.
    float whiteLevel = kKXRawFullScale;
    KXRawVec3 multipliers {1, 1, 1}; ///< The white balance as shot; the least is 1.
    KXRawColorModel colorModel;
    float baselineExposure = 0; ///< In stops.
    /// The variance of a sample x, from 0 to 1, is shot × x + read: shot for red, green and blue, then read likewise.
    std::array<double, 6> noise {};

    KXRawVec3 asShotNeutral() const { return {1 / multipliers[0], 1 / multipliers[1], 1 / multipliers[2]}; }
    /// From XYZ under D50 to base pixels, for the light of the shot.
    KXRawMatrixD xyzToCamera() const { return colorModel.xyzD50ToCamera(asShotNeutral()); }
};
