#pragma once

#include "Common/KXServices/ExploreService/Items/IExploreItemAddable.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbumSets.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemCullable.h"

class IKXExploreItemLookup;

/// A collection of photos that the user makes. It knows its members both by key and by guid, and can itself be a member
/// of albums.
class KXExploreAlbum : public KXExploreItemCullable, public IExploreItemAddable {
public:
    static constexpr int kPublishedAttrID = 4002;
    static constexpr int kItemsAttrID = 4003;
    static constexpr int kItemsIDListAttrID = 4004;
    static constexpr int kPreviewPhotoKeyAttrID = 4005;
    static constexpr int kOrderMapAttrID = 4006;
    static constexpr int kAlbumMembershipAttrID = 4007;
    static constexpr int kAlbumGuidMembershipAttrID = 4008;
    static constexpr int kBigAlbumAttrID = 4009;

    KXExploreAlbum()
        : KXExploreItemCullable(kExploreItemTypeAlbum)
    {
    }

    KXExploreAlbum* instantiate() const override { return new KXExploreAlbum; }
    int copy(KXExploreBaseItem* target) const override;
    /// Takes the other album's members, but not their order, its cover or its own memberships.
    int merge(const KXExploreBaseItem* other) override;

    void addItem(const KXExploreKey& key, const QString& guid);
    /// Adds photos, whose guids the catalog service tells. Those before a failure stay added.
    int addItems(const std::vector<KXExploreKey>& keys, IKXExploreItemLookup* service);
    /// False when neither the key nor the guid was a member.
    bool removeItem(const KXExploreKey& key, const QString& guid);
    void clearItems();
    void setItems(const QStringList& guids);
    void setItems(const std::vector<KXExploreKey>& keys);
    bool hasChild(const KXExploreKey& key) const { return mItemKeys.value.contains(key); }
    int itemCount() const { return static_cast<int>(mItemKeys.value.size()); }
    /// True when the album never had members, which is not the same as having none now.
    bool itemsEmpty() const { return !mItemKeys.isSet; }
    void getChildren(QStringList& guids) const { guids = mItemGuids.value.values(); }
    int getChildren(std::vector<KXExploreKey>& keys) const override;
    int rekeyChild(const KXExploreKey& oldKey, const KXExploreKey& newKey) override;

    int getChildrenOrder(QMap<KXExploreKey, int>& order) const override;
    void setChildrenOrder(const QMap<KXExploreKey, int>& order);
    int setChildOrder(const KXExploreKey& key, int position) override;
    int clearChildrenOrder() override;

    int albumMembership(std::vector<KXExploreKey>& albums) const override;
    int addAlbumMembership(const KXExploreKey& album, const QString& guid) override;
    void removeAlbumMembership(const KXExploreKey& album, const QString& guid) override;
    int albumMembershipCount() const override { return mAlbums.keyCount(); }
    bool albumsMembershipEmpty() const override { return !mAlbums.keys.isSet; }
    void clearAlbumMembership() override;
    void setAlbumMemberships(const std::vector<KXExploreKey>& albums) override;
    bool containsAlbumGuid(const QString& guid) const override { return mAlbums.containsGuid(guid); }
    int albumGuidMembershipCount() const override { return mAlbums.guidCount(); }
    QStringList albumGuidMembership() const override { return mAlbums.guidList(); }
    bool albumsGuidMembershipEmpty() const override { return !mAlbums.guids.isSet; }

    int getPublished(bool& published) const override;
    bool publishedEmpty() const { return !mPublished.isSet; }
    void setPublished(bool published) { change(mPublished, published, kExploreHintPublishedChanged); }
    bool getBigAlbum() const { return mBigAlbum; }
    void setBigAlbum(bool isBig) { change(mBigAlbum, isBig); }
    KXExploreKey previewPhotoKey() const override { return mPreviewPhotoKey; }
    int setPreviewPhotoKey(const KXExploreKey& key) override;

    using KXExploreBaseItem::show;
    QString show(ShowType type) const override;
    QString showJson() const { return show(kShowJson); }

protected:
    int readBytes(KXExplorePersistableStream& stream, bool flag) override;
    int readBytesSelf(KXExplorePersistableStream& stream, int tag, bool flag) override;
    int writeBytes(KXExplorePersistableStream& stream) const override;

private:
    using Albums = KXExploreAlbumSetsOf<KXExploreAlbum>;
    friend Albums;

    template <typename Self, typename Visitor>
    static void visitFields(Self& self, Visitor& field);

    /// The albums that hold this album.
    KXExploreAlbumSets mAlbums;

    KXExploreAttribute<KXExploreKeySet> mItemKeys;
    KXExploreAttribute<QSet<QString>> mItemGuids;
    QMap<KXExploreKey, int> mOrder;
    KXExploreKey mPreviewPhotoKey;
    KXExploreAttribute<bool> mPublished;
    bool mBigAlbum = false;
};
