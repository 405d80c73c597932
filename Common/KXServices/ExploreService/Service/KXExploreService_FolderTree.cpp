#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

int KXExploreService::getChildren(const KXExploreKey&, std::vector<KXExploreKey>&, KXExploreServiceSession*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::getRootCatalogedFolders(std::vector<KXExploreKey>&, __KXProgress*, KXExploreServiceSession*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::getExploreItemAndDescendants(KXPhotoLocation*, QList<KXExploreBaseItem*>&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::makeDefaultOrderMap(KXExploreBaseItem*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::makeAnalytics(KXExploreAnalytics&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::getOnlineSources(std::vector<QString>&)
{
    return KX_NOT_BUILT("the catalog service");
}
