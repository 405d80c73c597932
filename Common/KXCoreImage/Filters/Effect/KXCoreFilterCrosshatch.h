#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXCrosshatchAmount1 = CFSTR("CrosshatchAmount1");
inline constexpr CFStringRef kKXCrosshatchAmount2 = CFSTR("CrosshatchAmount2");
inline constexpr CFStringRef kKXCrosshatchAmount3 = CFSTR("CrosshatchAmount3");
inline constexpr CFStringRef kKXCrosshatchAmount4 = CFSTR("CrosshatchAmount4");
inline constexpr CFStringRef kKXCrosshatchAmount5 = CFSTR("CrosshatchAmount5");
inline constexpr CFStringRef kKXCrosshatchUseCustomColors = CFSTR("CrosshatchUseCustomColors");

/// A pen drawing of the photo: diagonal hatch lines on white, four families of them drawn where the colour's length
/// falls below four thresholds, spaced by the density. The lines are laid out over the whole input, so tiles join.
class KXCoreFilterCrosshatch final : public KXCoreFilterOf<KXCoreFilterCrosshatch> {
public:
    static const KXFilterDefinition kDefinition;

    float amount1() const { return paramFloat(kKXCrosshatchAmount1); }
    void setAmount1(float value) { setParamFloat(kKXCrosshatchAmount1, value); }
    float amount2() const { return paramFloat(kKXCrosshatchAmount2); }
    void setAmount2(float value) { setParamFloat(kKXCrosshatchAmount2, value); }
    float amount3() const { return paramFloat(kKXCrosshatchAmount3); }
    void setAmount3(float value) { setParamFloat(kKXCrosshatchAmount3, value); }
    float amount4() const { return paramFloat(kKXCrosshatchAmount4); }
    void setAmount4(float value) { setParamFloat(kKXCrosshatchAmount4, value); }
    float amount5() const { return paramFloat(kKXCrosshatchAmount5); }
    void setAmount5(float value) { setParamFloat(kKXCrosshatchAmount5, value); }
    bool useCustomColors() const { return paramBool(kKXCrosshatchUseCustomColors); }
    void setUseCustomColors(bool use) { setParamBool(kKXCrosshatchUseCustomColors, use); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// The input's whole extent when the output was made; a pass's copy sees only its part of the input.
    _KXRectF mLayout {};
};
