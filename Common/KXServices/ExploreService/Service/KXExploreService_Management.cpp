#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

int KXExploreService::addCatalog(const KXExploreKey&, bool)
{
    return KX_NOT_BUILT("catalog management");
}

int KXExploreService::removeCatalog(const KXExploreKey&)
{
    return KX_NOT_BUILT("catalog management");
}

int KXExploreService::scanCatalog(const KXExploreKey&)
{
    return KX_NOT_BUILT("catalog management");
}

int KXExploreService::scanCatalogFoldersImmediate()
{
    return KX_NOT_BUILT("catalog management");
}

int KXExploreService::enableCatalog(bool)
{
    return KX_NOT_BUILT("catalog management");
}

int KXExploreService::queueCatalogAudit(bool)
{
    return KX_NOT_BUILT("catalog management");
}

int KXExploreService::catalogPhotoChanged(const KXExploreKey&, int)
{
    return KX_NOT_BUILT("catalog management");
}

void KXExploreService::getCatalogStatus(KXExploreCatalogStatus&) {}

int KXExploreService::getWatchedFolderScanProgress(const KXQtPath&)
{
    return 100;
}

bool KXExploreService::isCatalogPaused()
{
    return false;
}

bool KXExploreService::isWatcherPaused(const KXQtPath&)
{
    return false;
}

int KXExploreService::setCatalogSettings(const KXExploreKey&, EKXExploreCatalogPreviewPolicy, int, int)
{
    return KX_NOT_BUILT("catalog management");
}

int KXExploreService::getCatalogSettings(const KXExploreKey&, bool, EKXExploreCatalogPreviewPolicy& policy,
                                         int& scanFrequency, int& analysis)
{
    policy = kKXExploreCatalogPreviewPolicyDefault;
    scanFrequency = 3;
    analysis = 0;
    return KX_NOT_BUILT("catalog management");
}

int KXExploreService::recursivelyVisitFolders(const KXExploreKey&, const FolderVisitor&, const PhotoVisitor&,
                                              KXExploreServiceSession*, __KXProgress*)
{
    return KX_NOT_BUILT("catalog management");
}

int KXExploreService::updateCatalogFlag(KXExploreFolder*, const KXExploreKey&, bool, bool&, KXExploreServiceSession*,
                                        __KXProgress*)
{
    return KX_NOT_BUILT("catalog management");
}

int KXExploreService::updateWatchFlag(KXExploreFolder*, const KXExploreKey&, bool, bool&, KXExploreServiceSession*,
                                      __KXProgress*)
{
    return KX_NOT_BUILT("catalog management");
}

int KXExploreService::updateCatalogPreviewPolicy(KXExploreFolder*, const KXExploreKey&, EKXExploreCatalogPreviewPolicy,
                                                 bool&, KXExploreServiceSession*, __KXProgress*)
{
    return KX_NOT_BUILT("catalog management");
}

int KXExploreService::pause()
{
    return KX_NOT_BUILT("catalog management");
}

int KXExploreService::resume()
{
    return KX_NOT_BUILT("catalog management");
}

int KXExploreService::pauseCatalog()
{
    return KX_NOT_BUILT("catalog management");
}

int KXExploreService::resumeCatalog(bool)
{
    return KX_NOT_BUILT("catalog management");
}

int KXExploreService::pauseCataloger()
{
    return KX_NOT_BUILT("catalog management");
}

int KXExploreService::resumeCataloger()
{
    return KX_NOT_BUILT("catalog management");
}

int KXExploreService::pauseWatchers()
{
    return KX_NOT_BUILT("catalog management");
}

int KXExploreService::resumeWatchers(bool)
{
    return KX_NOT_BUILT("catalog management");
}

void KXExploreService::pauseWatchingPath(const KXQtPath&, bool) {}

void KXExploreService::resumeWatchingPath(const KXQtPath&) {}
