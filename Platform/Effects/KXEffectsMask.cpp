/*
 * Works on masks pixel by pixel on the CPU: it combines two of them, weights one by colour
 * similarity, grows or shaves one, spreads one outwards by distance, and also draws clipping
 * warnings and the brush cursor. Expansion is a chain of three steps that share one field format:
 * the seed step writes the field, flood passes refine it, each reading the result of the one
 * before, and the last step turns distances into coverage. Several effects quantise their result
 * themselves, so that the rounding on writing cannot shift a sample.
 */
#include "Platform/Effects/KXEffectsMask.h"

#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXParallel.h"

#include <glm/common.hpp>
#include <glm/geometric.hpp>

#include <cmath>
#include <vector>

namespace {

using glm::clamp;
using glm::dot;
using glm::fract;
using glm::length;
using glm::mix;
using glm::sign;
using glm::smoothstep;
using glm::vec2;
using glm::vec4;

#include "Platform/Effects/KXEffectsRoundBrush.glsl"

} // namespace

int KXEffectsBlendMasks(const __KXImage* mask1, const __KXImage* mask2, __KXImage* destination, const _KXRect* rect,
                        KXBlendMode mode, float opacity1, float opacity2, __KXProgress* progress)
{
    KX_REQUIRE(mask1 && mask2 && destination, kKXErrBadParam);
    // Masks are blended in 8 or 16 bits a sample.
    for (const __KXImage* image : {static_cast<const __KXImage*>(destination), mask2, mask1}) {
        const int depth = KXImageGetDepth(image);
        if (depth != 8 && depth != 16)
            return kKXErrBadFormat;
    }
    const float o1 = opacity1;
    const float o2 = opacity2;
    // Each channel of the destination takes the mask's sample of that channel, and 0 where the mask has fewer channels.
    // Outside the mask its border colour stands whole.
    const auto sampled = [](const __KXImage* mask) {
        // Plane count and bounds are taken once per mask and copied into the returned lambda,
        // which therefore stays valid after this one has returned.
        const int planes = mask->planes();
        const _KXRect bounds = KXImageGetBounds(mask);
        return [=](glm::ivec2 place, KXPixel m) {
            if (planes >= 4 || !KXPointInRect({place.x, place.y}, bounds))
                return m;
            // The second sample of a two-plane mask arrives in alpha, so it is moved to the second
            // channel: (0.3, 0.3, 0.3, 0.8) becomes (0.3, 0.8, 0, 0).
            if (planes == 2)
                return KXPixel(m.r, m.a, 0, 0);
            return KXPixel(m.r, planes == 3 ? m.g : 0, planes == 3 ? m.b : 0, 0);
        };
    };
    const auto read1 = sampled(mask1);
    const auto read2 = sampled(mask2);
    switch (mode) {
    case kKXBlendModeAdd: {
        // The sum is cut towards zero to the destination's sample, where the other operations round to the nearest.
        const float steps = KXImageGetDepth(destination) == 8 ? 255.0f : 65535.0f;
        // The sum is capped at 1 before it is cut. In 8 bits, 0.5 at opacity 0.5 plus 0.25 at
        // opacity 1 is 0.5, or 127.5 steps, and is stored as 127.
        const auto sum = [=](glm::ivec2 place, KXPixel m1, KXPixel m2) {
            m1 = read1(place, m1);
            m2 = read2(place, m2);
            return glm::trunc(glm::min(m1 * o1 + m2 * o2, 1.0f) * steps) / steps;
        };
        return KXEffectsMapPixels(destination, *rect, progress, sum, mask1, mask2);
    }
    case kKXBlendModeMaskMax: {
        // Opacity caps each mask before the screen, so opacity 0 removes a mask from the result.
        // Samples 0.6 and 0.2 at opacities 0.5 and 1 become 0.5 and 0.2, which give 1 - 0.5 × 0.8
        // = 0.6.
        const auto combine = [=](glm::ivec2 place, KXPixel m1, KXPixel m2) {
            const KXPixel a1 = glm::clamp(read1(place, m1), 0.0f, o1);
            const KXPixel a2 = glm::clamp(read2(place, m2), 0.0f, o2);
            return 1.0f - (1.0f - a1) * (1.0f - a2);
        };
        return KXEffectsMapPixels(destination, *rect, progress, combine, KXEffectsInput(mask1), KXEffectsInput(mask2));
    }
    case kKXBlendModeMaskMin: {
        // Opacity raises the lower limit here, so at opacity 0 a mask counts as 1 and leaves the
        // product alone. Samples 0.5 and 0.8 at opacities 0.25 and 1 become 0.75 and 0.8, which
        // give 0.6.
        const auto combine = [=](glm::ivec2 place, KXPixel m1, KXPixel m2) {
            return glm::clamp(read1(place, m1), 1.0f - o1, 1.0f) * glm::clamp(read2(place, m2), 1.0f - o2, 1.0f);
        };
        // The product needs 1 outside a mask; a black border would darken the other mask there.
        const _KXVec4F white {1, 1, 1, 1};
        return KXEffectsMapPixels(destination, *rect, progress, combine, KXEffectsInput(mask1, white),
                                  KXEffectsInput(mask2, white));
    }
    default: return kKXErrBadParam;
    }
}

namespace {

// The weights of each chroma row add up to 0, so any grey has zero chroma and differs from another
// grey in the first component only.
glm::vec3 toYCbCr(glm::vec3 c)
{
    return {0.299f * c.r + 0.587f * c.g + 0.114f * c.b, -0.168736f * c.r - 0.331264f * c.g + 0.5f * c.b,
            0.5f * c.r - 0.418688f * c.g - 0.081312f * c.b};
}

float luma(KXPixel p)
{
    return 0.299f * p.r + 0.587f * p.g + 0.114f * p.b;
}

} // namespace

glm::vec3 KXEffectsColorRangeAnchor(_KXVec3F rgb)
{
    return toYCbCr({rgb.x, rgb.y, rgb.z});
}

int KXEffectsColorRangeMask(const __KXImage* color, const __KXImage* mask, __KXImage* destination, const _KXRect* rect,
                            _KXVec3F anchor, float low, float high, __KXProgress* progress)
{
    KX_REQUIRE(color && mask && destination, kKXErrBadParam);
    // A destination of another depth is not an error: the call succeeds and writes nothing.
    const int depth = destination->depth();
    if (depth != 8 && depth != 16 && depth != 32)
        return kKXNoError;
    // `anchor` is expected as RGB and converted here, so a caller must not pass in a colour that
    // has already been converted.
    const glm::vec3 a = KXEffectsColorRangeAnchor(anchor);
    const glm::vec3 norm(1, 2, 2);
    // The first planes that the mask and the destination share are written, the others are left as they are. An
    // integer destination takes mask x weight rounded to a whole sample, which the row write keeps.
    const int planes = std::min(mask->planes(), destination->planes());
    const int destinationPlanes = destination->planes();
    const int maskPlanes = mask->planes();
    // 0 marks a floating-point destination, whose values are written without rounding.
    const float full = depth == 8 ? 255.0f : depth == 16 ? 65535.0f : 0.0f;
    return KXParallelRows(rect->y, rect->bottom(), progress, [&](int top, int bottom) {
        // The row buffers belong to one call of the lambda, so bands of rows running at the same
        // time share no scratch memory.
        std::vector<_KXVec4F> colors(rect->width);
        std::vector<float> masks(size_t(rect->width) * maskPlanes);
        std::vector<float> out(size_t(rect->width) * destinationPlanes);
        for (int y = top; y < bottom; ++y) {
            KXImageReadRGBARow(color, y, rect->x, rect->width, colors.data());
            KXImageReadFloatRow(mask, y, rect->x, rect->width, masks.data());
            // The destination row is read first because the write below puts back all of its
            // planes; without this the planes beyond `planes` would be overwritten with zeros.
            KXImageReadFloatRow(destination, y, rect->x, rect->width, out.data());
            for (int x = 0; x < rect->width; ++x) {
                const glm::vec3 c(colors[x].x, colors[x].y, colors[x].z);
                // Full weight up to `low`, none from `high` on; `low` must be below `high` for
                // smoothstep to be defined. With 0.1 and 0.3, a distance of 0.2 gives weight 0.5.
                const float weight = 1 - glm::smoothstep(low, high, glm::length(norm * (toYCbCr(c) - a)));
                for (int k = 0; k < planes; ++k) {
                    const float v = masks[size_t(x) * maskPlanes + k] * weight;
                    out[size_t(x) * destinationPlanes + k] = full > 0 ? std::trunc(v * full + 0.5f) / full : v;
                }
            }
            KXImageWriteFloatRow(destination, y, rect->x, rect->width, out.data());
        }
    });
}

int KXEffectsClippingMask(const __KXImage* source, __KXImage* destination, const _KXRect* rect, float under, float over,
                          __KXProgress* progress)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [=](KXPixel p) {
            const float l = luma(p);
            // Both comparisons are strict, so a luma exactly at a limit keeps its pixel. The test
            // against `over` comes second and wins if the limits cross and both hold.
            glm::vec3 color = l < under ? glm::vec3(0, 0, 1) : glm::vec3(p);
            if (l > over)
                color = glm::vec3(1, 0, 0);
            return KXPixel(color, p.a);
        },
        source);
}

int KXEffectsChisel(const __KXImage* base, const __KXImage* support, __KXImage* destination, const _KXRect* rect,
                    int arm, bool out, __KXProgress* progress)
{
    KX_REQUIRE(base && support && destination, kKXErrBadParam);
    const KXEffectsInput border(base, out ? _KXVec4F {1, 1, 1, 1} : _KXVec4F {});
    const KXEffectsInput weights(support);
    // An integer destination takes the blend truncated to a whole sample; the row write then keeps that sample.
    const int depth = destination->depth();
    const float full = depth == 8 ? 255.0f : depth == 16 ? 65535.0f : 0.0f;
    // The margin of `arm` given at the end matches the farthest reads of the two loops.
    return KXEffectsMapNeighbourhoods(destination, *rect, progress,
                                      [&](const KXEffectsTile& tile, int x, int y) {
                                          const KXPixel v = tile.at(x, y);
                                          KXPixel r = v;
                                          const auto chisel = [out](KXPixel a, KXPixel b) {
                                              return out ? glm::min(a, b) : glm::max(a, b);
                                          };
                                          // One run along the row and one along the column, each
                                          // channel on its own; diagonal neighbours are not read.
                                          // With `arm` 0 only the pixel itself is compared and the
                                          // base colour stays.
                                          for (int k = -arm; k <= arm; ++k)
                                              r = chisel(r, tile.at(x + k, y));
                                          for (int k = -arm; k <= arm; ++k)
                                              r = chisel(r, tile.at(x, y + k));
                                          const KXPixel s = weights.texel(x, y);
                                          // Every colour channel as its own weight says; the result is opaque,
                                          // as the kernel draws it.
                                          KXPixel blend = glm::mix(v, r, s);
                                          blend.a = 1;
                                          return full > 0 ? glm::trunc(blend * full) / full : blend;
                                      },
                                      border, {arm, arm});
}

int KXEffectsMaskExpandSeed(const __KXImage* mask, __KXImage* destination, const _KXRect* rect, __KXProgress* progress)
{
    KX_REQUIRE(mask && destination, kKXErrBadParam);
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [](glm::ivec2 place, KXPixel m) {
            // Each pixel stores its own centre, seed or not, and alpha alone tells whether it
            // counts. Pixel (7, 3) with mask 0.4 gives (7.5, 3.5, 0, 1), so the destination needs
            // samples that can hold fractions and values above 1.
            return KXPixel(float(place.x) + 0.5f, float(place.y) + 0.5f, 0.0f, m.r > 0.3f ? 1.0f : 0.0f);
        },
        mask);
}

// Meant to be run repeatedly with shrinking jumps, for example 8, 4, 2, 1, each pass reading the
// field that the last one wrote.
int KXEffectsMaskExpandFlood(const __KXImage* field, __KXImage* destination, const _KXRect* rect, int jump,
                             __KXProgress* progress)
{
    KX_REQUIRE(field && destination, kKXErrBadParam);
    const KXEffectsInput input(field);
    return KXEffectsMapPixels(destination, *rect, progress, [&](glm::ivec2 place) {
        // Measured from the pixel's centre, where its own seed lies, as the kernel does.
        const glm::vec2 n(float(place.x) + 0.5f, float(place.y) + 0.5f);
        // Alpha 0 means that nothing has been found yet. The test of `best.a` below lets the first
        // seed in, since no distance is less than the starting 0.
        KXPixel best(0);
        for (int i = -1; i <= 1; ++i) {
            for (int j = -1; j <= 1; ++j) {
                const KXPixel s = input.texel(place.x + jump * i, place.y + jump * j);
                if (s.a < 1)
                    continue;
                // The distance is measured anew because the one stored in `s` belongs to the
                // neighbour. From (10.5, 10.5), a seed at (13.5, 14.5) is 5 away and one at (10.5,
                // 13.5) is 3 away, so the second is kept. On a tie the first one found stays.
                const float dist = glm::distance(n, glm::vec2(s));
                if (dist < best.z || best.a < 1)
                    best = KXPixel(s.x, s.y, dist, 1);
            }
        }
        return best;
    });
}

int KXEffectsMaskExpand(const __KXImage* field, __KXImage* destination, const _KXRect* rect, float amountInverse,
                        bool hard, __KXProgress* progress)
{
    KX_REQUIRE(field && destination, kKXErrBadParam);
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [=](glm::ivec2 place, KXPixel s) {
            // The floor turns the seed's centre back into its pixel index, so a seed is at
            // distance 0 from itself. Seed (7.5, 3.5) and pixel (10, 7) are 5 apart; with
            // `amountInverse` 0.1 that gives `t` 0.5, hence 0.5 when smooth and 1 when hard.
            const float d = glm::distance(glm::floor(glm::vec2(s)), glm::vec2(place));
            const float t = std::max(0.0f, std::min(1 - d * amountInverse, 1.0f));
            const float v = hard ? (t > 0 ? 1.0f : 0.0f) : glm::smoothstep(0.0f, 1.0f, t);
            // Into every channel, as the kernel writes it.
            return KXPixel(v * s.a);
        },
        field);
}

int KXEffectsRoundBrush(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                        const KXEffectsRoundBrushParams& params, __KXProgress* progress)
{
    KX_REQUIRE(source && destination, kKXErrBadParam);
    const KXEffectsInput canvas(source);
    const KXEffectsInput above(params.above);
    const _KXRect aboveBounds = params.above ? KXImageGetBounds(params.above) : _KXRect {};
    const vec2 centre(params.center.x, params.center.y);
    const vec2 anchor(params.cloneAnchor.x, params.cloneAnchor.y);
    const float c = std::cos(params.radians);
    const float s = std::sin(params.radians);
    return KXEffectsMapPixels(
        destination, *rect, progress,
        [&](glm::ivec2 place, KXPixel pixel) {
            const vec2 p = vec2(place) + 0.5f;
            vec4 clone(0);
            float tip = 0;
            if (params.above) {
                // Moves the brush centre onto the anchor: with centre (100, 100) and anchor (30,
                // 40), the point (102.5, 100.5) reads the image at (32.5, 40.5).
                const vec2 at = params.showAnchorImage ? p - centre + anchor : p;
                clone = above.sample(at);
                // Scaled so that the outer radius becomes 0.5, then turned about the centre and
                // shifted to make the tip span 0 to 1. Unrotated with radius 20, a point 10 to the
                // right lands at 0.75 of the tip's width. The outer radius must not be zero when
                // `above` is set.
                const vec2 v = (p - centre) * (0.5f / params.outerRadius);
                const vec2 t = vec2(c * v.x - s * v.y, s * v.x + c * v.y) + 0.5f;
                tip = above.sample(vec2(aboveBounds.x, aboveBounds.y) + t * vec2(aboveBounds.width, aboveBounds.height))
                          .r;
            }
            // `clone` and `tip` are both sampled whatever the mode, and both stay 0 without an
            // `above` image.
            return roundBrushPixel(pixel, p, centre, params.innerRadius, params.outerRadius, params.mode,
                                   params.lineThickness, params.showAnchorPoint, params.cloneOpacity,
                                   vec2(params.cloneOffset.x, params.cloneOffset.y), clone, tip);
        },
        source);
}
