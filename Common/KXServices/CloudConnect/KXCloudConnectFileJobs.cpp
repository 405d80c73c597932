#include "Common/KXServices/CloudConnect/KXCloudConnectFileJobs.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectDrive.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectJobEntries.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

#include <QJsonArray>

namespace {

/// The text of a file kind in a deletion's description; empty for a kind without one.
QString deletedKindText(int kind)
{
    switch (kind) {
    case KXCloudConnectJobKinds::kThumbnail: return "thumbnail";
    case KXCloudConnectJobKinds::kPreview: return "preview";
    case KXCloudConnectJobKinds::kOriginalPreview: return "original preview";
    case KXCloudConnectJobKinds::kEditablePreview: return "editable preview";
    case KXCloudConnectJobKinds::kOriginal: return "original";
    default: return {};
    }
}

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

/// The catalog service while it runs and isn't about to shut down; empty otherwise.
KXSharedPtrCpp<KXExploreService> runningCatalog()
{
    KXSharedPtrCpp<KXExploreService> catalog = KXExploreService::sharedInstanceAddRef();
    if (!catalog || !KXExploreService::sRunning || KXExploreService::sAboutToShutdown)
        return {};
    return catalog;
}

} // namespace

// Not retried: its caller waits for one answer, and a second run would answer nobody.
KXCloudConnectGetFileJob::KXCloudConnectGetFileJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kGetFile, controller)
{
}

QString KXCloudConnectGetFileJob::description() const
{
    return QString("Get File /// %1").arg(mPhotoGuid);
}

int KXCloudConnectGetFileJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    QByteArray bytes;
    KXCloudConnectDrive* drive = facade.drive();
    const int result = mStorageFolder.isEmpty()
                         ? drive->downloadFile(mPhotoGuid, mFileKind, progress(), bytes)
                         : drive->downloadFileFromFolder(mStorageFolder, mPhotoGuid, mFileKind, progress(), bytes);
    if (result != kKXNoError && result != kKXErrCancelled && result != kKXErrFileNotFound)
        KX_LOGGED(result);
    if (result != kKXNoError)
        bytes.clear();
    if (mDataCallback && !cancelled())
        mDataCallback(mPhotoGuid, mFileKind, bytes, result);
    return result;
}

KXCloudConnectDownloadAndCachePreviewJob::KXCloudConnectDownloadAndCachePreviewJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kDownloadAndCachePreview, controller)
{
    mStorage = true;
    mWaitMs = 0;
    mRetryable = true;
}

QString KXCloudConnectDownloadAndCachePreviewJob::description() const
{
    return QString("/// Download and Cache Preview /// %1").arg(mGuid);
}

bool KXCloudConnectDownloadAndCachePreviewJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    return (kind == kAny || kind == kDownloadAndCachePreview) && guid == mGuid;
}

QJsonObject KXCloudConnectDownloadAndCachePreviewJob::toJson() const
{
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    record["guid"] = mGuid;
    record["photo_guid"] = mPhotoGuid;
    record["instructions"] = mFileKind;
    return record;
}

void KXCloudConnectDownloadAndCachePreviewJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    mGuid = record["guid"].toString();
    mPhotoGuid = record["photo_guid"].toString();
    mFileKind = record["instructions"].toInt();
}

int KXCloudConnectDownloadAndCachePreviewJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    if (!runningCatalog())
        return kKXErrNotReady;
    if (mFileKind != kThumbnail && mFileKind != kPreview && mFileKind != kOriginalPreview)
        return kKXNoError;
    KXCloudConnectDrive* drive = facade.drive();
    QByteArray bytes;
    if (const int result = drive->downloadFile(mGuid, mFileKind, progress(), bytes); result != kKXNoError) {
        if (result == kKXErrFileNotFound) {
            // A missing preview won't appear by asking again; a thumbnail may still be on its way.
            if (mFileKind != kThumbnail)
                setRetryable(false);
            return result;
        }
        return logged(result);
    }
    if (bytes.isEmpty())
        return kKXNoError;
    __KXImage* raw = nullptr;
    const int decoded = logged(KXCloudConnectController::bytesToImage(bytes, raw));
    const auto image = KXSharedPtrC<__KXImage>::adopt(raw);
    if (!image)
        return decoded;
    return logged(facade.storePreviewInLocalCache(mGuid, mFileKind, image.get()));
}

KXCloudConnectDeletePreviewJob::KXCloudConnectDeletePreviewJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kDeletePreview, controller)
{
    mStorage = true;
    mRetryable = true;
    mWaitMs = 0;
}

QString KXCloudConnectDeletePreviewJob::description() const
{
    return QString("Delete %1 /// %2").arg(deletedKindText(mFileKind), mPhotoGuid);
}

bool KXCloudConnectDeletePreviewJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    return (kind == kAny || kind == kDeletePreview) && guid == mPhotoGuid;
}

QJsonObject KXCloudConnectDeletePreviewJob::toJson() const
{
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    record["guid"] = mPhotoGuid;
    record["instructions"] = mFileKind;
    record["force"] = mForce;
    if (mReleased) {
        record["released"] = true;
        record["remaining"] = mRemaining;
    }
    return record;
}

void KXCloudConnectDeletePreviewJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    mPhotoGuid = record["guid"].toString();
    mFileKind = record["instructions"].toInt();
    mForce = record["force"].toBool(false);
    mReleased = record["released"].toBool(false);
    mRemaining = record["remaining"].toInt(-1);
}

KXCloudConnectControllerJob* KXCloudConnectDeletePreviewJob::clone() const
{
    auto* copy = new KXCloudConnectDeletePreviewJob(controller());
    copy->mPhotoGuid = mPhotoGuid;
    copy->mFileKind = mFileKind;
    copy->mForce = mForce;
    // A copy of a job whose use was already released must not release another one.
    copy->mReleased = mReleased;
    copy->mRemaining = mRemaining;
    return copy;
}

int KXCloudConnectDeletePreviewJob::releaseAsset(KXCloudConnect& facade, int assetType, const char* what,
                                                 bool& deleteFile)
{
    deleteFile = false;
    if (!mReleased) {
        int remaining = -1;
        const int result = facade.decrementAssetData(mPhotoGuid, assetType, true, false, remaining, progress());
        if (result != kKXNoError && remaining < 0)
            return result;
        // Recorded once the server has counted it, before anything else can fail: a second release would take
        // another client's use of the file. A failure after the server's count (the asset's record here) still
        // fails the job; its next run goes on from the recorded release.
        mReleased = true;
        mRemaining = remaining;
        controller()->saveJob(this);
        if (result != kKXNoError)
            return result;
    }
    if (mRemaining < 1) {
        // The editable preview's line has no blank before its job number; the original's has one.
        KXQtLog::log(1, mLogParams, "Vyn Sync: Ref count reached zero for ", what, " ", mPhotoGuid,
                     mFileKind == kEditablePreview ? "(job " : " (job ", id(), ").\n");
        deleteFile = true;
    }
    return kKXNoError;
}

int KXCloudConnectDeletePreviewJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    if (mPhotoGuid.isEmpty()) {
        setRetryable(false);
        return KX_LOGGED(kKXErrBadParam);
    }
    const KXSharedPtrCpp<KXExploreService> catalog = runningCatalog();
    if (!catalog)
        return kKXErrNotReady;
    KXCloudConnectPreviewData data;
    if (const int error = facade.getPreviewDataForGuid(mPhotoGuid, mFileKind, true, data); error != kKXNoError)
        return logged(error);
    bool local = false;
    if (const int error = catalog->isLocal(mPhotoGuid, local); error != kKXNoError)
        return logged(error);
    if (data.id.isEmpty()) {
        KXQtLog::log(1, mLogParams, "Vyn Sync: No preview for ", mPhotoGuid, " type ", mFileKind, ".Skipping.\n");
        return kKXNoError;
    }
    KXCloudConnectDrive* drive = facade.drive();
    int result = kKXNoError;
    bool deleteFile = true;
    if (mFileKind == kEditablePreview || mFileKind == kOriginal) {
        const int assetType = mFileKind == kEditablePreview ? kCloudAssetEditableProxy : kCloudAssetOriginal;
        if (!mForce)
            result = releaseAsset(facade, assetType, mFileKind == kEditablePreview ? "editable preview" : "original",
                                  deleteFile);
        else if (mFileKind == kEditablePreview)
            result = facade.deleteAssetData(mPhotoGuid, assetType, true, progress());
        else
            result = facade.cloudService()->deleteAssets({{mPhotoGuid, assetType}}, progress());
    }
    if (result == kKXNoError && deleteFile)
        result = drive->deletePreviewFile(mPhotoGuid, mFileKind, progress());
    if (result != kKXNoError)
        return logged(result);
    if (data.size <= 0)
        return kKXNoError;
    const qint64 kilobytes = data.size / 1000;
    controller()->decrementStorageUsed(kilobytes, local ? kilobytes : 0);
    result = facade.deletePreviewDataForGuid(mPhotoGuid, mFileKind, true);
    if (result == kKXErrNotFoundOnServer)
        setRetryable(false);
    return logged(result);
}

KXCloudConnectStorePreviewDataJob::KXCloudConnectStorePreviewDataJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kStorePreviewData, controller)
{
    mRetryable = true;
    mCancellable = false;
    mWaitMs = 1000;
}

void KXCloudConnectStorePreviewDataJob::setPreviewData(
    const std::vector<KXCloudConnectController::PreviewDataEntry>& entries)
{
    const QMutexLocker lock(&mPayloadLock);
    mEntries = entries;
}

std::vector<KXCloudConnectController::PreviewDataEntry> KXCloudConnectStorePreviewDataJob::entries() const
{
    const QMutexLocker lock(&mPayloadLock);
    return mEntries;
}

KXCloudConnectControllerJob* KXCloudConnectStorePreviewDataJob::clone() const
{
    auto* copy = new KXCloudConnectStorePreviewDataJob(controller());
    copy->setPreviewData(entries());
    return copy;
}

QString KXCloudConnectStorePreviewDataJob::description() const
{
    const QMutexLocker lock(&mPayloadLock);
    if (mEntries.size() == 1)
        return QString("Store Preview Data /// guid=%1").arg(mEntries.front().guid);
    return QString("Store Preview Data /// count=%1").arg(mEntries.size());
}

bool KXCloudConnectStorePreviewDataJob::removeGuid(const QString& guid)
{
    return KXCloudConnectJobEntries::removeFirst(mPayloadLock, mEntries, guid);
}

int KXCloudConnectStorePreviewDataJob::aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs)
{
    KXCloudConnectJobEntries::merge(this, mPayloadLock, mEntries, jobs, &KXCloudConnectStorePreviewDataJob::entries);
    return kKXNoError;
}

QJsonObject KXCloudConnectStorePreviewDataJob::toJson() const
{
    const QMutexLocker lock(&mPayloadLock);
    if (mEntries.empty())
        return {};
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    QJsonArray entries;
    for (const auto& entry : mEntries)
        entries.append(QJsonObject {{"guid", entry.guid}, {"preview_type", entry.kind}, {"data", entry.data.toJson()}});
    record["preview_data"] = entries;
    return record;
}

void KXCloudConnectStorePreviewDataJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    const QMutexLocker lock(&mPayloadLock);
    for (const QJsonValue& value : record["preview_data"].toArray()) {
        const QJsonObject object = value.toObject();
        KXCloudConnectController::PreviewDataEntry entry;
        entry.kind = object["preview_type"].toInt();
        entry.guid = object["guid"].toString();
        entry.data.fromJson(object["data"].toObject());
        mEntries.push_back(entry);
    }
}

int KXCloudConnectStorePreviewDataJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    const auto batch = entries();
    if (batch.empty())
        return kKXNoError;
    KX_REQUIRE(facade.cloudService(), kKXErrNotReady);
    const int result = facade.cloudService()->setPreviewDataForGuid(batch, progress());
    if (result == kKXErrNotFoundOnServer)
        setRetryable(false);
    return logged(result);
}

KXCloudConnectDeletePreviewDataJob::KXCloudConnectDeletePreviewDataJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kDeletePreviewData, controller)
{
    mRetryable = true;
    mCancellable = false;
    mWaitMs = 60000;
}

void KXCloudConnectDeletePreviewDataJob::setEntries(const std::vector<std::pair<QString, int>>& entries)
{
    const QMutexLocker lock(&mPayloadLock);
    mEntries = entries;
}

std::vector<std::pair<QString, int>> KXCloudConnectDeletePreviewDataJob::entries() const
{
    const QMutexLocker lock(&mPayloadLock);
    return mEntries;
}

KXCloudConnectControllerJob* KXCloudConnectDeletePreviewDataJob::clone() const
{
    auto* copy = new KXCloudConnectDeletePreviewDataJob(controller());
    copy->setEntries(entries());
    return copy;
}

QString KXCloudConnectDeletePreviewDataJob::description() const
{
    const QMutexLocker lock(&mPayloadLock);
    if (mEntries.size() == 1)
        return QString("Delete Preview Data /// guid=%1  type=%2")
            .arg(mEntries.front().first)
            .arg(mEntries.front().second);
    return QString("Delete Preview Data /// count=%1").arg(mEntries.size());
}

bool KXCloudConnectDeletePreviewDataJob::removeGuid(const QString& guid)
{
    return KXCloudConnectJobEntries::removeFirst(mPayloadLock, mEntries, guid);
}

int KXCloudConnectDeletePreviewDataJob::aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs)
{
    KXCloudConnectJobEntries::merge<true>(this, mPayloadLock, mEntries, jobs,
                                          &KXCloudConnectDeletePreviewDataJob::entries);
    return kKXNoError;
}

QJsonObject KXCloudConnectDeletePreviewDataJob::toJson() const
{
    const QMutexLocker lock(&mPayloadLock);
    if (mEntries.empty())
        return {};
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    QJsonArray entries;
    for (const auto& [guid, kind] : mEntries)
        entries.append(QJsonObject {{"guid", guid}, {"preview_type", kind}});
    record["preview_data"] = entries;
    return record;
}

void KXCloudConnectDeletePreviewDataJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    const QMutexLocker lock(&mPayloadLock);
    for (const QJsonValue& value : record["preview_data"].toArray()) {
        const QJsonObject object = value.toObject();
        mEntries.emplace_back(object["guid"].toString(), object["preview_type"].toInt());
    }
}

int KXCloudConnectDeletePreviewDataJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    const auto batch = entries();
    if (batch.empty())
        return kKXNoError;
    KX_REQUIRE(facade.cloudService(), kKXErrNotReady);
    const int result = facade.cloudService()->deletePreviewDataForGuid(batch, progress());
    if (result == kKXErrNotFoundOnServer)
        setRetryable(false);
    return logged(result);
}
