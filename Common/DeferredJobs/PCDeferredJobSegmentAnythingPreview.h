#pragma once

#include "Common/DeferredJobs/PCDeferredJob.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnything.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingMaskState.h"

class PCStackCtrlr;
class PCStackDocCtrlr;

/// Runs the segment-anything decoder for a mask state, so that the mask being made can be shown. The state is the
/// input, and the decoder's state, with the new mask, the result that listeners read. Starts at once; a newer request
/// cancels the decoder jobs still queued or running, so rapid prompt changes are thinned by the inference service.
class PCDeferredJobSegmentAnythingPreview final : public PCDeferredJob {
public:
    /// The priority of the decoder job, above the stacks' other inference work.
    static constexpr int kPriority = 200000;

    /// Schedules nothing for a state without prompts.
    static int scheduleJob(PCStackDocCtrlr* doc, PCStackCtrlr* stack, const KXCoreMLSegmentAnythingMaskState& state);
    /// The type of every preview's decoder job, drawn once per process.
    static uint64_t decoderJobTypeID();

    const KXCoreMLSegmentAnythingMaskState& maskState() const { return mMaskState; }
    void setMaskState(const KXCoreMLSegmentAnythingMaskState& state) { mMaskState = state; }
    PCStackCtrlr* stackCtrlr() const { return mStackCtrlr.get(); }

    QString jobID() const override;
    bool async() override { return true; }
    int scheduleAsyncWork() override;
    void* listenerToken() override { return mDocCtrlr.get(); }

private:
    void setDocCtrlr(PCStackDocCtrlr* doc);
    void setStackCtrlr(PCStackCtrlr* stack);
    void setSegmentAnything(KXCoreMLSegmentAnything* service);

    KXSharedPtrCpp<PCStackDocCtrlr> mDocCtrlr;
    KXSharedPtrCpp<PCStackCtrlr> mStackCtrlr;
    KXSharedPtrCpp<KXCoreMLSegmentAnything> mSegmentAnything;
    /// Written by the decoder's callback before the job reports.
    KXCoreMLSegmentAnythingMaskState mMaskState;
};
