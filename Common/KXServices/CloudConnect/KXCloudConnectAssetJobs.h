#pragma once

#include "Common/KXServices/CloudConnect/IKXCloudConnectExtras.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectStoreFileJobs.h"
#include "Common/Utilities/KXQtPath.h"

#include <QDateTime>
#include <QMutex>

class KXCloudConnectAsset;
struct __KXImage;

/// Uploads one asset file, from a file or from bytes, and stores its record with one user. Of the file upload it
/// takes the upload itself, the stored file's ID and the upload speed; its record holds only the asset's keys.
class KXCloudConnectStoreAssetJob final : public KXCloudConnectStoreFileJob {
public:
    explicit KXCloudConnectStoreAssetJob(KXCloudConnectController* controller);

    using Request = KXCloudConnectController::AssetRequest;
    void setRequest(const Request& request) { mRequest = request; }
    const Request& request() const { return mRequest; }
    /// Fills the job from a picture in memory, encoded as a JPEG; none clears the bytes.
    int setImage(__KXImage* image, const QString& name, int assetType, const QString& guid);

    /// "Border", "Texture" ... of the asset types; "Unknown (N)" for others.
    static QString assetTypeLabel(int type);
    /// The size that the asset's record keeps for data of this many bytes. The record holds 32 bits: data of 2 GiB or
    /// more keeps the largest size it can hold, never a negative or wrapped one.
    static int recordSize(qsizetype bytes);
    QString description() const override;
    bool matches(KXCloudConnectJobType kind, const QString& guid) const override;
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;
    /// A new upload of the same asset: the request and the bytes read so far, with no stored file yet.
    KXCloudConnectControllerJob* clone() const override;
    int execute() override;
    /// The storage's ID of the file last uploaded; empty before the first upload.
    const QString& fileId() const { return mFileId; }

private:
    /// One upload of the bytes, read from the file first when there are none, and the storing of the record.
    int storeAsset(KXCloudConnect& facade);

    QByteArray mData; ///< Read from the file on the first run, kept for later runs.
    Request mRequest;
};

/// Deletes one asset's file and record.
class KXCloudConnectDeleteAssetJob final : public KXCloudConnectControllerJob {
public:
    explicit KXCloudConnectDeleteAssetJob(KXCloudConnectController* controller);
    void setAssetGuid(const QString& guid) { mAssetGuid = guid; }
    const QString& assetGuid() const { return mAssetGuid; }
    QString description() const override { return "Delete Asset // " + mAssetGuid; }
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;
    int execute() override;

private:
    QString mAssetGuid;
};

/// Downloads one asset's file and hands it to the host's extras keeper.
class KXCloudConnectGetAssetJob final : public KXCloudConnectControllerJob {
public:
    explicit KXCloudConnectGetAssetJob(KXCloudConnectController* controller);
    void setAssetGuid(const QString& guid) { mAssetGuid = guid; }
    const QString& assetGuid() const { return mAssetGuid; }
    /// Hears the end of a run that got as far as the download: (job ID, code).
    void setDownloadCallback(std::function<void(int, int)> callback) { mCallback = std::move(callback); }
    QString description() const override { return "Get Asset // " + mAssetGuid; }
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;
    int execute() override;

private:
    QString mAssetGuid;
    std::function<void(int, int)> mCallback;
};

/// Changes the reference counts of asset records on the server. Each change leaves the job once the server has
/// counted it, so that a retry never counts it twice.
class KXCloudConnectModifyAssetJob final : public KXCloudConnectControllerJob {
public:
    enum Action : int { kIncrement = 1, kDecrement = 2 };
    struct Modification {
        int action = 0;
        QString guid;
        int assetType = 0;
        bool operator==(const Modification&) const = default;
    };
    explicit KXCloudConnectModifyAssetJob(KXCloudConnectController* controller);
    void addModifications(const std::vector<std::pair<QString, int>>& assets, int action);
    std::vector<Modification> modifications() const;
    QString description() const override;
    bool removeGuid(const QString& guid) override;
    int aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs) override;
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;
    int execute() override;

private:
    /// Takes the entries of the action out, once the server has counted them, and saves the record.
    void done(int action);

    mutable QMutex mPayloadLock;
    std::vector<Modification> mEntries; // Guarded by `mPayloadLock`.
};

/// Uploads every local extra that has no asset record yet. Neither stored nor retried.
class KXCloudConnectSyncronizeAssetsJob final : public KXCloudConnectControllerJob {
public:
    explicit KXCloudConnectSyncronizeAssetsJob(KXCloudConnectController* controller);
    QString description() const override { return "Syncronize Assets"; }
    int execute() override;
    int syncColorProfiles(KXCloudConnect& facade);
    int syncCameraProfiles(KXCloudConnect& facade);
    int syncExportPresets(KXCloudConnect& facade);
    int syncResizeCropPresets(KXCloudConnect& facade);

private:
    int syncPaths(KXCloudConnect& facade, int assetType,
                  int (IKXCloudConnectExtras::*list)(int, std::vector<KXQtPath>&));
};
