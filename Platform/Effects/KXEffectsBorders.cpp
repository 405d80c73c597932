/*
 * Draws a border picture over a photo, working backwards from the output. A pixel's centre goes
 * through the frame into the picture to fetch the border and, on a separate path, into the photo.
 * The border is then recoloured, with its alpha kept, and blended over the photo. The GLSL text is
 * compiled here as C++, so the using declarations that supply its names must come before it.
 */
#include "Platform/Effects/KXEffectsBorders.h"

#include <glm/common.hpp>
#include <glm/mat2x2.hpp>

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

#include "Platform/Effects/KXEffectsBorders.glsl"

} // namespace

int KXEffectsBorders(const __KXImage* photo, const __KXImage* picture, __KXImage* destination, const _KXRect* rect,
                     const KXEffectsBordersParams& params, __KXProgress* progress)
{
    KX_REQUIRE(photo && picture && destination, kKXErrBadParam);
    const KXEffectsInput photoInput(photo);
    const KXEffectsInput pictureInput(picture);
    const glm::mat2 trans(params.trans.m[0], params.trans.m[1], params.trans.m[2], params.trans.m[3]);
    const _KXRectF f = params.frame;
    const _KXRectF e = params.pictureExtent;
    const vec2 centre(params.photoCenter.x, params.photoCenter.y);
    // The inverse of the scale, since positions run from output to photo: at a scale of 0.5, a
    // pixel 10 right of the centre reads 20 right of it.
    const float shrink = 1 / params.photoScale;
    const vec3 hsb(params.hsb.x, params.hsb.y, params.hsb.z);
    const vec3 tint(params.colorizeColor.x, params.colorizeColor.y, params.colorizeColor.z);
    const float invert = params.invert ? 1.0f : 0.0f;
    return KXEffectsMapPixels(destination, *rect, progress, [&](glm::ivec2 place) {
        const vec2 p(float(place.x) + 0.5f, float(place.y) + 0.5f);
        const _KXPointF q = KXAffineTransformTransformPointF(params.outputToFrame, {p.x, p.y});
        const vec2 n((q.x - f.x) / f.width, (q.y - f.y) / f.height);
        const vec2 u = trans * (n - vec2(0.5f)) + vec2(0.5f);
        vec4 border = pictureInput.sample(vec2(e.x + u.x * e.width, e.y + u.y * e.height));
        const vec4 under = photoInput.sample((p - centre) * shrink + centre);
        const vec3 recoloured = bordersRecolour(vec3(border), hsb, tint, params.colorizeAmount, invert);
        border = vec4(recoloured, border.a);
        return BlendPixels(border, params.opacity, under, BlendFilter(params.mode, vec3(under), vec3(border)));
    });
}
