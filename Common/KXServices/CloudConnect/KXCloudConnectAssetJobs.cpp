/*
 * Runs the sync's work on assets: uploading a file or image with its record, deleting, downloading
 * for the host, changing reference counts, and storing the host's extras that have no record yet.
 * Jobs that outlive a restart keep their request in fields that `toJson` and `fromJson` carry
 * over. `execute` works through the facade in `mFacade`, which must be set by then. Its return
 * code, together with `setRetryable`, tells whether another try makes sense. Upload and deletion
 * both deal with the stored file before its record.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectAssetJobs.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectDrive.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectJobEntries.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/Remote/Drives/KXRemoteDrive.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"

#include <QJsonArray>

namespace {

// Logs real failures only; success and cancellation pass through unlogged. The code is handed
// back, so a call can be wrapped directly in a `return`.
int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

} // namespace

// Storing.

KXCloudConnectStoreAssetJob::KXCloudConnectStoreAssetJob(KXCloudConnectController* controller)
    : KXCloudConnectStoreFileJob(kStoreAsset, controller)
{
    mAggregatable = false;
    mRetryable = true;
    mPreviewService = true;
    mWaitMs = 0;
}

// The copy starts from the constructor's state and takes over just the bytes and the request. The
// file ID and a changed retry setting stay behind. `QByteArray` shares its buffer until one side
// writes, so a large image isn't duplicated here.
KXCloudConnectControllerJob* KXCloudConnectStoreAssetJob::clone() const
{
    auto* copy = new KXCloudConnectStoreAssetJob(controller());
    copy->mData = mData;
    copy->mRequest = mRequest;
    return copy;
}

// The type is the index into the table, so the labels must keep the order of
// `KXCloudConnectAssetType`, without gaps. Type 7 gives "Texture"; 19 lies past the end and gives
// "Unknown (19)".
QString KXCloudConnectStoreAssetJob::assetTypeLabel(int type)
{
    static const char* const kLabels[] = {"Unknown",          "Editable Proxy",
                                          "Original",         "Extra",
                                          "Category Preview", "Preset Preview",
                                          "Border",           "Texture",
                                          "Background",       "Custom Brush",
                                          "Color Table",      "Color Profile",
                                          "Sun Flare",        "Camera Profile",
                                          "Export Preset",    "Resize Crop Preset",
                                          "Watermark",        "Sky",
                                          "Double Exposure"};
    if (type >= 0 && type < int(std::size(kLabels)))
        return kLabels[type];
    return QString("Unknown (%1)").arg(type);
}

QString KXCloudConnectStoreAssetJob::description() const
{
    // The two-argument `arg` fills both places in one pass, so a percent sign in the GUID can't be
    // taken for a place marker.
    return QString("Store %1 /// %2")
        .arg(assetTypeLabel(mRequest.assetType), mRequest.guid.isEmpty() ? QString("in-memory image") : mRequest.guid);
}

bool KXCloudConnectStoreAssetJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    return (kind == kAny || kind == kStoreAsset) && guid == mRequest.guid;
}

// Encodes the image at once, so the caller's image isn't needed when the job runs. Without an
// image the bytes are cleared, and `storeAsset` then reads the file of the request's path. The
// request fields are set last: a failed encoding returns before them and leaves them as they were.
int KXCloudConnectStoreAssetJob::setImage(__KXImage* image, const QString& name, int assetType, const QString& guid)
{
    if (!image) {
        mData.clear();
    } else {
        const auto options = KXImageFormatOptionsCreate();
        KXImageFormatOptionsSetJpegQuality(options.get(), 80);
        CFDataRef raw = nullptr;
        if (const int error = KXImageFormatSaveImageToData4(image, nullptr, kKXImageFormatJPEG, options.get(), &raw);
            error != kKXNoError) {
            setRetryable(false);
            return logged(error);
        }
        // Takes over the reference, which is released at the end of the block; the `QByteArray`
        // below therefore needs its own copy of the bytes.
        const auto data = KXAdoptC(raw);
        if (!data || CFDataGetLength(data.get()) == 0)
            return KX_LOGGED(kKXErrGeneric);
        mData.prepend(QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(data.get())),
                                 qsizetype(CFDataGetLength(data.get()))));
        mCancellable = false;
    }
    mRequest.name = name;
    mRequest.assetType = assetType;
    mRequest.guid = guid;
    return kKXNoError;
}

QJsonObject KXCloudConnectStoreAssetJob::toJson() const
{
    // The photo file's keys of the upload it derives from are not the asset's.
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    record["guid"] = mRequest.guid;
    // Written in UTC to the second. A job without a creation date writes an empty string, which is
    // read back as a null date, and `storeAsset` then uses the current time.
    record["crdate"] = mRequest.created.toUTC().toString(Qt::ISODate);
    record["path"] = mRequest.path.toJson();
    record["extra_type"] = mRequest.extraType;
    record["asset_space"] = mRequest.assetSpace;
    record["category"] = mRequest.category;
    record["asset_name"] = mRequest.name;
    record["asset_type"] = mRequest.assetType;
    return record;
}

// Must read the keys that `toJson` writes. The image bytes aren't among them, so a job restored
// into a new object has to get its content from the path.
void KXCloudConnectStoreAssetJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    mRequest.guid = record["guid"].toString();
    mRequest.created = QDateTime::fromString(record["crdate"].toString(), Qt::ISODate);
    mRequest.path = KXQtPath::fromJson(record["path"]);
    mRequest.extraType = record["extra_type"].toInt();
    mRequest.assetSpace = record["asset_space"].toInt();
    mRequest.category = record["category"].toString();
    mRequest.name = record["asset_name"].toString();
    mRequest.assetType = record["asset_type"].toInt();
}

// Limits the size to what the record's `int` can hold: 3000000000 bytes become 2147483647, where a
// plain cast would usually give -1294967296.
int KXCloudConnectStoreAssetJob::recordSize(qsizetype bytes)
{
    return int(std::min<qsizetype>(bytes, std::numeric_limits<int>::max()));
}

// Runs only while the catalog service is up, otherwise it ends before touching the drive. A
// missing name can't be mended by waiting, so that case also turns retries off.
int KXCloudConnectStoreAssetJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    // Not used further down, but the reference is held until the method returns.
    const KXSharedPtrCpp<KXExploreService> catalog = KXExploreService::sharedInstanceAddRef();
    if (!catalog || !KXExploreService::sRunning || KXExploreService::sAboutToShutdown)
        return kKXErrNotReady;
    if (mRequest.name.isEmpty()) {
        setRetryable(false);
        return KX_LOGGED(kKXErrBadParam);
    }
    int result = kKXNoError;
    // At most four runs in a row, and only for these three refusals; success or another error ends
    // the loop at once. Each run opens the drive again. If the fourth run is refused too, its code
    // is returned.
    for (int run = 0; run < 4; ++run) {
        result = storeAsset(facade);
        if (result != kKXErrRemoteUnauthorized && result != kKXErrTooManyRequests && result != kKXErrStorageRejected)
            break;
    }
    return result;
}

// Fills in the record, gets the bytes, uploads them and stores the record last, so a failed upload
// leaves no new record pointing at a file that isn't there.
int KXCloudConnectStoreAssetJob::storeAsset(KXCloudConnect& facade)
{
    KXSharedPtrCpp<KXRemoteDrive> drive;
    if (const int error = openDrive(facade, drive); error != kKXNoError)
        return error;
    auto asset = KXMakeShared<KXCloudConnectAsset>();
    asset->storageType = 3;
    asset->guid = mRequest.guid;
    asset->refCount = 1;
    asset->type = mRequest.assetType;
    asset->storageId = mFileId;
    asset->createTs = mRequest.created.isNull() ? QDateTime::currentDateTimeUtc() : mRequest.created;
    asset->clientGuid = facade.clientGUID();
    asset->category = mRequest.category;
    asset->extraType = mRequest.extraType;
    asset->assetSpace = mRequest.assetSpace;
    asset->name = mRequest.name;
    // Bytes may be here from `setImage` or from an earlier run, as they stay in the job. The file
    // is then not read again, and a change made to it in the meantime isn't seen.
    if (mData.isEmpty()) {
        if (mRequest.path.isEmpty()) {
            setRetryable(false);
            return KX_LOGGED(kKXErrBadParam);
        }
        const auto url = KXAdoptC(mRequest.path.createCFUrl());
        CFDataRef raw = nullptr;
        const int read = logged(KXFileMgrGetFileContentsCopy(url.get(), &raw));
        const auto data = KXAdoptC(raw);
        // The file can't be read now (1061): it may be busy.
        constexpr int kFileUnreadable = 1061;
        if (read == kFileUnreadable) {
            mMaxRetries = 6;
            return read;
        }
        // A bad path stays bad, so retries end here, while the busy file above only gets a
        // different retry limit.
        if (read == kKXErrBadPath) {
            setRetryable(false);
            KXQtLog::log(1, mLogParams, "Vyn Sync: Can't render photo with bad path: ", mRequest.path.toString(),
                         ".\n");
            return read;
        }
        if (read != kKXNoError)
            return logged(read);
        if (data)
            mData = QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(data.get())),
                               qsizetype(CFDataGetLength(data.get())));
    }
    // An empty file has nothing to upload: its record is stored with size 0 and the file the job had.
    if (!mData.isEmpty()) {
        // A cancelled upload stores nothing and ends.
        if (cancelled())
            return kKXNoError;
        QString path;
        if (const int error = facade.buildAssetStoragePath(asset.get(), path); error != kKXNoError) {
            setRetryable(false);
            return logged(error);
        }
        // Two of the refusals that `execute` answers with another run go up unlogged; other
        // failures pass through `logged`.
        if (const int error = uploadData(mData, path, &facade, drive.get(), progress(), mFileId, mUploadSpeed);
            error != kKXNoError)
            return error == kKXErrTooManyRequests || error == kKXErrStorageRejected ? error : logged(error);
        // Storage is counted in whole units of 1000 bytes, rounded down: 1234567 bytes add 1234,
        // and 999 add 0.
        controller()->incrementStorageUsed(mData.size() / 1000, mData.size() / 1000);
    }
    // Read again because the value set above dates from before the upload, which works with
    // `mFileId`.
    asset->storageId = mFileId;
    asset->size = recordSize(mData.size());
    return logged(facade.storeAssetData({asset.get()}, true, progress()));
}

// Deleting.

KXCloudConnectDeleteAssetJob::KXCloudConnectDeleteAssetJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kDeleteAsset, controller)
{
    mRetryable = true;
    mWaitMs = 0;
    mAggregatable = false;
    mStorage = true;
}

QJsonObject KXCloudConnectDeleteAssetJob::toJson() const
{
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    record["guid"] = mAssetGuid;
    return record;
}

void KXCloudConnectDeleteAssetJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    mAssetGuid = record["guid"].toString();
}

// Looks up the record first, since the storage path and file ID come from it, then deletes the
// file, then the record, and finally lowers the storage count.
int KXCloudConnectDeleteAssetJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    if (mAssetGuid.isEmpty()) {
        setRetryable(false);
        return KX_LOGGED(kKXErrBadParam);
    }
    std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> assets;
    if (const int error = facade.getAssetDataCopy(mAssetGuid, false, assets); error != kKXNoError)
        return logged(error);
    // Exactly one record must carry the GUID. None gives "not found" and several give "not
    // implemented", since the job can't choose between them; neither is tried again.
    if (assets.size() != 1) {
        setRetryable(false);
        return KX_LOGGED(assets.empty() ? kKXErrNotFound : kKXErrNotImplemented);
    }
    KXCloudConnectAsset* asset = assets.front().get();
    QString path;
    if (const int error = facade.buildAssetStoragePath(asset, path); error != kKXNoError)
        return logged(error);
    // The file goes before the record: if this fails, the record is still there, and a retry can
    // work out the path and ID from it.
    if (const int error = facade.drive()->deleteRemoteFiles(path, asset->storageId, progress()); error != kKXNoError)
        return logged(error);
    if (const int error = facade.deleteAssetData(mAssetGuid, asset->type, true, progress()); error != kKXNoError)
        return logged(error);
    // Same rounding as on upload, taken from the recorded size: an asset of 1234567 bytes gives
    // back the 1234 units it had added.
    controller()->decrementStorageUsed(asset->size / 1000, asset->size / 1000);
    return kKXNoError;
}

// Downloading.

KXCloudConnectGetAssetJob::KXCloudConnectGetAssetJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kGetAsset, controller)
{
    mRetryable = true;
    mMaxRetries = 3;
    mStorage = true;
    mWaitMs = 0;
    mAggregatable = false;
}

QJsonObject KXCloudConnectGetAssetJob::toJson() const
{
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    record["guid"] = mAssetGuid;
    return record;
}

void KXCloudConnectGetAssetJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    mAssetGuid = record["guid"].toString();
}

// Finds the record, downloads its file and hands the bytes to the host, if there is one that takes
// extras. An empty download is a success with nothing to save.
int KXCloudConnectGetAssetJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    if (mAssetGuid.isEmpty()) {
        setRetryable(false);
        return KX_LOGGED(kKXErrBadParam);
    }
    std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> assets;
    if (const int error = facade.getAssetDataCopy(mAssetGuid, false, assets); error != kKXNoError)
        return logged(error);
    // Retries aren't turned off here, unlike in the delete job, so a record that turns up later
    // can still be found.
    if (assets.size() != 1)
        return KX_LOGGED(assets.empty() ? kKXErrNotFound : kKXErrNotImplemented);
    KXCloudConnectAsset* asset = assets.front().get();
    QString path;
    if (const int error = facade.buildAssetStoragePath(asset, path); error != kKXNoError)
        return logged(error);
    QByteArray bytes;
    int result = facade.drive()->downloadAsset(path, progress(), bytes);
    if (result == kKXErrFileNotFound) {
        // Not stored yet: the next try waits longer.
        mWaitMs = 2000;
    } else if (result != kKXNoError && result != kKXErrCancelled) {
        return KX_LOGGED(result);
    } else if (result == kKXNoError && !bytes.isEmpty()) {
        if (IKXCloudConnectExtras* extras = facade.extrasInterface()) {
            // The name comes from another client: the host is handed only a plain file name.
            if (!KXCloudConnectUtils::isPlainName(asset->name)) {
                setRetryable(false);
                result = KX_LOGGED(kKXErrBadParam);
            } else {
                result = extras->saveExtra(asset, bytes);
                // The host doesn't handle this kind of asset, so downloading it again would lead
                // to the same answer.
                if (result == kKXErrNotImplemented) {
                    setRetryable(false);
                    KXQtLog::log(1, mLogParams, "Vyn Sync: Could not save extra of type: ", asset->type, "//",
                                 asset->extraType, ".\n");
                }
                // Called for the log alone; `result` goes on unchanged to the callback and the
                // caller.
                logged(result);
            }
        }
        controller()->incrementStorageUsed(bytes.size() / 1000, bytes.size() / 1000);
    }
    // Reached after a finished, cancelled or not yet possible download and after a failed save
    // alike, so the receiver has to look at the result.
    if (mCallback)
        mCallback(id(), result);
    return result;
}

// Reference counts.

KXCloudConnectModifyAssetJob::KXCloudConnectModifyAssetJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kModifyAsset, controller)
{
    mRetryable = true;
}

// The one action applies to all the pairs. Entries are appended without merging: the same GUID
// added twice stays in the list twice and counts as two changes.
void KXCloudConnectModifyAssetJob::addModifications(const std::vector<std::pair<QString, int>>& assets, int action)
{
    const QMutexLocker lock(&mPayloadLock);
    for (const auto& [guid, type] : assets)
        mEntries.push_back({action, guid, type});
}

// Returns a copy made under the lock, so that callers can go through the entries during slow
// requests without blocking `addModifications`.
std::vector<KXCloudConnectModifyAssetJob::Modification> KXCloudConnectModifyAssetJob::modifications() const
{
    const QMutexLocker lock(&mPayloadLock);
    return mEntries;
}

QString KXCloudConnectModifyAssetJob::description() const
{
    const QMutexLocker lock(&mPayloadLock);
    return QString("Modify Asset /// count=%1").arg(mEntries.size());
}

bool KXCloudConnectModifyAssetJob::removeGuid(const QString& guid)
{
    // The helper is given the mutex along with the list, so no lock is taken here.
    return KXCloudConnectJobEntries::removeFirst(mPayloadLock, mEntries, guid);
}

// The other jobs' entries are fetched through `modifications`, which takes each job's own lock.
int KXCloudConnectModifyAssetJob::aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs)
{
    KXCloudConnectJobEntries::merge(this, mPayloadLock, mEntries, jobs, &KXCloudConnectModifyAssetJob::modifications);
    return kKXNoError;
}

// With no entries left the result is an empty object, without even the base class's keys, because
// there is no work to resume.
QJsonObject KXCloudConnectModifyAssetJob::toJson() const
{
    const QMutexLocker lock(&mPayloadLock);
    if (mEntries.empty())
        return {};
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    QJsonArray entries;
    for (const Modification& entry : mEntries)
        entries.append(QJsonObject {{"guid", entry.guid}, {"action", entry.action}, {"asset_type", entry.assetType}});
    record["modifications"] = entries;
    return record;
}

// Appends to the entries already present, so it is meant for a fresh job; reading a record twice
// would double its changes.
void KXCloudConnectModifyAssetJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    const QMutexLocker lock(&mPayloadLock);
    for (const QJsonValue& value : record["modifications"].toArray()) {
        const QJsonObject entry = value.toObject();
        mEntries.push_back({entry["action"].toInt(), entry["guid"].toString(), entry["asset_type"].toInt()});
    }
}

// Drops the entries of one action and saves what is left, so that a restart doesn't repeat work
// already done.
void KXCloudConnectModifyAssetJob::done(int action)
{
    {
        // The inner block releases the lock before `saveJob`: `toJson` takes the same lock, and
        // writing the job while still holding it could block on itself.
        const QMutexLocker lock(&mPayloadLock);
        std::erase_if(mEntries, [&](const Modification& entry) { return entry.action == action; });
    }
    controller()->saveJob(this);
}

// Sorts a snapshot of the entries by action, keeping their order. With increments for A and C and
// a decrement for B, A and C go out in one request and leave the job; B remains, so the next run
// has no increments to send.
int KXCloudConnectModifyAssetJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    std::vector<KXCloudConnectService::AssetEntry> increments;
    std::vector<KXCloudConnectService::AssetEntry> decrements;
    for (const Modification& entry : modifications()) {
        if (entry.action == kIncrement)
            increments.emplace_back(entry.guid, entry.assetType);
        else if (entry.action == kDecrement)
            decrements.emplace_back(entry.guid, entry.assetType);
    }
    // The increments leave the job once counted: a retry, which the decrements always bring, must not count them
    // again.
    if (!increments.empty()) {
        // A facade that was never started has no server client to count them.
        KX_REQUIRE(facade.cloudService(), kKXErrNotReady);
        if (const int error = facade.cloudService()->incrementAssets(increments, progress()); error != kKXNoError)
            return logged(error);
        // Only after the request succeeded: on an error the entries stay, and a retry sends them
        // again.
        done(kIncrement);
    }
    // Decrements are not sent: the job ends with "not implemented" and stays retryable.
    if (!decrements.empty())
        return KX_LOGGED(kKXErrNotImplemented);
    return kKXNoError;
}

// Synchronising the host's extras.

KXCloudConnectSyncronizeAssetsJob::KXCloudConnectSyncronizeAssetsJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kSyncronizeAssets, controller)
{
    // Neither retried nor kept over a restart: the next start asks again.
    mRetryable = false;
    mPersistent = false;
}

// Goes through the host's own extras type by type and stores those for which the search finds no
// record. Failures are logged and the next item follows, so one bad extra doesn't hold up the
// rest.
int KXCloudConnectSyncronizeAssetsJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    constexpr int kExtrasSpace = 2;
    for (const int type : KXCloudConnect::kAssetsToDownload) {
        // These four types come from the host as plain path lists and are handled by the `sync`
        // methods at the end.
        if (type == 11 || type == 13 || type == 14 || type == 15)
            continue;
        std::vector<_KXCloudConnectExtraParams> extras;
        if (IKXCloudConnectExtras* host = facade.extrasInterface())
            logged(host->listExtras(type, kExtrasSpace, extras));
        for (const _KXCloudConnectExtraParams& extra : extras) {
            _KXCloudConnectAssetSearchParams search;
            // Type, file name, category and space must all agree. A texture of the same name in
            // another category is therefore a different asset and is stored as well.
            search.types = {type};
            search.name = extra.path.filename();
            search.category = extra.category;
            search.assetSpace = kExtrasSpace;
            std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> found;
            logged(facade.searchAssetCopy(search, found));
            if (found.empty())
                logged(facade.storeExtra(extra));
            // Checked after each extra, so the one in hand is finished before the job stops.
            if (cancelled())
                return kKXErrCancelled;
        }
    }
    logged(syncColorProfiles(facade));
    logged(syncCameraProfiles(facade));
    logged(syncExportPresets(facade));
    // The job's result is that of this last step; the steps before it leave their errors in the
    // log.
    return logged(syncResizeCropPresets(facade));
}

// Shared by the four kinds that the host lists as paths; `list` picks the host method to call. No
// host means nothing to do, which counts as success. A failed listing ends the step, whereas a
// failed search or store lets the remaining paths go on.
int KXCloudConnectSyncronizeAssetsJob::syncPaths(KXCloudConnect& facade, int assetType,
                                                 int (IKXCloudConnectExtras::*list)(int, std::vector<KXQtPath>&))
{
    constexpr int kExtrasSpace = 2;
    IKXCloudConnectExtras* host = facade.extrasInterface();
    if (!host)
        return kKXNoError;
    std::vector<KXQtPath> paths;
    if (const int error = (host->*list)(kExtrasSpace, paths); error != kKXNoError)
        return logged(error);
    int result = kKXNoError;
    for (const KXQtPath& path : paths) {
        _KXCloudConnectAssetSearchParams search;
        // No category is set, as the host supplies only paths; the empty criterion accepts a
        // record of any category. With the files a.icc and b.icc and a record for a.icc, only
        // b.icc is stored.
        search.types = {assetType};
        search.name = path.filename();
        search.assetSpace = kExtrasSpace;
        std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> found;
        result = logged(facade.searchAssetCopy(search, found));
        if (found.empty()) {
            _KXCloudConnectExtraParams extra;
            extra.path = path;
            extra.assetType = assetType;
            extra.assetSpace = kExtrasSpace;
            result = logged(facade.storeExtra(extra));
        }
        if (cancelled())
            return kKXErrCancelled;
    }
    return result;
}

// Number and listing belong together: 11 is `kCloudAssetColorProfile`, and a wrong pair would
// store the files under another type. The methods below do the same with 13, 14 and 15, the other
// types that the loop in `execute` leaves out. A type added here must be left out there too, or it
// would be listed twice.
int KXCloudConnectSyncronizeAssetsJob::syncColorProfiles(KXCloudConnect& facade)
{
    return syncPaths(facade, 11, &IKXCloudConnectExtras::listColorProfiles);
}

int KXCloudConnectSyncronizeAssetsJob::syncCameraProfiles(KXCloudConnect& facade)
{
    return syncPaths(facade, 13, &IKXCloudConnectExtras::listCameraProfiles);
}

int KXCloudConnectSyncronizeAssetsJob::syncExportPresets(KXCloudConnect& facade)
{
    return syncPaths(facade, 14, &IKXCloudConnectExtras::listExportPresets);
}

int KXCloudConnectSyncronizeAssetsJob::syncResizeCropPresets(KXCloudConnect& facade)
{
    return syncPaths(facade, 15, &IKXCloudConnectExtras::listResizeCropPresets);
}
