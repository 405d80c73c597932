/*
 * Holds a saved search as a catalog item and carries it to and from a tagged stream. Writing puts
 * the base item's fields first, then up to three attributes of its own, with the search tree and
 * the sub-album list each packed as JSON text. Reading comes back one tag at a time through
 * readBytesSelf, which fills the matching field. Setting the search tree and editing the sub-album
 * list also mark the item as changed, whereas reading assigns the fields directly.
 */
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbum2.h"

#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Hands the status back unchanged, so a return can log and pass on in one expression. Success and
// cancellation stay out of the log.
int logged(int status)
{
    if (status != kKXNoError && status != kKXErrCancelled)
        KX_LOGGED(status);
    return status;
}

} // namespace

int KXExploreSmartAlbum2::copy(KXExploreBaseItem* target) const
{
    if (const int status = KXExploreBaseItem::copy(target))
        return logged(status);
    auto* album = dynamic_cast<KXExploreSmartAlbum2*>(target);
    KX_REQUIRE(album, kKXErrWrongItemType);
    // setSearchNode takes its own reference, so the temporary may drop the one from deepCopy when
    // the statement ends.
    if (mSearchNode)
        album->setSearchNode(KXAdopt(mSearchNode->deepCopy()).get());
    return kKXNoError;
}

int KXExploreSmartAlbum2::getChildren(std::vector<KXExploreKey>& keys) const
{
    for (const auto& entry : mSubAlbums)
        keys.push_back(entry.key);
    return kKXNoError;
}

void KXExploreSmartAlbum2::setSearchNode(KXExploreSearchNode* node)
{
    // Compares pointers, not content: setting the same node again after editing it in place
    // doesn't mark the item as changed.
    if (node == mSearchNode.get())
        return;
    mSearchNode = KXRetain(node);
    setChanged(true);
}

void KXExploreSmartAlbum2::addSubAlbum(const KXExploreKey& key, const QString& guid)
{
    mSubAlbums.push_back({key, guid});
    addMemberHint(kExploreHintChildAdded, key, guid);
}

bool KXExploreSmartAlbum2::removeSubAlbum(const QString& guid)
{
    const auto it
        = std::find_if(mSubAlbums.begin(), mSubAlbums.end(), [&guid](const auto& entry) { return entry.guid == guid; });
    // An unknown guid returns before the item is marked, so a failed removal leaves no change
    // behind.
    if (it == mSubAlbums.end())
        return false;
    markChanged(kExploreHintChildRemoved);
    mSubAlbums.erase(it);
    return true;
}

QByteArray KXExploreSmartAlbum2::itemsToBytes(const std::vector<t_SubAlbumEntry>& entries)
{
    QJsonArray array;
    for (const auto& entry : entries)
        array.append(
            QJsonObject {{QStringLiteral("key"), entry.key.toJsonObject()}, {QStringLiteral("guid"), entry.guid}});
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

std::vector<KXExploreSmartAlbum2::t_SubAlbumEntry> KXExploreSmartAlbum2::bytesToItems(const QByteArray& bytes)
{
    std::vector<t_SubAlbumEntry> entries;
    // Bytes that don't parse as a JSON array give an empty list, not an error.
    for (const QJsonValue value : QJsonDocument::fromJson(bytes).array()) {
        const QJsonObject entry = value.toObject();
        entries.push_back({KXExploreKey::fromJson(entry.value(QStringLiteral("key")).toObject()),
                           entry.value(QStringLiteral("guid")).toString()});
    }
    return entries;
}

int KXExploreSmartAlbum2::writeSearchNode(const KXExploreSearchNode* node, KXExplorePersistableStream& stream) const
{
    stream.write(kSearchNodeAttrID, QJsonDocument(node->createJson()).toJson(QJsonDocument::Indented));
    return kKXNoError;
}

int KXExploreSmartAlbum2::readSearchNode(KXExplorePersistableStream& stream, KXSharedPtrCpp<KXExploreSearchNode>& node)
{
    QByteArray bytes;
    if (const int status = stream.read(bytes))
        return logged(status);
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    // Empty or malformed JSON counts as success and leaves the node as the caller passed it.
    if (document.isNull())
        return kKXNoError;
    node = KXMakeShared<KXExploreSearchNode>();
    return logged(node->loadJson(document.object()));
}

int KXExploreSmartAlbum2::writeBytes(KXExplorePersistableStream& stream) const
{
    if (const int status = KXExploreBaseItem::writeBytes(stream))
        return logged(status);
    if (mSearchNode) {
        if (const int status = writeSearchNode(mSearchNode.get(), stream))
            return logged(status);
    }
    // Type 0 is the default and isn't written; a new album that meets no such tag keeps 0.
    if (mAlbumType != 0)
        stream.write(kAlbumTypeAttrID, qint32(mAlbumType));
    if (!mSubAlbums.empty())
        stream.write(kSubAlbumsAttrID, itemsToBytes(mSubAlbums));
    return kKXNoError;
}

int KXExploreSmartAlbum2::readBytesSelf(KXExplorePersistableStream& stream, int tag, bool)
{
    switch (tag) {
    // Cleared first, so that unparsable bytes leave no earlier tree in place.
    case kSearchNodeAttrID: mSearchNode = nullptr; return readSearchNode(stream, mSearchNode);
    case kAlbumTypeAttrID: {
        qint32 type = 0;
        const int status = stream.read(type);
        mAlbumType = type;
        return status;
    }
    case kSubAlbumsAttrID: {
        QByteArray bytes;
        if (const int status = stream.read(bytes))
            return logged(status);
        mSubAlbums = bytesToItems(bytes);
        return kKXNoError;
    }
    default: return kKXErrTagNotHandled;
    }
}
