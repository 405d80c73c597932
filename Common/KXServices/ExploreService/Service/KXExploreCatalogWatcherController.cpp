/*
 * Manages the cataloged roots and one worker thread. Adding or removing a root changes the root
 * set under its lock and, unless paused, registers or withdraws the folder with the watcher
 * controller. The worker loop empties three work lists round after round, then does audits, status
 * refreshes and reports as they fall due. Code here borrows the preview bridge through a counted
 * use, which lets a detach wait for the last borrower. At the end the worker and the pipeline stop
 * first; only then are the roots unwatched or the bridge released.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogWatcherController.h"

#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/Location/KXPhotoLocation.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/IExplorePreviewBridge.h"
#include "Common/KXServices/ExploreService/Service/KXCatalogPerformanceModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalog.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogPipeline.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogProgress.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogStatusModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreWatcherProxy.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceParams.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreWFCModelMemoryImpl.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreWatcherController.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"

#include <chrono>
#include <deque>

using namespace std::chrono_literals;

const QString KXExploreCatalogWatcherController::kClientName = QStringLiteral("ES.catalog");

namespace {

/// A root is watched on this period when the parameter doesn't say.
constexpr int kDefaultScanPeriodMs = 900'000;
constexpr qint64 kQuietStatusReportMs = 600'000;
constexpr qint64 kVerboseStatusReportMs = 60'000;

bool watchedFoldersEnabled()
{
    int enabled = 1;
    if (!KXExploreParams::globalInstance()->getIntParam(KXExploreParams::kEnableWatchedFolders, enabled))
        enabled = 1;
    return enabled != 0;
}

/// How long a round of the worker waits for a queue that a caller is filling; a busy queue waits for the next round.
constexpr std::chrono::milliseconds kQueuePatience = 10ms;

/// What `pending` holds, taken out, when its mutex is free within `patience`; otherwise nothing.
template <class Container>
Container takeWithin(std::timed_mutex& mutex, Container& pending, std::chrono::milliseconds patience)
{
    Container taken;
    // The swap needs the lock for a moment only, so callers can go on filling the queue while the
    // worker handles what it took. On a timeout the result is empty and the queue keeps its
    // content.
    if (const std::unique_lock lock(mutex, patience); lock.owns_lock())
        taken.swap(pending);
    return taken;
}

} // namespace

KXExploreCatalogWatcherController::KXExploreCatalogWatcherController(KXExploreService* service,
                                                                     IExplorePreviewBridge* bridge,
                                                                     KXExploreCatalog* cataloger,
                                                                     KXExploreWatcherController* watcherController)
    : mService(service)
{
    mLogParams.level = 0;
    mLogParams.flags = KXQtLog::kLogToFile;
    mLogParams.name = QStringLiteral("KXExploreCatalogWatcherController");

    mPerformanceModel = KXSharedPtrCpp<KXCatalogPerformanceModel>::adopt(new KXCatalogPerformanceModel());
    mStatusModel = KXSharedPtrCpp<KXExploreCatalogStatusModel>::adopt(new KXExploreCatalogStatusModel(service));
    mPipeline = KXSharedPtrCpp<KXExploreCatalogPipeline>::adopt(
        new KXExploreCatalogPipeline(service, mPerformanceModel.get(), mStatusModel.get()));
    mProxy = KXSharedPtrCpp<KXExploreWatcherProxy>::adopt(new KXExploreWatcherProxy(this));
    // Comes after the models and the pipeline because it uses all three. With a null bridge it
    // returns at once, as mGenerator is still null, and so doesn't reach the branch that sets
    // mStop; the thread can still be started without a bridge.
    setPreviewGenerator(bridge);

    mCataloger = KXSharedPtrCpp<KXExploreCatalog>::retain(cataloger);
    if (mCataloger) {
        mCataloger->addListener([this](const KXExploreKey& key, int result) {
            if (result == kKXNoError)
                photoDone(key, kKXNoError, true);
            else
                photoCatalogFailed(key);
        });
    }
    mWatcherController = watcherController;
    mFolderModel = std::make_unique<KXExploreWFCModelMemoryImpl>();

    mWatchParams.mNonPolled = false;
    mWatchParams.mPolled = true;
    mWatchParams.mReconcile = true;
    mWatchParams.mReconcilerFlags = KXExploreDataSourceParams::kReconcileReportKept;
    mWatchParams.mRecursive = true;
    int period = kDefaultScanPeriodMs;
    if (!KXExploreParams::globalInstance()->getIntParam(KXExploreParams::kTimeBetweenWatchedFolderScanMS, period))
        period = kDefaultScanPeriodMs;
    mWatchParams.mPolledFrequencyInMs = period;
    mWatchParams.mPathFilter = KXQtPathFilter();
    mWatchParams.mScanOnce = false;
    mWatchParams.mScanEnabled = true;
    mWatchParams.mDoTrackProgress = false;

    mProgress = KXSharedPtrCpp<KXExploreCatalogProgress>::adopt(new KXExploreCatalogProgress());
    mWatcherController->setScannedProgressSource(mProgress.get());
    setObjectName(QStringLiteral("KXExploreCatalogWatcherController"));
}

// The thread and the pipeline stop first, while the members still exist. The bridge is detached
// before mPipeline is reset, because setPreviewGenerator() calls into the pipeline, and both
// models go after the pipeline that was given pointers to them.
KXExploreCatalogWatcherController::~KXExploreCatalogWatcherController()
{
    stopBackgroundProcessingImpl();
    setPreviewGenerator(nullptr);
    mPipeline.reset();
    mProxy.reset();
    mCataloger.reset();
    mProgress.reset();
    mFolderModel.reset();
    mPerformanceModel.reset();
    mStatusModel.reset();
}

bool KXExploreCatalogWatcherController::catalogLoaded() const
{
    if (!mService)
        return false;
    KXExploreService::SharedLock lock(mService);
    const KXExploreModel* model = mService->model();
    return model && model->loaded();
}

// Nothing is remembered: a call that comes while the worker is busy doesn't shorten its next wait.
void KXExploreCatalogWatcherController::wake()
{
    std::lock_guard lock(mWakeMutex);
    mWake.notify_all();
}

int KXExploreCatalogWatcherController::startWatchingCatalogFolders()
{
    std::vector<KXExploreKey> roots;
    int status = mService->getRootCatalogedFolders(roots, nullptr);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    for (const KXExploreKey& root : roots) {
        status = addCatalogRoot(root, false);
        if (status != kKXNoError)
            return KX_LOGGED(status);
    }
    // Once background processing has stopped, nothing waits for the thread any more: started then, it could outlive
    // the controller.
    std::lock_guard lock(mShutdownLock);
    if (!mBackgroundStopped)
        start(QThread::InheritPriority);
    return status;
}

int KXExploreCatalogWatcherController::addCatalog(const KXExploreKey& root, bool force)
{
    const int status = addCatalogRoot(root, force);
    return KX_LOGGED(status);
}

// Only the direct parent is looked at. When the root or its parent can't be read, the error is
// logged and the root is treated as not covered. A covered root, one already in the set and one
// added while paused each give kKXNoError without a new watch; the last of these is watched when
// the final resume() comes.
int KXExploreCatalogWatcherController::addCatalogRoot(const KXExploreKey& root, bool force)
{
    if (!watchedFoldersEnabled())
        return kKXNoError;

    // A folder below a cataloged folder is covered by it.
    KXExploreBaseItem* read = nullptr;
    int status = mService->readCopy(root, kExploreReadDefault, read);
    auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(read);
    if (status != kKXNoError)
        KX_LOGGED(status);
    if (item) {
        KXExploreKey parentKey;
        {
            KXExploreItemLocker locker(item.get());
            parentKey = item->parent();
        }
        if (parentKey.isValid()) {
            KXExploreFolder* parentRead = nullptr;
            status = mService->readFolderCopy(parentKey, parentRead);
            auto parent = KXSharedPtrCpp<KXExploreFolder>::adopt(parentRead);
            if (status != kKXNoError)
                KX_LOGGED(status);
            if (parent) {
                KXExploreItemLocker locker(parent.get());
                if (parent->catalog())
                    return kKXNoError;
            }
        }
    }

    std::lock_guard lock(mRootLock);
    if (!mRoots.insert(root).second)
        return kKXNoError;
    if (isPaused())
        return kKXNoError;
    return watchCatalogRoot(root, force);
}

int KXExploreCatalogWatcherController::readRootFolder(const KXExploreKey& root, KXQtPath& path)
{
    KXExploreFolder* read = nullptr;
    const int status = mService->readFolderCopy(root, read);
    auto folder = KXSharedPtrCpp<KXExploreFolder>::adopt(read);
    // A root whose folder can't be read, for whatever reason, is no folder to watch or scan.
    if (status != kKXNoError || !folder)
        return KX_LOGGED(kKXErrWrongItemType);
    KXExploreItemLocker locker(folder.get());
    path = folder->path();
    return kKXNoError;
}

t_KXWatchedPathParams KXExploreCatalogWatcherController::watchParamsFor(int scanFrequency) const
{
    // Codes 0 and 1 set mScanOnce and a period of 0; code 0 also clears mScanEnabled. Codes 2, 3
    // and 4 poll every 15, 30 and 60 minutes, and any other value is treated like 3, so 7 gives
    // 1,800,000 ms. Every case sets the period, replacing the one copied from mWatchParams.
    t_KXWatchedPathParams params = mWatchParams;
    switch (scanFrequency) {
    case 0:
        params.mScanOnce = true;
        params.mScanEnabled = false;
        params.mPolledFrequencyInMs = 0;
        break;
    case 1:
        params.mScanOnce = true;
        params.mPolledFrequencyInMs = 0;
        break;
    case 2: params.mPolledFrequencyInMs = 900'000; break;
    case 3: params.mPolledFrequencyInMs = 1'800'000; break;
    case 4: params.mPolledFrequencyInMs = 3'600'000; break;
    default: params.mPolledFrequencyInMs = 1'800'000; break;
    }
    return params;
}

// The callers here hold mRootLock, which isn't recursive, so nothing below this point may take
// that lock on the same thread.
int KXExploreCatalogWatcherController::watchCatalogRoot(const KXExploreKey& root, bool force)
{
    KXQtPath path;
    KX_TRY(readRootFolder(root, path));

    EKXExploreCatalogPreviewPolicy policy = kKXExploreCatalogPreviewPolicyDefault;
    int scanFrequency = 3, analysis = 0;
    KX_TRY(mService->getCatalogSettings(root, false, policy, scanFrequency, analysis));

    int clientID = 0;
    const int status = mWatcherController->watchPath(path, mProxy.get(), watchParamsFor(scanFrequency), force,
                                                     kClientName, clientID);
    return KX_LOGGED(status);
}

int KXExploreCatalogWatcherController::unwatchCatalogRoot(const KXExploreKey& root)
{
    KXQtPath path;
    KX_TRY(readRootFolder(root, path));

    const int status = mWatcherController->unwatchPath(path, mProxy.get());
    if (status == kKXErrNotReady)
        return status;
    if (status != kKXNoError)
        return KX_LOGGED(status);
    // Reached only after a successful unwatch; on a failure the progress entries stay as they
    // were.
    if (mProgress)
        mProgress->updateEntriesForPath(path, root);
    return kKXNoError;
}

int KXExploreCatalogWatcherController::removeCatalogRoot(const KXExploreKey& root)
{
    if (!watchedFoldersEnabled())
        return kKXNoError;
    std::lock_guard lock(mRootLock);
    // The root leaves the set even while paused, or the last resume() would watch it again.
    mRoots.erase(root);
    if (isPaused())
        return kKXNoError;
    return unwatchCatalogRoot(root);
}

int KXExploreCatalogWatcherController::removeCatalog(const KXExploreKey& root)
{
    int status = removeCatalogRoot(root);
    if (status != kKXNoError)
        return KX_LOGGED(status);

    KXQtPath path;
    KX_TRY(mService->pathFromKey(root, path));
    KX_TRY(mWatcherController->cancelJobsForPath(path, true, true));

    // Forget every photo below the root, folder by folder. Links between folders can form a loop; each folder is
    // walked once.
    std::deque<KXExploreKey> work {root};
    KXExploreKeySet walked;
    while (!work.empty()) {
        const KXExploreKey key = work.front();
        work.pop_front();
        // With A linking to B and B back to A, A is queued a second time but not listed again, so
        // the walk ends.
        if (!walked.insert(key).second)
            continue;
        std::vector<KXExploreKey> children;
        status = mService->getChildren(key, children);
        if (status != kKXNoError) {
            KX_LOGGED(status);
            // A folder that can't be listed is left out and the walk goes on. The method returns
            // the result of the last listing, so an earlier failure shows only in the log.
            continue;
        }
        for (const KXExploreKey& child : children) {
            if (KXExploreService::isKeyFolderType(child))
                work.push_back(child);
            mStatusModel->removePhotoEntry(child);
        }
    }
    return status;
}

int KXExploreCatalogWatcherController::scanCatalog(const KXExploreKey& root)
{
    if (!watchedFoldersEnabled())
        return kKXNoError;
    KXQtPath path;
    KX_TRY(readRootFolder(root, path));
    return KX_LOGGED(mWatcherController->scanImmediate(path));
}

// Only the first pause does any work; later ones just raise the count. After two pauses, one
// resume() lowers the count to 1 and everything stays paused; the second brings it to 0 and
// restores the watches.
int KXExploreCatalogWatcherController::pause()
{
    if (mPauseCount.load() > 0) {
        ++mPauseCount;
        return kKXNoError;
    }
    log(1, false, u"Pausing catalog.");
    {
        std::lock_guard lock(mRootLock);
        // The roots stay in mRoots, since resume() rebuilds the watches from that set. The single
        // results are not checked, so a root that fails doesn't keep the others from being
        // unwatched.
        for (const KXExploreKey& root : mRoots)
            unwatchCatalogRoot(root);
        mPipeline->pause();
        if (const GeneratorUse bridge(this); bridge)
            bridge->pausePreviews();
    }
    ++mPauseCount;
    return kKXNoError;
}

int KXExploreCatalogWatcherController::resume(bool force)
{
    if (mPauseCount.load() < 1)
        return kKXNoError;
    const int remaining = std::max(0, mPauseCount.load() - 1);
    mPauseCount = remaining;
    if (remaining > 0)
        return kKXNoError;

    log(1, false, u"Resuming catalog.");
    int status = kKXNoError;
    std::lock_guard lock(mRootLock);
    // A failing root doesn't stop the others. The set is unordered, so which root supplies the
    // returned result isn't fixed.
    for (const KXExploreKey& root : mRoots)
        status = watchCatalogRoot(root, force);
    mPipeline->resume();
    if (const GeneratorUse bridge(this); bridge)
        bridge->resumePreviews();
    return status;
}

void KXExploreCatalogWatcherController::getCatalogStatus(KXExploreCatalogStatus& status)
{
    if (!catalogLoaded() || mAuditCount.load() < 1)
        return;
    // The copy overwrites the whole record, so active and paused must be filled in after it.
    mStatusModel->getStatus(status);
    status.active = true;
    status.paused = isPaused();
}

int KXExploreCatalogWatcherController::watchedFolderScanProgress(const KXQtPath& path)
{
    if (!mProgress)
        return 100;
    return mProgress->catalogProgressPercent(path);
}

void KXExploreCatalogWatcherController::setLogLevels(int catalogLevel, int pipelineLevel)
{
    mLogLevel = catalogLevel;
    mPipeline->setLogLevels(catalogLevel, pipelineLevel);
    mStatusReportPeriodMs = catalogLevel < 1 ? kQuietStatusReportMs : kVerboseStatusReportMs;
}

void KXExploreCatalogWatcherController::setCatalogPerformance(bool enabled)
{
    mPerformanceModel->setEnabled(enabled);
}

KXExploreCatalogWatcherController::GeneratorUse::GeneratorUse(KXExploreCatalogWatcherController* controller)
    : mController(controller)
    , mBridge(controller->acquirePreviewGenerator())
{
}

// The reference goes before the count, so when a detach sees the count at 0, no use still holds
// the bridge. A use that got no bridge was never counted and must not be released.
KXExploreCatalogWatcherController::GeneratorUse::~GeneratorUse()
{
    if (mBridge) {
        mBridge.reset();
        mController->releasePreviewGenerator();
    }
}

// Counting and copying the pointer happen under one lock. A detach swaps the pointer under the
// same lock, so it either finds this use counted or leaves it with null.
KXSharedPtrCpp<IExplorePreviewBridge> KXExploreCatalogWatcherController::acquirePreviewGenerator()
{
    std::lock_guard lock(mGeneratorLock);
    if (!mGenerator)
        return nullptr;
    ++mGeneratorInFlight;
    return mGenerator;
}

void KXExploreCatalogWatcherController::releasePreviewGenerator()
{
    std::lock_guard lock(mGeneratorLock);
    if (--mGeneratorInFlight == 0)
        mGeneratorIdle.notify_all();
}

// Prepares the new bridge before publishing it, then lets go of the old one. Detaching waits for
// all uses to end, so a thread that holds a GeneratorUse must not pass null here: it would wait
// for itself. Replacing one bridge with another doesn't wait.
void KXExploreCatalogWatcherController::setPreviewGenerator(IExplorePreviewBridge* bridge)
{
    {
        std::lock_guard lock(mGeneratorLock);
        if (bridge == mGenerator.get())
            return;
    }
    KXSharedPtrCpp<IExplorePreviewBridge> held = KXRetain(bridge);
    if (bridge) {
        bridge->setPerformanceModel(mPerformanceModel.get());
        bridge->setStatusModel(mStatusModel.get());
        bridge->setPreviewDoneCallback([this](const KXExploreKey& key, int status) { photoDone(key, status, false); });
    } else {
        // This only asks the worker to stop. Waiting for the thread is left to
        // stopBackgroundProcessingLocked(), which detachPreviewGenerator() and the destructor run
        // beforehand.
        mStop = true;
        wake();
    }

    KXSharedPtrCpp<IExplorePreviewBridge> previous;
    {
        std::lock_guard lock(mGeneratorLock);
        previous = std::exchange(mGenerator, std::move(held));
    }
    mPipeline->setPreviewBridge(bridge);

    if (previous) {
        previous->clearPreviewDoneCallbackSync();
        if (!bridge) {
            std::unique_lock lock(mGeneratorLock);
            mGeneratorIdle.wait(lock, [this] { return mGeneratorInFlight == 0; });
        }
        previous.reset();
    }

    if (bridge) {
        // mAuditNow spares a new bridge the wait for the 60-second interval. mAuditRequested comes
        // last because the worker tests it first: when that store switches it on, the other three
        // already hold their new values.
        mAuditNow = true;
        mAuditQueueAnalysis = true;
        mAuditQueuePreviews = false;
        mAuditRequested = true;
        wake();
    }
}

void KXExploreCatalogWatcherController::detachPreviewGenerator()
{
    std::lock_guard lock(mShutdownLock);
    stopBackgroundProcessingLocked();
    setPreviewGenerator(nullptr);
}

void KXExploreCatalogWatcherController::stopBackgroundProcessingImpl()
{
    std::lock_guard lock(mShutdownLock);
    stopBackgroundProcessingLocked();
}

// wait() runs with the shutdown lock held, so the worker must never take that lock, and the worker
// itself must not call this. mStop is set before wake() so that the woken loop finds it. If the
// thread was never started, wait() returns at once.
void KXExploreCatalogWatcherController::stopBackgroundProcessingLocked()
{
    if (mBackgroundStopped)
        return;
    mStop = true;
    log(1, false, u"KXExploreCatalogWatcherController::stopBackgroundProcessingImpl(): Waiting for thread to finish.");
    wake();
    wait();
    if (mPipeline)
        mPipeline->shutdown();
    mBackgroundStopped = true;
}

void KXExploreCatalogWatcherController::shutdown()
{
    std::lock_guard lock(mShutdownLock);
    stopBackgroundProcessingLocked();
    // A flag of its own is needed beside mBackgroundStopped: detachPreviewGenerator() may have
    // stopped the thread while the roots are still registered.
    if (mShutDown)
        return;
    {
        std::lock_guard rootLock(mRootLock);
        log(1, true, u"KXExploreCatalogWatcherController::shutdown(): There are ", mRoots.size(),
            u" folders to unwatch.");
        for (const KXExploreKey& root : mRoots)
            unwatchCatalogRoot(root);
    }
    if (mPerformanceModel)
        KX_LOGGED(mPerformanceModel->writeCsv(
            KXQtPathUtils::desktopPath().appended(QString::fromLatin1(KXCatalogPerformanceModel::kReportFileName))));
    mShutDown = true;
}

void KXExploreCatalogWatcherController::dataSourceOnline(const KXQtPath&) {}

// Each round takes the three queues in turn, sleeps briefly unless folders are waiting, and then
// does what is due. Removals and updates that were taken but not reached when the stop comes are
// dropped, not put back.
void KXExploreCatalogWatcherController::run()
{
    mAuditTimer.start();
    mStatusRefreshTimer.start();
    mStatusReportTimer.start();
    mAuditNow = true;

    while (!stopping()) {
        size_t folderCount = 0, removalCount = 0, updateCount = 0;

        const std::unordered_set<KXExploreKey> folders = takeWithin(mFolderWorkLock, mFolderWork, kQueuePatience);
        if (!folders.empty()) {
            folderCount = folders.size();
            KX_LOGGED(catalogFolders(folders));
        }

        const std::list<KXQtPath> removals = takeWithin(mRemovalLock, mRemovals, kQueuePatience);
        for (const KXQtPath& path : removals) {
            if (stopping())
                break;
            ++removalCount;
            KX_LOGGED(processRemoval(path));
        }

        std::list<KXSharedPtrCpp<KXExploreBaseItem>> updates = takeWithin(mUpdateLock, mUpdates, kQueuePatience);
        for (const KXSharedPtrCpp<KXExploreBaseItem>& item : updates) {
            if (stopping())
                break;
            ++updateCount;
            updatePreview(item.get());
        }
        // Lets go of the item references now; otherwise they would be held through the wait and a
        // possible audit.
        updates.clear();

        if (folderCount || removalCount || updateCount)
            log(1, true, u"KXExploreCatalogWatcherController::run(): Folders: ", folderCount, u" Removals: ",
                removalCount, u" Updates: ", updateCount);

        bool pendingFolders = false;
        // Only folder work skips the sleep. If the lock isn't free within 1 ms, the worker sleeps
        // as if the queue were empty and looks again in the next round.
        if (const std::unique_lock lock(mFolderWorkLock, 1ms); lock.owns_lock())
            pendingFolders = !mFolderWork.empty();
        if (!pendingFolders) {
            std::unique_lock lock(mWakeMutex);
            // There is no predicate, so the wait may also end early, and the loop simply goes
            // round again. The 50 ms limit bounds the delay after a missed wake.
            mWake.wait_for(lock, 50ms);
        }
        if (stopping())
            break;

        // While the catalog isn't loaded both flags keep their values, so an audit marked as
        // immediate runs in the first round after loading. The same holds when runCatalogAudit()
        // returns false: the next round tries again.
        if (mAuditRequested.load() && (mAuditNow.load() || mAuditTimer.elapsed() > kAuditIntervalMs)
            && catalogLoaded()) {
            if (runCatalogAudit()) {
                mAuditRequested = false;
                mAuditNow = false;
            }
        }

        // Brings in changes that don't refresh the record by themselves, such as scanning flags,
        // exclusions and removed photos, within about a second when the worker isn't busy.
        if (mStatusRefreshTimer.elapsed() > kStatusRefreshMs) {
            mStatusModel->refresh();
            mStatusRefreshTimer.restart();
        }

        if (mStatusReportTimer.elapsed() > mStatusReportPeriodMs.load() && catalogLoaded()) {
            QString report;
            mStatusModel->statusReport(report);
            log(0, false, report);
            mStatusReportTimer.restart();
        }
    }
    log(0, false, u"KXExploreCatalogWatcherController::run(): Thread finished.");
}

void KXExploreCatalogWatcherController::updatePreview(KXExploreBaseItem* item)
{
    // The use lives until the method returns, so a detach on another thread waits until the bridge
    // has finished with this photo. Without a bridge the update is dropped.
    const GeneratorUse bridge(this);
    if (!bridge)
        return;
    KXPhotoLocation* made = nullptr;
    int status = KXPhotoLocationFactory::initialize(item->id(), made);
    auto location = KXSharedPtrCpp<KXPhotoLocation>::adopt(made);
    if (status != kKXNoError)
        KX_LOGGED(status);
    else if (location)
        KX_LOGGED(bridge->updatePreview(location.get()));
}

// Returns a snapshot; the set may have changed by the time the caller reads it.
std::vector<KXExploreKey> KXExploreCatalogWatcherController::rootsCopy() const
{
    std::lock_guard lock(mRootLock);
    return {mRoots.begin(), mRoots.end()};
}

std::vector<KXExploreKey> KXExploreCatalogWatcherController::pendingFolderWorkCopy() const
{
    std::lock_guard lock(mFolderWorkLock);
    return {mFolderWork.begin(), mFolderWork.end()};
}

size_t KXExploreCatalogWatcherController::pendingRemovalCount() const
{
    std::lock_guard lock(mRemovalLock);
    return mRemovals.size();
}

size_t KXExploreCatalogWatcherController::pendingUpdateCount() const
{
    std::lock_guard lock(mUpdateLock);
    return mUpdates.size();
}
