#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QHash>
#include <QObject>
#include <QReadWriteLock>

#include <array>
#include <utility>
#include <vector>

class KXExploreBaseItem;

/// The unordered result of a search: items by key, each entry holding one reference on its item. Every operation on
/// the entries takes the set's lock, shared for reading and alone for changing, so that threads may share a set.
///
/// The entries lie in tables of their own by a few bits of their key's hash, so that a large list goes in, and a large
/// set goes, on several threads, each with its own tables.
class KXExploreResultSet : public QObject, public CBaseCore {
    Q_OBJECT

public:
    KXExploreResultSet();
    ~KXExploreResultSet() override;

    /// Retains the item and stores it under the key, releasing an item it replaces.
    void set(const KXExploreKey& key, KXExploreBaseItem* item);
    /// What `set` does for each entry in turn; a long list goes in on several threads, each with tables of its own,
    /// and the keys of such a list move into the set.
    void set(std::vector<std::pair<KXExploreKey, KXExploreBaseItem*>> entries);
    bool contains(const KXExploreKey& key) const;
    /// Whether some entry holds this very object.
    bool contains(const KXExploreBaseItem* item) const;
    int count() const;
    /// 1 with a retained item when the key is present, 0 (the item untouched) when it is not.
    int getCopy(const KXExploreKey& key, KXExploreBaseItem*& item) const;
    /// `getCopy` of each of `count` keys under one lock, appended to `items`: a retained item, or null for a key that
    /// is not present.
    void getCopies(const KXExploreKey* keys, size_t count, std::vector<KXExploreBaseItem*>& items) const;
    std::vector<KXExploreKey> keys() const;
    /// Moves an entry to a new key, releasing an item that the new key held. False when the old key is absent.
    bool rekey(const KXExploreKey& oldKey, const KXExploreKey& newKey);
    bool remove(const KXExploreKey& key);

    /// The tested items that lay on offline volumes. Written by the search before the set is handed on.
    int offlineMatches() const { return mOfflineMatches; }
    void setOfflineMatches(int count) { mOfflineMatches = count; }

private:
    using Table = QHash<KXExploreKey, KXSharedPtrCpp<KXExploreBaseItem>>;
    static constexpr int kShardBits = 6;
    static constexpr size_t kShards = size_t(1) << kShardBits;

    static size_t shardOf(const KXExploreKey& key);
    Table& tableOf(const KXExploreKey& key) { return mShards[shardOf(key)]; }
    const Table& tableOf(const KXExploreKey& key) const { return mShards[shardOf(key)]; }
    size_t countNoLock() const;

    std::array<Table, kShards> mShards; ///< Guarded by mLock.
    mutable QReadWriteLock mLock;
    int mOfflineMatches = 0;
};
