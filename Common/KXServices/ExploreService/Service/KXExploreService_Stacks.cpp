#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

int KXExploreService::addToStack(const KXExploreKey&, t_KXExploreStackOpParams&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::removeFromStack(const KXExploreKey&, t_KXExploreStackOpParams&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::stackForItem(const KXExploreKey&, KXExploreKey&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::isStacked(const KXExploreKey&, bool&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::getTopPhotoInStack(const KXExploreKey&, KXExploreKey&)
{
    return KX_NOT_BUILT("the catalog service");
}
