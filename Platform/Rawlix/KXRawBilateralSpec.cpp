/*
 * Lays out the bilateral filter's sample points as a spiral over a disc. `buildTables` uses the
 * radius that `setup` stored, so a new size or strength reaches the points only when the tables
 * are built again.
 */
#include "Platform/Rawlix/KXRawBilateralSpec.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kPointCount = 48;
constexpr float kRadiusPerLongEdge = 1.0f / 64;
constexpr float kSmallestRadius = 2;
/// A sunflower's spiral covers a disc evenly and has no rows that could alias with the picture.
constexpr float kGoldenAngle = 2.39996323f;

} // namespace

void KXRawBilateralSpec::setup(int mapWidth, int mapHeight, float strength)
{
    // A map of 1024 × 768 at strength 1 gets 1024 / 64 = 16.
    mRadius = int(std::max(kSmallestRadius, float(std::max(mapWidth, mapHeight)) * kRadiusPerLongEdge * strength));
}

void KXRawBilateralSpec::buildTables(bool weighted)
{
    mPoints.clear();
    for (int index = 0; index < kPointCount; ++index) {
        // Taking the root of evenly spaced squares gives each point an equal share of the disc's
        // area.
        const float distanceSquared = (float(index) + 0.5f) / kPointCount;
        const float distance = std::sqrt(distanceSquared) * float(mRadius);
        const float angle = float(index) * kGoldenAngle;
        mPoints.push_back({int(std::lround(distance * std::cos(angle))), int(std::lround(distance * std::sin(angle))),
                           weighted ? 2 * std::exp(-1.5f * distanceSquared) : 1});
    }
}
