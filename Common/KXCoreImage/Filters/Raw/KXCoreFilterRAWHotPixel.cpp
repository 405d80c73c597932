#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAWHotPixel.h"

#include <algorithm>
#include <cmath>
#include <utility>

const KXFilterDefinition KXCoreFilterRAWHotPixel::kDefinition {
    .className = "KXCoreFilterRAWHotPixel",
    .displayName = "RAWHotPixel",
    .title = "RAWHotPixel",
    .fragment = KX_KERNEL(RawHotPixelBayer_frag),
};

std::string KXCoreFilterRAWHotPixel::name() const
{
    return isBayerLayout() ? "RAWHotPixel" : "RAWHotPixel-XTrans";
}

_KXRectF KXCoreFilterRAWHotPixel::roiForRect(int, _KXRectF rect) const
{
    // The kernel's reach of two sites, with room to spare.
    const float reach = isBayerLayout() ? 4 : 8;
    return KXRectFInset(rect, -reach, -reach);
}

const KXKernel* KXCoreFilterRAWHotPixel::fragmentKernel() const
{
    return isBayerLayout() ? KX_KERNEL(RawHotPixelBayer_frag) : KX_KERNEL(RawHotPixelXTrans_frag);
}

namespace {

/// For each place of an X-Trans block: four sites of the same colour, and how much brighter than all of them is hot.
constexpr int kSameColor[36][2]
    = {{-1, -1}, {1, 0},  {1, 1},  {0, 1},  {1, -1}, {-1, 0},  {-1, 1},  {0, 1},  {-2, -1}, {2, -1}, {-1, 2}, {1, 2},
       {-1, 1},  {1, 0},  {0, -1}, {1, -1}, {1, 1},  {-1, -1}, {-1, 0},  {0, -1}, {-1, -2}, {1, -2}, {-2, 1}, {2, 1},
       {-1, -2}, {-1, 2}, {2, -1}, {2, 1},  {1, -2}, {1, 2},   {-2, -1}, {-2, 1}, {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
constexpr float kHotFactor[9] = {2, 2, 3, 2, 2, 3, 3, 3, 2};

int wrap(int p, int period)
{
    const int r = p % period;
    return r < 0 ? r + period : r;
}

} // namespace

// The twins of the two kernels: a Bayer site far brighter or darker than its eight nearest of its colour, an X-Trans
// one far brighter than its four, each read clamped to the mosaic's edges.
_KXVec4F KXCoreFilterRAWHotPixel::siteCPU(const KXRawSiteReader& site, int x, int y) const
{
    const float c = site.clamped(x, y);
    float repaired = c;
    if (isBayerLayout()) {
        float high = 0;
        float low = 1e30f;
        for (int dy = -2; dy <= 2; dy += 2) {
            for (int dx = -2; dx <= 2; dx += 2) {
                if (dx == 0 && dy == 0)
                    continue;
                const float v = site.clamped(x + dx, y + dy);
                high = std::max(high, v);
                low = std::min(low, v);
            }
        }
        repaired = c < 0.25f * low ? low : c > 1.5f * high ? high : c;
    } else {
        const _KXPoint patterned = site.place(x, y);
        const int place = wrap(patterned.y, 3) * 3 + wrap(patterned.x, 3);
        float high = 0;
        for (int i = 0; i < 4; ++i) {
            const int* offset = kSameColor[place * 4 + i];
            high = std::max(high, site.clamped(x + offset[0], y + offset[1]));
        }
        repaired = c > kHotFactor[place] * high ? high : c;
    }
    return {repaired, repaired, repaired, 1};
}
