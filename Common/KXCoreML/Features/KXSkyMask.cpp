/*
 * Renders the photo at a reduced scale, has the sky segmented in it and turns the mask into a
 * bundle. initialize comes first: it copies the settings and builds the cache key that the other
 * methods use. makePixels then either computes the mask directly or asks the photo settings cache,
 * which gets the same computation as a callback and a test for stored masks. createSkyBundle works
 * on the mask left by makePixels, while getPath, makeUnique and rotate deal only with the cache
 * entry.
 */
#include "Common/KXCoreML/Features/KXSkyMask.h"

#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreML/Features/IKXPhotoSettingsCache.h"
#include "Common/KXCoreML/Features/IKXSkyBundleMaker.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentSky.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <algorithm>

namespace {

/// The photo is segmented with its shorter side near this many pixels.
constexpr float kSkyMaskSide = 936;
// Serves as the lowest render scale, the view scale from which a new mask is stored, and the
// lowest stored scale accepted at full size.
constexpr float kSmallestScale = 0.5f;
const QString kScaleKey = QStringLiteral("scale");
const QString kRenderID = QStringLiteral("Mask Sky");

} // namespace

float KXSkyMask::calcSkyMaskScale(_KXRectF rect)
{
    const float shorter = std::min(rect.width, rect.height);
    // Written as a negation so that a NaN ends here too, along with zero and negative sides.
    if (!(shorter > 0))
        return kSmallestScale;
    // A shorter side of 4000 gives 0.234 and is raised to 0.5, 1200 gives 0.78, and 900 is held at
    // 1 so that a small photo isn't enlarged.
    return std::clamp(kSkyMaskSide / shorter, kSmallestScale, 1.0f);
}

QString KXSkyMask::createGlobalAIModelKey(SkyMaskMethod method)
{
    // The method's number keeps the masks of different methods in separate entries.
    return QStringLiteral("aimodel-%1-%2").arg(QStringLiteral("sky_mask")).arg(int(method));
}

int KXSkyMask::initialize(IKXCoreStackCtrlr* ctrlr, SkyMaskMethod method, bool useCache, __KXProgress* progress)
{
    KX_REQUIRE(ctrlr, kKXErrBadData);
    // These are copies: the render uses the values of this moment, even if the controller's change
    // before makePixels.
    mSkyMaskScale = calcSkyMaskScale(ctrlr->origImageRectAt100());
    mUseGPU = ctrlr->preferGPU();
    mThreads = ctrlr->maxCPUs();
    mPriority = ctrlr->inferencePriorityBias();
    mModelID = ctrlr->modelID();
    mRelative100Scale = ctrlr->relative100Scale();
    mMethod = method;
    setProgress(progress);
    mSubjectKey = createGlobalAIModelKey(method);
    mStackCtrlr = ctrlr;
    mUseCache = useCache;
    return kKXNoError;
}

int KXSkyMask::createPixelsImpl(KXPhotoSettingCachePixelsResult& result)
{
    KX_REQUIRE(mStackCtrlr, kKXErrNoObject);
    KXCoreStackCreateImageParams params;
    params.setScaleFactor(mSkyMaskScale);
    params.setRenderID(kRenderID);
    KXCoreImage* made = nullptr;
    KX_TRY(mStackCtrlr->createNamedImage(QStringLiteral("original_image"), params, made));
    const auto image = KXSharedPtrCpp<KXCoreImage>::adopt(made);
    KX_REQUIRE(image, kKXErrNoObject);
    const auto job = KXMakeShared<KXCorePixelJob>(image, KXCorePixelJob::kRenderModeAuto);
    job->setUseGPU(mUseGPU, false);
    job->setThreads(mThreads);
    job->setPixelOriginToZero(false);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job.get()));
    // Keeps a job cancelled during the render from starting the segmentation.
    if (mProgress && KXProgressGetCancel(mProgress.get()))
        return kKXErrCancelled;
    mMask.reset();
    mReflectionMask.reset();
    __KXImage* mask = nullptr;
    __KXImage* reflection = nullptr;
    // The old masks are dropped before this call and the new ones adopted after it, so a failure
    // leaves both null.
    KX_TRY(KXCoreMLSegmentSkyMask(job->pixels(), mMethod, mask, reflection, mPriority, mProgress.get()));
    mMask = KXAdoptC(mask);
    mReflectionMask = KXAdoptC(reflection);
    // This is the scale of the render, not of the view; acceptPixels and makePixels read it back.
    result.optionalData.insert(kScaleKey, double(mSkyMaskScale));
    result.image = KXSharedPtrC<__KXImage>::retain(mMask.get());
    return kKXNoError;
}

int KXSkyMask::makePixels()
{
    mMask.reset();
    mPixelPair.reset();
    KXPhotoSettingCachePixelsResult result;
    if (!mUseCache) {
        KX_TRY(createPixelsImpl(result));
    } else {
        KX_REQUIRE(mStackCtrlr, kKXErrNoObject);
        KXPhotoSettingsCacheReadParams params;
        params.photoID = mModelID;
        params.settingsKey = mSubjectKey;
        params.threadCount = mStackCtrlr->maxCPUs();
        // A mask made for a small view isn't kept.
        params.storeCreated = mStackCtrlr->relative100Scale() >= kSmallestScale;
        params.textureMode = mStackCtrlr->useBasePixelTextures() ? kKXPhotoSettingsCacheTextureModeTexture
                                                                 : kKXPhotoSettingsCacheTextureModeNone;
        params.mipmap = true;
        params.createPixels
            = [this](KXPhotoSettingCachePixelsResult& made) { return KX_LOGGED(createPixelsImpl(made)); };
        params.acceptPixels = [this](const KXPhotoSettingCachePixelsResult& cached) {
            if (mAlwaysRegenerate100)
                return false;
            // At any other view scale a stored mask will do as it is. At full size its scale must
            // be at least 0.5, and an entry without a scale reads as 0 and is refused.
            if (mRelative100Scale != 1.0f)
                return true;
            return cached.optionalData.value(kScaleKey).toDouble(0) >= kSmallestScale;
        };
        IKXPhotoSettingsCache* const cache = IKXPhotoSettingsCache::instance();
        KX_REQUIRE(cache, kKXErrNotReady);
        KX_TRY(cache->getImageCopy2(params, result));
    }
    mCachedPixelsMag = float(result.optionalData.value(kScaleKey).toDouble(0));
    // Replaces the mask that createPixelsImpl may have set, so that the mask and the pixel pair
    // come from the same result.
    mMask = KXImagePtr::retain(result.image.get());
    mPixelPair = result.pixelPair;
    return kKXNoError;
}

int KXSkyMask::createSkyBundle(KXCoreStackBundle*& bundle)
{
    bundle = nullptr;
    KX_REQUIRE(mMask, kKXErrNoObject);
    IKXSkyBundleMaker* const maker = IKXSkyBundleMaker::instance();
    KX_REQUIRE(maker, kKXErrNotReady);
    float horizon = 0;
    KX_TRY(FindHorizon(mMask.get(), horizon));
    KX_TRY(maker->makeSkyBundle(mMask.get(), mSkyMaskScale, mPixelPair.get(), mReflectionMask.get(), horizon, bundle));
    return kKXNoError;
}

int KXSkyMask::createReplaceSkyBundle(IKXCoreStackCtrlr* ctrlr, SkyMaskMethod method, __KXProgress* progress,
                                      KXCoreStackBundle*& bundle)
{
    bundle = nullptr;
    KX_REQUIRE(ctrlr, kKXErrBadData);
    KXSkyMask mask;
    // With the cache off, the mask is computed afresh and no entry is read or written.
    KX_TRY(mask.initialize(ctrlr, method, false, progress));
    KX_TRY(mask.makePixels());
    KX_TRY(mask.createSkyBundle(bundle));
    return kKXNoError;
}

bool KXSkyMask::getPath(KXQtPath& path) const
{
    IKXPhotoSettingsCache* const cache = IKXPhotoSettingsCache::instance();
    // An empty photo ID, as before initialize, gives false without asking the cache.
    return !mModelID.isEmpty() && cache && cache->path(mModelID, mSubjectKey, path);
}

int KXSkyMask::makeUnique(const QString& key, const QString& newKey)
{
    IKXPhotoSettingsCache* const cache = IKXPhotoSettingsCache::instance();
    KX_REQUIRE(cache, kKXErrNotReady);
    if (!cache->exists(key, mSubjectKey))
        return kKXNoError;
    KXPhotoSettingsCacheReadParams params;
    // The photo is the one given, not the controller's; only the settings key comes from
    // initialize.
    params.photoID = key;
    params.settingsKey = mSubjectKey;
    params.threadCount = mStackCtrlr ? mStackCtrlr->maxCPUs() : 0;
    params.storeCreated = true;
    KX_TRY(cache->makeUnique(params, newKey));
    return kKXNoError;
}

int KXSkyMask::rotate(const KXCoreRotateParams& rotateParams)
{
    IKXPhotoSettingsCache* const cache = IKXPhotoSettingsCache::instance();
    KX_REQUIRE(cache, kKXErrNotReady);
    if (!cache->exists(mModelID, mSubjectKey))
        return kKXNoError;
    KXPhotoSettingsCacheReadParams params;
    params.photoID = mModelID;
    params.settingsKey = mSubjectKey;
    params.threadCount = mStackCtrlr ? mStackCtrlr->maxCPUs() : 0;
    params.storeCreated = true;
    // Turns the stored entry alone; the mask held by this object stays as it is until makePixels
    // runs again.
    KX_TRY(cache->rotate(params, rotateParams));
    return kKXNoError;
}
