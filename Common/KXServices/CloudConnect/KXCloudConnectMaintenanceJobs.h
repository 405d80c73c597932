#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"

class KXExploreBaseItem;
class KXExploreResultView;
class KXExploreService;
class KXHttp;

/// Brings the catalog's synced photos in line with what the sync should have sent: folder, album and preset records,
/// the cloud reference count of each photo, and the uploads that are missing. Never stored.
class KXCloudConnectAuditJob final : public KXCloudConnectControllerJob {
public:
    explicit KXCloudConnectAuditJob(KXCloudConnectController* controller);
    QString description() const override { return "Audit Job"; }
    QJsonObject toJson() const override { return {}; }
    int execute() override;

private:
    int auditRefCounts(KXCloudConnect& facade, KXExploreService& catalog);
    int recount(KXExploreService& catalog, KXExploreBaseItem* item);
    int auditPreviews(KXCloudConnect& facade, KXExploreService& catalog);
};

/// Compares the account's albums and photos on the server with the catalog and mends both sides. Never stored.
class KXCloudConnectReconcileJob final : public KXCloudConnectControllerJob {
public:
    explicit KXCloudConnectReconcileJob(KXCloudConnectController* controller);
    QString description() const override { return "Reconcile Job"; }
    QJsonObject toJson() const override { return {}; }
    int execute() override;

private:
    int reconcileAlbums(KXCloudConnect& facade, KXHttp& http);
    int reconcilePhotos(KXCloudConnect& facade, KXHttp& http);
};

/// Recomputes the storage counters from the stored file sizes of the catalog's photos and the cloud's assets.
class KXCloudConnectEstimateStorageJob final : public KXCloudConnectControllerJob {
public:
    explicit KXCloudConnectEstimateStorageJob(KXCloudConnectController* controller);
    QString description() const override { return "Estimate Storage ///"; }
    QJsonObject toJson() const override { return {}; }
    int execute() override;
    /// The kilobytes stored for the photos of the view, and of those on this computer.
    int sumPreviewSizes(KXExploreService& catalog, KXExploreResultView* view, qint64& total, qint64& localTotal);
};

/// Removes another client of the account and everything it put into this catalog. Never stored; retried until done.
class KXCloudConnectDeleteClientJob final : public KXCloudConnectControllerJob {
public:
    explicit KXCloudConnectDeleteClientJob(KXCloudConnectController* controller);
    void setClientGuid(const QString& guid) { mClientGuid = guid; }
    const QString& clientGuid() const { return mClientGuid; }
    QString description() const override { return QString("Delete Client /// %1").arg(mClientGuid); }
    bool matches(KXCloudConnectJobType kind, const QString& guid) const override;
    QJsonObject toJson() const override { return {}; }
    int execute() override;

private:
    int removeClientContent(KXCloudConnect& facade);

    QString mClientGuid;
};

/// Asks the server to hand an old client's content to this one after the catalog came back from a backup. Stored,
/// and tried again until the server agrees.
class KXCloudConnectRestoreFromBackupJob final : public KXCloudConnectControllerJob {
public:
    explicit KXCloudConnectRestoreFromBackupJob(KXCloudConnectController* controller);
    void setClients(const QString& oldGuid, const QString& newGuid, const QString& newName);
    int attempts() const { return mAttempts; }
    int triesDone() const { return mTries; }
    QString description() const override { return "Restore From Backup // "; }
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;
    int execute() override;

private:
    int mAttempts = 0;
    QString mOldClientGuid;
    QString mNewClientGuid;
    QString mNewName;
};

/// Deletes presets on the server, which tells the other clients.
class KXCloudConnectDeletePresetsJob final : public KXCloudConnectControllerJob {
public:
    explicit KXCloudConnectDeletePresetsJob(KXCloudConnectController* controller);
    void setPresetUUIDs(const std::vector<std::string>& uuids) { mUuids = uuids; }
    const std::vector<std::string>& presetUUIDs() const { return mUuids; }
    QString description() const override;
    bool matches(KXCloudConnectJobType kind, const QString& guid) const override;
    bool removeGuid(const QString& guid) override;
    int aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs) override;
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;
    int execute() override;

private:
    std::vector<std::string> mUuids;
};
