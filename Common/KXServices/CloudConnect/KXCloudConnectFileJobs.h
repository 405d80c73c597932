#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"

#include <QMutex>

/// Downloads one file of a photo and hands its bytes to a callback; the synchronous downloads wait on it. It is never
/// stored: its caller waits for it, and a restart has no caller.
class KXCloudConnectGetFileJob final : public KXCloudConnectControllerJob {
public:
    explicit KXCloudConnectGetFileJob(KXCloudConnectController* controller);

    void setPhotoGuid(const QString& guid) { mPhotoGuid = guid; }
    void setFileKind(int kind) { mFileKind = kind; }
    /// Called once the download has ended, on the pool thread, unless the job was cancelled.
    void setDataCallback(KXCloudConnectController::DataCallback callback) { mDataCallback = std::move(callback); }
    /// When set, the file is the one named under this folder in place of the user's own.
    void setStorageFolder(const QString& folder) { mStorageFolder = folder; }

    QString description() const override;
    bool matches(KXCloudConnectJobType, const QString&) const override { return false; }
    QJsonObject toJson() const override { return {}; }
    int execute() override;

private:
    QString mPhotoGuid;
    int mFileKind = 0;
    KXCloudConnectController::DataCallback mDataCallback;
    QString mStorageFolder;
};

/// Downloads a thumbnail, preview or original preview and puts the decoded image into the sync image cache.
class KXCloudConnectDownloadAndCachePreviewJob final : public KXCloudConnectControllerJob {
public:
    explicit KXCloudConnectDownloadAndCachePreviewJob(KXCloudConnectController* controller);

    /// The identifier that is downloaded and cached: the photo's GUID, or the settings UUID of a rendered preview.
    void setGuid(const QString& guid) { mGuid = guid; }
    const QString& guid() const { return mGuid; }
    void setPhotoGuid(const QString& guid) { mPhotoGuid = guid; }
    void setFileKind(int kind) { mFileKind = kind; }

    QString description() const override;
    bool matches(KXCloudConnectJobType kind, const QString& guid) const override;
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;
    int execute() override;

private:
    QString mGuid;
    QString mPhotoGuid;
    int mFileKind = 0;
};

/// Removes one stored file of a photo: releases the asset of an original or editable proxy, deletes the file when no
/// one else uses it, gives the storage back and deletes the preview record.
///
/// The release is recorded in the job's stored record as soon as the server has answered it, so that a retry or a
/// restart after a later failure doesn't release a shared file a second time.
class KXCloudConnectDeletePreviewJob final : public KXCloudConnectControllerJob {
public:
    explicit KXCloudConnectDeletePreviewJob(KXCloudConnectController* controller);

    void setPhotoGuid(const QString& guid) { mPhotoGuid = guid; }
    const QString& photoGuid() const { return mPhotoGuid; }
    void setFileKind(int kind) { mFileKind = kind; }
    int fileKind() const { return mFileKind; }
    /// Remove the asset outright instead of releasing one use of it (originals and editable proxies).
    void setForce(bool force) { mForce = force; }

    QString description() const override;
    bool matches(KXCloudConnectJobType kind, const QString& guid) const override;
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;
    KXCloudConnectControllerJob* clone() const override;
    int execute() override;

private:
    int releaseAsset(KXCloudConnect& facade, int assetType, const char* what, bool& deleteFile);

    QString mPhotoGuid;
    int mFileKind = 0;
    bool mForce = false;
    bool mReleased = false; ///< The asset's use was released on the server; `mRemaining` uses are left.
    int mRemaining = -1;
};

/// Stores batches of preview records on the server. Queued jobs of the kind merge into one. No GUID or kind matches
/// a batch: a photo's entries leave it through `removeGuid`, and the batch goes with its kind alone.
class KXCloudConnectStorePreviewDataJob final : public KXCloudConnectControllerJob {
public:
    explicit KXCloudConnectStorePreviewDataJob(KXCloudConnectController* controller);

    void setPreviewData(const std::vector<KXCloudConnectController::PreviewDataEntry>& entries);
    std::vector<KXCloudConnectController::PreviewDataEntry> entries() const;

    QString description() const override;
    bool removeGuid(const QString& guid) override;
    KXCloudConnectControllerJob* clone() const override;
    int aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs) override;
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;
    int execute() override;

private:
    mutable QMutex mPayloadLock;
    std::vector<KXCloudConnectController::PreviewDataEntry> mEntries; // Guarded by `mPayloadLock`.
};

/// Deletes batches of preview records on the server. Queued jobs of the kind merge into one, without repeats.
class KXCloudConnectDeletePreviewDataJob final : public KXCloudConnectControllerJob {
public:
    explicit KXCloudConnectDeletePreviewDataJob(KXCloudConnectController* controller);

    void setEntries(const std::vector<std::pair<QString, int>>& entries);
    std::vector<std::pair<QString, int>> entries() const;

    QString description() const override;
    bool removeGuid(const QString& guid) override;
    KXCloudConnectControllerJob* clone() const override;
    int aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs) override;
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;
    int execute() override;

private:
    mutable QMutex mPayloadLock;
    std::vector<std::pair<QString, int>> mEntries; // Guarded by `mPayloadLock`.
};
