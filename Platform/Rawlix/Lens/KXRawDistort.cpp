/*
 * Fits a radial lens model to the shape of a picture and maps positions through it in both
 * directions. `buildGeometricMap` turns a lens record into coefficients, `cropScale` and `scaleX`,
 * which the mappings then use; `buildInverseTable` samples that finished mapping, so it has to run
 * afterwards. Radii are derived from the size passed to each call, so one set-up serves the
 * picture at different scales.
 */
#include "Platform/Rawlix/Lens/KXRawDistort.h"

#include "Platform/Rawlix/KXRawMath.h"

#include <limits>

using namespace KXRawMath;

namespace {

/// The diagonal of a 3:2 sensor over its short side.
constexpr float kCalibrationDiagonal = 1.8027756f;
/// The inverse reaches beyond the corner, since correction pushes parts of the picture out of the frame.
constexpr float kInverseReach = 1.5f;
// The search in `buildGeometricMap` starts from the inverse of this, which keeps its divisor
// positive and `scaleX` at 4 or less.
constexpr float kLargestScale = 4;

float diagonalOverShortSide(int width, int height)
{
    return width > 0 && height > 0 ? float(std::hypot(width, height) / std::min(width, height)) : kCalibrationDiagonal;
}

} // namespace

void KXRawDistort::buildGeometricMap(const KXRAWLENSPARAMS& params, int radii)
{
    // The loop below divides by `range - 1`, so there must be at least two radii.
    range = std::max(radii, 2);
    const bool known = params.model >= kKXRawDistortionPTLens && params.model <= kKXRawDistortionEvenPolynomial;
    const KXRAWLENSPARAMS lens = known ? params : KXRAWLENSPARAMS();
    model = lens.model;
    paramA = model == kKXRawDistortionPoly3 ? lens.distK1 : lens.distParamA;
    paramB = lens.distParamB;
    paramC = lens.distParamC;
    paramD = lens.distParamD;
    // The first added parameter goes to the r² term, which is B in these two models and A in the
    // others. The second goes to r³ for PTLens and to r⁴ for Poly5 and the even polynomial.
    const bool squareTermIsB = model == kKXRawDistortionPTLens || model == kKXRawDistortionEvenPolynomial;
    (squareTermIsB ? paramB : paramA) += lens.distAddParamA;
    (model == kKXRawDistortionPTLens ? paramA : squareTermIsB ? paramC : paramB) += lens.distAddParamB;

    const float diagonal = diagonalOverShortSide(width, height);
    const float crop = lens.cameraCrop > 0 && lens.lensCrop > 0 ? lens.lensCrop / lens.cameraCrop : 1;
    // A 3:2 picture whose crop equals the lens's gets 1. With a lens crop of 1 and a camera crop
    // of 1.5 it gets 0.667, as the sensor sees only the inner part of the calibrated circle.
    cropScale = limit(crop, 0.01f, 100) * kCalibrationDiagonal / diagonal;

    // The frame's edge runs through every radius from the middle of a long side to the corner.
    float largestFactor = 1 / kLargestScale;
    for (int step = 0; step < range; ++step) {
        const float radius = cropScale * mix(1, diagonal, float(step) / float(range - 1));
        largestFactor = greater(lensCorrection(square(radius)), largestFactor);
    }
    // Makes the largest factor on the edge exactly 1, so no edge position samples outside the
    // picture. For Poly3 with A = 0.02 on a 3:2 picture with `cropScale` 1, the corner has r² =
    // 3.25 and the factor 1.045, so the scale is 0.957.
    scaleX = 1 / largestFactor;
    scaleY = scaleX;
}

void KXRawDistort::buildInverseTable(int pictureWidth, int pictureHeight)
{
    const int steps = std::max(range, 2);
    mInverseStep = kInverseReach * cropScale * diagonalOverShortSide(pictureWidth, pictureHeight) / float(steps);
    mInverseTable.assign(1, 0);
    for (int step = 1; step <= steps; ++step) {
        const float radius = float(step) * mInverseStep;
        const float drawn = radius * lensCorrection(square(radius)) * scaleX;
        // The table must rise strictly to be invertible. Where the mapping folds back, or gives no
        // number, it ends, and radii beyond have no inverse.
        if (!(drawn > mInverseTable.back()))
            break;
        mInverseTable.push_back(drawn);
    }
}

float KXRawDistort::lensCorrection(float r2) const
{
    // PTLens and Poly3 give 1 at radius 1, Poly5 gives 1 at the centre, and the even polynomial
    // has A as its constant term.
    switch (model) {
    case kKXRawDistortionPTLens:
        return (paramA * r2 + paramC) * std::sqrt(r2) + paramB * r2 + 1 - paramA - paramB - paramC;
    case kKXRawDistortionPoly3: return 1 - paramA + paramA * r2;
    case kKXRawDistortionPoly5: return 1 + r2 * (paramA + r2 * paramB);
    default: return paramA + r2 * (paramB + r2 * (paramC + r2 * paramD));
    }
}

float KXRawDistort::radiusPerPixel(_KXSizeF size) const
{
    // With a short side of 4001 and `cropScale` 1 this is 0.0005, so 2000 pixels from the centre
    // is radius 1. The lower bound avoids dividing by zero for a side of one pixel.
    return 2 * cropScale / greater(lesser(size.width, size.height) - 1, 1);
}

_KXPointF KXRawDistort::fgetCoord(_KXPointF corrected, _KXSizeF size, bool clamp) const
{
    const _KXPointF center {size.width / 2, size.height / 2};
    const _KXPointF offset = corrected - center;
    const float factor = lensCorrection(KXVec2FDot(offset, offset) * square(radiusPerPixel(size))) * scaleX;
    const _KXPointF source = center + offset * factor;
    return clamp ? _KXPointF {limit(source.x, 0, size.width), limit(source.y, 0, size.height)} : source;
}

_KXPointF KXRawDistort::fgetCoordInverse(_KXPointF uncorrected, _KXSizeF size) const
{
    const _KXPointF center {size.width / 2, size.height / 2};
    const float drawn = KXPointFDistance(uncorrected, center) * radiusPerPixel(size);
    // The centre maps to itself, and would otherwise divide zero by zero below.
    if (drawn == 0)
        return center;
    // Written as a negated comparison so that a position that is not a number also ends here.
    if (mInverseTable.empty() || !(drawn <= mInverseTable.back()))
        return {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
    const float radius = lookUpInverse(mInverseTable, drawn) * float(mInverseTable.size() - 1) * mInverseStep;
    return center + (uncorrected - center) * (radius / drawn);
}

_KXRect KXRawDistort::findSourceRect(_KXRect corrected, _KXSizeF size) const
{
    // The mapping is so smooth that a grid finds its extremes to well within the pixels that are added for safety.
    constexpr int kGridSteps = 32;
    constexpr int kSafety = 3;
    _KXPointF low {size.width, size.height};
    _KXPointF high;
    for (int row = 0; row <= kGridSteps; ++row) {
        for (int column = 0; column <= kGridSteps; ++column) {
            const _KXPointF place {float(corrected.x) + float(corrected.width) * float(column) / kGridSteps,
                                   float(corrected.y) + float(corrected.height) * float(row) / kGridSteps};
            const _KXPointF source = fgetCoord(place, size, true);
            low = {lesser(low.x, source.x), lesser(low.y, source.y)};
            high = {greater(high.x, source.x), greater(high.y, source.y)};
        }
    }
    // Rounds outwards to whole pixels before adding the margin of 6: sources from 100.4 to 300.2
    // become 100 to 301, then 94 to 307.
    return KXRectOutset(KXRectMakeWithBounds(int(low.x), int(low.y), int(high.x) + 1, int(high.y) + 1),
                        kFilterRadius + kSafety);
}
