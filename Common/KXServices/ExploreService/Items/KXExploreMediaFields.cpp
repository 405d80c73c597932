/*
 * Carries out the operations that photos and videos share, working on the item passed in rather
 * than on state of its own. Setters store a value and then mark the item changed or raise a hint,
 * and `isChanged` combines the flags of the base item, the metadata record and the classifier
 * results. Calls back into the item name the base class explicitly, because the item's own
 * versions hand on to these functions and would otherwise recurse. Record fields arrive one tag at
 * a time through `readBytesSelf`.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreMediaFields.h"

#include "Common/KXServices/ExploreService/Items/KXExploreItemUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVideo.h"

#include <QJsonArray>
#include <QJsonDocument>

// A null item fails both casts and gives null.
KXExploreMetadataProperties* KXExploreMediaMetadata(const KXExploreBaseItem* item)
{
    if (const auto* photo = dynamic_cast<const KXExplorePhoto*>(item))
        return photo->metadata();
    if (const auto* video = dynamic_cast<const KXExploreVideo*>(item))
        return video->metadata();
    return nullptr;
}

template <typename Item>
void KXExploreMediaFieldsOf<Item>::lock(const Item& item)
{
    item.mMutex.lock();
    const auto& media = item.mMedia;
    if (KXExploreMetadataProperties* record = media.metadata.decoded()) {
        // The extra reference keeps this record alive until `unlock`, even if the item drops it
        // meanwhile. `lockedMetadata` is written only while the item's mutex is held.
        media.lockedMetadata = KXRetain(record);
        media.lockedMetadata->lock();
    }
}

template <typename Item>
void KXExploreMediaFieldsOf<Item>::unlock(const Item& item)
{
    const auto& media = item.mMedia;
    // Undone in reverse order. The pointer must be reset before the item's mutex is released, as
    // the next thread to lock the item writes to it.
    if (media.lockedMetadata) {
        media.lockedMetadata->unlock();
        media.lockedMetadata.reset();
    }
    item.mMutex.unlock();
}

// Despite the name, this returns the item's own record with one more reference, which the caller
// must release. The reference is taken under the lock, so that a concurrent `setMetadata` can't
// free the record in between.
template <typename Item>
KXExploreMetadataProperties* KXExploreMediaFieldsOf<Item>::metadataCopy(const Item& item)
{
    std::lock_guard locked(item.mMutex);
    return KXRetain(item.mMedia.metadata.get()).detach();
}

template <typename Item>
KXExploreMetadataProperties* KXExploreMediaFieldsOf<Item>::metadataPeek(const Item& item)
{
    std::lock_guard locked(item.mMutex);
    // `peek()` returns an owning pointer, so its reference is passed on without another retain.
    return item.mMedia.metadata.peek().detach();
}

template <typename Item>
int KXExploreMediaFieldsOf<Item>::setMetadata(Item& item, KXExploreMetadataProperties* metadata)
{
    // Null needs the second test: `decoded()` can be null while the item still holds a record, and
    // then setting null must go on and remove it. Setting the same record again, or null where
    // there is none, changes nothing.
    if (metadata == item.mMedia.metadata.decoded() && (metadata || !item.mMedia.metadata))
        return kKXNoError;
    {
        std::lock_guard locked(item.mMutex);
        attachMetadata(item, metadata);
    }
    // Called after the block, when this function no longer holds the mutex.
    item.markChanged();
    return kKXNoError;
}

// The caller holds the item's lock. The hint is for replacing or removing a record, so the test
// must come before the assignment; a first record raises none here.
template <typename Item>
void KXExploreMediaFieldsOf<Item>::attachMetadata(Item& item, KXExploreMetadataProperties* metadata)
{
    if (item.mMedia.metadata)
        item.raiseHint(kExploreHintMetadataChanged);
    item.mMedia.metadata = KXRetain(metadata);
}

// Plain attributes.

template <typename Item>
int KXExploreMediaFieldsOf<Item>::setSuported(Item& item, bool supported)
{
    item.change(item.mMedia.supported.value, supported);
    return kKXNoError;
}

template <typename Item>
int KXExploreMediaFieldsOf<Item>::setCorrupt(Item& item, int state)
{
    auto& corrupt = item.mMedia.corrupt;
    if (corrupt.value == state)
        return kKXNoError;
    corrupt.assign(state);
    item.markChanged();
    return kKXNoError;
}

template <typename Item>
int KXExploreMediaFieldsOf<Item>::setLastDateProcessed(Item& item, const QDateTime& date)
{
    auto& processed = item.mMedia.lastDateProcessed;
    if (processed.value == date)
        return kKXNoError;
    processed.value = date;
    // A null date counts as not set, so clearing the date also removes its key from the output of
    // `show`.
    processed.isSet = !date.isNull();
    item.markChanged();
    return kKXNoError;
}

// Sidecars.

template <typename Item>
int KXExploreMediaFieldsOf<Item>::metadataFiles(const Item& item, QList<KXExploreMetadataFile>& files)
{
    item.mMedia.metadataFiles.value.metadataFiles(files);
    return kKXNoError;
}

template <typename Item>
int KXExploreMediaFieldsOf<Item>::updateMetadataFile(Item& item, const KXExploreMetadataFile* file)
{
    bool updated = false;
    // The return value decides whether the item is marked; `updated` only satisfies the signature.
    if (item.mMedia.metadataFiles.value.updateMetadataFile(file, updated))
        item.markChanged(kExploreHintMetadataFilesChanged);
    return kKXNoError;
}

template <typename Item>
void KXExploreMediaFieldsOf<Item>::removeMetadataFile(Item& item, int type)
{
    item.mMedia.metadataFiles.value.removeMetadataFile(type);
    item.markChanged();
}

template <typename Item>
void KXExploreMediaFieldsOf<Item>::clearMetadataFiles(Item& item)
{
    // Clearing an empty container must not mark the item as changed.
    if (item.mMedia.metadataFiles.value.isEmpty())
        return;
    item.mMedia.metadataFiles.value.clear();
    item.markChanged(kExploreHintMetadataFilesChanged);
}

// Classifier results.

template <typename Item>
void KXExploreMediaFieldsOf<Item>::addClassification(Item& item, KXExploreMLClassification::Data* group)
{
    item.KXExploreMLClassification::addClassification(group);
    // A hint is enough here, because the classifier results carry their own change flag, which
    // `isChanged` reads.
    item.raiseHint(kExploreHintMetadataChanged);
}

template <typename Item>
bool KXExploreMediaFieldsOf<Item>::setLabelVisibleByID(Item& item, const QString& type, int labelId, bool visible)
{
    const bool changed = item.KXExploreMLClassification::setLabelVisibleByID(type, labelId, visible);
    // False also covers a label that was already in the wanted state, so repeating a call raises
    // no further hint.
    if (changed)
        item.raiseHint(kExploreHintMetadataChanged);
    return changed;
}

template <typename Item>
bool KXExploreMediaFieldsOf<Item>::setLabelVisibleByValue(Item& item, const QString& type, const QString& value,
                                                          bool visible)
{
    const bool changed = item.KXExploreMLClassification::setLabelVisibleByValue(type, value, visible);
    if (changed)
        item.raiseHint(kExploreHintMetadataChanged);
    return changed;
}

// Changes.

template <typename Item>
void KXExploreMediaFieldsOf<Item>::setChanged(Item& item, bool changed)
{
    item.KXExploreBaseItem::setChanged(changed);
    if (changed)
        return;
    if (KXExploreMetadataProperties* record = item.mMedia.metadata.decoded())
        record->setChanged(false);
    item.clearClassificationChanged();
}

template <typename Item>
bool KXExploreMediaFieldsOf<Item>::isChanged(const Item& item)
{
    const KXExploreMetadataProperties* metadata = item.mMedia.metadata.decoded();
    return item.KXExploreBaseItem::isChanged() || (metadata && metadata->isChanged()) || item.classificationChanged();
}

template <typename Item>
void KXExploreMediaFieldsOf<Item>::raiseMetadataHints(Item& item)
{
    const KXExploreMetadataProperties* metadata = item.mMedia.metadata.decoded();
    if (metadata && metadata->isChanged()) {
        item.raiseHint(kExploreHintMetadataChanged);
        // Tested inside the changed branch, so a new orientation raises both hints, and an
        // unchanged record raises neither.
        if (metadata->orientationChanged())
            item.raiseHint(kExploreHintOrientationChanged);
    }
}

template <typename Item>
void KXExploreMediaFieldsOf<Item>::getChangeHints(Item& item, std::vector<KXExploreServiceChangeHint>& hints)
{
    // Must come first: the base item gathers the hints on the next line, and later ones would miss
    // this list.
    raiseMetadataHints(item);
    item.KXExploreBaseItem::getChangeHints(hints);
}

template <typename Item>
void KXExploreMediaFieldsOf<Item>::getModificationDate(const Item& item, QDateTime& date)
{
    item.KXExploreBaseItem::getModificationDate(date);
    const KXExploreMetadataProperties* metadata = item.mMedia.metadata.get();
    // The later time wins: an item modified at 10:00 whose record changed at 12:00 reports 12:00.
    if (metadata && metadata->changedDate() > date)
        date = metadata->changedDate();
}

// Searching and sorting.

template <typename Item>
bool KXExploreMediaFieldsOf<Item>::searchText(const Item& item, const QString& term, KXExploreSearchOperator op,
                                              bool& stop)
{
    // "Does not contain" holds only when no source contains the text; every other operator when any source matches.
    const bool allMustPass = op == kSearchOpDoesNotContain;
    bool result = item.KXExploreBaseItem::searchText(term, op, stop);
    // A result that differs from `allMustPass` settles the search. For "contains" that is the
    // first true; for "does not contain" it is the first false, meaning that a source has the
    // text. Otherwise the search goes on to the metadata record and then to the keywords.
    if (allMustPass != result)
        return result;
    if (const KXExploreMetadataProperties* metadata = item.mMedia.metadata.get()) {
        result = metadata->searchText(term, op);
        if (allMustPass != result)
            return result;
    }
    QList<KXExploreUtils::t_AIKeywordEntry> keywords;
    KXExploreUtils::createKeywordList(&item, &item, true, true, keywords);
    for (const auto& keyword : keywords) {
        result = KXExploreCompareText(term, keyword.keyword, op);
        if (allMustPass != result)
            return result;
    }
    // Reached only when no source settled the search, so this is false for "contains" and true for
    // "does not contain".
    return result;
}

template <typename Item>
QVariant KXExploreMediaFieldsOf<Item>::data(const Item& item, int column, int flags)
{
    const KXExploreMetadataProperties* metadata = item.mMedia.metadata.get();
    switch (column) {
    case kExploreColumnCaptureDate:
        // With a record, its capture date is returned as it stands. The creation date replaces it
        // only when there is no record and the caller's flags ask for a default.
        if (metadata)
            return metadata->captureDate();
        if (flags & kExploreDataUseDefault)
            return item.KXExploreBaseItem::data(kExploreColumnCreationDate, flags);
        return {};
    // An invalid variant means that there is no record, which keeps that case apart from a rating
    // of 0.
    case kExploreColumnRating: return metadata ? QVariant(metadata->rating()) : QVariant();
    case kExploreColumnLabel: return metadata ? QVariant(metadata->label()) : QVariant();
    case kExploreColumnUserFlag: return metadata ? QVariant(int(metadata->userFlag())) : QVariant();
    default: return item.KXExploreBaseItem::data(column, flags);
    }
}

// Copies.

template <typename Item>
void KXExploreMediaFieldsOf<Item>::takeMetadataAndFiles(Item& item, const Item& source)
{
    // The target is locked by the copy that made it; it takes a deep copy of the source's record, which raises no
    // hint of its own.
    if (source.mMedia.metadata) {
        // `createCopy` hands over a reference, which `copy` adopts. The item then retains its own,
        // and the one in `copy` is dropped at the end of the block, leaving one.
        auto copy = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(source.mMedia.metadata->createCopy());
        item.mMedia.metadata = KXRetain(copy.get());
    }
    item.mMedia.metadataFiles.value = source.mMedia.metadataFiles.value;
}

// The record.

template <typename Item>
int KXExploreMediaFieldsOf<Item>::readBytesSelf(Item& item, KXExplorePersistableStream& stream, int tag)
{
    auto& media = item.mMedia;
    if (tag == KXExploreMLClassification::kClassificationAttrID)
        return item.KXExploreMLClassification::readBytes(tag, stream);
    // Sidecars come in two layouts under two tags: this older one, and the one whose tag was given
    // to the container when `mMedia` was constructed.
    if (tag == Item::kMetadataFilesAttrID)
        return media.metadataFiles.value.readBytesV1(stream);
    if (tag == media.metadataFiles.value.persistableID())
        return media.metadataFiles.value.readBytesV2(stream);
    bool handled = false;
    KX_TRY(media.metadata.readField(stream, tag, handled));
    // A tag that nothing here recognises gets its own status, so the caller can tell it from a
    // failed read.
    return handled ? kKXNoError : kKXErrTagNotHandled;
}

// The classifier results and the metadata record aren't written here, though `readBytesSelf` reads
// both, so a whole record takes more than this call.
template <typename Item>
int KXExploreMediaFieldsOf<Item>::writeBytes(const Item& item, KXExplorePersistableStream& stream)
{
    KX_TRY(item.KXExploreBaseItem::writeBytes(stream));
    item.mMedia.metadataFiles.value.writeBytes(stream);
    return kKXNoError;
}

template <typename Item>
QString KXExploreMediaFieldsOf<Item>::show(const Item& item, KXExploreBaseItem::ShowType type, const QJsonObject& own)
{
    if (type != KXExploreBaseItem::kShowJson)
        return QStringLiteral("Not Implemented\n");
    const auto& media = item.mMedia;
    QJsonObject json = item.getJson();
    // Inserting replaces a key that already exists, so the item's own keys win over those from
    // `getJson`, while the steps below can replace them in turn.
    for (auto field = own.begin(); field != own.end(); ++field)
        json.insert(field.key(), field.value());
    media.metadataFiles.value.showJson(json);
    item.showJsonSelf(json);
    json[item.mAlbums.keys.name()] = Item::getJsonFromKeys(item.mAlbums.keys.value);
    json[item.mAlbums.guids.name()] = QJsonArray::fromStringList(item.mAlbums.guidList());
    if (media.lastDateProcessed.isSet)
        json[media.lastDateProcessed.name()] = media.lastDateProcessed.value.toString(Qt::TextDate);
    if (media.metadata)
        json["Metadata"] = media.metadata->toJson(true);
    return Item::showJsonAs(type, json);
}

// The member definitions are in this source file, so other files can link only against the types
// instantiated here; a further item type needs its own line.
template struct KXExploreMediaFieldsOf<KXExplorePhoto>;
template struct KXExploreMediaFieldsOf<KXExploreVideo>;
