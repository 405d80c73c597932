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

/// The catalog service. It is not part of this library yet: there is no instance before it has started, and it never
/// starts here.
class KXExploreService : public CBaseCore {
public:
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

    // The steps of loading the catalog into memory, in the order in which the start-up thread takes them.
    int loadCatalogFolders();
    int loadAlbums(__KXProgress* progress);
    int loadPhotos(__KXProgress* progress);
    int loadFolders(__KXProgress* progress);
    int loadVideos(__KXProgress* progress);
    int loadSmartAlbums(__KXProgress* progress);
    int runConsistencyCheck(int level, __KXProgress* progress);
    int startWatchingCatalogFolders(__KXProgress* progress);
    /// Puts a message on the catalog's bus.
    void sendMessage(const KXExploreServiceChange& change, bool wait);

    int readPhotoCopy(const KXExploreKey& key, KXExplorePhoto** photo, KXExploreServiceSession* session = nullptr);
    /// The item of a key, with a reference for the caller; null when there is none.
    int readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item,
                 KXExploreServiceSession* session = nullptr);
    int keyFromPath(const KXQtPath& path, KXExploreKey& key);
    /// The folder item of a path, made when there is none.
    int makeFolder(const KXQtPath& path, KXExploreBaseItem*& item, bool& created, bool flag);
};
