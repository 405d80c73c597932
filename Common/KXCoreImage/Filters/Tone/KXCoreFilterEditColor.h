#pragma once

#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorLookupBase.h"

struct KRColorShift;

inline constexpr CFStringRef kKXEditColorSmoothness = CFSTR("EditColorSmoothness");
inline constexpr CFStringRef kKXEditColorHueShift = CFSTR("EditColorHueShift");
inline constexpr CFStringRef kKXEditColorSaturationShift = CFSTR("EditColorSaturationShift");
inline constexpr CFStringRef kKXEditColorLightnessShift = CFSTR("EditColorLightnessShift");
inline constexpr CFStringRef kKXEditColorSelectedRgbPoint = CFSTR("EditColorSelectedRgbPoint");
inline constexpr CFStringRef kKXEditColorRgbPointCount = CFSTR("EditColorRgbPointCount");
inline constexpr CFStringRef kKXEditColorHueSelectedCenter = CFSTR("EditColorHueSelectedCenter");
inline constexpr CFStringRef kKXEditColorHueSelectedMax = CFSTR("EditColorHueSelectedMax");
inline constexpr CFStringRef kKXEditColorHueSelectedMin = CFSTR("EditColorHueSelectedMin");
inline constexpr CFStringRef kKXEditColorSaturationMin = CFSTR("EditColorSaturationMin");
inline constexpr CFStringRef kKXEditColorSaturationMax = CFSTR("EditColorSaturationMax");
inline constexpr CFStringRef kKXEditColorStyle = CFSTR("EditColorStyle");

/// Shifts the hue, saturation and lightness of one range of colours: a picked colour and the hue angles around it
/// (in degrees, the lower one given as an angle of its own) select them. The shift is applied to the colour engine's
/// default table, anew for every output image.
class KXCoreFilterEditColor final : public KXCoreFilterOf<KXCoreFilterEditColor, KXCoreFilterColorLookupBase> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterEditColor();

    float smoothness() const { return paramFloat(kKXEditColorSmoothness); }
    void setSmoothness(float value) { setParamFloat(kKXEditColorSmoothness, value); }
    float hueShift() const { return paramFloat(kKXEditColorHueShift); }
    void setHueShift(float value) { setParamFloat(kKXEditColorHueShift, value); }
    float saturationShift() const { return paramFloat(kKXEditColorSaturationShift); }
    void setSaturationShift(float value) { setParamFloat(kKXEditColorSaturationShift, value); }
    float lightnessShift() const { return paramFloat(kKXEditColorLightnessShift); }
    void setLightnessShift(float value) { setParamFloat(kKXEditColorLightnessShift, value); }
    float hueSelectedCenter() const { return paramFloat(kKXEditColorHueSelectedCenter); }
    void setHueSelectedCenter(float degrees) { setParamFloat(kKXEditColorHueSelectedCenter, degrees); }
    float hueSelectedMax() const { return paramFloat(kKXEditColorHueSelectedMax); }
    void setHueSelectedMax(float degrees) { setParamFloat(kKXEditColorHueSelectedMax, degrees); }
    float hueSelectedMin() const { return paramFloat(kKXEditColorHueSelectedMin); }
    void setHueSelectedMin(float degrees) { setParamFloat(kKXEditColorHueSelectedMin, degrees); }
    float saturationMin() const { return paramFloat(kKXEditColorSaturationMin); }
    void setSaturationMin(float value) { setParamFloat(kKXEditColorSaturationMin, value); }
    float saturationMax() const { return paramFloat(kKXEditColorSaturationMax); }
    void setSaturationMax(float value) { setParamFloat(kKXEditColorSaturationMax, value); }
    int style() const { return paramInt(kKXEditColorStyle); }
    void setStyle(int style) { setParamInt(kKXEditColorStyle, style); }
    /// Makes the table show what is selected, by turning the rest grey. Not carried by copies.
    void setShowColorShift(bool show) { mShowColorShift = show; }

    /// The record that the colour engine receives.
    KRColorShift getColorShiftForColorEngine() const;

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;

protected:
    _KXVec3F selectedColor() const { return paramKXVec3F(kKXEditColorSelectedRgbPoint); }
    void setSelectedColor(_KXVec3F color) { setParamKXVec3F(kKXEditColorSelectedRgbPoint, color); }
    /// Makes the table from the parameters.
    void updateColorTable();

private:
    bool mShowColorShift = false;
};
