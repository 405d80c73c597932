/*
 * Uploads a photo's original or its rendered editable preview to cloud storage and records the
 * upload with the sync service. A run opens a drive, reads the catalog item, gets the bytes and
 * sends them through storeFile to uploadData; finishUpload then stores the asset, hands over the
 * preview data and queues a ready message, in that order. mFileId and mPreviewData carry the
 * outcome of the upload to those later steps. The original is run again at once after throttling
 * or refused access, whereas the preview counts failed renders on the photo and stops at a
 * maximum.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectStoreFileJobs.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectAsset.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectDrive.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/Remote/Auth/KXAuthorize.h"
#include "Common/Remote/Drives/KXRemoteDrive.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Foundation/CFData.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QThread>

#include <algorithm>

namespace {

/// The codes that an upload hands on without logging: the storage's throttling and incomplete answers, and a cancel.
bool quietUploadCode(int code)
{
    return code == kKXErrTooManyRequests || code == kKXErrStorageRejected || code == kKXErrCancelled;
}

// Returns its argument, logged unless it is success or a cancel. Used on the way out, so that a
// return needs no branch of its own.
int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

/// The drive's codes for a transfer that never reached the storage or broke off on the way: its transport failure
/// (1001), a time-out, an unknown host and a connection that broke.
bool transferBrokeOff(int code)
{
    return code == kKXErrGeneric || code == kKXErrTimeout || code == kKXErrHostNotResolved
        || code == kKXErrRemoteConnection;
}

/// The catalog service while it runs and isn't about to stop, else none.
KXSharedPtrCpp<KXExploreService> runningCatalog()
{
    // The returned reference keeps the service object alive while the caller works with it. The
    // flags are read once, at this call, so a shutdown that begins later is not noticed through
    // it.
    KXSharedPtrCpp<KXExploreService> catalog = KXExploreService::sharedInstanceAddRef();
    if (!catalog || !KXExploreService::sRunning || KXExploreService::sAboutToShutdown)
        return {};
    return catalog;
}

/// The codes that make the original and the preview run again within one `execute`.
bool runsAgain(int code)
{
    return code == kKXErrRemoteUnauthorized || code == kKXErrTooManyRequests || code == kKXErrStorageRejected;
}

/// What an upload step answers for a file that is never to be tried again.
constexpr int kKXErrUploadGivenUp = 13;

// Codec numbers that storeFile writes into the preview data: 10 for the editable preview, 0 for
// the original and 2 for other kinds.
constexpr int kCodecKXPhoto = 10;
constexpr int kCodecOriginal = 0;
constexpr int kCodecJpeg = 2;
/// Change hints of a catalog write that only records the sync's bookkeeping.
constexpr int kRenderAttemptsHints = 0x20080;

} // namespace

// The base.

KXCloudConnectStoreFileJob::KXCloudConnectStoreFileJob(KXCloudConnectJobType kind, KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kind, controller)
{
    mStorage = true;
    mCancelled = false;
}

KXCloudConnectStoreFileJob::~KXCloudConnectStoreFileJob() = default;

// Sets what identifies the upload. toJson saves these three values, and clone of the original's
// job copies them.
void KXCloudConnectStoreFileJob::setFile(const QString& photoGuid, int fileKind, bool fullUpload)
{
    mPhotoGuid = photoGuid;
    mFileKind = fileKind;
    mFullUpload = fullUpload;
}

QString KXCloudConnectStoreFileJob::description() const
{
    return QString("Store File /// %1 %2").arg(fileKindToString(mFileKind), mPhotoGuid);
}

// Saves what to upload, not how far it got. File bytes, the storage file ID and collected preview
// data are left out, so a job read back from its record starts over.
QJsonObject KXCloudConnectStoreFileJob::toJson() const
{
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    record["guid"] = mPhotoGuid;
    record["instructions"] = mFileKind;
    record["full_upload"] = mFullUpload;
    return record;
}

// Missing keys are no error: the kind falls back to 0 and the full upload to false.
void KXCloudConnectStoreFileJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    setFile(record["guid"].toString(), record["instructions"].toInt(0), record["full_upload"].toBool(false));
}

// The name is the GUID, the suffix for the file kind and then the ending, in that order. An upload
// of the same photo and kind with the same ending therefore gets the same name again.
QString KXCloudConnectStoreFileJob::storagePathFor(const QString& baseGuid, int fileKind, const QString& nameEnding)
{
    return baseGuid + KXCloudConnectDrive::fileSuffix(fileKind) + nameEnding;
}

// Sends the bytes to the drive and repeats only after throttling, at most kUploadAttempts times;
// other failures return at once. fileId works both ways: on entry it names a file to replace, if
// there is one, and on success it takes the ID the drive reports. uploadSpeed is in bytes per
// second and stays 0 unless an upload succeeded in measurable time.
int KXCloudConnectStoreFileJob::uploadData(const QByteArray& data, const QString& storagePath, KXCloudConnect* facade,
                                           KXRemoteDrive* drive, __KXProgress* progress, QString& fileId,
                                           int& uploadSpeed)
{
    uploadSpeed = 0;
    const KXSharedPtrCpp<KXExploreService> catalog = runningCatalog();
    if (!catalog)
        return kKXErrNotReady;
    if (storagePath.isEmpty())
        return KX_LOGGED(kKXErrBadParam);
    // The steps below reach through the facade, the drive and its authorisation
    // (CloudUpload.AnUploadRefusesWhatItCannotTake).
    KX_REQUIRE(facade && drive && drive->auth(), kKXErrBadParam);
    drive->setProgress(progress);
    QBuffer buffer;
    buffer.setData(data);
    if (!buffer.open(QIODevice::ReadOnly))
        return KX_LOGGED(kKXErrServerReply);
    const KXRemoteServiceType service = drive->auth()->remoteService();
    // Each wait is one step longer than the last: one step, then two, then three. The folder
    // lookup and the upload share this delay and the count of attempts.
    int delay = kUploadDelayStepMs;
    int result = kKXNoError;
    for (int attempt = 0; attempt < kUploadAttempts; ++attempt) {
        QString folder;
        QString name;
        // Google and Dropbox need the ID of a folder, looked up anew on each attempt, and use the
        // storage path as the file name. Backblaze gets no folder; there the user ID in front of
        // the name keeps the files of users apart.
        if (service == kKXRemoteServiceGoogle || service == kKXRemoteServiceDropbox) {
            const int found = facade->drive()->photoFolderId(drive, storagePath, folder);
            if (found == kKXErrTooManyRequests) {
                QThread::msleep(delay);
                delay += kUploadDelayStepMs;
                result = found;
                continue;
            }
            if (found != kKXNoError)
                return logged(found);
            name = storagePath;
        } else if (service == kKXRemoteServiceBackblaze) {
            name = facade->userID() + '/' + storagePath;
        }
        // An earlier attempt may have read the buffer to its end. Without going back to the start,
        // the next one would send nothing or only a rest.
        if (!buffer.seek(0))
            return KX_LOGGED(kKXErrGeneric);
        QElapsedTimer timer;
        timer.start();
        KXRemoteDriveResult answer;
        const int uploaded = drive->uploadFile(folder, fileId, name, &buffer, answer);
        const int status = answer.httpResult().httpCode;
        // A drive that reports no error must also have answered 200; another status counts as a
        // rejected upload, and fileId keeps its old value.
        if (uploaded == kKXNoError) {
            if (status != 200)
                return kKXErrStorageRejected;
            // Skipped for an upload that took less than a millisecond, which would divide by zero.
            // 3000000 bytes in 1500 ms give 2000000 bytes per second.
            if (const qint64 elapsed = timer.elapsed(); elapsed > 0)
                uploadSpeed = int(float(buffer.size()) / (float(elapsed) / 1000.0f));
            fileId = answer.fileInfo().remoteID();
            return kKXNoError;
        }
        // Tested before the status, so a rejection keeps its own code whatever the HTTP status
        // was. This code and the one for 401 go back unlogged, because the job may yet run again.
        if (uploaded == kKXErrStorageRejected)
            return uploaded;
        if (status == 401)
            return kKXErrRemoteUnauthorized;
        if (status == 409)
            return KX_LOGGED(kKXErrRemoteUnexpectedReply);
        if (status == 429) {
            QThread::msleep(delay);
            delay += kUploadDelayStepMs;
            result = kKXErrTooManyRequests;
            continue;
        }
        return logged(uploaded);
    }
    // Reached when the last attempt was throttled too; result then holds kKXErrTooManyRequests.
    return result;
}

// Uploads the bytes, then notes the file for the preview data, then adds it to the storage used.
// The order matters: nothing is noted for a file that was not stored. An error from the local
// check comes after the upload, so it doesn't mean that the file is missing from storage.
int KXCloudConnectStoreFileJob::storeFile(const QByteArray& data, const QString& baseGuid, const QString& recordGuid,
                                          KXRemoteDrive* drive, int fileKind, const QString& nameEnding)
{
    const KXSharedPtrCpp<KXExploreService> catalog = runningCatalog();
    if (!catalog)
        return kKXErrNotReady;
    drive->setProgress(progress());
    const QString path = storagePathFor(baseGuid, fileKind, nameEnding);
    const qint64 size = data.size();
    // The file ID of an earlier upload of this job makes the drive replace that file rather than store another.
    if (const int result = uploadData(data, path, controller()->facade(), drive, progress(), mFileId, mUploadSpeed);
        result != kKXNoError)
        return logged(result);
    // The entry only waits in mPreviewData here; handOverPreviewData passes it on once the asset
    // is stored.
    if (mPreviewDataFlag) {
        KXCloudConnectController::PreviewDataEntry entry;
        entry.guid = recordGuid;
        entry.kind = fileKind;
        entry.data.id = mFileId;
        entry.data.timestamp = QDateTime::currentDateTimeUtc();
        entry.data.type = fileKind;
        entry.data.codec = fileKind == kEditablePreview ? kCodecKXPhoto
                         : fileKind == kOriginal        ? kCodecOriginal
                                                        : kCodecJpeg;
        // The field is an int, so a larger file is recorded as the largest int: 3000000000 bytes
        // become 2147483647. The storage count below uses the full 64-bit size.
        entry.data.size = int(std::min<qint64>(size, std::numeric_limits<int>::max()));
        entry.data.tries = 0;
        entry.data.err = false;
        mPreviewData.push_back(entry);
    }
    if (mFullUpload) {
        bool local = false;
        if (const int error = catalog->isLocal(mPhotoGuid, local); error != kKXNoError)
            return logged(error);
        // Whole units of 1000 bytes, rounded down: 2500999 bytes count as 2500, and a file under
        // 1000 bytes as 0. The second argument repeats the amount only for a photo that is local.
        const qint64 kilobytes = size / 1000;
        controller()->incrementStorageUsed(kilobytes, local ? kilobytes : 0);
    }
    return kKXNoError;
}

// Gives a drive that is ready for use, with access acquired and this job's progress set. The
// callers use the drive only after success.
int KXCloudConnectStoreFileJob::openDrive(KXCloudConnect& facade, KXSharedPtrCpp<KXRemoteDrive>& drive)
{
    drive.reset();
    KXRemoteDrive* raw = nullptr;
    if (const int error = facade.createFileStorageDrive(raw); error != kKXNoError)
        return logged(error);
    // Takes over the reference that came with the raw pointer, so every return below releases the
    // drive without further code.
    drive = KXSharedPtrCpp<KXRemoteDrive>::adopt(raw);
    if (!drive)
        return KX_LOGGED(kKXErrMemory);
    // The facade makes no drive without an authorisation.
    if (!drive->auth()->acquireAccess())
        return KX_LOGGED(kKXErrRemoteUnauthorized);
    drive->setProgress(progress());
    return kKXNoError;
}

// Describes the uploaded file to the sync service as an asset of the photo. It needs mFileId from
// a finished upload, so it has to run after storeFile.
int KXCloudConnectStoreFileJob::storeAsset(KXCloudConnect& facade, KXRemoteDrive* drive, int assetType, int size,
                                           const QDateTime& created)
{
    auto asset = KXMakeShared<KXCloudConnectAsset>();
    asset->guid = mPhotoGuid;
    asset->refCount = 1;
    asset->type = assetType;
    const KXRemoteServiceType service = drive && drive->auth() ? drive->auth()->remoteService() : kKXRemoteServiceNone;
    // Google is stored as 2, Dropbox as 1 and any other service, or no drive at all, as 0. These
    // numbers go into the asset's data, so changing them would give assets stored earlier another
    // meaning.
    asset->storageType = service == kKXRemoteServiceGoogle ? 2 : service == kKXRemoteServiceDropbox ? 1 : 0;
    asset->storageId = mFileId;
    asset->createTs = created;
    asset->clientGuid = facade.clientGUID();
    asset->size = size;
    return logged(facade.storeAssetData({asset.get()}, true, progress()));
}

// Ends a successful upload in three steps, and a failure in one keeps the later ones from running.
// The message comes last and names the preview data job as its dependency, so that other clients
// aren't told of a preview whose records are still on their way.
int KXCloudConnectStoreFileJob::finishUpload(KXCloudConnect& facade, KXRemoteDrive* drive,
                                             const KXExploreBaseItem* item, int assetType, int changeHint, int size,
                                             const QString& refData)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // An unknown asset type skips the asset, but the preview data and the message still go out.
    if (assetType != kCloudAssetUnknown)
        KX_TRY(storeAsset(facade, drive, assetType, size, now));
    int dataJob = -1;
    KX_TRY(handOverPreviewData(facade, dataJob));
    return queueReadyMessage(facade, item, changeHint, size, refData, now, dataJob);
}

// Sets the records in the facade first and queues the job second. jobId stays -1 if there is
// nothing to hand over, which queueReadyMessage reads as no dependency.
int KXCloudConnectStoreFileJob::handOverPreviewData(KXCloudConnect& facade, int& jobId)
{
    jobId = -1;
    if (mPreviewData.empty())
        return kKXNoError;
    // Into the model only: the StorePreviewData job takes the records to the server.
    if (const int error = facade.setPreviewDataForGuid(mPreviewData, false, false, nullptr); error != kKXNoError)
        return logged(error);
    return logged(controller()->queueStorePreviewData(mPreviewData, jobId));
}

int KXCloudConnectStoreFileJob::queueReadyMessage(KXCloudConnect& facade, const KXExploreBaseItem* item, int changeHint,
                                                  int size, const QString& refData, const QDateTime& when,
                                                  int dependency)
{
    KXCloudConnectChange ready;
    {
        // The lock covers just the two reads from the item and is released before the message is
        // queued.
        const KXExploreItemLocker lock(item);
        ready.guid = item->guid();
        ready.objectType = item->type();
    }
    ready.clientGuid = facade.clientGUID();
    ready.type = kCloudChangePreviewReady;
    ready.timestamp = when;
    ready.changeHint = changeHint;
    ready.size = size;
    ready.refData = refData;
    std::vector<int> dependencies;
    // Only a positive ID is a job to wait for; -1 from handOverPreviewData leaves the list empty.
    if (dependency > 0)
        dependencies.push_back(dependency);
    return logged(controller()->queueStoreMessages({ready}, dependencies));
}

// Counts one failed attempt on the job's own item and on the catalog's. If the job's item stands
// at 2, it goes to 3. A separate catalog copy at 2 also goes to 3, while a catalog that returns
// the very same object is not raised again to 4.
int KXCloudConnectStoreFileJob::recordFailedAttempt(KXExploreService* catalog, KXExploreBaseItem* item)
{
    item->setRenderAttempts(item->renderAttempts() + 1);
    return countAttemptInCatalog(catalog, item, kExploreReadLocalOnly);
}

int KXCloudConnectStoreFileJob::countAttemptInCatalog(KXExploreService* catalog, const KXExploreBaseItem* counted,
                                                      int readFlags)
{
    // The job's item was read before the render and the upload, and the catalog may hold another one by now: written
    // back, the job's would undo what was done to the photo meanwhile, or bring a removed photo back.
    KXExploreBaseItem* raw = nullptr;
    if (const int error = catalog->readCopy(mPhotoGuid, readFlags, raw); error != kKXNoError)
        return logged(error);
    const auto current = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    // The photo has left the catalog, so there is nothing to count and no error to report.
    if (!current)
        return kKXNoError;
    // Still the job's own item, it carries the attempt already.
    if (current.get() != counted)
        current->setRenderAttempts(current->renderAttempts() + 1);
    return logged(catalog->update(current.get(), kRenderAttemptsHints, KXCloudConnect::kContext));
}

// Ends the job for good once a photo has used up its attempts: no retry, one log line with the
// photo's name, and kKXErrFailed as the result. The caller supplies the end of the sentence in
// tail.
int KXCloudConnectStoreFileJob::refuseAfterRenderAttempts(KXExploreBaseItem* item, const char* tail)
{
    setRetryable(false);
    QString name;
    {
        const KXExploreItemLocker lock(item);
        name = item->name();
    }
    // Doubles the percent signs of the photo's name for the log line, so "50% grey" is passed on
    // as "50%% grey".
    name.replace("%", "%%");
    KXQtLog::log(1, mLogParams, "Vyn Sync: Photo ", name, tail);
    return KX_LOGGED(kKXErrFailed);
}

// The original.

KXCloudConnectStoreOriginalJob::KXCloudConnectStoreOriginalJob(KXCloudConnectController* controller)
    : KXCloudConnectStoreFileJob(kStoreOriginal, controller)
{
    mRetryable = true;
    mWaitMs = 0;
    // Makes storeFile note each stored file in mPreviewData. storeOriginal also relies on that
    // list to tell whether its upload went through.
    mPreviewDataFlag = true;
}

QString KXCloudConnectStoreOriginalJob::description() const
{
    return "Store Original /// " + mPhotoGuid;
}

bool KXCloudConnectStoreOriginalJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    return (kind == kAny || kind == kStoreOriginal) && guid == mPhotoGuid;
}

// Copies what to upload and nothing of its progress, so the clone reads the file again and starts
// without a storage ID. The caller receives a new object it has to take care of.
KXCloudConnectStoreOriginalJob* KXCloudConnectStoreOriginalJob::clone() const
{
    auto* copy = new KXCloudConnectStoreOriginalJob(mController);
    copy->setFile(mPhotoGuid, mFileKind, mFullUpload);
    return copy;
}

// Runs the upload up to four times in a row while the result is throttling, a rejection or refused
// access. The file's bytes and the storage ID stay in the job between runs, so a further run
// doesn't read the disk again. After the fourth run its result stands.
int KXCloudConnectStoreOriginalJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    const KXSharedPtrCpp<KXExploreService> catalog = runningCatalog();
    if (!catalog)
        return kKXErrNotReady;
    // A job without a photo can't succeed later either, so its retry is switched off.
    if (mPhotoGuid.isEmpty()) {
        setRetryable(false);
        return KX_LOGGED(kKXErrBadParam);
    }
    int result = kKXNoError;
    for (int run = 0; run < 4; ++run) {
        result = storeOriginal(facade, catalog.get());
        if (!runsAgain(result))
            break;
    }
    return result;
}

int KXCloudConnectStoreOriginalJob::storeOriginal(KXCloudConnect& facade, KXExploreService* catalog)
{
    KXSharedPtrCpp<KXRemoteDrive> drive;
    KX_TRY(openDrive(facade, drive));
    KXExploreBaseItem* raw = nullptr;
    if (const int error = catalog->readCopy(mPhotoGuid, kExploreReadDefault, raw); error != kKXNoError)
        return logged(error);
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    // A photo that is no longer in the catalog needs no upload, so the job ends as done. The
    // editable proxy's job treats the same case as an error.
    if (!item)
        return kKXNoError;
    // Compared after the upload to see whether this run stored the file. If the list held 0
    // entries before and 1 after, the file is in storage even though a cancel came in between.
    const size_t storedBefore = mPreviewData.size();
    const int uploaded = uploadOriginal(item.get(), drive.get());
    // Decides whether a failure may be tried later. Refused access is reported to the facade
    // before the next run opens a new drive. A missing file, or one given up, turns the retry off,
    // and the remaining codes leave it on.
    switch (uploaded) {
    case kKXNoError: break;
    case kKXErrRemoteUnauthorized: facade.setStoreAuthExpired(); return uploaded;
    case kKXErrUploadGivenUp:
    case kKXErrFileNotFound: setRetryable(false); return uploaded;
    case kKXErrTooManyRequests:
    case kKXErrStorageRejected: return uploaded;
    default: return logged(uploaded);
    }
    // A job cancelled before its file was stored keeps its record, so that the next start stores it; one cancelled
    // once the file was stored ends there, and the audit finds the file's records missing.
    if (cancelled())
        return mPreviewData.size() == storedBefore ? kKXErrCancelled : kKXNoError;
    const int size = int(std::min<qsizetype>(mFileBytes.size(), std::numeric_limits<int>::max()));
    return finishUpload(facade, drive.get(), item.get(), kCloudAssetOriginal, kOriginal, size, {});
}

// Reads the whole original into memory on the first run and keeps it in mFileBytes, which later
// runs and the size in finishUpload use.
int KXCloudConnectStoreOriginalJob::uploadOriginal(KXExploreBaseItem* item, KXRemoteDrive* drive)
{
    if (mFileBytes.isEmpty()) {
        const KXSharedPtrCpp<KXExploreService> catalog = runningCatalog();
        if (!catalog)
            return kKXErrNotReady;
        KXQtPath path;
        if (const int error = catalog->makePhotoPath(item->id(), 0, path); error != kKXNoError)
            return logged(error);
        QFile file(path.toString());
        if (!file.open(QIODevice::ReadOnly)) {
            KXQtLog::log(1, mLogParams, "Vyn Sync: Could not open file ", path.toString(), "\n");
            // The two codes lead to different ends: a file that exists but can't be opened leaves
            // the job retryable, while a missing one makes storeOriginal switch the retry off.
            return KX_LOGGED(path.exists() ? kKXErrGeneric : kKXErrFileNotFound);
        }
        mFileBytes = file.readAll();
    }
    // A cancel is answered as success here. storeOriginal then asks cancelled() itself and finds
    // no new entry in mPreviewData, which turns the result into kKXErrCancelled.
    if (mFileBytes.isEmpty() || cancelled())
        return kKXNoError;
    const int result = storeFile(mFileBytes, item->guid(), item->guid(), drive, kOriginal, {});
    return quietUploadCode(result) ? result : logged(result);
}

// The editable proxy.

KXCloudConnectStoreEditableProxyJob::KXCloudConnectStoreEditableProxyJob(KXCloudConnectController* controller)
    : KXCloudConnectStoreFileJob(kStoreEditableProxy, controller)
{
    // Off from the start; execute switches it on only for a transfer that broke off. A failed
    // render is limited by the photo's attempt count instead.
    mRetryable = false;
    // It renders the editable preview through the preview service, counted against that service's cap.
    mPreviewService = true;
    mWaitMs = 0;
    mPreviewDataFlag = true;
}

QString KXCloudConnectStoreEditableProxyJob::description() const
{
    return "Store Editable Preview /// " + mPhotoGuid;
}

bool KXCloudConnectStoreEditableProxyJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    return (kind == kAny || kind == kStoreEditableProxy) && guid == mPhotoGuid;
}

// Renders and uploads the editable preview once, without the repeated runs of the original's job.
// Failures fall into three groups: a broken transfer may be retried, some codes return uncounted,
// and the rest add one attempt to the photo.
int KXCloudConnectStoreEditableProxyJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    const KXSharedPtrCpp<KXExploreService> catalog = runningCatalog();
    if (!catalog)
        return kKXErrNotReady;
    if (mPhotoGuid.isEmpty()) {
        setRetryable(false);
        return KX_LOGGED(kKXErrBadParam);
    }
    KXSharedPtrCpp<KXRemoteDrive> drive;
    KX_TRY(openDrive(facade, drive));
    KXExploreBaseItem* raw = nullptr;
    // Reads the photo from the local catalog only, as recordFailedAttempt does when it writes the
    // count back.
    if (const int error = catalog->readCopy(mPhotoGuid, kExploreReadLocalOnly, raw); error != kKXNoError)
        return logged(error);
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    if (!item) {
        setRetryable(false);
        return KX_LOGGED(kKXErrNotFound);
    }
    // Checked before the render, so a photo at the maximum costs no further processing. One below
    // the maximum still gets its run, and a failure there brings it to the limit.
    if (item->renderAttempts() >= kMaxRenderAttempts)
        return refuseAfterRenderAttempts(item.get(), " hit the render attempt max. No more processing will occur.\n");
    const int uploaded = uploadProxy(facade, item.get(), drive.get());
    // A storage that couldn't be reached, or went away during the upload, is no fault of the photo's: only such a run
    // is put back, and one that a stop ends keeps its record for the next start.
    setRetryable(mTransferBrokeOff);
    switch (uploaded) {
    case kKXNoError: break;
    case kKXErrRemoteUnauthorized: facade.setStoreAuthExpired(); return uploaded;
    case kKXErrUploadGivenUp: setRetryable(false); return uploaded;
    case kKXErrTooManyRequests:
    case kKXErrStorageRejected:
    // A cancel is no failed render: the photo is tried again without counting it. Nor is a host that makes no
    // proxies a fault of the photo's: counted, its runs would give up the photo's previews too.
    case kKXErrCancelled:
    case kKXErrNoObject: return uploaded;
    default: {
        if (mTransferBrokeOff)
            return logged(uploaded);
        // The failure stays the job's result, whatever writing the count gives.
        recordFailedAttempt(catalog.get(), item.get());
        return logged(uploaded);
    }
    }
    // A cancel after the upload ends the job as done, without an asset, preview data or a message
    // for the stored file.
    if (cancelled())
        return kKXNoError;
    return finishUpload(facade, drive.get(), item.get(), kCloudAssetEditableProxy, mFileKind, mProxySize, {});
}

// Has the host's callback build the proxy and uploads the bytes it returns. mTransferBrokeOff and
// mProxySize are left for execute, which bases the retry on the first and reports the second as
// the file's size.
int KXCloudConnectStoreEditableProxyJob::uploadProxy(KXCloudConnect& facade, KXExploreBaseItem* item,
                                                     KXRemoteDrive* drive)
{
    // Cleared first, because the returns before the upload don't set it, and a value left from an
    // earlier run would pass a failed render off as a network problem.
    mTransferBrokeOff = false;
    const KXCloudConnect::ProxyCreator creator = facade.proxyCreator();
    if (!creator)
        return KX_LOGGED(kKXErrNoObject);
    const __CFData* made = nullptr;
    const int built = creator(item->id(), 1, progress(), made);
    // Adopted before the result is looked at, so data that came along with an error is released as
    // well.
    const auto data = KXAdoptC(made);
    if (built != kKXNoError)
        return logged(built);
    if (KXProgressGetCancel(progress()))
        return kKXErrCancelled;
    // The bytes are read in place.
    mProxySize = int(CFDataGetLength(data.get()));
    // fromRawData makes no copy, so the bytes stay valid only while data lives. Here data is
    // declared first and the upload finishes before the function returns; keeping the array any
    // longer would need a real copy.
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char*>(CFDataGetBytePtr(data.get())), qsizetype(mProxySize));
    const int result = storeFile(bytes, item->guid(), item->guid(), drive, mFileKind, ".kxphoto");
    // Only the upload's result is judged. The same generic code from the creator has already
    // returned above with the flag off, so execute counts it as a failed render.
    mTransferBrokeOff = transferBrokeOff(result);
    return logged(result);
}
