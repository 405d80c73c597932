#pragma once

#include "Common/DeferredJobs/PCDeferredJob.h"
#include "Platform/Core/KXSharedPtr.h"

class PCStackDocCtrlr;

/// Tells the host that a document may be flattened.
/// The job has no work of its own: its listeners, registered for the document controller, do the work in the timer
/// batch.
class PCDeferredJobScheduleFlatten final : public PCDeferredJob {
public:
    /// Schedules nothing: the host that wants a flatten builds the job and passes it to the manager.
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
