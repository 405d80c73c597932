/*
 * Gives the bundle's first filter what it needs about the canvas before an image is made, and
 * keeps the auto-fit setting that goes with it. The canvas rectangle and layer transform go in
 * before the base class prepares; the filtered rectangle and the crop follow. While auto fit is
 * on, each preparation decides the fit to the canvas anew.
 */
#include "Common/KXCoreImage/Bundles/KXCoreStackBundleCanvasPlaced.h"

#include "Common/KXCoreImage/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Stack/KXCoreStackLayer.h"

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
    auto* const stack = dynamic_cast<KXCoreStackCtrlr*>(ctrlr);
    IKXCoreStackDocCtrlr* const doc = stack ? stack->docCtrlr() : nullptr;
    const auto* const layer = stack ? dynamic_cast<const KXCoreStackLayer*>(stack->docLayer()) : nullptr;
    // A controller that is not a KXCoreStackCtrlr yields no document, so the filter keeps the
    // canvas rectangle it had and the transform is the identity.
    if (doc)
        filter->setCanvasRectAt100(doc->canvasRectAt100());
    const KXOrientation transform = layer ? layer->transform() : KXOrientationIdentity();
    filter->setLayerTransform(transform);
    KX_TRY(KXCoreStackBundle::prepareToCreateImage(params));
    const _KXRectF filtered = ctrlr->filteredImageRectAt100();
    filter->setFilteredImageRectAt100(filtered);
    if (doc) {
        KXCoreStackCropInfo crop;
        if (!doc->cropInfo(crop))
            crop.enabled = params.ignoreCropAndCanvas();
        filter->setCropInfo(crop);
    }
    // With auto fit off, this step leaves the fit alone. With it on, both scales must reach 1: 1.2
    // by 0.9 gives false whatever the rectangles are.
    if (autoFitToCanvas()) {
        setFitToCanvas(KXRectFInRect(filter->canvasRectAt100(), filtered) && transform.scale.x >= 1.0f
                       && transform.scale.y >= 1.0f);
    }
    return kKXNoError;
}
