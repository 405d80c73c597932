#include "Platform/Effects/KXEffectsTexturize.h"

#include "Platform/Effects/KXEffectsBlendMath.h"
#include "Platform/Effects/KXEffectsDriver.h"

namespace {

using glm::abs;
using glm::clamp;
using glm::fract;
using glm::max;
using glm::min;
using glm::mix;
using glm::step;
using glm::vec2;
using glm::vec3;
using glm::vec4;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#include "Platform/Effects/KXEffectsTexture.glsl"
#pragma GCC diagnostic pop

} // namespace

int KXEffectsTexturize(const __KXImage* photo, const __KXImage* texture, __KXImage* destination, _KXRect rect,
                       const KXEffectsTexturizeParams& p, __KXProgress* progress)
{
    KX_REQUIRE(photo && texture && destination, kKXErrBadParam);
    const KXBlendMath::Function blend = KXBlendMath::functionForMode(p.mode);
    KX_REQUIRE(blend, kKXErrBadParam);
    const KXEffectsInput layer = KXEffectsInput::clampedToEdge(texture);
    const vec3 hsb(p.hsb.x, p.hsb.y, p.hsb.z);
    const vec3 tint(p.colorizeColor.x, p.colorizeColor.y, p.colorizeColor.z);
    return KXEffectsMapPixels(
        destination, rect, progress,
        [&](glm::ivec2 place, KXPixel pixel) {
            const vec2 position = vec2(place) + 0.5f;
            const _KXPointF q = KXAffineTransformTransformPointF(p.toTexture, {position.x, position.y});
            const vec4 t = layer.sample({q.x, q.y});
            const vec3 c = texturizeLayer(vec3(t), hsb, tint, p.colorizeAmount, p.invert ? 1.0f : 0.0f);
            const float alpha = p.fill ? 1.0f : t.a;
            return KXBlendMath::composite(c, alpha * p.opacity, vec3(pixel), pixel.a, blend(vec3(pixel), c));
        },
        photo);
}
