#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Search/KXExploreItemTable.h"

#include <QThread>

#include <atomic>
#include <shared_mutex>
#include <vector>

class IKXExploreToolsForFilter;
class KXExploreResultView;
class KXExploreSearchNode;
class KXExploreSortParams;
struct __KXProgress;

/// Holds the one live object of each item, by key and by guid. Any thread may use it, and it locks no item.
///
/// Items that come back carry a reference for the caller. Once `start`ed, the cache trims itself every ten seconds. The
/// catalog doesn't start it, because it answers look-ups from the cache alone.
class KXExploreObjectCache : public QThread, public CBaseCore {
public:
    static constexpr size_t kItemLimit = 100'000;

    KXExploreObjectCache();
    ~KXExploreObjectCache() override;

    /// Holds an item that has a guid and a valid key, in place of any other of that key, and forgets its last key and
    /// guid. The caller holds the item's lock, or is its only user.
    void update(KXExploreBaseItem* item);
    /// Without `replace`, items whose keys are held already are left out.
    void update(const QList<KXExploreBaseItem*>& items, bool replace);
    /// What `takeRead` recorded: the positions of the items recorded under the keys that they were read under, and
    /// the own keys of those recorded that name another.
    struct RecordedRead {
        std::vector<uint32_t> underReadKey;
        std::vector<KXExploreKey> underOwnKey;
        /// Twice how many of `underReadKey` are there to read while `takeRead` runs, raised a batch at a time, plus
        /// one once it has ended: another thread may take them as they come, waiting on it for more.
        std::atomic<size_t> progress {0};
    };
    /// Takes in records just read from the store, each item read under the key beside it, as the model takes one read
    /// by itself and in their order: an item whose key or guid the cache holds already gives way to the held one; any
    /// other is marked recorded and is the one that the cache now gives (an item without a guid is not held, as with
    /// `update`), and is listed in `recorded`. The items are the caller's alone; the lock is taken once, and the
    /// tables grow once.
    void takeRead(const std::vector<const KXExploreKey*>& keys, const std::vector<KXExploreBaseItem*>& items,
                  RecordedRead& recorded);
    bool remove(const KXExploreKey& key);
    void clear(bool unused = false);
    int setPhotoGUID(const QString& oldGuid, const QString& newGuid);

    bool readCopy(const KXExploreKey& key, KXExploreBaseItem*& item) const;
    bool readCopy(const QString& guid, KXExploreBaseItem*& item) const;
    bool guidExists(const QString& guid) const;
    /// Whether an item is held under the key. Unlike `readCopy`, it counts no use.
    bool contains(const KXExploreKey& key) const;
    /// What `readCopy` gives for each key, into `items` (one entry for each key, null where none is held), looked up
    /// at once: a long list on several threads.
    void readCopies(const std::vector<const KXExploreKey*>& keys, std::vector<KXExploreBaseItem*>& items) const;
    /// What `contains` says of each key, into `held` (one entry for each key), looked up at once.
    void containsEach(const std::vector<const KXExploreKey*>& keys, std::vector<char>& held) const;
    int count() const;
    std::vector<KXExploreKey> keys() const;
    /// The held items of one type.
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> items(ExploreItemType type) const;

    /// Matches every held item, with the cache unlocked. The node must not be recursive.
    int searchAdvanced(KXExploreSearchNode* node, const KXExploreSortParams& sort, IKXExploreToolsForFilter* tools,
                       KXExploreResultView*& view, __KXProgress* progress) const;

    /// Ends the trimming thread, if it runs.
    void shutdown();

protected:
    /// Drops items that were never read, other than folders, until no more than `kItemLimit` are left.
    void manageCache();
    /// Removes the entry under the key and lets its item go; false when there is none. The guid index can't name an
    /// entry that is gone, so the item's claim on its guid goes as well, whatever `removeGuid` asks.
    bool removeCacheEntryNoLock(const KXExploreKey& key, bool removeGuid, bool unused);
    /// What `update` does with the lock held.
    void updateNoLock(KXExploreBaseItem* item);
    void run() override;

private:
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> allItems() const;
    /// Adds an item under a key that the cache may not hold yet; one that it holds stays.
    void insertNewNoLock(KXExploreBaseItem* item);
    /// Removes the entry under the item's last key, if it has one other than its key; answers where the entry at
    /// `position` is then.
    uint32_t removeLastKeyNoLock(const KXExploreBaseItem* item, uint32_t position);

    mutable std::shared_mutex mMutex;
    KXExploreItemTable mItems; // Guarded by `mMutex`.

    std::atomic<bool> mStop = false; // Set by `shutdown`, read by the trimming thread after each pass.
};
