#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class KXCoreFilterGaussianBlur;

inline constexpr CFStringRef kKXUnsharpMaskRadius = CFSTR("UnsharpMaskRadius");
inline constexpr CFStringRef kKXUnsharpMaskStrength = CFSTR("UnsharpMaskStrength");
inline constexpr CFStringRef kKXUnsharpMaskThreshold = CFSTR("UnsharpMaskThreshold");

/// The unsharp mask with a threshold: each colour channel moves away from its Gaussian blur by the strength times the
/// part of the difference beyond the threshold, which is given in 8-bit levels. Input 1 is the blur, which
/// `outputImage` makes with a Gaussian blur of the filter's own.
class KXCoreFilterUnsharpMask final : public KXCoreFilterOf<KXCoreFilterUnsharpMask> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterUnsharpMask();
    ~KXCoreFilterUnsharpMask() override;

    float radius() const { return paramFloat(kKXUnsharpMaskRadius); }
    void setRadius(float radius) { setParamFloat(kKXUnsharpMaskRadius, radius); }
    float strength() const { return paramFloat(kKXUnsharpMaskStrength); }
    void setStrength(float strength) { setParamFloat(kKXUnsharpMaskStrength, strength); }
    float threshold() const { return paramFloat(kKXUnsharpMaskThreshold); }
    void setThreshold(float threshold) { setParamFloat(kKXUnsharpMaskThreshold, threshold); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    KXSharedPtrCpp<KXCoreFilterGaussianBlur> mBlur;
};
