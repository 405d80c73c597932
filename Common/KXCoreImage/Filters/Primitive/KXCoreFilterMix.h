#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXMixAmount = CFSTR("MixAmountKey");

/// Cross-fades from input 0 to input 1 by the mix value, in all four channels and without clamping. A custom sampler
/// border colour is what the inputs read outside their pixels.
class KXCoreFilterMix final : public KXCoreFilterOf<KXCoreFilterMix> {
public:
    static const KXFilterDefinition kDefinition;

    void setInputImage0(KXCoreImage* image) { setInputImageAtIndex(0, image); }
    void setInputImage1(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    float mixValue() const { return paramFloat(kKXMixAmount); }
    void setMixValue(float value) { setParamFloat(kKXMixAmount, value); }

    std::string graphvizInfo() const override { return KXUtilsFormat("Mix Value: %f\n", mixValue()); }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
