#include "Platform/Effects/KXEffectsBlendTiles.h"

#include "Platform/Core/KXErrors.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace {

template <class Sample, class Weight>
void blendRows(const std::vector<const __KXImage*>& tiles, const __KXImage* mask, _KXRect rect, int firstRow,
               int lastRow, __KXImage* destination)
{
    const int planes = destination->planes();
    const size_t width = size_t(rect.width);
    std::vector<double> sums(width * size_t(planes));
    std::vector<double> weights(width);
    std::vector<double> plainSums(width * size_t(planes));
    std::vector<int> counts(width);
    for (int y = firstRow; y < lastRow; ++y) {
        std::fill(sums.begin(), sums.end(), 0.0);
        std::fill(weights.begin(), weights.end(), 0.0);
        std::fill(plainSums.begin(), plainSums.end(), 0.0);
        std::fill(counts.begin(), counts.end(), 0);
        for (const __KXImage* tile : tiles) {
            const _KXRect bounds = tile->bounds();
            if (y < bounds.y || y >= bounds.bottom())
                continue;
            const int x0 = std::max(rect.x, bounds.x);
            const int x1 = std::min(rect.right(), bounds.right());
            if (x0 >= x1)
                continue;
            const Sample* samples = tile->pixel<Sample>(x0, y);
            const Weight* weight = mask->pixel<Weight>(x0 - bounds.x, y - bounds.y);
            for (int x = x0; x < x1; ++x, samples += planes, ++weight) {
                const size_t at = size_t(x - rect.x);
                const double w = double(*weight);
                weights[at] += w;
                ++counts[at];
                for (int p = 0; p < planes; ++p) {
                    sums[at * planes + p] += w * samples[p];
                    plainSums[at * planes + p] += samples[p];
                }
            }
        }
        Sample* out = destination->pixel<Sample>(rect.x, y);
        for (size_t at = 0; at < width; ++at, out += planes) {
            if (counts[at] == 0)
                continue;
            for (int p = 0; p < planes; ++p) {
                const double value
                    = weights[at] > 0 ? sums[at * planes + p] / weights[at] : plainSums[at * planes + p] / counts[at];
                out[p] = Sample(std::lround(value));
            }
        }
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
            blendRows<uint8_t, uint8_t>(meeting, mask, rect, first, last, destination);
        else if (depth == 8)
            blendRows<uint8_t, uint16_t>(meeting, mask, rect, first, last, destination);
        else if (mask->depth() == 8)
            blendRows<uint16_t, uint8_t>(meeting, mask, rect, first, last, destination);
        else
            blendRows<uint16_t, uint16_t>(meeting, mask, rect, first, last, destination);
    };
    std::vector<std::jthread> workers;
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(run, rect.y + rect.height * t / threads, rect.y + rect.height * (t + 1) / threads);
    run(rect.y, rect.y + rect.height / threads);
    return kKXNoError;
}
