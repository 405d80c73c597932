#pragma once

#include "Common/KXServices/ExploreService/Service/IKXExploreCore.h"

class KXCloudConnect;

/// The catalog's narrow core as the cloud items see it: registration and the object cache are the sync model's, paths
/// and GUIDs the catalog service's. Made for the tools of a search or a load over cloud items and released after.
/// Borrows the facade, which outlives it. Any thread may call it.
class KXCloudConnectServiceCore final : public IKXExploreCore {
public:
    explicit KXCloudConnectServiceCore(KXCloudConnect* facade)
        : mFacade(facade)
    {
    }

    /// Cloud items live on no volume of this machine: always online.
    bool isVolumeOnline(const KXQtPath& path) override;
    int registerItem(KXExploreBaseItem*& item, bool& registered, bool lock) override;
    /// The catalog's path for the key; left as it was without a catalog service.
    int makePath(const KXExploreKey& key, KXQtPath& path) override;
    bool isLocal(const QString& guid) override;
    KXExploreObjectCache* getCache() override;
    /// 0 with the key untouched without a catalog service.
    int keyForGuid(const QString& guid, KXExploreKey& key) override;

private:
    KXCloudConnect* const mFacade;
};
