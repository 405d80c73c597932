/*
 * Takes the listing results, folder work and photo reports meant for the catalog watcher. Nothing
 * here touches the controller's state: the operations with a result pass on what `KX_NOT_BUILT`
 * yields, and only `checkPhoto` fills outputs as well.
 */
#include "Common/KXServices/ExploreService/Sources/KXExploreCatalogWatcherController.h"

#include "Platform/Core/KXErrors.h"

void KXExploreCatalogWatcherController::dataSourceChangedCallback(const KXExploreDSPathResultList&,
                                                                  const KXExploreDataSourceResultContext&)
{
    KX_NOT_BUILT("the catalog watcher");
}

int KXExploreCatalogWatcherController::catalogFolders(const std::unordered_set<KXExploreKey>&)
{
    return KX_NOT_BUILT("the catalog watcher");
}

int KXExploreCatalogWatcherController::peekCatalogedFolder(const KXExploreKey&)
{
    return KX_NOT_BUILT("the catalog watcher");
}

int KXExploreCatalogWatcherController::processRemoval(const KXQtPath&)
{
    return KX_NOT_BUILT("the catalog watcher");
}

void KXExploreCatalogWatcherController::photoDone(const KXExploreKey&, int, bool) {}

void KXExploreCatalogWatcherController::photoCatalogFailed(const KXExploreKey&) {}

// The outputs are set before the code is returned, so the caller finds defined values whatever the
// code is: no metadata and no preview, yet valid, so this answer alone doesn't mark the photo as a
// bad one.
int KXExploreCatalogWatcherController::checkPhoto(const KXExploreKey&, bool& hasMetadata, bool& hasPreview, bool& valid)
{
    hasMetadata = false;
    hasPreview = false;
    valid = true;
    return KX_NOT_BUILT("the catalog watcher");
}

void KXExploreCatalogWatcherController::setFolderScanning(const KXExploreKey&, bool) {}
