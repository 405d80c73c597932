#pragma once

#include "Common/DeferredJobs/PCDeferredJob.h"
#include "Platform/Core/KXSharedPtr.h"

class PCStackDocCtrlr;

/// Tells the host that a document's unused pixels may be removed.
/// The job has no work of its own: its listeners, registered for the document controller, do the work in the timer
/// batch.
class PCDeferredJobRemoveUnusedPixels final : public PCDeferredJob {
public:
    /// Schedules a job for the document controller.
    static int scheduleJob(PCStackDocCtrlr* docCtrlr);

    PCStackDocCtrlr* docCtrlr() const { return mDocCtrlr.get(); }
    void setDocCtrlr(PCStackDocCtrlr* docCtrlr) { mDocCtrlr = KXSharedPtrC<PCStackDocCtrlr>::retain(docCtrlr); }

    QString jobID() const override;
    bool async() override { return false; }
    int scheduleAsyncWork() override { return 0; }
    void* listenerToken() override { return mDocCtrlr.get(); }

private:
    KXSharedPtrC<PCStackDocCtrlr> mDocCtrlr;
};
