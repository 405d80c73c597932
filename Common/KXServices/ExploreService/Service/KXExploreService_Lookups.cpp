#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

int KXExploreService::keyForGuid(const QString&, KXExploreKey&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::keyFromPath(const KXQtPath&, KXExploreKey&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::pathFromKey(const KXExploreKey&, KXQtPath&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::pathFromKey(const KXExploreKey&, KXQtPath&, ExploreItemType&, KXExploreServiceSession*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::pathFromKey(const KXExploreKey&, CFURLRef&, KXExploreServiceSession*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::guidForKey(const KXExploreKey&, QString&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::guidForKey(const KXExploreKey&, int, QString&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::guidFromPath(const KXQtPath&, QString&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::guidsForKeys(const std::vector<KXExploreKey>&, QList<QString>&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::getParentKey(const KXExploreKey&, int, KXExploreKey&)
{
    return KX_NOT_BUILT("the catalog service");
}

bool KXExploreService::keyHasAncestor(const KXExploreKey&, const KXExploreKey&)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

bool KXExploreService::isKeyAlbumType(const KXExploreKey&)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

bool KXExploreService::isKeyFolderType(const KXExploreKey&)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

bool KXExploreService::isKeyPhotoType(const KXExploreKey&)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

bool KXExploreService::isKeyStackType(const KXExploreKey&)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

bool KXExploreService::isKeyVersionType(const KXExploreKey&)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

bool KXExploreService::isKeyVideoType(const KXExploreKey&)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

bool KXExploreService::isFolderCataloged(const KXExploreKey&)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

bool KXExploreService::isFolderWatched(const KXExploreKey&)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

bool KXExploreService::isToplevelCatalogedFolder(const KXQtPath&)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

int KXExploreService::makePhotoPath(const KXExploreKey&, int, KXQtPath&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::makePhotoPath(KXExploreBaseItem*, int, KXQtPath&)
{
    return KX_NOT_BUILT("the catalog service");
}
