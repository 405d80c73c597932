#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

inline constexpr CFStringRef kKXBlendMasksBlendMode = CFSTR("BlendMasksBlendMode");
inline constexpr CFStringRef kKXBlendMasksMask1Opacity = CFSTR("BlendMasksMask1Opacity");
inline constexpr CFStringRef kKXBlendMasksMask2Opacity = CFSTR("BlendMasksMask2Opacity");

/// Combines two masks, each with an opacity, into one: `kKXBlendModeMaskMin` intersects them (the product of each mask
/// raised towards 1 by its opacity), `kKXBlendModeMaskMax` unites them (the screen of each mask capped at its
/// opacity), and `kKXBlendModeAdd` sums them weighted by the opacities. A mask at opacity 0 adds nothing. Outside its
/// own extent a mask reads as its operation's neutral value: 1 for the intersection, 0 otherwise. Any other operation
/// fails the render.
class KXCoreFilterBlendMasks final : public KXCoreFilterOf<KXCoreFilterBlendMasks> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterBlendMasks();

    void setInputMask1(KXCoreImage* mask) { setInputImageAtIndex(0, mask); }
    void setInputMask2(KXCoreImage* mask) { setInputImageAtIndex(1, mask); }
    KXBlendMode blendMode() const { return KXBlendMode(uint32_t(paramInt(kKXBlendMasksBlendMode))); }
    void setBlendMode(KXBlendMode mode) { setParamInt(kKXBlendMasksBlendMode, int(mode)); }
    float mask1Opacity() const { return paramFloat(kKXBlendMasksMask1Opacity); }
    void setMask1Opacity(float opacity) { setParamFloat(kKXBlendMasksMask1Opacity, opacity); }
    float mask2Opacity() const { return paramFloat(kKXBlendMasksMask2Opacity); }
    void setMask2Opacity(float opacity) { setParamFloat(kKXBlendMasksMask2Opacity, opacity); }

    /// The smallest rectangle that holds both masks.
    _KXRectF extent() const;

    std::string description() const override;
    int bindGPU(QMatrix4x4& projection, KXGPUBlend& blend) override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    _KXRectF outputExtent() const override { return extent(); }
    void setUniforms(KXFilterUniforms& uniforms) const override;
    bool knowsBlendMode() const;
};
