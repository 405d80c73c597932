#include "Common/KXServices/ExploreService/Items/KXExploreVideo.h"

#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Common/KXServices/ExploreService/Items/KXExploreRecordFields.h"

template <typename Self, typename Visitor>
void KXExploreVideo::visitFields(Self& self, Visitor& field)
{
    field(kAlbumMembershipAttrID, self.mAlbumKeys);
    field(kAlbumGuidMembershipAttrID, self.mAlbumGuids);
    field(kSupportedAttrID, self.mSupported);
    field(kCorruptAttrID, self.mCorrupt);
}

void KXExploreVideo::clearAlbumMembership()
{
    raiseHint(kExploreHintRemovedFromAlbum);
    forgetAlbums();
}

int KXExploreVideo::copy(KXExploreBaseItem* target) const
{
    KX_TRY(KXExploreBaseItem::copy(target));
    auto* video = dynamic_cast<KXExploreVideo*>(target);
    KX_REQUIRE(video, kKXErrWrongItemType);
    video->takeMediaAttributes(*this);
    // The classifier results are stored with the video, so a copy keeps them: the catalog writes copies back, and a
    // copy without them would drop them from the video's record.
    video->copyClassifications(this);
    return kKXNoError;
}

int KXExploreVideo::readBytesSelf(KXExplorePersistableStream& stream, int tag, bool flag)
{
    if (tag == kLastDateProcessedAttrID) {
        KX_TRY(stream.read(mLastDateProcessed.value));
        mLastDateProcessed.isSet = true;
        return kKXNoError;
    }
    KXExploreFieldReader reader(stream, tag);
    visitFields(*this, reader);
    if (reader.handled())
        return reader.result();
    return KXExploreMediaItem::readBytesSelf(stream, tag, flag);
}

int KXExploreVideo::writeBytes(KXExplorePersistableStream& stream) const
{
    KX_TRY(KXExploreMediaItem::writeBytes(stream));
    KXExploreFieldWriter writer(stream);
    visitFields(*this, writer);
    writer(kLastDateProcessedAttrID, mLastDateProcessed);
    if (const KXExploreMetadataProperties* record = metadata())
        KX_TRY(record->writeBytes(stream));
    KX_TRY(KXExploreMLClassification::writeBytes(stream));
    return kKXNoError;
}
