#include "Common/StructureShift/KXStructureShiftOffsetStatistics.h"

#include "Common/StructureShift/KXStructureShiftSamples.h"
#include "Platform/Core/KXImageAccess.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kOffsetBias = 32768;

template <class MaskSample>
int accumulate(__KXImage* field, __KXImage* mask, _KXRect rect, int maskPlanes,
               KXStructureShiftOffsetStatistics& statistics, _KXVec4& box)
{
    const _KXRect bounds = KXImageGetBounds(field);
    const _KXRect area = KXRectIntersect(KXRectIntersect(rect, bounds), KXImageGetBounds(mask));
    if (KXRectEmpty(area))
        return kKXNoError;
    KXImageAccess fieldAccess(field), maskAccess(mask);
    int32_t fieldRowBytes = 0, maskRowBytes = 0;
    const auto* offsets = fieldAccess.ReadRect<uint8_t>(area, fieldRowBytes);
    const auto* holes = maskAccess.ReadRect<uint8_t>(area, maskRowBytes);
    if (!holes)
        return kKXErrBadParam;
    if (!offsets)
        return kKXErrGeneric;
    for (int row = 0; row < area.height; ++row) {
        const auto* entry = reinterpret_cast<const uint16_t*>(offsets + ptrdiff_t(row) * fieldRowBytes);
        const auto* hole = reinterpret_cast<const MaskSample*>(holes + ptrdiff_t(row) * maskRowBytes);
        const int y = area.y + row - bounds.y;
        for (int column = 0; column < area.width; ++column, entry += 2, hole += maskPlanes) {
            if (*hole != 0 || (entry[0] == 0 && entry[1] == 0))
                continue;
            const int dx = int(entry[0]) - kOffsetBias, dy = int(entry[1]) - kOffsetBias;
            const int x = area.x + column - bounds.x;
            if (x + dx < 0 || x + dx >= bounds.width || y + dy < 0 || y + dy >= bounds.height)
                continue;
            const int binX = dx - statistics.minDx, binY = dy - statistics.minDy;
            if (binX < 0 || binX >= statistics.width || binY < 0 || binY >= statistics.height)
                continue;
            statistics.histogram[size_t(binY) * size_t(statistics.width) + size_t(binX)] += 1.0f;
            box.x = std::min(box.x, binX);
            box.y = std::min(box.y, binY);
            box.z = std::max(box.z, binX + 1);
            box.w = std::max(box.w, binY + 1);
        }
    }
    return kKXNoError;
}

} // namespace

int KXStructureShiftAccumulateOffsetHistogram(__KXImage* field, __KXImage* mask, _KXRect rect, int maskPlanes,
                                              KXStructureShiftOffsetStatistics& statistics, _KXVec4* box)
{
    KX_REQUIRE(field && mask && box && maskPlanes >= 1 && maskPlanes <= KXImageGetNumPlanes(mask), kKXErrBadParam);
    KX_REQUIRE(KXImageGetPlaneBytes(field) == 2 && KXImageGetNumPlanes(field) == 2, kKXErrBadParam);
    KX_REQUIRE(statistics.histogram.size() == size_t(statistics.width) * size_t(statistics.height), kKXErrBadParam);
    *box = {statistics.width, statistics.height, 0, 0};
    return KX_LOGGED(KXStructureShiftWithSample(KXImageGetPlaneBytes(mask), [&]<class M>(M) {
        return KXCatchErrors([&] { return accumulate<M>(field, mask, rect, maskPlanes, statistics, *box); });
    }));
}

int KXStructureShiftComputeOffsetStatistics(__KXImage* field, __KXImage* mask, int patchSize, int blurRadius,
                                            float sigma, int peakSpacing, int maxOffsets,
                                            KXStructureShiftOffsetStatistics& statistics)
{
    KX_REQUIRE(field && mask, kKXErrBadParam);
    KXImageCreateParams fieldParams, maskParams;
    KX_TRY(KXImageGetCreateParams(field, &fieldParams));
    KX_TRY(KXImageGetCreateParams(mask, &maskParams));
    KX_REQUIRE(fieldParams.bounds == maskParams.bounds && fieldParams.bounds.width >= 1
                   && fieldParams.bounds.height >= 1,
               kKXErrBadParam);
    KX_REQUIRE(fieldParams.depth == 16 && fieldParams.planes == 2 && fieldParams.transparency == 0
                   && KXImageGetPlaneBytes(field) == 2,
               kKXErrBadParam);
    KX_REQUIRE(maskParams.planes >= 1 && (KXImageGetPlaneBytes(mask) == 1 || KXImageGetPlaneBytes(mask) == 2),
               kKXErrBadParam);
    KX_REQUIRE(patchSize == 8 && blurRadius >= 0 && sigma > 0 && std::isfinite(sigma) && peakSpacing >= 0
                   && maxOffsets >= 1,
               kKXErrBadParam);

    const int W = fieldParams.bounds.width, H = fieldParams.bounds.height;
    statistics.minDx = 1 - W;
    statistics.minDy = 1 - H;
    statistics.width = 2 * W - 1;
    statistics.height = 2 * H - 1;
    const size_t width = size_t(statistics.width), bins = width * size_t(statistics.height);
    statistics.histogram.assign(bins, 0.0f);
    statistics.smoothed.clear();
    statistics.offsets.clear();

    _KXVec4 box;
    KX_TRY(KXStructureShiftAccumulateOffsetHistogram(field, mask, fieldParams.bounds, maskParams.planes, statistics,
                                                     &box));
    statistics.smoothed.assign(bins, 0.0f);
    if (box.x >= box.z || box.y >= box.w)
        return kKXNoError;

    const int r = blurRadius, s = peakSpacing;
    const int w = statistics.width, h = statistics.height;
    std::vector<float> kernel(size_t(2 * r + 1));
    for (int i = -r; i <= r; ++i)
        kernel[size_t(i + r)] = std::exp(-float(i * i) / (2 * sigma * sigma));
    const int x0 = std::max(0, box.x - r), x1 = std::min(w, box.z + r);
    const int y0 = std::max(0, box.y - r), y1 = std::min(h, box.w + r);
    auto at = [width](std::vector<float>& v, int x, int y) -> float& { return v[size_t(y) * width + size_t(x)]; };

    // Only the occupied rows hold counts, so the horizontal pass visits those alone, and the vertical pass reads no
    // other rows.
    std::vector<float> rows(bins, 0.0f);
    for (int y = box.y; y < box.w; ++y) {
        for (int x = x0; x < x1; ++x) {
            float sum = 0;
            for (int i = std::max(-r, -x); i <= std::min(r, w - 1 - x); ++i)
                sum += kernel[size_t(i + r)] * at(statistics.histogram, x + i, y);
            at(rows, x, y) = sum;
        }
    }
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            float sum = 0;
            for (int j = std::max(-r, box.y - y); j <= std::min(r, box.w - 1 - y); ++j)
                sum += kernel[size_t(j + r)] * at(rows, x, y + j);
            at(statistics.smoothed, x, y) = sum;
        }
    }

    KXStructureShiftLabelList peaks;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            const float v = at(statistics.smoothed, x, y);
            if (!(v > 0))
                continue;
            bool peak = true;
            for (int j = -s; j <= s && peak; ++j) {
                for (int i = -s; i <= s && peak; ++i) {
                    if ((i == 0 && j == 0) || x + i < 0 || x + i >= w || y + j < 0 || y + j >= h)
                        continue;
                    peak = !(at(statistics.smoothed, x + i, y + j) > v);
                }
            }
            if (peak)
                peaks.push_back({statistics.minDx + x, statistics.minDy + y, v, -1});
        }
    }
    KXStructureShiftSortOffsets(peaks.data(), peaks.data() + peaks.size());

    const int64_t spacing = int64_t(s) * s;
    for (const KXStructureShiftLabel& peak : peaks) {
        if (int(statistics.offsets.size()) >= maxOffsets)
            break;
        const bool near = std::any_of(statistics.offsets.begin(), statistics.offsets.end(), [&](const auto& chosen) {
            const int64_t ddx = peak.dx - chosen.dx, ddy = peak.dy - chosen.dy;
            return ddx * ddx + ddy * ddy <= spacing;
        });
        if (near)
            continue;
        KXStructureShiftLabel chosen = peak;
        chosen.index = int32_t(statistics.offsets.size());
        statistics.offsets.push_back(chosen);
    }
    return kKXNoError;
}

namespace {

/// The hole of a mask as one byte a pixel, 1 inside: a first sample that isn't 0.
int readHole(__KXImage* mask, std::vector<uint8_t>& hole)
{
    const _KXRect bounds = KXImageGetBounds(mask);
    const int planes = KXImageGetNumPlanes(mask), bytes = KXImageGetPlaneBytes(mask);
    KX_REQUIRE(planes >= 1 && (bytes == 1 || bytes == 2), kKXErrBadParam);
    KXImageAccess access(mask);
    int32_t rowBytes = 0;
    const auto* pixels = access.ReadRect<uint8_t>(bounds, rowBytes);
    KX_REQUIRE(pixels, kKXErrBadParam);
    hole.assign(size_t(bounds.width) * size_t(bounds.height), 0);
    for (int y = 0; y < bounds.height; ++y) {
        const uint8_t* row = pixels + ptrdiff_t(y) * rowBytes;
        for (int x = 0; x < bounds.width; ++x) {
            const bool inside
                = bytes == 1 ? row[x * planes] != 0 : reinterpret_cast<const uint16_t*>(row)[x * planes] != 0;
            hole[size_t(y) * size_t(bounds.width) + size_t(x)] = inside ? 1 : 0;
        }
    }
    return kKXNoError;
}

} // namespace

int KXStructureShiftAddCoveringOffsets(__KXImage* mask, int maxAdded, KXStructureShiftOffsetStatistics& statistics)
{
    KX_REQUIRE(mask && maxAdded >= 0, kKXErrBadParam);
    const _KXRect bounds = KXImageGetBounds(mask);
    const int width = bounds.width, height = bounds.height;
    KX_REQUIRE(statistics.width == 2 * width - 1 && statistics.height == 2 * height - 1
                   && statistics.smoothed.size() == size_t(statistics.width) * size_t(statistics.height),
               kKXErrBadParam);
    std::vector<uint8_t> hole;
    KX_TRY(readHole(mask, hole));
    const auto gives = [&](int x, int y, int dx, int dy) {
        const int sx = x + dx, sy = y + dy;
        return sx >= 0 && sx < width && sy >= 0 && sy < height && !hole[size_t(sy) * size_t(width) + size_t(sx)];
    };

    // The hole pixels without a source, thinned evenly to a few thousand: a shift that serves a pixel serves most of
    // its neighbours too.
    constexpr size_t kMostPixels = 4096;
    std::vector<_KXPoint> bare;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (hole[size_t(y) * size_t(width) + size_t(x)]
                && std::none_of(statistics.offsets.begin(), statistics.offsets.end(),
                                [&](const KXStructureShiftLabel& o) { return gives(x, y, o.dx, o.dy); }))
                bare.push_back({x, y});
    if (bare.empty() || maxAdded == 0)
        return kKXNoError;
    if (bare.size() > kMostPixels) {
        std::vector<_KXPoint> thinned;
        for (size_t i = 0; i < kMostPixels; ++i)
            thinned.push_back(bare[i * bare.size() / kMostPixels]);
        bare = std::move(thinned);
    }

    // The candidates: the smoothed histogram's local maxima over the 3 by 3 bins around them, strongest first.
    constexpr size_t kMostCandidates = 1024;
    std::vector<KXStructureShiftLabel> candidates;
    const int binsX = statistics.width, binsY = statistics.height;
    for (int by = 0; by < binsY; ++by)
        for (int bx = 0; bx < binsX; ++bx) {
            const float v = statistics.smoothed[size_t(by) * size_t(binsX) + size_t(bx)];
            if (v <= 0)
                continue;
            bool peak = true;
            for (int j = -1; j <= 1 && peak; ++j)
                for (int i = -1; i <= 1 && peak; ++i)
                    if ((i || j) && bx + i >= 0 && bx + i < binsX && by + j >= 0 && by + j < binsY
                        && statistics.smoothed[size_t(by + j) * size_t(binsX) + size_t(bx + i)] > v)
                        peak = false;
            const int dx = statistics.minDx + bx, dy = statistics.minDy + by;
            if (peak
                && std::none_of(statistics.offsets.begin(), statistics.offsets.end(),
                                [&](const KXStructureShiftLabel& o) { return o.dx == dx && o.dy == dy; }))
                candidates.push_back({dx, dy, v, -1});
        }
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const KXStructureShiftLabel& a, const KXStructureShiftLabel& b) { return a.weight > b.weight; });
    if (candidates.size() > kMostCandidates)
        candidates.resize(kMostCandidates);

    for (int added = 0; added < maxAdded && !bare.empty(); ++added) {
        size_t best = candidates.size(), bestCount = 0;
        for (size_t c = 0; c < candidates.size(); ++c) {
            const size_t count = size_t(std::count_if(bare.begin(), bare.end(), [&](const _KXPoint& p) {
                return gives(p.x, p.y, candidates[c].dx, candidates[c].dy);
            }));
            if (count > bestCount) {
                best = c;
                bestCount = count;
            }
        }
        if (bestCount == 0)
            break;
        KXStructureShiftLabel chosen = candidates[best];
        chosen.index = int32_t(statistics.offsets.size());
        statistics.offsets.push_back(chosen);
        candidates.erase(candidates.begin() + ptrdiff_t(best));
        std::erase_if(bare, [&](const _KXPoint& p) { return gives(p.x, p.y, chosen.dx, chosen.dy); });
    }
    return kKXNoError;
}
