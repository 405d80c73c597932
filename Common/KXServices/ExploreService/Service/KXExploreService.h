#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceChange.h"
#include "Common/Utilities/KXQtPathFilter.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QDateTime>
#include <QList>
#include <QRunnable>

#include <functional>
#include <vector>

class KXExploreBaseItem;
class KXExploreCatalog;
class KXExploreDataSourceResults;
class KXExploreMetadataModel;
class KXExploreMetadataProperties;
class KXExplorePhoto;
class KXExploreServiceSession;
class KXQtPath;
struct __CFURL;
struct __KXMetaData;
struct __KXProgress;

/// What reading a file's metadata tells besides the metadata.
struct KXExplorePhotoData {
    int layerCount = 0; ///< 0 when unknown.
    QString iccName;    ///< The name of the embedded colour profile; empty without one.
};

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

    /// What an on-demand listing keeps, how far it goes, and what is done with its results.
    struct _ExploreParams : public KXQtPathFilter {
        /// Asked for each sub-folder whether to descend into it.
        using RecursiveCallback = std::function<bool(const KXQtPath&, int, int, int, int, bool&)>;

        bool recursive = false;
        int timeLimit = 0; ///< Milliseconds; 0 is no limit.
        int recursionDepth = -1;
        RecursiveCallback recursiveCallback;
        int threads = 1; ///< Listing threads; at least 1.
        /// Reads the changed sidecars of the listed photos back into the catalog.
        bool processResults = false;
        int resultLimit = 0;
        int resultFileLimit = 0;
        bool includeMetadataFiles = true;
        /// Lets the reconciler bring the catalog in step with the listing.
        bool reconcile = false;
    };

    /// Extracts the metadata of one key on a thread pool, which deletes the job after running it. The service is
    /// borrowed and outlives the pool.
    class KXExploreCatalogJob : public QRunnable {
    public:
        KXExploreCatalogJob(const KXExploreKey& key, int flags, KXExploreService* service);
        void run() override;

    private:
        KXExploreKey mKey;
        int mFlags;
        KXExploreService* mService;
    };

    /// Catalog flags that the cataloging calls read.
    enum : int {
        kCatalogFullFolder = 0x2,
        kCatalogFolderMetadata = 0x4,
        kCatalogOnlyWithoutMetadata = 0x8,
        kCatalogForce = 0x800,
    };

    /// Lists a folder on the caller's thread. `results` receives the listing, which the caller releases.
    int explore(const KXQtPath& path, const _ExploreParams& params, KXExploreDataSourceResults*& results,
                __KXProgress* progress);
    /// Lists a folder and gives the key of its catalog item.
    int explore(const KXQtPath& path, const _ExploreParams& params, KXExploreKey& key, __KXProgress* progress);
    /// Reads the changed sidecars of a listing's new and changed photos, each photo once.
    int processExploreResults(KXExploreDataSourceResults* results);
    /// Hands a photo or video without metadata (any, with `kCatalogForce`) to the cataloger.
    int catalogFileAsync(const KXExploreKey& key, int flags, int priority);
    int catalogFileSync(const KXExploreKey& key, int flags, __KXProgress* progress);
    /// With `threads` other than 1, the files are read on a pool of that many threads.
    int catalogFilesSync(const std::vector<KXExploreKey>& keys, int flags, int threads, __KXProgress* progress);
    int catalogFolderSync(const std::vector<KXExploreKey>& folders, int flags, int threads, __KXProgress* progress);
    /// Extracts the metadata of the photos directly inside each folder.
    int catalogFolderMetadata(const std::vector<KXExploreKey>& folders, int flags, int threads, __KXProgress* progress);
    /// Records a file's size and dates in its item without announcing a change.
    int fastForward(const KXQtPath& path);
    /// Records a sidecar's time and size in the items of its photos and videos, so that a scan doesn't take a sidecar
    /// that the catalog wrote itself for changed.
    int fastForwardMetafiles(const KXQtPath& path, const QDateTime& modified, unsigned size);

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

    /// Writes a photo's or video's catalog metadata to its XMP sidecar.
    int writeXmpSidecar(KXExploreBaseItem* item);
    /// Reads back the sidecars of the photos that writes found changed. Never waits for the writers.
    void updateSidecars();
    int updateFromSidecar(const KXExploreKey& key);
    /// Reads the photo's changed metadata files; all of them with `force`.
    int updateFromSidecar(const KXExploreKey& key, bool force);
    /// Reads the photo's metadata file of one kind.
    int updateFromSidecar(const KXExploreKey& key, int type, bool& changed);
    /// Merges an XMP file into the photos of the item's folder that it belongs to.
    int updateFromXmpSidecar(const KXExploreKey& key, const __CFURL* sidecar, bool alwaysUpdate, bool& changed);
    /// Re-reads the sidecars that the photo is in conflict with, and clears the conflict.
    int resolveSidecarConflict(const KXExploreKey& key, bool& changed);

protected:
    int saveToSidecar(const KXExploreKey& key, KXExploreMetadataProperties* metadata, KXExploreServiceSession* session);
    /// The path of the image with the extension ".vynx". Always 0; `out`, for the caller to release, is null when no
    /// path could be made.
    int createSidecarPathForImage(const __CFURL* image, const __CFURL*& out);

public:
    // Metadata extraction and keywords: KXExploreService_Metadata.cpp.

    /// Extraction flags.
    enum : int {
        kExtractFullRead = 0x10000,
        kExtractFillEmptyOnly = 0x2000,
        kExtractAnalysisUpdate = 0x4000,
    };

    /// Reads a file's metadata, which `metadata` receives with a reference for the caller (null when the file has
    /// none), and its photo data.
    int extractFileMetadata(const KXExploreKey& key, const __CFURL* file, int flags,
                            KXExploreMetadataProperties*& metadata, KXExplorePhotoData& data, __KXProgress* progress);
    /// Reads a file's metadata into the key's item and writes it.
    int extractFileMetadata(const KXExploreKey& key, const __CFURL* file, int flags, __KXProgress* progress);
    /// Brings the keywords of freshly read metadata to the form of the master keyword list. Always 0.
    int normalizeMetadata(KXExploreMetadataProperties* metadata);
    /// Each keyword with a final "|", in the spelling of the master keyword that it matches ignoring case.
    QList<QString> normalizeKeywordsToMKL(const QList<QString>& keywords);
    int addKeyword(const QString& keyword, bool notify);
    int removeKeyword(const QString& keyword, bool notify);
    /// Adds the photo's AI keywords to metadata about to be written to a file.
    int addAIKeywordsToMetadata(const KXExploreKey& key, __KXMetaData* metadata);

protected:
    /// Extraction for a photo given by key.
    int extractMetadataImpl(const KXExploreKey& key, int flags, __KXProgress* progress);
    /// Completes a photo's metadata when a read asks for it.
    int updateMetadata(KXExploreBaseItem* item, int flags);
    /// Adds the photo's AI keywords to its catalog metadata.
    int addAIKeywordsToPhoto(const KXExploreKey& key);

public:
private:
    // Members of the core: KXExploreService.cpp.

    // Members of the other topics follow, each under its topic's name.
};
