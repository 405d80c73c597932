/*
 * Replaces outlying sites of a sensor mosaic with a value from their neighbours of the same
 * colour. rect pulls the area with a margin as floats and sends each row to the loop for the
 * sensor's layout. The loops read that float copy and write to a separate buffer, so a replaced
 * site does not affect the tests of the sites after it.
 */
#include "Platform/Rawlix/Stages/KXRawFixHotPixel.h"

#include "Platform/Rawlix/KXRawMath.h"
#include "Platform/Rawlix/Stages/KXRawXTrans.h"

using namespace KXRawMath;

namespace {

// The farthest offset that either row loop reads; the margin that rect pulls depends on it.
constexpr int kReach = 2;

// hotFactor is 3 where the four neighbours lie two sites off in one direction, and 2 where they
// lie within one site each way.
struct XTransNeighbors {
    _KXPoint sameColor[4];
    float hotFactor;
};

constexpr XTransNeighbors kXTransNeighbors[KXRawXTrans::kPlaces] {
    {{{-1, -1}, {1, 0}, {1, 1}, {0, 1}}, 2},   {{{1, -1}, {-1, 0}, {-1, 1}, {0, 1}}, 2},
    {{{-2, -1}, {2, -1}, {-1, 2}, {1, 2}}, 3}, {{{-1, 1}, {1, 0}, {0, -1}, {1, -1}}, 2},
    {{{1, 1}, {-1, -1}, {-1, 0}, {0, -1}}, 2}, {{{-1, -2}, {1, -2}, {-2, 1}, {2, 1}}, 3},
    {{{-1, -2}, {-1, 2}, {2, -1}, {2, 1}}, 3}, {{{1, -2}, {1, 2}, {-2, -1}, {-2, 1}}, 3},
    {{{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}, 2},
};

// The eight neighbours of the same colour lie two sites away. If they run from 0.10 to 0.20, a
// site above 0.30 becomes 0.20, one below 0.025 becomes 0.10, and 0.28 stays. Where all eight are
// 0, a positive site becomes 0.
KX_RAW_ROW_LOOP void fixBayerRow(const float* row, ptrdiff_t stride, int count, uint16_t* __restrict out)
{
    const float* above = row - 2 * stride;
    const float* below = row + 2 * stride;
    for (int x = 0; x < count; ++x) {
        const Color top {above[x - 2], above[x], above[x + 2]};
        const Color bottom {below[x - 2], below[x], below[x + 2]};
        const float high = largest({largest(top), largest(bottom), greater(row[x - 2], row[x + 2])});
        const float low = smallest({smallest(top), smallest(bottom), lesser(row[x - 2], row[x + 2])});
        const float unlessDead = row[x] > 1.5f * high ? high : row[x];
        out[x] = toSample(row[x] < 0.25f * low ? low : unlessDead);
    }
}

void fixXTransRow(const KXRawPlane& sites, int left, int y, int count, _KXPoint phase, uint16_t* out)
{
    KXRawXTrans::forEachPlace(left, y, phase, [&](int place, int first) {
        const auto offsets = KXRawXTrans::toOffsets(kXTransNeighbors[place].sameColor, sites);
        // A step of kBlock stays at the same place in the pattern, so one set of offsets serves
        // the whole run.
        for (int x = first; x < left + count; x += KXRawXTrans::kBlock) {
            const float* site = sites.at(x, y);
            const float high
                = greater(greater(site[offsets[0]], site[offsets[1]]), greater(site[offsets[2]], site[offsets[3]]));
            out[x - left] = toSample(*site > kXTransNeighbors[place].hotFactor * high ? high : *site);
        }
    });
}

} // namespace

void* KXRawFixHotPixel::rect(int x, int y, int width, int height)
{
    const _KXRect area {x, y, width, height};
    KXRawPlane sites;
    if (!pullSites(source(), KXRectOutset(area, kReach), sites))
        return nullptr;
    Buffer<uint16_t> fixed = makeBuffer<uint16_t>(area, 1);
    for (int row = 0; row < height; ++row) {
        uint16_t* out = &fixed[size_t(row) * width];
        if (mBayer)
            fixBayerRow(sites.at(x, y + row), sites.stride(), width, out);
        else
            fixXTransRow(sites, x, y + row, width, mPhase, out);
    }
    return fixed.release();
}
