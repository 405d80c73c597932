/*
 * Carries out drive operations as Dropbox API v2 calls that address items by path. `rpc` posts
 * JSON to the API host, and `content` posts bytes to the content host with the JSON argument in a
 * header. Both end in `processReply`, which treats a reply with an "error" field as a failure and
 * keeps its summary in the HTTP result. `loadFileInfo` copies an item's metadata from a good
 * reply. `uploadFile` runs a session of start, appends and finish, whose steps share one
 * `UploadContextDropbox`; its offset has to match what Dropbox has received.
 */
#include "Common/Remote/Drives/KXRemoteDriveDropbox.h"

#include "Common/Config/KXConfig.h"
#include "Common/Remote/Auth/KXRemoteHosts.h"
#include "Common/Remote/Http/KXHttp.h"

#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QJsonArray>
#include <QSet>

namespace {

QByteArray compact(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

/// A header carries ASCII only: other characters travel as JSON escapes, which the service reads alike.
QString headerJson(const QJsonObject& object)
{
    QString ascii;
    for (const QChar character : QString::fromUtf8(compact(object))) {
        if (character.unicode() < 0x80)
            ascii += character;
        else
            ascii += QString("\\u%1").arg(character.unicode(), 4, 16, QChar('0'));
    }
    return ascii;
}

/// Up to `size` bytes from the device's position, across short reads.
QByteArray readChunk(QIODevice* device, qint64 size)
{
    return device->read(size);
}

// Names the session and the number of bytes it should already hold. Dropbox refuses the call if
// its own count differs.
QJsonObject cursor(const UploadContextDropbox& context)
{
    return {{"session_id", context.sessionID}, {"offset", context.offset}};
}

} // namespace

KXRemoteDriveDropbox::KXRemoteDriveDropbox()
{
    mAppFolder = true;
    loadConfig(KXConfig::sharedInstance());
}

void KXRemoteDriveDropbox::loadConfig(KXConfig* config)
{
    // Without a config, logging stays off.
    bool logging = false;
    if (config)
        config->valueBool("lensway_remote_drive", "remote_drive_dropbox_logging", logging);
    mLogging = logging ? 1 : 0;
}

// Returns false for a reply with an "error" field even if `KXHttpOp` processed it. `op` still
// holds the status and the summary then, and `deleteItem` and `getFile` tell a missing item from
// other errors by that summary.
bool KXRemoteDriveDropbox::processReply(KXHttp& http, KXHttpOp& op)
{
    bool outcome = op.processReply(http);
    QString error;
    if (outcome) {
        const QJsonObject& reply = op.topObject();
        if (reply.contains("error_summary"))
            op.httpResult().message = reply["error_summary"].toString();
        if (reply.contains("retry_after"))
            op.httpResult().retryAfter = reply["retry_after"].toInt();
        if (reply.contains("error")) {
            outcome = false;
            error = reply["error"].toString();
            // Dropbox answers 409 for errors of the endpoint itself, such as a path that isn't
            // there. Callers may expect those, so this branch leaves them out of the log.
            if (op.httpResult().httpCode != kKXHttpConflict && mLogParams.level > 0)
                KXQtLog::write(
                    mLogParams,
                    QString("%1 %2 - %3").arg(error, QString::number(op.httpResult().httpCode), http.url().toString()));
        }
    }
    if (mLogging && mLogParams.level > 2)
        KXQtLog::write(
            mLogParams,
            QString("%1 %2 - %3").arg(error, QString::number(op.httpResult().httpCode), http.url().toString()));
    return outcome;
}

void KXRemoteDriveDropbox::loadFileInfo(const QJsonObject& reply, KXRemoteDriveFileInfo& info)
{
    // Some calls, such as delete_v2, wrap the item in "metadata", while get_metadata and the
    // entries of a listing are the item itself.
    const QJsonObject metadata = reply.contains("metadata") ? reply["metadata"].toObject() : reply;
    if (metadata.contains("path_display")) {
        info.setDriveID(metadata["path_display"].toString());
        // The title is the last segment of the path: "/Photos/a.jpg" gives "a.jpg".
        info.setTitle(QFileInfo(info.driveID()).fileName());
    }
    // A reply without a tag leaves the folder flag as it was.
    if (reply.contains(".tag"))
        info.setFolder(reply[".tag"].toString() == "folder");
    if (reply.contains("id"))
        info.setRemoteID(reply["id"].toString());
}

bool KXRemoteDriveDropbox::rpc(const QString& path, const QJsonObject& body, const QString& contentType, KXHttpOp& op)
{
    KXHttp http;
    http.setUrl(KXRemoteHostUrl(KXRemoteHost::DropboxApi, path));
    http.setHeader("Content-Type", contentType);
    // The request goes out even when no authorization is set, then with an empty value.
    http.setHeader("Authorization", mAuth ? mAuth->accessHeader() : QString());
    http.post(compact(body));
    return processReply(http, op);
}

// The file's bytes take up the body, so the JSON argument travels in a header. A caller that
// passes `given` keeps the request object and can go on using it afterwards.
bool KXRemoteDriveDropbox::content(const QString& path, const QJsonObject& argument, const QByteArray& bytes,
                                   KXHttpOp& op, KXHttp* given)
{
    KXHttp local;
    KXHttp& http = given ? *given : local;
    http.setUrl(KXRemoteHostUrl(KXRemoteHost::DropboxContent, path));
    http.setHeader("Content-Type", "application/octet-stream");
    http.setHeader("Authorization", mAuth ? mAuth->accessHeader() : QString());
    http.setHeader("Dropbox-API-Arg", headerJson(argument));
    http.post(bytes);
    return processReply(http, op);
}

bool KXRemoteDriveDropbox::children(const QString& folder, int flags, KXRemoteDriveResult& result)
{
    KXHttpOp op;
    // Dropbox addresses the root by the empty path and not by "/".
    bool outcome = rpc("/2/files/list_folder", {{"path", folder == "/" ? QString() : folder}}, "application/json", op);
    // A listing comes in pages: each names the cursor of the next.
    QSet<QString> followed;
    while (outcome) {
        for (const QJsonValue entry : op.topObject()["entries"].toArray()) {
            KXRemoteDriveFileInfo info;
            loadFileInfo(entry.toObject(), info);
            // The two flags work independently: with 2 + 4 = 6, a folder lands in both lists and a
            // file only in the second.
            if ((flags & kChildrenFolderIDs) && info.folder())
                result.addFolderID(info.driveID());
            if (flags & kChildrenAllIDs)
                result.addAllID(info.driveID());
        }
        if (!op.topObject()["has_more"].toBool())
            break;
        const QString next = op.topObject()["cursor"].toString();
        // A cursor that was already followed would list the same pages for ever.
        if (followed.contains(next)) {
            outcome = false;
            break;
        }
        followed.insert(next);
        // Clears the previous page first, so nothing of its reply or status can be taken for the
        // next one's.
        op = {};
        outcome = rpc("/2/files/list_folder/continue", {{"cursor", next}}, "application/json", op);
    }
    // Set after a failure too, as it records the attempt. Items from pages read before the failure
    // stay in `result`, so the return value decides whether the listing is complete.
    result.setInfoLoaded(true);
    result.httpResult() = op.httpResult();
    return outcome;
}

bool KXRemoteDriveDropbox::fileInfo(const QString& path, KXRemoteDriveResult& result)
{
    KXHttpOp op;
    const bool outcome = rpc("/2/files/get_metadata", {{"path", path}}, "application/json;", op);
    if (outcome)
        loadFileInfo(op.topObject(), result.fileInfo());
    result.httpResult() = op.httpResult();
    return outcome;
}

bool KXRemoteDriveDropbox::findOneFile(const QString& folder, const QString& name, KXRemoteDriveResult& result)
{
    KXHttpOp op;
    // `QDir` puts in a slash only where one is needed: "/Photos" and "a.jpg" give "/Photos/a.jpg",
    // and "/" and "a.jpg" give "/a.jpg".
    const bool outcome = rpc("/2/files/get_metadata", {{"path", QDir(folder).filePath(name)}}, "application/json", op);
    if (outcome)
        loadFileInfo(op.topObject(), result.fileInfo());
    result.httpResult() = op.httpResult();
    return outcome;
}

bool KXRemoteDriveDropbox::createFolder(const QString& parent, const QString& name, KXRemoteDriveResult& result)
{
    KXHttpOp op;
    const bool outcome = rpc("/2/files/create_folder_v2", {{"path", QDir(parent).filePath(name)}},
                             "application/json; charset=utf-8", op);
    if (outcome)
        loadFileInfo(op.topObject(), result.fileInfo());
    result.httpResult() = op.httpResult();
    return outcome;
}

bool KXRemoteDriveDropbox::deleteItem(const QString& path, KXRemoteDriveResult& result)
{
    KXHttpOp op;
    bool outcome = rpc("/2/files/delete_v2", {{"path", path}}, "application/json", op);
    // An item that is already gone counts as deleted. The HTTP result still shows the error reply
    // in that case, and the file information isn't touched.
    if (outcome)
        loadFileInfo(op.topObject(), result.fileInfo());
    else
        outcome = op.httpResult().message.startsWith("path_lookup/not_found/");
    result.httpResult() = op.httpResult();
    return outcome;
}

int KXRemoteDriveDropbox::deleteItems(const QList<KXRemoteDriveDeleteParam>& items, KXRemoteDriveResult& result)
{
    bool deleted = false;
    for (const KXRemoteDriveDeleteParam& item : items) {
        // Each call writes to the same `result`, so it describes the last item tried. Items after
        // a failure are left alone.
        deleted = deleteItem(item.name, result);
        if (!deleted)
            break;
    }
    return deleted ? kKXNoError : kKXErrGeneric;
}

bool KXRemoteDriveDropbox::rename(const QString& path, const QString& newName, QString& newPath, KXHttpResult& result)
{
    // The item stays in its folder: "/Photos/a.jpg" renamed to "b.jpg" becomes "/Photos/b.jpg".
    const QString target = QFileInfo(path).path() + '/' + newName;
    KXHttpOp op;
    const bool outcome = rpc("/2/files/move_v2", {{"from_path", path}, {"to_path", target}}, "application/json", op);
    if (outcome)
        newPath = target;
    result = op.httpResult();
    return outcome;
}

// The path goes in a header, so the post has no body. The drive result isn't filled: the return
// code and `data` are the whole outcome.
int KXRemoteDriveDropbox::getFile(const QString& folder, const QString& name, QByteArray& data, KXRemoteDriveResult&)
{
    KXHttp http;
    http.setUrl(KXRemoteHostUrl(KXRemoteHost::DropboxContent, "/2/files/download"));
    http.setHeader("Dropbox-API-Arg", headerJson({{"path", folder + '/' + name}}));
    http.setHeader("Content-Type", "");
    http.setHeader("Authorization", mAuth ? mAuth->accessHeader() : QString());
    http.post({});

    // Tested before the status, so that a cancel isn't reported as an unexpected reply.
    if (http.error() == kKXErrCancelled)
        return kKXErrCancelled;
    switch (http.httpResultCode()) {
    case kKXHttpOK:
        // Content of another type isn't the raw file, so it must not reach `data`.
        if (http.replyContentType() != "application/octet-stream")
            return kKXErrGeneric;
        data = http.readAllBytes();
        return kKXNoError;
    case kKXHttpConflict: {
        KXHttpOp op;
        // The return value isn't needed, as a 409 is a failure anyway. The call is made for the
        // summary it puts into `op`.
        processReply(http, op);
        const QString summary = op.httpResult().message;
        if (summary.startsWith("path/not_found/"))
            return kKXErrFileNotFound;
        if (mLogging && !summary.isEmpty())
            KXLogUTF8("Dropbox error: %s\n.", qUtf8Printable(summary));
        return kKXErrRemoteUnexpectedReply;
    }
    default: return kKXErrRemoteUnexpectedReply;
    }
}

bool KXRemoteDriveDropbox::startChunkedUpload(UploadContextDropbox& context)
{
    // Reads from the device's current position, which `uploadFileChunked` has set to the start.
    // The offset isn't advanced here but by the caller, once the call has succeeded.
    const QByteArray bytes = readChunk(context.device, context.chunkSize);
    context.sent = bytes.size();
    KXHttpOp op;
    // "close" stays false so that the session accepts more data.
    bool outcome = content("/2/files/upload_session/start", {{"close", false}}, bytes, op);
    if (outcome)
        context.sessionID = op.topObject()["session_id"].toString();
    outcome = outcome && op.httpResult().httpCode == kKXHttpOK;
    context.result.httpResult() = op.httpResult();
    return outcome;
}

bool KXRemoteDriveDropbox::chunkedUpload(UploadContextDropbox& context)
{
    // Goes to the offset instead of relying on where the last read ended, so the bytes sent are
    // the ones the cursor announces.
    context.device->seek(context.offset);
    const QByteArray bytes = readChunk(context.device, context.chunkSize);
    context.sent = bytes.size();
    KXHttpOp op;
    const bool outcome
        = content("/2/files/upload_session/append_v2", {{"cursor", cursor(context)}, {"close", false}}, bytes, op)
       && op.httpResult().httpCode == kKXHttpOK;
    context.result.httpResult() = op.httpResult();
    return outcome;
}

QJsonObject KXRemoteDriveDropbox::commitArgument(const UploadContextDropbox& context) const
{
    // The outer join gives a relative folder its leading slash: "Photos" and "a.jpg" become
    // "/Photos/a.jpg". With "overwrite" and no autorename, a file already at that path is replaced
    // and no renamed copy appears.
    const QString path = QDir("/").filePath(QDir(context.folder).filePath(context.name));
    return {{"cursor", cursor(context)},
            {"commit", QJsonObject {{"mode", "overwrite"}, {"autorename", false}, {"path", path}}}};
}

bool KXRemoteDriveDropbox::commitUpload(UploadContextDropbox& context)
{
    // When `uploadFileChunked` gets here the offset has reached the measured size, so normally
    // nothing is left to read and the call only commits.
    context.device->seek(context.offset);
    const QByteArray bytes = readChunk(context.device, context.chunkSize);
    KXHttpOp op;
    const bool outcome = content("/2/files/upload_session/finish", commitArgument(context), bytes, op);
    if (outcome)
        loadFileInfo(op.topObject(), context.result.fileInfo());
    context.result.httpResult() = op.httpResult();
    return outcome;
}

// Sends no content, unlike `commitUpload`, so the session must already hold every byte.
bool KXRemoteDriveDropbox::commitChunkedUpload(UploadContextDropbox& context)
{
    const QJsonObject body {{"entries", QJsonArray {commitArgument(context)}}};
    qDebug().noquote() << "json " << QString::fromUtf8(compact(body));
    KXHttpOp op;
    const bool outcome = rpc("/2/files/upload_session/finish_batch", body, "application/json", op);
    if (outcome)
        loadFileInfo(op.topObject(), context.result.fileInfo());
    context.result.httpResult() = op.httpResult();
    return outcome;
}

int KXRemoteDriveDropbox::uploadFileChunked(const QString& folder, const QString& name, QIODevice* device,
                                            KXRemoteDriveResult& result)
{
    UploadContextDropbox context;
    context.device = device;
    context.folder = folder;
    context.name = name;
    // The session counts from the start of the content, so that is where reading begins.
    device->seek(0);
    qint64 remaining = device->size();

    bool outcome = startChunkedUpload(context);
    if (outcome) {
        remaining -= context.sent;
        context.offset += context.sent;
    }
    // With 10 MB of content and a chunk size of 4 MB, the start sends 4 MB, the loop 4 and 2 MB,
    // and the finish goes out at offset 10 MB. Empty content skips the loop but is still started
    // and committed.
    while (outcome && remaining > 0) {
        outcome = chunkedUpload(context);
        // A device that gives nothing more would be asked again for ever.
        if (outcome && context.sent == 0)
            outcome = false;
        if (outcome) {
            // Moved only after a successful append, and by the bytes really read, to keep the next
            // cursor in step with the session.
            context.offset += context.sent;
            remaining -= context.sent;
            context.sent = 0;
        }
    }
    outcome = outcome && commitUpload(context);
    // Replaces the caller's whole result, after a failure too, so the last request's HTTP status
    // can be seen.
    result = context.result;
    return outcome ? kKXNoError : kKXErrFailed;
}

// Sends everything in one request and holds the whole content in memory meanwhile. An existing
// file at the path is replaced.
int KXRemoteDriveDropbox::uploadFileSimple(const QString& folder, const QString& name, QIODevice* device,
                                           KXRemoteDriveResult& result)
{
    const QString path = QDir("/").filePath(QDir(folder).filePath(name));
    device->seek(0);
    KXHttpOp op;
    const bool outcome
        = content("/2/files/upload", {{"path", path}, {"mode", "overwrite"}}, readChunk(device, device->size()), op);
    if (outcome)
        loadFileInfo(op.topObject(), result.fileInfo());
    return outcome ? kKXNoError : kKXErrFailed;
}

// The file ID isn't used: the path alone decides which file is replaced.
int KXRemoteDriveDropbox::uploadFile(const QString& parent, const QString&, const QString& name, QIODevice* device,
                                     KXRemoteDriveResult& result)
{
    return uploadFileChunked(parent, name, device, result);
}

// The folder "root" adds nothing to the base. "/Apps", "root" and "c#1" give "/Apps/c%231"; with
// the folder "b" the result is "/Apps/b/c%231". Only "#" is encoded, wherever it stands in the
// path.
QString KXRemoteDriveDropbox::createPathStr(const QString& base, const QString& folder, const QString& name)
{
    QString path = base;
    if (folder != "root") {
        if (!folder.startsWith('/'))
            path += '/';
        path += folder;
    }
    if (!name.isEmpty())
        path += '/' + name;
    return path.replace('#', "%23");
}
