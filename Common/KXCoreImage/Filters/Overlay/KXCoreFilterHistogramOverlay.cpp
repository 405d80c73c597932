/*
 * Builds a histogram graph of input 0 and blends it over input 1 by chaining two other filters.
 * Both are made on the first output and reused, while their inputs and the extent are set again on
 * each call, so changed images or a moved rectangle take effect.
 */
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterHistogramOverlay.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Overlay/KXCoreOverlayFilter.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterHistogram2D.h"

const KXFilterDefinition KXCoreFilterHistogramOverlay::kDefinition {
    .className = "KXCoreFilterHistogramOverlay",
    .displayName = "HistogramOverlay",
    .name = "HistogramOverlay",
    .title = "HISTOGRAM OVERLAY",
    .params = {overlayRectParam(kKXHistogramOverlayExtent, "Extent")},
};

KX_REGISTER_FILTER(KXCoreFilterHistogramOverlay);

KXCoreFilterHistogramOverlay::KXCoreFilterHistogramOverlay()
{
    // By default the graph spans 20 to 320 across and 20 to 170 down.
    setExtent({20, 20, 300, 150});
}

// Defined here, where the two held filter classes are complete types; the header only declares
// them.
KXCoreFilterHistogramOverlay::~KXCoreFilterHistogramOverlay() = default;

KXSharedPtrCpp<KXCoreImage> KXCoreFilterHistogramOverlay::outputImage()
{
    KXCoreImage* source = inputImageAtIndex(0);
    KXCoreImage* background = inputImageAtIndex(1);
    if (!mHistogram)
        mHistogram = KXMakeShared<KXCoreFilterHistogram2D>();
    if (!mBlend)
        mBlend = KXMakeShared<KXCoreFilterBlend>();
    mHistogram->setInputImage(source);
    mHistogram->setExtent(extent());
    const KXSharedPtrCpp<KXCoreImage> graph = mHistogram->outputImage();
    // Without a graph the method stops before touching the blend, which keeps its earlier inputs.
    if (!graph)
        return nullptr;
    mBlend->setInputAboveImage(graph.get());
    mBlend->setInputBelowImage(background);
    return mBlend->outputImage();
}

std::string KXCoreFilterHistogramOverlay::description() const
{
    const _KXRectF r = extent();
    // This is the extent of input 0, the measured image; the background isn't described.
    const _KXRectF e = inputExtent();
    return KXUtilsFormat("HISTOGRAM OVERLAY filter<%p, extent:(%.2f %.2f %.2f %.2f), inputImage:<%p, extent:(%.2f "
                         "%.2f %.2f %.2f)>>",
                         static_cast<const void*>(this), r.x, r.y, r.width, r.height, static_cast<void*>(inputImage()),
                         e.x, e.y, e.width, e.height);
}
