/*
 * Answers for a virtual copy by joining its own stored state with look-ups of the photo named by
 * mOriginal. Raw flag, photo type, tier and file suffix come from a copy of the original that
 * readOriginal fetches anew for each question; other columns and record fields go through
 * KXExplorePhoto. The guid is the one field added to the record.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"

#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreItemLookup.h"

KXExploreVersion::KXExploreVersion()
    : KXExplorePhoto(kExploreItemTypeVersion)
{
    // A new version exists and is marked changed, so that it is stored.
    setExists(true);
}

QString KXExploreVersion::original() const
{
    return mOriginal;
}

void KXExploreVersion::setOriginal(const QString& guid)
{
    // Setting the same guid again returns early, so it does not mark the version changed.
    if (mOriginal == guid)
        return;
    mOriginal = guid;
    markChanged();
}

KXSharedPtrCpp<KXExplorePhoto> KXExploreVersion::readOriginal(bool allowCloud) const
{
    // The catalog's look-ups take no item lock, so this may run while the version is locked.
    const QString guid = original();
    if (guid.isEmpty())
        return {};
    const auto service = IKXExploreItemLookup::running();
    if (!service)
        return {};
    // A missing original is answered as an unknown file; the service logs its own failures.
    KXExplorePhoto* photo = nullptr;
    service->readPhotoCopy(guid, allowCloud, photo);
    // The pointer takes over the fetched copy, so callers need not release it; a null photo gives
    // an empty pointer, which they must test.
    return KXSharedPtrCpp<KXExplorePhoto>::adopt(photo);
}

bool KXExploreVersion::isRaw() const
{
    const auto photo = readOriginal(true);
    return photo && photo->isRaw();
}

KXExplorePhoto::PhotoType KXExploreVersion::getPhotoType() const
{
    const auto photo = readOriginal(true);
    return photo ? photo->getPhotoType() : kPhotoTypeUnknown;
}

KXExplorePhoto::RawTier KXExploreVersion::getTier() const
{
    const auto photo = readOriginal(true);
    return photo ? photo->getTier() : kRawTierUnknown;
}

QVariant KXExploreVersion::data(int column, int flags) const
{
    if (column != kExploreColumnSuffix)
        return KXExplorePhoto::data(column, flags);
    // The suffix is looked up with allowCloud false, unlike the raw flag, type and tier, which
    // pass true.
    const auto photo = readOriginal(false);
    if (!photo)
        return {};
    return photo->path().suffix();
}

int KXExploreVersion::copy(KXExploreBaseItem* target) const
{
    auto* version = dynamic_cast<KXExploreVersion*>(target);
    // The target's type is checked before anything is copied, so a wrong target is left untouched.
    KX_REQUIRE(version, kKXErrWrongItemType);
    KX_TRY(KXExplorePhoto::copy(target));
    version->setOriginal(original());
    return kKXNoError;
}

int KXExploreVersion::readBytes(KXExplorePersistableStream& stream, bool flag)
{
    // The photo's reading, for a record of a version.
    if (const int status = KXExploreBaseItem::readBytes(stream, flag); status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    // A record of another type is refused here, before the metadata is finished.
    if (type() != kExploreItemTypeVersion)
        return KX_LOGGED(kKXErrRecordShort);
    finishReadingMetadata();
    return kKXNoError;
}

int KXExploreVersion::readBytesSelf(KXExplorePersistableStream& stream, int tag, bool flag)
{
    if (tag != kOriginalAttrID)
        return KX_LOGGED(KXExplorePhoto::readBytesSelf(stream, tag, flag));
    QString guid;
    KX_TRY(stream.read(guid));
    // Assigned directly, since setOriginal would mark a version changed just for being loaded. The
    // local guid keeps mOriginal as it was if the read fails.
    mOriginal = guid;
    return kKXNoError;
}

int KXExploreVersion::writeBytes(KXExplorePersistableStream& stream) const
{
    KX_TRY(KXExplorePhoto::writeBytes(stream));
    stream.write(kOriginalAttrID, original());
    return kKXNoError;
}

void KXExploreVersion::showJsonSelf(QJsonObject& json) const
{
    json["OriginalGUID"] = original();
}
