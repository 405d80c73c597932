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

_KXRectF KXCoreFilterTextToolOverlay::cropRect() const
{
    return KXOverlayFrame::scaled(paramKXRectF(kKXTransformOverlayCropRect), scaleFactor());
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterTextToolOverlay::outputImage()
{
    if (!inputImage()) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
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

void KXCoreFilterTextToolOverlay::setUniforms(KXFilterUniforms& uniforms) const
{
    KXOverlayFrame::setLayerUniforms(uniforms, mParentLayer);
    const _KXRectF crop = cropRect();
    uniforms.set("uCropRect", _KXVec4F {crop.x, crop.y, crop.width, crop.height});
    uniforms.set("uAngle", angle() * KXOverlayFrame::kRadiansPerDegree);
}
