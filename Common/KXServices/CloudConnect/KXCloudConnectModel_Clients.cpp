#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"

#include "Common/KXServices/ExploreService/Search/IExploreDatabase.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonDocument>

namespace {

/// The prefix of the client records' keys.
const QString kClientPrefix = "CLIENT_";

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

} // namespace

int KXCloudConnectModel::getClients(std::vector<_KXCloudConnectClientData>& clients)
{
    const auto database = store();
    KX_REQUIRE(database, kKXErrNotReady);
    std::vector<QByteArray> values;
    if (const int error = database->getByPrefix(kClientPrefix, values); error != kKXNoError)
        return logged(error);
    // A value that can't be parsed still is a client, with the defaults.
    for (const QByteArray& value : values) {
        if (value.isEmpty())
            continue;
        _KXCloudConnectClientData client;
        client.fromJson(QJsonDocument::fromJson(value).object());
        clients.push_back(client);
    }
    return kKXNoError;
}

int KXCloudConnectModel::getClient(const QString& clientGuid, _KXCloudConnectClientData& client)
{
    const auto database = store();
    KX_REQUIRE(database, kKXErrNotReady);
    // A stored value is parsed into the caller's record even when it holds nothing that can be read: the record then
    // takes the defaults, as the list of clients gives it.
    QByteArray value;
    const int read = database->get(kClientPrefix + clientGuid, value);
    if (read == kKXNoError && !value.isEmpty())
        client.fromJson(QJsonDocument::fromJson(value).object());
    return read;
}

int KXCloudConnectModel::storeClient(const QString& clientGuid, const _KXCloudConnectClientData& client)
{
    return putRecord(kClientPrefix + clientGuid, client.toJson());
}

int KXCloudConnectModel::removeAllClients()
{
    std::vector<QJsonObject> records;
    if (const int error = getRecords(kClientPrefix, records); error != kKXNoError)
        return logged(error);
    int result = kKXNoError;
    for (const QJsonObject& record : records) {
        if (const int error = removeRecord(kClientPrefix + record["client_guid"].toString()); result == kKXNoError)
            result = error;
    }
    return result;
}
