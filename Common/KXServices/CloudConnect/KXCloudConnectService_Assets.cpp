#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"

#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"

namespace {

int readAssets(const QJsonObject& reply, std::vector<KXSharedPtrCpp<KXCloudConnectAsset>>& out)
{
    for (const QJsonValue& value : reply["results"].toArray()) {
        auto asset = KXMakeShared<KXCloudConnectAsset>();
        asset->fromJson(value.toObject());
        out.push_back(std::move(asset));
    }
    return kKXNoError;
}

} // namespace

int KXCloudConnectService::storeAssets(const std::vector<KXCloudConnectAsset*>& assets, __KXProgress* progress)
{
    if (const int error = checkSession(progress); error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    KX_REQUIRE(!assets.empty(), kKXErrBadParam);
    QJsonArray array;
    for (const KXCloudConnectAsset* asset : assets)
        array.append(asset->toJson());
    return callEndpoint("storeAssets", Method::Post, kAssets, {{"client_guid", mClientGuid}, {"assets", array}},
                        OnFailure::Stop, progress, nullptr);
}

int KXCloudConnectService::getAssets(const std::vector<QString>& guids, KXHttp* http, __KXProgress* progress,
                                     std::vector<KXSharedPtrCpp<KXCloudConnectAsset>>& out)
{
    QJsonObject reply;
    KX_TRY(callEndpoint("getAssets", Method::Get, kAssets, {{"guids", jsonArrayFromQStringVector(guids)}},
                        OnFailure::Stop, progress, &reply, http));
    return readAssets(reply, out);
}

int KXCloudConnectService::searchAssets(const _KXCloudConnectAssetSearchParams& params, KXHttp* http,
                                        __KXProgress* progress, std::vector<KXSharedPtrCpp<KXCloudConnectAsset>>& out)
{
    QJsonObject criteria;
    if (!params.types.empty()) {
        QJsonArray types;
        for (const int type : params.types)
            types.append(type);
        criteria["types"] = types;
    }
    QJsonObject reply;
    KX_TRY(callEndpoint("searchAssets", Method::Get, kAssets, {{"params", criteria}}, OnFailure::Stop, progress, &reply,
                        http));
    return readAssets(reply, out);
}

int KXCloudConnectService::incrementAssets(const std::vector<AssetEntry>& entries, __KXProgress* progress)
{
    if (entries.empty())
        return KX_LOGGED(kKXErrBadParam);
    return callEndpoint("incrementAssets", Method::Post, kAssets,
                        {{"client_guid", mClientGuid}, {"guids", KXCloudConnectService::guidTypeListToJson(entries)}},
                        OnFailure::Stop, progress, nullptr, nullptr, "/increment");
}

int KXCloudConnectService::decrementAssets(const std::vector<AssetEntry>& entries, std::map<AssetEntry, int>& counts,
                                           __KXProgress* progress)
{
    if (const int error = checkSession(progress); error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    if (entries.empty())
        return KX_LOGGED(kKXErrBadParam);
    QJsonObject reply;
    KX_TRY(callEndpoint("decrementAssets", Method::Post, kAssets,
                        {{"client_guid", mClientGuid}, {"guids", KXCloudConnectService::guidTypeListToJson(entries)}},
                        OnFailure::Stop, progress, &reply, nullptr, "/decrement"));
    for (const QJsonValue& value : reply["results"].toArray()) {
        const QJsonObject entry = value.toObject();
        counts[{entry["guid"].toString(), entry["type"].toInt()}] = entry["ref_count"].toInt();
    }
    return kKXNoError;
}

int KXCloudConnectService::deleteAssets(const std::vector<AssetEntry>& entries, __KXProgress* progress)
{
    if (entries.empty())
        return KX_LOGGED(kKXErrBadParam);
    return callEndpoint("deleteAssets", Method::Delete, kAssets,
                        {{"client_guid", mClientGuid}, {"guids", KXCloudConnectService::guidTypeListToJson(entries)}},
                        OnFailure::Stop, progress, nullptr);
}
