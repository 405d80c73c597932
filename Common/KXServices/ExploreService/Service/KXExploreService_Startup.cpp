#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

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
