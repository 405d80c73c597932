#include "Platform/Effects/KXEffectsBlendTiles.h"

#include "Platform/Core/KXErrors.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <type_traits>
#include <vector>

namespace {

/// The mean of the tiles over one pixel, all counted alike: for the rare pixel where every weight is 0.
template <class Sample>
void plainMean(const std::vector<const __KXImage*>& tiles, int x, int y, int planes, Sample* out)
{
    float sums[4] = {};
    int count = 0;
    for (const __KXImage* tile : tiles) {
        if (!KXPointInRect({x, y}, tile->bounds()))
            continue;
        const Sample* samples = tile->pixel<Sample>(x, y);
        for (int p = 0; p < planes; ++p)
            sums[p] += float(samples[p]);
        ++count;
    }
    if (count == 0)
        return;
    for (int p = 0; p < planes; ++p)
        out[p] = Sample(std::lround(sums[p] / float(count)));
}

/// What the weighed samples of a pixel add up in. An 8-bit sample weighed by an 8-bit mask gives at most 255 x 255 a
/// tile, so integers hold the sums of any tiles that can meet exactly, as floats do: the same sums, more cheaply.
/// Other depths add up in floats (for 16 bits within a hundredth of a level).
template <class Sample, class Weight>
using BlendSum = std::conditional_t<sizeof(Sample) == 1 && sizeof(Weight) == 1, uint32_t, float>;

/// The weighted mean of several tiles over the columns [x0, x1) of row y, for pixels of `Planes` planes.
template <class Sample, class Weight, int Planes>
void blendSegment(const std::vector<const __KXImage*>& over, const __KXImage* mask, int x0, int x1, int y,
                  std::vector<BlendSum<Sample, Weight>>& sums, std::vector<BlendSum<Sample, Weight>>& weights,
                  Sample* out)
{
    using Sum = BlendSum<Sample, Weight>;
    const size_t width = size_t(x1 - x0);
    std::fill_n(sums.begin(), width * Planes, Sum(0));
    std::fill_n(weights.begin(), width, Sum(0));
    for (const __KXImage* tile : over) {
        const _KXRect bounds = tile->bounds();
        const Sample* samples = tile->pixel<Sample>(x0, y);
        const Weight* weight = mask->pixel<Weight>(x0 - bounds.x, y - bounds.y);
        Sum* sum = sums.data();
        Sum* total = weights.data();
        for (size_t n = 0; n < width; ++n) {
            const Sum w = Sum(weight[n]);
            total[n] += w;
            for (int p = 0; p < Planes; ++p)
                sum[n * Planes + p] += w * Sum(samples[n * Planes + p]);
        }
    }
    for (size_t n = 0; n < width; ++n, out += Planes) {
        if (weights[n] <= 0) {
            plainMean(over, x0 + int(n), y, Planes, out);
            continue;
        }
        const float scale = 1.0f / float(weights[n]);
        const Sum* sum = sums.data() + n * Planes;
        for (int p = 0; p < Planes; ++p)
            out[p] = Sample(float(sum[p]) * scale + 0.5f);
    }
}

/// Each row is cut where a tile begins or ends: where one tile alone lies, its pixels are the result whatever their
/// weight, and are copied; elsewhere the tiles are weighed.
template <class Sample, class Weight, int Planes>
void blendRows(const std::vector<const __KXImage*>& tiles, const __KXImage* mask, _KXRect rect, int firstRow,
               int lastRow, __KXImage* destination)
{
    std::vector<BlendSum<Sample, Weight>> sums(size_t(rect.width) * size_t(Planes));
    std::vector<BlendSum<Sample, Weight>> weights(size_t(rect.width));
    std::vector<const __KXImage*> inRow;
    std::vector<const __KXImage*> over;
    std::vector<int> cuts;
    for (int y = firstRow; y < lastRow; ++y) {
        inRow.clear();
        cuts.clear();
        for (const __KXImage* tile : tiles) {
            const _KXRect bounds = tile->bounds();
            if (y < bounds.y || y >= bounds.bottom())
                continue;
            const int x0 = std::max(rect.x, bounds.x);
            const int x1 = std::min(rect.right(), bounds.right());
            if (x0 >= x1)
                continue;
            inRow.push_back(tile);
            cuts.push_back(x0);
            cuts.push_back(x1);
        }
        std::sort(cuts.begin(), cuts.end());
        cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
        for (size_t i = 0; i + 1 < cuts.size(); ++i) {
            const int x0 = cuts[i];
            const int x1 = cuts[i + 1];
            over.clear();
            for (const __KXImage* tile : inRow)
                if (tile->bounds().x <= x0 && tile->bounds().right() >= x1)
                    over.push_back(tile);
            Sample* out = destination->pixel<Sample>(x0, y);
            if (over.size() == 1)
                std::copy_n(over.front()->pixel<Sample>(x0, y), size_t(x1 - x0) * Planes, out);
            else if (!over.empty())
                blendSegment<Sample, Weight, Planes>(over, mask, x0, x1, y, sums, weights, out);
        }
    }
}

/// The rows with the destination's count of planes known to the compiler.
template <class Sample, class Weight>
void blendRowsOf(const std::vector<const __KXImage*>& tiles, const __KXImage* mask, _KXRect rect, int firstRow,
                 int lastRow, __KXImage* destination)
{
    switch (destination->planes()) {
    case 1: return blendRows<Sample, Weight, 1>(tiles, mask, rect, firstRow, lastRow, destination);
    case 2: return blendRows<Sample, Weight, 2>(tiles, mask, rect, firstRow, lastRow, destination);
    case 3: return blendRows<Sample, Weight, 3>(tiles, mask, rect, firstRow, lastRow, destination);
    default: return blendRows<Sample, Weight, 4>(tiles, mask, rect, firstRow, lastRow, destination);
    }
}

} // namespace

int KXEffectsBlendTiles(__KXImage* const* tiles, int64_t tileCount, const __KXImage* mask, _KXRect rect, int maxThreads,
                        __KXImage* destination)
{
    KX_REQUIRE(destination && (tiles || tileCount == 0) && tileCount >= 0, kKXErrBadParam);
    const int depth = destination->depth();
    KX_REQUIRE(depth == 8 || depth == 16, kKXErrSizeMismatch);
    rect = KXRectIntersect(rect, destination->bounds());
    if (KXRectEmpty(rect) || tileCount == 0)
        return kKXNoError;
    KX_REQUIRE(mask && mask->planes() == 1 && (mask->depth() == 8 || mask->depth() == 16), kKXErrSizeMismatch);
    const _KXRect maskBounds = mask->bounds();
    std::vector<const __KXImage*> meeting;
    for (int64_t i = 0; i < tileCount; ++i) {
        const __KXImage* tile = tiles[i];
        KX_REQUIRE(tile, kKXErrBadParam);
        KX_REQUIRE(tile->depth() == depth && tile->planes() == destination->planes(), kKXErrSizeMismatch);
        // The mask is read at the tile's own offsets, so it must reach over the whole tile.
        KX_REQUIRE(maskBounds.x == 0 && maskBounds.y == 0 && tile->width() <= maskBounds.width
                       && tile->height() <= maskBounds.height,
                   kKXErrSizeMismatch);
        if (!KXRectEmpty(KXRectIntersect(tile->bounds(), rect)))
            meeting.push_back(tile);
    }
    if (meeting.empty())
        return kKXNoError;
    const int threads = std::clamp(maxThreads, 1, std::max(1, rect.height / 16));
    const auto run = [&](int first, int last) {
        if (depth == 8 && mask->depth() == 8)
            blendRowsOf<uint8_t, uint8_t>(meeting, mask, rect, first, last, destination);
        else if (depth == 8)
            blendRowsOf<uint8_t, uint16_t>(meeting, mask, rect, first, last, destination);
        else if (mask->depth() == 8)
            blendRowsOf<uint16_t, uint8_t>(meeting, mask, rect, first, last, destination);
        else
            blendRowsOf<uint16_t, uint16_t>(meeting, mask, rect, first, last, destination);
    };
    std::vector<std::jthread> workers;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(run, rect.y + rect.height * t / threads, rect.y + rect.height * (t + 1) / threads);
    run(rect.y, rect.y + rect.height / threads);
    return kKXNoError;
}
