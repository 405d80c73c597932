#pragma once

#include "Platform/Rawlix/KXRawPlane.h"
#include "Platform/Rawlix/KXRawTypes.h"

/// The highlight-recovery map: a coarse picture of the colours that clipped areas would have had, guessed from the
/// bright pixels around them. Colours are the camera's, before white balance, with the largest channel at full scale.
class KXRawHRMap {
public:
    /// The side of a cell, in pixels of the half-size maps.
    static constexpr int kCellSize = 8;

    /// The unclipped colours of a cell, each times its weight, and the sum of the weights.
    struct Evidence {
        KXRawVec3 sum {};
        float weight = 0;
    };

    explicit KXRawHRMap(KXRawPlaneOf<KXRawVec3> cells);
    /// Spreads the evidence into the cells that have little or none. Without any, all cells get `neutral`.
    static KXRawHRMap fromEvidence(const KXRawPlaneOf<Evidence>& evidence, KXRawVec3 neutral);

    int width() const { return mCells.width(); }
    int height() const { return mCells.height(); }
    const KXRawPlaneOf<KXRawVec3>& cells() const { return mCells; }
    /// Three floats in 16-bit units for each cell.
    const float* data() const { return mCells.data() ? mCells.data()->data() : nullptr; }
    /// Samples at or above this level count as clipped.
    static constexpr uint16_t maxLevel() { return 64224; }

    /// The colour, from 0 to 1, at a place given as fractions of the picture's width and height. Bilinear.
    KXRawVec3 lookup2(float u, float v) const;

private:
    KXRawPlaneOf<KXRawVec3> mCells;
};
