/*
 * Declares the adjustment's parameter keys, the typed accessors over them and the helper filters
 * that outputImage() runs. The settings live in the parameter store of the base class, and the
 * members hold nothing but helpers.
 */
#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

// Forward declarations are enough for the pointers below, and they keep the helpers' headers out
// of this one.
class KXCoreFilterCompression;
class KXCoreFilterDetail;
class KXCoreFilterGlow;

// A getter, its setter and the entry in kDefinition must use the same key to reach the same value.
inline constexpr CFStringRef kKXAdjustmentLayerBrightness = CFSTR("AdjustmentLayerBrightness");
inline constexpr CFStringRef kKXAdjustmentLayerContrast = CFSTR("AdjustmentLayerContrast");
inline constexpr CFStringRef kKXAdjustmentLayerCompression = CFSTR("AdjustmentLayerCompression");
inline constexpr CFStringRef kKXAdjustmentLayerDetail = CFSTR("AdjustmentLayerDetail");
inline constexpr CFStringRef kKXAdjustmentLayerWarmth = CFSTR("AdjustmentLayerWarmth");
inline constexpr CFStringRef kKXAdjustmentLayerVibrance = CFSTR("AdjustmentLayerVibrance");
inline constexpr CFStringRef kKXAdjustmentLayerGlowAmount = CFSTR("AdjustmentLayerGlowAmount");
inline constexpr CFStringRef kKXAdjustmentLayerGlowType = CFSTR("AdjustmentLayerGlowType");

/// A compact all-in-one adjustment: detail and tonal compression, then contrast, brightness, warmth and vibrance in
/// one kernel, then a glow in one of seven modes. A new one brightens. The helper filters are its own.
class KXCoreFilterAdjustmentLayer final : public KXCoreFilterOf<KXCoreFilterAdjustmentLayer> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterAdjustmentLayer();
    ~KXCoreFilterAdjustmentLayer() override;

    // Starts at 0.7; 0 is the value that leaves brightness out.
    float brightness() const { return paramFloat(kKXAdjustmentLayerBrightness); }
    void setBrightness(float value) { setParamFloat(kKXAdjustmentLayerBrightness, value); }
    float contrast() const { return paramFloat(kKXAdjustmentLayerContrast); }
    void setContrast(float value) { setParamFloat(kKXAdjustmentLayerContrast, value); }
    float compression() const { return paramFloat(kKXAdjustmentLayerCompression); }
    void setCompression(float value) { setParamFloat(kKXAdjustmentLayerCompression, value); }
    float detail() const { return paramFloat(kKXAdjustmentLayerDetail); }
    void setDetail(float value) { setParamFloat(kKXAdjustmentLayerDetail, value); }
    float warmth() const { return paramFloat(kKXAdjustmentLayerWarmth); }
    void setWarmth(float value) { setParamFloat(kKXAdjustmentLayerWarmth, value); }
    float vibrance() const { return paramFloat(kKXAdjustmentLayerVibrance); }
    void setVibrance(float value) { setParamFloat(kKXAdjustmentLayerVibrance, value); }
    float glowAmount() const { return paramFloat(kKXAdjustmentLayerGlowAmount); }
    void setGlowAmount(float value) { setParamFloat(kKXAdjustmentLayerGlowAmount, value); }
    // From 0 to 6: lighten, darken, screen, overlay, reversed overlay, soft light, reversed soft
    // light. outputImage() treats a value outside that range as 0.
    int glowType() const { return paramInt(kKXAdjustmentLayerGlowType); }
    void setGlowType(int type) { setParamInt(kKXAdjustmentLayerGlowType, type); }

    // May replace this filter's input image with an intermediate one, so set the input again
    // before the next call. Returns null when there is no input.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    // Applies brightness, contrast, warmth and vibrance; the other controls have no effect here.
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    // Helpers for the steps that the kernel doesn't do. They are members, so they outlive a single
    // outputImage() call.
    KXSharedPtrCpp<KXCoreFilterCompression> mCompression;
    KXSharedPtrCpp<KXCoreFilterDetail> mDetail;
    KXSharedPtrCpp<KXCoreFilterGlow> mGlow;
};
