#pragma once

#include "Common/DeferredJobs/PCDeferredJob.h"
#include "Platform/Core/KXSharedPtr.h"

class KXCoreStackDocCtrlr;

/// Tells the host that a document's navigator picture is due.
/// The job has no work of its own: its listeners, registered for the document controller, do the work in the timer
/// batch.
class PCDeferredJobNavigatorPreview final : public PCDeferredJob {
public:
    /// Schedules a job for the document controller.
    static int scheduleJob(KXCoreStackDocCtrlr* docCtrlr);

    KXCoreStackDocCtrlr* docCtrlr() const { return mDocCtrlr.get(); }
    void setDocCtrlr(KXCoreStackDocCtrlr* docCtrlr) { mDocCtrlr = KXSharedPtrC<KXCoreStackDocCtrlr>::retain(docCtrlr); }

    QString jobID() const override;
    bool async() override { return false; }
    int scheduleAsyncWork() override { return 0; }
    void* listenerToken() override { return mDocCtrlr.get(); }

private:
    KXSharedPtrC<KXCoreStackDocCtrlr> mDocCtrlr;
};
