#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"

/// A catalog item whose content is a search: a search tree, an album type for the host and the albums shown inside.
class KXExploreSmartAlbum2 : public KXExploreBaseItem {
public:
    static constexpr int kSearchNodeAttrID = 9001;
    static constexpr int kAlbumTypeAttrID = 9002;
    static constexpr int kSubAlbumsAttrID = 9003;

    struct t_SubAlbumEntry {
        KXExploreKey key;
        QString guid;
    };

    KXExploreSmartAlbum2()
        : KXExploreBaseItem(kExploreItemTypeSmartAlbum2)
    {
    }

    KXExploreSmartAlbum2* instantiate() const override { return new KXExploreSmartAlbum2; }
    /// The base item's fields and the search tree, as a deep copy; the album type and entries stay the target's.
    int copy(KXExploreBaseItem* target) const override;
    int getChildren(std::vector<KXExploreKey>& keys) const override;

    /// Borrowed.
    KXExploreSearchNode* searchNode() const { return mSearchNode.get(); }
    void setSearchNode(KXExploreSearchNode* node);
    int albumType() const { return mAlbumType; }
    void setAlbumType(int type) { change(mAlbumType, type); }
    int subAlbumCount() const { return int(mSubAlbums.size()); }
    const std::vector<t_SubAlbumEntry>& subAlbums() const { return mSubAlbums; }
    void addSubAlbum(const KXExploreKey& key, const QString& guid);
    /// Removes the first entry of that guid.
    bool removeSubAlbum(const QString& guid);

    static QByteArray itemsToBytes(const std::vector<t_SubAlbumEntry>& entries);
    static std::vector<t_SubAlbumEntry> bytesToItems(const QByteArray& bytes);

protected:
    int readBytesSelf(KXExplorePersistableStream& stream, int tag, bool flag) override;
    int writeBytes(KXExplorePersistableStream& stream) const override;
    int writeSearchNode(const KXExploreSearchNode* node, KXExplorePersistableStream& stream) const;
    int readSearchNode(KXExplorePersistableStream& stream, KXSharedPtrCpp<KXExploreSearchNode>& node);

private:
    KXSharedPtrCpp<KXExploreSearchNode> mSearchNode;
    int mAlbumType = 0;
    std::vector<t_SubAlbumEntry> mSubAlbums;
};
