/*
 * Keeps photos, smart albums and the messages about them in step. Saving an album goes through the
 * cataloged photos to test them against it, and saving a photo tests that photo against the
 * albums. Removing photos works through a queue that one call fills and another empties later. The
 * batch calls lock an item just for its change, write it, and send the collected messages at the
 * end; the membership helpers leave sending to their caller. The last method copies the files of
 * one folder to another.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbum2.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbumModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Common/Utilities/KXQtDirIterator.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <deque>
#include <memory>

namespace {

using Change = KXExploreServiceChange;
using ItemPtr = KXSharedPtrCpp<KXExploreBaseItem>;

// Success skips the log. A failure is logged and handed back, so a caller can test or return it in
// the same expression.
int noted(int status)
{
    return status == kKXNoError ? status : KX_LOGGED(status);
}

/// A membership message: `hint` 4 for a member gained, 8 for one lost.
Change membership(ExploreItemType type, const KXExploreKey& key, const QString& guid, int hint,
                  const KXExploreKey& hintKey, const QString& hintGuid)
{
    Change change;
    change.message = kExploreChangeUpdate;
    change.hasHint = 1;
    change.itemType = type;
    change.key = key;
    change.guid = guid;
    change.hint = hint;
    change.hintKey = hintKey;
    change.hintGuid = hintGuid;
    return change;
}

/// The smart album gained (G) or lost (L) the photo.
Change albumChange(const KXExploreSmartAlbum2* album, int hint, const KXExploreBaseItem* photo, const KXExploreKey& key)
{
    // The album is the subject, named by its guid with an empty key; the photo goes into the hint
    // with both key and guid.
    return membership(kExploreItemTypeSmartAlbum2, {}, album->guid(), hint, key, photo->guid());
}

/// The photo left the smart album (P) or joined an album (J).
Change photoChange(const KXExploreBaseItem* photo, const KXExploreKey& key, int hint, const QString& albumGuid)
{
    // The reverse of `albumChange`: here the photo is the subject, and the album is the hint, by
    // guid alone.
    return membership(photo->type(), key, photo->guid(), hint, {}, albumGuid);
}

/// Holds the references of a list that a call fills, such as the albums that the smart-album model hands out.
template <class Item>
struct ReferenceList {
    QList<Item*> items;
    ReferenceList() = default;
    // A copy would release the same references a second time in its destructor.
    ReferenceList(const ReferenceList&) = delete;
    ReferenceList& operator=(const ReferenceList&) = delete;
    ~ReferenceList()
    {
        for (Item* item : items)
            item->Release();
    }
};
using AlbumList = ReferenceList<KXExploreSmartAlbum2>;

} // namespace

// Walks the folder tree breadth first and passes the photos and versions it meets to
// `removePhotoFromSmartAlbums`. The caller must hold the lock of `folder` itself and of no folder
// below it, since those are locked here.
int KXExploreService::removeChildPhotoSmartAlbumMemberships(const KXExploreKey& folder, std::vector<Change>& changes)
{
    std::deque<KXExploreKey> work {folder};
    // Links between folders can form a loop; each folder is walked once.
    KXExploreKeySet walked;
    while (!work.empty()) {
        const KXExploreKey key = work.front();
        work.pop_front();
        if (!walked.insert(key).second)
            continue;
        ItemPtr item;
        {
            const SharedLock serviceLock(this);
            KX_REQUIRE(key.isValid(), kKXErrBadParam);
            KX_REQUIRE(model(), kKXErrNoCatalogModel);
            KX_TRY(readCopy(key, kExploreReadDefault, item.outRef()));
        }
        // A folder without a record ends the walk with this error too, because the cast of a null
        // item gives null.
        auto* current = dynamic_cast<KXExploreFolder*>(item.get());
        KX_REQUIRE(current, kKXErrWrongItemType);
        std::vector<KXExploreKey> children;
        if (key == folder) {
            // The folder being written: its writer holds its lock.
            KX_TRY(current->getChildren(children));
        } else {
            // The lock covers just the copying of the child keys, so the reads of the children
            // below don't run under it.
            const KXExploreItemLocker locker(current);
            KX_TRY(current->getChildren(children));
        }
        for (const KXExploreKey& childKey : children) {
            ItemPtr child;
            KX_TRY(readCopy(childKey, kExploreReadDefault, child.outRef()));
            // A key that the folder still lists but that has no record is passed over; one stale
            // link doesn't stop the walk.
            if (!child)
                continue;
            const ExploreItemType type = child->type();
            if (type == kExploreItemTypeFolder) {
                work.push_back(childKey);
            } else if (type == kExploreItemTypePhoto || type == kExploreItemTypeVersion) {
                auto* photo = dynamic_cast<KXExplorePhoto*>(child.get());
                KX_REQUIRE(photo, kKXErrBadParam);
                KX_TRY(removePhotoFromSmartAlbums(photo, changes));
            }
        }
    }
    return kKXNoError;
}

// Queues the photo's key and wakes the management thread, leaving `changes` untouched: the removal
// and its messages are made in `processRemovePhotosFromSmartAlbums`. The queue is a set, so a
// photo queued twice before the next run is handled once.
int KXExploreService::removePhotoFromSmartAlbums(KXExplorePhoto* photo, std::vector<Change>&)
{
    KX_REQUIRE(photo, kKXErrBadParam);
    KX_REQUIRE(smartAlbumModel(), kKXErrNoCatalogModel);
    {
        const std::lock_guard guard(mPendingSmartAlbumLock);
        mPendingSmartAlbumRemovals.insert(photo->id());
    }
    wakeManagementThread();
    return kKXNoError;
}

// Empties the queue, takes each photo out of its smart albums, and sends one message for each
// album left. The smart-album model must exist, which `removePhotoFromSmartAlbums` checks before
// it queues a key.
void KXExploreService::processRemovePhotosFromSmartAlbums()
{
    std::set<KXExploreKey> pending;
    {
        const std::lock_guard guard(mPendingSmartAlbumLock);
        // The swap empties the queue in one short hold. Keys queued during the work below wait for
        // the next run, and no catalog call is made while this lock is held.
        pending.swap(mPendingSmartAlbumRemovals);
    }
    KXExploreSmartAlbumModel* smartAlbums = smartAlbumModel();
    std::vector<Change> changes;
    for (const KXExploreKey& key : pending) {
        ItemPtr item;
        if (noted(readCopy(key, kExploreReadDefault, item.outRef())) != kKXNoError)
            return;
        // The photo's record may be gone by the time its key is taken from the queue; then there
        // is nothing to update.
        if (!item)
            continue;
        AlbumList left;
        if (noted(smartAlbums->removePhotoFromSmartAlbums(item.get(), left.items)) != kKXNoError)
            return;
        const ExploreItemType type = item->type();
        const bool media
            = type == kExploreItemTypePhoto || type == kExploreItemTypeVersion || type == kExploreItemTypeVideo;
        for (KXExploreSmartAlbum2* album : left.items) {
            if (media) {
                // The lock ends with this block, before `update` is called with the item. Widening
                // it over that call would break the pattern used here, as item locks aren't
                // recursive.
                const KXExploreItemLocker locker(item.get());
                // The result is used without a null test, so this runs just for the three media
                // types tested above.
                getAddable(item.get())->removeAlbumMembership({}, album->guid());
            }
            noted(update(item.get(), 0, QStringLiteral("processRemovePhotosFromSmartAlbums")));
            changes.push_back(albumChange(album, kExploreHintRemovedFromAlbum, item.get(), item->id()));
        }
    }
    if (!changes.empty())
        sendMessages(changes, false);
}

// Puts the album's own update message first, then tests and writes the photos one by one. The
// messages go out whether the loop finished, was cancelled or failed, so listeners hear of the
// photos that were already changed; the first failure is returned.
int KXExploreService::processSmartAlbumSave(KXExploreSmartAlbum2* album, __KXProgress* progress)
{
    KX_REQUIRE(album, kKXErrBadParam);
    std::vector<Change> changes;
    Change saved;
    saved.message = kExploreChangeUpdate;
    saved.itemType = kExploreItemTypeSmartAlbum2;
    saved.guid = album->guid();
    changes.push_back(saved);

    // Owns the references that the call below fills in, so they are released on every way out,
    // also when the loop stops early.
    ReferenceList<KXExplorePhoto> photos;
    int status = noted(getCatalogedPhotos(photos.items, progress));
    if (status == kKXNoError) {
        if (progress)
            KXProgressDoProgressBeginNextStage(progress, tr("Updating Membership"), photos.items.size());
        int done = 0;
        for (KXExplorePhoto* photo : std::as_const(photos.items)) {
            {
                // Membership is changed under the photo's lock, and the photo is written after the
                // block has released it.
                const KXExploreItemLocker locker(photo);
                status = updateMembershipOnSmartAlbumSave(photo, album, changes);
            }
            if (status == kKXNoError)
                status = update(photo, 0, QString());
            // Counts from 1, so after the last of 40 photos the stage stands at 40, the size it
            // was begun with.
            if (progress)
                KXProgressDoProgressUpdateStage(progress, ++done);
            // A cancel ends the loop without failing it: what was done so far is sent.
            if (status != kKXNoError || (progress && KXProgressGetCancel(progress)))
                break;
        }
    }
    sendMessages(changes, false);
    return noted(status);
}

// Applies the model's verdict on one photo and one album to the photo and records the messages.
// The caller holds the photo's lock and writes the photo afterwards; nothing is written or sent
// here.
int KXExploreService::updateMembershipOnSmartAlbumSave(KXExplorePhoto* photo, KXExploreSmartAlbum2* album,
                                                       std::vector<Change>& changes)
{
    KX_REQUIRE(photo && album, kKXErrBadParam);
    KXExploreSmartAlbumModel* smartAlbums = smartAlbumModel();
    KX_REQUIRE(smartAlbums, kKXErrNoCatalogModel);
    bool added = false, removed = false;
    KX_TRY(smartAlbums->updateMembership(photo, album, added, removed));
    const QString albumGuid = album->guid();
    // A photo that already carries the album's guid gets neither a second membership nor a second
    // message.
    if (added && !photo->containsAlbumGuid(albumGuid)) {
        KX_TRY(photo->addAlbumMembership({}, albumGuid));
        changes.push_back(albumChange(album, kExploreHintAddedToAlbum, photo, photo->id()));
    }
    if (removed) {
        // A loss is told from both sides: one message has the album as its subject, the other the
        // photo.
        photo->removeAlbumMembership({}, albumGuid);
        changes.push_back(albumChange(album, kExploreHintRemovedFromAlbum, photo, photo->id()));
        changes.push_back(photoChange(photo, photo->id(), kExploreHintRemovedFromAlbum, albumGuid));
    }
    return kKXNoError;
}

// Tests a saved photo against the smart albums, updates its memberships and records the messages;
// the caller sends them.
int KXExploreService::updateMembershipOnPhotoSave(KXExplorePhoto* photo, bool noAdditions, std::vector<Change>& changes)
{
    KX_REQUIRE(photo, kKXErrBadParam);
    KXExploreSmartAlbumModel* smartAlbums = smartAlbumModel();
    KX_REQUIRE(smartAlbums, kKXErrNoCatalogModel);
    if (const KXExploreKey parentKey = photo->parent(); parentKey.isValid()) {
        KXSharedPtrCpp<KXExploreFolder> parent;
        KX_TRY(readFolderCopy(parentKey, parent.outRef()));
        if (parent) {
            const KXExploreItemLocker locker(parent.get());
            // A photo in a folder that isn't cataloged keeps the memberships it has. With no valid
            // parent key, or a parent without a record, the test goes ahead.
            if (!parent->catalog())
                return kKXNoError;
        }
    }
    AlbumList joined, left;
    KX_TRY(smartAlbums->updateMembershipForSavedPhoto(photo, noAdditions, joined.items, left.items));
    // Only the photo's own message falls back on its last key; the album's messages carry its key as it is.
    const KXExploreKey key = photo->id().isValid() ? photo->id() : photo->lastID();
    // The flag has also gone to the model; testing it again here keeps additions out whatever
    // `joined` holds.
    if (!noAdditions) {
        for (KXExploreSmartAlbum2* album : std::as_const(joined.items)) {
            KX_TRY(photo->addAlbumMembership({}, album->guid()));
            changes.push_back(photoChange(photo, key, kExploreHintAddedToAlbum, album->guid()));
            changes.push_back(albumChange(album, kExploreHintAddedToAlbum, photo, photo->id()));
        }
    }
    for (KXExploreSmartAlbum2* album : std::as_const(left.items)) {
        photo->removeAlbumMembership({}, album->guid());
        changes.push_back(albumChange(album, kExploreHintRemovedFromAlbum, photo, photo->id()));
    }
    return kKXNoError;
}

// Copies what it can: a failure to make the folder or to copy a file is logged, the loop goes on,
// and the result is still `kKXNoError`.
int KXExploreService::copySmartAlbums(const KXQtPath& from, const KXQtPath& to)
{
    if (!to.info().exists())
        noted(KXQtPathUtils::createFolder(to));
    KXQtPathFilter everyFile = KXQtPathFilter::makeFilter({}, false);
    everyFile.setIncludeAllFileExtensions(true);
    const std::unique_ptr<KXQtDirIterator> files(KXQtDirIterator::makeIterator(from, everyFile));
    KXQtDirEntry entry;
    while (files->next(entry)) {
        if (entry.path.isFolder())
            continue;
        const KXQtPath target = to.appended(entry.path.filename());
        // Existing files aren't overwritten. With A and B in the source and A already in the
        // target, just B is copied, so a repeated call adds what is missing.
        if (target.info().exists())
            continue;
        noted(KXQtPathUtils::copyFile(entry.path, target));
    }
    return kKXNoError;
}
