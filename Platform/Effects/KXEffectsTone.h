#pragma once

#include "Platform/Core/KXImage.h"

#include <array>
#include <span>

// Adjustments of tone. Each writes `rect` of the destination from the same place in the source, and keeps alpha. The
// source may be the destination.

/// `exposure` is a linear factor. Hues are kept.
int KXEffectsExposure(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float exposure);

/// Stretches each colour channel linearly so that `black` becomes 0 and `white` 1, and clamps. The arrays hold red,
/// green, blue and alpha; alpha is kept all the same.
int KXEffectsBlackAndWhitePointsApply(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                      std::span<const float, 4> black, std::span<const float, 4> white);

/// An S-curve about the middle grey; see `MidtoneContrast`.
int KXEffectsMidtoneContrast(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float contrast);

/// What levels do between black and white: v = clamp((x - black) * slope, 0, 1), raised to the power `exponent`.
struct KXEffectsLevelsCurve {
    float slope;
    float exponent;
};

/// When white meets black the step is as steep as a float holds, and a mid level at or beyond either end bends the
/// curve as far as a float holds, so that no setting gives what isn't a number.
KXEffectsLevelsCurve KXEffectsGetLevelsCurve(float black, float mid, float white);

/// Levels: `black` and below become 0, `white` and above 1, and `mid` comes out as 0.5.
int KXEffectsLevels(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float black, float mid,
                    float white);

/// Keeps the values of each channel between `black` and `white`, fades them out within 0.1 beyond, and zeroes the rest.
int KXEffectsWindow(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float black, float white);

/// Raises each colour channel to the power `gamma`.
int KXEffectsGamma(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float gamma);

/// Encodes each linear colour channel with the sRGB transfer curve, clipped to 0 and 1.
int KXEffectsEncodeSRGB(const __KXImage* source, __KXImage* destination, const _KXRect* rect);

/// Each colour channel c becomes 1 - c.
int KXEffectsInvert(const __KXImage* source, __KXImage* destination, const _KXRect* rect);

/// Every channel, alpha included, becomes 1 - c: what a mask of any planes needs to swap what it selects.
int KXEffectsInvertAll(const __KXImage* source, __KXImage* destination, const _KXRect* rect);

/// Multiplies the pixels whose largest channel is below `tonalWidth` by a factor that falls smoothly to 1 there.
int KXEffectsAdjustShadows(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float contrast,
                           float tonalWidth);

/// Lightens pixels whose neighbourhood is dark and darkens those whose neighbourhood is bright, as the first channel of
/// `blurred` says. Positive strengths lift shadows and hold down highlights.
int KXEffectsShadowsAndHilitesWithBlurred(const __KXImage* source, __KXImage* destination, const __KXImage* blurred,
                                          const _KXRect* rect, float shadowStrength, float hilightStrength);

/// Brightens or darkens by `Brightness4`, as far as the first channel of `mask` says where there is one.
int KXEffectsBrightnessWithMask(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float brightness,
                                const __KXImage* mask);

/// Brightens or darkens by `Brightness4` and changes the contrast by the parabolic `Contrast` curve: a positive
/// contrast acts on the brightened colour, any other on the colour before it is brightened. The source may be the
/// destination.
int KXEffectsBrightnessContrast(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float brightness,
                                float contrast);

/// Brightens or darkens by `Brightness4` of the largest channel, keeping the channels' ratios (the largest channel
/// never passes 1); then changes the saturation, never pushing the smallest channel below 0; then a positive haze mixes
/// the colour towards white by that much, and a negative one raises the saturation by its size instead. A value of 0
/// leaves its step out. The source may be the destination.
int KXEffectsBrightnessHazeSaturation(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                      float brightness, float haze, float saturation);

/// The value of one channel of 256 interleaved RGB curve entries at x (0..1), read between entries. A value that
/// isn't a number reads entry 0, and no value indexes outside the table.
float KXEffectsCurvesInterleavedAt(std::span<const float, 768> curves, int channel, float x);

/// Three tone curves from a table of 256 (red, green, blue) entries, each channel value v read at entry v × 256 − 0.5
/// between the two nearest entries (as a GPU samples a texture of them, the ends held), mixed in by `amount`. Alpha
/// stays. The source may be the destination.
int KXEffectsApplyCurvesInterleavedWithAmount(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                              std::span<const float, 768> curves, float amount);

/// Brightens or darkens by `Brightness4`, then changes the contrast by the parabolic `Contrast` curve, as far as the
/// first channel of `mask` says where there is one. The source may be the destination.
int KXEffectsBrightnessContrastWithMask(const __KXImage* source, __KXImage* destination, const __KXImage* mask,
                                        const _KXRect* rect, float brightness, float contrast);

/// A strong contrast: within -1 to 1 the midtone curve at twice the strength, beyond that the midtone curve at its
/// end and the parabolic `Contrast` curve for the rest. As far as `mask` says, where there is one.
int KXEffectsMidtoneContrastAltWithMask(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                        float contrast, const __KXImage* mask);

/// How the strong contrast divides between the midtone curve (`midtone`) and the parabolic curve (`rest`).
void KXEffectsSplitContrast(float contrast, float& midtone, float& rest);

/// Compresses the tonal range by a grey map of the neighbourhoods (the first channel of `map`): dark surroundings lift
/// the pixel, bright ones hold it down. An amount of 0 changes nothing, 1 is strong and 2 very strong.
int KXEffectsCompressionWithMap(const __KXImage* source, __KXImage* destination, const __KXImage* map,
                                const _KXRect* rect, float amount);

/// The midtone curve of `contrast`, then `Brightness4`.
int KXEffectsBrightnessMidtoneContrast(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                       float brightness, float contrast);

/// A tone curve: 256 entries of red, green and blue, entry i giving the level for input level i / 255.
using KXEffectsToneCurve = std::span<const float, 768>;

/// The table of `second` applied after `first`; an absent table passes levels as they are.
std::array<float, 768> KXEffectsAdjustToneInterleavedCreateCurves(const float* first, const float* second);

/// Maps each colour channel from its black level to its white level onto 0 to 1, then looks it up in the table that
/// KXEffectsAdjustToneInterleavedCreateCurves builds of the two curve tables (either may be absent), between entries
/// linearly. The two further settings are those of the tone enhancer's call, which passes them as zeros; the result
/// doesn't depend on them.
int KXEffectsAdjustToneInterleaved(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                   _KXVec4F blackLevels, _KXVec4F whiteLevels, float setting1, float setting2,
                                   const float* curves1, const float* curves2);

/// The colour modes that KXEffectsConvertImageMode converts between.
enum KXEffectsImageMode : int {
    /// To grey of no weights: black. The conversions to grey read the source's edge repeated beyond its bounds.
    kKXEffectsImageModeToUnweightedGray = 0,
    /// From RGB to its luma with the weights (0.299, 0.587, 0.114), in every channel.
    kKXEffectsImageModeToLumaGray = 6,
    /// From grey back to colour: the grey in each colour channel, the destination's alpha kept.
    kKXEffectsImageModeFromGray = 7,
    /// From RGB to the mean of its channels, in every channel.
    kKXEffectsImageModeToMeanGray = 9,
    /// From RGB to luma, chroma and hue in the first three channels, as `RGBtoLumaChromaHue` makes them.
    kKXEffectsImageModeToLumaChromaHue = 10,
    /// Back from luma, chroma and hue to RGB, as `LumaChromaHuetoRGB` makes it.
    kKXEffectsImageModeFromLumaChromaHue = 11,
};

/// Converts each pixel's colour as `mode` says, keeping alpha; kKXErrBadParam for another mode.
int KXEffectsConvertImageMode(const __KXImage* source, __KXImage* destination, const _KXRect* rect, int mode);

/// `Exposure` of a linear factor on the first channel alone, which holds luma in the luma, chroma and hue mode.
int KXEffectsExposureLuma(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float exposure);

/// The luma steps of the tone enhancer, each one that is asked for in this order: the colour to luma, chroma and hue,
/// the black and white points, the exposure's linear factor on luma, the brightness and midtone contrast on luma, and
/// back to the colour. The destination is what KXEffectsConvertImageMode, KXEffectsBlackAndWhitePointsApply,
/// KXEffectsExposureLuma, KXEffectsBrightnessMidtoneContrastLuma and KXEffectsConvertImageMode again make of it, run
/// one after the other from the source into the destination, each step reading what the one before stored, to the bit.
struct KXEffectsToneLumaSteps {
    bool points = false;
    std::array<float, 4> black {};
    std::array<float, 4> white {};
    bool exposure = false;
    float exposureFactor = 1;
    bool brightnessContrast = false;
    float brightness = 0;
    float contrast = 0;
};
int KXEffectsToneOnLuma(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                        const KXEffectsToneLumaSteps& steps);

/// `Brightness4`, then `MidtoneContrast`, on the first channel alone.
int KXEffectsBrightnessMidtoneContrastLuma(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                           float brightness, float contrast);

/// The exposure factor that brightens as the automatic tone's brightness (a midtone correction in stops) asks.
int KXEffectsBrightnessAltToExposure(float brightness, float* factor);
