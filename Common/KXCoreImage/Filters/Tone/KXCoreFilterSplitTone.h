#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

#include <cstdint>

inline constexpr CFStringRef kKXSplitToneHiliteColor = CFSTR("SplitToneHiliteColor");
inline constexpr CFStringRef kKXSplitToneShadowColor = CFSTR("SplitToneShadowColor");
inline constexpr CFStringRef kKXSplitToneHiliteAmount = CFSTR("SplitToneHiliteAmount");
inline constexpr CFStringRef kKXSplitToneShadowAmount = CFSTR("SplitToneShadowAmount");
inline constexpr CFStringRef kKXSplitToneBalance = CFSTR("SplitToneBalance");
inline constexpr CFStringRef kKXSplitToneBlendMode = CFSTR("SplitToneBlendMode");
inline constexpr CFStringRef kKXSplitToneBlendStyle = CFSTR("SplitToneBlendStyle");

/// Tints the highlights with one colour and the shadows with another, through one of seven blend modes. The balance
/// moves the split; the amount moves from the shadow amount to the highlight amount with the pixel's brightness.
class KXCoreFilterSplitTone final : public KXCoreFilterOf<KXCoreFilterSplitTone> {
public:
    static const KXFilterDefinition kDefinition;

    float hiliteAmount() const { return paramFloat(kKXSplitToneHiliteAmount); }
    void setHiliteAmount(float amount) { setParamFloat(kKXSplitToneHiliteAmount, amount); }
    float shadowAmount() const { return paramFloat(kKXSplitToneShadowAmount); }
    void setShadowAmount(float amount) { setParamFloat(kKXSplitToneShadowAmount, amount); }
    float balance() const { return paramFloat(kKXSplitToneBalance); }
    void setBalance(float balance) { setParamFloat(kKXSplitToneBalance, balance); }
    _KXVec3F hiliteColor() const { return paramKXVec3F(kKXSplitToneHiliteColor); }
    void setHiliteColor(_KXVec3F color) { setParamKXVec3F(kKXSplitToneHiliteColor, color); }
    _KXVec3F shadowColor() const { return paramKXVec3F(kKXSplitToneShadowColor); }
    void setShadowColor(_KXVec3F color) { setParamKXVec3F(kKXSplitToneShadowColor, color); }
    /// A four-character code, or 0 to let the style choose.
    void setBlendMode(uint32_t mode) { setParamInt(kKXSplitToneBlendMode, int(mode)); }
    /// 0 to 6: normal, colour, lighten, darken, multiply, screen, overlay.
    int blendStyle() const { return paramInt(kKXSplitToneBlendStyle); }
    void setBlendStyle(int style) { setParamInt(kKXSplitToneBlendStyle, style); }
    /// The mode that renders: the blend mode, or the style's when that is 0. 0 for a style outside the table.
    uint32_t blendMode() const;

    /// The filter name and the mode's code, low byte first, so that each mode has a name of its own.
    std::string name() const override;
    std::string description() const override;
    /// The base's copy; one from a filter of another class is logged and keeps what the base took over.
    void copy(const KXCoreFilter* from) override { copyBase(from); }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    /// None for a mode without a kernel.
    const KXKernel* fragmentKernel() const override;
};
