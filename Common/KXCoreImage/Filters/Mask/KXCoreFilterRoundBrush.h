#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class IKXCoreOverlayLayer;

inline constexpr CFStringRef kKXRoundBrushExtent = CFSTR("RoundBrushExtent");
inline constexpr CFStringRef kKXRoundBrushCenter = CFSTR("RoundBrushCenter");
inline constexpr CFStringRef kKXRoundBrushInnerRadius = CFSTR("RoundBrushInnerRadius");
inline constexpr CFStringRef kKXRoundBrushOuterRadius = CFSTR("RoundBrushOuterRadius");
inline constexpr CFStringRef kKXRoundBrushMode = CFSTR("RoundBrushMode");
inline constexpr CFStringRef kKXRoundBrushCloneAnchor = CFSTR("RoundBrushCloneAnchor");
inline constexpr CFStringRef kKXRoundBrushCloneOffset = CFSTR("RoundBrushCloneOffset");
inline constexpr CFStringRef kKXRoundBrushCloneOpacity = CFSTR("RoundBrushCloneOpacity");

/// What the round brush cursor draws over the canvas image.
enum KXCoreFilterRoundBrushMode : int {
    kKXRoundBrushRings = 0,
    kKXRoundBrushMinus = 1,
    kKXRoundBrushPlus = 2,
    kKXRoundBrushClonePreview = 3,
    kKXRoundBrushCloneMarker = 4,
    kKXRoundBrushTip = 5,
};

/// The round brush cursor over the canvas image (input 0): rings at the inner and outer radius, a minus bar or a plus
/// cross, a preview of the clone source (input 1) inside the brush, a marker at the clone source, or the brush tip
/// (input 1 as an overlay) turned and scaled to the outer radius. The centre is in image pixels at the render scale;
/// the radii are at 100 %.
class KXCoreFilterRoundBrush final : public KXCoreFilterOf<KXCoreFilterRoundBrush> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterRoundBrush();

    _KXRectF extent() const { return paramKXRectF(kKXRoundBrushExtent); }
    void setExtent(_KXRectF extent) { setParamKXRectF(kKXRoundBrushExtent, extent); }
    _KXPointF center() const { return paramKXPointF(kKXRoundBrushCenter); }
    void setCenter(_KXPointF center) { setParamKXPointF(kKXRoundBrushCenter, center); }
    /// At the render scale.
    float innerRadius() const { return paramFloat(kKXRoundBrushInnerRadius) * scaleFactor(); }
    void setInnerRadius(float radius) { setParamFloat(kKXRoundBrushInnerRadius, radius); }
    float outerRadius() const { return paramFloat(kKXRoundBrushOuterRadius) * scaleFactor(); }
    void setOuterRadius(float radius) { setParamFloat(kKXRoundBrushOuterRadius, radius); }
    KXCoreFilterRoundBrushMode mode() const { return KXCoreFilterRoundBrushMode(paramInt(kKXRoundBrushMode)); }
    void setMode(KXCoreFilterRoundBrushMode mode) { setParamInt(kKXRoundBrushMode, mode); }
    _KXPointF cloneAnchor() const { return paramKXPointF(kKXRoundBrushCloneAnchor); }
    void setCloneAnchor(_KXPointF anchor) { setParamKXPointF(kKXRoundBrushCloneAnchor, anchor); }
    _KXPointF cloneOffset() const { return paramKXPointF(kKXRoundBrushCloneOffset); }
    void setCloneOffset(_KXPointF offset) { setParamKXPointF(kKXRoundBrushCloneOffset, offset); }
    float cloneOpacity() const { return paramFloat(kKXRoundBrushCloneOpacity); }
    void setCloneOpacity(float opacity) { setParamFloat(kKXRoundBrushCloneOpacity, opacity); }
    /// Whole degrees; turns the brush tip.
    int angle() const { return mAngle; }
    void setAngle(int degrees) { mAngle = degrees; }
    /// Borrowed. The cursor's lines are a pixel wide until the canvas view reports its display's pixel ratio.
    void setParentView(IKXCoreOverlayLayer* view) { mParentView = view; }
    /// The rings' width in image pixels: the view's pixel ratio, less what its magnification already enlarges; 1
    /// without a view.
    float lineThickness() const;

    KXCoreImage* cloneImage() const { return mOverlay ? nullptr : inputImageAtIndex(1); }
    void setCloneImage(KXCoreImage* image);
    KXCoreImage* overlayImage() const { return mOverlay ? inputImageAtIndex(1) : nullptr; }
    void setOverlayImage(KXCoreImage* image);

    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    std::string graphvizInfo() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    int inputImageCountForRender(KXGPUDeviceType engine) const override;
    KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType engine) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    _KXRectF outputExtent() const override { return extent(); }
    void setUniforms(KXFilterUniforms& uniforms) const override;
    bool showAnchorImage() const;
    bool showAnchorPoint() const;

    IKXCoreOverlayLayer* mParentView = nullptr;
    int mAngle = 0;
    bool mOverlay = false;
};
