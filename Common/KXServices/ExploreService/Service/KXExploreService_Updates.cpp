/*
 * Writes items to the catalog and tells listeners what changed. The single-item update overloads
 * lead to writeItem, which gives cloud items to the cloud facade and others, under the item's
 * lock, to updateNoLock; that writes the record and calls linkWrittenItem to bring albums, folders
 * and originals into line. These steps share one vector of changes, sent after the item's lock is
 * released, even if a later step failed. Linking can call update again for an album or folder, so
 * one write may set off others.
 */
#include "Common/KXServices/CloudConnect/IKXCloudConnect.h"
#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVideo.h"
#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbum2.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbumModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogWatcherController.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceSession.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreOperations.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"

#include <QElapsedTimer>

namespace {

using Utils = KXExplorePrivateUtils;
using Change = KXExploreServiceChange;

// Higher levels are more detailed: at a log level of 3, messages of level 1 and 3 are written and
// those of level 4 dropped. The text is already built when this is called, so the check saves only
// the writing.
void info(int level, const QString& message)
{
    if (*Utils::logLevel() >= level)
        KXQtLog::write(Utils::logParams(), message);
}

/// Logs a failure where it is met, but never a cancel, and passes it on.
int noted(int status)
{
    return status == kKXNoError ? status : KX_LOGGED(status);
}

bool isMedia(ExploreItemType type)
{
    return type == kExploreItemTypePhoto || type == kExploreItemTypeVersion || type == kExploreItemTypeVideo;
}

bool cloudSynced(const KXExploreBaseItem* item)
{
    return item->getCloudConnect() == kKXCloudConnectStateSynced;
}

/// The message of one write of `item`, with the fields that every message of the write shares.
Change itemChange(KXExploreMessage kind, const KXExploreBaseItem* item, const KXExploreKey& lastKey, int flags,
                  const QString& reason)
{
    Change change;
    change.message = kind;
    change.itemType = item->type();
    change.key = item->id();
    change.guid = item->guid();
    change.lastKey = lastKey;
    // An edit sets both this flag and the analysis flag below, while the sidecar and analysis
    // flags each set only their own.
    change.metadataChange = (flags & (kExploreUpdateWriteSidecar | kExploreUpdateEdited)) != 0;
    change.analysisChange = (flags & (kExploreUpdateAnalysis | kExploreUpdateEdited)) != 0;
    change.reason = reason;
    change.cloudSynced = cloudSynced(item);
    return change;
}

} // namespace

int KXExploreService::update(KXExploreBaseItem* item, int flags, const QString& reason)
{
    KX_REQUIRE(item, kKXErrBadParam);
    return noted(update(item, flags, static_cast<KXExploreServiceSession*>(nullptr), reason));
}

int KXExploreService::update(KXExploreBaseItem* item, int flags, KXExploreServiceSession* session,
                             const QString& reason)
{
    std::vector<Change> changes;
    return update(item, flags, session, changes, reason);
}

// Entries that the caller has already put in changes are sent along with the new ones.
// kExploreUpdateSilent holds the messages back but has no effect on the writing.
int KXExploreService::update(KXExploreBaseItem* item, int flags, KXExploreServiceSession* session,
                             std::vector<Change>& changes, const QString& reason)
{
    const int status = writeItem(item, flags, session, changes, reason);
    // What was written before a failure is announced as well: the records stay written.
    if (!(flags & kExploreUpdateSilent) && !changes.empty())
        sendMessages(changes, false);
    return status;
}

// Does the whole write of one item but sends none of the messages it collects. A deleted item is
// skipped as a success, so a late update cannot bring it back.
int KXExploreService::writeItem(KXExploreBaseItem* item, int flags, KXExploreServiceSession* session,
                                std::vector<Change>& changes, const QString& reason)
{
    KX_REQUIRE(item, kKXErrBadParam);
    if (item->deleted())
        return kKXNoError;

    // Cloud items are not in the local catalog, so the facade does the write and the local steps
    // below, sidecar included, are left out.
    if (item->isCloudConnectObject()) {
        IKXCloudConnect* cloud = cloudConnect();
        KX_REQUIRE(cloud, kKXErrNoSyncFacade);
        const KXExploreItemLocker locker(item);
        return noted(cloud->update({item}, flags, reason, changes));
    }

    const KXExploreKey key = item->id();
    // An invalid key is let through because a new item has none until the catalog stores it. A
    // valid key must come from this service.
    KX_REQUIRE(!key.isValid() || key.origin() == KXExploreKey::kOriginExploreService, kKXErrForeignOrigin);

    if (isKeyPhotoType(key) || isKeyVideoType(key)) {
        bool writeToXmp = false;
        // Both the return value and the flag must be true, so a parameter that is not set counts
        // as off. A failure to add the keywords is only logged and does not stop the write.
        if (kxExploreParams()->getBoolParam(KXExploreParams::kKeylume_WriteToXmp, writeToXmp) && writeToXmp)
            noted(addAIKeywordsToPhoto(key));
    }

    bool writeSidecar = false;
    {
        // The lock ends with this block, before the sidecar is written, so that slow file work
        // does not keep other threads from the item.
        const KXExploreItemLocker locker(item);
        if (const int status = updateNoLock(item, flags, session, reason, writeSidecar, changes))
            return status;
    }

    // A sidecar is written if the caller asked for one or if linkWrittenItem found that the edit
    // needs one. Its failure is logged but not returned, as the catalog record is already stored.
    if (writeSidecar || (flags & kExploreUpdateWriteSidecar)) {
        if (const auto metadata = KXAdopt(item->metadataCopy()))
            noted(saveToSidecar(item->id(), metadata.get(), session));
    }
    return kKXNoError;
}

// Writes several items and sends their messages together at the end. Local items are locked and
// written one by one, and the first failure, a sidecar's included, stops the rest; cloud items go
// to the facade in a single call. An unknown client writes nothing and returns success.
int KXExploreService::update(const std::vector<KXExploreBaseItem*>& items, int flags, KXExploreClient client,
                             KXExploreServiceSession* session, const QString& reason)
{
    KX_REQUIRE(!items.empty(), kKXErrBadParam);
    std::vector<Change> changes;
    int status = kKXNoError;
    switch (client) {
    case kExploreClientLocal: {
        for (KXExploreBaseItem* item : items) {
            if (status != kKXNoError)
                break;
            if (item->deleted())
                continue;
            bool writeSidecar = false;
            {
                const KXExploreItemLocker locker(item);
                status = updateNoLock(item, flags, session, reason, writeSidecar, changes);
            }
            // kExploreUpdateNoSidecar wins over both the caller's request for a sidecar and the
            // one that the write itself may raise.
            if (status != kKXNoError || (flags & kExploreUpdateNoSidecar))
                continue;
            if (!writeSidecar && !(flags & kExploreUpdateWriteSidecar))
                continue;
            if (const auto metadata = KXAdopt(item->metadataCopy()))
                status = noted(saveToSidecar(item->id(), metadata.get(), session));
        }
        break;
    }
    case kExploreClientCloud: {
        IKXCloudConnect* cloud = cloudConnect();
        KX_REQUIRE(cloud, kKXErrNoSyncFacade);
        // The items stay locked while the facade reads them, and are let go on every way out.
        const KXExploreItemLocker locked(items);
        status = noted(cloud->update(items, flags, reason, changes));
        break;
    }
    default: return kKXNoError;
    }
    // The items written before a failure stay written, and so they are announced.
    if (!changes.empty())
        sendMessages(changes, false);
    return status;
}

// Stores one local item and collects its messages. The caller must hold the item's lock, and must
// write the sidecar itself when writeSidecar comes back true, once that lock is released. An edit
// flag is accepted only for photos, versions and videos.
int KXExploreService::updateNoLock(KXExploreBaseItem* item, int flags, KXExploreServiceSession* session,
                                   const QString& reason, bool& writeSidecar, std::vector<Change>& changes)
{
    KX_REQUIRE(item, kKXErrBadParam);
    KX_REQUIRE(!item->deleted(), kKXErrWrongItemType);
    const ExploreItemType type = item->type();
    KX_REQUIRE(type != kExploreItemTypeUnknown, kKXErrWrongItemClass);
    KXExploreModel* catalog = model();
    KX_REQUIRE(catalog, kKXErrNoCatalogModel);
    KX_REQUIRE(!(flags & kExploreUpdateEdited) || isMedia(type), kKXErrBadParam);

    info(3, QStringLiteral("KXExploreService[INFO]::update(%1, %2, %3)\n")
                .arg(item->name(), item->id().show(), item->guid()));
    QElapsedTimer timer;
    timer.start();

    KXExploreMessage kind = kExploreChangeUpdate;
    // Either sign makes this an add: no key yet, or a key that is not marked as recorded. Marking
    // the item changed makes sure that its messages are not suppressed below.
    if (item->id().empty() || !item->recorded()) {
        kind = kExploreChangeAdd;
        item->setChanged(true);
        if (type == kExploreItemTypeSmartAlbum2) {
            if (KXExploreSmartAlbumModel* smartAlbums = smartAlbumModel())
                noted(smartAlbums->addChangedItem(static_cast<KXExploreSmartAlbum2*>(item)));
        }
    }
    // The guid must exist before the catalog write, since stacks, albums and the messages below
    // refer to items by it.
    if (item->guidEmpty())
        item->setGuid(KXQtStringUtils::createUniqueID());

    bool metadataChanged = false;
    KXExploreMetadataProperties* metadata = nullptr;
    if (type == kExploreItemTypePhoto || type == kExploreItemTypeVersion) {
        auto* photo = dynamic_cast<KXExplorePhoto*>(item);
        KX_REQUIRE(photo, kKXErrWrongItemType);
        metadata = photo->metadata();
        metadataChanged = metadata && metadata->isChanged();
        // New GPS data in a cataloged folder means that the photo has to go through catalog
        // processing again. Photos in other folders are not queued.
        if (metadata && metadata->gpsChanged() && isFolderCataloged(item->parent())) {
            info(1, QStringLiteral("KXExploreService::Update Queueing photo for catalog processing %1.\n")
                        .arg(item->name()));
            catalogPhotoChangedForUpdate(item->id());
        }
    } else if (type == kExploreItemTypeVideo) {
        auto* video = dynamic_cast<KXExploreVideo*>(item);
        KX_REQUIRE(video, kKXErrWrongItemType);
        metadata = video->metadata();
        metadataChanged = metadata && metadata->isChanged();
    } else if (type == kExploreItemTypeFolder && smartAlbumModel()) {
        const auto* folder = dynamic_cast<const KXExploreFolder*>(item);
        // A folder that has just left the catalog must take its photos out of the smart albums, or
        // these would go on listing them. A failure is logged and the folder is still written.
        if (folder && !folder->catalog() && folder->previouslyCataloged())
            noted(removeChildPhotoSmartAlbumMemberships(item->id(), changes));
    }

    // Both values are taken before the write, because linkWrittenItem later marks the item as
    // recorded and a first write could then no longer be recognised.
    const bool wasRecorded = item->recorded();
    const bool notify = item->isChanged() || !wasRecorded;

    std::vector<KXExploreServiceChangeHint> hints;
    KX_TRY(catalog->update(item, hints, changes, session));
    // The previous key is copied for the messages and then cleared on the item, so that the next
    // write does not report the same move again.
    const KXExploreKey lastKey = item->lastID();
    item->clearLastID();
    item->clearLastGuidID();

    // Once the record is written, a failure of what follows still leaves it written, and so it is announced.
    const int status = linkWrittenItem(item, flags, wasRecorded, notify, kind, metadata, metadataChanged, hints, reason,
                                       writeSidecar, changes);
    // An item that was recorded and unchanged gets no messages of its own; what the catalog or the
    // linking added to changes still goes out.
    if (!notify)
        return status;

    std::vector<Change> own;
    bool fileChanged = false;
    if (hints.empty()) {
        own.push_back(itemChange(kind, item, lastKey, flags, reason));
    } else {
        // One message is built per hint, all sharing the same basic fields. A hint that carries
        // only a key has its guid looked up, and if that fails the message goes out with an empty
        // guid.
        for (const KXExploreServiceChangeHint& hint : hints) {
            Change change = itemChange(kind, item, lastKey, flags, reason);
            change.hasHint = 1;
            change.hint = hint.hint;
            change.hintKey = hint.key;
            change.hintGuid = hint.guid;
            if (change.hintGuid.isEmpty() && hint.key.isValid())
                noted(guidForKey(hint.key, 0, change.hintGuid));
            own.push_back(std::move(change));
            fileChanged |= hint.hint == kExploreHintFileSystemChanged;
        }
    }
    // The item's own messages come first, the last hint's first of all.
    changes.insert(changes.begin(), own.rbegin(), own.rend());
    if (status != kKXNoError)
        return status;

    // Only an existing item that has a previous key and whose file changed is cataloged again; a
    // new one is not. This comes after the messages are stored, so they are announced even if the
    // request fails.
    if (kind == kExploreChangeUpdate && fileChanged && !lastKey.empty())
        KX_TRY(catalogFileAsync(item->id(), kCatalogForce, 0));

    info(4, QStringLiteral("KXExploreService[INFO]::update() took %1 ms.\n")
                .arg(double(timer.nsecsElapsed()) / 1e6, 0, 'g'));
    return kKXNoError;
}

// Brings everything that refers to the item into line with the record just written. The first
// failure ends it, which leaves the steps already taken in place and the changed marks, if not yet
// cleared, as they were.
int KXExploreService::linkWrittenItem(KXExploreBaseItem* item, int flags, bool wasRecorded, bool notify,
                                      KXExploreMessage kind, KXExploreMetadataProperties* metadata,
                                      bool metadataChanged, const std::vector<KXExploreServiceChangeHint>& hints,
                                      const QString& reason, bool& writeSidecar, std::vector<Change>& changes)
{
    const ExploreItemType type = item->type();
    if (isMedia(type) && notify) {
        // An edit of an existing item asks for a sidecar if it is a video or a raw photo. For
        // other photos and for versions one is written only when the caller passes
        // kExploreUpdateWriteSidecar.
        if ((flags & kExploreUpdateEdited) && kind == kExploreChangeUpdate && metadataChanged) {
            if (type == kExploreItemTypeVideo)
                writeSidecar = true;
            else if (type == kExploreItemTypePhoto && metadata && static_cast<KXExplorePhoto*>(item)->isRaw())
                writeSidecar = true;
        }
        if (!hints.empty() && (hints.front().hint & kExploreHintMetadataFilesChanged) && kind == kExploreChangeUpdate) {
            {
                // updateSidecars gives up at once when it finds this lock taken, so the guard ends
                // before the management thread is woken; otherwise a pass started by the wake
                // could leave the new key for later.
                const std::lock_guard guard(mPendingSidecarLock);
                mPendingSidecarUpdates.insert(item->id());
            }
            wakeManagementThread();
        }
        // Only the first write restores memberships and enters the item in its folder. Later
        // writes find these links already made.
        if (!wasRecorded) {
            IExploreItemAddable* addable = getAddable(item);
            KX_REQUIRE(addable, kKXErrBadParam);
            KX_TRY(restoreAlbumMembership(item, addable, changes));
            KX_TRY(reparent(item));
        }
        // The marks are cleared only now, after the catalog write and the sidecar decision have
        // used them. Clearing them earlier would make an edit look like no change.
        if (metadata)
            metadata->clearChangedValues();
    }
    if (type == kExploreItemTypeFolder)
        KX_REQUIRE(dynamic_cast<KXExploreFolder*>(item), kKXErrWrongItemClass);
    // Albums are entered in their parent on every write, not just the first.
    if (type == kExploreItemTypeAlbum)
        KX_TRY(reparent(item));
    if (type == kExploreItemTypeVersion) {
        auto* version = dynamic_cast<KXExploreVersion*>(item);
        KX_REQUIRE(version, kKXErrWrongItemClass);
        // The original's and the folder's writes are part of this one, and tell why it was made.
        KX_TRY(updatePhotoChildren(version, true, reason));
        if (version->parent().isValid())
            KX_TRY(updateFolderChildren(version, true, reason));
    }
    // Reached only when all the links succeeded; an early return above leaves this flag untouched.
    item->setRecorded(true);
    item->postUpdateCleanup();
    return kKXNoError;
}

// Puts a newly written item back into the albums whose guids it carries. A guid that leads to
// something other than an album is skipped, but an empty one ends the call with an error, leaving
// the albums before it restored.
int KXExploreService::restoreAlbumMembership(KXExploreBaseItem* item, IExploreItemAddable* addable,
                                             std::vector<Change>& changes)
{
    KX_REQUIRE(item && addable, kKXErrBadParam);
    const SharedLock serviceLock(this);
    for (const QString& guid : addable->albumGuidMembership()) {
        KX_REQUIRE(!guid.isEmpty(), kKXErrBadParam);
        KX_REQUIRE(model(), kKXErrWrongItemType);
        KXSharedPtrCpp<KXExploreBaseItem> read;
        KX_TRY(model()->readCopy(guid, 0, read.outRef(), nullptr, false));
        KX_TRY(updateMetadata(read.get(), 0));
        auto* album = dynamic_cast<KXExploreAlbum*>(read.get());
        if (!album)
            continue;
        bool changed = false;
        {
            const KXExploreItemLocker locker(album);
            album->addItem(item->id(), item->guid());
            changed = album->isChanged();
        }
        // An album that already held the item is not written again. The message below is queued
        // either way, so listeners still learn of the membership.
        if (changed)
            KX_TRY(update(album, 0, QString()));
        Change change;
        change.message = kExploreChangeUpdate;
        change.hasHint = 1;
        change.itemType = item->type();
        change.key = item->id();
        change.guid = item->guid();
        change.hint = kExploreHintAddedToAlbum;
        change.hintKey = album->id();
        change.hintGuid = album->guid();
        change.cloudSynced = cloudSynced(album);
        changes.push_back(std::move(change));
    }
    return kKXNoError;
}

// Adds the item's key to its parent folder and saves that folder. The item needs a valid key, so
// this can run only after the catalog write. An item without a parent, or whose folder is not
// found, is left as it is. The folder's own write does not lead back here, because linkWrittenItem
// does not reparent folders.
int KXExploreService::reparent(KXExploreBaseItem* item)
{
    KX_REQUIRE(item, kKXErrBadParam);
    const KXExploreKey key = item->id();
    KX_REQUIRE(key.isValid(), kKXErrWrongItemType);
    // The caller writes the item under its lock, so its parent is read as it is.
    const KXExploreKey parent = item->parent();
    if (!parent.isValid())
        return kKXNoError;
    KXSharedPtrCpp<KXExploreFolder> folder;
    KX_TRY(readFolderCopy(parent, folder.outRef()));
    if (!folder)
        return kKXNoError;
    {
        const KXExploreItemLocker locker(folder.get());
        folder->addChild(key);
    }
    return noted(update(folder.get(), 0, QString()));
}

// Callers must check for a parent first, as an empty one is an error here. The work itself is done
// through an operations facade made for this one call.
int KXExploreService::updateFolderChildren(KXExploreBaseItem* item, bool add, const QString& reason)
{
    KX_REQUIRE(item, kKXErrBadParam);
    if (item->parentEmpty())
        return KX_LOGGED(kKXErrGeneric);
    const auto facade = KXAdopt(createOpsInterface());
    return noted(Utils::updateFolderChildren(item, add, reason, facade.get()));
}

int KXExploreService::updatePhotoChildren(KXExploreVersion* version, bool add, const QString& reason)
{
    KX_REQUIRE(version, kKXErrBadParam);
    if (version->original().isEmpty())
        return KX_LOGGED(kKXErrGeneric);
    const auto facade = KXAdopt(createOpsInterface());
    return noted(Utils::updatePhotoChildren(version, add, reason, facade.get()));
}

// Marks the photos listed in the bad file parameter as corrupt and saves them. A path without a
// key or a photo, or one that fails on the way, is logged or passed over and the rest are still
// handled, so the result is success in every case.
int KXExploreService::applyBadFileParams()
{
    QList<KXQtPath> paths;
    if (!kxExploreParams()->getKXQtPathsParam(KXExploreParams::kBadFilePaths, paths))
        return kKXNoError;
    for (const KXQtPath& path : paths) {
        KXExploreKey key;
        if (noted(keyFromPath(path, key)) != kKXNoError)
            continue;
        KXSharedPtrCpp<KXExplorePhoto> photo;
        if (noted(readPhotoCopy(key, photo.outRef())) != kKXNoError || !photo)
            continue;
        int status = kKXNoError;
        {
            // The lock is released before update is called, which takes the item's lock for
            // itself.
            const KXExploreItemLocker locker(photo.get());
            status = noted(photo->setCorrupt(1));
        }
        if (status == kKXNoError)
            noted(update(photo.get(), 0, static_cast<KXExploreServiceSession*>(nullptr), QString()));
    }
    return kKXNoError;
}

void KXExploreService::catalogPhotoChangedForUpdate(const KXExploreKey& key)
{
    // Without a watcher controller there is no queue to put the photo in, and the request is
    // dropped.
    if (KXExploreCatalogWatcherController* controller = catalogWatcherController())
        controller->catalogPhotoChanged(key, 0, 2, false);
}
