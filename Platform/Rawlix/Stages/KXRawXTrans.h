#pragma once

#include "Platform/Rawlix/KXRawSource.h"

/// An X-Trans pattern repeats every three sites but for an exchange of red and blue, so its tables have nine rows: one
/// for each place in such a block, in reading order.
namespace KXRawXTrans {

inline constexpr int kBlock = 3;
inline constexpr int kPlaces = kBlock * kBlock;

/// Calls `visit(place, x)` for each place that row `y` has, with the first column from `left` that is at that place,
/// on a sensor whose pattern starts at `phase`.
template <class Visit>
void forEachPlace(int left, int y, _KXPoint phase, const Visit& visit)
{
    for (int x = left; x < left + kBlock; ++x)
        visit(KXRawCFA::wrap(y + phase.y, kBlock) * kBlock + KXRawCFA::wrap(x + phase.x, kBlock), x);
}

/// The distances in a plane's memory of a table's neighbours.
template <size_t Count>
std::array<ptrdiff_t, Count> toOffsets(const _KXPoint (&neighbors)[Count], const KXRawPlane& plane)
{
    std::array<ptrdiff_t, Count> offsets;
    for (size_t index = 0; index < Count; ++index)
        offsets[index] = neighbors[index].y * plane.stride() + neighbors[index].x;
    return offsets;
}

} // namespace KXRawXTrans
