/*
 * Darkens or lightens a picture towards its edges, with a fitted frame that may be transformed
 * relative to the image. The shape's constants are worked out once, then each row is read from the
 * source and blended in place, four pixels at a time with a scalar loop for the remainder. The
 * formulas come from shader source compiled here as C++, and the vector code repeats them, so a
 * change to one must be made in the other.
 */
#include "Platform/Effects/KXEffectsVignette.h"

#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsLanes.h"

#include <glm/geometric.hpp>

namespace {

using glm::abs;
using glm::clamp;
using glm::length;
using glm::max;
using glm::min;
using glm::mix;
using glm::sqrt;
using glm::step;
using glm::vec2;
using glm::vec3;
using glm::vec4;

// Makes the shader's output parameters C++ references; the using declarations above supply its
// built-in names.
#define KX_OUT(T) T&
#include "Platform/Effects/KXEffectsVignette.glsl"
#undef KX_OUT

/// The kernels' number for a blend code: 1 normal, 2 overlay, 3 soft light; 0 for none, -1 for a code it doesn't know.
int kernelMode(uint32_t blend)
{
    switch (blend) {
    case 0: return 0;
    case kKXBlendModeNormal: return 1;
    case kKXBlendModeOverlay: return 2;
    case kKXBlendModeSoftLight: return 3;
    default: return -1;
    }
}

/// What vignetteBlend gives for one colour channel `b` of four pixels, `a` the tint's: each lane the same float.
KXLanes blendLanes(KXLanes b, KXLanes vig, float a, int mode, float highlights)
{
    // Falls from 1 at b = 0.7 to 0 at b = 1, so with `highlights` at 1 the brightest channels are
    // spared; 0.85 gets half the effect.
    const KXLanes hilites = KXLanesClamp(1.0f - (b - 0.7f) * 3.3333333f, 0.0f, 1.0f);
    const KXLanes vignette = vig * (1.0f - highlights) + (hilites * vig) * highlights;
    KXLanes target = KXLanesOf(a);
    if (mode == 2) {
        // Overlay: 2ab below one half and 2(a + b) - 2ab - 1 from there on. With a black tint,
        // 0.75 becomes 0.5.
        const KXLanes step = KXLanesPick(b < 0.5f, KXLanesOf(0), KXLanesOf(1));
        target = 2.0f * a * b + step * (2.0f * (a + b) - 4.0f * a * b - 1.0f);
    } else if (mode == 3)
        target = b * (b + 2.0f * a * (1.0f - b));
    return b * (1.0f - vignette) + target * vignette;
}

} // namespace

int KXEffectsVignetteInWithTransformAndHilites(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                               const _KXRectF& fitRect, const KXAffineTransform& toFitFrame,
                                               float centerX, float centerY, float brightness, float midpoint,
                                               float feather, float roundness, uint32_t blend, float highlights)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const int mode = kernelMode(blend);
    KX_REQUIRE(mode >= 0, kKXErrBadParam);
    // No blend means plain pixels: in place there is nothing to do, otherwise the source is
    // copied.
    if (mode == 0)
        return source == destination ? kKXNoError : KXEffectsCopyImage(source, destination, rect);
    const _KXRectF& fit = fitRect;
    vec2 sizeInv;
    vec2 innerSize;
    float featherConstant = 0;
    vignetteShape(vec2(fit.width, fit.height), midpoint, feather, roundness, sizeInv, innerSize, featherConstant);
    // The sign of the brightness picks white or black and its size the strength, so 0 leaves the
    // colours alone.
    const vec4 tint(vec3(brightness >= 0 ? 1.0f : 0.0f), std::abs(brightness));
    const KXAffineTransform& t = toFitFrame;
    const vec2 centre(centerX * fit.width, centerY * fit.height);
    const vec2 origin(fit.x, fit.y);
    const KXEffectsInput input(source);
    return KXEffectsRunBands(destination, *rect, nullptr, [&](_KXRect) {
        return [&](std::span<KXPixel> pixels, int x, int y) {
            input.readRow(x, y, pixels);
            const size_t count = pixels.size();
            const float py = float(y) + 0.5f;
            // The amount depends on the place alone: four places at a time in the vector unit, each lane the float
            // that vignetteAmount gives, then each pixel blended as vignettePixel does.
            size_t i = 0;
            // Adding to i avoids subtracting from the unsigned count, which would wrap on rows
            // shorter than a group.
            for (; i + kKXLanes <= count; i += kKXLanes) {
                const float first = float(x + int(i));
                const KXLanes px = KXLanes {first, first + 1, first + 2, first + 3} + 0.5f;
                const KXLanes fx = px * t.a + KXLanesOf(t.b * py) + t.tx;
                const KXLanes fy = px * t.c + KXLanesOf(t.d * py) + t.ty;
                // The centre is subtracted before the origin, as in the scalar loop; regrouping
                // could change the rounding and make the last pixels of a row differ.
                const KXLanes ox = fx - centre.x - origin.x;
                const KXLanes oy = fy - centre.y - origin.y;
                // Within innerSize of the centre the distance is 0; beyond it only the excess
                // counts, scaled so that r = 1 is the middle of the falloff.
                const KXLanes vx = KXLanesMax(KXLanesGlmAbs(ox) - innerSize.x, KXLanesOf(0)) * sizeInv.x;
                const KXLanes vy = KXLanesMax(KXLanesGlmAbs(oy) - innerSize.y, KXLanesOf(0)) * sizeInv.y;
                const KXLanes r = KXLanesSqrt(vx * vx + vy * vy);
                const KXLanes v = (r - 1.0f) * featherConstant + 0.5f;
                // A smooth step that gives 0.5 at v = 0.5. It is negative below 0 and above 1 past
                // 1, so clamping the result is enough.
                const KXLanes profile = v * v * v * (v * (6.0f * v - 15.0f) + 10.0f);
                const KXLanes vig = KXLanesClamp(profile, 0.0f, 1.0f) * tint.a;
                KXPixel* const four = &pixels[i];
                // Only the three colour channels are blended; alpha stays as read.
                for (int channel = 0; channel < 3; ++channel) {
                    const KXLanes b {four[0][channel], four[1][channel], four[2][channel], four[3][channel]};
                    const KXLanes mixed = blendLanes(b, vig, tint[channel], mode, highlights);
                    for (int lane = 0; lane < kKXLanes; ++lane)
                        four[lane][channel] = mixed[lane];
                }
            }
            // Takes the pixels left over: a row of 10 has two groups of four and two pixels here.
            for (; i < count; ++i) {
                const vec2 p(float(x + int(i)) + 0.5f, py);
                const vec2 inFrame(t.a * p.x + t.b * p.y + t.tx, t.c * p.x + t.d * p.y + t.ty);
                pixels[i] = vignettePixel(pixels[i], inFrame - centre - origin, tint, featherConstant, sizeInv,
                                          innerSize, mode, highlights);
            }
        };
    });
}
