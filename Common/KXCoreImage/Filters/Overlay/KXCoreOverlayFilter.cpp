/*
 * Gives tool overlays their common base: the output image, the borrowed parent layer and the
 * drawing space derived from it. The layer is asked for its ratio and rectangles at each call and
 * nothing is cached, so it must stay alive while the filter uses it.
 */
#include "Common/KXCoreImage/Filters/Overlay/KXCoreOverlayFilter.h"

#include "Common/KXCoreImage/Filters/Overlay/IKXCoreOverlayLayer.h"
#include "Common/KXCoreImage/Filters/Overlay/KXOverlayFrame.h"

KXFilterParam overlayRectParam(CFStringRef key, const char* displayName)
{
    return typedParam<_KXRectF>(key, displayName, "KXRectF",
                                {.initial = kKXOverlayNoRect,
                                 .identity = kKXOverlayNoRect,
                                 .min = _KXRectF {0, 0, 0, 0},
                                 .max = kKXOverlayNoRect});
}

KXSharedPtrCpp<KXCoreImage> KXCoreOverlayFilter::outputImage()
{
    return KXCoreImage::imageFromKXCoreFilter(this, inputExtent());
}

// The cast is to this base, so an overlay of another derived class hands over its layer too; from
// any other filter the current layer is kept.
void KXCoreOverlayFilter::copy(const KXCoreFilter* from)
{
    KXCoreFilter::copy(from);
    if (const auto* source = dynamic_cast<const KXCoreOverlayFilter*>(from))
        mParentLayer = source->mParentLayer;
}

float KXCoreOverlayFilter::devicePixelRatio() const
{
    return mParentLayer ? mParentLayer->devicePixelRatio() : 1;
}

_KXVec2F KXCoreOverlayFilter::drawOffset() const
{
    if (!mParentLayer)
        return {0, 0};
    // A layer frame at (50, 20) with an image region at (200, 100) gives (-150, -80).
    const _KXRectF frame = mParentLayer->frame();
    const _KXRectF roi = mParentLayer->overlayImageROI();
    return {frame.x - roi.x, frame.y - roi.y};
}

void KXCoreOverlayFilter::setSpaceUniforms(KXFilterUniforms& uniforms) const
{
    // Passes the layer itself, so overriding values in devicePixelRatio() or drawOffset() wouldn't
    // change these uniforms.
    KXOverlayFrame::setLayerUniforms(uniforms, mParentLayer);
}

std::string KXCoreOverlayFilter::describeOverlay(const char* title, const std::string& details) const
{
    const _KXRectF e = inputExtent();
    // The joined details string is a temporary that lives until this full expression ends; its
    // pointer would dangle if kept in a variable first.
    return KXUtilsFormat("%s filter<%p, %sinputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", title,
                         static_cast<const void*>(this), details.empty() ? "" : (details + ", ").c_str(),
                         static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height);
}
