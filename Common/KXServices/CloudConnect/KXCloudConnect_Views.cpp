#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Platform/Core/KXErrors.h"

int KXCloudConnect::getRootFolders(std::vector<KXExploreFolder*>& folders)
{
    KX_REQUIRE(mService, kKXErrNotReady);
    const int result = mService->getRootViews(nullptr, folders);
    return result == kKXNoError || result == kKXErrCancelled ? result : KX_LOGGED(result);
}

int KXCloudConnect::searchPhotos(const QString& syncAuthorization,
                                 const KXCloudConnectService::_SearchPhotoParams& params,
                                 std::vector<KXCloudConnectService::_KXCloudConnectSearchPhotoResultsRec>& results)
{
    KX_REQUIRE(mService, kKXErrNotReady);
    return mService->searchPhotos(syncAuthorization, params, results);
}

bool KXCloudConnect::getTurboPublishMode() const
{
    return mController && mController->isTurboPublishMode();
}
