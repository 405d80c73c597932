/*
 * Carries out one preview job on a worker thread. `run` calls `load`, which passes a shared state
 * through reading a source, preparing the document, applying the photo settings and delivering the
 * results; a step that returns false ends the chain. Results collect in `mResults` and the
 * finished document in `mDoc`, and the queue is told once the status is set. Other threads steer
 * the job through flags that the progress callback looks at, so a pause or cancel takes effect
 * when the work next reports progress.
 */
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"

#include "Common/KXCoreImage/Filters/Raw/Develop/KXQtCoreRawCalibration.h"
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

// A request such as 800 x 0 counts as no request, and the document keeps its size.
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
    // A thread pool would otherwise delete the job itself after `run`; its lifetime follows the
    // reference count instead.
    setAutoDelete(false);
    mLogParams.level = 0;
    mLogParams.flags = 1;
    if (mQueue)
        mLogParams = mQueue->logParams();
    if (requestedSize)
        mRequestedSize = *requestedSize;
    mProgress = KXProgressCreate();
    // The object itself is the callback's context, which is how the static `progressCB` finds its
    // way back to the job.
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
    // A blurhash string in the record makes this a job that decodes the string, and no photo is
    // loaded.
    const int status = mPreviewParams->generateBlurhash().isEmpty() ? load() : generateBlurhash();
    mError = status;
    // Error and finished flag are set before the queue hears of the job, so its completion handler
    // finds both in place.
    mFinished = true;
    if (mQueue) {
        mQueue->onJobComplete(this);
        logLine(3, QString("Job %1 time: %2 ns").arg(mID).arg(mJobTime));
    }
    // This may drop the last reference and destroy the job, so no member may be touched after it.
    Release();
}

// Only raises the flag. The job thread goes on until its next progress report and waits there.
void KXPreviewSvcRunnable::pause()
{
    mPaused = true;
}

void KXPreviewSvcRunnable::unpause()
{
    // The flag is cleared under the mutex so that the change cannot fall between the job thread's
    // test and its wait, where the wake-up would be lost.
    const QMutexLocker lock(&mPauseMutex);
    mPaused = false;
    mPauseCondition.wakeAll();
}

void KXPreviewSvcRunnable::setCanceled()
{
    // The timer starts before the flag is raised: the job thread reads it once it sees the flag.
    mCancelTimer.start();
    mCanceled = true;
    // The flag above serves this class, while the progress object carries the cancellation to code
    // that knows nothing of the job.
    KXProgressSetCancel(mProgress, true);
}

void KXPreviewSvcRunnable::shutdown()
{
    setCanceled();
}

int KXPreviewSvcRunnable::progressCB(__KXProgress* progress, KXProgressCmdType command)
{
    return static_cast<KXPreviewSvcRunnable*>(KXProgressGetContext(progress))->progress(progress, command);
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
        // The first test costs no lock on the normal path. The second, under the mutex, is needed
        // because `unpause` may have cleared the flag in between.
        const QMutexLocker lock(&mPauseMutex);
        if (mPaused) {
            logLine(3, QString("Job %1 paused.").arg(mID));
            // A wake-up alone does not prove that the pause is over, so the flags are tested again
            // each time. The wait gives up the mutex while it sleeps, which lets `unpause` take
            // it.
            while (mPaused && !mCanceled)
                mPauseCondition.wait(&mPauseMutex);
        }
    }
    return kKXNoError;
}

// Adds one entry to each of the two result lists, and both share the same 8-bit image. A null
// input or a failed conversion still adds the entries, with a null image, so readers must check
// for it.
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

// Steps that run overwrite `status`, so the last one decides: a failure followed by a success ends
// as success. When no step runs, the caller's status stays as it was.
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

// Keeps the order of the record's settings, so a result names them in the order in which they are
// stored.
std::vector<std::string> KXPreviewSvcRunnable::settingsIDs() const
{
    std::vector<std::string> ids;
    for (KXNDPresetWrapper* settings : mPreviewParams->photoSettings())
        ids.push_back(settings->uuid());
    return ids;
}

/// What the steps of `load` share: the file, the document being made and the status so far.
struct KXPreviewSvcRunnable::LoadState {
    int status = kKXNoError;
    KXDocPtr doc;
    CFURLPtr url;
    bool cloudSettings = false;
    bool resized = false;
    /// The record carries the raw data or base image to render: no source is read and the document steps start at
    /// the colour space.
    bool fromRecord = false;
};

int KXPreviewSvcRunnable::load()
{
    QElapsedTimer jobTimer;
    jobTimer.start();
    // False from a step means stop, not failure: a disk cache hit stops the chain with a good
    // status.
    LoadState state;
    if (readSource(state) && prepareDocument(state) && applyPhotoSettings(state))
        deliverResults(state);
    mJobTime = jobTimer.nsecsElapsed();
    // A cancelled job reports the cancellation whatever the steps returned, even if they had all
    // finished.
    if (mCanceled) {
        state.status = kKXErrCancelled;
        noteCancelTime();
    }
    return state.status;
}

bool KXPreviewSvcRunnable::readSource(LoadState& state)
{
    KXPreviewSvcParams* params = mPreviewParams.get();
    // An empty path is allowed, since the picture may come from a cache or the cloud; a path that
    // gives no URL is an error.
    if (!params->url().path().isEmpty()) {
        state.url = params->url().url();
        if (!state.url) {
            state.status = KX_LOGGED(kKXErrBadPathForURL);
            return false;
        }
    }
    if ((state.status = KXProgressDoProgressUpdateStage(mProgress, 0)) != kKXNoError)
        return false;
    if (params->rawData() || params->baseImage()) {
        state.fromRecord = true;
        return true;
    }
    if (!readDiskCaches(state))
        return false;
    // The outcome does not stop the load, and reading from the cloud or the file may replace the
    // status.
    runComputeSteps(KXPreviewSvcParams::kComputeStepBeforeLoad, state.doc, state.status);
    return readFromCloud(state) && readFile(state);
}

// True means go on to the next source. A failed lookup is treated like a miss, and a hit returns
// false because nothing is left to load.
bool KXPreviewSvcRunnable::readDiskCaches(LoadState& state)
{
    KXPreviewSvcParams* params = mPreviewParams.get();
    KXImageCacheCollection* collection = params->diskCacheCollection();
    if (!collection)
        return true;
    if (params->readFromDiskCache()) {
        bool found = false;
        state.status = loadFromDiskCache(collection, found);
        if (params->exploreKey().origin() == KXExploreKey::kOriginCloudConnect)
            logLine(1, QString("KXPS: Job %1%2%3")
                           .arg(mID)
                           .arg(found ? " found preview in cache. photo guid="
                                      : " did not find preview in cache. photo guid=")
                           .arg(params->photoGuid()));
        if (state.status == kKXNoError && found) {
            markCacheHit();
            return false;
        }
    }
    return !params->useOnlyDiskCache();
}

// Asks the cloud first for photos with a valid explore key. True lets `readFile` follow, which
// reads the local file only if the cloud gave no document.
bool KXPreviewSvcRunnable::readFromCloud(LoadState& state)
{
    if (!mPreviewParams->exploreKey().isValid())
        return true;
    QString guid;
    bool continueLocally = true;
    bool found = false;
    state.status = loadFromCloudConnect(guid, continueLocally, found);
    if (state.status != kKXNoError)
        return KX_LOGGED(state.status), false;
    if (!found)
        return true;
    state.status = getCloudConnectPreview(guid, state.doc, state.cloudSettings);
    if (state.status == kKXErrNotImplemented) {
        // The cloud serves no thumbnail extraction, and the file's own thumbnail lacks what was edited elsewhere.
        state.status = kKXNoError;
        return false;
    }
    if (state.status != kKXNoError) {
        // A photo the cloud does not have is an ordinary outcome and goes unlogged. Whether the
        // local file may stand in is decided by `continueLocally`.
        if (state.status != kKXErrFileNotFound && state.status != kKXErrNotFound)
            KX_LOGGED(state.status);
        if (!continueLocally)
            return false;
    }
    if (state.cloudSettings)
        mSettingsApplied = true;
    return true;
}

bool KXPreviewSvcRunnable::readFile(LoadState& state)
{
    KXPreviewSvcParams* params = mPreviewParams.get();
    if (!state.url || state.doc)
        return true;
    // For a photo that lives in the cloud, a missing document ends the job here; the local path is
    // not tried.
    if (params->exploreKey().isValid() && params->exploreKey().origin() == KXExploreKey::kOriginCloudConnect)
        return false;
    state.status = (params->jobFlags() & kKXImageFormatGetComposite) ? getComposite(state.url, state.doc)
                                                                     : getFastPreview(state.url, state.doc);
    if (state.status != kKXNoError)
        return KX_LOGGED(state.status), false;
    return true;
}

bool KXPreviewSvcRunnable::prepareDocument(LoadState& state)
{
    KXPreviewSvcParams* params = mPreviewParams.get();
    if (!state.fromRecord) {
        // The flag can be switched off here but not on. Cloud previews that already contain the
        // settings would otherwise get them twice, and thumbnail jobs go without them.
        mApplyPreset = mApplyPreset && !state.cloudSettings && !(params->jobFlags() & kKXImageFormatExtractThumbnail);
        if ((state.status = KXProgressDoProgressUpdateStage(mProgress, 1)) != kKXNoError)
            return false;
    }
    if (state.doc && (state.status = assignDefaultColorSpace(state.doc)) != kKXNoError)
        return KX_LOGGED(state.status), false;
    runComputeSteps(KXPreviewSvcParams::kComputeStepAfterLoad, state.doc, state.status);
    if (state.doc && (params->retainOriginal() || params->cacheOriginal())
        && params->exploreKey().origin() != KXExploreKey::kOriginCloudConnect) {
        // Kept apart from the job's status, so a failed save is logged at most and the preview is
        // still delivered.
        const int saved = saveOriginal(state.doc);
        if (saved != kKXNoError && saved != kKXErrNotFound && saved != kKXErrCancelled)
            KX_LOGGED(saved);
    }
    return true;
}

bool KXPreviewSvcRunnable::applyPhotoSettings(LoadState& state)
{
    KXPreviewSvcParams* params = mPreviewParams.get();
    KXDocPtr& doc = state.doc;
    if (params->hasPhotoSettings()) {
        // Measured before any resize, so `applyPreset` still learns the photo's full dimensions
        // when it gets a smaller document.
        const _KXRect bounds = doc && !mCacheHit ? photoBounds(doc) : _KXRect {};
        if (mApplyPreset && params->applySettingsIfNotCached()) {
            // Shrinking first leaves the settings fewer pixels to work on. RAW photos are left out
            // and are resized later, in `deliverResults`.
            if (bothSides(mRequestedSize) && doc && !params->url().isRawPhoto()) {
                if ((state.status = resizePreview(doc, state.resized)) != kKXNoError)
                    return KX_LOGGED(state.status), false;
            }
            state.status = applyPreset(doc, bounds);
            mSettingsApplied = true;
        }
        // Cancellation and an empty render are let through. When rendering was skipped, this still
        // tests the status left by earlier steps.
        if (state.status != kKXNoError && state.status != kKXErrCancelled && state.status != kKXErrNothingToRender)
            return KX_LOGGED(state.status), false;
    } else {
        if (!doc)
            return false;
        if (KXDocGetKXPhoto(doc) && !params->preserveLayers())
            KXDocRemoveAllLayers(doc);
    }
    return bool(doc);
}

void KXPreviewSvcRunnable::deliverResults(LoadState& state)
{
    KXPreviewSvcParams* params = mPreviewParams.get();
    KXDocPtr& doc = state.doc;
    int& status = state.status;
    // False for thumbnail jobs on anything but KXPhoto files; those skip the display transforms
    // and store a single result.
    const bool keepComposite = !(params->jobFlags() & kKXImageFormatExtractThumbnail) || params->url().isKXPhoto();
    runComputeSteps(KXPreviewSvcParams::kComputeStepAfterSettings, doc, status);
    if (bothSides(mRequestedSize)) {
        if ((status = resizePreview(doc, state.resized)) != kKXNoError) {
            KX_LOGGED(status);
            return;
        }
        if ((status = KXProgressDoProgressUpdateStage(mProgress, 1)) != kKXNoError)
            return;
    }
    if (keepComposite && params->applyColorProfile() && !params->transformsForDisplay().isEmpty()) {
        if ((status = applyColorProfile_v2(doc)) != kKXNoError) {
            KX_LOGGED(status);
            return;
        }
    } else {
        // Repeats the condition under which the settings were rendered, so a result does not claim
        // settings that were left out.
        const bool withSettings = params->hasPhotoSettings() && mApplyPreset && params->applySettingsIfNotCached();
        storeResult(KXDocGetBestPreview(doc), withSettings ? settingsIDs() : std::vector<std::string>(), mOrigin,
                    params->serial(), KXColorProfileGetStandard(KXDocGetColorProfile(doc)), {});
    }
    // Comes after the results are stored, because they are made from this document's images.
    if (state.resized) {
        if (params->cacheResults() && !KXDocGetKXPhoto(doc))
            KXDocRemoveAllLayers(doc);
        KXDocSetCompositeImage(doc, nullptr);
    }
    if ((status = KXProgressDoProgressUpdateStage(mProgress, 2)) != kKXNoError)
        return;
    storeFinalImage(doc);
    if (params->computeBlurhash())
        computeBlurhash(doc);
    runComputeSteps(KXPreviewSvcParams::kComputeStepFinal, doc, status);
    // Reached only when no earlier check returned, so a job stopped midway leaves no document
    // here. A failing final step does not prevent it.
    mDoc = KXRetainC(doc.get());
}

void KXPreviewSvcRunnable::noteCancelTime()
{
    mCancelTime = mCancelTimer.nsecsElapsed();
    // Nanoseconds become milliseconds: 7300000 gives 7.3, which is over the limit of 5 and is
    // logged, cut by integer division, as 7.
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
    // Entries stored before the hit was known carry false and are corrected here; later ones take
    // the flag in `storeResult`.
    for (KXPreviewSvcPreview& preview : mResults.previews)
        preview.cacheHit = true;
    for (KXPreviewOutput& output : mResults.outputs)
        output.cacheHit = true;
    // A cached picture counts as already having the photo's settings, so nobody needs to render
    // them again.
    if (mPreviewParams->hasPhotoSettings())
        mSettingsApplied = true;
}

// Prefers the dimensions in the metadata, as the document may hold only a reduced preview. If
// either side is missing or zero, the document's own bounds are used.
_KXRect KXPreviewSvcRunnable::photoBounds(__KXDoc* doc)
{
    _KXSize dimensions {0, 0};
    if (KXMetaDataGetDimensions(KXDocGetMetaData(doc), &dimensions) && dimensions.width != 0 && dimensions.height != 0)
        return {0, 0, dimensions.width, dimensions.height};
    return KXDocGetBounds(doc);
}

void KXPreviewSvcRunnable::storeFinalImage(__KXDoc* doc)
{
    const _KXSize finalSize = mPreviewParams->getFinalSize();
    __KXImage* preview = KXDocGetIntermediatePreview(doc);
    if ((finalSize.width == 0 && finalSize.height == 0) || !preview)
        return;
    // A 6000 x 4000 preview with a final size of 300 x 300 gives 300 x 200. The proportions are
    // settled here, so the scaling may ignore them.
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
    // A failure is only logged: the job keeps its status, and the preview is delivered without a
    // usable hash.
    KX_LOGGED(KXQtImageUtils::createBlurHash(best, KXDocGetColorProfile(doc), componentsX, componentsY, mBlurhash));
    logLine(1, QString("KXPS: Job %1 Blurhash time: %2").arg(mID).arg(timer.elapsed()));
}
