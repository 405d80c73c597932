#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXBoxBlur1DRadius = CFSTR("BoxBlur1DRadius");
inline constexpr CFStringRef kKXBoxBlur1DDirection = CFSTR("BoxBlur1DDirection");

/// One pass of a box blur, across or down: the mean of the 2r + 1 pixels around each pixel on its line, alpha
/// included. Its output grows by the radius along its direction.
class KXCoreFilterBoxBlur1D final : public KXCoreFilterOf<KXCoreFilterBoxBlur1D> {
public:
    static const KXFilterDefinition kDefinition;

    enum BlurDirection : int { kHorizontal = 0, kVertical = 1 };

    KXCoreFilterBoxBlur1D();

    /// The stored radius times the scale factor, rounded half away from zero.
    unsigned radius() const;
    void setRadius(unsigned radius) { setParamInt(kKXBoxBlur1DRadius, int(radius)); }
    BlurDirection blurDirection() const { return BlurDirection(paramInt(kKXBoxBlur1DDirection)); }
    void setBlurDirection(BlurDirection direction) { setParamInt(kKXBoxBlur1DDirection, direction); }

    std::string description() const override;
    std::string graphvizInfo() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    /// How far the pass reaches across and down.
    _KXSize reach() const;
    _KXRectF outputExtent() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
