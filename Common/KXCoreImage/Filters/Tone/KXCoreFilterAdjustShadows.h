#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXAdjustShadowsContrast = CFSTR("AdjustShadowsContrast");
inline constexpr CFStringRef kKXAdjustShadowsTonalWidth = CFSTR("AdjustShadowsTonalWidth");

/// Lightens or darkens the dark tones only: a pixel whose largest channel is below the tonal width is multiplied by a
/// factor that falls smoothly from its value at black to exactly 1, with zero slope, at the tonal width.
class KXCoreFilterAdjustShadows final : public KXCoreFilterOf<KXCoreFilterAdjustShadows> {
public:
    static const KXFilterDefinition kDefinition;

    float contrast() const { return paramFloat(kKXAdjustShadowsContrast); }
    void setContrast(float contrast) { setParamFloat(kKXAdjustShadowsContrast, contrast); }
    float tonalWidth() const { return paramFloat(kKXAdjustShadowsTonalWidth); }
    void setTonalWidth(float width) { setParamFloat(kKXAdjustShadowsTonalWidth, width); }

    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    bool isIdentity() const override { return contrast() == 0 || tonalWidth() == 0; }
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
