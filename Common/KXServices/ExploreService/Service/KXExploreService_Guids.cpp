#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

int KXExploreService::setPhotoGUID(const QString&, const QString&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::setVersionGUID(const QString&, const QString&)
{
    return KX_NOT_BUILT("the catalog service");
}
