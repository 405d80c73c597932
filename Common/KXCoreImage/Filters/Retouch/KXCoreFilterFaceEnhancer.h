#pragma once

#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterPortraitEnhancerBase.h"

class KXCoreStackCreateImageParams;
struct KXCoreRotateParams;
struct KXEffectsFaceShape;

inline constexpr CFStringRef kKXFaceEnhancerEnabled = CFSTR("FaceEnhancerEnabled");
inline constexpr CFStringRef kKXFaceEnhancerFillLight = CFSTR("FaceEnhancerFillLight");
inline constexpr CFStringRef kKXFaceEnhancerSlimFace = CFSTR("FaceEnhancerSlimFace");
inline constexpr CFStringRef kKXFaceEnhancerLeftEyeSize = CFSTR("FaceEnhancerLeftEyeSize");
inline constexpr CFStringRef kKXFaceEnhancerRightEyeSize = CFSTR("FaceEnhancerRightEyeSize");
inline constexpr CFStringRef kKXFaceEnhancerFaceCenter = CFSTR("FaceEnhancerFaceCenter");
inline constexpr CFStringRef kKXFaceEnhancerFaceWidth = CFSTR("FaceEnhancerFaceWidth");
inline constexpr CFStringRef kKXFaceEnhancerFaceAngle = CFSTR("FaceEnhancerFaceAngle");

/// The face-shape filter of a face: it enlarges each eye with a radial bulge, slims the face by pulling its sides
/// toward its vertical axis, and lights the face through an elliptical fill-light weight. Its own `outputImage` passes
/// input 0 through: the portrait bundle replaces its whole output with `createTransformedImage` of it, so that the warp
/// moves everything the bundle drew. The eye centres come from the linked eye filter; the sliders enter scaled by the
/// bundle's opacity when `remapCoordinate` runs.
class KXCoreFilterFaceEnhancer : public KXCoreFilterOf<KXCoreFilterFaceEnhancer, KXCoreFilterPortraitEnhancerBase> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterFaceEnhancer();
    ~KXCoreFilterFaceEnhancer() override;

    bool enabled() const { return paramBool(kKXFaceEnhancerEnabled); }
    void setEnabled(bool enabled) { setParamBool(kKXFaceEnhancerEnabled, enabled); }
    float fillLight() const { return paramFloat(kKXFaceEnhancerFillLight); }
    void setFillLight(float value) { setParamFloat(kKXFaceEnhancerFillLight, value); }
    float slimFace() const { return paramFloat(kKXFaceEnhancerSlimFace); }
    void setSlimFace(float value) { setParamFloat(kKXFaceEnhancerSlimFace, value); }
    float leftEyeSize() const { return paramFloat(kKXFaceEnhancerLeftEyeSize); }
    void setLeftEyeSize(float value) { setParamFloat(kKXFaceEnhancerLeftEyeSize, value); }
    float rightEyeSize() const { return paramFloat(kKXFaceEnhancerRightEyeSize); }
    void setRightEyeSize(float value) { setParamFloat(kKXFaceEnhancerRightEyeSize, value); }
    float fillLightAndOpacity() const { return fillLight() * mOpacity; }
    float slimFaceAndOpacity() const { return slimFace() * mOpacity; }
    float leftEyeSizeAndOpacity() const { return leftEyeSize() * mOpacity; }
    float rightEyeSizeAndOpacity() const { return rightEyeSize() * mOpacity; }

    _KXPointF faceCenter() const { return paramKXPointF(kKXFaceEnhancerFaceCenter); }
    void setFaceCenter(_KXPointF center) { setParamKXPointF(kKXFaceEnhancerFaceCenter, center); }
    float faceWidth() const { return paramFloat(kKXFaceEnhancerFaceWidth); }
    void setFaceWidth(float width) { setParamFloat(kKXFaceEnhancerFaceWidth, width); }
    float faceAngle() const { return paramFloat(kKXFaceEnhancerFaceAngle); }
    void setFaceAngle(float degrees) { setParamFloat(kKXFaceEnhancerFaceAngle, degrees); }
    void setFace(_KXPointF center, float width, float angle);
    void resetFace() { setFace({0, 0}, 1, 0); }
    /// Removes the face geometry from stored parameters; nothing for null.
    static void removeFace(CFMutableDictionaryRef params);

    /// The warped and lit image at the request's scale, or `image` itself when nothing would change; the caller owns
    /// it.
    KXSharedPtrCpp<KXCoreImage> createTransformedImage(const KXCoreStackCreateImageParams& params, KXCoreImage* image);

    int rotate(const KXCoreRotateParams& params);
    int containerRectChanged(_KXRectF& from, _KXRectF& to);

    bool isReset() const override;
    void reset() override;
    void remapCoordinate(IKXCorePortraitMapping* bundle) override;
    void setEyeEnhancerFilter(KXCoreFilterEyeEnhancer* filter) override;
    void setOpacity(float opacity) override { mOpacity = opacity; }
    bool ignoreOnCompare(CFStringRef key) const override;

    /// The switches are described by the numbers 0 and 1.
    CFMutableDictionaryPtr attributes() const override;
    void copy(const KXCoreFilter* from) override;
    /// Passes input 0 on: the face is warped and lit by `createTransformedImage`, which a portrait calls.
    KXSharedPtrCpp<KXCoreImage> outputImage() override
    {
        noteMissing("a face: it warps and lights one only inside a portrait, from face detection");
        return inputImageAtIndexShared(0);
    }
    std::string description() const override;
    std::string graphvizInfo() const override;
    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    _KXRectF roiForRect(int index, _KXRectF rect) const override { return mapRectBackward(index, rect); }
    /// The sampling map and its inverse, in the render space; neither applies the scale factor.
    _KXPointF mapPointForward(int index, _KXPointF point) const override;
    _KXPointF mapPointBackward(int index, _KXPointF point) const override;
    /// The bounding box of the rectangle's edges, mapped at the render scale.
    _KXRectF mapRectForward(int index, _KXRectF rect) const override;
    _KXRectF mapRectBackward(int index, _KXRectF rect) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

protected:
    /// The steps of the sampling map and its inverse, in the render space.
    _KXPointF eyeForward(_KXPointF p, _KXPointF eye, float size) const;
    _KXPointF eyeBackward(_KXPointF p, _KXPointF eye, float size) const;
    _KXPointF faceForward(_KXPointF p) const;
    _KXPointF faceBackward(_KXPointF p) const;
    _KXPointF mapCoordForward(_KXPointF p) const { return mapPointBackward(0, p); }
    _KXPointF mapCoordBackward(_KXPointF p) const { return mapPointForward(0, p); }
    /// The fill light's weight at p.
    float faceValue(_KXPointF p) const;
    /// Maps image pixels at the filter's scale in place through the sampling map; `context` is the filter.
    static int MappingFunc(int count, _KXPointF* points, void* context);

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// Directions, scales and strengths from the render-space face and eyes.
    void setupUniforms();
    KXEffectsFaceShape shape() const;
    _KXRectF mapRect(_KXRectF rect, bool backward) const;

    float mOpacity = 1;
    KXSharedPtrCpp<KXCoreFilterEyeEnhancer> mEyeFilter;
    _KXPointF mMappedCenter {};
    float mMappedWidth = 0;
    float mMappedAngle = 0;
    _KXPointF mCenter {};
    _KXPointF mDirection {1, 0};
    _KXPointF mNormal {0, 1};
    float mFaceScale = 1;
    float mSlim = 0;
    float mFill = 0;
    float mEyeScale = 1;
    float mLeftEyeSize = 0;
    float mRightEyeSize = 0;
    _KXPointF mLeftEye {};
    _KXPointF mRightEye {};
};
