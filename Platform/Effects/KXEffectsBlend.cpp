#include "Platform/Effects/KXEffectsBlend.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Effects/KXEffectsBlendMath.h"

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include <map>

namespace KXBlendMath {
namespace {

using glm::abs;
using glm::max;
using glm::min;
using glm::vec3;
using glm::vec4;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#include "Platform/Effects/KXEffectsBlendModes.glsl"
#pragma GCC diagnostic pop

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
    uint32_t hash = uint32_t(place.x) * 0x8da6b343u ^ uint32_t(place.y) * 0xd8163841u;
    hash ^= hash >> 15;
    hash *= 0x2c1b3c6du;
    hash ^= hash >> 12;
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

int KXEffectsBlendImagesWithOpacitiesAndMasks(const KXEffectsInput& first, float firstOpacity,
                                              const __KXImage* firstMask, const KXEffectsInput& second,
                                              float secondOpacity, const __KXImage* secondMask, __KXImage* destination,
                                              _KXRect rect, KXBlendMode mode)
{
    const KXBlendMode normal = KXEffectsGetNormalBlendMode(mode);
    const KXBlendMath::Function function = KXBlendMath::cpuFunctionForMode(normal);
    KX_REQUIRE(function, kKXErrBadParam);
    const bool reversed = normal != mode;
    const bool dissolve = normal == kKXBlendModeDissolve;

    // Without a mask an image shows whole: the missing mask is all border, and its border is white.
    const auto maskInput = [](const __KXImage* mask) {
        return KXEffectsInput(mask, mask ? _KXVec4F {} : _KXVec4F {1, 1, 1, 1});
    };
    const auto blend = [=](glm::ivec2 place, KXPixel layer, KXPixel layerMask, KXPixel base, KXPixel baseMask) {
        float layerAlpha = layer.a * firstOpacity * layerMask.r;
        const float baseAlpha = base.a * secondOpacity * baseMask.r;
        if (dissolve)
            layerAlpha = KXBlendMath::dissolveThreshold(place) < layerAlpha ? 1.0f : 0.0f;
        const glm::vec3 blended
            = reversed ? function(glm::vec3(layer), glm::vec3(base)) : function(glm::vec3(base), glm::vec3(layer));
        return KXBlendMath::composite(glm::vec3(layer), layerAlpha, glm::vec3(base), baseAlpha, blended);
    };
    return KXEffectsMapPixels(destination, rect, nullptr, blend, first, maskInput(firstMask), second,
                              maskInput(secondMask));
}

int KXEffectsBlendImagesWithOpacitiesMasksAndScale(const KXEffectsInput& first, float firstOpacity,
                                                   const __KXImage* firstMask, const KXEffectsInput& second,
                                                   float secondOpacity, const __KXImage* secondMask,
                                                   __KXImage* destination, _KXRect rect, KXBlendMode mode, float)
{
    return KXEffectsBlendImagesWithOpacitiesAndMasks(first, firstOpacity, firstMask, second, secondOpacity, secondMask,
                                                     destination, rect, mode);
}

int KXEffectsMinMax(const __KXImage* first, const __KXImage* second, __KXImage* destination, _KXRect rect, bool minimum,
                    _KXVec4F outside)
{
    const auto pick = [=](KXPixel a, KXPixel b) { return minimum ? glm::min(a, b) : glm::max(a, b); };
    return KXEffectsMapPixels(destination, rect, nullptr, pick, KXEffectsInput(first, outside),
                              KXEffectsInput(second, outside));
}
