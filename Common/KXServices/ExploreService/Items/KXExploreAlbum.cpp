/*
 * Implements an album's members, their order, its cover and its own place in other albums,
 * together with copying, merging and the stored record. Members sit in a key set and a guid set
 * that are updated side by side but can be replaced separately, while positions live in a map of
 * their own. Changes to the album go through `markChanged`, `change`, `take` or `addMemberHint`,
 * which record that it differs. In the record each field is found by its tag.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"

#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreRecordFields.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreItemLookup.h"

#include <QJsonArray>
#include <QJsonObject>

// One list serves both directions, so a field added here is read and written under the same tag.
// `Self` is const when writing and plain when reading. The large-album flag is not in the list:
// `writeBytes` and `readBytesSelf` handle it by hand.
template <typename Self, typename Visitor>
void KXExploreAlbum::visitFields(Self& self, Visitor& field)
{
    field(kPublishedAttrID, self.mPublished);
    field(kItemsAttrID, self.mItemKeys.value, self.mItemKeys.isSet || !self.mItemKeys.value.empty());
    field(kItemsIDListAttrID, self.mItemGuids.value, self.mItemGuids.isSet || !self.mItemGuids.value.isEmpty());
    field(kPreviewPhotoKeyAttrID, self.mPreviewPhotoKey, !self.mPreviewPhotoKey.empty());
    field(kOrderMapAttrID, self.mOrder, !self.mOrder.isEmpty());
    field(kAlbumMembershipAttrID, self.mAlbums.keys);
    field(kAlbumGuidMembershipAttrID, self.mAlbums.guids);
}

// Members.

void KXExploreAlbum::addItem(const KXExploreKey& key, const QString& guid)
{
    // Key and guid are looked up separately, and the hint is skipped only if both were present. A
    // known key that arrives with a new guid thus still adds the guid and the hint.
    const bool hadKey = mItemKeys.value.contains(key);
    if (!hadKey) {
        mItemKeys.value.insert(key);
        mItemKeys.isSet = true;
    }
    if (mItemGuids.value.contains(guid)) {
        if (hadKey)
            return;
    } else {
        mItemGuids.value.insert(guid);
        mItemGuids.isSet = true;
    }
    addMemberHint(kExploreHintChildAdded, key, guid);
}

int KXExploreAlbum::addItems(const std::vector<KXExploreKey>& keys, IKXExploreItemLookup* service)
{
    // The service is tested inside the loop, so an empty list succeeds without one.
    for (const KXExploreKey& key : keys) {
        KX_REQUIRE(key.isValid(), kKXErrBadParam);
        KX_REQUIRE(service, kKXErrNotReady);
        KXExplorePhoto* read = nullptr;
        KX_TRY(service->readPhotoCopy(key, read));
        // Adopting the copy gives it an owner that releases it on each pass, also on an early
        // return. A read that succeeds without giving a photo is caught by the next check.
        const auto photo = KXSharedPtrCpp<KXExploreBaseItem>::adopt(read);
        KX_REQUIRE(photo, kKXErrBadParam);
        addItem(key, photo->guid());
    }
    return kKXNoError;
}

bool KXExploreAlbum::removeItem(const KXExploreKey& key, const QString& guid)
{
    // Both removals run before either result is tested, so a match in one set doesn't leave the
    // other behind.
    const bool hadKey = mItemKeys.value.erase(key) > 0;
    const bool hadGuid = mItemGuids.value.remove(guid);
    mOrder.remove(key);
    if (!hadKey && !hadGuid)
        return false;
    addMemberHint(kExploreHintChildRemoved, key, guid);
    return true;
}

void KXExploreAlbum::clearItems()
{
    mItemKeys.assign({});
    mItemGuids.assign({});
    mBigAlbum = false;
    mOrder.clear();
    // Clearing gives one general mark instead of a hint for each member.
    markChanged(kExploreHintChildRemoved);
}

void KXExploreAlbum::setItems(const QStringList& guids)
{
    // Only the guids are replaced; the key set stays as it is. Repeated guids collapse into one.
    // An empty list given to an album whose guids were never set still goes through, because the
    // flag is tested as well.
    const QSet<QString> set(guids.begin(), guids.end());
    if (mItemGuids.isSet && set == mItemGuids.value)
        return;
    // Raising the set flag is what gets the members stored.
    mItemGuids.assign(set);
    markChanged();
}

void KXExploreAlbum::setItems(const std::vector<KXExploreKey>& keys)
{
    // The same rule for keys, with the guid set left alone.
    const KXExploreKeySet set(keys.begin(), keys.end());
    if (mItemKeys.isSet && set == mItemKeys.value)
        return;
    mItemKeys.assign(set);
    markChanged();
}

int KXExploreAlbum::getChildren(std::vector<KXExploreKey>& keys) const
{
    keys.assign(mItemKeys.value.begin(), mItemKeys.value.end());
    return kKXNoError;
}

int KXExploreAlbum::rekeyChild(const KXExploreKey& oldKey, const KXExploreKey& newKey)
{
    // The old position is taken out before the insertion, so it moves to the new key and replaces
    // any position that key had. This happens whether or not the old key is a member.
    if (mOrder.contains(oldKey))
        mOrder.insert(newKey, mOrder.take(oldKey));
    if (mItemKeys.value.erase(oldKey))
        mItemKeys.value.insert(newKey);
    markChanged();
    return kKXNoError;
}

// Order.

int KXExploreAlbum::getChildrenOrder(QMap<KXExploreKey, int>& order) const
{
    order = mOrder;
    return kKXNoError;
}

void KXExploreAlbum::setChildrenOrder(const QMap<KXExploreKey, int>& order)
{
    mOrder = order;
    markChanged();
}

int KXExploreAlbum::setChildOrder(const KXExploreKey& key, int position)
{
    // Membership is not required, so a position can be set before the item is added. Setting the
    // same position again leaves the album unmarked.
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    const auto found = mOrder.constFind(key);
    if (found != mOrder.cend() && *found == position)
        return kKXNoError;
    mOrder.insert(key, position);
    markChanged();
    return kKXNoError;
}

int KXExploreAlbum::clearChildrenOrder()
{
    if (mOrder.isEmpty())
        return kKXNoError;
    mOrder.clear();
    markChanged();
    return kKXNoError;
}

// The rest.

int KXExploreAlbum::albumMembership(std::vector<KXExploreKey>& albums) const
{
    mAlbums.keyList(albums);
    return kKXNoError;
}

int KXExploreAlbum::addAlbumMembership(const KXExploreKey& album, const QString& guid)
{
    // These memberships concern the albums that hold this one, not the members in `mItemKeys`.
    return Albums::add(*this, album, guid);
}

void KXExploreAlbum::removeAlbumMembership(const KXExploreKey& album, const QString& guid)
{
    Albums::remove(*this, album, guid);
}

void KXExploreAlbum::clearAlbumMembership()
{
    Albums::clear(*this);
}

void KXExploreAlbum::setAlbumMemberships(const std::vector<KXExploreKey>& albums)
{
    Albums::setKeys(*this, albums);
}

int KXExploreAlbum::getPublished(bool& published) const
{
    published = mPublished.value;
    return kKXNoError;
}

int KXExploreAlbum::setPreviewPhotoKey(const KXExploreKey& key)
{
    // `compare` answers true for equal keys, not zero as a three-way comparison would.
    if (mPreviewPhotoKey.compare(key))
        return kKXNoError;
    mPreviewPhotoKey = key;
    markChanged();
    return kKXNoError;
}

int KXExploreAlbum::copy(KXExploreBaseItem* target) const
{
    KX_TRY(KXExploreItemCullable::copy(target));
    auto* album = dynamic_cast<KXExploreAlbum*>(target);
    KX_REQUIRE(album, kKXErrWrongItemType);
    // The flag is taken with a value that differs, not with one the target already holds.
    if (mPublished.isSet)
        album->change(album->mPublished, mPublished.value, kExploreHintPublishedChanged);
    // The large-album flag travels with the keys: a source whose keys were never set leaves both
    // alone in the target. The cover and order below are taken regardless, so an empty one clears
    // the target's.
    if (mItemKeys.isSet) {
        album->take(album->mItemKeys, mItemKeys);
        album->change(album->mBigAlbum, mBigAlbum);
    }
    album->take(album->mItemGuids, mItemGuids);
    album->setPreviewPhotoKey(mPreviewPhotoKey);
    album->change(album->mOrder, mOrder);
    Albums::take(*album, *this);
    return kKXNoError;
}

int KXExploreAlbum::merge(const KXExploreBaseItem* other)
{
    const auto* album = dynamic_cast<const KXExploreAlbum*>(other);
    if (!album)
        return kKXErrWrongItemType;
    if (album->mPublished.isSet)
        change(mPublished, album->mPublished.value, kExploreHintPublishedChanged);
    // Members are replaced, not united: {A, B} merged with {B, C} gives {B, C}. The set flags come
    // along with the values.
    mItemKeys = album->mItemKeys;
    mItemGuids = album->mItemGuids;
    mBigAlbum = album->mBigAlbum;
    if (mItemKeys.isSet || mItemGuids.isSet)
        markChanged();
    return KXExploreItemCullable::merge(other);
}

// The record.

int KXExploreAlbum::readBytes(KXExplorePersistableStream& stream, bool flag)
{
    if (const int status = KXExploreItemCullable::readBytes(stream, flag); status != kKXNoError)
        return status;
    // The type is tested after the base class has read the record, and a record of another kind is
    // refused.
    return type() == kExploreItemTypeAlbum ? kKXNoError : kKXErrRecordShort;
}

int KXExploreAlbum::readBytesSelf(KXExplorePersistableStream& stream, int tag, bool /*flag*/)
{
    switch (tag) {
    case kItemsAttrID: {
        // Read into a local set first, so a failed read leaves the members alone. An empty stored
        // set is not assigned, so a new album read from it still counts as never having had
        // members.
        KXExploreKeySet keys;
        KX_TRY(stream.read(keys));
        if (!keys.empty())
            mItemKeys.assign(std::move(keys));
        return kKXNoError;
    }
    case kItemsIDListAttrID: {
        QSet<QString> guids;
        KX_TRY(stream.read(guids));
        if (!guids.isEmpty())
            mItemGuids.assign(std::move(guids));
        return kKXNoError;
    }
    case kBigAlbumAttrID: return stream.read(mBigAlbum);
    default: break;
    }
    // Tags not handled above go to the shared field list, and what that doesn't know goes to the
    // base class.
    KXExploreFieldReader reader(stream, tag);
    visitFields(*this, reader);
    if (reader.handled())
        return reader.result();
    return readBytesCullableSelf(stream, tag);
}

int KXExploreAlbum::writeBytes(KXExplorePersistableStream& stream) const
{
    // The base item's part is written directly and the cullable fields follow the album's own,
    // which is why this doesn't call `KXExploreItemCullable::writeBytes`.
    KX_TRY(KXExploreBaseItem::writeBytes(stream));
    KXExploreFieldWriter writer(stream);
    visitFields(*this, writer);
    writeBytesCullable(stream);
    stream.write(kBigAlbumAttrID, mBigAlbum);
    return kKXNoError;
}

QString KXExploreAlbum::show(ShowType type) const
{
    if (type != kShowJson)
        return QStringLiteral("Not Implemented\n");
    QJsonObject json = getJson();
    if (mPublished.isSet)
        json["IsPublished"] = mPublished.value;
    if (!mPreviewPhotoKey.empty())
        json["PreviewPhotoKey"] = QString::fromStdString(mPreviewPhotoKey.value());
    // The members and the large-album flag are shown even when empty or false, unlike the optional
    // entries around them. Members appear by key; their guids are not added here.
    json["Photos"] = getJsonFromKeys(mItemKeys.value);
    if (!mOrder.isEmpty()) {
        QJsonObject order;
        for (const auto [key, position] : mOrder.asKeyValueRange())
            order[QString::fromStdString(key.value())] = position;
        json["Order"] = order;
    }
    if (!mAlbums.keys.value.empty())
        json[mAlbums.keys.name()] = getJsonFromKeys(mAlbums.keys.value);
    if (!mAlbums.guids.value.isEmpty())
        json[mAlbums.guids.name()] = QJsonArray::fromStringList(mAlbums.guidList());
    json["BigFolder"] = mBigAlbum;
    return showJsonAs(type, json);
}
