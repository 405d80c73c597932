/*
 * Loads the catalog's items from the database into the cache, repairs folder records, and answers
 * searches and metadata checks. Albums, folders, photos, videos and smart albums go through
 * loadItems, and flags on the model record which kinds are in. loadFolders then runs
 * folderConsistencyCheck, which takes the folders from the cache, settles duplicates through
 * resolveDups and restores catalog roots through checkCatalogFolderParents. Catalog folders have a
 * path of their own: loadCatalogFolders reads them by key, and findCatalogFolders triggers that
 * when needed before it searches the cache.
 */
#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"

#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchEngine.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreDatabaseErrors.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXProgress.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QScopeGuard>

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_set>

namespace {

/// From this many items a load gives the memory that decoding them freed back to the system.

int noted(int error)
{
    // A cancel is passed on without a log entry; any other code goes through KX_LOGGED and is
    // handed back, so callers can write "return noted(error)".
    return error == kKXErrCancelled ? error : KX_LOGGED(error);
}

} // namespace

namespace {

/// Hands each item on to the registry, and remembers whether the registry failed: a search that a registry ends fails
/// the load, while one that only met a damaged record does not.
class WatchedRegistry final : public IKXExploreToolsForFilter {
public:
    explicit WatchedRegistry(IKXExploreToolsForFilter& registry)
        : mRegistry(registry)
    {
    }
    bool isVolumeOnline(const KXQtPath& path) override { return mRegistry.isVolumeOnline(path); }
    int registerItem(KXExploreBaseItem*& item, bool& added) override
    {
        const int error = mRegistry.registerItem(item, added);
        // Once set, the flag stays set. loadItems uses one wrapper for all the types of a call, so
        // after a registry failure even a damaged-record code from a later type fails the load.
        failed = failed || error != kKXNoError;
        return error;
    }
    void makePath(const KXExploreKey& key, KXQtPath& path) override { mRegistry.makePath(key, path); }
    bool isLocal(const QString& guid) override { return mRegistry.isLocal(guid); }
    // Only registerItem feeds the failed flag; an error from this lookup or the settings calls
    // goes straight back to whoever asked.
    int keyForGuid(const QString& guid, KXExploreKey& key) override { return mRegistry.keyForGuid(guid, key); }
    int getNDESettings(const QString& guid, int& settings) override { return mRegistry.getNDESettings(guid, settings); }
    int getNDESettingsDate(const QString& guid, QDateTime& date) override
    {
        return mRegistry.getNDESettingsDate(guid, date);
    }
    KXExploreObjectCache* getCache() override { return mRegistry.getCache(); }

    bool failed = false;

private:
    IKXExploreToolsForFilter& mRegistry;
};

/// The database's search returns the code of the last record that it decoded, so a damaged record at the end of a
/// kind would fail every load of the catalog; the store has logged it and left it out. Only the codes of a record that
/// can't be decoded are passed over, and only when the registry didn't fail: a cancel, a progress or registry failure
/// or a store that can't be read still fails the load.
bool searchFailed(int error, bool registryFailed)
{
    static constexpr int kDamagedRecord[] = {kKXErrBadData,     kKXErrUnknownType,   kKXErrRecordMagic,
                                             kKXErrRecordShort, kKXErrRecordVersion, kKXErrWrongItemClass};
    // Any code outside the list counts as a failure, and that includes kKXNoError, so the caller
    // has to rule out success before it asks.
    return registryFailed
        || std::find(std::begin(kDamagedRecord), std::end(kDamagedRecord), error) == std::end(kDamagedRecord);
}

} // namespace

int KXExploreModel::loadItems(std::initializer_list<ExploreItemType> types, IKXExploreToolsForFilter* tools,
                              __KXProgress* progress, int& count)
{
    // Each kind is read in one search of the database; its tools take each item into the catalog's registry, or swap
    // it for the object that the registry holds already.
    count = 0;
    const auto database = mDatabase;
    KX_REQUIRE(mCache && database, kKXErrNoObject);
    const auto cache = mCache;
    // Without tools the database's search refuses, and so does the load.
    std::optional<WatchedRegistry> registry;
    if (tools) {
        registry.emplace(*tools);
    }
    QList<KXExploreBaseItem*> items;
    // The search hands over items with a reference that this function must give back. The guard
    // does so on every way out, including the early return on a failed search, when items of
    // earlier types are in the list too.
    const auto release = qScopeGuard([&items] {
        for (KXExploreBaseItem* item : std::as_const(items)) {
            item->Release();
        }
    });
    for (const ExploreItemType type : types) {
        KXExploreSearchParams params;
        params.setTypes({type}, kSearchOpIs);
        // Marks where this type's items begin, since each search appends to the same list. After 3
        // photos, first is 3 for the versions, and the loops and mid(3) below touch the versions
        // only.
        const qsizetype first = items.size();
        if (const int error
            = database->search(params, KXExploreSortParams(), progress, registry ? &*registry : nullptr, items);
            error != kKXNoError && searchFailed(error, registry && registry->failed)) {
            return noted(error);
        }
        // Albums are put into the cache one by one and without setRecorded; the other types are
        // marked as recorded first and then handed over as a batch.
        if (type == kExploreItemTypeAlbum) {
            for (qsizetype index = first; index < items.size(); ++index) {
                cache->update(items[index]);
            }
            continue;
        }
        for (qsizetype index = first; index < items.size(); ++index) {
            items[index]->setRecorded(true);
        }
        // The kinds read before are in the cache already, which would leave each of them out again.
        cache->update(first == 0 ? items : items.mid(first), false);
    }
    // Set only once every type has been read, so count stays 0 when the load fails. It is the
    // total over all types, including items that the registry swapped for objects it held already.
    count = int(items.size());
    return kKXNoError;
}

int KXExploreModel::loadOnce(std::initializer_list<ExploreItemType> types, std::atomic<bool>& isLoaded,
                             __KXProgress* progress, int& count)
{
    count = 0;
    // A repeated call succeeds with a count of 0: count tells what this call loaded, not how many
    // items the catalog holds.
    if (isLoaded) {
        return kKXNoError;
    }
    KX_TRY(loadItems(types, mTools.get(), progress, count));
    // Set after loadItems has succeeded, so a failed or cancelled load leaves the flag clear and
    // the next call reads everything again.
    isLoaded = true;
    return kKXNoError;
}

int KXExploreModel::loadAlbums(IKXExploreToolsForFilter* tools, __KXProgress* progress, int& count)
{
    count = 0;
    KX_REQUIRE(tools, kKXErrBadParam);
    // Uses the caller's tools instead of mTools, and doesn't look at mAlbumsLoaded first, so each
    // call reads the albums again.
    KX_TRY(loadItems({kExploreItemTypeAlbum}, tools, progress, count));
    mAlbumsLoaded = true;
    return kKXNoError;
}

int KXExploreModel::loadFolders(__KXProgress* progress, int& count)
{
    count = 0;
    if (mFoldersLoaded) {
        return kKXNoError;
    }
    KX_TRY(loadItems({kExploreItemTypeFolder}, mTools.get(), progress, count));
    // Must follow loadItems, because the check looks for the folders in the cache. It returns
    // nothing: repairs that fail are logged and don't fail the load.
    folderConsistencyCheck(progress);
    mFoldersLoaded = true;
    return kKXNoError;
}

int KXExploreModel::loadPhotos(__KXProgress* progress, int& count)
{
    // Photos and versions share one flag, so if the versions fail after the photos were read, the
    // next call reads both again.
    return loadOnce({kExploreItemTypePhoto, kExploreItemTypeVersion}, mPhotosLoaded, progress, count);
}

int KXExploreModel::loadVideos(__KXProgress* progress, int& count)
{
    return loadOnce({kExploreItemTypeVideo}, mVideosLoaded, progress, count);
}

int KXExploreModel::loadSmartAlbums(__KXProgress* progress, int& count)
{
    return loadOnce({kExploreItemTypeSmartAlbum2}, mSmartAlbumsLoaded, progress, count);
}

int KXExploreModel::loadCatalogFolders(__KXProgress* progress)
{
    const std::lock_guard guard(mMutex);
    if (mCatalogFoldersLoaded) {
        return kKXNoError;
    }
    // The lock order is mMutex, then mLoadMutex; code that needs both must keep to it or risk a
    // deadlock. The flag is tested after each lock, as it may have changed during the wait.
    const std::lock_guard loading(mLoadMutex);
    if (mCatalogFoldersLoaded) {
        return kKXNoError;
    }
    const auto database = mDatabase;
    KX_REQUIRE(database, kKXErrDatabase);
    QElapsedTimer timer;
    timer.start();
    std::vector<KXExploreKey> keys;
    if (const int error = database->getCatalogFolders(progress, keys); error != kKXNoError) {
        return noted(error);
    }
    KXQtLog::log(1, KXExploreParams::logParams(), "DB::loadCatalogFolders() took ",
                 QString::number(double(timer.nsecsElapsed()) / 1e6, 'g', QLocale::FloatingPointShortest),
                 " ms. Found ", qint64(keys.size()), " keys.\n");
    if (progress) {
        const QString title = QCoreApplication::translate("KXExploreModel", "Loading catalog folders");
        if (const int error = KXProgressDoProgressBeginStage(progress, 0, title, int64_t(keys.size()));
            error != kKXNoError) {
            return noted(error);
        }
    }
    int result = kKXNoError;
    for (size_t index = 0; index < keys.size(); ++index) {
        ItemPtr item;
        // The NoLock variant is used because mMutex is already held here. The item is dropped at
        // the end of each pass; findCatalogFolders later looks for the folders in mCache. A key
        // that can't be read is logged and the loop goes on.
        result = readCopyNoLock(keys[index], false, item.outRef(), nullptr);
        if (result != kKXNoError) {
            noted(result);
        } else if (progress && index % 4 == 0) {
            // Progress is reported at every fourth index that could be read: 10 keys give updates
            // at 0, 4 and 8, and the stage value is set to 10 after the loop. An error here, such
            // as a cancel, returns with the flag still clear, so a later call starts over.
            if (const int error = KXProgressDoProgressUpdateStage(progress, int64_t(index)); error != kKXNoError) {
                return noted(error);
            }
        }
    }
    if (progress) {
        KXProgressSetStageValue(progress, int64_t(keys.size()));
        if (const int error = KXProgressDoProgressEndStage(progress); error != kKXNoError) {
            return noted(error);
        }
        mCatalogFoldersLoaded = true;
        return kKXNoError;
    }
    mCatalogFoldersLoaded = true;
    return result;
}

int KXExploreModel::findCatalogFolders(bool rootsOnly, std::vector<KXExploreKey>& keys, __KXProgress* progress)
{
    keys.clear();
    // A shortcut for the usual case after the first load; loadCatalogFolders tests the flag again
    // under its locks.
    if (!mCatalogFoldersLoaded) {
        KX_TRY(loadCatalogFolders(progress));
    }
    KX_REQUIRE(mCache, kKXErrNoObject);
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypeFolder}, kSearchOpIs);
    if (rootsOnly) {
        params.setCatalogRoot(true);
    } else {
        params.setCatalog(true);
    }
    KXExploreSearchNode node(params);
    // The search for all catalog folders is spread over as many threads as there are processors;
    // the search for roots keeps the node's own setting.
    if (!rootsOnly) {
        node.setThreads(KXProcessGetNumProcessors());
    }
    KXExploreResultView* found = nullptr;
    const int error = mCache->searchAdvanced(&node, KXExploreSortParams(), nullptr, found, nullptr);
    // Adopted before the error is tested, so that a view returned together with an error is
    // released as well.
    const auto view = KXSharedPtrCpp<KXExploreResultView>::adopt(found);
    KX_TRY(error);
    keys = view->keys();
    return kKXNoError;
}

int KXExploreModel::getAllCatalogFolders(std::vector<KXExploreKey>& keys, __KXProgress* progress,
                                         IKXExploreDatabaseSession*)
{
    keys.clear();
    const int error = mCache && mDatabase ? findCatalogFolders(false, keys, progress) : kKXErrNoObject;
    // Logged on failure too. keys is filled only at the end of a successful search, so a failure
    // shows up here as 0 folders.
    KXQtLog::log(2, KXExploreParams::logParams(), "Found ", qint64(keys.size()), " watched folders.");
    return error == kKXNoError ? error : noted(error);
}

int KXExploreModel::getRootCatalogedFolders(std::vector<KXExploreKey>& keys, __KXProgress* progress,
                                            IKXExploreDatabaseSession*)
{
    const int error = findCatalogFolders(true, keys, progress);
    return error == kKXNoError ? error : noted(error);
}

void KXExploreModel::folderConsistencyCheck(__KXProgress* progress)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<FolderPtr> folders;
    if (mCache) {
        KXExploreSearchParams params;
        params.setTypes({kExploreItemTypeFolder}, kSearchOpIs);
        KXExploreSearchNode node(params);
        KXExploreResultView* found = nullptr;
        // A failed search is logged; the check goes on with what it found.
        noted(mCache->searchAdvanced(&node, KXExploreSortParams(), mTools.get(), found, progress));
        const auto view = KXSharedPtrCpp<KXExploreResultView>::adopt(found);
        // view is null when the search produced none; the loop is then skipped, and the rest of
        // the check runs on an empty list.
        for (int index = 0; view && index < view->count(); ++index) {
            ItemPtr item;
            if (view->itemAtCopy(index, item.outRef()) != kKXNoError || !item) {
                continue;
            }
            if (auto folder = KXRetain(dynamic_cast<KXExploreFolder*>(item.get()))) {
                folders.push_back(std::move(folder));
            }
        }
    } else {
        KX_LOGGED(kKXErrNoObject);
    }
    // Both maps are built before any repair and point to the same folder objects. A duplicate
    // removed in the guid pass is marked deleted, so the path pass skips it. Two records that
    // share guid and path are therefore resolved once, though they count in both guidDups and
    // pathDups.
    std::map<QString, std::vector<FolderPtr>> byGuid;
    std::map<KXQtPath, std::vector<FolderPtr>> byPath;
    for (const FolderPtr& folder : folders) {
        byGuid[folder->guid()].push_back(folder);
        byPath[folder->path()].push_back(folder);
    }
    int guidDups = 0;
    int pathDups = 0;
    for (const auto& [guid, group] : byGuid) {
        if (group.size() > 1) {
            ++guidDups;
            resolveDups(group);
        }
    }
    for (const auto& [path, group] : byPath) {
        if (group.size() > 1) {
            ++pathDups;
            resolveDups(group);
        }
    }
    for (const FolderPtr& folder : folders) {
        bool check = false;
        {
            // The flags are read under the folder's lock, which is released before the walk, since
            // checkCatalogFolderParents reads and locks folders itself.
            const KXExploreItemLocker locker(folder);
            check = !folder->deleted() && folder->catalog() && !folder->catalogRoot();
        }
        if (check) {
            checkCatalogFolderParents(folder);
        }
    }
    KXLogUTF8("Folder consistency check ran in %ld ms. Found %d dups by guid; %d dups by path.\n",
              long(timer.elapsed()), guidDups, pathDups);
}

// The hints and changes that update() is given are dropped on return, so the caller learns only
// the error code of a repair.
int KXExploreModel::saveRepairedFolder(KXExploreFolder* folder)
{
    std::vector<KXExploreServiceChangeHint> hints;
    std::vector<KXExploreServiceChange> changes;
    return update(folder, hints, changes, nullptr);
}

void KXExploreModel::resolveDups(const std::vector<FolderPtr>& folders)
{
    FolderPtr keeper;
    std::vector<FolderPtr> removals;
    int count = 0;
    bool root = false;
    std::vector<FolderPtr> candidates;
    for (const FolderPtr& folder : folders) {
        const KXExploreItemLocker locker(folder);
        if (folder->deleted() || folder->path().isEmpty()) {
            continue;
        }
        candidates.push_back(folder);
        KXExploreKey expected;
        KXExploreKeyFactory::makeKey(folder->type(), folder->path(), expected);
        // A record is in its right place when its id equals the key made from its type and path.
        // One that isn't goes to the removals, unless it is virtual. If several qualify as keeper,
        // the last one wins and the earlier ones are left in place.
        if (!(expected == folder->id()) && !folder->isVirtual()) {
            removals.push_back(folder);
        } else {
            keeper = folder;
        }
        // The catalog state is gathered from all live candidates, including those about to go, so
        // the keeper can inherit it. With counts 0 and 2 and one root among them, the keeper ends
        // up with count 2 and as a root.
        if (folder->catalogCount() != 0) {
            count = folder->catalogCount();
        }
        root = root || folder->catalogRoot();
    }
    if (!keeper && !candidates.empty()) {
        // When no record is under the key that its path gives, one of them still holds the folder: it stays.
        keeper = candidates.front();
        // find() is sure to succeed: with no keeper chosen, every candidate went into removals.
        // Erasing end() would be undefined, so this must hold if the sorting above changes.
        removals.erase(std::find(removals.begin(), removals.end(), keeper));
    }
    if (!keeper) {
        return;
    }
    bool fix = false;
    {
        const KXExploreItemLocker locker(keeper);
        // The repair only adds. A gathered count of 0 means that no candidate had one, and root is
        // false only if none was a root, so nothing needs to be cleared on the keeper.
        fix = keeper->catalogCount() != count || keeper->catalogRoot() != root;
        if (fix) {
            if (count != 0) {
                keeper->setCatalogCount(count);
            }
            if (root) {
                keeper->setCatalogRoot(true);
            }
            noted(saveRepairedFolder(keeper));
            KXLogUTF8("Fixing %s %s.\n", qUtf8Printable(keeper->name()), qUtf8Printable(keeper->guid()));
        }
    }
    // Comes after the keeper has taken over count and root flag, as the duplicates that carried
    // them go away here.
    for (const FolderPtr& folder : removals) {
        noted(remove(folder, nullptr));
        KXLogUTF8("Removing duplicate %s %s.\n", qUtf8Printable(folder->name()), qUtf8Printable(folder->guid()));
        // Set whether or not remove() succeeded; later passes of the consistency check rely on it
        // to leave this record out.
        folder->setDeleted(true);
    }
}

void KXExploreModel::checkCatalogFolderParents(const FolderPtr& folder)
{
    // The topmost of a run of catalog folders is their root. A chain of parents that loops ends the walk.
    ItemPtr current = folder;
    KXExploreKey key = folder->parent();
    // Starts with the folder's own id, so a loop back to it is noticed too. With A under B and B
    // under A, the set holds A, B is added, and the second A ends the walk before anything was
    // changed.
    std::unordered_set<KXExploreKey> visited {folder->id()};
    while (key.isValid()) {
        if (!visited.insert(key).second) {
            KXLog("KXExploreModel::checkCatalogFolderParents(): the parents of \"%s\" loop.",
                  qUtf8Printable(folder->name()));
            return;
        }
        ItemPtr parent;
        if (const int error = readCopy(key, kExploreReadDefault, parent.outRef(), nullptr); error != kKXNoError) {
            noted(error);
        }
        // Without a parent object the key becomes invalid, but this pass still goes on to check
        // current: a parent that can't be read ends the run just as one outside the catalog does.
        key = parent ? parent->parent() : KXExploreKey();
        auto* parentFolder = dynamic_cast<KXExploreFolder*>(parent.get());
        if (parent && (!parentFolder || parentFolder->catalog())) {
            current = parent;
            continue;
        }
        auto* currentFolder = dynamic_cast<KXExploreFolder*>(current.get());
        const KXExploreItemLocker locker(current);
        // Take C under B under A, with C and B in the catalog and A not. The first pass moves
        // current to B; the second finds A outside the catalog and makes B the root.
        if (currentFolder && currentFolder->catalog() && !currentFolder->catalogRoot()) {
            currentFolder->setCatalogRoot(true);
            noted(saveRepairedFolder(currentFolder));
            KXLogUTF8("Fixing catalog flags for \"%s\" %s.\n", qUtf8Printable(currentFolder->name()),
                      qUtf8Printable(currentFolder->guid()));
            return;
        }
        if (!parent) {
            return;
        }
        // Reached when the run below needed no repair. The walk goes on upwards, so another run of
        // catalog folders higher up gets the same check.
        current = parent;
    }
}

// Searches

int KXExploreModel::searchAdvanced(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                   IKXExploreToolsForFilter* tools, KXExploreResultView*& view, __KXProgress* progress,
                                   IKXExploreDatabaseSession* session)
{
    view = nullptr;
    // The node decides where the search runs. Anything but an object cache search goes to a
    // temporary engine, which gets the session; the cache path has no use for it.
    if (node->searchType() != KXExploreSearchNode::kSearchTypeObjectCache) {
        KXExploreSearchEngine engine;
        engine.setModel(this);
        engine.setSession(session);
        engine.setProgress(progress);
        engine.setToolsForFilter(tools);
        const int error = engine.searchAdvanced(node, sort, view);
        return error == kKXNoError ? error : noted(error);
    }
    // A model that has shut down has let its cache go.
    KX_REQUIRE(mCache, kKXErrNoObject);
    return noted(mCache->searchAdvanced(node, sort, tools, view, progress));
}

bool KXExploreModel::requiredMetadataPresent(KXExploreSearchNode* node, IKXExploreDatabaseSession* session)
{
    QList<KXExploreSearchParams> sets;
    node->getAllSearchParams(sets);
    // With raw and JPEG grouping, the node's parents are checked as one more set. Filling in only
    // the parents is enough, as the overload below looks at nothing else.
    if (node->getLeftParams() && node->getLeftParams()->groupRawPlusJpg()) {
        const QSet<KXExploreKey> parents = node->parents();
        KXExploreSearchParams parentsOnly;
        parentsOnly.setParents(std::vector<KXExploreKey>(parents.begin(), parents.end()));
        sets.append(parentsOnly);
    }
    for (const KXExploreSearchParams& params : sets) {
        if (!requiredMetadataPresent(params, session)) {
            return false;
        }
    }
    return true;
}

bool KXExploreModel::requiredMetadataPresent(const KXExploreSearchParams& params, IKXExploreDatabaseSession*)
{
    QElapsedTimer timer;
    timer.start();
    bool result = true;
    for (const KXExploreKey& parent : params.parents()) {
        // Invalid keys are passed over, so a search without a usable parent counts as having all
        // its metadata.
        if (!parent.isValid()) {
            continue;
        }
        int count = 0;
        if (const int error = countMissingMetadataByParent(parent, count); error != kKXNoError) {
            KX_LOGGED(error);
            KXLog("KXExploreModel[ERR]::requiredMetadataPresent() error: %d.\n", error);
            // An error ends the check with the answer so far: false if an earlier parent lacked
            // metadata, otherwise true.
            return result;
        }
        result = result && count == 0;
    }
    if (mLogLevel > 0) {
        KXLog("KXExploreModel[INFO]::requiredMetadataPresent() took %.02f ms.\n", double(timer.nsecsElapsed()) / 1e6);
    }
    return result;
}

int KXExploreModel::countMissingMetadataByParent(const KXExploreKey& parent, int& count)
{
    count = 0;
    ItemPtr item;
    if (const int error = readCopy(parent, kExploreReadDefault, item.outRef(), nullptr); error != kKXNoError) {
        return noted(error);
    }
    // A read that gives no error but no item either counts as nothing missing.
    if (!item) {
        return kKXNoError;
    }
    std::vector<KXExploreKey> children;
    {
        // The lock covers only the listing of the children; it is released before they are read.
        const KXExploreItemLocker locker(item);
        if (const int error = item->getChildren(children); error != kKXNoError) {
            return noted(error);
        }
    }
    std::vector<KXExploreBaseItem*> read;
    const int error = readCopy(children, kExploreReadDefault, read, nullptr);
    for (KXExploreBaseItem* child : read) {
        // Each child is adopted even if the read failed, so that whatever was returned gets
        // released; counting is limited to a successful read.
        const auto held = ItemPtr::adopt(child);
        if (error == kKXNoError && held->type() == kExploreItemTypePhoto) {
            const auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(held->metadataCopy());
            // Only photos without metadata count. A photo with metadata, a photo without and a
            // folder give 1.
            count += metadata ? 0 : 1;
        }
    }
    return error == kKXNoError ? error : noted(error);
}
