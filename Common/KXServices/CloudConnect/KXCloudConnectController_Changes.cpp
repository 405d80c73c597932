/*
 * Turns changes in the local catalog into cloud jobs. A change arrives as a JSON record, and
 * processCatalogChanges later takes the catalog records out of mPending, decides per change
 * whether the item is synced, and queues stores, uploads or deletions for it. Changes to items of
 * cloud origin take a path of their own. Journal records are removed only after the jobs have been
 * queued, so an interrupted pass can be repeated. The shouldSync functions are more than queries:
 * they can mark an item as synced and write it back to the catalog.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectJobDB.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectObjectJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/IExploreItemAddable.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreUpdateFlags.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonArray>
#include <QScopeGuard>

namespace {

// Origin texts of catalog changes that mean something to the sync.
const QString kContextDeletePhoto = "deletePhoto";
// Changes with this origin text are dropped before any handler sees them; the text below is tested
// only for items of cloud origin.
const QString kContextPreviewToolsLocal = "PLPreviewSvcMetadataTools";
const QString kContextPreviewToolsOther = "MBPreviewSvcMetadataTools";
const QString kContextHistogram = "ComputeHistogram";
const QString kContextCommitLocalPhoto = "commitLocalPhotoItem";
// Given to the catalog when a folder inherits its parent's sync state. It differs from
// KXCloudConnect::kContext on purpose of effect: changes with that context are ignored, while this
// one is handled like an ordinary change.
const QString kContextMarkedSynced = "shouldSyncContainer";

/// A store of a photo's record for a histogram waits three minutes, so that the many changes of one pass gather.
constexpr int kHistogramWaitMs = 180000;
// The preview store that follows an orientation change passes the same number as a literal, so a
// new value here does not reach it.
constexpr int kObjectPriority = 10;

// Passes the code through so that a call can be logged and tested in one expression. A cancelled
// call is an expected end and stays out of the log.
int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

// Tells items that have picture or video files to upload from albums and folders, which have only
// a record.
bool isPhotoLike(int type)
{
    return type == kExploreItemTypePhoto || type == kExploreItemTypeVersion || type == kExploreItemTypeVideo;
}

// Returns an empty pointer for a missing catalog, an empty GUID or a failed read, so callers need
// a single null test but cannot tell these cases apart. The item is a copy: changes made to it
// reach the catalog only through an update call.
KXSharedPtrCpp<KXExploreBaseItem> readItem(KXExploreService* catalog, const QString& guid)
{
    KXExploreBaseItem* raw = nullptr;
    if (!catalog || guid.isEmpty())
        return {};
    if (const int error = catalog->readCopy(guid, 0, raw); error != kKXNoError)
        logged(error);
    // The read hands over a reference, which adopt takes without adding another; after a failed
    // read raw is still null and the result is empty.
    return KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
}

KXSharedPtrCpp<KXExploreBaseItem> readItem(KXExploreService* catalog, const KXExploreKey& key)
{
    KXExploreBaseItem* raw = nullptr;
    if (!catalog || !key.isValid())
        return {};
    if (const int error = catalog->readCopy(key, 0, raw); error != kKXNoError)
        logged(error);
    return KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
}

} // namespace

// The field names must match those read by catalogChangeFromJson, and some differ from the
// members: reason is stored as "context" and itemType as "objectType". Enumerators are stored as
// numbers, so renumbering them changes the meaning of records already written.
QJsonObject KXCloudConnectController::catalogChangeToJson(const KXExploreServiceChange& change)
{
    // The source is what processCatalogChanges uses to pick its own records out of mPending and
    // leave the others there.
    return {{"source", "catalog"},
            {"type", int(change.message)},
            {"objectType", int(change.itemType)},
            {"key", change.key.toJsonObject()},
            {"guid", change.guid},
            {"hint", change.hint},
            {"hintKey", change.hintKey.toJsonObject()},
            {"hintGuid", change.hintGuid},
            {"synced", change.cloudSynced},
            {"context", change.reason},
            {"text", change.text}};
}

KXExploreServiceChange KXCloudConnectController::catalogChangeFromJson(const QJsonObject& record)
{
    // A field missing from the record reads as 0, false or an empty string, as Qt's JSON values
    // do, so an incomplete record gives a change with defaults and no error.
    KXExploreServiceChange change;
    change.message = KXExploreMessage(record["type"].toInt());
    change.itemType = ExploreItemType(record["objectType"].toInt());
    change.guid = record["guid"].toString();
    change.key = KXExploreKey::fromJson(record["key"].toObject());
    change.hint = record["hint"].toInt();
    // Without this field the change keeps its default hint key, and fromJson is not asked to read
    // an empty object.
    if (record.contains("hintKey"))
        change.hintKey = KXExploreKey::fromJson(record["hintKey"].toObject());
    change.hintGuid = record["hintGuid"].toString();
    change.cloudSynced = record["synced"].toBool();
    change.reason = record["context"].toString();
    change.text = record["text"].toString();
    return change;
}

void KXCloudConnectController::catalogChangesArrived(const std::vector<KXExploreServiceChange>& changes)
{
    // A client that isn't enrolled syncs nothing; what changes meanwhile is found by the next audit.
    if (!mFacade->isEnrolled())
        return;
    for (const KXExploreServiceChange& change : changes)
        changeArrived(catalogChangeToJson(change));
}

// Fetches the removals that the catalog has kept for the sync and feeds them into the same path as
// live changes. After a failed read nothing is forgotten, so the next call can fetch them again.
void KXCloudConnectController::takeCatalogRemovals()
{
    if (!mCatalog || !mFacade->isEnrolled())
        return;
    std::vector<KXExploreServiceChange> removals;
    if (logged(mCatalog->pendingSyncRemovals(removals)) != kKXNoError || removals.empty())
        return;
    // Each is in the journal before the catalog forgets it, so that a kill between the two loses none.
    std::vector<QString> guids;
    for (const KXExploreServiceChange& change : removals) {
        changeArrived(catalogChangeToJson(change));
        guids.push_back(change.guid);
    }
    // Runs once, after the whole list has been handed on. If the process dies before this line,
    // the same removals come a second time, and handleCatalogRemove then uses a delete job that is
    // still queued for the GUID instead of making another.
    logged(mCatalog->forgetSyncRemovals(guids));
}

// An ordinary pass gives up at once while a publish runs or changes are held, and leaves the
// records for a later pass. The final pass waits for the publish to end and ignores the hold, so
// that what is pending becomes jobs.
void KXCloudConnectController::processCatalogChanges(bool finalPass)
{
    // Changes that a publish makes wait for its end, so that they are seen as the publish left them.
    if (!finalPass && mPublishInProgress > 0)
        return;
    {
        // An ordinary pass gets here only if it saw no publish, but one may have begun since; the
        // wait covers that gap as well as the final pass.
        std::unique_lock lock(mPublishMutex);
        mPublishDone.wait(lock, [this] { return mPublishInProgress <= 0; });
    }
    std::vector<std::pair<QString, QJsonObject>> changes;
    // The pass is counted before it looks at mChangesHeld, so a pass that goes on is already
    // visible in mChangesInHand. The scope guard takes the count back on each of the returns
    // below.
    ++mChangesInHand;
    const auto handled = qScopeGuard([this] { --mChangesInHand; });
    if (!finalPass && mChangesHeld > 0)
        return;
    {
        // The lock covers only the taking out of records. Handling them reads the catalog and
        // queues jobs, and changes that arrive meanwhile can enter mPending and wait for the next
        // pass.
        const std::lock_guard lock(mPendingMutex);
        for (auto it = mPending.begin(); it != mPending.end();) {
            if (it->second["source"] == "catalog") {
                changes.push_back(std::move(*it));
                // Erasing invalidates the iterator, so the loop goes on from the one that erase
                // returns.
                it = mPending.erase(it);
            } else
                ++it;
        }
    }
    if (changes.empty())
        return;
    // No merge may take the jobs of this pass while their dependencies are being set.
    ++mQueueHoldCount;
    // Shared by the whole pass: the message job queued at the end depends on the job ids gathered
    // from all its changes, not just from those that asked for a message.
    std::vector<int> dependencies;
    std::vector<KXCloudConnectChange> messages;
    std::vector<QString> done;
    for (const auto& [key, record] : changes) {
        const KXExploreServiceChange change = catalogChangeFromJson(record);
        // These changes need no job, yet they count as done below, so that their journal records
        // are removed and do not come back at the next start.
        if (change.reason == kContextDeletePhoto || change.reason == kContextPreviewToolsLocal) {
        } else if (change.key.origin() == KXExploreKey::kOriginCloudConnect)
            handleCloudOriginChange(change);
        else
            dispatchCatalogChange(change, dependencies, messages);
        done.push_back(key);
    }
    // One job carries the messages of the pass. It is queued after the loop because only then is
    // the list of dependencies complete.
    if (!messages.empty())
        queueStoreMessages(messages, dependencies);
    // The jobs are stored now: the journal entries have done their work.
    removeJournalRecords(done);
    // Holds can overlap, so waiting threads are woken only when the last one is released.
    if (--mQueueHoldCount < 1)
        mChanged.notify_all();
}

// Sorts a change of local origin by its message. Dependencies and messages are collected for the
// caller, which queues the messages.
void KXCloudConnectController::dispatchCatalogChange(const KXExploreServiceChange& change,
                                                     std::vector<int>& dependencies,
                                                     std::vector<KXCloudConnectChange>& messages)
{
    // Updates that the sync itself writes to the catalog carry this context. Handling them would
    // send the sync's own bookkeeping back to the cloud as if the user had changed something.
    if (change.reason == KXCloudConnect::kContext || change.itemType == kExploreItemTypeSmartAlbum2)
        return;
    switch (change.message) {
    // An added item differs from an updated one only in this extra step, then shares the handling
    // below.
    case kExploreChangeAdd: setWaitingUploadsStale(); [[fallthrough]];
    case kExploreChangeUpdate: {
        bool sendMessage = false;
        handleCatalogAddOrUpdate(change, sendMessage, dependencies);
        // The handler asks for a message only when it found a record store already queued for the
        // item; a change that got a new store job adds none.
        if (sendMessage)
            messages.push_back(mFacade->convertMsg(change));
        break;
    }
    case kExploreChangeRemove: handleCatalogRemove(change, dependencies); break;
    default: break;
    }
}

// Makes sure that a record store for the GUID is queued, and gives its id. An existing job is
// reused and takes the hints but keeps its own priority; the priority argument counts only for a
// new job.
int KXCloudConnectController::queueStoreObject(const QString& guid,
                                               const std::vector<KXExploreServiceChangeHint>& hints, int priority,
                                               int& id)
{
    id = -1;
    if (findQueuedJob(kStoreObjects, guid, id)) {
        if (!hints.empty()) {
            // findQueuedJob gives just an id, so the job itself is looked up again under the lock
            // that addHints requires.
            const std::lock_guard lock(mQueueMutex);
            for (KXCloudConnectControllerJob* job : mQueued) {
                if (job->matches(kStoreObjects, guid)) {
                    addHints(job, guid, false, hints);
                    break;
                }
            }
        }
        return kKXNoError;
    }
    {
        const std::lock_guard lock(mQueueMutex);
        KXCloudConnectControllerJob* raw = nullptr;
        if (const int error = createJob(kStoreObjects, raw); error != kKXNoError)
            return logged(error);
        const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw);
        auto* objects = dynamic_cast<KXCloudConnectStoreObjectsJob*>(job.get());
        // The factory returns the base type; entries can be set only on the concrete store job.
        KX_REQUIRE(objects, kKXErrMemory);
        objects->setEntries({{guid, hints, false}});
        objects->setAnalogMetadata(false);
        job->setPriority(priority);
        id = job->id();
        // The smart pointer releases its reference at the end of this block, so the queue needs
        // one of its own to keep the job alive.
        job->AddRef();
        addJob(job.get(), true);
    }
    // Signalled after the lock is released, so that a woken thread does not run straight into a
    // mutex that is still held.
    mChanged.notify_all();
    return kKXNoError;
}

// Returns true only if the job took the hints. False means it is not a store of records, has left
// the queue or does not hold the GUID, and the caller must find another way to send them.
bool KXCloudConnectController::addHints(KXCloudConnectControllerJob* job, const QString& guid, bool isNew,
                                        const std::vector<KXExploreServiceChangeHint>& hints)
{
    // Caller holds `mQueueMutex`: a job takes hints only while it is queued and holds the GUID.
    auto* objects = dynamic_cast<KXCloudConnectStoreObjectsJob*>(job);
    // The order matters: the queue is checked before addHints on the job, so a job that has left
    // it is not altered.
    if (!objects || !isQueued(job->id()) || !objects->addHints(guid, isNew, hints))
        return false;
    // The stop leaves the stored records of queued jobs as they are: the record takes the hints now, or the next start
    // sends the job without them.
    saveJob(job);
    return true;
}

// First handles the changes that need no record store, then queues or extends the store of the
// item's record, and last queues the uploads that the hints call for. For example, a new photo
// gets a record store with isNew set and then an upload for its container.
void KXCloudConnectController::handleCatalogAddOrUpdate(const KXExploreServiceChange& change, bool& sendMessage,
                                                        std::vector<int>& dependencies)
{
    sendMessage = false;
    bool synced = false;
    if (logged(shouldSyncChange(change, synced)) != kKXNoError || !synced)
        return;
    const QString& guid = change.guid;
    const bool added = change.message == kExploreChangeAdd;
    // A new sync root needs a sync of the whole folder, which replaces the single record store.
    // Repeated changes while that job is queued add no second one.
    if (change.hint & kExploreHintCloudRootAdded) {
        int queued = -1;
        if (!findQueuedJob(kSync, guid, queued))
            logged(queueSync(guid));
        return;
    }
    // A folder taken out of the catalog is unpublished instead of stored. If it can no longer be
    // read, the change goes on as an ordinary update.
    if ((change.hint & kExploreHintCatalogRemoved) && change.itemType == kExploreItemTypeFolder && mCatalog) {
        KXExploreFolder* raw = nullptr;
        logged(mCatalog->readFolderCopy(change.key, raw));
        if (const auto folder = KXSharedPtrCpp<KXExploreFolder>::adopt(raw)) {
            logged(queueUnpublish(folder->guid(), {}));
            return;
        }
    }
    // Compared for equality, not as a bit: the change is skipped only if joining a smart album is
    // all that happened. With a further hint bit set it is handled in full.
    if (change.hint == kExploreHintAddedToAlbum && !change.hintGuid.isEmpty() && mCatalog
        && mCatalog->isSmartAlbum(change.hintGuid))
        return;
    int objectJob = -1;
    // Ends when a new job is made, when making one fails, when there are no hints to pass, or when
    // a queued job has taken them.
    for (;;) {
        int queued = -1;
        if (!findQueuedJob(kStoreObjects, guid, queued)) {
            KXCloudConnectControllerJob* raw = nullptr;
            if (logged(createJob(kStoreObjects, raw)) != kKXNoError)
                break;
            const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw);
            auto* objects = dynamic_cast<KXCloudConnectStoreObjectsJob*>(job.get());
            if (!objects) {
                KX_LOGGED(kKXErrMemory);
                break;
            }
            std::vector<KXExploreServiceChangeHint> hints;
            // A hint of 0 means the change has no detail to pass on, so the entry gets an empty
            // list.
            if (change.hint != 0) {
                QString hintGuid = change.hintGuid;
                // The change may name the other item by key alone; the GUID is looked up so that
                // the stored hint has both.
                if (hintGuid.isEmpty() && change.hintKey.isValid() && mCatalog)
                    logged(mCatalog->guidForKey(change.hintKey, hintGuid));
                hints.push_back({change.hint, change.hintKey, hintGuid});
            }
            objects->setEntries({{guid, hints, added}});
            job->setPriority(kObjectPriority);
            // The wait is set only on a new job. A change that finds a store already queued joins
            // it and leaves its timing alone.
            if (change.reason == kContextHistogram)
                job->setWaitTime(kHistogramWaitMs);
            else if (change.reason == kContextCommitLocalPhoto && added) {
                // A photo that was just committed locally goes ahead of ordinary record stores,
                // and its job is told to compute the blur hash.
                objects->setComputeBlurHash(true);
                job->setPriority(kPriorityHigh);
            }
            logged(enqueue(job.get(), {}, objectJob));
            break;
        }
        // A record store already queued is a dependency of the change's message; the change made no job of its own.
        sendMessage = true;
        dependencies.push_back(queued);
        // Without hints the queued store already covers the change, since it holds this GUID and
        // has not run yet.
        if (change.hint == 0)
            break;
        bool taken = false;
        if (const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(queuedJobCopy(queued))) {
            const std::lock_guard lock(mQueueMutex);
            taken = addHints(job.get(), guid, added, {{change.hint, change.hintKey, change.hintGuid}});
        }
        // A job that left the queue or began a run meanwhile took no hints: the store goes round again.
        if (taken)
            break;
    }
    // Only the first branch that fits runs, so the order decides when several hints are set. An
    // existing version that was rotated gets a new preview at high priority, and none of the
    // upload branches below is tried.
    if (!added && change.itemType == kExploreItemTypeVersion && (change.hint & kExploreHintOrientationChanged)) {
        int id = -1;
        logged(queueStorePreview(guid, true, kPriorityHigh, {}, id));
    } else if (added && isPhotoLike(change.itemType)) {
        QString container = change.hintGuid;
        // An add does not always name its container. The item's parent then stands in for it; if
        // there is no parent either, the container stays empty.
        if (container.isEmpty()) {
            if (const auto item = readItem(mCatalog, guid); item && !item->parentEmpty())
                logged(mCatalog->guidForKey(item->parent(), container));
        }
        logged(queuePhotoUploadForContainer(guid, change.itemType, container, dependencies));
    } else if ((change.hint & kExploreHintAddedToFolder) && isPhotoLike(change.itemType)) {
        logged(queuePhotoUploadForContainer(guid, change.itemType, change.hintGuid, dependencies));
    } else if (change.hint & kExploreHintOrientationChanged) {
        int id = -1;
        logged(queueStorePreview(guid, true, 10, {objectJob}, id));
    } else if (change.hint & kExploreHintAddedToAlbum) {
        logged(queuePhotoUploadForContainer(guid, change.itemType, change.hintGuid, dependencies));
    } else if (change.hint & kExploreHintFileSystemChanged) {
        KXQtLog::log(1, mLog, "Vyn Sync: Photo changed in the underlying file system. ", guid, "\n");
        logged(queuePhotoUploadByGuid(guid, change.itemType, true, dependencies));
    }
    IKXCloudConnectConfig* config = mFacade->config();
    // With pairs not synced, a JPEG may have stayed local because of its RAW partner. When a child
    // leaves the container, that JPEG may have to be uploaded now.
    if ((change.hint & kExploreHintChildRemoved) && config && !config->getSyncPairs())
        logged(handleRawPairMoved(change));
    // A change that reports both an added and a removed child is left out, so a cloud copy is
    // given up only on a plain removal from an album.
    if (!(change.hint & kExploreHintChildAdded) && change.itemType == kExploreItemTypeAlbum
        && (change.hint & kExploreHintChildRemoved))
        handleAlbumChildRemoved(change);
}

// Undoes waiting uploads first and then queues the deletions. The change itself must say enough,
// because the item may be gone from the catalog.
void KXCloudConnectController::handleCatalogRemove(const KXExploreServiceChange& change, std::vector<int>& dependencies)
{
    bool synced = false;
    if (logged(shouldSyncChange(change, synced)) != kKXNoError || !synced)
        return;
    const QString& guid = change.guid;
    // Uploads still waiting for the item must go before its deletion is queued, or one of them
    // could put files back into the cloud afterwards.
    for (const KXCloudConnectJobType kind : {kStorePreview, kStoreEditableProxy, kStoreOriginal})
        deleteJobs(guid, kind);
    logged(removeGuidsFromJobs({guid}));
    int removal = -1;
    if (!findQueuedJob(kDeleteObjects, guid, removal)) {
        removal = -1;
        KXSharedPtrCpp<KXCloudConnectDeleteObjectsJob> job;
        if (createJobOf(kDeleteObjects, job) == kKXNoError) {
            // The key is built from the GUID and flagged as such, with the type taken from the
            // change, so no catalog lookup is needed.
            KXExploreKey key(guid, change.key.origin());
            key.setGuid(true);
            key.setItemType(change.itemType);
            job->setKeys({key});
            job->setSendMessages(true);
            // It keeps a new job's priority, like the file deletions that go with it.
            if (enqueue(job.get(), {}, removal) != kKXNoError)
                removal = -1;
        }
    }
    // Passed on so that the message job of this pass depends on the deletion.
    dependencies.push_back(removal);
    switch (change.itemType) {
    case kExploreItemTypePhoto:
        for (const int kind : {kPreview, kOriginalPreview, kEditablePreview, kOriginal})
            logged(deletePreview(guid, kind, false));
        break;
    case kExploreItemTypeVersion: {
        for (const int kind : {kPreview, kOriginalPreview})
            logged(deletePreview(guid, kind, false));
        // A version shares its original photo's editable preview and original file, counted by reference.
        // The catalog's removal of a version names its original photo.
        const QString& original = change.text;
        // For a version V of photo P, the preview and original preview are deleted under V, and
        // the editable preview and original under P. Without the name of P only the first two are
        // touched.
        if (!original.isEmpty()) {
            for (const int kind : {kEditablePreview, kOriginal})
                logged(deletePreview(original, kind, false));
        }
        break;
    }
    case kExploreItemTypeVideo: logged(deletePreview(guid, kPreview, false)); break;
    default: break;
    }
}

// Handles items whose key has the cloud origin. It gathers neither messages nor dependencies for
// the pass; the jobs queued here stand alone.
void KXCloudConnectController::handleCloudOriginChange(const KXExploreServiceChange& change)
{
    bool synced = false;
    if (logged(shouldSyncChange(change, synced)) != kKXNoError || !synced)
        return;
    const QString& guid = change.guid;
    if (change.message == kExploreChangeAdd && change.itemType == kExploreItemTypeVersion) {
        // Needed as an argument only: nothing reads the ids after the call.
        std::vector<int> uploads;
        logged(queuePhotoUploadByGuid(guid, kExploreItemTypeVersion, false, uploads));
        return;
    }
    if (change.reason == kContextPreviewToolsOther || change.reason == kContextPreviewToolsLocal) {
        // Metadata that a preview tool wrote into another client's item is not sent back.
        if (const auto item = readItem(mCatalog, guid); item && item->isCloudConnectObject())
            return;
    }
    const bool container = change.itemType == kExploreItemTypeAlbum || change.itemType == kExploreItemTypeFolder;
    if (container && (change.hint & kExploreHintChildRemoved) && !change.hintGuid.isEmpty() && mCatalog) {
        bool local = false;
        // The cached image goes only if the catalog positively says that the child is not local.
        // If the lookup fails, the cache is left as it is.
        if (logged(mCatalog->isLocal(change.hintGuid, local)) == kKXNoError && !local) {
            if (KXImageCache* cache = mFacade->imageCache())
                logged(cache->remove(change.hintGuid));
        }
    }
    int queued = -1;
    // The sync's own updates must not queue a store, or each one would send back what was just
    // written. A store already queued for the item is enough too.
    if (change.reason != KXCloudConnect::kContext && !findQueuedJob(kStoreObjects, guid, queued)) {
        std::vector<KXExploreServiceChangeHint> hints;
        if (change.hint != 0)
            hints.push_back({change.hint, change.hintKey, change.hintGuid});
        int id = -1;
        logged(queueStoreObject(guid, hints, kObjectPriority, id));
    }
    if (change.itemType == kExploreItemTypeAlbum && (change.hint & kExploreHintChildRemoved)) {
        const auto child = readItem(mCatalog, change.hintGuid);
        if (!child)
            return;
        // Other albums or folders may still refer to the child. Only when no reference is left are
        // its four files and its record deleted.
        if (child->cloudConnectRefCount() < 1) {
            for (const int kind : {kPreview, kOriginalPreview, kEditablePreview, kOriginal})
                logged(deletePreview(change.hintGuid, kind, false));
            logged(queueDeleteObjects(std::vector<QString> {change.hintGuid}, kPriorityDefault, true));
        }
    }
}

// Called for items of local origin. If the child can no longer be read, its files are still
// deleted by GUID, but no deletion of its record is queued.
void KXCloudConnectController::handleAlbumChildRemoved(const KXExploreServiceChange& change)
{
    const auto child = readItem(mCatalog, change.hintGuid);
    // A photo that another synced album or folder still refers to keeps its cloud copy.
    if (!child || child->cloudConnectRefCount() < 1) {
        for (const int kind : {kPreview, kOriginalPreview, kEditablePreview, kOriginal})
            logged(deletePreview(change.hintGuid, kind, false));
    }
    if (child && child->cloudConnectRefCount() == 0)
        logged(queueDeleteObjects(std::vector<QString> {change.hintGuid}, kPriorityDefault, true));
}

// When the RAW half of a pair leaves a container, uploads the JPEG that stays behind. Each unmet
// condition returns kKXNoError, because most removed children are not such a half and that is no
// failure.
int KXCloudConnectController::handleRawPairMoved(const KXExploreServiceChange& change)
{
    if (change.hintGuid.isEmpty() || !mCatalog)
        return kKXNoError;
    const auto child = readItem(mCatalog, change.hintGuid);
    const auto* photo = dynamic_cast<const KXExplorePhoto*>(child.get());
    if (!photo || child->type() != kExploreItemTypePhoto || !photo->isRaw())
        return kKXNoError;
    const auto container = readItem(mCatalog, change.key);
    if (!container)
        return kKXNoError;
    QString baseName;
    {
        // Path and capture date are read under their locks and copied out, so that no lock is held
        // during the pair search and catalog calls below.
        const KXExploreItemLocker lock(child.get());
        baseName = child->path().baseName();
    }
    QDateTime captured;
    if (const auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(photo->metadataCopy())) {
        const KXExploreMetadataLocker lock(metadata.get());
        captured = metadata->captureDate();
    }
    bool found = false;
    // Searches the container for a partner with the same base name and capture date. If there is
    // none, the RAW file stood alone and nothing is left to upload.
    KX_TRY(KXCloudConnectUtils::filterPhotoPair(container.get(), child->id(), captured, {baseName}, false, found));
    if (!found)
        return kKXNoError;
    // The RAW file's base name leads to its partner: IMG_0042 removed from /Pics gives
    // /Pics/IMG_0042.jpg. The path must resolve to a valid catalog key, or nothing is uploaded.
    const KXQtPath jpegPath(container->path().toString() + "/" + QString("%1.jpg").arg(baseName));
    KXExploreKey jpegKey;
    if (mCatalog->keyFromPath(jpegPath, jpegKey) != kKXNoError || !jpegKey.isValid())
        return kKXNoError;
    const auto jpeg = readItem(mCatalog, jpegKey);
    if (!jpeg)
        return kKXNoError;
    KXQtLog::log(1, mLog, "Vyn Sync: RAW part of pair moved. Publishing its jpeg: ", baseName, ".jpg\n");
    std::vector<int> uploads;
    return queuePhotoUploadForContainer(jpeg->guid(), kExploreItemTypePhoto, container->guid(), uploads);
}

// Decides whether a change concerns the cloud. The flag in the change is trusted first, which also
// works for a removed item that can no longer be read; otherwise the item or its surroundings
// decide. Unlisted types are not synced.
int KXCloudConnectController::shouldSyncChange(const KXExploreServiceChange& change, bool& sync)
{
    sync = false;
    switch (change.itemType) {
    case kExploreItemTypeFolder:
    case kExploreItemTypeAlbum: {
        if (change.cloudSynced) {
            sync = true;
            return kKXNoError;
        }
        if (change.guid.isEmpty())
            return kKXNoError;
        const auto item = readItem(mCatalog, change.guid);
        if (!item)
            return kKXNoError;
        return shouldSyncContainer(item->id(), sync);
    }
    case kExploreItemTypePhoto:
    case kExploreItemTypeVersion:
    case kExploreItemTypeVideo: {
        if (change.cloudSynced)
            sync = true;
        else if (!change.guid.isEmpty())
            KX_TRY(shouldSyncPhoto(change.guid, change.hint, sync));
        if (sync && change.key.isValid()) {
            // The hidden half of a RAW and JPEG pair stays local.
            bool filtered = false;
            // Applied even when the change is flagged as synced. If the filter fails, its error is
            // not passed on and the earlier decision stands.
            if (mFacade->filterPhotoPair(change.key, {}, filtered) == kKXNoError && filtered)
                sync = false;
        }
        return kKXNoError;
    }
    default: return kKXNoError;
    }
}

// Answers from the item's own state, or else from the folders above it, and in the second case
// marks the item as synced. An item that cannot be read counts as not synced.
int KXCloudConnectController::shouldSyncContainer(const KXExploreKey& key, bool& sync)
{
    sync = false;
    const auto item = readItem(mCatalog, key);
    if (!item)
        return kKXNoError;
    if (item->getCloudConnect() == kKXCloudConnectStateSynced || item->getCloudConnectRoot()) {
        sync = true;
        return kKXNoError;
    }
    bool inSynced = false;
    KXCloudConnectPolicy policy = kKXCloudConnectPolicyNone;
    // The walk starts at the item itself. An album ends it at once, since only folders are
    // followed, so only folders can inherit here.
    KX_TRY(isInSyncedFolder(item->id(), inSynced, policy));
    if (!inSynced)
        return kKXNoError;
    // A folder inside a synced one is synced with its parent's policy; the catalog announces the change, which a later
    // pass handles as the change of a synced folder.
    item->setCloudConnect(kKXCloudConnectStateSynced);
    // The three settings belong together and sit on a copy until the update below stores them.
    item->setCloudConnectRefCount(1);
    item->setCloudConnectPolicy(policy);
    KX_TRY(mCatalog->update(item.get(), 0, kContextMarkedSynced));
    sync = true;
    return kKXNoError;
}

// Tries the cheapest evidence first: the photo's own marks, then the folders above it, then the
// albums it belongs to. Only the folder case changes the item.
int KXCloudConnectController::shouldSyncPhoto(const QString& guid, int, bool& sync)
{
    sync = false;
    const auto item = readItem(mCatalog, guid);
    if (!item)
        return kKXNoError;
    if (item->getCloudConnect() == kKXCloudConnectStateSynced || item->isCloudConnectObject()
        || item->cloudConnectRefCount() > 0) {
        sync = true;
        return kKXNoError;
    }
    KXExploreKey parent;
    {
        const KXExploreItemLocker lock(item.get());
        parent = item->parentEmpty() ? KXExploreKey() : item->parent();
    }
    if (parent.isValid()) {
        bool filtered = false;
        // The hidden half of a pair must be ruled out before the folder is looked at, because
        // joining a synced folder would mark it as synced for good.
        KX_TRY(mFacade->filterPhotoPair(item->id(), {}, filtered));
        if (filtered)
            return kKXNoError;
        bool inSynced = false;
        KXCloudConnectPolicy policy = kKXCloudConnectPolicyNone;
        KX_TRY(isInSyncedFolder(parent, inSynced, policy));
        if (inSynced) {
            // A local photo that joins a synced folder is synced with it.
            if (!item->isCloudConnectObject())
                item->setCloudConnectClientGuid(mFacade->clientGUID());
            item->setCloudConnectRefCount(1);
            item->setCloudConnect(kKXCloudConnectStateSynced);
            item->setGuidLocked(true);
            item->setCloudConnectPolicy(policy);
            // Uses the sync's own context, unlike the update of a folder, so dispatchCatalogChange
            // ignores it should it arrive as a change. The change in hand goes on as synced.
            KX_TRY(mCatalog->update(item.get(), kExploreUpdateSilent, KXCloudConnect::kContext));
            sync = true;
            return kKXNoError;
        }
    }
    if (!KXExploreService::isPhotoAnalog(item->type()) && !KXExploreService::isVideoAnalog(item->type()))
        return kKXNoError;
    // Only items that can be added to albums know their memberships; for others the answer stays
    // no.
    const auto* addable = dynamic_cast<const IExploreItemAddable*>(item.get());
    if (!addable)
        return kKXNoError;
    QStringList albums;
    {
        const KXExploreItemLocker lock(item.get());
        albums = addable->albumGuidMembership();
    }
    // One synced or cloud-owned album is enough. The photo is not marked, so its membership is
    // looked at again for the next change.
    for (const QString& albumGuid : albums) {
        const auto album = readItem(mCatalog, albumGuid);
        if (album && album->type() == kExploreItemTypeAlbum
            && (album->getCloudConnect() == kKXCloudConnectStateSynced || album->isCloudConnectObject())) {
            sync = true;
            break;
        }
    }
    return kKXNoError;
}

// Follows the parents upwards until a folder is synced or a sync root, and returns that folder's
// policy. With A synced and A/B/C below it, a start at C visits C, B and A and gives A's policy.
// Not finding one is no error.
int KXCloudConnectController::isInSyncedFolder(const KXExploreKey& start, bool& found, KXCloudConnectPolicy& policy)
{
    found = false;
    policy = kKXCloudConnectPolicyNone;
    KXExploreKey key = start;
    // The walk stops at an item it has seen, so that a damaged catalog with a cycle of parents ends it.
    std::set<std::string> seen;
    // The insert both tests and records the key: it reports false for a key seen before, which
    // ends the loop.
    while (key.isValid() && !found && seen.insert(key.value()).second) {
        const auto item = readItem(mCatalog, key);
        if (!item)
            break;
        // Cleared before the checks, so that the loop ends unless a parent is set below. A start
        // that is no folder therefore finds nothing.
        key = KXExploreKey();
        if (item->type() != kExploreItemTypeFolder)
            break;
        // Declared after the item, so the lock is released before the item it guards.
        const KXExploreItemLocker lock(item.get());
        found = item->getCloudConnect() == kKXCloudConnectStateSynced || item->getCloudConnectRoot();
        if (found)
            policy = item->getCloudConnectPolicy();
        else if (!item->parentEmpty())
            key = item->parent();
    }
    return kKXNoError;
}
