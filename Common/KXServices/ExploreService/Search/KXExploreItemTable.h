#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Search/KXExploreProbedSlots.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

/// The object cache's items by key and by guid: one dense array of entries, each holding its item, a copy of its key
/// and the guid it is indexed under, and two open-addressed indexes of (hash, position) pairs into it. A catalog's own
/// keys (a four-byte prefix and a sixteen-byte digest) lie inside their entries, so that a million items take one
/// block of 64 MB and two of 16 MB each instead of three million allocations, and go at once.
///
/// An entry's position stays until an entry is removed: the last entry then takes the removed one's place. A guid is
/// claimed by at most one entry, always one that is indexed under that guid.
///
/// Not thread-safe: its owner guards it.
class KXExploreItemTable {
public:
    using ItemPtr = KXSharedPtrCpp<KXExploreBaseItem>;
    static constexpr uint32_t kNone = UINT32_MAX;

    /// A copy of a key, with the identifier in place when it is short.
    class StoredKey {
    public:
        explicit StoredKey(const KXExploreKey& key);
        StoredKey(StoredKey&& other) noexcept;
        StoredKey& operator=(StoredKey&& other) noexcept;
        StoredKey(const StoredKey&) = delete;
        StoredKey& operator=(const StoredKey&) = delete;
        ~StoredKey();

        std::string_view identifier() const;
        /// The key as it was stored, its flags, origin and item type included.
        KXExploreKey key() const;

    private:
        static constexpr size_t kInline = 24;
        static constexpr uint8_t kWhole = UINT8_MAX; ///< `length` of a key kept whole on the heap.

        uint8_t mLength;
        uint8_t mFlags;
        int16_t mOrigin;
        int16_t mItemType;
        union {
            char mBytes[kInline];
            KXExploreKey* mWhole; ///< Owned.
        };
    };

    struct Entry {
        StoredKey key;
        ItemPtr item;
        QString guid; ///< What the guid index may have the entry under, which may not be the item's guid any more.
    };

    KXExploreItemTable() = default;
    KXExploreItemTable(const KXExploreItemTable&) = delete;
    KXExploreItemTable& operator=(const KXExploreItemTable&) = delete;

    size_t size() const { return mEntries.size(); }
    bool empty() const { return mEntries.empty(); }
    /// Makes room for `count` entries in all, so that adding them moves no index.
    void reserve(size_t count);

    /// The position of the entry under the key, or `kNone`.
    uint32_t find(const KXExploreKey& key) const;
    /// The position of the entry that claims the guid, or `kNone`.
    uint32_t findGuid(const QString& guid) const;

    /// The hashes by which keys (of their identifiers) and guids lie in the indexes. The operations below that take
    /// one do what those above do without it, with the hash made beforehand, such as for many at once on several
    /// threads.
    static uint32_t hashOf(std::string_view identifier);
    static uint32_t hashOf(const QString& guid);
    uint32_t find(const KXExploreKey& key, uint32_t hash) const;
    uint32_t findGuid(const QString& guid, uint32_t hash) const;
    uint32_t add(const KXExploreKey& key, ItemPtr item, uint32_t hash);
    void claimGuid(uint32_t position, const QString& guid, uint32_t hash);
    /// Asks for the index slots where a key and a guid of these hashes are looked for first, ahead of their use.
    void prefetch(uint32_t keyHash, uint32_t guidHash) const;

    const Entry& at(uint32_t position) const { return mEntries[position]; }
    /// The item of an entry may change in place; its key and guid change only through the table.
    ItemPtr& itemAt(uint32_t position) { return mEntries[position].item; }
    const std::vector<Entry>& entries() const { return mEntries; }

    /// Adds an entry under a key that the table doesn't hold, indexed under no guid, and answers its position.
    uint32_t add(const KXExploreKey& key, ItemPtr item);
    /// Indexes the entry under `guid`: its own claim goes, and a non-empty guid becomes its, whoever claimed it.
    void claimGuid(uint32_t position, const QString& guid);
    /// Takes the entry's claim on its guid away, if it has it.
    void forgetGuid(uint32_t position);
    /// Removes the entry and its claim, and hands back its item; the last entry moves into its place.
    ItemPtr removeAt(uint32_t position);
    /// Empties the table, handing its entries over.
    std::vector<Entry> takeAll();

private:
    /// A slot of an index: an entry's position and the hash by which it lies there.
    struct Slot {
        uint32_t hash;
        uint32_t position; ///< `kNone` in an empty slot.
    };
    /// An index erases by shifting back, so that a slot is empty or holds an entry.
    struct SlotTraits {
        static bool isEmpty(const Slot& slot) { return slot.position == kNone; }
        static bool holds(const Slot& slot) { return slot.position != kNone; }
        static uint32_t hashOf(const Slot& slot) { return slot.hash; }
        static void makeEmpty(Slot& slot) { slot.position = kNone; }
    };

    /// Linear probing, at most half full, erasing by shifting back.
    class Index {
    public:
        /// The slot that answers `matches(position)` for the hash, or null.
        template <typename Matches>
        const Slot* find(uint32_t hash, const Matches& matches) const
        {
            return mSlots.find(hash, [&matches](const Slot& slot) { return matches(slot.position); });
        }
        /// The slot of the hash that points at `position`, or null.
        const Slot* slotOf(uint32_t hash, uint32_t position) const
        {
            return find(hash, [position](uint32_t other) { return other == position; });
        }
        /// Points a slot at another position.
        void repoint(const Slot* slot, uint32_t position) { const_cast<Slot*>(slot)->position = position; }
        /// Adds a slot; the caller knows that none matches it.
        void insert(uint32_t hash, uint32_t position);
        void erase(const Slot* slot);
        void reserve(size_t count);
        void clear();
        void prefetch(uint32_t hash) const
        {
            if (mSlots.capacity() != 0)
                __builtin_prefetch(&mSlots[hash & mSlots.mask()]);
        }

    private:
        KXExploreProbedSlots<Slot, SlotTraits> mSlots;
        size_t mCount = 0;
    };

    /// Points the index slots of the entry now at `to`, which was at `from`, to its new position.
    void moved(uint32_t from, uint32_t to);

    std::vector<Entry> mEntries;
    Index mByKey;
    Index mByGuid;
};
