#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXReduceShineAmount = CFSTR("ReduceShineAmount");

/// Tones down shiny, nearly white skin: pixels whose darkest channel lies above 0.5 are pulled down along a fixed gray
/// tone curve.
class KXCoreFilterReduceShine final : public KXCoreFilterOf<KXCoreFilterReduceShine> {
public:
    static const KXFilterDefinition kDefinition;

    float amount() const { return paramFloat(kKXReduceShineAmount); }
    void setAmount(float amount) { setParamFloat(kKXReduceShineAmount, amount); }
    /// Carried for the owner; the filter's own computation doesn't read it.
    _KXVec3F skinColor() const { return mSkinColor; }
    void setSkinColor(_KXVec3F color) { mSkinColor = color; }
    /// The coefficients of 1, m, m² and m³ of the curve, and in `threshold` the darkest channel above which it acts.
    static _KXVec4F getGrayToneCurve(float& curveMin, float& threshold);

    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    bool isIdentity() const override { return !(amount() > 0); }
    void setUniforms(KXFilterUniforms& uniforms) const override;

    _KXVec3F mSkinColor {0.634584f, 0.561351f, 0.506019f};
};
