#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class KXCoreFilterClarity;
class KXCoreFilterCompression;
class KXCoreFilterDetail;
class KXCoreFilterFilmGrain;
class KXCoreFilterShadowsAndHilights;
class KXCoreFilterSurfaceBlur;

inline constexpr CFStringRef kKXToneEnhancerExposure = CFSTR("ToneEnhancerExposure");
inline constexpr CFStringRef kKXToneEnhancerBrightness = CFSTR("ToneEnhancerBrightness");
inline constexpr CFStringRef kKXToneEnhancerContrast = CFSTR("ToneEnhancerContrast");
inline constexpr CFStringRef kKXToneEnhancerShadows = CFSTR("ToneEnhancerShadows");
inline constexpr CFStringRef kKXToneEnhancerHilites = CFSTR("ToneEnhancerHilites");
inline constexpr CFStringRef kKXToneEnhancerWhites = CFSTR("ToneEnhancerWhites");
inline constexpr CFStringRef kKXToneEnhancerBlacks = CFSTR("ToneEnhancerBlacks");
inline constexpr CFStringRef kKXToneEnhancerCompression = CFSTR("ToneEnhancerCompression");
inline constexpr CFStringRef kKXToneEnhancerDetail = CFSTR("ToneEnhancerDetail");
inline constexpr CFStringRef kKXToneEnhancerNoise = CFSTR("ToneEnhancerNoise");
inline constexpr CFStringRef kKXToneEnhancerClarity = CFSTR("ToneEnhancerClarity");

/// The develop panel's tone control in one filter: black and white points, exposure, brightness and contrast on
/// luma, and two tone curves, in its own kernel; then compression, shadows and highlights, detail, grain or noise
/// smoothing, and clarity through helper filters of its own.
///
/// A curve is 256 entries of red, green and blue floats, entry i giving the level for input level i / 255. The curves
/// are no parameters: whoever keeps them keeps them apart from the archive.
class KXCoreFilterToneEnhancer final : public KXCoreFilterOf<KXCoreFilterToneEnhancer> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterToneEnhancer();
    ~KXCoreFilterToneEnhancer() override;

    float exposure() const { return paramFloat(kKXToneEnhancerExposure); }
    void setExposure(float value) { setParamFloat(kKXToneEnhancerExposure, value); }
    float brightness() const { return paramFloat(kKXToneEnhancerBrightness); }
    void setBrightness(float value) { setParamFloat(kKXToneEnhancerBrightness, value); }
    float contrast() const { return paramFloat(kKXToneEnhancerContrast); }
    void setContrast(float value) { setParamFloat(kKXToneEnhancerContrast, value); }
    float shadows() const { return paramFloat(kKXToneEnhancerShadows); }
    void setShadows(float value) { setParamFloat(kKXToneEnhancerShadows, value); }
    float hilites() const { return paramFloat(kKXToneEnhancerHilites); }
    void setHilites(float value) { setParamFloat(kKXToneEnhancerHilites, value); }
    float whites() const { return paramFloat(kKXToneEnhancerWhites); }
    void setWhites(float value) { setParamFloat(kKXToneEnhancerWhites, value); }
    float blacks() const { return paramFloat(kKXToneEnhancerBlacks); }
    void setBlacks(float value) { setParamFloat(kKXToneEnhancerBlacks, value); }
    float compression() const { return paramFloat(kKXToneEnhancerCompression); }
    void setCompression(float value) { setParamFloat(kKXToneEnhancerCompression, value); }
    float detail() const { return paramFloat(kKXToneEnhancerDetail); }
    void setDetail(float value) { setParamFloat(kKXToneEnhancerDetail, value); }
    float noise() const { return paramFloat(kKXToneEnhancerNoise); }
    void setNoise(float value) { setParamFloat(kKXToneEnhancerNoise, value); }
    float clarity() const { return paramFloat(kKXToneEnhancerClarity); }
    void setClarity(float value) { setParamFloat(kKXToneEnhancerClarity, value); }

    /// A table of fewer than 256 entries counts as none.
    void setCurves1(CFDataRef curve);
    void setCurves2(CFDataRef curve);

    /// The blacks, whites, exposure, contrast, shadows and highlights that suit the image, in a new dictionary.
    static int createAutoToneValues(const __KXImage* image, CFMutableDictionaryPtr& values);

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int loadInfo(CFDictionaryRef info) override;
    KXCoreImageDesc outputImageDesc() const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    const float* curve(const CFDataPtr& data) const;
    float blackPoint() const;
    float whitePoint() const;

    KXSharedPtrCpp<KXCoreImage> mCurveImage;
    CFDataPtr mCurves1;
    CFDataPtr mCurves2;
    KXSharedPtrCpp<KXCoreFilterShadowsAndHilights> mShadowsAndHilights;
    KXSharedPtrCpp<KXCoreFilterCompression> mCompression;
    KXSharedPtrCpp<KXCoreFilterFilmGrain> mGrain;
    KXSharedPtrCpp<KXCoreFilterSurfaceBlur> mSmoothing;
    KXSharedPtrCpp<KXCoreFilterDetail> mDetail;
    KXSharedPtrCpp<KXCoreFilterClarity> mClarity;
};
