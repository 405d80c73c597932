#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXRadialBlurAmount = CFSTR("RadialBlurAmount");
inline constexpr CFStringRef kKXRadialBlurZooming = CFSTR("RadialBlurZooming");
inline constexpr CFStringRef kKXRadialBlurQuality = CFSTR("RadialBlurQuality");
inline constexpr CFStringRef kKXRadialBlurCenterX = CFSTR("RadialBlurCenterX");
inline constexpr CFStringRef kKXRadialBlurCenterY = CFSTR("RadialBlurCenterY");
inline constexpr CFStringRef kKXRadialBlurSmoothing = CFSTR("RadialBlurSmoothing");

/// A zoom blur: each pixel mixes towards the mean of samples along the ray from the centre through it, at 1 - zooming
/// to 1 + zooming times its offset from the centre. The samples are jittered by a hash of the pixel's place, so that
/// few samples show grain rather than bands, and every tile jitters as the whole picture does. An optional mask,
/// input 1, weighs the samples by its red channel and scales the mix. The centre is a fraction of the input's extent.
class KXCoreFilterRadialBlur final : public KXCoreFilterOf<KXCoreFilterRadialBlur> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterRadialBlur();

    float amount() const { return paramFloat(kKXRadialBlurAmount); }
    void setAmount(float amount) { setParamFloat(kKXRadialBlurAmount, amount); }
    float zooming() const { return paramFloat(kKXRadialBlurZooming); }
    void setZooming(float zooming) { setParamFloat(kKXRadialBlurZooming, zooming); }
    int quality() const { return paramInt(kKXRadialBlurQuality); }
    void setQuality(int quality) { setParamInt(kKXRadialBlurQuality, quality); }
    float centerX() const { return paramFloat(kKXRadialBlurCenterX); }
    void setCenterX(float x) { setParamFloat(kKXRadialBlurCenterX, x); }
    float centerY() const { return paramFloat(kKXRadialBlurCenterY); }
    void setCenterY(float y) { setParamFloat(kKXRadialBlurCenterY, y); }
    /// Kept and described; it doesn't enter the rendering.
    int smoothing() const { return paramInt(kKXRadialBlurSmoothing); }
    void setSmoothing(int smoothing) { setParamInt(kKXRadialBlurSmoothing, smoothing); }
    void setMaskImage(KXCoreImage* mask) { setInputImageAtIndex(1, mask); }

    /// The samples for each pixel at the scale factor: at least one.
    int qualityScaled() const;

    std::string description() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    int inputImageCountForRender(KXGPUDeviceType engine) const override;
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const override;

private:
    /// The centre in image coordinates.
    _KXPointF center() const;
    bool isIdentity() const override { return amount() <= 0 || zooming() <= 0; }
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
