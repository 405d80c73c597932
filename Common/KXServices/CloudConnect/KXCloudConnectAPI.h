#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>
#include <QStringList>

class IKXCloudConnectConfig;
class KXCloudConnectService;
struct __KXProgress;

/// A connection to the sync service that needs no running sync: a REST client logged in with a configuration's
/// credentials, for the one request that a host makes outside the sync, restoring a client onto a new installation.
/// One thread at a time.
class KXCloudConnectAPI final : public CBaseCore {
public:
    KXCloudConnectAPI();
    ~KXCloudConnectAPI() override;

    /// The production address and the server domains that may be talked to, before `initialize`; the built-in ones
    /// otherwise.
    void setServerSettings(const QString& baseAddress, const QStringList& allowedDomains);
    /// Logs in unless the configuration names no account or client (0 then, without a session). Called once.
    int initialize(IKXCloudConnectConfig* config);
    /// Asks the service to restore the client of the old GUID as the new one, under the name; 1095 without a session.
    int restore(const QString& oldClientGuid, const QString& newClientGuid, const QString& clientName,
                __KXProgress* progress);

private:
    friend struct KXCloudConnectAPITestAccess;

    KXSharedPtrCpp<KXCloudConnectService> mService;
    bool mServerSettings = false;
    QString mBaseAddress;
    QStringList mAllowedDomains;
};
