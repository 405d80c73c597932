#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class KXCoreFilterBoxBlur;

inline constexpr CFStringRef kKXSharpenHighPassRadius = CFSTR("SharpenHighPassRadius");
inline constexpr CFStringRef kKXSharpenHighPassAmount = CFSTR("SharpenHighPassAmount");

/// Sharpens by laying the image's high pass, the image less its box blur plus one half, over the image with the
/// overlay rule, mixed in by the amount. Input 1 is the box blur, which `outputImage` makes with a blur of its own.
class KXCoreFilterSharpenHighPass final : public KXCoreFilterOf<KXCoreFilterSharpenHighPass> {
public:
    static const KXFilterDefinition kDefinition;

    static constexpr float kDefaultAmount = 0.5f;
    static constexpr int kDefaultRadius = 30;
    static constexpr int kMaximumRadius = 100;

    KXCoreFilterSharpenHighPass();
    ~KXCoreFilterSharpenHighPass() override;

    int radius() const { return paramInt(kKXSharpenHighPassRadius); }
    void setRadius(int radius) { setParamInt(kKXSharpenHighPassRadius, radius); }
    float amount() const { return paramFloat(kKXSharpenHighPassAmount); }
    void setAmount(float amount) { setParamFloat(kKXSharpenHighPassAmount, amount); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    _KXRectF outputExtent() const override { return KXRectFIntersect(inputExtent(0), inputExtent(1)); }

    KXSharedPtrCpp<KXCoreFilterBoxBlur> mBlur;
};
