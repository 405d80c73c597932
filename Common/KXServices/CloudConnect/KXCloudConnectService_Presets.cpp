#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"

int KXCloudConnectService::presetCategoryToJson(const KXNDPresetCategory& category, QJsonObject& out)
{
    KX_TRY(category.makeJsonData(out));
    // The date travels as ISO 8601 text in UTC, whatever text the settings service keeps it in.
    out["modified"] = KXCloudConnectUtils::dateToJson(category.modified());
    return kKXNoError;
}

int KXCloudConnectService::presetCategoriesFromJson(const QJsonArray& records,
                                                    std::vector<KXSharedPtrCpp<KXNDPresetCategory>>& out)
{
    int result = kKXNoError;
    for (const QJsonValue& value : records) {
        const QJsonObject record = value.toObject();
        auto category = KXMakeShared<KXNDPresetCategory>();
        QJsonObject readable = record;
        readable.remove("modified");
        result = category->readJsonData(readable);
        if (result != kKXNoError) {
            KX_LOGGED(result);
            continue;
        }
        category->setModified(KXCloudConnectUtils::dateFromJson(record["modified"].toString()));
        category->setCloudConnect(true);
        out.push_back(std::move(category));
    }
    return result;
}

int KXCloudConnectService::setPresets(const std::vector<KXNDPresetWrapper*>& presets, __KXProgress* progress)
{
    if (const int error = checkSession(progress); error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    QJsonObject body = commonHeader();
    for (size_t start = 0; start < presets.size(); start += size_t(mBatchSize)) {
        QJsonArray array;
        for (size_t index = start; index < std::min(presets.size(), start + size_t(mBatchSize)); ++index) {
            QJsonObject record;
            if (const int error = settingsRecordToJson({presets[index], {}}, record); error != kKXNoError)
                return error == kKXErrCancelled ? error : KX_LOGGED(error);
            array.append(record);
        }
        body["settings"] = array;
        body["client_guid"] = mClientGuid;
        int status = 0;
        QJsonObject reply;
        if (const int error
            = postJson(mEndpoints[kPresets], QJsonDocument(body), mConnectTimeout, progress, &status, &reply);
            error != kKXNoError)
            return error == kKXErrCancelled ? error : KX_LOGGED(error);
        KX_TRY(judge("setPresets", status, reply, kKXErrMemory));
    }
    return kKXNoError;
}

int KXCloudConnectService::getPresets(const std::vector<std::string>& uuids,
                                      std::vector<KXSharedPtrCpp<KXNDPresetWrapper>>& out, KXHttp* http,
                                      __KXProgress* progress)
{
    std::vector<std::string> pending = uuids;
    do {
        QJsonObject reply;
        KX_TRY(callEndpoint("getPresets", Method::Get, kPresets, {{"guids", jsonArrayFromStringVector(pending)}},
                            OnFailure::GoOn, progress, &reply, http));
        size_t settled = 0;
        std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> read;
        settingsRecordsFromJson(reply["results"].toObject()["presets"].toArray(), read);
        for (KXSharedPtrCpp<KXNDPresetWrapper>& preset : read) {
            if (const auto found = std::find(pending.begin(), pending.end(), preset->uuid()); found != pending.end()) {
                pending.erase(found);
                ++settled;
            }
            out.push_back(std::move(preset));
        }
        // A page that settles nothing would only be asked for again.
        if (!reply["more_pages"].toBool(false) || settled == 0)
            break;
    } while (!pending.empty());
    return kKXNoError;
}

int KXCloudConnectService::searchPresets(const _KXCloudConnectPresetSearchParams& params,
                                         std::vector<std::pair<std::string, QDateTime>>& out, KXHttp* http,
                                         __KXProgress* progress)
{
    const QJsonObject search = presetSearchParamsToJson(params);
    QJsonObject reply;
    KX_TRY(callEndpoint("searchPresets", Method::Get, kPresets, {{"search", search}}, OnFailure::GoOn, progress, &reply,
                        http));
    for (const QJsonValue& value : reply["results"].toArray()) {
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

int KXCloudConnectService::storePresetCategories(const std::vector<KXNDPresetCategory*>& categories,
                                                 __KXProgress* progress)
{
    QJsonArray array;
    for (const KXNDPresetCategory* category : categories) {
        QJsonObject record;
        KX_TRY(presetCategoryToJson(*category, record));
        array.append(record);
    }
    if (const int error = checkSession(progress); error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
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
    QJsonObject reply;
    KX_TRY(callEndpoint("getPresetCategories", Method::Get, kPresetCategories,
                        {{"guids", jsonArrayFromStringVector(uuids)}}, OnFailure::GoOn, progress, &reply, http));
    return presetCategoriesFromJson(reply["results"].toObject()["categories"].toArray(), out);
}

int KXCloudConnectService::searchPresetCategories(std::vector<KXSharedPtrCpp<KXNDPresetCategory>>& out, KXHttp* http,
                                                  __KXProgress* progress)
{
    QJsonObject reply;
    KX_TRY(callEndpoint("searchPresetCategories", Method::Get, kPresetCategories, {}, OnFailure::GoOn, progress, &reply,
                        http));
    return presetCategoriesFromJson(reply["results"].toObject()["categories"].toArray(), out);
}

int KXCloudConnectService::deletePresetCategories(const std::vector<std::string>& uuids, __KXProgress* progress)
{
    return callEndpoint("deletePresetCategories", Method::Delete, kPresetCategories,
                        {{"client_guid", mClientGuid}, {"guids", jsonArrayFromStringVector(uuids)}}, OnFailure::Stop,
                        progress, nullptr);
}
