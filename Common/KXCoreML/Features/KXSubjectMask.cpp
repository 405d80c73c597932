/*
 * Finds the subject of a photo with a model and keeps the mask in the photo settings cache. After
 * initialize, makePixels settles the model version, since the cache key contains it, and then asks
 * the cache, giving it createPixelsImpl to make a new mask: that renders the photo, runs the model
 * and may refine the edges. The mask travels with its scale and a flag that tells whether a
 * subject was found. The settings in the atomics are shared by all objects and loaded through
 * registerConfig.
 */
#include "Common/KXCoreML/Features/KXSubjectMask.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXCoreImage/Engine/KXCoreFilterJointBilateralUpsampler.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreML/Features/IKXPhotoSettingsCache.h"
#include "Common/KXCoreML/Features/KXCoreMLSubjectSelect.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>
#include <atomic>

namespace {

// Names the problem to the inference service and forms part of the cache key, so another string
// would also leave stored masks unfound.
constexpr CFStringRef kProblem = CFSTR("subject-select");
const QString kConfigBundle = QStringLiteral("subject_select");
const QString kScaleKey = QStringLiteral("scale");
const QString kValidKey = QStringLiteral("valid");
// Compared with the view's scale, not with that of the model's input.
constexpr float kSmallestStoredScale = 0.5f;

/// The configuration, process-wide.
std::atomic<bool> sApplyJointBilateral = false;
std::atomic<bool> sAlwaysRegenerate100 = false;
std::atomic<float> sSpatialSigma = 6.0f;
std::atomic<float> sRangeSigma = 0.01f;
std::atomic<bool> sValidateMask = true;
std::atomic<bool> sConfigRegistered = false;

int runModel(const KXString& modelID, KXCoreMLSubjectSelect* provider, IKXCoreStackCtrlr* ctrlr, __KXProgress* progress)
{
    KXCoreMLInferenceJob job;
    job.setModelID(modelID.toCFString());
    job.setProvider(provider);
    job.setProgress(progress);
    job.setMaxThreads(uint64_t(ctrlr->maxCPUs()));
    // A negative bias wraps in the unsigned value: -1 becomes 2^64 - 1, which is -1 again when
    // read as a signed 64-bit number.
    job.setPriority(uint64_t(int64_t(ctrlr->inferencePriorityBias())));
    KX_TRY(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));
    return kKXNoError;
}

} // namespace

void KXSubjectMask::registerConfig()
{
    // exchange returns the old value, so only the first caller goes on, even if several arrive at
    // once.
    if (sConfigRegistered.exchange(true))
        return;
    KXConfig* config = KXConfig::sharedInstance();
    loadConfig(config);
    if (config)
        KX_LOGGED(config->registerCallback(kConfigBundle, &KXSubjectMask::loadConfig));
}

void KXSubjectMask::loadConfig(KXConfig* config)
{
    if (!config)
        return;
    // A value that can't be read leaves its setting as it was, not at the default: if
    // spatial_sigma was once loaded as 8, it stays 8 and doesn't return to 6.
    bool flag = false;
    float number = 0;
    if (config->valueBool(kConfigBundle, QStringLiteral("apply_joint_bilateral"), flag) == kKXNoError)
        sApplyJointBilateral = flag;
    if (config->valueBool(kConfigBundle, QStringLiteral("always_regenerate_100"), flag) == kKXNoError)
        sAlwaysRegenerate100 = flag;
    if (config->valueFloat(kConfigBundle, QStringLiteral("spatial_sigma"), number) == kKXNoError)
        sSpatialSigma = number;
    if (config->valueFloat(kConfigBundle, QStringLiteral("range_sigma"), number) == kKXNoError)
        sRangeSigma = number;
    if (config->valueBool(kConfigBundle, QStringLiteral("validate_mask"), flag) == kKXNoError)
        sValidateMask = flag;
}

int KXSubjectMask::initialize(IKXCoreStackCtrlr* ctrlr, __KXProgress* progress)
{
    KX_REQUIRE(ctrlr, kKXErrBadParam);
    mStackCtrlr = ctrlr;
    // A version of 0 or less means that none is chosen yet; makePixels then takes the latest.
    mVersion = ctrlr->subjectMaskVersion();
    setProgress(progress);
    return kKXNoError;
}

QString KXSubjectMask::createGlobalAIModelKey(CFStringRef problem, int version)
{
    // The version keeps the masks of different models apart: version 3 of this problem gives
    // "aimodel-subject-select-3".
    return QStringLiteral("aimodel-%1-%2").arg(CFStringToQString(problem)).arg(version);
}

QString KXSubjectMask::createGlobalAIModelKey() const
{
    return createGlobalAIModelKey(kProblem, mVersion);
}

int KXSubjectMask::createPixelsImpl(const KXString& modelID, KXPhotoSettingCachePixelsResult& result)
{
    const _KXRectF rect = mStackCtrlr->origImageRectAt100();
    mCachedPixelsMag = mStackCtrlr->relative100Scale();
    const float longer = std::max(rect.width, rect.height);
    KXCoreStackCreateImageParams params;
    // Makes the longer side kInputSide long whatever the photo's size: a side twice that gets 0.5,
    // and a smaller photo is enlarged.
    params.setScaleFactor(kInputSide / longer);
    params.setRenderID(QStringLiteral("SubjectSelectInput"));
    params.setProgress(mProgress.get());
    KXCoreImage* made = nullptr;
    KX_TRY(mStackCtrlr->createNamedImage(QStringLiteral("original_image_with_heal"), params, made));
    const auto image = KXSharedPtrCpp<KXCoreImage>::adopt(made);
    KX_REQUIRE(image, kKXErrNoObject);
    const auto job = KXMakeShared<KXCorePixelJob>(image, KXCorePixelJob::kRenderModeAuto);
    job->setUseGPU(mStackCtrlr->preferGPU(), false);
    job->setThreads(mStackCtrlr->maxCPUs());
    job->setProgress(mProgress.get());
    job->setPixelOriginToZero(false);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job.get()));

    const auto select = KXMakeShared<KXCoreMLSubjectSelect>();
    select->setValidateMask(sValidateMask);
    const KXColorProfilePtr working = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    // The rectangle is the photo at the view's scale, independent of the input's size: 6000 × 4000
    // viewed at 0.5 gives 3000 × 2000.
    select->addImage(KXSharedPtrC<__KXImage>::retain(job->pixels()), working.get(),
                     KXRectFToKXRectISQ(KXRectFScale(rect, mCachedPixelsMag)));
    KX_TRY(runModel(modelID, select.get(), mStackCtrlr, mProgress.get()));
    const bool valid = select->subjectImageValid(0);
    result.image = select->subjectImage(0);
    // Refinement needs the setting, a view at exactly full size and a found subject; otherwise the
    // model's mask goes on unchanged.
    if (sApplyJointBilateral && mCachedPixelsMag == 1.0f && valid) {
        // At full size the mask's edges follow the photo's.
        KXCoreStackCreateImageParams guideParams;
        guideParams.setScaleFactor(1.0f);
        guideParams.setRenderID(QStringLiteral("SelectSubjectOriginal"));
        guideParams.setProgress(mProgress.get());
        KXCoreImage* guideMade = nullptr;
        KX_TRY(mStackCtrlr->createNamedImage(QStringLiteral("original_image_with_heal"), guideParams, guideMade));
        const auto guide = KXSharedPtrCpp<KXCoreImage>::adopt(guideMade);
        KX_REQUIRE(guide && result.image, kKXErrNoObject);
        const auto upsampler = KXMakeShared<KXCoreFilterJointBilateralUpsampler>();
        upsampler->setSpatialSigma(sSpatialSigma);
        upsampler->setRangeSigma(sRangeSigma);
        upsampler->setGuideImage(guide.get());
        upsampler->setUsePyramid(true);
        upsampler->setInputImage(KXCoreImage::imageFromKXImage(result.image.get()).get());
        const KXSharedPtrCpp<KXCoreImage> refined = upsampler->outputImage();
        const auto refine = KXMakeShared<KXCorePixelJob>(refined, KXCorePixelJob::kRenderModeAuto);
        refine->setUseGPU(mStackCtrlr->preferGPU(), false);
        refine->setThreads(mStackCtrlr->maxCPUs());
        refine->setProgress(mProgress.get());
        refine->setPixelOriginToZero(false);
        KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(refine.get()));
        result.image = KXImagePtr::retain(refine->pixels());
    }
    // The view's scale is stored, although the model's input was rendered at another; acceptPixels
    // compares it with 1.
    result.optionalData.insert(kScaleKey, double(mStackCtrlr->relative100Scale()));
    // Stored for a photo without a subject too, so that this answer can be reused without running
    // the model.
    result.optionalData.insert(kValidKey, valid);
    return kKXNoError;
}

int KXSubjectMask::makePixels()
{
    // Cleared first, so that a failure leaves no mask of an earlier run.
    mPixels.reset();
    mPixelPair.reset();
    KX_REQUIRE(mStackCtrlr, kKXErrNoObject);
    KXCoreMLInferenceService& service = KXCoreMLInferenceService::sharedInstance();
    KXString modelID;
    if (mVersion > 0)
        KX_TRY(service.modelIDForProblem(kProblem, mVersion, modelID));
    else
        KX_TRY(service.latestModelIDForProblem(kProblem, mVersion, modelID));
    // Hands the settled version back, so that a later object initialized from this controller can
    // use the same model.
    mStackCtrlr->setSubjectMaskVersion(mVersion);

    KXPhotoSettingsCacheReadParams params;
    params.photoID = mStackCtrlr->modelID();
    // Must follow the choice of version, which is part of the key.
    params.settingsKey = createGlobalAIModelKey();
    params.threadCount = mStackCtrlr->maxCPUs();
    // A mask made for a small view isn't kept.
    params.storeCreated = mStackCtrlr->relative100Scale() >= kSmallestStoredScale;
    params.textureMode = mStackCtrlr->useBasePixelTextures() ? kKXPhotoSettingsCacheTextureModeTexture
                                                             : kKXPhotoSettingsCacheTextureModeNone;
    params.mipmap = true;
    params.createPixels
        = [this, modelID](KXPhotoSettingCachePixelsResult& made) { return KX_LOGGED(createPixelsImpl(modelID, made)); };
    IKXCoreStackCtrlr* ctrlr = mStackCtrlr;
    params.acceptPixels = [this, ctrlr](const KXPhotoSettingCachePixelsResult& cached) {
        if (sAlwaysRegenerate100 || mAlwaysRegenerate100)
            return false;
        // A cached answer that the photo has no subject stands.
        if (!cached.optionalData.value(kValidKey).toBool(true))
            return true;
        if (ctrlr->relative100Scale() != 1.0f)
            return true;
        // At full size only a mask made at full size passes: one stored at 0.5 is made again, and
        // a missing scale reads as 0 and is refused. The exact comparison works because 1 survives
        // the conversion from float to double.
        return cached.optionalData.value(kScaleKey).toDouble(0) == 1.0;
    };
    KXPhotoSettingCachePixelsResult result;
    IKXPhotoSettingsCache* const cache = IKXPhotoSettingsCache::instance();
    KX_REQUIRE(cache, kKXErrNotReady);
    KX_TRY(cache->getImageCopy2(params, result));
    // Replaces the view's scale set by createPixelsImpl with that of the mask delivered, which can
    // differ when the mask was stored earlier.
    mCachedPixelsMag = float(result.optionalData.value(kScaleKey).toDouble(0));
    // Finding no subject isn't an error: the call succeeds with mPixels and mPixelPair null, and
    // mValid tells the difference. An entry without the flag counts as valid.
    mValid = result.optionalData.value(kValidKey).toBool(true);
    if (mValid) {
        mPixels = KXImagePtr::retain(result.image.get());
        mPixelPair = result.pixelPair;
    }
    return kKXNoError;
}

int KXSubjectMask::makeUnique(const QString& key, const QString& newKey)
{
    IKXPhotoSettingsCache* const cache = IKXPhotoSettingsCache::instance();
    KX_REQUIRE(cache, kKXErrNotReady);
    const QString modelKey = createGlobalAIModelKey();
    if (!cache->exists(key, modelKey))
        return kKXNoError;
    KXPhotoSettingsCacheReadParams params;
    params.photoID = key;
    params.settingsKey = modelKey;
    // Works without a controller, since both photo IDs are arguments; the thread count is then 0.
    params.threadCount = mStackCtrlr ? mStackCtrlr->maxCPUs() : 0;
    params.storeCreated = true;
    KX_TRY(cache->makeUnique(params, newKey));
    return kKXNoError;
}

int KXSubjectMask::rotate(const KXCoreRotateParams& rotateParams)
{
    // The photo's ID comes from the controller, so unlike makeUnique this can't run without one.
    KX_REQUIRE(mStackCtrlr, kKXErrNoObject);
    IKXPhotoSettingsCache* const cache = IKXPhotoSettingsCache::instance();
    KX_REQUIRE(cache, kKXErrNotReady);
    const QString modelKey = createGlobalAIModelKey();
    if (!cache->exists(mStackCtrlr->modelID(), modelKey))
        return kKXNoError;
    KXPhotoSettingsCacheReadParams params;
    params.photoID = mStackCtrlr->modelID();
    params.settingsKey = modelKey;
    params.threadCount = mStackCtrlr->maxCPUs();
    params.storeCreated = true;
    // Only the stored entry is turned; mPixels stays as it is until the next makePixels.
    KX_TRY(cache->rotate(params, rotateParams));
    return kKXNoError;
}
