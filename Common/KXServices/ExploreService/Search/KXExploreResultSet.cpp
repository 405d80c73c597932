/*
 * Holds the items of a result by key, each with a counted reference, spread over a fixed number of
 * hash tables. One read-write lock guards all the tables together. The split is there for the bulk
 * work: filling, listing the keys and tearing down give each thread whole tables, so that no two
 * threads touch the same one. Changes move an outgoing item into a local that outlives the lock.
 */
#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreInParts.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace {

/// Below this many keys the items are looked up on the calling thread.
constexpr size_t kParallelLookUpMinimum = 20'000;
/// The seed of the hash that picks a key's table, other than the tables' own.
constexpr size_t kShardSeed = 0x5eed;

} // namespace

// An item that leaves the set is let go after the lock, as its last release may do work of its own.

KXExploreResultSet::KXExploreResultSet() = default;
KXExploreResultSet::~KXExploreResultSet()
{
    // A large set lets its keys and items go on several threads, a share of the tables each, where the allocator frees
    // side by side.
    const size_t parts = KXExploreReleasePartsFor(countNoLock(), kParallelLookUpMinimum);
    // Too few items to share out, so the tables are left to the members' own destruction.
    if (parts < 2)
        return;
    KXExploreInParts(kShards, parts, [this](size_t, size_t first, size_t last) {
        for (size_t shard = first; shard < last; ++shard)
            mShards[shard] = {};
    });
}

// Uses the top kShardBits bits of the hash as the table's index. If that were 4 bits of a 64-bit
// hash, the shift would be 60 and a hash starting with hex A would go to table 10. The seed has to
// stay fixed, or a key would be looked for in a table other than the one it was put in.
size_t KXExploreResultSet::shardOf(const KXExploreKey& key)
{
    return key.hash(kShardSeed) >> (sizeof(size_t) * 8 - kShardBits);
}

// The caller holds the lock or, like the destructor, is the set's only user.
size_t KXExploreResultSet::countNoLock() const
{
    size_t count = 0;
    for (const Table& table : mShards)
        count += size_t(table.size());
    return count;
}

// Adds the item or replaces the one under that key. After the swap, held carries the old item,
// which is released when the function returns.
void KXExploreResultSet::set(const KXExploreKey& key, KXExploreBaseItem* item)
{
    KXSharedPtrCpp<KXExploreBaseItem> held = KXSharedPtrCpp<KXExploreBaseItem>::retain(item);
    QWriteLocker locker(&mLock);
    Table& table = tableOf(key);
    auto it = table.find(key);
    if (it == table.end())
        table.insert(key, std::move(held));
    else
        std::swap(*it, held);
    locker.unlock();
}

void KXExploreResultSet::set(std::vector<std::pair<KXExploreKey, KXExploreBaseItem*>> entries)
{
    const size_t count = entries.size();
    const size_t parts = KXExplorePartsFor(count, kParallelLookUpMinimum);
    if (parts < 2) {
        for (const auto& [key, item] : entries)
            set(key, item);
        return;
    }
    // Each table takes its entries in the list's order, so that it ends as the entries one by one would leave it.
    std::vector<uint8_t> shardOfEntry(count);
    // Needs no lock: the tables aren't touched, and each thread writes only its own range of
    // shardOfEntry. A table's index has to fit into 8 bits.
    KXExploreInParts(count, parts, [&](size_t, size_t first, size_t last) {
        for (size_t index = first; index < last; ++index)
            shardOfEntry[index] = uint8_t(shardOf(entries[index].first));
    });
    // A counting sort by table. For entries that go to tables 2, 0, 2 of three, the counts become
    // the offsets 0, 1, 1, 3, and order becomes 1, 0, 2: table 0 takes entry 1, table 1 nothing,
    // and table 2 entries 0 and 2 in their first order.
    std::array<size_t, kShards + 1> offsets {};
    for (const uint8_t shard : shardOfEntry)
        ++offsets[size_t(shard) + 1];
    for (size_t shard = 0; shard < kShards; ++shard)
        offsets[shard + 1] += offsets[shard];
    std::vector<uint32_t> order(count);
    std::array<size_t, kShards> next {};
    std::copy(offsets.begin(), offsets.end() - 1, next.begin());
    for (size_t index = 0; index < count; ++index)
        order[next[shardOfEntry[index]]++] = uint32_t(index);
    // One list for each part, so that threads don't share one, and declared outside the locked
    // block so that the replaced items are released after it.
    std::vector<std::vector<KXSharedPtrCpp<KXExploreBaseItem>>> replaced(parts);
    {
        // The calling thread holds the write lock for all the workers, which therefore must not
        // take it themselves.
        QWriteLocker locker(&mLock);
        KXExploreInParts(kShards, parts, [&](size_t part, size_t first, size_t last) {
            for (size_t shard = first; shard < last; ++shard) {
                Table& table = mShards[shard];
                for (size_t at = offsets[shard]; at < offsets[shard + 1]; ++at) {
                    // Each index occurs once in order, so the key can be moved out of its entry.
                    // Of two entries with the same key, the later one stays.
                    auto& [key, item] = entries[order[at]];
                    KXSharedPtrCpp<KXExploreBaseItem> held = KXSharedPtrCpp<KXExploreBaseItem>::retain(item);
                    auto it = table.find(key);
                    if (it == table.end()) {
                        table.emplace(std::move(key), std::move(held));
                    } else {
                        std::swap(*it, held);
                        replaced[part].push_back(std::move(held));
                    }
                }
            }
        });
    }
}

bool KXExploreResultSet::contains(const KXExploreKey& key) const
{
    QReadLocker locker(&mLock);
    return tableOf(key).contains(key);
}

// Searches by address, which the tables can't look up, so it walks all the entries under the read
// lock. The overload that takes a key goes straight to one table.
bool KXExploreResultSet::contains(const KXExploreBaseItem* item) const
{
    QReadLocker locker(&mLock);
    for (const Table& table : mShards)
        for (const auto& entry : table)
            if (entry.get() == item)
                return true;
    return false;
}

int KXExploreResultSet::count() const
{
    QReadLocker locker(&mLock);
    return int(countNoLock());
}

// On 1 the caller gets a reference of its own and has to release it. On 0 the item argument is
// left untouched.
int KXExploreResultSet::getCopy(const KXExploreKey& key, KXExploreBaseItem*& item) const
{
    QReadLocker locker(&mLock);
    const Table& table = tableOf(key);
    const auto it = table.constFind(key);
    if (it == table.constEnd())
        return 0;
    item = KXSharedPtrCpp<KXExploreBaseItem>(*it).detach();
    return 1;
}

// Appends one entry for each key, null where the key is missing, so that positions match: the
// result for keys[i] lies i places after the old end. The one lock makes all the answers come from
// the same state of the set.
void KXExploreResultSet::getCopies(const KXExploreKey* keys, size_t count, std::vector<KXExploreBaseItem*>& items) const
{
    QReadLocker locker(&mLock);
    items.reserve(items.size() + count);
    for (size_t index = 0; index < count; ++index) {
        const Table& table = tableOf(keys[index]);
        const auto it = table.constFind(keys[index]);
        items.push_back(it == table.constEnd() ? nullptr : KXSharedPtrCpp<KXExploreBaseItem>(*it).detach());
    }
}

std::vector<KXExploreKey> KXExploreResultSet::keys() const
{
    QReadLocker locker(&mLock);
    // The tables' keys in the tables' order, a large set's copied side by side, a share of the tables each.
    std::array<size_t, kShards + 1> offsets {};
    for (size_t shard = 0; shard < kShards; ++shard)
        offsets[shard + 1] = offsets[shard] + size_t(mShards[shard].size());
    const size_t count = offsets[kShards];
    std::vector<KXExploreKey> keys(count);
    // Each table writes to its own stretch of the list: sizes 3, 0, 2 give the offsets 0, 3, 3, 5.
    // The resulting order is neither sorted nor that of insertion.
    KXExploreInParts(kShards, KXExplorePartsFor(count, kParallelLookUpMinimum), [&](size_t, size_t first, size_t last) {
        for (size_t shard = first; shard < last; ++shard) {
            size_t index = offsets[shard];
            for (auto it = mShards[shard].constBegin(); it != mShards[shard].constEnd(); ++it)
                keys[index++] = it.key();
        }
    });
    return keys;
}

// Moves an item to another key and replaces an item already there. Returns false and changes
// nothing if the old key is missing.
bool KXExploreResultSet::rekey(const KXExploreKey& oldKey, const KXExploreKey& newKey)
{
    KXSharedPtrCpp<KXExploreBaseItem> displaced;
    QWriteLocker locker(&mLock);
    Table& from = tableOf(oldKey);
    const auto it = from.find(oldKey);
    if (it == from.end())
        return false;
    KXSharedPtrCpp<KXExploreBaseItem> item = std::move(*it);
    // Erased before the new key is looked up, since both keys may belong to one table, where a
    // change could invalidate an iterator found earlier. If both keys are equal, the item simply
    // goes back in.
    from.erase(it);
    Table& to = tableOf(newKey);
    auto target = to.find(newKey);
    if (target == to.end()) {
        to.insert(newKey, std::move(item));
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
    Table& table = tableOf(key);
    const auto it = table.find(key);
    if (it == table.end())
        return false;
    // Taken out of the table first, so that erasing the entry doesn't release the item while the
    // lock is held.
    removed = std::move(*it);
    table.erase(it);
    locker.unlock();
    return true;
}
