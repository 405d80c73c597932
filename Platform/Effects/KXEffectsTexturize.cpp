/*
 * Places a texture over a photo and blends it in. KXEffectsFillTextureCreateTransformF works out a
 * covering placement as a texture-to-photo transform. KXEffectsTexturize goes the other way: it
 * takes each pixel's centre through a photo-to-texture transform, then samples, recolours and
 * composites. A placement must therefore be inverted before it can serve as `toTexture`.
 */
#include "Platform/Effects/KXEffectsTexturize.h"

#include "Platform/Effects/KXEffectsBlendMath.h"
#include "Platform/Effects/KXEffectsDriver.h"

#include <cmath>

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

KXAffineTransform KXEffectsFillTextureCreateTransformF(_KXRectF e, _KXRectF r, bool flipHorizontal, bool flipVertical,
                                                       int degrees, float scaleX, float scaleY, bool, bool autoRotate)
{
    if (KXRectFEmpty(r) || KXRectFEmpty(e))
        return KXAffineTransformIdentity();
    const float imageAspect = r.height / r.width;
    float textureAspect = e.height / e.width;
    // Quarter turns: -90 is three of them.
    int q = int(std::floor(float(degrees) / 90.0f));
    // The texture's aspect is still the unturned one here, so at most one of the two tests holds.
    // A square rectangle counts as the opposite orientation in both.
    if (autoRotate) {
        if (textureAspect < 1 && imageAspect >= 1)
            ++q;
        if (textureAspect > 1 && imageAspect <= 1)
            ++q;
    }
    // Brings negative and full turns into 0 to 3, the range of the cosine and sine tables below.
    q &= 3;
    if (q & 1)
        textureAspect = 1 / textureAspect;
    // As the kernels' cover fit: a scale below 1 shrinks the texture, which then repeats its edge.
    const float s = 1 / std::max(scaleX, scaleY);
    // kx and ky are the shares of the turned texture that the rectangle spans. With a texture
    // aspect of 2, a square rectangle and scale 1 they are 1 and 0.5, so a quarter is cut at the
    // top and at the bottom.
    const float kx = textureAspect > imageAspect ? s : s * textureAspect / imageAspect;
    const float ky = textureAspect > imageAspect ? s * imageAspect / textureAspect : s;
    static constexpr float kCos[] = {1, 0, -1, 0};
    static constexpr float kSin[] = {0, 1, 0, -1};
    // The mirror signs go with the rectangle's axes, so a flip acts along the same photo axis
    // whatever the turn.
    const float fx = flipHorizontal ? -1 : 1;
    const float fy = flipVertical ? -1 : 1;
    // In fractions, from the rectangle's (u) to the texture's (v): v = A (u - 0.5) + 0.5.
    const float a00 = kCos[q] * kx * fx;
    const float a01 = kSin[q] * ky * fy;
    const float a10 = -kSin[q] * kx * fx;
    const float a11 = kCos[q] * ky * fy;
    const float ux = r.x / r.width + 0.5f;
    const float uy = r.y / r.height + 0.5f;
    const KXAffineTransform toTexture {
        e.width * a00 / r.width,
        e.width * a01 / r.height,
        e.height * a10 / r.width,
        e.height * a11 / r.height,
        e.x + e.width * (0.5f - (a00 * ux + a01 * uy)),
        e.y + e.height * (0.5f - (a10 * ux + a11 * uy)),
    };
    return KXAffineTransformInvert(toTexture);
}

int KXEffectsTexturize(const __KXImage* photo, const __KXImage* texture, __KXImage* destination, const _KXRect* rect,
                       const KXEffectsTexturizeParams& p, __KXProgress* progress)
{
    KX_REQUIRE(photo && texture && destination, kKXErrBadParam);
    // A mode without a blend function ends the call before a pixel is written.
    const KXBlendMath::Function blend = KXBlendMath::functionForMode(p.mode);
    KX_REQUIRE(blend, kKXErrBadParam);
    const KXEffectsInput layer = KXEffectsInput::clampedToEdge(texture);
    const vec3 hsb(p.hsb.x, p.hsb.y, p.hsb.z);
    const vec3 tint(p.colorizeColor.x, p.colorizeColor.y, p.colorizeColor.z);
    return KXEffectsMapPixels(
        destination, *rect, progress,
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
