#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Sources/IKXExploreDataSource.h"
#include "Common/KXServices/ExploreService/Sources/IKXExploreWatcher.h"
#include "Common/Utilities/KXQtLog.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QElapsedTimer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

class IExplorePreviewBridge;
class KXCatalogPerformanceModel;
class KXExploreBaseItem;
class KXExploreCatalog;
class KXExploreCatalogPipeline;
class KXExploreCatalogProgress;
class KXExploreCatalogStatusModel;
class KXExploreService;
class KXExploreWatcherController;
class KXExploreWatcherProxy;
class KXExploreWFCModelMemoryImpl;
struct KXExploreCatalogPipelineRequest;
struct KXExploreCatalogStatus;
struct KXWatchedFolderStats;

/// Keeps the catalog in step with the folders that the user cataloged. It owns the set of cataloged roots and watches
/// each with the folder watchers under the client name "ES.catalog"; its own thread turns what they find into the
/// cataloging of folders, preview requests and removals, and image analyses. It also runs the periodic audit, owns
/// the status, performance and folder-statistics models, the catalog pipeline and the progress tracker, and is the
/// catalog's one link to the host's preview generator.
///
/// The catalog service makes one while it configures itself and stops it first at shutdown. Any thread may call it.
/// Locks, in the order in which they may be held: the shutdown lock, the root lock, the generator lock. The bridge is
/// never called with the generator lock held: every use lies between `acquirePreviewGenerator` and
/// `releasePreviewGenerator`. Each work list has a lock of its own, which is never held with another.
class KXExploreCatalogWatcherController : public CBaseCore, public QThread, public IKXExploreDataSourceOnlineListener {
public:
    /// The client name of the catalog's registrations with the folder watchers.
    static const QString kClientName;

    /// `service` and `watcherController` are borrowed and outlive the controller; the watcher controller must not be
    /// null (the catalog service hands it the one it owns). The cataloger, when there is one, gets a reference. The
    /// thread isn't started. `kKXErrNotReady` from unwatching a root is the watcher controller's own answer while it
    /// shuts down.
    KXExploreCatalogWatcherController(KXExploreService* service, IExplorePreviewBridge* bridge,
                                      KXExploreCatalog* cataloger, KXExploreWatcherController* watcherController);
    ~KXExploreCatalogWatcherController() override;

    // Roots, pausing, status and shutdown: KXExploreCatalogWatcherController.cpp.

    /// Adds every root cataloged folder, then starts the thread unless background processing has stopped. A failure
    /// leaves the thread unstarted.
    int startWatchingCatalogFolders();
    /// Adds the folder as a cataloged root and watches it, unless a cataloged parent covers it.
    int addCatalog(const KXExploreKey& root, bool force);
    /// Stops watching the root, cancels its jobs and forgets the photos below it.
    int removeCatalog(const KXExploreKey& root);
    /// Has the watchers scan the root now.
    int scanCatalog(const KXExploreKey& root);
    /// Pauses are nested; while paused no root is watched.
    int pause();
    /// Returns the last watch result when the last pause ends.
    int resume(bool force);
    bool isPaused() const { return mPauseCount.load() > 0; }
    /// Leaves `status` alone until the catalog is loaded and one audit has completed.
    void getCatalogStatus(KXExploreCatalogStatus& status);
    /// 100 without a progress tracker.
    int watchedFolderScanProgress(const KXQtPath& path);
    void setLogLevels(int catalogLevel, int pipelineLevel);
    void setCatalogPerformance(bool enabled);
    /// Attaches a bridge, or detaches with null; detaching ends the thread for good and waits until no thread uses
    /// the old bridge.
    void setPreviewGenerator(IExplorePreviewBridge* bridge);
    void detachPreviewGenerator();
    /// Stops the thread and unwatches every root; a second call does nothing.
    void shutdown();

    void dataSourceOnline(const KXQtPath& path) override;
    void dataSourceOffline(const KXQtPath& path) override;

    // What the watchers and workers report: KXExploreCatalogWatcherController_Changes.cpp.

    /// Sorts a watcher's results of a registration named "ES.catalog" into the work lists and wakes the thread.
    void dataSourceChangedCallback(const KXExploreDSPathResultList& results,
                                   const KXExploreDataSourceResultContext& context);
    /// Peeks each folder until the controller stops; returns the last peek's result.
    int catalogFolders(const std::unordered_set<KXExploreKey>& folders);
    /// Marks a cataloged folder cataloged, asks the bridge about each of its photos and stores its statistics.
    int peekCatalogedFolder(const KXExploreKey& folder);
    int processRemoval(const KXQtPath& path);
    /// A photo's cataloging (`fromCataloger`) or preview ended with `status`.
    void photoDone(const KXExploreKey& key, int status, bool fromCataloger);
    void photoCatalogFailed(const KXExploreKey& key);
    int checkPhoto(const KXExploreKey& key, bool& hasMetadata, bool& hasPreview, bool& valid);
    /// Whether a photo's completion announces its folder's progress: always at 100 %, otherwise only while not paused,
    /// on a volume that is online, and at whole steps of 1 % (folders of more than 1,000 photos) or 2 %.
    static bool reportsProgress(const KXWatchedFolderStats& stats, int percent, bool paused);
    /// Marks a folder as being listed, or no longer, in the status model.
    void setFolderScanning(const KXExploreKey& folder, bool scanning);

    // Audits and analysis requests: KXExploreCatalogWatcherController_Audit.cpp.

    void queueCatalogAudit(bool queueAnalysis, bool queuePreviews);
    /// False, with the request kept, when no bridge is attached.
    bool runCatalogAudit();
    /// Fills the steps that the enclosing cataloged folder's analysis setting asks for; false when none may run.
    bool makeAnalysisRequest(const KXExploreKey& key, bool lockItems, KXExploreCatalogPipelineRequest& request);
    void catalogPhotoChanged(const KXExploreKey& key, int changeFlags, int callerValue, bool lockItems);
    /// Always 0.
    int setCatalogSettings(const KXExploreKey& folder);
    /// Withdraws the folder's photos from the pipeline.
    void stopProcessingPhoto(const KXExploreKey& folder);

    // For diagnostics and tests; each is safe on any thread.

    std::vector<KXExploreKey> rootsCopy() const;
    std::vector<KXExploreKey> pendingFolderWorkCopy() const;
    size_t pendingRemovalCount() const;
    size_t pendingUpdateCount() const;
    int auditCount() const { return mAuditCount.load(); }
    /// Borrowed; they live as long as the controller.
    KXExploreWFCModelMemoryImpl* folderModel() const { return mFolderModel.get(); }
    KXExploreCatalogStatusModel* statusModel() const { return mStatusModel.get(); }
    KXCatalogPerformanceModel* performanceModel() const { return mPerformanceModel.get(); }
    KXExploreCatalogPipeline* pipeline() const { return mPipeline.get(); }
    KXExploreCatalogProgress* progress() const { return mProgress.get(); }
    const t_KXWatchedPathParams& defaultWatchParams() const { return mWatchParams; }
    KXExploreWatcherProxy* watcherProxy() const { return mProxy.get(); }

protected:
    void run() override;

private:
    friend class KXExploreWatcherProxy;

    /// The bridge between `acquirePreviewGenerator` and `releasePreviewGenerator`, for one scope.
    class GeneratorUse {
    public:
        explicit GeneratorUse(KXExploreCatalogWatcherController* controller);
        ~GeneratorUse();
        GeneratorUse(const GeneratorUse&) = delete;
        GeneratorUse& operator=(const GeneratorUse&) = delete;

        IExplorePreviewBridge* get() const { return mBridge.get(); }
        IExplorePreviewBridge* operator->() const { return mBridge.get(); }
        explicit operator bool() const { return static_cast<bool>(mBridge); }

    private:
        KXExploreCatalogWatcherController* mController;
        KXSharedPtrCpp<IExplorePreviewBridge> mBridge;
    };

    int addCatalogRoot(const KXExploreKey& root, bool force);
    int removeCatalogRoot(const KXExploreKey& root);
    int watchCatalogRoot(const KXExploreKey& root, bool force);
    int unwatchCatalogRoot(const KXExploreKey& root);
    void stopBackgroundProcessingImpl();
    /// The caller holds the shutdown lock.
    void stopBackgroundProcessingLocked();
    /// A cataloged folder's path; `kKXErrWrongItemType` when the key names no folder.
    int readRootFolder(const KXExploreKey& root, KXQtPath& path);
    /// The default watch parameters, with the period that the root's scan frequency asks for.
    t_KXWatchedPathParams watchParamsFor(int scanFrequency) const;
    /// Has the bridge refresh the preview of a photo that changed on disk.
    void updatePreview(KXExploreBaseItem* item);
    /// With a reference for the caller and one more use counted; null without a bridge.
    /// The generator, counted as in use until `releasePreviewGenerator`; only `GeneratorUse` calls the two.
    KXSharedPtrCpp<IExplorePreviewBridge> acquirePreviewGenerator();
    void releasePreviewGenerator();
    bool catalogLoaded() const;
    /// Drops from an audit's request the analyses whose results the photo already holds.
    void clearFinishedAnalyses(KXExploreBaseItem* item, KXExploreCatalogPipelineRequest& request);

    void wake();
    bool stopping() const { return mStop.load(); }

    int logLevel() const { return mLogLevel.load(); }
    /// Writes the parts when the level is at least `level`; a filtered line is also offered to the filter.
    template <class... Parts>
    void log(int level, bool filtered, const Parts&... parts) const
    {
        if (logLevel() < level)
            return;
        KXQtLog::LogParams params = mLogParams;
        params.level = logLevel();
        if (filtered) {
            KXQtLog::log(level, params, parts...);
        } else {
            params.filter = [](int, const KXQtLog::LogParams&) { return true; };
            KXQtLog::log(level, params, parts...);
        }
    }

    KXExploreService* const mService;
    KXSharedPtrCpp<KXExploreCatalog> mCataloger;
    KXExploreWatcherController* mWatcherController = nullptr;

    KXSharedPtrCpp<KXCatalogPerformanceModel> mPerformanceModel;
    KXSharedPtrCpp<KXExploreCatalogStatusModel> mStatusModel;
    KXSharedPtrCpp<KXExploreCatalogPipeline> mPipeline;
    KXSharedPtrCpp<KXExploreWatcherProxy> mProxy;
    std::unique_ptr<KXExploreWFCModelMemoryImpl> mFolderModel;
    KXSharedPtrCpp<KXExploreCatalogProgress> mProgress;

    std::mutex mGeneratorLock;
    std::condition_variable mGeneratorIdle;           // Broadcast when `mGeneratorInFlight` returns to 0.
    KXSharedPtrCpp<IExplorePreviewBridge> mGenerator; // Guarded by `mGeneratorLock`.
    int mGeneratorInFlight = 0;                       // Guarded by `mGeneratorLock`.

    t_KXWatchedPathParams mWatchParams; // Set by the constructor, then only read.

    mutable std::mutex mRootLock;
    std::unordered_set<KXExploreKey> mRoots; // Guarded by `mRootLock`.

    mutable std::timed_mutex mFolderWorkLock;
    std::unordered_set<KXExploreKey> mFolderWork; // Guarded by `mFolderWorkLock`.
    mutable std::timed_mutex mRemovalLock;
    std::list<KXQtPath> mRemovals; // Guarded by `mRemovalLock`.
    mutable std::timed_mutex mUpdateLock;
    std::list<KXSharedPtrCpp<KXExploreBaseItem>> mUpdates; // Guarded by `mUpdateLock`.

    /// Held across each read, change and store of a folder's statistics by a completion.
    std::mutex mFolderStatsLock;

    std::mutex mWakeMutex;
    std::condition_variable mWake;

    std::atomic<bool> mStop {false};
    std::atomic<int> mPauseCount {0};
    std::atomic<bool> mAuditRequested {true};
    std::atomic<bool> mAuditQueueAnalysis {true};
    std::atomic<bool> mAuditQueuePreviews {false};
    std::atomic<bool> mAuditNow {false};
    std::atomic<int> mAuditCount {0};

    std::mutex mShutdownLock;
    bool mBackgroundStopped = false; // Guarded by `mShutdownLock`.
    bool mShutDown = false;          // Guarded by `mShutdownLock`.

    // Only the controller's thread reads the timers.
    static constexpr qint64 kAuditIntervalMs = 60'000;
    static constexpr qint64 kStatusRefreshMs = 1'000;
    QElapsedTimer mAuditTimer;
    QElapsedTimer mStatusRefreshTimer;
    QElapsedTimer mStatusReportTimer;
    std::atomic<qint64> mStatusReportPeriodMs {600'000};

    std::atomic<int> mLogLevel {0};
    KXQtLog::LogParams mLogParams;
};
