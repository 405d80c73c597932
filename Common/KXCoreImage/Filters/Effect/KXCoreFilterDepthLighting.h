#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterGaussianBlur.h"

inline constexpr CFStringRef kKXDepthLightingTransition = CFSTR("DepthLightingTransition");
inline constexpr CFStringRef kKXDepthLightingDepthAdjustment = CFSTR("DepthLightingDepthAdjustment");
inline constexpr CFStringRef kKXDepthLightingNearBrightness = CFSTR("DepthLightingNearBrightness");
inline constexpr CFStringRef kKXDepthLightingFarBrightness = CFSTR("DepthLightingFarBrightness");
inline constexpr CFStringRef kKXDepthLightingNearTemp = CFSTR("DepthLightingNearTemp");
inline constexpr CFStringRef kKXDepthLightingFarTemp = CFSTR("DepthLightingFarTemp");

/// Relights a photo by distance: a depth mask (1 near, 0 far), softened by the transition and bent by the depth
/// adjustment, mixes a near and a far brightness and warmth. Visualizing shows the bent depth in grey instead. The
/// mask that the owner sets is kept apart from the blurred one that each output draws with, so outputs never blur a
/// blur.
class KXCoreFilterDepthLighting final : public KXCoreFilterOf<KXCoreFilterDepthLighting> {
public:
    static const KXFilterDefinition kDefinition;

    explicit KXCoreFilterDepthLighting(float cpuScale = 1);
    KXSharedPtrCpp<KXCoreFilter> makeCopy() const override;

    float nearBrightness() const { return paramFloat(kKXDepthLightingNearBrightness); }
    void setNearBrightness(float value) { setParamFloat(kKXDepthLightingNearBrightness, value); }
    float farBrightness() const { return paramFloat(kKXDepthLightingFarBrightness); }
    void setFarBrightness(float value) { setParamFloat(kKXDepthLightingFarBrightness, value); }
    float nearTemp() const { return paramFloat(kKXDepthLightingNearTemp); }
    void setNearTemp(float value) { setParamFloat(kKXDepthLightingNearTemp, value); }
    float farTemp() const { return paramFloat(kKXDepthLightingFarTemp); }
    void setFarTemp(float value) { setParamFloat(kKXDepthLightingFarTemp, value); }
    float depthAdjustment() const { return paramFloat(kKXDepthLightingDepthAdjustment); }
    void setDepthAdjustment(float value) { setParamFloat(kKXDepthLightingDepthAdjustment, value); }
    float transition() const { return paramFloat(kKXDepthLightingTransition); }
    void setTransition(float value) { setParamFloat(kKXDepthLightingTransition, value); }
    bool visualizeDepth() const { return mVisualizeDepth; }
    void setVisualizeDepth(bool visualize) { mVisualizeDepth = visualize; }
    void setDepthMaskImage(KXCoreImage* mask);
    float cpuScale() const override { return mCpuScale; }

    /// The exponent of the depth: 1 at an adjustment of 0, about 0.23 at 1 and 13.5 at -1.
    float adjustedDepthAdjustmentValue() const;

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    KXCoreImageDesc outputImageDesc() const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    float mCpuScale;
    bool mVisualizeDepth = false;
    KXSharedPtrCpp<KXCoreFilterGaussianBlur>
        mBlur; ///< Made on the first output, kept for the filter's life, not copied.
};
