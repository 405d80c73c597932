/*
 * Talks to the sync server about folders, photos and albums: it reads the root folders, searches
 * photos, and removes objects. removeObjects sorts mixed keys by type and passes each group to the
 * removal call for that type, which builds the request body and sends it. The removals and the
 * folder query leave transport and reply checks to shared helpers, whereas searchPhotos posts by
 * itself and maps the HTTP status to error codes.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"

#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonArray>

namespace {

// Logs a failure and returns the same code. Success and a cancel pass without a log line, since a
// cancel is the user's wish and no fault.
int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

} // namespace

// Asks for the views of type "top" and appends the folders of the reply. The reply is parsed only
// if the call succeeded.
int KXCloudConnectService::getRootViews(__KXProgress* progress, std::vector<KXExploreFolder*>& folders)
{
    QJsonObject reply;
    KX_TRY(
        callEndpoint("getRootViews", Method::Post, kViews, {{"view_type", "top"}}, OnFailure::Stop, progress, &reply));
    return folderRecordsFromJson(reply, folders);
}

// Appends to folders and stops at the first record that can't be read. The folders made before it
// stay in the list, so a caller has to deal with them even after an error.
int KXCloudConnectService::folderRecordsFromJson(const QJsonObject& reply, std::vector<KXExploreFolder*>& folders)
{
    for (const QJsonValue& value : reply["results"].toArray()) {
        KXExploreBaseItem* item = nullptr;
        if (const int error = folderRecordFromJson(value.toObject(), item); error != kKXNoError)
            return logged(error);
        // The cast is unchecked, so it relies on folderRecordFromJson making folders and nothing
        // else.
        folders.push_back(static_cast<KXExploreFolder*>(item));
    }
    return kKXNoError;
}

// Appends the hits to results. It takes its authorisation from the argument and sends it in the
// body, and it passes no progress object, so a caller can't cancel the search through one.
int KXCloudConnectService::searchPhotos(const QString& syncAuthorization, const _SearchPhotoParams& params,
                                        std::vector<_KXCloudConnectSearchPhotoResultsRec>& results)
{
    QJsonObject body = commonHeader();
    body["sync_auth"] = syncAuthorization;
    // A page limit of 0 means no paging: both keys are left out, and pageStart is then ignored.
    if (params.pageLimit != 0) {
        body["page_start"] = params.pageStart;
        body["page_limit"] = params.pageLimit;
    }
    body["criteria"] = QJsonObject {{"settings", params.settings}};
    int status = 0;
    QJsonObject reply;
    const int error = postJson(mEndpoints[kSearch], QJsonDocument(body), mConnectTimeout, nullptr, &status, &reply);
    if (error == kKXErrCancelled)
        return error;
    // The error is logged but not returned yet, because the HTTP status below gives the more exact
    // answer.
    if (error != kKXNoError)
        KX_LOGGED(error);
    // Without a reply the status is still 0 and falls to the default case. There a time-out or an
    // unknown host keeps its own code, so callers can tell a network problem from a refusal;
    // anything else becomes kKXErrHttpStatus.
    if (status != kKXHttpOK) {
        switch (status) {
        case 500: return kKXErrServerError;
        case 400: return kKXErrBadRequest;
        case 429: return kKXErrTooManyRequests;
        case 401: return kKXErrLoginRejected;
        case 403: return kKXErrForbidden;
        case 423: return kKXErrAccountLocked;
        default: return error == kKXErrTimeout || error == kKXErrHostNotResolved ? error : kKXErrHttpStatus;
        }
    }
    for (const QJsonValue& value : reply["results"].toArray()) {
        // A hit is an array read by position, not an object with keys. A short array is no error:
        // Qt gives an undefined value past its end, which becomes empty text or 0.
        const QJsonArray hit = value.toArray();
        // Going through QVariant turns a number into text as well, so 42 becomes "42";
        // QJsonValue::toString would give an empty string for it.
        const auto text = [&](int index) { return hit.at(index).toVariant().toString(); };
        results.push_back({text(0), text(1), text(2), hit.at(3).isDouble() ? hit.at(3).toInt() : 0, text(4)});
    }
    return kKXNoError;
}

// Removes photos in batches of mBatchSize over one checked session. The first error ends the call,
// and batches sent before it stay removed.
int KXCloudConnectService::removePhotos(const std::vector<KXExploreKey>& keys, bool sendMessages,
                                        __KXProgress* progress)
{
    if (const int error = checkSession(progress); error != kKXNoError)
        return logged(error);
    QJsonObject body = commonHeader();
    body["client_guid"] = mClientGuid;
    body["send_messages"] = sendMessages;
    const size_t batch = size_t(mBatchSize);
    for (size_t start = 0; start < keys.size(); start += batch) {
        // With 120 keys and a batch of 50 the last slice starts at 100 and ends at min(120, 150),
        // so it holds 20 keys. The loop condition keeps start below the size, so a slice is never
        // empty.
        const std::vector<KXExploreKey> slice(keys.begin() + qsizetype(start),
                                              keys.begin() + qsizetype(std::min(keys.size(), start + batch)));
        body["guids"] = guidListToJson(slice);
        if (const int error = sendToEndpoint("removePhotos", Method::Delete, kPhotos, body,
                                             OnFailure::StopNotFoundUnlogged, progress, nullptr);
            error != kKXNoError)
            return error;
    }
    return kKXNoError;
}

// Sends the whole list in one request, as removeAlbums does; only photos are split into batches.
int KXCloudConnectService::removeContainers(const std::vector<KXExploreKey>& keys, bool sendMessages,
                                            __KXProgress* progress)
{
    const QJsonObject extra {
        {"client_guid", mClientGuid}, {"send_messages", sendMessages}, {"guids", guidListToJson(keys)}};
    return callEndpoint("removeContainers", Method::Delete, kFolders, extra, OnFailure::Stop, progress, nullptr);
}

int KXCloudConnectService::removeAlbums(const std::vector<KXExploreKey>& keys, bool sendMessages,
                                        __KXProgress* progress)
{
    const QJsonObject extra {
        {"client_guid", mClientGuid}, {"send_messages", sendMessages}, {"guids", guidListToJson(keys)}};
    return callEndpoint("removeAlbums", Method::Delete, kAlbums, extra, OnFailure::Stop, progress, nullptr);
}

// Groups the keys first, so that each type needs one call, then removes folders, photos and albums
// in that order. A failure keeps the later groups from being sent.
int KXCloudConnectService::removeObjects(const std::vector<KXExploreKey>& keys, bool sendMessages,
                                         __KXProgress* progress)
{
    std::vector<KXExploreKey> folders;
    std::vector<KXExploreKey> photos;
    std::vector<KXExploreKey> albums;
    // A version is removed as a photo is. Keys of types not listed here are dropped without an
    // error.
    for (const KXExploreKey& key : keys) {
        switch (key.itemType()) {
        case kExploreItemTypeFolder: folders.push_back(key); break;
        case kExploreItemTypePhoto:
        case kExploreItemTypeVersion: photos.push_back(key); break;
        case kExploreItemTypeAlbum: albums.push_back(key); break;
        default: break;
        }
    }
    int result = kKXNoError;
    // Answers whether to go on and leaves the code in result. Objects the server no longer knows
    // don't stop the sequence, since they are gone as wished. An empty group sends no request and
    // leaves result as it was.
    const auto run = [&](const std::vector<KXExploreKey>& list,
                         int (KXCloudConnectService::*remove)(const std::vector<KXExploreKey>&, bool, __KXProgress*)) {
        if (list.empty())
            return true;
        result = (this->*remove)(list, sendMessages, progress);
        if (result == kKXNoError || result == kKXErrNotFoundOnServer)
            return true;
        logged(result);
        return false;
    };
    using Remove = int (KXCloudConnectService::*)(const std::vector<KXExploreKey>&, bool, __KXProgress*);
    if (!run(folders, static_cast<Remove>(&KXCloudConnectService::removeContainers))
        || !run(photos, static_cast<Remove>(&KXCloudConnectService::removePhotos))
        || !run(albums, static_cast<Remove>(&KXCloudConnectService::removeAlbums)))
        return result;
    return result;
}
