#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreItemEnums.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/KXExploreServiceChange.h"
#include "Common/KXServices/ExploreService/Service/KXExploreAnalytics.h"
#include "Common/KXServices/ExploreService/Service/KXExploreStackOpParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreUpdateFlags.h"
#include "Common/KXServices/NDService/KXMessageBus.h"
#include "Common/Utilities/KXQtPathFilter.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFBase.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QRunnable>
#include <QString>
#include <QTemporaryDir>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <vector>

class IExploreDatabase;
class IExploreItemAddable;
class IExplorePreviewBridge;
class IKXCloudConnect;
class IKXExploreDataSourceOnlineListener;
class IKXExploreOperations;
class IKXExploreToolsForFilter;
class IKXExploreToolsForFilterFactory;
class IKXExploreToolsForUpgrade;
class IKXUserDataMigrationTools;
class KXConfig;
class KXExploreAlbum;
class KXExploreBaseItem;
class KXExploreCatalog;
struct KXExploreCatalogStatus;
class IKXExploreWatcher;
class KXExploreCatalogWatcherController;
class KXExploreDataSourceController;
class KXExploreDBCopyAhead;
class KXExploreWatcherController;
class KXExploreDataSourceOnlineStateListener;
class KXExploreDataSourceResults;
class KXExploreFolder;
class KXExploreMetadataModel;
class KXExploreMetadataProperties;
class KXExploreModel;
class KXExploreParams;
class KXExplorePhoto;
class KXExplorePhotoUpdateThread;
class KXExploreResultView;
class KXExploreSearchNode;
class KXExploreServiceDbValidatorBridge;
class KXExploreServiceSession;
class KXExploreSmartAlbum2;
class KXExploreSmartAlbumModel;
class KXExploreSortParams;
class KXExploreStack;
class KXExploreStartup;
class KXExploreVersion;
class KXPhotoLocation;
class KXQtPath;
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
/// It is reference counted: `initialize` makes the singleton, `shutdown` stops it and gives up the singleton's
/// reference, and the object goes with its last `Release`. Its own thread is the management thread.
///
/// Locks, in the order in which they may be taken: the service lock (shared by every item operation for its whole
/// run, exclusive only in `configure`, `open` and `shutdown`; see `SharedLock`), then item locks
/// (`KXExploreItemLocker`), then the catalog model's mutex. Change messages are sent after the item locks are
/// released; sending takes the bus lock shared, then the bus's own locks.
///
/// The class is large, so its sources are split by topic: each block below names the file that defines it.
class KXExploreService : public QThread, public CBaseCore {
public:
    using Bus = KXMessageBus<KXExploreServiceChange>;
    using Listener = Bus::Listener;
    using StringComparer = std::function<int(const QString&, const QString&, Qt::CaseSensitivity)>;

    // Service core, start-up and shutdown, sessions and log levels: KXExploreService.cpp.

    /// The format version of the catalog database that this library writes.
    static constexpr int kDatabaseVersion = 10;

    /// Configured and running; set once by `configure` and cleared once by `shutdown`.
    static std::atomic<bool> sRunning;
    /// Shutdown has begun. Every background path tests it before it starts work.
    static std::atomic<bool> sAboutToShutdown;

    /// Makes the data-source controller, the watcher controller and the bus, and starts the bus thread. The catalog
    /// itself opens in `configure`.
    KXExploreService();
    ~KXExploreService() override;

    /// Makes the singleton if there is none, takes the host's parameters, opens the catalog and starts the service's
    /// threads, and applies the configuration bundle in any case. `upgradeRequired` tells the host to run `upgrade`
    /// and then `runLoaderThread` itself.
    static int initialize(const KXExploreParams& params, bool startLoader, bool& upgradeRequired);
    /// Stops everything in order and gives up the singleton. Returns the catalog model's shutdown result.
    static int shutdown();
    /// Borrowed; null while the service isn't running.
    static KXExploreService* sharedInstance();
    /// Null before the service has started and once shutdown has begun.
    static KXSharedPtrCpp<KXExploreService> sharedInstanceAddRef();
    static bool isShutdown();
    static int version() { return kDatabaseVersion; }
    /// The format version of the open database; `kDatabaseVersion` without a model.
    int currentVersion() const;
    /// Reads the bundle "explore_service" and applies its log levels.
    static void loadConfig(KXConfig* config);

    /// Stops the start-up, photo update and management threads and detaches the preview generator. Runs once; the
    /// host may call it before `shutdown` to stop background work early.
    void prepareForShutdown();
    void stopStartupThread();
    void stopPhotoUpdateThread();
    void stopManagementThread();
    int shutdownDataSources();
    int shutdownCataloger();

    /// Opens a catalog database with no check, restore or thread.
    int open(const KXQtPath& path, bool& upgradeRequired);

    /// Starts the start-up thread, once, unless shutdown has begun.
    void runLoaderThread();
    bool startupFinished();
    /// False without a start-up thread; otherwise whether it finished within the time.
    bool waitForStartupFinished(unsigned long milliseconds);

    /// Holds the service lock shared for its lifetime, unless this thread holds the lock already.
    class SharedLock {
    public:
        explicit SharedLock(const KXExploreService* service);
        ~SharedLock();
        Q_DISABLE_COPY_MOVE(SharedLock)

    private:
        const KXExploreService* mService;
        bool mTaken = false;
    };
    /// Holds the service lock exclusively; only `configure`, `open` and `shutdown` take it so.
    class ExclusiveLock {
    public:
        explicit ExclusiveLock(const KXExploreService* service);
        ~ExclusiveLock();
        Q_DISABLE_COPY_MOVE(ExclusiveLock)

    private:
        const KXExploreService* mService;
        bool mTaken = false;
    };

    /// A session on a connection of its own, for the caller; null without an open database.
    KXExploreServiceSession* makeSession();
    /// These two return an object for the caller to release.
    IKXExploreOperations* createOpsInterface();
    /// Null until the host sets a factory.
    IKXExploreToolsForFilter* createToolsForFilter();
    /// The host sets these three before other threads use them.
    void setToolsForFilterFactory(IKXExploreToolsForFilterFactory* factory);
    void setCloudConnect(IKXCloudConnect* cloud);
    void setStringComparer(const StringComparer& comparer) { mStringComparer = comparer; }
    StringComparer stringComparer() const { return mStringComparer; }
    /// Borrowed; null without sync.
    IKXCloudConnect* cloudConnect() const { return mCloudConnect.get(); }

    /// Borrowed. Use it under the service lock: `shutdown` deletes it.
    KXExploreModel* model() const { return mModel.get(); }
    /// Borrowed; null while the catalog isn't open.
    KXExploreMetadataModel* metadataModel() const;
    /// The cataloger, with a reference for the caller; null when there is none.
    KXSharedPtrCpp<KXExploreCatalog> catalogCopy() const;
    /// Borrowed; they live as long as the service.
    KXExploreDataSourceController* dataSourceController() const { return mDataSourceController.get(); }
    KXExploreSmartAlbumModel* smartAlbumModel() const { return mSmartAlbumModel.get(); }
    KXExploreWatcherController* watcherController() const { return mWatcherController.get(); }
    /// Borrowed; null before `configure` and after `shutdown`.
    KXExploreCatalogWatcherController* catalogWatcherController() const { return mCatalogWatcherController.get(); }
    /// The watcher controller's interface; null without one.
    IKXExploreWatcher* dataSourceWatcher() const;
    /// Makes the notification watcher treat the folder as changed.
    void fakeDirectoryChangedSignal(const KXQtPath& path);
    /// The process-wide parameters.
    static KXExploreParams* kxExploreParams();
    bool corruptDb() const { return mCorruptDb; }
    void setCorruptDb(bool corrupt) { mCorruptDb = corrupt; }
    /// Whether the database was empty when it opened, and whether it was restored from a backup.
    bool newDatabase() const;
    bool wasDatabaseRestored() const;
    /// Why the catalog can only be read, or 0 where it can be written: `kKXSystemErrAccessDenied` for a store on a
    /// read-only disk or in files that this user may not write, `kKXSystemErrDiskFull` for one that the disk has no
    /// room to open. Such a store is neither judged nor replaced: the service reads a copy of it, refuses every write
    /// with `kKXSystemErrAccessDenied`, and makes no backup.
    int readOnlyReason() const { return mReadOnlyReason; }
    /// Translated in the service's context.
    static QString tr(const char* text);
    bool isVolumeOnline(const KXQtPath& path);
    void lookForNewSources();
    /// Not reference counted.
    void addDataSourceStateListener(IKXExploreDataSourceOnlineListener* listener);
    void removeDataSourceStateListener(IKXExploreDataSourceOnlineListener* listener);
    void saveMetadataModel();
    /// Wakes the management thread, for work queued for it.
    void wakeManagementThread();

    // The start-up thread's steps, in the order in which it takes them: KXExploreService_Startup.cpp.
    int loadCatalogFolders();
    int loadAlbums(__KXProgress* progress);
    int loadPhotos(__KXProgress* progress);
    int loadFolders(__KXProgress* progress);
    int loadVideos(__KXProgress* progress);
    int loadSmartAlbums(__KXProgress* progress);
    int startWatchingCatalogFolders(__KXProgress* progress);

    // Change bus and listeners: KXExploreService_Bus.cpp.

    // Each does nothing, and the senders return false, once the bus is gone. A sender returns true only for an
    // immediate send that reached a listener.

    /// Retains the listener, which gets batches at most once per `intervalMs`.
    void addListener(Listener* listener, int intervalMs = 0);
    /// Once it returns, the bus thread delivers nothing more to the listener. `flush` then delivers what is pending
    /// for the others.
    void removeListener(Listener* listener, bool flush = false);
    /// Queues the change for the bus thread, or delivers it now on this thread.
    bool sendMessage(const KXExploreServiceChange& change, bool immediate);
    /// A change of kind `message` whose `guid` is the text.
    bool sendMessage(const KXExploreKey& key, const QString& text, KXExploreMessage message, ExploreItemType itemType,
                     bool immediate);
    bool sendMessages(const std::vector<KXExploreServiceChange>& changes, bool immediate);
    /// Delivers everything pending on this thread.
    void flushMessages();
    /// Flushes and stops the bus thread; later changes are delivered only by flushing.
    void flushMessagesAndShutdownBus();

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
    void enableCatalog(bool enable);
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

    static int verifyDatabase(const KXQtPath& path, bool& valid);
    static bool isDatabaseValid(const KXQtPath& path);
    /// Backs the closed database up; at most three backups remain.
    void backupDatabase();
    int dumpDatabase(const KXQtPath& path);
    /// Brings an older database to this format, then runs the consistency check that the parameters ask for.
    int upgrade(IKXExploreToolsForUpgrade* tools, CFStringRef version, std::vector<KXExploreKey>& keys,
                __KXProgress* progress);
    int upgradePhoto(const KXExploreKey& key);
    /// Level 1 reads the cataloged roots; level 2 repairs album memberships; other levels do nothing.
    int runConsistencyCheck(int level, __KXProgress* progress);
    int runConsistencyCheck_level2(__KXProgress* progress);
    /// Whether the catalog of an earlier data location should move to the new one, before `initialize`.
    static int checkNeedToMigrateUserData(IKXUserDataMigrationTools* tools, bool& need);
    static int migrateUserData(IKXUserDataMigrationTools* tools);

    // Preview bridge and photo update thread: KXExploreService_Preview.cpp.

    /// Retains the host's preview generator, once shutdown has not begun; null does nothing.
    void setPreviewGenerator(IExplorePreviewBridge* generator);
    /// Returns once no copy of the generator is in use; the host may then destroy it.
    void detachPreviewGeneratorSync();
    /// Queues the photo's preview update for the photo update thread.
    void updatePhotoWhenCatalogedAsync(KXExplorePhoto* photo, bool flag);
    /// Asks the generator for the photo's preview when its folder is cataloged, and drops it otherwise.
    int updatePhotoWhenCatalogedSync(KXExplorePhoto* photo, bool cataloged);
    void stopProcessingPhoto(const KXExploreKey& key);

    // Explore and file cataloging: KXExploreService_Explore.cpp.

    /// What an on-demand listing keeps, how far it goes, and what is done with its results.
    struct _ExploreParams : public KXQtPathFilter {
        /// Asked for each sub-folder whether to descend into it.
        using RecursiveCallback = std::function<bool(const KXQtPath&, int, int, int, int, bool&)>;

        bool recursive = false;
        int timeLimit = 0;      ///< Milliseconds; 0 is no limit.
        int recursionDepth = 0; ///< How many levels a recursive listing goes down; 0 is no limit.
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
    /// The outcome of a batch of files read on several threads: the first failure.
    class KXExploreFailureTally {
    public:
        /// Any thread may record.
        void record(int status);
        /// The first failure, or 0.
        int result() const;

    private:
        mutable std::mutex mMutex;
        int mFirst = 0; ///< Under mMutex.
    };

    class KXExploreCatalogJob : public QRunnable {
    public:
        /// `tally`, borrowed and possibly null, hears how the read went.
        KXExploreCatalogJob(const KXExploreKey& key, int flags, KXExploreService* service,
                            KXExploreFailureTally* tally = nullptr);
        void run() override;

    private:
        KXExploreKey mKey;
        int mFlags;
        KXExploreService* mService;
        KXExploreFailureTally* mTally;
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
    /// Reads the files' metadata, on `threads` threads (0 for as many as the pool likes). Every file is read whatever
    /// another gave; the result is the first failure, or a cancel.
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
    /// The catalog that writes an item of the key: cloud sync's for a key of cloud origin, else the local one.
    static KXExploreClient clientFromKey(const KXExploreKey& key);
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
    /// Writes the items in order, then announces all of their changes together; the first failure stops the list, and
    /// what was written before it is still announced.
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
    /// Writes an item that discovery has just made, as not yet recorded, and announces it.
    int writeDiscovered(KXExploreBaseItem* item);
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
    /// The removal messages of the synced items that this catalog removed while no cloud sync was attached to it. They
    /// stay in the catalog's store until `forgetSyncRemovals`, so that the sync hears of each removal when it next
    /// starts, however many runs of the catalog come between.
    int pendingSyncRemovals(std::vector<_KXExploreServiceChange>& removals);
    /// Forgets the pending removals of these guids, once the sync holds them.
    int forgetSyncRemovals(const std::vector<QString>& guids);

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
    /// Gives the metadata of a sidecar, made from the photo's record, the photo's own rationals where the record holds
    /// what it read of them; the record's where the photo at `image` can't be read.
    void keepPhotoRationals(const __CFURL* image, __KXMetaData* sidecar);
    /// The path of the image with the extension ".vynx". Always 0; `out`, for the caller to release, is null when no
    /// path could be made.
    int createSidecarPathForImage(const __CFURL* image, const __CFURL*& out);

public:
    // Metadata extraction and keywords: KXExploreService_Metadata.cpp.

    /// Extraction flags.
    enum : int {
        kExtractFullRead = 0x10000,
        kExtractFillEmptyOnly = 0x2000,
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

protected:
    /// The management loop.
    void run() override;

private:
    // Members of the core: KXExploreService.cpp.

    int configure(bool startLoader, bool& upgradeRequired);
    int checkDatabase(const KXQtPath& location);
    int createModel(const KXQtPath* location, bool& upgradeRequired);

    mutable std::shared_mutex mBusLock;
    KXSharedPtrCpp<Bus> mBus; // Guarded by `mBusLock`.

    mutable std::shared_mutex mServiceLock;
    KXSharedPtrCpp<KXExploreModel> mModel; // Guarded by `mServiceLock`.

    mutable std::mutex mCatalogerLock;
    KXSharedPtrCpp<KXExploreCatalog> mCataloger; // Guarded by `mCatalogerLock`.

    StringComparer mStringComparer;
    KXSharedPtrCpp<KXExploreDataSourceController> mDataSourceController;
    /// Reference counted: the listings that it starts hold it as their result client.
    KXSharedPtrCpp<KXExploreWatcherController> mWatcherController;

    std::mutex mStartupLock;
    std::unique_ptr<KXExploreStartup> mStartup; // Guarded by `mStartupLock`.

    KXSharedPtrCpp<KXExploreCatalogWatcherController> mCatalogWatcherController;
    KXSharedPtrCpp<KXExploreSmartAlbumModel> mSmartAlbumModel;
    std::unique_ptr<KXExploreDataSourceOnlineStateListener> mOnlineStateListener;
    std::atomic<bool> mCorruptDb = false;
    bool mRestoredAtCheck = false; ///< The start-up check restored the database from a backup.
    int mReadOnlyReason = 0;       ///< Set by the start-up check, before any other thread runs.
    /// The copy that a catalog that can only be read is read from, made at start and deleted at shutdown.
    std::unique_ptr<QTemporaryDir> mReadOnlyCopy;
    /// The copy of a big store that the backup at shutdown takes, begun once the store is open.
    std::unique_ptr<KXExploreDBCopyAhead> mBackupCopy;

    std::mutex mPhotoUpdateLock;
    std::unique_ptr<KXExplorePhotoUpdateThread> mPhotoUpdateThread; // Guarded by `mPhotoUpdateLock`.

    KXSharedPtrCpp<IKXExploreToolsForFilterFactory> mToolsForFilterFactory;
    KXSharedPtrCpp<IKXCloudConnect> mCloudConnect;

    /// Filled by writes, drained by the management thread.
    std::mutex mPendingSidecarLock;
    std::set<KXExploreKey> mPendingSidecarUpdates; // Guarded by `mPendingSidecarLock`.
    std::mutex mPendingSmartAlbumLock;
    std::set<KXExploreKey> mPendingSmartAlbumRemovals; // Guarded by `mPendingSmartAlbumLock`.

    std::atomic<bool> mManagementStop = false;
    /// Serialises `prepareForShutdown` and the replacement of the preview generator.
    std::mutex mLifecycleLock;
    static constexpr int kMetadataSavePeriodMs = 4000;
    static constexpr int kManagementPeriodMs = 1000;
    static constexpr int kNewSourcePeriodMs = 5000;
    static constexpr int kManagementWaitMs = 100;
    /// The management thread waits on the condition between passes; `pause` holds the lock until `resume`.
    QMutex mManagementLoopLock;
    QMutex mManagementWakeLock;
    QWaitCondition mManagementWake; // Waited on with `mManagementWakeLock`.

    std::unique_ptr<KXExploreServiceDbValidatorBridge> mValidatorBridge;

    // Preview bridge and photo update thread.

    /// A copy of the generator for the caller, counted until `releasePreviewBridgeCopy`; null once shutdown began.
    IExplorePreviewBridge* getPreviewBridgeCopy();
    void releasePreviewBridgeCopy(IExplorePreviewBridge* bridge);
    void detachPreviewGeneratorImpl();

    std::mutex mBridgeLock;
    std::condition_variable mBridgeDrained;
    KXSharedPtrCpp<IExplorePreviewBridge> mPreviewGenerator; // Guarded by `mBridgeLock`.
    int mBridgeUseCount = 0;                                 // Guarded by `mBridgeLock`.

    // Members of the other topics follow, each under its topic's name.

    // Catalog management.

    /// The catalog watcher controller with a reference for the caller; null without one.
    KXSharedPtrCpp<KXExploreCatalogWatcherController> catalogWatcherCopy() const;
    /// Announces that cataloging was paused or resumed.
    void sendPauseChanged();

    /// Holds the management loop lock from `pause` to `resume`.
    std::optional<QMutexLocker<QMutex>> mManagementPause;

    // Sidecars.

    /// `updateFromXmpSidecar`, which also tells whether the file gave anything.
    int readXmpSidecar(const KXExploreKey& key, const __CFURL* sidecar, bool alwaysUpdate, bool& changed, bool& read);

    // Photo stacks.

    /// The stack among the item's folder's children that holds the item, and the item's guid. No stack is no failure;
    /// the result is then the status of the last stack read.
    int findStack(const KXExploreKey& item, KXSharedPtrCpp<KXExploreStack>& stack, QString& guid);

    // Photo and version guids.

    /// `setPhotoGUID` for type photo, `setVersionGUID` for type version.
    int changeGuid(const QString& currentGuid, const QString& newGuid, ExploreItemType type);

protected:
    // Queries and views.

    /// Caller-owned photos and versions of the cataloged folders, appended to `photos`.
    int getCatalogedPhotos(QList<KXExplorePhoto*>& photos, __KXProgress* progress);

    // Item updates.

    /// Marks the photos of the parameter "BadFilePaths" corrupt. Always 0.
    int applyBadFileParams();
    /// The single write without sending its messages.
    int writeItem(KXExploreBaseItem* item, int flags, KXExploreServiceSession* session,
                  std::vector<_KXExploreServiceChange>& changes, const QString& reason);
    /// What a write does once the model has written the record: sidecar and album work, parent and version links.
    int linkWrittenItem(KXExploreBaseItem* item, int flags, bool wasRecorded, bool notify, KXExploreMessage kind,
                        KXExploreMetadataProperties* metadata, bool metadataChanged,
                        const std::vector<KXExploreServiceChangeHint>& hints, const QString& reason, bool& writeSidecar,
                        std::vector<_KXExploreServiceChange>& changes);
    /// Queues a photo whose location changed for the catalog's processing.
    void catalogPhotoChangedForUpdate(const KXExploreKey& key);

    // Moves and renames.

    /// A write of a move, whose messages are appended to the move's.
    int writeForMove(KXExploreBaseItem* item, std::vector<_KXExploreServiceChange>& changes, const QString& reason);
    int moveFile(const KXQtPath& oldPath, const KXQtPath& newPath, std::vector<_KXExploreServiceChange>& changes,
                 const QString& reason);
    int moveFolder(const KXQtPath& oldPath, const KXQtPath& newPath, std::vector<_KXExploreServiceChange>& changes,
                   const QString& reason);
    /// Gives the albums of a moved photo or video its new key, at its old place in their order.
    int rekeyInAlbums(KXExploreBaseItem* item, const KXExploreKey& oldKey, const KXExploreKey& newKey,
                      std::vector<_KXExploreServiceChange>& changes, const QString& reason);

    // Item removal.

    /// Stops the cataloging of a removed catalog root.
    int stopCatalogingRemovedRoot(const KXExploreKey& root);
};
