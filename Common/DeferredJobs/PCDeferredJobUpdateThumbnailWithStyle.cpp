/*
 * Previews a style by copying the document, finding the target layer and bundle inside the copy,
 * loading the style's settings into that bundle and rendering the copy's image. The lookup runs
 * from layer to stack, group and bundle, and each missing step ends the job with an error before
 * anything is rendered.
 */
#include "Common/DeferredJobs/PCDeferredJobUpdateThumbnailWithStyle.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCopyParams.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFPropertyList.h"

QString PCDeferredJobUpdateThumbnailWithStyle::jobID() const
{
    return cachedID([this] {
        // The name stands in for the UUID only when the UUID is empty, so two styles without UUIDs
        // need different names to get separate thumbnails.
        return QStringLiteral("PCDeferredJobUpdateThumbnailWithStyle-%1-%2")
            .arg(pointerDigits(bundle()), mStyleUUID.isEmpty() ? mStyleName : mStyleUUID);
    });
}

int PCDeferredJobUpdateThumbnailWithStyle::scheduleAsyncWork()
{
    const QSize size = physicalSize(smallThumbnailSize());
    // The scale is worked out before the inputs are checked, so a missing document needs the
    // one-by-one rectangle here; the next line then rejects the job.
    const float scale = calcThumbScale(mDocCtrlr ? mDocCtrlr->filteredCanvasRectAt100() : _KXRectF {0, 0, 1, 1}, size);
    KX_REQUIRE(mDocCtrlr && mStyleData && mLayerIndex >= 0, kKXErrBadData);
    KXCoreStackDocCtrlr* made = nullptr;
    KX_TRY(mDocCtrlr->createCopy(KXCoreStackCopyParams {}, made));
    const auto copy = KXSharedPtrC<KXCoreStackDocCtrlr>::adopt(made);
    KXCoreStackLayer* layer = copy->layerAtIndex(mLayerIndex);
    KX_REQUIRE(layer, kKXErrNotFound);
    copy->setTargetLayerNoMessage(layer);
    KXCoreStackCtrlr* stack = layer->imageStackCtrlr();
    KX_REQUIRE(stack, kKXErrNotFound);
    KXCoreStackGroup* group = stack->groupWithClassID(mBundleGroupClassID);
    // This local bundle belongs to the copy. The job's own bundle() serves as the token and in the
    // ID, and must not receive the style.
    auto* bundle = group ? dynamic_cast<KXCoreStackBundle*>(group->nodeWithClassID(mBundleClassID)) : nullptr;
    KX_REQUIRE(bundle, kKXErrNotFound);
    // Data that isn't a property list leaves the bundle as the copy has it.
    const CFTypePtr style = CFPropertyListRead(mStyleData.get());
    // The result of reloadInfo() is dropped, so the picture is rendered even if loading reports an
    // error.
    if (const CFDictionary* info = CFCast<CFDictionary>(style.get()))
        (void)bundle->reloadInfo(info);

    KXCoreStackCreateImageParams params(
        QStringLiteral("restore_preset_preview_%1").arg(mStyleUUID.isEmpty() ? mStyleName : mStyleUUID));
    params.setPreview(true);
    params.setShowText(false);
    params.setScaleFactor(scale);
    params.setApplyDisplayProfile(true);
    params.setDisplayProfileName(mDisplayProfileName);
    KXSharedPtrCpp<KXCoreImage> image;
    KX_TRY(copy->createImage(params, image));
    return renderThumbnail(image.get(), false);
}
