/*
 * Implements the sync's upkeep work as controller jobs: checking publish counts and missing
 * uploads, matching the cloud's inventory with the catalog, estimating storage, removing a client,
 * restoring from a backup and deleting presets. Each job's execute() works through the facade, its
 * cloud service and the local catalog, and mostly queues follow-up jobs on the controller instead
 * of uploading by itself. The audit, the reconcile and the estimate share searchSynced() to find
 * the synced items. An int code is passed up throughout, and progress() and cancelled() let long
 * steps end early. Jobs that must survive a restart write their payload in toJson() and read it
 * back in fromJson().
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectMaintenanceJobs.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreReadFlags.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>

#include <limits>

namespace {

/// A preview that failed to render this often is not queued again.
constexpr int kMaxRenderAttempts = 3;

// Hands the code back, so that a call can be wrapped where it stands. Success and a cancel pass
// without a log entry, as a cancel is an ordinary way for these jobs to end.
int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

/// The synced photos, versions and videos of this catalog, not those of other clients. A cancel of `progress`, which
/// may be null, ends the search.
/// The synced photos, versions and videos of the catalog (only those of this catalog when `ownOnly`), found by the
/// catalog's store unless `searchType` says its object cache.
KXSharedPtrCpp<KXExploreResultView> searchSynced(KXExploreService& catalog, bool ownOnly,
                                                 KXExploreSearchNode::SearchType searchType, __KXProgress* progress,
                                                 int& result)
{
    // The filters narrow one search together: the state must be synced and the type one of the
    // three. Without `ownOnly` the origin filter is left out, which lets items of other clients
    // through as well.
    KXExploreSearchParams params;
    if (ownOnly)
        params.setCloudConnectObject(false, kSearchOpIs);
    params.setCloudConnectState(kKXCloudConnectStateSynced, kSearchOpIs);
    params.setTypes({kExploreItemTypePhoto, kExploreItemTypeVersion, kExploreItemTypeVideo}, kSearchOpIs);
    auto node = KXMakeShared<KXExploreSearchNode>(params);
    node->setSearchType(searchType);
    KXExploreResultView* raw = nullptr;
    result = catalog.searchAdvancedSync(node.get(), KXExploreSortParams(), raw, progress);
    logged(result);
    // The search hands over a reference through `raw`, and adopting it here makes the caller's
    // smart pointer its owner. `raw` starts as null, so a search that yields no view gives an
    // empty pointer, which callers must test before use.
    return KXSharedPtrCpp<KXExploreResultView>::adopt(raw);
}

// Doubles each percent sign for the log, so "50%.jpg" becomes "50%%.jpg". The result is no longer
// a usable path; the audit keeps the plain path separately for its file check. The item's path is
// read here, so the caller holds the item's lock.
QString logPath(const KXExploreBaseItem* item)
{
    return item->path().toString().replace("%", "%%");
}

} // namespace

// The audit.

KXCloudConnectAuditJob::KXCloudConnectAuditJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kAudit, controller)
{
    mCancellable = true;
    mRetryable = false;
    // An audit left from the last run is not run again: the run loop queues a new one when it is due.
    mPersistent = false;
}

// Folders, albums and presets are brought up to date first, because the recount reads the sync
// state of the local containers. Their failures are logged and don't stop the audit. The preview
// check runs only when the count check ends without an error.
int KXCloudConnectAuditJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    QElapsedTimer timer;
    timer.start();
    KXExploreService* catalog = facade.catalog();
    int result = kKXNoError;
    if (!catalog || !KXExploreService::sRunning || KXExploreService::sAboutToShutdown) {
        result = kKXErrNotReady;
    } else if (!facade.isLoggedIn()) {
        result = kKXErrUnauthorized;
    } else {
        // The whole account's records, as the full download reads them: the folders of this catalog keep what they
        // hold here, which their records on the server may not have caught up with.
        logged(facade.syncFolders(false, progress()));
        logged(facade.syncAlbums(false, progress()));
        if (facade.syncPresets())
            logged(facade.syncPresets(false, 0, progress()));
        result = auditRefCounts(facade, *catalog);
        if (result == kKXNoError)
            result = logged(auditPreviews(facade, *catalog));
        else
            logged(result);
    }
    KXQtLog::log(1, mLogParams, "Vyn Sync: Audit took ", timer.elapsed(), " ms.\n");
    return result;
}

int KXCloudConnectAuditJob::auditRefCounts(KXCloudConnect& facade, KXExploreService& catalog)
{
    QElapsedTimer timer;
    timer.start();
    // The search gets no progress object, so a cancel doesn't interrupt it; the loop below asks
    // for a cancel and for the reset mode before each item instead.
    int searched = kKXNoError;
    const auto view = searchSynced(catalog, true, KXExploreSearchNode::kSearchTypeDatabase, nullptr, searched);
    const int count = view ? view->count() : 0;
    KXQtLog::log(1, mLogParams, "Vyn Sync: Audit checking ", count, " images.\n");
    int result = kKXNoError;
    for (int index = 0; index < count && !cancelled() && !facade.resetMode(); ++index) {
        KXExploreBaseItem* raw = nullptr;
        logged(view->itemAtCopy(index, raw));
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        if (item)
            result = logged(recount(catalog, item.get()));
    }
    KXQtLog::log(1, mLogParams, "Vyn Sync: Audit ref counts took ", timer.elapsed(), " ms.\n");
    // A failed search decides the result, whatever the loop did with a view that came back all the
    // same.
    return searched != kKXNoError ? searched : result;
}

// Counts the synced roots that hold the item: the albums it is a member of, plus the folders on
// the chain above its parent. With two synced root albums, a parent that is no root and a synced
// root above that, the count is 2 + 0 + 1 = 3. A stored count of 2 would then be corrected to 3
// and the item written; a stored 3 leaves the item untouched.
int KXCloudConnectAuditJob::recount(KXExploreService& catalog, KXExploreBaseItem* item)
{
    // A publish or unpublish walk marks its containers before it counts their photos: a count taken in between would
    // hold the container once, and the walk would add it again. Its photos are left to the next audit.
    if (controller()->publishInProgressCount() > 0)
        return kKXNoError;
    QString guid;
    int current = 0;
    KXExploreKey parent;
    std::vector<KXExploreKey> albums;
    {
        // Everything needed from the item is copied under its lock, which is let go before any
        // container is read. This method therefore never holds the item's lock and a container's
        // lock together, and can't deadlock with a thread that takes them in the other order.
        const KXExploreItemLocker lock(item);
        guid = item->guid();
        current = item->cloudConnectRefCount();
        parent = item->parent();
        if (const int error = item->albumMembership(albums); error != kKXNoError)
            return logged(error);
    }
    int count = 0;
    int result = kKXNoError;
    for (const KXExploreKey& key : albums) {
        KXExploreBaseItem* raw = nullptr;
        result = logged(catalog.readCopy(key, kExploreReadNoServer, raw));
        const auto album = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        // An album that can't be read adds nothing and the next one is tried. The folder walk
        // below has to end at an unreadable container instead, since only the container knows its
        // own parent.
        if (!album)
            continue;
        const KXExploreItemLocker lock(album.get());
        if (album->getCloudConnectRoot() && album->getCloudConnect() == kKXCloudConnectStateSynced)
            ++count;
    }
    // A folder chain that loops back on itself ends at the first folder seen again.
    std::set<QString> seen;
    // The key moves up one level per round, read under the container's lock, until a folder has no
    // valid parent. For a loop A, B, A the third read finds A's GUID in `seen` and stops before A
    // is counted twice.
    for (KXExploreKey key = parent; key.isValid();) {
        KXExploreBaseItem* raw = nullptr;
        result = logged(catalog.readCopy(key, kExploreReadNoServer, raw));
        const auto container = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        if (!container || !seen.insert(container->guid()).second)
            break;
        const KXExploreItemLocker lock(container.get());
        if (container->getCloudConnectRoot() && container->getCloudConnect() == kKXCloudConnectStateSynced)
            ++count;
        key = container->parent();
    }
    // Asked a second time because a publish walk may have started while the containers were being
    // read, and the count would then mix the states before and after its marks. An unchanged count
    // is not written.
    if (count == current || controller()->publishInProgressCount() > 0)
        return result;
    item->setCloudConnectRefCount(count);
    // No synced root holds the item any more, so it stops being synced itself. With the state at
    // none it also no longer meets the state filter of searchSynced().
    if (count == 0)
        item->setCloudConnect(kKXCloudConnectStateNone);
    KXQtLog::log(1, mLogParams, "Vyn Sync: Updating ref count to ", count, " for ", guid, ".\n");
    return logged(catalog.update(item, 0, "KXCloudConnectAuditJob"));
}

// Asks, for each synced item of this catalog, whether data is recorded for its four file kinds,
// and queues an upload for each missing one that the item's type, policy and source file allow. It
// only queues; the uploads run later as jobs of their own.
int KXCloudConnectAuditJob::auditPreviews(KXCloudConnect& facade, KXExploreService& catalog)
{
    const KXSharedPtrCpp<KXNDService> settings = KXNDService::sharedInstanceAddRef();
    int searched = kKXNoError;
    const auto view = searchSynced(catalog, true, KXExploreSearchNode::kSearchTypeDatabase, nullptr, searched);
    if (searched != kKXNoError)
        return searched;
    const int count = view ? view->count() : 0;
    const auto& log = mLogParams;
    KXQtLog::log(1, log, "Vyn Sync: Audit checking ", count, " images.\n");
    int total = 0;
    int result = kKXNoError;
    for (int index = 0; index < count; ++index) {
        // Tested before the queue is paused for the item, so leaving the loop here can't leave the
        // queue paused. A lost network ends the audit of previews, as the lookups that follow
        // would be of no use.
        if (cancelled() || !controller()->networkUp() || facade.resetMode())
            break;
        KXExploreBaseItem* raw = nullptr;
        logged(view->itemAtCopy(index, raw));
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        if (!item)
            continue;
        QString guid;
        QString path;
        QString filePath;
        {
            const KXExploreItemLocker lock(item.get());
            guid = item->guid();
            path = logPath(item.get());
            filePath = item->path().toString();
        }
        if (item->isCloudConnectObject()) {
            KXQtLog::log(1, log, "Vyn Sync: Audit skipping non-local ", path, ".\n");
            continue;
        }
        KXQtLog::log(1, log, "Vyn Sync: Audit checking ", path, ".\n");
        // Holds back the jobs queued for this item until they have been grouped. Everything from
        // here to unpauseQueue() must reach that call: a `return` added in between, or a
        // `continue` of the outer loop, would leave the queue paused.
        controller()->pauseQueue();
        // One ID for each kind, -1 while none is queued.
        std::map<int, int> ids {{kPreview, -1}, {kOriginalPreview, -1}, {kEditablePreview, -1}, {kOriginal, -1}};
        KXCloudConnectPolicy policy = kKXCloudConnectPolicyNone;
        logged(facade.getPolicy(guid, policy));
        // An item without a policy is treated as proxy only: a missing editable preview may be
        // uploaded, but the original file is not.
        if (policy == kKXCloudConnectPolicyNone) {
            policy = kKXCloudConnectPolicyProxy;
            KXQtLog::log(1, log, "Vyn Sync: No policy found for ", path, ".\n");
        }
        const bool video = item->type() == kExploreItemTypeVideo;
        const bool exists = QFile::exists(filePath);
        // With the limit at 3, items with 0, 1 or 2 render attempts still qualify. This keeps a
        // file that fails every time from being queued again by each audit.
        const bool renders = item->renderAttempts() < kMaxRenderAttempts;
        constexpr int priority = KXCloudConnectController::kPriorityDefault;
        int queued = 0;
        // `what` names the missing file in the log's line, which is joined only when the log takes it.
        const auto queuedJob = [&](int, int code, const char* what) {
            // The queueing call is an argument, so it has already run and filled its slot in `ids`
            // by now. A job that could not be queued counts neither for the item's group nor for
            // the total.
            if (logged(code) != kKXNoError)
                return;
            ++queued;
            ++total;
            KXQtLog::log(1, log, "Missing ", what, " for ", path, " ", guid, ".\n");
        };
        // Each kind has its own conditions. A video is never given a rendered or editable preview,
        // so under the proxy policy only its original preview can be queued, and under proxy and
        // original also its original. A photo may need all four.
        for (const int kind : {kPreview, kOriginalPreview, kEditablePreview, kOriginal}) {
            KXCloudConnectPreviewData data;
            result = logged(facade.getPreviewDataForGuid(guid, kind, false, data));
            // A record with an ID means that this kind is already known to the sync, and nothing
            // is queued for it.
            if (!data.id.isEmpty())
                continue;
            KXQtLog::log(1, log, "Vyn Sync: Audit preview for ", path, " type=", kind, " is \n");
            if (kind == kPreview && !video) {
                QList<std::string> types;
                logged(settings->getSettingTypesForPhoto(guid, types));
                // A rendered preview is wanted only when the settings service lists setting types
                // for the photo. Without them this kind stays missing and no job is queued.
                if (!types.isEmpty() && exists && renders)
                    queuedJob(kind, controller()->queueStorePreview(guid, false, priority, {}, ids[kind]),
                              "nde preview");
            } else if (kind == kOriginalPreview && exists && renders) {
                queuedJob(kind, controller()->queueStoreOriginalPreview(guid, priority, {}, ids[kind]),
                          "original preview");
            } else if (kind == kEditablePreview && !video) {
                if (policy == kKXCloudConnectPolicyProxy || policy == kKXCloudConnectPolicyProxyAndOriginal) {
                    if (exists && renders)
                        queuedJob(kind, controller()->queueStoreEditableProxy(guid, priority, {}, ids[kind]),
                                  "editable preview");
                } else {
                    KXQtLog::log(1, log, "Vyn Sync: Audit policy for ", path, " excludes editable proxies.\n");
                }
            } else if (kind == kOriginal && exists && renders
                       && (policy == kKXCloudConnectPolicyProxyAndOriginal
                           || policy == kKXCloudConnectPolicyOriginal)) {
                queuedJob(kind, controller()->queueStoreOriginal(guid, priority, {}, ids[kind]), "original");
            }
        }
        // A group ties together the jobs of one item, so a single job needs none. Grouping comes
        // before the queue runs again, so that no job of the set starts on its own.
        if (queued > 1) {
            std::set<int> group;
            for (const auto& [kind, id] : ids)
                group.insert(id);
            controller()->groupJobs(group);
        }
        controller()->unpauseQueue();
    }
    KXQtLog::log(1, log, "Vyn Sync: Audit will upload ", total, " images.\n");
    return result;
}

// The reconcile.

KXCloudConnectReconcileJob::KXCloudConnectReconcileJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kReconcile, controller)
{
    mCancellable = true;
    mWaitMs = 0;
    mRetryable = false;
}

// Albums are matched before photos. A failure with the albums is logged but doesn't keep the
// photos from being matched, and the job's result is that of the photos alone. Both halves make
// their inventory requests through the same `http` object.
int KXCloudConnectReconcileJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    KXHttp http;
    QElapsedTimer timer;
    timer.start();
    logged(reconcileAlbums(facade, http));
    KXQtLog::log(1, mLogParams, "Vyn Sync: Reconcile albums took ", timer.elapsed(), " ms.\n");
    timer.restart();
    const int result = logged(reconcilePhotos(facade, http));
    KXQtLog::log(1, mLogParams, "Vyn Sync: Reconcile photos took ", timer.elapsed(), " ms.\n");
    return result;
}

// Matches in both directions: albums listed by the server but absent here are fetched and added,
// then albums held here but not listed are removed.
int KXCloudConnectReconcileJob::reconcileAlbums(KXCloudConnect& facade, KXHttp& http)
{
    const auto& log = mLogParams;
    std::vector<KXExploreKey> keys;
    // The return on failure is essential. Going on with an empty list after a failed request would
    // look like an account without albums, and the removal pass below would delete every album it
    // is given.
    if (const int error = facade.cloudService()->getAlbumsInventory(&http, progress(), keys); error != kKXNoError)
        return logged(error);
    if (cancelled())
        return kKXNoError;
    std::vector<KXExploreKey> missing;
    for (const KXExploreKey& key : keys) {
        KXExploreKey local;
        logged(facade.machineLocalizeKey(key, local));
        // A listed album is fetched only if its key has cloud origin after being localized and the
        // facade doesn't hold it yet. A key that localizes to another origin is never reported as
        // missing.
        if (local.origin() == KXExploreKey::kOriginCloudConnect && !facade.keyExists(key)) {
            missing.push_back(key);
            KXQtLog::log(1, log, "Vyn Sync: Missing album ", key.show(), ".\n");
        }
    }
    int result = kKXNoError;
    if (!missing.empty()) {
        std::vector<KXExploreAlbum*> albums;
        if (const int error = facade.cloudService()->getAlbums(missing, progress(), albums); error != kKXNoError)
            return logged(error);
        for (KXExploreAlbum* album : albums) {
            const auto held = KXSharedPtrCpp<KXExploreAlbum>::adopt(album);
            result = logged(facade.reconcileAlbum(album));
        }
        KXQtLog::log(1, log, "Vyn Sync: Reconcile added ", missing.size(), " albums.\n");
    }
    // An account without albums lists none, and every album of the list goes.
    std::vector<KXExploreAlbum*> albums;
    result = logged(facade.getAllAlbums(albums));
    for (KXExploreAlbum* album : albums) {
        // The list carries one reference for each album, so adopting comes first in the round and
        // the `continue` below releases the album too. A `return` inside this loop would leak the
        // albums not yet reached.
        const auto held = KXSharedPtrCpp<KXExploreAlbum>::adopt(album);
        const bool listed
            = std::any_of(keys.begin(), keys.end(), [&](const KXExploreKey& key) { return key.compare(album->id()); });
        if (listed)
            continue;
        KXQtLog::log(1, log, "Vyn Sync: Album from the cloud needs removal: ", album->name(), album->guid(), ".\n");
        result = logged(facade.remove({album->id()}, false, false, KXCloudConnect::kContext, true));
    }
    return result;
}

// Matches in both directions, but never deletes. If the cloud lists A and B, and this catalog's
// own synced photos are B and C, then A is fetched when it has cloud origin and isn't known here,
// and C is queued for upload.
int KXCloudConnectReconcileJob::reconcilePhotos(KXCloudConnect& facade, KXHttp& http)
{
    const auto& log = mLogParams;
    std::vector<KXExploreKey> keys;
    // A failed inventory must end the job here: `known` would stay empty, and every synced photo
    // of this catalog would be taken for missing in the cloud and queued for upload.
    if (const int error = facade.cloudService()->getPhotosInventory(false, &http, progress(), keys);
        error != kKXNoError)
        return logged(error);
    if (cancelled())
        return kKXNoError;
    KXExploreKeySet known;
    std::vector<KXExploreKey> missing;
    for (const KXExploreKey& key : keys) {
        KXExploreKey local;
        logged(facade.machineLocalizeKey(key, local));
        if (!local.isValid())
            continue;
        // Every valid key goes in, whether or not the photo is missing here, because the upload
        // pass below tests local item IDs against this set. It holds the localized form, since
        // that is what the items of the catalog carry.
        known.insert(local);
        // A photo that this catalog removed is not missing here: its deletion from the cloud is under way.
        if (local.origin() == KXExploreKey::kOriginCloudConnect && !facade.keyExists(key)
            && !controller()->isRemovalPending(QString::fromStdString(key.value()))) {
            missing.push_back(key);
            KXQtLog::log(1, log, "Vyn Sync: Reconcile found missing photo ", key.show(), "\n");
        }
    }
    KXQtLog::log(1, log, "Vyn Sync: Reconcile detected ", missing.size(), " missing photos that exist in the cloud.\n");
    int result = kKXNoError;
    if (!missing.empty()) {
        std::vector<KXExploreServiceChange> unsent;
        if (const int error = facade.syncPhotos(missing, unsent, &http, progress()); error != kKXNoError)
            return logged(error);
        KXQtLog::log(1, log, "Vyn Sync: Reconcile added ", missing.size(), " photo.\n");
    }
    KXExploreService* catalog = facade.catalog();
    if (!catalog)
        return result;
    // The search runs after the missing photos have been added and covers only this catalog's own
    // items, so photos just fetched from other clients aren't candidates for upload. Without a
    // view the loop doesn't run and nothing is queued.
    const auto view = searchSynced(*catalog, true, KXExploreSearchNode::kSearchTypeDatabase, progress(), result);
    QStringList uploads;
    for (int index = 0; view && index < view->count(); ++index) {
        KXExploreBaseItem* raw = nullptr;
        result = logged(view->itemAtCopy(index, raw));
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        if (item && !known.contains(item->id())) {
            uploads << item->guid();
            KXQtLog::log(1, log, "Vyn Sync: Cloud missing photo ", item->guid(), ".\n");
        }
    }
    KXQtLog::log(1, log, "Vyn Sync: Reconcile detected ", uploads.size(),
                 " missing photos that exist locally but not in the cloud.\n");
    if (!uploads.isEmpty()) {
        std::vector<int> ids;
        result = logged(controller()->queueStoreObjects(std::vector<QString>(uploads.begin(), uploads.end()), {}, false,
                                                        true, KXCloudConnectController::kPriorityObjects, ids));
    }
    return result;
}

// The storage estimate.

KXCloudConnectEstimateStorageJob::KXCloudConnectEstimateStorageJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kEstimateStorage, controller)
{
    mRetryable = false;
    mAggregatable = false;
}

// Resets both sums, then adds the recorded preview size of each item in the view; `localTotal`
// takes only those that the catalog reports as local. A null view gives 0 for both. A cancel ends
// the loop with partial sums, so callers must check for it before relying on them.
int KXCloudConnectEstimateStorageJob::sumPreviewSizes(KXExploreService& catalog, KXExploreResultView* view,
                                                      qint64& total, qint64& localTotal)
{
    total = 0;
    localTotal = 0;
    int result = kKXNoError;
    for (int index = 0; view && index < view->count(); ++index) {
        if (cancelled())
            break;
        KXExploreBaseItem* raw = nullptr;
        result = logged(view->itemAtCopy(index, raw));
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        if (!item)
            continue;
        qint64 size = 0;
        result = logged(controller()->getPreviewDataSize(item->guid(), size));
        total += size;
        bool local = false;
        if (catalog.isLocal(item->guid(), local) == kKXNoError && local)
            localTotal += size;
    }
    return result;
}

// Sums the preview sizes of all synced items in the catalog, subtracts those of the items found
// through the facade, and takes the rest as this client's share. Asset sizes are then added to
// both figures. The estimate is handed to the controller only at the end.
int KXCloudConnectEstimateStorageJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    KXExploreService* catalog = facade.catalog();
    if (!catalog || !KXExploreService::sRunning || KXExploreService::sAboutToShutdown)
        return kKXErrNotReady;
    const auto& log = mLogParams;
    QElapsedTimer timer;
    timer.start();
    int searched = kKXNoError;
    const auto local = searchSynced(*catalog, false, KXExploreSearchNode::kSearchTypeObjectCache, progress(), searched);
    // Only a cancel ends the job here. After another failure without a view the total starts at 0,
    // and the cloud search and the assets are still worked through.
    if (searched == kKXErrCancelled)
        return searched;
    qint64 total = 0;
    qint64 ignored = 0;
    int result = kKXNoError;
    if (local) {
        KXQtLog::log(1, log, "Vyn Sync: Found ", local->count(), " published photos in ", timer.elapsed(), " ms.\n");
        result = logged(sumPreviewSizes(*catalog, local.get(), total, ignored));
        KXQtLog::log(1, log, "Vyn Sync: Aggregated local photos in ", timer.elapsed(), " ms.\n");
    }
    // Leaves before the estimate is set, so a cancelled run doesn't replace the controller's
    // earlier figures with partial ones.
    if (cancelled())
        return result;
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypePhoto, kExploreItemTypeVersion, kExploreItemTypeVideo}, kSearchOpIs);
    auto node = KXMakeShared<KXExploreSearchNode>(params);
    node->setSearchType(KXExploreSearchNode::kSearchTypeObjectCache);
    KXExploreResultView* raw = nullptr;
    logged(facade.searchAdvancedSync(node.get(), KXExploreSortParams(), raw, nullptr, nullptr));
    const auto cloud = KXSharedPtrCpp<KXExploreResultView>::adopt(raw);
    qint64 mine = 0;
    if (cloud) {
        KXQtLog::log(1, log, "Vyn Sync: Found ", cloud->count(), " cloud photos.\n");
        qint64 cloudTotal = 0;
        logged(sumPreviewSizes(*catalog, cloud.get(), cloudTotal, ignored));
        KXQtLog::log(1, log, "Vyn Sync: Aggregated cloud photos in ", timer.elapsed(), " ms.\n");
        // The floor keeps the share from going negative when the cloud's sum is the larger one. A
        // total of 9000 against 6500 gives 2500; 6000 against 6500 gives 0. Without a cloud view
        // the share stays 0 until the assets are added.
        mine = std::max<qint64>(0, total - cloudTotal);
    }
    _KXCloudConnectAssetSearchParams assets;
    assets.types = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 12, 17, 14, 15, 18};
    std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> found;
    result = logged(facade.searchAssetCopy(assets, found));
    for (const auto& asset : found) {
        // Assets are scaled down by 1000 to the unit of the preview sums, which the log divides by
        // 1000 again to show MB. A size of 2500000 adds 2500 and is logged as 2 MB; the integer
        // division drops a size below 1000 entirely.
        total += asset->size / 1000;
        mine += asset->size / 1000;
    }
    KXQtLog::log(1, log, "Vyn Sync: Finished estimating storage usage. Time: ", timer.elapsed() / 1000, " seconds.\n");
    KXQtLog::log(1, log, "Vyn Sync: Total storage: ", total / 1000, " MB. Amount used by this client: ", mine / 1000,
                 " MB. \n");
    controller()->setStorageEstimate(total, mine);
    return result;
}

// Clients.

KXCloudConnectDeleteClientJob::KXCloudConnectDeleteClientJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kDeleteClient, controller)
{
    mRetryable = true;
    mAggregatable = false;
    mCancellable = false;
    // The largest int as the limit means that retries don't run out in practice. Together with the
    // ban on cancelling, this keeps a half-finished client removal from being given up.
    mMaxRetries = std::numeric_limits<int>::max();
}

// The GUID compared is that of the client being removed, not of a photo or album, so a query for
// one of the client's items doesn't find this job.
bool KXCloudConnectDeleteClientJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    return (kind == kAny || kind == kDeleteClient) && guid == mClientGuid;
}

// The client leaves the local model first, even if the catalog isn't ready for the rest. A failure
// there is only logged; the result, and with it a retry, depends on the removal of the content.
int KXCloudConnectDeleteClientJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    if (KXCloudConnectModel* model = facade.model())
        logged(model->removeClient(mClientGuid));
    return logged(removeClientContent(facade));
}

// Works from the server inwards: the client on the server, its items in the catalog, the albums
// that held them, and last the message to other clients. An error return before the end skips the
// message, and a retry starts again from the first step, so each step has to cope with work
// already done.
int KXCloudConnectDeleteClientJob::removeClientContent(KXCloudConnect& facade)
{
    // A catalog that is stopping takes no more removals; the job is retried once one runs.
    KXExploreService* catalog = facade.catalog();
    if (!catalog || !KXExploreService::sRunning || KXExploreService::sAboutToShutdown)
        return kKXErrNotReady;
    if (const int error = facade.cloudService()->deleteClient(mClientGuid, progress()); error != kKXNoError)
        return logged(error);
    KXExploreSearchParams params;
    params.setSyncClient(mClientGuid);
    auto node = KXMakeShared<KXExploreSearchNode>(params);
    KXExploreResultView* raw = nullptr;
    if (const int error = facade.searchAdvancedSync(node.get(), KXExploreSortParams(), raw, nullptr, nullptr);
        error != kKXNoError)
        return logged(error);
    const auto view = KXSharedPtrCpp<KXExploreResultView>::adopt(raw);
    std::vector<KXExploreKey> removals;
    // The photos, versions and videos by key and guid, in the order found, for the albums that hold them.
    std::vector<std::pair<KXExploreKey, QString>> photos;
    // The view is this search's own and holds every item that it found.
    for (int index = 0; index < view->count(); ++index) {
        KXExploreBaseItem* rawItem = nullptr;
        view->itemAtCopy(index, rawItem);
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(rawItem);
        const QString guid = item->guid();
        // Every item found is removed, whatever its type; `photos` takes only the types whose
        // album membership is cleaned up later. IDs and GUIDs are collected now because the items
        // are removed from the catalog before the albums are visited.
        removals.push_back(item->id());
        // The other clients hear of the client's end from one message of its own, not of each record.
        controller()->queueDeleteObjects(std::vector<QString> {guid}, priority(), false);
        const int type = item->type();
        if (type != kExploreItemTypePhoto && type != kExploreItemTypeVersion && type != kExploreItemTypeVideo)
            continue;
        controller()->deletePreview(guid, kPreview, true);
        photos.emplace_back(item->id(), guid);
        if (type == kExploreItemTypePhoto) {
            for (const int kind : {kOriginalPreview, kEditablePreview, kOriginal})
                controller()->deletePreview(guid, kind, true);
        } else if (type == kExploreItemTypeVersion) {
            // A version's editable preview and original are filed under its photo. For version V
            // of photo P, the rendered and original previews are deleted under V and the other two
            // under P. A photo has all four deleted under its own GUID, a video only the rendered
            // preview.
            QString original;
            if (const auto* version = dynamic_cast<const KXExploreVersion*>(item.get())) {
                const KXExploreItemLocker lock(item.get());
                original = version->original();
            }
            controller()->deletePreview(guid, kOriginalPreview, true);
            controller()->deletePreview(original, kEditablePreview, true);
            controller()->deletePreview(original, kOriginal, true);
        }
    }
    // Records that the server no longer has count as removed, which is to be expected after the
    // client was deleted there or when the job is retried.
    if (const int error = facade.remove(removals, false, true, KXCloudConnect::kContext, false);
        error != kKXNoError && error != kKXErrNotFoundOnServer)
        return logged(error);
    std::vector<KXExploreAlbum*> albums;
    logged(catalog->getAllAlbums(albums));
    for (KXExploreAlbum* album : albums) {
        const auto held = KXSharedPtrCpp<KXExploreAlbum>::adopt(album);
        // The album's guids name every member, also one held under a key of its own or by guid alone, and need no
        // read of the items that are gone by now.
        QStringList members;
        {
            const KXExploreItemLocker lock(album);
            album->getChildren(members);
        }
        // The set makes each membership test a hash lookup, which matters as every photo is tested
        // against every album. The lock is taken again only for a photo that is really a member.
        const QSet<QString> memberGuids(members.begin(), members.end());
        for (const auto& [key, guid] : photos) {
            if (!memberGuids.contains(guid))
                continue;
            const KXExploreItemLocker lock(album);
            album->removeItem(key, guid);
        }
        // Albums that held none of the photos are neither written nor sent. A changed album is
        // always saved locally, but goes back to the server only if it is synced.
        if (!album->isChanged())
            continue;
        logged(catalog->update(album, 0, KXCloudConnect::kContext));
        std::vector<int> ids;
        if (album->getCloudConnect() == kKXCloudConnectStateSynced)
            logged(controller()->queueStoreObjects({album->guid()}, {}, false, false, priority(), ids));
    }
    KXCloudConnectChange change;
    // The change's subject is the removed client, while `clientGuid` names this client as the
    // sender. It is stored before it is sent: if storing fails, nothing is sent and the error lets
    // the job be retried.
    change.guid = mClientGuid;
    change.clientGuid = facade.clientGUID();
    change.timestamp = QDateTime::currentDateTimeUtc();
    change.type = kCloudChangeDeleteClient;
    if (const int error = facade.storeMessages({change}, false); error != kKXNoError)
        return logged(error);
    facade.sendMessages({change});
    return kKXNoError;
}

KXCloudConnectRestoreFromBackupJob::KXCloudConnectRestoreFromBackupJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kRestoreFromBackup, controller)
{
    mWaitMs = 0;
    mExclusive = true;
    mRetryable = true;
    mAggregatable = false;
    mCancellable = false;
    mMaxRetries = std::numeric_limits<int>::max();
}

void KXCloudConnectRestoreFromBackupJob::setClients(const QString& oldGuid, const QString& newGuid,
                                                    const QString& newName)
{
    mOldClientGuid = oldGuid;
    mNewClientGuid = newGuid;
    mNewName = newName;
}

// The number of attempts is saved beside the client GUIDs and the name, so that a job read back
// from its record continues the count instead of starting at 0.
QJsonObject KXCloudConnectRestoreFromBackupJob::toJson() const
{
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    record["attempts"] = mAttempts;
    record["old_client_guid"] = mOldClientGuid;
    record["new_client_guid"] = mNewClientGuid;
    record["new_name"] = mNewName;
    return record;
}

void KXCloudConnectRestoreFromBackupJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    mAttempts = record["attempts"].toInt();
    // The base class's try counter is set from the stored attempts, after the base has read its
    // own part. A record without "attempts" gives 0 for both.
    mTries = mAttempts;
    mOldClientGuid = record["old_client_guid"].toString();
    mNewClientGuid = record["new_client_guid"].toString();
    mNewName = record["new_name"].toString();
}

int KXCloudConnectRestoreFromBackupJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    // Counted before the request, so a failed attempt is included. The request gets no progress
    // object, in keeping with a job that can't be cancelled.
    ++mAttempts;
    return logged(facade.cloudService()->restore(mOldClientGuid, mNewClientGuid, mNewName, nullptr));
}

// Preset deletions.

KXCloudConnectDeletePresetsJob::KXCloudConnectDeletePresetsJob(KXCloudConnectController* controller)
    : KXCloudConnectControllerJob(kDeletePreset, controller)
{
    mRetryable = true;
}

QString KXCloudConnectDeletePresetsJob::description() const
{
    if (mUuids.size() == 1)
        return QString("Delete Preset /// uuid=%1").arg(QString::fromStdString(mUuids.front()));
    return QString("Delete Preset /// count=%1").arg(mUuids.size());
}

bool KXCloudConnectDeletePresetsJob::matches(KXCloudConnectJobType kind, const QString& guid) const
{
    return kind == kAny && std::find(mUuids.begin(), mUuids.end(), guid.toStdString()) != mUuids.end();
}

// Takes out the first match only, under the job's lock, and returns false if the preset isn't in
// this job. Removing the last one leaves an empty job, which execute() finishes without a request.
bool KXCloudConnectDeletePresetsJob::removeGuid(const QString& guid)
{
    const std::lock_guard lock(mJobLock);
    const auto found = std::find(mUuids.begin(), mUuids.end(), guid.toStdString());
    if (found == mUuids.end())
        return false;
    mUuids.erase(found);
    return true;
}

// Rebuilds the list from all jobs of this class in `jobs`, in their order; this job's own presets
// survive only if it is among them. The new list is collected apart because this job's list may be
// one of the sources. Duplicates stay: {a, b} and {b, c} give a, b, b, c.
int KXCloudConnectDeletePresetsJob::aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs)
{
    std::vector<std::string> collected;
    for (KXCloudConnectControllerJob* job : jobs) {
        if (const auto* other = dynamic_cast<const KXCloudConnectDeletePresetsJob*>(job))
            collected.insert(collected.end(), other->mUuids.begin(), other->mUuids.end());
    }
    mUuids = std::move(collected);
    return kKXNoError;
}

// Each preset becomes an object of its own, as in "presets": [{"uuid": "a"}, {"uuid": "b"}].
// fromJson() relies on exactly these names.
QJsonObject KXCloudConnectDeletePresetsJob::toJson() const
{
    QJsonObject record = KXCloudConnectControllerJob::toJson();
    QJsonArray presets;
    for (const std::string& uuid : mUuids)
        presets.append(QJsonObject {{"uuid", QString::fromStdString(uuid)}});
    record["presets"] = presets;
    return record;
}

// Appends to the list without clearing it, so it is meant for a newly made job; reading into a
// filled one would add to its presets. A record without "presets" adds none.
void KXCloudConnectDeletePresetsJob::fromJson(const QJsonObject& record)
{
    KXCloudConnectControllerJob::fromJson(record);
    for (const QJsonValue& value : record["presets"].toArray())
        mUuids.push_back(value.toObject()["uuid"].toString().toStdString());
}

int KXCloudConnectDeletePresetsJob::execute()
{
    KXCloudConnect& facade = *mFacade;
    // Tested before the service is needed, so a job whose presets were all taken out succeeds even
    // while there is no cloud service.
    if (mUuids.empty())
        return kKXNoError;
    KX_REQUIRE(facade.cloudService(), kKXErrNotReady);
    return logged(facade.cloudService()->deletePresets(mUuids, true, progress()));
}
