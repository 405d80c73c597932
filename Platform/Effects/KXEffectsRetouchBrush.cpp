/*
 * Retouches the destination in place where a mask is painted, either with pixels copied from an
 * offset or with the average of a ring around the pixel. Both brushes scan the part of `rect`
 * inside the destination, take mask times opacity as the strength, and blend the replacement into
 * the pixel already there. Pixels without strength or without source pixels to use are left alone.
 * If source and destination were one image, later pixels would read earlier results.
 */
#include "Platform/Effects/KXEffectsRetouchBrush.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImageAccess.h"

#include <array>
#include <cmath>
#include <numbers>

namespace {

bool holds(_KXRect rect, int x, int y)
{
    return x >= rect.x && y >= rect.y && x < rect.right() && y < rect.bottom();
}

// Beyond its bounds the mask counts as 0, so nothing is painted there, and the blemish brush
// treats samples there as clear.
float maskAt(const __KXImage* mask, int x, int y)
{
    return holds(mask->bounds(), x, y) ? KXImageGetPixel(mask, x, y).x : 0.0f;
}

_KXVec4F mix(_KXVec4F below, _KXVec4F above, float t, int colourPlanes)
{
    // Starting from `below` keeps the planes after the colour ones, such as alpha, at the
    // destination's values.
    _KXVec4F result = below;
    for (int c = 0; c < colourPlanes && c < 4; ++c)
        result[c] = below[c] + (above[c] - below[c]) * t;
    return result;
}

} // namespace

int KXEffectsCloneBrushChroma(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                              const __KXImage* mask, _KXPointF offset, float opacity)
{
    KX_REQUIRE(source && destination && mask, kKXErrBadParam);
    // Offsets become whole pixels, so pixels are copied without resampling; halves round away from
    // zero, 2.5 to 3 and -2.5 to -3.
    const int dx = int(std::lround(offset.x));
    const int dy = int(std::lround(offset.y));
    const _KXRect bounds = KXRectIntersect(*rect, destination->bounds());
    const int colours = destination->colorPlanes();
    for (int y = bounds.y; y < bounds.bottom(); ++y) {
        for (int x = bounds.x; x < bounds.right(); ++x) {
            const float t = std::clamp(maskAt(mask, x, y) * opacity, 0.0f, 1.0f);
            if (t <= 0 || !holds(source->bounds(), x + dx, y + dy))
                continue;
            KXImageSetPixel(
                destination, x, y,
                mix(KXImageGetPixel(destination, x, y), KXImageGetPixel(source, x + dx, y + dy), t, colours));
        }
    }
    return kKXNoError;
}

int KXEffectsBlemishBrush(const __KXImage* source, __KXImage* destination, const _KXRect* rect, const __KXImage* mask,
                          int textureSize, float opacity)
{
    KX_REQUIRE(source && destination && mask && textureSize >= 1, kKXErrBadParam);
    constexpr int kDirections = 16;
    std::array<_KXPoint, kDirections> ring {};
    for (int d = 0; d < kDirections; ++d) {
        const double angle = 2 * std::numbers::pi * d / kDirections;
        // Rounding can make directions coincide, and repeats act as weights: at size 1 the 16
        // steps fall on the 8 neighbours, three on each side neighbour and one on each diagonal.
        ring[d] = {int(std::lround(textureSize * std::cos(angle))), int(std::lround(textureSize * std::sin(angle)))};
    }
    const _KXRect bounds = KXRectIntersect(*rect, destination->bounds());
    const int colours = destination->colorPlanes();
    for (int y = bounds.y; y < bounds.bottom(); ++y) {
        for (int x = bounds.x; x < bounds.right(); ++x) {
            const float t = std::clamp(maskAt(mask, x, y) * opacity, 0.0f, 1.0f);
            if (t <= 0)
                continue;
            _KXVec4F clear {}, all {};
            int clearCount = 0, allCount = 0;
            for (const _KXPoint step : ring) {
                const int sx = x + step.x;
                const int sy = y + step.y;
                if (!holds(source->bounds(), sx, sy))
                    continue;
                const _KXVec4F sample = KXImageGetPixel(source, sx, sy);
                for (int c = 0; c < 4; ++c)
                    all[c] += sample[c];
                ++allCount;
                // Even a faint touch of the mask excludes a sample from the clear sum, which keeps
                // the blemish itself out of the average.
                if (maskAt(mask, sx, sy) == 0) {
                    for (int c = 0; c < 4; ++c)
                        clear[c] += sample[c];
                    ++clearCount;
                }
            }
            if (!allCount)
                continue;
            // Painted samples are used only when no clear one exists. With 12 samples inside the
            // source and 5 of them clear, the 5 are summed and divided by 5.
            _KXVec4F cover = clearCount ? clear : all;
            const float count = float(clearCount ? clearCount : allCount);
            for (int c = 0; c < 4; ++c)
                cover[c] /= count;
            KXImageSetPixel(destination, x, y, mix(KXImageGetPixel(destination, x, y), cover, t, colours));
        }
    }
    return kKXNoError;
}
