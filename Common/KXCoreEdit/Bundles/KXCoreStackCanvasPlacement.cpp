/*
 * Copies placement data from an editing controller into a filter, the canvas and transform in one
 * call, the image rectangle and crop in another. The document and the layer are looked up once, in
 * the constructor, so an object made before the controller changes layers keeps the pointers it
 * found then.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackCanvasPlacement.h"

#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"

KXCoreStackCanvasPlacement::KXCoreStackCanvasPlacement(IKXCoreStackCtrlr* ctrlr)
    : mCtrlr(ctrlr)
{
    // With another kind of controller the cast yields null and both pointers stay null, so
    // placeCanvas sets only the identity transform.
    if (auto* const stack = dynamic_cast<KXCoreStackCtrlr*>(ctrlr)) {
        mDoc = stack->docCtrlr();
        mLayer = dynamic_cast<const KXCoreStackLayer*>(stack->docLayer());
    }
}

void KXCoreStackCanvasPlacement::placeCanvas(KXCoreFilter& filter) const
{
    if (mDoc)
        filter.setCanvasRectAt100(mDoc->canvasRectAt100());
    filter.setLayerTransform(layerTransform());
}

KXOrientation KXCoreStackCanvasPlacement::layerTransform() const
{
    return mLayer ? mLayer->transform() : KXOrientationIdentity();
}

void KXCoreStackCanvasPlacement::placeImage(KXCoreFilter& filter, const KXCoreStackCreateImageParams& params) const
{
    filter.setFilteredImageRectAt100(mCtrlr->filteredImageRectAt100());
    if (mDoc) {
        KXCoreStackCropInfo crop;
        if (!mDoc->cropInfo(crop))
            crop.enabled = crop.enabled && params.ignoreCropAndCanvas();
        filter.setCropInfo(crop);
    }
}
