/*
 * Turns drive operations into B2 native API requests and maps their outcomes to status codes. JSON
 * operations go through `call`, which sends and parses, and then mostly through `decide`, which
 * turns the reply into a code; file downloads and uploads carry raw bytes and do their own
 * mapping. `uploadFile` chooses by size between one request and a large-file sequence of start,
 * part URL, parts and finish, where a failure after the start cancels the large file. B2's
 * "service_unavailable" becomes `kKXErrStorageRejected`, the code on which the upload loops wait
 * and try again. A B2 authorization has to be set before the first request.
 */
#include "Common/Remote/Drives/KXRemoteDriveBackblaze.h"

#include "Common/Remote/Auth/KXAuthorizeBackblaze.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Remote/Http/KXHttpRetryIterator.h"

#include <QCryptographicHash>
#include <QIODevice>
#include <QJsonArray>
#include <QThread>

namespace {

// Counts whole uploads. The wait after attempt n, counted from 0, is n seconds, so five storage
// refusals in a row add 0 + 1 + 2 + 3 + 4 = 10 seconds of waiting.
constexpr int kUploadAttempts = 5;
// Counts the sends of one part to the same upload URL before the whole large file is given up.
constexpr int kPartTries = 4;
constexpr int kListPageSize = 1000;
// libcurl's send and receive failures.
constexpr int kCurlSendError = 55;
constexpr int kCurlReceiveError = 56;

QString sha1Hex(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

} // namespace

// Null when no authorization is set or when it belongs to another service. The operations use the
// result directly, so they need a B2 authorization in place.
KXAuthorizeBackblaze* KXRemoteDriveBackblaze::account() const
{
    return dynamic_cast<KXAuthorizeBackblaze*>(mAuth.get());
}

void KXRemoteDriveBackblaze::addUserAgentHeader(KXHttp& http)
{
    http.setHeader("User-Agent", "Vyn");
}

// For requests under the account's own token. Uploads don't come through here, as their URL is
// issued with a separate token.
void KXRemoteDriveBackblaze::prepare(KXHttp& http, const QString& token) const
{
    if (mProgress)
        http.setProgress(mProgress.get());
    http.setHeader("Authorization", token);
    addUserAgentHeader(http);
}

KXRemoteDriveBackblaze::Reply KXRemoteDriveBackblaze::call(KXHttp& http, const char* name,
                                                           const QJsonObject& body) const
{
    const KXAuthorizeBackblaze* b2 = account();
    prepare(http, b2->accessToken());
    http.setUrl(QUrl(b2->apiUrl() + "/b2api/v2/" + name));
    http.post(QJsonDocument(body).toJson(QJsonDocument::Indented));

    KXHttpOp op;
    Reply reply;
    reply.processed = op.processReply(http);
    reply.status = op.httpResult().httpCode;
    // Kept apart from the HTTP status, because `decide` turns to it only when the reply wasn't
    // processed.
    reply.transportError = http.error();
    reply.httpResult = op.httpResult();
    // A body that isn't a JSON object gives an empty object, so later lookups yield empty strings
    // and zeros.
    reply.body = QJsonDocument::fromJson(http.readAllBytes()).object();
    return reply;
}

// Uses a request object for this one call; `deleteItems` shares one object through the other
// overload instead.
KXRemoteDriveBackblaze::Reply KXRemoteDriveBackblaze::call(const char* name, const QJsonObject& body) const
{
    KXHttp http;
    return call(http, name, body);
}

// A processed reply is judged by its HTTP status alone, an unprocessed one by the transport's
// code. For example, a processed 429 gives `kKXErrTooManyRequests`, a processed 500 gives
// `kKXErrRemoteUnexpectedReply`, and an unprocessed reply with libcurl's 56 gives whatever the
// caller chose as `otherTransportError`.
int KXRemoteDriveBackblaze::decide(const Reply& reply, const char* logText, int otherTransportError) const
{
    if (reply.processed) {
        switch (reply.status) {
        case kKXHttpOK: return kKXNoError;
        case kKXHttpUnauthorized: return kKXErrRemoteUnauthorized;
        case kKXHttpTooManyRequests: return kKXErrTooManyRequests;
        case kKXHttpBadRequest:
            if (mLogParams.level > 0)
                KXLogUTF8(logText, qUtf8Printable(reply.body["code"].toString()));
            return kKXErrRemoteRejected;
        default: return kKXErrRemoteUnexpectedReply;
        }
    }
    switch (reply.transportError) {
    // Nothing failed in the transport, yet the reply couldn't be processed: this must not pass for
    // success.
    case kKXNoError: return kKXErrRemoteUnexpectedReply;
    case kKXErrCancelled:
    case kKXErrTimeout:
    case kKXErrHostNotResolved: return reply.transportError;
    default: return otherTransportError;
    }
}

// Fetches one page and appends it to `entries`. `startName` goes in as the name to begin at and
// comes back as the beginning of the next page. With 2500 matching names, the pages can hold 1000,
// 1000 and 500.
int KXRemoteDriveBackblaze::listFileNames(const QString& prefix, QString& startName, QList<_ListEntry>& entries)
{
    QJsonObject body {{"bucketId", account()->bucket()}, {"maxFileCount", kListPageSize}};
    if (!prefix.isEmpty())
        body["prefix"] = prefix;
    if (!startName.isEmpty())
        body["startFileName"] = startName;
    const Reply reply = call("b2_list_file_names", body);
    KX_TRY(decide(reply, "Backblaze/b2_list_file_names  code: %s.\n", kKXErrRemoteUnexpectedReply));

    for (const QJsonValue file : reply.body["files"].toArray())
        entries.append({file["fileId"].toString(), file["fileName"].toString(), file["contentLength"].toInteger()});
    // The last page carries null here, which becomes the empty string that ends the loop in
    // `children`.
    startName = reply.body["nextFileName"].toString();
    return kKXNoError;
}

bool KXRemoteDriveBackblaze::children(const QString& prefix, int, KXRemoteDriveResult& result)
{
    QList<_ListEntry> entries;
    QString startName;
    do {
        if (const int status = listFileNames(prefix, startName, entries); status != kKXNoError) {
            KX_LOGGED(status);
            return false;
        }
    } while (!startName.isEmpty());

    // Copied only after the last page has arrived, so a listing that fails midway adds nothing to
    // `result`.
    for (const _ListEntry& entry : entries)
        result.addFileID({entry.fileId, entry.fileName});
    return true;
}

bool KXRemoteDriveBackblaze::fileInfo(const QString& fileID, KXRemoteDriveResult& result)
{
    const Reply reply = call("b2_get_file_info", {{"fileId", fileID}});
    if (const int status = decide(reply, "Backblaze/b2_get_file_info  code: %s.\n"); status != kKXNoError) {
        // An unexpected reply shows in the return value alone; other failures are logged as well.
        if (status != kKXErrRemoteUnexpectedReply)
            KX_LOGGED(status);
        return false;
    }
    result.fileInfo().setRemoteID(reply.body["fileId"].toString());
    result.fileInfo().setDriveID(reply.body["fileName"].toString());
    result.fileInfo().setSize(quint64(reply.body["contentLength"].toInteger()));
    return true;
}

int KXRemoteDriveBackblaze::deleteItem(const KXRemoteDriveDeleteParam& item, KXHttp* http, KXRemoteDriveResult&)
{
    // B2 deletes one version of a file, and needs both its name and its ID for that.
    KX_REQUIRE(!item.name.isEmpty() && !item.fileID.isEmpty(), kKXErrBadParam);
    const Reply reply = call(*http, "b2_delete_file_version", {{"fileName", item.name}, {"fileId", item.fileID}});
    // Handled ahead of `decide`, which would report every 400 as a rejection, even when the
    // version is already gone.
    if (reply.processed && reply.status == kKXHttpBadRequest) {
        const QString code = reply.body["code"].toString();
        if (code == "file_not_present")
            return kKXNoError;
        if (code != "invalid_request" && mLogParams.level > 0)
            KXLogUTF8("Backblaze/b2_delete_file_version  code: %s.\n", qUtf8Printable(code));
        return kKXErrRemoteRejected;
    }
    // `decide` would fold these two into `kKXErrGeneric`, and the caller couldn't tell that a new
    // connection may help.
    if (!reply.processed && (reply.transportError == kCurlSendError || reply.transportError == kCurlReceiveError))
        return kKXErrRemoteConnection;
    return decide(reply, "Backblaze/b2_delete_file_version  code: %s.\n");
}

int KXRemoteDriveBackblaze::deleteItems(const QList<KXRemoteDriveDeleteParam>& items, KXRemoteDriveResult& result)
{
    KXHttp http;
    // The deletions aren't undone on failure: if the third of five items fails, the first two stay
    // deleted and the last two are never tried.
    for (const KXRemoteDriveDeleteParam& item : items)
        KX_TRY(deleteItem(item, &http, result));
    return kKXNoError;
}

// Doesn't use `call`, since a good reply is the file's bytes and not JSON, and a 404 needs a code
// of its own. `data` is written only on a 200, so it keeps its old content after a failure.
int KXRemoteDriveBackblaze::getFile(const QString& bucketName, const QString& fileName, QByteArray& data,
                                    KXRemoteDriveResult& result)
{
    const KXAuthorizeBackblaze* b2 = account();
    KXHttp http;
    prepare(http, b2->accessToken());
    http.setUrl(QUrl(b2->downloadUrl() + "/file/" + bucketName + '/' + fileName));
    http.get();

    KXHttpOp op;
    if (op.processReply(http)) {
        // Stored for error statuses too, but not when the reply couldn't be processed.
        result.httpResult() = op.httpResult();
        switch (op.httpResult().httpCode) {
        case kKXHttpOK: data = http.readAllBytes(); return kKXNoError;
        case kKXHttpUnauthorized: return kKXErrRemoteUnauthorized;
        case kKXHttpNotFound: return kKXErrFileNotFound;
        case kKXHttpTooManyRequests: return kKXErrTooManyRequests;
        case kKXHttpBadRequest:
            if (mLogParams.level > 0)
                KXLogUTF8("Backblaze::getFile()  code: %s.\n", qUtf8Printable(op.topObject()["code"].toString()));
            return kKXErrRemoteRejected;
        default: return kKXErrRemoteUnexpectedReply;
        }
    }
    switch (const int error = http.error()) {
    case kKXNoError: return kKXErrRemoteUnexpectedReply;
    case kKXErrCancelled:
    case kKXErrTimeout:
    case kKXErrHostNotResolved: return error;
    default: KXLogUTF8("Backblaze::getFile()  libcurl error: %d.\n", error); return kKXErrGeneric;
    }
}

// The URL and the token belong together: B2 accepts this token for this URL only. Both stay
// untouched on failure.
int KXRemoteDriveBackblaze::getSinglePartUploadUrl(QString& uploadUrl, QString& uploadToken)
{
    const Reply reply = call("b2_get_upload_url", {{"bucketId", account()->bucket()}});
    KX_TRY(decide(reply, "Backblaze/b2_get_upload_url  code: %s.\n"));
    uploadUrl = reply.body["uploadUrl"].toString();
    uploadToken = reply.body["authorizationToken"].toString();
    return kKXNoError;
}

// Shared by whole files and single parts. `headers` brings the upload token, so the account's
// token isn't added here. `reply` is filled for every processed status, because the callers read
// the file ID from it on success and the error code is taken from it on failure.
int KXRemoteDriveBackblaze::sendUpload(const char* what, const QString& uploadUrl,
                                       const QMap<QString, QString>& headers, const QByteArray& content,
                                       QJsonObject& reply, KXHttpResult* httpResult)
{
    KXHttp http;
    if (mProgress)
        http.setProgress(mProgress.get());
    for (auto it = headers.begin(); it != headers.end(); ++it)
        http.setHeader(it.key(), it.value());
    addUserAgentHeader(http);
    http.setUrl(QUrl(uploadUrl));
    http.post(content);

    KXHttpOp op;
    if (!op.processReply(http)) {
        switch (const int error = http.error()) {
        case kKXNoError: return kKXErrRemoteUnexpectedReply;
        case kKXErrCancelled:
        case kKXErrTimeout:
        case kKXErrHostNotResolved: return error;
        default: return kKXErrGeneric;
        }
    }
    // Parts pass null, as `multiPartUpload` sets the HTTP result itself at the end.
    if (httpResult)
        *httpResult = op.httpResult();
    reply = op.topObject();
    switch (const int status = op.httpResult().httpCode) {
    case kKXHttpUnauthorized: return kKXErrRemoteUnauthorized;
    case kKXHttpTooManyRequests: return kKXErrTooManyRequests;
    case kKXHttpOK: return kKXNoError;
    default:
        // Matched by B2's error code instead of the HTTP number. The retry loops of `uploadFile`
        // and `multiPartUpload` depend on this mapping.
        if (reply["code"].toString() == "service_unavailable")
            return kKXErrStorageRejected;
        if (reply.contains("code"))
            KXLogUTF8("KXRemoteDriveBackblaze::%s() error HTTP %d code: %s message: %s.\n", what, status,
                      qUtf8Printable(reply["code"].toString()), qUtf8Printable(reply["message"].toString()));
        else
            KXLogUTF8("KXRemoteDriveBackblaze::%s() error HTTP %d.\n", what, status);
        return kKXErrRemoteUnexpectedReply;
    }
}

int KXRemoteDriveBackblaze::singlePartUpload(const QString& uploadUrl, const QString& uploadToken, const QString&,
                                             const QString&, const QString& fileName, QIODevice* device,
                                             KXRemoteDriveResult& result)
{
    KX_REQUIRE(!uploadUrl.isEmpty(), kKXErrBadParam);
    // Reads from the current position, so the caller rewinds first. The whole content is held in
    // memory, which `uploadFile` limits to one part size. Empty content is refused with
    // `kKXErrGeneric`.
    const QByteArray content = device->readAll();
    KX_REQUIRE(!content.isEmpty(), kKXErrGeneric);

    // "b2/x-auto" lets B2 derive the content type from the file name. B2 compares the SHA-1 with
    // the bytes it received and refuses the upload if they differ.
    const QMap<QString, QString> headers {
        {"Authorization", uploadToken},
        {"X-Bz-File-Name", fileName},
        {"Content-Type", "b2/x-auto"},
        {"X-Bz-Content-Sha1", sha1Hex(content)},
    };
    QJsonObject reply;
    const int status = sendUpload("singlePartUpload", uploadUrl, headers, content, reply, &result.httpResult());
    if (status != kKXNoError)
        return status;
    // The reply of a 200 tells what was done: only an upload is one.
    KX_REQUIRE(reply["action"].toString() == "upload", kKXErrGeneric);
    const QString fileId = reply["fileId"].toString();
    if (fileId.isEmpty())
        return kKXErrGeneric;
    result.fileInfo().setRemoteID(fileId);
    return kKXNoError;
}

// Opens the large file that the parts will join. From then on it has to be finished or cancelled,
// as B2 otherwise keeps it unfinished along with its parts.
int KXRemoteDriveBackblaze::startMultiPartUpload(const QString& fileName, QString& fileId)
{
    const Reply reply = call("b2_start_large_file",
                             {{"bucketId", account()->bucket()}, {"fileName", fileName}, {"contentType", "b2/x-auto"}});
    KX_TRY(decide(reply, "Backblaze/b2_start_large_file  code: %s.\n"));
    fileId = reply.body["fileId"].toString();
    return kKXNoError;
}

int KXRemoteDriveBackblaze::getMultiPartUploadUrl(const QString& fileId, QString& uploadUrl, QString& uploadToken)
{
    const Reply reply = call("b2_get_upload_part_url", {{"fileId", fileId}});
    KX_TRY(decide(reply, "Backblaze/b2_get_upload_part_url  code: %s.\n"));
    uploadUrl = reply.body["uploadUrl"].toString();
    uploadToken = reply.body["authorizationToken"].toString();
    return kKXNoError;
}

// `size` goes in as the most to read and comes back as the number of bytes read, so the last part
// can be shorter. The device must already stand at the part's offset.
int KXRemoteDriveBackblaze::uploadPart(const QString& uploadUrl, const QString& uploadToken, int partNumber,
                                       QIODevice* device, qint64& size, QString& checksum)
{
    KX_REQUIRE(size > 0, kKXErrBadParam);
    const QByteArray bytes = device->read(size);
    size = bytes.size();
    checksum = sha1Hex(bytes);
    const QMap<QString, QString> headers {
        {"Authorization", uploadToken},
        {"X-Bz-Content-Sha1", checksum},
        {"X-Bz-Part-Number", QString::number(partNumber)},
    };
    QJsonObject reply;
    const int status = sendUpload("uploadPart", uploadUrl, headers, bytes, reply, nullptr);
    if (status != kKXNoError)
        return status;
    if (reply["fileId"].toString().isEmpty())
        return kKXErrGeneric;
    return kKXNoError;
}

// `checksums` must be in part order, with part 1 first, because B2 compares each one with the part
// it holds under that number.
int KXRemoteDriveBackblaze::finishMultiPartUpload(const QString& fileId, const QStringList& checksums)
{
    const Reply reply
        = call("b2_finish_large_file", {{"fileId", fileId}, {"partSha1Array", QJsonArray::fromStringList(checksums)}});
    return decide(reply, "Backblaze/2_finish_large_file  code: %s.\n");
}

int KXRemoteDriveBackblaze::cancelLargeFileUpload(const QString& fileId)
{
    const Reply reply = call("b2_cancel_large_file", {{"fileId", fileId}});
    return decide(reply, "Backblaze/b2_cancel_large_file  code: %s.\n");
}

int KXRemoteDriveBackblaze::sleepBeforeRetry(int seconds) const
{
    // The wait blocks the calling thread; a cancel acts at the next transfer.
    QThread::sleep(static_cast<unsigned long>(seconds));
    return kKXNoError;
}

int KXRemoteDriveBackblaze::multiPartUpload(const QString&, const QString&, const QString& fileName, QIODevice* device,
                                            KXRemoteDriveResult& result)
{
    QString fileId;
    KX_TRY(startMultiPartUpload(fileName, fileId));
    // Gives up the large file but returns the failure that led here; a failure of the cancel
    // itself is only logged.
    const auto cancel = [&](int status) {
        KX_LOGGED(cancelLargeFileUpload(fileId));
        return KX_LOGGED(status);
    };

    QString uploadUrl;
    QString uploadToken;
    // One URL and token serve all the parts, which works because they go up one after another.
    if (const int status = getMultiPartUploadUrl(fileId, uploadUrl, uploadToken); status != kKXNoError)
        return cancel(status);
    // `uploadPart` doesn't test the URL, so an empty one is stopped here.
    if (uploadUrl.isEmpty())
        return cancel(kKXErrBadParam);

    const qint64 total = device->size();
    const qint64 partSize = account()->recommendedPartSize();
    qint64 offset = 0;
    QStringList checksums;
    // B2 numbers parts from 1. With 250 MB of content and a part size of 100 MB, the loop sends
    // parts 1, 2 and 3 from offsets 0, 100 and 200 MB, the last one with 50 MB.
    for (int partNumber = 1; offset < total; ++partNumber) {
        qint64 length = 0;
        QString checksum;
        int status = kKXNoError;
        for (int attempt = 0; attempt < kPartTries; ++attempt) {
            // Set again for each try, as `uploadPart` overwrites it with the count it read.
            length = partSize;
            status = uploadPart(uploadUrl, uploadToken, partNumber, device, length, checksum);
            // Only throttling and a storage refusal lead to another try of the same part, after
            // waits of 0, 1, 2 and 3 seconds. Success and other failures leave the loop.
            if (status != kKXErrTooManyRequests && status != kKXErrStorageRejected)
                break;
            if (const int slept = sleepBeforeRetry(attempt); slept != kKXNoError)
                return cancel(slept);
            // The failed try moved the device past this part. Without going back, the next try
            // would send the following bytes under this part number.
            device->seek(offset);
        }
        if (status != kKXNoError)
            return cancel(status);
        checksums.append(checksum);
        offset += length;
    }

    if (const int status = finishMultiPartUpload(fileId, checksums); status != kKXNoError)
        return cancel(status);
    result.fileInfo().setRemoteID(fileId);
    // No part recorded its HTTP result, so the overall success is entered here for callers that
    // look at it.
    result.httpResult().httpCode = kKXHttpOK;
    return kKXNoError;
}

int KXRemoteDriveBackblaze::uploadFile(const QString& parent, const QString& fileID, const QString& fileName,
                                       QIODevice* device, KXRemoteDriveResult& result)
{
    // Each attempt begins afresh, with the device rewound and a new upload URL or a new large
    // file. The comparison includes equality: with a part size of 100 MB, a file of exactly 100 MB
    // still goes up in one request.
    for (int attempt = 0; attempt < kUploadAttempts; ++attempt) {
        const qint64 partSize = account()->recommendedPartSize();
        int status = kKXNoError;
        if (device->size() <= partSize) {
            QString uploadUrl;
            QString uploadToken;
            // Failing to get a URL ends the upload at once, without another attempt.
            KX_TRY(getSinglePartUploadUrl(uploadUrl, uploadToken));
            device->seek(0);
            status = singlePartUpload(uploadUrl, uploadToken, parent, fileID, fileName, device, result);
        } else {
            device->seek(0);
            status = multiPartUpload(parent, fileID, fileName, device, result);
        }
        if (status == kKXNoError || status == kKXErrCancelled)
            return status;
        // Only a storage refusal goes round again. A 429 ends the upload here, though a part has
        // by then had its own four tries.
        if (status != kKXErrStorageRejected)
            return KX_LOGGED(status);
        KX_TRY(sleepBeforeRetry(attempt));
    }
    return KX_LOGGED(kKXErrStorageRejected);
}
