/*
 * Blends two images pixel by pixel on the CPU and narrows selection images by the colour of a
 * source. The formulas are GLSL sources included as C++, with the glm names brought in above them
 * standing in for GLSL's built-ins, so those names must stay visible before the includes. Blending
 * picks a formula by mode and passes its result to the shared compositing step. The selection
 * functions each reduce to a weight for a colour, which narrowSelection multiplies into the
 * selection, so successive calls intersect. Both halves run through KXEffectsMapPixels.
 */
#include "Platform/Effects/KXEffectsBlend.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsBlendMath.h"

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include <map>

namespace KXBlendMath {
namespace {

using glm::abs;
using glm::clamp;
using glm::fract;
using glm::length;
using glm::max;
using glm::min;
using glm::mix;
using glm::smoothstep;
using glm::step;
using glm::vec3;
using glm::vec4;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#include "Platform/Effects/KXEffectsBlendModes.glsl"
#include "Platform/Effects/KXEffectsBlendSelection.glsl"
#pragma GCC diagnostic pop

// Like the other formulas, takes the base first and the layer second; here the order matters, as
// base 0.7 and layer 0.2 give 0.5 but the other way round gives 0.
vec3 blendCustomSubtract(vec3 b, vec3 l)
{
    return max(vec3(0), b - l);
}

vec3 blendMaskMax(vec3 b, vec3 l)
{
    return max(b, l);
}

vec3 blendMaskMin(vec3 b, vec3 l)
{
    return min(b, l);
}

// The modes that functionForMode knows. Some share a formula: linear burn with subtract, and
// linear dodge with add. The map is filled during static initialisation, so lookups must not run
// from another file's static initialisers.
const std::map<KXBlendMode, Function> kFunctions {
    {kKXBlendModeNormal, blendNormal},
    {kKXBlendModeDarken, blendDarken},
    {kKXBlendModeLighten, blendLighten},
    {kKXBlendModeHue, blendHue},
    {kKXBlendModeSaturation, blendSaturation},
    {kKXBlendModeColor, blendColor},
    {kKXBlendModeLuminosity, blendLuminosity},
    {kKXBlendModeMultiply, blendMultiply},
    {kKXBlendModeScreen, blendScreen},
    {kKXBlendModeOverlay, blendOverlay},
    {kKXBlendModeHardLight, blendHardLight},
    {kKXBlendModeSoftLight, blendSoftLight},
    {kKXBlendModeDifference, blendDifference},
    {kKXBlendModeExclusion, blendExclusion},
    {kKXBlendModeColorDodge, blendColorDodge},
    {kKXBlendModeColorBurn, blendColorBurn},
    {kKXBlendModeLinearBurn, blendSubtract},
    {kKXBlendModeLinearDodge, blendAdd},
    {kKXBlendModeVividLight, blendVividLight},
    {kKXBlendModeLinearLight, blendLinearLight},
    {kKXBlendModePinLight, blendPinLight},
    {kKXBlendModeHardMix, blendHardMix},
    {kKXBlendModeDarkerColor, blendDarkerColor},
    {kKXBlendModeLighterColor, blendLighterColor},
    {kKXBlendModeSubtract, blendSubtract},
    {kKXBlendModeDivide, blendDivide},
    {kKXBlendModeAverage, blendAverage},
    {kKXBlendModeAdd, blendAdd},
    {kKXBlendModeNegation, blendNegation},
    {kKXBlendModeReflect, blendReflect},
    {kKXBlendModeGlow, blendGlow},
    {kKXBlendModePhoenix, blendPhoenix},
    {kKXBlendModeDiff2, blendDiff2},
};

/// The CPU's own arithmetic for the modes that have no kernel.
Function cpuFunctionForMode(KXBlendMode mode)
{
    // Dissolve uses the normal colour because its effect lies in the layer's alpha, which the
    // blend loop changes. A mode found neither here nor in the map comes back as null, and the
    // caller refuses it.
    switch (mode) {
    case kKXBlendModePassThrough:
    case kKXBlendModeDissolve: return blendNormal;
    case kKXBlendModeCustomSubtract: return blendCustomSubtract;
    case kKXBlendModeMaskMax: return blendMaskMax;
    case kKXBlendModeMaskMin: return blendMaskMin;
    default: return functionForMode(mode);
    }
}

/// A fixed value in [0, 1) for each place, which dissolve compares with the layer's opacity.
float dissolveThreshold(glm::ivec2 place)
{
    // Depends on the place alone, so the pattern is the same however the work is divided or
    // ordered. The unsigned arithmetic wraps by definition, which makes negative coordinates
    // usable too.
    uint32_t hash = uint32_t(place.x) * 0x8da6b343u ^ uint32_t(place.y) * 0xd8163841u;
    hash ^= hash >> 15;
    hash *= 0x2c1b3c6du;
    hash ^= hash >> 12;
    // The 24 bits that are left fit a float exactly, so the result stays below 1: a layer alpha of
    // 1 passes at each place and an alpha of 0 at none.
    return float(hash >> 8) / float(1 << 24);
}

} // namespace

Function functionForMode(KXBlendMode mode)
{
    const auto found = kFunctions.find(mode);
    return found == kFunctions.end() ? nullptr : found->second;
}

vec4 composite(vec3 layer, float layerAlpha, vec3 base, float baseAlpha, vec3 blended)
{
    return blendComposite(layer, layerAlpha, base, baseAlpha, blended);
}

} // namespace KXBlendMath

int KXEffectsBlendImages(const KXEffectsInput& first, const KXEffectsInput& second, __KXImage* destination,
                         const _KXRect* rect, KXBlendMode mode)
{
    return KXEffectsBlendImagesWithOpacitiesAndMasks(first, 1, nullptr, second, 1, nullptr, destination, rect, mode);
}

int KXEffectsBlendImagesWithOpacitiesAndMasks(const KXEffectsInput& first, float firstOpacity,
                                              const __KXImage* firstMask, const KXEffectsInput& second,
                                              float secondOpacity, const __KXImage* secondMask, __KXImage* destination,
                                              const _KXRect* rect, KXBlendMode mode)
{
    // A mode that differs from its normal form is a reversed one; the formula is looked up by the
    // normal form and `reversed` keeps the difference.
    const KXBlendMode normal = KXEffectsGetNormalBlendMode(mode);
    const KXBlendMath::Function function = KXBlendMath::cpuFunctionForMode(normal);
    KX_REQUIRE(function, kKXErrBadParam);
    const bool reversed = normal != mode;
    const bool dissolve = normal == kKXBlendModeDissolve;

    // Without a mask an image shows whole: the missing mask is all border, and its border is white.
    const auto maskInput = [](const __KXImage* mask) {
        return KXEffectsInput(mask, mask ? _KXVec4F {} : _KXVec4F {1, 1, 1, 1});
    };
    // The pixel parameters must stay in the order of the inputs passed to KXEffectsMapPixels
    // below: layer, its mask, base, its mask.
    const auto blend = [=](glm::ivec2 place, KXPixel layer, KXPixel layerMask, KXPixel base, KXPixel baseMask) {
        float layerAlpha = layer.a * firstOpacity * layerMask.r;
        const float baseAlpha = base.a * secondOpacity * baseMask.r;
        // Dissolve makes the layer fully present or absent at each pixel. Alpha 0.8, opacity 0.5
        // and mask 0.5 give 0.2, so the layer shows only where the threshold is below 0.2, about
        // one pixel in five.
        if (dissolve)
            layerAlpha = KXBlendMath::dissolveThreshold(place) < layerAlpha ? 1.0f : 0.0f;
        // Only the formula's arguments are exchanged; the composite below still lays the layer
        // over the base.
        const glm::vec3 blended
            = reversed ? function(glm::vec3(layer), glm::vec3(base)) : function(glm::vec3(base), glm::vec3(layer));
        return KXBlendMath::composite(glm::vec3(layer), layerAlpha, glm::vec3(base), baseAlpha, blended);
    };
    return KXEffectsMapPixels(destination, *rect, nullptr, blend, first, maskInput(firstMask), second,
                              maskInput(secondMask));
}

int KXEffectsBlendImagesWithOpacitiesMasksAndScale(const KXEffectsInput& first, float firstOpacity,
                                                   const __KXImage* firstMask, const KXEffectsInput& second,
                                                   float secondOpacity, const __KXImage* secondMask,
                                                   __KXImage* destination, const _KXRect* rect, KXBlendMode mode, float)
{
    return KXEffectsBlendImagesWithOpacitiesAndMasks(first, firstOpacity, firstMask, second, secondOpacity, secondMask,
                                                     destination, rect, mode);
}

int KXEffectsMinMax(const __KXImage* first, const __KXImage* second, __KXImage* destination, const _KXRect* rect,
                    bool minimum, _KXVec4F outside)
{
    const auto pick = [=](KXPixel a, KXPixel b) { return minimum ? glm::min(a, b) : glm::max(a, b); };
    return KXEffectsMapPixels(destination, *rect, nullptr, pick, KXEffectsInput(first, outside),
                              KXEffectsInput(second, outside));
}

namespace {

/// Multiplies the selection by `weight` of the clamped source colour.
template <class Weight>
int narrowSelection(const __KXImage* source, __KXImage* selection, _KXRect rect, const Weight& weight)
{
    KX_REQUIRE(source && selection, kKXErrBadParam);
    // The selection is both input and destination, each pixel replaced by its own first channel
    // times the weight: 0.8 narrowed by 0.5 and then by 0.25 ends at 0.1.
    const auto narrow = [&](KXPixel color, KXPixel selected) {
        return KXPixel(selected.r * weight(glm::clamp(glm::vec3(color), 0.0f, 1.0f)));
    };
    return KXEffectsMapPixels(selection, rect, nullptr, narrow, source, selection);
}

glm::vec3 targetOfHue(int code)
{
    // Codes go round the colour wheel at 30 degrees a unit, so 4 is green at 120 degrees. The
    // caller admits only even codes from 0 to 10, which leaves 10, magenta, for the default.
    switch (code) {
    case 0: return {1, 0, 0};
    case 2: return {1, 1, 0};
    case 4: return {0, 1, 0};
    case 6: return {0, 1, 1};
    case 8: return {0, 0, 1};
    default: return {1, 0, 1};
    }
}

} // namespace

int KXEffectsGetFleshColorTable(int table, float bounds[6])
{
    // Y, then Cb and Cr offset by 0.5: the tones of skin under daylight, from dark to light.
    static constexpr float kTable5[6] = {0.15f, 0.95f, 0.30f, 0.50f, 0.52f, 0.70f};
    KX_REQUIRE(table == 5 && bounds, kKXErrBadParam);
    std::copy_n(kTable5, 6, bounds);
    return kKXNoError;
}

int KXEffectsSelectLuminosityRange(const __KXImage* source, __KXImage* selection, const _KXRect* rect, _KXVec4F band)
{
    // The band is compared with luma, the first component of YCbCr.
    const glm::vec4 range(band.x, band.y, band.z, band.w);
    return narrowSelection(source, selection, *rect,
                           [&](glm::vec3 c) { return KXBlendMath::selectBand(KXBlendMath::selectYCbCr(c).x, range); });
}

int KXEffectsSelectFleshColors(const __KXImage* source, __KXImage* selection, const _KXRect* rect, int table,
                               float tolerance, float amount, bool protect)
{
    float t[6];
    // An unknown table returns here, before the selection is touched.
    KX_TRY(KXEffectsGetFleshColorTable(table, t));
    // The middle of each range, with the table's 0.5 offset taken off Cb and Cr to give signed
    // chroma: table 5 has its centre at Y 0.55, Cb -0.10, Cr 0.11.
    const glm::vec3 center((t[0] + t[1]) / 2, (t[2] + t[3]) / 2 - 0.5f, (t[4] + t[5]) / 2 - 0.5f);
    // Reciprocals of each range's full width times the tolerance, worked out once rather than per
    // pixel. Y is 0.8 wide, so a tolerance of 0.5 gives 1 / 0.4 = 2.5.
    const glm::vec3 inverse(1 / ((t[1] - t[0]) * tolerance), 1 / ((t[3] - t[2]) * tolerance),
                            1 / ((t[5] - t[4]) * tolerance));
    return narrowSelection(source, selection, *rect, [&](glm::vec3 c) {
        const float weight = KXBlendMath::selectFleshWeight(c, center, inverse);
        // An amount of 0 gives a factor of 1 either way and leaves the selection alone. With
        // weight 0.25 and amount 0.5, protecting gives 0.875 and selecting gives 0.625.
        return protect ? 1 - weight * amount : glm::mix(1.0f, weight, amount);
    });
}

int KXEffectsSelectColor(const __KXImage* source, __KXImage* selection, const _KXRect* rect, _KXVec3F color,
                         float fuzziness)
{
    // Larger fuzziness means smaller weights, so that distant colours count as nearer. Fuzziness 1
    // gives weights 6, 2, 1; fuzziness 1/16 gives q = 2 and weights 12, 4, 4, the last growing
    // with the square of q.
    const float q = std::pow(1 / fuzziness, 0.25f);
    const glm::vec3 weights(6 * q, 2 * q, q * q);
    const glm::vec3 target = KXBlendMath::selectHSB({color.x, color.y, color.z});
    return narrowSelection(source, selection, *rect, [&](glm::vec3 c) {
        return KXBlendMath::selectColorWeight(KXBlendMath::selectHSB(c), target, weights);
    });
}

int KXEffectsSelectColors(const __KXImage* source, __KXImage* selection, const _KXRect* rect, int code, float fuzziness)
{
    // Odd codes are refused here because targetOfHue would turn them into magenta.
    KX_REQUIRE(code >= 0 && code <= 10 && code % 2 == 0, kKXErrBadParam);
    const glm::vec3 target = targetOfHue(code);
    return KXEffectsSelectColor(source, selection, rect, {target.r, target.g, target.b}, fuzziness);
}

int KXEffectsSelectColorsWithRange(const __KXImage* source, __KXImage* selection, const _KXRect* rect, int code,
                                   float range)
{
    const float r = range;
    switch (code) {
    // With r = 0.25 the band is 0.5, 0.75, 1, 2: it rises from 0.5 and is full from 0.75. The
    // upper end lies beyond the clamped colours' range, so white stays fully selected.
    case 12: return KXEffectsSelectLuminosityRange(source, selection, rect, {1 - 2 * r, 1 - r, 1, 2});
    case 13:
        // Symmetric about 0.5: r = 0.25 gives 0.25, 0.375, 0.625, 0.75.
        return KXEffectsSelectLuminosityRange(source, selection, rect,
                                              {0.5f - r, 0.5f - r / 2, 0.5f + r / 2, 0.5f + r});
    // Mirrors the highlights: the lower end lies below 0, so black stays fully selected, and r =
    // 0.25 falls off from 0.25 to 0.5.
    case 14: return KXEffectsSelectLuminosityRange(source, selection, rect, {-1, 0, r, 2 * r});
    case 15:
    case 16: {
        // The shadow and highlight bands again, but applied to saturation: low saturation is
        // neutral, high is saturated.
        const glm::vec4 band = code == 15 ? glm::vec4(-1, 0, r, 2 * r) : glm::vec4(1 - 2 * r, 1 - r, 1, 2);
        return narrowSelection(source, selection, *rect,
                               [&](glm::vec3 c) { return KXBlendMath::selectBand(KXBlendMath::selectHSB(c).y, band); });
    }
    default: return KX_LOGGED(kKXErrBadParam);
    }
}
