#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXRemoveEyeColorThreshold = CFSTR("RemoveEyeColorThreshold");
inline constexpr CFStringRef kKXRemoveEyeColorBrightness = CFSTR("RemoveEyeColorBrightness");

/// Removes red-eye: inside an optional mask (input 1, its first channel), pixels whose red exceeds the mean of green
/// and blue by the threshold ratio become gray at that mean times the brightness.
class KXCoreFilterRemoveEyeColor final : public KXCoreFilterOf<KXCoreFilterRemoveEyeColor> {
public:
    static const KXFilterDefinition kDefinition;

    float threshold() const { return paramFloat(kKXRemoveEyeColorThreshold); }
    void setThreshold(float threshold) { setParamFloat(kKXRemoveEyeColorThreshold, threshold); }
    float brightness() const { return paramFloat(kKXRemoveEyeColorBrightness); }
    void setBrightness(float brightness) { setParamFloat(kKXRemoveEyeColorBrightness, brightness); }
    void setMaskImage(KXCoreImage* mask) { setInputImageAtIndex(1, mask); }

    std::string description() const override;
    int inputImageCountForRender(KXGPUDeviceType) const override { return 2; }
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
