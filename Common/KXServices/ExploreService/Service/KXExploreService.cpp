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

KXExploreMetadataModel* KXExploreService::metadataModel() const
{
    KX_NOT_BUILT("the catalog service");
    return nullptr;
}
