/*
 * Reuses a stored straightening angle and crop rectangle when a document is configured for
 * editing, or queues an operation to compute them. The computation runs in two stages, each
 * rendering the uncropped picture and handing it to a model through a synchronous job. The first
 * stage yields an angle, and the second rotates the picture by it before asking for the crop, so
 * their order is fixed. Two further methods pass a configuration on to the layers that support it.
 */
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpAutoCrop.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayer.h"
#include "Common/KXCoreEdit/Masks/KXAIAutoCropMgr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCropInfo.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterRotationTransform.h"
#include "Common/KXCoreML/Features/KXCoreMLAutoCrop.h"
#include "Common/KXCoreML/Features/KXCoreMLAutoLevel.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXUtils.h"

#include <algorithm>

// The automatic straightening and crop of a document: two models look at the uncropped picture, and the result is
// kept per photo and crop ratio so that the photo opens again without them.

namespace {

/// The crop preset that keeps the photo's own proportions.
constexpr char kOriginalRatio[] = "Original Ratio";

/// The document's uncropped image; a failure to make it is passed up with its own code.
int uncroppedImage(PCStackDocCtrlr* docCtrlr, const QString& renderID, KXSharedPtrCpp<KXCoreImage>& image)
{
    // Full scale matters beyond quality: runAutoCropCrop takes this image's extent as the size it
    // reports to the model and as the fallback ratio.
    KXCoreStackCreateImageParams params(renderID);
    params.setScaleFactor(1.0f);
    params.setImageType(QStringLiteral("original_image_uncropped"));
    params.setCachePixels(kKXCoreStackCachePixelsNone);
    KX_TRY(docCtrlr->createImage(params, image));
    // A successful status with no image becomes an error too, so callers use the image without a
    // null check.
    KX_REQUIRE(image, kKXErrNoObject);
    return kKXNoError;
}

int latestModel(CFStringRef problem, KXString& modelID)
{
    int version = 0;
    KX_TRY(KXCoreMLInferenceService::sharedInstance().latestModelIDForProblem(problem, version, modelID));
    return kKXNoError;
}

// The provider carries both the input images and the answers. The job is synchronous, so callers
// read the result from the provider as soon as this returns.
int runInference(PCStackDocCtrlr* docCtrlr, const KXString& modelID, IKXCoreMLFeatureProvider* provider,
                 __KXProgress* progress)
{
    KXCoreMLInferenceJob job;
    job.setModelID(modelID.toCFString());
    job.setProvider(provider);
    job.setMaxThreads(uint64_t(docCtrlr->maxCPUs()));
    job.setMaxBatchSize(1);
    // A negative bias keeps its 64-bit two's complement pattern: -1 is passed as 2^64 - 1.
    job.setPriority(uint64_t(int64_t(docCtrlr->inferencePriorityBias())));
    job.setProgress(progress);
    KX_TRY(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));
    return kKXNoError;
}

int renderPixels(KXCoreImage* image, PCStackDocCtrlr* docCtrlr, bool originToZero, __KXProgress* progress,
                 KXSharedPtrC<__KXImage>& pixels)
{
    const auto job = KXMakeShared<KXCorePixelJob>(image, KXCorePixelJob::kRenderModeAuto);
    job->setKXImageDataSourceType(KXImageDataSourceType(0));
    job->setThreads(docCtrlr->maxCPUs());
    job->setProgress(progress);
    job->setPixelOriginToZero(originToZero);
    job->setUseGPU(docCtrlr->useGPU(), false);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job.get()));
    KX_REQUIRE(job->pixels(), kKXErrFailed);
    // The job is local to this function, so the pixels need their own reference to outlive it.
    pixels = KXSharedPtrC<__KXImage>::retain(job->pixels());
    return kKXNoError;
}

} // namespace

int PCStackDocCtrlr::configureForEditing(KXCoreStackConfig& config)
{
    return configureAutoCropForEditing(config);
}

int PCStackDocCtrlr::applyDenoiseAI(KXCoreStackConfig& config)
{
    // Layers whose image controller is of another kind are skipped. The first failure ends the
    // loop, leaving the layers after it untouched.
    for (int index = 0; index < numLayers(); ++index)
        if (auto* stack = dynamic_cast<PCStackCtrlr*>(layerAtIndex(index)->imageStackCtrlr()))
            KX_TRY(stack->applyDenoiseAI(config));
    return kKXNoError;
}

int PCStackDocCtrlr::flushRetouchCache(KXCoreStackConfig& config)
{
    for (int index = 0; index < numLayers(); ++index)
        if (auto* layer = dynamic_cast<PCStackLayer*>(layerAtIndex(index)))
            KX_TRY(layer->flushRetouchCache(config));
    return kKXNoError;
}

// Serves both as the first part of the cache key and as the ID recorded in the crop, so the two
// must keep coming from here.
QString PCStackDocCtrlr::autoCropImageID()
{
    const QString id = exploreGlobalID();
    return id.isEmpty() ? exploreGuid() : id;
}

int PCStackDocCtrlr::configureAutoCropForEditing(KXCoreStackConfig& config)
{
    KXCoreStackBundleCrop* crop = cropBundle();
    if (!crop || !crop->enabled() || !crop->autoCropEnabled())
        return kKXNoError;
    const QString imageID = autoCropImageID();
    // The crop records the photo it was made for; a match means there is nothing to load or
    // compute.
    if (imageID == crop->imageId())
        return kKXNoError;
    const KXCoreStackCropPresetInfo preset = crop->presetInfo();
    float angle = 0;
    _KXRectF rect {};
    // The key is the photo's ID directly followed by the preset's name: ID "a1" with the original
    // ratio gives "a1Original Ratio". Each preset therefore has its own entry for a photo.
    const int found = KXAIAutoCropMgr::sharedInstance()->loadAutoCropInfo(imageID + preset.name, angle, rect);
    if (found == kKXErrMissingKey) {
        const bool original = preset.name == QLatin1String(kOriginalRatio);
        // Zero stands for the photo's own ratio, which isn't known until the image is made;
        // runAutoCropCrop fills it in from the extent. Another preset passes its numbers through,
        // such as 16 and 9.
        const float width = original ? 0 : preset.horizontal;
        const float height = original ? 0 : preset.vertical;
        if (KXCoreStackChangeMsg* message = config.changeMsg())
            message->setAllowTargetChange(false);
        // Only a missing entry leads to the models. The crop bundle is not changed on this path;
        // the work is left to the queued operation.
        const auto op = KXMakeShared<PCStackConfigOpAutoCrop>();
        KX_TRY(op->initialize(this, crop, width, height, preset.name));
        KX_TRY(config.addOp(op.get()));
        return kKXNoError;
    }
    // Without a readable cache the crop stays as it is.
    if (found != kKXNoError)
        return kKXNoError;
    // Recording the ID together with the crop makes the next call for this photo return at the
    // comparison above.
    crop->setImageId(imageID);
    crop->setCropInfo(KXCoreStackCropInfo {true, angle, rect});
    return kKXNoError;
}

int PCStackDocCtrlr::applyAutoCropAI(float aspectWidth, float aspectHeight, __KXProgress* progress, float& angle,
                                     _KXRectF& rect)
{
    // The angle written by the first stage is an input of the second, so a failed first stage must
    // stop here.
    KX_TRY(runAutoCropLevel(progress, angle));
    KX_TRY(runAutoCropCrop(angle, aspectWidth, aspectHeight, progress, rect));
    return kKXNoError;
}

int PCStackDocCtrlr::runAutoCropLevel(__KXProgress* progress, float& angle)
{
    const auto level = KXMakeShared<KXCoreMLAutoLevel>();
    const KXColorProfilePtr profile = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    // Without a model there is nothing to render the document for.
    KXString modelID;
    KX_TRY(latestModel(CFSTR("auto-level"), modelID));
    KXSharedPtrCpp<KXCoreImage> image;
    KX_TRY(uncroppedImage(this, QStringLiteral("AutoCropLevel"), image));
    KXSharedPtrC<__KXImage> pixels;
    KX_TRY(renderPixels(image.get(), this, false, progress, pixels));
    level->addImage(pixels.get(), profile.get());
    KX_TRY(runInference(this, modelID, level.get(), progress));
    // Index 0 is the one image added above.
    angle = level->angleForImage(0);
    return kKXNoError;
}

int PCStackDocCtrlr::runAutoCropCrop(float angle, float aspectWidth, float aspectHeight, __KXProgress* progress,
                                     _KXRectF& rect)
{
    const auto crop = KXMakeShared<KXCoreMLAutoCrop>();
    const KXColorProfilePtr profile = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    KXSharedPtrCpp<KXCoreImage> image;
    KX_TRY(uncroppedImage(this, QStringLiteral("AutoCropCrop"), image));
    const auto rotation = KXMakeShared<KXCoreFilterRotationTransform>();
    rotation->setInputImage(image.get());
    // The crop model sees the straightened picture, so its rectangle refers to the rotated image,
    // not to the original one.
    rotation->setAngle(angle);
    const KXSharedPtrCpp<KXCoreImage> rotated = rotation->outputImage();
    KX_REQUIRE(rotated, kKXErrNoObject);
    KXSharedPtrC<__KXImage> pixels;
    KX_TRY(renderPixels(rotated.get(), this, true, progress, pixels));
    KXString modelID;
    KX_TRY(latestModel(CFSTR("auto-crop"), modelID));
    const _KXRectF unrotated = image->extent();
    // One zero is enough to select the photo's own ratio: with an uncropped extent of 6000 by 4000
    // and aspect 0 by 0, the model gets 6000:4000. The unrotated extent is used because rotation
    // can change the bounding size.
    const KXRational aspect = aspectWidth == 0 || aspectHeight == 0
                                ? KXRational {uint32_t(unrotated.width), uint32_t(unrotated.height)}
                                : KXRational {uint32_t(aspectWidth), uint32_t(aspectHeight)};
    crop->addImage(pixels.get(), profile.get(), angle, _KXSizeF {unrotated.width, unrotated.height}, aspect, 0.5f);
    KX_TRY(runInference(this, modelID, crop.get(), progress));
    // The model's answer is independent of resolution; the rotated image's extent turns it into
    // that image's coordinates. Using the unrotated extent would misplace the crop whenever the
    // two differ.
    rect = KXRectFFromResIndependent(rotated->extent(), crop->cropRIForImage(0));
    return kKXNoError;
}
