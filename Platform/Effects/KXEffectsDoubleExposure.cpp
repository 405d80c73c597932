/*
 * Composites the double exposure one pixel at a time, and draws its depth view. The mask and
 * exposure formulas come from GLSL sources included as C++, with glm standing in for the shader's
 * built-in types and functions. For each pixel the depth and subject give a mask, the photo is
 * exposed, the layer is recoloured, and the two are blended and composited. Both entry points bend
 * the depth by the same power, so the view shows the values the exposure works with.
 */
#include "Platform/Effects/KXEffectsDoubleExposure.h"

#include "Platform/Effects/KXEffectsBlendMath.h"
#include "Platform/Effects/KXEffectsDriver.h"

#include <glm/exponential.hpp>

namespace {

using glm::abs;
using glm::clamp;
using glm::fract;
using glm::max;
using glm::min;
using glm::mix;
using glm::pow;
using glm::step;
using glm::vec2;
using glm::vec3;
using glm::vec4;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#include "Platform/Effects/KXEffectsDoubleExposure.glsl"
#include "Platform/Effects/KXEffectsTexture.glsl"
#pragma GCC diagnostic pop

} // namespace

int KXEffectsDoubleExposure(const __KXImage* photo, __KXImage* destination, const __KXImage* layer,
                            const __KXImage* depth, const __KXImage* subject, const _KXRect* rect, float depthMasking,
                            float depthBackground, bool useDepth, bool useSubject, bool invert, float exposure,
                            KXBlendMode mode, float opacity, float hue, float saturation, float brightness)
{
    // Depth and subject are left out of this check because they may be null; they are sampled only
    // when present.
    KX_REQUIRE(photo && layer && destination, kKXErrBadParam);
    const KXBlendMath::Function blend = KXBlendMath::functionForMode(mode);
    KX_REQUIRE(blend, kKXErrBadParam);
    const KXEffectsInput layers = KXEffectsInput::clampedToEdge(layer);
    const KXEffectsInput depths = KXEffectsInput::clampedToEdge(depth);
    const KXEffectsInput subjects = KXEffectsInput::clampedToEdge(subject);
    const vec3 hsb(hue, saturation, brightness);
    return KXEffectsMapPixels(
        destination, *rect, nullptr,
        [&](glm::ivec2 place, KXPixel pixel) {
            // Pixel centres lie at half positions, so each lookup lands exactly on the texel at
            // `place` and nothing is interpolated.
            const vec2 position = vec2(place) + 0.5f;
            const float d = depth ? depths.sample(position).r : 1.0f;
            const float s = subject ? subjects.sample(position).r : 1.0f;
            // A power of a negative base with a fractional exponent is not a number, hence the
            // floor at 0. A depth of 0.5 with `depthMasking` 2 gives 0.25; a missing depth stays 1
            // whatever the exponent.
            const float dMask = std::pow(std::max(d, 0.0f), depthMasking);
            const float dBack = std::pow(std::max(d, 0.0f), depthBackground);
            const float mask = deMask(dMask, s, useDepth, useSubject, invert);
            const vec4 t = layers.sample(position);
            const vec4 exposed = deExposedPhoto(pixel, dBack, exposure);
            const vec3 recoloured = textureHueSaturationBrightness(vec3(t), hsb);
            // The opacity caps the mask and does not scale it: at opacity 0.5 a mask of 0.8
            // becomes 0.5, while 0.3 stays 0.3.
            return KXBlendMath::composite(recoloured, t.a * std::min(mask, opacity), vec3(exposed), exposed.a,
                                          blend(vec3(exposed), recoloured));
        },
        photo);
}

int KXEffectsDoubleExposureDepthView(const __KXImage* depth, __KXImage* destination, const _KXRect* rect,
                                     float depthBackground)
{
    KX_REQUIRE(destination, kKXErrBadParam);
    const KXEffectsInput depths = KXEffectsInput::clampedToEdge(depth);
    return KXEffectsMapPixels(destination, *rect, nullptr, [&](glm::ivec2 place) {
        const float d = depth ? depths.sample(vec2(place) + 0.5f).r : 1.0f;
        const float dBack = std::pow(std::max(d, 0.0f), depthBackground);
        return KXPixel(dBack, dBack, dBack, 1);
    });
}
