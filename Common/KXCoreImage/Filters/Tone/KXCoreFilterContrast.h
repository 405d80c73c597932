#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXContrastAmount = CFSTR("ContrastAmount");
inline constexpr CFStringRef kKXContrastExposure = CFSTR("ContrastExposure");
inline constexpr CFStringRef kKXContrastBlackPoint = CFSTR("ContrastBlackPoint");
inline constexpr CFStringRef kKXContrastWhitePoint = CFSTR("ContrastWhitePoint");

/// Moves the black and white points, then exposes by a number of stops, then bends the midtones, in one pass.
class KXCoreFilterContrast final : public KXCoreFilterOf<KXCoreFilterContrast> {
public:
    static const KXFilterDefinition kDefinition;

    float contrast() const { return paramFloat(kKXContrastAmount); }
    void setContrast(float contrast) { setParamFloat(kKXContrastAmount, contrast); }
    float exposure() const { return paramFloat(kKXContrastExposure); }
    void setExposure(float stops) { setParamFloat(kKXContrastExposure, stops); }
    float blackPoint() const { return paramFloat(kKXContrastBlackPoint); }
    void setBlackPoint(float point) { setParamFloat(kKXContrastBlackPoint, point); }
    float whitePoint() const { return paramFloat(kKXContrastWhitePoint); }
    void setWhitePoint(float point) { setParamFloat(kKXContrastWhitePoint, point); }

    /// The input level that becomes black, and the one that becomes white. A point of 1 moves a level by 64 of 255.
    float blackLevel() const;
    float whiteLevel() const;

    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    bool isIdentity() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
