#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXWindowBlack = CFSTR("WindowBlack");
inline constexpr CFStringRef kKXWindowWhite = CFSTR("WindowWhite");

/// Keeps each channel's values between a black and a white level, fades them out within 0.1 beyond, and zeroes the
/// rest. On a grey mask it selects a tonal range with soft edges. Mask graphs make it by its constructor.
class KXCoreFilterWindow final : public KXCoreFilterOf<KXCoreFilterWindow> {
public:
    static const KXFilterDefinition kDefinition;

    float black() const { return paramFloat(kKXWindowBlack); }
    void setBlack(float level) { setParamFloat(kKXWindowBlack, level); }
    float white() const { return paramFloat(kKXWindowWhite); }
    void setWhite(float level) { setParamFloat(kKXWindowWhite, level); }

    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    /// One band: the curve's table is made once for the whole rectangle, whose rows the effect shares out itself.
    int maxCPUThreads() const override { return 1; }

private:
    bool isIdentity() const override { return white() == 1 && black() == 0; }
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
