#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

void KXExploreService::sendMessage(const KXExploreServiceChange&, bool)
{
    KX_NOT_BUILT("the catalog service's message bus");
}
