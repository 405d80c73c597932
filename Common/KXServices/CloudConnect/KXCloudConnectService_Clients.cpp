#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"

QJsonObject _KXCloudConnectClientData::toJson() const
{
    QJsonObject json {{"client_guid", clientGuid}, {"client_name", clientName}, {"client_type", clientType}};
    if (timestamp.isValid())
        json["timestamp"] = KXCloudConnectUtils::dateToJson(timestamp);
    return json;
}

void _KXCloudConnectClientData::fromJson(const QJsonObject& json)
{
    KXCloudConnectService::clientDataFromJson(json, *this);
}

int KXCloudConnectService::getClients(__KXProgress* progress, std::vector<_KXCloudConnectClientData>& clients)
{
    QJsonObject reply;
    KXHttp http;
    KX_TRY(callEndpoint("getClients", Method::Get, kClients, {}, OnFailure::Stop, progress, &reply, &http));
    clientDataListFromJson(reply["clients"].toArray(), clients);
    return kKXNoError;
}

int KXCloudConnectService::getClientData(const QString& clientGuid, __KXProgress* progress,
                                         _KXCloudConnectClientData& client)
{
    QJsonObject reply;
    KXHttp http;
    KX_TRY(callEndpoint("getClientData", Method::Get, kClients, {{"client_guid", clientGuid}}, OnFailure::Stop,
                        progress, &reply, &http));
    for (const QJsonValue& value : reply["clients"].toArray()) {
        const QJsonObject entry = value.toObject();
        client.clientGuid = clientGuid;
        client.clientName = entry["client_name"].toString();
        client.clientType = entry["client_type"].toString();
        if (entry.contains("timestamp"))
            client.timestamp = KXCloudConnectUtils::dateFromJson(entry["timestamp"].toString());
    }
    return kKXNoError;
}

int KXCloudConnectService::setClientData(const _KXCloudConnectClientData& client, bool force, __KXProgress* progress)
{
    if (const int error = checkSession(progress); error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    QJsonObject body = commonHeader();
    body["client_guid"] = client.clientGuid;
    if (!client.clientName.isEmpty())
        body["client_name"] = client.clientName;
    if (!client.clientType.isEmpty())
        body["client_type"] = client.clientType;
    if (force)
        body["force"] = "1";
    int status = 0;
    QJsonObject reply;
    if (const int error
        = postJson(mEndpoints[kClients], QJsonDocument(body), mConnectTimeout, progress, &status, &reply);
        error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    if (status == kKXHttpOK && reply["status"].toString() != "OK" && reply["message"].toString() == "Name Duplicated")
        return kKXErrNameTaken;
    return judge("setClientData", status, reply, kKXErrServerReply);
}

int KXCloudConnectService::deleteClient(const QString& clientGuid, __KXProgress* progress)
{
    return callEndpoint("deleteClient", Method::Delete, kClients, {{"client_guid", clientGuid}}, OnFailure::Stop,
                        progress, nullptr);
}
