#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

int KXExploreService::updatePath(const KXQtPath&, const KXQtPath&, const QString&)
{
    return KX_NOT_BUILT("catalog moves");
}

int KXExploreService::updatePathForItem(KXExploreBaseItem*, KXExploreFolder*, KXQtPath&,
                                        std::vector<_KXExploreServiceChange>&, const QString&)
{
    return KX_NOT_BUILT("catalog moves");
}

int KXExploreService::updateParents(const KXQtPath&, const QString&, const KXQtPath&,
                                    std::vector<_KXExploreServiceChange>&, const QString&)
{
    return KX_NOT_BUILT("catalog moves");
}
