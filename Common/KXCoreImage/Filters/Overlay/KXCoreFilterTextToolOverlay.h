#pragma once

#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterTransformOverlay.h"

/// The text tool's box over the canvas image: a dark line on its edge, a light one around it and twelve grip bars,
/// turned with the box about its centre. Drawn in the parent layer's local pixels.
class IKXCoreOverlayLayer;
struct KXEffectsTextBoxFrame;
class KXCoreFilterTextToolOverlay final : public KXCoreFilterOf<KXCoreFilterTextToolOverlay> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterTextToolOverlay();

    _KXRectF cropRect() const;
    void setCropRect(_KXRectF rect) { setParamKXRectF(kKXTransformOverlayCropRect, rect); }
    float angle() const { return paramFloat(kKXTransformOverlayAngle); }
    void setAngle(float degrees) { setParamFloat(kKXTransformOverlayAngle, degrees); }
    void setParentLayer(IKXCoreOverlayLayer* layer) { mParentLayer = layer; }

    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;

    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// What the kernel and the CPU path draw.
    KXEffectsTextBoxFrame drawnFrame() const;

    IKXCoreOverlayLayer* mParentLayer = nullptr;
};
