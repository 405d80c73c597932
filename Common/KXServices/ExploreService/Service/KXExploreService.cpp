#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

KXSharedPtrCpp<KXExploreService> KXExploreService::sharedInstanceAddRef()
{
    return nullptr;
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
