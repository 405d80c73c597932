/*
 * Exchanges change messages with the server through the kMessages endpoint: it stores them, reads
 * them page by page, asks for the latest one and deletes old ones. Outgoing changes pass through
 * changesToJson, incoming ones through changesFromJson and changeFromJson. Requests carry
 * mClientGuid except for the deletion, which sends only a number of hours. The paged read also
 * works out the index from which a caller can resume later.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>

using KXCloudConnectUtils::dateFromJson;
using KXCloudConnectUtils::dateToJson;

// Appends one object per change to out. A change of type 0 is skipped, and optional fields are
// left out when unset, so out can be shorter than changes: types 0, 2 and 0 give one entry.
void KXCloudConnectService::changesToJson(const std::vector<KXCloudConnectChange>& changes, QJsonArray& out)
{
    for (const KXCloudConnectChange& change : changes) {
        if (change.type == 0)
            continue;
        QJsonObject object;
        object["guid"] = change.guid;
        object["client_guid"] = change.clientGuid;
        if (change.timestamp.isValid())
            object["timestamp"] = dateToJson(change.timestamp);
        object["type"] = change.type;
        object["object_type"] = change.objectType;
        object["change_hint"] = change.changeHint;
        // The hint's item goes by its GUID key as a whole key object; a key that names no item goes as the empty key.
        if (change.changeId.isValid()) {
            KXExploreKey wire;
            // The result isn't checked: if the conversion fails, wire stays the default key and is
            // sent as such.
            toWireKey(change.changeId, wire, 0);
            object["change_id"] = wire.toJsonObject();
        }
        if (!change.changeGuid.isEmpty())
            object["change_guid"] = change.changeGuid;
        if (!change.refData.isEmpty())
            object["ref_data"] = change.refData;
        if (change.size > 0)
            object["size"] = change.size;
        out.append(object);
    }
}

// Resets out first, so a key that is absent leaves the default and nothing survives from an
// earlier use of the object. index and crdate are read here but not written by changesToJson.
void KXCloudConnectService::changeFromJson(const QJsonObject& object, KXCloudConnectChange& out)
{
    out = {};
    out.index = object["index"].toString();
    out.guid = object["guid"].toString();
    if (object.contains("client_guid"))
        out.clientGuid = object["client_guid"].toString();
    if (object.contains("timestamp"))
        out.timestamp = dateFromJson(object["timestamp"].toString());
    if (object.contains("type"))
        out.type = object["type"].toInt();
    if (object.contains("object_type"))
        out.objectType = object["object_type"].toInt();
    if (object.contains("change_hint"))
        out.changeHint = object["change_hint"].toInt();
    if (object.contains("change_id"))
        out.changeId = wireKeyFromJson(object["change_id"].toObject());
    if (object.contains("change_guid"))
        out.changeGuid = object["change_guid"].toString();
    if (object.contains("ref_data"))
        out.refData = object["ref_data"].toString();
    if (object.contains("size"))
        out.size = object["size"].toInt();
    if (object.contains("crdate"))
        out.crDate = dateFromJson(object["crdate"].toString());
}

void KXCloudConnectService::changesFromJson(const QJsonArray& array, std::vector<KXCloudConnectChange>& out)
{
    for (const QJsonValue& value : array) {
        KXCloudConnectChange change;
        changeFromJson(value.toObject(), change);
        out.push_back(std::move(change));
    }
}

// Appends to changes, then sorts the whole vector, including entries the caller already had in it.
// lastIndex is left alone when there are no changes at all.
int KXCloudConnectService::getMessages(const QDateTime& since, const QString& startIndex, KXHttp* http,
                                       __KXProgress* progress, std::vector<KXCloudConnectChange>& changes,
                                       QString& lastIndex)
{
    QString index = startIndex;
    if (const int error = checkSession(progress); error != kKXNoError)
        return KX_LOGGED(error);
    QJsonObject body = commonHeader();
    body["paginate"] = true;
    for (;;) {
        // An index takes the place of the date as the starting point. With an empty startIndex the
        // first request goes by since, or has no lower bound if that is invalid, and later pages
        // go by the index of the last message received.
        if (index.isEmpty()) {
            if (since.isValid())
                body["changes_since"] = dateToJson(since);
        } else {
            body["index"] = index;
        }
        body["client_guid"] = mClientGuid;
        int status = 0;
        QJsonObject reply;
        // A transport error is only logged here; judge then settles from status and reply whether
        // the call ends.
        if (const int error
            = getJson(mEndpoints[kMessages], QJsonDocument(body), mConnectTimeout, http, progress, &status, &reply);
            error != kKXNoError)
            KX_LOGGED(error);
        KX_TRY(judge("getMessages", status, reply, kKXErrServerReply));
        const bool morePages = reply["more_pages"].toBool(false);
        // The page is read into its own vector so that its last message can be told apart from
        // those gathered before; that message gives the next index.
        std::vector<KXCloudConnectChange> page;
        changesFromJson(reply["results"].toArray(), page);
        changes.insert(changes.end(), page.begin(), page.end());
        if (!morePages)
            break;
        // A page that brings nothing, or nothing past the index asked for, leaves nowhere to go on from.
        if (page.empty() || page.back().index == index)
            break;
        index = page.back().index;
        log(1, "KXCloudConnectService::getMessages(): Received paginated results. Current index is ", index, "\n");
    }
    // Sorting waits until the paging is over. The index is text, so this is text order and not
    // numeric order.
    std::sort(changes.begin(), changes.end(),
              [](const KXCloudConnectChange& a, const KXCloudConnectChange& b) { return a.index < b.index; });
    // Resuming a little before the end makes a later read overlap the newest messages. With 10
    // changes lastIndex comes from changes[4], which leaves five after it; with 7 it comes from
    // changes[1], as it does for 2 to 6, and a single change gives its own index.
    const size_t count = changes.size();
    if (count == 1)
        lastIndex = changes[0].index;
    else if (count >= 7)
        lastIndex = changes[count - 6].index;
    else if (count >= 2)
        lastIndex = changes[1].index;
    return kKXNoError;
}

int KXCloudConnectService::getMessages(const QDateTime& since, const QString& startIndex,
                                       std::vector<KXCloudConnectChange>& changes, QString& lastIndex)
{
    KXHttp http;
    return getMessages(since, startIndex, &http, nullptr, changes, lastIndex);
}

// Asks for the latest message only and takes its date; a reply without a timestamp hands
// dateFromJson an empty string.
int KXCloudConnectService::getLastMessageIndex(__KXProgress* progress, QDateTime& timestamp)
{
    QJsonObject reply;
    KXHttp http;
    const QJsonObject keys {{"latest", true}, {"client_guid", mClientGuid}};
    KX_TRY(callEndpoint("getLastMessageIndex", Method::Get, kMessages, keys, OnFailure::GoOnEvenCancelled, progress,
                        &reply, &http));
    timestamp = dateFromJson(reply["timestamp"].toString());
    return kKXNoError;
}

// Same question as the overload above, but it makes the request itself and takes the index, which
// is empty if the reply has none.
int KXCloudConnectService::getLastMessageIndex(__KXProgress* progress, QString& index)
{
    QJsonObject body = commonHeader();
    body["latest"] = true;
    body["client_guid"] = mClientGuid;
    int status = 0;
    QJsonObject reply;
    KXHttp http;
    if (const int error
        = getJson(mEndpoints[kMessages], QJsonDocument(body), mConnectTimeout, &http, progress, &status, &reply);
        error != kKXNoError)
        KX_LOGGED(error);
    KX_TRY(judge("getLastMessageIndex", status, reply, kKXErrServerReply));
    index = reply["index"].toString();
    return kKXNoError;
}

// An empty list is refused before anything is sent. All changes go in a single request, without
// batching.
int KXCloudConnectService::storeChanges(const std::vector<KXCloudConnectChange>& changes, __KXProgress* progress)
{
    if (changes.empty())
        return kKXErrBadParam;
    QJsonArray array;
    changesToJson(changes, array);
    return callEndpoint("storeChanges", Method::Post, kMessages, {{"client_guid", mClientGuid}, {"changes", array}},
                        OnFailure::Stop, progress, nullptr);
}

// Zero and negative hours are refused here, so they don't reach the server.
int KXCloudConnectService::deleteMessages(int hours, __KXProgress* progress)
{
    if (hours <= 0)
        return kKXErrBadParam;
    return callEndpoint("deleteMessages", Method::Delete, kMessages, {{"hours", hours}}, OnFailure::Stop, progress,
                        nullptr);
}
