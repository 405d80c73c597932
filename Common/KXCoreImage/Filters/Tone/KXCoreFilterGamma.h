#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXGammaAmount = CFSTR("GammaAmount");

/// Raises every colour channel to a power: the gamma is the exponent itself, so a new filter's 1/2.2 brightens.
class KXCoreFilterGamma final : public KXCoreFilterOf<KXCoreFilterGamma> {
public:
    static const KXFilterDefinition kDefinition;

    float gamma() const { return paramFloat(kKXGammaAmount); }
    void setGamma(float gamma) { setParamFloat(kKXGammaAmount, gamma); }

    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    bool isIdentity() const override { return KXFloatsEqual(gamma(), 1, 0.05f); }
};

/// Replaces every colour channel c by 1 - c, and keeps alpha.
class KXCoreFilterInvert final : public KXCoreFilterOf<KXCoreFilterInvert> {
public:
    static const KXFilterDefinition kDefinition;

    /// The base's copy; one from a filter of another class is logged and keeps what the base took over.
    void copy(const KXCoreFilter* from) override { copyBase(from); }
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
};
