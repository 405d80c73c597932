#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Rawlix/KXRawTypes.h"

#include <vector>

/// The radial distortion of a lens over a picture, scaled so that the corrected picture has no empty edges.
///
/// Radii are measured from the picture's centre, in units in which the middle of a long side lies at `cropScale`.
/// Positions are continuous: the picture spans 0 to its width and height. Const operations are thread-safe.
class KXRawDistort {
public:
    /// Sets the model up for `width` and `height`, which the caller has set. `range` radii are examined.
    void buildGeometricMap(const KXRAWLENSPARAMS& params, int range);
    /// Needed before `fgetCoordInverse`, and again after the lens or the picture's size has changed.
    void buildInverseTable(int width, int height);
    bool hasInverseTable() const { return !mInverseTable.empty(); }
    void dropInverseTable() { mInverseTable = {}; }

    /// The factor from a corrected radius, given squared, to the lens's own; without the scale.
    float lensCorrection(float radiusSquared) const;
    /// Where a position of the corrected picture of `size` lies in the uncorrected one; held inside it with `clamp`.
    _KXPointF fgetCoord(_KXPointF corrected, _KXSizeF size, bool clamp) const;
    /// The reverse. Not a number where no corrected position leads.
    _KXPointF fgetCoordInverse(_KXPointF uncorrected, _KXSizeF size) const;
    /// The pixels that resampling reads for a rectangle of the corrected picture of `size`; may reach beyond it.
    _KXRect findSourceRect(_KXRect corrected, _KXSizeF size) const;
    _KXRect findSourceRect(_KXRect corrected) const { return findSourceRect(corrected, {float(width), float(height)}); }

    /// The radius of the resampling filter.
    static constexpr int kFilterRadius = 3;
    static constexpr int kDefaultRange = 16000;

    int range = 0;
    float scaleX = 1;
    float scaleY = 1;
    int width = 0;
    int height = 0;
    float cropScale = 1;
    float paramA = 0;
    float paramB = 0;
    float paramC = 0;
    float paramD = 0;
    int model = kKXRawDistortionPTLens;

private:
    float radiusPerPixel(_KXSizeF size) const;

    std::vector<float> mInverseTable; ///< The lens's radius at even steps of the corrected one, while it rises.
    float mInverseStep = 0;
};
