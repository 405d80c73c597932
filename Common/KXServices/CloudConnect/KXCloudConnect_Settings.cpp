#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

#include "Platform/Core/KXErrors.h"

int KXCloudConnect::removeSettingForPhotos(const std::vector<std::pair<QString, std::string>>& links,
                                           __KXProgress* progress)
{
    // Without the REST client there is no server to tell.
    if (!mService)
        return kKXErrNotReady;
    if (links.empty())
        return kKXNoError;
    return mService->removeSettingForPhotos(links, progress);
}
