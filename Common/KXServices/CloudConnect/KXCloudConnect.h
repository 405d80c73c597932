#pragma once

#include "Common/KXServices/CloudConnect/IKXCloudConnect.h"
#include "Common/KXServices/CloudConnect/IKXCloudConnectControlCenter.h"
#include "Common/KXServices/CloudConnect/IKXCloudConnectExtras.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectChange.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectConfig.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectJobKinds.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemEnums.h"
#include "Common/KXServices/ExploreService/Items/KXPreferenceKeys.h"
#include "Common/Utilities/KXQtLog.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Platform/Core/KXStream.h"

#include <QThread>
#include <functional>

#include <condition_variable>
#include <set>

#include <atomic>
#include <memory>
#include <mutex>

class IKXUserDataMigrationTools;
class KXConfig;
class KXCloudConnectAPI;
class KXBackgroundTaskMgr;
class KXCloudConnectController;
class KXCloudConnectDrive;
class KXCloudConnectFullDownloadJob;
class KXCloudConnectJobFacade;
class KXCloudConnectJobDB;
class KXCloudConnectLoginCmd;
class KXCloudConnectReusableThread;
class KXCloudConnectModel;
class KXCloudConnectPreviewStateCache;
class KXImageCache;
class KXImageCacheParams;
class QComboBox;
class KXQtPhotoBuilder;
class KXRemoteDrive;
struct __KXColorProfile;
struct __KXDoc;
struct __KXImage;
struct __KXImageFormatOptions;
class KXRemoteService;
class KXCloudConnectSync;
class IKXExploreOperations;
class IKXExploreToolsForFilter;
class IKXExploreToolsForFilterFactory;
class KXExploreService;
class KXNDPresetCategory;
class KXNDPresetWrapper;
class KXNDService;
class KXRemoteDriveBackblaze;

/// The cloud sync of one process: it enrols and logs in, polls the server's change messages and applies them to its
/// own model of the cloud items, makes those items readable through the catalog, publishes folders, and runs the
/// uploads through its controller.
///
/// One per process (`startup`, `shutdown`; it outlives its stop). The host's threads, the poller and the controller's
/// jobs call it at once; the parts it owns guard themselves, and `mLoginMutex` serialises enrolment, login and
/// shutdown.
class KXCloudConnect final : public IKXCloudConnect, public KXCloudConnectJobKinds {
public:
    /// The source with which the sync marks the catalog and settings changes that it makes itself.
    static inline const QString kContext = QStringLiteral("CloudConnect");
    // The login's own codes.
    static constexpr int kErrCredentialsRefused = 1107; ///< The server refused the credentials (HTTP 401).
    static constexpr int kErrUnenrolled = 1109;         ///< The server asked this device to unenrol (HTTP 423).
    static constexpr int kErrClientOutdated = 1110;     ///< The server refused this client version (HTTP 426).
    static constexpr int kErrNoSyncModel = 1048;        ///< The facade has no sync model.
    static constexpr int kErrNoStorageService = 1093;   ///< No storage service has been set up: no login yet.
    /// The storage plan, in megabytes, that the sync parameters name until the server sends its own.
    static constexpr qint64 kDefaultStorageSizeMB = 20000;
    /// The storage plan, in megabytes, that a size of 0 or less stands for.
    static constexpr qint64 kSmallestStorageSizeMB = 1000;
    /// The folder of assets under the user's prefix in the storage.
    static constexpr const char* kAssetsFolder = "assets";
    /// The asset types whose files are fetched when their records arrive.
    static const QList<int> kAssetsToDownload;

    /// The host's and the tests' choices that no configuration field holds.
    struct Options {
        /// The storage service's base URL, for a server that names its own (the stand-in).
        QString storageUrl;
        /// Whether the network is up; empty asks the platform, and counts a sync server on this computer's loopback
        /// address as reachable, since the platform's check looks at other interfaces only. Called on the
        /// controller's and the login's threads.
        std::function<bool()> networkCheck;
    };

    /// Makes the facade of the process, with its controller, poller and model; nothing starts. A facade that has not
    /// been stopped stays the facade of the process; one that has is replaced by a new one, and is kept alive for
    /// whoever still holds it. The settings service (null syncs no photo settings) is held until the facade goes.
    /// Reads the "logging" level of the configuration bundle "cloud_connect_service" and follows its changes.
    /// Always 0.
    static int startup(KXExploreService* catalog, KXNDService* settings);
    /// The callback of the configuration bundle "cloud_connect_service": takes its "logging" level again.
    static void loadConfig(KXConfig* config);
    /// The facade of the process; null before `startup`, and still the same object after `shutdown`.
    static KXCloudConnect* sharedInstance();
    /// The host's choices; only before `initialize`.
    void setOptions(const Options& options);
    /// A connection to the sync service for a host that doesn't run the sync; handed out, with a reference, even when
    /// its login fails.
    static int createAPI(IKXCloudConnectConfig* config, KXCloudConnectAPI*& api);
    /// A job database at a folder, opened, for jobs that the sync is to run when it next starts there; null when it
    /// can't be opened.
    static int createJobDatabase(const KXQtPath& folder, KXCloudConnectJobFacade*& jobs);
    // Moving the sync's data from an earlier installed version; run before the facade exists.
    static int checkNeedToMigrateUserData(IKXUserDataMigrationTools* tools, bool& need);
    /// Copies the settings file and the sync store over; with `replace`, a store already here is kept as a backup.
    static int migrateUserData(bool replace, IKXUserDataMigrationTools* tools);
    /// The host's own migration of sync data, run during the first run with the sync store closed.
    void setDataMigration(std::function<int(bool, bool&)> migration) { mDataMigration = std::move(migration); }
    /// Moves the sync image cache under a new root.
    int moveCacheLocation(const KXQtPath& newRoot, __KXProgress* progress);
    /// "CloudConnect.db", the sync model's store.
    static QString getDatastoreName() { return "CloudConnect.db"; }
    /// The second stage: opens the sync model in the configuration's database folder (`created` tells whether its
    /// store is new), makes the REST client, the drive and the caches, prepares the poller and starts the controller,
    /// whose scheduler waits for the login. `setToolsForFilterFactory` comes before. 1005 without a configuration.
    int initialize(KXBackgroundTaskMgr* taskMgr, IKXCloudConnectConfig* config, bool& created);
    KXBackgroundTaskMgr* taskMgr() const { return mTaskMgr; }
    /// The settings service whose photo settings and presets are synced; null syncs none.
    KXNDService* settingsService() const { return mSettingsService.get(); }
    /// Whether the network is up, as the options' check or the platform tells.
    bool networkUp() const;
    /// Loads the sync model once per process and announces the cloud items to the catalog; later calls do nothing.
    /// 1030 without a model.
    int loadModel(__KXProgress* progress);
    /// `loadModel` on a thread of its own; returns at once.
    int loadModelAsync();
    /// The configured level, "logging" of the bundle "cloud_connect_service": 0 writes only failures; 1 the sync's
    /// steps; 3 also each request, with its secrets left out.
    int logging() const { return mLoggingLevel; }
    QString getUserID() const { return userID(); }
    /// Takes a changed server or client from the configuration; 1026 without one.
    int reinitialize();
    /// Asks the controller to cancel its jobs ahead of the shutdown.
    void hintShutdown();
    /// Whether the server is to keep the account's photos from its AI features.
    void setBlockAI(bool block);

    // Photo settings on the server.
    /// The settings of the photos, by photo GUID; the records are the caller's. 1005 for an empty list.
    int getSettingsForPhotos(const std::vector<QString>& photoGuids, const QString& syncAuthorization,
                             SettingsMap& settings) override;
    /// Settings records are never fetched by UUID alone: 1025.
    int getSettings(const std::vector<std::string>& uuids, std::vector<KXNDPresetWrapper*>& records) override;
    /// In one request, or, `queued`, as one StoreSettings job each at the default priority; the first job that
    /// can't be queued ends the call.
    int setSettingForPhotos(const std::vector<PhotoSettings>& items, bool queued) override;
    int deleteSettings(const std::vector<std::string>& uuids) override;
    /// The ordered stop: threads end and the owned parts go; the facade stays, and `sharedInstance` still returns it.
    /// Every step runs; the result is the code of the last one that reports a failure, each failure logged. A facade
    /// that has been stopped is not stopped again: 0.
    int shutdown();
    /// Logs in on a thread of its own (`KXCloudConnectLoginCmd`), enrolling first with the configuration's secret
    /// when needed, and trying again while the server can't be reached; ends with `loginDone`. Nothing happens while
    /// a login runs, on a host that doesn't run the sync, or without a secret.
    int loginAsync();
    bool loginRunning() const;
    /// Whether a login has ended, whether or not it succeeded.
    bool startupDone() const { return mStartupDone; }
    /// Enrols this client with the account that the parameters name; `message` is the server's, in every case.
    int enroll(const _KXCloudConnectEnrollParams& params, __KXProgress* progress, bool& enrolledNow,
               QString& message) override;
    /// One login against the server; `retry` tells whether waiting and trying again makes sense.
    int attemptLogin(__KXProgress* progress, bool& retry);
    /// The end of a login: starts the controller and the poller after a success, and tells the host.
    void loginDone(bool enrolledNow, int status);
    int loadSyncParams(__KXProgress* progress);
    /// Runs what the server asked for in its login reply: "ClientData" sends this client's record.
    int handleServerAuthRequests(const QList<QString>& requests);
    int storeClientData();
    /// Runs the host's migration of earlier sync data, or else downloads the whole account in the background. The
    /// first run is marked pending, and saved, before that download starts, and is over once it has gone to its end:
    /// a download that a stop or a kill cuts short starts again at the next login.
    int firstRun();
    /// Moves the sync position to the server's newest message, or to now when it has none.
    int advanceSyncTimestampToCurrent(__KXProgress* progress);
    /// Sets the poller's sync time; nothing is stored.
    void advanceSyncThread(const QDateTime& time);
    /// True once the poller has completed a poll since it was prepared; false without a poller.
    bool isPollerUpToDate() const;
    /// A catalog change as a message for the server, from this client, now.
    KXCloudConnectChange convertMsg(const KXExploreServiceChange& change) const;
    /// Leaves the account: the session ends, the local sync state goes (`resetLocal`), the bus hears of it and the
    /// configuration is cleared; the catalog's own items are not touched. 0 when the client isn't enrolled. The
    /// server asks for it with a 423. It waits for the controller's jobs: never call it on one of the controller's
    /// threads.
    int unenroll();
    /// Ends the server session; the client stays enrolled and logs in again at its next request.
    int logout(__KXProgress* progress);
    /// Forgets this client's cloud side: the sync model, the caches, the queued jobs and the catalog's cloud marks.
    /// With `syncAssets` and extras sync on, the host's extras are listed for upload again.
    int resetLocal(bool syncAssets = false);
    /// Wipes the account on the server and in the storage, after warning the other clients, then this client's
    /// side. Runs for minutes: never on the user interface's thread.
    int reset(__KXProgress* progress) override;
    /// Deletes every file of the user in the cloud storage.
    int resetCloudStorage(__KXProgress* progress);

    // IKXCloudConnect
    bool isEnabled() override;
    int getMessages(const QDateTime& since, std::vector<KXCloudConnectChange>& changes, QString& next) override;
    int getMessages(const QString& afterId, std::vector<KXCloudConnectChange>& changes, QString& next) override;
    int readCopy(const std::vector<KXExploreKey>& keys, int flags, std::vector<KXExploreBaseItem*>& items) override;
    int readCopy(const QString& guid, ExploreItemType type, int flags, KXExploreBaseItem*& item) override;
    int readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item) override;
    int readFolderCopy(const QString& guid, int flags, KXExploreFolder*& folder) override;
    int readAlbumCopy(const QString& guid, int flags, KXExploreAlbum*& album) override;
    /// The albums of the sync model, found by a search of its store; each reference passes to the caller. 1063 before
    /// `initialize`, 1048 without a model.
    int getAllAlbums(std::vector<KXExploreAlbum*>& albums) override;
    int searchAdvancedSync(KXExploreSearchNode* node, const KXExploreSortParams& sort, KXExploreResultView*& view,
                           __KXProgress* progress, IKXExploreDatabaseSession* session) override;
    int update(const std::vector<KXExploreBaseItem*>& items, int flags, const QString& reason,
               std::vector<KXExploreServiceChange>& changes) override;
    /// With `storeLocally` the items are written to the sync model first; `hints` gives an item's hints by GUID, in
    /// place of its own. Flag 0x80 keeps the edit here. Online, the changed items are sent to the server at once and
    /// its failure returned; offline or with flag 0x100 every item is queued for upload. The change marks are cleared
    /// only when that succeeded.
    int update(const std::vector<KXExploreBaseItem*>& items, bool storeLocally, int flags, const QString& reason,
               const HintMap& hints, std::vector<KXExploreServiceChange>& changes) override;
    int remove(const std::vector<KXExploreKey>& keys, bool, bool, const QString& reason, bool) override;
    /// The account's top-level folders, as the server lists them; each folder's reference passes to the caller.
    /// The keys of the account's top folders: the model's, else the server's root views, which the model then keeps.
    /// 1063 until the facade is ready.
    int getRootFolders(std::vector<KXExploreKey>& keys) override;
    /// The server's search of the account's photos; a page limit of 0 asks for every hit at once.
    int searchPhotos(const QString& syncAuthorization, int settings, int pageStart, int pageLimit,
                     std::vector<KXCloudConnectService::_KXCloudConnectSearchPhotoResultsRec>& results);

    // Publishing.
    int publishAsync(const QString& containerGuid, KXCloudConnectPolicy policy) override;
    /// Queues the withdrawal of a published folder or album with what it holds.
    int unpublishAsync(const QString& containerGuid) override;
    /// Withdraws it and returns when that is done: queued, through the controller, or at once on this thread.
    int unpublishSync(const QString& containerGuid, bool queued);
    /// A photo's sharing policy: of the nearest synced root or policy above it, or the largest of its albums'.
    int getPolicy(const QString& photoGuid, KXCloudConnectPolicy& policy);
    /// Gives a synced container and everything synced below it the policy, adding or removing stored originals.
    int changePolicy(const QString& containerGuid, KXCloudConnectPolicy policy);
    bool canPublish();
    void setTurboPublishMode(bool on);

    // State that the host shows.
    bool isEnrolled() override;
    bool isClientOutdated() const;
    bool loginDenied() const;
    /// Logged in, and no login runs.
    bool isReady() const;
    void setResetMode(bool on) { mResetMode = on; }
    bool resetMode() const { return mResetMode; }
    /// The account's storage plan, in megabytes: the stored size when it is positive, else the smallest plan.
    qint64 storageSize() const { return mStorageSize > 0 ? qint64(mStorageSize) : kSmallestStorageSizeMB; }
    void setStorageSize(qint64 megabytes) { mStorageSize = megabytes; }
    void setPaused(bool pause, bool wait);
    bool isPaused() const override;
    /// The controller's turbo publishing; false without a controller.
    bool getTurboPublishMode() const;
    /// Moving the sync's files to another storage service is not offered.
    bool switchingStorageSupported() const { return false; }
    /// "Vyn Sync Production" for the default server, "Vyn Sync Debug" for any named one.
    static QString serverTypeToString(const QString& server);
    /// Takes a reference; null removes it.
    void setControlCenter(IKXCloudConnectControlCenter* center) override;
    IKXCloudConnectControlCenter* controlCenterCopy() override;
    void sendControlCenterMessage(const QString& text, KXCloudConnectNotifyType type);
    void sendControlCenterStatus(const IKXCloudConnectControlCenter::_Status& status);
    void updateControlCenter();
    /// Queues an audit at once, however recent the last one.
    int runAuditJob();
    /// Uploads the records of the given items in ascending type (folders, photos, albums, versions), each with its
    /// change hints: those given, else the item's own. With `lockItems` each item is read under its lock. The first
    /// failure ends it; 1063 without a server or once the facade is shut down.
    int storeObjects(const std::vector<KXExploreBaseItem*>& items,
                     const std::map<QString, std::vector<KXExploreServiceChangeHint>>& hints, bool lockItems,
                     __KXProgress* progress);
    /// Sends the messages now, or queues one job that sends them; 1063 without a server or once shut down.
    int storeMessages(const std::vector<KXCloudConnectChange>& changes, bool now);
    int storeSettings(const QString& photoGuid, __KXProgress* progress);
    /// Unlinks settings (photo GUID, settings UUID) from photos on the server in one request; 1063 without a server.
    int removeSettingForPhotos(const std::vector<std::pair<QString, std::string>>& links);

    // Presets and their categories, while preset sync is on.
    void setSyncPresets(bool sync);
    bool syncPresets() const { return mSyncPresets; }
    /// A StoreSettings job without a photo for the preset; 1025 without `queued`, since no direct upload exists.
    int storePreset(KXNDPresetWrapper* preset, bool queued) override;
    /// Cloud categories into the settings service; one that meets a local category of its name becomes "NAME
    /// Conflicted" and goes back to the server so named.
    int syncPresetCategories(const std::vector<std::string>& uuids, KXHttp* http, __KXProgress* progress);
    int syncPresetCategories(__KXProgress* progress);
    /// The cloud presets of the UUIDs into the settings service, unless the local copies are as new.
    int applyPresets(const std::vector<std::string>& uuids, KXHttp* http, __KXProgress* progress);
    /// Brings the presets over both ways: the cloud's that are missing here, or newer than a copy here that carries
    /// no version, are saved here, then the categories, then the local presets of both asset spaces that the cloud
    /// lacks are queued for upload, each after its categories.
    int syncPresets(bool, int assetSpace, __KXProgress* progress);
    /// Puts a preset of a built-in collection (metadata styles, smart import styles, browse searches) into its fixed
    /// local category.
    int fixupSyncPresetCategories(KXNDPresetWrapper* preset);
    /// No preset is left out of the sync.
    static bool ignorePreset(const std::string& uuid);
    bool isBuiltInCategory(const QString& uuid);
    /// Whether the settings service holds another preset of the cloud preset's name and usage, with its categories
    /// and its first plug-in.
    bool presetConflicts(const KXNDPresetWrapper& cloud);
    /// Whether the settings service holds the cloud preset itself under its name and usage, of a higher preset version.
    bool localPresetHasHigherVersion(const KXNDPresetWrapper& cloud);
    /// Whether the settings service holds a preset of the cloud preset's name and usage that passes `test`.
    bool anyLocalPresetLike(const KXNDPresetWrapper& cloud, const std::function<bool(const KXNDPresetWrapper&)>& test);
    /// Where a file of a photo lies in the storage: the user, the photo and the file's kind. Empty for a GUID or user
    /// ID that is no plain name.
    QString storagePath(const QString& guid, int kind) const;
    int deleteObject(const QString& guid, int objectType, __KXProgress* progress);

    // Applying the server's changes.
    /// Folders by message (the Update messages): this catalog's and this client's folders take their records'
    /// fields; other clients' are stored as cloud folders. `unread`, when given, is set when the server could not
    /// give the records (a cancel aside), so that the poller reads the same messages again.
    int syncFolders(const std::vector<KXCloudConnectChange>& messages, KXHttp* http, __KXProgress* progress,
                    bool* unread = nullptr);
    /// Photos by key: this catalog's photos take their records' fields, other clients' are stored as cloud photos,
    /// with their settings and preview records. Cloud photos are stored without telling the catalog, which hears of
    /// them from the server's messages: `changes` is not filled.
    int syncPhotos(const std::vector<KXExploreKey>& keys, std::vector<KXExploreServiceChange>& changes, KXHttp* http,
                   __KXProgress* progress, bool* unread = nullptr);
    /// Photos by message: the key form with the photos of the Update messages.
    int syncPhotos(const std::vector<KXCloudConnectChange>& messages, KXHttp* http, __KXProgress* progress,
                   bool* unread = nullptr);
    /// Albums by message (the Update messages): albums of this catalog take the cloud's fields; other clients'
    /// albums are stored as cloud albums.
    int syncAlbums(const std::vector<KXCloudConnectChange>& messages, KXHttp* http, __KXProgress* progress,
                   bool* unread = nullptr);
    /// The server's settings of the photos that the messages name, every record of each, unless this catalog's
    /// record of that plug-in is newer; ND Will Remove Settings messages remove a cloud photo's settings here.
    int syncPhotoSettings(const std::vector<KXCloudConnectChange>& changes, KXHttp* http, __KXProgress* progress,
                          bool* unread = nullptr);
    /// One album record from the server: an album of this catalog takes its fields, another client's is kept as a
    /// cloud album. Appends the changes that the catalog should announce.
    int reconcileAlbum(KXExploreAlbum* cloud);
    /// The catalog's own key of the item that a GUID key names; the GUID key itself when the catalog lacks it.
    int machineLocalizeKey(const KXExploreKey& key, KXExploreKey& local);
    /// Whether the sync model holds the item of the key's GUID; its type and origin are not looked at.
    bool keyExists(const KXExploreKey& key) override;
    bool guidExists(const QString& guid) override;
    /// The cloud key of a GUID: the GUID flag set, origin 2 and the item type.
    KXExploreKey keyFromGuid(const QString& guid, ExploreItemType type) override;
    QString guidFromKey(const KXExploreKey& key) override;
    /// Unlinks cloud items, and a folder's subtree, from the items that refer to them, through the cloud items' own
    /// operations. Catalog keys are handed back in `localKeys` for the catalog to remove.
    int prepareRemove(const std::vector<KXExploreKey>& keys, bool flag, const QString& source,
                      std::vector<KXExploreKey>& localKeys);
    /// The catalog's synced photos, versions and videos.
    int countPublishedFiles(int& count);
    /// Reads a container's children, fetching from the server those that the sync model lacks.
    int preflightContainer(KXExploreBaseItem* container) override;
    /// Puts a version among the children of its parent folder in the catalog.
    int ensureVersionInFolderParent(KXExploreBaseItem* version);
    /// The photo that a version derives from, through versions of versions; null for none.
    int findOriginalForVersion(const QString& guid, KXExploreBaseItem*& original);
    /// Whether a version can be made of the photo here: its editable proxy is cached, or the cloud stores its
    /// editable proxy or its original. False while offline unless cached.
    int canCreateVersion(const QString& guid, bool& canCreate);
    /// The host's maker of the tools that searches over cloud items use; a reference is held, null removes it.
    void setToolsForFilterFactory(IKXExploreToolsForFilterFactory* factory);
    /// New objects for the caller: the cloud items' catalog operations, and tools over the cloud items (null without
    /// a factory).
    IKXExploreOperations* createOpsInterface();
    IKXExploreToolsForFilter* createToolsForFilter();
    int searchAssetCopy(const _KXCloudConnectAssetSearchParams& params,
                        std::vector<KXSharedPtrCpp<KXCloudConnectAsset>>& assets);
    /// Brings a photo of this catalog in step with its cloud record. A photo that the catalog
    /// lacks is saved as it is: another client's into the sync model, this catalog's under the catalog's keys of its
    /// folder and itself (1003 without a folder).
    int reconcilePhoto(KXExploreBaseItem* cloudPhoto);

    // Photo pairs: a RAW file and a JPEG of the same base name and capture date. Unless the configuration syncs
    // pairs, the JPEG half stays out of the sync.
    /// Whether the photo is the JPEG half of a pair that must not be synced: of its synced parent folder (when the
    /// container is invalid or is that folder), or of one of its synced albums (only when the container is invalid or
    /// is the parent). 1005 for an invalid photo key, 1026 without the catalog.
    int filterPhotoPair(const KXExploreKey& photoKey, const KXExploreKey& containerKey, bool& filtered);
    /// Cancels a running pair audit and queues a new one.
    int auditSyncPairs();
    /// Changes the configuration's pair switch; a change audits the pairs when enrolled.
    void setSyncPairs(bool on);
    /// A photo's file changed: queues its original preview and, as its policy asks, its editable proxy and original,
    /// as one group. Returns the code of the last queueing.
    int photoFileChanged(const QString& guid);
    int fullDownload(__KXProgress* progress);
    /// Starts a full download in the background unless one runs: 0, or 1001 while one runs.
    int startFullDownload(bool downloadPreviews);
    /// Queues the sync of a folder or album with what it holds.
    int syncContainerAsync(const QString& containerGuid) override;
    /// Queues the upload of one catalog item's record, unless one is queued.
    int syncObjectAsync(const QString& guid, int priority);
    /// Queues a photo's preview and, as asked, its original and editable proxy, as one group.
    int syncPhotoAsync(const QString& guid, bool original, bool editableProxy, int priority) override;
    bool fullDownloadRunning() const;
    /// The full download has ended: the facade forgets it, and another may start.
    void fullDownloadDone();
    /// Every folder, album or photo record of the account; folders and photos that are not the catalog's become
    /// cloud items. Photos are read a slice of the batch size at a time, with their settings and preview records;
    /// each is followed by a pause of `pauseMs`, and every hundredth reports (done, count) and looks at the cancel.
    /// With `sendChanges` the catalog hears of the new cloud photos at the end.
    int syncFolders(bool, __KXProgress* progress);
    int syncAlbums(bool, __KXProgress* progress);
    int syncPhotos(bool sendChanges, int pauseMs, __KXProgress* progress,
                   const std::function<void(int, int)>& callback);
    void sendMessages(const std::vector<KXCloudConnectChange>& changes);
    int openImageCaches();
    /// A cloud photo's stored rendition (`KXCloudConnectPreviewKind`), fetched from the storage.
    int getPreviewBytes(const QString& guid, int kind, QByteArray& bytes);

    // Preview records, one per photo and file kind, kept in the model and mirrored on the server.
    using PreviewDataEntry = KXCloudConnectService::KXCloudConnectDataForPreview;
    /// With `fetchMissing`, a record that the model lacks is asked of the server, and every record it answers kept.
    int getPreviewDataForGuid(const QString& guid, int kind, bool fetchMissing, KXCloudConnectPreviewData& data);
    /// Into the model; with `sendToServer` to the server too, at once or, `queued`, through a batch job.
    int setPreviewDataForGuid(const std::vector<PreviewDataEntry>& items, bool sendToServer, bool queued,
                              __KXProgress* progress);
    int deletePreviewDataForGuid(const QString& guid, int kind, bool sendToServer);
    /// Deletes the stored rendition through the controller.
    int deletePreview(const QString& guid, int kind);

    // Whether a rendition is known to be in the cloud, answered from memory first.
    bool previewAvailable(const QString& guid);
    bool editableProxyAvailable(const QString& guid);
    bool originalAvailable(const QString& guid);
    void setOriginalAvailable(const QString& guid, bool available);

    // Downloads and local copies. The synchronous ones block the caller until the controller has the file; with
    // `runsWhilePaused` their download also runs while the controller is paused.
    /// Queues the background download of every preview that the cloud is known to have. `callback` gets (index,
    /// count) once every 100 photos.
    int downloadPreviews(const std::function<void(int, int)>& callback, __KXProgress* progress,
                         std::vector<int>& jobIds);
    int downloadAndCachePreview(const QString& guid, const QString& settingsUuid);
    int downloadAndCacheOriginalPreview(const QString& guid);
    /// 0 and no image while the server can't be reached, and after the stop.
    int getPreviewSync(const QString& guid, const QString& settingsUuid, int kind, __KXProgress* progress,
                       __KXImage*& image);
    /// The rendered preview that the settings UUID names: from the sync image cache, else downloaded.
    int getBurnedPreview(const QString& guid, const std::string& settingsUuid, __KXProgress* progress,
                         __KXImage*& image);
    /// The editable proxy's bytes; a non-empty `storageId` names the stored file's prefix in place of the user ID.
    int getKXPhotoSync(const QString& guid, bool runsWhilePaused, QByteArray& bytes);
    int getKXPhotoSync(const QString& storageId, const QString& guid, bool runsWhilePaused, QByteArray& bytes);
    /// The editable proxy as a document, from the sync image cache or downloaded into it.
    int getKXPhotoSync(const QString& guid, __KXImageFormatOptions* options, bool runsWhilePaused, __KXDoc*& doc);
    int getOriginalSync(const QString& guid, bool runsWhilePaused, QByteArray& bytes);
    /// The original as a document, from the sync image cache or downloaded into it.
    int getOriginalSync(const QString& guid, __KXImageFormatOptions* options, bool runsWhilePaused, __KXDoc*& doc);
    /// The editable proxy, else the original, named and with the catalog's metadata merged in.
    int getEditablePhotoSync(const QString& guid, __KXImageFormatOptions* options, bool runsWhilePaused, __KXDoc*& doc);
    int storePreviewInLocalCache(const QString& guid, int kind, __KXImage* image);
    /// Keeps a rendered sRGB preview in the working cache until it is uploaded; 1025 for another profile.
    int cachePreviewForUpload(const QString& guid, const std::string& settingsUuid, __KXImage* image,
                              const __KXColorProfile* profile);
    /// Queues the upload of one rendition: a preview, an editable proxy or an original.
    int storePreviewAsync(const QString& guid, int kind, int priority);

    // Extras: the host's borders, textures, profiles and presets, kept as assets.
    /// Queues the upload of an extra's files, replacing the assets stored for it before.
    int storeExtra(const _KXCloudConnectExtraParams& extra);
    int deleteExtra(const _KXCloudConnectExtraParams& extra);
    /// The account's assets from the server into the model; with auto-download, extras' files are queued too.
    int syncExtras(bool, __KXProgress* progress);
    void setSyncExtras(bool on);
    bool syncExtras() const { return mSyncExtras; }
    void setAutoDownloadExtras(bool on) { mAutoDownloadExtras = on; }
    bool autoDownloadExtras() const { return mAutoDownloadExtras; }
    /// Takes a reference; null removes it.
    void setExtrasInterface(IKXCloudConnectExtras* extras);
    IKXCloudConnectExtras* extrasInterface() const;
    /// The assets of the GUIDs into the model; `download` queues the files of extras.
    int syncAssets(const QStringList& guids, bool notify, bool download, KXHttp* http, __KXProgress* progress);
    /// Every asset of the user, of any kind, into the model.
    int syncAssets(__KXProgress* progress);
    /// Queues the upload of every local extra without an asset record.
    int syncronizeAssets();
    /// Forgets the cloud items that a client put here; the server keeps them.
    int removeClientObjects(const QString& clientGuid);
    /// The asset type of a product support type; 0 for one that has none.
    static int translateAssetType(int supportType);
    static bool isSmallAssetType(int supportType);
    /// Where an asset's file lies under the user's prefix; 1025 for a type without a file of its own here.
    int buildAssetStoragePath(const KXCloudConnectAsset* asset, QString& path) const;
    /// Queues a storage estimate.
    int calculateStorageUsageAsync();
    int regenerateB2Keys(__KXProgress* progress);
    /// Authorizes another B2 application key and keeps its session in the configuration; the key itself is not
    /// kept. Always 0: a refused key leaves a session without a token.
    int changeB2(const QString& applicationKeyId, const QString& applicationKey);
    /// Forgets the B2 session: the next storage use authorizes again.
    void clearB2Access();
    /// Takes the storage credentials of a login answer; a failed save of changed ones is 1003.
    int updateBacklazeCredentials(const QString& storageId, const QString& storageSecret);
    bool isStorageInitialized();
    bool isStorageAuthorized() override;
    /// Opens the storage with the configuration's credentials.
    int initializeStorage();
    /// "Name,Guid,Size (KB),Local" and a row for each synced photo, by GUID.
    int createStorageReport(QString& report);
    /// Uploads bytes under the user's prefix; `fileId` is the stored file's.
    int uploadData(const QByteArray& bytes, const QString& storagePath, QString& fileId);

    // Asset records with their reference counts; the server keeps the authoritative count.
    /// Every asset of one GUID; with `fetch`, asked of the server when the model has none.
    int getAssetDataCopy(const QString& guid, bool fetch, std::vector<KXSharedPtrCpp<KXCloudConnectAsset>>& assets);
    int getAssetDataCopy(const QString& guid, int assetType, bool fetch, KXCloudConnectAsset*& asset);
    /// The assets of one kind of the GUIDs, appended in the GUIDs' order; with `fetch`, those the model lacks are
    /// asked of the server at once.
    int getAssetDataCopy(const QStringList& guids, int assetType, bool fetch,
                         std::vector<KXSharedPtrCpp<KXCloudConnectAsset>>& assets);
    int storeAssetData(const std::vector<KXCloudConnectAsset*>& assets, bool sendToServer, __KXProgress* progress);
    int incrementAssetData(const QString& guid, int assetType, bool sendToServer, bool queued, __KXProgress* progress);
    /// Only on the server (1025 without `sendToServer`); `count` is the uses left, or -1 when unknown.
    int decrementAssetData(const QString& guid, int assetType, bool sendToServer, bool queued, int& count,
                           __KXProgress* progress);
    int deleteAssetData(const QString& guid, int assetType, bool sendToServer, __KXProgress* progress);

    /// A new drive of the user's file storage, with a reference for the caller.
    int createFileStorageDrive(KXRemoteDrive*& drive);
    /// The storage refused the authorization: the next drive authorizes anew.
    void setStoreAuthExpired();

    /// The host's maker of a photo's editable proxy: the photo's key, 1, a progress object whose cancel it watches,
    /// and the proxy's bytes with one reference for the caller. Called on the controller's threads.
    using ProxyCreator = std::function<int(const KXExploreKey&, int, __KXProgress*, const __CFData*&)>;
    void setProxyCreator(ProxyCreator creator);
    ProxyCreator proxyCreator() const;
    /// The photo loader that the sync's renders use, from the configuration; owned by the caller.
    KXQtPhotoBuilder* createPhotoBuilder();
    KXCloudConnectDrive* drive() const { return mCloudDrive.get(); }
    KXCloudConnectPreviewStateCache* previewStateCache() const { return mPreviewStates.get(); }
    KXCloudConnectPreviewStateCache* originalStateCache() const { return mOriginalStates.get(); }
    KXImageCache* imageCache() const { return mSyncCache.get(); }
    KXImageCache* internalCache() const { return mInternalCache.get(); }
    /// The parameters that the two caches were opened with; null before.
    KXImageCacheParams* imageCacheParams() const { return mSyncCacheParams.get(); }
    KXImageCacheParams* internalCacheParams() const { return mInternalCacheParams.get(); }
    /// Deletes every change message of the account on the server.
    int clearChangeBus(__KXProgress* progress) override;
    /// A readable dump of the sync model's store; 0 without a model.
    int dumpDatabase(const KXQtPath& path);
    /// Fills a combo box with the remote drives that can hold the cloud storage (Google Drive, Dropbox, Backblaze
    /// B2), each with its service type as data, and selects the one of the storage authorization.
    void loadServiceCombo(QComboBox* combo);
    /// Removes the synced albums of the catalog from the server, in batches, without messages.
    int resetAlbums(__KXProgress* progress);
    /// The account's user ID: the configuration's at `initialize`, the server's at an enrolment, empty after
    /// `reinitialize` until the next enrolment.
    QString userID() const;
    void setUserID(const QString& userId);

    // The account's clients.
    /// The account's clients read again: from the server with `fromServer` (and kept in the sync store), else from
    /// the sync store.
    int getClients(bool fromServer, std::vector<_KXCloudConnectClientData>& clients);
    /// The client list as last read, or read again with `reload` or `fromServer`; offline, or after a refused login,
    /// from the sync store.
    int getClients(bool reload, bool fromServer, __KXProgress* progress,
                   std::vector<_KXCloudConnectClientData>& clients);
    /// One client, from the list unless `refresh`; else from the server (kept in the sync store), or offline from the
    /// store. The list then holds that record.
    int getClientData(const QString& guid, bool refresh, _KXCloudConnectClientData& client);
    /// Forgets a client here, and with `alsoOnServer` queues its deletion on the server.
    int removeClient(const QString& guid, bool alsoOnServer);
    /// Whether the client list holds the GUID.
    bool isClientGuid(const QString& guid);
    /// Renames this client on the server and tells the other clients; 1101 offline or after a refused login.
    int setClientName(const QString& name) override;

    bool isLoggedIn() const;
    void setFastPollServer(bool fast) override;

    /// This client's GUID as the configuration holds it now; none while the facade has no configuration.
    QString clientGUID() const;
    KXCloudConnectService* cloudService() const { return mService.get(); }
    KXCloudConnectModel* model() const { return mModel.get(); }
    /// The sync store's job database; null while no store is open.
    KXCloudConnectJobDB* getJobDB() const;
    KXCloudConnectController* controller() const { return mController.get(); }
    /// The poller of the server's messages.
    KXCloudConnectSync* poller() const { return mPoller.get(); }
    KXExploreService* catalog() const { return mCatalog; }
    IKXCloudConnectConfig* config() const { return mConfig.get(); }
    /// The facade's log: its level, destination and filter.
    const KXQtLog::LogParams& logger() const { return mLog; }
    const Options& options() const { return mOptions; }
    /// The names of the host's settings that hold the pending first run and the account's user ID; the library itself
    /// reads neither.
    const QString& firstRunKey() const { return mFirstRunKey; }
    const QString& userIDKey() const { return mUserIDKey; }

private:
    friend struct KXCloudConnectTestAccess;

    const QString mFirstRunKey = KXPreferenceKeys::kCloudConnectFirstRun;
    const QString mUserIDKey = KXPreferenceKeys::kCloudConnectUserID;

    /// Runs the host's migration hook with the sync store closed and the model locked; with data migrated, the
    /// poller goes on from the configuration's last message.
    int migratePreviousData(bool arg, bool& migrated);

    KXCloudConnect(KXExploreService* catalog, KXNDService* settings);
    ~KXCloudConnect() override;
    /// Lets every facade of the process go, as the end of the process does, so that the next `startup` begins anew;
    /// one that still runs is stopped first. Only for the tests, which start many in one process.
    static void releaseInstances();
    /// Whether the configuration's server is on this computer's loopback address.
    bool serverOnLoopback() const;
    /// The keys of the messages of one type; duplicates collapse.
    std::set<KXExploreKey> filterMessages(int type, const std::vector<KXCloudConnectChange>& changes);

    /// Cancels a running full download and waits until it has ended.
    void stopFullDownload();
    /// Stops a running login command and joins an ended one.
    void stopLogin();
    /// `loadSyncParams`; an enrolment keeps the client list that it has and adds the server's to it.
    int loadSyncParams(__KXProgress* progress, bool emptyFirst);
    /// Starts the poller at inherited priority from the position that it holds; one that runs goes on.
    int startServices();
    /// A folder of this catalog takes the cloud record's colour, cover, reference count, children and their order,
    /// and its big-folder flag; it keeps its own name. Nothing happens to a folder that the catalog lacks.
    int reconcileFolder(KXExploreFolder* cloud);
    int reconcileLocalAlbum(KXExploreAlbum* cloud);
    /// Writes a settings record of the cloud for a photo under the record's first plug-in (or the develop settings'
    /// when it names none), unless the photo's record of that plug-in here is newer.
    int writeCloudSettings(const QString& photoGuid, KXNDPresetWrapper* remote, bool local);
    /// A StoreObjects job for each item, with its hints from `hints`, which holds every item's GUID.
    int queueItemStores(const std::vector<KXExploreBaseItem*>& items, const HintMap& hints);
    /// Sends the groups of changed items by type, in ascending type order, up to the first failure, which it returns;
    /// the items that did not reach the server are queued then.
    int storeChangedGroups(const std::map<int, std::vector<KXExploreBaseItem*>>& groups, const HintMap& hints);
    /// Whether the photo's record here was modified after the cloud's.
    static bool newerHere(KXNDPresetWrapper* mine, KXNDPresetWrapper* remote);
    /// An ND Will Remove Settings message: the settings record goes, or the photo's settings of its plug-in.
    int removeCloudSettings(const KXCloudConnectChange& change);
    /// The catalog's photo takes every field of the cloud record, and its metadata when the record's changed later.
    /// While an upload of the photo's record is queued or running, the photo keeps its fields: the upload would
    /// otherwise send the record's fields back.
    void mergeCloudPhoto(KXExploreBaseItem* cloud, KXExploreBaseItem* local);
    /// Saves a reconciled photo: another client's only into the sync model, a RAW photo that changed with its
    /// sidecar, any other of this catalog's as it is.
    int saveReconciledPhoto(KXExploreBaseItem* item, bool ours);
    /// One record of the whole account's download: a photo that the catalog doesn't hold is kept as a cloud photo,
    /// the record's settings are written unless the local ones are newer, and its preview records are kept.
    int storeDownloadedPhoto(KXExploreBaseItem* photo, const _KXCloudConnectPhotoDownloadRec& record,
                             std::vector<KXExploreServiceChange>& changes);
    /// Stores another client's record of an item in the sync model.
    int storeCloudCopy(KXExploreBaseItem* item, std::vector<KXExploreServiceChange>& changes);
    /// Stores another client's album in the sync model. A new one is announced through `changes`; a stored one is
    /// updated silently.
    int reconcileRemoteAlbum(KXExploreAlbum* cloud);
    /// Copies the fields of an album record that both reconciles take, localising the member keys.
    void copyAlbumFields(const KXExploreAlbum* from, KXExploreAlbum* to);
    int changePhotoPolicy(KXExploreBaseItem* photo, KXCloudConnectPolicy policy);
    /// Queues the upload of the local presets of one asset space that the cloud lacks.
    int syncPresetsImpl(int assetSpace, __KXProgress* progress);
    /// Cloud categories into the settings service, with the previews that they name.
    int syncPresetCategoriesImpl(const std::vector<KXNDPresetCategory*>& categories, KXHttp* http,
                                 __KXProgress* progress);
    /// Fetches the folders, albums, photos and versions of the keys from the server; another client's are kept in the
    /// sync model. Appends what the server has. 1101 while offline unless the login was refused.
    int readCopyFromCloud(const std::vector<KXExploreKey>& keys, std::vector<KXExploreBaseItem*>& items);
    /// Queues the download of an asset's file.
    int downloadAssetAsync(const QString& guid, int priority, __KXProgress* progress);
    int resetCloud(__KXProgress* progress);
    int resetPresets(__KXProgress* progress);
    int resetPhotos(__KXProgress* progress);
    int resetFolders(__KXProgress* progress);
    /// Removes the marked folders or albums (`type`) from the server.
    int resetContainers(int type, __KXProgress* progress);
    /// The stored asset records that may be the extra's: of its name, category, type and space.
    int storedExtraAssets(const _KXCloudConnectExtraParams& extra,
                          std::vector<KXSharedPtrCpp<KXCloudConnectAsset>>& found);
    int resetAssets(__KXProgress* progress);
    int resetMessages(__KXProgress* progress);
    int resetExploreService(__KXProgress* progress);
    /// Deletes records on the server in batches: 1102 repeats a batch smaller, the 51st failed batch gives up. With
    /// `unknownIsDone` a batch that the server knew none of (1111) counts as deleted (logged), else as failed; with
    /// `cancelledFails` a cancelled batch (1007) counts as failed too, though it is never logged. `reached`, when
    /// given, is set to how many keys from the start some batch has taken, also when the walk gives up early.
    int deleteInBatches(const std::vector<KXExploreKey>& keys, size_t batchSize, bool unknownIsDone,
                        bool cancelledFails, const std::function<int(const std::vector<KXExploreKey>&)>& remove,
                        __KXProgress* progress, size_t* reached = nullptr);
    int openStorage();
    int uploadToStorage(const QString& name, QIODevice* device, QString& fileId);
    /// A stored rendition of a photo by its record, under the name that `nameGuid` makes.
    int fetchStoredFile(const QString& guid, const QString& nameGuid, int kind, QByteArray& bytes);
    void onAuthenticated(int result, const KXCloudConnectService::_AuthenticateResponse& response);

    KXExploreService* const mCatalog;
    KXSharedPtrCpp<IKXCloudConnectConfig> mConfig;
    Options mOptions; // Set before `initialize`, read-only after.
    KXSharedPtrCpp<KXNDService> mSettingsService;
    /// The host's background tasks, which run the full download; null runs it on a thread of the sync's own.
    /// Borrowed: it outlives the sync. Set by `initialize`.
    KXBackgroundTaskMgr* mTaskMgr = nullptr;
    std::atomic<int> mLoggingLevel = 0;
    // The sync parameters: the options' until the server's are loaded.
    std::atomic<int> mFastPollMs = 15000;
    std::atomic<int> mSlowPollMs = 60000;
    std::mutex mClientsMutex; ///< Held while the sync parameters and the clients load, and over the client list.
    /// The open log file; it outlives every copy of `mLog`, which the parts that the facade owns hold.
    KXStreamPtr mLogStream;
    KXQtLog::LogParams mLog;
    QString mClientGuid;
    mutable std::mutex mUserIdMutex;
    QString mUserId; // Guarded by `mUserIdMutex`.
    KXSharedPtrCpp<KXCloudConnectService> mService;
    KXSharedPtrCpp<KXCloudConnectModel> mModel;
    KXSharedPtrCpp<KXCloudConnectController> mController;
    KXSharedPtrCpp<KXCloudConnectSync> mPoller;
    std::mutex mStorageMutex;
    KXSharedPtrCpp<KXRemoteDriveBackblaze> mDrive; // Guarded by `mStorageMutex`.
    /// The service whose drives hold the cloud files: made by `initializeStorage`. Guarded by `mStorageMutex`.
    KXSharedPtrCpp<KXRemoteService> mStorageService;
    KXSharedPtrCpp<KXCloudConnectDrive> mCloudDrive;
    KXSharedPtrCpp<KXCloudConnectPreviewStateCache> mPreviewStates;
    KXSharedPtrCpp<KXCloudConnectPreviewStateCache> mOriginalStates;
    KXSharedPtrCpp<KXImageCache> mSyncCache;     // May be null: no image cache manager.
    KXSharedPtrCpp<KXImageCache> mInternalCache; // Likewise.
    KXSharedPtrCpp<KXImageCacheParams> mSyncCacheParams;
    KXSharedPtrCpp<KXImageCacheParams> mInternalCacheParams;
    std::function<int(bool, bool&)> mDataMigration;
    mutable std::mutex mExtrasMutex;
    KXSharedPtrCpp<IKXCloudConnectExtras> mExtras; // Guarded by `mExtrasMutex`.
    std::atomic<bool> mSyncExtras = false;
    std::atomic<bool> mAutoDownloadExtras = false;
    std::mutex mControlCenterMutex;
    KXSharedPtrCpp<IKXCloudConnectControlCenter> mControlCenter; // Guarded by `mControlCenterMutex`.
    std::atomic<bool> mResetMode = false;
    /// The storage size of the sync parameters, which the server's parameters replace.
    std::atomic<qint64> mSyncParamsStorageSize = kDefaultStorageSizeMB;
    /// The storage plan size: 0, read as the smallest plan, until the sync parameters or the poller set it.
    std::atomic<qint64> mStorageSize = 0;
    std::mutex mLoginMutex;
    std::atomic<bool> mInitialized = false;
    std::atomic<bool> mShutDown = false; ///< Set by `shutdown`, under `mLoginMutex`.
    std::atomic<bool> mSyncPresets = false;
    std::atomic<bool> mModelLoadStarted = false;
    std::unique_ptr<KXCloudConnectReusableThread> mModelLoadThread; // Started and stopped under `mLoginMutex`.
    mutable std::mutex mLoginCmdMutex;
    std::unique_ptr<KXCloudConnectLoginCmd> mLoginCmd;      // Guarded by `mLoginCmdMutex`.
    std::unique_ptr<KXCloudConnectLoginCmd> mEndedLoginCmd; // Guarded by `mLoginCmdMutex`.
    std::atomic<bool> mLoginDenied = false;
    std::vector<_KXCloudConnectClientData> mClients; // Guarded by `mClientsMutex`.
    std::atomic<bool> mClientOutdated = false;
    std::atomic<bool> mLoggedInFlag = false;
    /// The host's pauses (`setPaused`) not yet undone.
    std::atomic<int> mPauseCount = 0;
    std::atomic<bool> mStartupDone = false;
    mutable std::mutex mFullDownloadMutex;
    KXSharedPtrCpp<KXCloudConnectFullDownloadJob> mFullDownload; // Guarded by `mFullDownloadMutex`.
    /// The background task manager's ID of the running download; -1 when none runs. Guarded by `mFullDownloadMutex`.
    int mFullDownloadTaskId = -1;
    std::mutex mToolsMutex;
    KXSharedPtrCpp<IKXExploreToolsForFilterFactory> mToolsFactory; // Guarded by `mToolsMutex`.
    mutable std::mutex mProxyMutex;
    ProxyCreator mProxyCreator; // Guarded by `mProxyMutex`.
};
