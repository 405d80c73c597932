#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class KXCoreFilterCrop;
class KXCoreFilterSobel5x5;
class KXCoreFilterSurfaceBlur;

inline constexpr CFStringRef kKXNoiseReductionDetailAmount = CFSTR("NoiseReductionDetailAmount");
inline constexpr CFStringRef kKXNoiseReductionLumaAmount = CFSTR("NoiseReductionLumaAmount");
inline constexpr CFStringRef kKXNoiseReductionColorAmount = CFSTR("NoiseReductionColorAmount");
inline constexpr CFStringRef kKXNoiseReductionShowEdgesOnly = CFSTR("NoiseReductionShowEdgesOnly");
inline constexpr CFStringRef kKXNoiseReductionShowLumaOnly = CFSTR("NoiseReductionShowLumaOnly");

/// Reduces luma and colour noise and keeps edges: the luma mixes towards a surface blur of radius 10, held back where
/// a 5 x 5 Sobel image shows structure, and the chroma towards one of radius 20. Inputs 1 to 3 are those two blurs and
/// the edge image, which `outputImage` makes with filters of its own and keeps while input 0 and the scale factor
/// stay the same.
class KXCoreFilterNoiseReduction final : public KXCoreFilterOf<KXCoreFilterNoiseReduction> {
public:
    static const KXFilterDefinition kDefinition;

    static constexpr float kIdentity = 0;
    static constexpr float kDefaultLumaAmount = 0.2f;
    static constexpr float kDefaultColorAmount = 0.8f;
    static constexpr float kDefaultDetailAmount = 0.4f;
    static constexpr float kMinimum = 0;
    static constexpr float kMaximum = 1;

    KXCoreFilterNoiseReduction();
    ~KXCoreFilterNoiseReduction() override;

    float detailAmount() const { return paramFloat(kKXNoiseReductionDetailAmount); }
    void setDetailAmount(float amount) { setParamFloat(kKXNoiseReductionDetailAmount, amount); }
    float lumaAmount() const { return paramFloat(kKXNoiseReductionLumaAmount); }
    void setLumaAmount(float amount) { setParamFloat(kKXNoiseReductionLumaAmount, amount); }
    float colorAmount() const { return paramFloat(kKXNoiseReductionColorAmount); }
    void setColorAmount(float amount) { setParamFloat(kKXNoiseReductionColorAmount, amount); }
    bool showEdgesOnly() const { return paramBool(kKXNoiseReductionShowEdgesOnly); }
    void setShowEdgesOnly(bool show) { setParamBool(kKXNoiseReductionShowEdgesOnly, show); }
    bool showLumaOnly() const { return paramBool(kKXNoiseReductionShowLumaOnly); }
    void setShowLumaOnly(bool show) { setParamBool(kKXNoiseReductionShowLumaOnly, show); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    KXSharedPtrCpp<KXCoreFilterSobel5x5> mEdges;
    KXSharedPtrCpp<KXCoreFilterSurfaceBlur> mLumaBlur;
    KXSharedPtrCpp<KXCoreFilterSurfaceBlur> mColorBlur;
    KXSharedPtrCpp<KXCoreFilterCrop> mCrop;
    /// The scale factor that inputs 1 to 3 were made at.
    float mInputsScaleFactor = 0;
};
