#pragma once

#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterPortraitEnhancerBase.h"

#include <array>

struct KXCoreRotateParams;
struct KXEffectsMouthParams;

inline constexpr CFStringRef kKXMouthEnhancerEnabled = CFSTR("MouthEnhancerEnabled");
inline constexpr CFStringRef kKXMouthEnhancerWhitening = CFSTR("MouthEnhancerWhitening");
inline constexpr CFStringRef kKXMouthEnhancerVibrance = CFSTR("MouthEnhancerVibrance");
inline constexpr CFStringRef kKXMouthEnhancerHue = CFSTR("MouthEnhancerHue");
inline constexpr CFStringRef kKXMouthEnhancerBrightness = CFSTR("MouthEnhancerBrightness");
inline constexpr CFStringRef kKXMouthEnhancerFeather = CFSTR("MouthEnhancerFeather");
inline constexpr CFStringRef kKXMouthEnhancerMouthEnabled = CFSTR("MouthEnhancerMouthEnabled");
inline constexpr CFStringRef kKXMouthEnhancerMouthClosed = CFSTR("MouthEnhancerMouthClosed");
inline constexpr CFStringRef kKXMouthEnhancerLeft = CFSTR("MouthEnhancerLeft");
inline constexpr CFStringRef kKXMouthEnhancerRight = CFSTR("MouthEnhancerRight");
inline constexpr CFStringRef kKXMouthEnhancerUpperTop = CFSTR("MouthEnhancerUpperTop");
inline constexpr CFStringRef kKXMouthEnhancerUpperBottom = CFSTR("MouthEnhancerUpperBottom");
inline constexpr CFStringRef kKXMouthEnhancerLowerTop = CFSTR("MouthEnhancerLowerTop");
inline constexpr CFStringRef kKXMouthEnhancerLowerBottom = CFSTR("MouthEnhancerLowerBottom");
inline constexpr CFStringRef kKXMouthEnhancerFaceWidth = CFSTR("MouthEnhancerFaceWidth");
inline constexpr CFStringRef kKXMouthEnhancerFaceAngle = CFSTR("MouthEnhancerFaceAngle");

/// The mouth filter of a face: it whitens the teeth, raises the vibrance of the lips and shifts their hue and
/// brightness. The mouth is six points (the corners and the top and bottom of each lip) in the bundle's face
/// coordinates. Its own kernel changes no colour: it draws a soft mask of the lips, the teeth (the opening between the
/// lips) or the whole mouth, between two quadratic curves through those points; `outputImage` uses such masks to drive
/// the teeth, vibrance and lip-colour filters and blends their result over input 0 through the whole mouth.
class KXCoreFilterMouthEnhancer final
    : public KXCoreFilterOf<KXCoreFilterMouthEnhancer, KXCoreFilterPortraitEnhancerBase> {
public:
    static const KXFilterDefinition kDefinition;
    /// The order of the points, in the members and in the kernel.
    enum MouthPoint : int { kLeft, kRight, kUpperTop, kUpperBottom, kLowerTop, kLowerBottom };

    KXCoreFilterMouthEnhancer();
    ~KXCoreFilterMouthEnhancer() override;

    bool enabled() const { return paramBool(kKXMouthEnhancerEnabled); }
    void setEnabled(bool enabled) { setParamBool(kKXMouthEnhancerEnabled, enabled); }
    bool mouthEnabled() const { return paramBool(kKXMouthEnhancerMouthEnabled); }
    void setMouthEnabled(bool enabled) { setParamBool(kKXMouthEnhancerMouthEnabled, enabled); }
    bool mouthClosed() const { return paramBool(kKXMouthEnhancerMouthClosed); }
    void setMouthClosed(bool closed) { setParamBool(kKXMouthEnhancerMouthClosed, closed); }
    float whitening() const { return paramFloat(kKXMouthEnhancerWhitening); }
    void setWhitening(float value) { setParamFloat(kKXMouthEnhancerWhitening, value); }
    float vibrance() const { return paramFloat(kKXMouthEnhancerVibrance); }
    void setVibrance(float value) { setParamFloat(kKXMouthEnhancerVibrance, value); }
    float hue() const { return paramFloat(kKXMouthEnhancerHue); }
    void setHue(float value) { setParamFloat(kKXMouthEnhancerHue, value); }
    float brightness() const { return paramFloat(kKXMouthEnhancerBrightness); }
    void setBrightness(float value) { setParamFloat(kKXMouthEnhancerBrightness, value); }
    float feather() const { return paramFloat(kKXMouthEnhancerFeather); }
    void setFeather(float value) { setParamFloat(kKXMouthEnhancerFeather, value); }
    float faceWidth() const { return paramFloat(kKXMouthEnhancerFaceWidth); }
    void setFaceWidth(float width) { setParamFloat(kKXMouthEnhancerFaceWidth, width); }
    float faceAngle() const { return paramFloat(kKXMouthEnhancerFaceAngle); }
    void setFaceAngle(float degrees) { setParamFloat(kKXMouthEnhancerFaceAngle, degrees); }
    _KXPointF left() const { return paramKXPointF(kKXMouthEnhancerLeft); }
    void setLeft(_KXPointF p) { setParamKXPointF(kKXMouthEnhancerLeft, p); }
    _KXPointF right() const { return paramKXPointF(kKXMouthEnhancerRight); }
    void setRight(_KXPointF p) { setParamKXPointF(kKXMouthEnhancerRight, p); }
    _KXPointF upperTop() const { return paramKXPointF(kKXMouthEnhancerUpperTop); }
    void setUpperTop(_KXPointF p) { setParamKXPointF(kKXMouthEnhancerUpperTop, p); }
    _KXPointF upperBottom() const { return paramKXPointF(kKXMouthEnhancerUpperBottom); }
    void setUpperBottom(_KXPointF p) { setParamKXPointF(kKXMouthEnhancerUpperBottom, p); }
    _KXPointF lowerTop() const { return paramKXPointF(kKXMouthEnhancerLowerTop); }
    void setLowerTop(_KXPointF p) { setParamKXPointF(kKXMouthEnhancerLowerTop, p); }
    _KXPointF lowerBottom() const { return paramKXPointF(kKXMouthEnhancerLowerBottom); }
    void setLowerBottom(_KXPointF p) { setParamKXPointF(kKXMouthEnhancerLowerBottom, p); }

    /// Places the six points from a detected mouth rectangle, the face angle in degrees and the detection scale; an
    /// empty rectangle removes the mouth.
    void setMouthRect(const _KXRectF& rect, float angle, float scale);
    void resetMouth() { setMouthRect({}, 0, 0); }
    /// Places the six points from the two corners.
    void setMouth(_KXPointF left, _KXPointF right, bool closed);
    /// Removes the mouth geometry from stored parameters; nothing for null.
    static void removeMouth(CFMutableDictionaryRef params);

    int rotate(const KXCoreRotateParams& params);
    int containerRectChanged(_KXRectF& from, _KXRectF& to);
    /// The whole mouth as a mask over the photo at `scale`, the caller's.
    KXSharedPtrCpp<KXCoreImage> maskImage(IKXCorePortraitMapping* bundle, float scale) const;

    bool isReset() const override;
    void reset() override;
    void remapCoordinate(IKXCorePortraitMapping* bundle) override;
    int loadInfo(CFDictionaryRef info) override;
    bool ignoreOnCompare(CFStringRef key) const override;

    /// The switches are described by the numbers 0 and 1.
    CFMutableDictionaryPtr attributes() const override;
    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    /// One input (for its texture coordinates) where the engine binds a fixed number of inputs, else those set.
    int inputImageCountForRender(KXGPUDeviceType engine) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    KXEffectsMouthParams mouthParams() const;
    std::array<CFStringRef, 6> pointKeys() const;
    /// The mask of this filter's own kernel over `extent`, from a copy set up by `adjust`.
    KXSharedPtrCpp<KXCoreImage> maskCopy(_KXRectF extent, bool forTeeth, bool closed) const;

    bool mForTeeth = false;
    std::array<_KXPointF, 6> mPoints {};
    float mMappedFaceWidth = 0;
};
