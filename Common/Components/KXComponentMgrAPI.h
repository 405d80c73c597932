#pragma once

#include "Common/Components/KXComponentMgrConfig.h"
#include "Common/Components/KXComponentMgrManifest.h"

#include <QJsonObject>

struct __KXProgress;

/// The client of the component server, which lists the components on offer to a product, branch and version. One
/// object serves one update on one thread.
///
/// The server's two base URLs are the settings "cman_server_url" and "cman_local_server_url" of the configuration
/// bundle "cman". Its access token lives in the secret store (`KXSecretStore`) over `secretFile()`; the setting
/// "cman_auth_token" holds only its reference.
class KXComponentMgrAPI {
public:
    /// Aims at the local development server, over plain HTTP and without checking its host name, or at the production
    /// server.
    void endpointUrl(bool local);
    /// The owner-only file of the secret store where no Secret Service runs: "secrets.json" in the user's data folder.
    static QString secretFile();
    /// The object that every request starts from: the interface version and the access token.
    QJsonObject makeRequestObject() const;
    /// Asks for the manifest, with up to three tries whose connect time-out doubles after one that expired, and
    /// appends its valid assets grouped by type and path. `httpCode` is the status of the last try.
    int getManifest(const KXComponentMgrConfig& product, std::vector<std::vector<KXComponentMgrAsset>>& groups,
                    int& httpCode, __KXProgress* progress);

private:
    int mConnectTimeoutMS = 2000;
    QString mManifestUrl;
    bool mLocal = false;
};
