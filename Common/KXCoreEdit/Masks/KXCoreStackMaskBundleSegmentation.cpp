/*
 * Makes masks by running a segmentation model over the photo. createMaskPixels drives the work: it
 * gets the photo from createOriginalPixels, runs the inference job, widens the resulting mask and
 * renders it to pixels or a texture. The problem string and mModelVersion together choose the
 * model. The constructor takes the latest version and loadInfo replaces it with the stored one, so
 * a saved mask stays with its model. The dust and power line classes supply only their
 * identifiers.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundlePixelBase.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterDilateErode.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Inference/KXCoreMLTiledImageProvider.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFDictionary.h"

namespace {

constexpr CFStringRef kKeyModelVersion = CFSTR("model_version");

} // namespace

KXCoreStackMaskBundleSegmentation::KXCoreStackMaskBundleSegmentation(const char* classID, CFStringRef problem,
                                                                     const char* renderID)
    : mProblem(problem)
    , mRenderID(QString::fromLatin1(renderID))
{
    setClassID(classID);
    KXString modelID;
    int version = mModelVersion;
    // The version changes only when the lookup succeeds; otherwise the member's initial value
    // stays. The model ID found here is dropped, because loadInfo may still change the version,
    // and createMaskPixels looks it up again.
    if (KXCoreMLInferenceService::sharedInstance().latestModelIDForProblem(problem, version, modelID) == kKXNoError)
        mModelVersion = version;
}

int KXCoreStackMaskBundleSegmentation::createInfo(IKXCoreStackCreateArchiveDelegate* delegate,
                                                  CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackMaskBundlePixelComposite::createInfo(delegate, info));
    info->set(kKeyModelVersion, mModelVersion);
    return kKXNoError;
}

int KXCoreStackMaskBundleSegmentation::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    // Kept in a local until the base class has loaded, so a failed load leaves mModelVersion
    // alone.
    const int stored = info ? info->get(kKeyModelVersion, 0) : 0;
    KX_TRY(KXCoreStackMaskBundlePixelComposite::loadInfo(delegate, info));
    // A missing dictionary or key reads as 0 and keeps the constructor's version. If that was 3
    // and the document holds 2, the mask goes on with 2.
    if (stored > 0)
        mModelVersion = stored;
    return kKXNoError;
}

int KXCoreStackMaskBundleSegmentation::createOriginalPixels(IKXCoreStackCtrlr* stackCtrlr, float scale, _KXRectF rect,
                                                            __KXImage*& image)
{
    image = nullptr;
    // The photo as the edit stack shows it: only a stack controller of a document can render that.
    auto* ctrlr = dynamic_cast<KXCoreStackCtrlr*>(stackCtrlr);
    KX_REQUIRE(ctrlr, kKXErrBadData);
    KXCoreStackCreateImageParams params(mRenderID);
    params.setScaleFactor(scale);
    params.setShowText(false);
    // Converting to sRGB gives the model the same colours whatever display profile is in use.
    params.setDisplayProfileName(CFStringToQString(kKXColorProfileDisplayNameSRGB));
    params.setApplyDisplayProfile(true);
    params.setImageType(QStringLiteral("original_image"));
    KXCoreImage* made = nullptr;
    KX_TRY(ctrlr->createImage(params, made));
    const KXSharedPtrCpp<KXCoreImage> photo = KXAdopt(made);
    auto job = KXMakeShared<KXCorePixelJob>();
    job->setUseGPU(ctrlr->preferGPU(), false);
    job->setImage(photo);
    job->setDrawR(KXRectFIntersect(photo->extent(), rect));
    job->setPixelOriginToZero(false);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
    // Detaching passes the reference to the caller, which has to adopt it as createMaskPixels
    // does.
    image = job->pixelsShared().detach();
    return kKXNoError;
}

int KXCoreStackMaskBundleSegmentation::createMaskPixels(float scale, __KXProgress* progress,
                                                        KXSharedPtrCpp<KXCorePixelPair>& pixels)
{
    // Cleared first, so every error return below leaves the caller with no pixels.
    pixels.reset();
    IKXCoreStackCtrlr* ctrlr = stackCtrlr();
    const _KXRectF rect = KXRectFScale(ctrlr->origImageRectAt100(), scale);
    __KXImage* original = nullptr;
    KX_TRY(createOriginalPixels(ctrlr, scale, rect, original));
    const KXImagePtr photo = KXAdoptC(original);
    auto provider = KXMakeShared<KXCoreMLTiledImageProvider>();
    KX_TRY(provider->initialize(photo));
    KXString modelID;
    KX_TRY(KXCoreMLInferenceService::sharedInstance().modelIDForProblem(mProblem, mModelVersion, modelID));
    KXCoreMLInferenceJob job;
    job.setModelID(modelID.toCFString());
    job.setProvider(provider);
    job.setProgress(progress);
    job.setMaxThreads(uint64_t(ctrlr->maxCPUs()));
    job.setPriority(uint64_t(ctrlr->inferencePriorityBias()));
    // The provider both feeds the photo to the job and collects the result, so its output may be
    // read only after this synchronous call has succeeded.
    KX_TRY(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));
    const KXSharedPtrCpp<KXCoreImage> mask = KXCoreImage::imageFromKXImage(provider->outputPixels());
    auto dilate = KXMakeShared<KXCoreFilterDilateErode>();
    dilate->setParamInt(kKXDilateErodeMode, KXCoreFilterDilateErode::Dilate);
    // The radius is fixed whatever the scale. At a scale of 0.5, 5 rendered pixels cover 10 pixels
    // of the photo at full size.
    dilate->setParamInt(kKXDilateErodeRadius, 5);
    dilate->setInputImage(mask);
    auto render = KXMakeShared<KXCorePixelJob>();
    render->setImage(dilate->outputImage());
    render->setOutputMode(ctrlr->useBasePixelTextures() ? KXCorePixelJobBase::kOutputModeTexture
                                                        : KXCorePixelJobBase::kOutputModePixels);
    // Texture output needs the GPU, so it is switched on in that case even if the controller
    // doesn't prefer it.
    render->setUseGPU(ctrlr->useBasePixelTextures() || ctrlr->preferGPU(), false);
    render->setThreads(ctrlr->maxCPUs());
    render->setPixelOriginToZero(false);
    render->setProgress(progress);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(render));
    pixels = KXMakeShared<KXCorePixelPair>(render->pixelPair());
    return kKXNoError;
}

KXCoreStackMaskBundleDust::KXCoreStackMaskBundleDust()
    : KXCoreStackMaskBundleSegmentation(kClassID, CFSTR("dust-segmentation"), "Dust Mask Original")
{
}

KXCoreStackMaskBundlePowerLines::KXCoreStackMaskBundlePowerLines()
    : KXCoreStackMaskBundleSegmentation(kClassID, CFSTR("powerline-segmentation"), "PowerLines Mask Original")
{
}
