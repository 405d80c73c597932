#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

class KXCoreFilterGaussianBlur;

inline constexpr CFStringRef kKXGlowAmount = CFSTR("GlowAmount");
inline constexpr CFStringRef kKXGlowRadius = CFSTR("GlowRadius");
inline constexpr CFStringRef kKXGlowStyle = CFSTR("GlowStyle");
inline constexpr CFStringRef kKXGlowMode = CFSTR("GlowMode");
inline constexpr CFStringRef kKXGlowWarmth = CFSTR("GlowWarmth");
inline constexpr CFStringRef kKXGlowSaturation = CFSTR("GlowSaturation");

/// Makes an image glow: a blurred copy is blended back over it in one of eight styles (lighten, darken, multiply,
/// screen, overlay, soft light and the reversed forms of the last two), and the result can be warmed or cooled and its
/// saturation changed. The blur, which also blends, is the filter's own.
class KXCoreFilterGlow final : public KXCoreFilterOf<KXCoreFilterGlow> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterGlow();
    ~KXCoreFilterGlow() override;

    float amount() const { return paramFloat(kKXGlowAmount); }
    void setAmount(float amount) { setParamFloat(kKXGlowAmount, amount); }
    int radius() const { return paramInt(kKXGlowRadius); }
    void setRadius(int radius) { setParamInt(kKXGlowRadius, radius); }
    int style() const { return paramInt(kKXGlowStyle); }
    void setStyle(int style) { setParamInt(kKXGlowStyle, style); }
    float warmth() const { return paramFloat(kKXGlowWarmth); }
    void setWarmth(float warmth) { setParamFloat(kKXGlowWarmth, warmth); }
    float saturation() const { return paramFloat(kKXGlowSaturation); }
    void setSaturation(float saturation) { setParamFloat(kKXGlowSaturation, saturation); }
    /// A mode that overrides the style; 0 for none.
    void setBlendMode(KXBlendMode mode) { setParamInt(kKXGlowMode, int(mode)); }
    /// The mode that the blur blends with. A style outside the table gives soft light.
    KXBlendMode blendMode() const;

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    KXSharedPtrCpp<KXCoreFilterGaussianBlur> mBlur;
};
