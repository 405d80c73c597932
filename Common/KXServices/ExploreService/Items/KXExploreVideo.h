#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreMediaItem.h"

/// The catalog item of a video file.
class KXExploreVideo : public KXExploreMediaItem {
public:
    static constexpr int kMetadataFilesAttrID = 7001; ///< Only read.
    static constexpr int kAlbumMembershipAttrID = 7002;
    static constexpr int kCorruptAttrID = 7003;
    static constexpr int kAlbumGuidMembershipAttrID = 7004;
    static constexpr int kSupportedAttrID = 7005;
    static constexpr int kLastDateProcessedAttrID = 7006;
    static constexpr int kMetadataFilesV2AttrID = 7007;

    KXExploreVideo()
        : KXExploreMediaItem(kExploreItemTypeVideo, kMetadataFilesAttrID, kMetadataFilesV2AttrID)
    {
    }

    KXExploreVideo* instantiate() const override { return new KXExploreVideo; }
    int copy(KXExploreBaseItem* target) const override;
    /// Raises one hint for all albums, where a photo raises one for each.
    void clearAlbumMembership() override;

protected:
    int readBytesSelf(KXExplorePersistableStream& stream, int tag, bool flag) override;
    int writeBytes(KXExplorePersistableStream& stream) const override;
    void showJsonSelf(QJsonObject&) const override {}

private:
    template <typename Self, typename Visitor>
    static void visitFields(Self& self, Visitor& field);
};
