#include "Platform/Effects/KXEffectsBlendTiles.h"

#include "Platform/Core/KXErrors.h"

#include <algorithm>
#include <cmath>
#include <thread>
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

template <class Sample, class Weight>
void blendRows(const std::vector<const __KXImage*>& tiles, const __KXImage* mask, _KXRect rect, int firstRow,
               int lastRow, __KXImage* destination)
{
    const int planes = destination->planes();
    const size_t width = size_t(rect.width);
    // Weights and samples are integers: for 8 bits the float sums are exact, for 16 bits within a hundredth of a level.
    std::vector<float> sums(width * size_t(planes));
    std::vector<float> weights(width);
    std::vector<uint8_t> covered(width);
    for (int y = firstRow; y < lastRow; ++y) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        std::fill(weights.begin(), weights.end(), 0.0f);
        std::fill(covered.begin(), covered.end(), uint8_t(0));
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
            float* sum = sums.data() + size_t(x0 - rect.x) * planes;
            float* total = weights.data() + (x0 - rect.x);
            std::fill(covered.begin() + (x0 - rect.x), covered.begin() + (x1 - rect.x), uint8_t(1));
            for (int n = x1 - x0; n > 0; --n, samples += planes, sum += planes, ++weight, ++total) {
                const float w = float(*weight);
                *total += w;
                for (int p = 0; p < planes; ++p)
                    sum[p] += w * float(samples[p]);
            }
        }
        Sample* out = destination->pixel<Sample>(rect.x, y);
        for (size_t at = 0; at < width; ++at, out += planes) {
            if (!covered[at])
                continue;
            if (weights[at] <= 0) {
                plainMean(tiles, rect.x + int(at), y, planes, out);
                continue;
            }
            const float scale = 1.0f / weights[at];
            const float* sum = sums.data() + at * planes;
            for (int p = 0; p < planes; ++p)
                out[p] = Sample(sum[p] * scale + 0.5f);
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
