#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnectSecretStore.h"
#include "Common/Remote/Auth/KXAuthorizeBackblaze.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"

#include <QDateTime>
#include <QJsonObject>

#include <atomic>
#include <memory>
#include <string>

class KXQtPhotoBuilder;

/// The sync's settings as the host keeps them. The library implements the stored settings; the host derives its own
/// class and supplies what depends on it (persisting, its folders and version numbers, the resume point).
class KXRemoteService;

class IKXCloudConnectConfig : public CBaseCore {
public:
    /// The photo loader that the sync's renders use; owned by the caller.
    virtual KXQtPhotoBuilder* createPhotoBuilder() = 0;
    virtual bool isSyncHost() = 0;
    virtual int clear() = 0;
    virtual QString getUserID() = 0;
    virtual void setUserID(const QString& id) = 0;
    virtual int getBuildNumber() = 0;
    virtual int getMajorVersion() = 0;
    virtual QString getSecret() = 0;
    virtual void setSecret(const QString& secret) = 0;
    virtual QString getServer() = 0;
    virtual void setServer(const QString& server) = 0;
    virtual QString getClientName() = 0;
    virtual QString getClientType() = 0;
    virtual QString getStorageBucket() = 0;
    virtual void setStorageBucket(const QString& bucket) = 0;
    virtual QString getStorageID() = 0;
    virtual void setStorageID(const QString& id) = 0;
    virtual QString getStorageSecret() = 0;
    virtual void setStorageSecret(const QString& secret) = 0;
    virtual bool isEnrolled() = 0;
    virtual void setEnrolled(bool enrolled) = 0;
    virtual QString getClientGuid() = 0;
    virtual void setClientGuid(const QString& guid) = 0;
    virtual int save() = 0;
    /// When false, a preview upload that has to render waits and tries again.
    virtual bool canRender() { return true; }
    /// The plug-in ID that settings and presets stored for the sync are given when they have none; empty adds none.
    virtual std::string getPluginID() = 0;
    /// The quota of the sync image cache in bytes; 0 leaves the cache its own default.
    virtual qint64 getCacheQuota() = 0;
    /// The size of the previews rendered for uploads and publishing, which the original previews of uploads fit.
    virtual _KXSize getPreviewSize() = 0;
    /// The controller watches the folders of the local photos of synced albums.
    virtual bool getWatchAlbums() { return true; }
    virtual bool isEnabled() = 0;
    /// Whether this client has yet to finish its first full download of the account.
    virtual bool isFirstRunPending() = 0;
    virtual void setFirstRunPending(bool pending) = 0;
    virtual bool getSynchronousWrites() { return false; }
    /// Whether both halves of a RAW and JPEG pair are synced. The library's configuration syncs them always; a host
    /// that offers the choice keeps it.
    virtual bool getSyncPairs() { return true; }
    /// Whether photo metadata that the sync brings is written to the photos' sidecars as well. Not stored.
    virtual bool getWriteSidecars() { return true; }
    virtual void setWriteSidecars(bool) {}
    /// Whether the first run's full download also fetches the previews.
    virtual bool getFullDownloadPreviews() { return true; }
    virtual QDateTime getLastExtrasCheck() { return {}; }
    virtual void setLastExtrasCheck(const QDateTime&) {}
    /// Keeps the storage authorization that the storage credentials make; false when it can't be kept.
    virtual bool saveBackblazeUserAuthorization() { return save() == 0; }
    // The storage's authorization. The library's configuration makes it from the storage credentials and keeps the
    // storage's session in memory only, so that one account authorization serves every drive.
    /// The authorization of the storage, with a reference for the caller: 1003 without storage credentials, 1092
    /// when the storage refuses them.
    virtual int createStorageAuth(KXAuthorize*& auth)
    {
        auth = nullptr;
        return 1092;
    }
    /// The storage's remote service (borrowed, with a reference for the caller); none and 0 without credentials.
    virtual int createRemoteService(KXRemoteService*& service)
    {
        service = nullptr;
        return 1092;
    }
    /// The session that the next authorization uses without asking the storage; an empty one makes it ask.
    virtual void setBackblazeSession(const KXAuthorizeBackblazeSession&) {}
    /// The storage refused the session's token: the next authorization asks for a new one.
    virtual void setStoreAuthExpired() {}
    virtual void setSyncPairs(bool) {}
    virtual KXQtPath getCacheLocation() = 0;
    virtual KXQtPath getDatabaseLocation() = 0;
    virtual bool aggregateJobs() = 0;
    virtual void setLastMessageID(const QString& id) = 0;
    virtual QString getLastMessageID() = 0;
    virtual void setLastMessageTimestamp(const QDateTime& time) = 0;
    virtual QDateTime getLastMessageTimestamp() = 0;
    virtual KXQtPath getLoggingPath() = 0;
    virtual void setLoggingPath(const KXQtPath& path) = 0;
};

/// The stored settings of the sync and their JSON form. The storage's current authorization is kept as the JSON of
/// its `KXAuthorize` under its own key (a UUID), with every field that it holds. Secrets never enter that form: the
/// account secret, the storage key and the authorization's tokens live in a `KXCloudConnectSecretStore`, and the
/// JSON names them by reference. A JSON that still holds one in the clear (as older versions wrote it) has it moved
/// into the store when it is read, and an authorization stored under the fixed key of older versions moves to a key
/// of its own; the next `toJson` writes the new form.
///
/// Setters are called by the host and by the facade during enrolment and login; readers take copies. The fields are
/// guarded by `mMutex`.
class KXCloudConnectConfig : public IKXCloudConnectConfig {
public:
    static constexpr unsigned kFlagEnrolled = 4;
    /// No usable storage authorization, or no storage service.
    static constexpr int kErrNoStorageAccess = 1092;

    /// `secretFile` is the owner-only file that holds the secrets where no Secret Service runs.
    explicit KXCloudConnectConfig(const QString& secretFile);

    int clear() override;
    QString getUserID() override;
    void setUserID(const QString& id) override;
    QString getSecret() override;
    void setSecret(const QString& secret) override;
    QString getServer() override;
    void setServer(const QString& server) override;
    QString getClientName() override;
    void setClientName(const QString& name);
    QString getStorageBucket() override;
    void setStorageBucket(const QString& bucket) override;
    QString getStorageID() override;
    void setStorageID(const QString& id) override;
    QString getStorageSecret() override;
    void setStorageSecret(const QString& secret) override;
    bool isEnrolled() override;
    void setEnrolled(bool enrolled) override;
    QString getClientGuid() override;
    void setClientGuid(const QString& guid) override;
    bool aggregateJobs() override;
    QDateTime getLastExtrasCheck() override;
    void setLastExtrasCheck(const QDateTime& time) override;
    KXQtPath getLoggingPath() override;
    void setLoggingPath(const KXQtPath& path) override;

    bool getWriteSidecars() override { return mWriteSidecars; }
    void setWriteSidecars(bool on) override { mWriteSidecars = on; }
    /// Kept for the host and not read by the library; not stored. Setting it saves the configuration.
    QString getImageSize();
    void setImageSize(const QString& size);
    bool saveBackblazeUserAuthorization() override;
    int createStorageAuth(KXAuthorize*& auth) override;
    int createRemoteService(KXRemoteService*& service) override;
    void setBackblazeSession(const KXAuthorizeBackblazeSession& session) override;
    void setStoreAuthExpired() override;
    /// Whether the storage authorization has its credentials.
    bool isAuthorized();
    /// The storage authorization with the cached session attached, with a reference for the caller; null without
    /// credentials or when the storage refuses them. The key names the authorization and is not used.
    KXAuthorize* authorizationCopy(const QString& key = {});
    /// A new authorization of the service type with a reference for the caller: for the storage (4) with the storage
    /// credentials, for other services without any. Null for a type that no service serves.
    KXAuthorize* createNewAuthorizationForService(KXRemoteServiceType type);

    virtual QJsonObject toJson();
    /// Returns whether a secret was found in the clear and moved into the store: the host should save.
    virtual bool fromJson(const QJsonObject& json);

    KXCloudConnectSecretStore& secrets() { return mSecrets; }

private:
    QString secretName(const char* which);
    /// The authorization's JSON as `KXAuthorize` reads it: the storage credentials and the secrets themselves.
    /// Caller holds `mMutex`.
    QJsonObject resolvedAuthorization();
    /// Moves each secret of an authorization's JSON that is in the clear into the store; true when one was.
    /// Caller holds `mMutex`.
    bool storeAuthorizationSecrets(QJsonObject& authorization);

    std::mutex mMutex;
    std::atomic<bool> mWriteSidecars = true;
    QString mImageSize; // Guarded by `mMutex`.
    KXCloudConnectSecretStore mSecrets;
    KXQtPath mLoggingPath;
    QString mUserId;
    QString mSecretRef;
    QString mServer;
    QString mClientName;
    QString mClientGuid;
    bool mAggregateJobs = true;
    QString mStorageBucket;
    QString mStorageId;
    QString mStorageSecretRef;
    unsigned mFlags = 0;
    QDateTime mLastExtrasCheck;
    /// The key under which the current authorization is stored, and its JSON with the secrets as references.
    QString mAuthorizationKey;
    QJsonObject mAuthorization;
    std::mutex mSessionMutex;
    /// Never written anywhere: its token is a credential. Guarded by `mSessionMutex`.
    KXAuthorizeBackblazeSession mSession;
    /// Serialises `createStorageAuth`; taken before `mSessionMutex`.
    std::mutex mStorageAuthMutex;
};
