#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogPipelineRequest.h"
#include "Common/Utilities/KXQtLog.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QRunnable>
#include <QThread>
#include <QWaitCondition>

#include <atomic>

class ICatalogPerformanceModel;
class IExploreCatalogStatusModel;
class IExplorePreviewBridge;
class KXExploreCatalogPipeline;
class KXExploreService;
struct __KXImage;
struct __KXProgress;

/// One photo waiting for analysis.
struct KXExploreCatalogPipelineEntry {
    KXExploreKey key;
    KXExploreCatalogPipelineRequest request;
    qint32 attempts = 0;      ///< How often the photo was put back for want of a preview.
    QElapsedTimer retryTimer; ///< Started when the photo was put back; invalid for a new photo.
};

/// Runs one photo's analyses on the global thread pool.
class KXExploreCatalogPipelineRunnable : public QRunnable {
public:
    /// The pipeline is borrowed: its shutdown waits for every runnable.
    KXExploreCatalogPipelineRunnable(KXExploreCatalogPipeline* pipeline, const KXExploreCatalogPipelineEntry& entry);
    void run() override;
    ~KXExploreCatalogPipelineRunnable() override;

private:
    KXExploreCatalogPipeline* mPipeline;
    KXExploreCatalogPipelineEntry mEntry;
};

/// Analyses cataloged photos: for each photo it gets a preview from the host's preview bridge and runs the steps that
/// the photo's request asks for, in this order: histogram, object labelling, panoptic segmentation, faces, feature
/// vector (with the learning of the recommended preset), location. Each step writes its results into the catalog
/// itself. After each photo the steps' durations go to the performance model and the last result to the status model.
///
/// The catalog watcher controller owns it and is its only client; any of its threads may call the public operations.
/// The pipeline's own thread "KXExploreCatalogPipeline" only dispatches: at most `threadCount` photos run at once, on
/// the global thread pool. `mPendingMutex` guards the pending photos and is never held while a photo is processed;
/// `mBridgeMutex` guards the bridge pointer, and the bridge is called without it.
class KXExploreCatalogPipeline : public CBaseCore, public QThread {
public:
    /// The service is borrowed; both models are retained. The thread starts at once.
    KXExploreCatalogPipeline(KXExploreService* service, ICatalogPerformanceModel* performanceModel,
                             IExploreCatalogStatusModel* statusModel);
    ~KXExploreCatalogPipeline() override;

    /// Adds a photo, or merges the request into that of the photo when it is still waiting.
    void queuePhoto(const KXExploreKey& key, const KXExploreCatalogPipelineRequest& request);
    /// Gives every waiting photo below the folder, at any depth, the whole request.
    void catalogPropertiesChanged(const KXExploreKey& folderKey, const KXExploreCatalogPipelineRequest& request);
    /// Drops a waiting photo; one being processed is not affected.
    void removePhoto(const KXExploreKey& key);
    /// Pauses nest: nothing new starts until each pause is resumed; running photos finish.
    void pause();
    void resume();
    /// Retains the bridge (null detaches) and releases the previous one.
    void setPreviewBridge(IExplorePreviewBridge* bridge);
    void setLogLevels(int catalogLogLevel, int pipelineLogLevel);
    /// Stops the thread and waits for the photos that are running. Waiting photos are never processed.
    void shutdown();

    /// Runs the steps of one photo, on a pool thread.
    void processPhoto(const KXExploreCatalogPipelineEntry& entry);

    /// How many photos may be processed at once.
    static constexpr int kThreadCount = 2;
    /// A photo put back for want of a preview waits longer than this before it is tried again.
    static constexpr qint64 kRetryDelayMs = 1000;

protected:
    void run() override;

private:
    friend class KXExploreCatalogPipelineRunnable;
    /// Lets the tests look at the waiting list and the running count.
    friend struct KXExploreCatalogPipelineTestAccess;

    /// Offers waiting photos to the pool while slots are free. Under `mPendingMutex`. Returns how many started.
    int startDuePhotos();
    /// Called by a runnable after its photo.
    void photoFinished();
    void wake();
    /// Puts a photo back for want of a preview.
    void putBack(const KXExploreCatalogPipelineEntry& entry);
    KXSharedPtrCpp<IExplorePreviewBridge> bridgeCopy() const;
    /// The feature-vector step: computes and stores the vector, and learns the photo's recommended preset from its
    /// settings. Returns the status of the computation.
    int learnFromFeatureVector(IExplorePreviewBridge* bridge, const KXExploreKey& key, const QString& guid,
                               KXSharedPtrC<__KXImage>& featureImage);
    int logLevel() const;
    /// The pipeline's log lines, at or above their level.
    template <class... Parts>
    void log(int level, const Parts&... parts) const;

    KXExploreService* const mService;
    KXSharedPtrCpp<ICatalogPerformanceModel> mPerformanceModel;
    KXSharedPtrCpp<IExploreCatalogStatusModel> mStatusModel;

    mutable QMutex mBridgeMutex;
    KXSharedPtrCpp<IExplorePreviewBridge> mPreviewBridge; // Guarded by `mBridgeMutex`.

    mutable QMutex mPendingMutex;
    QList<KXExploreCatalogPipelineEntry> mPending; // Guarded by `mPendingMutex`.

    std::atomic<bool> mStop = false;
    std::atomic<int> mPauseCount = 0;
    const int mThreadCount = kThreadCount;
    std::atomic<int> mRunning = 0;
    KXSharedPtrC<__KXProgress> mProgress; ///< Handed to the steps that take one; cancelled by `shutdown`.

    QMutex mWakeMutex;
    QWaitCondition mWakeCondition; // Signalled by each finished photo, `resume` and `shutdown`.
    bool mWakeRequested = false;   // Guarded by `mWakeMutex`: a signal that came while the thread wasn't waiting.

    mutable QMutex mLogMutex;
    KXQtLog::LogParams mLogParams;         // Guarded by `mLogMutex`.
    std::atomic<int> mCatalogLogLevel = 0; ///< Handed to the analyses.
};
