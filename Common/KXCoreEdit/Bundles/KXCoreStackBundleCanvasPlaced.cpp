/*
 * Places the filter of stack item 0 on the document's canvas before each render and, while the
 * auto fit setting is on, works out anew whether that filter fits the canvas. The placement helper
 * takes its data from the stack controller, and a subclass receives the result through
 * setFitToCanvas().
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCanvasPlaced.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackCanvasPlacement.h"

#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

bool KXCoreStackBundleCanvasPlaced::autoFitToCanvas() const
{
    return setting<bool>(kAutoFitToCanvas);
}

void KXCoreStackBundleCanvasPlaced::setAutoFitToCanvas(bool fit)
{
    setSetting(kAutoFitToCanvas, fit);
}

int KXCoreStackBundleCanvasPlaced::reset()
{
    KX_TRY(KXCoreStackBundle::reset());
    setAutoFitToCanvas(true);
    return kKXNoError;
}

bool KXCoreStackBundleCanvasPlaced::canvasPlacedEqual(const KXCoreStackBundleCanvasPlaced& other) const
{
    return autoFitToCanvas() == other.autoFitToCanvas() && KXCoreStackBundle::operator==(other);
}

int KXCoreStackBundleCanvasPlaced::prepareToCreateImage(KXCoreStackCreateImageParams& params)
{
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    KXCoreStackItem* const item = stackItemAtIndex(0);
    KXCoreFilter* const filter = item ? item->filter() : nullptr;
    KX_REQUIRE(ctrlr && filter, kKXErrNoObject);
    // The canvas goes in before the base prepares the render, the image placement after it,
    // because placeImage() also takes the params the base has worked on.
    const KXCoreStackCanvasPlacement placement(ctrlr);
    placement.placeCanvas(*filter);
    KX_TRY(KXCoreStackBundle::prepareToCreateImage(params));
    placement.placeImage(*filter, params);
    if (autoFitToCanvas()) {
        // Both axes must be at least 1: a layer scaled 1.0 by 0.9 gets no fit even when the canvas
        // lies inside the image. With auto fit off, the filter keeps the fit it has.
        const KXOrientation transform = placement.layerTransform();
        setFitToCanvas(KXRectFInRect(filter->canvasRectAt100(), ctrlr->filteredImageRectAt100())
                       && transform.scale.x >= 1.0f && transform.scale.y >= 1.0f);
    }
    return kKXNoError;
}
