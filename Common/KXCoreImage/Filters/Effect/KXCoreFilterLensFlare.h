/*
 * Declares the flare filter's parameter keys, its two styles and typed access to its settings. The
 * accessors keep no fields of their own: they read and write the base class's parameter store
 * under the keys, and the two rendering paths read the values back through the same getters. A
 * value is therefore seen by the next render without further steps.
 */
#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

// Each key joins an accessor pair to its entry in kDefinition. The accessor and the entry must use
// the same key, and the parameter type must match the accessor: float, int, bool or a vector of
// two floats.
inline constexpr CFStringRef kKXLensFlareAmount1 = CFSTR("LensFlareAmount1");
inline constexpr CFStringRef kKXLensFlareAmount2 = CFSTR("LensFlareAmount2");
inline constexpr CFStringRef kKXLensFlareAmount3 = CFSTR("LensFlareAmount3");
inline constexpr CFStringRef kKXLensFlareAmount4 = CFSTR("LensFlareAmount4");
inline constexpr CFStringRef kKXLensFlareStyle = CFSTR("LensFlareStyle");
inline constexpr CFStringRef kKXLensFlareShowEffectOnly = CFSTR("LensFlareShowEffectOnly");
inline constexpr CFStringRef kKXLensFlareSunPosition = CFSTR("LensFlareSunPosition");
inline constexpr CFStringRef kKXLensFlareCameraPosition = CFSTR("LensFlareCameraPosition");
inline constexpr CFStringRef kKXLensFlareEffectSize = CFSTR("LensFlareEffectSize");
inline constexpr CFStringRef kKXLensFlareIntensity = CFSTR("LensFlareIntensity");
inline constexpr CFStringRef kKXLensFlareBloomAmount = CFSTR("LensFlareBloomAmount");
inline constexpr CFStringRef kKXLensFlareShadowFadeAmount = CFSTR("LensFlareShadowFadeAmount");
inline constexpr CFStringRef kKXLensFlareShowRings = CFSTR("LensFlareShowRings");

// The numbers are stored in an integer parameter and passed on to the kernel and the CPU code, so
// they must keep their values.
enum KXCoreLensFlareStyle : int { kKXLensFlareStyleSunSpot = 0, kKXLensFlareStyleLensFlare = 1 };

/// The light of a low sun: a sun spot with rays, or a lens flare of a glare, a spot and two rings placed by the sun and
/// where a virtual camera looks, after a bloom of the highlights and before a lift of the shadows. Positions are
/// fractions of the filtered image, so the look is the same at every scale.
class KXCoreFilterLensFlare final : public KXCoreFilterOf<KXCoreFilterLensFlare> {
public:
    static const KXFilterDefinition kDefinition;

    // The lobe count, held as a float and passed on without rounding.
    float amount1() const { return paramFloat(kKXLensFlareAmount1); }
    void setAmount1(float value) { setParamFloat(kKXLensFlareAmount1, value); }
    // The lobe height, from 0 to 50 in the definition.
    float amount2() const { return paramFloat(kKXLensFlareAmount2); }
    void setAmount2(float value) { setParamFloat(kKXLensFlareAmount2, value); }
    // The first of two lobe shape values; unlike the count and the height, they may be negative,
    // down to -20.
    float amount3() const { return paramFloat(kKXLensFlareAmount3); }
    void setAmount3(float value) { setParamFloat(kKXLensFlareAmount3, value); }
    float amount4() const { return paramFloat(kKXLensFlareAmount4); }
    void setAmount4(float value) { setParamFloat(kKXLensFlareAmount4, value); }
    // A plain cast: a stored number other than 0 or 1 comes through unchanged, so callers should
    // not assume one of the two named styles.
    KXCoreLensFlareStyle style() const { return KXCoreLensFlareStyle(paramInt(kKXLensFlareStyle)); }
    void setStyle(KXCoreLensFlareStyle style) { setParamInt(kKXLensFlareStyle, style); }
    bool showEffectOnly() const { return paramBool(kKXLensFlareShowEffectOnly); }
    void setShowEffectOnly(bool only) { setParamBool(kKXLensFlareShowEffectOnly, only); }
    // A fraction of the filtered image, not pixels: the initial (0.2545, 0.2324) on an image of
    // 1000 by 500 lies 254.5 pixels along x and 116.2 along y.
    _KXPointF sunPosition() const { return paramKXVec2F(kKXLensFlareSunPosition); }
    void setSunPosition(_KXPointF position) { setParamKXVec2F(kKXLensFlareSunPosition, position); }
    // In the same fractions as the sun's position, so the two can be compared directly.
    _KXPointF cameraPosition() const { return paramKXVec2F(kKXLensFlareCameraPosition); }
    void setCameraPosition(_KXPointF position) { setParamKXVec2F(kKXLensFlareCameraPosition, position); }
    float effectSize() const { return paramFloat(kKXLensFlareEffectSize); }
    void setEffectSize(float value) { setParamFloat(kKXLensFlareEffectSize, value); }
    // The definition shows this one as "Intensity/Feather".
    float intensity() const { return paramFloat(kKXLensFlareIntensity); }
    void setIntensity(float value) { setParamFloat(kKXLensFlareIntensity, value); }
    float bloomAmount() const { return paramFloat(kKXLensFlareBloomAmount); }
    void setBloomAmount(float value) { setParamFloat(kKXLensFlareBloomAmount, value); }
    float shadowFadeAmount() const { return paramFloat(kKXLensFlareShadowFadeAmount); }
    void setShadowFadeAmount(float value) { setParamFloat(kKXLensFlareShadowFadeAmount, value); }
    bool showRings() const { return paramBool(kKXLensFlareShowRings); }
    void setShowRings(bool show) { setParamBool(kKXLensFlareShowRings, show); }

    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    // Const, as is the CPU path: rendering reads the parameters and changes none of them.
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// The filtered image, or the input where the stack gave none.
    _KXRectF fitRect() const;
};
