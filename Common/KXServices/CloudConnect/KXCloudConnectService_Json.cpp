/*
 * Turns lists, search filters and publish data into JSON for the server, and reads client lists,
 * settings records and sync settings out of its JSON. The list writers keep the order of their
 * input, and the list readers append to the caller's vector without clearing it first. getParams
 * ties the reading side together: it fetches one reply, passes the desktop block to
 * syncParamsFromJson and the client list to clientDataListFromJson.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Platform/Core/KXErrors.h"

#include <limits>

namespace {

// One body serves both the QList and the std::vector function below. The bytes are read as UTF-8,
// and an empty container gives an empty array.
template <class Texts>
QJsonArray utf8Array(const Texts& texts)
{
    QJsonArray array;
    for (const std::string& text : texts)
        array.append(QString::fromStdString(text));
    return array;
}

} // namespace

QJsonArray KXCloudConnectService::jsonArrayFromStringList(const QList<std::string>& texts)
{
    return utf8Array(texts);
}

QJsonArray KXCloudConnectService::jsonArrayFromStringVector(const std::vector<std::string>& texts)
{
    return utf8Array(texts);
}

QJsonArray KXCloudConnectService::guidTypeListToJson(const std::vector<std::pair<QString, int>>& entries)
{
    QJsonArray array;
    for (const auto& [guid, type] : entries)
        array.append(QJsonObject {{"guid", guid}, {"type", type}});
    return array;
}

// Only filters that are set are sent: a preset space of 0 or an empty usage list leaves its key
// out, and with both unset the object is empty.
QJsonObject KXCloudConnectService::presetSearchParamsToJson(const _KXCloudConnectPresetSearchParams& params)
{
    QJsonObject search;
    if (params.presetSpace != 0)
        search["preset_space"] = params.presetSpace;
    if (!params.usages.empty()) {
        QJsonArray usages;
        for (const int usage : params.usages)
            usages.append(usage);
        search["usage"] = usages;
    }
    return search;
}

QJsonArray KXCloudConnectService::publishDataListToJson(const std::vector<KXExplorePublishData>& records)
{
    QJsonArray array;
    for (const KXExplorePublishData& record : records)
        array.append(KXExploreBaseItem::publishDataToJson(record));
    return array;
}

bool KXCloudConnectService::clientDataFromJson(const QJsonObject& object, _KXCloudConnectClientData& out)
{
    out.clientGuid = object["client_guid"].toString();
    out.clientName = object["client_name"].toString();
    out.clientType = object["client_type"].toString();
    if (object.contains("timestamp"))
        out.timestamp = KXCloudConnectUtils::dateFromJson(object["timestamp"].toString());
    return true;
}

void KXCloudConnectService::clientDataListFromJson(const QJsonArray& array, std::vector<_KXCloudConnectClientData>& out)
{
    for (const QJsonValue& value : array) {
        _KXCloudConnectClientData client;
        clientDataFromJson(value.toObject(), client);
        out.push_back(std::move(client));
    }
}

// A record that yields no wrapper is dropped without an error, so out can grow by fewer entries
// than records holds.
int KXCloudConnectService::settingsRecordsFromJson(const QJsonArray& records,
                                                   std::vector<KXSharedPtrCpp<KXNDPresetWrapper>>& out)
{
    for (const QJsonValue& value : records) {
        KXSharedPtrCpp<KXNDPresetWrapper> record;
        settingsRecordFromJson(value.toObject(), record);
        if (record)
            out.push_back(std::move(record));
    }
    return kKXNoError;
}

// An absent poll frequency keeps the value params came with, but batch size and storage size are
// set on each call, to 0 when absent.
void KXCloudConnectService::syncParamsFromJson(const QJsonObject& desktop, _SyncParams& params)
{
    if (desktop.contains("slow_poll_frequency"))
        params.slowPollFrequency = desktop["slow_poll_frequency"].toInt();
    if (desktop.contains("fast_poll_frequency"))
        params.fastPollFrequency = desktop["fast_poll_frequency"].toInt();
    const QJsonValue batch = desktop["batch_size"];
    // Only a whole number that fits an int passes: 50 gives 50, while 50.5 or the text "50" gives
    // 0.
    params.batchSize = batch.isDouble() && batch.toDouble() == double(batch.toInt()) ? batch.toInt() : 0;
    // A 32-bit number on the wire; anything else reads as 0.
    const QJsonValue storage = desktop["storage_size"];
    const double size = storage.isDouble() ? storage.toDouble() : 0;
    // The range is tested before the cast to qint64, so the cast can't overflow. 1000000000
    // passes, 3000000000 is above the 32-bit maximum and gives 0, and 10.5 gives 0 because it
    // differs from 10.
    params.storageSize = size >= std::numeric_limits<qint32>::min() && size <= std::numeric_limits<qint32>::max()
                              && size == double(qint64(size))
                           ? qint64(size)
                           : 0;
}

int KXCloudConnectService::getParams(__KXProgress* progress, _SyncParams& params,
                                     std::vector<_KXCloudConnectClientData>& clients)
{
    QJsonObject reply;
    KX_TRY(getParamsReply(progress, reply));
    // Without config or desktop in the reply this passes an empty object, so the poll frequencies
    // stay and both sizes become 0.
    syncParamsFromJson(reply["config"].toObject()["desktop"].toObject(), params);
    if (reply.contains("clients"))
        clientDataListFromJson(reply["clients"].toArray(), clients);
    return kKXNoError;
}
