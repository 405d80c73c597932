#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXColorRangeMaskTolerance = CFSTR("KXCoreFilterColorRangeMaskTolerance");
inline constexpr CFStringRef kKXColorRangeMaskAnchorColor = CFSTR("KXCoreFilterColorRangeMaskAnchorColor");

/// Limits a mask (input 1) to the pixels of an image (input 0) whose colour lies near the anchor: the mask is
/// multiplied by 1 − smoothstep over a window around the tolerance, of the distance in YCbCr with the chroma counted
/// twice. A tolerance of 1 keeps the whole mask, one of 0 keeps none.
class KXCoreFilterColorRangeMask final : public KXCoreFilterOf<KXCoreFilterColorRangeMask> {
public:
    static const KXFilterDefinition kDefinition;

    void setColorImage(KXCoreImage* image) { setInputImageAtIndex(0, image); }
    void setMaskImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    float tolerance() const { return paramFloat(kKXColorRangeMaskTolerance); }
    void setTolerance(float tolerance) { setParamFloat(kKXColorRangeMaskTolerance, tolerance); }
    _KXVec3F anchorColor() const { return paramKXVec3F(kKXColorRangeMaskAnchorColor); }
    void setAnchorColor(_KXVec3F color) { setParamKXVec3F(kKXColorRangeMaskAnchorColor, color); }

    /// The window of distances over which the weight falls from 1 to 0: 0.2 wide, narrower near 0 and 1.
    static std::pair<float, float> toleranceMinMax(float tolerance);

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    KXCoreImageDesc outputImageDesc() const override;
    /// Fails unless both inputs have pixels.
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
