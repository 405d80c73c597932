#pragma once

#include "Common/KXCoreImage/Engine/KXCoreRenderJob.h"
#include "Platform/Core/KXStopwatch.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <deque>
#include <string>

class KXConfig;
class KXCoreContext;
class KXCorePixelJob;
class KXCoreRenderBuffer;

/// What the render buffers of a canvas are made of.
struct _KXCoreViewRenderDesc2 {
    int32_t bitsPerComponent = 16;
    int32_t components = 4;
    int32_t reserved = 1; ///< Stored, not read.
};

/// The canvas's renderer: it takes the view's render jobs and carries each through a small state machine, a little at
/// a time, on the view's frame ticks. The render stage draws the photo, the overlay stage the tool overlays; each keeps
/// only the newest waiting job per render ID. A job runs either inline through its context, or on the pixel creator's
/// engine thread, whose completion comes back through a queued signal.
///
/// GUI thread only (the thread of the view); it has no lock of its own.
class KXCoreViewRender2 : public QObject {
    Q_OBJECT

public:
    enum StageState : int {
        kNeedJobState = 0,
        kStartImageState = 1,
        kAdvanceImageState = 2,
        kFinishImageState = 4,
        kCancelImageState = 5,
    };

    /// A failing handler is retried this often in one frame before its job is abandoned, so a frame always ends.
    static constexpr int kMaxRetries = 3;
    /// A bounded render frame stops after this long.
    static constexpr double kFrameBudgetMilliseconds = 16.0;

    KXCoreViewRender2();
    ~KXCoreViewRender2() override;

    int prepare(_KXCoreViewRenderDesc2 desc);
    /// Takes a reference; the caller keeps its own. Ignored after `shutdown`.
    void submitRenderJob(KXCoreRenderJob* job);
    /// One frame of the render stage, at most `steps` steps (and 16 ms) for a bounded job. Always 0.
    int advanceRenderFrame(int steps);
    /// One whole overlay job, if one waits. Always 0.
    int advanceOverlayFrame();
    /// Stops taking jobs, cancels the running ones and drops the waiting ones, telling each its drop callback.
    void shutdown();

    float averageRenderJobTimeMilliseconds() const { return float(mRender.jobTime.CurrentAverage()); }
    float averageRenderGPUTimeMilliseconds() const { return float(mRender.gpuTime.CurrentAverage()); }
    float averageOverlayJobTimeMilliseconds() const { return float(mOverlay.jobTime.CurrentAverage()); }
    float averageOverlayGPUTimeMilliseconds() const { return float(mOverlay.gpuTime.CurrentAverage()); }
    bool isRenderStageBusy() const { return mRender.state != kNeedJobState; }
    bool isOverlayStageBusy() const { return mOverlay.state != kNeedJobState; }
    /// The jobs waiting in each stage, for tests and traces.
    int renderQueueSize() const { return int(mRender.queue.size()); }
    int overlayQueueSize() const { return int(mOverlay.queue.size()); }
    /// The current job of the render stage, borrowed; null when idle.
    KXCoreRenderJob* currentRenderJob() const { return mRender.current.get(); }
    bool isAccepting() const { return mAccepting; }

    static void loadConfig(KXConfig* config);

    static inline bool sTraceFrameStateMachine = false;
    static inline bool sTraceRenderStageStateMachine = false;
    static inline bool sTraceOverlayStageStateMachine = false;
    static inline bool sTraceViewRenderTiming = false;
    static inline bool sTraceViewRenderTimingFilter = false;
    static inline bool sTraceRenderJobQueue = false;

    /// The timing line of a finished job, empty when the filter leaves it out.
    static std::string timingLine(int jobID, double ms, double average);

signals:
    void didFinishPixelJob(KXCorePixelJob* job, int jobType, int jobID);

public slots:
    void onDidFinishPixelJob(KXCorePixelJob* job, int jobType, int jobID);

protected:
    struct _RenderStage {
        std::deque<QString> queue;
        QMap<QString, KXSharedPtrCpp<KXCoreRenderJob>> jobs;
        int state = kNeedJobState;
        KXSharedPtrCpp<KXCoreRenderJob> current;
        KXCoreRenderBuffer* writeBuffer = nullptr; ///< Lent by the current job's ring buffer.
        std::string name;
        KXRunningAverage jobTime {20};
        KXRunningAverage gpuTime {20};
        int failures = 0; ///< Of the current state's handler, in a row.
    };

    void prepareStage(_RenderStage& stage);
    int advanceStage(_RenderStage& stage) { return advanceStageSimple(stage); }
    int advanceStageSimple(_RenderStage& stage);
    int advanceStageSimpleNeedJob(_RenderStage& stage, KXCoreContext* context, bool& keepGoing);
    int advanceStageSimpleStartImage(_RenderStage& stage, KXCoreContext* context, bool& keepGoing);
    int advanceStageSimpleAdvanceImage(_RenderStage& stage, KXCoreContext* context, bool& keepGoing);
    int advanceStageSimpleFinishImage(_RenderStage& stage, KXCoreContext* context, bool& keepGoing);
    int advanceStageSimpleCancelImage(_RenderStage& stage, KXCoreContext* context, bool& keepGoing);
    int cancelStage(_RenderStage& stage);
    void shutdownStage(_RenderStage& stage);
    int finishStage(_RenderStage&) { return 0; }
    bool isStageCanceled(const _RenderStage& stage) const { return stage.state == kCancelImageState; }
    void submitRenderJobRender(KXCoreRenderJob* job);
    void submitRenderJobOverlay(KXCoreRenderJob* job);

private:
    enum FrameState : int { kFetchJobFrameState = 0, kRunFrameState = 1 };

    void submitToStage(_RenderStage& stage, KXCoreRenderJob* job, bool trace);
    bool traces(const _RenderStage& stage) const;
    bool usesPixelCreator(const _RenderStage& stage, const KXCoreRenderJob& job) const;
    void giveBackWriteBuffer(_RenderStage& stage);

    _RenderStage mRender;
    _RenderStage mOverlay;
    int mOverlayFrameState = kFetchJobFrameState;
    int mRenderFrameState = kFetchJobFrameState;
    _KXCoreViewRenderDesc2 mDesc;
    bool mAccepting = true;
    KXSharedPtrCpp<KXCorePixelJob> mPendingPixelJob;
};
