#pragma once

/// A CIE 1931 chromaticity.
struct KXRawChromaticity {
    double x = 0;
    double y = 0;
};

/// A light, by its correlated colour temperature and its distance from the black-body line. A positive tint is a
/// greener light, so balancing for it makes the picture more magenta.
struct KXRawTemperature {
    double kelvin = 0;
    double tint = 0;

    /// Exact inverses of each other from 1667 to 100000 K; temperatures beyond are held there.
    KXRawChromaticity toChromaticity() const;
    static KXRawTemperature fromChromaticity(KXRawChromaticity white);
};

void KXRawlixTempTintToXY(float temperature, float tint, float& x, float& y);
void KXRawlixTempTintFromXY(float x, float y, float& temperature, float& tint);
