/*
 * Renders one layer, without its text, scaled so that the whole canvas fits the small thumbnail,
 * and lays it over a checkerboard before passing it to the base class for rendering.
 */
#include "Common/DeferredJobs/PCDeferredJobUpdateThumbnailImage.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Platform/Core/KXErrors.h"

QString PCDeferredJobUpdateThumbnailImage::jobID() const
{
    return cachedID([this] { return QStringLiteral("PCUpdateThumbnailJobImage - 0x%1").arg(pointerDigits(bundle())); });
}

int PCDeferredJobUpdateThumbnailImage::scheduleAsyncWork()
{
    // The manager makes the job only with a document controller and a layer.
    const QSize size = physicalSize(smallThumbnailSize());
    KXCoreStackCreateImageParams params(QStringLiteral("layer_thumbnail"));
    // The scale comes from the canvas, not from the layer's own extent, so thumbnails of all
    // layers of a document share one scale.
    params.setScaleFactor(calcThumbScale(mDocCtrlr->filteredCanvasRectAt100(), size));
    params.setShowText(false);
    KXCoreImage* raw = nullptr;
    const int status = mDocCtrlr->createSingleLayerImage(params, mLayer.get(), true, raw);
    // Adopted before the status check, so an image handed out along with an error is still
    // released.
    const KXSharedPtrCpp<KXCoreImage> image = KXAdopt(raw);
    if (status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    KX_REQUIRE(image, kKXErrBadData);
    KXSharedPtrCpp<KXCoreImage> checkered;
    KX_TRY(KXCoreImageUtils::createImageWithCheckerBoard(image->extent(), image.get(), checkered));
    return renderThumbnail(checkered.get(), false);
}
