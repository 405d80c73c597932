#pragma once

#include "Common/KXServices/ExploreService/Sources/IKXExploreDataSource.h"
#include "Common/KXServices/ExploreService/Sources/IKXExploreVolumeFolders.h"

#include <memory>

class KXExploreService;

/// Turns each change of a data source's online state into a catalog change message.
class KXExploreDataSourceOnlineStateListener : public IKXExploreDataSourceOnlineListener {
public:
    /// `service` is borrowed; it owns this listener.
    explicit KXExploreDataSourceOnlineStateListener(KXExploreService* service)
        : mService(IKXExploreVolumeFolders::of(service))
    {
    }

    void dataSourceOnline(const KXQtPath& path) override;
    void dataSourceOffline(const KXQtPath& path) override;

private:
    int announce(const KXQtPath& path, bool online);

    std::shared_ptr<IKXExploreVolumeFolders> mService;
};
