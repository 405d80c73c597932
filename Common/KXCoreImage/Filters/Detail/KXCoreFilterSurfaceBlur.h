#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXSurfaceBlurAmount = CFSTR("SurfaceBlurAmount");
inline constexpr CFStringRef kKXSurfaceBlurRadius = CFSTR("SurfaceBlurRadius");
inline constexpr CFStringRef kKXSurfaceBlurThreshold = CFSTR("SurfaceBlurThreshold");

/// Smooths an image where it is flat and keeps its edges. It is not part of this library yet: it has no output.
class KXCoreFilterSurfaceBlur final : public KXCoreFilterOf<KXCoreFilterSurfaceBlur> {
public:
    static const KXFilterDefinition kDefinition;

    explicit KXCoreFilterSurfaceBlur(float cpuScale = 1)
        : mCPUScale(cpuScale)
    {
    }

    void setAmount(float amount) { setParamFloat(kKXSurfaceBlurAmount, amount); }
    void setRadius(int radius) { setParamInt(kKXSurfaceBlurRadius, radius); }
    void setThreshold(float threshold) { setParamFloat(kKXSurfaceBlurThreshold, threshold); }
    float cpuScale() const override { return mCPUScale; }

    /// Null, after logging that the filter isn't built.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;

private:
    float mCPUScale;
};
