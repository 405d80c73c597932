/*
 * Paints a picture with mirrored wings by sorting each destination pixel into the middle, a side
 * or a corner and fetching one texel for it, with no blending. The sorting works on the pixel
 * centre measured from the corner of `original`. A wing position is folded back over the edge it
 * passed, each axis on its own, so a corner is simply both folds at once.
 */
#include "Platform/Effects/KXEffectsGalleryWrap.h"

#include "Platform/Effects/KXEffectsDriver.h"

#include <algorithm>
#include <cmath>

int KXEffectsGalleryWrapWings(const __KXImage* picture, __KXImage* destination, const _KXRect* rect, _KXRectF original,
                              _KXRectF wrapped, float stretch)
{
    KX_REQUIRE(picture && destination, kKXErrBadParam);
    const KXEffectsInput input(picture);
    const _KXRect bounds = KXImageGetBounds(picture);
    // Positions relative to the picture's top left corner.
    const float ex = original.width;
    const float ey = original.height;
    const float w0x = wrapped.x - original.x;
    const float w0y = wrapped.y - original.y;
    const float w1x = w0x + wrapped.width;
    const float w1y = w0y + wrapped.height;
    // True when `a` lies between `b` and `c`, ends included, whichever of the two is larger: the
    // product is positive only when both lie on the same side of `a`.
    const auto between = [](float a, float b, float c) { return (b - a) * (c - a) <= 0; };
    const auto fetch = [&](float x, float y) {
        // Stored data can ask for wings wider than the picture: reads stay inside it.
        const int ix = std::clamp(int(x), 0, bounds.width - 1);
        const int iy = std::clamp(int(y), 0, bounds.height - 1);
        return input.texel(bounds.x + ix, bounds.y + iy);
    };
    return KXEffectsMapPixels(destination, *rect, nullptr, [&](glm::ivec2 place) {
        const float qx = float(place.x) + 0.5f - original.x;
        const float qy = float(place.y) + 0.5f - original.y;
        const bool middleX = between(qx, 0, ex);
        const bool middleY = between(qy, 0, ey);
        const bool westX = between(qx, w0x, 0);
        const bool eastX = between(qx, ex, w1x);
        const bool northY = between(qy, w0y, 0);
        const bool southY = between(qy, ey, w1y);
        const float mirrorX = stretch * std::abs(qx);
        const float mirrorY = stretch * std::abs(qy);
        // The distance past the far edge, scaled and counted back inwards: with `ex` 100, `qx`
        // 110.5 and `stretch` 0.25 this is 100 - 2.625 = 97.375, which fetches column 97.
        const float farX = ex - stretch * std::abs(qx - ex);
        const float farY = ey - stretch * std::abs(qy - ey);
        // Stays transparent when no region matches. A place exactly on a shared border matches
        // several, and the last match wins.
        KXPixel pixel(0);
        if (middleX && middleY)
            pixel = fetch(qx, qy);
        if (westX && middleY)
            pixel = fetch(mirrorX, std::abs(qy));
        if (middleX && northY)
            pixel = fetch(std::abs(qx), mirrorY);
        if (eastX && middleY)
            pixel = fetch(farX, qy);
        if (middleX && southY)
            pixel = fetch(qx, farY);
        if (westX && northY)
            pixel = fetch(mirrorX, mirrorY);
        if (eastX && northY)
            pixel = fetch(farX, mirrorY);
        if (eastX && southY)
            pixel = fetch(farX, farY);
        if (westX && southY)
            pixel = fetch(mirrorX, farY);
        return pixel;
    });
}
