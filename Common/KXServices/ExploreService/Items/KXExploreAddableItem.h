/*
 * Keeps the albums of an item as two parallel sets, one of keys and one of guids, and reports each
 * change through the hints and change marks of `Base`. Additions and removals are decided by the
 * guid set alone, and the key set follows where a usable key is given. The two counts can
 * therefore differ. Each set also carries a flag that tells "never had any" from "has none now".
 */
#pragma once

#include "Common/KXServices/ExploreService/Items/IExploreItemAddable.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreRecordFields.h"

#include <QSet>

/// Adds album membership to the item class `Base`. The subclass stores the two sets under tags of its own.
template <typename Base>
class KXExploreAddableItem : public Base, public IExploreItemAddable {
public:
    int albumMembership(std::vector<KXExploreKey>& albums) const override
    {
        albums.assign(mAlbumKeys.value.begin(), mAlbumKeys.value.end());
        return kKXNoError;
    }

    int addAlbumMembership(const KXExploreKey& album, const QString& guid) override
    {
        if (guid.isEmpty())
            return kKXErrBadParam;
        // A known guid ends the call, even if the key passed with it is new.
        if (containsAlbumGuid(guid))
            return kKXNoError;
        // With an invalid key only the guid is recorded: a first call of this kind leaves a guid
        // count of 1 and a key count of 0.
        if (album.isValid()) {
            mAlbumKeys.value.insert(album);
            mAlbumKeys.isSet = true;
        }
        mAlbumGuids.value.insert(guid);
        mAlbumGuids.isSet = true;
        // `this->` is needed because `Base` is a template parameter, so its members are not found
        // by plain name.
        this->addMemberHint(kExploreHintAddedToAlbum, album, guid);
        return kKXNoError;
    }

    void removeAlbumMembership(const KXExploreKey& album, const QString& guid) override
    {
        if (!mAlbumGuids.value.contains(guid))
            return;
        mAlbumGuids.value.remove(guid);
        this->addMemberHint(kExploreHintRemovedFromAlbum, album, guid);
        // Removing by a real key marks the key set as set, even if the key was not in it; an empty
        // key leaves the flag as it was.
        mAlbumKeys.isSet |= !album.empty();
        mAlbumKeys.value.erase(album);
    }

    void clearAlbumMembership() override
    {
        // The hints come from the key set and carry no guid, so they must be added before the sets
        // are emptied.
        for (const KXExploreKey& album : mAlbumKeys.value)
            this->addMemberHint(kExploreHintRemovedFromAlbum, album);
        forgetAlbums();
    }

    void setAlbumMemberships(const std::vector<KXExploreKey>& albums) override
    {
        // Compared as sets, so another order or repeated keys count as no change.
        KXExploreKeySet keys(albums.begin(), albums.end());
        if (!(mAlbumKeys.value == keys))
            this->change(mAlbumKeys, keys);
    }

    int albumMembershipCount() const override { return static_cast<int>(mAlbumKeys.value.size()); }
    bool albumsMembershipEmpty() const override { return !mAlbumKeys.isSet; }
    bool containsAlbumGuid(const QString& guid) const override { return mAlbumGuids.value.contains(guid); }
    int albumGuidMembershipCount() const override { return static_cast<int>(mAlbumGuids.value.size()); }
    QStringList albumGuidMembership() const override { return mAlbumGuids.value.values(); }
    bool albumsGuidMembershipEmpty() const override { return !mAlbumGuids.isSet; }

protected:
    using Base::Base;

    /// Empties both sets without a hint.
    void forgetAlbums()
    {
        mAlbumKeys.assign({});
        mAlbumGuids.assign({});
        this->markChanged();
    }

    void takeAlbums(const KXExploreAddableItem& source)
    {
        this->take(mAlbumKeys, source.mAlbumKeys);
        this->take(mAlbumGuids, source.mAlbumGuids);
    }

    /// The keys of the albums that hold the item, and their guids; the guid set is shared between copies until one
    /// side changes.
    KXExploreAttribute<KXExploreKeySet> mAlbumKeys;
    KXExploreAttribute<QSet<QString>> mAlbumGuids;
};
