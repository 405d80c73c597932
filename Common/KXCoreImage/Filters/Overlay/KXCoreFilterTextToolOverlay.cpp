/*
 * Draws the text tool's box by gathering the rectangle, angle and layer space into one frame,
 * which both the GPU uniforms and the CPU routine take from drawnFrame(). The rectangle and angle
 * are filter parameters under the transform overlay's keys, while the parent layer is a borrowed
 * pointer that copy() passes on. The layer therefore has to outlive this filter's copies as well.
 */
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterTextToolOverlay.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Overlay/KXOverlayFrame.h"

const KXFilterDefinition KXCoreFilterTextToolOverlay::kDefinition {
    .className = "KXCoreFilterTextToolOverlay",
    .displayName = "Transform Overlay",
    .name = "TextToolFilterOverlay",
    .title = "TRANSFORM OVERLAY",
    .params = {KXOverlayFrame::frameParam(), hiddenParam(kKXTransformOverlayAngle, 0.0f)},
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(TextToolOverlay_frag),
};

KX_REGISTER_FILTER(KXCoreFilterTextToolOverlay);

KXCoreFilterTextToolOverlay::KXCoreFilterTextToolOverlay() = default;

// The setter stores the rectangle unscaled and this getter scales it, so the two don't round-trip:
// at a scale factor of 2 a stored width of 100 reads as 200, and writing that back would make it
// 400.
_KXRectF KXCoreFilterTextToolOverlay::cropRect() const
{
    return KXOverlayFrame::scaled(paramKXRectF(kKXTransformOverlayCropRect), scaleFactor());
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterTextToolOverlay::outputImage()
{
    return KXCoreImage::imageFromKXCoreFilter(this, inputExtent());
}

void KXCoreFilterTextToolOverlay::copy(const KXCoreFilter* from)
{
    if (const KXCoreFilterTextToolOverlay* source = copyBase(from))
        mParentLayer = source->mParentLayer;
}

std::string KXCoreFilterTextToolOverlay::description() const
{
    return KXOverlayFrame::describeOverlay(*this, cropRect(), inputExtent());
}

KXEffectsTextBoxFrame KXCoreFilterTextToolOverlay::drawnFrame() const
{
    // The parameter is in degrees but the frame is in radians, so 90 becomes about 1.571 here,
    // once for both paths.
    return {.space = KXOverlayFrame::toolSpace(mParentLayer),
            .box = cropRect(),
            .angle = angle() * KXOverlayFrame::kRadiansPerDegree};
}

void KXCoreFilterTextToolOverlay::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXEffectsTextBoxFrame frame = drawnFrame();
    KXOverlayFrame::setLayerUniforms(uniforms, frame.space);
    uniforms.set("uCropRect", frame.box);
    uniforms.set("uAngle", frame.angle);
}

int KXCoreFilterTextToolOverlay::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsTextToolOverlay(inputPixels(), destination, &integerRect, progress, drawnFrame()));
}
