/*
 * Clones source pixels into the masked part of a destination, one row at a time. A row's masked
 * pixels are gathered as centre points, sent through the optional mapping, the offset and the
 * optional mapping back, and then mixed in by mask times opacity. Points and columns are parallel
 * lists, so the callbacks must keep the points in order.
 */
#include "Platform/Effects/KXEffectsCloneMapping.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImageAccess.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

bool holds(_KXRect rect, int x, int y)
{
    return x >= rect.x && y >= rect.y && x < rect.right() && y < rect.bottom();
}

} // namespace

int KXEffectsCloneBrushChromaWithMapping(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                         const __KXImage* mask, _KXPointF offset, float opacity,
                                         KXEffectsMapPointsFunc forward, KXEffectsMapPointsFunc backward, void* context)
{
    KX_REQUIRE(source && destination && mask, kKXErrBadParam);
    const _KXRect bounds = KXRectIntersect(*rect, destination->bounds());
    const int colours = destination->colorPlanes();
    std::vector<_KXPointF> points;
    std::vector<int> columns;
    for (int y = bounds.y; y < bounds.bottom(); ++y) {
        points.clear();
        columns.clear();
        for (int x = bounds.x; x < bounds.right(); ++x) {
            // The bounds test comes first, so the mask may be smaller than the rectangle; pixels
            // outside it stay.
            if (holds(mask->bounds(), x, y) && KXImageGetPixel(mask, x, y).x * opacity > 0) {
                points.push_back({x + 0.5f, y + 0.5f});
                columns.push_back(x);
            }
        }
        if (points.empty())
            continue;
        // A row at a time through the mapping: to the screen, by the offset, and back.
        if (forward)
            KX_TRY(forward(int(points.size()), points.data(), context));
        for (_KXPointF& point : points)
            point = {point.x + offset.x, point.y + offset.y};
        if (backward)
            KX_TRY(backward(int(points.size()), points.data(), context));
        for (size_t i = 0; i < points.size(); ++i) {
            const int x = columns[i];
            // Rounding down matters left of zero: pixel 2 with an offset of -3 gives -0.5, which
            // floor takes to -1, while a plain cast would give column 0.
            const int sx = int(std::floor(points[i].x));
            const int sy = int(std::floor(points[i].y));
            if (!holds(source->bounds(), sx, sy))
                continue;
            const float t = std::clamp(KXImageGetPixel(mask, x, y).x * opacity, 0.0f, 1.0f);
            const _KXVec4F below = KXImageGetPixel(destination, x, y);
            const _KXVec4F above = KXImageGetPixel(source, sx, sy);
            // Starting from the destination's pixel keeps the channels that the loop doesn't mix.
            _KXVec4F mixed = below;
            for (int c = 0; c < colours && c < 4; ++c)
                mixed[c] = below[c] + (above[c] - below[c]) * t;
            KXImageSetPixel(destination, x, y, mixed);
        }
    }
    return kKXNoError;
}
