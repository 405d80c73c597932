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

int KXEffectsDoubleExposure(const __KXImage* photo, const __KXImage* texture, const __KXImage* depth,
                            const __KXImage* subject, __KXImage* destination, _KXRect rect,
                            const KXEffectsDoubleExposureParams& p, __KXProgress* progress)
{
    KX_REQUIRE(photo && texture && destination, kKXErrBadParam);
    const KXBlendMath::Function blend = KXBlendMath::functionForMode(p.mode);
    KX_REQUIRE(blend, kKXErrBadParam);
    const KXEffectsInput layer = KXEffectsInput::clampedToEdge(texture);
    const KXEffectsInput depths = KXEffectsInput::clampedToEdge(depth);
    const KXEffectsInput subjects = KXEffectsInput::clampedToEdge(subject);
    const vec3 hsb(p.hsb.x, p.hsb.y, p.hsb.z);
    const _KXRectF e = p.textureRect;
    return KXEffectsMapPixels(
        destination, rect, progress,
        [&](glm::ivec2 place, KXPixel pixel) {
            const vec2 position = vec2(place) + 0.5f;
            const float d = depth ? depths.sample(position).r : 1.0f;
            const float s = subject ? subjects.sample(position).r : 1.0f;
            const float dMask = std::pow(std::max(d, 0.0f), p.depthMasking);
            const float dBack = std::pow(std::max(d, 0.0f), p.depthBackground);
            if (p.visualizeDepth)
                return KXPixel(dBack, dBack, dBack, 1);
            const float mask = deMask(dMask, s, p.useDepth, p.useSubject, p.invert);
            const _KXPointF q = KXAffineTransformTransformPointF(p.toTexture, {position.x, position.y});
            const vec2 across((q.x - e.x) / e.width, (q.y - e.y) / e.height);
            vec4 t(0.0f);
            if (across.x >= 0 && across.x <= 1 && across.y >= 0 && across.y <= 1)
                t = layer.sample({q.x, q.y});
            const vec4 exposed = deExposedPhoto(pixel, dBack, p.exposure);
            const vec3 recoloured = textureHueSaturationBrightness(vec3(t), hsb);
            return KXBlendMath::composite(recoloured, t.a * std::min(mask, p.opacity), vec3(exposed), exposed.a,
                                          blend(vec3(exposed), recoloured));
        },
        photo);
}
