#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/ExploreService/Items/KXExploreServiceChange.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreDatabaseSession.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/Utilities/KXQtPath.h"

#include <QList>
#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

namespace leveldb {
class DB;
}

class IExploreDatabase;
class KXCloudConnectController;
class KXCloudConnectJobDB;
class KXExploreLevelDB;

/// A session over the sync store.
class KXCloudConnectDatabaseSession final : public IKXExploreDatabaseSession {
public:
    explicit KXCloudConnectDatabaseSession(IExploreDatabase* database);
    ~KXCloudConnectDatabaseSession() override;
    IExploreDatabase* databaseCopy() override;
    bool valid() override { return mDatabase != nullptr; }

private:
    IExploreDatabase* mDatabase;
};

/// The cloud side's own catalog: the cloud copies of folders, photos, albums and versions in the catalog's record
/// format, in the store "CloudConnect.db", and beside them the sync's JSON records (assets "ASSET_", preview data
/// "PREVIEW_", clients "CLIENT_"). The job database keeps its jobs ("JOB_") in the same store, and the controller its
/// journal of changes ("PENDING_").
///
/// Shared by the host's threads, the poller and the controller's jobs. Every store operation holds a reference on the
/// store and `mStoreLock` shared for its whole work; only `clear` and the migration's close and reopen
/// (`lockExclusive`) take it exclusively, so that no operation runs on a store that is being closed. The object cache
/// guards itself; `mRegisterMutex` keeps two threads from registering two copies of one item.
class KXCloudConnectModel final : public IKXExploreModel {
public:
    static constexpr const char* kStoreName = "CloudConnect.db";
    static constexpr const char* kContext = "CloudConnect";

    KXCloudConnectModel();
    ~KXCloudConnectModel() override;

    KXExploreObjectCache* cache() const override { return mCache.get(); }
    int registerItem(KXExploreBaseItem*& item, bool& registered, bool lock) override;
    int readCopy(const std::vector<KXExploreKey>& keys, int flags, std::vector<KXExploreBaseItem*>& items,
                 IKXExploreDatabaseSession* session) override;
    int readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item,
                 IKXExploreDatabaseSession* session) override;
    int searchAdvanced(KXExploreSearchNode* node, const KXExploreSortParams& sort, IKXExploreToolsForFilter* tools,
                       KXExploreResultView*& view, __KXProgress* progress, IKXExploreDatabaseSession* session) override;
    int getAllCatalogFolders(std::vector<KXExploreKey>& keys, __KXProgress* progress,
                             IKXExploreDatabaseSession* session) override;
    int getRootCatalogedFolders(std::vector<KXExploreKey>& keys, __KXProgress* progress,
                                IKXExploreDatabaseSession* session) override;

    /// Opens the store in `folder` and makes the job database over it, bound to `controller` (may be null). A store
    /// that the disk won't let an open write to (a read-only disk, files that this user may not write, a full disk) is
    /// read from a copy with the user's temporary files, which refuses every write with the system's reason
    /// (`readOnlyReason`) and goes at `close`; the store on the disk is left as it was.
    int open(const KXQtPath& folder, KXCloudConnectController* controller, bool syncWrite, bool& upgradeNeeded);
    int close();
    /// Closes the store and opens it again at its path, keeping the model: the migration moves the store's files in
    /// between, holding the store exclusively. `closeDatabase` without a store is 0.
    int closeDatabase();
    int reopen(bool& upgradeNeeded);
    /// Why the store can only be read (`kKXSystemErrAccessDenied` or `kKXSystemErrDiskFull`), or 0 where it can be
    /// written. Set by `open`, before the model is shared.
    int readOnlyReason() const { return mReadOnlyReason; }
    /// Every album of the store into the object cache; 1005 without tools.
    int loadAlbums(IKXExploreToolsForFilter* tools);
    int clear();
    int load(IKXExploreToolsForFilter* tools, __KXProgress* progress, int& count);
    bool empty();
    bool exists(const QString& guid);
    int getRootFolders(IKXExploreToolsForFilter* tools, std::vector<KXExploreKey>& keys);
    /// Stores items as synced; appends the change messages that the catalog should announce. Every item is written;
    /// the result is the first failure's code.
    int update(const QList<KXExploreBaseItem*>& items, const QString& context,
               std::vector<KXExploreServiceChange>& changes);
    int remove(const std::vector<KXExploreKey>& keys, std::vector<KXExploreServiceChange>& changes);
    bool isNewer(KXExploreBaseItem* item);
    /// Appends the catalog message that announces the item: an update of a stored item (hint 2 when a photo's record
    /// is newer than the stored copy), else an addition.
    void makeChange(KXExploreBaseItem* item, std::vector<KXExploreServiceChange>& changes);
    /// Holds every store operation off while the store is closed and opened again around a move of its files.
    void lockExclusive();
    void unlockExclusive();
    /// A readable dump of the store; 0 without one.
    int dump(const KXQtPath& path);
    KXCloudConnectDatabaseSession* createSession();

    int getPreviewData(const QString& guid, int kind, KXCloudConnectPreviewData& data);
    int storePreviewData(const QString& guid, int kind, const KXCloudConnectPreviewData& data);
    int deletePreviewData(const QString& guid, int kind);
    /// Deletes the records of the photo's stored files: its original preview, editable proxy and original.
    int removeFilePreviewData(const QString& guid);
    int deleteAllPreviewData(const QString& guid);

    // The account's clients, one record each under "CLIENT_" and the client's GUID.
    /// Appends every stored client; entries already in the list stay.
    int getClients(std::vector<_KXCloudConnectClientData>& clients);
    /// An empty record (no GUID) when the client isn't stored.
    int getClient(const QString& clientGuid, _KXCloudConnectClientData& client);
    int storeClient(const QString& clientGuid, const _KXCloudConnectClientData& client);
    /// The code of the first removal that failed; 0 without clients.
    int removeAllClients();
    /// The controller's stored jobs; null while the store is closed.
    KXCloudConnectJobDB* jobDB() const { return mJobDB.get(); }

    /// The copy of the item with the GUID that any model holds, or null; a failure other than a cancel is logged.
    static int readCopyByGuid(IKXExploreModel* model, const QString& guid, KXExploreBaseItem*& item);

    /// Asset records, one per GUID and asset type ("ASSET_<type>_<guid>"). 1005 when one asset has no GUID: then
    /// none is written.
    int storeAssets(const std::vector<KXCloudConnectAsset*>& assets);
    /// Null when there is none; 1005 for an empty GUID.
    int getAssetCopy(const QString& guid, int type, KXCloudConnectAsset*& asset);
    /// Appends every asset of the GUID, of any type, each with a reference for the caller.
    int getAssetsForGuid(const QString& guid, std::vector<KXCloudConnectAsset*>& assets);
    int deleteAsset(const QString& guid, int type);
    /// The assets that match every criterion that is set.
    /// Appends the assets that match, each with a reference for the caller.
    int searchAssets(const _KXCloudConnectAssetSearchParams& params, std::vector<KXCloudConnectAsset*>& assets);
    /// Forgets the stored record of a client of the account ("CLIENT_<guid>").
    int removeClient(const QString& clientGuid);

    static KXExploreKey makeGuidKey(const QString& guid, int itemType = 0);

private:
    /// A named record as the store keeps it: the indented text of its JSON.
    static QByteArray recordBytes(const QJsonObject& record);

    /// The store with one reference, and the store lock held shared, for one operation's work.
    class StoreHold {
    public:
        StoreHold(std::shared_mutex& lock, const KXSharedPtrCpp<IExploreDatabase>& store);
        IExploreDatabase* get() const { return mStore.get(); }
        IExploreDatabase* operator->() const { return mStore.get(); }
        IExploreDatabase& operator*() const { return *mStore; }
        explicit operator bool() const { return bool(mStore); }

    private:
        std::shared_lock<std::shared_mutex> mLock; // Taken after the reference, let go after it.
        KXSharedPtrCpp<IExploreDatabase> mStore;
    };
    StoreHold store() const;

    QString mAssetPrefix = "ASSET_";
    KXSharedPtrCpp<KXExploreObjectCache> mCache; // Made by the constructor, released by `close`.
    KXSharedPtrCpp<IExploreDatabase> mStore;     // Guarded by `mStoreLock`; null until `open`.
    mutable std::shared_mutex mStoreLock;
    int mVersion = 0;                           // The store's format version, as its `open` found it.
    KXSharedPtrCpp<KXCloudConnectJobDB> mJobDB; // Made when the store opens.
    std::mutex mRegisterMutex;
    std::atomic<bool> mLoaded = false;
    KXQtPath mPath;
    bool mSyncWrite = false;
    int mReadOnlyReason = 0;
    /// The copy that a store that can only be read is read from, made by `open` and deleted by `close`.
    std::unique_ptr<QTemporaryDir> mReadOnlyCopy;

    /// Opens a copy of the store at `mPath` that refuses every write with `reason`.
    int openReadOnlyCopy(int reason, bool& upgradeNeeded);

    /// The keys of the cloud folders flagged catalog, or catalog root, from the object cache.
    int findCatalogFolders(bool rootsOnly, std::vector<KXExploreKey>& keys);
    // The model's own JSON records (preview data, clients, assets), each the indented text of one object.
    int putRecord(const QString& key, const QJsonObject& record);
    int removeRecord(const QString& key);
    /// Appends the records whose keys begin with the prefix, in key order.
    int getRecords(const QString& prefix, std::vector<QJsonObject>& records);
    /// A named record; an empty object when there is none.
    int getRecord(const QString& key, QJsonObject& record);

    // Lets the tests put a store that fails on chosen records in place before `open`, and read the state above.
    friend struct KXCloudConnectModelTestAccess;
};
