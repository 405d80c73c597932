#pragma once

#include "Common/KXServices/ExploreService/Database/KXExploreKnownKeys.h"
#include "Common/KXServices/ExploreService/Items/KXExploreServiceChange.h"
#include "Common/KXServices/ExploreService/Search/IExploreDatabase.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"

#include <atomic>
#include <future>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>
#include <vector>

class IKXCloudConnect;
class KXExploreAlbum;
class KXExploreFolder;
class KXExploreKeyFactory;
class KXExploreMetadataModel;
class KXExploreParams;
class KXExplorePhoto;
class KXExploreVersion;

/// The catalog's data: it reads, makes, writes and removes items, and sees to it that each has one live object.
///
/// A read asks the object cache, then the database, and last cloud sync; finding nothing is a success with a null item.
/// Items that come back carry a reference for the caller. A null session means the model's own database.
///
/// Any thread may call the model between `start` and `shutdown`, which nothing may overlap. Reads and `makeItem` lock
/// no item that others can reach, so they may be called with items locked; docs/catalog-items.md gives the order of
/// locks.
class KXExploreModel : public IKXExploreModel {
public:
    /// The values of the parameters `kDatastore` and `kDatastoreType`.
    static constexpr int kDatastoreLegacy = 1;
    static constexpr int kDatastoreLevelDB = 2;
    static constexpr int kDatastoreTypeFolder = 4;

    /// `tools` may be null.
    explicit KXExploreModel(IKXExploreToolsForFilter* tools);
    ~KXExploreModel() override;

    /// Opens the catalog that the process-wide parameters name, or the one in `location`.
    int start(bool& upgradeRequired);
    int start(const KXQtPath& location, bool& upgradeRequired);
    /// Saves the metadata model and closes the database. Goes on after a failure, and returns the last: the close's
    /// failure over the save's.
    int shutdown();
    /// Call it before anything is read or loaded.
    int upgrade(KXExploreService* service, IKXExploreToolsForUpgrade* tools, CFStringRef version,
                std::vector<KXExploreKey>& changedKeys, __KXProgress* progress);
    /// Closes and reopens the database. Meanwhile only what is cached can be read.
    int pauseDB();
    int resumeDB();
    /// Empties the object cache, so that every loader has work again.
    int clear();

    /// Makes the store, not yet open, that the parameters ask for. The caller releases it.
    static int createDatabaseImpl(const KXExploreParams& params, IExploreDatabase*& database, KXQtPath& location);
    static int createDatabaseImpl(IExploreDatabase*& database, KXQtPath& location);
    static bool isDatabaseValid(const KXQtPath& path);
    /// Why the store in `path` can't be opened there, as `KXExploreLevelDB::check` says; 0 where it can.
    static int checkDatabase(const KXQtPath& path);
    /// Whether the open store refuses every write (`KXExploreLevelDB::setReadOnly`). Set it before the model is shared.
    void setReadOnly(bool on);

    /// The caller releases what these two give.
    int makeConnection(IExploreDatabase*& database);
    KXExploreKeyFactory* createKeyFactory();
    KXExploreObjectCache* cache() const override { return mCache.get(); }
    KXExploreMetadataModel* metadataModel() const { return mMetadataModel.get(); }
    /// The store itself, for the records that the catalog keeps beside its items; null while none is open.
    IExploreDatabase* store() const { return mDatabase.get(); }
    /// Saves the metadata model if it has changed.
    void saveMetadataModel();
    int currentVersion() const;
    int getDatabaseGuid(QString& guid);
    int dumpDatabase(const KXQtPath& path);
    bool newDatabase() const { return mNewDatabase; }
    bool wasDatabaseRestored() const { return mDatabaseRestored; }
    void setWasDatabaseRestored() { mDatabaseRestored = true; }
    void setCloudConnect(IKXCloudConnect* cloud);
    void setLogLevel(int level) { mLogLevel = level; }

    // Reads; `flags` are `KXExploreReadFlags`.
    int readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item,
                 IKXExploreDatabaseSession* session) override;
    int readCopy(const std::vector<KXExploreKey>& keys, int flags, std::vector<KXExploreBaseItem*>& items,
                 IKXExploreDatabaseSession* session) override;
    /// Reads the local items of the keys that the cache lacks on several threads, and caches them as a read of each
    /// would.
    void prefetch(const std::vector<const KXExploreKey*>& keys, IKXExploreDatabaseSession* session) override;
    bool unreadKeys(const std::vector<const KXExploreKey*>& keys, std::vector<const KXExploreKey*>& unread,
                    IKXExploreDatabaseSession* session) override;
    void readAside(const std::vector<const KXExploreKey*>& keys, IKXExploreDatabaseSession* session,
                   const std::function<void(size_t, KXExploreBaseItem*)>& visit) override;
    void takeInRead(const std::vector<const KXExploreKey*>& keys,
                    const std::vector<KXExploreBaseItem*>& items) override;
    /// Finds only the local items whose guids the cache knows; `exists` brings one in.
    int readCopy(const QString& guid, int flags, KXExploreBaseItem*& item, IKXExploreDatabaseSession* session,
                 bool unused = false);
    /// These fail with `kKXErrWrongItemClass` when the guid is that of a cached item of another class.
    int readAlbumCopy(const QString& guid, int flags, KXExploreAlbum*& album, IKXExploreDatabaseSession* session);
    int readFolderCopy(const QString& guid, int flags, KXExploreFolder*& folder, IKXExploreDatabaseSession* session);
    int readPhotoCopy(const QString& guid, bool askCloud, KXExplorePhoto*& photo, IKXExploreDatabaseSession* session);
    int readVersionCopy(const QString& guid, KXExploreVersion*& version, IKXExploreDatabaseSession* session);
    int registerItem(KXExploreBaseItem*& item, bool& registered, bool lock) override;

    int exists(const KXExploreKey& key, bool& exists);
    /// Any type of item counts.
    int exists(const QString& guid, ExploreItemType type, bool& exists);
    int isLocal(const QString& guid, bool& local);
    /// The key that an item of this path has or would have.
    int keyFromPath(const KXQtPath& path, KXExploreKey& key);
    int pathFromKey(const KXExploreKey& key, KXQtPath& path, ExploreItemType& type, IKXExploreDatabaseSession* session);
    int typeFromKey(const KXExploreKey& key, ExploreItemType& type, IKXExploreDatabaseSession* session);
    /// Takes the item's lock.
    int getChildren(const KXExploreKey& key, std::vector<KXExploreKey>& children, IKXExploreDatabaseSession* session);

    /// These give the item of the path, or of the guid. A new one is cached at once, and stored by its first `update`.
    int makeItem(const KXQtPath& path, ExploreItemType type, KXExploreBaseItem*& item, bool& created,
                 bool setPathFlag = false);
    int makeItem(const KXQtPath& path, const QString& guid, ExploreItemType type, KXExploreBaseItem*& item,
                 bool& created, bool unused = false);
    /// Under the item's lock: gives it the key that it should have and, if it changed, writes it and appends what there
    /// is to announce. After a failure it is still changed. The caller clears the item's last key afterwards.
    int update(KXExploreBaseItem* item, std::vector<KXExploreServiceChangeHint>& hints,
               std::vector<KXExploreServiceChange>& changes, IKXExploreDatabaseSession* session);
    /// While one is open on a thread, `update` of a recorded folder on that thread keys, caches, hints and announces as
    /// ever, but the folder's record is stored when the scope ends, once, in the state the folder has then: a folder
    /// that gains many children in a row is stored once and not once for each child, whose record grows with each. A
    /// folder that the cache no longer holds by then, or that was removed, is not stored; one whose record can't be
    /// stored stays changed. A scope opened inside another of the same model joins it. Open and end it on one thread,
    /// with no item locked.
    class FolderWriteScope {
    public:
        explicit FolderWriteScope(KXExploreModel* model);
        ~FolderWriteScope();
        Q_DISABLE_COPY_MOVE(FolderWriteScope)
        /// Ends the scope at once: stores its folders (a joined scope hands them on and returns 0) and returns the
        /// first failure of those stores, so that a record the store refused is reported as a write's failure is.
        int finish();

    private:
        friend class KXExploreModel;
        /// The scope that the folders written on this thread join, if any.
        static FolderWriteScope*& current();

        const KXSharedPtrCpp<KXExploreModel> mModel;
        FolderWriteScope* const mOuter;
        std::vector<KXSharedPtrCpp<KXExploreBaseItem>> mFolders;
        std::unordered_set<const KXExploreBaseItem*> mHeld;
        bool mFinished = false;
    };

    /// Writes all of the items or none, with nothing to announce. Locks them one at a time.
    int update(const QList<KXExploreBaseItem*>& items, IKXExploreDatabaseSession* session);
    int remove(KXExploreBaseItem* item, IKXExploreDatabaseSession* session);
    /// Gives the photo's versions and albums its new guid; the photo itself is the caller's to write. Versions come
    /// before photos in the order of locks, so don't hold the photo's.
    int setPhotoGUID(const QString& oldGuid, const QString& newGuid, KXExplorePhoto* photo,
                     std::vector<KXExploreServiceChange>& changes, IKXExploreDatabaseSession* session);

    /// These bring every item of a kind into the cache. All but `loadAlbums` do so once, and later count 0.
    int loadAlbums(IKXExploreToolsForFilter* tools, __KXProgress* progress, int& count);
    /// Also repairs duplicate folders and missing root marks.
    int loadFolders(__KXProgress* progress, int& count);
    /// Photos and versions.
    int loadPhotos(__KXProgress* progress, int& count);
    int loadVideos(__KXProgress* progress, int& count);
    int loadSmartAlbums(__KXProgress* progress, int& count);
    int loadCatalogFolders(__KXProgress* progress);
    bool loaded() const { return mPhotosLoaded && mFoldersLoaded; }
    bool albumsLoaded() const { return mAlbumsLoaded; }
    int getAllCatalogFolders(std::vector<KXExploreKey>& keys, __KXProgress* progress,
                             IKXExploreDatabaseSession* session) override;
    int getRootCatalogedFolders(std::vector<KXExploreKey>& keys, __KXProgress* progress,
                                IKXExploreDatabaseSession* session) override;

    int searchAdvanced(KXExploreSearchNode* node, const KXExploreSortParams& sort, IKXExploreToolsForFilter* tools,
                       KXExploreResultView*& view, __KXProgress* progress, IKXExploreDatabaseSession* session) override;
    /// Whether every photo directly below the searched parents has its metadata.
    bool requiredMetadataPresent(KXExploreSearchNode* node, IKXExploreDatabaseSession* session);
    bool requiredMetadataPresent(const KXExploreSearchParams& params, IKXExploreDatabaseSession* session);
    /// The photos directly below `parent` that have no metadata record.
    int countMissingMetadataByParent(const KXExploreKey& parent, int& count);

protected:
    /// Empties the object cache as `clear` does, but leaves the loaded marks alone.
    void clearCache(bool flag);
    /// The cached keys, one to a line, for debugging.
    QString showCacheList() const;
    /// False when the cache holds another object for the item's key.
    bool uniqueObject(KXExploreBaseItem* item);
    /// Whether the item lies below one of the parameter `kIgnoreMetadataPaths`.
    bool ignoreMetadata(KXExploreBaseItem* item);
    // The caller of these two holds `mMutex`. The item comes with a reference for the caller; the guid's type and the
    // flag take no part.
    int readCopyNoLock(const KXExploreKey& key, bool noCache, KXExploreBaseItem*& item,
                       IKXExploreDatabaseSession* session);
    int readCopyNoLock(const QString& guid, ExploreItemType type, bool noCache, KXExploreBaseItem*& item,
                       IKXExploreDatabaseSession* session, bool flag);

private:
    using ItemPtr = KXSharedPtrCpp<KXExploreBaseItem>;
    using FolderPtr = KXSharedPtrCpp<KXExploreFolder>;

    int start(const KXExploreParams& params, bool& upgradeRequired);
    KXSharedPtrCpp<IExploreDatabase> databaseFor(IKXExploreDatabaseSession* session) const;
    KXSharedPtrCpp<IKXCloudConnect> enabledCloud() const;
    bool isKnownKey(const KXExploreKey& key) const;
    void addKnownKey(const KXExploreKey& key);
    void removeKnownKey(const KXExploreKey& key);

    int readLocal(const KXExploreKey& key, bool noCache, ItemPtr& item, IKXExploreDatabaseSession* session);
    // The caller of this one holds `mMutex`.
    ItemPtr cacheRecordNoLock(const ItemPtr& item);
    int searchGuid(IExploreDatabase& database, const QString& guid, ExploreItemType type, ItemPtr& item);
    /// `isClass` tells whether an item is of the class asked for: a version is a photo, for one.
    int readOfType(const QString& guid, ExploreItemType type, bool isLoaded, bool (*isClass)(KXExploreBaseItem*),
                   ItemPtr& item, IKXExploreDatabaseSession* session);
    /// A copy of the item of a type with a guid, under `mMutex`: from the catalog, else from `askCloud(item)`, which
    /// sets what the cloud has and returns a status.
    template <class Item, class AskCloud>
    int readCopyOfType(const QString& guid, ExploreItemType type, bool isLoaded, Item*& copy,
                       IKXExploreDatabaseSession* session, const AskCloud& askCloud);

    void extractMetadata(KXExploreBaseItem* item, std::vector<KXExploreServiceChange>& changes);
    /// Whether an open scope of this thread takes the record of the item that `update` is about to store.
    bool deferFolderRecord(KXExploreBaseItem* item, IKXExploreDatabaseSession* session);
    /// Stores a folder's record when its scope ends. Takes the folder's lock.
    int storeDeferredFolder(KXExploreBaseItem* item);

    int loadItems(std::initializer_list<ExploreItemType> types, IKXExploreToolsForFilter* tools, __KXProgress* progress,
                  int& count);
    int loadOnce(std::initializer_list<ExploreItemType> types, std::atomic<bool>& isLoaded, __KXProgress* progress,
                 int& count);
    int findCatalogFolders(bool rootsOnly, std::vector<KXExploreKey>& keys, __KXProgress* progress);
    void folderConsistencyCheck(__KXProgress* progress);
    void resolveDups(const std::vector<FolderPtr>& folders);
    void checkCatalogFolderParents(const FolderPtr& folder);
    int saveRepairedFolder(KXExploreFolder* folder);

    // Set by `start` and dropped by `shutdown`.
    KXSharedPtrCpp<IExploreDatabase> mDatabase;
    KXSharedPtrCpp<KXExploreObjectCache> mCache;
    KXSharedPtrCpp<KXExploreMetadataModel> mMetadataModel;
    KXSharedPtrCpp<KXExploreKeyFactory> mKeyFactory;
    KXSharedPtrCpp<IKXExploreToolsForFilter> mTools;
    /// The release of the items of a cache that `shutdown` stopped, which goes on beside what follows the shutdown
    /// (the backup of the closed store) and is waited for when the model goes or shuts down again.
    std::future<void> mCacheRelease;

    /// The model's mutex: held from a miss in the cache until the item is in it.
    std::mutex mMutex;
    /// Taken inside `mMutex`, only by `loadCatalogFolders`.
    std::mutex mLoadMutex;
    mutable std::shared_mutex mKnownKeysMutex;
    KXExploreKnownKeys mKnownKeys;          // Guarded by `mKnownKeysMutex`.
    KXSharedPtrCpp<IKXCloudConnect> mCloud; // Set by `setCloudConnect`, which its callers keep apart from its uses.

    std::atomic<bool> mAlbumsLoaded = false;
    std::atomic<bool> mFoldersLoaded = false;
    std::atomic<bool> mPhotosLoaded = false;
    std::atomic<bool> mVideosLoaded = false;
    std::atomic<bool> mSmartAlbumsLoaded = false;
    std::atomic<bool> mCatalogFoldersLoaded = false;
    std::atomic<bool> mNewDatabase = false;
    std::atomic<bool> mDatabaseRestored = false;
    std::atomic<int> mLogLevel = 0;
    int mDatabaseVersion = 0; ///< The schema version that the store had when `start` opened it.
};
