#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterGalleryWrapOverlay.h"

const KXFilterDefinition KXCoreFilterGalleryWrapOverlay::kDefinition {
    .className = "KXCoreFilterGalleryWrapOverlay",
    .displayName = "Rect",
    .name = "GalleryWrapOverlayFilter",
    .title = "GALLERY WRAP OVERLAY",
    .params = {
        overlayRectParam(kKXGalleryWrapOverlayWrappedRect, "Wrapped Image Rect"),
        hiddenParam(kKXGalleryWrapOverlayOriginalRect, _KXRectF {0, 0, 1, 1}),
        hiddenParam(kKXGalleryWrapOverlayLineColor, _KXVec4F {0, 1, 1, 1}),
        hiddenParam(kKXGalleryWrapOverlayShadowColor, _KXVec4F {0, 0, 0, 1}),
    },
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(GalleryWrapOverlay_frag),
};

KXCoreFilterGalleryWrapOverlay::KXCoreFilterGalleryWrapOverlay()
{
    // The attributes' default is the no-rectangle; a new overlay starts at the unit square.
    setWrappedImageRect({0, 0, 1, 1});
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterGalleryWrapOverlay::outputImage()
{
    if (!inputImage()) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    return KXCoreImage::imageFromKXCoreFilter(this, wrappedImageRect());
}

void KXCoreFilterGalleryWrapOverlay::copy(const KXCoreFilter* from)
{
    KXCoreOverlayFilter::copy(from);
    if (const auto* source = dynamic_cast<const KXCoreFilterGalleryWrapOverlay*>(from)) {
        mLineWidth = source->mLineWidth;
        mShadowLineWidth = source->mShadowLineWidth;
    }
}

std::string KXCoreFilterGalleryWrapOverlay::description() const
{
    const _KXRectF e = inputExtent();
    const _KXRectF w = wrappedImageRect();
    return KXUtilsFormat("GALLERY WRAP OVERLAY filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>, "
                         "destImage:<extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         static_cast<const void*>(this), static_cast<void*>(inputImage()), e.x, e.y, e.width, e.height,
                         w.x, w.y, w.width, w.height);
}

void KXCoreFilterGalleryWrapOverlay::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uOriginalImageRectPixels", originalImageRect());
    uniforms.set("uWrappedRectPixels", wrappedImageRect());
    uniforms.set("uLineWidth", mLineWidth);
    uniforms.set("uShadowLineWidth", mShadowLineWidth);
    uniforms.set("uLineColor", lineColor());
    uniforms.set("uLineShadowColor", shadowLineColor());
}
