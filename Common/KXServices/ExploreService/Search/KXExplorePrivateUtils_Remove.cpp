/*
 * Walks the catalog from one key with a queue, taking items out of the folders, stacks, albums and
 * photos that name them and saving those neighbours through `ops`. `removeImpl` drives the walk:
 * it reads an item, picks the unlink helper by type, and folders feed their children back into the
 * queue. The items walked stay in the store for the caller to remove, but stacks left empty and
 * the versions of a photo are removed here through `ops->remove`. Helpers copy key lists under an
 * item's lock and release it before they read or update other items. The first failure ends the
 * walk, and nothing here undoes updates already made.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreStack.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVideo.h"
#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreOperations.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QSet>

#include <deque>

using Utils = KXExplorePrivateUtils;

namespace {

/// A version item that is not a version.
constexpr int kKXErrNotAVersion = 1076;

// Passes the status through unchanged, so it can wrap a return value. A cancelled walk is an
// expected end and leaves no log line, though the caller still gets its status.
int failed(int status)
{
    if (status != kKXNoError && status != kKXErrCancelled)
        KX_LOGGED(status);
    return status;
}

// Returns from the enclosing function on any non-zero status, so it fits only functions that
// return `int`. Adopted items and lockers in scope are released by their destructors on that
// return. The `do`/`while (false)` makes it one statement, which lets it stand under an `if`
// without braces.
#define KX_WALK(expression)                                                                                            \
    do {                                                                                                               \
        if (const int walkStatus = (expression))                                                                       \
            return failed(walkStatus);                                                                                 \
    } while (false)

void info(const QString& message)
{
    if (*Utils::logLevel() >= 3)
        KXQtLog::write(Utils::logParams(), message);
}

/// Forgets `item` in its parent folder: the folder's cover, its child entry and the stacks that held it.
int unlinkFromFolder(KXExploreBaseItem* item, const QString& client, IKXExploreOperations* ops, bool stacks)
{
    // An item at the top has no folder to forget it, which counts as success.
    if (!item->parent().isValid())
        return kKXNoError;
    KXExploreFolder* raw = nullptr;
    KX_WALK(ops->readFolderCopy(item->parent(), raw));
    const auto folder = KXAdopt(raw);
    if (!folder)
        return kKXNoError;
    std::vector<KXExploreKey> children;
    {
        // One lock covers both the edit and the copy of the child list, so the list matches the
        // folder as just changed. The loop below then works on the copy with the folder unlocked.
        KXExploreItemLocker locker(folder.get());
        if (folder->previewPhotoKey().compare(item->id()))
            folder->setPreviewPhotoKey(KXExploreKey());
        folder->removeChild(item->id(), item->guid());
        folder->getChildren(children);
    }
    // With `stacks` false the loop runs over an empty list, so a folder being unlinked doesn't
    // have its sibling stacks read.
    for (const auto& child : stacks ? children : std::vector<KXExploreKey>()) {
        // A stack is known by its key's prefix: keys of the older layout carry no item type.
        if (!KXExploreKeyFactory::hasPrefix(child, KXExploreKeyFactory::kStackPrefix))
            continue;
        KXExploreBaseItem* read = nullptr;
        KX_WALK(ops->readCopy(child, read));
        const auto held = KXAdopt(read);
        // The cast gives null both for a child that read as null and for an item of another class,
        // so one test skips both.
        auto* stack = dynamic_cast<KXExploreStack*>(read);
        if (!stack)
            continue;
        std::vector<KXExploreKey> members;
        {
            KXExploreItemLocker locker(stack);
            stack->getChildren(members);
        }
        const auto before = members.size();
        // The change in size tells whether the item was a member. With members {A, B} and A
        // leaving, 2 becomes 1 and the stack is kept and renumbered; with {A} alone, 1 becomes 0
        // and the stack itself is removed.
        std::erase_if(members, [&item](const KXExploreKey& k) { return k.compare(item->id()); });
        const bool wasMember = members.size() != before;
        if (wasMember && members.empty()) {
            KX_WALK(ops->remove(child, client));
            // Locked again only after `ops->remove` has returned, so the folder isn't held during
            // that call. The dropped entry is saved by the folder update after the loop.
            KXExploreItemLocker locker(folder.get());
            folder->removeChild(child, QString());
            continue;
        }
        if (wasMember) {
            KXExploreItemLocker locker(stack);
            stack->removeItem(item->guid());
            // The order is read after the member has left and written back under the same lock, so
            // no other holder of the lock sees the stack between the two.
            QMap<QString, int> order, renumbered;
            stack->getChildrenOrder(order);
            KXExploreUtils::recomputeOrderedMap(order, renumbered);
            stack->setChildrenOrder(renumbered);
        }
        KX_WALK(ops->update(stack, 0, client));
    }
    // Comes last so that one update stores the cleared cover, the lost child and the entries of
    // stacks removed in the loop.
    KX_WALK(ops->update(folder.get(), 0, client));
    return kKXNoError;
}

// Detaches the folder from its parent, then puts its children at the back of `work`, which makes
// the walk go level by level. If F holds folder A and photo B, the queue goes from F to A, B, and
// then to B followed by A's children.
int unlinkFolder(KXExploreFolder* folder, const QString& client, IKXExploreOperations* ops,
                 std::deque<KXExploreKey>& work)
{
    KX_WALK(unlinkFromFolder(folder, client, ops, false));
    std::vector<KXExploreKey> children;
    {
        KXExploreItemLocker locker(folder);
        KX_WALK(folder->getChildren(children));
    }
    work.insert(work.end(), children.begin(), children.end());
    return kKXNoError;
}

// An album's members forget it: photos and videos alike.
int unlinkAlbum(KXExploreAlbum* album, const QString& client, IKXExploreOperations* ops)
{
    std::vector<KXExploreKey> members;
    {
        KXExploreItemLocker locker(album);
        KX_WALK(album->getChildren(members));
    }
    for (const auto& key : members) {
        KXExploreBaseItem* read = nullptr;
        ops->readCopy(key, read);
        const auto held = KXAdopt(read);
        // The album's photos and videos leave it; other members are not put into albums this way.
        IExploreItemAddable* member = nullptr;
        if (auto* photo = dynamic_cast<KXExplorePhoto*>(read))
            member = photo;
        else if (auto* video = dynamic_cast<KXExploreVideo*>(read))
            member = video;
        if (!member)
            continue;
        member->removeAlbumMembership(album->id(), album->guid());
        // The member's count is lowered only for an album in the synced state; for albums in other
        // states it stays as it is.
        if (album->getCloudConnect() == kKXCloudConnectStateSynced)
            read->decrementCloudConnectRefCount();
        const int status = ops->update(read, 0, client);
        // A server reply error on one member is logged and the loop goes on, so it can't keep the
        // remaining members tied to the album. Any other failure ends the walk.
        if (status == kKXErrServerReply) {
            KX_LOGGED(status);
            continue;
        }
        KX_WALK(status);
    }
    return kKXNoError;
}

// The mirror of `unlinkAlbum`: here the item goes and the albums stay, so each album is edited and
// saved instead of its members. The folder step runs with `stacks` true, because photos, versions
// and videos can sit in stacks.
int unlinkMedia(KXExploreBaseItem* item, const QString& client, IKXExploreOperations* ops)
{
    KX_WALK(unlinkFromFolder(item, client, ops, true));
    std::vector<KXExploreKey> albums;
    {
        KXExploreItemLocker locker(item);
        KX_WALK(item->albumMembership(albums));
    }
    for (const auto& key : albums) {
        KXExploreBaseItem* read = nullptr;
        KX_WALK(ops->readCopy(key, read));
        const auto held = KXAdopt(read);
        auto* album = dynamic_cast<KXExploreAlbum*>(read);
        if (!album)
            continue;
        {
            KXExploreItemLocker locker(album);
            // `compare` is true for equal keys, so the cover is cleared only when it shows the
            // item that is leaving.
            if (album->previewPhotoKey().compare(item->id()))
                album->setPreviewPhotoKey(KXExploreKey());
            album->removeItem(item->id(), item->guid());
        }
        KX_WALK(ops->update(album, 0, client));
    }
    return kKXNoError;
}

// Runs after `unlinkMedia` has handled the version's folder, stacks and albums, and adds the link
// from the original photo. A version that names no original is an error, while an original that
// reads as null is passed over.
int unlinkVersion(KXExploreBaseItem* item, const QString& client, IKXExploreOperations* ops)
{
    auto* version = dynamic_cast<KXExploreVersion*>(item);
    if (!version)
        return failed(kKXErrNotAVersion);
    const QString original = version->original();
    if (original.isEmpty())
        return failed(kKXErrGeneric);
    KXExplorePhoto* raw = nullptr;
    KX_WALK(ops->readPhotoCopy(original, true, raw));
    if (const auto photo = KXAdopt(raw)) {
        {
            KXExploreItemLocker locker(photo.get());
            photo->removeVersion(version->id());
        }
        if (photo->isChanged())
            KX_WALK(ops->update(photo.get(), 0, client));
    }
    // Tested first because `updateFolderChildren` answers `kKXErrGeneric` for an item without a
    // parent, which would fail the whole walk.
    if (version->parent().isValid())
        KX_WALK(Utils::updateFolderChildren(version, false, client, ops));
    return kKXNoError;
}

} // namespace

const int32_t* Utils::logLevel()
{
    KXExploreParams::globalInstance();
    return &KXExploreParams::logParams().level;
}

KXQtLog::LogParams Utils::logParams()
{
    return KXExploreParams::logParams();
}

int Utils::removeImpl(const KXExploreKey& key, const QString& client, bool flag, IKXExploreOperations* ops,
                      std::vector<KXExploreBaseItem*>& removed)
{
    KX_REQUIRE(ops, kKXErrBadParam);
    const auto bounds = [&key, flag](const char* end) {
        return QStringLiteral("KXExplorePrivateUtils[INFO]::removeImpl(%1, %2) %3")
            .arg(key.show(), QString::number(int(flag)), QLatin1String(end));
    };
    info(bounds("START"));
    std::deque<KXExploreKey> work {key};
    QSet<KXExploreKey> seen;
    int status = kKXNoError;
    while (!work.empty() && status == kKXNoError) {
        const KXExploreKey next = work.front();
        work.pop_front();
        if (seen.contains(next))
            continue;
        // Marked before the read, so a key that yields no item isn't read twice either. If F lists
        // G and G lists F, the second F is dropped when it is popped and the queue runs empty.
        seen.insert(next);
        KXExploreBaseItem* item = nullptr;
        if ((status = failed(ops->readCopy(next, item))))
            break;
        if (!item)
            continue;
        info(QStringLiteral("KXExplorePrivateUtils[INFO]::removeImpl() removable: %1 %2 %3")
                 .arg(item->name(), item->id().show(), item->guid()));
        // The casts trust `type()` to match the object's class. Types without a case, such as
        // stacks, have nothing unlinked but are still handed to the caller.
        switch (item->type()) {
        case kExploreItemTypeFolder:
            status = unlinkFolder(static_cast<KXExploreFolder*>(item), client, ops, work);
            break;
        case kExploreItemTypeAlbum: status = unlinkAlbum(static_cast<KXExploreAlbum*>(item), client, ops); break;
        case kExploreItemTypePhoto:
        case kExploreItemTypeVersion:
        case kExploreItemTypeVideo: status = unlinkMedia(item, client, ops); break;
        default: break;
        }
        // The photo's own links go first, and its versions follow only if that succeeded.
        if (status == kKXNoError && item->type() == kExploreItemTypePhoto)
            status = removePhotoVersions(static_cast<KXExplorePhoto*>(item), client, ops);
        if (status == kKXNoError && item->type() == kExploreItemTypeVersion)
            status = unlinkVersion(item, client, ops);
        // Reached also when unlinking failed: the item isn't adopted here, so appending it is what
        // passes its reference to the caller.
        removed.push_back(item);
    }
    info(bounds("END\n"));
    return status;
}

// Removes the versions by key through `ops` instead of queueing them, so they don't show up in the
// caller's `removed` list. Children that read as null or have another type are left alone. The
// photo is unlocked before the loop, since `unlinkVersion` takes an original photo's lock itself.
int Utils::removePhotoVersions(KXExplorePhoto* photo, const QString& client, IKXExploreOperations* ops)
{
    std::vector<KXExploreKey> versions;
    {
        KXExploreItemLocker locker(photo);
        KX_WALK(photo->getChildren(versions));
    }
    for (const auto& key : versions) {
        KXExploreBaseItem* read = nullptr;
        KX_WALK(ops->readCopy(key, read));
        const auto held = KXAdopt(read);
        if (read && read->type() == kExploreItemTypeVersion)
            KX_WALK(ops->remove(key, client));
    }
    return kKXNoError;
}

// Changes just the child entry, leaving the folder's cover and stacks untouched, unlike
// `unlinkFromFolder`. An item without a parent is an error here, while a folder that reads as null
// or is a cloud object is left as it is and counts as success.
int Utils::updateFolderChildren(KXExploreBaseItem* item, bool add, const QString& client, IKXExploreOperations* ops)
{
    if (item->parentEmpty())
        return failed(kKXErrGeneric);
    KXExploreFolder* raw = nullptr;
    KX_WALK(ops->readFolderCopy(item->parent(), raw));
    const auto folder = KXAdopt(raw);
    if (!folder || folder->isCloudConnectObject())
        return kKXNoError;
    {
        KXExploreItemLocker locker(folder.get());
        if (add)
            folder->addChild(item->id());
        else
            folder->removeChild(item->id(), item->guid());
    }
    return failed(ops->update(folder.get(), 0, client));
}

int Utils::updatePhotoChildren(KXExploreVersion* version, bool add, const QString& client, IKXExploreOperations* ops)
{
    const QString original = version->original();
    if (original.isEmpty())
        return failed(kKXErrGeneric);
    KXExplorePhoto* raw = nullptr;
    KX_WALK(ops->readPhotoCopy(original, true, raw));
    const auto photo = KXAdopt(raw);
    if (!photo)
        return kKXNoError;
    {
        KXExploreItemLocker locker(photo.get());
        if (add)
            photo->addVersion(version->id());
        else
            photo->removeVersion(version->id());
    }
    // The photo is stored only if it reports a change; otherwise the call succeeds without an
    // update.
    return photo->isChanged() ? failed(ops->update(photo.get(), 0, client)) : kKXNoError;
}
