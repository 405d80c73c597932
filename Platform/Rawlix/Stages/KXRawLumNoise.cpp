/*
 * Averages each luma pixel with pixels whose surroundings resemble its own, and passes chroma on
 * unchanged. rect pulls a widened area, measures local means and texture on the unfiltered luma,
 * then runs search twice: along the rows into an enlarged area, and down the columns over that
 * result. Both passes judge likeness by the same unfiltered guides. Each area is sized for what
 * the next step reads, so the reaches and the rectangles in rect must change together.
 */
#include "Platform/Rawlix/Stages/KXRawLumNoise.h"

using namespace KXRawMath;

namespace {

// Counts the pixel slightly beyond its place in the neighbour list, and keeps the divisor above 0.
constexpr float kCenterWeight = 0.1f;

/// How far a neighbour's two means may lie from the pixel's and still count, as reciprocals.
struct Tolerances {
    float wide;
    float narrow;

    /// In levels of 255. The wide one tightens as more detail is asked for.
    Tolerances(float wideLevels, float narrowLevels, float detail)
        : wide(255 / mix(wideLevels, 2.101f, detail))
        , narrow(255 / narrowLevels)
    {
    }
};

struct SearchRow {
    const float* luma;
    const float* wideMean;
    const float* narrowMean;
};

// Each of the two means adds at most 1 to the share, falling to 0 at its tolerance. With a detail
// of 0, a block neighbour whose wide mean is 5 levels off and whose narrow mean is 11 off gets 1 -
// 5 / 15.101, about 0.67, plus 0.
KX_RAW_ROW_LOOP void addLikeNeighbor(SearchRow center, SearchRow neighbor, Tolerances tolerances, int count,
                                     float* __restrict sums, float* __restrict totals)
{
    for (int x = 0; x < count; ++x) {
        const float share = greater(1 - std::abs(neighbor.wideMean[x] - center.wideMean[x]) * tolerances.wide, 0)
                          + greater(1 - std::abs(neighbor.narrowMean[x] - center.narrowMean[x]) * tolerances.narrow, 0);
        sums[x] += neighbor.luma[x] * share;
        totals[x] += share;
    }
}

// The square root favours the unsmoothed luma: at a texture of 0.25, half of it remains. The last
// term adds local contrast, the narrow mean's difference from the wide one, and vanishes where the
// texture is 0.
KX_RAW_ROW_LOOP void finishSearchRow(SearchRow row, const float* texture, const float* sums, const float* totals,
                                     float contrast, int count, float* __restrict out)
{
    for (int x = 0; x < count; ++x) {
        const float mean = (sums[x] + row.luma[x] * kCenterWeight) / (totals[x] + kCenterWeight);
        const float smoothed = mix(mean, row.luma[x], std::sqrt(texture[x]));
        out[x] = unit(smoothed + (row.narrowMean[x] - row.wideMean[x]) * contrast * texture[x]);
    }
}

KX_RAW_ROW_LOOP void addScaledRow(const float* values, float scale, int count, float* __restrict sums)
{
    for (int x = 0; x < count; ++x)
        sums[x] += values[x] * scale;
}

KX_RAW_ROW_LOOP void addDeviationRow(const float* values, const float* means, int count, float* __restrict sums)
{
    for (int x = 0; x < count; ++x)
        sums[x] += std::abs(values[x] - means[x]) * (1.0f / 9);
}

KX_RAW_ROW_LOOP void raiseToPower(float* values, size_t count, float power)
{
    for (size_t index = 0; index < count; ++index)
        values[index] = fastPow(values[index], power);
}

KXRawPlane zeroPlane(_KXRect area)
{
    KXRawPlane plane(area);
    std::fill_n(plane.data(), plane.size(), 0.0f);
    return plane;
}

} // namespace

KXRawLumNoise::Settings KXRawLumNoise::Settings::from(const KXRawNoiseSetup& setup)
{
    return {(1 - greater(setup.lumAmount, 0)) / 24 + setup.lumAmount * 0.5f, setup.lumDetail,
            greater(setup.lumDetail, 0) / 5, int(setup.lumAmount * 50)};
}

// The mean over a square, done as sums down the columns and then along the rows, so the cost grows
// with the reach and not with its square. `plane` must cover the area and tap(reach) more on each
// side.
KXRawPlane KXRawLumNoise::boxMean(const KXRawPlane& plane, int reach, _KXRect area) const
{
    const float share = 1 / float(2 * reach + 1);
    // Wider than the result, as the row sums read tap(reach) beyond either end. Both planes start
    // at 0 because rows are added into them.
    KXRawPlane columns = zeroPlane(KXRectInset(area, -tap(reach), 0));
    KXRawPlane mean = zeroPlane(area);
    const int left = columns.area().x;
    for (int y = area.y; y < area.bottom(); ++y) {
        for (int step = -reach; step <= reach; ++step)
            addScaledRow(plane.at(left, y + tap(step)), share, columns.width(), columns.at(left, y));
        for (int step = -reach; step <= reach; ++step)
            addScaledRow(columns.at(area.x + tap(step), y), share, area.width, mean.at(area.x, y));
    }
    repeatEdges(mean);
    return mean;
}

KXRawPlane KXRawLumNoise::measureTexture(const KXRawPlane& narrowMean, _KXRect area) const
{
    const KXRawPlane mean = boxMean(narrowMean, 1, area);
    KXRawPlane texture = zeroPlane(area);
    for (int y = area.y; y < area.bottom(); ++y) {
        for (const int dy : {-1, 0, 1}) {
            for (const int dx : {-1, 0, 1})
                addDeviationRow(narrowMean.at(area.x + tap(dx), y + tap(dy)), mean.at(area.x, y), area.width,
                                texture.at(area.x, y));
        }
    }
    // The strength is an exponent. For deviations below 1, a smaller one raises the texture, so
    // more of the original survives: 0.01 becomes 0.1 at a strength of 0.5, but about 0.29 at
    // 0.27.
    raiseToPower(texture.data(), texture.size(), mSettings.strength);
    return texture;
}

KXRawPlane KXRawLumNoise::search(const KXRawPlane& luma, const Guides& guides, _KXPoint direction, _KXRect area) const
{
    std::vector<std::pair<_KXPoint, Tolerances>> neighbors;
    for (int dy = -kBlockReach; dy <= kBlockReach; ++dy) {
        for (int dx = -kBlockReach; dx <= kBlockReach; ++dx)
            neighbors.push_back({{tap(dx), tap(dy)}, {15.101f, 10.101f, mSettings.detail}});
    }
    // The line overlaps the block, so pixels on both count twice, once with each set of
    // tolerances. The pixel itself is on both, which gives it a share of 4 before kCenterWeight.
    const int lineReach = std::min(kLongestLineReach, mSettings.range);
    for (int step = -lineReach; step <= lineReach; ++step)
        neighbors.push_back({{tap(step * direction.x), tap(step * direction.y)}, {25.101f, 40.101f, mSettings.detail}});

    const auto rowAt = [&](_KXPoint p) {
        return SearchRow {luma.at(p.x, p.y), guides.wideMean.at(p.x, p.y), guides.narrowMean.at(p.x, p.y)};
    };
    KXRawPlane result(area);
    std::vector<float> sums;
    std::vector<float> totals;
    // Cancelling leaves the remaining rows unset; rect asks again after the searches and drops the
    // result.
    for (_KXPoint start = area.origin(); start.y < area.bottom() && !cancelled(); ++start.y) {
        sums.assign(size_t(area.width), 0);
        totals.assign(size_t(area.width), 0);
        for (const auto& [offset, tolerances] : neighbors)
            addLikeNeighbor(rowAt(start), rowAt(start + offset), tolerances, area.width, sums.data(), totals.data());
        finishSearchRow(rowAt(start), guides.texture.at(start.x, start.y), sums.data(), totals.data(),
                        mSettings.contrast, area.width, result.at(start.x, start.y));
    }
    repeatEdges(result);
    return result;
}

void* KXRawLumNoise::rect(int x, int y, int width, int height)
{
    const _KXRect area {x, y, width, height};
    if (!mSettings.isActive())
        return pullSource<float>(area).release();

    // The block needs its three steps even when the range is shorter, so the reach does not go
    // below kBlockReach.
    const int lineReach = tap(std::clamp(mSettings.range, kBlockReach, kLongestLineReach));
    // Worked back from the output: the column pass reads the block's reach to the sides and the
    // line's reach up and down, and the row pass before it the reverse.
    const _KXRect firstPass = KXRectInset(area, -tap(kBlockReach), -lineReach);
    const _KXRect searched = KXRectInset(firstPass, -lineReach, -tap(kBlockReach));
    Planes planes;
    if (!pullPlanes(KXRectOutset(searched, tap(kWideMeanReach)), planes))
        return nullptr;

    Guides guides {boxMean(planes[0], kWideMeanReach, searched), boxMean(planes[0], 1, searched), {}};
    guides.texture = measureTexture(guides.narrowMean, firstPass);
    const KXRawPlane luma = search(search(planes[0], guides, {1, 0}, firstPass), guides, {0, 1}, area);
    return cancelled() ? nullptr : interleave(luma, planes[1], planes[2], area);
}
