/*
 * Holds a folder's children, their order and its catalog and watch state, and moves them between
 * memory, other folders and the stored record. Setters such as setPublished() return early when
 * the value is the one held; otherwise they store it and mark the change. Those for catalog and
 * watched roots also note the former state in mLastChange. Copying goes through
 * takeFolderAttributes(), which reuses these setters so that the target raises its own hints. For
 * the record, two field lists pair tags with members and serve both reading and writing.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"

#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Common/KXServices/ExploreService/Items/KXExploreRecordFields.h"

#include <QJsonArray>
#include <QJsonObject>

// Self is const when writing and mutable when reading, so one list serves both directions. The
// children, preview image, preview key and order have no set flag, so a third argument tells
// whether they hold anything. The sequence here is the sequence in a written record.
template <typename Self, typename Visitor>
void KXExploreFolder::visitFields(Self& self, Visitor& field)
{
    field(kIsRootAttrID, self.mIsRoot);
    field(kPublishedAttrID, self.mPublished);
    field(kChildrenAttrID, self.mChildren, !self.mChildren.empty());
    field(kPreviewImageAttrID, self.mPreviewImage, !self.mPreviewImage.isEmpty());
    field(kPreviewPhotoKeyAttrID, self.mPreviewPhotoKey, !self.mPreviewPhotoKey.empty());
    field(kCatalogCountKeyAttrID, self.mCatalogCount);
    field(kCatalogRootKeyAttrID, self.mCatalogRoot);
    field(kCatalogKeyAttrID, self.mCatalog);
    field(kWatchedCountAttrID, self.mWatchCount);
    field(kDecendantCountAttrID, self.mDescendantCount);
    field(kOrderMapAttrID, self.mOrder, !self.mOrder.isEmpty());
    field(kUserCatalogPreviewSizePolicyAttrID, self.mPreviewPolicy);
    field(kFavoriteKeyAttrID, self.mFavorite);
    field(kCatalogScanFrequencyAttrID, self.mScanFrequency);
    field(kCatalogAnalysisAttrID, self.mAnalysis);
}

// Kept apart from visitFields() because writeBytes() puts the culling settings between the two
// lists.
template <typename Self, typename Visitor>
void KXExploreFolder::visitTrailingFields(Self& self, Visitor& field)
{
    field(kWatchedAttrID, self.mLegacyWatched);
    field(kWatchedRootNodeAttrID, self.mWatchedRoot);
    field(kBigFolderAttrID, self.mBigFolder);
}

// Children and their order.

void KXExploreFolder::addChild(const KXExploreKey& key)
{
    // A key that is already a child returns before the hint, so adding it twice announces it once.
    if (mChildren.contains(key))
        return;
    mChildren.insert(key);
    addMemberHint(kExploreHintChildAdded, key);
}

void KXExploreFolder::removeChild(const KXExploreKey& key, const QString& guid)
{
    // erase() gives 0 for a key that is no child. Then no hint is raised, and a position held for
    // that key in mOrder stays.
    if (!mChildren.erase(key))
        return;
    mOrder.remove(key);
    addMemberHint(kExploreHintChildRemoved, key, guid);
}

void KXExploreFolder::clearChildren()
{
    if (mChildren.empty())
        return;
    mChildren.clear();
    mOrder.clear();
    setHintKey({});
    markChanged(kExploreHintRemovedFromFolder);
}

// Duplicate keys collapse in the set. mOrder isn't touched, so positions of keys that are no
// longer children stay until they are removed or replaced.
void KXExploreFolder::setChildren(const std::vector<KXExploreKey>& keys)
{
    mChildren = KXExploreKeySet(keys.begin(), keys.end());
    markChanged();
}

// Replaces what `keys` held. The keys come in the set's own sequence, not by position;
// getChildrenOrder() gives the positions.
int KXExploreFolder::getChildren(std::vector<KXExploreKey>& keys) const
{
    keys.assign(mChildren.begin(), mChildren.end());
    return kKXNoError;
}

// The new key inherits the position: with the old key at 4, the new one ends at 4, replacing any
// position it had. Erasing before inserting matters when both keys are equal, since the other way
// round would lose the child.
int KXExploreFolder::rekeyChild(const KXExploreKey& oldKey, const KXExploreKey& newKey)
{
    if (mOrder.contains(oldKey))
        mOrder.insert(newKey, mOrder.take(oldKey));
    mChildren.erase(oldKey);
    mChildren.insert(newKey);
    markChanged();
    return kKXNoError;
}

int KXExploreFolder::getChildrenOrder(QMap<KXExploreKey, int>& order) const
{
    order = mOrder;
    return kKXNoError;
}

void KXExploreFolder::setChildrenOrder(const QMap<KXExploreKey, int>& order)
{
    mOrder = order;
    markChanged(kExploreHintChildOrderChanged);
}

int KXExploreFolder::setChildOrder(const KXExploreKey& key, int position)
{
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    // A lookup by iterator tells a key without a position from one at position 0, so a first
    // position of 0 is still stored. The key needn't be a child.
    const auto found = mOrder.constFind(key);
    if (found != mOrder.cend() && *found == position)
        return kKXNoError;
    mOrder.insert(key, position);
    markChanged(kExploreHintChildOrderChanged);
    return kKXNoError;
}

int KXExploreFolder::clearChildrenOrder()
{
    if (mOrder.isEmpty())
        return kKXNoError;
    mOrder.clear();
    markChanged(kExploreHintChildOrderChanged);
    return kKXNoError;
}

// Cataloging.

void KXExploreFolder::setCatalog(bool catalog)
{
    if (mCatalog == catalog)
        return;
    // Noted before the flag is overwritten, for previouslyCataloged().
    mLastChange.wasCataloged = mCatalog;
    mCatalog = catalog;
    markChanged(kExploreHintCatalogChanged);
}

// Going from 0 to 2 turns the flag on and raises the catalog hint. Going from 2 to 1 leaves the
// flag as it is, so only the plain markChanged() below reports it.
void KXExploreFolder::setCatalogCount(int count)
{
    if (mCatalogCount.value == count)
        return;
    mCatalogCount.assign(count);
    // The count is stored, so a change of it alone is a change of the folder.
    setCatalog(count >= 1);
    markChanged();
}

// Doesn't go through setCatalogCount(), because that would derive the flag from the count: a count
// of -1 becomes 0 here, and the folder is cataloged all the same.
void KXExploreFolder::incrementCatalog()
{
    mCatalogCount.assign(mCatalogCount.value + 1);
    if (!mCatalog) {
        mLastChange.wasCataloged = false;
        mCatalog = true;
        raiseHint(kExploreHintCatalogChanged);
    }
    markChanged();
}

// The last request withdrawn clears the flag. With no request counted nothing happens, so a flag
// raised by setCatalog(true) alone survives.
void KXExploreFolder::decrementCatalog()
{
    if (mCatalogCount.value < 1)
        return;
    setCatalogCount(mCatalogCount.value - 1);
}

void KXExploreFolder::setCatalogRoot(bool isRoot)
{
    if (mCatalogRoot.value == isRoot)
        return;
    mLastChange.wasCatalogRoot = mCatalogRoot.value;
    mLastChange.catalogRootChanged = true;
    // Only becoming a catalog root raises the set flag.
    if (isRoot)
        mCatalogRoot.assign(true);
    else
        mCatalogRoot.value = false;
    // The two directions differ: becoming a root also catalogs the folder, while ceasing to be one
    // leaves mCatalog and the count as they were.
    if (isRoot) {
        raiseHint(kExploreHintCatalogChanged);
        if (!mCatalog) {
            mLastChange.wasCataloged = false;
            mCatalog = true;
        }
    } else {
        raiseHint(kExploreHintCatalogRemoved);
    }
    markChanged();
}

int KXExploreFolder::setUserPreviewSizePolicy(EKXExploreCatalogPreviewPolicy policy)
{
    // Choosing the value already held leaves the set flag down, so a policy equal to the default
    // isn't recorded as chosen.
    if (mPreviewPolicy.value == policy)
        return kKXNoError;
    mPreviewPolicy.assign(policy);
    mLastChange.previewPolicyChanged = true;
    markChanged();
    return kKXNoError;
}

// Watching.

void KXExploreFolder::decrementWatchCount()
{
    if (mWatchCount.value < 1)
        return;
    setWatchCount(mWatchCount.value - 1);
}

void KXExploreFolder::setWatchedRoot(bool isRoot)
{
    if (mWatchedRoot == isRoot)
        return;
    mLastChange.wasWatchedRoot = mWatchedRoot && !isRoot;
    mLastChange.watchedRootChanged = true;
    mWatchedRoot = isRoot;
    // Only the set flag of the older watched value moves, not the value. takeFolderAttributes()
    // looks at this flag to decide whether to hand mLegacyWatched on.
    mLegacyWatchedSet = isRoot;
    markChanged();
}

// The rest.

int KXExploreFolder::getPublished(bool& published) const
{
    published = mPublished.value;
    return kKXNoError;
}

void KXExploreFolder::setPublished(bool published)
{
    // A folder whose flag was never set stays so when given the value it already reads as, and
    // publishedEmpty() remains true.
    if (mPublished.value == published)
        return;
    setHintKey({});
    mPublished.assign(published);
    markChanged(kExploreHintPublishedChanged);
}

int KXExploreFolder::setDescendantCount(int count)
{
    // Raising the set flag is what gets the count stored.
    if (mDescendantCount.value == count)
        return kKXNoError;
    mDescendantCount.assign(count);
    markChanged();
    return kKXNoError;
}

int KXExploreFolder::setPreviewPhotoKey(const KXExploreKey& key)
{
    if (mPreviewPhotoKey.compare(key))
        return kKXNoError;
    mPreviewPhotoKey = key;
    markChanged(kExploreHintFolderPreviewChanged);
    return kKXNoError;
}

// Copies and merges.

void KXExploreFolder::takeFolderAttributes(const KXExploreFolder& source)
{
    // A flag or count that the target holds already stays unset there, so the copy doesn't store it.
    if (source.mIsRoot.isSet)
        change(mIsRoot, source.mIsRoot.value);
    // The source's children replace the target's; they aren't united.
    if (&source != this)
        mChildren = source.mChildren;
    mBigFolder = source.mBigFolder;
    if (source.mPublished.isSet)
        setPublished(source.mPublished.value);
    if (source.mLegacyWatchedSet) {
        mLegacyWatched = source.mLegacyWatched;
        mLegacyWatchedSet = true;
    }
    if (source.mWatchCount.isSet)
        change(mWatchCount, source.mWatchCount.value, kExploreHintWatchedChanged);
    mWatchedRoot = source.mWatchedRoot;
    take(mDescendantCount, source.mDescendantCount);
    mOrder = source.mOrder;
    if (source.mPreviewPolicy.isSet && !(mPreviewPolicy.isSet && mPreviewPolicy.value == source.mPreviewPolicy.value))
        setUserPreviewSizePolicy(source.mPreviewPolicy.value);
    setPreviewImageResource(source.mPreviewImage);
    setPreviewPhotoKey(source.mPreviewPhotoKey);
    // The count of catalog requests is kept too, or a saved copy would forget them; the catalog flag follows whether
    // there is a count at all.
    if (source.mCatalogCount.isSet) {
        take(mCatalogCount, source.mCatalogCount);
        setCatalog(source.mCatalogCount.value != 0);
    }
    if (source.mCatalogRoot.isSet)
        setCatalogRoot(source.mCatalogRoot.value);
    // Has to follow the count, since a stored count of 0 clears the flag above although the source
    // may be cataloged without requests, as a catalog root is. It only raises: a false flag here
    // doesn't clear the target's.
    if (source.mCatalog)
        setCatalog(true);
    if (source.mFavorite.isSet)
        change(mFavorite, source.mFavorite.value, kExploreHintFavoriteChanged);
    take(mScanFrequency, source.mScanFrequency);
    take(mAnalysis, source.mAnalysis);
}

// The base classes copy first, so a target of the wrong type has their attributes by the time the
// cast fails. One that isn't cullable fails there already, with kKXErrBadParam.
int KXExploreFolder::copy(KXExploreBaseItem* target) const
{
    KX_TRY(KXExploreItemCullable::copy(target));
    auto* folder = dynamic_cast<KXExploreFolder*>(target);
    KX_REQUIRE(folder, kKXErrWrongItemType);
    folder->takeFolderAttributes(*this);
    return kKXNoError;
}

// The type is checked before anything changes. Children are replaced: {1, 2} merged with {2, 3}
// gives {2, 3}. The big-folder flag comes along only when the sets differ.
int KXExploreFolder::merge(const KXExploreBaseItem* other)
{
    const auto* folder = dynamic_cast<const KXExploreFolder*>(other);
    if (!folder)
        return kKXErrWrongItemType;
    if (mChildren != folder->mChildren) {
        mChildren = folder->mChildren;
        mBigFolder = folder->mBigFolder;
        markChanged();
    }
    change(mOrder, folder->mOrder);
    return KXExploreItemCullable::merge(other);
}

// The record.

int KXExploreFolder::readBytes(KXExplorePersistableStream& stream, bool flag)
{
    // A cancelled read is passed up as it is, without going through KX_LOGGED.
    if (const int status = KXExploreItemCullable::readBytes(stream, flag); status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    // A record that reads through but leaves the item with another type than folder is refused.
    return type() == kExploreItemTypeFolder ? kKXNoError : KX_LOGGED(kKXErrRecordShort);
}

// Tags whose reading has side effects come first, then the two field lists, then the culling
// settings, which answer kKXErrTagNotHandled for a tag nobody knows. The cases in the switch write
// members directly, so loading them raises no hints and leaves mLastChange alone.
int KXExploreFolder::readBytesSelf(KXExplorePersistableStream& stream, int tag, bool)
{
    switch (tag) {
    case kCatalogCountKeyAttrID: {
        qint32 count = 0;
        KX_TRY(stream.read(count));
        mCatalogCount.value = count;
        // A count of 3 marks the count as set and the folder as cataloged. A count of 0 raises
        // neither, so a later copy of the folder doesn't pass the count on.
        if (count != 0) {
            mCatalogCount.isSet = true;
            mCatalog = true;
        }
        return kKXNoError;
    }
    case kCatalogRootKeyAttrID: {
        bool isRoot = false;
        KX_TRY(stream.read(isRoot));
        mCatalogRoot.value = isRoot;
        // Raises the set flag for a root and never lowers it.
        mCatalogRoot.isSet |= isRoot;
        return kKXNoError;
    }
    case kWatchedAttrID:
        KX_TRY(stream.read(mLegacyWatched));
        mLegacyWatchedSet = true;
        return kKXNoError;
    default: break;
    }
    KXExploreFieldReader reader(stream, tag);
    visitFields(*this, reader);
    if (!reader.handled())
        visitTrailingFields(*this, reader);
    if (reader.handled())
        return reader.result();
    return readBytesCullableSelf(stream, tag);
}

// The record runs base item, folder fields, culling settings, trailing fields. Reading goes by
// tag, through readBytesSelf().
int KXExploreFolder::writeBytes(KXExplorePersistableStream& stream) const
{
    KX_TRY(KXExploreBaseItem::writeBytes(stream));
    KXExploreFieldWriter writer(stream);
    visitFields(*this, writer);
    writeBytesCullable(stream);
    visitTrailingFields(*this, writer);
    return kKXNoError;
}

QString KXExploreFolder::show(ShowType type) const
{
    if (type != kShowJson)
        return QStringLiteral("Not Implemented\n");
    QJsonObject json = getJson();
    // Values with a set flag appear only once set; the catalog and watch entries below appear
    // regardless.
    if (mIsRoot.isSet)
        json["IsRoot"] = mIsRoot.value;
    if (mPublished.isSet)
        json["IsPublished"] = mPublished.value;
    if (!mPreviewImage.isEmpty())
        json["PreviewImage"] = mPreviewImage;
    if (!mPreviewPhotoKey.empty())
        json["PreviewPhotoKey"] = QString::fromStdString(mPreviewPhotoKey.value());
    json["Children"] = getJsonFromKeys(mChildren);
    // This is the older flag alone, not watched(): a folder with two counted watches can show
    // false here and 2 under WatchedCount.
    json["Watched"] = mLegacyWatched;
    json["WatchedRootNode"] = mWatchedRoot;
    // The real number of requests, unlike catalogCount(), which gives 0 or 1.
    json["CatalogCount"] = mCatalogCount.value;
    json["Catalog"] = mCatalog;
    json["CatalogRoot"] = mCatalogRoot.value;
    json["WatchedCount"] = mWatchCount.value;
    if (mFavorite.isSet)
        json["Favorite"] = mFavorite.value;
    if (!mOrder.isEmpty()) {
        QJsonObject order;
        for (const auto [key, position] : mOrder.asKeyValueRange())
            order[QString::fromStdString(key.value())] = position;
        json["Order"] = order;
    }
    if (mPreviewPolicy.isSet)
        json["CatalogPreviewSizePolicy"] = static_cast<int>(mPreviewPolicy.value);
    json["BigFolder"] = mBigFolder;
    return showJsonAs(type, json);
}
