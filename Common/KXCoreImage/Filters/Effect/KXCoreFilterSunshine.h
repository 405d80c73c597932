#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"

inline constexpr CFStringRef kKXSunshineAmount = CFSTR("SunshineAmount");
inline constexpr CFStringRef kKXSunshineWarmth = CFSTR("SunshineWarmth");
inline constexpr CFStringRef kKXSunshineSaturation = CFSTR("SunshineSaturation");
inline constexpr CFStringRef kKXSunshineGlow = CFSTR("SunshineGlow");
inline constexpr CFStringRef kKXSunshineFade = CFSTR("SunshineFade");

/// Makes an overcast photo look sunlit: warmth, saturation and a fade in a pass of its own, then a luminous lift of a
/// blurred copy screened and laid over in soft light, and a glow of another blurred copy screened over that. The
/// blurs reach 3 % of the shorter side, so the look doesn't depend on the scale. The blurs and blends are the
/// filter's own, each made on first need and kept for its life; copies make their own.
class KXCoreFilterSunshine : public KXCoreFilterOf<KXCoreFilterSunshine> {
protected:
    /// For the variant, which gives its own definition.
    explicit KXCoreFilterSunshine(const KXFilterDefinition& definition);

public:
    KXCoreFilterSunshine() = default;

public:
    static const KXFilterDefinition kDefinition;

    float amount() const { return paramFloat(kKXSunshineAmount); }
    void setAmount(float value) { setParamFloat(kKXSunshineAmount, value); }
    float warmth() const { return paramFloat(kKXSunshineWarmth); }
    void setWarmth(float value) { setParamFloat(kKXSunshineWarmth, value); }
    float saturation() const { return paramFloat(kKXSunshineSaturation); }
    void setSaturation(float value) { setParamFloat(kKXSunshineSaturation, value); }
    float glow() const { return paramFloat(kKXSunshineGlow); }
    void setGlow(float value) { setParamFloat(kKXSunshineGlow, value); }
    float fade() const { return paramFloat(kKXSunshineFade); }
    void setFade(float value) { setParamFloat(kKXSunshineFade, value); }
    virtual float defaultAmount() const { return 0.5f; }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int loadInfo(CFDictionaryRef info) override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    KXSharedPtrCpp<KXCoreFilterGaussianBlur> mLiftBlur;
    KXSharedPtrCpp<KXCoreFilterBlend> mLiftScreen;
    KXSharedPtrCpp<KXCoreFilterBlend> mLiftSoftLight;
    KXSharedPtrCpp<KXCoreFilterGaussianBlur> mGlowBlur;
    KXSharedPtrCpp<KXCoreFilterBlend> mGlowScreen;
};

/// The sunshine look whose amount starts at 0, so that a new one changes nothing. The registry knows it by its own
/// class name.
class KXCoreFilterSunshineDefaultNone final : public KXCoreFilterSunshine {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterSunshineDefaultNone()
        : KXCoreFilterSunshine(kDefinition)
    {
    }
    float defaultAmount() const override { return 0; }
    KXSharedPtrCpp<KXCoreFilter> makeCopy() const override;
};
