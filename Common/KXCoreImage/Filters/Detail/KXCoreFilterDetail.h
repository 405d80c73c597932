#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class KXCoreFilterGaussianBlur;
class KXCoreFilterSurfaceBlur2PassGray;

inline constexpr CFStringRef kKXDetailAmount = CFSTR("DetailAmount");

/// Strengthens fine detail with a positive amount and softens it with a negative one: the pixel moves away from, or
/// towards, itself with its luma replaced by a smoothed one, a two-pass grey surface blur under a light Gaussian.
/// Input 1 is that smoothed grey image, which `outputImage` makes with blurs of the filter's own.
class KXCoreFilterDetail final : public KXCoreFilterOf<KXCoreFilterDetail> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterDetail();
    ~KXCoreFilterDetail() override;

    float amount() const { return paramFloat(kKXDetailAmount); }
    void setAmount(float amount) { setParamFloat(kKXDetailAmount, amount); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    _KXRectF outputExtent() const override { return KXRectFIntersect(inputExtent(0), inputExtent(1)); }

    KXSharedPtrCpp<KXCoreFilterSurfaceBlur2PassGray> mSurfaceBlur;
    KXSharedPtrCpp<KXCoreFilterGaussianBlur> mBlur;
};
