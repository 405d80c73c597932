/*
 * Moves presets and preset categories between the client and the server: storing, reading by UUID,
 * searching and deleting. Both kinds are read through getPaged, which runs the page loop and
 * leaves the parsing to a reader passed in by the caller. Writers turn each object into a JSON
 * record first and post it afterwards, presets in batches of mBatchSize and categories in one
 * request. Cancellation is mostly passed back without a log entry, while other errors are logged
 * on the way out.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"

#include <set>

// Record needs a uuid() that matches the texts in uuids, and read must append the records it
// parses to the vector it is given. out is added to, not cleared, and keeps the records of earlier
// pages when a later page fails.
template <typename Record, typename Reader>
int KXCloudConnectService::getPaged(const char* name, int endpoint, const char* arrayKey,
                                    const std::vector<std::string>& uuids, std::vector<KXSharedPtrCpp<Record>>& out,
                                    KXHttp* http, __KXProgress* progress, Reader read)
{
    // Asked for by UUID, each page settles some of those still wanted; asked for all (no UUIDs), the same request
    // goes out while the server has more pages. Either way a page that brings nothing new ends the read, since the
    // next would only be the same again.
    // The session is checked and the header built once: every page carries the same header values.
    const bool all = uuids.empty();
    std::vector<std::string> pending = uuids;
    std::set<std::string> seen;
    if (const int error = checkSession(progress); error != kKXNoError)
        return KX_LOGGED(error);
    QJsonObject body = commonHeader();
    while (all || !pending.empty()) {
        // Rebuilt for each page from what is still wanted. With A, B and C asked for and a first
        // page bringing A and B, the second request names only C; when all are asked for, the list
        // is empty each time.
        body["guids"] = jsonArrayFromStringVector(pending);
        int status = 0;
        QJsonObject reply;
        if (const int error = request(Method::Get, mEndpoints[Endpoint(endpoint)], QJsonDocument(body), mConnectTimeout,
                                      http, progress, &status, &reply);
            error != kKXNoError) {
            // Cancelling ends the read at once and without a log entry. Any other transport error
            // is logged, and judge then settles from status and reply what happens.
            if (error == kKXErrCancelled)
                return error;
            KX_LOGGED(error);
        }
        KX_TRY(judge(name, status, reply, kKXErrServerReply, endpoint == kPresets));
        std::vector<KXSharedPtrCpp<Record>> page;
        // The records sit one level down, in an array under arrayKey inside results. A missing
        // array reads as an empty page, which ends the loop through fresh == 0.
        if (const int error = read(reply["results"].toObject()[arrayKey].toArray(), page); error != kKXNoError)
            return error == kKXErrCancelled ? error : KX_LOGGED(error);
        // Counts what moves the read forward: a UUID struck off pending or, when all are asked
        // for, one not seen before. Without this count a server that kept reporting more pages for
        // the same records would keep the loop running.
        size_t fresh = 0;
        for (KXSharedPtrCpp<Record>& record : page) {
            // Copied before the record is moved into out at the end of the loop body. A record
            // that isn't counted as fresh is still handed to the caller.
            const std::string uuid = record->uuid();
            if (const auto found = std::find(pending.begin(), pending.end(), uuid); found != pending.end()) {
                pending.erase(found);
                ++fresh;
            } else if (all && seen.insert(uuid).second) {
                ++fresh;
            }
            out.push_back(std::move(record));
        }
        if (!reply["more_pages"].toBool(false) || fresh == 0)
            break;
    }
    return kKXNoError;
}

// The order matters: makeJsonData fills the object first, and the date is then set over whatever
// it wrote under the same key.
int KXCloudConnectService::presetCategoryToJson(const KXNDPresetCategory& category, QJsonObject& out)
{
    KX_TRY(category.makeJsonData(out));
    // The date travels as ISO 8601 text in UTC, whatever text the settings service keeps it in.
    out["modified"] = KXCloudConnectUtils::dateToJson(category.modified());
    return kKXNoError;
}

// A category that fails to read is logged and left out, and reading goes on with the next record.
// out receives only categories that were read in full.
int KXCloudConnectService::presetCategoriesFromJson(const QJsonArray& records,
                                                    std::vector<KXSharedPtrCpp<KXNDPresetCategory>>& out)
{
    int result = kKXNoError;
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        auto category = KXMakeShared<KXNDPresetCategory>();
        result = category->readJsonData(record);
        if (result != kKXNoError) {
            KX_LOGGED(result);
            continue;
        }
        // Set after readJsonData, so the date parsed from the wire format is the one that stays.
        category->setModified(KXCloudConnectUtils::dateFromJson(record["modified"].toString()));
        category->setCloudConnect(true);
        out.push_back(std::move(category));
    }
    return result;
}

// The pointers stay the caller's. An empty list still checks the session but posts nothing.
// Batches already accepted stay stored if a later one fails, so an error doesn't mean that nothing
// was written.
int KXCloudConnectService::setPresets(const std::vector<KXNDPresetWrapper*>& presets, __KXProgress* progress)
{
    if (const int error = checkSession(progress); error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    QJsonObject body = commonHeader();
    // With a batch size of 100, 250 presets go out as 100, 100 and 50, the std::min below cutting
    // the last batch short. mBatchSize has to be above 0, since a step of 0 would never move start
    // on.
    for (size_t start = 0; start < presets.size(); start += size_t(mBatchSize)) {
        QJsonArray array;
        for (size_t index = start; index < std::min(presets.size(), start + size_t(mBatchSize)); ++index) {
            QJsonObject record;
            if (const int error = settingsRecordToJson({presets[index], {}}, record); error != kKXNoError)
                return error == kKXErrCancelled ? error : KX_LOGGED(error);
            array.append(record);
        }
        // The same body is used for each batch; this assignment replaces the records of the one
        // before.
        body["settings"] = array;
        body["client_guid"] = mClientGuid;
        int status = 0;
        QJsonObject reply;
        if (const int error
            = postJson(mEndpoints[kPresets], QJsonDocument(body), mConnectTimeout, progress, &status, &reply);
            error != kKXNoError)
            return error == kKXErrCancelled ? error : KX_LOGGED(error);
        KX_TRY(judge("setPresets", status, reply, kKXErrMemory, true));
    }
    return kKXNoError;
}

int KXCloudConnectService::getPresets(const std::vector<std::string>& uuids,
                                      std::vector<KXSharedPtrCpp<KXNDPresetWrapper>>& out, KXHttp* http,
                                      __KXProgress* progress)
{
    return getPaged<KXNDPresetWrapper>(
        "getPresets", kPresets, "presets", uuids, out, http, progress,
        [](const QJsonArray& records, std::vector<KXSharedPtrCpp<KXNDPresetWrapper>>& read) {
            return settingsRecordsFromJson(records, read);
        });
}

// Returns pairs of UUID and date, not the presets themselves; getPresets can then fetch the ones
// wanted.
int KXCloudConnectService::searchPresets(const _KXCloudConnectPresetSearchParams& params,
                                         std::vector<std::pair<std::string, QDateTime>>& out, KXHttp* http,
                                         __KXProgress* progress)
{
    const QJsonObject search = presetSearchParamsToJson(params);
    QJsonObject reply;
    KX_TRY(callEndpoint("searchPresets", Method::Get, kPresets, {{"search", search}}, OnFailure::GoOn, progress, &reply,
                        http));
    for (const QJsonValue& value : reply["results"].toArray()) {
        // Each result is a two-element array, UUID first and date second. A shorter array doesn't
        // fail: the missing element reads as empty text.
        const QJsonArray pair = value.toArray();
        out.emplace_back(pair.at(0).toString().toStdString(), KXCloudConnectUtils::dateFromJson(pair.at(1).toString()));
    }
    return kKXNoError;
}

int KXCloudConnectService::deletePresets(const std::vector<std::string>& uuids, bool sendMessages,
                                         __KXProgress* progress)
{
    return callEndpoint(
        "deletePresets", Method::Delete, kPresets,
        {{"client_guid", mClientGuid}, {"guids", jsonArrayFromStringVector(uuids)}, {"send_messages", sendMessages}},
        OnFailure::Stop, progress, nullptr);
}

// All records are built before the request, so a category that can't be written means nothing is
// sent. The categories must not be null, as each one is dereferenced.
int KXCloudConnectService::storePresetCategories(const std::vector<KXNDPresetCategory*>& categories,
                                                 __KXProgress* progress)
{
    if (const int error = checkSession(progress); error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    QJsonArray array;
    for (const KXNDPresetCategory* category : categories) {
        QJsonObject record;
        if (const int error = presetCategoryToJson(*category, record); error != kKXNoError)
            return error == kKXErrCancelled ? error : KX_LOGGED(error);
        array.append(record);
    }
    QJsonObject body = commonHeader();
    body["categories"] = array;
    body["client_guid"] = mClientGuid;
    int status = 0;
    QJsonObject reply;
    if (const int error
        = postJson(mEndpoints[kPresetCategories], QJsonDocument(body), mConnectTimeout, progress, &status, &reply);
        error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    return judge("storePresetCategories", status, reply, kKXErrMemory);
}

int KXCloudConnectService::getPresetCategories(const std::vector<std::string>& uuids,
                                               std::vector<KXSharedPtrCpp<KXNDPresetCategory>>& out, KXHttp* http,
                                               __KXProgress* progress)
{
    return getPaged<KXNDPresetCategory>(
        "getPresetCategories", kPresetCategories, "categories", uuids, out, http, progress,
        [](const QJsonArray& records, std::vector<KXSharedPtrCpp<KXNDPresetCategory>>& read) {
            return presetCategoriesFromJson(records, read);
        });
}

int KXCloudConnectService::searchPresetCategories(std::vector<KXSharedPtrCpp<KXNDPresetCategory>>& out, KXHttp* http,
                                                  __KXProgress* progress)
{
    QJsonObject reply;
    KX_TRY(callEndpoint("searchPresetCategories", Method::Get, kPresetCategories, {}, OnFailure::GoOn, progress, &reply,
                        http));
    // Read into a local vector first, so out stays untouched if the reader reports an error.
    std::vector<KXSharedPtrCpp<KXNDPresetCategory>> read;
    if (const int error = presetCategoriesFromJson(reply["results"].toObject()["categories"].toArray(), read);
        error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    std::move(read.begin(), read.end(), std::back_inserter(out));
    return kKXNoError;
}

int KXCloudConnectService::deletePresetCategories(const std::vector<std::string>& uuids, __KXProgress* progress)
{
    return callEndpoint("deletePresetCategories", Method::Delete, kPresetCategories,
                        {{"client_guid", mClientGuid}, {"guids", jsonArrayFromStringVector(uuids)}}, OnFailure::Stop,
                        progress, nullptr);
}
