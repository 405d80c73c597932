#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class KXCoreFilterGaussianBlurGray;

inline constexpr CFStringRef kKXClarityAmount = CFSTR("ClarityAmount");

/// Raises mid-scale local contrast: the luma is laid, with the overlay rule, under its own high pass over a grey
/// Gaussian of 2 % of the shorter side, scaled by the amount. Chroma stays. Input 1 is that blur, which `outputImage`
/// makes with a blur of the filter's own.
class KXCoreFilterClarity final : public KXCoreFilterOf<KXCoreFilterClarity> {
public:
    static const KXFilterDefinition kDefinition;

    static constexpr float kDefaultAmount = 1;
    static constexpr float kMinimumAmount = 0;
    static constexpr float kMaximumAmount = 1;

    KXCoreFilterClarity();
    ~KXCoreFilterClarity() override;

    float amount() const { return paramFloat(kKXClarityAmount); }
    void setAmount(float amount) { setParamFloat(kKXClarityAmount, amount); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    KXSharedPtrCpp<KXCoreFilterGaussianBlurGray> mBlur;
};
