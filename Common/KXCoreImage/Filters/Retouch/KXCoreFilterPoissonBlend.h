#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXPoissonBlendIterations = CFSTR("PoissonBlendIterations");
inline constexpr CFStringRef kKXPoissonBlendGain = CFSTR("PoissonBlendGain");
inline constexpr CFStringRef kKXPoissonBlendPhase = CFSTR("PoissonBlendPhase");
inline constexpr CFStringRef kKXPoissonBlendBleedEnabled = CFSTR("PoissonBlendBleedEnabled");

/// Merges a layer (input 1) into a base (input 0) inside a mask (input 2, first channel) by repeated local averaging
/// on the GPU: each pass replaces every masked pixel by the 7 × 7 mean of a mix of base and layer, the layer weighed
/// by the phase; unmasked pixels pass through. The passes are chained image nodes, each reading the previous one as
/// its base. Taps beyond an input's texture read its nearest edge texel. There is no CPU path.
class KXCoreFilterPoissonBlend final : public KXCoreFilterOf<KXCoreFilterPoissonBlend> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreImage* baseImage() const { return inputImageAtIndex(0); }
    void setBaseImage(KXCoreImage* image) { setInputImageAtIndex(0, image); }
    KXCoreImage* layerImage() const { return inputImageAtIndex(1); }
    void setLayerImage(KXCoreImage* image) { setInputImageAtIndex(1, image); }
    KXCoreImage* maskImage() const { return inputImageAtIndex(2); }
    void setMaskImage(KXCoreImage* image) { setInputImageAtIndex(2, image); }

    int iterations() const { return paramInt(kKXPoissonBlendIterations); }
    void setIterations(int count) { setParamInt(kKXPoissonBlendIterations, count); }
    /// Read by the kernel; it takes no part in the result.
    float gain() const { return paramFloat(kKXPoissonBlendGain); }
    void setGain(float gain) { setParamFloat(kKXPoissonBlendGain, gain); }
    float phase() const { return paramFloat(kKXPoissonBlendPhase); }
    void setPhase(float phase) { setParamFloat(kKXPoissonBlendPhase, phase); }
    bool bleedEnabled() const { return paramBool(kKXPoissonBlendBleedEnabled); }
    void setBleedEnabled(bool enabled) { setParamBool(kKXPoissonBlendBleedEnabled, enabled); }

    /// A chain of `iterations` passes (at least one); the filter's own input 0 and parameters stay as they were.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
