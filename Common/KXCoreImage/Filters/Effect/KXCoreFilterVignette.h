#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

inline constexpr CFStringRef kKXVignetteBrightness = CFSTR("VignetteBrightness");
inline constexpr CFStringRef kKXVignetteMidpoint = CFSTR("VignetteMidpoint");
inline constexpr CFStringRef kKXVignetteFeather = CFSTR("VignetteFeather");
inline constexpr CFStringRef kKXVignetteRoundness = CFSTR("VignetteRoundness");
inline constexpr CFStringRef kKXVignetteCenter = CFSTR("VignetteCenter");
inline constexpr CFStringRef kKXVignetteBlendMode = CFSTR("VignetteBlendMode");
inline constexpr CFStringRef kKXVignetteHighlights = CFSTR("VignetteHighlights");
inline constexpr CFStringRef kKXVignetteFitToCanvas = CFSTR("VignetteFitToCanvas");

/// Darkens or lightens the edges of the frame around a movable centre: a shape from a rounded rectangle through an
/// ellipse to a circle, a smooth edge, a blend mode, and in mode 4 a protection of highlights. It is fitted to the
/// filtered image, or with `fitToCanvas` to the crop, turning with it.
class KXCoreFilterVignette final : public KXCoreFilterOf<KXCoreFilterVignette> {
public:
    static const KXFilterDefinition kDefinition;

    enum VignetteBlendMode : int { Disabled = 0, Normal = 1, Overlay = 2, SoftLight = 3, NormalWithHighlights = 4 };

    float brightness() const { return paramFloat(kKXVignetteBrightness); }
    void setBrightness(float value) { setParamFloat(kKXVignetteBrightness, value); }
    float midpoint() const { return paramFloat(kKXVignetteMidpoint); }
    void setMidpoint(float value) { setParamFloat(kKXVignetteMidpoint, value); }
    float feather() const { return paramFloat(kKXVignetteFeather); }
    void setFeather(float value) { setParamFloat(kKXVignetteFeather, value); }
    float roundness() const { return paramFloat(kKXVignetteRoundness); }
    void setRoundness(float value) { setParamFloat(kKXVignetteRoundness, value); }
    float highlights() const { return paramFloat(kKXVignetteHighlights); }
    void setHighlights(float value) { setParamFloat(kKXVignetteHighlights, value); }
    _KXPointF center() const { return paramKXPointF(kKXVignetteCenter); }
    void setCenter(_KXPointF center) { setParamKXPointF(kKXVignetteCenter, center); }
    VignetteBlendMode blendMode() const { return VignetteBlendMode(paramInt(kKXVignetteBlendMode)); }
    void setBlendMode(VignetteBlendMode mode) { setParamInt(kKXVignetteBlendMode, mode); }
    bool fitToCanvas() const { return paramBool(kKXVignetteFitToCanvas); }
    void setFitToCanvas(bool fit) { setParamBool(kKXVignetteFitToCanvas, fit); }

    /// The parameters' descriptions; the blend mode, stored as an int, publishes its numbers as floats, as the
    /// others do.
    CFMutableDictionaryPtr attributes() const override;
    std::string description() const override;
    int loadInfo(CFDictionaryRef info) override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    bool isIdentity() const override { return brightness() == 0; }
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// The fit rectangle, the transform into its frame, and the brightness, mode and highlights the kernels get.
    void prepare(_KXRectF& fit, KXAffineTransform& toFit, float& brightness, int& mode, float& highlights) const;
};
