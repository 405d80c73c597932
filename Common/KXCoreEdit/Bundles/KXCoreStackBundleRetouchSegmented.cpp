/*
 * Builds the erase mask of a stroke by detection instead of from the painted shape. The subclass's
 * problem name and the stored version pick a model, a tiled provider feeds it pixels rendered for
 * the area, and its output goes through dilation, a render and a crop. Every step depends on the
 * one before, so the first error ends the call.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleRetouchSegmented.h"

#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterDilateErode.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Inference/KXCoreMLTiledImageProvider.h"
#include "Platform/Effects/KXEffectsShift.h"

int KXCoreStackBundleRetouchSegmented::createInfo(IKXCoreStackCreateArchiveDelegate* delegate,
                                                  CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackBundleRetouchErase::createInfo(delegate, info));
    info->set(kKXRetouchKeyModelVersion, mModelVersion);
    return kKXNoError;
}

int KXCoreStackBundleRetouchSegmented::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    const int version = CFDictionaryGet<int>(info, kKXRetouchKeyModelVersion);
    KX_TRY(KXCoreStackBundleRetouchErase::loadInfo(delegate, info));
    // Assigned only after the base has loaded, so a failed load leaves the version as it was. A
    // value of 0 or less keeps the present one, which starts at 1.
    if (version > 0)
        mModelVersion = version;
    return kKXNoError;
}

int KXCoreStackBundleRetouchSegmented::createMaskPixels(KXCoreStackRetouchApplyParams& params, _KXRectF area,
                                                        KXImagePtr& mask, _KXRect& maskBounds)
{
    // The reference render refuses a missing controller before the controller is asked for its threads.
    IKXCoreStackCtrlr* const ctrlr = params.stackCtrlr();
    KXString modelID;
    KX_TRY(KXCoreMLInferenceService::sharedInstance().modelIDForProblem(problem(), mModelVersion, modelID));
    KXImagePtr reference;
    KX_TRY(createRefPixels(ctrlr, params.scaleFactor(), area, reference));
    auto provider = KXMakeShared<KXCoreMLTiledImageProvider>();
    // The provider works in both directions: it supplies the job with input and holds the output,
    // which is read below once the synchronous job has returned.
    KX_TRY(provider->initialize(reference.get()));
    KXCoreMLInferenceJob job;
    job.setModelID(modelID.toCFString());
    job.setProvider(provider);
    job.setProgress(params.progress());
    job.setMaxThreads(uint64_t(ctrlr->maxCPUs()));
    job.setPriority(uint64_t(ctrlr->inferencePriorityBias()));
    KX_TRY(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));

    // What the model found, grown by 5 pixels.
    KXCoreFilterDilateErode dilate;
    dilate.setInputImage(KXCoreImage::imageFromKXImage(provider->outputPixels()).get());
    dilate.setParamInt(kKXDilateErodeMode, KXCoreFilterDilateErode::Dilate);
    dilate.setParamInt(kKXDilateErodeRadius, 5);
    const KXSharedPtrCpp<KXCoreImage> grown = dilate.outputImage();
    KXCorePixelJob render(grown, ctrlr->preferGPU() ? KXCorePixelJob::kRenderModeGPU : KXCorePixelJob::kRenderModeCPU);
    // Growing by 5 pixels can push the mask past the area: a spot that touches a left edge at 100
    // would reach 95. The intersection keeps the render inside.
    render.setDrawR(KXRectFIntersect(grown->extent(), area));
    // The pixels keep their position, so the bounds found below are in the coordinates of the area
    // and not offsets from the corner of the render.
    render.setPixelOriginToZero(false);
    render.setThreads(ctrlr->maxCPUs());
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(&render));
    const KXImagePtr rendered = render.pixelsShared();
    _KXRect bounds {};
    KX_TRY(KXEffectsFindMaskBounds(rendered.get(), &bounds));
    KXImagePtr cut;
    KX_TRY(KXImageCreateSubImageFromImage(rendered.get(), bounds, cut.out()));
    // Both outputs are set after the last step that can fail, so on an error the caller's mask and
    // bounds stay untouched.
    mask = std::move(cut);
    maskBounds = KXImageGetBounds(mask.get());
    // The inpainting reads the pixels that the model saw.
    params.setRefPixels(reference.get());
    return kKXNoError;
}
