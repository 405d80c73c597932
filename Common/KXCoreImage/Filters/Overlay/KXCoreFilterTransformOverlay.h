#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

class IKXCoreOverlayLayer;
struct KXEffectsTransformFrame;

inline constexpr CFStringRef kKXTransformOverlayCropRect = CFSTR("CropRect");
inline constexpr CFStringRef kKXTransformOverlayCanvasRect = CFSTR("CanvasRect");
inline constexpr CFStringRef kKXTransformOverlayCropAngle = CFSTR("CropAngle");
inline constexpr CFStringRef kKXTransformOverlayAngle = CFSTR("TransformAngle");

/// The free-transform tool's frame and eight handles over the canvas image, turned by the transform angle about the
/// frame's centre and by the crop angle about the canvas's centre. Unlike the crop tool it shades nothing and draws no
/// guide. It draws in the parent layer's local pixels (the canvas image's without one); sizes are device-independent
/// pixels times the parent layer's device pixel ratio. Drawn alike on both paths.
class KXCoreFilterTransformOverlay final : public KXCoreFilterOf<KXCoreFilterTransformOverlay> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterTransformOverlay();

    /// Both times the scale factor.
    _KXRectF cropRect() const;
    void setCropRect(_KXRectF rect) { setParamKXRectF(kKXTransformOverlayCropRect, rect); }
    _KXRectF canvasRect() const;
    void setCanvasRect(_KXRectF rect) { setParamKXRectF(kKXTransformOverlayCanvasRect, rect); }
    /// Degrees.
    float cropAngle() const { return paramFloat(kKXTransformOverlayCropAngle); }
    void setCropAngle(float degrees) { setParamFloat(kKXTransformOverlayCropAngle, degrees); }
    float angle() const { return paramFloat(kKXTransformOverlayAngle); }
    void setAngle(float degrees) { setParamFloat(kKXTransformOverlayAngle, degrees); }
    /// Not owned.
    void setParentLayer(IKXCoreOverlayLayer* layer) { mParentLayer = layer; }

    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;

    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// What the kernel and the CPU path draw.
    KXEffectsTransformFrame drawnFrame() const;

    IKXCoreOverlayLayer* mParentLayer = nullptr;
};
