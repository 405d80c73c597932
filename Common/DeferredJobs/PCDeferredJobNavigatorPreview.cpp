/*
 * Queues a notification job whose identifier comes from the document controller's address, so
 * repeated requests for one document collapse into one; the controller must be set before
 * scheduleUpdate reads that identifier.
 */
#include "Common/DeferredJobs/PCDeferredJobNavigatorPreview.h"

#include "Common/DeferredJobs/PCDeferredJobMgr.h"

int PCDeferredJobNavigatorPreview::scheduleJob(KXCoreStackDocCtrlr* docCtrlr)
{
    const KXSharedPtrCpp<PCDeferredJobNavigatorPreview> job = KXMakeShared<PCDeferredJobNavigatorPreview>();
    job->setDocCtrlr(docCtrlr);
    PCDeferredJobMgr::sharedInstance()->scheduleUpdate(job.get());
    return 0;
}

QString PCDeferredJobNavigatorPreview::jobID() const
{
    return cachedID(
        [this] { return QStringLiteral("PCDeferredJobNavigatorPreview - 0x%1").arg(pointerDigits(mDocCtrlr.get())); });
}
