/*
 * Identifies the job by its bundle's address, so requests for the same bundle share one ID.
 */
#include "Common/DeferredJobs/PCDeferredJobUpdateLayerSettings.h"

#include "Platform/Core/KXErrors.h"

QString PCDeferredJobUpdateLayerSettings::jobID() const
{
    return cachedID(
        [this] { return QStringLiteral("PCDeferredJobUpdateLayerSettings - 0x%1").arg(pointerDigits(bundle())); });
}

int PCDeferredJobUpdateLayerSettings::scheduleAsyncWork()
{
    return kKXErrNotImplemented;
}
