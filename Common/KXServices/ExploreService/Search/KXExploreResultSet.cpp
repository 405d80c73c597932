#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreInParts.h"

#include <algorithm>
#include <future>
#include <thread>
#include <utility>

namespace {

/// Below this many keys the items are looked up on the calling thread.
constexpr size_t kParallelLookUpMinimum = 20'000;

} // namespace

// An item that leaves the set is let go after the lock, as its last release may do work of its own.

KXExploreResultSet::KXExploreResultSet() = default;
KXExploreResultSet::~KXExploreResultSet()
{
    // A large set lets its keys and items go on several threads, leaving the table only empty entries to free.
    const size_t count = size_t(mItems.size());
    const size_t parts = KXExplorePartsFor(count, kParallelLookUpMinimum);
    if (parts < 2)
        return;
    std::vector<std::pair<KXExploreKey*, KXSharedPtrCpp<KXExploreBaseItem>*>> entries;
    entries.reserve(count);
    for (auto it = mItems.begin(); it != mItems.end(); ++it)
        entries.emplace_back(const_cast<KXExploreKey*>(&it.key()), &it.value());
    KXExploreInParts(count, parts, [&entries](size_t, size_t first, size_t last) {
        for (size_t index = first; index < last; ++index) {
            // Moved out, so that the bytes are freed here: assigning an empty key would keep them.
            const KXExploreKey gone(std::move(*entries[index].first));
            *entries[index].second = {};
        }
    });
}

void KXExploreResultSet::set(const KXExploreKey& key, KXExploreBaseItem* item)
{
    if (!item)
        return;
    KXSharedPtrCpp<KXExploreBaseItem> held = KXSharedPtrCpp<KXExploreBaseItem>::retain(item);
    QWriteLocker locker(&mLock);
    auto it = mItems.find(key);
    if (it == mItems.end())
        mItems.insert(key, std::move(held));
    else
        std::swap(*it, held);
    locker.unlock();
}

void KXExploreResultSet::setAll(const std::vector<KXExploreBaseItem*>& items)
{
    // The keys are copied and the items retained beforehand, a large list on several threads, so that the table only
    // takes them over under the lock.
    using Entry = std::pair<KXExploreKey, KXSharedPtrCpp<KXExploreBaseItem>>;
    const size_t parts = KXExplorePartsFor(items.size(), kParallelLookUpMinimum);
    std::vector<std::vector<Entry>> prepared(parts);
    KXExploreInParts(items.size(), parts, [&](size_t part, size_t first, size_t last) {
        std::vector<Entry>& entries = prepared[part];
        entries.reserve(last - first);
        for (size_t index = first; index < last; ++index)
            if (KXExploreBaseItem* item = items[index])
                entries.emplace_back(item->id(), KXSharedPtrCpp<KXExploreBaseItem>::retain(item));
    });

    // The references that entries give up are let go after the lock. Into an empty set, only references taken above
    // can be given up, for a key that the list holds twice; those are never an item's last, as the caller holds its
    // items, so the entries go in with one look-up each.
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> replaced;
    QWriteLocker locker(&mLock);
    const bool fresh = mItems.isEmpty();
    mItems.reserve(mItems.size() + qsizetype(items.size()));
    for (std::vector<Entry>& entries : prepared)
        for (auto& [key, held] : entries) {
            if (fresh) {
                mItems.emplace(std::move(key), std::move(held));
                continue;
            }
            auto it = mItems.find(key);
            if (it == mItems.end()) {
                mItems.emplace(std::move(key), std::move(held));
            } else {
                std::swap(*it, held);
                replaced.push_back(std::move(held));
            }
        }
    locker.unlock();
}

bool KXExploreResultSet::contains(const KXExploreKey& key) const
{
    QReadLocker locker(&mLock);
    return mItems.contains(key);
}

bool KXExploreResultSet::contains(const KXExploreBaseItem* item) const
{
    QReadLocker locker(&mLock);
    for (const auto& entry : mItems)
        if (entry.get() == item)
            return true;
    return false;
}

int KXExploreResultSet::count() const
{
    QReadLocker locker(&mLock);
    return int(mItems.size());
}

int KXExploreResultSet::getCopy(const KXExploreKey& key, KXExploreBaseItem*& item) const
{
    QReadLocker locker(&mLock);
    const auto it = mItems.constFind(key);
    if (it == mItems.constEnd())
        return 0;
    item = KXSharedPtrCpp<KXExploreBaseItem>(*it).detach();
    return 1;
}

std::vector<KXSharedPtrCpp<KXExploreBaseItem>> KXExploreResultSet::items(const std::vector<KXExploreKey>& keys,
                                                                         int threads) const
{
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> found = itemsInPlace(keys, threads);
    std::erase_if(found, [](const KXSharedPtrCpp<KXExploreBaseItem>& item) { return !item; });
    return found;
}

std::vector<KXSharedPtrCpp<KXExploreBaseItem>> KXExploreResultSet::itemsInPlace(const std::vector<KXExploreKey>& keys,
                                                                                int threads) const
{
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> found(keys.size());
    QReadLocker locker(&mLock);
    // Readers may look up side by side while the lock keeps writers out.
    const auto lookUp = [&](size_t first, size_t last) {
        for (size_t index = first; index < last; ++index)
            if (const auto it = mItems.constFind(keys[index]); it != mItems.constEnd())
                found[index] = *it;
    };
    const size_t count = keys.size();
    const size_t parts = threads > 1 && count >= kParallelLookUpMinimum ? size_t(threads) : 1;
    std::vector<std::future<void>> looking;
    for (size_t part = 1; part < parts; ++part)
        looking.push_back(std::async(std::launch::async, lookUp, count * part / parts, count * (part + 1) / parts));
    lookUp(0, count / parts);
    for (auto& part : looking)
        part.get();
    locker.unlock();
    return found;
}

std::vector<KXExploreKey> KXExploreResultSet::keys() const
{
    QReadLocker locker(&mLock);
    const size_t count = size_t(mItems.size());
    const size_t parts = KXExplorePartsFor(count, kParallelLookUpMinimum);
    if (parts < 2) {
        std::vector<KXExploreKey> keys;
        keys.reserve(count);
        for (auto it = mItems.constBegin(); it != mItems.constEnd(); ++it)
            keys.push_back(it.key());
        return keys;
    }
    // A large set's keys are copied side by side, in the table's order.
    std::vector<const KXExploreKey*> held;
    held.reserve(count);
    for (auto it = mItems.constBegin(); it != mItems.constEnd(); ++it)
        held.push_back(&it.key());
    std::vector<KXExploreKey> keys(count);
    KXExploreInParts(count, parts, [&](size_t, size_t first, size_t last) {
        for (size_t index = first; index < last; ++index)
            keys[index] = *held[index];
    });
    return keys;
}

bool KXExploreResultSet::rekey(const KXExploreKey& oldKey, const KXExploreKey& newKey)
{
    KXSharedPtrCpp<KXExploreBaseItem> displaced;
    QWriteLocker locker(&mLock);
    const auto it = mItems.find(oldKey);
    if (it == mItems.end())
        return false;
    KXSharedPtrCpp<KXExploreBaseItem> item = std::move(*it);
    mItems.erase(it);
    auto target = mItems.find(newKey);
    if (target == mItems.end()) {
        mItems.insert(newKey, std::move(item));
    } else {
        displaced = std::move(*target);
        *target = std::move(item);
    }
    locker.unlock();
    return true;
}

bool KXExploreResultSet::remove(const KXExploreKey& key)
{
    KXSharedPtrCpp<KXExploreBaseItem> removed;
    QWriteLocker locker(&mLock);
    const auto it = mItems.find(key);
    if (it == mItems.end())
        return false;
    removed = std::move(*it);
    mItems.erase(it);
    locker.unlock();
    return true;
}
