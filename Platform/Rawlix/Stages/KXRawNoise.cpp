/*
 * Smooths luma and chroma with filters that run down the columns first and then along the rows,
 * and in which a neighbour counts less the more it differs from the pixel. rect filters luma
 * unless its source is KXRawLumNoise, then both chroma planes, with luma setting how much chroma
 * each pixel keeps. The column pass covers extra width because the row pass reads beyond the sides
 * of the area.
 */
#include "Platform/Rawlix/Stages/KXRawNoise.h"

#include "Platform/Rawlix/Stages/KXRawLumNoise.h"

using namespace KXRawMath;

namespace {

// Keeps the reciprocal in RangeFilter::apply finite when a noise setting of 0 makes the threshold
// 0.
constexpr float kSmallestThreshold = 0.001f;
/// The second pass finds less noise than the first.
constexpr float kHorizontalThresholdScale = 0.75f;
/// The share of the unfiltered luma in each pass's result.
constexpr float kLumaKept = 0.2f;

/// A pair of neighbours on either side of a pixel.
struct TapPair {
    // In pixels along the pass; RangeFilter::apply multiplies it by the stride for columns.
    int distance;
    float weight;
};

// A share falls in a straight line from 1 for an equal neighbour to 0 at the threshold. With a
// threshold of 4 levels, a neighbour 2 levels off counts half; in the row pass, where the
// threshold shrinks to 3, it counts a third.
KX_RAW_ROW_LOOP void addNoiseTapPair(const float* values, ptrdiff_t offset, float weight, float inverseThreshold,
                                     int count, float* __restrict sums, float* __restrict totals)
{
    for (int x = 0; x < count; ++x) {
        const float before = values[x - offset];
        const float after = values[x + offset];
        const float beforeShare = greater(1 - std::abs(before - values[x]) * inverseThreshold, 0);
        const float afterShare = greater(1 - std::abs(after - values[x]) * inverseThreshold, 0);
        sums[x] += (before * beforeShare + after * afterShare) * weight;
        totals[x] += (beforeShare + afterShare) * weight;
    }
}

/// The mean of `sums` over `totals`, blended with `kept` by each pixel's share.
KX_RAW_ROW_LOOP void blendNoiseRow(const float* sums, const float* totals, const float* kept, const float* shares,
                                   int count, float* __restrict out)
{
    for (int x = 0; x < count; ++x)
        out[x] = mix(sums[x] / totals[x], kept[x], shares[x]);
}

struct RangeFilter {
    std::vector<TapPair> taps;
    float threshold;

    /// `keptShares` null means `kLumaKept`.
    KXRawPlane apply(const KXRawPlane& plane, bool vertical, const KXRawPlane& kept, const KXRawPlane* keptShares,
                     _KXRect area) const
    {
        // The pixel's own weight, from which the totals start, so they are not 0 even where no
        // neighbour is alike. With no taps the mean is the pixel's own value.
        constexpr float kCenterWeight = 2;
        const float inverseThreshold
            = 1 / (greater(threshold, kSmallestThreshold) * (vertical ? 1 : kHorizontalThresholdScale));
        const std::vector<float> lumaShares(size_t(area.width), kLumaKept);
        std::vector<float> sums(size_t(area.width));
        std::vector<float> totals(size_t(area.width));
        KXRawPlane result(area);
        for (int y = area.y; y < area.bottom(); ++y) {
            const float* values = plane.at(area.x, y);
            std::transform(values, values + area.width, sums.begin(),
                           [](float value) { return value * kCenterWeight; });
            std::fill(totals.begin(), totals.end(), kCenterWeight);
            for (const TapPair& tap : taps) {
                addNoiseTapPair(values, tap.distance * (vertical ? plane.stride() : 1), tap.weight, inverseThreshold,
                                area.width, sums.data(), totals.data());
            }
            blendNoiseRow(sums.data(), totals.data(), kept.at(area.x, y),
                          keptShares ? keptShares->at(area.x, y) : lumaShares.data(), area.width, result.at(area.x, y));
        }
        return result;
    }
};

} // namespace

void* KXRawNoise::rect(int x, int y, int width, int height)
{
    // The check goes by the source's name alone, so luma is left as it is even when that stage
    // passes it through unsmoothed.
    const bool smoothsLuma = source() && source()->name() != KXRawLumNoise::kName;
    const int lumaRange = smoothsLuma ? int(mSetup.lumRange) : 0;
    const int chromaRange = int(mSetup.chromaRange);
    const int reach = tap(std::max(lumaRange, chromaRange));
    const _KXRect area {x, y, width, height};
    Planes planes;
    if (!pullPlanes(KXRectOutset(area, reach), planes))
        return nullptr;

    const _KXRect wide = KXRectInset(area, -reach, 0);
    KXRawPlane verticalLuma;
    KXRawPlane finalLuma;
    if (smoothsLuma) {
        RangeFilter filter {{}, (1 + mSetup.noise * mSetup.lumNoise) / 255};
        // At a range of 4, distance 2 weighs exp2(-1) = 0.5 and distance 4 weighs exp2(-4) =
        // 0.0625.
        for (int distance = 1; distance <= lumaRange; ++distance)
            filter.taps.push_back({tap(distance), std::exp2(-square(2 * float(distance) / float(lumaRange)))});
        verticalLuma = filter.apply(planes[0], true, planes[0], nullptr, wide);
        // The share kept here is again of the unfiltered luma, not of the column pass's result.
        finalLuma = filter.apply(verticalLuma, false, planes[0], nullptr, area);
    }
    const KXRawPlane& luma = smoothsLuma ? finalLuma : planes[0];

    // The brighter a pixel is, the more of its own chroma it keeps.
    const auto smoothChroma = [&](const KXRawPlane& chroma, float channelScale) {
        RangeFilter filter {{}, 4.0f / 255 * channelScale * mSetup.noise * mSetup.chromaNoise};
        for (int distance = 1; distance <= chromaRange; ++distance)
            filter.taps.push_back({tap(distance), 1});
        // finalLuma covers just the output area, so the wider column pass must take its shares
        // from verticalLuma, or from the pulled luma when that is not smoothed here. Using
        // finalLuma would read outside its plane.
        const KXRawPlane vertical = filter.apply(chroma, true, chroma, smoothsLuma ? &verticalLuma : &luma, wide);
        return filter.apply(vertical, false, vertical, &luma, area);
    };
    // The scales run opposite to the planes: planes[1] takes scale 2 and planes[2] scale 0. In the
    // order Y, Cb, Cr that pairs Cb with the third channel and Cr with the first.
    return interleave(luma, smoothChroma(planes[1], mSetup.channelScales[2]),
                      smoothChroma(planes[2], mSetup.channelScales[0]), area);
}
