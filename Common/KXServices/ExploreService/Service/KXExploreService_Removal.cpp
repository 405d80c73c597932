#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

int KXExploreService::remove(const KXExploreKey&, const QString&, bool, KXExploreServiceSession*)
{
    return KX_NOT_BUILT("catalog item removal");
}

int KXExploreService::removeImpl(const KXExploreKey&, const QString&, bool, KXExploreServiceSession*)
{
    return KX_NOT_BUILT("catalog item removal");
}

int KXExploreService::removePhotoVersions(KXExploreBaseItem*, const QString&)
{
    return KX_NOT_BUILT("catalog item removal");
}
