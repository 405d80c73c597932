#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Service/IKXExploreToolsForFilterFactory.h"
#include "Host/Sync/HostSyncConfig.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

#include <memory>
#include <vector>

class KXCloudConnect;
class KXCloudConnectModel;
class KXExploreBaseItem;
class KXExploreSearchParams;
class KXExploreService;
class KXNDService;

/// Copies of the catalog's own items that `criteria` finds in its object cache, in the search's order, into `items`;
/// the search's error where it fails.
int localItems(KXExploreService& catalog, const KXExploreSearchParams& criteria,
               std::vector<KXSharedPtrCpp<KXExploreBaseItem>>& items);

/// The folders and photos of the cloud as kxhost lists them, those that the catalog published and those of the other
/// catalogs alike, each with a name of its own: a folder goes by its name and a photo by its folder's name and its
/// own. Where two would share a name, each takes the folders above it on the computer that published it, one at a
/// time, until the names differ (A/trip/same.jpg and B/trip/same.jpg), so that the same name always reaches the same
/// photo; two whose paths are the same there too are told apart by their GUIDs. Used on one thread.
class HostCloudNames final {
public:
    HostCloudNames(KXExploreService& catalog, KXCloudConnectModel& model);

    struct Entry {
        KXSharedPtrCpp<KXExploreBaseItem> item;
        QString name;
        bool local = false; ///< The catalog's own, which it published.
    };
    const std::vector<Entry>& entries() const { return mEntries; }
    /// The name of the folder or photo of `guid`, or an empty text.
    QString name(const QString& guid) const;

    /// What names an item: `shortName` as the listing gives it, `path` the item's path on the computer that published
    /// it, and its GUID.
    struct Source {
        QString shortName;
        QString path;
        QString guid;
    };
    /// A name for each source, in their order, that no other of them has.
    static QStringList distinctNames(const std::vector<Source>& sources);

private:
    std::vector<Entry> mEntries;
};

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
    /// The preview of a cloud photo that the sync downloaded into its cache, rendered with the photo's settings where
    /// it has some (those that `settings`, the settings service of the catalog's previews, holds) and else without:
    /// null when the cache has none.
    KXSharedPtrC<__KXImage> downloadedPreview(const KXExploreKey& key, KXNDService* settings);

private:
    KXExploreService* mCatalog; ///< Borrowed.
    KXSharedPtrCpp<HostSyncConfig> mConfig;
    KXCloudConnect* mFacade = nullptr; ///< The process's sync, while this one runs it.
    struct Tools;
    std::unique_ptr<IKXExploreToolsForFilterFactory> mTools;
    std::unique_ptr<HostCloudNames> mNames; ///< Made when first asked for.
};
