#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

int KXExploreService::makeFolder(const KXQtPath&, KXExploreBaseItem*&, bool& created, bool)
{
    created = false;
    return KX_NOT_BUILT("the catalog service");
}
