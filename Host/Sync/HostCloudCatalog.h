#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Service/IKXExploreToolsForFilterFactory.h"
#include "Host/Sync/HostSyncConfig.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

#include <memory>
#include <vector>

class KXCloudConnect;
class KXExploreSearchParams;
class KXExploreService;
class KXNDService;

/// The cloud photos of a catalog that `kxhost sync` enrolled, as its last sync left them, for the catalog's own
/// commands: the sync is started on the catalog without a login, so that it never asks its server, and the catalog
/// reads its cloud items through it as it does while the sync runs. Stops the sync as it goes; the catalog and the
/// settings service must outlive it. Used on the host's own thread.
class HostCloudCatalog final {
public:
    /// Starts nothing for a catalog that was never enrolled. `settings` is the settings service of the catalog's
    /// previews, or null.
    HostCloudCatalog(KXExploreService* catalog, const QString& database, KXNDService* settings);
    ~HostCloudCatalog();
    HostCloudCatalog(const HostCloudCatalog&) = delete;
    HostCloudCatalog& operator=(const HostCloudCatalog&) = delete;

    /// A cloud photo that another catalog published.
    struct Photo {
        KXExploreKey key;
        QString path; ///< As the sync lists it: the name of its folder and its own.
    };
    /// The cloud photos that `criteria` finds, in no order.
    std::vector<Photo> photos(const KXExploreSearchParams& criteria);

private:
    KXExploreService* mCatalog; ///< Borrowed.
    KXSharedPtrCpp<HostSyncConfig> mConfig;
    KXCloudConnect* mFacade = nullptr; ///< The process's sync, while this one runs it.
    struct Tools;
    std::unique_ptr<IKXExploreToolsForFilterFactory> mTools;
};
