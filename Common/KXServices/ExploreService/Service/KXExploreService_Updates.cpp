#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

int KXExploreService::update(KXExploreBaseItem*, int, const QString&)
{
    return KX_NOT_BUILT("catalog item updates");
}

int KXExploreService::update(KXExploreBaseItem*, int, KXExploreServiceSession*, const QString&)
{
    return KX_NOT_BUILT("catalog item updates");
}

int KXExploreService::update(const std::vector<KXExploreBaseItem*>&, int, KXExploreClient, KXExploreServiceSession*,
                             const QString&)
{
    return KX_NOT_BUILT("catalog item updates");
}

int KXExploreService::reparent(KXExploreBaseItem*)
{
    return KX_NOT_BUILT("catalog item updates");
}

int KXExploreService::update(KXExploreBaseItem*, int, KXExploreServiceSession*, std::vector<_KXExploreServiceChange>&,
                             const QString&)
{
    return KX_NOT_BUILT("catalog item updates");
}

int KXExploreService::updateNoLock(KXExploreBaseItem*, int, KXExploreServiceSession*, const QString&, bool&,
                                   std::vector<_KXExploreServiceChange>&)
{
    return KX_NOT_BUILT("catalog item updates");
}

int KXExploreService::updateFolderChildren(KXExploreBaseItem*, bool, const QString&)
{
    return KX_NOT_BUILT("catalog item updates");
}

int KXExploreService::updatePhotoChildren(KXExploreVersion*, bool, const QString&)
{
    return KX_NOT_BUILT("catalog item updates");
}

int KXExploreService::restoreAlbumMembership(KXExploreBaseItem*, IExploreItemAddable*,
                                             std::vector<_KXExploreServiceChange>&)
{
    return KX_NOT_BUILT("catalog item updates");
}

int KXExploreService::applyBadFileParams()
{
    KX_NOT_BUILT("catalog item updates");
    return kKXNoError;
}
