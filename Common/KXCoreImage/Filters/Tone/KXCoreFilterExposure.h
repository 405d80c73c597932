#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXExposureAmount = CFSTR("ExposureAmount");

/// Brightens or darkens an image by a number of stops, keeping its hues.
class KXCoreFilterExposure final : public KXCoreFilterOf<KXCoreFilterExposure> {
public:
    static const KXFilterDefinition kDefinition;

    float amount() const { return paramFloat(kKXExposureAmount); }
    void setAmount(float stops) { setParamFloat(kKXExposureAmount, stops); }
    /// The linear factor.
    float exposure() const { return std::exp2(amount()); }

    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    bool isIdentity() const override { return amount() == 0; }
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
