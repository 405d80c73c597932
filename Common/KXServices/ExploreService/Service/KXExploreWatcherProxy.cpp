/*
 * Turns the reports of folder watchers into calls on the catalog watcher controller: the start of
 * a listing marks a folder as scanning, its timings become a log line, and its results go to the
 * controller's callback.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreWatcherProxy.h"

#include "Common/KXServices/ExploreService/Service/KXExploreCatalogWatcherController.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Platform/Core/KXErrors.h"

const QString KXExploreWatcherProxy::kCatalogClientName = QStringLiteral("ES.catalog");

KXExploreWatcherProxy::KXExploreWatcherProxy(KXExploreCatalogWatcherController* controller)
    : mController(controller)
{
}

// The name must match exactly; a null controller also answers false, so callers may use the
// controller once this is true.
bool KXExploreWatcherProxy::accepts(const KXExploreDataSourceResultContext& context) const
{
    return mController && context.watcherName == kCatalogClientName;
}

void KXExploreWatcherProxy::notifyStart(const KXQtPath&, const KXQtPath& currentPath,
                                        const KXExploreDataSourceResultContext& context)
{
    if (!accepts(context))
        return;
    KXExploreKey key;
    // A path for which the service yields no key is logged and dropped, so no folder is marked
    // under an empty key.
    if (const int status = mController->mService->keyFromPath(currentPath, key); status != kKXNoError) {
        KX_LOGGED(status);
        return;
    }
    // Only ever sets the mark; clearing it is not done in this class.
    mController->setFolderScanning(key, true);
}

void KXExploreWatcherProxy::peekResults(const KXExploreDSPathResultList&,
                                        const KXExploreDataSourceResultContext& context)
{
    if (!accepts(context))
        return;
    mController->log(1, true, u"Catalog folder enumeration took ", context.listingTimeMs, u" ms. Reconciler took ",
                     context.reconcileTimeMs, u" ms.");
}

void KXExploreWatcherProxy::newResultsAvailable(const KXExploreDSPathResultList& results,
                                                const KXExploreDataSourceResultContext& context)
{
    mController->dataSourceChangedCallback(results, context);
}
