/*
 * Turns an asset record into JSON and back, and tests it against a search filter. Both directions
 * use the same keys, so a new field must be added to both, and the reader's defaults must suit
 * what the writer leaves out.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectAsset.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Platform/Core/KXErrors.h"

QJsonObject KXCloudConnectAsset::toJson() const
{
    QJsonObject json {{"visible", visible},
                      {"ref_count", refCount},
                      {"guid", guid},
                      {"type", type},
                      {"storage_type", storageType},
                      {"permissions", permissions},
                      {"storage_id", storageId},
                      {"asset_space", assetSpace},
                      {"create_ts", KXCloudConnectUtils::dateToJson(createTs)},
                      {"client_guid", clientGuid},
                      {"size", size},
                      {"extra_type", extraType}};
    // An empty text is left out; `fromJson` reads the missing key back as an empty string.
    if (!uri.isEmpty())
        json["uri"] = uri;
    if (!category.isEmpty())
        json["category"] = category;
    if (!name.isEmpty())
        json["name"] = name;
    return json;
}

// Overwrites every field and reports success whatever the input holds. A missing number takes its
// default, and so does one that doesn't fit an `int`: a size of 3000000000 is read as 0.
int KXCloudConnectAsset::fromJson(const QJsonObject& json)
{
    visible = json["visible"].toBool(true);
    refCount = json["ref_count"].toInt(0);
    guid = json["guid"].toString();
    type = json["type"].toInt(0);
    storageType = json["storage_type"].toInt(0);
    permissions = json["permissions"].toInt(1);
    storageId = json["storage_id"].toString();
    assetSpace = json["asset_space"].toInt(0);
    createTs = KXCloudConnectUtils::dateFromJson(json["create_ts"].toString());
    clientGuid = json["client_guid"].toString();
    size = json["size"].toInt(0);
    uri = json["uri"].toString();
    category = json["category"].toString();
    extraType = json["extra_type"].toInt(0);
    name = json["name"].toString();
    return kKXNoError;
}

// Zero or empty means no restriction: types {6, 7} with space 2 accept a type 7 asset of space 2
// and reject type 8.
bool KXCloudConnectAsset::matches(const _KXCloudConnectAssetSearchParams& params) const
{
    return (params.extraType == 0 || params.extraType == extraType)
        && (params.types.empty() || params.types.contains(type))
        && (params.assetSpace == 0 || params.assetSpace == assetSpace)
        && (params.category.isEmpty() || params.category == category) && (params.name.isEmpty() || params.name == name);
}
