/*
 * Adjusts the tone and colour of whole images. Typically a function works out its constants once,
 * captures them in a small function of a colour or channel, and hands that to a KXEffectsMap
 * helper that runs it over the rectangle. Shadows and highlights and the combined luma chain work
 * on rows instead, with buffers or several steps per row. The functions named for luma alone
 * expect pixels already converted to luma, chroma and hue, while KXEffectsToneOnLuma converts both
 * ways itself.
 */
#include "Platform/Effects/KXEffectsTone.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXPixelRun.h"
#include "Platform/Effects/KXColorMath.h"
#include "Platform/Effects/KXEffectsColorMath.h"
#include "Platform/Effects/KXEffectsDriver.h"
#include "Platform/Effects/KXEffectsLanes.h"

#include <algorithm>
#include <cmath>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <utility>
#include <vector>

int KXEffectsExposure(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float exposure)
{
    return KXEffectsMapColors(source, destination, rect,
                              [=](glm::vec3 rgb) { return KXColorMath::Exposure(rgb, exposure); });
}

int KXEffectsBlackAndWhitePointsApply(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                      std::span<const float, 4> black, std::span<const float, 4> white)
{
    const glm::vec3 low(black[0], black[1], black[2]);
    // Black lands on 0 and white on 1, channel by channel; the fourth entries are not read. With
    // black 0.1 and white 0.9 the slope is 1.25, so 0.3 becomes 0.25.
    const glm::vec3 slope = 1.0f / (glm::vec3(white[0], white[1], white[2]) - low);
    return KXEffectsMapColors(source, destination, rect,
                              [=](glm::vec3 rgb) { return glm::clamp((rgb - low) * slope, 0.0f, 1.0f); });
}

int KXEffectsMidtoneContrast(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float contrast)
{
    return KXEffectsMapChannels(source, destination, rect,
                                [=](float x) { return KXColorMath::MidtoneContrast(x, contrast); });
}

// The curve is (x - black) * slope, clamped and raised to an exponent chosen so that `mid` comes
// out at one half. For black 0, mid 0.25 and white 1, log2(0.25) is -2 and the exponent 0.5, and
// the square root of 0.25 is 0.5.
KXEffectsLevelsCurve KXEffectsGetLevelsCurve(float black, float mid, float white)
{
    constexpr float kSteepest = 1e30f;
    constexpr float kNearestEnd = 1e-6f;
    const float range = white - black;
    // Equal ends make a step: the steep slope sends values above black to 1, and because it is
    // finite, black itself stays at 0 instead of becoming not a number.
    const float slope = range != 0 ? 1 / range : kSteepest;
    // Keeping the place off 0 and 1 keeps its logarithm finite and below 0, so the exponent is
    // usable. A place that isn't a number passes through the clamp and is then read as 0.5, which
    // gives the exponent 1.
    const float place = std::clamp((mid - black) * slope, kNearestEnd, 1 - kNearestEnd);
    return {slope, -1 / std::log2(std::isfinite(place) ? place : 0.5f)};
}

int KXEffectsLevels(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float black, float mid,
                    float white)
{
    const auto [slope, alpha] = KXEffectsGetLevelsCurve(black, mid, white);
    return KXEffectsMapChannels(source, destination, rect, [=](float x) {
        return KXColorMath::SafePow(glm::clamp((x - black) * slope, 0.0f, 1.0f), alpha);
    });
}

int KXEffectsWindow(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float black, float white)
{
    // Values between black and white stay, and fade to 0 over a tenth on either side, cut short at
    // 0 and 1. With black 0.3 and white 0.7, an input of 0.25 is halfway up the lower ramp and
    // comes out as 0.125.
    const float blackMin = std::fmax(0.0f, black - 0.1f);
    const float whiteMax = std::fmin(1.0f, white + 0.1f);
    const auto window = [=](float v) {
        const float below = KXColorMath::SafeSmoothstep(blackMin, black, v);
        const float above = 1 - KXColorMath::SafeSmoothstep(white, whiteMax, v);
        return v * std::min(below, above);
    };
    return KXEffectsMapChannels(source, destination, rect, window);
}

int KXEffectsGamma(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float gamma)
{
    return KXEffectsMapChannels(source, destination, rect, [=](float v) { return KXColorMath::SafePow(v, gamma); });
}

int KXEffectsEncodeSRGB(const __KXImage* source, __KXImage* destination, const _KXRect* rect)
{
    const auto encode = [](float v) {
        // The power must not see a negative base, so the input is clamped first. Small values take
        // the straight part of the sRGB curve and the others the power part: 0.5 becomes about
        // 0.735.
        v = std::clamp(v, 0.0f, 1.0f);
        return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f;
    };
    return KXEffectsMapChannels(source, destination, rect, encode);
}

int KXEffectsInvert(const __KXImage* source, __KXImage* destination, const _KXRect* rect)
{
    return KXEffectsMapColors(source, destination, rect, [](glm::vec3 rgb) { return 1.0f - rgb; });
}

// Unlike KXEffectsInvert, whose function sees the three colour channels, this takes alpha along:
// an alpha of 0.25 becomes 0.75.
int KXEffectsInvertAll(const __KXImage* source, __KXImage* destination, const _KXRect* rect)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    return KXEffectsMapPixels(
        destination, *rect, nullptr, [](KXPixel pixel) { return 1.0f - pixel; }, source);
}

int KXEffectsAdjustShadows(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float contrast,
                           float tonalWidth)
{
    // The gain at black. Opposite contrasts give reciprocal gains: 1 doubles and -1 halves.
    const float k = contrast >= 0 ? 1 + contrast : 1 / (1 - contrast);
    // The coefficients of 1 + (k - 1) * (1 - u / tonalWidth) squared, which runs from k at black
    // to 1 at the tonal width and is level there, so the adjustment ends without a kink. With
    // contrast 1 and width 0.5, u = 0.25 gets a gain of 1.25.
    const glm::vec3 curve((k - 1) / (tonalWidth * tonalWidth), 2 * (1 - k) / tonalWidth, k);
    return KXEffectsMapColors(source, destination, rect, [=](glm::vec3 rgb) {
        const float u = KXColorMath::maxChannel(rgb);
        const float f = u < tonalWidth ? (curve.x * u + curve.y) * u + curve.z : 1.0f;
        return rgb * f;
    });
}

namespace {

constexpr float kShadowsAndHilitesPower = 2.5f;

/// x and 1 - x to the power of the shadows and highlights curve, as SafePow makes them, for the float of each value of
/// a 16-bit sample, where the pixels of the tone road come from: so those look their powers up. Made once, on first
/// use.
class SamplePowers {
public:
    static const SamplePowers& shared()
    {
        static const SamplePowers powers;
        return powers;
    }

    /// SafePow(x, 2.5) and SafePow(1 - x, 2.5), to the bit, for every x.
    std::pair<float, float> of(float x) const
    {
        // The range test also turns away what isn't a number, and must come before the cast, which
        // is undefined for a float outside the integer's range.
        if (x >= 0 && x <= 1) {
            const auto sample = uint16_t(x * kKXSampleMax<uint16_t> + 0.5f);
            // The table answers just for floats that are exactly a sample's value. For 0.5 the
            // nearest sample is 32768, whose float is about 0.500008, so 0.5 is computed directly.
            if (KXSampleToFloat(sample) == x)
                return {mOf[sample], mOfComplement[sample]};
        }
        return {KXColorMath::SafePow(x, kShadowsAndHilitesPower), KXColorMath::SafePow(1 - x, kShadowsAndHilitesPower)};
    }

private:
    SamplePowers()
        : mOf(size_t(kKXSampleMax<uint16_t>) + 1)
        , mOfComplement(mOf.size())
    {
        for (size_t sample = 0; sample < mOf.size(); ++sample) {
            const float x = KXSampleToFloat(uint16_t(sample));
            mOf[sample] = KXColorMath::SafePow(x, kShadowsAndHilitesPower);
            mOfComplement[sample] = KXColorMath::SafePow(1 - x, kShadowsAndHilitesPower);
        }
    }

    // Must stay declared before mOfComplement, whose initialiser takes its size from this one.
    std::vector<float> mOf;
    std::vector<float> mOfComplement;
};

} // namespace

// Mixes three versions of each channel x: itself, the darker x^2.5 and the lighter 1 - (1 -
// x)^2.5. The blurred map's first channel g sets the shares, (1 - g) cubed for shadows and g cubed
// for highlights, so each strength acts mostly at its own end. With g = 0 and a shadow strength of
// 1, 0.25 becomes about 0.513. The highlight share is negated, so a negative strength is what
// darkens.
int KXEffectsShadowsAndHilitesWithBlurred(const __KXImage* source, __KXImage* destination, const __KXImage* blurred,
                                          const _KXRect* rect, float shadowStrength, float hilightStrength)
{
    KX_REQUIRE(source && destination && blurred, kKXErrBadParam);
    const SamplePowers& powers = SamplePowers::shared();
    const KXEffectsInput input(source);
    const KXEffectsInput map(blurred);
    return KXEffectsRunBands(destination, *rect, nullptr, [&](_KXRect band) {
        return [&, maps = std::vector<KXPixel>(size_t(band.width)), high = std::vector<float>(size_t(3 * band.width)),
                low = std::vector<float>(size_t(3 * band.width))](std::span<KXPixel> pixels, int x, int y) mutable {
            const size_t count = pixels.size();
            input.readRow(x, y, pixels);
            map.readRow(x, y, std::span(maps).first(count));
            // The powers come from the table one by one; the mix goes four pixels at a time in the vector unit, each
            // lane the float that one pixel's arithmetic gives.
            for (size_t i = 0; i < count; ++i)
                for (int channel = 0; channel < 3; ++channel) {
                    const auto [up, down] = powers.of(pixels[i][channel]);
                    high[3 * i + size_t(channel)] = up;
                    low[3 * i + size_t(channel)] = down;
                }
            size_t i = 0;
            for (; i + kKXLanes <= count; i += kKXLanes) {
                const KXLanes g {maps[i].r, maps[i + 1].r, maps[i + 2].r, maps[i + 3].r};
                const KXLanes h = -hilightStrength * g * g * g;
                const KXLanes s = shadowStrength * (1 - g) * (1 - g) * (1 - g);
                const KXLanes keep = 1 - s - h;
                for (int channel = 0; channel < 3; ++channel) {
                    const auto at = [&](const std::vector<float>& values, size_t lane) {
                        return values[3 * (i + lane) + size_t(channel)];
                    };
                    const KXLanes c {pixels[i][channel], pixels[i + 1][channel], pixels[i + 2][channel],
                                     pixels[i + 3][channel]};
                    const KXLanes up {at(high, 0), at(high, 1), at(high, 2), at(high, 3)};
                    const KXLanes down = 1.0f - KXLanes {at(low, 0), at(low, 1), at(low, 2), at(low, 3)};
                    const KXLanes mixed = KXLanesClamp(down * s + up * h + c * keep, 0.0f, 1.0f);
                    for (size_t lane = 0; lane < size_t(kKXLanes); ++lane)
                        pixels[i + lane][channel] = mixed[lane];
                }
            }
            // Takes the pixels left when the count isn't a multiple of the lanes: of 10, the last
            // two. The arithmetic has to stay the same as above, or results would depend on a
            // pixel's place in its row.
            for (; i < count; ++i) {
                const float g = maps[i].r;
                const float h = -hilightStrength * g * g * g;
                const float s = shadowStrength * (1 - g) * (1 - g) * (1 - g);
                const glm::vec3 c(pixels[i]);
                const glm::vec3 up(high[3 * i], high[3 * i + 1], high[3 * i + 2]);
                const glm::vec3 down = 1.0f - glm::vec3(low[3 * i], low[3 * i + 1], low[3 * i + 2]);
                pixels[i] = KXPixel(glm::clamp(down * s + up * h + c * (1 - s - h), 0.0f, 1.0f), pixels[i].a);
            }
        };
    });
}

namespace {

/// Runs a function of the colour, mixed in by the first channel of `mask` where there is one.
template <class Function>
int mapColorsWithMask(const __KXImage* source, __KXImage* destination, _KXRect rect, const __KXImage* mask,
                      const Function& function)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    if (!mask)
        return KXEffectsMapColors(source, destination, &rect, function);
    return KXEffectsMapPixels(
        destination, rect, nullptr,
        [&](KXPixel pixel, KXPixel weight) {
            return KXPixel(glm::mix(glm::vec3(pixel), function(glm::vec3(pixel)), weight.r), pixel.a);
        },
        source, mask);
}

} // namespace

int KXEffectsBrightnessWithMask(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float brightness,
                                const __KXImage* mask)
{
    return mapColorsWithMask(source, destination, *rect, mask,
                             [=](glm::vec3 rgb) { return KXColorMath::Brightness4(rgb, brightness); });
}

int KXEffectsBrightnessContrastWithMask(const __KXImage* source, __KXImage* destination, const __KXImage* mask,
                                        const _KXRect* rect, float brightness, float contrast)
{
    if (contrast == 0)
        return KXEffectsBrightnessWithMask(source, destination, rect, brightness, mask);
    // Brightness comes first whatever the sign of the contrast, unlike in
    // KXEffectsBrightnessContrast, so the two can differ for a negative contrast.
    return mapColorsWithMask(source, destination, *rect, mask, [=](glm::vec3 rgb) {
        return KXColorMath::Contrast(KXColorMath::Brightness4(rgb, brightness), contrast);
    });
}

int KXEffectsBrightnessContrast(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float brightness,
                                float contrast)
{
    if (contrast == 0)
        return KXEffectsBrightnessWithMask(source, destination, rect, brightness, nullptr);
    return KXEffectsMapColors(source, destination, rect, [=](glm::vec3 rgb) {
        // Positive contrast runs after brightness and negative contrast before it. The steps don't
        // commute, so swapping them changes the picture.
        if (contrast > 0)
            return KXColorMath::Contrast(KXColorMath::Brightness4(rgb, brightness), contrast);
        return KXColorMath::Brightness4(KXColorMath::Contrast(rgb, contrast), brightness);
    });
}

int KXEffectsBrightnessHazeSaturation(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                      float brightness, float haze, float saturation)
{
    return KXEffectsMapColors(source, destination, rect, [=](glm::vec3 rgb) {
        if (brightness != 0)
            rgb = KXColorMath::Brightness(rgb, brightness);
        if (saturation != 0)
            rgb = KXColorMath::Saturation(rgb, saturation);
        // Haze above 0 fades towards white: 0.25 turns 0.2 into 0.4. Below 0 its size goes to the
        // saturation function instead, on top of the saturation step.
        if (haze > 0)
            rgb = glm::mix(rgb, glm::vec3(1), haze);
        else if (haze < 0)
            rgb = KXColorMath::Saturation(rgb, -haze);
        return rgb;
    });
}

// Reads the table as a texture of 256 texels with centres at (i + 0.5) / 256, the three channels
// side by side in each entry. An x of 0.5 gives position 127.5, halfway between entries 127 and
// 128. curveAt spaces its entries differently, so the two aren't interchangeable.
float KXEffectsCurvesInterleavedAt(std::span<const float, 768> curves, int channel, float x)
{
    // In this order of arguments a value that isn't a number reads entry 0, and never indexes outside.
    const float position = std::min(255.0f, std::max(0.0f, x * 256 - 0.5f));
    const int below = int(position);
    const int above = std::min(below + 1, 255);
    return glm::mix(curves[size_t(below * 3 + channel)], curves[size_t(above * 3 + channel)], position - float(below));
}

int KXEffectsApplyCurvesInterleavedWithAmount(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                              std::span<const float, 768> curves, float amount)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const auto curve = [&](int channel, float x) { return KXEffectsCurvesInterleavedAt(curves, channel, x); };
    return KXEffectsMapColors(source, destination, rect, [&](glm::vec3 rgb) {
        return glm::mix(rgb, glm::vec3(curve(0, rgb.r), curve(1, rgb.g), curve(2, rgb.b)), amount);
    });
}

// Contrast within -1 to 1 goes wholly to the midtone part at double strength, and what lies beyond
// goes to `rest`. So 0.4 splits into 0.8 and 0, and 1.5 into 2 and 0.5. The pieces meet at -1 and
// 1 without a jump.
void KXEffectsSplitContrast(float contrast, float& midtone, float& rest)
{
    if (contrast < -1) {
        midtone = -2;
        rest = contrast + 1;
    } else if (contrast > 1) {
        midtone = 2;
        rest = contrast - 1;
    } else {
        midtone = 2 * contrast;
        rest = 0;
    }
}

int KXEffectsMidtoneContrastAltWithMask(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                        float contrast, const __KXImage* mask)
{
    float midtone = 0;
    float rest = 0;
    KXEffectsSplitContrast(contrast, midtone, rest);
    return mapColorsWithMask(source, destination, *rect, mask, [=](glm::vec3 rgb) {
        return KXColorMath::Contrast(KXColorMath::MidtoneContrast(rgb, midtone), rest);
    });
}

int KXEffectsCompressionWithMap(const __KXImage* source, __KXImage* destination, const __KXImage* map,
                                const _KXRect* rect, float amount)
{
    KX_REQUIRE(source && destination && map, kKXErrBadParam);
    using KXColorMath::SafePow;
    // ma and mb make m follow the map for a positive amount, its complement for a negative one,
    // and a flat 0.5 for zero, so the sign reverses the effect.
    const float ma = amount > 0 ? 1.0f : amount < 0 ? -1.0f : 0.0f;
    const float mb = 0.5f * (1 - ma);
    const float strength = std::abs(amount);
    // Strengths from 0 to 1 become an exponent of about 0 to 1 that grows slowly at first: 0.5
    // gives about 0.24.
    const float a = (std::pow(10.0f, strength - 1) - 0.1f) * 1.1111112f;
    // With b = 2^a, b * 0.5^a is 1, so low and high are both 1 where m is 0.5 and colours there
    // keep their values.
    const float b = std::pow(2.0f, a);
    const float maskContrast = 1 / (2 * a + 1);
    // c makes both halves of the curve on m meet at 0.5. With a = 1 the exponent is 1/3 and c
    // about 0.63, which moves an m of 0.125 to about 0.315, closer to the middle.
    const float c = std::pow(0.5f, 1 - maskContrast);
    return KXEffectsMapPixels(
        destination, *rect, nullptr,
        [=](KXPixel pixel, KXPixel grey) {
            float m = ma * KXColorMath::MidtoneContrast(grey.r, -2) + mb;
            m = m < 0.5f ? c * SafePow(m, maskContrast) : 1 - c * SafePow(1 - m, maskContrast);
            const float low = b * SafePow(1 - m, a);
            const float high = b * SafePow(m, a);
            glm::vec3 v(pixel);
            // The dark half is scaled about 0 and the bright half about 1. For a = 1 and m = 0,
            // low is 2 and high 0: 0.2 rises to 0.4 and 0.8 goes to 1. At m = 1 they swap, and 0.8
            // falls to 0.6.
            for (int i = 0; i < 3; ++i)
                v[i] = std::clamp(v[i] < 0.5f ? v[i] * low : (1 - high) + v[i] * high, 0.0f, 1.0f);
            return KXPixel(v, pixel.a);
        },
        source, map);
}

int KXEffectsBrightnessMidtoneContrast(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                       float brightness, float contrast)
{
    // Midtone contrast comes before brightness here; the luma variant further down takes them the
    // other way round.
    return KXEffectsMapColors(source, destination, rect, [=](glm::vec3 rgb) {
        return KXColorMath::Brightness4(KXColorMath::MidtoneContrast(rgb, contrast), brightness);
    });
}

namespace {

// Entry i stands for level i / 255, so a table holding i / 255 gives back the level it is asked
// for. Stopping `below` at 254 leaves a neighbour above: level 1 reads entries 254 and 255 with
// the full weight on the latter.
float curveAt(const float* curve, int channel, float level)
{
    const float position = std::clamp(level, 0.0f, 1.0f) * 255;
    const int below = std::min(int(position), 254);
    const float weight = position - float(below);
    return glm::mix(curve[below * 3 + channel], curve[(below + 1) * 3 + channel], weight);
}

} // namespace

// Folds two curves into one table by sending each of 256 levels through the first and its result
// through the second, so a pixel needs one lookup per channel. A null curve is passed over; with
// both null the table is the identity.
std::array<float, 768> KXEffectsAdjustToneInterleavedCreateCurves(const float* first, const float* second)
{
    std::array<float, 768> table;
    for (int i = 0; i < 256; ++i) {
        for (int channel = 0; channel < 3; ++channel) {
            float level = float(i) / 255;
            if (first)
                level = curveAt(first, channel, level);
            if (second)
                level = curveAt(second, channel, level);
            table[size_t(i) * 3 + channel] = level;
        }
    }
    return table;
}

// The two unnamed floats have no effect, and neither do the fourth components of the levels.
int KXEffectsAdjustToneInterleaved(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                   _KXVec4F blackLevels, _KXVec4F whiteLevels, float, float, const float* curves1,
                                   const float* curves2)
{
    const std::array<float, 768> curves = KXEffectsAdjustToneInterleavedCreateCurves(curves1, curves2);
    const glm::vec3 black(blackLevels.x, blackLevels.y, blackLevels.z);
    const glm::vec3 range = glm::vec3(whiteLevels.x, whiteLevels.y, whiteLevels.z) - black;
    // The function holds a pointer into the local array, not a copy of its 768 floats, so `curves`
    // has to outlive the mapping.
    return KXEffectsMapColors(source, destination, rect, [=, table = curves.data()](glm::vec3 rgb) {
        const glm::vec3 level = (rgb - black) / range;
        return glm::vec3(curveAt(table, 0, level.r), curveAt(table, 1, level.g), curveAt(table, 2, level.b));
    });
}

int KXEffectsConvertImageMode(const __KXImage* source, __KXImage* destination, const _KXRect* rect, int mode)
{
    // Beyond its bounds the source repeats its edge, as the kernels' samplers read it.
    const auto toGray = [&](glm::vec3 weights) {
        KX_REQUIRE(source && destination, kKXErrBadParam);
        return KXEffectsMapPixels(
            destination, *rect, nullptr,
            [=](KXPixel pixel) { return KXPixel(glm::vec3(glm::dot(weights, glm::vec3(pixel))), pixel.a); },
            KXEffectsInput::clampedToEdge(source));
    };
    switch (mode) {
    case kKXEffectsImageModeToUnweightedGray: return toGray(glm::vec3(0));
    case kKXEffectsImageModeToLumaGray: return toGray(glm::vec3(0.299f, 0.587f, 0.114f));
    case kKXEffectsImageModeToMeanGray: return toGray(glm::vec3(1 / 3.0f));
    // Colour comes from the source's first channel and alpha from the destination's present
    // pixels, so those must be in place before the call.
    case kKXEffectsImageModeFromGray:
        KX_REQUIRE(source && destination, kKXErrBadParam);
        return KXEffectsMapPixels(
            destination, *rect, nullptr,
            [](KXPixel gray, KXPixel below) { return KXPixel(glm::vec3(gray.r), below.a); }, source, destination);
    case kKXEffectsImageModeToLumaChromaHue:
        return KXEffectsMapColors(source, destination, rect,
                                  [](glm::vec3 rgb) { return KXColorMath::RGBtoLumaChromaHue(rgb); });
    case kKXEffectsImageModeFromLumaChromaHue:
        return KXEffectsMapColors(source, destination, rect,
                                  [](glm::vec3 lch) { return KXColorMath::LumaChromaHuetoRGB(lch); });
    default: return KX_LOGGED(kKXErrBadParam);
    }
}

// Here and in the next function the channels are luma, chroma and hue, not RGB: x is changed and
// the other two pass through.
int KXEffectsExposureLuma(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float exposure)
{
    return KXEffectsMapColors(source, destination, rect, [=](glm::vec3 lch) {
        return glm::vec3(KXColorMath::Exposure(lch.x, exposure), lch.y, lch.z);
    });
}

int KXEffectsBrightnessMidtoneContrastLuma(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                           float brightness, float contrast)
{
    return KXEffectsMapColors(source, destination, rect, [=](glm::vec3 lch) {
        const float luma = KXColorMath::Brightness4(lch.x, brightness);
        return glm::vec3(KXColorMath::MidtoneContrast(luma, contrast), lch.y, lch.z);
    });
}

namespace {

/// Whether pixels in `format` are three or four 16-bit samples side by side, the fourth being alpha.
bool isPackedRGB16(const KXPixelFormat& format)
{
    const KXImageLayout& layout = format.layout;
    return layout.type == kKXImageDataTypeUnsigned && layout.bits == 16
        && (layout.components == 3 || (layout.components == 4 && format.hasAlpha))
        && layout.colBytes == layout.components * ptrdiff_t(sizeof(uint16_t))
        && layout.planeBytes == ptrdiff_t(sizeof(uint16_t));
}

/// What RGBA floats become once written as 16-bit samples of `components` planes and read back, as the conversions of
/// a pixel run make them each way, lane for lane: clamped to 0 to 1 (what is not a number to 0), scaled, rounded and
/// truncated, then scaled back; without a plane of alpha, alpha comes back opaque.
void throughSamples16(std::span<KXPixel> pixels, int components)
{
#if defined(__SSE2__)
    const __m128 zero = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1);
    const __m128 scale = _mm_set1_ps(kKXSampleMax<uint16_t>);
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 inverse = _mm_set1_ps(1 / kKXSampleMax<uint16_t>);
    for (KXPixel& pixel : pixels) {
        float* lanes = &pixel.x;
        // The order of arguments matters: _mm_max_ps returns its second operand when either isn't
        // a number, so such a lane becomes 0.
        const __m128 clamped = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(lanes), zero), one);
        // Adding a half before truncating rounds to the nearest sample: 0.5 becomes 32768 and
        // reads back as about 0.500008.
        const __m128i samples = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, scale), half));
        _mm_storeu_ps(lanes, _mm_mul_ps(_mm_cvtepi32_ps(samples), inverse));
    }
#else
    for (KXPixel& pixel : pixels)
        for (int lane = 0; lane < 4; ++lane)
            pixel[lane] = KXSampleToFloat(KXSampleFromFloat<uint16_t>(pixel[lane]));
#endif
    if (components == 3)
        for (KXPixel& pixel : pixels)
            pixel.a = 1;
}

} // namespace

// Does in one pass over the image what separate passes for the luma conversion, points, exposure,
// brightness with contrast and the conversion back would do, in that fixed order. A step added to
// the chain needs a `keep` after it to match such passes.
int KXEffectsToneOnLuma(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                        const KXEffectsToneLumaSteps& steps)
{
    KX_REQUIRE(source && destination && rect, kKXErrBadParam);
    const glm::vec3 low(steps.black[0], steps.black[1], steps.black[2]);
    const glm::vec3 slope = 1.0f / (glm::vec3(steps.white[0], steps.white[1], steps.white[2]) - low);
    const float exposure = steps.exposureFactor;
    const float brightness = steps.brightness;
    const float contrast = steps.contrast;
    const KXEffectsInput input(source);
    const KXPixelFormat floats = KXPixelFormat::rgbaFloats();
    const KXPixelFormat stored = KXPixelFormat::ofImage(*destination);
    // Each step's pixels go through the destination's format and back, as a step that wrote them into the destination
    // for the next one to read would have them, without leaving the row: in the processor's registers for 16 bits.
    const bool sixteen = isPackedRGB16(stored);
    return KXEffectsRunBands(destination, *rect, nullptr, [&](_KXRect band) -> KXEffectsRowFunction {
        return [&, scratch = std::vector<uint8_t>(size_t(band.width) * size_t(stored.layout.colBytes))](
                   std::span<KXPixel> pixels, int x, int y) mutable {
            const int count = int(pixels.size());
            const auto keep = [&] {
                if (sixteen)
                    return throughSamples16(pixels, stored.layout.components);
                KXPixelRunConvert(pixels.data(), floats, scratch.data(), stored, count);
                KXPixelRunConvert(scratch.data(), stored, pixels.data(), floats, count);
            };
            const auto step = [&](const auto& function) {
                for (KXPixel& pixel : pixels)
                    pixel = KXPixel(function(glm::vec3(pixel)), pixel.a);
            };
            input.readRow(x, y, pixels);
            step([](glm::vec3 rgb) { return KXColorMath::RGBtoLumaChromaHue(rgb); });
            keep();
            if (steps.points) {
                // The points act on chroma and hue as well as luma, each with its own pair of
                // ends, whereas the two steps after this change luma alone.
                step([=](glm::vec3 rgb) { return glm::clamp((rgb - low) * slope, 0.0f, 1.0f); });
                keep();
            }
            if (steps.exposure) {
                step([=](glm::vec3 lch) { return glm::vec3(KXColorMath::Exposure(lch.x, exposure), lch.y, lch.z); });
                keep();
            }
            if (steps.brightnessContrast) {
                step([=](glm::vec3 lch) {
                    const float luma = KXColorMath::Brightness4(lch.x, brightness);
                    return glm::vec3(KXColorMath::MidtoneContrast(luma, contrast), lch.y, lch.z);
                });
                keep();
            }
            // No `keep` follows, since writing the row to the destination does the last rounding.
            step([](glm::vec3 lch) { return KXColorMath::LumaChromaHuetoRGB(lch); });
        };
    });
}

// The factor is a power of two: a brightness of 0 gives 1, 1 gives 2 and -1 gives 0.5.
int KXEffectsBrightnessAltToExposure(float brightness, float* factor)
{
    KX_REQUIRE(factor, kKXErrBadParam);
    *factor = std::exp2(brightness);
    return kKXNoError;
}
