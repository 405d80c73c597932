#include "Common/KXCoreEdit/Bundles/KXCoreStackDepthMap.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreFilterJointBilateralUpsampler.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreML/Features/KXCoreMLDepthEstimation.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXColorProfile.h"

namespace {

constexpr CFStringRef kDepthProblem = CFSTR("depth-estimation");
constexpr float kModelInputSide = 518;

} // namespace

KXCoreStackDepthMap::KXCoreStackDepthMap(KXCoreStackBundle& owner)
    : mOwner(owner)
{
}

KXCoreStackDepthMap::~KXCoreStackDepthMap() = default;

void KXCoreStackDepthMap::setMips(KXCoreStackMips* mips)
{
    mMips = KXRetain(mips);
}

bool KXCoreStackDepthMap::needGeneration() const
{
    IKXCoreStackCtrlr* const ctrlr = mOwner.stackCtrlr();
    return !mOwner.cachedItem() || !mOwner.cachedItem()->exists(ctrlr ? ctrlr->modelID() : QString());
}

void KXCoreStackDepthMap::setPixels(KXCorePixelPair* pair)
{
    if (!pair) {
        mMips.reset();
        return;
    }
    IKXCoreStackCtrlr* const ctrlr = mOwner.stackCtrlr();
    const bool textures = (ctrlr && ctrlr->useBasePixelTextures()) || pair->useTextures();
    const auto mips = KXMakeShared<KXCoreStackMips>(mOwner.classID(), textures);
    KX_LOGGED(mips->load(pair));
    mMips = mips;
}

int KXCoreStackEstimateDepth(IKXCoreStackCtrlr* ctrlr, int32_t& version, __KXProgress* progress,
                             KXSharedPtrCpp<KXCorePixelPair>& depth)
{
    const _KXRectF rect = ctrlr->origImageRectAt100();
    const float shorter = std::min(rect.width, rect.height);

    // The photo with the shorter side at the model's input size.
    KXCoreStackCreateImageParams inputParams(QStringLiteral("DepthInput"));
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
    job.setPriority(uint64_t(int64_t(ctrlr->inferencePriorityBias())));
    KX_TRY(service.scheduleJobSync(job));
    __KXImage* const estimated = provider->depthImageAtIndex(0);

    // The guide: the photo at full size.
    KXCoreStackCreateImageParams guideParams(QStringLiteral("DepthOriginal"));
    guideParams.setScaleFactor(1.0f);
    guideParams.setApplyDisplayProfile(false);
    guideParams.setDisableColorCorrection(true);
    made = nullptr;
    KX_TRY(ctrlr->createNamedImage(QStringLiteral("original_image_with_heal"), guideParams, made));
    const KXSharedPtrCpp<KXCoreImage> guide = KXAdopt(made);
    const auto upsampler = KXMakeShared<KXCoreFilterJointBilateralUpsampler>();
    upsampler->setSpatialSigma(6.0f);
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

int KXCoreStackDepthMap::generate(__KXProgress* progress)
{
    IKXCoreStackCtrlr* const ctrlr = mOwner.stackCtrlr();
    const _KXRectF rect = ctrlr->origImageRectAt100();
    const float shorter = std::min(rect.width, rect.height);
    // A photo without area has no depth, and no scale for the model's input.
    if (!(shorter > 0))
        return KX_LOGGED(kKXErrBadData);

    KXSharedPtrCpp<KXCorePixelPair> pair;
    KX_TRY(KXCoreStackEstimateDepth(ctrlr, mVersion, progress, pair));
    KX_LOGGED(mOwner.saveCachedItem(ctrlr->modelID(), pair, 1.0f));
    setPixels(pair);
    return kKXNoError;
}

int KXCoreStackDepthMap::image(KXCoreStackCreateImageParams& params, KXSharedPtrCpp<KXCoreImage>& image)
{
    IKXCoreStackCtrlr* const ctrlr = mOwner.stackCtrlr();
    if (!ctrlr)
        return KX_LOGGED(kKXErrNoObject);
    KXCoreStackCachedItemReadParams read;
    read.photoID = ctrlr->modelID();
    read.threadCount = mOwner.cacheThreadCount();
    if (!mOwner.cachedItem() || !mOwner.cachedItem()->exists(read.photoID))
        KX_TRY(generate(params.progress()));
    if (!mMips) {
        __KXImage* cached = nullptr;
        KX_TRY(mOwner.cachedItem()->createPixelsScaled(read, 1.0f, cached));
        const KXImagePtr pixels = KXAdoptC(cached);
        const auto pair = KXMakeShared<KXCorePixelPair>();
        pair->setCPUPixels(pixels.get());
        setPixels(pair);
    }
    bool changed = false;
    KX_TRY(mMips->imageForMagCopy(read.photoID, params.completeScaleFactor(), image, changed));
    if (params.transformImage()) {
        KXSharedPtrCpp<KXCoreImage> transformed;
        KX_TRY(ctrlr->createImageWithTransform(params, image, transformed.outRef()));
        image = transformed;
    }
    return kKXNoError;
}

int KXCoreStackDepthMap::rotate(const KXCoreRotateParams& params)
{
    IKXCoreStackCtrlr* const ctrlr = mOwner.stackCtrlr();
    KXCoreStackCachedItemReadParams read;
    read.photoID = ctrlr ? ctrlr->modelID() : QString();
    read.threadCount = mOwner.cacheThreadCount();
    if (mOwner.cachedItem() && mOwner.cachedItem()->exists(read.photoID)) {
        KX_TRY(mOwner.cachedItem()->rotate(read, params, nullptr));
        mMips.reset();
    }
    return kKXNoError;
}

int KXCoreStackDepthMap::copyFrom(const KXCoreStackDepthMap& other)
{
    if (!other.mMips)
        return kKXNoError;
    KXCoreStackMips* copy = nullptr;
    KX_TRY(other.mMips->createCopy(copy));
    mMips = KXAdopt(copy);
    return kKXNoError;
}
