/*
 * Implements the video item mostly by handing itself to two shared helpers: Media for metadata,
 * flags, files and classifier results, and Albums for album membership. Both work on the state in
 * mMedia and mAlbums. What is written out here is the copying of a video and its record, where one
 * field list, visitFields, serves both reading and writing so that the two stay in step.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreVideo.h"

#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Common/KXServices/ExploreService/Items/KXExploreRecordFields.h"

// The media fields are given the V2 tag, 7007, for the metadata files; 7001 is the older tag.
KXExploreVideo::KXExploreVideo()
    : KXExploreBaseItem(kExploreItemTypeVideo)
    , mMedia(kMetadataFilesV2AttrID)
{
}

KXExploreVideo::~KXExploreVideo() = default;

void KXExploreVideo::lock() const
{
    Media::lock(*this);
}

void KXExploreVideo::unlock() const
{
    Media::unlock(*this);
}

KXExploreMetadataProperties* KXExploreVideo::metadataCopy() const
{
    return Media::metadataCopy(*this);
}

KXExploreMetadataProperties* KXExploreVideo::metadataPeek() const
{
    return Media::metadataPeek(*this);
}

int KXExploreVideo::setMetadata(KXExploreMetadataProperties* metadata)
{
    return Media::setMetadata(*this, metadata);
}

int KXExploreVideo::setSuported(bool supported)
{
    return Media::setSuported(*this, supported);
}

int KXExploreVideo::setCorrupt(int state)
{
    return Media::setCorrupt(*this, state);
}

int KXExploreVideo::setLastDateProcessed(const QDateTime& date)
{
    return Media::setLastDateProcessed(*this, date);
}

int KXExploreVideo::metadataFiles(QList<KXExploreMetadataFile>& files) const
{
    return Media::metadataFiles(*this, files);
}

int KXExploreVideo::updateMetadataFile(const KXExploreMetadataFile* file)
{
    return Media::updateMetadataFile(*this, file);
}

void KXExploreVideo::removeMetadataFile(int type)
{
    Media::removeMetadataFile(*this, type);
}

void KXExploreVideo::clearMetadataFiles()
{
    Media::clearMetadataFiles(*this);
}

int KXExploreVideo::albumMembership(std::vector<KXExploreKey>& albums) const
{
    mAlbums.keyList(albums);
    return kKXNoError;
}

int KXExploreVideo::addAlbumMembership(const KXExploreKey& album, const QString& guid)
{
    return Albums::add(*this, album, guid);
}

void KXExploreVideo::removeAlbumMembership(const KXExploreKey& album, const QString& guid)
{
    Albums::remove(*this, album, guid);
}

void KXExploreVideo::clearAlbumMembership()
{
    // The hint goes out before the sets are forgotten, while the video still has its memberships.
    raiseHint(kExploreHintRemovedFromAlbum);
    Albums::forget(*this);
}

void KXExploreVideo::setAlbumMemberships(const std::vector<KXExploreKey>& albums)
{
    Albums::setKeys(*this, albums);
}

void KXExploreVideo::addClassification(Data* group)
{
    Media::addClassification(*this, group);
}

bool KXExploreVideo::setLabelVisibleByID(const QString& type, int labelId, bool visible)
{
    return Media::setLabelVisibleByID(*this, type, labelId, visible);
}

bool KXExploreVideo::setLabelVisibleByValue(const QString& type, const QString& value, bool visible)
{
    return Media::setLabelVisibleByValue(*this, type, value, visible);
}

void KXExploreVideo::setChanged(bool changed)
{
    Media::setChanged(*this, changed);
}

bool KXExploreVideo::isChanged() const
{
    // A video has no hint collection of its own: a changed metadata record raises its hints here.
    Media::raiseMetadataHints(const_cast<KXExploreVideo&>(*this));
    // Asked after the hints are raised, so a caller that sees a changed video also finds the hints
    // of its metadata record. The const_cast is needed because raising hints alters an item that
    // is const here.
    return Media::isChanged(*this);
}

void KXExploreVideo::getModificationDate(QDateTime& date) const
{
    Media::getModificationDate(*this, date);
}

bool KXExploreVideo::searchText(const QString& term, KXExploreSearchOperator op, bool& stop) const
{
    return Media::searchText(*this, term, op, stop);
}

QVariant KXExploreVideo::data(int column, int flags) const
{
    return Media::data(*this, column, flags);
}

QString KXExploreVideo::show(ShowType type) const
{
    // The extra pair adds the supported flag, under its field name, to what the shared code shows.
    return Media::show(*this, type, {{mMedia.supported.name(), mMedia.supported.value}});
}

int KXExploreVideo::copy(KXExploreBaseItem* target) const
{
    KX_TRY(KXExploreBaseItem::copy(target));
    auto* video = dynamic_cast<KXExploreVideo*>(target);
    KX_REQUIRE(video, kKXErrWrongItemType);
    Media::takeMetadataAndFiles(*video, *this);
    // Corrupt state and processing date are copied only if set here; otherwise the target keeps
    // its own. Calling the setter regardless would turn an unset state into a set one. The
    // supported flag has no such test and is copied in every case.
    if (mMedia.corrupt.isSet)
        video->setCorrupt(mMedia.corrupt.value);
    video->setSuported(mMedia.supported.value);
    if (mMedia.lastDateProcessed.isSet)
        video->setLastDateProcessed(mMedia.lastDateProcessed.value);
    // The album sets come with their flags and mark nothing changed.
    if (mAlbums.keys.isSet) {
        // When a video is copied onto itself the keys are already in place, so the assignment is
        // skipped.
        if (video != this)
            video->mAlbums.keys.value = mAlbums.keys.value;
        video->mAlbums.keys.isSet = true;
    }
    if (mAlbums.guids.isSet)
        video->mAlbums.guids.assign(mAlbums.guids.value);
    // The classifier results are stored with the video, so a copy keeps them: the catalog writes copies back, and a
    // copy without them would drop them from the video's record.
    video->copyClassifications(this);
    return kKXNoError;
}

// The record.

template <typename Self, typename Visitor>
void KXExploreVideo::visitFields(Self& self, Visitor& field)
{
    // The album sets are stored as lists: a stored key or guid, even an empty one, stays in its set.
    field(kAlbumMembershipAttrID, listField<std::vector<KXExploreKey>>(self.mAlbums.keys));
    field(kAlbumGuidMembershipAttrID, listField<QStringList>(self.mAlbums.guids));
    // Each line pairs a tag with its field for both directions: the reader is passed a mutable
    // video, the writer a const one. A field added here is thus read and written without further
    // code, while one handled outside needs a line in both readBytesSelf and writeBytes.
    field(kSupportedAttrID, self.mMedia.supported);
    field(kCorruptAttrID, self.mMedia.corrupt);
}

int KXExploreVideo::readBytes(KXExplorePersistableStream& stream, bool flag)
{
    if (const int status = KXExploreBaseItem::readBytes(stream, flag); status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    // Reading can succeed and still not give a video; such a record is refused before the metadata
    // is finished. A cancelled read is passed on above without being logged, as it is no error of
    // the record.
    if (type() != kExploreItemTypeVideo)
        return KX_LOGGED(kKXErrRecordShort);
    mMedia.metadata.finishReading();
    return kKXNoError;
}

int KXExploreVideo::readBytesSelf(KXExplorePersistableStream& stream, int tag, bool /*flag*/)
{
    // The date is not in visitFields, so its tag is taken here. The flag is set after the read has
    // succeeded; a failed read therefore does not make an unset date count as set.
    if (tag == kLastDateProcessedAttrID) {
        KX_TRY(stream.read(mMedia.lastDateProcessed.value));
        mMedia.lastDateProcessed.isSet = true;
        return kKXNoError;
    }
    // The reader is offered the whole field list and picks the one whose tag matches. Tag 7003,
    // for example, is read into the corrupt state and its result returned, while 7007 matches no
    // field and goes on to Media, as does 7001.
    KXExploreFieldReader reader(stream, tag);
    visitFields(*this, reader);
    if (reader.handled())
        return reader.result();
    return Media::readBytesSelf(*this, stream, tag);
}

int KXExploreVideo::writeBytes(KXExplorePersistableStream& stream) const
{
    // The shared part is written first, then the video's own fields and date, then the metadata
    // record if there is one, and last the classifier results. A failure in a step under KX_TRY
    // ends the writing there, leaving the stream with part of a record.
    KX_TRY(Media::writeBytes(*this, stream));
    KXExploreFieldWriter writer(stream);
    visitFields(*this, writer);
    writer(kLastDateProcessedAttrID, mMedia.lastDateProcessed);
    if (const KXExploreMetadataProperties* record = metadata())
        KX_TRY(record->writeBytes(stream));
    KX_TRY(KXExploreMLClassification::writeBytes(stream));
    return kKXNoError;
}
