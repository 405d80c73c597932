#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

int KXExploreService::keyFromPath(const KXQtPath&, KXExploreKey&)
{
    return KX_NOT_BUILT("the catalog service");
}
