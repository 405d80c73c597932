#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Core/KXMatrix.h"

inline constexpr CFStringRef kKXParametricKeystoneAmount = CFSTR("ParametricKeystoneAmount");
inline constexpr CFStringRef kKXParametricKeystoneVerticalPerspective = CFSTR("ParametricKeystoneVerticalPerspective");
inline constexpr CFStringRef kKXParametricKeystoneHorizontalPerspective
    = CFSTR("ParametricKeystoneHorizontalPerspective");
inline constexpr CFStringRef kKXParametricKeystoneRotation = CFSTR("ParametricKeystoneRotation");
inline constexpr CFStringRef kKXParametricKeystoneAspect = CFSTR("ParametricKeystoneAspect");
inline constexpr CFStringRef kKXParametricKeystoneScale = CFSTR("ParametricKeystoneScale");
inline constexpr CFStringRef kKXParametricKeystoneShear = CFSTR("ParametricKeystoneShear");
inline constexpr CFStringRef kKXParametricKeystoneTranslateX = CFSTR("ParametricKeystoneTranslateX");
inline constexpr CFStringRef kKXParametricKeystoneTranslateY = CFSTR("ParametricKeystoneTranslateY");
inline constexpr CFStringRef kKXParametricKeystoneTopLeft = CFSTR("ParametricKeystoneTopLeft");
inline constexpr CFStringRef kKXParametricKeystoneTopRight = CFSTR("ParametricKeystoneTopRight");
inline constexpr CFStringRef kKXParametricKeystoneBottomRight = CFSTR("ParametricKeystoneBottomRight");
inline constexpr CFStringRef kKXParametricKeystoneBottomLeft = CFSTR("ParametricKeystoneBottomLeft");

/// Corrects perspective with sliders: vertical and horizontal perspective, rotation, aspect, scale, shear and
/// translation, all weighted by one amount, composed into one projective matrix about the image's centre and then
/// enlarged about that centre just enough that the corrected image covers the whole image rectangle. The output keeps
/// the input's extent. Sliders describe the full-resolution image; the matrix is carried to the filter's scale.
class KXCoreFilterParametricKeystone final : public KXCoreFilterOf<KXCoreFilterParametricKeystone> {
public:
    static const KXFilterDefinition kDefinition;
    /// A corner that holds this in both coordinates is unset.
    static constexpr _KXPointF kUnsetCorner {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};

    /// The geometric quantities that the sliders stand for, for one image rectangle.
    struct Params {
        float rotation = 0; ///< Radians.
        float scale = 1;
        float aspectRatio = 1; ///< x is scaled by scale × aspect ratio, y by scale.
        float shear = 0;       ///< x gains shear × y.
        float perspectiveX = 0;
        float perspectiveY = 0;
        float translationX = 0;
        float translationY = 0;
    };

    float amount() const { return paramFloat(kKXParametricKeystoneAmount); }
    void setAmount(float value) { setParamFloat(kKXParametricKeystoneAmount, value); }
    float verticalPerspective() const { return paramFloat(kKXParametricKeystoneVerticalPerspective); }
    void setVerticalPerspective(float value) { setParamFloat(kKXParametricKeystoneVerticalPerspective, value); }
    float horizontalPerspective() const { return paramFloat(kKXParametricKeystoneHorizontalPerspective); }
    void setHorizontalPerspective(float value) { setParamFloat(kKXParametricKeystoneHorizontalPerspective, value); }
    /// Degrees.
    float rotation() const { return paramFloat(kKXParametricKeystoneRotation); }
    void setRotation(float value) { setParamFloat(kKXParametricKeystoneRotation, value); }
    float aspect() const { return paramFloat(kKXParametricKeystoneAspect); }
    void setAspect(float value) { setParamFloat(kKXParametricKeystoneAspect, value); }
    float scale() const { return paramFloat(kKXParametricKeystoneScale); }
    void setScale(float value) { setParamFloat(kKXParametricKeystoneScale, value); }
    float shear() const { return paramFloat(kKXParametricKeystoneShear); }
    void setShear(float value) { setParamFloat(kKXParametricKeystoneShear, value); }
    float translateX() const { return paramFloat(kKXParametricKeystoneTranslateX); }
    void setTranslateX(float value) { setParamFloat(kKXParametricKeystoneTranslateX, value); }
    float translateY() const { return paramFloat(kKXParametricKeystoneTranslateY); }
    void setTranslateY(float value) { setParamFloat(kKXParametricKeystoneTranslateY, value); }
    _KXPointF topLeft() const { return paramKXPointF(kKXParametricKeystoneTopLeft); }
    void setTopLeft(_KXPointF point) { setParamKXPointF(kKXParametricKeystoneTopLeft, point); }
    _KXPointF topRight() const { return paramKXPointF(kKXParametricKeystoneTopRight); }
    void setTopRight(_KXPointF point) { setParamKXPointF(kKXParametricKeystoneTopRight, point); }
    _KXPointF bottomLeft() const { return paramKXPointF(kKXParametricKeystoneBottomLeft); }
    void setBottomLeft(_KXPointF point) { setParamKXPointF(kKXParametricKeystoneBottomLeft, point); }
    _KXPointF bottomRight() const { return paramKXPointF(kKXParametricKeystoneBottomRight); }
    void setBottomRight(_KXPointF point) { setParamKXPointF(kKXParametricKeystoneBottomRight, point); }

    /// The record of the current sliders for the image rectangle `r`.
    Params params(_KXRectF r) const;
    /// Stores sliders that reproduce `p` for `r`, with amount 1.
    void setParams(const Params& p, _KXRectF r);
    static _KXMatrix4x4F compose(const Params& p);
    static Params decompose(const _KXMatrix4x4F& matrix);
    /// The aspect-ratio factor of the aspect slider at strength `strength`.
    float aspectRatio(float strength) const;
    /// Stores the corners marked on the full-resolution image `r` and derives the sliders that put them onto an
    /// upright rectangle of their mean edge lengths about `r`'s centre. A corner left unset resets every parameter;
    /// corners that fix no invertible projective map (three on one line) leave the sliders as they are.
    void setKeystoneCorners(_KXPointF topLeft, _KXPointF topRight, _KXPointF bottomLeft, _KXPointF bottomRight,
                            _KXRectF r);

    /// From input positions to output positions at the filter's scale. A correction that can't be inverted (a
    /// degenerate perspective) gives the identity rather than a matrix that nothing could be sampled through.
    _KXMatrix4x4F transformMatrix() const;

    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    _KXPointF mapPointForward(int index, _KXPointF point) const override;
    _KXPointF mapPointBackward(int index, _KXPointF point) const override;
    int mapPointsForward(int index, int count, _KXPointF* points) const override;
    int mapPointsBackward(int index, int count, _KXPointF* points) const override;
    _KXRectF mapRectForward(int index, _KXRectF rect) const override;
    _KXRectF mapRectBackward(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
};
