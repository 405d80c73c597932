/*
 * Records a request for a catalog audit as flags and answers the audit and pipeline calls;
 * `runCatalogAudit` returns false without reading those flags.
 */
#include "Common/KXServices/ExploreService/Sources/KXExploreCatalogWatcherController.h"

#include "Platform/Core/KXErrors.h"

// A second call replaces the options of the first: (true, false) and then (false, true) leaves
// only the previews asked for.
void KXExploreCatalogWatcherController::queueCatalogAudit(bool queueAnalysis, bool queuePreviews)
{
    mAuditNow = true;
    mAuditQueueAnalysis = queueAnalysis;
    mAuditQueuePreviews = queuePreviews;
    mAuditRequested = true;
}

bool KXExploreCatalogWatcherController::runCatalogAudit()
{
    return false;
}

// False leaves the request as the caller passed it.
bool KXExploreCatalogWatcherController::makeAnalysisRequest(const KXExploreKey&, bool, KXExploreCatalogPipelineRequest&)
{
    return false;
}

void KXExploreCatalogWatcherController::catalogPhotoChanged(const KXExploreKey&, int, int, bool)
{
    KX_NOT_BUILT("the catalog pipeline");
}

int KXExploreCatalogWatcherController::setCatalogSettings(const KXExploreKey&)
{
    return kKXNoError;
}

void KXExploreCatalogWatcherController::stopProcessingPhoto(const KXExploreKey&) {}
