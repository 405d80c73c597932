#pragma once

#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterMatrixTransform.h"

inline constexpr CFStringRef kKXTransformMatrix = CFSTR("TransformMatrix");
inline constexpr CFStringRef kKXTransformInPlace = CFSTR("TransformInPlace");

/// The general matrix transform: the twin of `KXCoreFilterAffineTransform` whose CPU path honours the whole
/// projective matrix, and whose output extent is the mapped extent as computed.
class KXCoreFilterTransform final : public KXCoreFilterOf<KXCoreFilterTransform, KXCoreFilterMatrixTransform> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterTransform();

    void setTransform(QMatrix4x4 matrix) { KXCoreFilterMatrixTransform::setTransform(matrix); }

    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    std::string description() const override { return describeMatrix("TRANSFORM"); }
    std::string graphvizInfo() const override { return graphvizMatrix(false); }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
};
