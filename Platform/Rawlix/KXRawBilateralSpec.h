#pragma once

#include <span>
#include <vector>

/// The points at which the bilateral filter samples a luminance map, around each of its pixels. They reach a fixed
/// share of the map's size, so that a scaled-down copy of a photo develops like the original.
class KXRawBilateralSpec {
public:
    struct Point {
        int dx;
        int dy;
        float weight;
    };

    /// The samples of the old, separable filter at full scale, and the pixels from one to the next.
    static constexpr int kOldRange = 61;
    static constexpr int kOldStride = 3;
    /// A sample whose gamma-encoded value is d away from the pixel's counts 128 ^ (-d² × threshold).
    static constexpr float kThreshold = 5;
    static constexpr float kOldVerticalThreshold = 40;

    /// `strength` scales the reach.
    void setup(int mapWidth, int mapHeight, float strength);
    /// Lays the points out in a disc. With `weighted`, their weights fall off from its centre.
    void buildTables(bool weighted);

    std::span<const Point> points() const { return mPoints; }
    /// No point is further out along either axis.
    int radius() const { return mRadius; }

private:
    int mRadius = 1;
    std::vector<Point> mPoints;
};
