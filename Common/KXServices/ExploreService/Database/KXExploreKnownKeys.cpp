#include "Common/KXServices/ExploreService/Database/KXExploreKnownKeys.h"

#include <QHashFunctions>

#include <bit>
#include <cstring>

namespace {

/// The table is grown once it is seven eighths full, erased slots counting.
constexpr size_t kMaxLoadEighths = 7;
constexpr size_t kSmallestCapacity = 16;

} // namespace

KXExploreKnownKeys::~KXExploreKnownKeys()
{
    clear();
}

uint32_t KXExploreKnownKeys::hashOf(std::string_view identifier)
{
    return uint32_t(qHashBits(identifier.data(), identifier.size(), 0));
}

void KXExploreKnownKeys::release(Slot& slot)
{
    if (slot.length != kEmpty && slot.length != kErased && slot.length > kInline)
        delete[] slot.heap;
    slot.length = kEmpty;
}

void KXExploreKnownKeys::clear()
{
    for (size_t index = 0; index < mCapacity; ++index)
        if (mSlots[index].length != kEmpty && mSlots[index].length != kErased && mSlots[index].length > kInline)
            delete[] mSlots[index].heap;
    mSlots.reset();
    mCapacity = 0;
    mCount = 0;
    mErased = 0;
}

const KXExploreKnownKeys::Slot* KXExploreKnownKeys::find(std::string_view identifier, uint32_t hash) const
{
    if (mCapacity == 0)
        return nullptr;
    const size_t mask = mCapacity - 1;
    for (size_t index = hash & mask;; index = (index + 1) & mask) {
        const Slot& slot = mSlots[index];
        if (slot.length == kEmpty)
            return nullptr;
        if (slot.length != kErased && slot.hash == hash && slot.identifier() == identifier)
            return &slot;
    }
}

void KXExploreKnownKeys::place(std::string_view identifier, uint32_t hash)
{
    // The caller knows that the identifier is absent and that there is room; it goes into the first free slot.
    const size_t mask = mCapacity - 1;
    size_t index = hash & mask;
    while (mSlots[index].length != kEmpty && mSlots[index].length != kErased)
        index = (index + 1) & mask;
    Slot& slot = mSlots[index];
    if (slot.length == kErased)
        --mErased;
    slot.length = uint32_t(identifier.size());
    slot.hash = hash;
    if (identifier.size() <= kInline) {
        std::memcpy(slot.bytes, identifier.data(), identifier.size());
    } else {
        slot.heap = new char[identifier.size()];
        std::memcpy(slot.heap, identifier.data(), identifier.size());
    }
    ++mCount;
}

void KXExploreKnownKeys::grow(size_t capacity)
{
    // The slots move over whole, a long identifier keeping its block.
    auto table = std::make_unique<Slot[]>(capacity);
    for (size_t index = 0; index < capacity; ++index)
        table[index].length = kEmpty;
    const size_t mask = capacity - 1;
    for (size_t index = 0; index < mCapacity; ++index) {
        const Slot& slot = mSlots[index];
        if (slot.length == kEmpty || slot.length == kErased)
            continue;
        size_t target = slot.hash & mask;
        while (table[target].length != kEmpty)
            target = (target + 1) & mask;
        table[target] = slot;
    }
    mSlots = std::move(table);
    mCapacity = capacity;
    mErased = 0;
}

void KXExploreKnownKeys::reserve(size_t count)
{
    const size_t needed
        = std::bit_ceil(std::max(kSmallestCapacity, (count * 8 + kMaxLoadEighths - 1) / kMaxLoadEighths + 1));
    if (needed > mCapacity)
        grow(needed);
}

bool KXExploreKnownKeys::contains(const KXExploreKey& key) const
{
    const std::string_view identifier = key.value();
    return find(identifier, hashOf(identifier)) != nullptr;
}

bool KXExploreKnownKeys::insert(const KXExploreKey& key)
{
    const std::string_view identifier = key.value();
    const uint32_t hash = hashOf(identifier);
    if (find(identifier, hash))
        return false;
    if ((mCount + mErased + 1) * 8 > mCapacity * kMaxLoadEighths) {
        // Erased slots are dropped when the table is rebuilt: it only doubles when the keys themselves need it.
        const size_t capacity = mCapacity == 0                                     ? kSmallestCapacity
                              : (mCount + 1) * 8 > mCapacity * kMaxLoadEighths / 2 ? mCapacity * 2
                                                                                   : mCapacity;
        grow(capacity);
    }
    place(identifier, hash);
    return true;
}

bool KXExploreKnownKeys::erase(const KXExploreKey& key)
{
    const std::string_view identifier = key.value();
    auto* slot = const_cast<Slot*>(find(identifier, hashOf(identifier)));
    if (!slot)
        return false;
    release(*slot);
    slot->length = kErased;
    --mCount;
    ++mErased;
    return true;
}
