#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPreviewStateCache.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSync.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSyncJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Utilities/KXBackgroundTaskMgr.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <QJsonArray>
#include <QScopeGuard>

namespace {

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

} // namespace

int KXCloudConnect::syncFolders(bool sendChanges, __KXProgress* progress)
{
    std::vector<KXExploreFolder*> folders;
    const int read = mService->getAllFolders(progress, folders);
    std::vector<KXSharedPtrCpp<KXExploreFolder>> held;
    for (KXExploreFolder* folder : folders)
        held.push_back(KXSharedPtrCpp<KXExploreFolder>::adopt(folder));
    if (read != kKXNoError)
        return logged(read);
    // The catalog's own folders are left alone: nothing is reconciled here. Every other becomes a cloud folder.
    std::vector<KXExploreServiceChange> changes;
    int result = kKXNoError;
    for (size_t index = 0; index < held.size(); ++index) {
        KXExploreFolder* folder = held[index].get();
        bool local = false;
        if (mCatalog)
            mCatalog->isLocal(folder->guid(), local);
        if (!local) {
            const KXExploreItemLocker lock(folder);
            result = logged(mModel->update({folder}, kContext, changes));
        }
        if (index % 100 == 0 && KXProgressGetCancel(progress))
            return kKXErrCancelled;
    }
    if (sendChanges && mCatalog && !changes.empty())
        mCatalog->sendMessages(changes, false);
    if (mLoggingLevel != 0)
        KXQtLog::log(1, mLog, "Vyn Sync: syncronized ", held.size(), " folders.\n");
    return result;
}

int KXCloudConnect::syncAlbums(bool, __KXProgress* progress)
{
    std::vector<KXExploreAlbum*> albums;
    const int read = mService->getAllAlbums(progress, albums);
    std::vector<KXSharedPtrCpp<KXExploreAlbum>> held;
    for (KXExploreAlbum* album : albums)
        held.push_back(KXSharedPtrCpp<KXExploreAlbum>::adopt(album));
    if (read != kKXNoError)
        return logged(read);
    int result = kKXNoError;
    for (size_t index = 0; index < held.size(); ++index) {
        result = reconcileAlbum(held[index].get());
        if (index % 100 == 0 && KXProgressGetCancel(progress))
            return kKXErrCancelled;
    }
    if (mLoggingLevel != 0)
        KXQtLog::log(1, mLog, "Vyn Sync: syncronized ", held.size(), " albums.\n");
    return result;
}

int KXCloudConnect::syncPhotos(bool sendChanges, int pauseMs, __KXProgress* progress,
                               const std::function<void(int, int)>& callback)
{
    std::vector<_KXCloudConnectPhotoDownloadRec> records;
    const int read = mService->getAllPhotos(progress, callback, records);
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> held;
    for (const _KXCloudConnectPhotoDownloadRec& record : records)
        held.push_back(KXSharedPtrCpp<KXExploreBaseItem>::adopt(record.item));
    if (read != kKXNoError)
        return logged(read);
    const int total = int(records.size());
    std::vector<KXExploreServiceChange> changes;
    int result = kKXNoError;
    for (int count = 0; count < total; ++count) {
        // No catalog write while the catalog shuts down.
        if (!KXExploreService::sRunning || KXExploreService::sAboutToShutdown)
            break;
        result = storeDownloadedPhoto(held[count].get(), records[count], changes);
        if (count % 100 == 0) {
            if (callback)
                callback(count, total);
            if (KXProgressGetCancel(progress))
                return kKXErrCancelled;
        }
        if (pauseMs > 0)
            QThread::msleep(ulong(pauseMs));
    }
    if (sendChanges && mCatalog && !changes.empty())
        mCatalog->sendMessages(changes, false);
    if (mLoggingLevel != 0)
        KXQtLog::log(1, mLog, "Vyn Sync: syncronized ", total, " photos.\n");
    return result;
}

int KXCloudConnect::storeDownloadedPhoto(KXExploreBaseItem* photo, const _KXCloudConnectPhotoDownloadRec& record,
                                         std::vector<KXExploreServiceChange>& changes)
{
    int result = kKXNoError;
    const QString guid = photo->guid();
    bool local = false;
    if (mCatalog)
        mCatalog->isLocal(guid, local);
    // The catalog's own photos are left as they are: only another client's become cloud photos.
    if (!local)
        result = logged(storeCloudCopy(photo, changes));
    if (record.settings && mSettingsService)
        result = writeCloudSettings(guid, record.settings.get(), local);
    bool available = false;
    for (const auto& [kind, data] : record.previewData) {
        if (const int error = mModel->storePreviewData(guid, kind, data); error != kKXNoError)
            result = logged(error);
        available = available || !data.id.isEmpty();
    }
    if (available && mPreviewStates)
        mPreviewStates->setState(guid, KXCloudConnectPreviewStateCache::kAvailable);
    return result;
}

int KXCloudConnect::startFullDownload(bool downloadPreviews)
{
    const std::lock_guard lock(mFullDownloadMutex);
    if (mFullDownload)
        return KX_LOGGED(kKXErrGeneric);
    if (mLoggingLevel != 0)
        KXQtLog::log(1, mLog, "Vyn Sync: starting full download.\n");
    auto params = KXMakeShared<KXBackgroundTaskMgrJobParams>();
    params->setAsync(true);
    params->setName("Cloud Sync");
    params->setCancellable(false);
    mFullDownload = KXMakeShared<KXCloudConnectFullDownloadJob>(mCatalog, this, mController.get());
    mFullDownload->setDownloadPreviews(downloadPreviews);
    // The poller waits while the account comes down. `fullDownloadDone` resumes it once: without this pause that
    // resume would leave its count below 0, and the host's next pause or a reset would no longer hold it. The pause
    // comes before the job can run, so that a download that ends at once finds it to undo, and its resume wakes the
    // poller.
    mPoller->pause();
    const int error = mTaskMgr->addJob(mFullDownload.get(), params.get(), mFullDownloadTaskId);
    if (error != kKXNoError) {
        mPoller->resume();
        return logged(error);
    }
    return kKXNoError;
}

bool KXCloudConnect::fullDownloadRunning() const
{
    const std::lock_guard lock(mFullDownloadMutex);
    return mFullDownloadTaskId != -1;
}

void KXCloudConnect::fullDownloadDone()
{
    // These steps use the poller and the controller, so the download still counts as running while they go on: a stop
    // waits only for a running download, and would otherwise stop the poller and take the controller away while the
    // estimate is being queued on it.
    mPoller->resume();
    // What the catalog has synced is counted again, and the storage that the account uses estimated.
    mController->setWaitingUploadsStale();
    logged(mController->queueEstimateStorage());
    const std::lock_guard lock(mFullDownloadMutex);
    mFullDownload = nullptr;
    mFullDownloadTaskId = -1;
}

void KXCloudConnect::stopFullDownload()
{
    int taskId = -1;
    {
        const std::lock_guard lock(mFullDownloadMutex);
        taskId = mFullDownloadTaskId;
    }
    // The download uses the controller and the model: it must have ended before they go.
    if (taskId != -1)
        logged(mTaskMgr->cancelAndBlock(taskId));
    const std::lock_guard lock(mFullDownloadMutex);
    mFullDownloadTaskId = -1;
    mFullDownload = nullptr;
}

int KXCloudConnect::syncContainerAsync(const QString& containerGuid)
{
    return logged(mController->queueSync(containerGuid));
}

int KXCloudConnect::syncObjectAsync(const QString& guid, int priority)
{
    int id = -1;
    return logged(mController->queueStoreObject(guid, {}, priority, id));
}

int KXCloudConnect::syncPhotoAsync(const QString& guid, bool original, bool editableProxy, int priority)
{
    // The scheduler must see the uploads only once they are one group.
    mController->pauseQueue();
    const auto release = qScopeGuard([this] { mController->unpauseQueue(); });
    // A queued upload of the photo serves; only the original's gives its ID. The preview goes up whole.
    int preview = -1;
    KX_TRY(logged(mController->queueStorePreview(guid, true, priority, {}, preview)));
    int originalJob = -1;
    if (original)
        KX_TRY(logged(mController->queueStoreOriginal(guid, priority, {}, originalJob)));
    int proxyJob = -1;
    if (editableProxy)
        KX_TRY(logged(mController->queueStoreEditableProxy(guid, priority, {}, proxyJob)));
    mController->groupJobs({preview, originalJob, proxyJob});
    return kKXNoError;
}
