/*
 * Draws a gallery wrap's fold lines from two rectangles, two colours and two line widths.
 * drawnFolds() collects these into one struct, which setUniforms() passes to the kernel and
 * applyToCPUImage() to the CPU routine, so both draw from equal values. The rectangles and colours
 * are filter parameters; the widths are plain members and need separate handling when the filter
 * is copied.
 */
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterGalleryWrapOverlay.h"
#include "Platform/Effects/KXEffectsToolOverlays.h"

// By default the line is opaque cyan and its shadow opaque black.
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
    // The result covers the wrapped rectangle, not the input's extent, so setWrappedImageRect()
    // also decides the size of the output.
    return KXCoreImage::imageFromKXCoreFilter(this, wrappedImageRect());
}

void KXCoreFilterGalleryWrapOverlay::copy(const KXCoreFilter* from)
{
    // The base copies first, then the widths, which are not parameters. When the source is another
    // kind of filter or null, the cast gives null and this filter keeps its own widths.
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

KXEffectsWrapFolds KXCoreFilterGalleryWrapOverlay::drawnFolds() const
{
    // Designated initialisers have to follow the struct's order of declaration; a field added to
    // KXEffectsWrapFolds goes in at its place there. It also needs a uniform in setUniforms()
    // before the kernel can see it.
    return {.original = originalImageRect(),
            .wrapped = wrappedImageRect(),
            .lineWidth = mLineWidth,
            .shadowLineWidth = mShadowLineWidth,
            .lineColor = lineColor(),
            .shadowColor = shadowLineColor()};
}

void KXCoreFilterGalleryWrapOverlay::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXEffectsWrapFolds folds = drawnFolds();
    uniforms.set("uOriginalImageRectPixels", folds.original);
    uniforms.set("uWrappedRectPixels", folds.wrapped);
    uniforms.set("uLineWidth", folds.lineWidth);
    uniforms.set("uShadowLineWidth", folds.shadowLineWidth);
    uniforms.set("uLineColor", folds.lineColor);
    uniforms.set("uLineShadowColor", folds.shadowColor);
}

int KXCoreFilterGalleryWrapOverlay::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    // The CPU routine takes whole pixels, so the requested rectangle is converted first.
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsGalleryWrapOverlay(inputPixels(), destination, &integerRect, progress, drawnFolds()));
}
