#pragma once

#include "Common/KXServices/CloudConnect/IKXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectChange.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectConfig.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/Utilities/KXQtLog.h"
#include "Platform/Core/KXPluginIDs.h"

#include <QThread>

#include <condition_variable>
#include <set>

#include <atomic>
#include <memory>
#include <mutex>

class KXCloudConnectController;
class KXCloudConnectModel;
class KXCloudConnectPoller;
class KXExploreService;
class KXNDService;
class KXRemoteDriveBackblaze;

/// The cloud sync of one process: it enrols and logs in, polls the server's change messages and applies them to its
/// own model of the cloud items, makes those items readable through the catalog, publishes folders, and runs the
/// uploads through its controller.
///
/// One per process (`startup`, `shutdown`). The host's threads, the poller and the controller's jobs call it at once;
/// the parts it owns guard themselves, and `mLoginMutex` serialises enrolment, login and shutdown.
class KXCloudConnect final : public IKXCloudConnect {
public:
    static constexpr const char* kContext = "CloudConnect";

    /// The host's choices that no configuration field holds.
    struct Options {
        int fastPollMs = 15000;
        int slowPollMs = 60000;
        /// The storage service's base URL, for a server that names its own (the stand-in).
        QString storageUrl;
        /// The settings service whose photo settings are synced; null syncs none. Borrowed: it outlives the sync.
        KXNDService* settings = nullptr;
        /// The type under which a photo's develop settings are kept.
        std::string settingsType = kKXVeskPluginIDDevelop;
    };

    static KXCloudConnect* startup(KXExploreService* catalog, IKXCloudConnectConfig* config, const Options& options);
    static KXCloudConnect* instance();
    static void shutdownInstance();

    int initialize();
    /// 0 writes only failures; 1 the sync's steps; 3 also each request, with its secrets left out.
    void setLogLevel(int level);
    /// Enrols with an account by e-mail and password (a new secret and client GUID are made here), or logs in with
    /// the configuration's credentials when it is enrolled; then starts the poller. A first login downloads every
    /// folder and photo of the account.
    int login(const QString& email = {}, const QString& password = {});
    void shutdown();
    /// Leaves the account: the credentials, the cloud items of the model and the queued jobs go; the catalog's own
    /// items are not touched. The server asks for it with a 423.
    void unenroll();
    /// Forgets this client's cloud side: the sync model and the queued jobs. The catalog's items stay.
    int resetLocal();

    // IKXCloudConnect
    bool isEnabled() override;
    int readCopy(const std::vector<KXExploreKey>& keys, int flags, std::vector<KXExploreBaseItem*>& items) override;
    int readCopy(const QString& guid, ExploreItemType type, int flags, KXExploreBaseItem*& item) override;
    int readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item) override;
    int readFolderCopy(const QString& guid, int flags, KXExploreFolder*& folder) override;
    int readAlbumCopy(const QString& guid, int flags, KXExploreAlbum*& album) override;
    int getAllAlbums(std::vector<KXExploreAlbum*>& albums) override;
    int searchAdvancedSync(KXExploreSearchNode* node, const KXExploreSortParams& sort, KXExploreResultView*& view,
                           __KXProgress* progress, IKXExploreDatabaseSession* session) override;
    int update(const std::vector<KXExploreBaseItem*>& items, int flags, const QString& reason,
               std::vector<KXExploreServiceChange>& changes) override;
    int remove(const std::vector<KXExploreKey>& keys, bool, bool, const QString& reason, bool) override;

    // Publishing.
    int publishAsync(const QString& containerGuid, int policy);
    int runPublish(const QString& containerGuid, int policy);
    int storeObjects(const QStringList& guids, __KXProgress* progress);
    int storeMessages(const std::vector<KXCloudConnectChange>& changes, bool now);
    int storePreview(const QString& guid, __KXProgress* progress);
    int storeSettings(const QString& photoGuid, __KXProgress* progress);
    int storeOriginal(const QString& guid, __KXProgress* progress);

    // Presets and their categories, while preset sync is on.
    void setSyncPresets(bool sync);
    bool syncPresets() const { return mSyncPresets; }
    int storePreset(const QString& uuid, __KXProgress* progress);
    int storePresetCategory(const QString& uuid, __KXProgress* progress);
    /// Cloud categories into the settings service; one that meets a local category of its name becomes "NAME
    /// Conflicted" and goes back to the server so named.
    int syncPresetCategories(const std::vector<std::string>& uuids, KXHttp* http, __KXProgress* progress);
    int syncPresetCategories(__KXProgress* progress);
    /// The cloud presets of the UUIDs into the settings service, unless the local copies are as new.
    int applyPresets(const std::vector<std::string>& uuids, KXHttp* http, __KXProgress* progress);
    bool isBuiltInCategory(const QString& uuid);
    /// Where a file of a photo lies in the storage: the user, the photo and the file's kind. Empty for a GUID or user
    /// ID that is no plain name.
    QString storagePath(const QString& guid, int kind) const;
    int deleteObject(const QString& guid, int objectType, __KXProgress* progress);

    // Applying the server's changes.
    int applyMessages(const std::vector<KXCloudConnectChange>& changes, KXHttp* http, __KXProgress* progress);
    int syncFolders(const std::vector<KXExploreKey>& keys, KXHttp* http, __KXProgress* progress);
    int syncPhotos(const std::vector<KXExploreKey>& keys, KXHttp* http, __KXProgress* progress);
    /// Albums of this catalog take the cloud's fields; other clients' albums are stored as cloud albums.
    int syncAlbums(const std::vector<KXExploreKey>& keys, KXHttp* http, __KXProgress* progress);
    /// The server's settings of the photos, each taken unless the local settings are newer.
    int syncPhotoSettings(const std::vector<QString>& photoGuids, KXHttp* http, __KXProgress* progress);
    /// Brings a photo of this catalog in step with its cloud record when that is the newer.
    int reconcilePhoto(KXExploreBaseItem* cloudPhoto);
    int fullDownload(__KXProgress* progress);
    void sendMessages(const std::vector<KXCloudConnectChange>& changes);
    /// A cloud photo's stored rendition (`KXCloudConnectPreviewKind`), fetched from the storage.
    int getPreviewBytes(const QString& guid, int kind, QByteArray& bytes);

    // The account's clients.
    /// The clients as last read; `fromServer` reads them again from the server (and keeps them in the sync store),
    /// else from the sync store.
    int getClients(bool fromServer, std::vector<_KXCloudConnectClientData>& clients);
    /// Renames this client on the server and tells the other clients.
    int setClientName(const QString& name);

    bool isLoggedIn() const;
    bool isPollerUpToDate() const;
    void setFastPollServer(bool fast);
    /// Until the controller has no job left and the poller has polled once after the call, or the time runs out.
    bool waitUntilIdle(int timeoutMs);

    QString clientGUID() const { return mClientGuid; }
    KXCloudConnectService* cloudService() const { return mService.get(); }
    KXCloudConnectModel* model() const { return mModel.get(); }
    KXCloudConnectController* controller() const { return mController.get(); }
    KXExploreService* catalog() const { return mCatalog; }
    IKXCloudConnectConfig* config() const { return mConfig.get(); }
    const KXQtLog::LogParams& logParams() const { return mLog; }
    const Options& options() const { return mOptions; }

private:
    KXCloudConnect(KXExploreService* catalog, IKXCloudConnectConfig* config, const Options& options);
    ~KXCloudConnect() override;

    int enroll(const QString& email, const QString& password);
    int openStorage();
    int uploadToStorage(const QString& name, QIODevice* device, QString& fileId);
    void onAuthenticated(int result, const KXCloudConnectService::_AuthenticateResponse& response);

    KXExploreService* const mCatalog;
    KXSharedPtrCpp<IKXCloudConnectConfig> mConfig;
    const Options mOptions;
    KXQtLog::LogParams mLog;
    QString mClientGuid;
    KXSharedPtrCpp<KXCloudConnectService> mService;
    KXSharedPtrCpp<KXCloudConnectModel> mModel;
    std::unique_ptr<KXCloudConnectController> mController;
    std::unique_ptr<KXCloudConnectPoller> mPoller;
    std::mutex mStorageMutex;
    KXSharedPtrCpp<KXRemoteDriveBackblaze> mDrive; // Guarded by `mStorageMutex`.
    std::mutex mLoginMutex;
    std::atomic<bool> mInitialized = false;
    std::atomic<bool> mSyncPresets = false;
};

/// The thread that reads the server's change messages and applies them in batches of at most 500, storing the sync
/// position after each batch.
class KXCloudConnectPoller final : public QThread {
public:
    explicit KXCloudConnectPoller(KXCloudConnect* facade);
    void prepare(const QString& lastId, const QDateTime& since);
    void stop();
    void setPollInterval(int milliseconds);
    bool isUpToDate() const { return mCompletedPolls > 0; }
    int completedPolls() const { return mCompletedPolls; }
    void wake();

protected:
    void run() override;

private:
    int poll(KXHttp& http);

    KXCloudConnect* const mFacade;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::atomic<bool> mStop = false;
    std::atomic<int> mCompletedPolls = 0;
    std::atomic<int> mInterval = 60000;
    bool mWoken = false; // Guarded by `mMutex`.
    KXSharedPtrC<__KXProgress> mProgress;
    QString mLastId;
    QDateTime mSince;
    std::set<QString> mSeen;
    int mPollCount = 0;
};
