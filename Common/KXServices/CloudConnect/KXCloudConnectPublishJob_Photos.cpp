#include "Common/KXServices/CloudConnect/KXCloudConnectPublishJob.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

namespace {

using Controller = KXCloudConnectController;

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

bool isSynced(const KXExploreBaseItem* item)
{
    return item->getCloudConnect() == kKXCloudConnectStateSynced;
}

/// The first job ID that a queueing call gave out, or -1.
int first(const std::vector<int>& ids)
{
    return ids.empty() ? -1 : ids.front();
}

} // namespace

int KXCloudConnectPublishJob::processPhotos(Walk& walk)
{
    if (walk.photos.empty())
        return kKXNoError;
    if (mPublish) {
        queuePhotoRecords(walk);
        markPhotos(walk);
    } else {
        withdrawLeavingPhotos(walk);
    }
    // Photos and videos first, then versions.
    std::stable_partition(walk.photos.begin(), walk.photos.end(),
                          [](const auto& photo) { return photo->type() != kExploreItemTypeVersion; });
    for (const KXSharedPtrCpp<KXExploreBaseItem>& photo : walk.photos) {
        if (mPublish) {
            KX_TRY(publishPhoto(walk, photo.get()));
        } else {
            unpublishPhoto(photo.get());
        }
        KX_TRY(savePhoto(photo.get()));
    }
    return kKXNoError;
}

void KXCloudConnectPublishJob::queuePhotoRecords(Walk& walk)
{
    std::vector<KXExploreBaseItem*> borrowed;
    for (const KXSharedPtrCpp<KXExploreBaseItem>& photo : walk.photos) {
        walk.photoGuids << photo->guid();
        borrowed.push_back(photo.get());
    }
    for (const KXCloudConnectJobType kind : {Controller::kDeletePreview, Controller::kDeletePreviewData}) {
        int count = 0;
        logged(mController->deleteJobs(walk.photoGuids, kind, count));
    }
    countMissingBlurhash(borrowed);
    for (const QString& guid : walk.photoGuids) {
        std::vector<int> ids;
        mController->queueStoreObjects({guid}, walk.containerJobs, true, true, Controller::kPriorityObjects, ids);
        const int store = first(ids);
        walk.storeJobs[guid] = store;
        // The photo's first settings of any type; a photo that has none queues nothing.
        int settings = -1;
        mController->queueStoreSettings(guid, Controller::kPriorityObjects, {store}, settings);
    }
}

void KXCloudConnectPublishJob::markPhotos(Walk& walk)
{
    for (KXSharedPtrCpp<KXExploreBaseItem>& photo : walk.photos) {
        // Photos already published under a former root keep their count.
        const bool kept
            = walk.formerRoots.contains(photo->parent()) && photo->getCloudConnect() != kKXCloudConnectStateNone;
        if ((walk.root->type() == kExploreItemTypeAlbum || !kept) && !claimPhoto(walk, photo))
            photo.reset();
    }
    // A photo that another path synced meanwhile is that path's to upload.
    std::erase_if(walk.photos, [](const KXSharedPtrCpp<KXExploreBaseItem>& photo) { return !photo; });
}

bool KXCloudConnectPublishJob::claimPhoto(Walk& walk, KXSharedPtrCpp<KXExploreBaseItem>& photo)
{
    // The change handling may sync a photo of a folder that the walk marked while the walk runs, and it counts the
    // publish then: the photo is read again just before its count rises, and one that was taken up since the walk met
    // it is left as it is.
    const QString guid = photo->guid();
    KXExploreBaseItem* raw = nullptr;
    logged(mCatalog->readCopy(guid, 0, raw));
    if (auto fresh = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw))
        photo = std::move(fresh);
    if (!walk.syncedWhenFound.contains(guid)
        && (isSynced(photo.get()) || photo->cloudConnectRefCount() != walk.countWhenFound[guid]))
        return false;
    photo->setGuidLocked(true);
    photo->setCloudConnectClientGuid(mFacade->clientGUID());
    photo->setCloudConnect(kKXCloudConnectStateSynced);
    photo->incrementCloudConnectRefCount();
    return true;
}

int KXCloudConnectPublishJob::publishPhoto(Walk& walk, KXExploreBaseItem* photo)
{
    const QString guid = photo->guid();
    const int store = walk.storeJobs[guid];
    const bool single = photo->cloudConnectRefCount() == 1;
    const bool proxies = walk.policy != kKXCloudConnectPolicyOriginal;
    const bool originals
        = walk.policy == kKXCloudConnectPolicyProxyAndOriginal || walk.policy == kKXCloudConnectPolicyOriginal;
    int preview = -1;
    int proxy = -1;
    int file = -1;
    bool self = true;
    if (single)
        mController->queueStorePreview(guid, true, Controller::kPriorityDefault, {store}, preview);
    if (photo->type() == kExploreItemTypeVersion)
        publishVersion(walk, photo, single, store, preview, proxy, file, self);
    if (proxies && self && single)
        mController->queueStoreEditableProxy(guid, Controller::kPriorityDefault, {store}, proxy);
    if (originals && self) {
        KXCloudConnectPreviewData stored;
        mFacade->getPreviewDataForGuid(guid, kCloudPreviewOriginal, false, stored);
        if (stored.id.isEmpty())
            mController->queueStoreOriginal(guid, Controller::kPriorityDefault, {store}, file);
    }
    mController->groupJobs({store, preview, proxy, file});
    return kKXNoError;
}

void KXCloudConnectPublishJob::publishVersion(Walk& walk, KXExploreBaseItem* version, bool single, int store,
                                              int& preview, int& proxy, int& file, bool& self)
{
    const QString guid = version->guid();
    KXExploreBaseItem* rawOriginal = nullptr;
    logged(KXCloudConnectUtils::findOriginal(mCatalog, version, rawOriginal));
    const auto original = KXSharedPtrCpp<KXExploreBaseItem>::adopt(rawOriginal);
    if (!original)
        return;
    std::vector<int> shared;
    if (!isSynced(original.get())) {
        original->setGuidLocked(true);
        original->setCloudConnect(kKXCloudConnectStateSynced);
        original->setCloudConnectClientGuid(mFacade->clientGUID());
        original->incrementCloudConnectRefCount();
        logged(mCatalog->update(original.get(), 0, KXCloudConnect::kContext));
        if (!walk.photoGuids.contains(original->guid())) {
            // The original goes first: the version's files hang on it.
            int originalStore = mController->findJob(Controller::kStoreObjects, original->guid());
            if (originalStore > 0) {
                walk.storeJobs[original->guid()] = originalStore;
            } else {
                std::vector<int> ids;
                mController->queueStoreObjects({original->guid()}, {}, true, true, Controller::kPriorityObjects, ids);
                originalStore = first(ids);
            }
            if (single) {
                mController->queueStorePreview(guid, true, Controller::kPriorityDefault, {originalStore}, preview);
                if (walk.policy != kKXCloudConnectPolicyOriginal)
                    mController->queueStoreEditableProxy(guid, Controller::kPriorityDefault, {store}, proxy);
            }
            if (walk.policy == kKXCloudConnectPolicyProxyAndOriginal || walk.policy == kKXCloudConnectPolicyOriginal)
                mController->queueStoreOriginal(guid, Controller::kPriorityDefault, {originalStore}, file);
            mController->groupJobs({originalStore, preview, proxy, file});
            shared = {originalStore, preview, file};
        }
    }
    if (isSynced(original.get()) && walk.policy != kKXCloudConnectPolicyOriginal) {
        // The version shares its original's editable proxy, which one more user now holds.
        self = false;
        if (const int originalProxy = mController->findJob(Controller::kStoreEditableProxy, original->guid());
            originalProxy > 0)
            shared.push_back(originalProxy);
        mController->queueIncrementAssets({{original->guid(), kCloudAssetEditableProxy}}, shared);
    }
}

void KXCloudConnectPublishJob::withdrawLeavingPhotos(Walk& walk)
{
    // The files of photos that leave the cloud are not uploaded any more, and their records go in one removal.
    QStringList leaving;
    for (const KXSharedPtrCpp<KXExploreBaseItem>& photo : walk.photos) {
        if (photo->cloudConnectRefCount() < 2)
            leaving << photo->guid();
    }
    int removed = 0;
    if (!leaving.isEmpty()) {
        for (const KXCloudConnectJobType kind :
             {Controller::kStorePreview, Controller::kStoreEditableProxy, Controller::kStoreOriginal}) {
            int count = 0;
            logged(mController->deleteJobs(leaving, kind, count));
            removed += count;
        }
    }
    mController->queueDeleteObjects({leaving.begin(), leaving.end()}, Controller::kPriorityObjects, true);
    if (removed > 0)
        KXQtLog::log(1, mFacade->logger(), "Vyn Sync: Deleted ", removed,
                     " jobs from the job queue because of unpublish.\n");
}

void KXCloudConnectPublishJob::unpublishPhoto(KXExploreBaseItem* photo)
{
    const QString guid = photo->guid();
    photo->decrementCloudConnectRefCount();
    if (photo->cloudConnectRefCount() > 0) {
        // Another published container still holds it: only its record changes.
        std::vector<int> ids;
        mController->queueStoreObjects({guid}, {}, true, true, Controller::kPriorityObjects, ids);
    } else {
        photo->setCloudConnect(kKXCloudConnectStateNone);
        for (const int kind :
             {Controller::kPreview, Controller::kOriginalPreview, Controller::kEditablePreview, Controller::kOriginal})
            mController->deletePreview(guid, kind, false);
        logged(mController->queueDeleteObjects({guid}, Controller::kPriorityDefault, true));
    }
    // A preview is named by the settings it was rendered with: each of the photo's settings may have one in the cloud.
    KXNDService* settings = mFacade->settingsService();
    QList<std::string> types;
    logged(settings->getSettingTypesForPhoto(guid, types));
    for (const std::string& type : types) {
        QString photoGuid = guid;
        KXSharedPtrCpp<KXNDPresetWrapper> record;
        logged(settings->getSettingForPhotoCopy(photoGuid, type, record));
        if (record && photo->cloudConnectRefCount() < 1)
            mController->deletePreview(QString::fromStdString(record->uuid()), Controller::kPreview, false);
    }
}

int KXCloudConnectPublishJob::savePhoto(KXExploreBaseItem* photo)
{
    // A photo of another client leaves this catalog with its last container; one of this catalog stays, unmarked.
    if (!mPublish && photo->isCloudConnectObject())
        return mCatalog->remove(photo->id(), {}, false);
    return mCatalog->update(photo, 0, KXCloudConnect::kContext);
}
