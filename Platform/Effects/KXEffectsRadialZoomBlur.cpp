/*
 * Blurs a picture along paths that turn and zoom around a centre, and works out how much of the
 * source such a blur reads. Both functions describe a path in fractions of the layout, so they
 * must agree on that geometry: a change to the path in one has to be made in the other.
 */
#include "Platform/Effects/KXEffectsRadialZoomBlur.h"

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>

#include <cmath>

namespace {

using glm::atan;
using glm::cos;
using glm::dot;
using glm::fract;
using glm::length;
using glm::sin;
using glm::vec2;

#include "Platform/Effects/KXEffectsRadialZoomBlur.glsl"

} // namespace

int KXEffectsRadialZoomBlur(const __KXImage* source, __KXImage* destination, const __KXImage* mask, const _KXRect* rect,
                            float amount, float angle, float zoom, _KXPointF center, int steps, _KXRectF layout,
                            __KXProgress* progress)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const KXEffectsInput photo = KXEffectsInput::clampedToEdge(source);
    // The mask may be null, so this input is sampled only behind a test of `mask`.
    const KXEffectsInput weights = KXEffectsInput::clampedToEdge(mask);
    const vec2 origin(layout.x, layout.y);
    const vec2 size(layout.width, layout.height);
    const vec2 c(center.x, center.y);
    const vec2 turns(angle, zoom);
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](glm::ivec2 pixel, KXPixel p) {
            // The pixel's centre as a fraction of the layout, the space in which the centre and
            // the path are given.
            const vec2 place = (vec2(pixel) + 0.5f - origin) / size;
            const vec2 offset = place - c;
            KXPixel sum(0);
            for (int i = 0; i < steps; ++i) {
                const float jitter = radialZoomJitter(place, float(i));
                const vec2 uv = radialZoomSample(c, offset, float(i), jitter, float(steps), turns);
                const vec2 at = origin + uv * size;
                const float w = mask ? weights.sample(at).r : 1.0f;
                sum += photo.sample(at) * w;
            }
            const float w0 = mask ? weights.sample(origin + place * size).r : 1.0f;
            // sum.a is the total of alpha times mask, so samples masked out don't darken the
            // average. The small term avoids dividing by zero when nothing counted; the average is
            // then black. For 16 opaque samples of 0.8 it costs little: 12.8 / 16.001 = 0.79995.
            const glm::vec3 average = glm::vec3(sum) / (sum.a + 0.001f);
            return KXPixel(glm::mix(glm::vec3(p), average, amount * w0), p.a);
        },
        source);
}

_KXRectF KXEffectsRadialZoomBlurGetSourceRect(_KXRectF layout, _KXRectF rect, float angle, float zoom, _KXPointF center)
{
    if (KXRectFEmpty(layout) || KXRectFEmpty(rect))
        return rect;
    // The samples of the rectangle's edge bound those of its inside: a point inside lies, at its angle, between two
    // points of the edge, or the centre, and the paths keep that order. The edge is walked every few pixels.
    const vec2 origin(layout.x, layout.y);
    const vec2 size(layout.width, layout.height);
    const vec2 c = origin + vec2(center.x, center.y) * size;
    // Starting from the rectangle itself guarantees that the result contains it, which the
    // unblurred share of each pixel needs.
    vec2 low(rect.x, rect.y);
    vec2 high(rect.x + rect.width, rect.y + rect.height);
    const auto cover = [&](vec2 point) {
        // Along the path in fractions of the layout, as the kernel walks it.
        const vec2 offset = (point - c) / size;
        const float radius = length(offset);
        const float start = std::atan2(offset.y, offset.x);
        for (int k = 0; k <= 32; ++k) {
            const float t = float(k) / 32;
            const float a = start + t * angle;
            const float s = radius * (1 + t * zoom);
            const vec2 at = c + vec2(std::cos(a), std::sin(a)) * s * size;
            low = glm::min(low, at);
            high = glm::max(high, at);
        }
    };
    const float step = 4;
    for (float x = rect.x; x <= rect.x + rect.width; x += step) {
        cover({x, rect.y});
        cover({x, rect.y + rect.height});
    }
    for (float y = rect.y; y <= rect.y + rect.height; y += step) {
        cover({rect.x, y});
        cover({rect.x + rect.width, y});
    }
    // Steps of 4 can miss the far end of an edge. The other three corners are starting points of
    // the loops, so this is the one left to add.
    cover({rect.x + rect.width, rect.y + rect.height});
    if (KXPointFInRectF({c.x, c.y}, rect)) {
        low = glm::min(low, c);
        high = glm::max(high, c);
    }
    // Arcs bulge between the walked points, and sampling reads a texel beyond.
    const float spare = 4 + std::abs(angle) / 32 * glm::length(size);
    return {low.x - spare, low.y - spare, high.x - low.x + 2 * spare, high.y - low.y + 2 * spare};
}
