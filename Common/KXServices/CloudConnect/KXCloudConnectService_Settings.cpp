/*
 * Carries photo settings and presets between KXNDPresetWrapper objects and the JSON of the sync
 * server, in both directions. An upload turns records into JSON and posts them in batches; a
 * download asks by photo GUID, page after page, and drops each answered photo from the next
 * request; two further calls remove links or whole records. The two converters have to agree on
 * key names and on the packing of "setting": raw bytes, then qCompress, then Base64. The requests
 * share the kSettings endpoint and differ by HTTP method and body keys.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFData.h"

using KXCloudConnectUtils::dateFromJson;
using KXCloudConnectUtils::dateToJson;

// Fills out key by key and can fail late, so after an error out may hold half a record.
// setSettingForPhotos returns before it appends such a record.
int KXCloudConnectService::settingsRecordToJson(const PhotoSettings& entry, QJsonObject& out)
{
    const KXNDPresetWrapper* record = entry.settings;
    KX_REQUIRE(record, kKXErrBadParam);
    // Optional texts are left out when empty rather than sent as "". The reader tests for most
    // keys before it calls a setter, so an absent key leaves that field of the new record
    // untouched.
    if (!entry.photoGuid.isEmpty())
        out["photo_guid"] = entry.photoGuid;
    out["guid"] = QString::fromStdString(record->uuid());
    out["last_edit_client_guid"] = record->lastEditMachineUUID();
    out["factory"] = record->factory();
    out["permissions"] = int(record->permissions());
    out["usage"] = int(record->usage());
    out["visible_to_user"] = record->visibleToUser();
    out["favorite"] = record->favorite();
    out["preset_version"] = int(record->presetVersion());
    // A record that was never given a modification date goes out as modified now, in UTC, so the
    // server does not receive a null date.
    out["modified_date"]
        = dateToJson(record->modified().isNull() ? QDateTime::currentDateTimeUtc() : record->modified());
    out["crdate"] = dateToJson(record->created());
    out["timestamp"] = dateToJson(record->timestamp());
    if (!record->authorName().isEmpty())
        out["author"] = record->authorName();
    if (!record->authorOrvaneID().isEmpty())
        out["authorOrvane"] = record->authorOrvaneID();
    if (!record->name().isEmpty())
        out["name"] = record->name();
    // Categories belong to presets and styles. For another usage neither list is sent, even if the
    // record holds one.
    if (record->usage() == kKXNDUsagePreset || record->usage() == kKXNDUsageStyle) {
        out["categories"] = KXCloudConnectService::jsonArrayFromStringList(record->categories());
        if (!record->deletedCategoryMemberships().isEmpty())
            out["deleted_categories"]
                = KXCloudConnectService::jsonArrayFromStringList(record->deletedCategoryMemberships());
    }
    // A preset has to name its plug-in, so one without is refused before its settings are
    // serialised. Other usages may go out with an empty "plugins" array.
    if (record->usage() == kKXNDUsagePreset && record->pluginID().empty())
        return KX_LOGGED(kKXErrGeneric);
    out["plugins"] = KXCloudConnectService::jsonArrayFromStringVector(record->pluginID());
    std::string bytes;
    if (const int error = record->makeRawSettings(bytes); error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    // qCompress puts the unpacked length in front of the zlib stream as four big-endian bytes, and
    // settingsRecordFromJson checks that length before it unpacks. Base64 is plain ASCII, so the
    // Latin-1 conversion loses nothing.
    out["setting"] = QString::fromLatin1(qCompress(QByteArray::fromStdString(bytes)).toBase64());
    return kKXNoError;
}

// Builds the record in a local and hands it over at the very end; until then out is null. Wrong or
// missing values raise no error: Qt's conversions turn them into empty text, 0 or false, so a
// caller that needs a GUID has to check for it.
int KXCloudConnectService::settingsRecordFromJson(const QJsonObject& record, KXSharedPtrCpp<KXNDPresetWrapper>& out)
{
    auto made = KXMakeShared<KXNDPresetWrapper>();
    out = nullptr;
    if (record.contains("crdate"))
        made->setCreated(dateFromJson(record["crdate"].toString()));
    if (record.contains("timestamp"))
        made->setTimestamp(dateFromJson(record["timestamp"].toString()));
    made->setUUID(record["guid"].toString().toStdString());
    if (record.contains("factory"))
        made->setFactory(record["factory"].toBool());
    if (record.contains("favorite"))
        made->setFavorite(record["favorite"].toBool());
    if (record.contains("preset_version"))
        made->setPresetVersion(record["preset_version"].toInt());
    if (record.contains("name"))
        made->setName(record["name"].toString());
    if (record.contains("usage"))
        made->setUsage(static_cast<KXNDUsage>(record["usage"].toInt()));
    if (record.contains("permissions"))
        made->setPermissions(record["permissions"].toInt());
    if (record.contains("author"))
        made->setAuthorName(record["author"].toString());
    if (record.contains("authorOrvane"))
        made->setAuthorOrvaneID(record["authorOrvane"].toString());
    // A record that does not state its visibility counts as visible; toBool alone would read the
    // missing key as false and hide it.
    made->setVisibleToUser(record.contains("visible_to_user") ? record["visible_to_user"].toBool() : true);
    if (record.contains("user_hidden"))
        made->setUserHidden(record["user_hidden"].toBool());
    if (record.contains("last_edit_client_guid"))
        made->setLastEditMachineUUID(record["last_edit_client_guid"].toString());
    // A missing "plugins" key reads as an empty array, so the loop needs no test of its own. The
    // same holds for "categories" below.
    for (const QJsonValue& plugin : record["plugins"].toArray())
        made->addPluginID(plugin.toString().toStdString());
    {
        const QByteArray packed = QByteArray::fromBase64(record["setting"].toString().toLatin1());
        // A length read from a peer is checked before it is used: qUncompress trusts the first four bytes. A length
        // past the limit unpacks to no settings, as any stream that does not unpack does; so does a missing
        // "setting", or one too short to state a length.
        constexpr qsizetype kMaxSettings = 64 << 20;
        bool believed = true;
        if (packed.size() >= 4) {
            // The bytes go through uchar because char may be signed, and a byte such as 0xF0 would
            // otherwise widen to a negative number. The bytes 00 00 10 00 give 4096, which is
            // accepted; 05 00 00 00 gives 83886080, which is above the limit of 67108864 and is
            // not unpacked.
            const quint32 length = (quint32(uchar(packed[0])) << 24) | (quint32(uchar(packed[1])) << 16)
                                 | (quint32(uchar(packed[2])) << 8) | quint32(uchar(packed[3]));
            believed = length <= kMaxSettings;
        }
        // The setter is called even when there is nothing to unpack, so such a record carries
        // empty data and the conversion as a whole still succeeds.
        made->setData(CFData::make(believed && !packed.isEmpty() ? qUncompress(packed) : QByteArray()).get(), false);
    }
    for (const QJsonValue& category : record["categories"].toArray())
        made->addCategoryMembership(category.toString().toStdString());
    // The key is tested because an empty list and no list differ here: a present but empty array
    // still calls the setter with an empty list, while an absent one leaves the field alone.
    if (record.contains("deleted_categories")) {
        QList<std::string> deleted;
        for (const QJsonValue& category : record["deleted_categories"].toArray())
            deleted.append(category.toString().toStdString());
        made->setDeletedCategoryMemberships(deleted);
    }
    // Last: each setter above stamps the record as modified now, and the raw settings carry a date of their own.
    if (record.contains("modified_date"))
        made->setModified(dateFromJson(record["modified_date"].toString()));
    out = std::move(made);
    return kKXNoError;
}

// Sends the entries in batches of mBatchSize, one request after another, and stops at the first
// failure. Batches already accepted are not undone, so a caller that tries again sends those
// records a second time.
int KXCloudConnectService::setSettingForPhotos(const std::vector<PhotoSettings>& entries, __KXProgress* progress)
{
    if (const int error = checkSession(progress); error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    QJsonObject body = commonHeader();
    // Tested after the session, so a call with no entries still reports a session that can't be
    // used.
    if (entries.empty())
        return kKXNoError;
    // With 250 entries and a batch size of 100 the requests cover 0 to 99, 100 to 199 and 200 to
    // 249; std::min cuts the last one short.
    for (size_t start = 0; start < entries.size(); start += size_t(mBatchSize)) {
        QJsonArray array;
        for (size_t index = start; index < std::min(entries.size(), start + size_t(mBatchSize)); ++index) {
            QJsonObject record;
            // One record that can't be converted ends the whole call, and the other records of its
            // batch are not sent either.
            if (const int error = settingsRecordToJson(entries[index], record); error != kKXNoError)
                return error == kKXErrCancelled ? error : KX_LOGGED(error);
            array.append(record);
        }
        // The body is reused between batches. Assigning the key replaces the previous batch's
        // array, while the common header stays.
        body["settings"] = array;
        body["client_guid"] = mClientGuid;
        int status = 0;
        QJsonObject reply;
        if (const int error
            = postJson(mEndpoints[kSettings], QJsonDocument(body), mConnectTimeout, progress, &status, &reply);
            error != kKXNoError)
            return error == kKXErrCancelled ? error : KX_LOGGED(error);
        KX_TRY(judge("setSettingForPhotos", status, reply, kKXErrMemory, true));
    }
    return kKXNoError;
}

// Adds what it finds to results without clearing it. A photo for which the server holds no records
// gets no entry there, so a caller must read a missing key as "no settings" and not as a failure.
int KXCloudConnectService::getSettingsForPhoto(const std::vector<QString>& photoGuids, KXHttp* http,
                                               __KXProgress* progress, const QString& syncAuth, SettingsMap& results)
{
    KX_REQUIRE(http, kKXErrBadParam);
    KX_REQUIRE(!photoGuids.empty(), kKXErrBadParam);
    if (const int error = checkSession(progress); error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    std::vector<QString> pending = photoGuids;
    QJsonObject body = commonHeader();
    if (!syncAuth.isEmpty())
        body["sync_auth"] = syncAuth;
    // Each round asks only for what is still pending. If A, B and C are asked for and the page
    // answers A and C with "more_pages" set, the next request names B alone. Without "more_pages"
    // the loop ends, and photos left pending are not reported.
    while (!pending.empty()) {
        body["client_guid"] = mClientGuid;
        body["guids"] = jsonArrayFromQStringVector(pending);
        int status = 0;
        QJsonObject reply;
        if (const int error
            = getJson(mEndpoints[kSettings], QJsonDocument(body), mConnectTimeout, http, progress, &status, &reply);
            error != kKXNoError)
            KX_LOGGED(error);
        KX_TRY(judge("getSettingsForPhoto", status, reply, kKXErrServerReply));
        const QJsonObject page = reply["results"].toObject();
        // "settings" maps each photo GUID to the array of its records. A photo answered, even with no records, is
        // settled.
        size_t settled = 0;
        const QJsonObject byPhoto = page["settings"].toObject();
        for (auto entry = byPhoto.begin(); entry != byPhoto.end(); ++entry) {
            std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> list;
            // Records that can't be read are logged and do not end the download. Their photo still
            // counts as settled below, so the next page doesn't ask for it again.
            if (const int error = settingsRecordsFromJson(entry.value().toArray(), list); error != kKXNoError)
                KX_LOGGED(error);
            // Records under a GUID that was not asked for are kept as well; they just don't count
            // as settled.
            if (!list.empty())
                results[entry.key()] = std::move(list);
            // Erases one occurrence. A GUID passed in twice stays pending once more after its
            // first answer and is asked for again if further pages follow.
            if (const auto found = std::find(pending.begin(), pending.end(), entry.key()); found != pending.end()) {
                pending.erase(found);
                ++settled;
            }
        }
        // A page that settles nothing would only be asked for again.
        if (!page["more_pages"].toBool(false) || settled == 0)
            break;
    }
    return kKXNoError;
}

// Cuts the tie between a photo and a settings record, named by the pair of both IDs.
// deleteSettings uses the same endpoint and method but names records by UUID under "guids", so the
// body key is what tells the two requests apart.
int KXCloudConnectService::removeSettingForPhotos(const std::vector<std::pair<QString, std::string>>& links,
                                                  __KXProgress* progress)
{
    QJsonArray photos;
    for (const auto& [photo, uuid] : links)
        photos.append(QJsonObject {{"photo_guid", photo}, {"setting", QString::fromStdString(uuid)}});
    return callEndpoint("removeSettingForPhotos", Method::Delete, kSettings,
                        {{"client_guid", mClientGuid}, {"photos", photos}}, OnFailure::Stop, progress, nullptr);
}

// Sends all UUIDs in one request, without the batching of the upload.
int KXCloudConnectService::deleteSettings(const std::vector<std::string>& uuids, __KXProgress* progress)
{
    return callEndpoint("deleteSettings", Method::Delete, kSettings,
                        {{"client_guid", mClientGuid}, {"guids", jsonArrayFromStringVector(uuids)}}, OnFailure::Stop,
                        progress, nullptr);
}
