#pragma once

#include "Common/KXServices/CloudConnect/IKXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectAsset.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectChange.h"
#include "Common/KXServices/ExploreService/Items/KXExploreChangeHint.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePublishData.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/Utilities/KXQtLog.h"
#include "Platform/Core/CBaseCore.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <map>
#include <shared_mutex>
#include <vector>

class KXExploreAlbum;
class KXExploreBaseItem;
class KXExploreFolder;
class KXExplorePhoto;
class KXNDPresetCategory;
class KXExploreService;
class KXHttp;
struct __KXProgress;

/// What a client sends to enrol with an account.
struct _KXCloudConnectEnrollParams {
    QString email;
    QString password;
    QString pin;
    QString clientName;
    QString clientGuid;
    QString clientType;
    QString userId;
    QString secret;
    int majorVersion = 0;
};

/// One client of an account: an installation that syncs with it.
struct _KXCloudConnectClientData {
    QString clientGuid;
    QString clientName;
    QString clientType;
    QDateTime timestamp;

    QJsonObject toJson() const;
    void fromJson(const QJsonObject& json);
};

/// One rendition of a cloud photo as the server records it.
struct KXCloudConnectPreviewData {
    QString id;
    QDateTime timestamp;
    int type = 0;
    int codec = 0;
    int size = 0;
    int tries = 0;
    bool err = false;

    QJsonObject toJson() const;
    void fromJson(const QJsonObject& json);
    void clear() { *this = {}; }
};

/// One photo record read from the server. The item carries one reference for the receiver.
struct _KXCloudConnectPhotoDownloadRec {
    KXExploreBaseItem* item = nullptr;
    KXSharedPtrCpp<KXNDPresetWrapper> settings; ///< The record's "setting", null when it has none.
    std::map<int, KXCloudConnectPreviewData> previewData;
};

/// The client of the sync server's REST interface: JSON over HTTPS, one URL per resource under "/api/".
///
/// Operations are synchronous, run on the calling thread and return a status code. Any number of threads may use one
/// client at once: the session token and its age are guarded by `mSessionLock`, logins are serialised by
/// `mAuthMutex`, and the lock order is `mAuthMutex` before `mSessionLock`. Credentials and the endpoint table change
/// only in `updateServerURLs`, `initialize` and `enroll`, which the facade calls before the jobs run.
class KXCloudConnectService : public CBaseCore {
public:
    struct _AuthenticateResponse {
        QString sessionToken;
        QList<QString> requests;
        QString storageId;
        QString storageKey;
        int httpStatus = 0;
    };

    struct _EnrollResponse {
        QString userId;
        QString message;
        QString storageBucket;
        QString storageId;
        QString storageKey;
    };

    using AuthCallback = std::function<void(int, const _AuthenticateResponse&)>;

    enum Endpoint : int {
        kAuthenticate,
        kFolders,
        kPhotos,
        kSearch,
        kViews,
        kMessages,
        kAccount,
        kConfig,
        kSessions,
        kSettings,
        kPreviews,
        kClients,
        kAlbums,
        kEnrollment,
        kAssets,
        kPresets,
        kPresetCategories,
        kRestore,
        kEndpointCount,
    };

    /// The production server's base address and the domains that a custom server name may end in: settings with
    /// these defaults.
    static constexpr const char* kDefaultBaseAddress = "https://sync.kxphotocore.net";
    static inline const QStringList kDefaultAllowedDomains = {"kxphotocore.net", "kxphotocore-cloud.net"};

    KXCloudConnectService(KXExploreService* catalog, AuthCallback callback);
    ~KXCloudConnectService() override;

    // The set-up.
    void updateServerURLs(const QString& serverName);
    QUrl endpoint(Endpoint which) const { return mEndpoints[which]; }
    /// Replaces the production base address and the allowed domains (the settings behind them).
    void setServerSettings(const QString& baseAddress, const QStringList& allowedDomains);
    void setLogParams(const KXQtLog::LogParams& params);
    const KXQtLog::LogParams& logParams() const { return mLog; }
    void setBlockAI(bool block) { mBlockAI = block; }
    bool blockAI() const { return mBlockAI; }
    void setBatchSize(int size) { mBatchSize = std::max(size, 1); }
    int batchSize() const { return mBatchSize; }
    /// A request that takes longer than `totalMs` in all ends with a time-out (0: no limit).
    void setTimeout(int totalMs);
    QString clientGuid() const { return mClientGuid; }
    QString userId() const { return mUserId; }
    void setSessionLifetime(qint64 milliseconds) { mSessionLifetime = milliseconds; }
    bool sessionRefused() const { return mSessionRefused; }

    // The header and its proof value.
    QJsonObject commonHeader();
    /// The counter's 12 digits mixed with a key derived from the secret, in Base64 without padding (16 characters).
    /// The secret can't be read back from it.
    QString makeHighlightManner();
    /// The counter that a proof value carries, or -1 when it doesn't unmix into 12 digits under the secret.
    int readHighlightManner(const QString& value) const;
    static QString proofFor(int counter, const QString& secret);
    static int counterFromProof(const QString& value, const QString& secret);

    // The request primitives.
    int postJson(const QUrl& url, const QJsonDocument& body, int connectTimeout, __KXProgress* progress, int* status,
                 QJsonObject* reply);
    int postJson(const QUrl& url, const QJsonDocument& body, int connectTimeout, KXHttp* http, __KXProgress* progress,
                 int* status, QJsonObject* reply);
    int getJson(const QUrl& url, const QJsonDocument& body, int connectTimeout, KXHttp* http, __KXProgress* progress,
                int* status, QJsonObject* reply);
    int getJson(const QUrl& url, const QJsonDocument& body, int connectTimeout, int* status, QJsonObject* reply);
    int deleteJson(const QUrl& url, const QJsonDocument& body, int connectTimeout, __KXProgress* progress, int* status,
                   QJsonObject* reply);

    int checkSession(__KXProgress* progress);
    int resetSession();

    // The session.
    int initialize(const QString& serverName, const QString& clientGuid, const QString& userId, const QString& secret,
                   int buildNumber, int majorVersion, __KXProgress* progress, _AuthenticateResponse& response);
    int authenticate(const QString& clientGuid, const QString& secret, int buildNumber, int majorVersion,
                     __KXProgress* progress, _AuthenticateResponse& response);
    bool isLoggedIn() const;
    int enroll(const _KXCloudConnectEnrollParams& params, __KXProgress* progress, _EnrollResponse& result);
    int endSession(qint64 storageUsed, __KXProgress* progress);

    // The account.
    /// What the server's "config" object says to the desktop client. The caller's values stand where it is silent.
    struct _SyncParams {
        int slowPollFrequency = 0;
        int fastPollFrequency = 0;
        int batchSize = 0;      ///< Always written: 0 when the server sends none.
        qint64 storageSize = 0; ///< Always written: 0 when the server sends none or more than 32 bits hold.
    };
    /// The server's "config" object read into the parameters, and the account's clients when the reply lists them
    /// (appended).
    int getParams(__KXProgress* progress, _SyncParams& params, std::vector<_KXCloudConnectClientData>& clients);
    /// "config"'s "desktop" object read into the parameters.
    static void syncParamsFromJson(const QJsonObject& desktop, _SyncParams& params);
    int reset(__KXProgress* progress);
    /// Deletes every change message of the account.
    int clearChangeBus(__KXProgress* progress);
    int restore(const QString& oldClientGuid, const QString& newClientGuid, const QString& clientName,
                __KXProgress* progress);

    // Clients.
    int getClients(__KXProgress* progress, std::vector<_KXCloudConnectClientData>& clients);
    int getClientData(const QString& clientGuid, __KXProgress* progress, _KXCloudConnectClientData& client);
    /// 1057 when another client of the account has the name.
    int setClientData(const _KXCloudConnectClientData& client, bool force, __KXProgress* progress);
    int deleteClient(const QString& clientGuid, __KXProgress* progress);

    // Change messages.
    int getMessages(const QDateTime& since, const QString& startIndex, KXHttp* http, __KXProgress* progress,
                    std::vector<KXCloudConnectChange>& changes, QString& lastIndex);
    int getMessages(const QDateTime& since, const QString& startIndex, std::vector<KXCloudConnectChange>& changes,
                    QString& lastIndex);
    int getLastMessageIndex(__KXProgress* progress, QDateTime& timestamp);
    int getLastMessageIndex(__KXProgress* progress, QString& index);
    int storeChanges(const std::vector<KXCloudConnectChange>& changes, __KXProgress* progress);
    int deleteMessages(int hours, __KXProgress* progress);
    void changesToJson(const std::vector<KXCloudConnectChange>& changes, QJsonArray& out);
    /// Appends the messages of their wire form; needs no session, so stored jobs read them without one.
    static void changesFromJson(const QJsonArray& array, std::vector<KXCloudConnectChange>& out);
    static void changeFromJson(const QJsonObject& object, KXCloudConnectChange& out);

    // Photo and folder records.
    using HintMap = IKXCloudConnect::HintMap;
    int storePhoto(const std::vector<KXExploreBaseItem*>& items, const HintMap& hints, bool lockItems,
                   __KXProgress* progress);
    int getPhotos(const std::vector<KXExploreKey>& keys, bool getSettings, KXHttp* http, __KXProgress* progress,
                  std::vector<_KXCloudConnectPhotoDownloadRec>& results);
    int getPhotosInventory(bool withClientGuid, KXHttp* http, __KXProgress* progress, std::vector<KXExploreKey>& keys);
    int storeFolder(const std::vector<KXExploreBaseItem*>& items, const HintMap& hints, bool lockItems,
                    __KXProgress* progress);
    int getFolders(const std::vector<KXExploreKey>& keys, KXHttp* http, __KXProgress* progress,
                   std::vector<KXExploreFolder*>& folders);
    int getFolders(const std::vector<KXExploreKey>& keys, __KXProgress* progress,
                   std::vector<KXExploreFolder*>& folders);
    int getFoldersInventory(KXHttp* http, __KXProgress* progress, std::vector<KXExploreKey>& keys);
    // Everything the account holds, in slices of the batch size.
    /// Every folder record, under a progress stage "Loading folders".
    int getAllFolders(__KXProgress* progress, std::vector<KXExploreFolder*>& folders);
    /// Every photo record with its settings; `callback` hears each slice's first index and the inventory's size.
    int getAllPhotos(__KXProgress* progress, const std::function<void(int, int)>& callback,
                     std::vector<_KXCloudConnectPhotoDownloadRec>& results);
    int storeAlbums(const std::vector<KXExploreBaseItem*>& items, const HintMap& hints, bool lockItems,
                    __KXProgress* progress);
    /// The albums of the keys, read on the caller's client; only the session check hears the progress.
    int getAlbums(const std::vector<KXExploreKey>& keys, KXHttp* http, __KXProgress* progress,
                  std::vector<KXExploreAlbum*>& albums);
    /// The same, on a client of the call's own.
    int getAlbums(const std::vector<KXExploreKey>& keys, __KXProgress* progress, std::vector<KXExploreAlbum*>& albums);
    int getAlbumsInventory(KXHttp* http, __KXProgress* progress, std::vector<KXExploreKey>& keys);
    /// Every album record: the inventory, then the records in slices of the batch size, each slice a progress update
    /// to its first index. 1007 when the progress is cancelled once the inventory is in.
    int getAllAlbums(__KXProgress* progress, std::vector<KXExploreAlbum*>& albums);
    int albumRecordToJson(KXExploreAlbum* album, bool lock, QJsonObject& record);
    /// The new album passes to `out` with its reference, also when a member's local key can't be found and that
    /// failure is returned.
    int albumRecordFromJson(const QJsonObject& record, KXExploreBaseItem*& out);
    /// The albums of a reply's "results"; the first record that fails ends the walk, those read before it stay.
    int albumRecordsFromJson(const QJsonObject& reply, std::vector<KXExploreAlbum*>& albums);
    int removeAlbums(const std::vector<KXExploreKey>& keys, __KXProgress* progress);
    int removePhotos(const std::vector<KXExploreKey>& keys, __KXProgress* progress);
    int removeContainers(const std::vector<KXExploreKey>& keys, __KXProgress* progress);
    /// With `sendMessages` the server tells the other clients itself. Photos go in batches; 1111 when the server
    /// doesn't know a batch's records.
    int removeAlbums(const std::vector<KXExploreKey>& keys, bool sendMessages, __KXProgress* progress);
    int removePhotos(const std::vector<KXExploreKey>& keys, bool sendMessages, __KXProgress* progress);
    int removeContainers(const std::vector<KXExploreKey>& keys, bool sendMessages, __KXProgress* progress);
    /// Folders, then photos and versions, then albums; keys of other types are left out. Records the server doesn't
    /// know (1111) count as removed and the next kind goes on.
    int removeObjects(const std::vector<KXExploreKey>& keys, bool sendMessages, __KXProgress* progress);

    // The account's top-level folders and the search of its photos.
    struct _SearchPhotoParams {
        int settings = 0;
        int pageStart = 0;
        int pageLimit = 0; ///< 0 sends no paging.
    };
    /// One hit of a photo search: five values whose meaning is the host's.
    struct _KXCloudConnectSearchPhotoResultsRec {
        QString first;
        QString second;
        QString third;
        int number = 0;
        QString fourth;
    };
    /// The account's folders at the top of its views; each folder's reference passes to the caller, also of those
    /// appended before a failure.
    int getRootViews(__KXProgress* progress, std::vector<KXExploreFolder*>& folders);
    int folderRecordsFromJson(const QJsonObject& reply, std::vector<KXExploreFolder*>& folders);
    /// Asks without a session check; a refused status is returned unlogged and leaves the session as it is.
    int searchPhotos(const QString& syncAuthorization, const _SearchPhotoParams& params,
                     std::vector<_KXCloudConnectSearchPhotoResultsRec>& results);

    int photoRecordToJson(KXExplorePhoto* item, bool lock, QJsonObject& record);
    int photoRecordFromJson(const QJsonObject& record, _KXCloudConnectPhotoDownloadRec& result);
    int photoRecordsFromJson(const QJsonArray& records, std::vector<_KXCloudConnectPhotoDownloadRec>& results);
    int folderRecordToJson(KXExploreFolder* folder, bool lock, QJsonObject& record);
    int folderRecordFromJson(const QJsonObject& record, KXExploreBaseItem*& out);

    // Settings records.
    using PhotoSettings = IKXCloudConnect::PhotoSettings;
    using SettingsMap = IKXCloudConnect::SettingsMap;
    int setSettingForPhotos(const std::vector<PhotoSettings>& entries, __KXProgress* progress);
    int getSettingsForPhoto(const std::vector<QString>& photoGuids, KXHttp* http, __KXProgress* progress,
                            const QString& syncAuth, SettingsMap& results);
    int removeSettingForPhotos(const std::vector<std::pair<QString, std::string>>& links, __KXProgress* progress);
    int deleteSettings(const std::vector<std::string>& uuids, __KXProgress* progress);
    int settingsRecordToJson(const PhotoSettings& entry, QJsonObject& out);
    static int settingsRecordFromJson(const QJsonObject& record, KXSharedPtrCpp<KXNDPresetWrapper>& out);

    // Presets and preset categories.
    struct _KXCloudConnectPresetSearchParams {
        std::vector<int> usages;
        int presetSpace = 0;
    };
    int setPresets(const std::vector<KXNDPresetWrapper*>& presets, __KXProgress* progress);
    int getPresets(const std::vector<std::string>& uuids, std::vector<KXSharedPtrCpp<KXNDPresetWrapper>>& out,
                   KXHttp* http, __KXProgress* progress);
    int searchPresets(const _KXCloudConnectPresetSearchParams& params,
                      std::vector<std::pair<std::string, QDateTime>>& out, KXHttp* http, __KXProgress* progress);
    int deletePresets(const std::vector<std::string>& uuids, bool sendMessages, __KXProgress* progress);
    int storePresetCategories(const std::vector<KXNDPresetCategory*>& categories, __KXProgress* progress);
    int getPresetCategories(const std::vector<std::string>& uuids, std::vector<KXSharedPtrCpp<KXNDPresetCategory>>& out,
                            KXHttp* http, __KXProgress* progress);
    int searchPresetCategories(std::vector<KXSharedPtrCpp<KXNDPresetCategory>>& out, KXHttp* http,
                               __KXProgress* progress);
    int deletePresetCategories(const std::vector<std::string>& uuids, __KXProgress* progress);
    static int presetCategoriesFromJson(const QJsonArray& records,
                                        std::vector<KXSharedPtrCpp<KXNDPresetCategory>>& out);
    static int presetCategoryToJson(const KXNDPresetCategory& category, QJsonObject& out);

    // Asset records.
    using AssetEntry = std::pair<QString, int>;
    int storeAssets(const std::vector<KXCloudConnectAsset*>& assets, __KXProgress* progress);
    int getAssets(const std::vector<QString>& guids, KXHttp* http, __KXProgress* progress,
                  std::vector<KXSharedPtrCpp<KXCloudConnectAsset>>& out);
    int searchAssets(const _KXCloudConnectAssetSearchParams& params, KXHttp* http, __KXProgress* progress,
                     std::vector<KXSharedPtrCpp<KXCloudConnectAsset>>& out);
    int incrementAssets(const std::vector<AssetEntry>& entries, __KXProgress* progress);
    int decrementAssets(const std::vector<AssetEntry>& entries, std::map<AssetEntry, int>& counts,
                        __KXProgress* progress);
    int deleteAssets(const std::vector<AssetEntry>& entries, __KXProgress* progress);

    // Preview data.
    struct KXCloudConnectDataForPreview {
        QString guid;
        int kind = 0;
        KXCloudConnectPreviewData data;
    };
    int setPreviewDataForGuid(const std::vector<KXCloudConnectDataForPreview>& entries, __KXProgress* progress);
    int deletePreviewDataForGuid(const std::vector<std::pair<QString, int>>& entries, __KXProgress* progress);
    int getRemoteDriveIDForGuid(const QString& guid, KXHttp* http, __KXProgress* progress,
                                std::map<int, KXCloudConnectPreviewData>& data);

    // Wire forms shared by the records.
    int toWireKey(const KXExploreKey& key, KXExploreKey& out, int itemType);
    static QJsonObject wireKeyToJson(const KXExploreKey& key);
    static KXExploreKey wireKeyFromJson(const QJsonObject& object);
    int wireKeysToJson(const std::vector<KXExploreKey>& keys, QJsonArray& out);
    static QJsonArray guidListToJson(const std::vector<KXExploreKey>& keys);
    void changeHintsToJson(const std::vector<KXExploreServiceChangeHint>& hints, QJsonObject& record);
    static void changeHintsFromJson(const QJsonArray& array, std::vector<KXExploreServiceChangeHint>& hints);
    QJsonArray orderMapToJson(const QMap<KXExploreKey, int>& map);
    static void orderMapFromJson(const QJsonArray& array, QMap<KXExploreKey, int>& map);
    static QJsonArray jsonArrayFromQStringVector(const std::vector<QString>& texts);
    // Texts and records on the wire.
    /// UTF-8 texts, in order.
    static QJsonArray jsonArrayFromStringList(const QList<std::string>& texts);
    static QJsonArray jsonArrayFromStringVector(const std::vector<std::string>& texts);
    /// {"guid", "type"} objects, in order.
    static QJsonArray guidTypeListToJson(const std::vector<std::pair<QString, int>>& entries);
    /// {"preset_space"} unless it is 0, {"usage"} unless there are none.
    static QJsonObject presetSearchParamsToJson(const _KXCloudConnectPresetSearchParams& params);
    static QJsonArray publishDataListToJson(const std::vector<KXExplorePublishData>& records);
    /// "client_guid", "client_name" and "client_type" (empty when absent), and "timestamp" only when present.
    static bool clientDataFromJson(const QJsonObject& object, _KXCloudConnectClientData& out);
    /// One record per element, appended in order.
    static void clientDataListFromJson(const QJsonArray& array, std::vector<_KXCloudConnectClientData>& out);
    /// One new record per element (an element that is no object reads as an empty one), appended in order.
    static int settingsRecordsFromJson(const QJsonArray& records, std::vector<KXSharedPtrCpp<KXNDPresetWrapper>>& out);
    /// Each file kind's record replaces the map's entry for that kind, or is inserted.
    static void previewDataMapFromJson(const QJsonObject& files, std::map<int, KXCloudConnectPreviewData>& map);

    /// A copy of a JSON document fit for the log: secret keys, at any depth, are left out with their values.
    static QJsonValue redacted(const QJsonValue& value);

private:
    enum class Method { Post, Get, Delete };
    /// What a failed request does: ends the call (a DELETE answered 404, 1111, unlogged for the operations that say
    /// so), or is logged and the call goes on to judge the HTTP status.
    /// What a failed request does to the call: ends it, or goes on to judge the status (0 for a failed transfer).
    /// `GoOn` still ends it on a cancel; `GoOnEvenCancelled` judges a cancelled transfer too.
    enum class OnFailure { Stop, StopNotFoundUnlogged, GoOn, GoOnEvenCancelled };

    int request(Method method, const QUrl& url, const QJsonDocument& body, int connectTimeout, KXHttp* http,
                __KXProgress* progress, int* status, QJsonObject* reply);
    /// The status and "status" judgement of the endpoint procedure: 0 for 200 with "OK". The writes of settings and
    /// presets, and the read of presets, also take a 413 as a request too large for the server (1039).
    int judge(const char* name, int httpStatus, const QJsonObject& reply, int notOkCode, bool mapsTooLarge = false);
    /// Session check, then one request with the header and `keys`, then the judgement.
    int callEndpoint(const char* name, Method method, Endpoint which, const QJsonObject& keys, OnFailure onFailure,
                     __KXProgress* progress, QJsonObject* reply, KXHttp* http = nullptr, const QString& suffix = {},
                     bool mapsTooLarge = false);
    /// One request with a body already built, header included, then the judgement: the request and judgement of
    /// `callEndpoint`, for a call whose session check and header serve several requests.
    int sendToEndpoint(const char* name, Method method, Endpoint which, const QJsonObject& body, OnFailure onFailure,
                       __KXProgress* progress, QJsonObject* reply, KXHttp* http = nullptr, const QString& suffix = {},
                       bool mapsTooLarge = false);
    /// Presets or preset categories by UUID, or all of them with no UUIDs, page by page.
    template <typename Record, typename Reader>
    int getPaged(const char* name, int endpoint, const char* arrayKey, const std::vector<std::string>& uuids,
                 std::vector<KXSharedPtrCpp<Record>>& out, KXHttp* http, __KXProgress* progress, Reader read);
    enum class RecordKind { Photo, Folder, Album };
    int storeRecords(const char* name, Endpoint which, const char* arrayKey,
                     const std::vector<KXExploreBaseItem*>& items, const HintMap& hints, bool lockItems,
                     __KXProgress* progress, RecordKind kind);
    int inventory(const char* name, Endpoint which, bool withClientGuid, KXHttp* http, __KXProgress* progress,
                  std::vector<KXExploreKey>& keys);
    /// One line of the client's log, joined from its parts only when the log takes its level.
    template <class... Parts>
    void log(int level, const Parts&... parts) const
    {
        KXQtLog::log(level, mLog, parts...);
    }
    static int mapStatus(int status);
    /// The whole reply of the account's configuration endpoint.
    int getParamsReply(__KXProgress* progress, QJsonObject& reply);

    QUrl mEndpoints[kEndpointCount];
    int mConnectTimeout = 0;
    int mTotalTimeoutMs = 300000;
    qint64 mSessionLifetime = 86396000;
    KXQtLog::LogParams mLog;
    KXExploreService* const mCatalog; // Borrowed.
    QString mBaseAddress = kDefaultBaseAddress;
    QStringList mAllowedDomains = kDefaultAllowedDomains;
    QString mClientGuid;
    QString mUserId;
    QString mSecret;
    QString mSessionToken; // Guarded by `mSessionLock`.
    mutable std::shared_mutex mSessionLock;
    int mBuildNumber = 0;
    int mMajorVersion = 0;
    QElapsedTimer mSessionAge; // Guarded by `mSessionLock`.
    int mBatchSize = 200;
    QMutex mAuthMutex;
    QElapsedTimer mLastAuthAttempt;       // Guarded by `mAuthMutex`.
    std::atomic<int> mAuthInterval = 250; // Written under `mAuthMutex`.
    AuthCallback mAuthCallback;
    std::atomic<bool> mSessionRefused = false;
    bool mBlockAI = false;
    std::atomic<int> mRequestCounter = 0;
};
