/*
 * Answers requests for a photo's previews, original, editable proxy and asset records from local
 * data first, and turns to the network when that data is lacking. Records go through mModel and
 * then mService, while image files go through mSyncCache and then mController. Fetched records are
 * stored in the model, and the document loaders write downloaded files to the sync cache, so a
 * later request can be met locally. Until openImageCaches has filled the cache pointers, file
 * requests go straight to the network. Document, image, drive and single-asset results are handed
 * over as raw pointers that the caller must release.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectDrive.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPreviewStateCache.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/ImageCache/KXImageCacheMgr.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/Remote/Drives/KXRemoteDriveBackblaze.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Remote/Registry/KXRemoteService.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXMetaData.h"

#include <QDir>
#include <QElapsedTimer>

namespace {

// The image cache's entry types and origins that the sync uses.
constexpr int kEntryThumbnail = 1;
constexpr int kEntryFit = 4;
constexpr int kEntryEditableProxy = 5;
constexpr int kEntryOriginal = 6;
constexpr int kOriginAny = 1;
constexpr int kOriginComposite = 3;
constexpr int kOriginSync = 5;

/// The preview type bit of reader options that asks for the original's own pictures, and what a RAW original read
/// back from the cache asks for without it.
constexpr int kPreviewTypesAsked = 0x200;
constexpr int kPreviewTypesRawOriginal = 1024;

// Lets a result be recorded and returned in one expression. Success and cancellation pass through
// untouched, so a user's cancel leaves no error in the log.
int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

// The temporary string lives until the end of the statement, so the pointer from get() stays valid
// for the whole call.
void setDocName(__KXDoc* doc, const QString& name)
{
    KXDocSetName(doc, __CFString::make(name).get());
}

// An empty path clears the document's path with a null URL instead of building a URL from nothing.
// The loaders below use that for documents read from the cache, and pass a real path for those
// opened from downloaded bytes.
void setDocPath(__KXDoc* doc, const KXQtPath& path)
{
    if (path.isEmpty()) {
        KXDocSetPath(doc, nullptr);
        return;
    }
    // createCFUrl returns an owned reference, which the adopting pointer releases at the end of
    // the scope.
    const auto url = KXAdoptC(path.createCFUrl());
    KXDocSetPath(doc, url.get());
}

} // namespace

// The copy is made while the lock is held, so the caller's string stays intact when another thread
// calls setUserID.
QString KXCloudConnect::userID() const
{
    const std::lock_guard lock(mUserIdMutex);
    return mUserId;
}

void KXCloudConnect::setUserID(const QString& userId)
{
    const std::lock_guard lock(mUserIdMutex);
    mUserId = userId;
}

// Reports kKXNoError on every path: a missing manager, an empty location, a folder that cannot be
// made and a cache that does not open are no errors for the caller. Code that uses mSyncCache or
// mInternalCache must therefore test the pointer first.
int KXCloudConnect::openImageCaches()
{
    KXImageCacheMgr* manager = KXImageCacheMgr::sharedInstance();
    const KXQtPath location = mConfig->getCacheLocation();
    if (!manager || location.isEmpty())
        return kKXNoError;
    const QDir folder(location.toString());
    // Either cache may be missing: the sync then fetches every file from the storage.
    struct Cache {
        // One name yields two directories: "VynSync" gives the folder VynSync for the images and
        // VynSync.db for the database.
        QString name;
        KXSharedPtrCpp<KXImageCache>* cache;
        KXSharedPtrCpp<KXImageCacheParams>* params;
    };
    // The entries hold the addresses of the members, so a single loop body fills both pairs of
    // cache and parameters in place.
    for (const auto& [name, cache, kept] : {Cache {"VynSync", &mSyncCache, &mSyncCacheParams},
                                            Cache {"Internal", &mInternalCache, &mInternalCacheParams}}) {
        auto params = KXMakeShared<KXImageCacheParams>();
        params->setLocation(KXQtPath(folder.filePath(name), true));
        params->setDatabaseLocation(KXQtPath(folder.filePath(name + ".db"), true));
        // Only the sync cache takes the configured quota; the working cache keeps the default.
        if (const qint64 quota = mConfig->getCacheQuota(); quota > 0 && cache == &mSyncCache)
            params->setQuota(uint64_t(quota));
        *kept = params;
        // mkpath also succeeds for a folder that exists already, so this passes on later starts.
        // On failure the parameters kept above remain set, and the loop goes on to the next cache.
        if (!QDir().mkpath(folder.filePath(name)) || !QDir().mkpath(folder.filePath(name + ".db"))) {
            KX_LOGGED(kKXErrFileNotFound);
            continue;
        }
        if (const int error = manager->getCacheCopy(params.get(), *cache); error != kKXNoError)
            logged(error);
    }
    return kKXNoError;
}

// Builds a drive from the current storage service and gives it the credentials from the
// configuration. On success the caller owns the one reference that detach hands over; on each
// failure drive stays null.
int KXCloudConnect::createFileStorageDrive(KXRemoteDrive*& drive)
{
    drive = nullptr;
    KXSharedPtrCpp<KXRemoteService> service;
    {
        // The lock covers just the copying of the pointer. The copy keeps the service alive if
        // another thread replaces mStorageService, and the slower creation of the drive runs
        // without blocking that thread.
        const std::lock_guard lock(mStorageMutex);
        service = mStorageService;
    }
    if (!service)
        return KX_LOGGED(kErrNoStorageService);
    auto made = KXSharedPtrCpp<KXRemoteDrive>::adopt(service->createRemoteDrive());
    if (!made)
        return KX_LOGGED(kKXErrMemory);
    KXAuthorize* rawAuth = nullptr;
    mConfig->createStorageAuth(rawAuth);
    // The adopting pointers own both the credentials and the new drive, so the early return below
    // releases the drive.
    const auto auth = KXSharedPtrCpp<KXAuthorize>::adopt(rawAuth);
    if (!auth)
        return KX_LOGGED(KXCloudConnectConfig::kErrNoStorageAccess);
    made->setAuth(auth.get());
    if (mLog.level > 0)
        made->setLogParams(KXQtLog::LogParams());
    drive = made.detach();
    return kKXNoError;
}

// Looks in the model and, if fetchMissing is set and no record is there, asks the service. An
// empty data.id means that no record was found, which is not an error, so callers must test the id
// as well as the result.
int KXCloudConnect::getPreviewDataForGuid(const QString& guid, int kind, bool fetchMissing,
                                          KXCloudConnectPreviewData& data)
{
    data.clear();
    if (!mService || !mModel)
        return kKXErrNotReady;
    if (const int error = mModel->getPreviewData(guid, kind, data); error != kKXNoError)
        return logged(error);
    if (!fetchMissing || !data.id.isEmpty())
        return kKXNoError;
    std::map<int, KXCloudConnectPreviewData> found;
    KXHttp http;
    if (const int error = mService->getRemoteDriveIDForGuid(guid, &http, nullptr, found); error != kKXNoError)
        return logged(error);
    // The service may answer with records of other kinds than the one asked for. That leaves data
    // empty and the result a success.
    if (const auto it = found.find(kind); it != found.end())
        data = it->second;
    // All returned kinds are stored, not just the requested one. If a request for kPreview brings
    // back kPreview and kOriginal, a later request for kOriginal is answered by the model without
    // a second round trip.
    for (const auto& [foundKind, record] : found) {
        if (const int error = mModel->storePreviewData(guid, foundKind, record); error != kKXNoError)
            return logged(error);
    }
    return kKXNoError;
}

// Stores the records locally before it contacts the server. The first local failure ends the call
// with nothing sent, but the items before it stay in the model.
int KXCloudConnect::setPreviewDataForGuid(const std::vector<PreviewDataEntry>& items, bool sendToServer, bool queued,
                                          __KXProgress* progress)
{
    if (!mService || !mModel)
        return KX_LOGGED(kKXErrNotReady);
    for (const PreviewDataEntry& item : items) {
        if (const int error = mModel->storePreviewData(item.guid, item.kind, item.data); error != kKXNoError)
            return logged(error);
        // A record with an id shows that the original is in the storage. The remembered state has
        // to change with it, since originalAvailable trusts that state before it looks at the
        // model.
        if (item.kind == kOriginal && !item.data.id.isEmpty())
            setOriginalAvailable(item.guid, true);
    }
    if (!sendToServer)
        return kKXNoError;
    // The queued route returns once the controller has taken the job, so success here says nothing
    // about the server's answer. The direct route waits for the service and reports through
    // progress.
    if (queued) {
        int id = -1;
        return logged(mController->queueStorePreviewData(items, id));
    }
    return logged(mService->setPreviewDataForGuid(items, progress));
}

// Removes the record from the model first, then queues the removal on the server. A local failure
// leaves the server's record alone, and success means that the job was queued, not that the server
// has finished.
int KXCloudConnect::deletePreviewDataForGuid(const QString& guid, int kind, bool sendToServer)
{
    if (!mService || !mModel)
        return kKXErrNotReady;
    if (const int error = mModel->deletePreviewData(guid, kind); error != kKXNoError)
        return logged(error);
    // Without this, originalAvailable would go on answering from a remembered kAvailable and never
    // reach the model, where the record is now gone.
    if (kind == kOriginal)
        setOriginalAvailable(guid, false);
    if (sendToServer)
        return logged(mController->queueDeletePreviewData({{guid, kind}}));
    return kKXNoError;
}

// The remembered state changes after a successful deletion alone, so a failed one leaves the
// original listed as before.
int KXCloudConnect::deletePreview(const QString& guid, int kind)
{
    // After the stop the controller is gone: a host that asks then is told that the sync is not ready.
    if (!mController)
        return kKXErrNotReady;
    const int result = mController->deletePreview(guid, kind, false);
    // The photo's own file goes with its editable proxy.
    if (result == kKXNoError && kind == kEditablePreview)
        setOriginalAvailable(guid, false);
    return result;
}

// Without a state cache the answer is true, so callers must still expect a download to find
// nothing. downloadPreviews takes the opposite course and skips photos when there is no state
// cache.
bool KXCloudConnect::previewAvailable(const QString& guid)
{
    return !mPreviewStates || mPreviewStates->isAvailable(guid);
}

// Asks the remembered state first and falls back to the model when that state is unknown. A
// positive answer is remembered; a negative one or an error is not, so the next call looks again
// and notices a record that has arrived since.
bool KXCloudConnect::originalAvailable(const QString& guid)
{
    if (mOriginalStates) {
        if (const int state = mOriginalStates->state(guid); state != KXCloudConnectPreviewStateCache::kUnknown)
            return state == KXCloudConnectPreviewStateCache::kAvailable;
    }
    KXCloudConnectPreviewData data;
    // Passing false for fetchMissing keeps this check local, so it does not wait for the network.
    if (const int error = getPreviewDataForGuid(guid, kOriginal, false, data); error != kKXNoError) {
        logged(error);
        return false;
    }
    if (data.id.isEmpty())
        return false;
    setOriginalAvailable(guid, true);
    return true;
}

void KXCloudConnect::setOriginalAvailable(const QString& guid, bool available)
{
    if (mOriginalStates)
        mOriginalStates->setState(guid, available ? KXCloudConnectPreviewStateCache::kAvailable
                                                  : KXCloudConnectPreviewStateCache::kNotAvailable);
}

// With the network reachable, a record in the model is enough, because the file can still be
// downloaded. Offline, or without such a record, the file itself must be in the sync cache.
bool KXCloudConnect::editableProxyAvailable(const QString& guid)
{
    // After the stop there is no controller to ask the network of: only the cache can answer.
    if (mController && mController->isNetworkReachable()) {
        KXCloudConnectPreviewData data;
        if (const int error = getPreviewDataForGuid(guid, kEditablePreview, false, data); error != kKXNoError)
            logged(error);
        else if (!data.id.isEmpty())
            return true;
    }
    return mSyncCache && mSyncCache->entryExists(guid, kEntryEditableProxy, kOriginSync, {}, {});
}

// Searches the model for photos and versions and queues a preview download for each whose state is
// kAvailable. It does not wait for the downloads; the job ids are appended to jobIds, which is not
// cleared first.
int KXCloudConnect::downloadPreviews(const std::function<void(int, int)>& callback, __KXProgress* progress,
                                     std::vector<int>& jobIds)
{
    if (!mController || !mModel)
        return kKXErrNotReady;
    QElapsedTimer clock;
    clock.start();
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypePhoto, kExploreItemTypeVersion}, kSearchOpIs);
    auto node = KXMakeShared<KXExploreSearchNode>(params);
    const auto tools = KXSharedPtrCpp<IKXExploreToolsForFilter>::adopt(createToolsForFilter());
    KXExploreResultView* raw = nullptr;
    if (const int error
        = mModel->searchAdvanced(node.get(), KXExploreSortParams(), tools.get(), raw, progress, nullptr);
        error != kKXNoError)
        return logged(error);
    const auto view = KXSharedPtrCpp<KXExploreResultView>::adopt(raw);
    // A search that yields no view counts as zero items, so the loop is skipped and the call
    // succeeds.
    const int count = view ? view->count() : 0;
    int queued = 0;
    int result = kKXNoError;
    for (int index = 0; index < count; ++index) {
        KXExploreBaseItem* item = nullptr;
        view->itemAtCopy(index, item);
        // Adopting the copy releases each item at the end of its pass, which keeps a large catalog
        // from piling up in memory.
        const auto held = KXSharedPtrCpp<KXExploreBaseItem>::adopt(item);
        // A photo in the unknown state is skipped too, since the comparison lets kAvailable alone
        // through.
        if (held && mPreviewStates
            && mPreviewStates->state(held->guid()) == KXCloudConnectPreviewStateCache::kAvailable) {
            const QString guid = held->guid();
            // Stays empty if there is no settings service, if the lookup fails or if the photo has
            // no settings. The empty string then selects the original preview below.
            QString settingsUuid;
            if (mSettingsService) {
                QString photo = guid;
                KXSharedPtrCpp<KXNDPresetWrapper> settings;
                if (const int error = mSettingsService->getSettingForPhotoCopy(photo, kKXVeskPluginIDDevelop, settings);
                    error != kKXNoError)
                    logged(error);
                if (settings)
                    settingsUuid = QString::fromStdString(settings->uuid());
            }
            int id = 0;
            // A photo P with settings S is requested as kPreview under S, with P naming the photo.
            // Without settings it is requested as kOriginalPreview, and P serves as both
            // identifiers.
            result = logged(settingsUuid.isEmpty()
                                ? mController->downloadAndCachePreview(guid, guid, kOriginalPreview, 5, id)
                                : mController->downloadAndCachePreview(settingsUuid, guid, kPreview, 5, id));
            // The id starts at 0 and is recorded when the controller has changed it, so jobIds
            // receives no entry for a request that produced no job.
            if (id != 0)
                jobIds.push_back(id);
            ++queued;
        }
        // Progress and cancellation are handled at every hundredth item, starting with the first:
        // for 250 items the callback sees 0, 100 and 200, but not 250. After a cancel, up to 99
        // more items may be queued before the loop notices, and jobs queued by then are not
        // withdrawn here.
        if (index % 100 == 0) {
            if (callback)
                callback(index, count);
            if (KXProgressGetCancel(progress)) {
                result = kKXErrCancelled;
                break;
            }
        }
    }
    if (mLog.level > 0) {
        // The test avoids a division by zero for an empty catalog, and the cast keeps the
        // fraction: 30 queued of 120 gives 25, where integer division would give 0.
        const int percent = count ? int(double(queued) / count * 100) : 0;
        KXQtLog::log(1, mLog, "Vyn Sync: Queued downloads for ", queued, "(", percent, " percent) photos over ",
                     clock.elapsed() / 1000, " seconds.\n");
    }
    return result;
}

// Queues the developed preview, which is identified by its settings UUID; the GUID tells the
// controller which photo it belongs to. The job id is dropped, so the caller cannot follow the job
// through this call.
int KXCloudConnect::downloadAndCachePreview(const QString& guid, const QString& settingsUuid)
{
    // A stopped facade has no controller to queue the download with.
    if (!mController)
        return kKXErrNotReady;
    int id = -1;
    return mController->downloadAndCachePreview(settingsUuid, guid, kPreview,
                                                KXCloudConnectController::kPriorityPreviewDownload, id);
}

// An original preview has no settings to identify it, so the photo's GUID fills both places.
int KXCloudConnect::downloadAndCacheOriginalPreview(const QString& guid)
{
    // A stopped facade has no controller to queue the download with.
    if (!mController)
        return kKXErrNotReady;
    int id = -1;
    return mController->downloadAndCachePreview(guid, guid, kOriginalPreview,
                                                KXCloudConnectController::kPriorityPreviewDownload, id);
}

// Waits for the download of one preview. Being offline gives kKXNoError with a null image, so
// callers must test the image and not the result alone.
int KXCloudConnect::getPreviewSync(const QString& guid, const QString& settingsUuid, int kind, __KXProgress* progress,
                                   __KXImage*& image)
{
    image = nullptr;
    // The settings UUID identifies kPreview only. For another kind, or with no settings given, the
    // photo's GUID is used even if a settings UUID was passed along.
    const QString identifier = kind == kPreview && !settingsUuid.isEmpty() ? settingsUuid : guid;
    // A stopped facade has no controller to reach the server through, as when it is offline.
    if (!mController || !mController->isNetworkReachable())
        return kKXNoError;
    const int result = mController->downloadPreviewSync(
        identifier, kind, KXCloudConnectController::kPrioritySyncDownload, progress, image);
    // A missing preview and a cancel are ordinary outcomes, so they are returned without being
    // logged as errors.
    if (result != kKXNoError && result != kKXErrFileNotFound && result != kKXErrCancelled)
        KX_LOGGED(result);
    // The item is read just to put its name in the log message, so the work is skipped when
    // logging is off. A failure to read it does not change the result.
    if (result == kKXErrFileNotFound && mLog.level > 0 && mModel) {
        KXExploreBaseItem* raw = nullptr;
        logged(KXCloudConnectModel::readCopyByGuid(mModel.get(), guid, raw));
        if (const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw)) {
            const KXExploreItemLocker lock(item.get());
            KXQtLog::log(1, mLog, "Vyn Sync: Preview not found in storage for ", item->name(),
                         (settingsUuid.isEmpty() ? " guid=" + guid : " settings=" + settingsUuid), "\n");
        }
    }
    return result;
}

// Finds the preview by its settings UUID alone; the photo's GUID plays no part. The sync cache is
// tried first, and a download follows if it yields no image.
int KXCloudConnect::getBurnedPreview(const QString&, const std::string& settingsUuid, __KXProgress* progress,
                                     __KXImage*& image)
{
    image = nullptr;
    if (settingsUuid.empty())
        return KX_LOGGED(kKXErrBadParam);
    const QString identifier = QString::fromStdString(settingsUuid);
    if (mSyncCache) {
        int origin = 0;
        KXColorProfileStandardProfile profile = kKXColorProfileNone;
        // The returned code is not needed, because the image tells the outcome: a miss and a
        // failed read both leave it null and lead to the download.
        mSyncCache->readCopy(identifier, kEntryFit, kOriginSync, {}, progress, image, origin, profile);
    }
    if (image)
        return kKXNoError;
    if (!mController)
        return kKXErrNotReady;
    return logged(mController->downloadPreviewSync(identifier, kPreview,
                                                   KXCloudConnectController::kPrioritySyncDownload, progress, image));
}

// kPreview and kOriginalPreview share the larger entry type, the one that getBurnedPreview reads,
// and other kinds go in as thumbnails. The entry is labelled sRGB without a check or conversion,
// so the caller must pass an image in that profile.
int KXCloudConnect::storePreviewInLocalCache(const QString& guid, int kind, __KXImage* image)
{
    if (!mSyncCache)
        return KX_LOGGED(kKXErrNoObject);
    const int type = kind == kPreview || kind == kOriginalPreview ? kEntryFit : kEntryThumbnail;
    return logged(mSyncCache->write(guid, image, type, kOriginSync, false, {}, kKXColorProfileSRGB, {}, nullptr));
}

// Keeps a rendered preview in the working cache together with the UUID of the settings it shows.
// Without that cache there is nothing to keep, and the call succeeds.
int KXCloudConnect::cachePreviewForUpload(const QString& guid, const std::string& settingsUuid, __KXImage* image,
                                          const __KXColorProfile* profile)
{
    if (!mInternalCache)
        return kKXNoError;
    // The old entry goes before the profile is tested. If the new image is then refused for not
    // being sRGB, no outdated preview is left behind under this GUID.
    mInternalCache->remove(guid);
    if (KXColorProfileGetStandard(profile) != kKXColorProfileSRGB)
        return kKXErrNotImplemented;
    return logged(mInternalCache->write(guid, image, kEntryFit, kOriginComposite, false,
                                        QString::fromStdString(settingsUuid), kKXColorProfileSRGB, {}, nullptr));
}

// Queues the upload that matches the kind. Kinds without an upload job, such as kOriginalPreview,
// return kKXErrNotImplemented, and the job id is not passed on to the caller.
int KXCloudConnect::storePreviewAsync(const QString& guid, int kind, int priority)
{
    if (guid.isEmpty())
        return KX_LOGGED(kKXErrBadParam);
    if (!mController)
        return kKXErrNotReady;
    int id = -1;
    switch (kind) {
    case kPreview: return logged(mController->queueStorePreview(guid, false, priority, {}, id));
    case kOriginal: return logged(mController->queueStoreOriginal(guid, priority, {}, id));
    case kEditablePreview: return logged(mController->queueStoreEditableProxy(guid, priority, {}, id));
    default: return kKXErrNotImplemented;
    }
}

int KXCloudConnect::getKXPhotoSync(const QString& guid, bool runsWhilePaused, QByteArray& bytes)
{
    return getKXPhotoSync(QString(), guid, runsWhilePaused, bytes);
}

int KXCloudConnect::getKXPhotoSync(const QString& storageId, const QString& guid, bool runsWhilePaused,
                                   QByteArray& bytes)
{
    // Clearing first ensures that bytes from an earlier call are not mistaken for this photo's
    // when the call fails.
    bytes.clear();
    if (!mController)
        return kKXErrNotReady;
    return logged(mController->downloadSync(guid, kEditablePreview, storageId, runsWhilePaused, bytes));
}

int KXCloudConnect::getOriginalSync(const QString& guid, bool runsWhilePaused, QByteArray& bytes)
{
    bytes.clear();
    if (!mController)
        return kKXErrNotReady;
    return logged(mController->downloadSync(guid, kOriginal, {}, runsWhilePaused, bytes));
}

// Opens the editable proxy from the sync cache, or downloads, caches and then opens it. With no
// proxy in the cache and no network it returns kKXErrFileNotFound, the code on which
// getEditablePhotoSync turns to the original.
int KXCloudConnect::getKXPhotoSync(const QString& guid, __KXImageFormatOptions* options, bool runsWhilePaused,
                                   __KXDoc*& doc)
{
    doc = nullptr;
    if (!mModel)
        return kKXErrNotReady;
    KXExploreBaseItem* rawItem = nullptr;
    if (const int error = KXCloudConnectModel::readCopyByGuid(mModel.get(), guid, rawItem); error != kKXNoError)
        return logged(error);
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(rawItem);
    KXSharedPtrC<__KXDoc> document;
    int result = kKXNoError;
    if (mSyncCache) {
        __KXDoc* cached = nullptr;
        int origin = 0;
        KXColorProfileStandardProfile profile = kKXColorProfileNone;
        logged(mSyncCache->readCopy(guid, kEntryEditableProxy, kOriginAny, {}, {}, nullptr, options, cached, origin,
                                    profile));
        document = KXSharedPtrC<__KXDoc>::adopt(cached);
        // A document that comes out of the cache carries no path, unlike one opened from
        // downloaded bytes, which is given the path of its cache entry further down.
        if (document)
            setDocPath(document.get(), {});
    }
    if (!document) {
        if (!mController->isNetworkReachable())
            return kKXErrFileNotFound;
        QByteArray bytes;
        result = mController->downloadSync(guid, kEditablePreview, {}, runsWhilePaused, bytes);
        // A photo without a proxy is an expected case with its own fallback, so it is not logged.
        // Whether to go on is decided by the bytes, not by this code.
        if (result != kKXNoError && result != kKXErrFileNotFound)
            logged(result);
        if (!bytes.isEmpty()) {
            bool stored = false;
            if (mSyncCache) {
                // A failed write is not fatal, because the bytes are still in memory and can be
                // opened from there. The flag records whether the entry can be read back.
                if (const int error = mSyncCache->write(guid, bytes, kEntryEditableProxy, kOriginSync, {}, nullptr,
                                                        kKXImageFormatKXPhoto, "kxphoto");
                    error != kKXNoError)
                    logged(error);
                else
                    stored = true;
            }
            __KXDoc* opened = nullptr;
            // Opened from its bytes, a proxy holds only its own small preview, whatever size the options ask for;
            // read from the entry just stored, as a proxy cached before is read, it gives the previews at that size.
            if (stored && options && (KXImageFormatOptionsGetPreviewTypes(options) & kPreviewTypesAsked)) {
                int origin = 0;
                KXColorProfileStandardProfile profile = kKXColorProfileNone;
                logged(mSyncCache->readCopy(guid, kEntryEditableProxy, kOriginAny, {}, {}, nullptr, options, opened,
                                            origin, profile));
            }
            // Covers three cases at once: the larger previews were not asked for, the entry was
            // not stored, or reading it back gave no document.
            if (!opened) {
                if (const int error
                    = KXCloudConnectController::bytesToDoc(bytes, kKXImageFormatKXPhoto, options, opened);
                    error != kKXNoError)
                    return logged(error);
            }
            document = KXSharedPtrC<__KXDoc>::adopt(opened);
            if (document && mSyncCache) {
                KXQtPath path;
                if (const int error = mSyncCache->makePath(guid, kEntryEditableProxy, kOriginSync, {}, {}, path);
                    error != kKXNoError)
                    logged(error);
                setDocPath(document.get(), path);
            }
        }
        // The download's code is passed on, and it can be kKXNoError if the download brought no
        // bytes. Callers must therefore test doc too.
        if (!document)
            return result;
    }
    // The item may be null here, and the document then keeps the name it has. getOriginalSync, by
    // contrast, cannot work without the item.
    if (item)
        setDocName(document.get(), item->name());
    doc = document.detach();
    return kKXNoError;
}

// Opens the original from the sync cache or downloads it. Originals of kRawTier1 are written to
// the cache and read back from there, while other formats are opened directly from the downloaded
// bytes.
int KXCloudConnect::getOriginalSync(const QString& guid, __KXImageFormatOptions* options, bool runsWhilePaused,
                                    __KXDoc*& doc)
{
    // Noted before the options are passed on, so the raw branch below can tell what the caller
    // asked for when it decides whether to replace the preview types.
    const bool askedPreviews = options && (KXImageFormatOptionsGetPreviewTypes(options) & kPreviewTypesAsked);
    doc = nullptr;
    if (!mModel)
        return kKXErrNotReady;
    KXExploreBaseItem* rawItem = nullptr;
    if (const int error = KXCloudConnectModel::readCopyByGuid(mModel.get(), guid, rawItem); error != kKXNoError)
        return logged(error);
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(rawItem);
    // The item supplies the name, path and type from which the format of the downloaded bytes is
    // worked out, so nothing can be opened without it.
    KX_REQUIRE(item, kKXErrNotFound);
    KXSharedPtrC<__KXDoc> document;
    int result = kKXNoError;
    if (mSyncCache) {
        __KXDoc* cached = nullptr;
        int origin = 0;
        KXColorProfileStandardProfile profile = kKXColorProfileNone;
        logged(
            mSyncCache->readCopy(guid, kEntryOriginal, kOriginAny, {}, {}, nullptr, options, cached, origin, profile));
        document = KXSharedPtrC<__KXDoc>::adopt(cached);
        if (document)
            setDocPath(document.get(), {});
    }
    if (!document) {
        if (!mController->isNetworkReachable())
            return kKXErrFileNotFound;
        QByteArray bytes;
        result = mController->downloadSync(guid, kOriginal, {}, runsWhilePaused, bytes);
        logged(result);
        if (!bytes.isEmpty()) {
            bool rawOriginal = false;
            KXImageFormatType format = kKXImageFormatUnknown;
            QString name;
            QString extension;
            {
                // The lock is held while the name, extension and format are gathered into local
                // variables. It is released before the cache write and the decoding, which can
                // take long.
                const KXExploreItemLocker lock(item.get());
                name = item->name();
                extension = item->path().suffix();
                const auto* photo = dynamic_cast<const KXExplorePhoto*>(item.get());
                // What the catalog counts as a photo follows from the item's type alone: a sync without a catalog
                // beside it tells its raw originals as one with a catalog does.
                const int tier = photo && KXExploreService::isPhotoAnalog(item->type()) ? photo->getTier() : 0;
                // A kRawTier1 item with a DNG path gets the DNG format, and both it and other
                // items of that tier are read back through the cache. Tier 2 also gets the RAW
                // format, but leaves rawOriginal false and is opened from the bytes. Other tiers
                // leave the format unknown, so that the name decides.
                if (tier == KXExplorePhoto::kRawTier1) {
                    rawOriginal = true;
                    format = item->path().isDNG() ? kKXImageFormatDNG : kKXImageFormatRAW;
                } else if (tier == 2) {
                    format = kKXImageFormatRAW;
                }
            }
            // The name must yield a format here, for example from a JPEG file name. If it does
            // not, the call fails before anything is written to the cache.
            if (format == kKXImageFormatUnknown) {
                format = KXImageFormatGetTypeFromName(__CFString::make(name).get());
                if (format == kKXImageFormatUnknown)
                    return KX_LOGGED(kKXErrFailed);
            }
            if (mSyncCache) {
                const int stored
                    = mSyncCache->write(guid, bytes, kEntryOriginal, kOriginSync, {}, nullptr, format, extension);
                // A raw original can be opened from its cache entry alone, so a failed write ends
                // the call. For other formats the failure is logged and the bytes in memory are
                // used.
                if (stored != kKXNoError && rawOriginal)
                    return logged(stored);
                logged(stored);
            }
            KXQtPath path;
            if (mSyncCache) {
                if (const int error = mSyncCache->makePath(guid, kEntryOriginal, kOriginSync, {}, {}, path);
                    error != kKXNoError)
                    logged(error);
            }
            if (rawOriginal) {
                // The path is filled only if mSyncCache exists, so this test also guards the use
                // of the cache below.
                if (path.isEmpty())
                    return KX_LOGGED(kKXErrFileNotFound);
                // This changes the caller's own options object, and the setting remains after the
                // call. It is left alone when the caller asked for the original's own pictures.
                if (options && !askedPreviews)
                    KXImageFormatOptionsSetPreviewTypes(options, kPreviewTypesRawOriginal);
                __KXDoc* cached = nullptr;
                int origin = 0;
                KXColorProfileStandardProfile profile = kKXColorProfileNone;
                // The code of this read replaces that of the download, so a cache entry that gives
                // no document is reported with the reason from the cache.
                result = mSyncCache->readCopy(guid, kEntryOriginal, kOriginAny, {}, {}, nullptr, options, cached,
                                              origin, profile);
                logged(result);
                document = KXSharedPtrC<__KXDoc>::adopt(cached);
                if (document)
                    setDocPath(document.get(), {});
            } else {
                __KXDoc* opened = nullptr;
                if (const int error = KXCloudConnectController::bytesToDoc(bytes, format, options, opened);
                    error != kKXNoError)
                    return logged(error);
                document = KXSharedPtrC<__KXDoc>::adopt(opened);
                if (document)
                    setDocPath(document.get(), path);
            }
        }
        if (!document)
            return result;
    }
    setDocName(document.get(), item->name());
    doc = document.detach();
    return kKXNoError;
}

// Tries the smaller proxy first and the original second, then brings the document's metadata and
// name in line with the catalog.
int KXCloudConnect::getEditablePhotoSync(const QString& guid, __KXImageFormatOptions* options, bool runsWhilePaused,
                                         __KXDoc*& doc)
{
    doc = nullptr;
    if (!mModel)
        return kKXErrNotReady;
    if (guid.isEmpty())
        return kKXErrBadParam;
    KXExploreBaseItem* rawItem = nullptr;
    if (const int error = KXCloudConnectModel::readCopyByGuid(mModel.get(), guid, rawItem); error != kKXNoError)
        return logged(error);
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(rawItem);
    KX_REQUIRE(item, kKXErrNotFound);
    // The catalog's metadata may be null. The document is then returned with the metadata it was
    // loaded with.
    const auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(item->metadataCopy());
    __KXDoc* raw = nullptr;
    int result = getKXPhotoSync(guid, options, runsWhilePaused, raw);
    // Only a missing proxy leads to the original. A cancel or another failure is returned as it
    // is, so cancelling does not start a second download.
    if (result == kKXErrFileNotFound)
        result = getOriginalSync(guid, options, runsWhilePaused, raw);
    auto document = KXSharedPtrC<__KXDoc>::adopt(raw);
    // Both tests are needed, because either loader can return kKXNoError without a document when
    // the download brings no bytes.
    if (result == kKXNoError && document) {
        if (metadata) {
            __KXMetaData* made = nullptr;
            if (metadata->makeKXMetadataCopy(made, true) == kKXNoError && made) {
                const auto changes = KXSharedPtrC<__KXMetaData>::adopt(made);
                // The document's own metadata is borrowed and changed in place, so the merge needs
                // no step to set it again. The copy made from the catalog is owned here and
                // released afterwards.
                if (__KXMetaData* own = KXDocGetMetaData(document.get()))
                    KXMetaDataMerge(own, changes.get());
            }
        }
        setDocName(document.get(), item->name());
        doc = document.detach();
    }
    return logged(result);
}

// Looks in the model and, if fetch is set, asks the service. An asset found nowhere gives
// kKXNoError with a null pointer, so callers must test the pointer.
int KXCloudConnect::getAssetDataCopy(const QString& guid, int assetType, bool fetch, KXCloudConnectAsset*& asset)
{
    asset = nullptr;
    KX_REQUIRE(mModel, kKXErrNotReady);
    if (guid.isEmpty())
        return KX_LOGGED(kKXErrBadParam);
    if (const int error = mModel->getAssetCopy(guid, assetType, asset); error != kKXNoError)
        return logged(error);
    if (asset || !fetch)
        return kKXNoError;
    KX_REQUIRE(mService, kKXErrNotReady);
    std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> found;
    KXHttp http;
    if (const int error = mService->getAssets({guid}, &http, nullptr, found); error != kKXNoError)
        return logged(error);
    for (const auto& record : found) {
        if (record->type != assetType)
            continue;
        // The list of found records drops its references on return, so the caller needs one of its
        // own. The caller owns the asset even if storing it in the model then fails and an error
        // is returned.
        asset = KXRetain(record.get()).detach();
        return logged(mModel->storeAssets({asset}));
    }
    return kKXNoError;
}

// Returns the assets that were found, without gaps for missing ones. Local assets come first and
// fetched ones follow: for A, B and C with B absent from the model, the order is A, C, B. Callers
// must match by the record and not by position.
int KXCloudConnect::getAssetDataCopy(const QStringList& guids, int assetType, bool fetch,
                                     std::vector<KXSharedPtrCpp<KXCloudConnectAsset>>& assets)
{
    assets.clear();
    KX_REQUIRE(mModel, kKXErrNotReady);
    if (guids.isEmpty())
        return KX_LOGGED(kKXErrBadParam);
    std::vector<QString> missing;
    for (const QString& guid : guids) {
        KXCloudConnectAsset* raw = nullptr;
        if (const int error = mModel->getAssetCopy(guid, assetType, raw); error != kKXNoError)
            return logged(error);
        if (raw)
            assets.push_back(KXSharedPtrCpp<KXCloudConnectAsset>::adopt(raw));
        else
            missing.push_back(guid);
    }
    if (!fetch || missing.empty())
        return kKXNoError;
    KX_REQUIRE(mService, kKXErrNotReady);
    // One request for every GUID that the model lacks.
    std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> found;
    KXHttp http;
    if (const int error = mService->getAssets(missing, &http, nullptr, found); error != kKXNoError)
        return logged(error);
    int result = kKXNoError;
    for (const auto& record : found) {
        // The request names GUIDs but no type, so records of other types can come back and are
        // passed over.
        if (record->type != assetType)
            continue;
        assets.push_back(record);
        result = logged(mModel->storeAssets({record.get()}));
    }
    return result;
}

// Stores the records in the model before sending them. If the server call fails, the model keeps
// them and the error is returned.
int KXCloudConnect::storeAssetData(const std::vector<KXCloudConnectAsset*>& assets, bool sendToServer,
                                   __KXProgress* progress)
{
    KX_REQUIRE(mModel, kKXErrNotReady);
    if (const int error = mModel->storeAssets(assets); error != kKXNoError)
        return logged(error);
    if (!sendToServer)
        return kKXNoError;
    KX_REQUIRE(mService, kKXErrNotReady);
    return logged(mService->storeAssets(assets, progress));
}

// Raises the reference count of an asset that the model already holds, and fails with
// kKXErrNotFound otherwise. The server is asked to do its own increment: a local count going from
// 2 to 3 is sent as one more reference, not as the value 3.
int KXCloudConnect::incrementAssetData(const QString& guid, int assetType, bool sendToServer, bool queued,
                                       __KXProgress* progress)
{
    KX_REQUIRE(mModel, kKXErrNotReady);
    KXCloudConnectAsset* raw = nullptr;
    if (const int error = mModel->getAssetCopy(guid, assetType, raw); error != kKXNoError)
        return logged(error);
    const auto asset = KXSharedPtrCpp<KXCloudConnectAsset>::adopt(raw);
    if (!asset)
        return KX_LOGGED(kKXErrNotFound);
    ++asset->refCount;
    if (const int error = mModel->storeAssets({&*asset}); error != kKXNoError)
        return logged(error);
    if (!sendToServer)
        return kKXNoError;
    if (queued) {
        KX_REQUIRE(mController, kKXErrNotReady);
        return logged(mController->queueIncrementAssets({{guid, assetType}}, {}));
    }
    KX_REQUIRE(mService, kKXErrNotReady);
    return logged(mService->incrementAssets({{guid, assetType}}, progress));
}

// Here the server's count leads, unlike in incrementAssetData, which changes the model first.
// count is -1 when no figure is known, as on the queued route, after a failed request or when the
// server names no count for the asset.
int KXCloudConnect::decrementAssetData(const QString& guid, int assetType, bool sendToServer, bool queued, int& count,
                                       __KXProgress* progress)
{
    count = -1;
    // A purely local decrement is not supported, since the new count comes from the server.
    if (!sendToServer)
        return KX_LOGGED(kKXErrNotImplemented);
    if (queued) {
        KX_REQUIRE(mController, kKXErrNotReady);
        return logged(mController->queueDecrementAssets({{guid, assetType}}, {}));
    }
    KX_REQUIRE(mModel && mService, kKXErrNotReady);
    std::map<KXCloudConnectService::AssetEntry, int> counts;
    if (const int error = mService->decrementAssets({{guid, assetType}}, counts, progress); error != kKXNoError)
        return logged(error);
    const auto found = counts.find({guid, assetType});
    if (found == counts.end())
        return kKXNoError;
    // Set before the model is consulted, so the caller has the server's figure even if a step
    // below returns an error.
    count = found->second;
    KXCloudConnectAsset* raw = nullptr;
    if (const int error = mModel->getAssetCopy(guid, assetType, raw); error != kKXNoError)
        return logged(error);
    const auto asset = KXSharedPtrCpp<KXCloudConnectAsset>::adopt(raw);
    if (!asset)
        return KX_LOGGED(kKXErrNotFound);
    // The server's figure replaces the local one instead of being subtracted from it: with 3 in
    // the model and 1 from the server, the model ends at 1.
    asset->refCount = count;
    // The server has already counted down by now, so a failed local write is logged and the call
    // still succeeds.
    logged(mModel->storeAssets({&*asset}));
    return kKXNoError;
}

// Deletes from the model first, and a failure there keeps the server's record untouched. The
// server call is made directly and not queued, so its error reaches the caller.
int KXCloudConnect::deleteAssetData(const QString& guid, int assetType, bool sendToServer, __KXProgress* progress)
{
    KX_REQUIRE(mModel, kKXErrNotReady);
    if (const int error = mModel->deleteAsset(guid, assetType); error != kKXNoError)
        return logged(error);
    if (!sendToServer)
        return kKXNoError;
    KX_REQUIRE(mService, kKXErrNotReady);
    return logged(mService->deleteAssets({{guid, assetType}}, progress));
}
