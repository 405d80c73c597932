#pragma once

#include <array>
#include <cstdint>

/// Red, green and blue, or one factor for each.
using KXRawVec3 = std::array<float, 3>;
/// A colour matrix, row by row; row i makes output channel i.
using KXRawMatrix = std::array<float, 9>;
using KXRawMatrixD = std::array<double, 9>;

inline constexpr KXRawMatrix kKXRawIdentityMatrix {1, 0, 0, 0, 1, 0, 0, 0, 1};

/// The full scale of mosaics, base pixels and maps.
inline constexpr int kKXRawFullScale = 65535;
/// The gamma of the working space, ProPhoto RGB, in which a developed picture is delivered.
inline constexpr float kKXRawWorkingGamma = 2.2f;

inline constexpr int kKXRawFirstProcessVersion = 1;
inline constexpr int kKXRawCurrentProcessVersion = 2;

/// What the sensor saw: a scene, or a film negative that the output stage turns into a positive.
enum RawDecodeMode : int {
    kRawDecodeModeNormal = 0,
    kRawDecodeModeColorNegative = 1,
    kRawDecodeModeMonochromeNegative = 2,
};

/// The sliders of one development. Most run from -1 to 1, and 0 changes nothing.
struct KXRawProcessParams {
    float temperature = 0; ///< Positive is warmer.
    float tint = 0;        ///< Positive is more magenta.
    float exposure = 0;    ///< 1 is five stops.
    float whites = 0;
    float blacks = 0;
    float dehaze = 0; ///< Positive adds haze, negative removes it.
    float saturation = 0;
    float shadows = 0;
    float highlights = 0;
    float midtones = 0;
    float contrast = 0;
    float brightness = 0;
    float clarity = 0;
    bool pick = false;      ///< Starts the white balance from `pickColor` and not from the camera's.
    KXRawVec3 pickColor {}; ///< White-balance multipliers, at any scale.
    float distortion = 0;   ///< Positive corrects barrel distortion.
    float vignette = 0;     ///< Brightens the corners.
    float vignetteMidPoint = 0;
    float defringePurple = 0;
    float defringeGreen = 0;
    float sharpness = 0; ///< `kSharpnessOff` is none at all: a mosaic always needs some.
    float masking = 0;
    float nonRawNoise = 0;   ///< When positive, the noise amount to assume in place of the one for the ISO speed.
    float denoiseLuma = 0;   ///< `kDenoiseLumaOff` is none at all.
    float denoiseChroma = 0; ///< `kDenoiseChromaOff` is none at all.
    float denoiseLumaRadius = 0;
    float denoiseChromaRadius = 0;
    bool highlightRecoveryV2 = false;
    float defringeExStrength = 0;
    int decodeMode = kRawDecodeModeNormal;
    /// Asks for a forward table whose quotient by the neutral one is the gain to apply to linear light.
    bool relative = false;

    static constexpr float kExposureStops = 5;
    static constexpr float kTempTintRange = 4; ///< The span of the user's relative temperature and tint.
    static constexpr float kSharpnessOff = -0.4f;
    static constexpr float kDenoiseLumaOff = -0.0625f;
    static constexpr float kDenoiseChromaOff = -0.5f;
};

/// The tuning of the refinements that process version 2 adds.
struct V2PROCESSPARMS {
    float colorBoost = 0;
    float gamutLimit = 0;
    float edgeSensitivity = 0;
    float sharpnessLimiter = 0;
};

/// The formula that gives the factor from an output radius r to the radius at which the lens drew it.
enum KXRawDistortionModel : int32_t {
    kKXRawDistortionPTLens = 0,         ///< A r³ + B r² + C r + 1 - A - B - C
    kKXRawDistortionPoly3 = 1,          ///< 1 - A + A r²
    kKXRawDistortionPoly5 = 2,          ///< 1 + A r² + B r⁴
    kKXRawDistortionEvenPolynomial = 3, ///< A + B r² + C r⁴ + D r⁶
};

/// The corrections of one lens at one focal length and aperture. All zero means none.
struct KXRAWLENSPARAMS {
    bool manual = false; ///< The user's distortion slider takes part.
    uint8_t padding[3] {};
    int32_t model = kKXRawDistortionPTLens;
    float cameraCrop = 0;
    float lensCrop = 0; ///< Of the 3:2 sensor on which the coefficients hold.
    float distParamA = 0;
    float distParamB = 0;
    float distParamC = 0;
    float distParamD = 0;
    float distK1 = 0;        ///< The coefficient of `kKXRawDistortionPoly3`.
    float distAddParamA = 0; ///< Added to the r² term.
    float distAddParamB = 0; ///< Added to the next higher term, where the model has one.
    float vigK1 = 0;         ///< Falloff is 1 + K1 r² + K2 r⁴ + K3 r⁶, with r = 1 in the corner.
    float vigK2 = 0;
    float vigK3 = 0;
    float tcaBr = 0;
    float tcaCr = 0;
    float tcaVr = 0;
    float tcaBb = 0;
    float tcaCb = 0;
    float tcaVb = 0;
    float kr = 0;
    float kb = 0;
};
static_assert(sizeof(KXRAWLENSPARAMS) == 88);

/// Corrections that make one photo's default development match the camera's own rendering.
struct KXRAWCALIBRATION {
    int32_t version = 0;      ///< 0 means no calibration.
    float brightnessBias = 0; ///< Added to the brightness slider.
    float evBias = 0;         ///< In stops.
    float shadowBias = 0;     ///< Added to the shadows slider.
    bool correctedWB = false; ///< The coefficients replace the camera's white-balance multipliers.
    uint8_t padding[3] {};
    float redCoef = 0;
    float greenCoef = 0;
    float blueCoef = 0;
};
static_assert(sizeof(KXRAWCALIBRATION) == 32);
