#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXMotionBlurAmount = CFSTR("MotionBlurAmount");
inline constexpr CFStringRef kKXMotionBlurDistance = CFSTR("MotionBlurDistance");
inline constexpr CFStringRef kKXMotionBlurAngle = CFSTR("MotionBlurAngle");
inline constexpr CFStringRef kKXMotionBlurQuality = CFSTR("MotionBlurQuality");
inline constexpr CFStringRef kKXMotionBlurSmoothing = CFSTR("MotionBlurSmoothing");

/// Smears the image along a line of a length and an angle, as a camera that moved would: each pixel mixes towards the
/// mean of evenly spaced samples on both sides of it along the line. An optional mask, input 1, weighs the samples by
/// its red channel and scales the mix.
class KXCoreFilterMotionBlur final : public KXCoreFilterOf<KXCoreFilterMotionBlur> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterMotionBlur();

    float amount() const { return paramFloat(kKXMotionBlurAmount); }
    void setAmount(float amount) { setParamFloat(kKXMotionBlurAmount, amount); }
    int distance() const { return paramInt(kKXMotionBlurDistance); }
    void setDistance(int distance) { setParamInt(kKXMotionBlurDistance, distance); }
    /// In degrees.
    int angle() const { return paramInt(kKXMotionBlurAngle); }
    void setAngle(int angle) { setParamInt(kKXMotionBlurAngle, angle); }
    float quality() const { return paramFloat(kKXMotionBlurQuality); }
    void setQuality(float quality) { setParamFloat(kKXMotionBlurQuality, quality); }
    /// Kept and described; it doesn't enter the rendering.
    int smoothing() const { return paramInt(kKXMotionBlurSmoothing); }
    void setSmoothing(int smoothing) { setParamInt(kKXMotionBlurSmoothing, smoothing); }
    void setMaskImage(KXCoreImage* mask) { setInputImageAtIndex(1, mask); }

    /// The quality at the scale factor.
    float qualityAdjusted() const { return quality() / scaleFactor(); }

    std::string description() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    int inputImageCountForRender(KXGPUDeviceType engine) const override;
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const override;

protected:
    /// How far the line reaches across and down, as negative numbers.
    _KXPointF blurInset() const;

private:
    bool isIdentity() const override { return amount() <= 0 || distance() <= 0; }
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
