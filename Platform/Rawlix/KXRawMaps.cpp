/*
 * Boils half-size rows of camera colours down to a 16-bit luminance plane and, if asked, weighted
 * colour sums per cell for the highlight map. Both are filled in one parallel pass and then held
 * by an object that no longer changes them; turned or resized copies are new objects. The first
 * request for smoothed data runs a bilateral filter over the luminance, then measures edges on the
 * filtered result, and keeps both under a mutex. Failures inside the filters travel as thrown
 * status values, while creation returns its status.
 */
#include "Platform/Rawlix/KXRawMaps.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXParallel.h"
#include "Platform/Rawlix/KXRawBilateralSpec.h"
#include "Platform/Rawlix/KXRawMath.h"

#include <numeric>

using namespace KXRawMath;

namespace {

using Point = KXRawBilateralSpec::Point;

constexpr _KXSize kBilateralBlock {512, 192};
// A difference of 0.1 of full scale squares to 0.01, equal to this slant, and so gets about half
// the full edge weight.
constexpr float kEdgeSlant = 0.01f;
/// A gamma-encoded value so far from every real one that its sample gets no weight.
constexpr float kIgnoredSample = 100;

void check(int status)
{
    if (status != kKXNoError)
        throw status;
}

// Each channel is clipped before the mean, so a blown channel can't lift the luminance further:
// balanced values of 1.6, 0.5 and 0.3 give 0.6, not 0.8.
KX_RAW_ROW_LOOP void measureLuminanceRow(const float* colors, KXRawVec3 multipliers, int count,
                                         uint16_t* __restrict out)
{
    for (int x = 0; x < count; ++x) {
        const Color balanced = unit(load(colors, x) * multipliers);
        out[x] = toSample((balanced.r + balanced.g + balanced.b) / 3);
    }
}

/// The brighter an unclipped pixel is, the more it says about the clipped ones near it.
void gatherEvidence(std::span<const KXRawVec3> colors, KXRawHRMap::Evidence* cells)
{
    for (size_t x = 0; x < colors.size(); x += 2) {
        const float peak = largest(load(colors[x].data(), 0));
        // The fourth power makes a peak of 0.5 count 16 times as much as one of 0.25. A peak at or
        // above the clipping level counts nothing.
        const float weight = peak < fromSample(KXRawHRMap::maxLevel()) ? square(square(peak)) : 0;
        KXRawHRMap::Evidence& cell = cells[x / KXRawHRMap::kCellSize];
        for (int channel = 0; channel < 3; ++channel)
            cell.sum[channel] += colors[x][channel] * weight;
        cell.weight += weight;
    }
}

// Negative input marks a sample outside the map. The test must look at the raw value, since
// fastPow turns negatives into 0, which would pass for real black.
KX_RAW_ROW_LOOP void encodeMapSamples(const float* values, size_t count, float* __restrict out)
{
    for (size_t index = 0; index < count; ++index) {
        const float encoded = fastPow(values[index], 1 / kKXRawWorkingGamma);
        out[index] = values[index] < 0 ? kIgnoredSample : encoded;
    }
}

// Adds one neighbour to every pixel of a row, so the caller loops over points outside and this
// loop vectorises. The weight falls as 128 to the power of minus the threshold times the squared
// difference. Differences are taken between gamma-encoded values, but the linear ones are summed.
KX_RAW_ROW_LOOP void addBilateralSamples(const float* values, const float* encoded, ptrdiff_t offset, float weight,
                                         float threshold, int count, float* __restrict sums, float* __restrict totals)
{
    constexpr float kLog2Of128 = 7;
    for (int x = 0; x < count; ++x) {
        const float share = fastExp2(square(encoded[x + offset] - encoded[x]) * (-kLog2Of128 * threshold)) * weight;
        sums[x] += share * values[x + offset];
        totals[x] += share;
    }
}

// `reach` must cover the largest dx and dy of `points`, because filterBlock widens its copy by
// exactly that much and the row loop checks no bounds. `points` is only a view, so its owner must
// outlive the pass.
struct BilateralPass {
    std::span<const Point> points;
    _KXPoint reach;
    float threshold;
    bool repeatsEdges; ///< Otherwise points outside the map are left out.
};

// Works on a private float copy of the block and its border, and writes only the block itself.
// Blocks can therefore run in parallel, though their borders overlap.
void filterBlock(const KXRawPlane16& source, const BilateralPass& pass, _KXRect block, KXRawPlane16& result)
{
    KXRawPlane values(KXRectInset(block, -pass.reach.x, -pass.reach.y));
    float* value = values.data();
    for (int y = values.area().y; y < values.area().bottom(); ++y) {
        // The fill relies on the plane's rows lying back to back. Real samples are never below 0,
        // so -1 is free to mark those outside.
        for (int x = values.area().x; x < values.area().right(); ++x)
            *value++
                = pass.repeatsEdges || KXPointInRect({x, y}, source.area()) ? fromSample(source.nearest(x, y)) : -1;
    }
    KXRawPlane encoded(values.area());
    encodeMapSamples(values.data(), values.size(), encoded.data());

    std::vector<float> sums;
    std::vector<float> totals;
    for (int y = block.y; y < block.bottom(); ++y) {
        // The sums start as the pixel's own values and the totals as 1, so the pixel itself has
        // full weight before any neighbour is added.
        sums.assign(values.at(block.x, y), values.at(block.right(), y));
        totals.assign(sums.size(), 1);
        for (const Point& point : pass.points) {
            addBilateralSamples(values.at(block.x, y), encoded.at(block.x, y), point.dy * values.stride() + point.dx,
                                point.weight, pass.threshold, block.width, sums.data(), totals.data());
        }
        std::transform(sums.begin(), sums.end(), totals.begin(), result.at(block.x, y),
                       [](float sum, float total) { return toSample(sum / total); });
    }
}

KXRawPlane16 filterBilateral(const KXRawPlane16& source, const BilateralPass& pass)
{
    KXRawPlane16 result(source.area());
    const std::vector<_KXRect> blocks = KXRawCutIntoBlocks(source.area(), kBilateralBlock);
    check(KXParallelFor(int(blocks.size()), nullptr, [&](int index) {
        filterBlock(source, pass, blocks[index], result);
        return kKXNoError;
    }));
    return result;
}

// The spatial weight is 1 at the centre, about 0.3 half way out and 1/128 at either end. The last
// point lies farthest along the axis, so it also serves as the reach.
KXRawPlane16 filterAlongAxis(const KXRawPlane16& source, _KXPoint axis, float threshold)
{
    constexpr int kHalf = KXRawBilateralSpec::kOldRange / 2;
    constexpr int kStride = KXRawBilateralSpec::kOldStride;
    std::vector<Point> points;
    for (int step = -kHalf; step <= kHalf; ++step)
        points.push_back(
            {axis.x * step * kStride, axis.y * step * kStride, std::pow(128.0f, -square(float(step) / kHalf))});
    return filterBilateral(source, {points, {points.back().dx, points.back().dy}, threshold, false});
}

KXRawPlane16 smooth(const KXRawPlane16& proxy, bool oldBilateral)
{
    if (oldBilateral) {
        // Two passes along single axes cost far fewer samples than a square window. The vertical
        // one reads the output of the horizontal one and has a threshold of its own, so they can't
        // be swapped.
        return filterAlongAxis(filterAlongAxis(proxy, {1, 0}, KXRawBilateralSpec::kThreshold), {0, 1},
                               KXRawBilateralSpec::kOldVerticalThreshold);
    }
    KXRawBilateralSpec spec;
    spec.setup(proxy.width(), proxy.height(), 1);
    spec.buildTables(true);
    return filterBilateral(proxy,
                           {spec.points(), {spec.radius(), spec.radius()}, KXRawBilateralSpec::kThreshold, true});
}

// Measures how far the 3 x 3 sum departs from nine times the centre. A flat area gives 0; next to
// a straight step of 0.05, three neighbours differ, so the difference is 0.15 and the weight about
// 0.7.
KXRawPlane findEdges(const KXRawPlane16& map)
{
    KXRawPlane edges(map.area());
    check(KXParallelRows(0, map.height(), nullptr, [&](int top, int bottom) {
        std::vector<int> columns(size_t(map.width()) + 2);
        for (int y = top; y < bottom; ++y) {
            // `nearest` repeats the first and last rows at the borders. Column 0 is always inside,
            // so the pointer can be walked along the whole row.
            const uint16_t* above = &map.nearest(0, y - 1);
            const uint16_t* row = map.at(0, y);
            const uint16_t* below = &map.nearest(0, y + 1);
            for (int x = 0; x < map.width(); ++x)
                columns[x + 1] = above[x] + row[x] + below[x];
            // Column sums are shifted by one, pixel x having its own at x + 1; the two spare ends
            // repeat the border columns.
            columns.front() = columns[1];
            columns.back() = columns[map.width()];
            float* out = edges.at(0, y);
            for (int x = 0; x < map.width(); ++x) {
                const int laplacian = columns[x] + columns[x + 1] + columns[x + 2] - 9 * row[x];
                out[x] = edgeWeight(float(laplacian) / kKXRawFullScale, kEdgeSlant);
            }
        }
    }));
    return edges;
}

template <class Sample>
KXRawPlaneOf<Sample> orient(const KXRawPlaneOf<Sample>& source, KXMetaDataOrientation orientation)
{
    // By orientation: whether the source's x and y run backwards, after any exchange of the axes.
    constexpr bool kReversesX[] {false, false, true, true, false, false, false, true, true};
    constexpr bool kReversesY[] {false, false, false, true, true, false, true, true, false};
    // The tables have entries for 0 to 8 only, so an invalid orientation must not index them. As
    // an example, 6 turns a 4 x 3 source into 3 x 4, and its pixel (0, 0) comes from (0, 2).
    const int index = KXMetaDataOrientationIsValid(orientation) ? orientation : kKXMetaDataOrientationNormal;
    const bool swaps = KXMetaDataOrientationSwapsAxes(orientation);

    const _KXSize size = KXMetaDataOrientSize(orientation, source.area().size());
    KXRawPlaneOf<Sample> result({0, 0, size.width, size.height});
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const int column = swaps ? y : x;
            const int row = swaps ? x : y;
            *result.at(x, y) = *source.at(kReversesX[index] ? source.width() - 1 - column : column,
                                          kReversesY[index] ? source.height() - 1 - row : row);
        }
    }
    return result;
}

/// The source pixels that pixel `index` of `count` covers: at least one.
std::pair<int, int> footprint(int index, int count, int sourceCount)
{
    // The product needs 64 bits. Five source pixels over two give 0 to 2 and 2 to 5, without gap
    // or overlap; when enlarging, neighbours may share a source pixel.
    const int first = int(int64_t(index) * sourceCount / count);
    return {first, std::max(first + 1, int(int64_t(index + 1) * sourceCount / count))};
}

} // namespace

KXRawMaps::KXRawMaps(KXRawPlane16 proxy, std::shared_ptr<const KXRawHRMap> hrMap)
    : mProxy(std::move(proxy))
    , mHRMap(std::move(hrMap))
{
}

int KXRawMaps::create(_KXSize size, const RowReader& readRow, KXRawVec3 multipliers, bool withHRMap,
                      __KXProgress* progress, std::shared_ptr<const KXRawMaps>& maps)
{
    constexpr int kCell = KXRawHRMap::kCellSize;
    KX_REQUIRE(size.width > 0 && size.height > 0, kKXErrBadParam);
    KXRawPlane16 proxy({0, 0, size.width, size.height});
    KXRawPlaneOf<KXRawHRMap::Evidence> evidence(
        {0, 0, (size.width + kCell - 1) / kCell, (size.height + kCell - 1) / kCell});

    // Threads divide the work by rows of cells, not of pixels, so each evidence cell is written by
    // one thread and needs no lock.
    KX_TRY(KXParallelFor(evidence.height(), progress, [&](int cellRow) {
        std::vector<KXRawVec3> colors(size_t(size.width));
        for (int y = cellRow * kCell; y < std::min((cellRow + 1) * kCell, size.height); ++y) {
            readRow(y, colors);
            measureLuminanceRow(colors.data()->data(), multipliers, size.width, proxy.at(0, y));
            // With the column step of gatherEvidence, this samples a quarter of the pixels.
            if (withHRMap && y % 2 == 0)
                gatherEvidence(colors, evidence.at(0, cellRow));
        }
        return kKXNoError;
    }));

    // The camera colour that white balance turns into equal channels: multipliers of 2, 1 and 1.6
    // give 0.5, 1 and 0.625.
    const KXRawVec3 neutral {1 / multipliers[0], 1 / multipliers[1], 1 / multipliers[2]};
    maps = std::make_shared<KXRawMaps>(
        std::move(proxy),
        withHRMap ? std::make_shared<KXRawHRMap>(KXRawHRMap::fromEvidence(evidence, neutral)) : nullptr);
    return kKXNoError;
}

// The smoothed maps aren't carried over; the new object makes its own when asked.
std::shared_ptr<const KXRawMaps> KXRawMaps::createOriented(KXMetaDataOrientation orientation) const
{
    return std::make_shared<KXRawMaps>(orient(mProxy, orientation),
                                       mHRMap ? std::make_shared<KXRawHRMap>(orient(mHRMap->cells(), orientation))
                                              : nullptr);
}

std::shared_ptr<const KXRawMaps> KXRawMaps::createScaled(_KXSize size) const
{
    KXRawPlane16 scaled({0, 0, size.width, size.height});
    for (int y = 0; y < size.height; ++y) {
        const auto [top, bottom] = footprint(y, size.height, mProxy.height());
        for (int x = 0; x < size.width; ++x) {
            const auto [left, right] = footprint(x, size.width, mProxy.width());
            // 32 bits would overflow once a footprint held more than 65537 full-scale samples.
            uint64_t sum = 0;
            for (int row = top; row < bottom; ++row)
                sum = std::accumulate(mProxy.at(left, row), mProxy.at(right, row), sum);
            // Adding half the count rounds to nearest: a sum of 7 over 4 pixels gives 2.
            const uint64_t count = uint64_t(right - left) * uint64_t(bottom - top);
            *scaled.at(x, y) = uint16_t((sum + count / 2) / count);
        }
    }
    return std::make_shared<KXRawMaps>(std::move(scaled), mHRMap);
}

const KXRawMaps::Smoothed& KXRawMaps::smoothed(bool oldBilateral) const
{
    // Held during the whole computation, so a second caller waits rather than repeating it. A
    // filled slot is never replaced, which keeps the returned reference valid as long as this
    // object lives; after a throw the slot stays empty and the next call tries again.
    const std::lock_guard lock(mSmoothedMutex);
    std::unique_ptr<const Smoothed>& smoothed = mSmoothed[oldBilateral];
    if (!smoothed) {
        KXRawPlane16 map = smooth(mProxy, oldBilateral);
        // Must come before the map is moved from.
        KXRawPlane edges = findEdges(map);
        smoothed.reset(new Smoothed {std::move(map), std::move(edges)});
    }
    return *smoothed;
}
