#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

int KXExploreService::readCopy(const KXExploreKey&, int, KXExploreBaseItem*&, KXExploreServiceSession*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::readPhotoCopy(const KXExploreKey&, KXExplorePhoto*&, KXExploreServiceSession*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::readFolderCopy(const KXExploreKey&, KXExploreFolder*&, KXExploreServiceSession*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::readAlbumCopy(const KXExploreKey&, int, KXExploreAlbum*&, KXExploreServiceSession*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::readSmartAlbumCopy(const KXExploreKey&, int, KXExploreSmartAlbum2*&, KXExploreServiceSession*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::readVersionCopy(const KXExploreKey&, KXExploreVersion*&, KXExploreServiceSession*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::readCopy(const QString&, int, KXExploreBaseItem*&, KXExploreServiceSession*, bool)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::readPhotoCopy(const QString&, bool, KXExplorePhoto*&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::readFolderCopy(const QString&, int, KXExploreFolder*&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::readAlbumCopy(const QString&, int, KXExploreAlbum*&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::readSmartAlbumCopy(const QString&, int, KXExploreSmartAlbum2*&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::readVersionCopy(const QString&, KXExploreVersion*&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::readCopy(const std::vector<KXExploreKey>&, int, QList<KXExploreBaseItem*>&,
                               KXExploreServiceSession*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::exists(const KXExploreKey&, bool&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::exists(const QString&, ExploreItemType, bool&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::typeFromKey(const KXExploreKey&, ExploreItemType&, KXExploreServiceSession*)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::isLocal(const KXExploreKey&, bool&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::isLocal(const QString&, bool&)
{
    return KX_NOT_BUILT("the catalog service");
}

bool KXExploreService::isAlbum(const KXExploreKey&)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

bool KXExploreService::isFolder(const KXExploreKey&)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

bool KXExploreService::isVersion(const KXExploreKey&)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

bool KXExploreService::isSmartAlbum(const KXExploreKey&)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

bool KXExploreService::isSmartAlbum(const QString&)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

bool KXExploreService::isPhotoAnalog(const KXExploreKey&)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

bool KXExploreService::isPhotoAnalog(const KXExploreBaseItem*)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

bool KXExploreService::isPhotoAnalog(int)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

bool KXExploreService::isVideoAnalog(const KXExploreKey&)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

bool KXExploreService::isVideoAnalog(const KXExploreBaseItem*)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

bool KXExploreService::isVideoAnalog(int)
{
    KX_NOT_BUILT("the catalog service");
    return false;
}

IExploreItemAddable* KXExploreService::getAddable(KXExploreBaseItem*)
{
    KX_NOT_BUILT("the catalog service");
    return nullptr;
}

int KXExploreService::getPhotoDimensions(const KXExploreKey&, _KXSize&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::getPreview(const KXExploreKey&, bool, __KXImage*&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::createLensCorrectionData(const KXExploreKey&, void*&)
{
    return KX_NOT_BUILT("the catalog service");
}

int KXExploreService::getDatabaseGuid(QString&)
{
    return KX_NOT_BUILT("the catalog service");
}

KXExploreSmartAlbum2* KXExploreService::getSmartAlbumByGuidCopy(const QString&)
{
    KX_NOT_BUILT("the catalog service");
    return nullptr;
}

KXExploreSmartAlbum2* KXExploreService::getSmartAlbumByNameCopy(const QString&)
{
    KX_NOT_BUILT("the catalog service");
    return nullptr;
}

int KXExploreService::getSmartAlbumsCopy(QList<KXExploreSmartAlbum2*>&)
{
    return KX_NOT_BUILT("the catalog service");
}
