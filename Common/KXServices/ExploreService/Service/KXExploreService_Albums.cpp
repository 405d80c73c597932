#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

int KXExploreService::removeChildPhotoSmartAlbumMemberships(const KXExploreKey&, std::vector<_KXExploreServiceChange>&)
{
    return KX_NOT_BUILT("smart-album membership");
}

int KXExploreService::removePhotoFromSmartAlbums(KXExplorePhoto*, std::vector<_KXExploreServiceChange>&)
{
    return KX_NOT_BUILT("smart-album membership");
}

void KXExploreService::processRemovePhotosFromSmartAlbums()
{
    KX_NOT_BUILT("smart-album membership");
}

int KXExploreService::processSmartAlbumSave(KXExploreSmartAlbum2*, __KXProgress*)
{
    return KX_NOT_BUILT("smart-album membership");
}

int KXExploreService::updateMembershipOnSmartAlbumSave(KXExplorePhoto*, KXExploreSmartAlbum2*,
                                                       std::vector<_KXExploreServiceChange>&)
{
    return KX_NOT_BUILT("smart-album membership");
}

int KXExploreService::updateMembershipOnPhotoSave(KXExplorePhoto*, bool, std::vector<_KXExploreServiceChange>&)
{
    return KX_NOT_BUILT("smart-album membership");
}

int KXExploreService::copySmartAlbums(const KXQtPath&, const KXQtPath&)
{
    KX_NOT_BUILT("smart-album membership");
    return kKXNoError;
}
