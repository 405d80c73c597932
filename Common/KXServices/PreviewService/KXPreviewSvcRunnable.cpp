#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"

#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcJobFastQueue.h"
#include "Common/Utilities/KXQtImageUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXMetaData.h"

#include <QElapsedTimer>

namespace {

constexpr int kKXErrBadPathForURL = 1034;
/// The preset step's answer that there was nothing to render; the job goes on.
constexpr int kKXErrNothingToRender = 1061;
constexpr double kSlowCancelMS = 5.0;

bool bothSides(const _KXSize& size)
{
    return size.width != 0 && size.height != 0;
}

} // namespace

KXPreviewSvcRunnable::KXPreviewSvcRunnable(KXPreviewSvcJobFastQueue* queue, KXPreviewSvcParams* params,
                                           const _KXSize* requestedSize)
    : mQueue(queue)
    , mPreviewParams(KXRetain(params))
{
    setAutoDelete(false);
    mLogParams.level = 0;
    mLogParams.flags = 1;
    if (mQueue)
        mLogParams = mQueue->logParams();
    if (requestedSize)
        mRequestedSize = *requestedSize;
    mProgress = KXProgressCreate();
    KXProgressSetCB(mProgress, &KXPreviewSvcRunnable::progressCB, this);
}

KXPreviewSvcRunnable::~KXPreviewSvcRunnable()
{
    mDoc.reset();
    mProgress.reset();
    mPreviewParams.reset();
    mEntry.reset();
    mImage.reset();
}

int KXPreviewSvcRunnable::logLine(int level, const QString& text) const
{
    if (mLogParams.filter(level, mLogParams))
        KXQtLog::write(mLogParams, text);
    return kKXNoError;
}

void KXPreviewSvcRunnable::run()
{
    stopLatencyTimer();
    const int status = mPreviewParams->generateBlurhash().isEmpty() ? load() : generateBlurhash();
    mError = status;
    mFinished = true;
    if (mQueue) {
        mQueue->onJobComplete(this);
        logLine(3, QString("Job %1 time: %2 ns").arg(mID).arg(mJobTime));
    }
    Release();
}

void KXPreviewSvcRunnable::pause()
{
    mPaused = true;
}

void KXPreviewSvcRunnable::unpause()
{
    const QMutexLocker lock(&mPauseMutex);
    mPaused = false;
    mPauseCondition.wakeAll();
}

void KXPreviewSvcRunnable::setCanceled()
{
    mCanceled = true;
    mCancelTimer.start();
    KXProgressSetCancel(mProgress, true);
    // A paused job wakes to see the cancel.
    const QMutexLocker lock(&mPauseMutex);
    mPauseCondition.wakeAll();
}

void KXPreviewSvcRunnable::shutdown()
{
    setCanceled();
}

int KXPreviewSvcRunnable::progressCB(__KXProgress* progress, KXProgressCmdType command)
{
    auto* runnable = static_cast<KXPreviewSvcRunnable*>(KXProgressGetContext(progress));
    return runnable ? runnable->progress(progress, command) : kKXNoError;
}

int KXPreviewSvcRunnable::progress(__KXProgress*, KXProgressCmdType)
{
    if (mQueue && mQueue->isShutdown())
        return kKXErrCancelled;
    if (mCanceled) {
        logLine(2, QString("Job %1 cancelled.  Cancel elapsed: %2 ms").arg(mID).arg(mCancelTimer.elapsed()));
        return kKXErrCancelled;
    }
    if (mPaused) {
        const QMutexLocker lock(&mPauseMutex);
        if (mPaused) {
            logLine(3, QString("Job %1 paused.").arg(mID));
            while (mPaused && !mCanceled)
                mPauseCondition.wait(&mPauseMutex);
        }
    }
    return kKXNoError;
}

void KXPreviewSvcRunnable::storeResult(__KXImage* image, const std::vector<std::string>& settingsIDs, int origin,
                                       int serial, KXColorProfileStandardProfile profile, const QString& displayProfile)
{
    KXSharedPtrC<__KXImage> converted;
    if (image) {
        const int status = KXImageConvertToDepthWithTransparency(image, 8, converted.out());
        if (status != kKXNoError) {
            KX_LOGGED(status);
            converted.reset();
        }
    }
    KXPreviewSvcPreview preview;
    preview.image = converted;
    preview.colorProfile = profile;
    preview.ndeSettings = settingsIDs;
    preview.displayProfile = displayProfile;
    preview.origin = origin;
    preview.serial = serial;
    preview.cacheHit = mCacheHit;
    mResults.previews.append(preview);
    KXPreviewOutput output;
    output.image = converted;
    output.transform = displayProfile;
    output.colorProfile = profile;
    output.settingsIDs = settingsIDs;
    output.origin = origin;
    output.serial = serial;
    output.cacheHit = mCacheHit;
    mResults.outputs.push_back(std::move(output));
}

int KXPreviewSvcRunnable::runComputeSteps(KXPreviewSvcParams::ComputeStepWhen when, __KXDoc* doc, int& status)
{
    for (const KXPreviewSvcParams::_ComputeStep& step : mPreviewParams->findComputeSteps(when)) {
        if (mCacheHit && !step.runWhenCached)
            continue;
        status = step.step(this, doc, mProgress);
        if (status != kKXNoError)
            KX_LOGGED(status);
    }
    return status;
}

std::vector<std::string> KXPreviewSvcRunnable::settingsIDs() const
{
    std::vector<std::string> ids;
    for (KXNDPresetWrapper* settings : mPreviewParams->photoSettings())
        ids.push_back(settings->uuid());
    return ids;
}

int KXPreviewSvcRunnable::load()
{
    QElapsedTimer jobTimer;
    jobTimer.start();
    KXPreviewSvcParams* params = mPreviewParams.get();
    int status = kKXNoError;
    KXDocPtr doc;
    CFURLPtr url;
    bool cloudSettings = false;
    bool resized = false;
    const auto end = [&]() {
        mJobTime = jobTimer.nsecsElapsed();
        if (mCanceled) {
            status = kKXErrCancelled;
            noteCancelTime();
        }
        return status;
    };

    // The file, and a first progress report.
    if (!params->url().path().isEmpty()) {
        url = params->url().url();
        if (!url) {
            status = KX_LOGGED(kKXErrBadPathForURL);
            return end();
        }
    }
    if ((status = KXProgressDoProgressUpdateStage(mProgress, 0)) != kKXNoError)
        return end();

    const bool fromPixels = params->rawData() || params->baseImage();
    if (!fromPixels) {
        // The disk caches.
        if (KXImageCacheCollection* collection = params->diskCacheCollection()) {
            bool found = false;
            if (params->readFromDiskCache()) {
                status = loadFromDiskCache(collection, found);
                if (params->exploreKey().origin() == KXExploreKey::kOriginCloudConnect)
                    logLine(1, QString("KXPS: Job %1%2%3")
                                   .arg(mID)
                                   .arg(found ? " found preview in cache. photo guid="
                                              : " did not find preview in cache. photo guid=")
                                   .arg(params->photoGuid()));
                if (status == kKXNoError && found) {
                    markCacheHit();
                    return end();
                }
            }
            if (params->useOnlyDiskCache())
                return end();
        }
        runComputeSteps(KXPreviewSvcParams::kComputeStepBeforeLoad, doc, status);

        // The cloud.
        if (params->exploreKey().isValid()) {
            QString guid;
            bool continueLocally = true;
            bool found = false;
            status = loadFromCloudConnect(guid, continueLocally, found);
            if (status != kKXNoError)
                return KX_LOGGED(status), end();
            if (found) {
                status = getCloudConnectPreview(guid, doc, cloudSettings);
                if (status == kKXErrNotImplemented) {
                    status = kKXNoError;
                    return end();
                }
                if (status != kKXNoError) {
                    if (status != kKXErrFileNotFound && status != kKXErrNotFound)
                        KX_LOGGED(status);
                    if (!continueLocally)
                        return end();
                }
                if (cloudSettings)
                    mSettingsApplied = true;
            }
        }

        // The file.
        if (url && !doc) {
            if (params->exploreKey().isValid() && params->exploreKey().origin() == KXExploreKey::kOriginCloudConnect)
                return end();
            status
                = (params->jobFlags() & kKXImageFormatGetComposite) ? getComposite(url, doc) : getFastPreview(url, doc);
            if (status != kKXNoError)
                return KX_LOGGED(status), end();
        }
    }
    mApplyPreset = mApplyPreset && !cloudSettings && !(params->jobFlags() & kKXImageFormatExtractThumbnail);
    if ((status = KXProgressDoProgressUpdateStage(mProgress, 1)) != kKXNoError)
        return end();
    if (doc && (status = assignDefaultColorSpace(doc)) != kKXNoError)
        return KX_LOGGED(status), end();
    runComputeSteps(KXPreviewSvcParams::kComputeStepAfterLoad, doc, status);
    if (doc && (params->retainOriginal() || params->cacheOriginal())
        && params->exploreKey().origin() != KXExploreKey::kOriginCloudConnect) {
        const int saved = saveOriginal(doc);
        if (saved != kKXNoError && saved != kKXErrNotFound && saved != kKXErrCancelled)
            KX_LOGGED(saved);
    }

    // The photo's settings.
    if (params->hasPhotoSettings()) {
        const _KXRect bounds = doc && !mCacheHit ? photoBounds(doc) : _KXRect {};
        if (mApplyPreset && params->applySettingsIfNotCached()) {
            if (bothSides(mRequestedSize) && doc && !params->url().isRawPhoto()) {
                if ((status = resizePreview(doc, resized)) != kKXNoError)
                    return KX_LOGGED(status), end();
            }
            status = applyPreset(doc, bounds);
            mSettingsApplied = true;
        }
        if (status != kKXNoError && status != kKXErrCancelled && status != kKXErrNothingToRender)
            return KX_LOGGED(status), end();
    } else {
        if (!doc)
            return end();
        if (KXDocGetKXPhoto(doc) && !params->preserveLayers())
            KXDocRemoveAllLayers(doc);
    }
    if (!doc)
        return end();
    const bool keepComposite = !(params->jobFlags() & kKXImageFormatExtractThumbnail) || params->url().isKXPhoto();
    runComputeSteps(KXPreviewSvcParams::kComputeStepAfterSettings, doc, status);
    if (bothSides(mRequestedSize)) {
        if ((status = resizePreview(doc, resized)) != kKXNoError)
            return KX_LOGGED(status), end();
        if ((status = KXProgressDoProgressUpdateStage(mProgress, 1)) != kKXNoError)
            return end();
    }

    // The results.
    if (keepComposite && params->applyColorProfile() && !params->transformsForDisplay().isEmpty()) {
        if ((status = applyColorProfile_v2(doc)) != kKXNoError)
            return KX_LOGGED(status), end();
    } else {
        const bool withSettings = params->hasPhotoSettings() && mApplyPreset && params->applySettingsIfNotCached();
        storeResult(KXDocGetBestPreview(doc), withSettings ? settingsIDs() : std::vector<std::string>(), mOrigin,
                    params->serial(), KXColorProfileGetStandard(KXDocGetColorProfile(doc)), {});
    }
    if (resized) {
        if (params->cacheResults() && !KXDocGetKXPhoto(doc))
            KXDocRemoveAllLayers(doc);
        KXDocSetCompositeImage(doc, nullptr);
    }
    if ((status = KXProgressDoProgressUpdateStage(mProgress, 2)) != kKXNoError)
        return end();
    storeFinalImage(doc);
    if (params->computeBlurhash())
        computeBlurhash(doc);
    runComputeSteps(KXPreviewSvcParams::kComputeStepFinal, doc, status);
    mDoc = KXRetainC(doc.get());
    return end();
}

void KXPreviewSvcRunnable::noteCancelTime()
{
    mCancelTime = mCancelTimer.isValid() ? mCancelTimer.nsecsElapsed() : 0;
    if (double(mCancelTime) / 1e6 > kSlowCancelMS)
        logLine(3, QString("Job %1 (%2)  Cancel total: %3 ms job time: %4")
                       .arg(mID)
                       .arg(mPreviewParams->url().path())
                       .arg(mCancelTime / 1000000)
                       .arg(mJobTime / 1000000));
}

void KXPreviewSvcRunnable::markCacheHit()
{
    mCacheHit = true;
    for (KXPreviewSvcPreview& preview : mResults.previews)
        preview.cacheHit = true;
    for (KXPreviewOutput& output : mResults.outputs)
        output.cacheHit = true;
    if (mPreviewParams->hasPhotoSettings())
        mSettingsApplied = true;
}

_KXRect KXPreviewSvcRunnable::photoBounds(__KXDoc* doc)
{
    _KXSize dimensions {0, 0};
    if (KXDocGetMetaData(doc) && KXMetaDataGetDimensions(KXDocGetMetaData(doc), &dimensions) && dimensions.width != 0
        && dimensions.height != 0)
        return {0, 0, dimensions.width, dimensions.height};
    return KXDocGetBounds(doc);
}

void KXPreviewSvcRunnable::storeFinalImage(__KXDoc* doc)
{
    const _KXSize finalSize = mPreviewParams->getFinalSize();
    __KXImage* preview = KXDocGetIntermediatePreview(doc);
    if ((finalSize.width == 0 && finalSize.height == 0) || !preview)
        return;
    const _KXRect fitted
        = KXRectFitInRectProportional(KXImageGetBounds(preview), {0, 0, finalSize.width, finalSize.height});
    mResults.finalImage = KXQtImageUtils::createQImageFromKXImage(preview).scaled(
        fitted.width, fitted.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

void KXPreviewSvcRunnable::computeBlurhash(__KXDoc* doc)
{
    __KXImage* best = KXDocGetBestPreview(doc);
    if (!best)
        return;
    QElapsedTimer timer;
    timer.start();
    int componentsX = 0;
    int componentsY = 0;
    KXQtImageUtils::estimateBlurHashComponents(KXImageGetBounds(best), componentsX, componentsY);
    KX_LOGGED(KXQtImageUtils::createBlurHash(best, KXDocGetColorProfile(doc), componentsX, componentsY, mBlurhash));
    logLine(1, QString("KXPS: Job %1 Blurhash time: %2").arg(mID).arg(timer.elapsed()));
}
