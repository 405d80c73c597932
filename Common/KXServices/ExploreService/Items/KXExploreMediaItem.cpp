/*
 * Keeps a media item's state in three stores next to its base fields: a reference-counted metadata
 * record, a container of sidecar files and the classifier results. Changes are passed on by
 * marking the item changed or by raising a hint, which `getChangeHints` later hands out. Because
 * the changed state is spread over the item, the record and the classifier results, the change
 * methods have to consult them together. While a stored record loads, `readBytesSelf` routes a tag
 * to the store it belongs to, and `readBytes` finishes the metadata record once its fields are in.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreMediaItem.h"

#include "Common/KXServices/ExploreService/Items/KXExploreItemUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

const QString kMetadataFilesKey = QStringLiteral("MetadataFilesAttr");

} // namespace

KXExploreMediaItem::KXExploreMediaItem(ExploreItemType type, int olderFilesTag, int filesTag)
    : KXExploreAddableItem(type)
    , mOlderFilesTag(olderFilesTag)
{
    // The container keeps the current tag, and `readBytesSelf` asks it for that tag again; the
    // older tag stays in the item and serves reading alone.
    mMetadataFiles.setPersistableIDToUse(filesTag, kMetadataFilesKey);
}

// Locking. The item's lock is taken first, then that of the record it holds at that moment; `unlock` lets go of that
// record, even when another has been attached since.

void KXExploreMediaItem::lock() const
{
    mMutex.lock();
    if (mMetadata) {
        // The extra reference keeps this record alive while it is locked, even if `mMetadata` is
        // given another one before `unlock`.
        mLockedMetadata = mMetadata;
        mLockedMetadata->lock();
    }
}

void KXExploreMediaItem::unlock() const
{
    if (mLockedMetadata) {
        // The record is unlocked before its reference goes, since that may be the last one. Both
        // steps come before `mMutex` is released, because the mutex guards `mLockedMetadata`.
        mLockedMetadata->unlock();
        mLockedMetadata.reset();
    }
    mMutex.unlock();
}

// Despite the name, this returns the item's own record with one reference added, not a duplicate.
// The caller has to release that reference, and sees later edits to the record.
KXExploreMetadataProperties* KXExploreMediaItem::metadataCopy() const
{
    std::lock_guard item(mMutex);
    return KXRetain(mMetadata.get()).detach();
}

int KXExploreMediaItem::setMetadata(KXExploreMetadataProperties* metadata)
{
    // Setting the record that is already attached raises no hint and leaves the changed mark
    // alone.
    if (metadata == mMetadata.get())
        return kKXNoError;
    {
        std::lock_guard item(mMutex);
        attachMetadata(metadata);
    }
    markChanged();
    return kKXNoError;
}

// Neither locks nor marks the item changed: both are left to the caller. The item takes a
// reference of its own, so the caller keeps the one it came with.
void KXExploreMediaItem::attachMetadata(KXExploreMetadataProperties* metadata)
{
    // Only a replacement raises the hint; the first record an item gets does not.
    if (mMetadata)
        raiseHint(kExploreHintMetadataChanged);
    mMetadata = KXRetain(metadata);
}

void KXExploreMediaItem::attachEmptyMetadata()
{
    // `adopt` takes over the reference that `new` made. No hint is raised and nothing is marked
    // changed, because this serves loading, where the fields come from storage.
    mMetadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(new KXExploreMetadataProperties);
}

// Plain attributes.

int KXExploreMediaItem::setSuported(bool supported)
{
    change(mSupported, supported);
    return kKXNoError;
}

int KXExploreMediaItem::setCorrupt(int state)
{
    // An equal state returns before `assign`, so the attribute and the changed mark stay as they
    // are.
    if (mCorrupt.value == state)
        return kKXNoError;
    mCorrupt.assign(state);
    markChanged();
    return kKXNoError;
}

int KXExploreMediaItem::setLastDateProcessed(const QDateTime& date)
{
    if (mLastDateProcessed.value == date)
        return kKXNoError;
    mLastDateProcessed.value = date;
    // A null date counts as "not set", so `show` leaves it out and `takeMediaAttributes` doesn't
    // copy it.
    mLastDateProcessed.isSet = !date.isNull();
    markChanged();
    return kKXNoError;
}

// Sidecars.

int KXExploreMediaItem::metadataFiles(QList<KXExploreMetadataFile>& files) const
{
    mMetadataFiles.metadataFiles(files);
    return kKXNoError;
}

int KXExploreMediaItem::updateMetadataFile(const KXExploreMetadataFile* file)
{
    bool updated = false;
    if (mMetadataFiles.updateMetadataFile(file, updated))
        markChanged(kExploreHintMetadataFilesChanged);
    return kKXNoError;
}

void KXExploreMediaItem::removeMetadataFile(int type)
{
    mMetadataFiles.removeMetadataFile(type);
    markChanged();
}

void KXExploreMediaItem::clearMetadataFiles()
{
    // Clearing an empty container must not make the item look changed.
    if (mMetadataFiles.isEmpty())
        return;
    mMetadataFiles.clear();
    markChanged(kExploreHintMetadataFilesChanged);
}

// Classifier results.

void KXExploreMediaItem::addClassification(Data* group)
{
    KXExploreMLClassification::addClassification(group);
    // The changed state itself is not set here: `isChanged` learns of new results through
    // `classificationChanged`.
    raiseHint(kExploreHintMetadataChanged);
}

bool KXExploreMediaItem::setLabelVisibleByID(const QString& type, int labelId, bool visible)
{
    const bool changed = KXExploreMLClassification::setLabelVisibleByID(type, labelId, visible);
    if (changed)
        raiseHint(kExploreHintMetadataChanged);
    return changed;
}

bool KXExploreMediaItem::setLabelVisibleByValue(const QString& type, const QString& value, bool visible)
{
    const bool changed = KXExploreMLClassification::setLabelVisibleByValue(type, value, visible);
    if (changed)
        raiseHint(kExploreHintMetadataChanged);
    return changed;
}

// Changes.

void KXExploreMediaItem::setChanged(bool changed)
{
    // Passing true marks the item alone. Passing false must also clear the record and the
    // classifier results, or `isChanged` would go on returning true because of them.
    KXExploreBaseItem::setChanged(changed);
    if (changed)
        return;
    if (mMetadata)
        mMetadata->setChanged(false);
    clearClassificationChanged();
}

bool KXExploreMediaItem::isChanged() const
{
    return KXExploreBaseItem::isChanged() || (mMetadata && mMetadata->isChanged()) || classificationChanged();
}

void KXExploreMediaItem::getChangeHints(std::vector<KXExploreServiceChangeHint>& hints)
{
    // The hints are raised before the base call, since that call is what fills `hints`; raised
    // after it, they would miss this round.
    if (mMetadata && mMetadata->isChanged()) {
        raiseHint(kExploreHintMetadataChanged);
        if (mMetadata->orientationChanged())
            raiseHint(kExploreHintOrientationChanged);
    }
    KXExploreBaseItem::getChangeHints(hints);
}

void KXExploreMediaItem::getModificationDate(QDateTime& date) const
{
    KXExploreBaseItem::getModificationDate(date);
    // The later date wins: an item modified at 10:00 whose record changed at 10:05 reports 10:05.
    if (mMetadata && mMetadata->changedDate() > date)
        date = mMetadata->changedDate();
}

// Searching and sorting.

bool KXExploreMediaItem::searchText(const QString& term, KXExploreSearchOperator op, bool& stop) const
{
    // "Does not contain" holds only when no source contains the text; every other operator when any source matches.
    const bool allMustPass = op == kSearchOpDoesNotContain;
    bool result = KXExploreBaseItem::searchText(term, op, stop);
    // One source can settle the answer. For "does not contain" `allMustPass` is true, so the first
    // false ends the search with false; for the other operators it is false, so the first true
    // ends it with true.
    if (allMustPass != result)
        return result;
    if (mMetadata) {
        result = mMetadata->searchText(term, op);
        if (allMustPass != result)
            return result;
    }
    QList<KXExploreUtils::t_AIKeywordEntry> keywords;
    // The keyword list is built last, and only when neither the base fields nor the record has
    // settled the answer.
    KXExploreUtils::createKeywordList(this, this, true, true, keywords);
    for (const auto& keyword : keywords) {
        result = KXExploreCompareText(term, keyword.keyword, op);
        if (allMustPass != result)
            return result;
    }
    // Getting here means that no source differed from `allMustPass`, so this is true for "does not
    // contain" and false for the others.
    return result;
}

QVariant KXExploreMediaItem::data(int column, int flags) const
{
    switch (column) {
    case kExploreColumnCaptureDate:
        if (mMetadata)
            return mMetadata->captureDate();
        // The creation date stands in only when there is no record and the caller asked for a
        // default; a present record answers with its own capture date.
        if (flags & kExploreDataUseDefault)
            return KXExploreBaseItem::data(kExploreColumnCreationDate, flags);
        return {};
    case kExploreColumnRating: return mMetadata ? QVariant(mMetadata->rating()) : QVariant();
    case kExploreColumnLabel: return mMetadata ? QVariant(mMetadata->label()) : QVariant();
    case kExploreColumnUserFlag: return mMetadata ? QVariant(int(mMetadata->userFlag())) : QVariant();
    default: return KXExploreBaseItem::data(column, flags);
    }
}

// Copies.

void KXExploreMediaItem::takeMetadataAndFiles(const KXExploreMediaItem& source)
{
    // The target is locked by the copy that made it, so its record is attached as `setMetadata` would, without the
    // item's lock.
    if (source.mMetadata) {
        // `copy` owns the duplicate and `attachMetadata` adds the item's reference; when `copy`
        // goes out of scope the item's is the one left. A source without a record leaves the
        // target's record in place.
        auto copy = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(source.mMetadata->createCopy());
        attachMetadata(copy.get());
        markChanged();
    }
    mMetadataFiles = source.mMetadataFiles;
}

void KXExploreMediaItem::takeMediaAttributes(const KXExploreMediaItem& source, bool withSupported)
{
    takeMetadataAndFiles(source);
    // Attributes that were never set in the source are skipped, so the target keeps its own values
    // for them.
    if (source.mCorrupt.isSet)
        setCorrupt(source.mCorrupt.value);
    if (withSupported)
        setSuported(source.mSupported);
    if (source.mLastDateProcessed.isSet)
        setLastDateProcessed(source.mLastDateProcessed.value);
    takeAlbums(source);
}

// The record.

int KXExploreMediaItem::readBytes(KXExplorePersistableStream& stream, bool flag)
{
    KX_TRY(KXExploreBaseItem::readBytes(stream, flag));
    // The searchable text draws on the record's fields, which arrive tag by tag, so it is computed
    // after the whole read.
    if (mMetadata)
        mMetadata->computeSearchableText();
    return kKXNoError;
}

int KXExploreMediaItem::readBytesSelf(KXExplorePersistableStream& stream, int tag, bool /*flag*/)
{
    if (tag == kClassificationAttrID)
        return KXExploreMLClassification::readBytes(tag, stream);
    if (tag == mOlderFilesTag)
        return mMetadataFiles.readBytesV1(stream);
    if (tag == mMetadataFiles.persistableID())
        return mMetadataFiles.readBytesV2(stream);
    // A tag that isn't for the classifier or the sidecars is offered to the metadata record, which
    // is made at the first such tag. An item without such tags keeps a null record.
    if (!mMetadata)
        attachEmptyMetadata();
    bool handled = false;
    KX_TRY(mMetadata->readBytesSelf(stream, tag, handled));
    // The separate result tells the caller that the tag was unknown, as opposed to a read that
    // failed.
    return handled ? kKXNoError : kKXErrTagNotHandled;
}

int KXExploreMediaItem::writeBytes(KXExplorePersistableStream& stream) const
{
    KX_TRY(KXExploreBaseItem::writeBytes(stream));
    mMetadataFiles.writeBytes(stream);
    return kKXNoError;
}

QString KXExploreMediaItem::show(ShowType type) const
{
    if (type != kShowJson)
        return QStringLiteral("Not Implemented\n");
    QJsonObject json = getJson();
    mMetadataFiles.showJson(json);
    // The subclass adds its members before the keys below, so a member under one of those names
    // would be overwritten.
    showJsonSelf(json);
    json["AlbumMembership"] = getJsonFromKeys(mAlbumKeys.value);
    json["AlbumGuidMembership"] = QJsonArray::fromStringList(mAlbumGuids.value.values());
    if (mLastDateProcessed.isSet)
        json["LastDateProcessed"] = mLastDateProcessed.value.toString(Qt::TextDate);
    if (mMetadata)
        json["Metadata"] = mMetadata->toJson(true);
    return showJsonAs(type, json);
}
