/*
 * Declares a filter whose whole state is five named parameters: the accessors go straight to the
 * base's parameter store, and the class adds no data members. The definition ties the same keys to
 * ranges and uniforms, so a key, its accessors and its definition entry have to change together.
 */
#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXTintTemperature = CFSTR("TintTemperature");
inline constexpr CFStringRef kKXTintAmount = CFSTR("TintAmount");
inline constexpr CFStringRef kKXTintVibrance = CFSTR("TintVibrance");
inline constexpr CFStringRef kKXTintSaturation = CFSTR("TintSaturation");
inline constexpr CFStringRef kKXTintSkinProtectionAmount = CFSTR("TintSkinProtectionAmount");

/// White balance in the manner of a colour control: temperature and tint, then saturation, then vibrance, which can be
/// held back on flesh tones.
class KXCoreFilterTint final : public KXCoreFilterOf<KXCoreFilterTint> {
public:
    static const KXFilterDefinition kDefinition;

    // Temperature and tint are defined from -4 to 4, vibrance and saturation from -1 to 1, with 0
    // as the neutral value.
    float temperature() const { return paramFloat(kKXTintTemperature); }
    void setTemperature(float temperature) { setParamFloat(kKXTintTemperature, temperature); }
    float tint() const { return paramFloat(kKXTintAmount); }
    void setTint(float tint) { setParamFloat(kKXTintAmount, tint); }
    float vibrance() const { return paramFloat(kKXTintVibrance); }
    void setVibrance(float vibrance) { setParamFloat(kKXTintVibrance, vibrance); }
    float saturation() const { return paramFloat(kKXTintSaturation); }
    void setSaturation(float saturation) { setParamFloat(kKXTintSaturation, saturation); }
    // Runs from 0 to 1 and has an effect on the CPU path only while vibrance is not 0.
    float skinProtectionAmount() const { return paramFloat(kKXTintSkinProtectionAmount); }
    void setSkinProtectionAmount(float amount) { setParamFloat(kKXTintSkinProtectionAmount, amount); }

    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    bool isIdentity() const override;
};
