/*
 * Keeps items in memory under their key, with a second table that leads from a guid to the same
 * entry. One shared mutex guards both tables: look-ups take it shared, changes take it
 * exclusively, and the helpers ending in `NoLock` expect the caller to hold it. A search first
 * copies out references and then matches without the lock. A background loop trims idle items once
 * the cache passes its limit, and has to be stopped before the tables go.
 */
#include "Common/KXServices/ExploreService/Database/KXExploreObjectCache.h"

#include "Common/KXServices/ExploreService/Items/KXExploreFilter.h"
#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace {

constexpr std::chrono::milliseconds kTrimInterval(10'000);
/// Below this many items a search matches on the calling thread.
constexpr size_t kParallelSearchMinimum = 1000;
constexpr size_t kSearchProgressInterval = 100;
/// From this many items a cleared cache lets them go on several threads, at most `kReleaseThreads`.
constexpr size_t kParallelReleaseMinimum = 20'000;
constexpr unsigned kReleaseThreads = 8;

/// Lets the items go, those of a large cache on several threads: their destructors touch nothing that they share.
void releaseItems(std::vector<KXSharedPtrCpp<KXExploreBaseItem>> items)
{
    const size_t count = items.size();
    // `hardware_concurrency` may give 0 when it can't tell, and the clamp turns that into 1. With
    // 4 reported, 20,000 items make 4 parts of 5,000; with 16 they make 8 parts of 2,500.
    const size_t parts = count >= kParallelReleaseMinimum
                           ? size_t(std::clamp(std::thread::hardware_concurrency(), 1u, kReleaseThreads))
                           : 1;
    std::vector<std::future<void>> releasing;
    const auto release = [&items](size_t first, size_t last) {
        for (size_t index = first; index < last; ++index) {
            items[index] = {};
        }
    };
    // Part 0 is left to the calling thread. A part ends where the next begins, as both use one
    // formula, so rounding loses nothing: 20,003 items in 8 parts give 0 to 2,500, 2,500 to 5,000
    // and at last 17,502 to 20,003.
    for (size_t part = 1; part < parts; ++part) {
        releasing.push_back(std::async(std::launch::async, release, count * part / parts, count * (part + 1) / parts));
    }
    release(0, count / parts);
    for (auto& part : releasing) {
        part.get();
    }
}

} // namespace

KXExploreObjectCache::KXExploreObjectCache()
{
    setObjectName(QStringLiteral("KXExploreObjectCache"));
}

KXExploreObjectCache::~KXExploreObjectCache()
{
    // The trimming loop uses the tables and their mutex, so it has to end before they are emptied
    // and destroyed.
    shutdown();
    clear();
}

// Gives the entry its guid and points the guid table at it. The old guid goes first, while the
// entry still names it; an empty guid leaves the entry reachable by key alone.
void KXExploreObjectCache::indexGuidNoLock(Entry& entry, const QString& guid)
{
    forgetGuidNoLock(entry);
    entry.guid = guid;
    if (!guid.isEmpty()) {
        mByGuid[guid] = &entry;
    }
}

void KXExploreObjectCache::forgetGuidNoLock(const Entry& entry)
{
    if (entry.guid.isEmpty()) {
        return;
    }
    // Another entry may have taken the guid over since; only this entry's own claim goes.
    if (const auto found = mByGuid.find(entry.guid); found != mByGuid.end() && found->second == &entry) {
        mByGuid.erase(found);
    }
}

KXExploreObjectCache::KeyTable::iterator KXExploreObjectCache::removeCacheEntryNoLock(KeyTable::iterator position)
{
    forgetGuidNoLock(position->second);
    return mByKey.erase(position);
}

// Stores or replaces the item under its current key, then brings the guid table in line. An item
// that is null, has no guid or has an invalid key is ignored without an error.
void KXExploreObjectCache::updateNoLock(KXExploreBaseItem* item)
{
    if (!item) {
        return;
    }
    const QString guid = item->guid();
    const KXExploreKey& key = item->id();
    if (guid.isEmpty() || !key.isValid()) {
        return;
    }
    // An existing entry is reused. The guid table holds its address, so the key table must not
    // move entries when it grows or loses others.
    Entry& entry = mByKey.try_emplace(key).first->second;
    // Holds the replaced item until the function returns, so its destructor can't run while the
    // entry and the guid table disagree.
    KXSharedPtrCpp<KXExploreBaseItem> replaced;
    if (entry.item.get() != item) {
        replaced = std::exchange(entry.item, KXRetain(item));
    }
    indexGuidNoLock(entry, guid);

    // The record under the item's last key is its own, and goes.
    if (const KXExploreKey& last = item->lastID(); last.isValid() && !(last == key)) {
        if (const auto held = mByKey.find(last); held != mByKey.end()) {
            removeCacheEntryNoLock(held);
        }
    }
    if (item->guidChanged()) {
        const QString lastGuid = item->lastGuid();
        if (const auto found = mByGuid.find(lastGuid); found != mByGuid.end() && found->second == &entry) {
            mByGuid.erase(found);
        }
        mByGuid[guid] = &entry;
    }
}

void KXExploreObjectCache::insertNewNoLock(KXExploreBaseItem* item)
{
    // What `updateNoLock` does for an item under a key that the cache doesn't hold yet, with one look-up.
    QString guid = item->guid();
    const KXExploreKey& key = item->id();
    if (guid.isEmpty() || !key.isValid()) {
        return;
    }
    const auto [position, inserted] = mByKey.try_emplace(key);
    // The item already held wins, and its entry stays as it is.
    if (!inserted) {
        return;
    }
    Entry& entry = position->second;
    entry.item = KXRetain(item);
    if (const KXExploreKey& last = item->lastID(); last.isValid() && !(last == key)) {
        if (const auto held = mByKey.find(last); held != mByKey.end()) {
            removeCacheEntryNoLock(held);
        }
    }
    if (item->guidChanged()) {
        if (const auto found = mByGuid.find(item->lastGuid()); found != mByGuid.end() && found->second == &entry) {
            mByGuid.erase(found);
        }
    }
    entry.guid = guid;
    mByGuid[std::move(guid)] = &entry;
}

void KXExploreObjectCache::update(KXExploreBaseItem* item)
{
    const std::unique_lock guard(mMutex);
    updateNoLock(item);
}

// With `replace` an item takes over a key that is already held; without it the held item stays.
// One lock covers the batch, so a reader sees none of it or all of it.
void KXExploreObjectCache::update(const QList<KXExploreBaseItem*>& items, bool replace)
{
    const std::unique_lock guard(mMutex);
    // A load hands over a whole kind at once: the tables grow once rather than rehash again and again.
    mByKey.reserve(mByKey.size() + size_t(items.size()));
    mByGuid.reserve(mByGuid.size() + size_t(items.size()));
    for (KXExploreBaseItem* item : items) {
        if (!item) {
            continue;
        }
        if (replace) {
            updateNoLock(item);
        } else {
            insertNewNoLock(item);
        }
    }
}

void KXExploreObjectCache::insertLoaded(const std::vector<KXExploreBaseItem*>& items)
{
    const std::unique_lock guard(mMutex);
    for (KXExploreBaseItem* item : items) {
        if (item) {
            insertNewNoLock(item);
        }
    }
}

// Gives callers with the same key one object: look-up and insert share one exclusive lock, so of
// two threads the second gets the first one's item. An item that `updateNoLock` ignores, such as
// one with no guid, is returned but not cached.
KXSharedPtrCpp<KXExploreBaseItem> KXExploreObjectCache::intern(KXExploreBaseItem* item)
{
    if (!item) {
        return {};
    }
    const std::unique_lock guard(mMutex);
    if (const auto held = mByKey.find(item->id()); held != mByKey.end()) {
        return held->second.item;
    }
    updateNoLock(item);
    return KXRetain(item);
}

bool KXExploreObjectCache::remove(const KXExploreKey& key)
{
    const std::unique_lock guard(mMutex);
    const auto held = mByKey.find(key);
    if (held == mByKey.end()) {
        return false;
    }
    removeCacheEntryNoLock(held);
    return true;
}

// Swaps the tables out under the lock and frees them without it, so other threads meet an empty
// cache at once and don't wait for destructors. The flag has no effect.
void KXExploreObjectCache::clear(bool)
{
    KeyTable released;
    std::unordered_map<QString, Entry*> guids;
    {
        const std::unique_lock guard(mMutex);
        // Both tables are taken together, because the guid table points into the entries of the
        // other.
        guids.swap(mByGuid);
        released.swap(mByKey);
    }
    // The items are let go outside the lock, since a last release may run an item's destructor.
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> items;
    items.reserve(released.size());
    for (auto& [key, entry] : released) {
        // Moving the references out leaves the table none to release, so freeing it below runs no
        // item's destructor.
        items.push_back(std::move(entry.item));
    }
    // The emptied tables go on a thread of its own meanwhile.
    auto dropping = std::async(std::launch::async, [table = std::move(released), guids = std::move(guids)]() mutable {
        guids = {};
        table = {};
    });
    releaseItems(std::move(items));
    dropping.get();
}

// Moves an entry to another guid in the guid table and in the entry's own note; the item itself
// isn't touched. An unknown old guid is no error. With an empty new guid only the key still finds
// the entry.
int KXExploreObjectCache::setPhotoGUID(const QString& oldGuid, const QString& newGuid)
{
    const std::unique_lock guard(mMutex);
    if (const auto found = mByGuid.find(oldGuid); found != mByGuid.end()) {
        Entry* entry = found->second;
        mByGuid.erase(found);
        entry->guid = newGuid;
        if (!newGuid.isEmpty()) {
            mByGuid[newGuid] = entry;
        }
    }
    return kKXNoError;
}

// Hands out the held item itself, not a duplicate, with a reference that the caller has to
// release. On a miss the result is false and the pointer null.
bool KXExploreObjectCache::readCopy(const KXExploreKey& key, KXExploreBaseItem*& item) const
{
    const std::shared_lock guard(mMutex);
    item = nullptr;
    const auto held = mByKey.find(key);
    if (held == mByKey.end()) {
        return false;
    }
    item = KXSharedPtrCpp<KXExploreBaseItem>(held->second.item).detach();
    // Counted while the shared lock is held: a trim needs the lock exclusively, so it can't come
    // between the look-up and the count.
    item->incrementCacheUses();
    return true;
}

bool KXExploreObjectCache::readCopy(const QString& guid, KXExploreBaseItem*& item) const
{
    const std::shared_lock guard(mMutex);
    item = nullptr;
    const auto found = mByGuid.find(guid);
    if (found == mByGuid.end()) {
        return false;
    }
    item = KXSharedPtrCpp<KXExploreBaseItem>(found->second->item).detach();
    item->incrementCacheUses();
    return true;
}

bool KXExploreObjectCache::guidExists(const QString& guid) const
{
    const std::shared_lock guard(mMutex);
    return mByGuid.contains(guid);
}

int KXExploreObjectCache::count() const
{
    const std::shared_lock guard(mMutex);
    return int(mByKey.size());
}

std::vector<KXExploreKey> KXExploreObjectCache::keys() const
{
    const std::shared_lock guard(mMutex);
    std::vector<KXExploreKey> keys;
    keys.reserve(mByKey.size());
    for (const auto& [key, entry] : mByKey) {
        keys.push_back(key);
    }
    return keys;
}

std::vector<KXSharedPtrCpp<KXExploreBaseItem>> KXExploreObjectCache::items(ExploreItemType type) const
{
    const std::shared_lock guard(mMutex);
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> items;
    for (const auto& [key, entry] : mByKey) {
        // Both ways of inserting set an entry's item as soon as they make the entry, so there is
        // no null test here.
        if (entry.item->type() == type) {
            items.push_back(entry.item);
        }
    }
    return items;
}

std::vector<KXSharedPtrCpp<KXExploreBaseItem>> KXExploreObjectCache::allItems() const
{
    const std::shared_lock guard(mMutex);
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> items;
    items.reserve(mByKey.size());
    for (const auto& [key, entry] : mByKey) {
        items.push_back(entry.item);
    }
    return items;
}

// Matches the held items against the node and gives the caller a view of the hits. The view is
// handed over before it is sorted, so a failed sort leaves the caller with both an error and a
// view.
int KXExploreObjectCache::searchAdvanced(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                         IKXExploreToolsForFilter* tools, KXExploreResultView*& view,
                                         __KXProgress* progress) const
{
    view = nullptr;
    KX_REQUIRE(node, kKXErrBadParam);
    KX_REQUIRE(!node->recursive(), kKXErrGeneric);
    const auto results = KXMakeShared<KXExploreResultSet>();
    if (progress) {
        const QString title = QCoreApplication::translate("KXExploreObjectCache", "Advanced Searching...");
        KX_TRY(KXProgressDoProgressBeginStage(progress, 0, title, int64_t(count())));
    }
    // Matching runs without the lock, on items that the search holds a reference to.
    const std::vector<KXSharedPtrCpp<KXExploreBaseItem>> held = allItems();
    // A node set to one thread is matched here whatever the size; otherwise 999 items stay on this
    // thread and 1,000 go to several. The raw pointers stay valid because `held` keeps its
    // references until the function returns.
    if (node->threads() != 1 && held.size() >= kParallelSearchMinimum) {
        std::vector<KXExploreBaseItem*> candidates;
        candidates.reserve(held.size());
        for (const auto& item : held) {
            candidates.push_back(item.get());
        }
        if (const int error = KXExplorePrivateUtils::searchMultiThreaded(node, candidates, nullptr, tools, results);
            error != kKXNoError) {
            return error == kKXErrCancelled ? error : KX_LOGGED(error);
        }
    } else {
        for (size_t index = 0; index < held.size(); ++index) {
            KXExploreBaseItem* item = held[index].get();
            if (KXExploreFilter::matchAdvanced(node, item, true, true, tools)) {
                results->set(item->id(), item);
            }
            if (progress && index % kSearchProgressInterval == 0) {
                KX_TRY(KXProgressDoProgressUpdateStage(progress, int64_t(index)));
            }
        }
    }
    if (progress) {
        KX_TRY(KXProgressDoProgressEndStage(progress));
    }
    view = KXMakeShared<KXExploreResultView>(results.get()).detach();
    if (progress) {
        KX_TRY(KXProgressDoProgressBeginStage(progress, 0,
                                              QCoreApplication::translate("KXExploreObjectCache", "Sorting..."), 0));
    }
    if (!sort.empty()) {
        if (const int error = view->sort(sort, false); error != kKXNoError) {
            return error == kKXErrCancelled ? error : KX_LOGGED(error);
        }
    }
    return kKXNoError;
}

// Drops idle items in table order, not by age, until the cache is back at its limit: at 5 over, at
// most 5 go. Items in use and folders stay, so the cache can remain above the limit until a later
// pass.
void KXExploreObjectCache::manageCache()
{
    QElapsedTimer timer;
    timer.start();
    // Declared outside the lock's block, so that last references go, and destructors run, after
    // the lock is released.
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> released;
    {
        const std::unique_lock guard(mMutex);
        if (mByKey.size() <= kItemLimit) {
            return;
        }
        size_t excess = mByKey.size() - kItemLimit;
        for (auto position = mByKey.begin(); position != mByKey.end() && excess > 0;) {
            const KXExploreBaseItem* item = position->second.item.get();
            if (item->useCount() == 0 && item->type() != kExploreItemTypeFolder) {
                released.push_back(position->second.item);
                position = removeCacheEntryNoLock(position);
                --excess;
            } else {
                ++position;
            }
        }
    }
    KXQtLog::log(1, KXExploreParams::logParams(), "KXExploreObjectCache::manageCache() removed ",
                 qint64(released.size()), " items; took ", timer.elapsed(), " ms");
}

// `mStopMutex` guards the stop flag and not the tables. It is let go during a trim, so `shutdown`
// can set the flag without waiting for the trim to end.
void KXExploreObjectCache::run()
{
    std::unique_lock guard(mStopMutex);
    while (!mStop) {
        // True means that stopping was asked for, even before the wait began; false means that the
        // interval passed and a trim is due.
        if (mStopCondition.wait_for(guard, kTrimInterval, [this] { return mStop; })) {
            break;
        }
        guard.unlock();
        manageCache();
        guard.lock();
    }
}

void KXExploreObjectCache::shutdown()
{
    {
        // Setting the flag under the mutex keeps the wake-up from falling between the loop's test
        // of the flag and its wait.
        const std::lock_guard guard(mStopMutex);
        mStop = true;
    }
    mStopCondition.notify_all();
    // Returns once the loop has ended, which includes a trim that is under way.
    wait();
}
