#pragma once

#include "Common/Components/KXComponentMgrConfig.h"
#include "Common/Components/KXComponentMgrManifest.h"

#include <QJsonObject>

struct __KXProgress;

/// The client of the component server, which lists the components on offer to a product, branch and version. One
/// object serves one update on one thread.
///
/// The server's two base URLs and its access token are the settings "cman_server_url", "cman_local_server_url" and
/// "cman_auth_token" of the configuration bundle "cman".
class KXComponentMgrAPI {
public:
    /// Aims at the local development server, over plain HTTP and without checking its host name, or at the production
    /// server.
    void endpointUrl(bool local);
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
