#include "Platform/Effects/KXEffectsVignette.h"

#include "Platform/Effects/KXEffectsCopy.h"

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

} // namespace

int KXEffectsVignetteInWithTransformAndHilites(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                               const _KXRectF& fitRect, const KXAffineTransform& toFitFrame,
                                               float centerX, float centerY, float brightness, float midpoint,
                                               float feather, float roundness, uint32_t blend, float highlights)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const int mode = kernelMode(blend);
    KX_REQUIRE(mode >= 0, kKXErrBadParam);
    if (mode == 0)
        return source == destination ? kKXNoError : KXEffectsCopyImage(source, destination, rect);
    const _KXRectF& fit = fitRect;
    vec2 sizeInv;
    vec2 innerSize;
    float featherConstant = 0;
    vignetteShape(vec2(fit.width, fit.height), midpoint, feather, roundness, sizeInv, innerSize, featherConstant);
    const vec4 tint(vec3(brightness >= 0 ? 1.0f : 0.0f), std::abs(brightness));
    const KXAffineTransform& t = toFitFrame;
    const vec2 centre(centerX * fit.width, centerY * fit.height);
    const vec2 origin(fit.x, fit.y);
    return KXEffectsMapPixels(
        destination, *rect, nullptr,
        [&](glm::ivec2 place, KXPixel pixel) {
            const vec2 p(float(place.x) + 0.5f, float(place.y) + 0.5f);
            const vec2 inFrame(t.a * p.x + t.b * p.y + t.tx, t.c * p.x + t.d * p.y + t.ty);
            return vignettePixel(pixel, inFrame - centre - origin, tint, featherConstant, sizeInv, innerSize, mode,
                                 highlights);
        },
        source);
}
