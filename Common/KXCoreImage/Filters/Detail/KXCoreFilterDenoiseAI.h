#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class KXCoreFilterMicroSharpening;
class KXCoreFilterTransform;

inline constexpr CFStringRef kKXDenoiseAILumaAmount = CFSTR("LumaAmount");
inline constexpr CFStringRef kKXDenoiseAIColorAmount = CFSTR("ColorAmount");
inline constexpr CFStringRef kKXDenoiseAIDetailAmount = CFSTR("DetailAmount");
inline constexpr CFStringRef kKXDenoiseAIDeblurAmount = CFSTR("DeblurAmount");
inline constexpr CFStringRef kKXDenoiseAIMicroSharpenAmount = CFSTR("MicroSharpenAmount");

/// Stands for the AI denoise adjustment in an image graph. It holds the amounts that the adjustment runs its model
/// with; the adjustment hands it the denoised picture, in the sensor's orientation, as input 0. The filter turns that
/// picture into the document's orientation and micro-sharpens it. It runs no model and draws nothing itself.
class KXCoreFilterDenoiseAI final : public KXCoreFilterOf<KXCoreFilterDenoiseAI> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterDenoiseAI();
    ~KXCoreFilterDenoiseAI() override;

    float noiseLumaAmount() const { return paramFloat(kKXDenoiseAILumaAmount); }
    void setNoiseLumaAmount(float amount) { setParamFloat(kKXDenoiseAILumaAmount, amount); }
    float noiseColorAmount() const { return paramFloat(kKXDenoiseAIColorAmount); }
    void setNoiseColorAmount(float amount) { setParamFloat(kKXDenoiseAIColorAmount, amount); }
    float noiseDetailAmount() const { return paramFloat(kKXDenoiseAIDetailAmount); }
    void setNoiseDetailAmount(float amount) { setParamFloat(kKXDenoiseAIDetailAmount, amount); }
    float deblurAmount() const { return paramFloat(kKXDenoiseAIDeblurAmount); }
    void setDeblurAmount(float amount) { setParamFloat(kKXDenoiseAIDeblurAmount, amount); }
    float microSharpenAmount() const { return paramFloat(kKXDenoiseAIMicroSharpenAmount); }
    void setMicroSharpenAmount(float amount) { setParamFloat(kKXDenoiseAIMicroSharpenAmount, amount); }

    KXMetaDataOrientation orientation() const { return mOrientation; }
    void setOrientation(KXMetaDataOrientation orientation) { mOrientation = orientation; }
    /// The sensor picture's bounds at full size.
    _KXRectF sourceBoundsAt100() const { return mSourceBoundsAt100; }
    void setSourceBoundsAt100(_KXRectF bounds) { mSourceBoundsAt100 = bounds; }

    void copy(const KXCoreFilter* from) override;
    /// Settings from before deblurring had no deblur amount, and those from before micro-sharpening had a plain
    /// sharpening amount, which becomes 1.5 times the micro-sharpening one.
    int loadInfo(CFDictionaryRef info) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    KXCoreImageDesc outputImageDesc() const override;

private:
    KXMetaDataOrientation mOrientation = kKXMetaDataOrientationNormal;
    _KXRectF mSourceBoundsAt100 {};
    KXSharedPtrCpp<KXCoreFilterTransform> mTransform;
    KXSharedPtrCpp<KXCoreFilterMicroSharpening> mSharpening;
};
