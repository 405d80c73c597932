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
        const auto& keys = this->albums().keys.value;
        albums.assign(keys.begin(), keys.end());
        return kKXNoError;
    }

    int addAlbumMembership(const KXExploreKey& album, const QString& guid) override
    {
        if (guid.isEmpty())
            return kKXErrBadParam;
        if (containsAlbumGuid(guid))
            return kKXNoError;
        Albums& albums = mAlbums.make();
        if (album.isValid()) {
            albums.keys.value.insert(album);
            albums.keys.isSet = true;
        }
        albums.guids.value.insert(guid);
        albums.guids.isSet = true;
        this->addMemberHint(kExploreHintAddedToAlbum, album, guid);
        return kKXNoError;
    }

    void removeAlbumMembership(const KXExploreKey& album, const QString& guid) override
    {
        if (!albums().guids.value.contains(guid))
            return;
        Albums& albums = mAlbums.make();
        albums.guids.value.remove(guid);
        this->addMemberHint(kExploreHintRemovedFromAlbum, album, guid);
        albums.keys.isSet |= !album.empty();
        albums.keys.value.erase(album);
    }

    void clearAlbumMembership() override
    {
        for (const KXExploreKey& album : albums().keys.value)
            this->addMemberHint(kExploreHintRemovedFromAlbum, album);
        forgetAlbums();
    }

    void setAlbumMemberships(const std::vector<KXExploreKey>& albums) override
    {
        KXExploreKeySet keys(albums.begin(), albums.end());
        if (!(this->albums().keys.value == keys))
            this->change(mAlbums.make().keys, keys);
    }

    int albumMembershipCount() const override { return static_cast<int>(albums().keys.value.size()); }
    bool albumsMembershipEmpty() const override { return !albums().keys.isSet; }
    bool containsAlbumGuid(const QString& guid) const override { return albums().guids.value.contains(guid); }
    int albumGuidMembershipCount() const override { return static_cast<int>(albums().guids.value.size()); }
    QStringList albumGuidMembership() const override { return albums().guids.value.values(); }
    bool albumsGuidMembershipEmpty() const override { return !albums().guids.isSet; }

protected:
    using Base::Base;

    /// The two sets, which most items never have: made on first write. Its fields keep the item's locking.
    struct Albums {
        KXExploreAttribute<KXExploreKeySet> keys;
        KXExploreAttribute<QSet<QString>> guids;
    };

    const Albums& albums() const { return mAlbums.get(); }
    /// The block, or its const fields for a const item: what the record visitors take.
    template <typename Self>
    static auto& albumsOf(Self& self)
    {
        if constexpr (std::is_const_v<Self>)
            return self.mAlbums.get();
        else
            return self.mAlbums.make();
    }
    /// The sets as record fields: a reader makes the block only for a tag that it reads.
    template <typename Self>
    static auto albumKeysField(Self& self)
    {
        return lazyField([&self]() -> auto& { return albumsOf(self).keys; });
    }
    template <typename Self>
    static auto albumGuidsField(Self& self)
    {
        return lazyField([&self]() -> auto& { return albumsOf(self).guids; });
    }

    /// Empties both sets without a hint.
    void forgetAlbums()
    {
        Albums& albums = mAlbums.make();
        albums.keys.assign({});
        albums.guids.assign({});
        this->markChanged();
    }

    void takeAlbums(const KXExploreAddableItem& source)
    {
        if (!source.mAlbums.exists())
            return;
        this->take(mAlbums.make().keys, source.albums().keys);
        this->take(mAlbums.make().guids, source.albums().guids);
    }

private:
    KXExploreOnDemand<Albums> mAlbums;
};
