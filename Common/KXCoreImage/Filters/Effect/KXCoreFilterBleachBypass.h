#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Detail/KXCoreFilterDetail.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterDesaturate.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSplitTone.h"

inline constexpr CFStringRef kKXBleachBypassAmount = CFSTR("BleachBypassAmount");
inline constexpr CFStringRef kKXBleachBypassBrightness = CFSTR("BleachBypassBrightness");
inline constexpr CFStringRef kKXBleachBypassContrast = CFSTR("BleachBypassContrast");
inline constexpr CFStringRef kKXBleachBypassDetail = CFSTR("BleachBypassDetail");
inline constexpr CFStringRef kKXBleachBypassSaturation = CFSTR("BleachBypassSaturation");
inline constexpr CFStringRef kKXBleachBypassTintColor = CFSTR("BleachBypassTintColor");
inline constexpr CFStringRef kKXBleachBypassTintAmount = CFSTR("BleachBypassTintAmount");

/// High contrast and muted colour: detail, its own pass of contrast, brightness and saturation, a desaturated copy
/// laid over in hard light, and a one-colour tint, each only when its parameter acts. The three chained filters are
/// the bleach bypass's own: each is made on the first output that needs it, reused by later ones and never shared with
/// copies. Each gets the output's scale factor, so that a preview matches the export.
class KXCoreFilterBleachBypass final : public KXCoreFilterOf<KXCoreFilterBleachBypass> {
public:
    static const KXFilterDefinition kDefinition;

    float amount() const { return paramFloat(kKXBleachBypassAmount); }
    void setAmount(float value) { setParamFloat(kKXBleachBypassAmount, value); }
    float brightness() const { return paramFloat(kKXBleachBypassBrightness); }
    void setBrightness(float value) { setParamFloat(kKXBleachBypassBrightness, value); }
    float contrast() const { return paramFloat(kKXBleachBypassContrast); }
    void setContrast(float value) { setParamFloat(kKXBleachBypassContrast, value); }
    float detail() const { return paramFloat(kKXBleachBypassDetail); }
    void setDetail(float value) { setParamFloat(kKXBleachBypassDetail, value); }
    float saturation() const { return paramFloat(kKXBleachBypassSaturation); }
    void setSaturation(float value) { setParamFloat(kKXBleachBypassSaturation, value); }
    float tintAmount() const { return paramFloat(kKXBleachBypassTintAmount); }
    void setTintAmount(float value) { setParamFloat(kKXBleachBypassTintAmount, value); }
    _KXVec3F tintColor() const { return paramKXVec3F(kKXBleachBypassTintColor); }
    void setTintColor(_KXVec3F color) { setParamKXVec3F(kKXBleachBypassTintColor, color); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    KXSharedPtrCpp<KXCoreFilterDetail> mDetail;
    KXSharedPtrCpp<KXCoreFilterDesaturate> mDesaturate;
    KXSharedPtrCpp<KXCoreFilterSplitTone> mTint;

    void setUniforms(KXFilterUniforms& uniforms) const override;
};
