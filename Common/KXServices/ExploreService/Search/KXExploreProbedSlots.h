#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

/// The slots of an open-addressed hash table: a power-of-two number of them, where an entry lies in the first free
/// slot from the one its hash names, found again by walking on from there to the first empty slot. The object cache's
/// indexes (`KXExploreItemTable`) and the known keys (`KXExploreKnownKeys`) share this walk; each keeps its own slot,
/// its counts, when to grow and how an entry goes. `Traits` says what a slot is:
///
///     static bool isEmpty(const Slot&);     never used since the slots were made: a walk ends there
///     static bool holds(const Slot&);       holds an entry (neither empty nor erased)
///     static uint32_t hashOf(const Slot&);  the hash of the entry a slot holds
///     static void makeEmpty(Slot&);
///
/// Not thread-safe: its owner guards it.
template <typename Slot, typename Traits>
class KXExploreProbedSlots {
public:
    size_t capacity() const { return mCapacity; }
    /// The capacity less one, which takes a slot's index of a hash or of a step past the last slot.
    size_t mask() const { return mCapacity - 1; }
    Slot& operator[](size_t index) { return mSlots[index]; }
    const Slot& operator[](size_t index) const { return mSlots[index]; }
    size_t indexOf(const Slot* slot) const { return size_t(slot - mSlots.get()); }

    /// The slot holding an entry of the hash for which `matches(slot)` is true, or null.
    template <typename Matches>
    const Slot* find(uint32_t hash, const Matches& matches) const
    {
        if (mCapacity == 0)
            return nullptr;
        const size_t last = mask();
        for (size_t index = hash & last;; index = (index + 1) & last) {
            const Slot& slot = mSlots[index];
            if (Traits::isEmpty(slot))
                return nullptr;
            if (Traits::holds(slot) && Traits::hashOf(slot) == hash && matches(slot))
                return &slot;
        }
    }

    /// The first slot from the hash's own that holds no entry. The caller knows that one is free.
    Slot& freeSlot(uint32_t hash)
    {
        const size_t last = mask();
        size_t index = hash & last;
        while (Traits::holds(mSlots[index]))
            index = (index + 1) & last;
        return mSlots[index];
    }

    /// Makes `capacity` slots, a power of two, and moves every entry over whole; erased slots are left behind.
    void rebuild(size_t capacity)
    {
        auto fresh = std::make_unique_for_overwrite<Slot[]>(capacity);
        for (size_t index = 0; index < capacity; ++index)
            Traits::makeEmpty(fresh[index]);
        const size_t last = capacity - 1;
        for (size_t index = 0; index < mCapacity; ++index) {
            const Slot& slot = mSlots[index];
            if (!Traits::holds(slot))
                continue;
            size_t target = Traits::hashOf(slot) & last;
            while (!Traits::isEmpty(fresh[target]))
                target = (target + 1) & last;
            fresh[target] = slot;
        }
        mSlots = std::move(fresh);
        mCapacity = capacity;
    }

    /// Drops every slot; the caller has let go of what they held.
    void reset()
    {
        mSlots.reset();
        mCapacity = 0;
    }

private:
    std::unique_ptr<Slot[]> mSlots;
    size_t mCapacity = 0; ///< A power of two, or 0.
};
