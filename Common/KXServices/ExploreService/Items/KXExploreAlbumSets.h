#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreChangeHint.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Items/KXExploreRecordFields.h"

#include <QSet>
#include <QStringList>

#include <vector>

/// The albums that hold an item: their keys, and their guids. The guid set is shared between copies until one side
/// changes. Each item that can be put into albums holds one as `mAlbums`; the item's tags for the two sets are its own.
struct KXExploreAlbumSets {
    KXExploreAttribute<KXExploreKeySet, "AlbumMembership"> keys;
    KXExploreAttribute<QSet<QString>, "AlbumGuidMembership"> guids;

    int keyCount() const { return static_cast<int>(keys.value.size()); }
    int guidCount() const { return static_cast<int>(guids.value.size()); }
    bool containsGuid(const QString& guid) const { return guids.value.contains(guid); }
    QStringList guidList() const { return guids.value.values(); }
    void keyList(std::vector<KXExploreKey>& albums) const { albums.assign(keys.value.begin(), keys.value.end()); }
};

/// The album operations that photos, videos and albums share, on the item's `mAlbums` and its change marks. An item
/// class declares each operation itself, hands it on to these, and names this type a friend.
template <typename Item>
struct KXExploreAlbumSetsOf {
    static int add(Item& item, const KXExploreKey& album, const QString& guid)
    {
        KXExploreAlbumSets& sets = item.mAlbums;
        if (guid.isEmpty())
            return kKXErrBadParam;
        if (sets.containsGuid(guid))
            return kKXNoError;
        if (album.isValid()) {
            sets.keys.value.insert(album);
            sets.keys.isSet = true;
        }
        sets.guids.value.insert(guid);
        sets.guids.isSet = true;
        item.addMemberHint(kExploreHintAddedToAlbum, album, guid);
        return kKXNoError;
    }

    static void remove(Item& item, const KXExploreKey& album, const QString& guid)
    {
        KXExploreAlbumSets& sets = item.mAlbums;
        if (!sets.guids.value.contains(guid))
            return;
        sets.guids.value.remove(guid);
        item.addMemberHint(kExploreHintRemovedFromAlbum, album, guid);
        // A key never assigned leaves the key set as it is.
        if (!album.empty()) {
            sets.keys.value.erase(album);
            sets.keys.isSet = true;
        }
    }

    /// One hint for each album that the item leaves.
    static void clear(Item& item)
    {
        for (const KXExploreKey& album : item.mAlbums.keys.value)
            item.addMemberHint(kExploreHintRemovedFromAlbum, album);
        forget(item);
    }

    static void setKeys(Item& item, const std::vector<KXExploreKey>& albums)
    {
        KXExploreKeySet keys(albums.begin(), albums.end());
        if (!(item.mAlbums.keys.value == keys))
            item.change(item.mAlbums.keys, keys);
    }

    /// Empties both sets without a hint.
    static void forget(Item& item)
    {
        item.mAlbums.keys.assign({});
        item.mAlbums.guids.assign({});
        item.markChanged();
    }

    /// Takes the sets that the source has, marking the item changed where they differ.
    static void take(Item& item, const Item& source)
    {
        item.take(item.mAlbums.keys, source.mAlbums.keys);
        item.take(item.mAlbums.guids, source.mAlbums.guids);
    }
};
