#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class KXCoreFilterGaussianBlurGray;

inline constexpr CFStringRef kKXShadowStrength = CFSTR("ShadowStrength");
inline constexpr CFStringRef kKXHilightStrength = CFSTR("HilightStrength");

/// Changes dark and bright regions apart: a grey blur of 1.5 % of the shorter side (input 1) tells how dark a pixel's
/// neighbourhood is; the shadow strength moves pixels in dark surroundings along a lightening curve and the highlight
/// strength moves those in bright surroundings along a darkening one. The blur is the filter's own.
class KXCoreFilterShadowsAndHilights final : public KXCoreFilterOf<KXCoreFilterShadowsAndHilights> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterShadowsAndHilights();
    ~KXCoreFilterShadowsAndHilights() override;

    float shadowStrength() const { return paramFloat(kKXShadowStrength); }
    void setShadowStrength(float strength) { setParamFloat(kKXShadowStrength, strength); }
    float hilightStrength() const { return paramFloat(kKXHilightStrength); }
    void setHilightStrength(float strength) { setParamFloat(kKXHilightStrength, strength); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    KXSharedPtrCpp<KXCoreFilterGaussianBlurGray> mBlur;
};
