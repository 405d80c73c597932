/*
 * Applies the change messages of the cloud to this client. A batch passes through twice: each
 * message first has its immediate effect and is sorted into a list by object type, then each list
 * is handed to a step that reads the records from the server. Only after those steps does the
 * catalog hear of the messages, except those whose records couldn't be read, which the caller
 * keeps for later. Previews that become ready leave their photo in a pending set, guarded by its
 * own mutex, until a later refresh reads it or a removal drops it.
 */
#include "Common/KXServices/CloudConnect/IKXCloudConnectExtras.h"
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectAsset.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPreviewStateCache.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSync.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <utility>

namespace {

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

/// The preview state of a rendition that the cloud has anew: to be fetched again.
constexpr int kPreviewStateStale = 1;
/// The categories of extras that the host's extras keeper can't delete by message.
constexpr int kExtraCategoryNone = 0;
// Compares whole values, not bits: 3 is not a fixed category although it combines 1 and 2.
bool isFixedExtraCategory(int category)
{
    return category == 1 || category == 2 || category == 4;
}

// Videos count here as well, so that a removed video gives back its storage in applyRemove like a
// photo or a version.
bool isPhotoType(int objectType)
{
    return objectType == kCloudObjectPhoto || objectType == kCloudObjectVersion || objectType == kCloudObjectVideo;
}

// Keeps the order of first appearance: a, b, a gives a, b. The search is linear, which suits the
// short lists of one batch.
template <class T>
void addOnce(std::vector<T>& list, const T& value)
{
    if (std::find(list.begin(), list.end(), value) == list.end())
        list.push_back(value);
}

} // namespace

namespace {

/// The Update message that makes the folder or album step read a container again after a photo joined or left it.
KXCloudConnectChange reloadOf(const QString& container, int objectType)
{
    return {.guid = container, .type = kCloudChangeUpdate, .objectType = objectType};
}

/// The message that tells the catalog which child the container gained or lost: Remove child when both.
KXCloudConnectChange childChangeOf(const KXCloudConnectChange& photo, int objectType, int removeBit)
{
    // Turns the photo's message round. There guid is the photo and changeGuid its container; here
    // the container is guid and the photo is changeGuid. A message with both the added and the
    // removed bit is told as a removal.
    KXCloudConnectChange change = reloadOf(photo.changeGuid, objectType);
    change.changeGuid = photo.guid;
    change.changeHint = (photo.changeHint & removeBit) ? kExploreHintChildRemoved : kExploreHintChildAdded;
    return change;
}

} // namespace

// A cancel that ends the batch returns at once, before the catalog is told anything, though
// effects already applied stay. Other errors don't stop the later steps; the last one is returned.
// Without unread lists from the caller, every message is told even when its records couldn't be
// read.
int KXCloudConnectSync::applyBatch(const std::vector<KXCloudConnectChange>& batch, KXHttp* http, __KXProgress* progress,
                                   UnreadLists* unread)
{
    KXExploreService* catalog = mFacade->catalog();
    // A facade may run without a catalog or a settings service, but never without its controller: it makes the
    // controller before the poller and lets it go after.
    KXNDService* settings = mFacade->settingsService();
    KXCloudConnectController* controller = mController;
    // A copy, because the loop fills in changeId with the catalog's own key and the caller's batch
    // must stay as it was.
    std::vector<KXCloudConnectChange> changes = batch;
    std::vector<KXCloudConnectChange> folders;
    std::vector<KXCloudConnectChange> photos;
    std::vector<KXCloudConnectChange> albums;
    std::vector<KXCloudConnectChange> photoSettings;
    std::vector<KXCloudConnectChange> presets;
    std::vector<KXCloudConnectChange> categories;
    std::vector<KXCloudConnectChange> assets;
    std::vector<QString> turned;
    std::vector<KXCloudConnectChange> extra;
    // Where in the batch the messages of the photo, settings, folder and album lists stand.
    std::vector<size_t> photosFrom;
    std::vector<size_t> photoSettingsFrom;
    std::vector<size_t> foldersFrom;
    std::vector<size_t> albumsFrom;
    // An empty guid, a facade without a catalog and a failed lookup all count as not held, so the
    // effects that depend on a local item are then skipped.
    const auto held = [&](const QString& guid) {
        bool local = false;
        return !guid.isEmpty() && catalog && catalog->isLocal(guid, local) == kKXNoError && local;
    };
    // Every message of a folder, photo, version or album goes to its object type's list; the steps that read them
    // back take the Updates among them, and the folder and album reloads below are Updates. A Publish goes as an
    // Update: a published folder or album that holds no photo is named by its Publish message alone.
    const auto reread = [](const KXCloudConnectChange& change, std::vector<KXCloudConnectChange>& list) {
        list.push_back(change);
        if (change.type == kCloudChangePublish)
            list.back().type = kCloudChangeUpdate;
    };
    for (size_t index = 0; index < changes.size(); ++index) {
        KXCloudConnectChange& change = changes[index];
        KXQtLog::log(1, mLog, KXCloudConnectDescribeChange(change));
        // A change that names an item of this catalog names it by the catalog's own key here.
        if (held(change.changeGuid))
            logged(mFacade->machineLocalizeKey(KXCloudConnectModel::makeGuidKey(change.changeGuid), change.changeId));
        // The immediate effect comes before the sorting. Its error is logged but not returned, so
        // one bad message can't hold up the rest of the batch.
        logged(applyMessage(change, http, progress));

        // Category messages are told by their change type, before the object type is looked at, so
        // they reach their step whatever object type they carry.
        if (change.type == kCloudChangePresetCategoryChanged || change.type == kCloudChangePresetCategoryDeleted) {
            categories.push_back(change);
        } else {
            switch (change.objectType) {
            case kCloudObjectFolder:
                reread(change, folders);
                foldersFrom.push_back(index);
                break;
            case kCloudObjectPhoto:
            case kCloudObjectVersion:
                reread(change, photos);
                photosFrom.push_back(index);
                break;
            case kCloudObjectAlbum:
                reread(change, albums);
                albumsFrom.push_back(index);
                break;
            case kCloudObjectNDESettings:
                // One object type carries both presets and the settings of single photos; the
                // change type tells them apart. A deleted preset is removed here at once, while a
                // changed one waits for the preset step.
                if (change.type == kCloudChangePresetChanged) {
                    presets.push_back(change);
                } else if (change.type == kCloudChangePresetDeleted) {
                    if (settings)
                        logged(settings->deletePreset(change.guid.toStdString(), true, KXCloudConnect::kContext));
                } else {
                    photoSettings.push_back(change);
                    // The settings that another client removed are removed at once: only the others wait for a read.
                    if (change.type != kCloudChangeNDWillRemoveSettings)
                        photoSettingsFrom.push_back(index);
                }
                break;
            case kCloudObjectAsset: assets.push_back(change); break;
            default: break;
            }
        }
        // Another client turned a photo of this catalog: its renditions in the cloud are made again from here.
        if (change.type == kCloudChangeUpdate && (change.changeHint & kExploreHintOrientationChanged)
            && held(change.guid))
            turned.push_back(change.guid);
        // A child left an album that this catalog holds: the cloud's renditions of it go.
        if (change.objectType == kCloudObjectAlbum && (change.changeHint & kExploreHintChildRemoved)
            && held(change.changeGuid)) {
            for (const int kind :
                 {kCloudPreviewPreview, kCloudPreviewOriginalPreview, kCloudPreviewEditable, kCloudPreviewOriginal})
                logged(controller->deletePreview(change.changeGuid, kind, false));
        }
        // A photo that joined or left a folder or album: that container is read again, and the catalog hears of
        // its child.
        if ((change.type == kCloudChangeAdd || change.type == kCloudChangeUpdate)
            && (change.objectType == kCloudObjectPhoto || change.objectType == kCloudObjectVersion)) {
            // The folder and album bits are tested separately, so one photo message can cause both
            // a folder and an album to be read again.
            if (change.changeHint & (kExploreHintAddedToFolder | kExploreHintRemovedFromFolder)) {
                // The reload is made here and is no message of the batch, so it gets no entry in
                // foldersFrom: if the read fails, there is nothing of its own to withhold.
                reread(reloadOf(change.changeGuid, kCloudObjectFolder), folders);
                KXQtLog::log(1, mLog, "Vyn Sync: Change to folder! Will reload folder: ", change.changeGuid, ".\n");
                extra.push_back(childChangeOf(change, kCloudObjectFolder, kExploreHintRemovedFromFolder));
            }
            if (change.changeHint & (kExploreHintAddedToAlbum | kExploreHintRemovedFromAlbum)) {
                reread(reloadOf(change.changeGuid, kCloudObjectAlbum), albums);
                KXQtLog::log(1, mLog, "Vyn Sync: Change to album! Will reload album: ", change.changeGuid, ".\n");
                extra.push_back(childChangeOf(change, kCloudObjectAlbum, kExploreHintRemovedFromAlbum));
            }
        }
        // Looks for a cancel at messages 0, 100, 200 and so on. Messages up to that point have had
        // their immediate effect, but no records have been read yet.
        if (index % 100 == 0 && KXProgressGetCancel(progress))
            return kKXErrCancelled;
    }
    int result = kKXNoError;
    // Returns false only when a cancel has to end the batch. With the second argument false a
    // cancel is passed over and not remembered; any other error replaces the one before it and the
    // batch goes on.
    const auto step = [&](int error, bool cancels) {
        if (cancels && error == kKXErrCancelled)
            return false;
        if (error != kKXNoError && error != kKXErrCancelled)
            result = error;
        return true;
    };
    // A list whose records the server could not give is kept, so that its records are read later; the batch's other
    // effects are not repeated for it. The catalog hears of its messages when the records are read, not before.
    std::vector<bool> withheld(changes.size(), false);
    // Moves a failed list to the caller and marks its messages as not to be told yet. For a batch
    // of folder, photo, photo whose photo read failed, from holds 1 and 2: both photo messages go
    // to photosToTell, and only message 0 is told now.
    const auto keepUnread = [&](bool failed, const std::vector<KXCloudConnectChange>& list,
                                std::vector<KXCloudConnectChange> UnreadLists::*kept, const std::vector<size_t>& from,
                                std::vector<KXCloudConnectChange> UnreadLists::*toTell) {
        if (!failed || !unread)
            return;
        (unread->*kept).insert((unread->*kept).end(), list.begin(), list.end());
        for (const size_t index : from) {
            withheld[index] = true;
            (unread->*toTell).push_back(changes[index]);
        }
    };
    bool failed = false;
    if (!photos.empty() && !step(mFacade->syncPhotos(photos, http, progress, &failed), true))
        return kKXErrCancelled;
    // The exchange hands over the flag and clears it in one go, so a failed photo read isn't taken
    // for a failure of the settings, folder or album step. An empty list leaves the flag false and
    // keeps nothing.
    keepUnread(std::exchange(failed, false), photos, &UnreadLists::photos, photosFrom, &UnreadLists::photosToTell);
    if (!photoSettings.empty()) {
        // The server's settings replace this catalog's older ones: their queued uploads would only be refused.
        for (const KXCloudConnectChange& change : photoSettings) {
            controller->deleteJobs(change.guid, KXCloudConnectJobKinds::kStoreNDE);
            controller->deleteJobs(change.guid, KXCloudConnectJobKinds::kStorePreview);
        }
        if (!step(mFacade->syncPhotoSettings(photoSettings, http, progress, &failed), true))
            return kKXErrCancelled;
        // The settings that another client removed are removed already: only the records to read are kept.
        std::vector<KXCloudConnectChange> toRead;
        std::copy_if(
            photoSettings.begin(), photoSettings.end(), std::back_inserter(toRead),
            [](const KXCloudConnectChange& change) { return change.type != kCloudChangeNDWillRemoveSettings; });
        keepUnread(std::exchange(failed, false), toRead, &UnreadLists::photoSettings, photoSettingsFrom,
                   &UnreadLists::photoSettingsToTell);
    }
    if (!folders.empty() && !step(mFacade->syncFolders(folders, http, progress, &failed), true))
        return kKXErrCancelled;
    keepUnread(std::exchange(failed, false), folders, &UnreadLists::folders, foldersFrom, &UnreadLists::foldersToTell);
    // The false lets the batch go on after a cancel inside these two steps. Changed categories are
    // read before the presets.
    step(logged(applyPresetCategories(categories, http, progress)), false);
    step(logged(applyPresets(presets, http, progress)), false);
    if (!albums.empty() && !step(mFacade->syncAlbums(albums, http, progress, &failed), true))
        return kKXErrCancelled;
    keepUnread(std::exchange(failed, false), albums, &UnreadLists::albums, albumsFrom, &UnreadLists::albumsToTell);
    // These uploads are only queued here. The same id variable takes both results, since neither
    // job is referred to afterwards.
    for (const QString& guid : turned) {
        int id = -1;
        step(logged(controller->queueStorePreview(guid, false, KXCloudConnectController::kPriorityDefault, {}, id)),
             false);
        step(logged(controller->queueStoreEditableProxy(guid, KXCloudConnectController::kPriorityProxy, {}, id)),
             false);
    }
    step(logged(applyAssets(assets, http, progress)), false);
    // The messages keep their batch order, less the withheld ones. The child messages follow even
    // for a withheld photo, because the batch's other effects aren't repeated when its records are
    // read later.
    std::vector<KXCloudConnectChange> told;
    told.reserve(changes.size());
    for (size_t index = 0; index < changes.size(); ++index)
        if (!withheld[index])
            told.push_back(changes[index]);
    mFacade->sendMessages(told);
    if (!extra.empty())
        mFacade->sendMessages(extra);
    return result;
}

// Handles what a message can do without reading a list of records. Types without a case return no
// error: they have their effect through the lists and steps of applyBatch.
int KXCloudConnectSync::applyMessage(const KXCloudConnectChange& change, KXHttp*, __KXProgress* progress)
{
    IKXCloudConnectConfig* config = mFacade->config();
    KXCloudConnectService* service = mFacade->cloudService();
    KXCloudConnectController* controller = mController;
    switch (change.type) {
    case kCloudChangePreviewReady: return logged(applyPreviewReady(change));
    case kCloudChangeDeleteExtraCategory: {
        const int category = change.changeHint;
        if (category == kExtraCategoryNone)
            return KX_LOGGED(kKXErrBadParam);
        if (isFixedExtraCategory(category))
            return KX_LOGGED(kKXErrNotImplemented);
        // The name comes from another client: the host is only ever told a plain name.
        if (!KXCloudConnectUtils::isPlainName(change.refData))
            return KX_LOGGED(kKXErrBadParam);
        const KXSharedPtrCpp<IKXCloudConnectExtras> extras = KXRetain(mFacade->extrasInterface());
        return extras ? logged(extras->deleteCategory(category, kCloudAssetSpaceUser, change.refData)) : kKXNoError;
    }
    case kCloudChangeClientChange: {
        _KXCloudConnectClientData client;
        return logged(mFacade->getClientData(change.clientGuid, true, client));
    }
    case kCloudChangeDeleteClient:
        // A message that deletes this very client ends its own enrolment. For another client the
        // objects are removed even if removing the client itself failed, as that error is only
        // logged.
        if (change.guid == config->getClientGuid())
            return logged(mFacade->unenroll());
        logged(mFacade->removeClient(change.guid, false));
        return logged(mFacade->removeClientObjects(change.guid));
    case kCloudChangeUpdateKeys: KXQtLog::log(1, mLog, "Vyn Sync: Logging out from the cloud.\n"); [[fallthrough]];
    case kCloudChangeForceLogout: return logged(service->endSession(controller->clientStorageUsed(), progress));
    case kCloudChangeRemoveAsset: {
        // Only the per-photo files are removed here; extras go through the asset step.
        if (change.changeHint != kCloudAssetEditableProxy && change.changeHint != kCloudAssetOriginal)
            return kKXNoError;
        KXExploreService* catalog = mFacade->catalog();
        KXCloudConnectModel* model = mFacade->model();
        KXExploreBaseItem* raw = nullptr;
        // A facade without a catalog holds no photo whose files went.
        if (catalog)
            KX_TRY(logged(catalog->readCopy(change.guid, kExploreReadNoServer, raw)));
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        // A photo that the catalog doesn't hold has nothing to take away here, and that is no
        // error.
        if (!item)
            return kKXNoError;
        // The original has an availability flag beside its stored record, and both must change
        // together; the editable proxy has only the record.
        if (change.changeHint == kCloudAssetOriginal) {
            mFacade->setOriginalAvailable(change.guid, false);
            return logged(model->deletePreviewData(change.guid, kCloudPreviewOriginal));
        }
        return logged(model->deletePreviewData(change.guid, kCloudPreviewEditable));
    }
    case kCloudChangeRemove: return logged(applyRemove(change));
    case kCloudChangeResetStart:
        // Another client wipes the account: what is queued here would only be wiped with it.
        mFacade->setResetMode(true);
        KXQtLog::log(1, mLog, "Vyn Sync: Another client has started a Sync Reset.\n");
        return logged(controller->reset());
    case kCloudChangeReset: {
        // The local wipe comes first, then the stored position is set to this reset message,
        // whatever the wipe returned. Leaving reset mode ends what kCloudChangeResetStart began.
        const int result = logged(mFacade->resetLocal(true));
        config->setLastMessageID(change.index);
        config->setLastMessageTimestamp(change.crDate);
        mFacade->setResetMode(false);
        return result;
    }
    case kCloudChangeReloadSyncParams: return logged(mFacade->loadSyncParams(progress));
    default: return kKXNoError;
    }
}

int KXCloudConnectSync::applyPreviewReady(const KXCloudConnectChange& change)
{
    // The renditions belong to refData when the message has one, otherwise to the photo itself.
    // For guid P and refData R the cached files of R are dropped and its state goes stale; with an
    // empty refData it is P's.
    const QString id = change.refData.isEmpty() ? change.guid : change.refData;
    KXCloudConnectController* controller = mController;
    KXCloudConnectModel* model = mFacade->model();
    KXImageCache* cache = mFacade->imageCache();
    // Storage is counted in thousands with the remainder dropped: a size of 2,500,900 adds 2500.
    // This happens even when there is no image cache.
    controller->incrementStorageUsed(change.size / 1000, 0);
    int result = kKXNoError;
    // The hint is a set of bits, so one message can announce several renditions and pass through
    // more than one of the branches below.
    const int hints = change.changeHint;
    if (cache) {
        if (hints & (kCloudPreviewPreview | kCloudPreviewOriginalPreview)) {
            // The cached renditions are older than the ones the cloud has now.
            for (const int type : {kCloudPreviewPreview, kCloudPreviewOriginalPreview})
                cache->remove(id, type, "*");
            mFacade->previewStateCache()->setState(id, kPreviewStateStale);
        }
        if (hints & kCloudPreviewPreview) {
            // The new size was added in full above, so the size of the preview it replaces is
            // taken off. An old one of 400,000 and a new one of 500,000 come to +500 - 400 = +100.
            KXCloudConnectPreviewData stored;
            if (mFacade->getPreviewDataForGuid(change.guid, kCloudPreviewPreview, false, stored) == kKXNoError
                && stored.size > 0)
                controller->decrementStorageUsed(stored.size / 1000, 0);
            // This id hides the rendition id above and only receives the number of the queued job,
            // which isn't needed further. Without refData no preview download is queued.
            if (int id = -1; !change.refData.isEmpty())
                controller->downloadAndCachePreview(change.refData, change.guid, kCloudPreviewPreview,
                                                    KXCloudConnectController::kPriorityPreviewDownload, id);
        }
        if (int id = -1; hints & kCloudPreviewOriginalPreview)
            controller->downloadAndCachePreview(change.guid, change.guid, kCloudPreviewOriginalPreview,
                                                KXCloudConnectController::kPriorityPreviewDownload, id);
        // The stored files that the message announces get a record with their size, the original's first; the
        // previews come with the downloads above.
        for (const int kind : {kCloudPreviewOriginal, kCloudPreviewEditable}) {
            if (!(hints & kind))
                continue;
            if (kind == kCloudPreviewOriginal)
                mFacade->setOriginalAvailable(change.guid, true);
            KXCloudConnectPreviewData data;
            data.id = change.refData;
            data.type = kind;
            data.size = change.size;
            data.timestamp = change.timestamp;
            result = logged(model->storePreviewData(change.guid, kind, data));
        }
    }
    const KXExploreKey key = mFacade->keyFromGuid(change.guid, static_cast<ExploreItemType>(change.objectType));
    // Taken only now, so that the cache, model and controller calls above run without it. The key
    // waits in the set for refreshPendingPhotos.
    const std::lock_guard lock(mPendingMutex);
    mPendingPhotos.insert(key);
    return result;
}

// An object that the catalog doesn't hold is dropped through removeCloudObject. One that it does
// hold is deleted only if it is an album or a version.
int KXCloudConnectSync::applyRemove(const KXCloudConnectChange& change)
{
    KXExploreService* catalog = mFacade->catalog();
    const KXExploreKey key = mFacade->keyFromGuid(change.guid, static_cast<ExploreItemType>(change.objectType));
    bool local = false;
    if (catalog)
        logged(catalog->isLocal(change.guid, local));

    if (isPhotoType(change.objectType)) {
        // Measured before removeCloudObject deletes the preview records. For 1200 kilobytes a
        // local photo takes off 1200 in both counts, one that isn't local 1200 and 0.
        qint64 kilobytes = 0;
        if (logged(mController->getPreviewDataSize(change.guid, kilobytes)) == kKXNoError && kilobytes > 0)
            mController->decrementStorageUsed(kilobytes, local ? kilobytes : 0);
    }
    // Without a catalog local is still false and the method leaves here, so the code below can use
    // the catalog pointer unchecked.
    if (!local)
        return removeCloudObject(key);
    // A local photo stays: only the cloud's copy of it went. A local album or version goes with the cloud's.
    if (change.objectType != kCloudObjectAlbum && change.objectType != kCloudObjectVersion)
        return kKXNoError;
    // The message names the object by its guid, while the catalog is read and changed by its own
    // key. If the translation fails, nothing is removed.
    KXExploreKey localKey;
    KX_TRY(logged(mFacade->machineLocalizeKey(key, localKey)));
    KXExploreBaseItem* raw = nullptr;
    KX_TRY(logged(catalog->readCopy(localKey, 0, raw)));
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    if (!item)
        return kKXNoError;
    QString name;
    {
        // Held just long enough to copy the name for the log, and released before the catalog
        // removes the object.
        const KXExploreItemLocker lock(item.get());
        name = item->name();
    }
    KXQtLog::log(1, mLog, "Vyn Sync: Removing local object \"", name, "\"  guid: ", change.guid, ".\n");
    return logged(catalog->remove(localKey, QString(), false));
}

int KXCloudConnectSync::removeCloudObject(const KXExploreKey& key)
{
    const QString guid = QString::fromStdString(key.value());
    // Read before the removal, because the parent is needed afterwards to take a version out of
    // its folder. A failed read is only logged: the removal goes on and the folder part is
    // skipped.
    KXExploreBaseItem* raw = nullptr;
    logged(mFacade->readCopy(key, 0, raw));
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    // If this fails the method stops, and the settings, preview records, cached images and pending
    // entry all stay.
    KX_TRY(logged(mFacade->remove({key}, false, false, KXCloudConnect::kContext, false)));

    const int type = key.itemType();
    int result = kKXNoError;
    if (type == kExploreItemTypePhoto || type == kExploreItemTypeVersion) {
        if (KXNDService* settings = mFacade->settingsService())
            result = logged(settings->deletePhoto(guid, KXCloudConnect::kContext));
        if (KXCloudConnectModel* model = mFacade->model())
            result = logged(model->deleteAllPreviewData(guid));
        if (KXImageCache* cache = mFacade->imageCache())
            cache->remove(guid);
    }
    // A version leaves the children of its folder when the catalog holds that folder.
    KXExploreService* catalog = mFacade->catalog();
    if (item && item->type() == kExploreItemTypeVersion && catalog) {
        KXExploreKey parent;
        {
            const KXExploreItemLocker lock(item.get());
            parent = item->parent();
        }
        // The folder is touched only if the parent key is valid and the catalog holds it. A failed
        // lookup counts as not held.
        bool held = false;
        if (parent.isValid() && logged(catalog->isLocal(parent, held)) == kKXNoError && held) {
            KXExploreFolder* rawFolder = nullptr;
            KX_TRY(logged(catalog->readFolderCopy(parent, rawFolder)));
            const auto folder = KXSharedPtrCpp<KXExploreFolder>::adopt(rawFolder);
            if (folder) {
                {
                    // Covers the change to the child list and ends before the update, which then
                    // writes a folder that is no longer locked here.
                    const KXExploreItemLocker lock(folder.get());
                    folder->removeChild(key, guid);
                }
                KX_TRY(logged(catalog->update(folder.get(), 0, KXCloudConnect::kContext)));
            }
        }
    }
    // A photo whose preview had just become ready may still be waiting; dropping it keeps
    // refreshPendingPhotos from asking the server for a removed object. The erase finds it because
    // applyRemove builds the key from guid and object type as applyPreviewReady does.
    const std::lock_guard lock(mPendingMutex);
    mPendingPhotos.erase(key);
    return result;
}

// Sorts the messages into changed and removed assets, reads the changed ones in one call, then
// removes the others one by one. An asset that was both changed and removed in the batch is
// therefore read first and removed after.
int KXCloudConnectSync::applyAssets(const std::vector<KXCloudConnectChange>& changes, KXHttp* http,
                                    __KXProgress* progress)
{
    KXCloudConnectController* controller = mController;
    QStringList changed;
    std::vector<KXCloudConnectChange> removed;
    for (const KXCloudConnectChange& change : changes) {
        // Storage is counted once per guid: two updates of the same asset at 5,000,000 add 5000,
        // not 10,000. The size is that of the first message.
        if (change.type == kCloudChangeUpdate && !changed.contains(change.guid)) {
            changed << change.guid;
            controller->incrementStorageUsed(change.size / 1000, 0);
        } else if (change.type == kCloudChangeRemoveAsset
                   && std::none_of(removed.begin(), removed.end(),
                                   [&](const KXCloudConnectChange& seen) { return seen.guid == change.guid; })) {
            removed.push_back(change);
            controller->decrementStorageUsed(change.size / 1000, 0);
        }
    }
    int result = kKXNoError;
    if (!changed.isEmpty())
        result = logged(mFacade->syncAssets(changed, false, mFacade->autoDownloadExtras(), http, progress));
    for (const KXCloudConnectChange& change : removed) {
        const int assetType = change.changeHint;
        if (assetType == kCloudAssetUnknown) {
            KXQtLog::log(1, mLog, "Vyn Sync: Malformed asset type for ", change.guid, ".\n");
            continue;
        }
        KXCloudConnectAsset* raw = nullptr;
        // The record is read before it is deleted, since its name and kind are needed afterwards
        // to tell the host. Without a record there is nothing to delete.
        result = logged(mFacade->getAssetDataCopy(change.guid, assetType, false, raw));
        const auto asset = KXSharedPtrCpp<KXCloudConnectAsset>::adopt(raw);
        if (!asset)
            continue;
        result = logged(mFacade->deleteAssetData(change.guid, assetType, false, progress));
        const KXSharedPtrCpp<IKXCloudConnectExtras> extras = KXRetain(mFacade->extrasInterface());
        // By now the asset's data has been deleted from the model's side; this check only decides
        // whether the host is asked to delete by that name. A name that isn't plain is refused
        // with an error, and the loop goes on.
        if (asset->isExtra() && extras && !KXCloudConnectUtils::isPlainName(asset->name)) {
            result = KX_LOGGED(kKXErrBadParam);
        } else if (asset->isExtra() && extras) {
            KXQtLog::log(1, mLog, "Vyn Sync: Deleting extra ", asset->name, ".\n");
            result = logged(extras->deleteExtra(asset.get()));
        }
    }
    return result;
}

// Several messages about one preset lead to a single read of it. The result isn't logged here
// because applyBatch logs it.
int KXCloudConnectSync::applyPresets(const std::vector<KXCloudConnectChange>& changes, KXHttp* http,
                                     __KXProgress* progress)
{
    std::vector<std::string> uuids;
    for (const KXCloudConnectChange& change : changes)
        addOnce(uuids, change.guid.toStdString());
    return uuids.empty() ? kKXNoError : mFacade->applyPresets(uuids, http, progress);
}

// Changes are read before deletions are carried out, so a category that was changed and deleted in
// one batch ends up deleted. Without a settings service there is nowhere to keep categories, and
// the call succeeds.
int KXCloudConnectSync::applyPresetCategories(const std::vector<KXCloudConnectChange>& changes, KXHttp* http,
                                              __KXProgress* progress)
{
    KXNDService* settings = mFacade->settingsService();
    if (!settings)
        return kKXNoError;
    std::vector<std::string> changed;
    std::vector<std::string> deleted;
    for (const KXCloudConnectChange& change : changes) {
        if (change.type == kCloudChangePresetCategoryChanged)
            addOnce(changed, change.guid.toStdString());
        else if (change.type == kCloudChangePresetCategoryDeleted)
            addOnce(deleted, change.guid.toStdString());
    }
    int result = kKXNoError;
    if (!changed.empty())
        result = logged(mFacade->syncPresetCategories(changed, http, progress));
    for (const std::string& uuid : deleted) {
        KXSharedPtrCpp<KXNDPresetCategory> category;
        // A category that can't be found needs no deletion; the loop passes on to the next one.
        if (logged(settings->getCategoryByUUIDCopy(uuid, category)) != kKXNoError || !category)
            continue;
        result = logged(settings->deleteCategory(category.get(), KXCloudConnect::kContext));
    }
    return result;
}

// Gives out a copy made under the lock, so the caller can go through it while messages add to or
// remove from the set.
std::set<KXExploreKey> KXCloudConnectSync::pendingPhotos() const
{
    const std::lock_guard lock(mPendingMutex);
    return mPendingPhotos;
}

// Works on a snapshot, so the mutex isn't held during the server read. If the read fails, the
// method returns before the erase and every photo stays pending for the next call.
int KXCloudConnectSync::refreshPendingPhotos(KXHttp* http)
{
    const std::set<KXExploreKey> pending = pendingPhotos();
    if (pending.empty())
        return kKXNoError;
    const std::vector<KXExploreKey> keys(pending.begin(), pending.end());
    std::vector<KXExploreServiceChange> unsent;
    KX_TRY(logged(mFacade->syncPhotos(keys, unsent, http, mProgress.get())));
    const std::lock_guard lock(mPendingMutex);
    // Erases the keys that were read rather than clearing the set. If A and B were read and C
    // arrived meanwhile, C remains pending.
    for (const KXExploreKey& key : keys)
        mPendingPhotos.erase(key);
    return kKXNoError;
}
