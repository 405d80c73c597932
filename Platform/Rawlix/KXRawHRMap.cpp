/*
 * Builds a map of colour ratios from the evidence gathered in each cell, and interpolates in it.
 * The evidence is halved level by level down to a single cell, where the neutral colour serves as
 * the guess; on the way back each finer level mixes its own evidence with the level above. A cell
 * with no evidence thus takes its colour from its surroundings. Cells are stored at
 * `kKXRawFullScale`, which `lookup2` divides out again.
 */
#include "Platform/Rawlix/KXRawHRMap.h"

#include "Platform/Rawlix/KXRawMath.h"

using namespace KXRawMath;

namespace {

using Evidence = KXRawHRMap::Evidence;

/// The weight of the coarser level's guess: that of a few bright pixels.
constexpr float kGuessWeight = 2;
/// Keeps the ratios of a cell's channels, by which clipped ones are rebuilt, within reason.
constexpr float kWeakestChannel = 0.1f;

Color toColor(const KXRawVec3& values)
{
    return load(values.data(), 0);
}

Color sampleCells(const KXRawPlaneOf<KXRawVec3>& cells, float u, float v)
{
    // `u` and `v` run from 0 to 1 over the map, and a cell's value sits at its centre, hence the
    // half. With 4 cells, u = 0.5 gives 1.5: halfway between cells 1 and 2.
    const float x = limit(u * float(cells.width()) - 0.5f, 0, float(cells.width()));
    const float y = limit(v * float(cells.height()) - 0.5f, 0, float(cells.height()));
    const int left = int(x);
    const int top = int(y);
    const auto row = [&](int at) {
        return mix(toColor(cells.nearest(left, at)), toColor(cells.nearest(left + 1, at)), x - float(left));
    };
    return mix(row(top), row(top + 1), y - float(top));
}

KXRawPlaneOf<Evidence> halve(const KXRawPlaneOf<Evidence>& fine)
{
    // Rounding up gives the last cell of an odd row a parent too: 5 cells become 3.
    KXRawPlaneOf<Evidence> coarse({0, 0, (fine.width() + 1) / 2, (fine.height() + 1) / 2});
    for (int y = 0; y < fine.height(); ++y) {
        for (int x = 0; x < fine.width(); ++x) {
            Evidence& parent = *coarse.at(x / 2, y / 2);
            for (int channel = 0; channel < 3; ++channel)
                parent.sum[channel] += fine.at(x, y)->sum[channel];
            parent.weight += fine.at(x, y)->weight;
        }
    }
    return coarse;
}

/// Each cell's own evidence, helped out by the level above it.
KXRawPlaneOf<KXRawVec3> spread(const KXRawPlaneOf<Evidence>& evidence, KXRawVec3 neutral)
{
    const bool isTop = evidence.size() <= 1;
    const KXRawPlaneOf<KXRawVec3> coarse = isTop ? KXRawPlaneOf<KXRawVec3>() : spread(halve(evidence), neutral);
    KXRawPlaneOf<KXRawVec3> cells(evidence.area());
    for (int y = 0; y < cells.height(); ++y) {
        for (int x = 0; x < cells.width(); ++x) {
            const Evidence& own = *evidence.at(x, y);
            const Color guess
                = isTop ? toColor(neutral)
                        : sampleCells(coarse, (x + 0.5f) / float(cells.width()), (y + 0.5f) / float(cells.height()));
            // A weight of 2 counts half against the guess, a weight of 18 counts 0.9, and none
            // leaves the guess alone.
            const float ownShare = own.weight / (own.weight + kGuessWeight);
            // Both sides are first scaled to a largest channel of 1, so that ratios are mixed and
            // a bright sum doesn't outweigh the guess. The tiny floor avoids a division by zero
            // for an empty sum.
            const Color color = mix(guess * (1 / largest(guess)),
                                    toColor(own.sum) * (1 / greater(largest(toColor(own.sum)), 1e-20f)), ownShare);
            // Scaled to a peak of 1 again, (1, 0.05, 0.5) is stored as (1, 0.1, 0.5) times full
            // scale.
            store(cells.at(x, y)->data(), 0, limit(color * (1 / largest(color)), kWeakestChannel, 1) * kKXRawFullScale);
        }
    }
    return cells;
}

} // namespace

KXRawHRMap::KXRawHRMap(KXRawPlaneOf<KXRawVec3> cells)
    : mCells(std::move(cells))
{
}

KXRawHRMap KXRawHRMap::fromEvidence(const KXRawPlaneOf<Evidence>& evidence, KXRawVec3 neutral)
{
    return KXRawHRMap(spread(evidence, neutral));
}

KXRawVec3 KXRawHRMap::lookup2(float u, float v) const
{
    // Between cells that peak in different channels, the largest result can be below 1.
    const Color color = sampleCells(mCells, u, v) * (1.0f / kKXRawFullScale);
    return {color.r, color.g, color.b};
}
