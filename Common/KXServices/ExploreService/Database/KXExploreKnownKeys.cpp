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
    if (SlotTraits::holds(slot) && slot.length > kInline)
        delete[] slot.heap;
    slot.length = kEmpty;
}

void KXExploreKnownKeys::clear()
{
    for (size_t index = 0; index < mSlots.capacity(); ++index)
        release(mSlots[index]);
    mSlots.reset();
    mCount = 0;
    mErased = 0;
}

const KXExploreKnownKeys::Slot* KXExploreKnownKeys::find(std::string_view identifier, uint32_t hash) const
{
    return mSlots.find(hash, [identifier](const Slot& slot) { return slot.identifier() == identifier; });
}

void KXExploreKnownKeys::place(std::string_view identifier, uint32_t hash)
{
    // The caller knows that the identifier is absent and that there is room; it goes into the first free slot.
    Slot& slot = mSlots.freeSlot(hash);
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
    mSlots.rebuild(capacity);
    mErased = 0;
}

void KXExploreKnownKeys::reserve(size_t count)
{
    const size_t needed
        = std::bit_ceil(std::max(kSmallestCapacity, (count * 8 + kMaxLoadEighths - 1) / kMaxLoadEighths + 1));
    if (needed > mSlots.capacity())
        grow(needed);
}

bool KXExploreKnownKeys::contains(const KXExploreKey& key) const
{
    const std::string_view identifier = key.value();
    return find(identifier, hashOf(identifier)) != nullptr;
}

bool KXExploreKnownKeys::insert(const KXExploreKey& key)
{
    return insert(key, hashOf(key.value()));
}

bool KXExploreKnownKeys::insert(const KXExploreKey& key, uint32_t hash)
{
    const std::string_view identifier = key.value();
    if (find(identifier, hash))
        return false;
    if ((mCount + mErased + 1) * 8 > mSlots.capacity() * kMaxLoadEighths) {
        // Erased slots are dropped when the table is rebuilt: it only doubles when the keys themselves need it.
        const size_t held = mSlots.capacity();
        const size_t capacity = held == 0                                     ? kSmallestCapacity
                              : (mCount + 1) * 8 > held * kMaxLoadEighths / 2 ? held * 2
                                                                              : held;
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
