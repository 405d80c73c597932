/*
 * Queues a notification job named after the document controller's address, so a newer request
 * replaces the waiting one; the job retains the controller, which keeps that address from being
 * reused meanwhile.
 */
#include "Common/DeferredJobs/PCDeferredJobRemoveUnusedPixels.h"

#include "Common/DeferredJobs/PCDeferredJobMgr.h"

int PCDeferredJobRemoveUnusedPixels::scheduleJob(PCStackDocCtrlr* docCtrlr)
{
    const KXSharedPtrCpp<PCDeferredJobRemoveUnusedPixels> job = KXMakeShared<PCDeferredJobRemoveUnusedPixels>();
    job->setDocCtrlr(docCtrlr);
    PCDeferredJobMgr::sharedInstance()->scheduleUpdate(job.get());
    return 0;
}

QString PCDeferredJobRemoveUnusedPixels::jobID() const
{
    return cachedID([this] {
        return QStringLiteral("PCDeferredJobRemoveUnusedPixels - 0x%1").arg(pointerDigits(mDocCtrlr.get()));
    });
}
