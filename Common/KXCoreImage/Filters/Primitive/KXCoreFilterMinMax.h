#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

inline constexpr CFStringRef kKXMinMaxBlendMode = CFSTR("MinMaxBlendMode");

/// The minimum or the maximum of two masks, sample by sample, over the union of their extents. Outside a mask the
/// other one's values pass: there it reads white for the minimum and transparent black for the maximum.
class KXCoreFilterMinMax final : public KXCoreFilterOf<KXCoreFilterMinMax> {
public:
    static const KXFilterDefinition kDefinition;

    void setInputImage1(KXCoreImage* image) { setInputImageAtIndex(0, image); }
    void setInputImage2(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    _KXRectF extent() const { return KXRectFSupersect(inputExtent(0), inputExtent(1)); }

    void enableMinMode() { setParamInt(kKXMinMaxBlendMode, int(kKXBlendModeMaskMin)); }
    void enableMaxMode() { setParamInt(kKXMinMaxBlendMode, int(kKXBlendModeMaskMax)); }
    bool isMinModeEnabled() const { return uint32_t(paramInt(kKXMinMaxBlendMode)) == kKXBlendModeMaskMin; }
    bool isMaxModeEnabled() const { return uint32_t(paramInt(kKXMinMaxBlendMode)) == kKXBlendModeMaskMax; }

    std::string description() const override;
    std::string graphvizInfo() const override { return isMinModeEnabled() ? "mode: MIN\n" : "mode: MAX\n"; }
    int bindGPU(QMatrix4x4& projection, KXGPUBlend& blend) override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    _KXRectF outputExtent() const override { return extent(); }
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
