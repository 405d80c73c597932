/*
 * Runs film-look shaders on the CPU by compiling their GLSL sources as C++ in an unnamed
 * namespace, where the glm using-declarations placed before them supply the GLSL built-ins. Each
 * effect checks its images, then hands `KXEffectsMapPixels` a lambda that turns one pixel into its
 * result, taking the pixel's position as well when the look depends on it.
 */
#include "Platform/Effects/KXEffectsLooks.h"

#include "Platform/Effects/KXEffectsTone.h"

#include <glm/exponential.hpp>
#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include <numbers>

namespace {

using glm::abs;
using glm::cos;
using glm::cross;
using glm::floor;
using glm::length;
using glm::max;
using glm::min;
using glm::mix;
using glm::normalize;
using glm::pow;
using glm::sin;
using glm::smoothstep;
using glm::sqrt;
using glm::vec2;
using glm::vec3;
using glm::vec4;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
// The kernels' files hold passes that only their kernels use.
#pragma GCC diagnostic ignored "-Wunused-function"
#include "Platform/Effects/KXEffectsCrossProcess.glsl"
// The antique look builds on the cross process's steps.
#include "Platform/Effects/KXEffectsAntique.glsl"
#include "Platform/Effects/KXEffectsCrosshatch.glsl"
#include "Platform/Effects/KXEffectsLensFlare.glsl"
#pragma GCC diagnostic pop

} // namespace

int KXEffectsCrosshatch(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                        const KXEffectsCrosshatchParams& params, __KXProgress* progress)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const _KXRectF layout = params.layout;
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](glm::ivec2 place, KXPixel pixel) {
            // Positions are relative to the layout and not to `rect`, so the lines join up when an
            // image is rendered in several rectangles. The layout's width and height must not be
            // zero. With x 0 and width 100, column 24 lies at 0.245.
            const vec2 uv((float(place.x) + 0.5f - layout.x) / layout.width,
                          (float(place.y) + 0.5f - layout.y) / layout.height);
            // The thresholds meet the length of the colour as the kernel reads it, and the line keeps the colour.
            return crosshatch(pixel, length(KXEffectsAsStoredOnGPU(vec3(pixel))), uv, params.thresholds, params.density,
                              params.blackLines ? 1.0f : 0.0f);
        },
        source);
}

int KXEffectsCrossProcess(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                          std::span<const float, 768> curves, float amount, float brightness, float contrast,
                          float saturation, __KXProgress* progress)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const auto curve = [&](int channel, float x) { return KXEffectsCurvesInterleavedAt(curves, channel, x); };
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](KXPixel pixel) {
            // The order matters: the curves are looked up with the toned colour.
            const vec3 toned = crossProcessTone(vec3(pixel), saturation, brightness, contrast);
            const vec3 curved(curve(0, toned.r), curve(1, toned.g), curve(2, toned.b));
            // The mix starts from the toned colour and not from the source, so `amount` 0 still
            // leaves saturation, brightness and contrast applied. Toned 0.4 and curved 0.6 at
            // `amount` 0.25 give 0.45.
            return KXPixel(glm::mix(toned, curved, amount), pixel.a);
        },
        source);
}

int KXEffectsBleachBypass(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float contrast,
                          float brightness, float saturation, __KXProgress* progress)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](KXPixel pixel) {
            // The pass sees only the three colour channels; alpha is carried around it.
            return KXPixel(bleachBypassPass(vec3(pixel), contrast, brightness, saturation), pixel.a);
        },
        source);
}

int KXEffectsLensFlare(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                       const KXEffectsLensFlareParams& p, __KXProgress* progress)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const vec2 size(p.fitRect.width, p.fitRect.height);
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](glm::ivec2 place, KXPixel pixel) {
            // Only the size of `fitRect` enters, and neither side may be zero. In an image 400
            // wide, column 100 lies at 100.5 / 400 = 0.25125.
            const vec2 P = (vec2(place) + 0.5f) / size;
            return lensFlarePixel(pixel, P, size, p.style, p.lobes, p.sun, p.camera, p.size, p.intensity, p.bloom,
                                  p.shadowFade, p.rings, p.effectOnly);
        },
        source);
}

int KXEffectsDepthLighting(const __KXImage* source, __KXImage* destination, const __KXImage* depth, const _KXRect* rect,
                           const KXEffectsDepthLightingParams& p, __KXProgress* progress)
{
    KX_REQUIRE(source && destination && depth, kKXErrBadParam);
    // The lambda's pixels come in the order of the inputs, picture first and depth second. Both go
    // through `clampedToEdge`, where the other effects here pass the bare source.
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](KXPixel pixel, KXPixel mask) {
            // 0 and 1 stay put for a positive exponent, and only the depths between them bend:
            // 0.25 becomes 0.5 with exponent 0.5 and 0.0625 with exponent 2.
            const float d = std::pow(mask.r, p.exponent);
            return depthLightingPixel(pixel, d, p.visualize, p.nearBrightness, p.farBrightness, p.nearTemp, p.farTemp);
        },
        KXEffectsInput::clampedToEdge(source), KXEffectsInput::clampedToEdge(depth));
}
