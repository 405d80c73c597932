#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Search/KXExploreProbedSlots.h"

#include <cstdint>
#include <string_view>

/// A set of keys by their identifiers, as `KXExploreKeySet` compares them, in one flat table: the identifier of each
/// key lies in its slot when it is short, as a catalog's own keys are (a four-byte prefix and a sixteen-byte digest),
/// so that a million keys take one block of some 64 MB instead of two million allocations of 112 MB, and go at once.
///
/// Not thread-safe: its owner guards it.
class KXExploreKnownKeys {
public:
    KXExploreKnownKeys() = default;
    KXExploreKnownKeys(const KXExploreKnownKeys&) = delete;
    KXExploreKnownKeys& operator=(const KXExploreKnownKeys&) = delete;
    ~KXExploreKnownKeys();

    bool contains(const KXExploreKey& key) const;
    /// False when the set held the key already.
    bool insert(const KXExploreKey& key);
    /// The hash by which a key's identifier lies in the set, and `insert` with it made beforehand, such as for many
    /// keys at once on several threads.
    static uint32_t hashOf(std::string_view identifier);
    bool insert(const KXExploreKey& key, uint32_t hash);
    /// Asks for the slot where a key of the hash is looked for first, ahead of its insertion.
    void prefetch(uint32_t hash) const
    {
        if (mSlots.capacity() != 0)
            __builtin_prefetch(&mSlots[hash & mSlots.mask()]);
    }
    /// False when the set didn't hold the key.
    bool erase(const KXExploreKey& key);
    /// Makes room for `count` keys in all, so that adding them moves none.
    void reserve(size_t count);
    size_t size() const { return mCount; }
    bool empty() const { return mCount == 0; }
    void clear();

private:
    /// What fits in a slot beside its length and hash.
    static constexpr size_t kInline = 24;

    struct Slot {
        uint32_t length;
        uint32_t hash; ///< The identifier's hash, of which the table's position is taken.
        union {
            char bytes[kInline];
            char* heap; ///< A longer identifier, owned.
        };

        std::string_view identifier() const { return {length <= kInline ? bytes : heap, length}; }
    };
    static_assert(sizeof(Slot) == 32);

    static constexpr uint32_t kEmpty = UINT32_MAX;
    static constexpr uint32_t kErased = UINT32_MAX - 1;

    /// An erased key leaves its slot marked, so that the walks to the keys beyond it go on past it.
    struct SlotTraits {
        static bool isEmpty(const Slot& slot) { return slot.length == kEmpty; }
        static bool holds(const Slot& slot) { return slot.length != kEmpty && slot.length != kErased; }
        static uint32_t hashOf(const Slot& slot) { return slot.hash; }
        static void makeEmpty(Slot& slot) { slot.length = kEmpty; }
    };

    /// The slot that holds the identifier, or null.
    const Slot* find(std::string_view identifier, uint32_t hash) const;
    void place(std::string_view identifier, uint32_t hash);
    void grow(size_t capacity);
    static void release(Slot& slot);

    KXExploreProbedSlots<Slot, SlotTraits> mSlots;
    size_t mCount = 0;
    size_t mErased = 0;
};
