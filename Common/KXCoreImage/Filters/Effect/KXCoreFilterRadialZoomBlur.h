#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXRadialZoomBlurAmount = CFSTR("RadialZoomBlurAmount");
inline constexpr CFStringRef kKXRadialZoomBlurZoomAmount = CFSTR("RadialZoomBlurZoomAmount");
inline constexpr CFStringRef kKXRadialZoomBlurAngleAmount = CFSTR("RadialZoomBlurAngleAmount");
inline constexpr CFStringRef kKXRadialZoomBlurQuality = CFSTR("RadialZoomBlurQuality");
inline constexpr CFStringRef kKXRadialZoomBlurCenterX = CFSTR("RadialZoomBlurCenterX");
inline constexpr CFStringRef kKXRadialZoomBlurCenterY = CFSTR("RadialZoomBlurCenterY");
inline constexpr CFStringRef kKXRadialZoomBlurSmoothing = CFSTR("RadialZoomBlurSmoothing");

/// Blurs along paths that lead away from a centre: out from it (zoom), around it (spin), or both (spiral). Each pixel
/// averages jittered samples along its own path, weighted by their alpha and an optional mask (input 1), and mixes
/// the average in by the amount. The paths are laid out over the whole input, so tiles join without seams.
class KXCoreFilterRadialZoomBlur final : public KXCoreFilterOf<KXCoreFilterRadialZoomBlur> {
public:
    static const KXFilterDefinition kDefinition;
    /// The most samples a pixel takes, whatever the quality and the scale.
    static constexpr int kMaxSteps = 2000;

    void setMaskImage(KXCoreImage* mask) { setInputImageAtIndex(1, mask); }
    float amount() const { return paramFloat(kKXRadialZoomBlurAmount); }
    void setAmount(float value) { setParamFloat(kKXRadialZoomBlurAmount, value); }
    float zoomAmount() const { return paramFloat(kKXRadialZoomBlurZoomAmount); }
    void setZoomAmount(float value) { setParamFloat(kKXRadialZoomBlurZoomAmount, value); }
    float angleAmount() const { return paramFloat(kKXRadialZoomBlurAngleAmount); }
    void setAngleAmount(float value) { setParamFloat(kKXRadialZoomBlurAngleAmount, value); }
    int quality() const { return paramInt(kKXRadialZoomBlurQuality); }
    void setQuality(int value) { setParamInt(kKXRadialZoomBlurQuality, value); }
    float centerX() const { return paramFloat(kKXRadialZoomBlurCenterX); }
    void setCenterX(float value) { setParamFloat(kKXRadialZoomBlurCenterX, value); }
    float centerY() const { return paramFloat(kKXRadialZoomBlurCenterY); }
    void setCenterY(float value) { setParamFloat(kKXRadialZoomBlurCenterY, value); }
    int smoothing() const { return paramInt(kKXRadialZoomBlurSmoothing); }
    void setSmoothing(int value) { setParamInt(kKXRadialZoomBlurSmoothing, value); }

    /// The angular length of a path in radians: the angle amount times π/8.
    float angle() const;
    /// The radial length of a path as a share of the pixel's distance from the centre.
    float zoom() const;
    /// Samples a pixel takes: the quality over the scale factor, rounded, at most `kMaxSteps`.
    int qualityScaled() const;

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int inputImageCountForRender(KXGPUDeviceType engine) const override;
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    /// The whole input's extent when the output was made; a pass's copy sees only its part of the input.
    _KXRectF mLayout {};
};
