/*
 * Carries a changed path of a file or folder through the stored items that refer to it. File and
 * folder keys are derived from paths, so lists holding an old key have to be rewritten. updatePath
 * takes the shared lock and picks moveFile or moveFolder. Both use updatePathForItem for the
 * item's own record and updateParents for the child lists around it, and rekeyInAlbums lets albums
 * follow a moved file. Writes go through writeForMove into one change list, which updatePath
 * sends.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Platform/Core/KXErrors.h"

#include <QMap>

#include <deque>
#include <map>
#include <set>

// A move collects the messages of all of its writes and sends them once, at its end, also after a failure: what was
// written stays written. Each write's own messages keep their order within the list.

namespace {

using Utils = KXExplorePrivateUtils;
using ItemPtr = KXSharedPtrCpp<KXExploreBaseItem>;
using FolderPtr = KXSharedPtrCpp<KXExploreFolder>;

void info(const QString& message)
{
    if (*Utils::logLevel() >= 1)
        KXQtLog::write(Utils::logParams(), message);
}

/// The path of an entry below a moved folder, once the folder has moved.
KXQtPath movedPath(const KXQtPath& path, const KXQtPath& oldPath, const KXQtPath& newPath)
{
    // Only the length of oldPath is used and nothing compares the characters, so path has to begin
    // with oldPath. With /a/b/ moved to /a/c/, the first five characters of /a/b/x.jpg are
    // replaced and give /a/c/x.jpg.
    KXQtPath moved = path;
    moved.replace(0, int(oldPath.length()), newPath.path());
    return moved;
}

KXQtPath folderOf(const KXQtPath& path)
{
    return KXQtPath(path.pathOnly().path(), true);
}

} // namespace

// Appends the write's messages before the status is returned, so a KX_TRY around this call leaves
// its method with the messages of the failed write already collected. Callers end their item
// locker before they call this.
int KXExploreService::writeForMove(KXExploreBaseItem* item, std::vector<KXExploreServiceChange>& changes,
                                   const QString& reason)
{
    std::vector<KXExploreServiceChange> own;
    const int status = writeItem(item, 0, nullptr, own, reason);
    changes.insert(changes.end(), own.begin(), own.end());
    return status;
}

int KXExploreService::updatePath(const KXQtPath& oldPath, const KXQtPath& newPath, const QString& reason)
{
    KX_REQUIRE(!oldPath.path().isEmpty() && !newPath.path().isEmpty(), kKXErrBadParam);
    const SharedLock serviceLock(this);
    std::vector<KXExploreServiceChange> changes;
    const int status = oldPath.isFolder() ? moveFolder(oldPath, newPath, changes, reason)
                                          : moveFile(oldPath, newPath, changes, reason);
    if (!changes.empty())
        sendMessages(changes, false);
    return status;
}

// The item is written under its new path first, then the folders that list it, then its albums. An
// item the catalog doesn't hold counts as success, with nothing written.
int KXExploreService::moveFile(const KXQtPath& oldPath, const KXQtPath& newPath,
                               std::vector<KXExploreServiceChange>& changes, const QString& reason)
{
    KXExploreKey oldKey, newKey;
    KX_TRY(keyFromPath(oldPath, oldKey));
    KX_TRY(keyFromPath(newPath, newKey));
    ItemPtr item;
    KX_TRY(readCopy(oldKey, kExploreReadNoServer, item.outRef()));
    if (!item)
        return kKXNoError;
    KXQtPath target = newPath;
    // With no folder passed in, the target folder is looked up from the new path. If the catalog
    // doesn't hold it, a file's move fails here, before any folder or album is changed.
    KX_TRY(updatePathForItem(item.get(), nullptr, target, changes, reason));
    KX_TRY(updateParents(oldPath, item->guid(), newPath, changes, reason));
    return rekeyInAlbums(item.get(), oldKey, item->id(), changes, reason);
}

// Swaps the key in each album the item says it belongs to. The guid survives the move, so it
// serves for both the removal and the addition. An error stops the loop: albums already written
// keep the new key, later ones the old.
int KXExploreService::rekeyInAlbums(KXExploreBaseItem* item, const KXExploreKey& oldKey, const KXExploreKey& newKey,
                                    std::vector<KXExploreServiceChange>& changes, const QString& reason)
{
    std::vector<KXExploreKey> albums;
    {
        const KXExploreItemLocker locker(item);
        KX_TRY(item->albumMembership(albums));
    }
    const QString guid = item->guid();
    for (const KXExploreKey& albumKey : albums) {
        ItemPtr read;
        KX_TRY(readCopy(albumKey, kExploreReadNoServer, read.outRef()));
        auto* album = dynamic_cast<KXExploreAlbum*>(read.get());
        if (!album)
            continue;
        {
            const KXExploreItemLocker locker(album);
            QMap<KXExploreKey, int> order;
            KX_TRY(album->getChildrenOrder(order));
            // Read before the key is removed and put back once the new key is in, so the item
            // keeps its place: a photo at position 4 is at 4 again. The -1 stands for a key
            // without a recorded position, and then none is set.
            const int position = order.value(oldKey, -1);
            album->removeItem(oldKey, guid);
            album->addItem(newKey, guid);
            if (album->previewPhotoKey() == oldKey)
                album->setPreviewPhotoKey(newKey);
            album->rekeyChild(oldKey, newKey);
            if (position >= 0)
                album->setChildOrder(newKey, position);
        }
        KX_TRY(writeForMove(album, changes, reason));
    }
    return kKXNoError;
}

// Walks the tree from the top down. Each turn moves the files of one folder, re-keys its child
// list and then writes the folder with its new path. Subfolders wait in the queue under their old
// keys, so a parent is stored under its new key before its subfolders look it up.
int KXExploreService::moveFolder(const KXQtPath& oldPath, const KXQtPath& newPath,
                                 std::vector<KXExploreServiceChange>& changes, const QString& reason)
{
    KXExploreKey oldKey, newKey;
    KX_TRY(keyFromPath(oldPath, oldKey));
    KX_TRY(keyFromPath(newPath, newKey));
    ItemPtr top;
    KX_TRY(readCopy(oldKey, kExploreReadNoServer, top.outRef()));
    if (!top)
        return kKXNoError;
    KX_TRY(updateParents(oldPath, top->guid(), newPath, changes, reason));

    // Each folder is walked once: a child list that goes round (a damaged store) would otherwise keep the walk going
    // for ever where the move leaves the keys as they were.
    std::set<KXExploreKey> walked;
    std::deque<KXExploreKey> queue {oldKey};
    while (!queue.empty()) {
        const KXExploreKey key = queue.front();
        queue.pop_front();
        if (!walked.insert(key).second)
            continue;
        FolderPtr folder;
        // A folder that can't be read is logged and skipped, and its subfolders aren't reached
        // through it, while the rest of the queue goes on. Failing to list its children or to
        // write it ends the whole move.
        if (const int error = readFolderCopy(key, folder.outRef())) {
            info(QStringLiteral("KXExploreService::updatePath()::readFolderCopy() error %1").arg(error));
            continue;
        }
        if (!folder)
            continue;
        std::vector<KXExploreKey> children;
        {
            const KXExploreItemLocker locker(folder.get());
            KX_TRY(folder->getChildren(children));
        }
        // Collects old and new keys while the children are handled, and is applied to the folder
        // in one go afterwards. A child that can't be read gets no entry, so the list keeps its
        // old key.
        std::map<KXExploreKey, KXExploreKey> renamed;
        for (const KXExploreKey& childKey : children) {
            ItemPtr child;
            if (readCopy(childKey, kExploreReadDefault, child.outRef()) != kKXNoError || !child)
                continue;
            KXQtPath childPath = movedPath(child->path(), oldPath, newPath);
            if (child->type() == kExploreItemTypeFolder) {
                KXExploreKey childNewKey;
                if (keyFromPath(childPath, childNewKey) != kKXNoError)
                    childNewKey.clear();
                queue.push_back(childKey);
                renamed[childKey] = childNewKey;
                continue;
            }
            info(QStringLiteral("OldPath : %1 NewPath : %2").arg(child->path().path(), childPath.path()));
            // Versions and stacks have no file of their own, and their keys come from their guids: they keep them,
            // and follow the folder when it moves.
            if (child->type() == kExploreItemTypeVersion || child->type() == kExploreItemTypeStack) {
                renamed[childKey] = childKey;
                continue;
            }
            // The derived key is entered before the move, so the folder's list gets it even if
            // updatePathForItem fails. After a success the key the item itself reports replaces
            // it.
            KXExploreKey childNewKey;
            if (keyFromPath(childPath, childNewKey) == kKXNoError)
                renamed[childKey] = childNewKey;
            // The folder is passed in because it gets its new path only at the end of this turn,
            // and a lookup by its new key might not find it yet.
            if (const int error = updatePathForItem(child.get(), folder.get(), childPath, changes, reason)) {
                info(QStringLiteral("KXExploreService::updatePath()::updatePathForItem() error %1").arg(error));
                continue;
            }
            const KXExploreKey moved = child->id();
            renamed[childKey] = moved;
            // The albums that hold the file follow it, as they do when the file alone moves.
            if (const int error = rekeyInAlbums(child.get(), childKey, moved, changes, reason))
                info(QStringLiteral("KXExploreService::updatePath()::rekeyInAlbums() error %1").arg(error));
        }

        KXQtPath folderPath = movedPath(folder->path(), oldPath, newPath);
        info(QStringLiteral("OldPath : %1 NewPath : %2").arg(folder->path().path(), folderPath.path()));
        {
            // The preview photo may be named by a key that has just changed, so the choice is
            // dropped rather than translated.
            const KXExploreItemLocker locker(folder.get());
            for (const auto& [from, to] : renamed)
                folder->rekeyChild(from, to);
            folder->setPreviewPhotoKey(KXExploreKey());
        }
        KX_TRY(updatePathForItem(folder.get(), nullptr, folderPath, changes, reason));
    }
    return kKXNoError;
}

// Gives the item its new parent and path, writes it, and takes along the versions and stacks that
// depend on it. It doesn't replace the item's own key in a folder's child list; updateParents and
// the loop in moveFolder do that.
int KXExploreService::updatePathForItem(KXExploreBaseItem* item, KXExploreFolder* newParent, KXQtPath& newPath,
                                        std::vector<KXExploreServiceChange>& changes, const QString& reason)
{
    KX_REQUIRE(item && !newPath.path().isEmpty(), kKXErrBadParam);
    KXExploreKey newParentKey, newKey;
    KX_TRY(keyFromPath(folderOf(newPath), newParentKey));
    KX_TRY(keyFromPath(newPath, newKey));

    FolderPtr target = KXRetain(newParent);
    if (!target)
        KX_TRY(readFolderCopy(newParentKey, target.outRef()));
    KXExploreKey oldParentKey;
    {
        // The old parent has to be read out before setParent below overwrites it. An item without
        // one leaves the key invalid, and oldParent stays null.
        const KXExploreItemLocker locker(item);
        oldParentKey = item->parentEmpty() ? KXExploreKey() : item->parent();
    }
    FolderPtr oldParent;
    if (oldParentKey.isValid())
        KX_TRY(readFolderCopy(oldParentKey, oldParent.outRef()));
    // A top-level folder, whose parent the catalog doesn't hold, moves without one.
    if (!target && !(item->type() == kExploreItemTypeFolder && !oldParent))
        return KX_LOGGED(kKXErrNotFound);

    {
        const KXExploreItemLocker locker(item);
        item->setParent(newParentKey);
        if (item->type() != kExploreItemTypeVersion) {
            item->setName(newPath.filename());
            item->setPath(newPath, true);
        }
    }
    KX_TRY(writeForMove(item, changes, reason));

    std::vector<KXExploreKey> children;
    {
        const KXExploreItemLocker locker(item);
        // kKXErrNotImplemented counts as having no children; any other error ends the call.
        if (const int status = item->getChildren(children); status != kKXErrNotImplemented)
            KX_TRY(status);
    }
    const bool isPhoto = item->type() == kExploreItemTypePhoto;
    const bool isFolder = item->type() == kExploreItemTypeFolder;
    const bool otherParent = oldParent && target && oldParent.get() != target.get();
    for (const KXExploreKey& childKey : children) {
        ItemPtr child;
        KX_TRY(readCopy(childKey, kExploreReadDefault, child.outRef()));
        if (!child)
            continue;
        // Versions follow a photo or a folder, stacks only a folder. A folder's files and
        // subfolders aren't touched here, because moveFolder gives them their paths one by one.
        const bool follows
            = child->type() == kExploreItemTypeVersion || (isFolder && child->type() == kExploreItemTypeStack);
        if (!follows || !(isPhoto || isFolder))
            continue;
        {
            const KXExploreItemLocker locker(child.get());
            // A photo's versions sit beside it in the folder, so their parent is the folder. What
            // hangs directly under a folder gets that folder's key, read after its path was set.
            child->setParent(isPhoto ? newParentKey : item->id());
        }
        // A photo whose old folder the catalog no longer holds still lists its versions in the new one.
        if (isPhoto && target && oldParent.get() != target.get()) {
            {
                const KXExploreItemLocker locker(target.get());
                target->addChild(childKey);
            }
            if (oldParent) {
                const KXExploreItemLocker locker(oldParent.get());
                oldParent->removeChild(childKey, child->guid());
            }
        }
        KX_TRY(writeForMove(child.get(), changes, reason));
    }
    // The loop changed the two folders in memory only, so they are written once it is done. If
    // writing a child fails, neither is written.
    if (target)
        KX_TRY(writeForMove(target.get(), changes, reason));
    if (otherParent)
        KX_TRY(writeForMove(oldParent.get(), changes, reason));
    return kKXNoError;
}

int KXExploreService::updateParents(const KXQtPath& oldPath, const QString& guid, const KXQtPath& newPath,
                                    std::vector<KXExploreServiceChange>& changes, const QString& reason)
{
    KX_REQUIRE(!oldPath.path().isEmpty() && !newPath.path().isEmpty(), kKXErrBadParam);
    KXExploreKey oldSelf, newSelf, oldParentKey, newParentKey;
    // An empty key with a good status is logged but is no error, so the parent keys still have to
    // be tested with isValid below.
    const auto derive = [this](const KXQtPath& path, KXExploreKey& key, const char* which) {
        const int status = keyFromPath(path, key);
        if (status != kKXNoError || key.empty())
            info(QStringLiteral("KXExploreService::updateParents() - couldn't get %1").arg(QLatin1String(which)));
        return status;
    };
    KX_TRY(derive(oldPath, oldSelf, "old self key"));
    KX_TRY(derive(newPath, newSelf, "new self key"));
    KX_TRY(derive(folderOf(oldPath), oldParentKey, "old parent key"));
    KX_TRY(derive(folderOf(newPath), newParentKey, "new parent key"));
    if (const int status = keyFromPath(newPath, newSelf)) {
        info(QStringLiteral("KXExploreService::updateParents() - self path key error : %1").arg(oldPath.path()));
        return KX_LOGGED(status);
    }

    FolderPtr oldParent, newParent;
    if (oldParentKey.isValid())
        KX_TRY(readFolderCopy(oldParentKey, oldParent.outRef()));
    // The same object stands for both sides when the folder doesn't change. Reading it twice could
    // give two copies, and the second write could then undo the first.
    if (!newParentKey.isValid() || newParentKey == oldParentKey)
        newParent = oldParent;
    else
        KX_TRY(readFolderCopy(newParentKey, newParent.outRef()));

    if (oldParent.get() != newParent.get()) {
        if (oldParent) {
            const KXExploreItemLocker locker(oldParent.get());
            oldParent->removeChild(oldSelf, guid);
        }
        if (newParent) {
            const KXExploreItemLocker locker(newParent.get());
            newParent->addChild(newSelf);
        }
    } else if (oldParent) {
        // A rename inside one folder re-keys the entry in place and restores its position, where a
        // move to another folder adds it without one.
        const KXExploreItemLocker locker(oldParent.get());
        QMap<KXExploreKey, int> order;
        KX_TRY(oldParent->getChildrenOrder(order));
        const int position = order.value(oldSelf, -1);
        KX_TRY(oldParent->rekeyChild(oldSelf, newSelf));
        if (position >= 0)
            oldParent->setChildOrder(newSelf, position);
    }
    if (newParent) {
        const KXExploreItemLocker locker(newParent.get());
        if (newParent->previewPhotoKey() == oldSelf)
            newParent->setPreviewPhotoKey(newSelf);
    }
    if (oldParent)
        KX_TRY(writeForMove(oldParent.get(), changes, reason));
    if (newParent && newParent.get() != oldParent.get())
        KX_TRY(writeForMove(newParent.get(), changes, reason));
    return kKXNoError;
}
