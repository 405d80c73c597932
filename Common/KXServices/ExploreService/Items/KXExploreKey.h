#pragma once

#include "Common/KXServices/ExploreService/Items/ExploreItemType.h"
#include "Platform/Foundation/CFBase.h"

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <string>
#include <unordered_set>

class QDataStream;

/// Names an object of the catalog, or an object that another service knows by its guid.
///
/// The identifier's bytes are the key's whole identity: equality, order and hash ignore the flags, origin and type.
class KXExploreKey {
public:
    enum KeyOrigin : int {
        kOriginUnknown = 0,
        kOriginExploreService = 1,
        kOriginCloudConnect = 2, ///< The identifier is the object's guid.
        kOriginPresetBrowser = 3,
    };

    /// The older stream layout, which is still read.
    static constexpr int kKeyFormatVersion = 1;

    KXExploreKey() = default;
    KXExploreKey(std::string identifier, KeyOrigin origin);
    KXExploreKey(const QString& identifier, KeyOrigin origin);
    KXExploreKey(std::string identifier, bool root, bool guid);

    /// Both forms reset the item type.
    void set(std::string identifier, bool root, bool guid, KeyOrigin origin);
    void set(const QString& identifier, KeyOrigin origin);
    void clear() { *this = KXExploreKey(); }
    void setGuid(bool guid) { mIsGuid = guid; }
    void setOrigin(KeyOrigin origin) { mOrigin = origin; }
    void setItemType(int type) { mItemType = static_cast<ExploreItemType>(type); }

    /// The identifier, which may hold any bytes.
    const std::string& value() const { return mIdentifier; }
    const char* c_value() const { return mIdentifier.c_str(); }
    size_t length() const { return mIdentifier.size(); }
    /// True when the identifier has at least one byte.
    bool isValid() const { return !mIdentifier.empty(); }
    /// True until an identifier is assigned, even an empty one.
    bool empty() const { return !mIsAssigned; }
    bool isEmpty() const { return empty(); }
    bool isRoot() const { return mIsRoot; }
    bool isGuid() const { return mIsGuid; }
    KeyOrigin origin() const { return mOrigin; }
    ExploreItemType itemType() const { return mItemType; }

    /// True when the keys are equal.
    bool compare(const KXExploreKey& other) const { return mIdentifier == other.mIdentifier; }
    bool operator==(const KXExploreKey& other) const { return compare(other); }
    bool operator<(const KXExploreKey& other) const { return mIdentifier < other.mIdentifier; }
    size_t hash(size_t seed = 0) const { return qHashBits(mIdentifier.data(), mIdentifier.size(), seed); }

    /// Reads a key in the stream form of `operator>>` from `size` bytes in place. False, with the key cleared, where
    /// the stream would fail; otherwise `used` tells how many bytes the key took.
    static bool readFrom(const char* data, size_t size, KXExploreKey& key, size_t& used);

    QJsonObject toJsonObject() const;
    explicit operator QJsonObject() const { return toJsonObject(); }
    static KXExploreKey fromJson(const QJsonObject& json);
    QVariant toVariant() const;
    static KXExploreKey fromVariant(const QVariant& variant);

    /// A printable form for logs.
    QString show() const;
    /// `show()` as a string that the caller releases; null for an empty key.
    CFStringRef toCFStringCopy() const;

private:
    std::string mIdentifier;
    bool mIsAssigned = false;
    bool mIsRoot = false;
    bool mIsGuid = false;
    KeyOrigin mOrigin = kOriginUnknown;
    ExploreItemType mItemType = kExploreItemTypeUnknown;
};

QDataStream& operator<<(QDataStream& stream, const KXExploreKey& key);
/// A key that is cut short or of an unknown layout is cleared, and the stream's status tells.
QDataStream& operator>>(QDataStream& stream, KXExploreKey& key);

inline size_t qHash(const KXExploreKey& key, size_t seed = 0)
{
    return key.hash(seed);
}

template <>
struct std::hash<KXExploreKey> {
    size_t operator()(const KXExploreKey& key) const { return key.hash(); }
};

using KXExploreKeySet = std::unordered_set<KXExploreKey>;

Q_DECLARE_METATYPE(KXExploreKey)
