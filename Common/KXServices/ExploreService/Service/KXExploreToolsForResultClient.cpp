/*
 * Connects the data sources, which list files and folders, with the catalog. Listing results come
 * in through `add`, `update` and `remove`, which turn each path into a key, read or make the item,
 * change it and store it through the service; `get` goes the other way and turns catalog items
 * into listing results. Items are changed under their `KXExploreItemLocker` and stored after it is
 * released. Writes pass through `stored`, which remembers the first storage failure, and the long
 * loops ask the `progress` callback whether to stop.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreToolsForResultClient.h"

#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/IExploreItemMetadataFiles.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/Utilities/KXQtPathFilter.h"
#include "Common/Utilities/KXQtSysInfo.h"
#include "Platform/System/KXSystemErrors.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <deque>
#include <optional>
#include <source_location>
#include <unordered_set>

const QString KXExploreToolsForResultClient::kOrigin = QStringLiteral("KXExploreToolsForResultClient");

// The data sources lie below the service and ask for its tools through their interface.
IKXExploreToolsForResultClient* IKXExploreToolsForResultClient::create()
{
    return new KXExploreToolsForResultClient;
}

namespace {

using Utils = KXExplorePrivateUtils;
using ItemPtr = KXSharedPtrCpp<KXExploreBaseItem>;
using FolderPtr = KXSharedPtrCpp<KXExploreFolder>;

/// Logs a failure where it is met, never a cancel, under the name that the catalog's logs give these tools, and passes
/// it on.
int noted(int status, const std::source_location where = std::source_location::current())
{
    // The default argument is evaluated where `noted` is called, so the logged line is the
    // caller's and not this one.
    return KXLogEvent(status, "Common/KXServices/ExploreService/KXExploreToolsForResultClient", int(where.line()));
}

/// Logs and returns the status of a call that fails, or `code` unless the condition holds, under the tools' name.
#define TOOLS_TRY(...) KX_TRY_LOGGED_BY(noted, __VA_ARGS__)
#define TOOLS_REQUIRE(condition, code) KX_REQUIRE_LOGGED_BY(noted, condition, code)

/// Writes a diagnostic to the catalog's log when the catalog logs at level 2 or more; with `filtered`, only when the
/// log's filter also takes level 2.
void diagnose(const QString& text, bool filtered)
{
    if (*Utils::logLevel() < 2)
        return;
    const KXQtLog::LogParams params = Utils::logParams();
    if (!filtered || params.filter(2, params))
        KXQtLog::write(params, text);
}

bool isMedia(const KXExploreBaseItem* item)
{
    const ExploreItemType type = item->type();
    return type == kExploreItemTypePhoto || type == kExploreItemTypeVersion || type == kExploreItemTypeVideo;
}

/// What a folder copies of its parent's watch and catalog state, read under the parent's lock.
struct ParentState {
    KXExploreKey key;
    bool watched = false;
    bool cataloged = false;
    EKXExploreCatalogPreviewPolicy policy {};

    // Copying the values lets a caller give up the parent's lock before it takes the child's, so
    // the two aren't held together.
    explicit ParentState(const KXExploreFolder* parent)
    {
        const KXExploreItemLocker locker(parent);
        key = parent->id();
        watched = parent->watched();
        cataloged = parent->catalog();
        policy = parent->userPreviewSizePolicy();
    }
};

/// A folder's own path as the key lookups want it.
KXQtPath folderPath(const KXQtPath& path)
{
    return KXQtPath(path.path(), true);
}

/// Gives a new or found item what the listing saw of its file, its parent, and for a folder the parent's watch and
/// catalog state, brought in line through `followParent`; a photo or video takes its sidecars.
void describeItem(KXExploreBaseItem* item, const KXExploreDSPathResult& record, const ParentState* parentState,
                  const QDateTime& now, void (*followParent)(KXExploreFolder*, bool, bool, bool, bool))
{
    const KXExploreItemLocker locker(item);
    // There is no parent state when the path has no folder above it or when the item would be its
    // own parent; the parent link then stays as it is.
    if (parentState)
        item->setParent(parentState->key);
    if (isMedia(item)) {
        auto* files = dynamic_cast<IExploreItemMetadataFiles*>(item);
        for (const KXExploreDSMetaDataFile& file : record.metadataFiles) {
            // The last argument marks the sidecar as changed. It is fixed here, while
            // `updateExplorerItem` passes on the flag of the listing.
            const KXExploreMetadataFile entry(file.type, unsigned(file.size), file.modified, true);
            if (files)
                noted(files->updateMetadataFile(&entry));
        }
    } else if (auto* itemFolder = dynamic_cast<KXExploreFolder*>(item); itemFolder && parentState) {
        // Neither state is kept, so the folder falls in line with its parent even where it is a
        // root of its own. `updateExplorerItem` spares the roots.
        followParent(itemFolder, parentState->watched, parentState->cataloged, false, false);
        itemFolder->setUserPreviewSizePolicy(parentState->policy);
    }
    item->setName(record.path.filename());
    item->setCreationDate(record.created);
    item->setFileModificationDate(record.modified);
    item->setSize(record.fileSize);
    item->setExists(true);
    item->setCatalogDate(now);
}

/// Whether the item is this catalog's own and kept in the cloud. The caller holds the item's lock.
bool isSynced(const KXExploreBaseItem* item)
{
    return item->getCloudConnect() == kKXCloudConnectStateSynced && !item->isCloudConnectObject();
}

/// The children of a folder, read under its lock.
int childrenOf(KXExploreBaseItem* folder, std::vector<KXExploreKey>& children)
{
    const KXExploreItemLocker locker(folder);
    return folder->getChildren(children);
}

/// Whether anything below the folder, at any depth, is kept in the cloud. Each folder is walked once.
int holdsSynced(KXExploreService* service, KXExploreBaseItem* folder, bool& holds)
{
    holds = false;
    std::vector<KXExploreKey> queue;
    TOOLS_TRY(childrenOf(folder, queue));
    std::unordered_set<KXExploreKey> visited;
    // Taken from the back, so the walk goes deep first. The order doesn't matter, as the first
    // synced item settles the answer.
    while (!queue.empty() && !holds) {
        const KXExploreKey key = queue.back();
        // A damaged catalog may list a folder below itself; without the visited set the walk would
        // then not end.
        queue.pop_back();
        if (!key.isValid() || !visited.insert(key).second)
            continue;
        ItemPtr child;
        TOOLS_TRY(service->readCopy(key, kExploreReadDefault, child.outRef()));
        if (!child)
            continue;
        {
            // Released before `childrenOf` below, which locks the same item itself.
            const KXExploreItemLocker locker(child.get());
            holds = isSynced(child.get());
        }
        if (!holds && dynamic_cast<KXExploreFolder*>(child.get()))
            TOOLS_TRY(childrenOf(child.get(), queue));
    }
    return kKXNoError;
}

} // namespace

// Brings a folder's watch and catalog state in line with its parent's. The caller holds the
// folder's lock and stores the folder afterwards. The counts move by one step, and only when the
// states differ, so repeating the call with the same parent doesn't pile up counts.
void KXExploreToolsForResultClient::followParent(KXExploreFolder* folder, bool parentWatched, bool parentCataloged,
                                                 bool keepWatch, bool keepCatalog)
{
    if (!keepWatch && folder->watched() != parentWatched) {
        if (parentWatched)
            folder->incrementWatchCount();
        else
            folder->decrementWatchCount();
    }
    // The catalog state is raised to the parent's but not lowered. A cataloged folder below a
    // parent that isn't cataloged stays so, and if the step above left it unwatched it gets a
    // watch back here. A folder that becomes cataloged is watched too.
    if (!keepCatalog && folder->catalog() != parentCataloged) {
        if (!folder->catalog() && parentCataloged)
            folder->incrementCatalog();
        if (!folder->watched())
            folder->incrementWatchCount();
    }
}

int KXExploreToolsForResultClient::search(const _tagKXExploreToolsSearchCriteria&, const KXQtPath&,
                                          std::vector<KXExploreDSPathResult>&)
{
    return kKXErrNotImplemented;
}

bool KXExploreToolsForResultClient::exists(const KXQtPath& path)
{
    const auto service = KXExploreService::sharedInstanceAddRef();
    // False also covers what couldn't be found out: no service, an empty path or a failed lookup.
    // Don't read it as proof that the item is missing.
    if (!service || path.path().isEmpty())
        return false;
    KXExploreKey key;
    bool found = false;
    if (noted(service->keyFromPath(path, key)) != kKXNoError || noted(service->exists(key, found)) != kKXNoError)
        return false;
    return found;
}

// Wrapped around the writes: passes the status through unchanged and remembers those that mean the
// catalog can't be written, such as a full disk. Other failures aren't remembered.
int KXExploreToolsForResultClient::stored(int status)
{
    switch (status) {
    case kKXSystemErrDiskFull:
    case kKXSystemErrAccessDenied:
    case kKXSystemErrNameTooLong:
    case kKXErrRecord:
    case kKXErrDatabase: {
        int none = kKXNoError;
        // Sets the member only while it still holds `kKXNoError`, so the first failure wins even
        // with several threads. A full disk followed by a denied access stays a full disk. The
        // exchange overwrites its first argument when it fails, hence the local `none`.
        mStoreFailure.compare_exchange_strong(none, status);
        break;
    }
    default: break;
    }
    return status;
}

// Adds listing results to the catalog. Each record is made into an item, given its parent and file
// data and stored, and then linked into the parent, which is stored at the end. A record that
// can't be made is logged and skipped, but a failure to get its parent folder or to store the item
// ends the call.
int KXExploreToolsForResultClient::add(const std::vector<KXExploreDSPathResult>& records)
{
    const auto service = KXExploreService::sharedInstanceAddRef();
    TOOLS_REQUIRE(service, kKXErrNotReady);
    // Taken once, so all items described by this call carry the same catalog date.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int status = kKXNoError;
    // Each new child's link announces its folder's change at once, and the folder's record, which lists every child,
    // is stored when the call ends.
    KXExploreModel::FolderWriteScope folderWrites(service->model());
    // Each parent folder once, saved after all of its new children: saving it for each child would cost time in the
    // square of the folder's size.
    std::vector<FolderPtr> parents;
    // Addresses will do to tell the folders apart: `parents` holds a reference to each, so none
    // can be freed and its address used again during the call.
    std::unordered_set<const KXExploreFolder*> known;
    // Also runs when the callback stops the call, so that the folders of the items added so far
    // are stored. Its failures are logged and remembered by `stored` but don't change the returned
    // status.
    const auto saveParents = [&] {
        for (const FolderPtr& parent : parents)
            noted(stored(service->update(parent.get(), 0, QString())));
        noted(stored(folderWrites.finish()));
    };

    for (const KXExploreDSPathResult& record : records) {
        const auto next = [&]() -> int { return progress ? progress() : kKXNoError; };
        KXExploreKey key;
        if (const int error = service->keyFromPath(record.path, key)) {
            status = noted(error);
            continue;
        }
        bool exists = false;
        if (const int error = service->exists(key, exists)) {
            status = noted(error);
            // When the check fails the item counts as new, and for a folder `makeFolder` then
            // decides.
            exists = false;
        }

        ItemPtr item;
        makeItem(*service, record, key, exists, item, status);

        // Null for a folder that the catalog already holds, which `makeItem` has brought up to
        // date itself, for a failure, and for a path that is neither folder, photo nor video. The
        // last leaves the status alone. With a known folder first and a new photo second the call
        // returns `kKXNoError`; in the opposite order it returns `kKXErrFolderExists`.
        if (!item)
            continue;
        // The status is that of the last result handled: the chain of folders above a listing, which the catalog
        // mostly holds already, comes first.
        status = kKXNoError;
        FolderPtr parent;
        if (const KXQtPath folder = record.path.pathOnly(); !folder.isEmpty()) {
            // Makes the parent when the catalog doesn't have it yet, so records may come before
            // those of their folders.
            if (const int error = getNewOrExistingFolder(folderPath(folder), parent.outRef()))
                return noted(error);
        }
        // The folder above a path may lead back to the same item, as at a root. Such an item must
        // not become its own parent or child.
        const bool ownParent = parent && parent.get() == item.get();
        std::optional<ParentState> parentState;
        // Read before `describeItem` locks the item.
        if (parent && !ownParent)
            parentState.emplace(parent.get());
        describeItem(item.get(), record, parentState ? &*parentState : nullptr, now, &followParent);
        // Stored before the parent lists it, so a failure here doesn't leave the parent with a
        // child that has no record.
        if (const int error = stored(service->update(item.get(), 0, QString())))
            return noted(error);
        if (parent) {
            const KXExploreItemLocker locker(parent.get());
            // The most children this loop can link into one folder: 500 records give a hint of
            // 500, even when they are spread over several folders.
            parent->hintChildrenSize(int(records.size()));
            if (!ownParent)
                parent->addChild(item->id());
            if (known.insert(parent.get()).second)
                parents.push_back(parent);
        }
        // Asked after each record that gave an item; the skipped ones don't get here.
        if (const int stop = next()) {
            saveParents();
            return stop;
        }
    }
    saveParents();
    return status;
}

// Makes the item of one record by the kind of its path. `item` stays null when there is nothing
// for `add` to describe, and `status` changes only when a folder is already there or the making
// fails.
void KXExploreToolsForResultClient::makeItem(KXExploreService& service, const KXExploreDSPathResult& record,
                                             const KXExploreKey& key, bool exists,
                                             KXSharedPtrCpp<KXExploreBaseItem>& item, int& status)
{
    bool created = false;
    int made = kKXNoError;
    if (record.path.isFolder()) {
        bool makeNew = !exists;
        if (exists) {
            const int existing = updateExistingFolderOnAdd(key);
            // The key is known but no folder could be read under it, so the folder is made as if
            // it were new.
            if (existing == kKXErrNotFound) {
                makeNew = true;
            } else {
                // Whether the refresh worked or failed, the record counts as an existing folder; a
                // failure shows only in the log.
                noted(existing);
                diagnose(QStringLiteral("Folder '%1' already exists.").arg(record.path.filename()), true);
                status = kKXErrFolderExists;
            }
        }
        if (makeNew)
            made = service.makeFolder(record.path, item.outRef(), created, record.exists);
    } else if (KXQtPathFilter::isPhoto(record.path)) {
        // For photos and videos `exists` isn't looked at: a known one comes back from the service
        // and `add` describes it again from the record.
        made = service.makePhoto(record.path, item.outRef(), created);
    } else if (KXQtPathFilter::isVideo(record.path)) {
        made = service.makeVideo(record.path, item.outRef(), created);
    }
    if (made != kKXNoError) {
        status = noted(made);
        // A failed call may have filled the pointer already. Null makes `add` skip the record.
        item = nullptr;
    }
}

// Repairs a folder that is listed again: marks it present, fills in a missing parent link, takes
// over the parent's watch and catalog state and makes sure that the parent lists it. The folder
// and the parent are each stored only when something in them changed, so listing an intact folder
// again writes nothing here.
int KXExploreToolsForResultClient::updateExistingFolderOnAdd(const KXExploreKey& key)
{
    const auto service = KXExploreService::sharedInstanceAddRef();
    TOOLS_REQUIRE(service, kKXErrNotReady);
    FolderPtr folder;
    TOOLS_TRY(service->readFolderCopy(key, folder.outRef()));
    TOOLS_REQUIRE(folder, kKXErrNotFound);

    bool changed = false;
    FolderPtr parent;
    KXExploreKey parentKey;
    {
        const KXExploreItemLocker locker(folder.get());
        if (!folder->exists()) {
            folder->setExists(true);
            changed = true;
        }
        const KXQtPath above = folder->path().pathOnly();
        if (folder->parentEmpty() && !above.isEmpty()) {
            KXExploreKey aboveKey;
            TOOLS_TRY(service->keyFromPath(folderPath(above), aboveKey));
            // A root's path may lead back to the folder itself, which must not become its own
            // parent.
            if (aboveKey.isValid() && !(aboveKey == folder->id())) {
                folder->setParent(aboveKey);
                changed = true;
            }
        }
        // Copied under the lock; the parent is read after the lock is gone.
        parentKey = folder->parent();
    }
    if (!parentKey.empty()) {
        TOOLS_TRY(service->readFolderCopy(parentKey, parent.outRef()));
        const KXQtPath above = folder->path().pathOnly();
        // The link names a parent that the catalog can't deliver, so the folder above is
        // discovered from the path instead.
        if (!parent && !above.isEmpty()) {
            ItemPtr discovered;
            bool created = false;
            TOOLS_TRY(service->discoverFolder(folderPath(above), discovered.outRef(), created));
            // A damaged catalog may hold another kind of item under the folder's key.
            parent = KXRetain(dynamic_cast<KXExploreFolder*>(discovered.get()));
            TOOLS_REQUIRE(parent, kKXErrNotAFolder);
        }
    }
    if (parent) {
        const ParentState state(parent.get());
        // Watch and catalog state are asked of the service by the parent's key; from the copied
        // state only the key and the preview policy are used.
        const bool parentWatched = service->isFolderWatched(state.key);
        const bool parentCataloged = service->isFolderCataloged(state.key);
        const KXExploreItemLocker locker(folder.get());
        // A watched root keeps its own watch. The preview policy is taken over only together with
        // a change of the watch.
        if (!folder->watchedRoot() && parentWatched != folder->watched()) {
            if (parentWatched)
                folder->incrementWatchCount();
            else
                folder->decrementWatchCount();
            folder->setUserPreviewSizePolicy(state.policy);
            changed = true;
        }
        // As in `followParent`, the catalog state is only raised, and a cataloged folder that
        // isn't watched gets a watch.
        if (!folder->catalogRoot() && parentCataloged != folder->catalog()) {
            if (!folder->catalog() && parentCataloged)
                folder->incrementCatalog();
            if (!folder->watched())
                folder->incrementWatchCount();
            changed = true;
        }
    }
    if (changed)
        TOOLS_TRY(stored(service->update(folder.get(), 0, kOrigin)));
    if (parent) {
        bool added = false;
        {
            const KXExploreItemLocker locker(parent.get());
            std::vector<KXExploreKey> children;
            // The list itself isn't used, but a parent whose children can't be read ends the call
            // here, before it is changed.
            TOOLS_TRY(parent->getChildren(children));
            if (!parent->hasChild(key)) {
                parent->addChild(key);
                added = true;
            }
        }
        if (added)
            TOOLS_TRY(stored(service->update(parent.get(), 0, kOrigin)));
    }
    return kKXNoError;
}

// Hands out the folder at a path, made if needed. On success the caller owns one reference; on
// failure `folder` is null. An item of another kind at that path gives `kKXErrNotAFolder`.
int KXExploreToolsForResultClient::getNewOrExistingFolder(const KXQtPath& path, KXExploreFolder*& folder)
{
    folder = nullptr;
    const auto service = KXExploreService::sharedInstanceAddRef();
    TOOLS_REQUIRE(service, kKXErrNotReady);
    ItemPtr item;
    bool created = false;
    TOOLS_TRY(service->makeFolder(path, item.outRef(), created, true));
    auto found = KXRetain(dynamic_cast<KXExploreFolder*>(item.get()));
    TOOLS_REQUIRE(found, kKXErrNotAFolder);
    // Only a new folder is named and stored; one that was there before stays untouched.
    if (created) {
        {
            const KXExploreItemLocker locker(found.get());
            found->setName(path.filename());
        }
        TOOLS_TRY(stored(service->update(found.get(), 0, QString())));
    }
    // Gives the reference to the caller instead of releasing it at the end of the scope.
    folder = found.detach();
    return kKXNoError;
}

// Applies the changes of a listing one by one. Records of any kind but modified and renamed are
// passed over. A failure is logged and the loop goes on, so the returned status is that of the
// last record handled, unless the callback stops the call.
int KXExploreToolsForResultClient::update(const std::vector<KXExploreDSPathResult>& records, bool syncMetadataFiles)
{
    const auto service = KXExploreService::sharedInstanceAddRef();
    TOOLS_REQUIRE(service, kKXErrNotReady);
    int status = kKXNoError;
    for (const KXExploreDSPathResult& record : records) {
        if (record.changeKind == kKXExploreDSModified)
            status = noted(updateExplorerItem(record, syncMetadataFiles));
        else if (record.changeKind == kKXExploreDSRenamed)
            status = noted(renameExplorerItem(record));
        if (progress) {
            if (const int stop = progress())
                return stop;
        }
    }
    return status;
}

// Refreshes a known item from a modified record. It is looked up by the old path, first by key and
// then by search, and an item that isn't in the catalog is no error: nothing is changed.
int KXExploreToolsForResultClient::updateExplorerItem(const KXExploreDSPathResult& record, bool syncMetadataFiles)
{
    TOOLS_REQUIRE(record.changeKind == kKXExploreDSModified, kKXErrBadParam);
    const auto service = KXExploreService::sharedInstanceAddRef();
    TOOLS_REQUIRE(service, kKXErrNotReady);
    KXExploreKey key;
    TOOLS_TRY(service->keyFromPath(record.oldPath, key));
    ItemPtr item;
    TOOLS_TRY(service->readCopy(key, kExploreReadDefault, item.outRef()));
    if (!item) {
        KXExploreSearchParams params;
        params.setPath(record.oldPath);
        // The search knows only folder and photo, so anything that isn't a folder is looked for as
        // a photo. The first match is taken.
        params.setTypes({record.oldPath.isFolder() ? kExploreItemTypeFolder : kExploreItemTypePhoto}, kSearchOpIs);
        KXExploreSearchNode node(params);
        KXExploreResultView* found = nullptr;
        TOOLS_TRY(service->searchAdvancedSync(&node, KXExploreSortParams(), found, nullptr));
        // Takes over the reference that the search handed out, so the view is released on each way
        // out.
        const auto view = KXAdopt(found);
        if (view && view->count() > 0)
            TOOLS_TRY(view->itemAtCopy(0, item.outRef()));
        if (!item)
            return kKXNoError;
    }

    std::optional<ParentState> parentState;
    if (auto* folder = dynamic_cast<KXExploreFolder*>(item.get())) {
        // The lambda limits the lock to reading the parent's key; the parent is read and locked
        // after it.
        const KXExploreKey parentKey = [&] {
            const KXExploreItemLocker locker(folder);
            return folder->parentEmpty() ? KXExploreKey() : folder->parent();
        }();
        if (parentKey.isValid()) {
            FolderPtr parent;
            TOOLS_TRY(service->readFolderCopy(parentKey, parent.outRef()));
            if (parent)
                parentState.emplace(parent.get());
        }
    }
    {
        const KXExploreItemLocker locker(item.get());
        // A watched root keeps the watch and a catalog root the catalog state that was given to it, whatever its
        // parent's.
        if (auto* folder = dynamic_cast<KXExploreFolder*>(item.get()); folder && parentState)
            followParent(folder, parentState->watched, parentState->cataloged, folder->watchedRoot(),
                         folder->catalogRoot());
        if (auto* files = dynamic_cast<IExploreItemMetadataFiles*>(item.get()); files && isMedia(item.get())) {
            // The path that the item has so far: `setPath` comes further down, so the sidecars are
            // looked for beside the old path.
            const KXQtPath itemPath = item->path();
            QSet<int> listed;
            for (const KXExploreDSMetaDataFile& file : record.metadataFiles) {
                int64_t size = file.size;
                // A size of 0 may mean that the listing didn't give one, so the file is asked. For
                // an item `/p/IMG_1.jpg` and the extension `xmp` that is `/p/IMG_1.xmp`. If it
                // can't be read the size stays 0.
                if (size == 0) {
                    const QString sidecar = itemPath.pathOnly().path() + QLatin1Char('/') + itemPath.baseName()
                                          + QLatin1Char('.')
                                          + KXExploreMetadataFile::extensionForMetafileType(file.type);
                    if (const QFileInfo info(sidecar); info.isReadable())
                        size = info.size();
                }
                const KXExploreMetadataFile entry(file.type, unsigned(size), file.modified, file.changed);
                TOOLS_TRY(files->updateMetadataFile(&entry));
                listed.insert(file.type);
            }
            // The listing then counts as complete: sidecars of a type it doesn't name are dropped
            // from the item. If the item knows two types and the record lists one, the other goes.
            // Without the flag sidecars are only added or updated.
            if (syncMetadataFiles) {
                QList<KXExploreMetadataFile> known;
                TOOLS_TRY(files->metadataFiles(known));
                for (const KXExploreMetadataFile& file : known) {
                    if (!listed.contains(file.type()))
                        files->removeMetadataFile(file.type());
                }
            }
        }
        // Also clears the missing mark that `remove` leaves on items it keeps.
        item->setExists(true);
        item->setPath(record.path);
        item->setName(record.path.filename());
        item->setCreationDate(record.created);
        item->setSize(record.fileSize);
        item->setFileModificationDate(record.modified);
    }
    return noted(stored(service->update(item.get(), 0, kOrigin)));
}

// Moves an item to its new path through the service. Both paths must be set. A failure is logged
// by `update`.
int KXExploreToolsForResultClient::renameExplorerItem(const KXExploreDSPathResult& record)
{
    TOOLS_REQUIRE(record.changeKind == kKXExploreDSRenamed && !record.path.isEmpty() && !record.oldPath.isEmpty(),
                  kKXErrBadParam);
    const auto service = KXExploreService::sharedInstanceAddRef();
    TOOLS_REQUIRE(service, kKXErrNotReady);
    return stored(service->updatePath(record.oldPath, record.path, kOrigin));
}

// Takes what is gone from the disk out of the catalog, or only marks it missing where it has to
// stay: items kept in the cloud, favorite folders, catalog roots and folders that hold something
// synced. Those cases return `kKXNoError`, so success doesn't mean that the item has left the
// catalog.
int KXExploreToolsForResultClient::remove(const KXQtPath& path, bool removeSettingsSidecar)
{
    diagnose(QStringLiteral("KXExploreToolsForResultClient::remove() ") + path.filename(), true);
    // Refused before anything is looked up, since removing a folder takes everything below it.
    if (KXQtSysInfo::isMacPlatform() && (path == QStringLiteral("/") || path == QStringLiteral("/Volumes")))
        return noted(kKXErrRootRefused);
    const auto service = KXExploreService::sharedInstanceAddRef();
    TOOLS_REQUIRE(service, kKXErrNotReady);
    KXExploreKey key;
    TOOLS_TRY(service->keyFromPath(path, key));
    if (!path.isFolder()) {
        KXExploreKey folderKey;
        const KXQtPath folder = path.pathOnly();
        TOOLS_TRY(service->keyFromPath(folderPath(folder), folderKey));
        if (folderKey.isValid()) {
            FolderPtr parent;
            TOOLS_TRY(service->readFolderCopy(folderKey, parent.outRef()));
            if (parent) {
                {
                    const KXExploreItemLocker locker(parent.get());
                    // The folder must not go on showing a photo that is gone. This comes before
                    // the item is read, so it also applies to a photo that is then kept and marked
                    // missing.
                    if (parent->previewPhotoKey() == key)
                        parent->setPreviewPhotoKey(KXExploreKey());
                }
                // A failure to store the folder doesn't hold up the removal.
                noted(stored(service->update(parent.get(), 0, QString())));
            }
        }
        if (removeSettingsSidecar) {
            if (const auto settings = KXNDService::sharedInstanceAddRef()) {
                // The sidecar has the photo's base name: `/p/IMG_1.jpg` gives `/p/IMG_1.vyn`. The
                // settings service is told of it; without that service the step is skipped.
                const KXQtPath sidecar(folder.path() + QLatin1Char('/') + path.baseName() + QStringLiteral(".vyn"));
                settings->sidecarDeleted(sidecar);
            }
        }
    }

    ItemPtr item;
    TOOLS_TRY(service->readCopy(key, kExploreReadDefault, item.outRef()));
    TOOLS_REQUIRE(item, kKXErrNotFound);
    // What this catalog keeps in the cloud is only missing from the disk: the cloud may hold the last copy of a photo,
    // which the sync deletes with the catalog's item. It stays, marked missing, until it is removed from the catalog.
    // HostSyncServerRun.APhotoWhoseFileOrFolderIsGoneFromTheDiskKeepsItsCloudPhotoAndOriginal shows the cloud copy
    // and its original kept for the other computers, when the file goes and when a folder above it goes.
    {
        bool inCloud = false;
        bool marked = false;
        {
            const KXExploreItemLocker locker(item.get());
            inCloud = isSynced(item.get());
            // An item already marked missing isn't stored again, so repeated removals cost no
            // write.
            if (inCloud && item->exists()) {
                item->setExists(false);
                marked = true;
            }
        }
        if (marked)
            TOOLS_TRY(stored(service->update(item.get(), 0, kOrigin)));
        if (inCloud)
            return kKXNoError;
    }

    if (auto* folder = dynamic_cast<KXExploreFolder*>(item.get())) {
        bool kept = false;
        bool changed = false;
        {
            const KXExploreItemLocker locker(folder);
            // Such a folder stays with everything below it; its children aren't visited.
            kept = folder->favorite() || folder->catalogRoot();
            if (kept && folder->exists()) {
                folder->setExists(false);
                changed = true;
            }
        }
        if (changed)
            TOOLS_TRY(stored(service->update(folder, 0, kOrigin)));
        if (kept)
            return kKXNoError;
        // A folder's removal takes everything below it, and would take what the cloud keeps with it, where one such
        // photo gone alone is only marked missing. A folder that holds any is taken apart instead: each item in it
        // goes through this removal, so what the cloud keeps stays, marked missing, with the folders that hold it,
        // and the rest leaves the catalog as it would have with the folder.
        bool holds = false;
        TOOLS_TRY(holdsSynced(service.get(), folder, holds));
        // The folders being taken apart on this thread: a folder that a damaged catalog lists below itself is taken
        // apart once.
        thread_local std::unordered_set<KXExploreKey> takingApart;
        if (holds && !takingApart.insert(key).second)
            return kKXNoError;
        // Set up after the insertion above, so an inner call that finds the key taken returns
        // without erasing the entry of the outer one. It runs on each way out, including a failed
        // store.
        const auto takenApart = qScopeGuard([&] {
            if (holds)
                takingApart.erase(key);
        });
        if (holds) {
            std::vector<KXExploreKey> children;
            // A copy of the keys: the removals below may change the folder's own list while the
            // loop runs.
            TOOLS_TRY(childrenOf(folder, children));
            for (const KXExploreKey& childKey : children) {
                ItemPtr child;
                if (!childKey.isValid() || noted(service->readCopy(childKey, kExploreReadDefault, child.outRef()))
                    || !child)
                    continue;
                KXQtPath childPath;
                {
                    // Only for reading the path: the removal below locks the same item again.
                    const KXExploreItemLocker locker(child.get());
                    childPath = child->path();
                }
                // The removal treats files and folders differently by `path.isFolder()`, so a
                // folder's path is put into the folder form first.
                if (dynamic_cast<KXExploreFolder*>(child.get()))
                    childPath = folderPath(childPath);
                // A cancel ends the work at once and leaves this folder unmarked. A child that is
                // already gone counts as removed, and other failures are logged so that the
                // remaining children get their turn.
                if (const int status = remove(childPath, false); status == kKXErrCancelled)
                    return status;
                else if (status != kKXNoError && status != kKXErrNotFound)
                    noted(status);
            }
            {
                const KXExploreItemLocker locker(folder);
                // With one synced photo and one that isn't, the first is now marked missing, the
                // second has left the catalog, and the folder stays, marked missing, to hold the
                // first.
                changed = folder->exists();
                folder->setExists(false);
            }
            if (changed)
                TOOLS_TRY(stored(service->update(folder, 0, kOrigin)));
            return kKXNoError;
        }
    }
    // Reached only by an item that isn't synced itself and, if it is a folder, is neither favorite
    // nor catalog root and holds nothing synced.
    return stored(service->remove(key, kOrigin, true));
}

// Lists paths from the catalog, not from the disk. Folders give their contents, other paths the
// item itself. `records` is emptied first and collects the results of all paths.
int KXExploreToolsForResultClient::get(const std::vector<KXQtPath>& paths, bool recursive, int depth, bool files,
                                       bool folders, std::vector<KXExploreDSPathResult>& records)
{
    diagnose(QStringLiteral("KXExploreToolsForResultClient::get()"), false);
    records.clear();
    TOOLS_REQUIRE(!paths.empty(), kKXErrGeneric);
    int status = kKXNoError;
    for (const KXQtPath& path : paths) {
        status = noted(path.isFolder() ? getFolder(path, recursive, depth, files, folders, records)
                                       : getFile(path, records));
        if (progress) {
            // A stop returns the callback's code; what was collected so far stays in `records`.
            if (const int stop = progress())
                return stop;
        }
    }
    // One record is enough for success: failures of other paths are then only in the log. With no
    // record the status of the last path is returned.
    return records.empty() ? status : kKXNoError;
}

int KXExploreToolsForResultClient::getFile(const KXQtPath& path, std::vector<KXExploreDSPathResult>& records)
{
    const auto service = KXExploreService::sharedInstanceAddRef();
    TOOLS_REQUIRE(service, kKXErrNotReady);
    KXExploreKey key;
    TOOLS_TRY(service->keyFromPath(path, key));
    ItemPtr item;
    TOOLS_TRY(service->readCopy(key, kExploreReadDefault, item.outRef()));
    // A path that the catalog doesn't know gives no record and no error.
    if (!item)
        return kKXNoError;
    // Both flags are set, so the kind of the item doesn't matter for a path that was asked for by
    // name.
    return addItemToResultList(key, true, true, records);
}

// Walks the catalog level by level from the folder and lists the children of each folder it
// enters; the folder itself isn't listed. Without `recursive` only its direct children come.
int KXExploreToolsForResultClient::getFolder(const KXQtPath& path, bool recursive, int depth, bool files, bool folders,
                                             std::vector<KXExploreDSPathResult>& records)
{
    const auto service = KXExploreService::sharedInstanceAddRef();
    TOOLS_REQUIRE(service, kKXErrNotReady);
    KXExploreKey start;
    TOOLS_TRY(service->keyFromPath(path, start));
    // 0 is no limit and -1 never descends; otherwise a folder's children are listed while its depth is below `depth`.
    const auto descends = [depth](int childDepth) { return depth == 0 || (depth != -1 && childDepth < depth); };
    std::deque<std::pair<KXExploreKey, int>> queue {{start, 0}};
    std::unordered_set<KXExploreKey> visited;
    int status = kKXNoError;
    // A failed read ends the walk; what was listed before it is the answer.
    const auto ended = [&records](int error) { return records.empty() ? error : kKXNoError; };
    while (!queue.empty()) {
        const auto [key, level] = queue.front();
        queue.pop_front();
        // A folder that is reached twice, or that a damaged catalog lists below itself, is entered
        // once.
        if (!visited.insert(key).second)
            continue;
        ItemPtr item;
        if (const int error = service->readCopy(key, kExploreReadDefault, item.outRef()))
            return ended(noted(error));
        if (!item) {
            status = kKXNoError;
            break;
        }
        std::vector<KXExploreKey> children;
        {
            // Held only while the keys are copied: the children are read and locked after it is
            // released.
            const KXExploreItemLocker locker(item.get());
            if (const int error = item->getChildren(children))
                return ended(noted(error));
        }
        for (const KXExploreKey& child : children) {
            if (!child.isValid())
                continue;
            if (recursive) {
                ItemPtr read;
                if (const int error = service->readCopy(child, kExploreReadDefault, read.outRef()))
                    return ended(noted(error));
                // With a depth of 2 the start is level 0 and its subfolders, at 1, are queued, but
                // theirs, at 2, are not: two levels are listed. A depth of 1 gives the direct
                // children only. Subfolders are entered even when `folders` is false, since the
                // files in them may be wanted.
                if (read && read->type() == kExploreItemTypeFolder && descends(level + 1))
                    queue.emplace_back(child, level + 1);
            }
            status = addItemToResultList(child, files, folders, records);
            // A child key without an item isn't worth a log entry; the walk goes on after any
            // status of a single child.
            if (status != kKXErrNotFound)
                noted(status);
            if (progress) {
                if (const int stop = progress())
                    return stop;
            }
        }
    }
    return ended(status);
}

// Appends one item as a listing record if its kind is wanted. An item that the flags leave out is
// no error, and one that the catalog doesn't have gives `kKXErrNotFound`.
int KXExploreToolsForResultClient::addItemToResultList(const KXExploreKey& key, bool files, bool folders,
                                                       std::vector<KXExploreDSPathResult>& records)
{
    const auto service = KXExploreService::sharedInstanceAddRef();
    TOOLS_REQUIRE(service, kKXErrNotReady);
    ItemPtr item;
    TOOLS_TRY(service->readCopy(key, kExploreReadNoServer, item.outRef()));
    if (!item)
        return kKXErrNotFound;
    // Held while the whole record is filled, so its values belong together.
    const KXExploreItemLocker locker(item.get());
    KXExploreDSPathResult record;
    record.path = item->path();
    // Nothing was renamed, so both paths are the same.
    record.oldPath = record.path;
    record.fileSize = item->size();
    record.created = item->creationDate();
    record.modified = item->fileModificationDate();
    record.exists = true;
    record.changeKind = kKXExploreDSListed;
    if (auto* media = dynamic_cast<IExploreItemMetadataFiles*>(item.get()); media && isMedia(item.get())) {
        QList<KXExploreMetadataFile> known;
        // A failure here returns before the record is appended, so no half-filled record reaches
        // the list.
        TOOLS_TRY(media->metadataFiles(known));
        for (const KXExploreMetadataFile& file : known) {
            KXExploreDSMetaDataFile entry;
            entry.size = file.size();
            entry.date = file.modTime();
            entry.modified = file.modTime();
            entry.type = file.type();
            entry.changed = false;
            record.metadataFiles.push_back(entry);
        }
    }
    const ExploreItemType type = item->type();
    // Versions count as media for the sidecars above but not as files here, so neither flag lists
    // them.
    const bool isFile = type == kExploreItemTypePhoto || type == kExploreItemTypeFile || type == kExploreItemTypeVideo;
    if ((files && isFile) || (folders && type == kExploreItemTypeFolder))
        records.push_back(std::move(record));
    return kKXNoError;
}

// Tells whether a listed file belongs to an item that the catalog has marked missing. Sizes and
// dates aren't compared. An unknown item or a failed lookup gives false.
bool KXExploreToolsForResultClient::needsUpdate(const KXExploreDSPathResult& record)
{
    const auto service = KXExploreService::sharedInstanceAddRef();
    if (!service)
        return false;
    KXExploreKey key;
    ItemPtr item;
    if (noted(service->keyFromPath(record.path, key)) != kKXNoError
        || noted(service->readCopy(key, kExploreReadDefault, item.outRef())) != kKXNoError || !item)
        return false;
    const KXExploreItemLocker locker(item.get());
    return !item->exists();
}

bool KXExploreToolsForResultClient::isVolumeOnline(const KXQtPath& path)
{
    const auto service = KXExploreService::sharedInstanceAddRef();
    // Without the service no volume counts as online.
    return service && service->isVolumeOnline(path);
}
