#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSync.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSyncJobs.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectDrive.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/Remote/Auth/KXAuthorize.h"
#include "Common/Remote/Drives/KXRemoteDrive.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLocale.h"
#include "Platform/Core/KXProgress.h"

#include <QElapsedTimer>
#include <QThread>

namespace {

/// A step that failed on more batches than this gives up.
constexpr int kMaxFailedBatches = 50;
/// The sync model is missing: a facade that was never initialised.
constexpr int kNoSyncModel = 1048;
/// How long a reset waits after warning the other clients, so that each of their pollers sees the warning before the
/// data goes: a little more than the slow poll of a minute.
constexpr unsigned long kResetWarningMs = 62000;
/// The pauses after a request that deletes a day of change messages, and after each of one hour, which a server
/// that refused the day is given.
constexpr unsigned long kDayMessagesPauseMs = 1000;
constexpr unsigned long kHourMessagesPauseMs = 3000;

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

/// Begins a stage of the reset under its text in the user's language.
void stage(__KXProgress* progress, int index, CFStringRef text, int64_t count = 0)
{
    if (progress)
        KXProgressDoProgressBeginStage(progress, index, KXLocaleGetString(text)->toQString(), count);
}

/// The catalog's items of the types that the sync has marked.
KXSharedPtrCpp<KXExploreResultView> searchMarked(KXExploreService& catalog, const QSet<int>& types,
                                                 __KXProgress* progress, int& result)
{
    KXExploreSearchParams params;
    params.setCloudConnectState(kKXCloudConnectStateSynced, kSearchOpIs);
    params.setTypes(types, kSearchOpIs);
    auto node = KXMakeShared<KXExploreSearchNode>(params);
    KXExploreResultView* raw = nullptr;
    result = catalog.searchAdvancedSync(node.get(), KXExploreSortParams(), raw, progress);
    logged(result);
    return KXSharedPtrCpp<KXExploreResultView>::adopt(raw);
}

/// The GUID key that the server knows an item by.
KXExploreKey cloudKeyOf(const KXExploreBaseItem* item)
{
    if (item->isCloudConnectObject() && item->id().origin() == KXExploreKey::kOriginCloudConnect)
        return item->id();
    return KXCloudConnectModel::makeGuidKey(item->guid(), item->type());
}

/// The server's keys of the items of a result; when asked for, beside each key the GUID of its item where that is a
/// cloud object, else an empty one.
std::vector<KXExploreKey> cloudKeysOf(KXExploreResultView* view, QStringList* cloudObjects = nullptr)
{
    std::vector<KXExploreKey> keys;
    const int count = view ? view->count() : 0;
    for (int index = 0; index < count; ++index) {
        KXExploreBaseItem* raw = nullptr;
        view->itemAtCopy(index, raw);
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        if (!item)
            continue;
        keys.push_back(cloudKeyOf(item.get()));
        if (cloudObjects)
            *cloudObjects << (item->isCloudConnectObject() ? item->guid() : QString());
    }
    return keys;
}

} // namespace

int KXCloudConnect::reset(__KXProgress* progress)
{
    QElapsedTimer timer;
    timer.start();
    KX_REQUIRE(mController && mService && mModel, kKXErrNotReady);
    mController->cancelAndWait();
    mController->holdChanges();
    if (mPoller)
        mPoller->pause();
    KXQtLog::log(1, mLog, "Vyn Sync: Reseting Data.\n");
    int result = kKXNoError;
    const auto announce = [&](int type) {
        KXCloudConnectChange change;
        change.type = type;
        change.clientGuid = mConfig->getClientGuid();
        change.timestamp = QDateTime::currentDateTimeUtc();
        logged(mService->storeChanges({change}, progress));
        sendMessages({change});
    };
    [&] {
        stage(progress, 0, CFSTR("Resetting the Controller"));
        if ((result = logged(mController->reset())) != kKXNoError)
            return;
        // A full download would bring back what the reset wipes.
        {
            const std::lock_guard lock(mFullDownloadMutex);
            if (mFullDownload) {
                mFullDownload->cancel();
                stage(progress, 0, CFSTR("Waiting for Jobs to Finish"));
            }
        }
        announce(kCloudChangeResetStart);
        stage(progress, 1, CFSTR("Synchronize Remote Clients"));
        // Every other client's poller, at its slow interval of a minute, sees the warning before the data goes; a
        // cancel can't shorten the wait, since the other clients have been told that the wipe follows.
        QThread::msleep(kResetWarningMs);
        stage(progress, 2, CFSTR("Resetting the Cloud"));
        if ((result = logged(resetCloud(progress))) != kKXNoError)
            return;
        stage(progress, 3, CFSTR("Resetting Storage"));
        logged(resetCloudStorage(progress));
        stage(progress, 4, CFSTR("Resetting the Database"));
        if ((result = logged(mModel->clear())) != kKXNoError)
            return;
        if ((result = logged(resetExploreService(progress))) != kKXNoError)
            return;
        if (mSyncCache) {
            stage(progress, 5, CFSTR("Resetting the Cache"));
            logged(mSyncCache->purge(progress));
            if (mInternalCache)
                logged(mInternalCache->purge(progress));
        }
        if ((result = logged(mController->reset())) != kKXNoError)
            return;
        announce(kCloudChangeReset);
        mController->queueAudit(true);
        if (mSyncExtras)
            logged(syncronizeAssets());
    }();
    KXQtLog::log(1, mLog, "Vyn Sync: reset took ", timer.elapsed(), " ms.\n");
    mController->forgetPendingChanges();
    mController->releaseChanges();
    mController->unpause();
    if (mPoller)
        mPoller->resume();
    return result;
}

int KXCloudConnect::resetCloud(__KXProgress* progress)
{
    for (const auto& step : {&KXCloudConnect::resetPresets, &KXCloudConnect::resetPhotos, &KXCloudConnect::resetFolders,
                             &KXCloudConnect::resetAssets, &KXCloudConnect::resetMessages}) {
        if (const int error = (this->*step)(progress); error != kKXNoError)
            return logged(error);
    }
    return logged(mService->reset(progress));
}

int KXCloudConnect::resetPresets(__KXProgress* progress)
{
    stage(progress, 10, CFSTR("Deleting Presets and styles"));
    std::vector<std::pair<std::string, QDateTime>> found;
    KXHttp http;
    if (const int error = mService->searchPresets({}, found, &http, progress); error != kKXNoError)
        return logged(error);
    constexpr size_t kBatch = 200;
    for (size_t start = 0; start < found.size(); start += kBatch) {
        std::vector<std::string> uuids;
        for (size_t index = start; index < std::min(found.size(), start + kBatch); ++index)
            uuids.push_back(found[index].first);
        if (const int error = mService->deletePresets(uuids, false, progress); error != kKXNoError)
            return logged(error);
    }
    return kKXNoError;
}

int KXCloudConnect::deleteInBatches(const std::vector<KXExploreKey>& keys, size_t batchSize, bool unknownIsDone,
                                    bool cancelledFails,
                                    const std::function<int(const std::vector<KXExploreKey>&)>& remove,
                                    __KXProgress* progress, size_t* reached)
{
    int failures = 0;
    int result = kKXNoError;
    if (reached)
        *reached = 0;
    for (size_t start = 0; start < keys.size();) {
        const std::vector<KXExploreKey> batch(keys.begin() + qsizetype(start),
                                              keys.begin() + qsizetype(std::min(keys.size(), start + batchSize)));
        if (reached)
            *reached = std::max(*reached, start + batch.size());
        result = remove(batch);
        const bool cancelled = result == kKXErrCancelled;
        const bool unknown = unknownIsDone && result == kKXErrNotFoundOnServer;
        if (unknown)
            KX_LOGGED(result); // The server knew none of them: done, and said.
        if (result != kKXNoError && !unknown && (!cancelled || cancelledFails)) {
            if (!cancelled)
                KX_LOGGED(result);
            if (++failures > kMaxFailedBatches)
                return KX_LOGGED(kKXErrFailed);
            if (result == kKXErrServerError) {
                // The server is struggling: the same batch again, smaller from now on.
                QThread::msleep(500);
                batchSize = std::min<size_t>(batchSize, 100);
                continue;
            }
        }
        start += batch.size();
        if (progress)
            KXProgressDoProgressUpdateStage(progress, int64_t(start));
    }
    // A last batch that the server knew none of leaves the step done: its code would end a whole reset here, with the
    // folders, the assets and this side's state left as they were.
    return unknownIsDone && result == kKXErrNotFoundOnServer ? kKXNoError : result;
}

int KXCloudConnect::resetPhotos(__KXProgress* progress)
{
    KX_REQUIRE(mCatalog, kKXErrNotReady);
    stage(progress, 11, CFSTR("Preparing Data for Delete"));
    int searched = kKXNoError;
    const auto view = searchMarked(*mCatalog, {kExploreItemTypePhoto, kExploreItemTypeVideo, kExploreItemTypeVersion},
                                   progress, searched);
    if (searched != kKXNoError)
        return searched;
    const int count = view ? view->count() : 0;
    KXQtLog::log(1, mLog, "Vyn Sync: Deleting ", count, " photos from the cloud.\n");
    stage(progress, 12, CFSTR("Deleting Data from the Cloud"), count / 500);
    QStringList cloudObjects;
    const std::vector<KXExploreKey> keys = cloudKeysOf(view.get(), &cloudObjects);
    size_t reached = 0;
    const int result = deleteInBatches(
        keys, 500, true, true, [&](const auto& batch) { return mService->removePhotos(batch, false, progress); },
        progress, &reached);
    // Only the photos of the batches reached lose their settings: a walk that gave up early leaves the rest in the
    // cloud and in the model, with their settings.
    if (mSettingsService) {
        for (qsizetype index = 0; index < qsizetype(reached); ++index) {
            if (!cloudObjects[index].isEmpty())
                logged(mSettingsService->removeSettingsForPhoto(cloudObjects[index], false));
        }
    }
    return result;
}

int KXCloudConnect::resetFolders(__KXProgress* progress)
{
    stage(progress, 13, CFSTR("Preparing Folders for Delete"));
    return resetContainers(kExploreItemTypeFolder, progress);
}

int KXCloudConnect::resetAlbums(__KXProgress* progress)
{
    return resetContainers(kExploreItemTypeAlbum, progress);
}

int KXCloudConnect::resetContainers(int type, __KXProgress* progress)
{
    KX_REQUIRE(mCatalog, kKXErrNotReady);
    int searched = kKXNoError;
    const auto view = searchMarked(*mCatalog, {type}, progress, searched);
    if (searched != kKXNoError)
        return searched;
    const int count = view ? view->count() : 0;
    const bool folders = type == kExploreItemTypeFolder;
    KXQtLog::log(1, mLog, "Vyn Sync: Deleting ", count, " ", folders ? "folders" : "albums", " from the cloud.\n");
    // Only the folders are a stage of a whole reset; the albums go on their own.
    if (folders)
        stage(progress, 14, CFSTR("Deleting Folders from the Cloud"), count / 100);
    // A folder batch that the server knew none of is a failed one; an album batch is done. A cancelled batch stops
    // neither.
    return deleteInBatches(
        cloudKeysOf(view.get()), 100, !folders, false,
        [&](const auto& batch) {
            return folders ? mService->removeContainers(batch, false, progress)
                           : mService->removeAlbums(batch, false, progress);
        },
        progress);
}

int KXCloudConnect::resetAssets(__KXProgress* progress)
{
    stage(progress, 15, CFSTR("Preparing Assets for Delete"));
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    if (!mModel)
        return KX_LOGGED(kNoSyncModel);
    std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> assets;
    std::vector<KXCloudConnectAsset*> found;
    const int searched = mModel->searchAssets({}, found);
    for (KXCloudConnectAsset* asset : found)
        assets.push_back(KXSharedPtrCpp<KXCloudConnectAsset>::adopt(asset));
    if (searched != kKXNoError)
        return logged(searched);
    KXQtLog::log(1, mLog, "Vyn Sync: Deleting ", assets.size(), " assets from the cloud.\n");
    stage(progress, 16, CFSTR("Deleting Assets from the Cloud"), int64_t(assets.size() / 500));
    size_t batchSize = 500;
    int failures = 0;
    int result = kKXNoError;
    for (size_t start = 0; start < assets.size();) {
        std::vector<KXCloudConnectService::AssetEntry> batch;
        for (size_t index = start; index < std::min(assets.size(), start + batchSize); ++index)
            batch.emplace_back(assets[index]->guid, assets[index]->type);
        result = mService->deleteAssets(batch, progress);
        if (result != kKXNoError) {
            // A cancelled batch counts among the failed ones, unlogged.
            if (result != kKXErrCancelled)
                KX_LOGGED(result);
            if (++failures > kMaxFailedBatches)
                return KX_LOGGED(kKXErrFailed);
            if (result == kKXErrServerError) {
                QThread::msleep(500);
                batchSize = 100;
                continue;
            }
        }
        start += batch.size();
    }
    return result;
}

int KXCloudConnect::resetMessages(__KXProgress* progress)
{
    stage(progress, 17, CFSTR("Deleting Data from the Cloud"), 31);
    int result = kKXNoError;
    for (int step = 1; step <= 30; ++step) {
        const int age = step * 24;
        result = mService->deleteMessages(age, progress);
        if (result == kKXErrHttpStatus || result == kKXErrTooManyRequests || result == kKXErrServerError) {
            // The day at once was too much for the server: hour by hour.
            for (int hours = age - 24; hours < age; ++hours) {
                result = logged(mService->deleteMessages(hours, progress));
                QThread::msleep(kHourMessagesPauseMs);
            }
        } else {
            logged(result);
        }
        if (progress)
            KXProgressDoProgressUpdateStage(progress, step);
        QThread::msleep(kDayMessagesPauseMs);
    }
    if (progress)
        KXProgressDoProgressEndStage(progress);
    return result;
}

int KXCloudConnect::resetCloudStorage(__KXProgress* progress)
{
    const int result = [&]() -> int {
        KXRemoteDrive* raw = nullptr;
        if (const int error = createFileStorageDrive(raw); error != kKXNoError)
            return logged(error);
        const auto drive = KXSharedPtrCpp<KXRemoteDrive>::adopt(raw);
        if (!drive)
            return kKXNoError;
        if (drive->auth() && drive->auth()->acquireAccess())
            return logged(mCloudDrive->resetBackblazeStorage(drive.get(), progress));
        return KX_LOGGED(kKXErrRemoteUnauthorized);
    }();
    // The folder identifiers are forgotten however the storage fared; a sync not started yet, or stopped, has no
    // drive that holds any.
    if (mCloudDrive)
        mCloudDrive->clearFolderIds();
    return result;
}

int KXCloudConnect::resetExploreService(__KXProgress* progress)
{
    if (!mCatalog)
        return kKXNoError;
    stage(progress, 18, CFSTR("Unsubscribing Photos"));
    int searched = kKXNoError;
    const auto view = searchMarked(*mCatalog,
                                   {kExploreItemTypePhoto, kExploreItemTypeVideo, kExploreItemTypeVersion,
                                    kExploreItemTypeFolder, kExploreItemTypeAlbum},
                                   progress, searched);
    if (searched != kKXNoError)
        return searched;
    const int count = view ? view->count() : 0;
    stage(progress, 18, CFSTR("Unsubscribing Photos"), count);
    int result = kKXNoError;
    for (int index = 0; index < count; ++index) {
        KXExploreBaseItem* raw = nullptr;
        view->itemAtCopy(index, raw);
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        if (item && !item->isCloudConnectObject()) {
            item->setCloudConnect(kKXCloudConnectStateNone);
            item->setCloudConnectRoot(false);
            item->setCloudConnectRefCount(0);
            result = logged(mCatalog->update(item.get(), 0, kContext));
        }
        if (progress && index % 100 == 99)
            KXProgressDoProgressUpdateStage(progress, index + 1);
    }
    return result;
}

int KXCloudConnect::resetLocal(bool syncAssets)
{
    // A stopped facade has no controller or model left to reset.
    KX_REQUIRE(mController && mModel, kKXErrNotReady);
    KXQtLog::log(1, mLog, "Vyn Sync: Performing reset local.\n");
    // Every caller, the poller's thread too when another client reset the account, waits until the cancelled jobs
    // have ended: one still running would write into the model that the reset empties.
    mController->cancelAndWait();
    // The poller stops before the controller is reset: a message it applied afterwards would queue jobs of the old
    // state into the emptied controller.
    if (mPoller)
        mPoller->pause();
    // No change pass until the marks are cleared: it would queue jobs of the old state, or write it back.
    mController->holdChanges();
    mController->reset();
    // The answer is that of the last step that ran; each failure is logged where it happens.
    int result = logged(resetExploreService(nullptr));
    [&] {
        if ((result = logged(mModel->clear())) != kKXNoError)
            return;
        if (mSyncCache)
            result = logged(mSyncCache->purge(nullptr));
        if (mInternalCache)
            result = logged(mInternalCache->purge(nullptr));
        if (syncAssets && mSyncExtras)
            result = logged(syncronizeAssets());
    }();
    // What changed before or during the reset tells of the marks it cleared.
    mController->forgetPendingChanges();
    mController->releaseChanges();
    mController->unpause();
    if (mPoller)
        mPoller->resume();
    return result;
}
