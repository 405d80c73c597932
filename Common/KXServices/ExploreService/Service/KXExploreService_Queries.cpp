#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

int KXExploreService::searchAdvancedSync(KXExploreSearchNode*, const KXExploreSortParams&, KXExploreResultView*&,
                                         __KXProgress*, KXExploreServiceSession*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::buildRawJpgGroupedView(const std::vector<KXExploreKey>&, bool, KXExploreResultView*&,
                                             KXExploreServiceSession*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::getAllAlbums(std::vector<KXExploreAlbum*>&, KXExploreServiceSession*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::getCatalogedFolders(std::vector<KXExploreKey>&, __KXProgress*, KXExploreServiceSession*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::getCatalogedPhotos(QList<KXExplorePhoto*>&, __KXProgress*)
{
    return KX_NOT_BUILT("the catalog service");
}
