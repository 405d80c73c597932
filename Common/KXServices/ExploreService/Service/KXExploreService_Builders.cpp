#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

int KXExploreService::makeFolder(const KXQtPath&, KXExploreBaseItem*&, bool&, bool)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::makePhoto(const KXQtPath&, KXExploreBaseItem*&, bool&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::makeVideo(const KXQtPath&, KXExploreBaseItem*&, bool&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::makeVersion(const QString&, KXExploreVersion*&, bool&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::discoverFolder(const KXQtPath&, KXExploreBaseItem*&, bool&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::discoverPhoto(const KXQtPath&, KXExploreBaseItem*&, bool&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::discoverVideo(const KXQtPath&, KXExploreBaseItem*&, bool&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::discoverPhotoAndMetadata(const KXQtPath&, KXExploreBaseItem*&, bool&)
{
    return KX_NOT_BUILT("the catalog service");
}
