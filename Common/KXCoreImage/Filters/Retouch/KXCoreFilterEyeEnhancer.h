#pragma once

#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterPortraitEnhancerBase.h"

#include <array>

struct KXCoreRotateParams;
struct KXEffectsEyeParams;

inline constexpr CFStringRef kKXEyeEnhancerEnabled = CFSTR("EyeEnhancerEnabled");
inline constexpr CFStringRef kKXEyeEnhancerBrightness = CFSTR("EyeEnhancerBrightness");
inline constexpr CFStringRef kKXEyeEnhancerWhitening = CFSTR("EyeEnhancerWhitening");
inline constexpr CFStringRef kKXEyeEnhancerDetail = CFSTR("EyeEnhancerDetail");
inline constexpr CFStringRef kKXEyeEnhancerDarkCircles = CFSTR("EyeEnhancerDarkCircles");
inline constexpr CFStringRef kKXEyeEnhancerBrowEnhance = CFSTR("EyeEnhancerBrowEnhance");
inline constexpr CFStringRef kKXEyeEnhancerRedEyeRemoval = CFSTR("EyeEnhancerRedEyeRemoval");
inline constexpr CFStringRef kKXEyeEnhancerEyeFeather = CFSTR("EyeEnhancerEyeFeather");
inline constexpr CFStringRef kKXEyeEnhancerIrisFeather = CFSTR("EyeEnhancerIrisFeather");
inline constexpr CFStringRef kKXEyeEnhancerFaceCenter = CFSTR("EyeEnhancerFaceCenter");
inline constexpr CFStringRef kKXEyeEnhancerFaceWidth = CFSTR("EyeEnhancerFaceWidth");
inline constexpr CFStringRef kKXEyeEnhancerFaceAngle = CFSTR("EyeEnhancerFaceAngle");
inline constexpr CFStringRef kKXEyeEnhancerLeftEnabled = CFSTR("EyeEnhancerLeftEnabled");
inline constexpr CFStringRef kKXEyeEnhancerRightEnabled = CFSTR("EyeEnhancerRightEnabled");
inline constexpr CFStringRef kKXEyeEnhancerLeftCenter = CFSTR("EyeEnhancerLeftCenter");
inline constexpr CFStringRef kKXEyeEnhancerLeftLeft = CFSTR("EyeEnhancerLeftLeft");
inline constexpr CFStringRef kKXEyeEnhancerLeftRight = CFSTR("EyeEnhancerLeftRight");
inline constexpr CFStringRef kKXEyeEnhancerLeftTop = CFSTR("EyeEnhancerLeftTop");
inline constexpr CFStringRef kKXEyeEnhancerLeftBottom = CFSTR("EyeEnhancerLeftBottom");
inline constexpr CFStringRef kKXEyeEnhancerRightCenter = CFSTR("EyeEnhancerRightCenter");
inline constexpr CFStringRef kKXEyeEnhancerRightLeft = CFSTR("EyeEnhancerRightLeft");
inline constexpr CFStringRef kKXEyeEnhancerRightRight = CFSTR("EyeEnhancerRightRight");
inline constexpr CFStringRef kKXEyeEnhancerRightTop = CFSTR("EyeEnhancerRightTop");
inline constexpr CFStringRef kKXEyeEnhancerRightBottom = CFSTR("EyeEnhancerRightBottom");
inline constexpr CFStringRef kKXEyeEnhancerLeftBrow = CFSTR("EyeEnhancerLeftBrow");
inline constexpr CFStringRef kKXEyeEnhancerRightBrow = CFSTR("EyeEnhancerRightBrow");

/// The eye filter of a face: inside two soft eye-shaped regions it brightens the eye area, whitens the white of the
/// eye, adds clarity to the iris and can remove red-eye; the rest of the image is input 0 as it is.
///
/// Inputs: 0 the running image of the bundle's chain, 1 the bundle's unfiltered input, and 2 (the iris source) and 3
/// (the eye-white source), which `outputImage` makes from input 1. Each eye is stored as five points (iris centre, the
/// corners, the top and bottom of the opening) with a flag saying that it exists, plus five brow points, in the
/// bundle's face coordinates.
class KXCoreFilterEyeEnhancer final : public KXCoreFilterOf<KXCoreFilterEyeEnhancer, KXCoreFilterPortraitEnhancerBase> {
public:
    static const KXFilterDefinition kDefinition;
    /// The order of an eye's points, here and in the render-space members.
    enum EyePoint : int { kCenter, kLeft, kRight, kTop, kBottom };
    static constexpr int kBrowPoints = 5;
    using Brow = std::array<_KXPointF, kBrowPoints>;

    KXCoreFilterEyeEnhancer();

    bool enabled() const { return paramBool(kKXEyeEnhancerEnabled); }
    void setEnabled(bool enabled) { setParamBool(kKXEyeEnhancerEnabled, enabled); }
    float brightness() const { return paramFloat(kKXEyeEnhancerBrightness); }
    void setBrightness(float value) { setParamFloat(kKXEyeEnhancerBrightness, value); }
    float whitening() const { return paramFloat(kKXEyeEnhancerWhitening); }
    void setWhitening(float value) { setParamFloat(kKXEyeEnhancerWhitening, value); }
    float detail() const { return paramFloat(kKXEyeEnhancerDetail); }
    void setDetail(float value) { setParamFloat(kKXEyeEnhancerDetail, value); }
    float darkCircles() const { return paramFloat(kKXEyeEnhancerDarkCircles); }
    void setDarkCircles(float value) { setParamFloat(kKXEyeEnhancerDarkCircles, value); }
    float browEnhance() const { return paramFloat(kKXEyeEnhancerBrowEnhance); }
    void setBrowEnhance(float value) { setParamFloat(kKXEyeEnhancerBrowEnhance, value); }
    bool redEyeRemoval() const { return paramBool(kKXEyeEnhancerRedEyeRemoval); }
    void setRedEyeRemoval(bool remove) { setParamBool(kKXEyeEnhancerRedEyeRemoval, remove); }
    float eyeFeather() const { return paramFloat(kKXEyeEnhancerEyeFeather); }
    void setEyeFeather(float value) { setParamFloat(kKXEyeEnhancerEyeFeather, value); }
    float irisFeather() const { return paramFloat(kKXEyeEnhancerIrisFeather); }
    void setIrisFeather(float value) { setParamFloat(kKXEyeEnhancerIrisFeather, value); }
    _KXPointF faceCenter() const { return paramKXPointF(kKXEyeEnhancerFaceCenter); }
    void setFaceCenter(_KXPointF center) { setParamKXPointF(kKXEyeEnhancerFaceCenter, center); }
    float faceWidth() const { return paramFloat(kKXEyeEnhancerFaceWidth); }
    void setFaceWidth(float width) { setParamFloat(kKXEyeEnhancerFaceWidth, width); }
    float faceAngle() const { return paramFloat(kKXEyeEnhancerFaceAngle); }
    void setFaceAngle(float degrees) { setParamFloat(kKXEyeEnhancerFaceAngle, degrees); }
    bool leftEnabled() const { return paramBool(kKXEyeEnhancerLeftEnabled); }
    void setLeftEnabled(bool enabled) { setParamBool(kKXEyeEnhancerLeftEnabled, enabled); }
    bool rightEnabled() const { return paramBool(kKXEyeEnhancerRightEnabled); }
    void setRightEnabled(bool enabled) { setParamBool(kKXEyeEnhancerRightEnabled, enabled); }
    _KXPointF leftCenter() const { return paramKXPointF(kKXEyeEnhancerLeftCenter); }
    void setLeftCenter(_KXPointF p) { setParamKXPointF(kKXEyeEnhancerLeftCenter, p); }
    _KXPointF leftLeft() const { return paramKXPointF(kKXEyeEnhancerLeftLeft); }
    void setLeftLeft(_KXPointF p) { setParamKXPointF(kKXEyeEnhancerLeftLeft, p); }
    _KXPointF leftRight() const { return paramKXPointF(kKXEyeEnhancerLeftRight); }
    void setLeftRight(_KXPointF p) { setParamKXPointF(kKXEyeEnhancerLeftRight, p); }
    _KXPointF leftTop() const { return paramKXPointF(kKXEyeEnhancerLeftTop); }
    void setLeftTop(_KXPointF p) { setParamKXPointF(kKXEyeEnhancerLeftTop, p); }
    _KXPointF leftBottom() const { return paramKXPointF(kKXEyeEnhancerLeftBottom); }
    void setLeftBottom(_KXPointF p) { setParamKXPointF(kKXEyeEnhancerLeftBottom, p); }
    _KXPointF rightCenter() const { return paramKXPointF(kKXEyeEnhancerRightCenter); }
    void setRightCenter(_KXPointF p) { setParamKXPointF(kKXEyeEnhancerRightCenter, p); }
    _KXPointF rightLeft() const { return paramKXPointF(kKXEyeEnhancerRightLeft); }
    void setRightLeft(_KXPointF p) { setParamKXPointF(kKXEyeEnhancerRightLeft, p); }
    _KXPointF rightRight() const { return paramKXPointF(kKXEyeEnhancerRightRight); }
    void setRightRight(_KXPointF p) { setParamKXPointF(kKXEyeEnhancerRightRight, p); }
    _KXPointF rightTop() const { return paramKXPointF(kKXEyeEnhancerRightTop); }
    void setRightTop(_KXPointF p) { setParamKXPointF(kKXEyeEnhancerRightTop, p); }
    _KXPointF rightBottom() const { return paramKXPointF(kKXEyeEnhancerRightBottom); }
    void setRightBottom(_KXPointF p) { setParamKXPointF(kKXEyeEnhancerRightBottom, p); }

    /// Five points each; a stored value shorter than 40 bytes gives its whole points and (0, 0) for the rest.
    void getLeftBrow(_KXPointF* points) const;
    void getRightBrow(_KXPointF* points) const;
    /// Null stores five (0, 0) points.
    void setLeftBrow(const _KXPointF* points);
    void setRightBrow(const _KXPointF* points);

    /// Places default eyes around one or two eye centres (either may be null); only an eye that is disabled is written.
    void setEyes(const _KXPointF* a, const _KXPointF* b);
    /// Sets one eye from the detector's eye rectangle, the face angle in degrees and the detection scale. An empty
    /// rectangle disables the eye.
    void setEyeRect(const _KXRectF& rect, float angle, float scale, bool right);
    void setLeftEye(const _KXRectF& rect, float angle, float scale) { setEyeRect(rect, angle, scale, false); }
    void setRightEye(const _KXRectF& rect, float angle, float scale) { setEyeRect(rect, angle, scale, true); }
    /// Both eyes disabled at the origin, the face centre at the origin and empty brows; width and angle stay.
    void resetEyes();
    /// Removes the face geometry from stored parameters, for settings that must not carry a face.
    static void removeEyes(CFMutableDictionaryRef params);

    int rotate(const KXCoreRotateParams& params);
    int containerRectChanged(_KXRectF& from, _KXRectF& to);

    bool isReset() const override;
    void reset() override;
    void remapCoordinate(IKXCorePortraitMapping* bundle) override;
    int loadInfo(CFDictionaryRef info) override;
    bool ignoreOnCompare(CFStringRef key) const override;

    /// The render-space centres that the face filter reads.
    _KXPointF mappedLeftCenter() const { return mPoints[kCenter]; }
    _KXPointF mappedRightCenter() const { return mPoints[5 + kCenter]; }
    /// The render-space point of an eye (0 left, 1 right).
    _KXPointF mappedEyePoint(int eye, EyePoint point) const { return mPoints[size_t(eye * 5 + point)]; }
    const Brow& mappedBrow(int eye) const { return mBrows[size_t(eye)]; }
    float mappedFaceWidth() const { return mFaceWidth; }

    /// The eye regions as an image over the photo at `scale`, the caller's: every channel the regions' coverage.
    KXSharedPtrCpp<KXCoreImage> maskImage(IKXCorePortraitMapping* bundle, float scale) const;

    /// The switches are described by the numbers 0 and 1.
    CFMutableDictionaryPtr attributes() const override;
    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    int inputImageCountForRender(KXGPUDeviceType) const override { return 4; }
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

protected:
    /// In render space: from the two centres when both eyes exist, else from the face width.
    float irisRadius() const;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// The render geometry at the filter's scale, for both paths.
    KXEffectsEyeParams eyeParams() const;
    Brow brow(CFStringRef key) const;
    void setBrow(CFStringRef key, const _KXPointF* points);
    void setEye(bool right, bool enabled, const std::array<_KXPointF, 5>& points);
    std::array<CFStringRef, 5> eyeKeys(bool right) const;

    std::array<_KXPointF, 10> mPoints {};
    std::array<Brow, 2> mBrows {};
    float mFaceWidth = 0;
    float mFaceAngle = 0;
    _KXPointF mFaceCenter {};
};
