/*
 * Declares a filter that keeps its look settings in the base class's parameter store, under string
 * keys, instead of in fields. The typed accessors are thin views of that store, so a setter and
 * its getter meet only through the key they share. The one field is the grain stage; outputImage
 * can fill it because it isn't const, while the CPU render and the uniforms step are const and
 * can't.
 */
#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFilmGrain.h"

// The key is the parameter's identity, so a getter and setter that used different keys would
// silently part ways. The Antique prefix keeps these names apart from other filters' keys for
// brightness or saturation. CFSTR strings are constants and must not be released.
inline constexpr CFStringRef kKXAntiqueBrightness = CFSTR("AntiqueBrightness");
inline constexpr CFStringRef kKXAntiqueHaze = CFSTR("AntiqueHaze");
inline constexpr CFStringRef kKXAntiqueSaturation = CFSTR("AntiqueSaturation");
inline constexpr CFStringRef kKXAntiqueGrainAmount = CFSTR("AntiqueGrainAmount");
inline constexpr CFStringRef kKXAntiqueGrainSize = CFSTR("AntiqueGrainSize");
inline constexpr CFStringRef kKXAntiqueShadowAmount = CFSTR("AntiqueShadowAmount");
inline constexpr CFStringRef kKXAntiqueHiliteAmount = CFSTR("AntiqueHiliteAmount");
inline constexpr CFStringRef kKXAntiqueBalance = CFSTR("AntiqueBalance");
inline constexpr CFStringRef kKXAntiqueShadowColor = CFSTR("AntiqueShadowColor");
inline constexpr CFStringRef kKXAntiqueHiliteColor = CFSTR("AntiqueHiliteColor");

/// An aged photograph in one pass (brightness, saturation, haze and a two-colour split tone), then film grain, on by
/// default. The grain filter is the antique's own: made on the first output with grain, reused by later ones, and
/// never shared with copies (each image it returns holds a copy of its own).
class KXCoreFilterAntique final : public KXCoreFilterOf<KXCoreFilterAntique> {
public:
    static const KXFilterDefinition kDefinition;

    ~KXCoreFilterAntique() override;

    // Nothing is cached here: each call goes to the parameter store. A setting held in a plain
    // field would need a copy step, which this class doesn't declare.
    float brightness() const { return paramFloat(kKXAntiqueBrightness); }
    void setBrightness(float value) { setParamFloat(kKXAntiqueBrightness, value); }
    float haze() const { return paramFloat(kKXAntiqueHaze); }
    void setHaze(float value) { setParamFloat(kKXAntiqueHaze, value); }
    float saturation() const { return paramFloat(kKXAntiqueSaturation); }
    void setSaturation(float value) { setParamFloat(kKXAntiqueSaturation, value); }
    float shadowAmount() const { return paramFloat(kKXAntiqueShadowAmount); }
    void setShadowAmount(float value) { setParamFloat(kKXAntiqueShadowAmount, value); }
    float hiliteAmount() const { return paramFloat(kKXAntiqueHiliteAmount); }
    void setHiliteAmount(float value) { setParamFloat(kKXAntiqueHiliteAmount, value); }
    float balance() const { return paramFloat(kKXAntiqueBalance); }
    void setBalance(float value) { setParamFloat(kKXAntiqueBalance, value); }
    _KXVec3F shadowColor() const { return paramKXVec3F(kKXAntiqueShadowColor); }
    void setShadowColor(_KXVec3F color) { setParamKXVec3F(kKXAntiqueShadowColor, color); }
    _KXVec3F hiliteColor() const { return paramKXVec3F(kKXAntiqueHiliteColor); }
    void setHiliteColor(_KXVec3F color) { setParamKXVec3F(kKXAntiqueHiliteColor, color); }
    virtual float grainAmount() const { return paramFloat(kKXAntiqueGrainAmount); }
    virtual void setGrainAmount(float value) { setParamFloat(kKXAntiqueGrainAmount, value); }
    virtual float grainSize() const { return paramFloat(kKXAntiqueGrainSize); }
    virtual void setGrainSize(float value) { setParamFloat(kKXAntiqueGrainSize, value); }

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    // Sharing this stage between filters would let one overwrite the input and settings of the
    // other.
    KXSharedPtrCpp<KXCoreFilterFilmGrain> mGrain;

    void setUniforms(KXFilterUniforms& uniforms) const override;
};
