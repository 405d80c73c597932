/*
 * Opens a session with the sync service from a configuration and sends a client restore over it.
 * Server settings are only kept at first; `initialize` creates the service, hands them over and
 * then logs in. `restore` works through that same service, so it refuses until `initialize` has
 * created it.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectAPI.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectConfig.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Platform/Core/KXErrors.h"

KXCloudConnectAPI::KXCloudConnectAPI() = default;

KXCloudConnectAPI::~KXCloudConnectAPI()
{
    mService = nullptr;
}

void KXCloudConnectAPI::setServerSettings(const QString& baseAddress, const QStringList& allowedDomains)
{
    // Takes effect through the next `initialize`; a service that already exists isn't told.
    mServerSettings = true;
    mBaseAddress = baseAddress;
    mAllowedDomains = allowedDomains;
}

int KXCloudConnectAPI::initialize(IKXCloudConnectConfig* config)
{
    KX_REQUIRE(config, kKXErrBadParam);
    mService = KXMakeShared<KXCloudConnectService>(nullptr, nullptr);
    if (mServerSettings)
        mService->setServerSettings(mBaseAddress, mAllowedDomains);
    const int major = config->getMajorVersion();
    const int build = config->getBuildNumber();
    const QString secret = config->getSecret();
    const QString user = config->getUserID();
    const QString client = config->getClientGuid();
    const QString server = config->getServer();
    // Without an account or a client the REST client keeps the credentials and stays logged out.
    KXCloudConnectService::_AuthenticateResponse response;
    // The build number goes before the major version; both are `int`, so swapping them would still
    // compile.
    const int result = mService->initialize(server, client, user, secret, build, major, nullptr, response);
    return result == kKXNoError || result == kKXErrCancelled ? result : KX_LOGGED(result);
}

int KXCloudConnectAPI::restore(const QString& oldClientGuid, const QString& newClientGuid, const QString& clientName,
                               __KXProgress* progress)
{
    KX_REQUIRE(mService, kKXErrNotReady);
    return mService->restore(oldClientGuid, newClientGuid, clientName, progress);
}
