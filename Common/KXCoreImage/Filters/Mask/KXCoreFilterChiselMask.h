#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXChiselAmount = CFSTR("Chisel Amount");
inline constexpr CFStringRef kKXChiselOut = CFSTR("Chisel Out");

/// Grows (the maximum) or shaves (the minimum) a mask's edges over a cross of a whole number of pixels each way, and
/// blends that back over the mask with the support image (the chisel brush's coverage) as weight. Outside the mask,
/// a shave sees it full and a growth sees it empty, so neither eats in from the image's edge. Its parameters aren't
/// listed; the chisel mask bundle sets both.
class KXCoreFilterChiselMask final : public KXCoreFilterOf<KXCoreFilterChiselMask> {
public:
    static const KXFilterDefinition kDefinition;

    /// The base's state; a filter of another class is refused with a log.
    void copy(const KXCoreFilter* from) override { copyBase(from); }

    KXCoreImage* baseImage() const { return inputImageAtIndex(0); }
    void setBaseImage(KXCoreImage* image) { setInputImageAtIndex(0, image); }
    KXCoreImage* supportImage() const { return inputImageAtIndex(1); }
    void setSupportImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    float chiselAmount() const { return paramFloat(kKXChiselAmount); }
    void setChiselAmount(float amount) { setParamFloat(kKXChiselAmount, amount); }
    bool isChiselOut() const { return paramBool(kKXChiselOut); }
    void setChiselOut(bool out) { setParamBool(kKXChiselOut, out); }
    /// The arm length in pixels: the whole part of the amount, at least 1 and at most the base's longer side, past
    /// which an arm reaches only the border.
    int arm() const;

    std::string description() const override;
    std::string graphvizInfo() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
