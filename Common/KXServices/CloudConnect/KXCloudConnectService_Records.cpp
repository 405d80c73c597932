/*
 * Carries photos, versions, folders, albums and preview data between local items and the server's
 * JSON records. On the way out, storeRecords cuts the items into batches and has a record writer
 * build each entry, with toWireKey turning catalog keys into GUID keys. On the way in, a getter
 * sends GUIDs and a record reader builds new items whose keys come from guidKey. The items handed
 * out are raw pointers that carry a reference, which the caller must release. mClientGuid decides
 * on both sides whether an item belongs to this client or another, and mCatalog may be null.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"

#include "Common/KXCoreImage/Filters/Raw/Develop/KXQtCoreRawCalibration.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"

#include <optional>

using KXCloudConnectUtils::dateFromJson;
using KXCloudConnectUtils::dateToJson;

namespace {

/// A folder's children are sent one by one up to this many; a bigger folder is marked big instead.
constexpr int kMaxListedChildren = 1000;

// Builds the form of key used on the wire: a GUID as value, the cloud origin and an item type.
// toWireKey recognises the origin and passes such a key through unchanged, so converting a key
// twice does no harm.
KXExploreKey guidKey(const QString& guid, int itemType)
{
    KXExploreKey key(guid, KXExploreKey::kOriginCloudConnect);
    key.setGuid(true);
    key.setItemType(itemType);
    return key;
}

} // namespace

// Optional fields are written only when they say something: tries above 0, err when true and
// timestamp when valid. fromJson reads a missing tries as 0 and a missing err as false, so those
// two survive the round trip.
QJsonObject KXCloudConnectPreviewData::toJson() const
{
    QJsonObject json;
    json["id"] = id;
    json["type"] = type;
    if (timestamp.isValid())
        json["timestamp"] = dateToJson(timestamp);
    json["codec"] = codec;
    json["size"] = size;
    if (tries > 0)
        json["tries"] = tries;
    if (err)
        json["err"] = true;
    return json;
}

// All fields but timestamp are overwritten, with empty or 0 when absent. A missing timestamp keeps
// the old one, so the object should be fresh if that matters.
void KXCloudConnectPreviewData::fromJson(const QJsonObject& json)
{
    id = json["id"].toString();
    codec = json["codec"].toInt();
    size = json["size"].toInt();
    type = json["type"].toInt();
    tries = json["tries"].toInt();
    err = json["err"].toBool(false);
    if (json.contains("timestamp"))
        timestamp = dateFromJson(json["timestamp"].toString());
}

// Converts a local key into a GUID key through the catalog. Success doesn't promise a result: if
// the catalog has no GUID for the key, kKXNoError comes back and out is unchanged. Callers
// therefore start with a default key and test isValid() where an empty key must not be sent.
int KXCloudConnectService::toWireKey(const KXExploreKey& key, KXExploreKey& out, int itemType)
{
    if (key.origin() == KXExploreKey::kOriginCloudConnect) {
        out = key;
        return kKXNoError;
    }
    // A client of no catalog (one that only writes a stored job's record) can't look a catalog key up: it fails as
    // a lookup would, and out stays as it was.
    if (!mCatalog)
        return KX_LOGGED(kKXErrNotReady);
    QString guid;
    if (const int error = mCatalog->guidForKey(key, guid); error != kKXNoError)
        return KX_LOGGED(error);
    if (guid.isEmpty())
        return kKXNoError;
    // An itemType of 0 means that the caller doesn't know the type, which costs a second catalog
    // lookup. Any other value is used as given.
    int type = itemType;
    if (type == 0) {
        ExploreItemType found = kExploreItemTypeUnknown;
        if (const int error = mCatalog->typeFromKey(key, found); error != kKXNoError)
            return KX_LOGGED(error);
        type = found;
    }
    out = guidKey(guid, type);
    return kKXNoError;
}

// Writes just the value and the type, the two parts wireKeyFromJson reads. The origin and the GUID
// flag aren't sent, because guidKey sets them again on reading.
QJsonObject KXCloudConnectService::wireKeyToJson(const KXExploreKey& key)
{
    return {{"key", QString::fromStdString(key.value())}, {"itemType", int(key.itemType())}};
}

// An object without these keys still gives a key, made of an empty GUID and type 0, so callers
// that can't use one test isValid().
KXExploreKey KXCloudConnectService::wireKeyFromJson(const QJsonObject& object)
{
    return guidKey(object["key"].toString(), object["itemType"].toInt(0));
}

// Invalid keys and keys without a GUID are skipped silently, while a failed lookup ends the call.
// The array can thus be shorter than keys, and entries added before a failure remain in out.
int KXCloudConnectService::wireKeysToJson(const std::vector<KXExploreKey>& keys, QJsonArray& out)
{
    for (const KXExploreKey& key : keys) {
        if (!key.isValid())
            continue;
        KXExploreKey wire;
        if (const int error = toWireKey(key, wire, 0); error != kKXNoError)
            return KX_LOGGED(error);
        if (wire.isValid())
            out.append(wireKeyToJson(wire));
    }
    return kKXNoError;
}

// Sends the bare key values without any conversion, so the keys passed in must already hold GUIDs
// as their value; a local catalog key would go out as it is.
QJsonArray KXCloudConnectService::guidListToJson(const std::vector<KXExploreKey>& keys)
{
    QJsonArray array;
    for (const KXExploreKey& key : keys)
        array.append(QString::fromStdString(key.value()));
    return array;
}

// Sets the record's list of changes as a whole, replacing one written earlier; with no hints it
// returns before touching the record. storeRecords calls this for extra hints and the record
// writers call it for the item's own, so the later call with a non-empty list decides what is
// sent.
void KXCloudConnectService::changeHintsToJson(const std::vector<KXExploreServiceChangeHint>& hints, QJsonObject& record)
{
    if (hints.empty())
        return;
    QJsonArray array;
    for (const KXExploreServiceChangeHint& hint : hints) {
        if (hint.hint == 0)
            continue;
        QJsonObject entry {{"change_hint", hint.hint}};
        // A hint that already carries a GUID needs no catalog lookup; its key only supplies the
        // type. Otherwise the key is converted, and a hint with neither goes out with its number
        // alone.
        if (!hint.guid.isEmpty()) {
            entry["change_id"] = guidKey(hint.guid, hint.key.itemType()).toJsonObject();
            entry["change_guid"] = hint.guid;
        } else if (hint.key.isValid()) {
            KXExploreKey wire;
            toWireKey(hint.key, wire, 0);
            entry["change_id"] = wire.toJsonObject();
        }
        array.append(entry);
    }
    record["changes"] = array;
}

// Appends to hints. change_id is read even when absent, which gives a key with an empty GUID.
// Unlike the writer, this doesn't skip a hint of 0.
void KXCloudConnectService::changeHintsFromJson(const QJsonArray& array, std::vector<KXExploreServiceChangeHint>& hints)
{
    for (const QJsonValue& value : array) {
        const QJsonObject entry = value.toObject();
        KXExploreServiceChangeHint hint;
        hint.hint = entry["change_hint"].toInt();
        hint.key = wireKeyFromJson(entry["change_id"].toObject());
        if (entry.contains("change_guid"))
            hint.guid = entry["change_guid"].toString();
        hints.push_back(hint);
    }
}

QJsonArray KXCloudConnectService::orderMapToJson(const QMap<KXExploreKey, int>& map)
{
    QJsonArray array;
    for (auto it = map.begin(); it != map.end(); ++it) {
        // One entry a map entry: a key that can't be converted goes as the empty key.
        KXExploreKey wire;
        toWireKey(it.key(), wire, 0);
        array.append(QJsonObject {{"explore_key", wireKeyToJson(wire)}, {"order", it.value()}});
    }
    return array;
}

// Entries are merged into map, and if two entries have equal keys the later order replaces the
// earlier one. A missing order reads as 0.
void KXCloudConnectService::orderMapFromJson(const QJsonArray& array, QMap<KXExploreKey, int>& map)
{
    for (const QJsonValue& value : array) {
        const QJsonObject entry = value.toObject();
        map[wireKeyFromJson(entry["explore_key"].toObject())] = entry["order"].toInt(0);
    }
}

// The object's keys are file kinds written as text, so {"2": {...}} fills map[2]. A kind already
// in map is overwritten and other kinds stay.
void KXCloudConnectService::previewDataMapFromJson(const QJsonObject& files,
                                                   std::map<int, KXCloudConnectPreviewData>& map)
{
    for (auto it = files.begin(); it != files.end(); ++it) {
        // A key that is no number reads as file kind 0.
        const int kind = it.key().toInt();
        KXCloudConnectPreviewData data;
        data.fromJson(it.value().toObject());
        map[kind] = data;
    }
}

// Fills record from a photo or a version. On an error the record is left half filled and must not
// be sent; storeRecords drops it by returning. Fields without a value are mostly left out, and
// photoRecordFromJson tests for those keys before it sets them.
int KXCloudConnectService::photoRecordToJson(KXExplorePhoto* item, bool lock, QJsonObject& record)
{
    KX_REQUIRE(item, kKXErrBadParam);
    // The optional lets one function scope serve both cases: with lock set the item stays locked
    // until return, and without it no lock is taken here.
    std::optional<KXExploreItemLocker> locker;
    if (lock)
        locker.emplace(item);
    record["guid"] = item->guid();
    if (!item->parentEmpty()) {
        KXExploreKey parent;
        if (const int error = toWireKey(item->parent(), parent, 0); error != kKXNoError)
            return KX_LOGGED(error);
        // A parent without a GUID is left out of the record, since the reader would otherwise set
        // an empty key as parent.
        if (parent.isValid())
            record["parent_key"] = parent.toJsonObject();
    }
    std::vector<KXExploreServiceChangeHint> hints;
    item->getChangeHints(hints);
    changeHintsToJson(hints, record);
    // An item that came from another client keeps that client's GUID when it is sent again. The
    // readers compare this value with their own mClientGuid to tell foreign items from their own.
    record["client_guid"] = item->isCloudConnectObject() ? item->getCloudConnectClientGuid() : mClientGuid;
    record["new"] = item->getCloudConnectNew();
    record["object_type"] = int(item->type());
    record["photo_type"] = int(item->getPhotoType());
    record["tier"] = int(item->getTier());
    record["render_attempts"] = item->renderAttempts();
    record["path"] = item->path().toString();
    record["name"] = item->name();
    record["explore_key"] = item->id().toJsonObject();
    record["ref_count"] = item->cloudConnectRefCount();
    record["blurhash"] = item->blurhash();
    // Faces and classes are what the machine-learning features found; a client that may not share them keeps them.
    if (item->faceCount() > 0 && !mBlockAI)
        record["faces"] = item->facesToJson();
    if (const KXExploreMLClassification& classes = *item; classes.classificationCount() > 0 && !mBlockAI)
        record["ai_classes"] = classes.toJson();
    if (QDateTime scanned; item->getFaceScanTimestamp(scanned))
        record["faces_scan_timestamp"] = dateToJson(scanned);
    if (item->lastEditDate().isValid())
        record["edit_edit"] = dateToJson(item->lastEditDate());
    if (item->postCropSizeSet())
        record["post_crop_size"]
            = QJsonObject {{"width", item->postCropSize().width}, {"height", item->postCropSize().height}};
    if (item->ndeSettings() != 0)
        record["nde_settings"] = item->ndeSettings();
    // KXAdopt takes over the reference that comes with the copy, so the copy is released when this
    // statement ends.
    if (const auto calibration = KXAdopt(item->getCalibrationCopy()))
        record["calibration"] = calibration->toJson();
    QDateTime modified;
    item->getModificationDate(modified);
    // A record goes out with a date even when the item has none, in which case it is the current
    // time. photoRecordFromJson doesn't read this key back; it takes file_mod_date.
    record["modified_date"] = dateToJson(modified.isNull() ? QDateTime::currentDateTimeUtc() : modified);
    if (!item->fileModificationDate().isNull())
        record["file_mod_date"] = dateToJson(item->fileModificationDate());
    if (item->size() > 0)
        record["size"] = item->size();
    if (const QStringList albums = item->albumGuidMembership(); !albums.isEmpty())
        record["albums"] = QJsonArray::fromStringList(albums);
    // For a photo these are the keys that the reader passes to addVersion. Keys without a GUID are
    // dropped by wireKeysToJson.
    if (item->numChildren() >= 1) {
        std::vector<KXExploreKey> children;
        if (const int error = item->getChildren(children); error != kKXNoError)
            return KX_LOGGED(error);
        QJsonArray array;
        if (const int error = wireKeysToJson(children, array); error != kKXNoError)
            return KX_LOGGED(error);
        record["children"] = array;
    }
    if (KXExploreMetadataProperties* metadata = item->metadata())
        record["metadata"] = metadata->toJson(false);
    record["version"] = item->version();
    record["search_text"] = item->getSearchText();
    // The cast is valid only because the type was tested first; a plain photo has no original.
    if (item->type() == kExploreItemTypeVersion)
        record["original_guid"] = static_cast<KXExploreVersion*>(item)->original();
    std::vector<KXExplorePublishData> published;
    if (item->getPublishData(published))
        record["publish_data"] = publishDataListToJson(published);
    return kKXNoError;
}

// Builds a new photo or version from one record. result.item is null if object_type is missing or
// of another kind. After that it holds a reference even when a later key fails, so the caller has
// to release it on error too, as photoRecordsFromJson does.
int KXCloudConnectService::photoRecordFromJson(const QJsonObject& record, _KXCloudConnectPhotoDownloadRec& result)
{
    result = {};
    KX_REQUIRE(record.contains("object_type"), kKXErrMissingKey);
    const int objectType = record["object_type"].toInt();
    KXSharedPtrCpp<KXExplorePhoto> photo;
    if (objectType == kExploreItemTypePhoto)
        photo = KXMakeShared<KXExplorePhoto>();
    else if (objectType == kExploreItemTypeVersion)
        photo = KXMakeShared<KXExploreVersion>();
    else
        return KX_LOGGED(1076);
    // The result holds the new item from here on, also when a later key fails to read.
    photo->AddRef();
    // The reference just added belongs to result.item. The smart pointer gives up its own on
    // return, and without the extra one the item would be gone by then.
    result.item = photo.get();

    photo->setVersion(record["version"].toInt(0));
    const QString clientGuid = record["client_guid"].toString();
    photo->setCloudConnectClientGuid(clientGuid);
    photo->setCloudConnectRefCount(record["ref_count"].toInt(0));
    photo->setCloudConnect(kKXCloudConnectStateSynced);
    // Only a record written under another client's GUID is marked as a cloud object, which makes
    // photoRecordToJson keep that GUID when it is stored again.
    if (clientGuid != mClientGuid)
        photo->setCloudConnectObject(true);
    const QString guid = record["guid"].toString();
    photo->setGuid(guid);
    // The item is identified by its GUID key and not by a local one. getPhotos relies on this when
    // it compares the item's ID with the keys it asked for.
    photo->setID(guidKey(guid, objectType));
    if (record.contains("parent_key"))
        photo->setParent(wireKeyFromJson(record["parent_key"].toObject()));
    if (record.contains("photo_type"))
        photo->setPhotoType(static_cast<KXExplorePhoto::PhotoType>(record["photo_type"].toInt()));
    if (record.contains("tier"))
        photo->setRawTier(static_cast<KXExplorePhoto::RawTier>(record["tier"].toInt()));
    if (record.contains("render_attempts"))
        photo->setRenderAttempts(record["render_attempts"].toInt());
    // The path is another machine's: it names the photo for display and is never opened here.
    if (record.contains("path")) {
        KXQtPath path;
        path.setPath(record["path"].toString(), false);
        photo->setPath(path);
    }
    if (record.contains("name"))
        photo->setName(record["name"].toString());
    if (record.contains("blurhash"))
        photo->setBlurhash(record["blurhash"].toString());
    // Faces that can't be read fail the whole record, whereas unreadable classes below are only
    // logged and the photo is kept.
    if (record.contains("faces")) {
        if (const int error = photo->facesFromJson(record["faces"].toArray()); error != kKXNoError)
            return KX_LOGGED(error);
    }
    if (record.contains("ai_classes")) {
        KXExploreMLClassification& classes = *photo;
        if (const int error = classes.fromJson(record["ai_classes"].toObject()); error != kKXNoError)
            KX_LOGGED(error);
    }
    if (record.contains("faces_scan_timestamp"))
        photo->setFaceScanTimestamp(dateFromJson(record["faces_scan_timestamp"].toString()));
    if (record.contains("edit_edit"))
        photo->setLastEditDate(dateFromJson(record["edit_edit"].toString()));
    if (record.contains("post_crop_size")) {
        const QJsonObject size = record["post_crop_size"].toObject();
        photo->setPostCropSize({size["width"].toInt(0), size["height"].toInt(0)});
    }
    if (record.contains("nde_settings"))
        photo->setNdeSettings(record["nde_settings"].toInt());
    if (record.contains("calibration")) {
        const auto calibration = KXMakeShared<KXQtCoreRawCalibration>();
        // A calibration that fails to read or isn't valid is dropped quietly, and the photo simply
        // has none set.
        if (calibration->fromJson(record["calibration"].toObject()) == kKXNoError && calibration->isValid())
            photo->setCalibration(calibration.get());
    }
    // The date of the record's last edit decides between it and a local edit: the newer wins.
    if (record.contains("file_mod_date")) {
        if (const QDateTime date = dateFromJson(record["file_mod_date"].toString()); !date.isNull())
            photo->setFileModificationDate(date);
    }
    // Taken as a 64-bit value because a file can be larger than an int can hold: toInt() would
    // turn 3000000000 into 0.
    if (record.contains("size"))
        photo->setSize(record["size"].toVariant().toLongLong());
    {
        // Held just for this block, while albums and versions are added. Both loops do nothing if
        // their key is absent.
        const KXExploreItemLocker locker(photo.get());
        for (const QJsonValue& album : record["albums"].toArray())
            photo->addAlbumMembership(guidKey(album.toString(), kExploreItemTypeAlbum), album.toString());
        for (const QJsonValue& child : record["children"].toArray())
            photo->addVersion(wireKeyFromJson(child.toObject()));
    }
    if (record.contains("metadata")) {
        const auto metadata = KXMakeShared<KXExploreMetadataProperties>();
        metadata->fromJson(record["metadata"].toObject());
        photo->setMetadata(metadata.get());
    }
    if (objectType == kExploreItemTypeVersion && record.contains("original_guid"))
        static_cast<KXExploreVersion*>(photo.get())->setOriginal(record["original_guid"].toString());
    // Comes after the setters, so that any hint they may have left is gone and the downloaded item
    // starts without pending changes.
    photo->clearChangeHints();
    // Settings come with the record only if they are there, for which getPhotos has get_settings
    // to ask. A failure here is returned although the item itself is complete.
    if (record.contains("setting")) {
        if (const int error = settingsRecordFromJson(record["setting"].toObject(), result.settings);
            error != kKXNoError)
            return KX_LOGGED(error);
    }
    if (record.contains("files"))
        previewDataMapFromJson(record["files"].toObject(), result.previewData);
    return kKXNoError;
}

// Stops at the first bad record and releases that record's item. Items read before it stay in
// results with their references, so the caller must release them if it gives up, as getPhotos
// does.
int KXCloudConnectService::photoRecordsFromJson(const QJsonArray& records,
                                                std::vector<_KXCloudConnectPhotoDownloadRec>& results)
{
    for (const QJsonValue& value : records) {
        _KXCloudConnectPhotoDownloadRec result;
        if (const int error = photoRecordFromJson(value.toObject(), result); error != kKXNoError) {
            if (result.item)
                result.item->Release();
            return KX_LOGGED(error);
        }
        results.push_back(result);
    }
    return kKXNoError;
}

// Writes a folder together with its children or, for a big one, just a marker. Most failures
// return at once. A failed read of the child order is logged, the rest of the record is still
// written, and the error is returned at the end.
int KXCloudConnectService::folderRecordToJson(KXExploreFolder* folder, bool lock, QJsonObject& record)
{
    KX_REQUIRE(folder, kKXErrBadParam);
    std::optional<KXExploreItemLocker> locker;
    if (lock)
        locker.emplace(folder);
    record["guid"] = folder->guid();
    if (!folder->parentEmpty()) {
        KXExploreKey parent;
        if (const int error = toWireKey(folder->parent(), parent, 0); error != kKXNoError)
            return KX_LOGGED(error);
        // Written even if the parent has no GUID, in which case it is the empty key;
        // photoRecordToJson leaves the key out in that case.
        record["parent_key"] = parent.toJsonObject();
    }
    std::vector<KXExploreServiceChangeHint> hints;
    folder->getChangeHints(hints);
    changeHintsToJson(hints, record);
    record["client_guid"] = folder->isCloudConnectObject() ? folder->getCloudConnectClientGuid() : mClientGuid;
    record["object_type"] = int(kExploreItemTypeFolder);
    record["path"] = folder->path().toString();
    record["root"] = folder->isRoot();
    record["name"] = folder->name();
    record["explore_key"] = folder->id().toJsonObject();
    // The three sort fields go together or not at all, depending on whether the folder has a sort
    // order.
    if (int order = -1; folder->sortOrder(order)) {
        record["sort_order"] = order;
        record["sort_order_asc"] = folder->sortOrderAscending();
        record["sort_folders_at_top"] = folder->sortFoldersAtTop();
    }
    QDateTime modified;
    folder->getModificationDate(modified);
    record["modified_date"] = dateToJson(modified.isNull() ? QDateTime::currentDateTimeUtc() : modified);
    record["cloud_connect_root"] = folder->getCloudConnectRoot();
    record["ref_count"] = folder->cloudConnectRefCount();
    if (bool published = false; folder->getPublished(published) == kKXNoError)
        record["published"] = published;
    if (const KXExploreKey preview = folder->previewPhotoKey(); preview.isValid()) {
        KXExploreKey wire;
        if (const int error = toWireKey(preview, wire, 0); error != kKXNoError)
            return KX_LOGGED(error);
        if (wire.isValid())
            record["preview_key"] = wire.toJsonObject();
    }
    int status = kKXNoError;
    if (folder->countChildren() >= 1) {
        std::vector<KXExploreKey> children;
        if (const int error = folder->getChildren(children); error != kKXNoError)
            return KX_LOGGED(error);
        // 1000 children are still listed and 1001 are not. The folder's own flag also counts, so a
        // folder already marked big stays so whatever the number. A big folder's record has
        // neither children nor order_map.
        if (int(children.size()) > kMaxListedChildren || folder->getBigFolder()) {
            record["big"] = true;
        } else {
            QJsonArray array;
            if (const int error = wireKeysToJson(children, array); error != kKXNoError)
                return KX_LOGGED(error);
            record["children"] = array;
            QMap<KXExploreKey, int> order;
            status = folder->getChildrenOrder(order);
            if (status != kKXNoError)
                KX_LOGGED(status);
            if (!order.isEmpty())
                record["order_map"] = orderMapToJson(order);
        }
    }
    // A policy of 0 isn't sent, and the reader then leaves the new folder's own default in place.
    if (folder->getCloudConnectPolicy() != 0)
        record["preview_size_enum"] = int(folder->getCloudConnectPolicy());
    record["version"] = folder->version();
    if (!folder->displayColor().isEmpty())
        record["display_color"] = folder->displayColor();
    return status;
}

// On success out holds one reference that the caller must release; on failure it is null.
// object_type only has to be present, and the item built is a folder whatever its value.
int KXCloudConnectService::folderRecordFromJson(const QJsonObject& record, KXExploreBaseItem*& out)
{
    out = nullptr;
    KX_REQUIRE(record.contains("object_type"), kKXErrMissingKey);
    auto folder = KXMakeShared<KXExploreFolder>();
    folder->setVersion(record["version"].toInt(0));
    const QString clientGuid = record["client_guid"].toString();
    folder->setCloudConnectClientGuid(clientGuid);
    if (clientGuid != mClientGuid)
        folder->setCloudConnectObject(true);
    const QString guid = record["guid"].toString();
    folder->setGuid(guid);
    folder->setID(guidKey(guid, kExploreItemTypeFolder));
    folder->setCloudConnectRefCount(record["ref_count"].toInt(0));
    if (record.contains("parent_key"))
        folder->setParent(wireKeyFromJson(record["parent_key"].toObject()));
    if (record.contains("path")) {
        KXQtPath path;
        path.setPath(record["path"].toString(), true);
        folder->setPath(path);
    }
    if (record.contains("root"))
        folder->setRoot(record["root"].toBool());
    if (record.contains("name"))
        folder->setName(record["name"].toString());
    if (record.contains("sort_order"))
        folder->setSortOrder(record["sort_order"].toInt());
    if (record.contains("sort_order_asc"))
        folder->setSortOrderAscending(record["sort_order_asc"].toBool());
    if (record.contains("sort_folders_at_top"))
        folder->setSortFoldersAtTop(record["sort_folders_at_top"].toBool());
    if (record.contains("cloud_connect_root"))
        folder->setCloudConnectRoot(record["cloud_connect_root"].toBool());
    if (record.contains("preview_key"))
        folder->setPreviewPhotoKey(wireKeyFromJson(record["preview_key"].toObject()));
    if (record.contains("big"))
        folder->setBigFolder(record["big"].toBool());
    // The child order is read only together with the children, so an order_map on its own is
    // ignored. If children come without one, an empty order is set.
    if (record.contains("children")) {
        const KXExploreItemLocker locker(folder.get());
        std::vector<KXExploreKey> children;
        for (const QJsonValue& child : record["children"].toArray()) {
            // Entries without a usable key are dropped instead of becoming children with an empty
            // key.
            if (const KXExploreKey key = wireKeyFromJson(child.toObject()); key.isValid())
                children.push_back(key);
        }
        folder->setChildren(children);
        QMap<KXExploreKey, int> order;
        orderMapFromJson(record["order_map"].toArray(), order);
        folder->setChildrenOrder(order);
    }
    if (record.contains("preview_size_enum"))
        folder->setCloudConnectPolicy(static_cast<KXCloudConnectPolicy>(record["preview_size_enum"].toInt()));
    if (record.contains("display_color"))
        folder->setDisplayColor(record["display_color"].toString());
    folder->clearChangeHints();
    // detach passes the reference to the caller. Until this point the smart pointer owns the
    // folder and would free it on an early return.
    out = folder.detach();
    return kKXNoError;
}

// Common path for photos, folders and albums: check the session, build up to mBatchSize records,
// post them and let judge settle the reply. An error stops the run, but batches accepted before it
// stay on the server. hints holds extra change hints by item GUID, and kind selects the record
// writer.
int KXCloudConnectService::storeRecords(const char* name, Endpoint which, const char* arrayKey,
                                        const std::vector<KXExploreBaseItem*>& items, const HintMap& hints,
                                        bool lockItems, __KXProgress* progress, RecordKind kind)
{
    if (const int error = checkSession(progress); error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    QJsonObject body = commonHeader();
    body["client_guid"] = mClientGuid;
    // An empty list succeeds without a request, though only after the session check, whose failure
    // would be returned instead.
    if (items.empty())
        return kKXNoError;
    // With a batch size of 100, 230 items make three posts of 100, 100 and 30. mBatchSize must be
    // above 0, or start would stay where it is.
    for (size_t start = 0; start < items.size(); start += size_t(mBatchSize)) {
        QJsonArray array;
        for (size_t index = start; index < std::min(items.size(), start + size_t(mBatchSize)); ++index) {
            KXExploreBaseItem* item = items[index];
            QJsonObject record;
            const auto extra = hints.find(item->guid());
            int error = kKXNoError;
            if (kind == RecordKind::Folder) {
                // Written before the folder record on purpose of order: if the folder has hints of
                // its own, folderRecordToJson replaces this list with them, and if it has none,
                // this list stays.
                if (extra != hints.end())
                    changeHintsToJson(extra->second, record);
                // Only a folder is written as one; any other item gives an entry of its extra hints alone.
                if (item->type() == kExploreItemTypeFolder)
                    error = folderRecordToJson(static_cast<KXExploreFolder*>(item), lockItems, record);
            } else if (kind == RecordKind::Album) {
                if (extra != hints.end())
                    changeHintsToJson(extra->second, record);
                // Only an album is written as one; any other item gives an entry of its extra hints alone.
                if (item->type() == kExploreItemTypeAlbum)
                    error = albumRecordToJson(static_cast<KXExploreAlbum*>(item), lockItems, record);
            } else {
                error = photoRecordToJson(static_cast<KXExplorePhoto*>(item), lockItems, record);
                // Here the extra hints come last, so a non-empty list replaces the hints that
                // photoRecordToJson took from the item.
                if (error == kKXNoError && extra != hints.end() && !extra->second.empty())
                    changeHintsToJson(extra->second, record);
            }
            if (error != kKXNoError)
                return error == kKXErrCancelled ? error : KX_LOGGED(error);
            array.append(record);
        }
        // Replaces the previous batch under the same key, while the header values and client GUID
        // are kept for all batches.
        body[arrayKey] = array;
        int status = 0;
        QJsonObject reply;
        KXHttp http;
        if (const int error
            = postJson(mEndpoints[which], QJsonDocument(body), mConnectTimeout, &http, progress, &status, &reply);
            error != kKXNoError) {
            if (error == kKXErrCancelled)
                return error;
            KX_LOGGED(error);
        }
        KX_TRY(judge(name, status, reply, kKXErrMemory));
    }
    return kKXNoError;
}

int KXCloudConnectService::storePhoto(const std::vector<KXExploreBaseItem*>& items, const HintMap& hints,
                                      bool lockItems, __KXProgress* progress)
{
    // The photo record is read from a photo or a version: any other item would be read through a wrong cast.
    for (const KXExploreBaseItem* item : items)
        KX_REQUIRE(item && (item->type() == kExploreItemTypePhoto || item->type() == kExploreItemTypeVersion),
                   kKXErrWrongItemType);
    return storeRecords("storePhoto", kPhotos, "photos", items, hints, lockItems, progress, RecordKind::Photo);
}

// No type check is needed before the call, because storeRecords casts an item to a folder only
// after looking at its type. The items must not be null, since their GUID is read first.
int KXCloudConnectService::storeFolder(const std::vector<KXExploreBaseItem*>& items, const HintMap& hints,
                                       bool lockItems, __KXProgress* progress)
{
    return storeRecords("storeFolder", kFolders, "folders", items, hints, lockItems, progress, RecordKind::Folder);
}

// Fetches the photos for keys page by page and appends them to results. Each entry holds a
// reference that the caller must release, including those from earlier pages when a later one
// fails.
int KXCloudConnectService::getPhotos(const std::vector<KXExploreKey>& keys, bool getSettings, KXHttp* http,
                                     __KXProgress* progress, std::vector<_KXCloudConnectPhotoDownloadRec>& results)
{
    std::vector<KXExploreKey> pending = keys;
    if (const int error = checkSession(progress); error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    // One header for the call: every page carries the same header values.
    QJsonObject body = commonHeader();
    while (!pending.empty()) {
        // Names only the keys still missing. If five are asked for and the first page brings three
        // of them, the next request lists the other two.
        body["guids"] = guidListToJson(pending);
        if (getSettings)
            body["get_settings"] = 1;
        int status = 0;
        QJsonObject reply;
        if (const int error
            = getJson(mEndpoints[kPhotos], QJsonDocument(body), mConnectTimeout, http, progress, &status, &reply);
            error != kKXNoError) {
            if (error == kKXErrCancelled)
                return error;
            KX_LOGGED(error);
        }
        // A transport error other than cancelling has only been logged by now; judge settles from
        // status and reply whether it ends the call.
        KX_TRY(judge("getPhotos", status, reply, kKXErrServerReply));
        const QJsonObject page = reply["results"].toObject();
        std::vector<_KXCloudConnectPhotoDownloadRec> read;
        // The records read from this page haven't reached results yet, so their references are
        // released here or they would leak.
        if (const int error = photoRecordsFromJson(page["photos"].toArray(), read); error != kKXNoError) {
            for (auto& result : read)
                result.item->Release();
            return error == kKXErrCancelled ? error : KX_LOGGED(error);
        }
        size_t removed = 0;
        for (const auto& result : read) {
            // Matching needs the keys passed in to be GUID keys like the ones the reader sets as
            // ID. A key given twice is struck off once per matching record.
            const auto found = std::find(pending.begin(), pending.end(), result.item->id());
            if (found != pending.end()) {
                pending.erase(found);
                ++removed;
            }
        }
        // The references move over with the pointers, so nothing is released here. Records that
        // matched no pending key are handed on as well.
        results.insert(results.end(), read.begin(), read.end());
        // A page that settles none of the keys asked for would only be asked for again.
        if (!page["more_pages"].toBool(false) || removed == 0)
            break;
    }
    return kKXNoError;
}

// Lists what the server holds as GUID keys, without loading the records. The keys are appended,
// and their type comes from each entry, 0 if it is missing.
int KXCloudConnectService::inventory(const char* name, Endpoint which, bool withClientGuid, KXHttp* http,
                                     __KXProgress* progress, std::vector<KXExploreKey>& keys)
{
    QJsonObject extra;
    if (withClientGuid)
        extra["client_guid"] = mClientGuid;
    QJsonObject reply;
    KX_TRY(callEndpoint(name, Method::Get, which, extra, OnFailure::Stop, progress, &reply, http));
    // An album reply without its list is no inventory: read as an empty one, it would say that the account holds no
    // album, and the reconcile would remove every album of the cloud from here. Photos and folders are never
    // reconciled away (a photo the server doesn't list is only sent again), so their reply without a list reads as
    // one that lists none.
    if (which == kAlbums)
        KX_REQUIRE(reply["results"].isArray(), kKXErrServerReply);
    for (const QJsonValue& value : reply["results"].toArray()) {
        const QJsonObject entry = value.toObject();
        keys.push_back(guidKey(entry["guid"].toString(), entry["object_type"].toInt()));
    }
    return kKXNoError;
}

int KXCloudConnectService::getPhotosInventory(bool withClientGuid, KXHttp* http, __KXProgress* progress,
                                              std::vector<KXExploreKey>& keys)
{
    return inventory("getPhotosInventory", kPhotos, withClientGuid, http, progress, keys);
}

// Sends the client GUID on each call, while getAlbumsInventory doesn't send it and
// getPhotosInventory leaves the choice to its caller.
int KXCloudConnectService::getFoldersInventory(KXHttp* http, __KXProgress* progress, std::vector<KXExploreKey>& keys)
{
    return inventory("getFoldersInventory", kFolders, true, http, progress, keys);
}

// One request covers all keys, without paging. If a record fails to read, the folders before it
// stay in the list, and the caller still has to release them.
int KXCloudConnectService::getFolders(const std::vector<KXExploreKey>& keys, KXHttp* http, __KXProgress* progress,
                                      std::vector<KXExploreFolder*>& folders)
{
    QJsonObject reply;
    KX_TRY(callEndpoint("getFolders", Method::Get, kFolders, {{"guids", guidListToJson(keys)}}, OnFailure::Stop,
                        progress, &reply, http));
    for (const QJsonValue& value : reply["results"].toArray()) {
        KXExploreBaseItem* item = nullptr;
        if (const int error = folderRecordFromJson(value.toObject(), item); error != kKXNoError)
            return error == kKXErrCancelled ? error : KX_LOGGED(error);
        folders.push_back(static_cast<KXExploreFolder*>(item));
    }
    return kKXNoError;
}

int KXCloudConnectService::getFolders(const std::vector<KXExploreKey>& keys, __KXProgress* progress,
                                      std::vector<KXExploreFolder*>& folders)
{
    KXHttp http;
    return getFolders(keys, &http, progress, folders);
}

int KXCloudConnectService::removePhotos(const std::vector<KXExploreKey>& keys, __KXProgress* progress)
{
    return removePhotos(keys, true, progress);
}

int KXCloudConnectService::removeContainers(const std::vector<KXExploreKey>& keys, __KXProgress* progress)
{
    return removeContainers(keys, true, progress);
}

// Stores preview data for several files in one request. Only a single entry is logged with its
// GUID and ID; longer lists go without a log line.
int KXCloudConnectService::setPreviewDataForGuid(const std::vector<KXCloudConnectDataForPreview>& entries,
                                                 __KXProgress* progress)
{
    if (const int error = checkSession(progress); error != kKXNoError)
        return KX_LOGGED(error);
    if (entries.size() == 1)
        log(1, "KXCloudConnectService::setPreviewDataForGuid() for GUID=", entries[0].guid,
            "    ID=", entries[0].data.id, "\n");
    QJsonArray files;
    for (const KXCloudConnectDataForPreview& entry : entries)
        files.append(QJsonObject {{"guid", entry.guid}, {"type", entry.kind}, {"preview", entry.data.toJson()}});
    // The session is fresh now: the endpoint's own check asks the server nothing more.
    return callEndpoint("setPreviewDataForGuid", Method::Post, kPreviews, {{"files", files}}, OnFailure::Stop, progress,
                        nullptr);
}

int KXCloudConnectService::deletePreviewDataForGuid(const std::vector<std::pair<QString, int>>& entries,
                                                    __KXProgress* progress)
{
    QJsonArray guids;
    for (const auto& [guid, kind] : entries)
        guids.append(QJsonObject {{"guid", guid}, {"type", kind}});
    return callEndpoint("deletePreviewDataForGuid", Method::Delete, kPreviews, {{"guids", guids}}, OnFailure::Stop,
                        progress, nullptr);
}

// Reads the preview data of one GUID by file kind. If the server doesn't know the GUID, data stays
// as it was and the call still succeeds, so an empty map is how the caller sees that nothing was
// found.
int KXCloudConnectService::getRemoteDriveIDForGuid(const QString& guid, KXHttp* http, __KXProgress* progress,
                                                   std::map<int, KXCloudConnectPreviewData>& data)
{
    QJsonObject reply;
    KX_TRY(callEndpoint("getRemoteDriveIDForGuid", Method::Get, kPreviews, {{"guids", QJsonArray {guid}}},
                        OnFailure::Stop, progress, &reply, http));
    // The results are an object with GUIDs as keys, each holding a map from file kind to preview
    // data.
    if (const QJsonObject results = reply["results"].toObject(); results.contains(guid))
        previewDataMapFromJson(results[guid].toObject(), data);
    return kKXNoError;
}

// Works much like the folder writer, with the albums that hold this one added and no path. An
// error in a key lookup or child list ends the writing at once and leaves the record unfinished.
int KXCloudConnectService::albumRecordToJson(KXExploreAlbum* album, bool lock, QJsonObject& record)
{
    KX_REQUIRE(album, kKXErrBadParam);
    std::optional<KXExploreItemLocker> locker;
    if (lock)
        locker.emplace(album);
    // Passes each error back unchanged in effect, but keeps cancelling out of the log because it
    // isn't a failure.
    const auto failed = [](int error) { return error == kKXErrCancelled ? error : KX_LOGGED(error); };
    record["guid"] = album->guid();
    if (!album->parentEmpty()) {
        KXExploreKey parent;
        if (const int error = toWireKey(album->parent(), parent, 0); error != kKXNoError)
            return failed(error);
        record["parent_key"] = parent.toJsonObject();
    }
    // The albums that hold this album, by their GUIDs as every peer knows them.
    if (album->albumMembershipCount() > 0) {
        std::vector<KXExploreKey> memberships;
        if (const int error = album->albumMembership(memberships); error != kKXNoError)
            return failed(error);
        QJsonArray array;
        if (const int error = wireKeysToJson(memberships, array); error != kKXNoError)
            return failed(error);
        record["membership"] = array;
    }
    std::vector<KXExploreServiceChangeHint> hints;
    album->getChangeHints(hints);
    changeHintsToJson(hints, record);
    record["client_guid"] = album->isCloudConnectObject() ? album->getCloudConnectClientGuid() : mClientGuid;
    record["object_type"] = int(kExploreItemTypeAlbum);
    record["name"] = album->name();
    record["explore_key"] = album->id().toJsonObject();
    if (int order = -1; album->sortOrder(order)) {
        record["sort_order"] = order;
        record["sort_order_asc"] = album->sortOrderAscending();
        record["sort_folders_at_top"] = album->sortFoldersAtTop();
    }
    QDateTime modified;
    album->getModificationDate(modified);
    record["modified_date"] = dateToJson(modified.isNull() ? QDateTime::currentDateTimeUtc() : modified);
    // Written only when true, so its absence means false for a newly read album; the folder writer
    // sends the flag in both cases.
    if (album->getCloudConnectRoot())
        record["cloud_connect_root"] = true;
    record["ref_count"] = album->cloudConnectRefCount();
    if (const KXExploreKey preview = album->previewPhotoKey(); preview.isValid()) {
        KXExploreKey wire;
        if (const int error = toWireKey(preview, wire, 0); error != kKXNoError)
            return failed(error);
        if (wire.isValid())
            record["preview_key"] = wire.toJsonObject();
    }
    // A failure to read the child order still sends the record, and is then the writer's result.
    int status = kKXNoError;
    std::vector<KXExploreKey> children;
    if (const int error = album->getChildren(children); error != kKXNoError)
        return failed(error);
    if (!children.empty()) {
        // The same limit as for folders: from 1001 members on, or when the album is already
        // marked, only the marker is sent and no member list or order.
        if (int(children.size()) > kMaxListedChildren || album->getBigAlbum()) {
            record["big"] = true;
        } else {
            QJsonArray array;
            if (const int error = wireKeysToJson(children, array); error != kKXNoError)
                return failed(error);
            record["children"] = array;
            QMap<KXExploreKey, int> order;
            // Cancelling isn't logged, but it is still kept in status and returned at the end like
            // any other error.
            if (status = album->getChildrenOrder(order); status != kKXNoError && status != kKXErrCancelled)
                KX_LOGGED(status);
            if (!order.isEmpty())
                record["order_map"] = orderMapToJson(order);
        }
    }
    if (album->getCloudConnectPolicy() != 0)
        record["preview_size_enum"] = int(album->getCloudConnectPolicy());
    record["version"] = album->version();
    if (!album->displayColor().isEmpty())
        record["display_color"] = album->displayColor();
    return status;
}

// Builds a new album from one record and passes its reference to the caller. out is null when the
// type is missing or wrong, but can hold a partly read album when a local key lookup fails, so the
// caller has to release out after an error as well.
int KXCloudConnectService::albumRecordFromJson(const QJsonObject& record, KXExploreBaseItem*& out)
{
    out = nullptr;
    KX_REQUIRE(record.contains("object_type"), kKXErrMissingKey);
    KX_REQUIRE(record["object_type"].toInt() == kExploreItemTypeAlbum, 1076);
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setCloudConnect(kKXCloudConnectStateSynced);
    if (record.contains("big"))
        album->setBigAlbum(record["big"].toBool());
    if (record.contains("cloud_connect_root"))
        album->setCloudConnectRoot(record["cloud_connect_root"].toBool());
    album->setVersion(record["version"].toInt(0));
    const QString clientGuid = record["client_guid"].toString();
    album->setCloudConnectClientGuid(clientGuid);
    // Marks an album that another client created; albumRecordToJson then keeps that client's GUID
    // when the album is stored again.
    if (clientGuid != mClientGuid)
        album->setCloudConnectObject(true);
    if (record.contains("preview_size_enum"))
        album->setCloudConnectPolicy(static_cast<KXCloudConnectPolicy>(record["preview_size_enum"].toInt()));
    const QString guid = record["guid"].toString();
    album->setGuid(guid);
    album->setID(guidKey(guid, kExploreItemTypeAlbum));
    album->setCloudConnectRefCount(record["ref_count"].toInt(0));
    if (record.contains("parent_key"))
        album->setParent(wireKeyFromJson(record["parent_key"].toObject()));
    if (record.contains("name"))
        album->setName(record["name"].toString());
    if (record.contains("display_color"))
        album->setDisplayColor(record["display_color"].toString());
    if (record.contains("sort_order"))
        album->setSortOrder(record["sort_order"].toInt());
    if (record.contains("sort_order_asc"))
        album->setSortOrderAscending(record["sort_order_asc"].toBool());
    if (record.contains("sort_folders_at_top"))
        album->setSortFoldersAtTop(record["sort_folders_at_top"].toBool());
    if (record.contains("preview_key"))
        album->setPreviewPhotoKey(wireKeyFromJson(record["preview_key"].toObject()));
    if (record.contains("children")) {
        // A member that this catalog holds is kept by its local key; another client's photo by its GUID key.
        const KXExploreItemLocker locker(album.get());
        for (const QJsonValue& child : record["children"].toArray()) {
            KXExploreKey member = wireKeyFromJson(child.toObject());
            if (!member.isValid())
                continue;
            const QString memberGuid = QString::fromStdString(member.value());
            bool local = false;
            // Without a catalog no member counts as local, and all of them keep their GUID keys.
            if (mCatalog) {
                // A member whose lookup fails is left out of the album, and reading goes on with
                // the next one.
                if (const int error = mCatalog->isLocal(memberGuid, local); error != kKXNoError) {
                    if (error != kKXErrCancelled)
                        KX_LOGGED(error);
                    continue;
                }
            }
            if (local) {
                // The album read so far goes out with the failure; the caller decides what to keep of it.
                if (const int error = mCatalog->keyForGuid(memberGuid, member); error != kKXNoError) {
                    out = album.detach();
                    return error == kKXErrCancelled ? error : KX_LOGGED(error);
                }
            }
            // The GUID is passed beside the key because a local key no longer contains it.
            album->addItem(member, memberGuid);
        }
        if (record.contains("order_map")) {
            QMap<KXExploreKey, int> order;
            orderMapFromJson(record["order_map"].toArray(), order);
            album->setChildrenOrder(order);
        }
    }
    // As with photos and folders, this follows all the setters so that reading a record leaves no
    // pending change on the album.
    album->clearChangeHints();
    out = album.detach();
    return kKXNoError;
}

// Appends the albums of a reply and stops at the first one that fails. Those read before it remain
// in albums, and the caller owns their references.
int KXCloudConnectService::albumRecordsFromJson(const QJsonObject& reply, std::vector<KXExploreAlbum*>& albums)
{
    for (const QJsonValue& value : reply["results"].toArray()) {
        KXExploreBaseItem* item = nullptr;
        if (const int error = albumRecordFromJson(value.toObject(), item); error != kKXNoError) {
            // A failed read may still have handed out a partly read album. Adopting it here gives
            // its reference an owner that releases it on return.
            const auto dropped = KXSharedPtrCpp<KXExploreBaseItem>::adopt(item);
            return error == kKXErrCancelled ? error : KX_LOGGED(error);
        }
        albums.push_back(static_cast<KXExploreAlbum*>(item));
    }
    return kKXNoError;
}

int KXCloudConnectService::storeAlbums(const std::vector<KXExploreBaseItem*>& items, const HintMap& hints,
                                       bool lockItems, __KXProgress* progress)
{
    return storeRecords("storeAlbums", kAlbums, "albums", items, hints, lockItems, progress, RecordKind::Album);
}

int KXCloudConnectService::getAlbums(const std::vector<KXExploreKey>& keys, __KXProgress* progress,
                                     std::vector<KXExploreAlbum*>& albums)
{
    KXHttp http;
    return getAlbums(keys, &http, progress, albums);
}

// One request brings all albums, without paging. Unlike getPhotos, it returns on any transport
// error instead of logging it and asking judge.
int KXCloudConnectService::getAlbums(const std::vector<KXExploreKey>& keys, KXHttp* http, __KXProgress* progress,
                                     std::vector<KXExploreAlbum*>& albums)
{
    // Only the session check hears the progress; the request goes with what the client was given.
    if (const int error = checkSession(progress); error != kKXNoError)
        return KX_LOGGED(error);
    QJsonObject body = commonHeader();
    body["guids"] = guidListToJson(keys);
    int status = 0;
    QJsonObject reply;
    if (const int error = request(Method::Get, mEndpoints[kAlbums], QJsonDocument(body), mConnectTimeout, http, nullptr,
                                  &status, &reply);
        error != kKXNoError)
        return KX_LOGGED(error);
    KX_TRY(judge("getAlbums", status, reply, kKXErrServerReply));
    return albumRecordsFromJson(reply, albums);
}

// Asks without the client GUID. inventory insists on a proper list for this endpoint, so success
// means that the server really sent one, even if it is empty.
int KXCloudConnectService::getAlbumsInventory(KXHttp* http, __KXProgress* progress, std::vector<KXExploreKey>& keys)
{
    return inventory("getAlbumsInventory", kAlbums, false, http, progress, keys);
}

int KXCloudConnectService::removeAlbums(const std::vector<KXExploreKey>& keys, __KXProgress* progress)
{
    return removeAlbums(keys, true, progress);
}
