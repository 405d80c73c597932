#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataFileContainer.h"

#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreSharedStrings.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonArray>
#include <QJsonDocument>

KXExploreMetadataFileContainer& KXExploreMetadataFileContainer::operator=(const KXExploreMetadataFileContainer& other)
{
    if (&other == this)
        return *this;
    QMap<int, KXExploreMetadataFile> files = other.files();
    std::lock_guard lock(mutex());
    mTag = other.mTag;
    mJsonKey = other.mJsonKey;
    mFiles = std::move(files);
    return *this;
}

QMap<int, KXExploreMetadataFile> KXExploreMetadataFileContainer::files() const
{
    std::lock_guard lock(mutex());
    return mFiles;
}

void KXExploreMetadataFileContainer::setPersistableIDToUse(int tag, const QString& jsonKey)
{
    mTag = tag;
    // Every item of a class gives the same key: kept once, and looked up only when it differs from the last one.
    thread_local const QString* last = nullptr;
    if (!last || *last != jsonKey)
        last = &KXExploreSharedStrings::kept(jsonKey);
    mJsonKey = last;
}

void KXExploreMetadataFileContainer::clear()
{
    std::lock_guard lock(mutex());
    mFiles.clear();
}

void KXExploreMetadataFileContainer::removeMetadataFile(int type)
{
    std::lock_guard lock(mutex());
    mFiles.remove(type);
}

bool KXExploreMetadataFileContainer::updateMetadataFile(const KXExploreMetadataFile* file, bool& updated)
{
    updated = false;
    if (!file)
        return false;
    std::lock_guard lock(mutex());
    const auto found = mFiles.constFind(file->type());
    if (found == mFiles.cend()) {
        mFiles.insert(file->type(), *file);
        return true;
    }
    if (found->type() == file->type() && found->size() == file->size() && found->modTime() == file->modTime())
        return false;
    mFiles.insert(file->type(), *file);
    updated = true;
    return true;
}

int KXExploreMetadataFileContainer::readBytesV1(KXExplorePersistableStream& stream)
{
    qint32 count = 0;
    KX_TRY(stream.read(count));
    for (qint32 index = 0; index < count; ++index) {
        // A file that can't be read ends the list, and the stream then tells that the record is cut short: read on,
        // a damaged count would add made-up files to the item and report the record as read.
        KXExploreMetadataFile file;
        if (file.readBytes(stream) != kKXNoError)
            return stream.status();
        bool updated = false;
        updateMetadataFile(&file, updated);
    }
    return kKXNoError;
}

int KXExploreMetadataFileContainer::readBytesV2(KXExplorePersistableStream& stream)
{
    QByteArray bytes;
    KX_TRY(stream.read(bytes));
    fromJson(QJsonDocument::fromJson(bytes).object());
    return kKXNoError;
}

void KXExploreMetadataFileContainer::writeBytes(KXExplorePersistableStream& stream) const
{
    const QJsonObject json = toJson();
    if (json.isEmpty())
        return;
    stream.write(mTag, QJsonDocument(json).toJson(QJsonDocument::Compact));
}

void KXExploreMetadataFileContainer::showJson(QJsonObject& json) const
{
    // Not locked: the owning item holds its own lock while it is shown or written.
    if (mFiles.isEmpty())
        return;
    QJsonArray array;
    for (const KXExploreMetadataFile& file : mFiles) {
        QJsonObject object;
        file.showJson(object);
        array.append(object);
    }
    json[*mJsonKey] = array;
}

QJsonObject KXExploreMetadataFileContainer::toJson() const
{
    QJsonObject json;
    showJson(json);
    return json;
}

void KXExploreMetadataFileContainer::fromJson(const QJsonObject& json)
{
    // Not locked: the owning item holds its own lock while it is read.
    const QJsonArray array = json[*mJsonKey].toArray();
    for (const QJsonValue& value : array) {
        KXExploreMetadataFile file;
        file.fromJson(value.toObject());
        mFiles.insert(file.type(), file);
    }
}
