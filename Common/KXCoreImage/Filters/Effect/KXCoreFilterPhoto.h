#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

inline constexpr CFStringRef kKXPhotoGradientType = CFSTR("PhotoGradientType");
inline constexpr CFStringRef kKXPhotoSaturationAmount = CFSTR("PhotoSaturationAmount");
inline constexpr CFStringRef kKXPhotoPolarizeAmount = CFSTR("PhotoPolarizeAmount");
inline constexpr CFStringRef kKXPhotoBlendMode = CFSTR("PhotoBlendMode");
inline constexpr CFStringRef kKXPhotoColor1Amount = CFSTR("PhotoColor1Amount");
inline constexpr CFStringRef kKXPhotoColor2Amount = CFSTR("PhotoColor2Amount");
inline constexpr CFStringRef kKXPhotoColor1 = CFSTR("PhotoColor1");
inline constexpr CFStringRef kKXPhotoColor2 = CFSTR("PhotoColor2");
inline constexpr CFStringRef kKXPhotoRotationAngle = CFSTR("PhotoRotationAngle");
inline constexpr CFStringRef kKXPhotoTransitionAmount = CFSTR("PhotoTransitionAmount");
inline constexpr CFStringRef kKXPhotoCenter = CFSTR("PhotoCenter");
inline constexpr CFStringRef kKXPhotoDistance = CFSTR("PhotoDistance");
inline constexpr CFStringRef kKXPhotoRadialSize = CFSTR("PhotoRadialSize");
inline constexpr CFStringRef kKXPhotoRadialDirection = CFSTR("PhotoRadialDirection");

/// How the photo filter's colour is combined with each pixel.
enum PhotoFilterBlendModeType : int {
    kPhotoFilterBlendOverlay = 0,
    kPhotoFilterBlendSoftLight = 1,
    kPhotoFilterBlendColor = 2,
    kPhotoFilterBlendMultiply = 3,
    kPhotoFilterBlendNormal = 4, ///< Not offered to users, but bundles ask for it.
};

/// Colours a photo as a glass filter in front of the lens would: one colour over the whole frame (gradient type 0), a
/// colour that fades across a line (1), two colours on either side of a line (2), or a colour outside (3) or, with
/// the radial direction 1, inside (4) a circle. Saturation and a contrast curve ("polarize") come first.
///
/// Lengths follow the filtered image's rectangle at the current scale, so that the gradient keeps its place in
/// previews. Nothing is clamped on the way in.
class KXCoreFilterPhoto final : public KXCoreFilterOf<KXCoreFilterPhoto> {
public:
    static const KXFilterDefinition kDefinition;

    int gradientType() const { return paramInt(kKXPhotoGradientType); }
    void setGradientType(int type) { setParamInt(kKXPhotoGradientType, type); }
    PhotoFilterBlendModeType blendModeType() const { return PhotoFilterBlendModeType(paramInt(kKXPhotoBlendMode)); }
    void setBlendModeType(PhotoFilterBlendModeType type) { setParamInt(kKXPhotoBlendMode, type); }
    float saturationAmount() const { return paramFloat(kKXPhotoSaturationAmount); }
    void setSaturationAmount(float amount) { setParamFloat(kKXPhotoSaturationAmount, amount); }
    float polarizeAmount() const { return paramFloat(kKXPhotoPolarizeAmount); }
    void setPolarizeAmount(float amount) { setParamFloat(kKXPhotoPolarizeAmount, amount); }
    float color1Amount() const { return paramFloat(kKXPhotoColor1Amount); }
    void setColor1Amount(float amount) { setParamFloat(kKXPhotoColor1Amount, amount); }
    float color2Amount() const { return paramFloat(kKXPhotoColor2Amount); }
    void setColor2Amount(float amount) { setParamFloat(kKXPhotoColor2Amount, amount); }
    _KXVec3F color1() const { return paramKXVec3F(kKXPhotoColor1); }
    void setColor1(_KXVec3F color) { setParamKXVec3F(kKXPhotoColor1, color); }
    _KXVec3F color2() const { return paramKXVec3F(kKXPhotoColor2); }
    void setColor2(_KXVec3F color) { setParamKXVec3F(kKXPhotoColor2, color); }
    /// In degrees, in pixel coordinates: colour 1 lies where the direction points.
    float rotationAngle() const { return paramFloat(kKXPhotoRotationAngle); }
    void setRotationAngle(float degrees) { setParamFloat(kKXPhotoRotationAngle, degrees); }
    float transitionAmount() const { return paramFloat(kKXPhotoTransitionAmount); }
    void setTransitionAmount(float amount) { setParamFloat(kKXPhotoTransitionAmount, amount); }
    /// Kept and archived for the editor; the gradient is placed by the distance.
    _KXPointF center() const { return paramKXPointF(kKXPhotoCenter); }
    void setCenter(_KXPointF center) { setParamKXPointF(kKXPhotoCenter, center); }
    float distance() const { return paramFloat(kKXPhotoDistance); }
    void setDistance(float distance) { setParamFloat(kKXPhotoDistance, distance); }
    float radialSize() const { return paramFloat(kKXPhotoRadialSize); }
    void setRadialSize(float size) { setParamFloat(kKXPhotoRadialSize, size); }
    int radialDirection() const { return paramInt(kKXPhotoRadialDirection); }
    void setRadialDirection(int direction) { setParamInt(kKXPhotoRadialDirection, direction); }
    /// The blend mode of the blend type; normal for a type outside the table.
    KXBlendMode blendMode() const;

    /// Where and how the colour falls off, in pixels of the image at the current scale.
    struct Settings {
        int gradientType = 0;
        _KXVec3F color1;
        _KXVec3F color2;
        float amount1 = 0;
        float amount2 = 0;
        _KXPointF origin;
        float angleOrRadius = 0; ///< The direction in degrees for lines, the radius for circles.
        float halfWidth = 0;     ///< Of the band in which one side fades into the other.
    };
    Settings getSettings() const;

    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
