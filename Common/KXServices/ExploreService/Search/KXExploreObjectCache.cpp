#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"

#include "Common/KXServices/ExploreService/Items/KXExploreInParts.h"
#include "Common/KXServices/ExploreService/Search/KXExploreFilter.h"
#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

namespace {

constexpr unsigned long kTrimIntervalMs = 10'000;
/// Below this many items a search matches on the calling thread.
constexpr size_t kParallelSearchMinimum = 1000;
constexpr size_t kSearchProgressInterval = 100;
/// From this many keys a lookup of a list is spread over several threads.
constexpr size_t kParallelLookUpMinimum = 4096;
/// From this many items a cleared cache lets them go on several threads, at most `kReleaseThreads`.
constexpr size_t kParallelReleaseMinimum = 20'000;
constexpr unsigned kReleaseThreads = 8;

/// Lets the entries' items and guids go, those of a large cache on several threads where the allocator frees side by
/// side: their destructors touch nothing that they share.
void releaseEntries(std::vector<KXExploreItemTable::Entry>& entries)
{
    const size_t count = entries.size();
    const size_t parts = KXExploreReleasePartsFor(count, kParallelReleaseMinimum, kReleaseThreads);
    std::vector<std::future<void>> releasing;
    const auto release = [&entries](size_t first, size_t last) {
        for (size_t index = first; index < last; ++index) {
            entries[index].item = {};
            entries[index].guid = QString();
        }
    };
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
    shutdown();
    clear();
}

uint32_t KXExploreObjectCache::removeLastKeyNoLock(const KXExploreBaseItem* item, uint32_t position)
{
    // The record under the item's last key is its own, and goes.
    const KXExploreKey& last = item->lastID();
    if (!last.isValid() || last == item->id()) {
        return position;
    }
    const uint32_t held = mItems.find(last);
    if (held == KXExploreItemTable::kNone) {
        return position;
    }
    const auto moving = uint32_t(mItems.size() - 1);
    const KXSharedPtrCpp<KXExploreBaseItem> removed = mItems.removeAt(held);
    return position == moving ? held : position;
}

void KXExploreObjectCache::updateNoLock(KXExploreBaseItem* item)
{
    if (!item) {
        return;
    }
    const QString guid = item->guid();
    const KXExploreKey& key = item->id();
    if (guid.isEmpty() || !key.isValid()) {
        // Nothing new is held, but a changed guid still moves the item's entry off its last one.
        if (item->guidChanged()) {
            const uint32_t position = mItems.findGuid(item->lastGuid());
            if (position != KXExploreItemTable::kNone && mItems.at(position).item.get() == item)
                mItems.claimGuid(position, guid);
        }
        return;
    }
    KXSharedPtrCpp<KXExploreBaseItem> replaced;
    uint32_t position = mItems.find(key);
    if (position == KXExploreItemTable::kNone) {
        position = mItems.add(key, KXRetain(item));
        mItems.claimGuid(position, guid);
    } else if (mItems.at(position).item.get() != item) {
        // The item let go takes its own guid entry along, never one that another item has taken over since.
        replaced = std::exchange(mItems.itemAt(position), KXRetain(item));
        mItems.claimGuid(position, guid);
    }
    // An entry that holds this very item keeps the guid it is found by, such as one given by `setPhotoGUID`, unless
    // the item's own guid changed.
    position = removeLastKeyNoLock(item, position);
    if (item->guidChanged()) {
        // The entry's one claim, its last guid among them but never another item's, goes for its current guid.
        mItems.claimGuid(position, guid);
    }
}

void KXExploreObjectCache::insertNewNoLock(KXExploreBaseItem* item)
{
    // What `updateNoLock` does for an item under a key that the cache doesn't hold yet.
    const QString guid = item->guid();
    const KXExploreKey& key = item->id();
    if (guid.isEmpty() || !key.isValid()) {
        // Not held, but a changed guid moves its entry all the same.
        updateNoLock(item);
        return;
    }
    if (mItems.find(key) != KXExploreItemTable::kNone) {
        return;
    }
    const uint32_t position = removeLastKeyNoLock(item, mItems.add(key, KXRetain(item)));
    mItems.claimGuid(position, guid);
}

void KXExploreObjectCache::update(KXExploreBaseItem* item)
{
    const std::unique_lock guard(mMutex);
    updateNoLock(item);
}

void KXExploreObjectCache::update(const QList<KXExploreBaseItem*>& items, bool replace)
{
    const std::unique_lock guard(mMutex);
    // A load hands over a whole kind at once: the tables grow once rather than again and again, and only by the items
    // that they don't hold yet, since a registry that took each item as it was read has added it already.
    size_t added = 0;
    for (const KXExploreBaseItem* item : items) {
        if (item && mItems.find(item->id()) == KXExploreItemTable::kNone) {
            ++added;
        }
    }
    mItems.reserve(mItems.size() + added);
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

void KXExploreObjectCache::takeRead(const std::vector<const KXExploreKey*>& keys,
                                    const std::vector<KXExploreBaseItem*>& items, RecordedRead& recorded)
{
    recorded.underReadKey.clear();
    recorded.underOwnKey.clear();
    // The positions are never moved once there, so that another thread may read those published.
    recorded.underReadKey.reserve(items.size());
    const auto publish = [&recorded](bool last) {
        recorded.progress.store(2 * recorded.underReadKey.size() + (last ? 1 : 0), std::memory_order_release);
        recorded.progress.notify_all();
    };
    constexpr size_t kPublishEvery = 4096;
    // Each item's guid and key, and the hashes by which the table looks them up, are read before the lock is taken, a
    // long list on several threads: the items are the caller's alone, so nothing changes them meanwhile.
    struct Read {
        QString guid;
        KXExploreKey id;
        uint32_t keyHash = 0;
        uint32_t guidHash = 0;
        bool underReadKey = false;   ///< Whether the item's key is the one it was read under.
        bool lastKeyDiffers = false; ///< Whether the item has a last key other than its key.
    };
    std::vector<Read> reads(items.size());
    KXExploreInParts(items.size(), KXExplorePartsFor(items.size(), kParallelLookUpMinimum),
                     [&](size_t, size_t first, size_t last) {
                         for (size_t index = first; index < last; ++index) {
                             if (items[index]) {
                                 Read& read = reads[index];
                                 read.guid = items[index]->guid();
                                 read.id = items[index]->id();
                                 read.keyHash = KXExploreItemTable::hashOf(keys[index]->value());
                                 read.guidHash = read.guid.isEmpty() ? 0 : KXExploreItemTable::hashOf(read.guid);
                                 read.underReadKey = read.id == *keys[index];
                                 const KXExploreKey& last = items[index]->lastID();
                                 read.lastKeyDiffers = last.isValid() && last != read.id;
                             }
                         }
                     });
    // The index slots of the items a few places on, the items themselves and their guids' shared text, whose counts a
    // taking in raises, are asked for while this one is taken in.
    constexpr size_t kPrefetchDistance = 8;
    const std::unique_lock guard(mMutex);
    mItems.reserve(mItems.size() + items.size());
    for (size_t index = 0; index < items.size(); ++index) {
        if (index + kPrefetchDistance < items.size() && items[index + kPrefetchDistance]) {
            Read& ahead = reads[index + kPrefetchDistance];
            mItems.prefetch(ahead.keyHash, ahead.guidHash);
            __builtin_prefetch(items[index + kPrefetchDistance], 1);
            __builtin_prefetch(ahead.guid.data_ptr().d_ptr(), 1);
        }
        KXExploreBaseItem* item = items[index];
        Read& read = reads[index];
        if (!item || mItems.find(*keys[index], read.keyHash) != KXExploreItemTable::kNone) {
            continue;
        }
        const QString& guid = read.guid;
        if (!guid.isEmpty() && mItems.findGuid(guid, read.guidHash) != KXExploreItemTable::kNone) {
            continue;
        }
        item->setRecorded(true);
        KXExploreKey id = std::move(read.id);
        const bool underReadKey = read.underReadKey;
        const auto record = [&] {
            if (underReadKey) {
                recorded.underReadKey.push_back(uint32_t(index));
                if (recorded.underReadKey.size() % kPublishEvery == 0)
                    publish(false);
            } else {
                recorded.underOwnKey.push_back(id);
            }
        };
        if (guid.isEmpty() || !id.isValid()) {
            record();
            continue;
        }
        if (underReadKey) {
            // What `updateNoLock` does under a key that the cache doesn't hold, with the guid and key read once: the
            // item's key is the one read, whose hash is the key's.
            const uint32_t position = mItems.add(id, KXRetain(item), read.keyHash);
            mItems.claimGuid(position, guid, read.guidHash);
            if (read.lastKeyDiffers) {
                removeLastKeyNoLock(item, position);
            }
        } else {
            updateNoLock(item);
        }
        record();
    }
    publish(true);
}

bool KXExploreObjectCache::remove(const KXExploreKey& key)
{
    const std::unique_lock guard(mMutex);
    return removeCacheEntryNoLock(key, true, false);
}

bool KXExploreObjectCache::removeCacheEntryNoLock(const KXExploreKey& key, bool, bool)
{
    const uint32_t held = mItems.find(key);
    if (held == KXExploreItemTable::kNone) {
        return false;
    }
    const KXSharedPtrCpp<KXExploreBaseItem> removed = mItems.removeAt(held);
    return true;
}

void KXExploreObjectCache::clear(bool)
{
    std::vector<KXExploreItemTable::Entry> released;
    {
        const std::unique_lock guard(mMutex);
        released = mItems.takeAll();
    }
    // The items are let go outside the lock, since a last release may run an item's destructor.
    releaseEntries(released);
}

int KXExploreObjectCache::setPhotoGUID(const QString& oldGuid, const QString& newGuid)
{
    const std::unique_lock guard(mMutex);
    if (const uint32_t held = mItems.findGuid(oldGuid); held != KXExploreItemTable::kNone) {
        mItems.claimGuid(held, newGuid);
    }
    return kKXNoError;
}

bool KXExploreObjectCache::readCopy(const KXExploreKey& key, KXExploreBaseItem*& item) const
{
    const std::shared_lock guard(mMutex);
    item = nullptr;
    const uint32_t held = mItems.find(key);
    if (held == KXExploreItemTable::kNone) {
        return false;
    }
    item = KXSharedPtrCpp<KXExploreBaseItem>(mItems.at(held).item).detach();
    item->incrementCacheUses();
    return true;
}

bool KXExploreObjectCache::readCopy(const QString& guid, KXExploreBaseItem*& item) const
{
    const std::shared_lock guard(mMutex);
    item = nullptr;
    const uint32_t held = mItems.findGuid(guid);
    if (held == KXExploreItemTable::kNone) {
        return false;
    }
    item = KXSharedPtrCpp<KXExploreBaseItem>(mItems.at(held).item).detach();
    item->incrementCacheUses();
    return true;
}

bool KXExploreObjectCache::guidExists(const QString& guid) const
{
    const std::shared_lock guard(mMutex);
    return mItems.findGuid(guid) != KXExploreItemTable::kNone;
}

bool KXExploreObjectCache::contains(const KXExploreKey& key) const
{
    const std::shared_lock guard(mMutex);
    return mItems.find(key) != KXExploreItemTable::kNone;
}

void KXExploreObjectCache::readCopies(const std::vector<const KXExploreKey*>& keys,
                                      std::vector<KXExploreBaseItem*>& items) const
{
    items.assign(keys.size(), nullptr);
    // The lock is taken once for all of them: while it is held no writer changes the table, which the threads then
    // read side by side.
    const std::shared_lock guard(mMutex);
    KXExploreInParts(keys.size(), KXExplorePartsFor(keys.size(), kParallelLookUpMinimum),
                     [&](size_t, size_t first, size_t last) {
                         for (size_t index = first; index < last; ++index) {
                             const uint32_t held = mItems.find(*keys[index]);
                             if (held == KXExploreItemTable::kNone) {
                                 continue;
                             }
                             KXExploreBaseItem* item = KXSharedPtrCpp<KXExploreBaseItem>(mItems.at(held).item).detach();
                             item->incrementCacheUses();
                             items[index] = item;
                         }
                     });
}

void KXExploreObjectCache::containsEach(const std::vector<const KXExploreKey*>& keys, std::vector<char>& held) const
{
    held.assign(keys.size(), 0);
    const std::shared_lock guard(mMutex);
    KXExploreInParts(keys.size(), KXExplorePartsFor(keys.size(), kParallelLookUpMinimum),
                     [&](size_t, size_t first, size_t last) {
                         for (size_t index = first; index < last; ++index) {
                             held[index] = mItems.find(*keys[index]) != KXExploreItemTable::kNone;
                         }
                     });
}

int KXExploreObjectCache::count() const
{
    const std::shared_lock guard(mMutex);
    return int(mItems.size());
}

std::vector<KXExploreKey> KXExploreObjectCache::keys() const
{
    const std::shared_lock guard(mMutex);
    std::vector<KXExploreKey> keys;
    keys.reserve(mItems.size());
    for (const KXExploreItemTable::Entry& entry : mItems.entries()) {
        keys.push_back(entry.key.key());
    }
    return keys;
}

std::vector<KXSharedPtrCpp<KXExploreBaseItem>> KXExploreObjectCache::items(ExploreItemType type) const
{
    const std::shared_lock guard(mMutex);
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> items;
    for (const KXExploreItemTable::Entry& entry : mItems.entries()) {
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
    items.reserve(mItems.size());
    for (const KXExploreItemTable::Entry& entry : mItems.entries()) {
        items.push_back(entry.item);
    }
    return items;
}

int KXExploreObjectCache::searchAdvanced(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                         IKXExploreToolsForFilter* tools, KXExploreResultView*& view,
                                         __KXProgress* progress) const
{
    KX_REQUIRE(!node->recursive(), kKXErrGeneric);
    const auto results = KXMakeShared<KXExploreResultSet>();
    if (progress) {
        const QString title = QCoreApplication::translate("KXExploreObjectCache", "Advanced Searching...");
        KX_TRY(KXProgressDoProgressBeginStage(progress, 0, title, int64_t(count())));
    }
    // Matching runs without the lock, on items that the search holds a reference to.
    const std::vector<KXSharedPtrCpp<KXExploreBaseItem>> held = allItems();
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

void KXExploreObjectCache::manageCache()
{
    QElapsedTimer timer;
    timer.start();
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> released;
    {
        const std::unique_lock guard(mMutex);
        if (mItems.size() <= kItemLimit) {
            return;
        }
        size_t excess = mItems.size() - kItemLimit;
        // The first evictable items in the table's order are noted, and then removed from the last back: a removed
        // entry's place is taken by the last one, which lies beyond every position still to be removed.
        std::vector<uint32_t> evicted;
        for (uint32_t position = 0; position < mItems.size() && evicted.size() < excess; ++position) {
            const KXExploreBaseItem* item = mItems.at(position).item.get();
            if (item->useCount() == 0 && item->type() != kExploreItemTypeFolder) {
                evicted.push_back(position);
            }
        }
        for (auto position = evicted.rbegin(); position != evicted.rend(); ++position) {
            released.push_back(mItems.removeAt(*position));
        }
    }
    KXQtLog::log(1, KXExploreParams::logParams(), "KXExploreObjectCache::manageCache() removed ",
                 qint64(released.size()), " items; took ", timer.elapsed(), " ms");
}

void KXExploreObjectCache::run()
{
    if (mStop)
        return;
    do {
        QThread::msleep(kTrimIntervalMs);
        manageCache();
    } while (!mStop);
}

void KXExploreObjectCache::shutdown()
{
    // A running thread ends within one sleep and one pass; one that never started ends the wait at once.
    mStop = true;
    wait();
}
