/*
 * Replaces chroma by a weighted mean of the chroma around it, in which the palest neighbour counts
 * once more, while luma passes through unchanged. `setupTransforms` takes the two amounts, from
 * which `rect` derives the reach and the weights. It then adds up the neighbours one offset at a
 * time over short runs of a row, and blends each pixel towards its mean.
 */
#include "Platform/Rawlix/Stages/KXRawDefringe.h"

using namespace KXRawMath;

namespace {

constexpr float kSmallestAmount = 0.01f;
// Far above the squared chroma of ordinary pixels, so that the first neighbour replaces it.
constexpr float kNoChromaYet = 20;

/// What the neighbours of a run of pixels add up to.
struct Surroundings {
    static constexpr int kLength = 256;

    float cbSum[kLength] {};
    float crSum[kLength] {};
    float total[kLength] {};
    float palest[kLength]; ///< The least squared chroma, and the chroma that has it.
    float palestCb[kLength] {};
    float palestCr[kLength] {};

    Surroundings() { std::fill_n(palest, kLength, kNoChromaYet); }
};

KX_RAW_ROW_LOOP void addFringeNeighbor(const float* cbs, const float* crs, const float* weights, int count,
                                       Surroundings& __restrict around)
{
    for (int x = 0; x < count; ++x) {
        const float cb = cbs[x];
        const float cr = crs[x];
        around.cbSum[x] += cb * weights[x];
        around.crSum[x] += cr * weights[x];
        around.total[x] += weights[x];
        // Compared before `palest` is updated below, so that the chroma and its square stay those
        // of one neighbour.
        const bool isPaler = cb * cb + cr * cr < around.palest[x];
        around.palestCb[x] = isPaler ? cb : around.palestCb[x];
        around.palestCr[x] = isPaler ? cr : around.palestCr[x];
        around.palest[x] = lesser(cb * cb + cr * cr, around.palest[x]);
    }
}

} // namespace

KXRawDefringe::Ranges KXRawDefringe::Ranges::from(float green, float purple)
{
    // Amounts up to 0.5 leave this at 0, for a range of 4 and full sensitivity. At 0.75 it is 0.5,
    // giving 8 and 0.5; at 1 the range is 12 and the sensitivity 0.
    const float excess = unit(2 * (greater(green, purple) - 0.5f));
    // A multiple of four, so steps of 1 or 2 both land on the pixel itself and on the far end.
    return {int(excess * 8 + 4) & ~3, 1 - excess};
}

void KXRawDefringe::setupTransforms(const KXRawProxyBuilder& proxy)
{
    mGreen = proxy.processParams().defringeGreen;
    mPurple = proxy.processParams().defringePurple;
}

void* KXRawDefringe::rect(int x, int y, int width, int height)
{
    const _KXRect area {x, y, width, height};
    if (mGreen < kSmallestAmount && mPurple < kSmallestAmount)
        return pullSource<float>(area).release();

    const Ranges ranges = Ranges::from(mGreen, mPurple);
    Planes planes;
    // The margin is in the same `tap` units as the offsets read below.
    if (!pullPlanes(KXRectOutset(area, tap(ranges.range)), planes))
        return nullptr;
    const KXRawPlane& cbs = planes[1];
    const KXRawPlane& crs = planes[2];
    KXRawPlane weights(cbs.area());
    std::transform(cbs.data(), cbs.data() + cbs.size(), crs.data(), weights.data(), [&](float cb, float cr) {
        // Strong cr with little cb loses weight. At full sensitivity and cb 0, a cr of 0.02 leaves
        // 0.5, and 0.04 or more leaves nothing.
        return 1 - ranges.sensitivity * lesser(1, fastExp2(-4 * cb * cb) * std::abs(cr) * 25);
    });

    // Written to planes of their own, as later pixels still need the old chroma of earlier ones.
    KXRawPlane newCbs(area);
    KXRawPlane newCrs(area);
    for (const _KXRect run : KXRawCutIntoBlocks(area, {Surroundings::kLength, 1})) {
        Surroundings around;
        for (int dy = -ranges.range; dy <= ranges.range; dy += ranges.step()) {
            for (int dx = -ranges.range; dx <= ranges.range; dx += ranges.step()) {
                const _KXPoint p = run.origin() + _KXPoint {tap(dx), tap(dy)};
                addFringeNeighbor(cbs.at(p.x, p.y), crs.at(p.x, p.y), weights.at(p.x, p.y), run.width, around);
            }
        }
        for (int index = 0; index < run.width; ++index) {
            const float cb = *cbs.at(run.x + index, run.y);
            const float cr = *crs.at(run.x + index, run.y);
            // Negative cr goes mainly by the green amount, the rest by the purple one. With green
            // 0.2 and purple 0.8, a cr of -0.25 gives 0.35 and one of 0.25 gives 0.65.
            const float amount = cr < 0 ? mix(mGreen, mPurple, -cr) : mix(mPurple, mGreen, cr);
            // The 1 is the weight of the palest chroma, added to the sums below. It also keeps the
            // divisor from zero where no neighbour has any weight.
            const float total = around.total[index] + 1;
            *newCbs.at(run.x + index, run.y) = mix(cb, (around.cbSum[index] + around.palestCb[index]) / total, amount);
            *newCrs.at(run.x + index, run.y) = mix(cr, (around.crSum[index] + around.palestCr[index]) / total, amount);
        }
    }
    return interleave(planes[0], newCbs, newCrs, area);
}
