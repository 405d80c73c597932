#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class KXCoreFilterSurfaceBlur;

inline constexpr CFStringRef kKXSmoothSkinFaceWidth = CFSTR("SmoothSkinFaceWidth");
inline constexpr CFStringRef kKXSmoothSkinBlemishes = CFSTR("SmoothSkinBlemishes");
inline constexpr CFStringRef kKXSmoothSkinSmoothing = CFSTR("SmoothSkinSmoothing");
inline constexpr CFStringRef kKXSmoothSkinBlemishesQuality = CFSTR("SmoothSkinBlemishesQuality");
inline constexpr CFStringRef kKXSmoothSkinSmoothingQuality = CFSTR("SmoothSkinSmoothingQuality");

/// Removes small blemishes and smooths skin at the scale of a face. Blemish removal compares each pixel with an
/// edge-preserving blur (the median image, input 1, which `outputImage` makes) and takes the blur's luminance where the
/// two differ by more than a threshold, keeping the pixel's chroma; smoothing lays a second edge-preserving blur over
/// the result. The two blurs are made on first use and kept, so that their cached work survives a slider change.
class KXCoreFilterSmoothSkin final : public KXCoreFilterOf<KXCoreFilterSmoothSkin> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterSmoothSkin();
    ~KXCoreFilterSmoothSkin() override;

    /// In pixels of the image at 100 %.
    int faceWidth() const { return paramInt(kKXSmoothSkinFaceWidth); }
    void setFaceWidth(int width) { setParamInt(kKXSmoothSkinFaceWidth, width); }
    float blemishes() const { return paramFloat(kKXSmoothSkinBlemishes); }
    void setBlemishes(float amount) { setParamFloat(kKXSmoothSkinBlemishes, amount); }
    float smoothing() const { return paramFloat(kKXSmoothSkinSmoothing); }
    void setSmoothing(float amount) { setParamFloat(kKXSmoothSkinSmoothing, amount); }
    float blemishesQuality() const { return paramFloat(kKXSmoothSkinBlemishesQuality); }
    void setBlemishesQuality(float quality) { setParamFloat(kKXSmoothSkinBlemishesQuality, quality); }
    float smoothingQuality() const { return paramFloat(kKXSmoothSkinSmoothingQuality); }
    void setSmoothingQuality(float quality) { setParamFloat(kKXSmoothSkinSmoothingQuality, quality); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int inputImageCountForRender(KXGPUDeviceType) const override { return 2; }
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType) const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    KXSharedPtrCpp<KXCoreFilterSurfaceBlur> mBlemishBlur;   // Not copied.
    KXSharedPtrCpp<KXCoreFilterSurfaceBlur> mSmoothingBlur; // Not copied.
};
