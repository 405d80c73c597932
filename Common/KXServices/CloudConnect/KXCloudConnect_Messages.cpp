/*
 * Brings local state in line with what the cloud holds for a photo's renditions. Stale cached
 * previews are dropped and fetched again, and the preview records in the model follow each
 * announced or removed rendition. An announced preview also moves the storage count, by its size
 * less that of the record it replaces. The cache, the model and the controller can each be absent,
 * and most steps check for the one they need.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPreviewStateCache.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Database/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Platform/Core/KXErrors.h"

namespace {

// Passes the code through unchanged, so a call can be wrapped where its result is returned.
// Cancellation is an expected outcome and goes unlogged.
int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

/// The preview state of a rendition that the cloud has anew: to be fetched again.
constexpr int kPreviewStateStale = 1;

} // namespace

int KXCloudConnect::applyPreviewReady(const KXCloudConnectChange& change)
{
    const QString id = change.refData.isEmpty() ? change.guid : change.refData;
    // Sizes are counted in thousands of bytes: a change of 2,500,000 adds 2500. This happens even
    // when the cache or model is absent and nothing below runs.
    if (mController)
        mController->incrementStorageUsed(change.size / 1000, 0);
    if (!mSyncCache || !mModel)
        return kKXNoError;
    // The hints are bit flags, so one message can announce several renditions at once.
    const int hints = change.changeHint;
    if (hints & (kCloudPreviewPreview | kCloudPreviewOriginalPreview)) {
        // The cached renditions are older than the ones the cloud has now.
        for (const int type : {kCloudPreviewPreview, kCloudPreviewOriginalPreview})
            mSyncCache->remove(id, type, "*");
        if (mPreviewStates)
            mPreviewStates->setState(id, kPreviewStateStale);
    }
    int result = kKXNoError;
    if ((hints & kCloudPreviewPreview) && mController) {
        KXCloudConnectPreviewData stored;
        // The old record must be read before the loop below overwrites it. Taking its size off
        // leaves only the difference: 5,000,000 replacing 3,000,000 adds 5000, then subtracts
        // 3000.
        if (getPreviewDataForGuid(change.guid, kCloudPreviewPreview, false, stored) == kKXNoError && stored.size > 0)
            mController->decrementStorageUsed(stored.size / 1000, 0);
        if (!change.refData.isEmpty())
            mController->downloadAndCachePreview(change.refData, change.guid, kCloudPreviewPreview,
                                                 KXCloudConnectController::kPriorityPreviewDownload);
    }
    if ((hints & kCloudPreviewOriginalPreview) && mController)
        mController->downloadAndCachePreview(change.guid, change.guid, kCloudPreviewOriginalPreview,
                                             KXCloudConnectController::kPriorityPreviewDownload);
    // A record for each rendition that the message announces, where the downloads find it.
    for (const int kind : {kCloudPreviewThumbnail, kCloudPreviewPreview, kCloudPreviewOriginalPreview,
                           kCloudPreviewEditable, kCloudPreviewOriginal}) {
        if (!(hints & kind))
            continue;
        if (kind == kCloudPreviewOriginal)
            setOriginalAvailable(change.guid, true);
        KXCloudConnectPreviewData data;
        data.id = change.refData;
        data.type = kind;
        data.size = change.size;
        data.timestamp = change.timestamp;
        result = logged(mModel->storePreviewData(change.guid, kind, data));
    }
    return result;
}

// Here the hint is compared as a whole value, not tested as bits as in applyPreviewReady, so a
// combination of flags matches neither case and changes nothing.
int KXCloudConnect::applyRemoveAsset(const KXCloudConnectChange& change)
{
    // Only the per-photo files are removed here; extras go through the asset step.
    if (change.changeHint != kCloudAssetEditableProxy && change.changeHint != kCloudAssetOriginal)
        return kKXNoError;
    KX_REQUIRE(mCatalog && mModel, kKXErrNotReady);
    KXExploreBaseItem* raw = nullptr;
    if (const int error = mCatalog->readCopy(change.guid, kExploreReadNoServer, raw); error != kKXNoError)
        return logged(error);
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    // A photo the catalog doesn't hold counts as success, and its preview records stay untouched.
    if (!item)
        return kKXNoError;
    if (change.changeHint == kCloudAssetOriginal) {
        setOriginalAvailable(change.guid, false);
        return logged(mModel->deletePreviewData(change.guid, kCloudPreviewOriginal));
    }
    return logged(mModel->deletePreviewData(change.guid, kCloudPreviewEditable));
}

// Each step runs even if the one before it failed, so a failed settings delete still leaves the
// records and cached files removed.
int KXCloudConnect::removeCloudPhotoData(const QString& guid)
{
    int result = kKXNoError;
    if (mOptions.settings)
        result = logged(mOptions.settings->deletePhoto(guid, kContext));
    if (mModel)
        result = logged(mModel->deleteAllPreviewData(guid));
    if (mSyncCache)
        mSyncCache->remove(guid);
    return result;
}
