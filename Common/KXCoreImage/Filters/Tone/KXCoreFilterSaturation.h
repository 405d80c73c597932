/*
 * Declares two filters that each keep a single amount in the parameter store under a key of their
 * own, with no field beside it. Accessors, description and CPU path all read that stored value,
 * and isIdentity tells when it has no effect.
 */
#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXSaturationAmount = CFSTR("SaturationAmount");
inline constexpr CFStringRef kKXVibranceAmount = CFSTR("VibranceAmount");

/// Scales every pixel's saturation evenly, keeping its largest channel.
class KXCoreFilterSaturation final : public KXCoreFilterOf<KXCoreFilterSaturation> {
public:
    static const KXFilterDefinition kDefinition;

    float amount() const { return paramFloat(kKXSaturationAmount); }
    void setAmount(float amount) { setParamFloat(kKXSaturationAmount, amount); }

    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    // An exact test: even an amount of 0.001 counts as a change.
    bool isIdentity() const override { return amount() == 0; }
};

/// Raises or lowers saturation mostly in weak colours, keeping each pixel's channel sum.
class KXCoreFilterVibrance final : public KXCoreFilterOf<KXCoreFilterVibrance> {
public:
    static const KXFilterDefinition kDefinition;

    float amount() const { return paramFloat(kKXVibranceAmount); }
    void setAmount(float amount) { setParamFloat(kKXVibranceAmount, amount); }

    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    // Looser than the saturation filter's test: amounts within about 0.01 of zero count as none,
    // so 0.005 is treated as identity.
    bool isIdentity() const override { return KXFloatsEqual(amount(), 0, 0.01f); }
};
