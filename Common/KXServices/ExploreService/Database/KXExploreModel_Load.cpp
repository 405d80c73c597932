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
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/System/KXSystemMemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <unordered_set>

namespace {

/// From this many items a load gives the memory that decoding them freed back to the system.
constexpr size_t kReturnMemoryMinimum = 50'000;

int noted(int error)
{
    return error == kKXErrCancelled ? error : KX_LOGGED(error);
}

} // namespace

namespace {

/// Hands the items of a scan, batch by batch as the visitor sees them, to the known keys and then to the object cache,
/// each filled on a thread of its own while the scan reads on: the items become visible to other threads only through
/// the cache, and so only once their keys have been read.
class LoadFeeder {
public:
    using Fill = std::function<void(const std::vector<KXExploreBaseItem*>&)>;

    LoadFeeder(Fill know, Fill cache)
        : mKnowing(std::async(std::launch::async, [this, know = std::move(know)] { drain(mKnown, 0, know); }))
        , mCaching(std::async(std::launch::async, [this, cache = std::move(cache)] { drain(mCached, 1, cache); }))
    {
    }
    ~LoadFeeder() { finish(); }

    /// Called on the scanning thread.
    void add(KXExploreBaseItem* item)
    {
        mFilling.push_back(item);
        if (mFilling.size() >= kChunk)
            handOver();
    }

    /// Hands over what is left and waits until both tables hold every item.
    void finish()
    {
        if (!mKnowing.valid())
            return;
        handOver();
        {
            const std::lock_guard guard(mMutex);
            mDone = true;
        }
        mChanged.notify_all();
        mKnowing.get();
        mCaching.get();
    }

private:
    static constexpr size_t kChunk = 16'384;

    void handOver()
    {
        if (mFilling.empty())
            return;
        {
            const std::lock_guard guard(mMutex);
            mChunks.push_back(std::move(mFilling));
        }
        mFilling = {};
        mChanged.notify_all();
    }

    /// Fills one table with the chunks that are ready for it: the known keys take every chunk handed over, the cache
    /// those whose keys are known.
    void drain(size_t& done, int stage, const Fill& fill)
    {
        for (;;) {
            const std::vector<KXExploreBaseItem*>* chunk = nullptr;
            {
                std::unique_lock guard(mMutex);
                const auto ready = [&] { return stage == 0 ? mChunks.size() : mKnown; };
                mChanged.wait(guard,
                              [&] { return done < ready() || (mDone && (stage == 0 || mKnown == mChunks.size())); });
                if (done >= ready())
                    return;
                chunk = &mChunks[done];
            }
            fill(*chunk);
            {
                const std::lock_guard guard(mMutex);
                ++done;
            }
            mChanged.notify_all();
        }
    }

    std::vector<KXExploreBaseItem*> mFilling; // The scanning thread's own.
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<std::vector<KXExploreBaseItem*>> mChunks; // Guarded by `mMutex`; its elements never move.
    size_t mKnown = 0;                                   // Guarded by `mMutex`.
    size_t mCached = 0;                                  // Guarded by `mMutex`.
    bool mDone = false;                                  // Guarded by `mMutex`.
    std::future<void> mKnowing;
    std::future<void> mCaching;
};

} // namespace

int KXExploreModel::loadItems(std::initializer_list<ExploreItemType> types, IKXExploreToolsForFilter*,
                              __KXProgress* progress, int& count)
{
    // Each kind is read in one scan of its records. Objects that the cache holds already stay the live ones.
    count = 0;
    const auto database = mDatabase;
    KX_REQUIRE(mCache && database, kKXErrNoObject);
    const auto cache = mCache;
    int loaded = 0;
    for (const ExploreItemType type : types) {
        std::vector<ItemPtr> held;
        if (type == kExploreItemTypeAlbum) {
            const int error = database->forEachItem(type, progress, [&](ItemPtr item) {
                held.push_back(std::move(item));
                return kKXNoError;
            });
            if (error != kKXNoError) {
                return noted(error);
            }
            {
                const std::unique_lock guard(mKnownKeysMutex);
                for (const ItemPtr& item : held) {
                    mKnownKeys.insert(item->id());
                }
            }
            for (const ItemPtr& item : held) {
                cache->update(item.get());
            }
            loaded += int(held.size());
            continue;
        }
        // The known keys and the object cache are tables of their own, under locks of their own: they are filled side
        // by side with the scan. Should the scan fail, the items read until then stay in both, as they would once
        // read one by one.
        LoadFeeder feeder(
            [this](const std::vector<KXExploreBaseItem*>& items) {
                const std::unique_lock guard(mKnownKeysMutex);
                for (KXExploreBaseItem* item : items) {
                    mKnownKeys.insert(item->id());
                }
            },
            [&cache](const std::vector<KXExploreBaseItem*>& items) { cache->insertLoaded(items); });
        const int error = database->forEachItem(type, progress, [&](ItemPtr item) {
            item->setRecorded(true);
            feeder.add(item.get());
            held.push_back(std::move(item));
            return kKXNoError;
        });
        feeder.finish();
        if (error != kKXNoError) {
            return noted(error);
        }
        loaded += int(held.size());
    }
    count = loaded;
    if (size_t(loaded) >= kReturnMemoryMinimum) {
        // Decoding leaves the heaps with much memory that it freed again, scattered among the items it made.
        KXSystemReturnFreeMemory();
    }
    return kKXNoError;
}

int KXExploreModel::loadOnce(std::initializer_list<ExploreItemType> types, std::atomic<bool>& isLoaded,
                             __KXProgress* progress, int& count)
{
    count = 0;
    if (isLoaded) {
        return kKXNoError;
    }
    KX_TRY(loadItems(types, mTools, progress, count));
    isLoaded = true;
    return kKXNoError;
}

int KXExploreModel::loadAlbums(IKXExploreToolsForFilter* tools, __KXProgress* progress, int& count)
{
    count = 0;
    KX_REQUIRE(tools, kKXErrBadParam);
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
    KX_TRY(loadItems({kExploreItemTypeFolder}, mTools, progress, count));
    folderConsistencyCheck(progress);
    mFoldersLoaded = true;
    return kKXNoError;
}

int KXExploreModel::loadPhotos(__KXProgress* progress, int& count)
{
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
    const auto database = mDatabase;
    KX_REQUIRE(database, kKXErrDatabase);
    QElapsedTimer timer;
    timer.start();
    std::vector<KXExploreKey> keys;
    if (const int error = database->getCatalogFolders(progress, keys); error != kKXNoError) {
        return noted(error);
    }
    KXQtLog::log(1, KXExploreParams::logParams(), "DB::loadCatalogFolders() took ",
                 QString::number(double(timer.nsecsElapsed()) / 1e6), " ms. Found ", qint64(keys.size()), " keys.\n");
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
        result = readCopyNoLock(keys[index], false, item, nullptr);
        if (result != kKXNoError) {
            noted(result);
        } else if (progress && index % 4 == 0) {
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
    if (!rootsOnly) {
        node.setThreads(KXProcessGetNumProcessors());
    }
    KXExploreResultView* found = nullptr;
    const int error = mCache->searchAdvanced(&node, KXExploreSortParams(), nullptr, found, nullptr);
    const auto view = KXSharedPtrCpp<KXExploreResultView>::adopt(found);
    KX_TRY(error);
    keys = view->keys();
    return kKXNoError;
}

int KXExploreModel::getAllCatalogFolders(std::vector<KXExploreKey>& keys, __KXProgress* progress,
                                         IKXExploreDatabaseSession*)
{
    keys.clear();
    KX_REQUIRE(mCache && mDatabase, kKXErrNoObject);
    const int error = findCatalogFolders(false, keys, progress);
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
        if (!(expected == folder->id()) && !folder->isVirtual()) {
            removals.push_back(folder);
        } else {
            keeper = folder;
        }
        if (folder->catalogCount() != 0) {
            count = folder->catalogCount();
        }
        root = root || folder->catalogRoot();
    }
    if (!keeper && !candidates.empty()) {
        // When no record is under the key that its path gives, one of them still holds the folder: it stays.
        keeper = candidates.front();
        removals.erase(std::find(removals.begin(), removals.end(), keeper));
    }
    if (!keeper) {
        return;
    }
    bool fix = false;
    {
        const KXExploreItemLocker locker(keeper);
        fix = (count != 0 && keeper->catalogCount() != count) || keeper->catalogRoot() != root;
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
    for (const FolderPtr& folder : removals) {
        noted(remove(folder, nullptr));
        KXLogUTF8("Removing duplicate %s %s.\n", qUtf8Printable(folder->name()), qUtf8Printable(folder->guid()));
        folder->setDeleted(true);
    }
}

void KXExploreModel::checkCatalogFolderParents(const FolderPtr& folder)
{
    // The topmost of a run of catalog folders is their root. A chain of parents that loops ends the walk.
    ItemPtr current = folder;
    KXExploreKey key = folder->parent();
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
        key = parent ? parent->parent() : KXExploreKey();
        auto* parentFolder = dynamic_cast<KXExploreFolder*>(parent.get());
        if (parent && (!parentFolder || parentFolder->catalog())) {
            current = parent;
            continue;
        }
        auto* currentFolder = dynamic_cast<KXExploreFolder*>(current.get());
        const KXExploreItemLocker locker(current);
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
        current = parent;
    }
}

// Searches

int KXExploreModel::searchAdvanced(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                   IKXExploreToolsForFilter* tools, KXExploreResultView*& view, __KXProgress* progress,
                                   IKXExploreDatabaseSession* session)
{
    view = nullptr;
    KX_REQUIRE(node, kKXErrBadParam);
    if (node->searchType() != KXExploreSearchNode::kSearchTypeObjectCache) {
        KXExploreSearchEngine engine;
        engine.setModel(this);
        engine.setSession(session);
        engine.setProgress(progress);
        engine.setToolsForFilter(tools);
        const int error = engine.searchAdvanced(node, sort, view);
        return error == kKXNoError ? error : noted(error);
    }
    KX_REQUIRE(mCache, kKXErrNoObject);
    return noted(mCache->searchAdvanced(node, sort, tools, view, progress));
}

bool KXExploreModel::requiredMetadataPresent(KXExploreSearchNode* node, IKXExploreDatabaseSession* session)
{
    if (!node) {
        return true;
    }
    QList<KXExploreSearchParams> sets;
    node->getAllSearchParams(sets);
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
        if (!parent.isValid()) {
            continue;
        }
        int count = 0;
        if (const int error = countMissingMetadataByParent(parent, count); error != kKXNoError) {
            KX_LOGGED(error);
            KXLog("KXExploreModel[ERR]::requiredMetadataPresent() error: %d.\n", error);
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
    if (!item) {
        return kKXNoError;
    }
    std::vector<KXExploreKey> children;
    {
        const KXExploreItemLocker locker(item);
        if (const int error = item->getChildren(children); error != kKXNoError) {
            return noted(error);
        }
    }
    std::vector<KXExploreBaseItem*> read;
    const int error = readCopy(children, kExploreReadDefault, read, nullptr);
    for (KXExploreBaseItem* child : read) {
        const auto held = ItemPtr::adopt(child);
        if (error == kKXNoError && held->type() == kExploreItemTypePhoto) {
            const auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(held->metadataCopy());
            count += metadata ? 0 : 1;
        }
    }
    return error == kKXNoError ? error : noted(error);
}
