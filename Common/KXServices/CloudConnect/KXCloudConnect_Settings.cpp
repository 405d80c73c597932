/*
 * Sends the links to the service in one direct call, failing with kKXErrNotReady when there is
 * none; cancellations come back unlogged.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

#include "Platform/Core/KXErrors.h"

namespace {

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

} // namespace

int KXCloudConnect::removeSettingForPhotos(const std::vector<std::pair<QString, std::string>>& links)
{
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    return logged(mService->removeSettingForPhotos(links, nullptr));
}
