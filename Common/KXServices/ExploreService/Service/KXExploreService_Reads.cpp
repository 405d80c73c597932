#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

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
