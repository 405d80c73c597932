/*
 * Builds catalog keys and converts them to and from a byte stream, JSON, a variant and printable
 * text. The variant form wraps the JSON form, while the stream form has its own binary header
 * followed by the identifier's raw bytes. Two decoders read that form, `readFrom` from memory and
 * `operator>>` from a stream, so a change to the layout must be made in both and in `operator<<`.
 * Every decoder starts from a cleared or new key, so a failed read leaves no part of an earlier
 * one.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"

#include "Platform/Foundation/CFString.h"

#include "Common/KXServices/ExploreService/Items/KXExploreBinaryJson.h"
#include <QDataStream>
#include <QIODevice>
#include <QJsonDocument>
#include <QtEndian>

#include <array>

namespace {

// The first byte of a written key. It decides the header's size: a three-byte identifier takes 12
// + 3 = 15 bytes in the current layout and 8 + 3 = 11 in the older one.
constexpr quint8 kCurrentLayout = 2;
constexpr quint8 kOlderLayout = 1;
/// A written item type that reads back as unknown.
constexpr qint16 kNoItemType = 255;

/// Both layouts begin with these bytes; the current one has four more.
constexpr int kCommonHeaderSize = 8;
constexpr int kExtraHeaderSize = 4;

QString originText(KXExploreKey::KeyOrigin origin)
{
    switch (origin) {
    case KXExploreKey::kOriginUnknown: return QStringLiteral("unknown");
    case KXExploreKey::kOriginExploreService: return QStringLiteral("ExploreService");
    case KXExploreKey::kOriginCloudConnect: return QStringLiteral("CloudConnect");
    case KXExploreKey::kOriginPresetBrowser: return QStringLiteral("Preset Browser");
    }
    // Reached for numbers that the enum does not name, which a key can hold because the JSON and
    // stream readers cast whatever number they find.
    return {};
}

QByteArray bytesOf(const std::string& identifier)
{
    // The size is passed along because an identifier may contain zero bytes, at which a plain C
    // string would end.
    return QByteArray(identifier.data(), static_cast<qsizetype>(identifier.size()));
}

} // namespace

// Marks the key as assigned even when the identifier is empty; such a key has `empty()` false and
// `isValid()` false as well. The guid flag follows from the origin alone.
KXExploreKey::KXExploreKey(std::string identifier, KeyOrigin origin)
    : mIdentifier(std::move(identifier))
    , mIsAssigned(true)
    , mIsGuid(origin == kOriginCloudConnect)
    , mOrigin(origin)
{
}

KXExploreKey::KXExploreKey(const QString& identifier, KeyOrigin origin)
    : KXExploreKey(identifier.toStdString(), origin)
{
}

// The origin stays unknown here, even for a guid.
KXExploreKey::KXExploreKey(std::string identifier, bool root, bool guid)
    : mIdentifier(std::move(identifier))
    , mIsAssigned(true)
    , mIsRoot(root)
    , mIsGuid(guid)
{
}

void KXExploreKey::set(std::string identifier, bool root, bool guid, KeyOrigin origin)
{
    mIdentifier = std::move(identifier);
    mIsAssigned = true;
    mIsRoot = root;
    mIsGuid = guid;
    mOrigin = origin;
    // The old type belonged to the old identifier. Callers that know the new type must therefore
    // call `setItemType` after `set`, as both stream decoders do.
    mItemType = kExploreItemTypeUnknown;
}

// Keeps the root flag that the key already has, where the other form takes it from the caller. The
// guid flag is derived from the origin, and the text is stored as UTF-8.
void KXExploreKey::set(const QString& identifier, KeyOrigin origin)
{
    set(identifier.toStdString(), mIsRoot, origin == kOriginCloudConnect, origin);
}

QJsonObject KXExploreKey::toJsonObject() const
{
    QJsonObject json;
    // A guid is text and is written as it stands. Any other identifier may hold bytes that are no
    // valid text, so it goes through Base64: `abc` becomes `YWJj`.
    json["key"] = mIsGuid ? QString::fromStdString(mIdentifier) : QString::fromLatin1(bytesOf(mIdentifier).toBase64());
    json["isGuid"] = mIsGuid;
    json["origin"] = static_cast<int>(mOrigin);
    json["itemType"] = static_cast<int>(mItemType);
    return json;
}

KXExploreKey KXExploreKey::fromJson(const QJsonObject& json)
{
    KXExploreKey key;
    // Must be settled before the identifier is read, since it selects the decoding. Without this
    // member the text is taken as Base64.
    if (json.contains("isGuid"))
        key.mIsGuid = json["isGuid"].toBool();
    const QString text = json["key"].toString();
    if (key.mIsGuid)
        key.mIdentifier = text.toStdString();
    else
        key.mIdentifier = QByteArray::fromBase64(text.toLatin1()).toStdString();
    // An empty or missing identifier gives an unassigned key here, unlike the constructors and the
    // stream form, which count an empty one as assigned.
    key.mIsAssigned = !key.mIdentifier.empty();
    if (json.contains("origin"))
        key.mOrigin = static_cast<KeyOrigin>(json["origin"].toInt());
    if (json.contains("itemType"))
        key.mItemType = static_cast<ExploreItemType>(json["itemType"].toInt());
    return key;
}

QVariant KXExploreKey::toVariant() const
{
    const QByteArray binary = KXExploreBinaryJson::toBinary(QJsonDocument(toJsonObject()));
    return QVariant(binary.toBase64());
}

KXExploreKey KXExploreKey::fromVariant(const QVariant& variant)
{
    // A variant that holds no bytes decodes to an empty array and ends as an unassigned key,
    // without reaching the JSON parser.
    const QByteArray binary = QByteArray::fromBase64(variant.toByteArray());
    if (binary.isEmpty())
        return {};
    const QJsonDocument document = KXExploreBinaryJson::fromBinary(binary);
    if (!document.isObject())
        return {};
    return fromJson(document.object());
}

QString KXExploreKey::show() const
{
    if (mIsGuid)
        return QStringLiteral("%1 Origin: %2").arg(QString::fromStdString(mIdentifier), originText(mOrigin));
    return QString::fromLatin1(bytesOf(mIdentifier).toBase64());
}

CFStringRef KXExploreKey::toCFStringCopy() const
{
    // Tests assignment, not length: an assigned key with an empty identifier still yields a
    // string.
    if (!mIsAssigned)
        return nullptr;
    return __CFString::make(show()).detach();
}

QDataStream& operator<<(QDataStream& stream, const KXExploreKey& key)
{
    // The header is raw little-endian bytes, whatever the byte order of the surrounding stream.
    std::array<char, kCommonHeaderSize + kExtraHeaderSize> header {};
    // Byte 0 is the layout, 1 the root flag, 2 to 3 the item type, 4 to 7 the identifier's length,
    // 8 to 9 the guid flag and 10 to 11 the origin. The first eight bytes must keep their places,
    // because readers fetch the layout and length from there for both layouts.
    header[0] = static_cast<char>(kCurrentLayout);
    header[1] = key.isRoot() ? 1 : 0;
    qToLittleEndian<qint16>(static_cast<qint16>(key.itemType()), header.data() + 2);
    qToLittleEndian<qint32>(static_cast<qint32>(key.length()), header.data() + 4);
    qToLittleEndian<qint16>(key.isGuid() ? 1 : 0, header.data() + 8);
    qToLittleEndian<qint16>(static_cast<qint16>(key.origin()), header.data() + 10);
    stream.writeRawData(header.data(), static_cast<int>(header.size()));
    // Written raw, with neither a terminator nor a length prefix from Qt; the length in the header
    // is the only mark of where the key ends.
    stream.writeRawData(key.c_value(), static_cast<int>(key.length()));
    return stream;
}

bool KXExploreKey::readFrom(const char* data, size_t size, KXExploreKey& key, size_t& used)
{
    key.clear();
    used = 0;
    if (size < size_t(kCommonHeaderSize))
        return false;
    const auto layout = static_cast<quint8>(data[0]);
    if (layout != kCurrentLayout && layout != kOlderLayout)
        return false;
    const size_t headerSize = layout == kCurrentLayout ? kCommonHeaderSize + kExtraHeaderSize : kCommonHeaderSize;
    // Must come before the length check below, whose subtraction would wrap around if `size` were
    // smaller than the header.
    if (size < headerSize)
        return false;
    const qint32 length = qFromLittleEndian<qint32>(data + 4);
    // Bytes after the key are allowed. With 15 bytes and the current layout, 15 - 12 = 3 remain: a
    // length of 3 is taken and one of 4 refused.
    if (length < 0 || size_t(length) > size - headerSize)
        return false;
    std::string identifier(data + headerSize, static_cast<size_t>(length));
    // Set only once the key is known to fit, so it stays 0 on failure; on success the caller can
    // find the next key at `data + used`.
    used = headerSize + size_t(length);
    // The older header tells neither guid nor origin, so these are filled in; the item type stays
    // unknown.
    if (layout == kOlderLayout) {
        key = KXExploreKey(std::move(identifier), KXExploreKey::kOriginExploreService);
        key.setGuid(false);
        return true;
    }
    const qint16 itemType = qFromLittleEndian<qint16>(data + 2);
    const bool guid = qFromLittleEndian<qint16>(data + 8) != 0;
    const qint16 origin = qFromLittleEndian<qint16>(data + 10);
    key.set(std::move(identifier), false, guid, static_cast<KXExploreKey::KeyOrigin>(origin));
    key.setItemType(itemType == kNoItemType ? kExploreItemTypeUnknown : itemType);
    return true;
}

QDataStream& operator>>(QDataStream& stream, KXExploreKey& key)
{
    key.clear();
    QIODevice* device = stream.device();
    if (!device)
        return stream;
    // Drops what was read and marks the stream as failed. `setStatus` does not replace an error
    // that the stream already has, so the first one remains visible.
    const auto cutShort = [&]() -> QDataStream& {
        key.clear();
        stream.setStatus(QDataStream::ReadPastEnd);
        return stream;
    };

    std::array<char, kCommonHeaderSize + kExtraHeaderSize> header {};
    // Only the common part is read at first. An older key has no more header than this, so asking
    // for all 12 bytes would swallow the start of its identifier.
    if (stream.readRawData(header.data(), kCommonHeaderSize) != kCommonHeaderSize)
        return cutShort();
    const auto layout = static_cast<quint8>(header[0]);
    if (layout != kCurrentLayout && layout != kOlderLayout)
        return stream;
    if (layout == kCurrentLayout
        && stream.readRawData(header.data() + kCommonHeaderSize, kExtraHeaderSize) != kExtraHeaderSize)
        return cutShort();

    // The length is checked against what the stream holds before anything is allocated for it.
    const qint32 length = qFromLittleEndian<qint32>(header.data() + 4);
    // A length of 0 passes and leads to an assigned key with an empty identifier.
    if (length < 0 || length > device->bytesAvailable())
        return cutShort();
    std::string identifier(static_cast<size_t>(length), '\0');
    if (length > 0 && stream.readRawData(identifier.data(), length) != length)
        return cutShort();

    if (layout == kOlderLayout) {
        key = KXExploreKey(std::move(identifier), KXExploreKey::kOriginExploreService);
        key.setGuid(false);
        return stream;
    }
    const qint16 itemType = qFromLittleEndian<qint16>(header.data() + 2);
    const bool guid = qFromLittleEndian<qint16>(header.data() + 8) != 0;
    const qint16 origin = qFromLittleEndian<qint16>(header.data() + 10);
    // `set` comes before `setItemType`, because it resets the type.
    key.set(std::move(identifier), false, guid, static_cast<KXExploreKey::KeyOrigin>(origin));
    key.setItemType(itemType == kNoItemType ? kExploreItemTypeUnknown : itemType);
    return stream;
}
