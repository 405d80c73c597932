#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

inline constexpr CFStringRef kKXBlendingOptionsOpacity = CFSTR("BlendingOptionsOpacity");
inline constexpr CFStringRef kKXBlendingOptionsOpacityScale = CFSTR("BlendingOptionsOpacityScale");
inline constexpr CFStringRef kKXBlendingOptionsBlendMode = CFSTR("BlendingOptionsBlendMode");
inline constexpr CFStringRef kKXBlendingOptionsBlendType = CFSTR("BlendingOptionsBlendType");
inline constexpr CFStringRef kKXBlendingOptionsApplyType = CFSTR("BlendingOptionsApplyType");
inline constexpr CFStringRef kKXBlendingOptionsApplyColor = CFSTR("BlendingOptionsApplyColor");
inline constexpr CFStringRef kKXBlendingOptionsApplyRange = CFSTR("BlendingOptionsApplyRange");
inline constexpr CFStringRef kKXBlendingOptionsProtectHighlights = CFSTR("BlendingOptionsProtectHighlights");
inline constexpr CFStringRef kKXBlendingOptionsProtectShadows = CFSTR("BlendingOptionsProtectShadows");
inline constexpr CFStringRef kKXBlendingOptionsProtectSkin = CFSTR("BlendingOptionsProtectSkin");
/// Spelt so in every archive.
inline constexpr CFStringRef kKXBlendingOptionsExtent = CFSTR("BlendingOPtionsExtent");

/// Lays an adjusted layer (input 0) over the image it was made from (input 1) with a blend mode and an opacity, through
/// an optional mask (input 2), after narrowing the mask by what the image below shows: a tonal range, a family of
/// colours, skin or one colour, with highlights, shadows and skin protected.
class KXCoreFilterBlendingOptions final : public KXCoreFilterOf<KXCoreFilterBlendingOptions> {
public:
    /// What the selection keeps, judged on the image below.
    enum ApplyType : int {
        kApplyAll = 0,
        kApplyHighlights = 1,
        kApplyMidtones = 2,
        kApplyShadows = 3,
        kApplyReds = 4,
        kApplyGreens = 5,
        kApplyBlues = 6,
        kApplyMagentas = 7,
        kApplyCyans = 8,
        kApplyYellows = 9,
        kApplySkin = 10,
        kApplySaturated = 11,
        kApplyNeutral = 12,
        kApplyColor = 13,
    };

    static const KXFilterDefinition kDefinition;

    KXCoreFilterBlendingOptions();

    void setBelowImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    void setMaskImage(KXCoreImage* image) { setInputImageAtIndex(2, image); }

    float opacity() const { return paramFloat(kKXBlendingOptionsOpacity); }
    void setOpacity(float opacity) { setParamFloat(kKXBlendingOptionsOpacity, opacity); }
    /// 1 while unset.
    float opacityScale() const { return param<float>(kKXBlendingOptionsOpacityScale, 1); }
    void setOpacityScale(float scale) { setParamFloat(kKXBlendingOptionsOpacityScale, scale); }
    /// The mode parameter, or without one that of the blend type. A type outside the table gives Normal.
    KXBlendMode blendMode() const;
    void setBlendMode(KXBlendMode mode) { setParamInt(kKXBlendingOptionsBlendMode, int(mode)); }
    int blendType() const { return paramInt(kKXBlendingOptionsBlendType); }
    void setBlendType(int type) { setParamInt(kKXBlendingOptionsBlendType, type); }
    int applyType() const { return paramInt(kKXBlendingOptionsApplyType); }
    void setApplyType(int type) { setParamInt(kKXBlendingOptionsApplyType, type); }
    _KXVec3F applyColor() const { return paramKXVec3F(kKXBlendingOptionsApplyColor); }
    void setApplyColor(_KXVec3F color) { setParamKXVec3F(kKXBlendingOptionsApplyColor, color); }
    float applyRange() const { return paramFloat(kKXBlendingOptionsApplyRange); }
    void setApplyRange(float range) { setParamFloat(kKXBlendingOptionsApplyRange, range); }
    /// In levels of 255.
    float protectHilites() const { return paramFloat(kKXBlendingOptionsProtectHighlights); }
    void setProtectHilites(float levels) { setParamFloat(kKXBlendingOptionsProtectHighlights, levels); }
    float protectShadows() const { return paramFloat(kKXBlendingOptionsProtectShadows); }
    void setProtectShadows(float levels) { setParamFloat(kKXBlendingOptionsProtectShadows, levels); }
    float protectSkin() const { return paramFloat(kKXBlendingOptionsProtectSkin); }
    void setProtectSkin(float amount) { setParamFloat(kKXBlendingOptionsProtectSkin, amount); }
    /// The infinite rectangle, as at first, stands for input 0's extent.
    _KXRectF extent() const { return paramKXRectF(kKXBlendingOptionsExtent); }
    void setExtent(_KXRectF extent) { setParamKXRectF(kKXBlendingOptionsExtent, extent); }

    /// Has the mask read white outside its pixels instead of transparent black.
    void setRasterizingMask(bool rasterizing) { mRasterizingMask = rasterizing; }
    void setHasCustomBorderColor(bool has) { mHasCustomBorderColor = has; }
    void setCustomBorderColor(_KXVec4F color) { mCustomBorderColor = color; }

    /// The program of a mode, or null for a mode that only the CPU draws.
    static KXGPUSpirvCode* programForMode(KXBlendMode mode);

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;
    std::string name() const override;
    std::string description() const override;
    /// An archive without an extent gets the infinite one.
    int loadInfo(CFDictionaryRef info) override;
    bool hasGPUPath() const override { return fragmentKernel() != nullptr; }
    int inputImageCountForRender(KXGPUDeviceType engine) const override;
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

protected:
    /// Fuzziness and range of the apply range.
    std::pair<float, float> getFuzzinessAndRange() const;
    /// The band of luma that the protections leave: (low start, low full, high full, high end).
    _KXVec4F getLuminosityRange() const;
    /// The amount and the tolerance of the skin protection.
    std::pair<float, float> getProtectFleshColorsAmountAndTolerance() const;
    /// The effects library's colour code of the apply type.
    int getKXEffectsSelectColors() const;

private:
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// Whether anything narrows the mask.
    bool selects() const;

    bool mRasterizingMask = false;
    bool mHasCustomBorderColor = false;
    _KXVec4F mCustomBorderColor;
};
