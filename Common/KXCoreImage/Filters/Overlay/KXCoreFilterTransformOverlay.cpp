/*
 * Draws the free-transform frame from two rectangles and two angles kept as filter parameters. The
 * getters scale the rectangles, drawnFrame() joins them with the layer's space and turns the
 * angles into radians, and setUniforms() and applyToCPUImage() both start from that result. A
 * change to the geometry belongs in drawnFrame(), or the GPU and CPU pictures would drift apart.
 */
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterTransformOverlay.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"

#include "Common/KXCoreImage/Filters/Overlay/KXOverlayFrame.h"

const KXFilterDefinition KXCoreFilterTransformOverlay::kDefinition {
    .className = "KXCoreFilterTransformOverlay",
    .displayName = "Transform Overlay",
    .name = "TransformFilterOverlay",
    .title = "TRANSFORM OVERLAY",
    .params = {KXOverlayFrame::frameParam(), hiddenParam(kKXTransformOverlayCanvasRect, KXOverlayFrame::kNoRect),
               hiddenParam(kKXTransformOverlayCropAngle, 0.0f), hiddenParam(kKXTransformOverlayAngle, 0.0f)},
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(TransformOverlay_frag),
};

KX_REGISTER_FILTER(KXCoreFilterTransformOverlay);

KXCoreFilterTransformOverlay::KXCoreFilterTransformOverlay() = default;

_KXRectF KXCoreFilterTransformOverlay::cropRect() const
{
    return KXOverlayFrame::scaled(paramKXRectF(kKXTransformOverlayCropRect), scaleFactor());
}

// Scaled by the same factor as cropRect(), which keeps the frame and the canvas in one coordinate
// space; the crop angle turns about the canvas's centre, so a mismatch would shift the frame.
_KXRectF KXCoreFilterTransformOverlay::canvasRect() const
{
    return KXOverlayFrame::scaled(paramKXRectF(kKXTransformOverlayCanvasRect), scaleFactor());
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterTransformOverlay::outputImage()
{
    return KXCoreImage::imageFromKXCoreFilter(this, inputExtent());
}

// The rectangles and angles are parameters, but the layer pointer isn't one, so it's assigned
// separately. The copy borrows the same layer as its source.
void KXCoreFilterTransformOverlay::copy(const KXCoreFilter* from)
{
    if (const KXCoreFilterTransformOverlay* source = copyBase(from))
        mParentLayer = source->mParentLayer;
}

std::string KXCoreFilterTransformOverlay::description() const
{
    return KXOverlayFrame::describeOverlay(*this, cropRect(), inputExtent());
}

KXEffectsTransformFrame KXCoreFilterTransformOverlay::drawnFrame() const
{
    // The two angles stay separate because they turn about different centres; adding them up would
    // only be right where the centres coincide.
    return {.space = KXOverlayFrame::toolSpace(mParentLayer),
            .crop = cropRect(),
            .canvas = canvasRect(),
            .cropAngle = cropAngle() * KXOverlayFrame::kRadiansPerDegree,
            .angle = angle() * KXOverlayFrame::kRadiansPerDegree};
}

void KXCoreFilterTransformOverlay::setUniforms(KXFilterUniforms& uniforms) const
{
    // One call serves all the uniforms, so the space, rectangles and angles come from a single
    // reading of the filter.
    const KXEffectsTransformFrame frame = drawnFrame();
    KXOverlayFrame::setLayerUniforms(uniforms, frame.space);
    uniforms.set("uCanvasRect", frame.canvas);
    uniforms.set("uCropRect", frame.crop);
    uniforms.set("uAngle", frame.angle);
    uniforms.set("uCropAngle", frame.cropAngle);
}

int KXCoreFilterTransformOverlay::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsTransformOverlay(inputPixels(), destination, &integerRect, progress, drawnFrame()));
}
