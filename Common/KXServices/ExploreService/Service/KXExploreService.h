#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceChange.h"
#include "Platform/Core/KXSharedPtr.h"

class KXExploreBaseItem;
class KXExploreCatalog;
class KXExploreMetadataModel;
class KXExplorePhoto;
class KXExploreServiceSession;
class KXQtPath;
struct __KXProgress;

/// The process-wide catalog service: every read, write, move and removal of a catalog item goes through it, and every
/// change is announced on its bus.
///
/// The class is large, so its sources are split by topic: each block below names the file that defines it.
class KXExploreService : public CBaseCore {
public:
    // Service core, start-up and shutdown, sessions and log levels: KXExploreService.cpp.

    /// Null before the service has started.
    static KXSharedPtrCpp<KXExploreService> sharedInstanceAddRef();

    /// Whether the key names a stack, by its prefix.
    static bool isKeyStackType(const KXExploreKey& key)
    {
        return key.value().starts_with(KXExploreKeyFactory::kStackPrefix);
    }

    /// Borrowed; null while the catalog isn't open.
    KXExploreMetadataModel* metadataModel() const;

    /// The cataloger, with a reference for the caller; null when there is none.
    KXSharedPtrCpp<KXExploreCatalog> catalogCopy() const;

    // The start-up thread's steps, in the order in which it takes them: KXExploreService_Startup.cpp.
    int loadCatalogFolders();
    int loadAlbums(__KXProgress* progress);
    int loadPhotos(__KXProgress* progress);
    int loadFolders(__KXProgress* progress);
    int loadVideos(__KXProgress* progress);
    int loadSmartAlbums(__KXProgress* progress);
    int runConsistencyCheck(int level, __KXProgress* progress);
    int startWatchingCatalogFolders(__KXProgress* progress);

    // Change bus and listeners: KXExploreService_Bus.cpp.

    /// Puts a message on the catalog's bus.
    void sendMessage(const KXExploreServiceChange& change, bool wait);

    // Catalog management (cataloged roots, their settings, pausing): KXExploreService_Management.cpp.

    // Database maintenance (verify, backup, dump, upgrade, consistency, migration): KXExploreService_Maintenance.cpp.

    // Preview bridge and photo update thread: KXExploreService_Preview.cpp.

    // Explore and file cataloging: KXExploreService_Explore.cpp.

    // Item reads: KXExploreService_Reads.cpp.

    int readPhotoCopy(const KXExploreKey& key, KXExplorePhoto** photo, KXExploreServiceSession* session = nullptr);
    /// The item of a key, with a reference for the caller; null when there is none.
    int readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item,
                 KXExploreServiceSession* session = nullptr);

    // Key, path and guid lookups: KXExploreService_Lookups.cpp.
    int keyFromPath(const KXQtPath& path, KXExploreKey& key);

    // Item builders: KXExploreService_Builders.cpp.

    /// The folder item of a path, made when there is none.
    int makeFolder(const KXQtPath& path, KXExploreBaseItem*& item, bool& created, bool flag);

    // Queries and views: KXExploreService_Queries.cpp.

    // Photo stacks: KXExploreService_Stacks.cpp.

    // Photo and version guids: KXExploreService_Guids.cpp.

    // Folder tree listings and child order: KXExploreService_FolderTree.cpp.

    // Item updates: KXExploreService_Updates.cpp.

    // Moves and renames: KXExploreService_Moves.cpp.

    // Item removal: KXExploreService_Removal.cpp.

    // Album and smart-album membership: KXExploreService_Albums.cpp.

    // Sidecars: KXExploreService_Sidecars.cpp.

    // Metadata extraction and keywords: KXExploreService_Metadata.cpp.

private:
    // Members of the core: KXExploreService.cpp.

    // Members of the other topics follow, each under its topic's name.
};
