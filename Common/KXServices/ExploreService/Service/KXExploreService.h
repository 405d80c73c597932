#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreItemEnums.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Service/KXExploreAnalytics.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceChange.h"
#include "Common/KXServices/ExploreService/Service/KXExploreStackOpParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreUpdateFlags.h"
#include "Common/Utilities/KXQtPathFilter.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QDateTime>
#include <QList>
#include <QRunnable>
#include <QString>

#include <functional>
#include <vector>

class IExploreItemAddable;
class KXExploreAlbum;
class KXExploreBaseItem;
class KXExploreCatalog;
class KXExploreDataSourceResults;
class KXExploreFolder;
class KXExploreMetadataModel;
class KXExploreMetadataProperties;
class KXExplorePhoto;
class KXExploreResultView;
class KXExploreSearchNode;
class KXExploreServiceSession;
class KXExploreSmartAlbum2;
class KXExploreSortParams;
class KXExploreVersion;
class KXPhotoLocation;
class KXQtPath;
struct KXExploreCatalogStatus;
struct _KXSize;
struct __CFURL;
struct __KXImage;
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

    /// What `recursivelyVisitFolders` calls for each folder; clearing `descend` skips the folder's children.
    using FolderVisitor = std::function<int(KXExploreFolder* folder, const KXExploreKey& root, bool& descend,
                                            KXExploreServiceSession* session, __KXProgress* progress)>;
    /// What `recursivelyVisitFolders` calls for each photo and version.
    using PhotoVisitor = std::function<int(KXExplorePhoto* photo, const KXExploreKey& root,
                                           KXExploreServiceSession* session, __KXProgress* progress)>;

    /// Makes the folder a cataloged root and watches it, then resumes cataloging.
    int addCatalog(const KXExploreKey& key, bool force);
    int removeCatalog(const KXExploreKey& key);
    /// Has the watchers scan a cataloged root now.
    int scanCatalog(const KXExploreKey& key);
    /// Scans every root cataloged folder now, in order, until one fails.
    int scanCatalogFoldersImmediate();
    /// Whether cataloged roots may be watched; read whenever a root is added.
    int enableCatalog(bool enable);
    int queueCatalogAudit(bool queueAnalysis);
    /// Queues the photo's analysis again.
    int catalogPhotoChanged(const KXExploreKey& key, int priority);
    /// Leaves `status` alone until the catalog has loaded and audited itself once.
    void getCatalogStatus(KXExploreCatalogStatus& status);
    /// 100 when nothing is scanning.
    int getWatchedFolderScanProgress(const KXQtPath& path);
    bool isCatalogPaused();
    bool isWatcherPaused(const KXQtPath& path);
    /// Changes a cataloged root's settings; a new preview policy and analysis reach every folder below it.
    int setCatalogSettings(const KXExploreKey& key, EKXExploreCatalogPreviewPolicy policy, int scanFrequency,
                           int analysis);
    /// The settings of the topmost cataloged root at or above the key: policy 0, frequency 3 and analysis 0 when none.
    int getCatalogSettings(const KXExploreKey& key, bool lockItems, EKXExploreCatalogPreviewPolicy& policy,
                           int& scanFrequency, int& analysis);
    /// Visits the folder tree below `root` breadth first, each folder and photo once.
    int recursivelyVisitFolders(const KXExploreKey& root, const FolderVisitor& folderVisitor,
                                const PhotoVisitor& photoVisitor, KXExploreServiceSession* session,
                                __KXProgress* progress);
    /// Folder visitors that count one more or one less catalog or watch request on every folder below the root.
    int updateCatalogFlag(KXExploreFolder* folder, const KXExploreKey& root, bool add, bool& descend,
                          KXExploreServiceSession* session, __KXProgress* progress);
    int updateWatchFlag(KXExploreFolder* folder, const KXExploreKey& root, bool add, bool& descend,
                        KXExploreServiceSession* session, __KXProgress* progress);
    /// A folder visitor that gives every folder below the root the policy, stopping at cataloged roots.
    int updateCatalogPreviewPolicy(KXExploreFolder* folder, const KXExploreKey& root,
                                   EKXExploreCatalogPreviewPolicy policy, bool& descend,
                                   KXExploreServiceSession* session, __KXProgress* progress);
    /// Suspends the whole service and closes the database; one pause at a time, from one thread, until `resume`.
    int pause();
    int resume();
    /// Nested pauses of cataloging.
    int pauseCatalog();
    int resumeCatalog(bool force);
    int pauseCataloger();
    int resumeCataloger();
    int pauseWatchers();
    int resumeWatchers(bool rescan);
    void pauseWatchingPath(const KXQtPath& path, bool wait);
    void resumeWatchingPath(const KXQtPath& path);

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
    //
    // Every read hands out the item with one reference for the caller (normally the object cache's shared instance;
    // a private one with `kExploreReadNoCache`), and finding nothing is a success with a null item. `flags` are
    // `KXExploreReadFlags`. Each read holds the service lock shared for its whole run, and doesn't take it again when
    // the calling thread already holds it. A null session means the model's shared connection.

    int readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item,
                 KXExploreServiceSession* session = nullptr);
    /// Null, with success, for an item that is neither a photo nor a version.
    int readPhotoCopy(const KXExploreKey& key, KXExplorePhoto*& photo, KXExploreServiceSession* session = nullptr);
    /// These fail with `kKXErrWrongItemType` when the item is of another class.
    int readFolderCopy(const KXExploreKey& key, KXExploreFolder*& folder, KXExploreServiceSession* session = nullptr);
    int readAlbumCopy(const KXExploreKey& key, int flags, KXExploreAlbum*& album,
                      KXExploreServiceSession* session = nullptr);
    int readSmartAlbumCopy(const KXExploreKey& key, int flags, KXExploreSmartAlbum2*& album,
                           KXExploreServiceSession* session = nullptr);
    int readVersionCopy(const KXExploreKey& key, KXExploreVersion*& version,
                        KXExploreServiceSession* session = nullptr);
    /// With `indexOnly`, a guid that the model's index doesn't know isn't searched for among the records.
    int readCopy(const QString& guid, int flags, KXExploreBaseItem*& item, KXExploreServiceSession* session = nullptr,
                 bool indexOnly = false);
    /// `allowCloud` lets the model ask cloud sync for a photo that the catalog lacks.
    int readPhotoCopy(const QString& guid, bool allowCloud, KXExplorePhoto*& photo);
    int readFolderCopy(const QString& guid, int flags, KXExploreFolder*& folder);
    int readAlbumCopy(const QString& guid, int flags, KXExploreAlbum*& album);
    int readSmartAlbumCopy(const QString& guid, int flags, KXExploreSmartAlbum2*& album);
    int readVersionCopy(const QString& guid, KXExploreVersion*& version);
    /// Appends the items that exist, in key order. The first failure stops the reads; what was read stays in `items`
    /// and belongs to the caller.
    int readCopy(const std::vector<KXExploreKey>& keys, int flags, QList<KXExploreBaseItem*>& items,
                 KXExploreServiceSession* session = nullptr);

    int exists(const KXExploreKey& key, bool& exists);
    /// `kExploreItemTypeUnknown` accepts an item of any type.
    int exists(const QString& guid, ExploreItemType type, bool& exists);
    int typeFromKey(const KXExploreKey& key, ExploreItemType& type, KXExploreServiceSession* session = nullptr);
    /// Whether the local catalog holds the item; a cloud key is looked for by its guid.
    int isLocal(const KXExploreKey& key, bool& local);
    int isLocal(const QString& guid, bool& local);
    /// These type tests answer false for an absent item and for any failure.
    bool isAlbum(const KXExploreKey& key);
    bool isFolder(const KXExploreKey& key);
    bool isVersion(const KXExploreKey& key);
    bool isSmartAlbum(const KXExploreKey& key);
    bool isSmartAlbum(const QString& guid);
    /// Photos and versions.
    bool isPhotoAnalog(const KXExploreKey& key);
    bool isPhotoAnalog(const KXExploreBaseItem* item);
    static bool isPhotoAnalog(int type);
    bool isVideoAnalog(const KXExploreKey& key);
    bool isVideoAnalog(const KXExploreBaseItem* item);
    static bool isVideoAnalog(int type);
    /// The item's face for albums and stacks, borrowed; null for items other than photos, versions and videos.
    IExploreItemAddable* getAddable(KXExploreBaseItem* item);
    /// Completes missing metadata from the photo's file first.
    int getPhotoDimensions(const KXExploreKey& key, _KXSize& size);
    /// Asks the host's preview bridge; `kKXErrNotReady` while none is attached.
    int getPreview(const KXExploreKey& key, bool flag, __KXImage*& image);
    /// The caller owns what `data` receives; null for an item without metadata.
    int createLensCorrectionData(const KXExploreKey& key, void*& data);
    int getDatabaseGuid(QString& guid);
    /// The smart albums of the catalog, with a reference for the caller.
    KXExploreSmartAlbum2* getSmartAlbumByGuidCopy(const QString& guid);
    KXExploreSmartAlbum2* getSmartAlbumByNameCopy(const QString& name);
    int getSmartAlbumsCopy(QList<KXExploreSmartAlbum2*>& albums);

    // Key, path and guid lookups: KXExploreService_Lookups.cpp.
    //
    // Paths go into the model in their portable form and come out full. The walks up the tree hold the service lock
    // only for each single read, so the tree may change between two steps.

    /// An empty key when no item has the guid.
    int keyForGuid(const QString& guid, KXExploreKey& key);
    /// The key that the item of the path has or would have; nothing is read.
    int keyFromPath(const KXQtPath& path, KXExploreKey& key);
    int pathFromKey(const KXExploreKey& key, KXQtPath& path);
    int pathFromKey(const KXExploreKey& key, KXQtPath& path, ExploreItemType& type, KXExploreServiceSession* session);
    /// The caller releases the URL; null for an absent item.
    int pathFromKey(const KXExploreKey& key, CFURLRef& url, KXExploreServiceSession* session);
    int guidForKey(const KXExploreKey& key, QString& guid);
    int guidForKey(const KXExploreKey& key, int flags, QString& guid);
    int guidFromPath(const KXQtPath& path, QString& guid);
    /// One guid for each key that didn't fail, empty for an absent item; returns the last failure.
    int guidsForKeys(const std::vector<KXExploreKey>& keys, QList<QString>& guids);
    int getParentKey(const KXExploreKey& key, int flags, KXExploreKey& parent);
    /// True when `key` is `ancestor` or lies below it.
    bool keyHasAncestor(const KXExploreKey& key, const KXExploreKey& ancestor);
    /// Prefix tests: nothing is read and no lock is taken.
    static bool isKeyAlbumType(const KXExploreKey& key);
    static bool isKeyFolderType(const KXExploreKey& key);
    static bool isKeyPhotoType(const KXExploreKey& key);
    static bool isKeyStackType(const KXExploreKey& key);
    static bool isKeyVersionType(const KXExploreKey& key);
    static bool isKeyVideoType(const KXExploreKey& key);
    /// Whether the folder or one above it is a catalog root, or a watched root.
    bool isFolderCataloged(const KXExploreKey& key);
    bool isFolderWatched(const KXExploreKey& key);
    /// Whether the folder at the path is itself a catalog root.
    bool isToplevelCatalogedFolder(const KXQtPath& path);
    /// The full path of the photo's file; a version gives its original's.
    int makePhotoPath(const KXExploreKey& key, int flags, KXQtPath& path);
    int makePhotoPath(KXExploreBaseItem* item, int flags, KXQtPath& path);

    // Item builders: KXExploreService_Builders.cpp.
    //
    // The make operations give the item of a path (of a guid for versions), made in the model when there is none;
    // `created` tells which. The discover operations also fill a new item from its file, link it under its folder,
    // write both and announce them.

    /// `flag` has no effect.
    int makeFolder(const KXQtPath& path, KXExploreBaseItem*& item, bool& created, bool flag);
    int makePhoto(const KXQtPath& path, KXExploreBaseItem*& item, bool& created);
    int makeVideo(const KXQtPath& path, KXExploreBaseItem*& item, bool& created);
    int makeVersion(const QString& guid, KXExploreVersion*& version, bool& created);
    int discoverFolder(const KXQtPath& path, KXExploreBaseItem*& item, bool& created);
    int discoverPhoto(const KXQtPath& path, KXExploreBaseItem*& item, bool& created);
    int discoverVideo(const KXQtPath& path, KXExploreBaseItem*& item, bool& created);
    /// Also extracts the metadata of a photo that has none yet.
    int discoverPhotoAndMetadata(const KXQtPath& path, KXExploreBaseItem*& item, bool& created);

    // Queries and views: KXExploreService_Queries.cpp.

    /// Searches a copy of `node`, adds cloud sync's matches when the node asks for them, and sorts. The caller owns the
    /// view. `progress` and `session` may be null.
    int searchAdvancedSync(KXExploreSearchNode* node, const KXExploreSortParams& sort, KXExploreResultView*& view,
                           __KXProgress* progress, KXExploreServiceSession* session = nullptr);
    /// A view over the keys, in their order, in which each RAW file and its JPEG twin form one group.
    int buildRawJpgGroupedView(const std::vector<KXExploreKey>& keys, bool option, KXExploreResultView*& view,
                               KXExploreServiceSession* session = nullptr);
    /// Caller-owned albums: the catalog's own, then cloud sync's.
    int getAllAlbums(std::vector<KXExploreAlbum*>& albums, KXExploreServiceSession* session = nullptr);
    int getCatalogedFolders(std::vector<KXExploreKey>& keys, __KXProgress* progress,
                            KXExploreServiceSession* session = nullptr);

    // Photo stacks: KXExploreService_Stacks.cpp.

    /// Puts the item into the record's stack at its index (-1 for the end).
    int addToStack(const KXExploreKey& item, t_KXExploreStackOpParams& params);
    /// Takes the item out of its stack, and fills the record with what `addToStack` needs to put it back.
    int removeFromStack(const KXExploreKey& item, t_KXExploreStackOpParams& params);
    /// `stack` is left alone when the item is in no stack.
    int stackForItem(const KXExploreKey& item, KXExploreKey& stack);
    int isStacked(const KXExploreKey& item, bool& stacked);
    int getTopPhotoInStack(const KXExploreKey& stack, KXExploreKey& top);

    // Photo and version guids: KXExploreService_Guids.cpp.

    /// Gives the photo (the version) with the current guid the new one, moves the guid index and announces it.
    int setPhotoGUID(const QString& currentGuid, const QString& newGuid);
    int setVersionGUID(const QString& currentGuid, const QString& newGuid);

    // Folder tree listings and child order: KXExploreService_FolderTree.cpp.

    int getChildren(const KXExploreKey& key, std::vector<KXExploreKey>& children,
                    KXExploreServiceSession* session = nullptr);
    int getRootCatalogedFolders(std::vector<KXExploreKey>& keys, __KXProgress* progress,
                                KXExploreServiceSession* session = nullptr);
    /// The item, then breadth first each folder below it, each followed by its other children. Caller-owned; `items`
    /// must be empty.
    int getExploreItemAndDescendants(KXPhotoLocation* location, QList<KXExploreBaseItem*>& items);
    /// Gives the item's children the order of their names, and writes the item.
    int makeDefaultOrderMap(KXExploreBaseItem* item);
    int makeAnalytics(KXExploreAnalytics& counts);
    /// Appends the guids of the online data sources' root folders, cataloging those that the catalog lacks.
    int getOnlineSources(std::vector<QString>& guids);

    // Item updates: KXExploreService_Updates.cpp.

    /// Writes an item through the model, keeps its folder, album and version links in step and announces the change on
    /// the bus once the item's lock is released. `flags` are `KXExploreUpdateFlags`; `reason` travels in the messages.
    /// A removed item is skipped. Any thread may call these.
    int update(KXExploreBaseItem* item, int flags, const QString& reason);
    /// A null session writes through the model's own connection.
    int update(KXExploreBaseItem* item, int flags, KXExploreServiceSession* session, const QString& reason);
    /// Writes the items in order, then announces all of their changes together; the first failure stops the list and
    /// nothing is announced.
    int update(const std::vector<KXExploreBaseItem*>& items, int flags, KXExploreClient client,
               KXExploreServiceSession* session, const QString& reason);
    /// Makes the item a child of its parent folder, and writes the folder.
    int reparent(KXExploreBaseItem* item);

protected:
    /// As the public single write, but the messages go into `changes`, and all of `changes` is sent at the end.
    int update(KXExploreBaseItem* item, int flags, KXExploreServiceSession* session,
               std::vector<_KXExploreServiceChange>& changes, const QString& reason);
    /// The write itself. The caller holds the item's lock and sends `changes`. Sets `writeSidecar` when the item's XMP
    /// sidecar must be written, and never clears it.
    int updateNoLock(KXExploreBaseItem* item, int flags, KXExploreServiceSession* session, const QString& reason,
                     bool& writeSidecar, std::vector<_KXExploreServiceChange>& changes);
    int updateFolderChildren(KXExploreBaseItem* item, bool add, const QString& reason);
    int updatePhotoChildren(KXExploreVersion* version, bool add, const QString& reason);
    /// Makes a new item a member of every album whose guid it carries.
    int restoreAlbumMembership(KXExploreBaseItem* item, IExploreItemAddable* addable,
                               std::vector<_KXExploreServiceChange>& changes);

public:
    // Moves and renames: KXExploreService_Moves.cpp.

    /// Follows a file or folder that moved or was renamed on disk: the item keeps its guid and takes the key of its new
    /// path, and every folder, album and version that named the old key is rewritten. A path that the catalog doesn't
    /// know is no failure.
    int updatePath(const KXQtPath& oldPath, const KXQtPath& newPath, const QString& reason);

protected:
    int updatePathForItem(KXExploreBaseItem* item, KXExploreFolder* newParent, KXQtPath& newPath,
                          std::vector<_KXExploreServiceChange>& changes, const QString& reason);
    int updateParents(const KXQtPath& oldPath, const QString& guid, const KXQtPath& newPath,
                      std::vector<_KXExploreServiceChange>& changes, const QString& reason);

public:
    // Item removal: KXExploreService_Removal.cpp.

    /// Takes the item and everything that depends on it out of the catalog and announces each removed item. `flag` is
    /// handed to the walk that collects them and to cloud sync.
    int remove(const KXExploreKey& key, const QString& reason, bool flag, KXExploreServiceSession* session = nullptr);

protected:
    int removeImpl(const KXExploreKey& key, const QString& reason, bool flag, KXExploreServiceSession* session);
    int removePhotoVersions(KXExploreBaseItem* photo, const QString& reason);

public:
    // Album and smart-album membership: KXExploreService_Albums.cpp.

protected:
    /// Queues every photo and version below the folder for leaving the smart albums that no longer hold it.
    int removeChildPhotoSmartAlbumMemberships(const KXExploreKey& folder,
                                              std::vector<_KXExploreServiceChange>& changes);
    int removePhotoFromSmartAlbums(KXExplorePhoto* photo, std::vector<_KXExploreServiceChange>& changes);
    /// Drains the queue of the two above; the management thread calls it on each pass.
    void processRemovePhotosFromSmartAlbums();
    int processSmartAlbumSave(KXExploreSmartAlbum2* album, __KXProgress* progress);
    int updateMembershipOnSmartAlbumSave(KXExplorePhoto* photo, KXExploreSmartAlbum2* album,
                                         std::vector<_KXExploreServiceChange>& changes);
    int updateMembershipOnPhotoSave(KXExplorePhoto* photo, bool noAdditions,
                                    std::vector<_KXExploreServiceChange>& changes);
    /// Copies the smart-album files that `to` lacks. Always 0.
    static int copySmartAlbums(const KXQtPath& from, const KXQtPath& to);

public:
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

    // Sidecars.

    /// `updateFromXmpSidecar`, which also tells whether the file gave anything.
    int readXmpSidecar(const KXExploreKey& key, const __CFURL* sidecar, bool alwaysUpdate, bool& changed, bool& read);

protected:
    // Queries and views.

    /// Caller-owned photos and versions of the cataloged folders, appended to `photos`.
    int getCatalogedPhotos(QList<KXExplorePhoto*>& photos, __KXProgress* progress);
    // Item updates.

    /// Marks the photos of the parameter "BadFilePaths" corrupt. Always 0.
    int applyBadFileParams();
};
