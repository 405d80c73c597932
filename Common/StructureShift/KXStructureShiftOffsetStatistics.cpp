#include "Common/StructureShift/KXStructureShiftOffsetStatistics.h"

#include "Common/StructureShift/KXStructureShiftSamples.h"
#include "Platform/Core/KXImageAccess.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kOffsetBias = 32768;

template <class MaskSample>
int accumulate(__KXImage* field, __KXImage* mask, const _KXRect& rect, int maskPlanes,
               KXStructureShiftOffsetStatistics& statistics, KXStructureShiftOffsetBounds& bounds)
{
    KXImageAccess fieldAccess(field, nullptr, false), maskAccess(mask, nullptr, false);
    int32_t maskRowBytes = 0;
    const auto* holes = maskAccess.ReadRect<uint8_t>(rect, maskRowBytes);
    if (!holes)
        return KX_LOGGED(kKXErrBadParam);
    for (int row = 0; row < rect.height; ++row) {
        const auto* entry = fieldAccess.ReadRow<uint16_t>(rect.y + row, rect.x, rect.width);
        const auto* hole = reinterpret_cast<const MaskSample*>(holes + ptrdiff_t(row) * maskRowBytes);
        for (int column = 0; column < rect.width; ++column, entry += 2, hole += maskPlanes) {
            if ((entry[0] == 0 && entry[1] == 0) || *hole != 0)
                continue;
            const int dx = int(entry[0]) - kOffsetBias, dy = int(entry[1]) - kOffsetBias;
            if (column + dx < 0 || column + dx >= rect.width || row + dy < 0 || row + dy >= rect.height)
                continue;
            const int binX = dx - statistics.minDx, binY = dy - statistics.minDy;
            if (binX < 0 || binX >= statistics.width || binY < 0 || binY >= statistics.height)
                continue;
            statistics.histogram[size_t(binY) * size_t(statistics.width) + size_t(binX)] += 1.0f;
            bounds.minX = std::min(bounds.minX, binX);
            bounds.minY = std::min(bounds.minY, binY);
            bounds.maxX = std::max(bounds.maxX, binX + 1);
            bounds.maxY = std::max(bounds.maxY, binY + 1);
        }
    }
    return kKXNoError;
}

/// Which pixels of `rect` of the mask are hole pixels (first sample not 0), a byte each, row-major; and their
/// bounding box.
template <class MaskSample>
int readHoles(__KXImage* mask, const _KXRect& rect, int maskPlanes, std::vector<uint8_t>& holes, _KXRect& box)
{
    KXImageAccess access(mask, nullptr, false);
    int32_t rowBytes = 0;
    const auto* pixels = access.ReadRect<uint8_t>(rect, rowBytes);
    if (!pixels)
        return KX_LOGGED(kKXErrBadParam);
    holes.assign(size_t(rect.width) * size_t(rect.height), 0);
    int left = rect.width, top = rect.height, right = 0, bottom = 0;
    for (int row = 0; row < rect.height; ++row) {
        const auto* sample = reinterpret_cast<const MaskSample*>(pixels + ptrdiff_t(row) * rowBytes);
        for (int column = 0; column < rect.width; ++column, sample += maskPlanes)
            if (*sample != 0) {
                holes[size_t(row) * size_t(rect.width) + size_t(column)] = 1;
                left = std::min(left, column);
                top = std::min(top, row);
                right = std::max(right, column + 1);
                bottom = std::max(bottom, row + 1);
            }
    }
    box = left < right ? _KXRect {left, top, right - left, bottom - top} : _KXRect {};
    return kKXNoError;
}

/// Whether some hole pixel takes a known pixel of the field under the shift. A shift whose source lies outside the
/// field or in the hole for every hole pixel can fill nothing: the labelling never gives it to a pixel. On a texture
/// that repeats exactly every repeat is a peak of about one height, and the ranking alone can fill the whole budget
/// with such shifts, which leaves the hole to the blend, a flat smear where the texture should go on
/// (StructureShiftInpaint.AHoleAgainstTheEdgeOfARepeatingTextureIsFilledFromItsRepeats and
/// FillsHolesAcrossSeveralPeriodsWithTheTexture: chosen by rank alone, those holes come out flat grey).
bool reachesTheKnownPart(const std::vector<uint8_t>& holes, const _KXRect& box, int width, int height, int dx, int dy)
{
    if (box.x + dx >= width || box.right() + dx <= 0 || box.y + dy >= height || box.bottom() + dy <= 0)
        return false;
    const int top = std::max(box.y, -dy), bottom = std::min(box.bottom(), height - dy);
    const int left = std::max(box.x, -dx), right = std::min(box.right(), width - dx);
    for (int y = top; y < bottom; ++y) {
        const uint8_t* hole = holes.data() + size_t(y) * size_t(width);
        const uint8_t* source = holes.data() + size_t(y + dy) * size_t(width) + dx;
        for (int x = left; x < right; ++x)
            if (hole[x] && !source[x])
                return true;
    }
    return false;
}

} // namespace

int KXStructureShiftAccumulateOffsetHistogram(__KXImage* field, __KXImage* mask, const _KXRect& rect, int maskPlanes,
                                              KXStructureShiftOffsetStatistics& statistics,
                                              KXStructureShiftOffsetBounds& bounds)
{
    bounds = {statistics.width, statistics.height, 0, 0};
    // Inputs whose pixels or bins the walk would read or write past are refused: a mask step outside its planes, a
    // field that is not two 16-bit planes, a histogram of another size.
    KX_REQUIRE(maskPlanes >= 1 && maskPlanes <= KXImageGetNumPlanes(mask), kKXErrBadParam);
    KX_REQUIRE(KXImageGetPlaneBytes(field) == 2 && KXImageGetNumPlanes(field) == 2, kKXErrBadParam);
    KX_REQUIRE(statistics.histogram.size() == size_t(statistics.width) * size_t(statistics.height), kKXErrBadParam);
    // Each failure is logged once, where it arises: an unreadable mask inside the count, a throw by the catch around
    // it, a mask sample width that has no count here.
    const int maskBytes = KXImageGetPlaneBytes(mask);
    KX_REQUIRE(maskBytes == 1 || maskBytes == 2, kKXErrBadFormat);
    return KXStructureShiftWithSample(maskBytes, [&]<class M>(M) {
        return KXStructureShiftCatch([&] { return accumulate<M>(field, mask, rect, maskPlanes, statistics, bounds); });
    });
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
    KX_REQUIRE(patchSize == 8 && blurRadius >= 0 && sigma > 0 && peakSpacing >= 0 && maxOffsets >= 1, kKXErrBadParam);

    const int W = fieldParams.bounds.width, H = fieldParams.bounds.height;
    statistics.minDx = 1 - W;
    statistics.minDy = 1 - H;
    statistics.width = 2 * W - 1;
    statistics.height = 2 * H - 1;
    const size_t width = size_t(statistics.width), bins = width * size_t(statistics.height);
    statistics.histogram.assign(bins, 0.0f);
    statistics.smoothed.clear();
    statistics.offsets.clear();

    KXStructureShiftOffsetBounds box;
    KX_TRY(
        KXStructureShiftAccumulateOffsetHistogram(field, mask, fieldParams.bounds, maskParams.planes, statistics, box));
    statistics.smoothed.assign(bins, 0.0f);
    if (box.minX >= box.maxX || box.minY >= box.maxY)
        return kKXNoError;

    const int r = blurRadius, s = peakSpacing;
    const int w = statistics.width, h = statistics.height;
    std::vector<float> kernel(size_t(2 * r + 1));
    for (int i = -r; i <= r; ++i)
        kernel[size_t(i + r)] = std::exp(-float(i * i) / (2 * sigma * sigma));
    const int x0 = std::max(0, box.minX - r), x1 = std::min(w, box.maxX + r);
    const int y0 = std::max(0, box.minY - r), y1 = std::min(h, box.maxY + r);
    auto at = [width](std::vector<float>& v, int x, int y) -> float& { return v[size_t(y) * width + size_t(x)]; };

    // Only the occupied rows hold counts, so the horizontal pass visits those alone, and the vertical pass reads no
    // other rows.
    std::vector<float> rows(bins, 0.0f);
    for (int y = box.minY; y < box.maxY; ++y) {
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
            for (int j = std::max(-r, box.minY - y); j <= std::min(r, box.maxY - 1 - y); ++j)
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
    const auto choose = [&](const KXStructureShiftLabelList& from) {
        statistics.offsets.clear();
        size_t walked = 0;
        for (const KXStructureShiftLabel& peak : from) {
            if (int(statistics.offsets.size()) >= maxOffsets)
                break;
            ++walked;
            const bool near
                = std::any_of(statistics.offsets.begin(), statistics.offsets.end(), [&](const auto& chosen) {
                      const int64_t ddx = peak.dx - chosen.dx, ddy = peak.dy - chosen.dy;
                      return ddx * ddx + ddy * ddy <= spacing;
                  });
            if (near)
                continue;
            KXStructureShiftLabel chosen = peak;
            chosen.index = int32_t(statistics.offsets.size());
            statistics.offsets.push_back(chosen);
        }
        return walked;
    };
    if (choose(peaks) == peaks.size())
        return kKXNoError;

    // The budget was full before every peak was walked. A chosen offset that takes every hole pixel past the field or
    // into the hole fills nothing: the labelling can never give it, and it holds a place that a peak which fills the
    // hole was refused. On a texture that repeats exactly, every repeat is a peak of about the same strength, many
    // more than the budget, and from a hole near the picture's edge most of the first reach past it; kept, they leave
    // the hole to the blend alone. Then the choice is made again from the peaks that some hole pixel can take.
    std::vector<uint8_t> holes;
    _KXRect holeBox;
    KX_TRY(KXStructureShiftWithSample(KXImageGetPlaneBytes(mask), [&]<class M>(M) {
        return KXStructureShiftCatch(
            [&] { return readHoles<M>(mask, fieldParams.bounds, maskParams.planes, holes, holeBox); });
    }));
    if (KXRectEmpty(holeBox))
        return kKXNoError;
    const auto fillsNothing
        = [&](const KXStructureShiftLabel& p) { return !reachesTheKnownPart(holes, holeBox, W, H, p.dx, p.dy); };
    if (std::none_of(statistics.offsets.begin(), statistics.offsets.end(), fillsNothing))
        return kKXNoError;
    std::erase_if(peaks, fillsNothing);
    choose(peaks);
    return kKXNoError;
}
