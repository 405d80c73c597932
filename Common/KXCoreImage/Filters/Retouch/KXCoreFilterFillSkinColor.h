/*
 * Gives typed access to an amount and a colour that live in the filter's parameters under the four
 * keys below. The class has no fields of its own, so a change through a setter is what
 * description(), the uniforms and the CPU path read next.
 */
#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXFillSkinColorAmount = CFSTR("FillSkinColorAmount");
inline constexpr CFStringRef kKXFillSkinColorRed = CFSTR("FillSkinColorRed");
inline constexpr CFStringRef kKXFillSkinColorGreen = CFSTR("FillSkinColorGreen");
inline constexpr CFStringRef kKXFillSkinColorBlue = CFSTR("FillSkinColorBlue");

/// Evens out skin tone: recolours each pixel toward one skin colour at the pixel's own luminance, and mixes that into
/// the pixel by the amount.
class KXCoreFilterFillSkinColor final : public KXCoreFilterOf<KXCoreFilterFillSkinColor> {
public:
    static const KXFilterDefinition kDefinition;

    float amount() const { return paramFloat(kKXFillSkinColorAmount); }
    void setAmount(float amount) { setParamFloat(kKXFillSkinColorAmount, amount); }
    float red() const { return paramFloat(kKXFillSkinColorRed); }
    void setRed(float red) { setParamFloat(kKXFillSkinColorRed, red); }
    float green() const { return paramFloat(kKXFillSkinColorGreen); }
    void setGreen(float green) { setParamFloat(kKXFillSkinColorGreen, green); }
    float blue() const { return paramFloat(kKXFillSkinColorBlue); }
    void setBlue(float blue) { setParamFloat(kKXFillSkinColorBlue, blue); }
    // Puts the three separately stored channels together in the order red, green, blue, the order
    // in which setUniforms and the CPU path take them.
    _KXVec3F color() const { return {red(), green(), blue()}; }

    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    // Written as a negation so that a NaN amount counts as identity too, like 0 and negative
    // values.
    bool isIdentity() const override { return !(amount() > 0); }
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
