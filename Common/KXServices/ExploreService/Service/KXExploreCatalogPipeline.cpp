/*
 * Runs the analyses of cataloged photos in the background. Requests collect in a pending list,
 * where a repeated request for a waiting photo is merged into its entry. A dispatcher thread hands
 * due entries to the global thread pool, where a runnable carries out the steps in `processPhoto`
 * and then reports back through `photoFinished`, which frees the slot and wakes the dispatcher. A
 * photo whose preview isn't there yet returns to the list with a delay. The owner must call
 * `shutdown` before it destroys the pipeline, since both the thread and the runnables use its
 * members.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogPipeline.h"

#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Common/KXServices/ExploreService/Database/KXFeatureVectorDB.h"
#include "Common/KXServices/ExploreService/Database/KXFeatureVectorUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/IExplorePreviewBridge.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreUtils.h"
#include "Common/KXServices/ExploreService/Sources/ICatalogPerformanceModel.h"
#include "Common/KXServices/ExploreService/Sources/IExploreCatalogStatusModel.h"
#include "Common/KXServices/NDService/KXCoreMLRecommendedPresetDatabase.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProgress.h"

#include <QThreadPool>

#include <memory>

namespace {

/// The pipeline's summary and lifecycle lines; its per-photo lines.
constexpr int kSummaryLevel = 1;
constexpr int kPhotoLevel = 2;

/// How often the thread writes its status line while it isn't paused.
constexpr qint64 kStatusPeriodMs = 10'000;
/// The longest idle wait of the thread.
constexpr unsigned long kIdleWaitMs = 1000;
/// How often `shutdown` looks whether the running photos are done.
constexpr unsigned long kDrainStepMs = 10;

/// Items are read as the object cache holds them, without asking cloud sync's server.
constexpr int kReadFlags = kExploreReadNoServer;

/// Logs a failure that isn't a cancel, and passes the status on.
int logged(int status)
{
    return status == kKXNoError ? status : KX_LOGGED(status);
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

KXExploreCatalogPipelineRunnable::KXExploreCatalogPipelineRunnable(KXExploreCatalogPipeline* pipeline,
                                                                   const KXExploreCatalogPipelineEntry& entry)
    : mPipeline(pipeline)
    , mEntry(entry)
{
    // The pool deletes the runnable after `run`; `startDuePhotos` gives up its own pointer only
    // once the pool has accepted it.
    setAutoDelete(true);
}

KXExploreCatalogPipelineRunnable::~KXExploreCatalogPipelineRunnable() = default;

void KXExploreCatalogPipelineRunnable::run()
{
    mPipeline->processPhoto(mEntry);
    // Must stay the last use of the pipeline: once the count has dropped, `shutdown` may return
    // and the owner may free it.
    mPipeline->photoFinished();
}

KXExploreCatalogPipeline::KXExploreCatalogPipeline(KXExploreService* service,
                                                   ICatalogPerformanceModel* performanceModel,
                                                   IExploreCatalogStatusModel* statusModel)
    : mService(service)
    , mPerformanceModel(KXSharedPtrCpp<ICatalogPerformanceModel>::retain(performanceModel))
    , mStatusModel(KXSharedPtrCpp<IExploreCatalogStatusModel>::retain(statusModel))
    , mProgress(KXProgressCreate())
{
    // The file's log lines use levels 1 and 2, so at 0 none is written until `setLogLevels` raises
    // the level.
    mLogParams.level = 0;
    mLogParams.flags = KXQtLog::kLogToFile;
    mLogParams.name = QStringLiteral("KXExploreCatalogPipeline");
    setObjectName(QStringLiteral("KXExploreCatalogPipeline"));
    // Comes last because the new thread runs at once and reads the members set up above.
    start(QThread::InheritPriority);
}

KXExploreCatalogPipeline::~KXExploreCatalogPipeline() = default;

template <class... Parts>
void KXExploreCatalogPipeline::log(int level, const Parts&... parts) const
{
    KXQtLog::LogParams params;
    {
        QMutexLocker locker(&mLogMutex);
        if (mLogParams.level < level)
            return;
        // Copied so that the line is written without the mutex, and a slow log doesn't hold up
        // other threads.
        params = mLogParams;
    }
    KXQtLog::log(level, params, parts...);
}

// Merging only adds: a waiting request with priority 2 and faces, joined by one with priority 1
// and histogram, becomes priority 2 with both steps. The entry keeps its place, its attempts and
// its retry timer, so asking again doesn't shorten a retry delay. A photo already handed to the
// pool has left the list, so a request for it makes a new entry.
void KXExploreCatalogPipeline::queuePhoto(const KXExploreKey& key, const KXExploreCatalogPipelineRequest& request)
{
    QMutexLocker locker(&mPendingMutex);
    const auto found = std::find_if(mPending.begin(), mPending.end(),
                                    [&](const KXExploreCatalogPipelineEntry& entry) { return entry.key.compare(key); });
    if (found == mPending.end()) {
        mPending.append({key, request, 0, QElapsedTimer()});
        return;
    }
    KXExploreCatalogPipelineRequest& pending = found->request;
    pending.priority = std::max(pending.priority, request.priority);
    pending.detectFaces |= request.detectFaces;
    pending.analyzeHistogram |= request.analyzeHistogram;
    pending.runPanoptic |= request.runPanoptic;
    pending.detectThings |= request.detectThings;
    pending.identifyLocation |= request.identifyLocation;
    pending.computeFeatureVector |= request.computeFeatureVector;
}

void KXExploreCatalogPipeline::catalogPropertiesChanged(const KXExploreKey& folderKey,
                                                        const KXExploreCatalogPipelineRequest& request)
{
    QElapsedTimer timer;
    timer.start();
    int updated = 0;
    {
        QMutexLocker locker(&mPendingMutex);
        for (KXExploreCatalogPipelineEntry& entry : mPending) {
            if (mService->keyHasAncestor(entry.key, folderKey)) {
                // Replaces where `queuePhoto` merges, so that a step switched off for the folder
                // is also dropped from photos already waiting.
                entry.request = request;
                ++updated;
            }
        }
    }
    log(kSummaryLevel, "KXExploreCatalogPipeline: Catalog properties changed. It took ", timer.elapsed(),
        " ms. Updated ", updated, " photos.");
}

void KXExploreCatalogPipeline::removePhoto(const KXExploreKey& key)
{
    QMutexLocker locker(&mPendingMutex);
    const auto found = std::find_if(mPending.begin(), mPending.end(),
                                    [&](const KXExploreCatalogPipelineEntry& entry) { return entry.key.compare(key); });
    if (found != mPending.end())
        mPending.erase(found);
}

void KXExploreCatalogPipeline::pause()
{
    ++mPauseCount;
}

// Lowers the count by one but not below zero, so a surplus resume can't cancel out a later pause.
// When the exchange fails, `count` is reloaded with the current value and tested again. After two
// pauses the first resume leaves 1 and the second reaches 0 and wakes the thread.
void KXExploreCatalogPipeline::resume()
{
    int count = mPauseCount;
    while (count > 0 && !mPauseCount.compare_exchange_weak(count, count - 1)) {}
    if (mPauseCount == 0)
        wake();
}

void KXExploreCatalogPipeline::setPreviewBridge(IExplorePreviewBridge* bridge)
{
    // Retained before the lock is taken; after the swap this variable holds the old bridge.
    auto previous = KXSharedPtrCpp<IExplorePreviewBridge>::retain(bridge);
    {
        QMutexLocker locker(&mBridgeMutex);
        std::swap(previous, mPreviewBridge);
    }
    // The old bridge goes here, outside the mutex.
}

// The caller gets its own reference, so a photo in progress can go on using its bridge after
// `setPreviewBridge` has put in another one.
KXSharedPtrCpp<IExplorePreviewBridge> KXExploreCatalogPipeline::bridgeCopy() const
{
    QMutexLocker locker(&mBridgeMutex);
    return mPreviewBridge;
}

void KXExploreCatalogPipeline::setLogLevels(int catalogLogLevel, int pipelineLogLevel)
{
    mCatalogLogLevel = catalogLogLevel;
    QMutexLocker locker(&mLogMutex);
    mLogParams.level = pipelineLogLevel;
}

// The flag and the signal belong together: the flag covers a thread that is still busy with a
// pass, the signal one that is already waiting.
void KXExploreCatalogPipeline::wake()
{
    QMutexLocker locker(&mWakeMutex);
    mWakeRequested = true;
    mWakeCondition.wakeAll();
}

void KXExploreCatalogPipeline::photoFinished()
{
    // The count drops under the wake mutex and the waiters are woken before it is let go: `shutdown` takes the mutex
    // once the count is 0, so that its owner never frees a pipeline whose wake mutex and condition a runnable is still
    // about to use.
    QMutexLocker locker(&mWakeMutex);
    --mRunning;
    mWakeRequested = true;
    mWakeCondition.wakeAll();
}

void KXExploreCatalogPipeline::putBack(const KXExploreCatalogPipelineEntry& entry)
{
    KXExploreCatalogPipelineEntry again = entry;
    // A count other than 0 is what makes `startDuePhotos` look at the timer, which is invalid for
    // a new photo. The number of attempts has no upper limit here.
    ++again.attempts;
    again.retryTimer.start();
    QMutexLocker locker(&mPendingMutex);
    mPending.append(again);
}

// Walks the list in its order. The caller's lock also keeps a runnable started here from changing
// the list under the iterator, since `putBack` has to wait for it.
int KXExploreCatalogPipeline::startDuePhotos()
{
    int started = 0;
    for (auto entry = mPending.begin(); entry != mPending.end() && mThreadCount > mRunning && !mStop;) {
        // At exactly 1000 ms the photo is still passed over; it is due from 1001 ms on.
        if (entry->attempts != 0 && entry->retryTimer.elapsed() <= kRetryDelayMs) {
            ++entry;
            continue;
        }
        auto runnable = std::make_unique<KXExploreCatalogPipelineRunnable>(this, *entry);
        // `tryStart` fails when the shared pool has no free thread. The photo then stays in the
        // list for a later pass, and the runnable made for it is deleted with its pointer.
        if (QThreadPool::globalInstance()->tryStart(runnable.get())) {
            (void)runnable.release();
            // A very quick runnable may lower the count before this raises it, so it can briefly
            // be one too low. `shutdown` reads it after this thread has ended, when every start
            // has been counted.
            ++mRunning;
            entry = mPending.erase(entry);
            ++started;
        } else {
            ++entry;
        }
    }
    return started;
}

void KXExploreCatalogPipeline::run()
{
    log(kSummaryLevel, "KXExploreCatalogPipeline: Will operator with ", mThreadCount, " threads.");
    QElapsedTimer statusTimer;
    statusTimer.start();
    int startedSinceStatus = 0;
    while (!mStop) {
        if (mPauseCount == 0 && mThreadCount > mRunning) {
            QMutexLocker locker(&mPendingMutex);
            startedSinceStatus += startDuePhotos();
        }
        // The timer runs on during a pause, so the first pass after a pause of more than 10
        // seconds reports at once, provided photos are waiting.
        if (mPauseCount == 0 && statusTimer.elapsed() > kStatusPeriodMs) {
            qsizetype pending = 0;
            {
                QMutexLocker locker(&mPendingMutex);
                pending = mPending.size();
            }
            if (pending > 0)
                log(kSummaryLevel, "KXExploreCatalogPipeline: ", qint64(pending),
                    " pending jobs; started: ", startedSinceStatus, " jobs; running: ", mRunning.load());
            statusTimer.restart();
            startedSinceStatus = 0;
        }
        // A signal that came during the pass is not lost: it is kept in `mWakeRequested`.
        QMutexLocker locker(&mWakeMutex);
        // The time limit matters: neither `queuePhoto` nor the end of a retry delay sends a
        // signal, so an idle thread finds such photos when the wait of at most one second runs
        // out.
        if (!mWakeRequested && !mStop)
            mWakeCondition.wait(&mWakeMutex, kIdleWaitMs);
        mWakeRequested = false;
    }
    log(kSummaryLevel, "KXExploreCatalogPipeline::run(): Thread finished.");
}

// The order counts. The stop flag ends dispatching, the cancel reaches the running steps that were
// given `mProgress`, and the wake ends an idle wait early. Only when the thread has been joined
// can the running count no longer rise, so that waiting for it to reach 0 is final.
void KXExploreCatalogPipeline::shutdown()
{
    QElapsedTimer timer;
    timer.start();
    mStop = true;
    KXProgressSetCancel(mProgress.get());
    wake();
    wait();
    log(kSummaryLevel, "KXExploreCatalogPipeline: Thread finished in ", timer.elapsed(), " ms.");
    while (mRunning > 0)
        QThread::msleep(kDrainStepMs);
    // The last runnable drops the count under the wake mutex; once that is free, no runnable touches the pipeline.
    {
        QMutexLocker locker(&mWakeMutex);
    }
    log(kSummaryLevel, "KXExploreCatalogPipeline: Shutdown finished in ", timer.elapsed(), " ms.");
}

void KXExploreCatalogPipeline::processPhoto(const KXExploreCatalogPipelineEntry& entry)
{
    const KXExploreKey& key = entry.key;
    const KXExploreCatalogPipelineRequest& request = entry.request;
    // Read once, so that all steps of one photo log at the same level even if it is changed
    // meanwhile.
    const int catalogLogLevel = mCatalogLogLevel;
    int status = kKXNoError;
    KXExploreCatalogPipelineTimings timings;
    KXImagePtr image;
    KXImagePtr featureImage;
    const KXSharedPtrCpp<IExplorePreviewBridge> bridge = bridgeCopy();

    // A lambda, so that its early returns skip the remaining steps but still reach the reports at
    // the end. Each step overwrites `status`; with histogram and faces requested, the status model
    // gets the result of the faces step.
    const auto analyse = [&] {
        if (bridge) {
            QElapsedTimer timer;
            timer.start();
            status = logged(bridge->getPreview(key, false, image.outRef()));
            log(kPhotoLevel, "KXExploreCatalogPipeline: Loaded preview in ", timer.elapsed(), " ms");
            // Without a preview no step runs in this round, not even location, and the photo waits
            // for another try. This round is still reported below, with the status of the preview
            // call.
            if (!image) {
                putBack(entry);
                return;
            }
        }
        QString guid;
        {
            KXSharedPtrCpp<KXExploreBaseItem> item;
            status = mService->readCopy(key, kReadFlags, item.outRef());
            if (status != kKXNoError) {
                logged(status);
                return;
            }
            if (item) {
                // The item is locked just for reading the guid, and both lock and reference are
                // gone before the long analyses begin.
                KXExploreItemLocker locker(item.get());
                guid = item->guid();
            }
        }
        // Without a bridge there is no image, and of all the steps only the location step can run.
        if (image) {
            if (request.analyzeHistogram) {
                QElapsedTimer timer;
                timer.start();
                // A failure here is logged but doesn't reach `status`, which takes the result of
                // the analysis that follows.
                logged(KXExploreUtils::computeHistogram(mService, key, image.get(),
                                                        KXExplorePhotoHistogram::kHistogramTypePreview));
                status = logged(KXExploreUtils::histogramAnalysis(mService, key, mProgress.get(), catalogLogLevel));
                timings.histogramMs = timer.elapsed();
            }
            if (request.detectThings || request.runPanoptic) {
                QElapsedTimer timer;
                timer.start();
                if (request.detectThings) {
                    status = logged(KXExploreUtils::detectThings(mService, key, image.get(), nullptr, catalogLogLevel));
                }
                if (request.runPanoptic) {
                    const KXColorProfilePtr sRGB = KXColorProfileCreateStandard(kKXColorProfileSRGB);
                    status = logged(
                        KXExploreUtils::runPanoptic(mService, key, image.get(), sRGB.get(), nullptr, catalogLogLevel));
                }
                // One figure for both steps, so with both requested it is their sum.
                timings.segmentationMs = timer.elapsed();
            }
            if (request.detectFaces) {
                QElapsedTimer timer;
                timer.start();
                status = logged(
                    KXExploreUtils::detectPeople(mService, key, image.get(), mProgress.get(), catalogLogLevel));
                timings.facesMs = timer.elapsed();
            }
            if (request.computeFeatureVector) {
                QElapsedTimer timer;
                timer.start();
                // The bridge can't be null here, because `image` can only have come from it.
                status = learnFromFeatureVector(bridge.get(), key, guid, featureImage);
                timings.featureVectorMs = timer.elapsed();
            }
        }
        // Stands outside the image test because this step works from the key alone.
        if (request.identifyLocation) {
            QElapsedTimer timer;
            timer.start();
            status = logged(KXExploreUtils::identifyLocations(mService, key, mProgress.get(), catalogLogLevel));
            timings.locationMs = timer.elapsed();
        }
    };
    analyse();

    // Tested first so that the item is read for its path only when the lines will be written.
    if (logLevel() >= kPhotoLevel) {
        KXSharedPtrCpp<KXExploreBaseItem> item;
        QString path;
        if (mService->readCopy(key, kReadFlags, item.outRef()) == kKXNoError && item) {
            KXExploreItemLocker locker(item.get());
            path = item->path().platformSpecificPath();
        }
        log(kPhotoLevel, "KXExploreCatalogPipeline: Finished photo ", path);
        log(kPhotoLevel, "Priority: ", request.priority, " Faces: ", yesNo(request.detectFaces),
            " Histo: ", yesNo(request.analyzeHistogram), " Loc: ", yesNo(request.identifyLocation),
            " Pnptc: ", yesNo(request.runPanoptic), " PCSL: ", yesNo(request.detectThings),
            " FV: ", yesNo(request.computeFeatureVector));
    }
    // Steps that didn't run leave their durations as `timings` was created.
    mPerformanceModel->setAnalysisTimes(key, timings);
    mStatusModel->photoAnalysisDone(key, status);
}

// Only the result of computing the vector is returned. Storing it and learning the preset may fail
// without the photo's status showing it; those results go to the log.
int KXExploreCatalogPipeline::learnFromFeatureVector(IExplorePreviewBridge* bridge, const KXExploreKey& key,
                                                     const QString& guid, KXSharedPtrC<__KXImage>& featureImage)
{
    logged(bridge->getPreview(key, true, featureImage.outRef()));
    const KXColorProfilePtr sRGB = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    KXCoreMLTensor tensor;
    const int status = KXFeatureVectorUtils::createFeatureVector(featureImage.get(), sRGB.get(), 0, tensor);
    // Without a vector there is nothing to store or to learn from, so both parts below are
    // skipped.
    if (status != kKXNoError)
        return status;

    int last = kKXErrNoObject;
    last = logged(KXFeatureVectorDB::sharedInstance()->put(guid, tensor));
    KXSharedPtrCpp<KXNDPresetWrapper> settings;
    KXSharedPtrCpp<KXNDPresetWrapper> preset;
    // Each stage needs the one before it: settings from the bridge, a preset made from them, the
    // photo's guid, and last the entry that pairs the vector with the preset. A lambda lets any
    // stage stop the chain without leaving the function.
    const auto learn = [&] {
        last = bridge->getSettingsCopy(key, settings.outRef());
        // A photo without settings ends the learning here; its vector has already been stored.
        if (last == kKXErrCancelled || !settings)
            return;
        if (logged(last) != kKXNoError)
            return;
        last
            = logged(KXCoreMLRecommendedPresetDatabase::createPresetFromPhotoSettings(settings.get(), preset.outRef()));
        // Tests the preset itself and not the status, since an entry without preset data would be
        // of no use.
        if (!preset || !preset->data())
            return;
        QString photoGuid;
        last = mService->guidForKey(key, photoGuid);
        if (last == kKXErrCancelled || logged(last) != kKXNoError)
            return;
        KXCoreMLRecommendedPresetDatabase* presets = KXCoreMLRecommendedPresetDatabase::sharedInstance();
        last = logged(presets->put(KXCoreMLRecommendedPresetDatabase::userDatabase(), photoGuid, tensor, preset.get()));
    };
    learn();
    logged(last);
    return status;
}

int KXExploreCatalogPipeline::logLevel() const
{
    QMutexLocker locker(&mLogMutex);
    return mLogParams.level;
}
