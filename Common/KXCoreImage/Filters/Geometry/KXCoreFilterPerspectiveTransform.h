#pragma once

#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterHomography.h"

inline constexpr CFStringRef kKXPerspectiveTransformMaxDeflectionAmount
    = CFSTR("PerspectiveTransformMaxDeflectionAmount");
inline constexpr CFStringRef kKXPerspectiveTransformVerticalAmount = CFSTR("PerspectiveTransformVerticalAmount");
inline constexpr CFStringRef kKXPerspectiveTransformHorizontalAmount = CFSTR("PerspectiveTransformHorizontalAmount");

/// Tilts an image as if seen from another viewpoint: the vertical amount narrows one horizontal edge and widens the
/// other, the horizontal amount does the same to the vertical edges, each by up to the maximum deflection of the
/// image's size. Amounts within 0.01 of zero leave the input as it is.
class KXCoreFilterPerspectiveTransform final
    : public KXCoreFilterOf<KXCoreFilterPerspectiveTransform, KXCoreFilterHomography> {
public:
    static const KXFilterDefinition kDefinition;

    float verticalAmount() const { return paramFloat(kKXPerspectiveTransformVerticalAmount); }
    void setVerticalAmount(float amount) { setParamFloat(kKXPerspectiveTransformVerticalAmount, amount); }
    float horizontalAmount() const { return paramFloat(kKXPerspectiveTransformHorizontalAmount); }
    void setHorizontalAmount(float amount) { setParamFloat(kKXPerspectiveTransformHorizontalAmount, amount); }
    float maxDeflection() const { return paramFloat(kKXPerspectiveTransformMaxDeflectionAmount); }
    void setMaxDeflection(float amount) { setParamFloat(kKXPerspectiveTransformMaxDeflectionAmount, amount); }

    /// The corners of input 0's extent (top left, top right, bottom left, bottom right) and where they move to.
    void corners(Corners& from, Corners& to) const;
    QMatrix4x4 transformMatrix(bool normalised) const override;

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;

private:
    bool isIdentity() const override;
};
