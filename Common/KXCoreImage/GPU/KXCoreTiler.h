#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"

#include <set>

/// Orders rectangles by their origins alone: by x, then y.
inline bool operator<(const _KXRectF& a, const _KXRectF& b)
{
    return a.x < b.x || (a.x == b.x && a.y < b.y);
}

/// An area made of rectangles, no two of which have the same origin.
using KXCoreRegion = std::set<_KXRectF>;

/// The arithmetic with which the previewer plans the tiles that it still has to render. It holds no state and every
/// operation is static, so nothing needs an instance. A null region fails with kKXErrUnexpected.
class KXCoreTiler : public CBaseCore {
public:
    ~KXCoreTiler() override = default;

    /// The smallest block of whole tiles that covers the rectangle.
    static _KXRectF snapToTileGrid(_KXRectF rect, int tileSize);

    /// Snaps each rectangle. The result covers all that the region did.
    static int snapToTileGrid(KXCoreRegion* region, int tileSize);

    /// Adds what `b` leaves of `a` to the region: up to two full-width bands and two parts between them. Both are first
    /// snapped to whole pixels.
    static int subtractRectFromRect(_KXRectF a, _KXRectF b, KXCoreRegion* region);
    static int subtractRectFromRegion(KXCoreRegion* region, _KXRectF rect);

    /// Replaces the region with its deepest overlaps. One without overlaps stays as it is.
    static int simplifyRegion(KXCoreRegion* region);

private:
    /// Touching rectangles are left apart: the tiles that they stand for are rendered one by one anyway.
    static int coalesceRegion(KXCoreRegion* /*region*/) { return 0; }
};
