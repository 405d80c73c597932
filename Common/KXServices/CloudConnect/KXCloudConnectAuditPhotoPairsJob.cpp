/*
 * Brings the JPEG halves of synced RAW photos in line with the pair setting. The run first checks
 * that the catalog is up, then walks a search result of synced photos and keeps the local RAW
 * files. For each one, the pair lookup returns the JPEG and the number of synced containers
 * holding both halves. That number is added to or taken from the JPEG's reference count, and the
 * changed item is saved before uploads or deletes are queued with the controller.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectAuditPhotoPairsJob.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Platform/Core/KXErrors.h"

#include <QElapsedTimer>

namespace {

constexpr int kReadHeld = kExploreReadNoServer;

// Passes the code through unchanged so that calls can be wrapped in place. Success and
// cancellation are left out of the log because neither is an error.
int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

} // namespace

KXCloudConnectAuditPhotoPairsJob::KXCloudConnectAuditPhotoPairsJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kAuditPhotoPairsJob, controller)
{
    mAggregatable = false;
    mCancellable = false;
    mRetryable = true;
    mMaxRetries = 1;
    // Nothing needs to be restored for this job, which is why its JSON record is an empty object.
    mPersistent = false;
}

// The pair can be set even when an error is returned, because reading the containers comes after
// the JPEG is found. Callers must therefore take over the reference whatever the code says.
int KXCloudConnectAuditPhotoPairsJob::findPairedJpeg(KXExploreService& catalog, const KXExplorePhoto* raw,
                                                     KXExploreBaseItem*& pair, int& count)
{
    pair = nullptr;
    count = 0;
    KXQtPath path;
    KXExploreKey parent;
    QStringList albums;
    KXExploreKey self;
    QDateTime captured;
    {
        // The fields are copied in one short locked scope, so the lock is no longer held during
        // the catalog calls below.
        const KXExploreItemLocker lock(raw);
        path = raw->path();
        parent = raw->parent();
        albums = raw->albumGuidMembership();
        self = raw->id();
    }
    // The metadata copy has a lock of its own. Without metadata the capture date stays null and is
    // passed on like that to the album check.
    if (const auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(raw->metadataCopy())) {
        const KXExploreMetadataLocker lock(metadata.get());
        captured = metadata->captureDate();
    }
    const QString baseName = path.baseName();
    // For a RAW file "IMG_1.CR2" this asks for "IMG_1.jpg" in the same folder; no other extension
    // is tried.
    const KXQtPath jpeg = path.pathOnly().appended(QString("%1.jpg").arg(baseName));
    KXExploreKey jpegKey;
    if (const int error = catalog.keyFromPath(jpeg, jpegKey); error != kKXNoError)
        return logged(error);
    // An invalid key without an error means that there is no JPEG to pair, which is a normal
    // outcome: the pair stays null and the code is success.
    if (!jpegKey.isValid())
        return kKXNoError;
    KXExploreBaseItem* found = nullptr;
    KX_TRY(catalog.readCopy(jpegKey, kReadHeld, found));
    if (!found)
        return kKXNoError;
    // The JPEG is the pair from here on: a container that can't be read ends the count, not the pair.
    pair = found;
    KXExploreBaseItem* folderRaw = nullptr;
    KX_TRY(catalog.readCopy(parent, kReadHeld, folderRaw));
    const auto folder = KXSharedPtrCpp<KXExploreBaseItem>::adopt(folderRaw);
    // The parent folder adds at most one to the count. A RAW in a synced folder and in two synced
    // albums that hold the JPEG gives 3.
    if (folder && folder->getCloudConnect() == kKXCloudConnectStateSynced)
        ++count;
    int result = kKXNoError;
    for (const QString& guid : albums) {
        KXExploreAlbum* albumRaw = nullptr;
        KX_TRY(catalog.readAlbumCopy(guid, kReadHeld, albumRaw));
        result = kKXNoError;
        const auto album = KXSharedPtrCpp<KXExploreAlbum>::adopt(albumRaw);
        if (!album || album->getCloudConnect() != kKXCloudConnectStateSynced)
            continue;
        // The album counts when it holds the JPEG of this RAW: same base name, same capture date as the RAW's. An
        // album has no capture date of its own to compare with.
        bool holds = false;
        result = logged(KXCloudConnectUtils::filterPhotoPair(album.get(), self, captured, {baseName}, false, holds));
        if (holds)
            ++count;
    }
    return result;
}

int KXCloudConnectAuditPhotoPairsJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    const bool syncPairs = facade.config()->getSyncPairs();
    KXExploreService* catalog = facade.catalog();
    QElapsedTimer timer;
    int count = 0;
    int raws = 0;
    // A catalog that is not running is not walked; the closing line is written all the same.
    const int result = catalog && KXExploreService::sRunning && !KXExploreService::sAboutToShutdown
                         ? walk(*catalog, syncPairs, timer, count, raws)
                         : kKXErrNotReady;
    // The timer is started only in the walk, so it is still invalid when the catalog was not ready
    // and the line then shows 0. Whole seconds are cut, not rounded: 2999 ms shows as 2.
    KXQtLog::log(1, mLogParams, "Vyn Sync: Finished auditing ", count, " photos, ", raws,
                 " raw files. Time: ", timer.isValid() ? timer.elapsed() / 1000 : 0, " seconds.\n");
    return result;
}

// The totals go out through references so that the closing log line has them however the walk
// ends. An error on one photo is logged and the walk moves on to the next; cancellation is checked
// before each photo.
int KXCloudConnectAuditPhotoPairsJob::walk(KXExploreService& service, bool syncPairs, QElapsedTimer& timer, int& count,
                                           int& raws)
{
    KXCloudConnect& facade = *mFacade;
    KXExploreService* catalog = &service;
    timer.start();
    KXExploreSearchParams params;
    params.setCloudConnectState(kKXCloudConnectStateSynced, kSearchOpIs);
    params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    auto node = KXMakeShared<KXExploreSearchNode>(params);
    KXExploreResultView* viewRaw = nullptr;
    int result = logged(catalog->searchAdvancedSync(node.get(), KXExploreSortParams(), viewRaw, nullptr));
    const auto view = KXSharedPtrCpp<KXExploreResultView>::adopt(viewRaw);
    // A search without a view gives a count of 0, so the loop is skipped and the search's own code
    // is returned.
    count = view ? view->count() : 0;
    for (int index = 0; index < count && !cancelled(); ++index) {
        KXExploreKey key;
        view->keyAt(index, key);
        bool local = false;
        result = logged(catalog->isLocal(key, local));
        if (!local)
            continue;
        KXExploreBaseItem* itemRaw = nullptr;
        logged(view->itemAtCopy(index, itemRaw));
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(itemRaw);
        const auto* photo = dynamic_cast<const KXExplorePhoto*>(item.get());
        // The cast gives null for a missing item as well, so the type is read only from an item
        // that exists.
        if (!photo || item->type() != kExploreItemTypePhoto || photo->getPhotoType() != KXExplorePhoto::kPhotoTypeRaw)
            continue;
        ++raws;
        KXExploreBaseItem* pairRaw = nullptr;
        int containers = 0;
        result = logged(findPairedJpeg(*catalog, photo, pairRaw, containers));
        const auto pair = KXSharedPtrCpp<KXExploreBaseItem>::adopt(pairRaw);
        if (!pair)
            continue;
        const int refs = pair->cloudConnectRefCount();
        const QString guid = pair->guid();
        // A pair that already agrees with the setting matches neither branch and is left
        // untouched.
        if (!syncPairs && pair->getCloudConnect() == kKXCloudConnectStateSynced) {
            // Takes back the references that the shared containers stand for. With 3 references
            // and 2 containers, 1 is left and the JPEG stays synced; with 2 and 2, none is left
            // and it is released.
            const int left = refs - containers;
            pair->setCloudConnectRefCount(left);
            if (left < 1)
                pair->setCloudConnect(kKXCloudConnectStateNone);
            result = logged(catalog->update(pair.get(), 0, KXCloudConnect::kContext));
            if (left < 1) {
                // The store jobs of this JPEG go before the delete is queued, so that they don't
                // upload again what the delete removes.
                for (const KXCloudConnectJobType kind : {kStorePreview, kStoreEditableProxy, kStoreOriginal})
                    controller()->deleteJobs(guid, kind);
                result
                    = logged(controller()->queueDeleteObjects({guid}, KXCloudConnectController::kPriorityHigh, true));
                for (const int kind : {kPreview, kOriginalPreview, kEditablePreview, kOriginal})
                    result = logged(controller()->deletePreview(guid, kind, false));
            }
        } else if (syncPairs && pair->getCloudConnect() != kKXCloudConnectStateSynced) {
            // The count from before the addition decides the rest: going from 0 to 2 marks the
            // JPEG as synced by this client and queues its upload, while going from 1 to 3 only
            // saves the new count.
            pair->setCloudConnectRefCount(refs + containers);
            if (refs < 1) {
                pair->setCloudConnect(kKXCloudConnectStateSynced);
                pair->setCloudConnectClientGuid(facade.clientGUID());
            }
            result = logged(catalog->update(pair.get(), 0, KXCloudConnect::kContext));
            std::vector<int> uploads;
            if (refs < 1)
                result = logged(controller()->queuePhotoUploadByGuid(guid, kExploreItemTypePhoto, true, uploads));
        }
    }
    return result;
}
