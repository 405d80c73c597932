#include "Platform/Effects/KXEffectsVignette.h"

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

} // namespace

int KXEffectsVignette(const __KXImage* source, __KXImage* destination, _KXRect rect,
                      const KXEffectsVignetteParams& params, __KXProgress* progress)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const _KXRectF fit = params.fitRect;
    vec2 sizeInv;
    vec2 innerSize;
    float featherConstant = 0;
    vignetteShape(vec2(fit.width, fit.height), params.midpoint, params.feather, params.roundness, sizeInv, innerSize,
                  featherConstant);
    const vec4 tint(vec3(params.brightness >= 0 ? 1.0f : 0.0f), std::abs(params.brightness));
    const KXAffineTransform& t = params.toFitFrame;
    return KXEffectsMapPixels(
        destination, rect, progress,
        [&](glm::ivec2 place, KXPixel pixel) {
            const vec2 p(float(place.x) + 0.5f, float(place.y) + 0.5f);
            const vec2 inFrame(t.a * p.x + t.b * p.y + t.tx, t.c * p.x + t.d * p.y + t.ty);
            const vec2 offset
                = inFrame - vec2(params.center.x * fit.width, params.center.y * fit.height) - vec2(fit.x, fit.y);
            return vignettePixel(pixel, offset, tint, featherConstant, sizeInv, innerSize, params.mode,
                                 params.highlights);
        },
        source);
}
