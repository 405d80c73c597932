/*
 * Queues a notification job named after the plug-in's address, so requests for one plug-in
 * collapse into one; the plug-in is only a bare pointer here, used as identifier and token.
 */
#include "Common/DeferredJobs/PCDeferredJobSetupPresetThumbnail.h"

#include "Common/DeferredJobs/PCDeferredJobMgr.h"

int PCDeferredJobSetupPresetThumbnail::scheduleJob(PCPlugin* plugin)
{
    const KXSharedPtrCpp<PCDeferredJobSetupPresetThumbnail> job = KXMakeShared<PCDeferredJobSetupPresetThumbnail>();
    job->setPlugin(plugin);
    PCDeferredJobMgr::sharedInstance()->scheduleUpdate(job.get());
    return 0;
}

QString PCDeferredJobSetupPresetThumbnail::jobID() const
{
    return cachedID(
        [this] { return QStringLiteral("PCDeferredJobSetupPresetThumbnail - 0x%1").arg(pointerDigits(mPlugin)); });
}
