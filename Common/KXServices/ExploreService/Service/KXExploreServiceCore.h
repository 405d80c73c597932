#pragma once

#include "Common/KXServices/ExploreService/Service/IKXExploreCore.h"

class KXExploreService;

/// The catalog service behind `IKXExploreCore`, for the tools of searches and album loads. Holds no reference on the
/// service, which outlives it. Any thread may call it.
class KXExploreServiceCore : public IKXExploreCore {
public:
    explicit KXExploreServiceCore(KXExploreService* service)
        : mService(service)
    {
    }

    bool isVolumeOnline(const KXQtPath& path) override;
    int registerItem(KXExploreBaseItem*& item, bool& registered, bool lock) override;
    int makePath(const KXExploreKey& key, KXQtPath& path) override;
    bool isLocal(const QString& guid) override;
    KXExploreObjectCache* getCache() override;
    int keyForGuid(const QString& guid, KXExploreKey& key) override;

private:
    KXExploreService* mService;
};
