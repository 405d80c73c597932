/*
 * Estimates a depth map in three blocking steps, each feeding the next: a small render of the
 * photo, the model's inference on those pixels, and a full-size upsampling of the result. An error
 * in a step ends the function early. `depth` is assigned only at the very end, so a failed call
 * leaves it as it was, while `version` may already hold the newest model's number.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackDepthMap.h"

#include "Common/KXCoreImage/Engine/KXCoreFilterJointBilateralUpsampler.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreML/Features/KXCoreMLDepthEstimation.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXColorProfile.h"

namespace {

constexpr CFStringRef kDepthProblem = CFSTR("depth-estimation");
constexpr float kModelInputSide = 518;

} // namespace

int KXCoreStackEstimateDepth(IKXCoreStackCtrlr* ctrlr, int32_t& version, __KXProgress* progress,
                             KXSharedPtrCpp<KXCorePixelPair>& depth)
{
    const _KXRectF rect = ctrlr->origImageRectAt100();
    const float shorter = std::min(rect.width, rect.height);

    // The photo with the shorter side at the model's input size.
    KXCoreStackCreateImageParams inputParams(QStringLiteral("DepthInput"));
    // A photo of 6000 by 4000 has a shorter side of 4000, so the scale is 518 / 4000 = 0.1295 and
    // the render comes out at about 777 by 518.
    inputParams.setScaleFactor(kModelInputSide / shorter);
    inputParams.setApplyDisplayProfile(false);
    inputParams.setDisableColorCorrection(true);
    KXCoreImage* made = nullptr;
    KX_TRY(ctrlr->createNamedImage(QStringLiteral("original_image_with_heal"), inputParams, made));
    const KXSharedPtrCpp<KXCoreImage> input = KXAdopt(made);
    const auto inputJob = KXMakeShared<KXCorePixelJob>(input, KXCorePixelJob::kRenderModeCPU);
    inputJob->setUseGPU(ctrlr->preferGPU(), false);
    inputJob->setProgress(progress);
    inputJob->setPixelOriginToZero(false);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(inputJob));

    const KXColorProfilePtr profile = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    const auto provider = KXMakeShared<KXCoreMLDepthEstimation>();
    // The provider takes the job's pixels, so the render above has to finish first.
    provider->addImage(inputJob->pixels(), profile.get());

    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();
    KXString modelID;
    if (version < 0) {
        int newest = 0;
        KX_TRY(service.latestModelIDForProblem(kDepthProblem, newest, modelID));
        version = newest;
    } else {
        KX_TRY(service.modelIDForProblem(kDepthProblem, version, modelID));
    }
    KXCoreMLInferenceJob job;
    job.setModelID(modelID.toCFString());
    job.setProvider(provider.get());
    job.setProgress(progress);
    job.setMaxThreads(uint64_t(ctrlr->maxCPUs()));
    // Widening through int64_t keeps the sign of a negative bias: -1 travels as 2^64 - 1 and reads
    // back as -1 when converted to int64_t.
    job.setPriority(uint64_t(int64_t(ctrlr->inferencePriorityBias())));
    KX_TRY(service.scheduleJobSync(job));
    // The estimate exists only once the job has run. The pointer is raw, and `provider` stays
    // alive until the function returns, past the upsampling that reads it.
    __KXImage* const estimated = provider->depthImageAtIndex(0);

    // The guide: the photo at full size.
    KXCoreStackCreateImageParams guideParams(QStringLiteral("DepthOriginal"));
    guideParams.setScaleFactor(1.0f);
    guideParams.setApplyDisplayProfile(false);
    guideParams.setDisableColorCorrection(true);
    // The first image now belongs to `input`, so the pointer is cleared before it receives the
    // second.
    made = nullptr;
    KX_TRY(ctrlr->createNamedImage(QStringLiteral("original_image_with_heal"), guideParams, made));
    const KXSharedPtrCpp<KXCoreImage> guide = KXAdopt(made);
    const auto upsampler = KXMakeShared<KXCoreFilterJointBilateralUpsampler>();
    upsampler->setSpatialSigma(6.0f);
    // A small range sigma lets only guide pixels of nearly equal value contribute, which keeps
    // depth from spreading across the photo's edges.
    upsampler->setRangeSigma(0.01f);
    upsampler->setGuideImage(guide);
    upsampler->setUsePyramid(true);
    upsampler->setInputImage(KXCoreImage::imageFromKXImage(estimated).get());
    const auto upsampled = KXMakeShared<KXCorePixelJob>(upsampler->outputImage(), KXCorePixelJob::kRenderModeCPU);
    upsampled->setUseGPU(ctrlr->preferGPU(), false);
    upsampled->setThreads(ctrlr->maxCPUs());
    upsampled->setProgress(progress);
    upsampled->setPixelOriginToZero(false);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(upsampled));

    const auto pair = KXMakeShared<KXCorePixelPair>();
    pair->setCPUPixels(upsampled->pixels());
    depth = pair;
    return kKXNoError;
}
