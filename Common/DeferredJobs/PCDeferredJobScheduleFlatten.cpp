#include "Common/DeferredJobs/PCDeferredJobScheduleFlatten.h"

int PCDeferredJobScheduleFlatten::scheduleJob(PCStackDocCtrlr*)
{
    // Flattening is asked for by the host building the job itself; this schedules nothing.
    return 0;
}

QString PCDeferredJobScheduleFlatten::jobID() const
{
    return cachedID(
        [this] { return QStringLiteral("PCDeferredJobScheduleFlatten - 0x%1").arg(pointerDigits(mDocCtrlr.get())); });
}
