/*
 * Stores items in one dense array and looks them up through two hash indexes that hold positions
 * in it, not pointers. A lookup probes an index by hash and confirms the hit against the entry
 * itself. Adding an entry indexes its key only; its guid is indexed by a separate claim. Removal
 * fills the gap with the last entry and repairs both indexes in the same step, so a position noted
 * before a removal may mean another entry after it.
 */
#include "Common/KXServices/ExploreService/Search/KXExploreItemTable.h"

#include <QHashFunctions>

#include <bit>
#include <cstring>
#include <limits>

namespace {

constexpr size_t kSmallestCapacity = 16;
constexpr uint8_t kRoot = 1;
constexpr uint8_t kGuid = 2;

template <typename Field>
bool fits(int value)
{
    return value >= std::numeric_limits<Field>::min() && value <= std::numeric_limits<Field>::max();
}

} // namespace

KXExploreItemTable::StoredKey::StoredKey(const KXExploreKey& key)
    : mLength(kWhole)
    , mFlags(uint8_t((key.isRoot() ? kRoot : 0) | (key.isGuid() ? kGuid : 0)))
    , mOrigin(int16_t(key.origin()))
    , mItemType(int16_t(key.itemType()))
{
    // Keys that `key()` couldn't make again from the parts kept here stay whole: unassigned ones, and origins or types
    // beyond sixteen bits.
    if (key.length() <= kInline && !key.empty() && fits<int16_t>(key.origin()) && fits<int16_t>(key.itemType())) {
        mLength = uint8_t(key.length());
        std::memcpy(mBytes, key.value().data(), key.length());
    } else {
        mWhole = new KXExploreKey(key);
    }
}

KXExploreItemTable::StoredKey::StoredKey(StoredKey&& other) noexcept
{
    // Both keys hold the same bytes for a moment, the pointer to a whole key included. Length 0
    // turns the other into an empty inline key, whose destructor frees nothing, so the whole key
    // keeps one owner.
    std::memcpy(static_cast<void*>(this), &other, sizeof(StoredKey));
    other.mLength = 0;
}

KXExploreItemTable::StoredKey& KXExploreItemTable::StoredKey::operator=(StoredKey&& other) noexcept
{
    if (this != &other) {
        if (mLength == kWhole)
            delete mWhole;
        std::memcpy(static_cast<void*>(this), &other, sizeof(StoredKey));
        other.mLength = 0;
    }
    return *this;
}

KXExploreItemTable::StoredKey::~StoredKey()
{
    if (mLength == kWhole)
        delete mWhole;
}

std::string_view KXExploreItemTable::StoredKey::identifier() const
{
    return mLength == kWhole ? std::string_view(mWhole->value()) : std::string_view(mBytes, mLength);
}

KXExploreKey KXExploreItemTable::StoredKey::key() const
{
    if (mLength == kWhole)
        return *mWhole;
    KXExploreKey key;
    key.set(std::string(mBytes, mLength), mFlags & kRoot, mFlags & kGuid, KXExploreKey::KeyOrigin(mOrigin));
    key.setItemType(mItemType);
    return key;
}

uint32_t KXExploreItemTable::hashOf(std::string_view identifier)
{
    // The seed is fixed at 0 because removal and moves hash the stored key or guid again, and must
    // arrive at the hash under which its slot was inserted.
    return uint32_t(qHashBits(identifier.data(), identifier.size(), 0));
}

uint32_t KXExploreItemTable::hashOf(const QString& guid)
{
    return uint32_t(qHash(guid, 0));
}

void KXExploreItemTable::Index::reserve(size_t count)
{
    // At most half full, so that a probe seldom walks far.
    const size_t needed = std::bit_ceil(std::max(kSmallestCapacity, count * 2));
    // Only grows: 1000 entries ask for 2048 slots, and a smaller count later changes nothing.
    if (needed > mSlots.capacity())
        mSlots.rebuild(needed);
}

void KXExploreItemTable::Index::insert(uint32_t hash, uint32_t position)
{
    // Growth comes before the slot is chosen. With 16 slots the eighth entry still fits (16 > 16
    // is false), while the ninth gives 18 > 16 and doubles them to 32.
    if ((mCount + 1) * 2 > mSlots.capacity())
        mSlots.rebuild(std::max(kSmallestCapacity, mSlots.capacity() * 2));
    mSlots.freeSlot(hash) = {hash, position};
    ++mCount;
}

void KXExploreItemTable::Index::erase(const Slot* slot)
{
    // Every slot after the hole up to the next empty one moves back into it unless its home lies after the hole, so
    // that no probe meets a gap before its slot.
    const size_t mask = mSlots.mask();
    size_t hole = mSlots.indexOf(slot);
    for (size_t next = (hole + 1) & mask; !SlotTraits::isEmpty(mSlots[next]); next = (next + 1) & mask) {
        const size_t home = mSlots[next].hash & mask;
        // Distances are taken modulo the capacity, so runs that wrap round the end work too. With
        // 16 slots, the hole at 14 and `next` at 0, a slot whose home is 13 moves (3 >= 2), but
        // one whose home is 15 stays (1 < 2), since probes for it start after the hole.
        if (((next - home) & mask) >= ((next - hole) & mask)) {
            mSlots[hole] = mSlots[next];
            hole = next;
        }
    }
    SlotTraits::makeEmpty(mSlots[hole]);
    --mCount;
}

void KXExploreItemTable::Index::clear()
{
    mSlots.reset();
    mCount = 0;
}

void KXExploreItemTable::reserve(size_t count)
{
    mEntries.reserve(count);
    mByKey.reserve(count);
    mByGuid.reserve(count);
}

uint32_t KXExploreItemTable::find(const KXExploreKey& key) const
{
    return find(key, hashOf(key.value()));
}

uint32_t KXExploreItemTable::find(const KXExploreKey& key, uint32_t hash) const
{
    // Only identifiers are compared: keys that differ just in flags, origin or item type find the
    // same entry.
    const std::string_view identifier = key.value();
    const Slot* slot = mByKey.find(
        hash, [this, identifier](uint32_t position) { return mEntries[position].key.identifier() == identifier; });
    return slot ? slot->position : kNone;
}

uint32_t KXExploreItemTable::findGuid(const QString& guid) const
{
    return findGuid(guid, hashOf(guid));
}

uint32_t KXExploreItemTable::findGuid(const QString& guid, uint32_t hash) const
{
    const Slot* slot = mByGuid.find(hash, [this, &guid](uint32_t position) { return mEntries[position].guid == guid; });
    return slot ? slot->position : kNone;
}

uint32_t KXExploreItemTable::add(const KXExploreKey& key, ItemPtr item)
{
    return add(key, std::move(item), hashOf(key.value()));
}

uint32_t KXExploreItemTable::add(const KXExploreKey& key, ItemPtr item, uint32_t hash)
{
    const auto position = uint32_t(mEntries.size());
    mEntries.push_back({StoredKey(key), std::move(item), {}});
    mByKey.insert(hash, position);
    return position;
}

void KXExploreItemTable::prefetch(uint32_t keyHash, uint32_t guidHash) const
{
    mByKey.prefetch(keyHash);
    mByGuid.prefetch(guidHash);
}

void KXExploreItemTable::forgetGuid(uint32_t position)
{
    const QString& guid = mEntries[position].guid;
    if (guid.isEmpty())
        return;
    // Another entry may have taken the guid over since; only this entry's own claim goes.
    if (const Slot* slot = mByGuid.slotOf(hashOf(guid), position))
        mByGuid.erase(slot);
}

void KXExploreItemTable::claimGuid(uint32_t position, const QString& guid)
{
    claimGuid(position, guid, guid.isEmpty() ? 0 : hashOf(guid));
}

void KXExploreItemTable::claimGuid(uint32_t position, const QString& guid, uint32_t hash)
{
    // The old claim must go before the guid is overwritten, since its slot is found by hashing the
    // old guid.
    forgetGuid(position);
    mEntries[position].guid = guid;
    if (guid.isEmpty())
        return;
    // A guid that another entry claims keeps its one slot, which now points here. The other entry
    // still holds the guid's text, but as no slot of that guid points at it, a later `forgetGuid`
    // on it erases nothing.
    const Slot* held = mByGuid.find(hash, [this, &guid](uint32_t other) { return mEntries[other].guid == guid; });
    if (held)
        mByGuid.repoint(held, position);
    else
        mByGuid.insert(hash, position);
}

void KXExploreItemTable::moved(uint32_t from, uint32_t to)
{
    // The entry already lies at `to` while its slots still say `from`, so they are sought by the
    // old position. A guid claimed by another entry since has no slot with `from` and is left
    // alone.
    const Entry& entry = mEntries[to];
    if (const Slot* slot = mByKey.slotOf(hashOf(entry.key.identifier()), from))
        mByKey.repoint(slot, to);
    if (!entry.guid.isEmpty())
        if (const Slot* slot = mByGuid.slotOf(hashOf(entry.guid), from))
            mByGuid.repoint(slot, to);
}

KXExploreItemTable::ItemPtr KXExploreItemTable::removeAt(uint32_t position)
{
    // Both slots are erased while the entry is intact, since finding them takes its guid and key.
    // With five entries, removing position 1 then brings entry 4 there and repoints its slots from
    // 4 to 1.
    forgetGuid(position);
    if (const Slot* slot = mByKey.slotOf(hashOf(mEntries[position].key.identifier()), position))
        mByKey.erase(slot);
    ItemPtr item = std::move(mEntries[position].item);
    const auto last = uint32_t(mEntries.size() - 1);
    if (position != last) {
        mEntries[position] = std::move(mEntries[last]);
        moved(last, position);
    }
    mEntries.pop_back();
    return item;
}

std::vector<KXExploreItemTable::Entry> KXExploreItemTable::takeAll()
{
    std::vector<Entry> entries;
    // The entries leave without being destroyed here, so the caller decides when the items are
    // released. The indexes are cleared with them, as their positions would point into an empty
    // array.
    entries.swap(mEntries);
    mByKey.clear();
    mByGuid.clear();
    return entries;
}
