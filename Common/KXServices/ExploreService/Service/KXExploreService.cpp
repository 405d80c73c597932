#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

KXSharedPtrCpp<KXExploreService> KXExploreService::sharedInstanceAddRef()
{
    return nullptr;
}

int KXExploreService::readPhotoCopy(const KXExploreKey&, KXExplorePhoto** photo, KXExploreServiceSession*)
{
    if (photo)
        *photo = nullptr;
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::readCopy(const KXExploreKey&, int, KXExploreBaseItem*& item, KXExploreServiceSession*)
{
    item = nullptr;
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::keyFromPath(const KXQtPath&, KXExploreKey&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::makeFolder(const KXQtPath&, KXExploreBaseItem*&, bool& created, bool)
{
    created = false;
    return KX_NOT_BUILT("the catalog service");
}

KXExploreMetadataModel* KXExploreService::metadataModel() const
{
    KX_NOT_BUILT("the catalog service");
    return nullptr;
}

KXSharedPtrCpp<KXExploreCatalog> KXExploreService::catalogCopy() const
{
    return nullptr;
}

int KXExploreService::loadCatalogFolders()
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::loadAlbums(__KXProgress*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::loadPhotos(__KXProgress*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::loadFolders(__KXProgress*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::loadVideos(__KXProgress*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::loadSmartAlbums(__KXProgress*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::runConsistencyCheck(int, __KXProgress*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::startWatchingCatalogFolders(__KXProgress*)
{
    return KX_NOT_BUILT("the catalog service");
}

void KXExploreService::sendMessage(const KXExploreServiceChange&, bool)
{
    KX_NOT_BUILT("the catalog service's message bus");
}
