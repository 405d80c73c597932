#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"

#include <QMutex>
#include <QWaitCondition>

class KXExploreBaseItem;
class KXExploreService;
class KXPreviewSvcParams;
class KXPreviewSvcRunnable;
class KXRemoteDrive;
struct __KXColorProfile;

/// What every upload of a photo's file into the user's cloud file storage shares: the photo and the file kind, the
/// naming of the stored file, one upload with its own short retries, and the preview records of what was stored.
/// Abstract: the original, the editable proxy and the preview each have their own job.
///
/// `execute` runs on one pool thread at a time; `cancel` may come from any thread. The file ID, the upload speed and
/// the preview records live in the job object only: a job made again from its record starts without them.
class KXCloudConnectStoreFileJob : public KXCloudConnectControllerJob {
public:
    /// Attempts of one `uploadData`; a 429 waits 1, 2, then 3 seconds before the next.
    static constexpr int kUploadAttempts = 3;
    static constexpr int kUploadDelayStepMs = 1000;

    KXCloudConnectStoreFileJob(KXCloudConnectJobType kind, KXCloudConnectController* controller);
    ~KXCloudConnectStoreFileJob() override;

    void setFile(const QString& photoGuid, int fileKind, bool fullUpload);
    const QString& photoGuid() const { return mPhotoGuid; }
    int fileKind() const { return mFileKind; }
    bool fullUpload() const { return mFullUpload; }
    int uploadSpeed() const { return mUploadSpeed; }
    const std::vector<KXCloudConnectController::PreviewDataEntry>& previewData() const { return mPreviewData; }

    QString description() const override;
    /// As every job: the progress object first, which the transfer watches, then the cancelled flag.
    void cancel() override { KXCloudConnectControllerJob::cancel(); }
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;

    /// The stored file's name: the base GUID, the kind's suffix and the ending.
    static QString storagePathFor(const QString& baseGuid, int fileKind, const QString& nameEnding);

    /// One upload of the data to the drive, replacing the file `fileId` names when it is set; up to three attempts
    /// while the drive answers 429. `fileId` becomes the stored file's, `uploadSpeed` the bytes a second measured.
    static int uploadData(const QByteArray& data, const QString& storagePath, KXCloudConnect* facade,
                          KXRemoteDrive* drive, __KXProgress* progress, QString& fileId, int& uploadSpeed);

protected:
    /// Uploads under the name built from the base GUID, then records a preview entry for the record GUID and counts
    /// the storage of a full upload.
    int storeFile(const QByteArray& data, const QString& baseGuid, const QString& recordGuid, KXRemoteDrive* drive,
                  int fileKind, const QString& nameEnding);
    /// Encodes the image as a JPEG at quality 80 and stores it; `size` is the encoded length.
    int storeImage(KXRemoteDrive* drive, __KXImage* image, const QString& photoGuid, const QString& settingsGuid,
                   int fileKind, int& size);
    /// The drive of the user's storage, with access; 1002 for none, 1092 without access.
    int openDrive(KXCloudConnect& facade, KXSharedPtrCpp<KXRemoteDrive>& drive);
    /// Stores the asset record of an uploaded original or editable proxy.
    int storeAsset(KXCloudConnect& facade, KXRemoteDrive* drive, int assetType, int size, const QDateTime& created);
    /// Records the preview entries in the sync model and queues their upload to the server; `jobId` is that job's.
    int handOverPreviewData(KXCloudConnect& facade, int& jobId);
    /// Queues the message that tells the other clients that a file of the photo is ready.
    int queueReadyMessage(KXCloudConnect& facade, const KXExploreBaseItem* item, int changeHint, int size,
                          const QString& refData, const QDateTime& when, int dependency);
    /// What follows a stored file: the asset record of an original or an editable proxy (none for
    /// `kCloudAssetUnknown`), the preview records, and the message that the file is ready, which waits for the
    /// records. A cancel that came once the file was stored doesn't stop them: what was stored is recorded.
    int finishUpload(KXCloudConnect& facade, KXRemoteDrive* drive, const KXExploreBaseItem* item, int assetType,
                     int changeHint, int size, const QString& refData);
    /// Raises the photo's render attempts and writes the item back.
    int recordFailedAttempt(KXExploreService* catalog, KXExploreBaseItem* item);
    /// Writes the attempt just counted on the job's item to the photo as the catalog holds it now, read with the read
    /// flags: an edit made while the job ran is kept, and a photo removed meanwhile stays removed (nothing is written).
    int countAttemptInCatalog(KXExploreService* catalog, const KXExploreBaseItem* counted, int readFlags);
    /// Refuses a photo whose renders failed three times; the line names the photo.
    int refuseAfterRenderAttempts(KXExploreBaseItem* item, const char* tail);

    static constexpr int kMaxRenderAttempts = 3;

    QString mPhotoGuid;
    int mFileKind = 0;
    QMutex mLock;
    QWaitCondition mWait;
    bool mFullUpload = false;
    bool mPreviewDataFlag = false;
    QString mFileId;
    std::vector<KXCloudConnectController::PreviewDataEntry> mPreviewData;
    int mUploadSpeed = 0;
};

/// Uploads a photo of this catalog's original file and records it as an asset with one user. The file is read once
/// and kept by the job, so that the runs that a throttled or refused upload makes send the same bytes.
class KXCloudConnectStoreOriginalJob final : public KXCloudConnectStoreFileJob {
public:
    explicit KXCloudConnectStoreOriginalJob(KXCloudConnectController* controller);

    QString description() const override;
    bool matches(KXCloudConnectJobType kind, const QString& guid) const override;
    int execute() override;
    /// A job of the same photo and file; what this one measured and stored is not copied.
    KXCloudConnectStoreOriginalJob* clone() const override;

    int storeOriginal(KXCloudConnect& facade, KXExploreService* catalog);
    int uploadOriginal(KXExploreBaseItem* item, KXRemoteDrive* drive);

private:
    QByteArray mFileBytes;
};

/// Has the host build a photo's editable proxy and uploads it, recorded as an asset with one user. A photo whose
/// proxy fails three times is given up.
class KXCloudConnectStoreEditableProxyJob final : public KXCloudConnectStoreFileJob {
public:
    explicit KXCloudConnectStoreEditableProxyJob(KXCloudConnectController* controller);

    QString description() const override;
    bool matches(KXCloudConnectJobType kind, const QString& guid) const override;
    int execute() override;

    int uploadProxy(KXCloudConnect& facade, KXExploreBaseItem* item, KXRemoteDrive* drive);

private:
    int mProxySize = 0;
    /// The last upload broke off on its way to the storage (the storage was unreachable or went away).
    bool mTransferBrokeOff = false;
};

/// Renders a photo with its develop settings through the preview service (or takes the rendered preview that the
/// internal cache keeps for its settings), and uploads the preview, named by the settings, and the original preview,
/// named by the photo. A photo whose render fails three times is given up.
///
/// The render's callback runs on a preview-service thread and writes only under `mLock`; `cancel` empties the
/// callback before it wakes the waiting job.
class KXCloudConnectStorePreviewJob final : public KXCloudConnectStoreFileJob {
public:
    static constexpr int kRequestPriority = 10;
    /// Added to the wait time when rendering isn't allowed now.
    static constexpr int kRenderNotAllowedWaitMs = 500;

    explicit KXCloudConnectStorePreviewJob(KXCloudConnectController* controller);
    ~KXCloudConnectStorePreviewJob() override;

    QString description() const override;
    bool matches(KXCloudConnectJobType kind, const QString& guid) const override;
    void cancel() override;
    int execute() override;
    /// A job of the same photo and file with its own references to the rendered images.
    KXCloudConnectStorePreviewJob* clone() const override;

    int storePreview(KXCloudConnect& facade, KXExploreService* catalog);
    int renderAndUpload(KXCloudConnect& facade, KXExploreService* catalog, KXExploreBaseItem* item,
                        KXRemoteDrive* drive, int& bytes);
    int render(KXCloudConnect& facade, KXExploreService* catalog, KXExploreBaseItem* item);

    const QString& settingsUuid() const { return mSettingsUuid; }

private:
    friend struct KXCloudConnectStorePreviewJobTestAccess;

    void renderDone(KXPreviewSvcRunnable* runnable);
    /// Converts the render from its source profile into sRGB as the full image; a render whose profile is invalid
    /// becomes the full image as it is.
    int convertRender(KXExploreBaseItem* item, const KXSharedPtrC<__KXImage>& rendered,
                      const __KXColorProfile* sourceProfile);

    int mRequestPriority = kRequestPriority;
    int mPreviewJobId = 0;
    QString mSettingsUuid;
    KXSharedPtrC<__KXImage> mPreviewImage;
    KXSharedPtrC<__KXImage> mFullImage;
    KXSharedPtrCpp<KXPreviewSvcParams> mRequest;
    KXSharedPtrC<__KXColorProfile> mSourceProfile;
    // The render's result, written by the callback. Guarded by `mLock`.
    bool mDelivered = false;
    KXSharedPtrC<__KXImage> mRendered;
};
