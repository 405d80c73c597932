#pragma once

#include "Platform/Core/KXImage.h"

#include <cstdint>
#include <span>

// Adjustments of colour. Each writes `rect` of the destination from the same place in its sources, keeps alpha unless
// it says otherwise, and returns a status. A source may be the destination.

/// A four-character code, such as a blend mode's: `KXEffectsFourCC("norm")`.
constexpr uint32_t KXEffectsFourCC(const char (&code)[5])
{
    return uint32_t(uint8_t(code[0])) << 24 | uint32_t(uint8_t(code[1])) << 16 | uint32_t(uint8_t(code[2])) << 8
         | uint32_t(uint8_t(code[3]));
}

/// What `KXEffectsConvertColorMode` converts.
enum KXEffectsColorMode : int {
    /// Red, green and blue to hue (a fraction of a turn), saturation and brightness.
    kKXEffectsColorModeRGBToHSB = 0,
    /// Hue (a fraction of a turn), saturation and brightness to red, green and blue.
    kKXEffectsColorModeHSBToRGB = 1,
    /// Red, green and blue to full-range luma and chroma, the chroma offset by 0.5.
    kKXEffectsColorModeRGBToYUV = 4,
};

/// The alpha-weighted mean colour of `rect` of the image (clipped to its bounds), and the weight: the sum of the
/// pixels' alpha. A weight of 0 leaves the colour at 0. kKXErrBadParam without an image.
int KXEffectsGetAvgColor(const __KXImage* image, _KXRect rect, _KXVec3F& color, float& weight);

/// Converts one colour. The fourth value is passed through.
int KXEffectsConvertColorMode(const _KXVec4F& source, _KXVec4F& destination, KXEffectsColorMode mode);

/// The number of the flesh-colour box that colour protection uses.
inline constexpr int kKXEffectsFleshColorTable = 5;

/// A box of flesh colours: the luma range, the Cb range and the Cr range, chroma offset by 0.5.
int KXEffectsGetFleshColorTable(int table, std::span<float, 6> box);

/// Turns the hue by `hue` (a fraction of a turn), then scales saturation as `Saturation` does and brightness as
/// `Brightness4` does.
int KXEffectsHueSaturationBrightness(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float hue,
                                     float saturation, float brightness);

int KXEffectsVibrance(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float vibrance);

/// Temperature and tint as `TempAndTint`, then saturation.
int KXEffectsTemperatureTintAndSaturation(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                          float temperature, float tint, float saturation);
/// Temperature and tint as `TempAndTint`, then vibrance.
int KXEffectsTemperatureTintAndVibrance(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                        float temperature, float tint, float vibrance);
/// Temperature, tint and saturation, then vibrance.
int KXEffectsTemperatureTintSaturationAndVibrance(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                                  float temperature, float tint, float saturation, float vibrance);

/// Mixes `below` towards `above` except in the darkest and lightest tones and on the flesh colours of `table`, as far
/// as `darks` (0 to 0.25), `lights` (0 to 0.25) and `skin` (0 to 1) say. Alpha is mixed too.
int KXEffectsProtectColors(const __KXImage* below, const __KXImage* above, __KXImage* destination, const _KXRect* rect,
                           float darks, float lights, float skin, int table);

/// Pulls the chroma of bright, middle and dark tones towards a hue each. `prepared` is the 4 x 4 matrix, row by row,
/// whose columns 0 to 2 hold each range's target chroma in rows 1 and 2 and its mix factor in row 3, and whose column
/// 3 holds each range's luma factor in rows 0 to 2.
int KXEffectsColorBalance(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                          std::span<const float, 16> prepared);

/// Each colour channel becomes the clamped sum of its row of `mixture` (4 x 4, row by row) times (r, g, b, 1).
int KXEffectsChannelMixer(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                          std::span<const float, 16> mixture);

/// How a split tone weighs a pixel's luma between its shadow colour (0) and its highlight colour (1), the balance
/// bending the weight as a brightness of 2 × balance − 1 does.
enum KXEffectsSplitToneWeight : int {
    /// The one-channel `Brightness` curve, as the split tone filter's kernels weigh.
    kKXEffectsSplitToneWeightBrightness = 0,
    /// `Brightness4`, as the antique look's kernel weighs.
    kKXEffectsSplitToneWeightBrightness4 = 1,
};

/// Tones highlights towards one colour and shadows towards another through a blend mode, a four-character code among
/// 'norm', 'colr', 'lite', 'dark', 'mul ', 'scrn' and 'over', mixed in by an amount that moves from the shadow amount
/// to the highlight amount with the weight.
int KXEffectsSplitTone(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                       const _KXVec3F* shadowColor, const _KXVec3F* hiliteColor, float shadowAmount, float hiliteAmount,
                       float balance, uint32_t blendMode,
                       KXEffectsSplitToneWeight weight = kKXEffectsSplitToneWeightBrightness);

/// Mixes each pixel towards its luma by `amount`. Only the blend mode 'norm' is known.
int KXEffectsDesaturate(const __KXImage* source, __KXImage* destination, const _KXRect* rect, uint32_t blendMode,
                        float amount);

/// Grey as seen through a lens filter of the fully saturated colour of `hue` (a fraction of a turn). The five further
/// settings are those of the channel mixer's call, which passes them as zeros; the grey doesn't depend on them.
int KXEffectsBlackAndWhite(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float hue,
                           float setting1, int64_t setting2, float setting3, int64_t setting4, float setting5);

/// The six weights of a colour response: red, yellow, green, aqua, blue and magenta.
using KXEffectsColorResponse = std::span<const float, 6>;

/// Grey as luma plus the weighted primary and secondary colour parts of each pixel, clamped. `reserved` is the
/// pointer of the colour response's call, which passes none; the grey doesn't depend on it.
int KXEffectsBlackAndWhiteColorResponse(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                        const void* reserved, KXEffectsColorResponse weights);

/// Weights, each within -1 to 1, that spread the image's grey tones further apart than its luma does: along the
/// direction in which its colours vary most.
int KXEffectsBlackAndWhiteColorResponseGetAutoMixture(const __KXImage* image, std::span<float, 6> weights);

/// Moves the colours near `sourceColor` towards `destinationColor`, by their luma and chroma distance within `range`.
/// Alpha is kept.
int KXEffectsReplaceColor(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                          const _KXVec3F& sourceColor, const _KXVec3F& destinationColor, float range);

/// The tables through which per-colour hue, saturation and brightness act. Entries 0 to 7 of the nine are colours
/// (red, orange, yellow, green, aqua, blue, purple and magenta), entry 8 acts on every pixel. The result holds the
/// colours' hues in ascending order, then 1; it lives as long as the process. `v[k]` is the reciprocal of the hue
/// distance from colour k to the next, `a[k]` the slope with which colour k's influence falls off (a range of 1 reaches
/// twice as far, -1 half as far), and `hh`, `ss`, `ll` the shifts of hue, saturation and brightness, the last two
/// of entry 8 as factors.
const float* KXEffectsTuneColorsGetHueTablesWithRanges(std::span<const float, 9> hue, std::span<const float, 9> sat,
                                                       std::span<const float, 9> brightness,
                                                       std::span<const float, 9> range, std::span<float, 9> hh,
                                                       std::span<float, 9> ss, std::span<float, 9> ll,
                                                       std::span<float, 8> v, std::span<float, 8> a);

/// Shifts the hue, saturation and brightness of each colour, and of every pixel, as the tables above say. The two
/// hue offsets are added to every pixel's hue, in turns, before and after.
int KXEffectsTuneColorsWithRanges(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float hueBefore,
                                  float hueAfter, std::span<const float, 9> hue, std::span<const float, 9> sat,
                                  std::span<const float, 9> brightness, std::span<const float, 9> range);

/// Pulls the darkest tones (below luma `shadows`) and the lightest (above 1 - `hilites`) towards grey, fully at black
/// and white.
int KXEffectsPurity(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float shadows, float hilites);

/// The temperature and tint, on a scale of -4 to 4, that neutralise the image's colour cast.
int KXEffectsAutoColorTemperatureAndTint(const __KXImage* image, float* temperature, float* tint);
