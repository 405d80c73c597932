#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXRawDevelopKeys.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorEnhancer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterToneEnhancer.h"

/// A painted local adjustment: a tone item (0) and a colour item (1) over the image below it. Its mask starts black,
/// so a new adjustment changes nothing until it is painted; a new one starts one stop darker.
class KXCoreStackBundleAdjustment : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    int addBug(__KXPreviewBugModel* model, const KXCoreStackCreateMaskParams& params) override;
    /// Also rebuilds a reloaded gradient on a reset mask, so that the bundle holds one gradient.
    int reloadInfo(CFDictionaryRef info) override;
    bool operator==(const KXCoreStackBundle& other) const override;
    KXCoreStackDefaultMaskType initialMaskType() override { return kKXCoreStackDefaultMaskBlack; }

    KXCoreStackItem* toneEnhancerStackItem() const { return stackItemAtIndex(0); }
    KXCoreStackItem* colorEnhancerStackItem() const { return stackItemAtIndex(1); }

    float exposure() const { return itemParamFloat(0, kKXToneEnhancerExposure); }
    void setExposure(float value) { setItemParamFloat(0, kKXToneEnhancerExposure, value); }
    float contrast() const { return itemParamFloat(0, kKXToneEnhancerContrast); }
    void setContrast(float value) { setItemParamFloat(0, kKXToneEnhancerContrast, value); }
    float hilites() const { return itemParamFloat(0, kKXToneEnhancerHilites); }
    void setHilites(float value) { setItemParamFloat(0, kKXToneEnhancerHilites, value); }
    float shadows() const { return itemParamFloat(0, kKXToneEnhancerShadows); }
    void setShadows(float value) { setItemParamFloat(0, kKXToneEnhancerShadows, value); }
    float whites() const { return itemParamFloat(0, kKXToneEnhancerWhites); }
    void setWhites(float value) { setItemParamFloat(0, kKXToneEnhancerWhites, value); }
    float blacks() const { return itemParamFloat(0, kKXToneEnhancerBlacks); }
    void setBlacks(float value) { setItemParamFloat(0, kKXToneEnhancerBlacks, value); }
    float structure() const { return itemParamFloat(0, kKXToneEnhancerClarity); }
    void setStructure(float value) { setItemParamFloat(0, kKXToneEnhancerClarity, value); }
    float haze() const { return itemParamFloat(0, kKXDevelopDehaze); }
    void setHaze(float value) { setItemParamFloat(0, kKXDevelopDehaze, value); }
    float sharpness() const { return itemParamFloat(0, kKXDevelopSharpness); }
    void setSharpness(float value) { setItemParamFloat(0, kKXDevelopSharpness, value); }
    float saturation() const { return itemParamFloat(1, kKXColorEnhancerSaturation); }
    void setSaturation(float value) { setItemParamFloat(1, kKXColorEnhancerSaturation, value); }
    float temperature() const { return itemParamFloat(1, kKXColorEnhancerTemp); }
    void setTemperature(float value) { setItemParamFloat(1, kKXColorEnhancerTemp, value); }
    float tint() const { return itemParamFloat(1, kKXColorEnhancerTint); }
    void setTint(float value) { setItemParamFloat(1, kKXColorEnhancerTint, value); }
    /// Components are the stored fractions times 255, plus a half, truncated; alpha is 255.
    KXColor paintColor() const;
    void setPaintColor(const KXColor& color);
};
