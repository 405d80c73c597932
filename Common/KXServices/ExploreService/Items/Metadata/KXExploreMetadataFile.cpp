/*
 * Converts one sidecar's kind, size, time and mark to and from a binary and a JSON form, and
 * translates between kinds and extensions. Both forms store the kind as a bare number, so the
 * order of the extension list decides what a stored record means. The binary form carries no
 * names: `readBytes` and `writeBytes` must keep the same order and types.
 */
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataFile.h"

#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Platform/Core/KXErrors.h"

namespace {

/// The host's list of sidecar extensions, whose positions are the kinds. It comes with the catalog's parameters.
QStringList metadataFileExtensions()
{
    QStringList extensions;
    KXExploreParams::globalInstance()->getStringListParam(KXExploreParams::kMetadataFileExtensions, extensions);
    return extensions;
}

} // namespace

QString KXExploreMetadataFile::extensionForMetafileType(int type)
{
    const QStringList extensions = metadataFileExtensions();
    if (type < 0 || type >= extensions.size())
        return {};
    return extensions[type];
}

int KXExploreMetadataFile::metafileTypeForExtension(const QString& extension)
{
    return static_cast<int>(metadataFileExtensions().indexOf(extension));
}

int KXExploreMetadataFile::readBytes(KXExplorePersistableStream& stream)
{
    qint32 type = kNoType;
    qint32 size = 0;
    stream.read(type);
    stream.read(size);
    stream.read(mModTime);
    // Type and size wait in locals until this read succeeds, so a failure leaves those two members
    // unchanged; `mModTime` is read in place.
    KX_TRY(stream.read(mChanged));
    mType = type;
    mSize = static_cast<unsigned>(size);
    return kKXNoError;
}

void KXExploreMetadataFile::writeBytes(KXExplorePersistableStream& stream) const
{
    stream.writeValue(qint32(mType));
    // Sizes beyond the signed range survive: 3000000000 is written as -1294967296, and the cast in
    // `readBytes` restores it.
    stream.writeValue(qint32(mSize));
    stream.writeValue(mModTime);
    stream.writeValue(mChanged);
}

void KXExploreMetadataFile::fromJson(const QJsonObject& json)
{
    mType = json["Type"].toInt();
    mSize = static_cast<unsigned>(json["Size"].toInteger());
    if (json.contains("ModTime")) {
        mModTime = QDateTime::fromString(json["ModTime"].toString(), Qt::ISODate).toUTC();
    } else if (json.contains("ModTimeUTC")) {
        mModTime = QDateTime::fromString(json["ModTimeUTC"].toString(), Qt::ISODate);
        // Relabels the time without shifting it, so 12:00 stays 12:00; `toUTC` would take a text
        // without a zone as local time and convert it.
        mModTime.setTimeSpec(Qt::UTC);
    }
    mChanged = json["Changed"].toBool();
}

void KXExploreMetadataFile::showJson(QJsonObject& json) const
{
    json["Type"] = mType;
    json["Size"] = qint64(mSize);
    json["ModTimeUTC"] = mModTime.toString(Qt::ISODate);
    json["Changed"] = mChanged;
}
