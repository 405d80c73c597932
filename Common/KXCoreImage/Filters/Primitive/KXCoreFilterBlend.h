#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

inline constexpr CFStringRef kKXBlendFilterMode = CFSTR("BlendFilterMode");
inline constexpr CFStringRef kKXBlendFilterAmount = CFSTR("BlendFilterAmount");

/// Lays an above image (input 0) over a below image (input 1) with a blend mode and an amount, the above image's
/// opacity, through an optional mask (input 2, its first channel). The output covers both images.
class KXCoreFilterBlend final : public KXCoreFilterOf<KXCoreFilterBlend> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterBlend();

    void setInputAboveImage(KXCoreImage* image) { setInputImageAtIndex(0, image); }
    void setInputBelowImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    void setMaskImage(KXCoreImage* image) { setInputImageAtIndex(2, image); }

    KXBlendMode blendMode() const { return KXBlendMode(uint32_t(paramInt(kKXBlendFilterMode))); }
    void setBlendMode(KXBlendMode mode) { setParamInt(kKXBlendFilterMode, int(mode)); }
    float amount() const { return paramFloat(kKXBlendFilterAmount); }
    void setAmount(float amount) { setParamFloat(kKXBlendFilterAmount, amount); }

    /// Makes the output as large as the below image.
    void setCropToBelow(bool crop) { mCropToBelow = crop; }
    /// Has the inputs read `color` outside their pixels, in place of transparent black.
    void setHasCustomBorderColor(bool has) { mHasCustomBorderColor = has; }
    void setCustomBorderColor(_KXVec4F color) { mCustomBorderColor = color; }

    /// Writes the mode's name, such as "kKXBlendModeMultiply", into a buffer of at least 32 bytes. A code without a
    /// name gives "<UNKNOWN = 'abcd'>", or its number when a byte of it is zero.
    static void KXBlendModeToUTF8(KXBlendMode mode, char* buffer);
    /// The mode's program, or null for a mode without one. The same program serves a mode and its reversal.
    static KXGPUSpirvCode* programForMode(KXBlendMode mode);

    void copy(const KXCoreFilter* from) override;
    std::string name() const override;
    std::string description() const override;

    /// Modes without a program render on the CPU.
    bool hasGPUPath() const override { return fragmentKernel() != nullptr; }
    /// Always three, with the above image in place of a missing mask.
    int inputImageCountForRender(KXGPUDeviceType engine) const override;
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    _KXRectF outputExtent() const override;
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;

    KXBlendMode normalBlendMode() const { return KXEffectsGetNormalBlendMode(blendMode()); }
    bool isReverseBlendMode() const { return normalBlendMode() != blendMode(); }
    _KXVec4F borderColor() const { return mHasCustomBorderColor ? mCustomBorderColor : _KXVec4F {}; }

    bool mCropToBelow = false;
    bool mHasCustomBorderColor = false;
    _KXVec4F mCustomBorderColor;
};
