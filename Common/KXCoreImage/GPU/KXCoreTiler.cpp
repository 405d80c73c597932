/*
 * Snaps, subtracts and intersects rectangles kept in a set that knows them by origin alone. Such a
 * set drops a second rectangle with the same origin, whatever its size, so snapping and
 * subtraction add their results through cover, which splits a rectangle until no area is lost.
 */
#include "Common/KXCoreImage/GPU/KXCoreTiler.h"

#include "Platform/Core/KXErrors.h"

#include <cmath>
#include <vector>

namespace {

/// What `b` leaves of `a`.
std::vector<_KXRectF> remainder(_KXRectF a, _KXRectF b)
{
    const _KXRectF cut = KXRectFIntersect(a, b);
    if (KXRectFEmpty(cut))
        return {a};

    // The bands above and below take the full width, and the side parts only the height of the
    // cut, so no two overlap. Cutting 25 to 75 out of 0 to 100 both ways leaves two bands of 100
    // by 25 and two parts of 25 by 50.
    std::vector<_KXRectF> parts {
        KXRectFMakeWithBounds(a.x, a.y, a.right(), cut.y),
        KXRectFMakeWithBounds(a.x, cut.y, cut.x, cut.bottom()),
        KXRectFMakeWithBounds(cut.right(), cut.y, a.right(), cut.bottom()),
        KXRectFMakeWithBounds(a.x, cut.bottom(), a.right(), a.bottom()),
    };
    // Where the cut reaches an edge of `a`, the part on that side is empty.
    std::erase_if(parts, KXRectFEmpty);
    return parts;
}

/// Adds all of the rectangle to the region. Where its origin is taken, that is what the rectangle there leaves of it.
void cover(KXCoreRegion& region, _KXRectF rect)
{
    const auto [place, inserted] = region.insert(rect);
    if (inserted || KXRectFEmpty(rect))
        return;
    // An empty rectangle covers nothing but still occupies the origin, so the new one takes its
    // place.
    if (KXRectFEmpty(*place)) {
        region.insert(region.erase(place), rect);
        return;
    }
    // A part's origin may be taken too, hence the recursion. It ends because two non-empty
    // rectangles with one origin always overlap, so the parts get smaller. If 10 by 10 is there,
    // 20 by 20 adds 10 by 10 on the right and 20 by 10 below.
    for (const _KXRectF& part : remainder(rect, *place))
        cover(region, part);
}

KXCoreRegion pairwiseOverlaps(const KXCoreRegion& region)
{
    KXCoreRegion overlaps;
    for (auto first = region.begin(); first != region.end(); ++first) {
        for (auto second = std::next(first); second != region.end(); ++second) {
            const _KXRectF overlap = KXRectFToKXRectFISQ(KXRectFIntersect(*first, *second));
            if (!KXRectFEmpty(overlap))
                overlaps.insert(overlap);
        }
    }
    return overlaps;
}

} // namespace

_KXRectF KXCoreTiler::snapToTileGrid(_KXRectF rect, int tileSize)
{
    const _KXRectF pixels = KXRectFToKXRectFISQ(rect);
    const auto side = static_cast<float>(tileSize);
    // Rounding down also holds for negative pixels: with tiles of 256, pixel -10 belongs to the
    // tile at -256.
    const auto tileStart = [side](float pixel) { return std::floor(pixel / side) * side; };
    // The right and bottom bounds are exclusive, so the last pixel is one before them. With tiles
    // of 256, a right bound of 512 stays 512; without the - 1 it would become 768.
    return KXRectFMakeWithBounds(tileStart(pixels.x), tileStart(pixels.y), tileStart(pixels.right() - 1) + side,
                                 tileStart(pixels.bottom() - 1) + side);
}

int KXCoreTiler::snapToTileGrid(KXCoreRegion* region, int tileSize)
{
    KX_REQUIRE(region, kKXErrUnexpected);
    // Empties the region and walks its old rectangles, so that cover can fill it meanwhile.
    for (const _KXRectF& rect : std::exchange(*region, {}))
        cover(*region, snapToTileGrid(rect, tileSize));
    return kKXNoError;
}

int KXCoreTiler::subtractRectFromRect(_KXRectF a, _KXRectF b, KXCoreRegion* region)
{
    KX_REQUIRE(region, kKXErrUnexpected);
    for (const _KXRectF& part : remainder(KXRectFToKXRectFISQ(a), KXRectFToKXRectFISQ(b)))
        cover(*region, part);
    return kKXNoError;
}

int KXCoreTiler::subtractRectFromRegion(KXCoreRegion* region, _KXRectF rect)
{
    KX_REQUIRE(region, kKXErrUnexpected);
    for (const _KXRectF& part : std::exchange(*region, {}))
        KX_TRY(subtractRectFromRect(part, rect, region));
    return kKXNoError;
}

int KXCoreTiler::simplifyRegion(KXCoreRegion* region)
{
    KX_REQUIRE(region, kKXErrUnexpected);
    // Each round keeps the overlaps of the round before, and the loop stops before an empty result
    // could replace the region. Spans 0 to 10 and 6 to 16 on the same rows become 6 to 10, which
    // has nothing left to overlap.
    for (KXCoreRegion overlaps = pairwiseOverlaps(*region); !overlaps.empty(); overlaps = pairwiseOverlaps(*region))
        *region = std::move(overlaps);
    return kKXNoError;
}
