/*
 * Renders queued jobs into ring-buffer images through two separate stages, one for the picture and
 * one for overlays. A submitted job waits in its stage's queue under its render ID, where a newer
 * job with the same ID takes its place. The frame functions load a waiting job into the stage and
 * step it through start, advance and finish, or cancel; the stage holds the job and its write
 * buffer between calls. Render jobs may go to the pixel creator instead, and a queued signal then
 * lets the advance step go on. Shutdown stops intake, detaches the pending pixel job and empties
 * both stages.
 */
#include "Common/KXCoreEdit/View/KXCoreViewRender2.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXCoreImage/Engine/KXCoreContext.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Common/KXCoreImage/GPU/KXGPUTextureAtlasManager.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QDebug>

#include <cmath>

namespace {

const QString kConfigBundle = QStringLiteral("core_view_renderer");

/// Logs a failure, never a cancel, and passes it on.
int logged(int code)
{
    if (code != kKXNoError && code != kKXErrCancelled)
        KXLogEvent(code, __FILE_NAME__, __LINE__);
    return code;
}

_KXCoreRenderJobParams paramsOf(const KXCoreRenderJob& job)
{
    return {0, job.jobID(), job.renderID(), job.timestamp()};
}

} // namespace

KXCoreViewRender2::KXCoreViewRender2()
{
    // The names are more than labels: traces() looks for RENDER or OVERLAY in them to choose the
    // trace switch that applies.
    mRender.name = "RENDER stage";
    mOverlay.name = "OVERLAY stage";
    loadConfig(KXConfig::sharedInstance());
    static bool sRegistered = false;
    // The trace switches are static, so one registration serves all renderers. The exchange
    // returns the old value, which is false only for the first constructor to get here.
    if (!std::exchange(sRegistered, true))
        KXConfig::sharedInstance()->registerCallback(kConfigBundle, &KXCoreViewRender2::loadConfig);
    // The signal is emitted inside the pixel job's callback. Queuing it makes the slot run later
    // from this object's event loop, so stage state is not changed under a frame call that is
    // still running.
    connect(this, &KXCoreViewRender2::didFinishPixelJob, this, &KXCoreViewRender2::onDidFinishPixelJob,
            Qt::QueuedConnection);
}

KXCoreViewRender2::~KXCoreViewRender2()
{
    // After shutdown() there is no pending job left and this does nothing.
    if (mPendingPixelJob)
        mPendingPixelJob->cancelCB();
}

void KXCoreViewRender2::loadConfig(KXConfig* config)
{
    if (!config)
        return;
    // Pairs each config key with its static flag; a new trace switch needs a row here to be read
    // from the config.
    const std::pair<const char*, bool*> switches[] = {
        {"sTraceFrameStateMachine", &sTraceFrameStateMachine},
        {"sTraceRenderStageStateMachine", &sTraceRenderStageStateMachine},
        {"sTraceOverlayStageStateMachine", &sTraceOverlayStageStateMachine},
        {"sTraceViewRenderTiming", &sTraceViewRenderTiming},
        {"sTraceViewRenderTimingFilter", &sTraceViewRenderTimingFilter},
        {"sTraceRenderJobQueue", &sTraceRenderJobQueue},
    };
    for (auto [key, value] : switches)
        config->valueBool(kConfigBundle, QString::fromLatin1(key), *value);
}

int KXCoreViewRender2::prepare(_KXCoreViewRenderDesc2 desc)
{
    // The bit depth and component count are read when a job starts, so a new description applies
    // from the next job start and not to an image in progress.
    mDesc = desc;
    return kKXNoError;
}

void KXCoreViewRender2::submitRenderJob(KXCoreRenderJob* job)
{
    // After shutdown() a submitted job is ignored without its drop callback being run.
    if (!mAccepting || !job)
        return;
    if (job->jobType() == KXCoreRenderJob::kJobTypeOverlay)
        submitRenderJobOverlay(job);
    else
        submitRenderJobRender(job);
}

void KXCoreViewRender2::submitRenderJobRender(KXCoreRenderJob* job)
{
    submitToStage(mRender, job, sTraceRenderJobQueue);
}

void KXCoreViewRender2::submitRenderJobOverlay(KXCoreRenderJob* job)
{
    submitToStage(mOverlay, job, false);
}

// Keeps one rule: each waiting render ID stands once in the queue and has one job in the map.
// Submitting A, B and then a second A leaves the queue as A, B; the second A runs first and the
// first A is reported as dropped.
void KXCoreViewRender2::submitToStage(_RenderStage& stage, KXCoreRenderJob* job, bool trace)
{
    const QString key = job->renderID();
    auto found = stage.jobs.find(key);
    if (found == stage.jobs.end()) {
        if (trace)
            KXLog("KXCoreRender2::submitRenderJob> job (%s, %d, %d) roi:%s\n", key.toUtf8().constData(), job->jobID(),
                  int(job->priority()), KXCoreImageUtils::extentStringFromRect(job->imageROI()).c_str());
        stage.jobs.insert(key, KXRetain(job));
        stage.queue.push_back(key);
        return;
    }
    // The key keeps its place in the queue.
    KXSharedPtrCpp<KXCoreRenderJob> old = std::exchange(found.value(), KXRetain(job));
    if (trace)
        KXLog("KXCoreRender2::submitRenderJob> DROPPED job (%s, %d, %d), replacing with job (%s, %d, %d)\n",
              old->renderID().toUtf8().constData(), old->jobID(), int(old->priority()), key.toUtf8().constData(),
              job->jobID(), int(job->priority()));
    // The local pointer keeps the replaced job alive for its callback, and the new job is already
    // in the map by the time that callback runs.
    if (const auto dropped = old->didDropJobCallback())
        dropped(paramsOf(*old));
}

bool KXCoreViewRender2::usesPixelCreator(const _RenderStage& stage, const KXCoreRenderJob& job) const
{
    // The overlay frame runs its job to the end within the call, and a pixel job's completion can only arrive after
    // the call returns: an overlay job marked for the pixel creator is rendered inline, so the frame ends.
    return job.usePixelCreator() && &stage == &mRender;
}

bool KXCoreViewRender2::traces(const _RenderStage& stage) const
{
    return (sTraceRenderStageStateMachine && stage.name.find("RENDER") != std::string::npos)
        || (sTraceOverlayStageStateMachine && stage.name.find("OVERLAY") != std::string::npos);
}

void KXCoreViewRender2::prepareStage(_RenderStage& stage)
{
    // Does nothing while a job is in progress, so a running job is not displaced by a waiting one.
    if (stage.state != kNeedJobState || stage.queue.empty())
        return;
    if (traces(stage))
        KXLog("KXCoreViewRender2::prepareStage> %s in kNeedJobState state jobQ size:%d\n", stage.name.c_str(),
              int(stage.queue.size()));
    const QString key = stage.queue.front();
    stage.queue.pop_front();
    // Taking the job out of the map ends its replaceable time: a later job with the same render ID
    // now joins the back of the queue instead of replacing the running one.
    stage.current = stage.jobs.take(key);
    stage.failures = 0;
    stage.state = kStartImageState;
}

// Works on one job per call at most. A call that yields leaves the frame in its run state, so the
// next call resumes the same job without looking at the queue.
int KXCoreViewRender2::advanceRenderFrame(int steps)
{
    if (mRenderFrameState == kFetchJobFrameState) {
        if (sTraceFrameStateMachine)
            KXLog("KXCoreViewRender2::advanceRenderFrame> FETCH JOB state\n");
        // Being idle needs both an empty queue and no job in the stage; that is when the texture
        // atlases are pruned.
        if (mRender.queue.empty() && mRender.state == kNeedJobState) {
            if (KXGPUTextureAtlasManager* atlases = KXGPUTextureAtlasManager::shared())
                atlases->prune();
            return kKXNoError;
        }
        prepareStage(mRender);
        mRenderFrameState = kRunFrameState;
    }

    if (sTraceFrameStateMachine)
        KXLog("KXCoreViewRender2::advanceRenderFrame> RUN state\n");
    KXCoreRenderJob* const job = mRender.current.get();
    // Jobs of priority 0 and pixel creator jobs may yield part-way; other jobs run to their end
    // within this call. The choice is made before the loop because finishing releases the job.
    const bool bounded = job && (job->priority() == 0 || job->usePixelCreator());
    // A pixel creator job gets a single step per call, since its completion can only be delivered
    // after the return. For other bounded jobs a step count below 1 counts as 1.
    const int limit = job && job->usePixelCreator() ? 1 : std::max(1, steps);
    const KXStopwatch stopwatch;
    if (mRender.state == kNeedJobState) {
        mRenderFrameState = kFetchJobFrameState;
        return kKXNoError;
    }
    for (int count = 1;; ++count) {
        advanceStageSimple(mRender);
        if (mRender.state == kNeedJobState) {
            mRenderFrameState = kFetchJobFrameState;
            return kKXNoError;
        }
        // Tested after the step, so a call makes some progress even when the budget is tiny. With
        // steps at 3, a priority 0 job yields after its third step, or sooner if the time budget
        // has run out.
        if (bounded && (count >= limit || stopwatch.ElapsedMilliseconds() > kFrameBudgetMilliseconds))
            break;
    }
    if (sTraceRenderJobQueue && mRender.current)
        KXLog("KXCoreViewRender2::advanceRenderFrame> synchronous job (%d, %d) timed out...yielding.\n",
              mRender.current->jobID(), int(mRender.current->priority()));
    return kKXNoError;
}

// Takes one waiting job and drives it to its finish or cancel in the same call, with no step limit
// or time budget. Other waiting overlay jobs are left for later calls.
int KXCoreViewRender2::advanceOverlayFrame()
{
    if (mOverlayFrameState == kFetchJobFrameState) {
        if (sTraceFrameStateMachine)
            KXLog("KXCoreViewRender2::advanceOverlayFrame> FETCH JOB state\n");
        if (mOverlay.queue.empty() && mOverlay.state == kNeedJobState)
            return kKXNoError;
        prepareStage(mOverlay);
        mOverlayFrameState = kRunFrameState;
    }
    if (sTraceFrameStateMachine)
        KXLog("KXCoreViewRender2::advanceOverlayFrame> RUN state\n");
    while (mOverlay.state != kNeedJobState)
        advanceStageSimple(mOverlay);
    mOverlayFrameState = kFetchJobFrameState;
    return kKXNoError;
}

// Runs state handlers until one clears keepGoing or returns an error. Starting an image leaves
// keepGoing set, so a start and the first advance usually share one call, and so do the last
// advance and the finish.
int KXCoreViewRender2::advanceStageSimple(_RenderStage& stage)
{
    bool keepGoing = true;
    int result = kKXNoError;
    do {
        // Fetched again on each pass, because a handler can release the current job and its
        // context with it.
        KXCoreContext* const context = stage.current ? stage.current->context() : nullptr;
        const int state = stage.state;
        switch (state) {
        case kNeedJobState: result = advanceStageSimpleNeedJob(stage, context, keepGoing); break;
        case kStartImageState: result = advanceStageSimpleStartImage(stage, context, keepGoing); break;
        case kAdvanceImageState: result = advanceStageSimpleAdvanceImage(stage, context, keepGoing); break;
        case kFinishImageState: result = advanceStageSimpleFinishImage(stage, context, keepGoing); break;
        case kCancelImageState: result = advanceStageSimpleCancelImage(stage, context, keepGoing); break;
        }
        // A cancel is not counted as a failure. The handler has already chosen the cancel state,
        // so the next call does the cleaning up.
        if (result == kKXErrCancelled)
            return result;
        if (result != kKXNoError) {
            KXLogEvent(result, __FILE_NAME__, __LINE__);
            // A handler that keeps failing would hold its stage, and an unbounded frame, for ever.
            if (stage.state == state && ++stage.failures >= kMaxRetries)
                stage.state = kCancelImageState;
            return result;
        }
        // Only failures in a row within one state count towards the limit; moving on to another
        // state starts the count afresh.
        if (stage.state != state)
            stage.failures = 0;
    } while (keepGoing);
    return result;
}

int KXCoreViewRender2::advanceStageSimpleNeedJob(_RenderStage& stage, KXCoreContext*, bool& keepGoing)
{
    if (traces(stage))
        KXLog("KXCoreViewRender2::advanceStage> %s in kNeedJobState state\n", stage.name.c_str());
    keepGoing = false;
    return kKXNoError;
}

void KXCoreViewRender2::giveBackWriteBuffer(_RenderStage& stage)
{
    // The buffer can only go back through the current job's ring buffer, so this must run before
    // the stage lets go of that job. False is the flag that the finish step uses for a buffer
    // without a usable picture.
    if (stage.writeBuffer && stage.current && stage.current->ringBuffer())
        stage.current->ringBuffer()->releaseReadImageLocked(stage.writeBuffer, false);
    stage.writeBuffer = nullptr;
}

int KXCoreViewRender2::advanceStageSimpleStartImage(_RenderStage& stage, KXCoreContext* context, bool&)
{
    KXCoreRenderJob* const job = stage.current.get();
    if (traces(stage))
        KXLog("KXCoreViewRender2::advanceStage> %s in kStartImageState state of job %d\n", stage.name.c_str(),
              job ? job->jobID() : -1);
    if (!job) {
        stage.state = kCancelImageState;
        KXLogEvent(kKXErrNoObject, __FILE_NAME__, __LINE__);
        return kKXNoError;
    }
    stage.writeBuffer = job->ringBuffer()->writeBuffer();
    // With no buffer to write to, the job is given up through the cancel state rather than
    // retried.
    if (!stage.writeBuffer) {
        stage.state = kCancelImageState;
        return kKXNoError;
    }
    const _KXRectF roi = job->imageROI();
    if (const int code = stage.writeBuffer->realloc(roi, mDesc.bitsPerComponent, mDesc.components))
        return logged(code);

    // The job's ID, target texture and drawing settings all go into the context here, before
    // either path below starts to render with it.
    stage.writeBuffer->setJobID(job->jobID());
    context->setJobID(job->jobID());
    (void)context->replaceDestinationTexture(stage.writeBuffer->texture());
    context->setFilterPathHint(job->filterPath());
    context->setBorderColor(job->borderColor());
    context->setShouldCollectTimingData(job->shouldCollectTimingData());
    context->setTransform(job->transform());

    if (usesPixelCreator(stage, *job)) {
        stage.writeBuffer->setExtent(roi);
        auto pixelJob = KXMakeShared<KXCorePixelJob>();
        // The member keeps the pixel job alive while it is worked on, lets shutdown() cancel its
        // callback and gives the completion slot a pointer to compare with.
        mPendingPixelJob = pixelJob;
        pixelJob->setName(QStringLiteral("KXCoreViewRender2::advanceStageSimpleStartImage-%1").arg(job->renderID()));
        pixelJob->setImage(job->image());
        pixelJob->setDrawR(roi);
        pixelJob->setUseGPU(true, false);
        pixelJob->setOutputMode(KXCorePixelJob::kOutputModeTexturePreviewer);
        pixelJob->setPixelOriginToZero(false);
        pixelJob->setContext(context);
        // Stays set until onDidFinishPixelJob() or shutdown() clears it.
        context->setInUse(true);
        // The pending pixel job's callback is cancelled, which waits for a running call, before the renderer goes.
        KXCoreViewRender2* const self = this;
        const int jobType = job->jobType();
        const int jobID = job->jobID();
        // The callback captures a raw pointer because a shared one, stored inside the job's own
        // callback, would make the job keep itself alive.
        KXCorePixelJob* const raw = pixelJob.get();
        pixelJob->setCB(
            [self, jobType, jobID, raw](KXCorePixelJobBase*) { emit self->didFinishPixelJob(raw, jobType, jobID); });
        if (const int code = KXCorePixelCreator::sharedInstance()->addJob(pixelJob.get()))
            return logged(code);
    } else {
        // Paired with endContext() in the finish step; the pixel creator path calls neither.
        if (const int code = context->beginContext())
            return logged(code);
        stage.writeBuffer->setExtent(roi);
        const int code = context->startImageFromRectToRect(job->image(), roi, roi, roi, roi.size());
        // A cancel moves the stage on to its clean-up at once, while other errors leave the state
        // as it is so that the step is tried again.
        if (code == kKXErrCancelled) {
            stage.state = kCancelImageState;
            return code;
        }
        if (code)
            return logged(code);
    }
    stage.state = kAdvanceImageState;
    // Only positive readings are averaged, so a context that has no GPU time to report does not
    // pull the figure down.
    if (context->averageGPURenderTimeMilliseconds() > 0)
        stage.gpuTime.Update(context->averageGPURenderTimeMilliseconds());
    return kKXNoError;
}

int KXCoreViewRender2::advanceStageSimpleAdvanceImage(_RenderStage& stage, KXCoreContext* context, bool& keepGoing)
{
    KXCoreRenderJob* const job = stage.current.get();
    if (traces(stage))
        KXLog("KXCoreViewRender2::advanceStage> %s in kAdvanceImageState state of job %d\n", stage.name.c_str(),
              job ? job->jobID() : -1);
    bool more = false;
    if (usesPixelCreator(stage, *job)) {
        // Nothing is rendered on this path: the step only checks whether onDidFinishPixelJob() has
        // attached the finished pixel job yet.
        more = !job->pixelJob();
    } else {
        const int code = context->advanceImage(more);
        if (code == kKXErrCancelled) {
            stage.state = kCancelImageState;
            return code;
        }
        if (code)
            return logged(code);
    }
    // Unfinished work hands control back to the frame function, which can then check its limits.
    // Finished work leaves keepGoing set, so the finish handler runs in the same call.
    if (more) {
        keepGoing = false;
    } else {
        stage.state = kFinishImageState;
    }
    return kKXNoError;
}

int KXCoreViewRender2::advanceStageSimpleFinishImage(_RenderStage& stage, KXCoreContext* context, bool& keepGoing)
{
    KXCoreRenderJob* const job = stage.current.get();
    if (traces(stage))
        KXLog("KXCoreViewRender2::advanceStage> %s in kFinishImageState state of job %d\n", stage.name.c_str(),
              job ? job->jobID() : -1);
    // The buffer is null when an earlier pass gave it back and then failed in finishImage() or
    // endContext(). The retry skips the release and carries on with the context.
    if (!stage.writeBuffer) {
        qDebug("Not write buffer");
    } else {
        KXGPUTexture* const texture = stage.writeBuffer->texture();
        const int textureJobID = texture ? texture->jobID() : 0;
        // A pixel creator job's picture is accepted only if the texture carries this job's ID; an
        // inline render needs no such check.
        const bool valid = !usesPixelCreator(stage, *job) || textureJobID == job->jobID();
        if (KXGPUMemoryMgr::memoryManagerTracing())
            stage.writeBuffer->traceUsage(
                "KXCoreViewRender2::finishImage", job->renderID(),
                KXUtilsFormat("stage:%s jobType:%d usePixelCreator:%s ctx:%p ctxName:%s dest:%p usage:%s",
                              stage.name.c_str(), int(job->jobType()), usesPixelCreator(stage, *job) ? "true" : "false",
                              context, context->name().toUtf8().constData(), context->destTexture(),
                              texture ? KXGPUTextureUsageName(texture->usage()) : "null"));
        if (valid) {
            stage.writeBuffer->setExtent(job->imageROI());
        } else if (traces(stage)) {
            KXLog("KXCoreViewRender2::advanceStage> dropping unstamped write buffer stage:%s job:%d textureJobID:%d "
                  "renderID:%s\n",
                  stage.name.c_str(), job->jobID(), textureJobID, job->renderID().toUtf8().constData());
        }
        // A rejected buffer is given back as well, flagged as not valid. Clearing the pointer
        // afterwards keeps a later cancel or retry from releasing it twice.
        job->ringBuffer()->releaseReadImageLocked(stage.writeBuffer, valid);
        stage.writeBuffer = nullptr;
    }

    int ended = kKXNoError;
    if (!usesPixelCreator(stage, *job)) {
        const int finished = context->finishImage();
        if (finished == kKXErrCancelled) {
            stage.state = kCancelImageState;
            return finished;
        }
        if (finished)
            return logged(finished);
        ended = context->endContext();
        if (ended)
            return logged(ended);
    }

    // Dividing by 1e6 turns nanoseconds into milliseconds: a difference of 16,000,000 gives 16.0.
    // The time runs from the job's own timestamp, not from the moment this stage started it.
    const double ms = double(KXStopwatch::Now() - job->timestamp()) / 1e6;
    stage.jobTime.Update(ms);
    if (context->averageGPURenderTimeMilliseconds() > 0)
        stage.gpuTime.Update(context->averageGPURenderTimeMilliseconds());
    if (const auto completed = job->didCompleteJobCallback())
        completed(paramsOf(*job));
    if (sTraceViewRenderTiming) {
        const std::string line = timingLine(job->jobID(), ms, stage.jobTime.CurrentAverage());
        if (!line.empty())
            KXLogUTF8("%s", line.c_str());
    }
    // The raw job pointer must not be used beyond this point, as the stage gives up its reference
    // here; the callback and the timing line therefore come first.
    stage.current.reset();
    stage.state = kNeedJobState;
    keepGoing = false;
    return ended;
}

std::string KXCoreViewRender2::timingLine(int jobID, double ms, double average)
{
    // One bar stands for 2 ms. With the filter on, jobs under 4 ms yield an empty line, which the
    // caller skips: 3.9 ms gives 1 and is left out, 4.0 ms gives 2 and is kept.
    const int half = int(std::floor(ms * 0.5));
    if (sTraceViewRenderTimingFilter && half <= 1)
        return {};
    // The clamp keeps the padding count from going negative and the column 50 wide. A job of 33.4
    // ms draws 16 bars and 34 spaces.
    const int bars = std::clamp(half, 1, 50);
    std::string line = KXUtilsFormat("Job (%3d) time:%7.2f ms ", jobID, ms);
    line += std::string(size_t(bars), '|') + std::string(size_t(50 - bars), ' ');
    // Dots extend the scale beyond the full bar, one for each whole 200 ms up to five: 450 ms
    // shows 50 bars and 2 dots.
    const int dots = std::clamp(half / 100, 0, 5);
    line += std::string(size_t(dots), '.') + std::string(size_t(5 - dots), ' ');
    line += KXUtilsFormat(" avg time:%7.2f ms ", average);
    line += std::string(size_t(std::clamp(int(std::floor(average * 0.5)), 1, 50)), '|');
    line += '\n';
    return line;
}

int KXCoreViewRender2::advanceStageSimpleCancelImage(_RenderStage& stage, KXCoreContext* context, bool& keepGoing)
{
    if (traces(stage))
        KXLog("KXCoreViewRender2::advanceStage> %s in kCancelImageState state of job %d\n", stage.name.c_str(),
              stage.current ? stage.current->jobID() : -1);
    // An error from clearing the assets is logged but does not hold up the cancel, so the stage
    // still becomes idle below.
    if (context)
        logged(context->clearAssets());
    const int result = cancelStage(stage);
    logged(result);
    keepGoing = false;
    return result;
}

// Ends the current job without running its completed or dropped callback. Jobs waiting in the
// queue are untouched and can be loaded next.
int KXCoreViewRender2::cancelStage(_RenderStage& stage)
{
    // A held write buffer shows that the job got as far as starting, so only then is there an
    // image to cancel and a buffer to return.
    if (stage.writeBuffer) {
        if (stage.current && stage.current->context()) {
            stage.current->context()->cancelImage();
            stage.current->context()->clearAssets();
        }
        giveBackWriteBuffer(stage);
    }
    stage.current.reset();
    stage.failures = 0;
    stage.state = kNeedJobState;
    return kKXNoError;
}

void KXCoreViewRender2::shutdownStage(_RenderStage& stage)
{
    if (stage.writeBuffer) {
        if (stage.current && stage.current->context())
            stage.current->context()->cancelImage();
        giveBackWriteBuffer(stage);
    }
    stage.current.reset();
    stage.state = kNeedJobState;
    // Waiting jobs are dropped, and told so, as replaced ones are.
    for (const QString& key : stage.queue) {
        // The local pointer holds the job until its callback has returned, although the map no
        // longer does.
        const KXSharedPtrCpp<KXCoreRenderJob> job = stage.jobs.take(key);
        if (job && job->didDropJobCallback())
            job->didDropJobCallback()(paramsOf(*job));
    }
    stage.queue.clear();
    stage.jobs.clear();
}

void KXCoreViewRender2::shutdown()
{
    // Must come first: a drop callback that submits a new job is then ignored and cannot change
    // the queue while shutdownStage() walks through it.
    mAccepting = false;
    if (mPendingPixelJob) {
        mPendingPixelJob->cancelCB();
        // The completion slot will no longer do this for the dropped pixel job, so the mark on its
        // context is cleared here.
        if (KXCoreContext* context = mPendingPixelJob->context())
            context->setInUse(false);
        mPendingPixelJob.reset();
    }
    disconnect(this, &KXCoreViewRender2::didFinishPixelJob, this, &KXCoreViewRender2::onDidFinishPixelJob);
    shutdownStage(mRender);
    shutdownStage(mOverlay);
    mRenderFrameState = kFetchJobFrameState;
    mOverlayFrameState = kFetchJobFrameState;
}

void KXCoreViewRender2::onDidFinishPixelJob(KXCorePixelJob* job, int jobType, int jobID)
{
    // The pointer is compared before it is used, so a signal that arrives after shutdown() has
    // dropped the pending job is ignored without touching the job.
    if (!job || job != mPendingPixelJob.get())
        return;
    if (KXCoreContext* context = job->context())
        context->setInUse(false);
    _RenderStage& stage = jobType == KXCoreRenderJob::kJobTypeOverlay ? mOverlay : mRender;
    // The stage may have cancelled that job and moved on to another in the meantime. The result is
    // then discarded, but the context has still been released above.
    const bool current = stage.current && stage.current->jobID() == jobID;
    // Attaching the pixel job is what the advance step waits for; the next frame call can then go
    // on to finish.
    if (current)
        stage.current->setPixelJob(job);
    // Comes last because this member may hold the only reference to the job used above.
    mPendingPixelJob.reset();
}
