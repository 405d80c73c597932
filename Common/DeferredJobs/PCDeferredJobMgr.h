#pragma once

#include "Common/DeferredJobs/PCDeferredJob.h"

#include <QObject>
#include <QTimer>

#include <map>
#include <set>
#include <vector>

class KXCoreStackBundle;
class KXCoreStackDocCtrlr;
class KXCoreStackLayer;
class KXCoreStackMaskBundle;

/// Collects the follow-up work that the host wants done soon for its open documents (thumbnails, previews, feature
/// vectors, flattening, notifications), keeps only the newest request for each target, runs a batch 500 ms after
/// the last request when the host's gate allows it, and hands each finished job to the listeners of its token.
///
/// A process-wide singleton that lives on the thread that first asks for it, the GUI thread. Every table is touched
/// only there, so none has a lock; only `didFinishAsyncJob` and `didDiscardAsyncJob` may be called from other
/// threads, and their queued signals bring the completion back. Nothing in the library schedules jobs by itself.
class PCDeferredJobMgr : public QObject {
    Q_OBJECT

public:
    static PCDeferredJobMgr* sharedInstance();

    /// Not owned; null stops every batch.
    void setCanRunJobs(IPCDeferredJobsCanRun* gate) { mGate = gate; }

    /// Queues the job, replacing a pending one of the same identifier, and restarts the 500 ms wait; an immediate job
    /// starts at once. The manager takes a reference of its own; 1006 for no job.
    int scheduleUpdate(PCDeferredJob* job);
    /// The listener, not owned, receives the jobs of the token, after those registered before it. A null token or
    /// a pair that is already registered changes nothing.
    int addListener(void* token, IPCDeferredJobListener* listener);
    /// When the token has no listener left, its pending jobs are dropped; jobs in flight still finish.
    int removeListener(void* token, IPCDeferredJobListener* listener);

    /// Any thread.
    void didFinishAsyncJob(PCDeferredJob* job);
    void didDiscardAsyncJob(PCDeferredJob* job);

    /// Stops the timer; pending jobs stay pending until the next request.
    void clear();
    /// Drops the pending jobs without telling anyone and stops the timer; jobs in flight still finish.
    void shutdown();

    int scheduleUpdateLayer(KXCoreStackDocCtrlr* doc, KXCoreStackLayer* layer, float devicePixelRatio);
    int scheduleUpdateLayerThumbnail(KXCoreStackDocCtrlr* doc, KXCoreStackLayer* layer, float devicePixelRatio);
    int scheduleUpdateLayerSettings(KXCoreStackBundle* bundle);
    int scheduleUpdateMaskThumbnail(KXCoreStackBundle* bundle, float devicePixelRatio);
    int scheduleUpdateMaskBundleThumbnail(KXCoreStackBundle* bundle, KXCoreStackMaskBundle* maskBundle,
                                          float devicePixelRatio);
    int scheduleUpdateMaskThumbnailMaskBundle(KXCoreStackBundle* bundle, KXCoreStackMaskBundle* maskBundle,
                                              float devicePixelRatio);

    /// The jobs waiting for the timer and those whose work runs, for tests and diagnostics.
    int pendingCount() const { return int(mPending.size()); }
    int inFlightCount() const { return int(mInFlight.size()); }

signals:
    void asyncJobDiscarded(PCDeferredJob* inJob);
    void asyncJobDone(PCDeferredJob* inJob);

public slots:
    /// Calls the job's listeners, then lets the job go.
    void onJobDone(PCDeferredJob* inJob);
    void onAsyncJobDiscarded(PCDeferredJob* inJob);
    void onAsyncJobDone(PCDeferredJob* inJob);

protected slots:
    void onLastCheckTimeout();

protected:
    PCDeferredJobMgr();

    int configureJob(PCDeferredJob* job);
    void clearJobsForToken(void* token);
    bool listenerExists(void* token, IPCDeferredJobListener* listener) const;
    void dumpInfo() const;

private:
    using JobPtr = KXSharedPtrCpp<PCDeferredJob>;

    QTimer mTimer;
    IPCDeferredJobsCanRun* mGate = nullptr;
    /// Keyed by identifier, in the order of their UTF-16 code units.
    std::map<QString, JobPtr> mPending;
    std::set<PCDeferredJob*> mInFlight; ///< Each holds one reference, taken over from the pending table.
    std::multimap<void*, IPCDeferredJobListener*> mListeners;
};
