#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

#include <array>

class KXCoreFilterBilinearScaleTransform;
class KXCoreFilterClarityProgressiveBlur;

inline constexpr CFStringRef kKXClarityProgressiveSmall = CFSTR("ClarityProgressiveSmall");
inline constexpr CFStringRef kKXClarityProgressiveMedium = CFSTR("ClarityProgressiveMedium");
inline constexpr CFStringRef kKXClarityProgressiveLarge = CFSTR("ClarityProgressiveLarge");
inline constexpr CFStringRef kKXClarityProgressiveRenderQuality = CFSTR("ClarityProgressiveRenderQuality");

/// Raises or lowers local contrast at three scales at once, each with a signed amount: three edge-aware blurs of the
/// luma, on a copy reduced by the render quality, fill the channels of one image of blur maps, input 1, and each
/// pixel's luma moves away from or towards them. The scale and blur filters are its own, made on first use.
class KXCoreFilterClarityProgressive : public KXCoreFilterOf<KXCoreFilterClarityProgressive> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterClarityProgressive();
    ~KXCoreFilterClarityProgressive() override;

    float ssmall() const { return paramFloat(kKXClarityProgressiveSmall); }
    void setSsmall(float amount) { setParamFloat(kKXClarityProgressiveSmall, amount); }
    float medium() const { return paramFloat(kKXClarityProgressiveMedium); }
    void setMedium(float amount) { setParamFloat(kKXClarityProgressiveMedium, amount); }
    float large() const { return paramFloat(kKXClarityProgressiveLarge); }
    void setLarge(float amount) { setParamFloat(kKXClarityProgressiveLarge, amount); }
    float renderQuality() const { return paramFloat(kKXClarityProgressiveRenderQuality); }
    void setRenderQuality(float quality) { setParamFloat(kKXClarityProgressiveRenderQuality, quality); }
    bool twoPass() const { return mTwoPass; }

    /// Lowering contrast acts at half the strength, raising it at one and a half.
    static float scaleAmount(float amount) { return amount < 0 ? 0.5f * amount : 1.5f * amount; }

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    KXCoreImageDesc outputImageDesc() const override;

protected:
    bool mTwoPass = false;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    KXSharedPtrCpp<KXCoreFilterBilinearScaleTransform> mScaleDown;
    KXSharedPtrCpp<KXCoreFilterBilinearScaleTransform> mScaleDownAgain;
    KXSharedPtrCpp<KXCoreFilterBilinearScaleTransform> mScaleUp;
    std::array<KXSharedPtrCpp<KXCoreFilterClarityProgressiveBlur>, 3> mBlurs;
};

/// The progressive clarity with blurs in two separable passes.
class KXCoreFilterClarityProgressive2Pass final : public KXCoreFilterClarityProgressive {
public:
    KXCoreFilterClarityProgressive2Pass() { mTwoPass = true; }
};
