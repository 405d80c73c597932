#pragma once

#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterMatrixTransform.h"

inline constexpr CFStringRef kKXAffineTransformMatrix = CFSTR("AffineTransformMatrix");
inline constexpr CFStringRef kKXAffineTransformInPlace = CFSTR("AffineTransformInPlace");

/// Maps an image through a matrix. The GPU evaluates all of it; the CPU its two-dimensional affine part. The output
/// extent is the whole-pixel form of the mapped input extent.
class KXCoreFilterAffineTransform final
    : public KXCoreFilterOf<KXCoreFilterAffineTransform, KXCoreFilterMatrixTransform> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterAffineTransform();

    std::string description() const override { return describeMatrix("AFFINE TRANSFORM"); }
    std::string graphvizInfo() const override { return graphvizMatrix(true); }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
};
