#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

#include <array>

inline constexpr CFStringRef kKXColorEnhancerTemp = CFSTR("ColorEnhancerTemp");
inline constexpr CFStringRef kKXColorEnhancerTint = CFSTR("ColorEnhancerTint");
inline constexpr CFStringRef kKXColorEnhancerSaturation = CFSTR("ColorEnhancerSaturation");
inline constexpr CFStringRef kKXColorEnhancerVibrance = CFSTR("ColorEnhancerVibrance");
inline constexpr CFStringRef kKXColorEnhancerProtectSkin = CFSTR("ColorEnhancerProtectSkin");
inline constexpr CFStringRef kKXColorEnhancerColorIndex = CFSTR("ColorEnhancerColorIndex");
inline constexpr CFStringRef kKXColorEnhancerRange = CFSTR("ColorEnhancerRange");
inline constexpr CFStringRef kKXColorEnhancerHue = CFSTR("ColorEnhancerHue");
inline constexpr CFStringRef kKXColorEnhancerSat = CFSTR("ColorEnhancerSat");
inline constexpr CFStringRef kKXColorEnhancerBrightness = CFSTR("ColorEnhancerBrightness");
inline constexpr CFStringRef kKXColorEnhancerHilites = CFSTR("ColorEnhancerHilites");
inline constexpr CFStringRef kKXColorEnhancerShadows = CFSTR("ColorEnhancerShadows");
inline constexpr CFStringRef kKXColorEnhancerPaintOpacity = CFSTR("ColorEnhancerPaintOpacity");
inline constexpr CFStringRef kKXColorEnhancerPaintColor = CFSTR("ColorEnhancerPaintColor");
inline constexpr CFStringRef kKXColorEnhancerPaintMode = CFSTR("ColorEnhancerPaintMode");
inline constexpr CFStringRef kKXColorEnhancerHSB = CFSTR("ColorEnhancerHSB");

/// The develop panel's colour control in one filter: temperature and tint, saturation, vibrance that can spare skin,
/// hue, saturation and brightness for each of eight colours and for all of them, purity (grey shadows and
/// highlights), and a paint colour laid over the result.
///
/// The nine colour entries form one array parameter, "ColorEnhancerHSB". The per-colour keys, given to the parameter
/// calls, address the entry that the colour index selects.
class KXCoreFilterColorEnhancer final : public KXCoreFilterOf<KXCoreFilterColorEnhancer> {
public:
    static const KXFilterDefinition kDefinition;
    static constexpr int kColorCount = 9;

    KXCoreFilterColorEnhancer();

    float temp() const { return paramFloat(kKXColorEnhancerTemp); }
    void setTemp(float temp) { setParamFloat(kKXColorEnhancerTemp, temp); }
    float tint() const { return paramFloat(kKXColorEnhancerTint); }
    void setTint(float tint) { setParamFloat(kKXColorEnhancerTint, tint); }
    float saturation() const { return paramFloat(kKXColorEnhancerSaturation); }
    void setSaturation(float saturation) { setParamFloat(kKXColorEnhancerSaturation, saturation); }
    float vibrance() const { return paramFloat(kKXColorEnhancerVibrance); }
    void setVibrance(float vibrance) { setParamFloat(kKXColorEnhancerVibrance, vibrance); }
    float hilites() const { return paramFloat(kKXColorEnhancerHilites); }
    void setHilites(float hilites) { setParamFloat(kKXColorEnhancerHilites, hilites); }
    float shadows() const { return paramFloat(kKXColorEnhancerShadows); }
    void setShadows(float shadows) { setParamFloat(kKXColorEnhancerShadows, shadows); }
    float paintOpacity() const { return paramFloat(kKXColorEnhancerPaintOpacity); }
    void setPaintOpacity(float opacity) { setParamFloat(kKXColorEnhancerPaintOpacity, opacity); }
    bool protectSkin() const { return paramBool(kKXColorEnhancerProtectSkin); }
    void setProtectSkin(bool protect) { setParamBool(kKXColorEnhancerProtectSkin, protect); }
    int colorIndex() const { return paramInt(kKXColorEnhancerColorIndex); }
    void setColorIndex(int index) { setParamInt(kKXColorEnhancerColorIndex, index); }
    _KXVec3F paintColor() const { return paramKXVec3F(kKXColorEnhancerPaintColor); }
    void setPaintColor(_KXVec3F color) { setParamKXVec3F(kKXColorEnhancerPaintColor, color); }
    /// 0 for a stored mode outside 0 to 2.
    int paintMode() const;
    void setPaintMode(int mode) { setParamInt(kKXColorEnhancerPaintMode, mode); }

    // The entry that the colour index selects.
    float hue() const { return paramFloat(kKXColorEnhancerHue); }
    void setHue(float value) { setParamFloat(kKXColorEnhancerHue, value); }
    float sat() const { return paramFloat(kKXColorEnhancerSat); }
    void setSat(float value) { setParamFloat(kKXColorEnhancerSat, value); }
    float brightness() const { return paramFloat(kKXColorEnhancerBrightness); }
    void setBrightness(float value) { setParamFloat(kKXColorEnhancerBrightness, value); }
    float range() const { return paramFloat(kKXColorEnhancerRange); }
    void setRange(float value) { setParamFloat(kKXColorEnhancerRange, value); }

    // Entry `i`, from 0 to 8; others read 0 and aren't written.
    float hue(int i) const { return entryValue(i, kKXColorEnhancerHue); }
    void setHue(int i, float value) { setEntryValue(i, kKXColorEnhancerHue, value); }
    float sat(int i) const { return entryValue(i, kKXColorEnhancerSat); }
    void setSat(int i, float value) { setEntryValue(i, kKXColorEnhancerSat, value); }
    float brightness(int i) const { return entryValue(i, kKXColorEnhancerBrightness); }
    void setBrightness(int i, float value) { setEntryValue(i, kKXColorEnhancerBrightness, value); }
    float range(int i) const { return entryValue(i, kKXColorEnhancerRange); }
    void setRange(int i, float value) { setEntryValue(i, kKXColorEnhancerRange, value); }
    void fillValues(float* range, float* hue, float* sat, float* brightness) const;

    static KXBlendMode paintModeToBlendMode(int mode);
    static float paintModeToPaintOpacity(int mode);
    /// The temperature and tint that neutralise the image's cast, under their keys, in a new dictionary.
    static int createAutoColorValues(const __KXImage* image, CFMutableDictionaryPtr& values);

    void copy(const KXCoreFilter* from) override;
    int createInfo(CFMutableDictionaryPtr& info) const override;
    float paramFloat(CFStringRef key) const override;
    void setParamFloat(CFStringRef key, float value) override;
    CFTypeRef parameter(CFStringRef key) const override;
    void setParameter(CFStringRef key, CFTypeRef value) override;
    int loadInfo(CFDictionaryRef info) override;
    int resetParameters() override;
    bool isDefault() const override;

    std::string description() const override;
    std::string graphvizInfo() const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    bool isIdentity() const override;
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;

    float entryValue(int index, CFStringRef key) const;
    void setEntryValue(int index, CFStringRef key, CFValue value);
    /// The colour table with a copy of each entry, so that the copy shares nothing with it; null without a table.
    CFMutableArrayPtr createHSBCopy() const;
};
