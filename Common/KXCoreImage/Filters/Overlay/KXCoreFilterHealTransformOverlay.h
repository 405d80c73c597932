#pragma once

#include "Common/KXCoreImage/Filters/Overlay/KXCoreOverlayFilter.h"
#include "Common/KXCoreImage/Filters/Overlay/KXHealOverlayShape.h"

/// Paints the frame of a heal or clone source patch over the canvas: a `KXHealOverlayShape` with the button under
/// the mouse shown pressed. The shape is in the canvas image's coordinates.
class KXCoreFilterHealTransformOverlay final
    : public KXCoreFilterOf<KXCoreFilterHealTransformOverlay, KXCoreOverlayFilter> {
public:
    static const KXFilterDefinition kDefinition;

    const KXHealOverlayShape& shape() const { return mShape; }
    void setShape(const KXHealOverlayShape& shape) { mShape = shape; }
    bool mouseDown() const { return mMouseDown; }
    void setMouseDown(bool down) { mMouseDown = down; }
    KXCropOverlayGripper gripper() const { return mGripper; }
    void setGripper(KXCropOverlayGripper gripper) { mGripper = gripper; }

    /// The canvas with the shape over it: the shape is painted on a clear layer, which is laid over input 0, so that
    /// both paths draw alike.
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    bool needsInputImage() const override { return !mIsLayer; }
    KXCoreImageDesc outputImageDesc() const override;
    bool useQPainter() const override { return true; }
    void drawQPainter(QPainter& painter, const QRect& rect) const override;
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;

private:
    _KXRectF outputExtent() const override { return mIsLayer ? mLayerExtent : KXCoreFilter::outputExtent(); }

    KXHealOverlayShape mShape;
    bool mMouseDown = false;
    KXCropOverlayGripper mGripper = kKXCropOverlayGripperNone;
    /// The layer that `outputImage` paints: no input, over this extent.
    bool mIsLayer = false;
    _KXRectF mLayerExtent {};
};
