#include "Common/Remote/Drives/KXRemoteDriveGoogle.h"

#include "Common/Config/KXConfig.h"
#include "Common/Remote/Auth/KXRemoteHosts.h"
#include "Common/Remote/Http/KXHttp.h"

#include <QBuffer>
#include <QIODevice>
#include <QJsonArray>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QUrlQuery>

namespace {

const QString kFolderType = "application/vnd.google-apps.folder";
const QString kJsonType = "application/json; charset=UTF-8";
/// Status queries and resumed uploads after server errors, before the upload gives up.
constexpr int kMaxStatusQueries = 5;

QUrl apiUrl(const QString& path)
{
    return KXRemoteHostUrl(KXRemoteHost::GoogleApi, path);
}

QByteArray indented(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

/// A text inside '...' of a search expression: backslashes and quotes are escaped.
QString quoted(QString text)
{
    return text.replace('\\', "\\\\").replace('\'', "\\'");
}

/// An address for the drive's log, in display form. An upload session's ID is hidden: whoever has the session's
/// address can send content into it without the account's token.
QString loggedUrl(QUrl url)
{
    QUrlQuery query(url);
    if (query.hasQueryItem("upload_id")) {
        QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyEncoded);
        for (QPair<QString, QString>& item : items) {
            if (item.first == "upload_id")
                item.second = "********";
        }
        query.setQueryItems(items);
        url.setQuery(query);
    }
    return url.toDisplayString();
}

bool isServerError(int status)
{
    return status >= 500 && status <= 599;
}

/// The HTTP statuses of the parts of a multipart batch reply, in order.
QList<int> batchStatuses(const QByteArray& body, const QString& contentType)
{
    static const QRegularExpression kBoundary(R"re(boundary="?([^";]+)"?)re");
    const QString boundary = kBoundary.match(contentType).captured(1);
    QList<int> statuses;
    if (boundary.isEmpty())
        return statuses;
    static const QRegularExpression kStatusLine(R"(^HTTP/1\.[01] (\d{3}))", QRegularExpression::MultilineOption);
    const QStringList parts = QString::fromUtf8(body).split("--" + boundary);
    for (const QString& part : parts) {
        if (const QRegularExpressionMatch match = kStatusLine.match(part); match.hasMatch())
            statuses.append(match.captured(1).toInt());
    }
    return statuses;
}

} // namespace

KXRemoteDriveGoogle::KXRemoteDriveGoogle()
{
    mBatchDelete = true;
    loadConfig(KXConfig::sharedInstance());
}

void KXRemoteDriveGoogle::loadConfig(KXConfig* config)
{
    bool logging = false;
    if (config)
        config->valueBool("lensway_remote_drive", "remote_drive_googledrive_logging", logging);
    mLogging = logging ? 1 : 0;
}

void KXRemoteDriveGoogle::authorize(KXHttp& http) const
{
    http.setHeader("Authorization", mAuth ? mAuth->accessHeader() : QString());
}

bool KXRemoteDriveGoogle::processReply(KXHttp& http, KXHttpOp& op)
{
    bool outcome = op.processReply(http);
    QString message;
    QString description;
    const bool errorReply = outcome && op.topObject().contains("error");
    if (errorReply) {
        outcome = false;
        const QJsonValue error = op.topObject()["error"];
        if (error.isString())
            message = error.toString();
        else if (error.isArray())
            message = QString::fromUtf8(QJsonDocument(error.toArray()).toJson(QJsonDocument::Indented));
        else
            message = "Error Unknown";
        description = op.topObject()["error_description"].toString();
        op.httpResult().message = message;
    }
    const auto logLine = [&] {
        QUrl url = http.url();
        QUrlQuery query(url);
        query.removeAllQueryItems("access_token");
        url.setQuery(query);
        KXQtLog::write(mLogParams, QString("%1 %2 - %3").arg(message, description, loggedUrl(url)));
    };
    if (errorReply && mLogging && mLogParams.level >= 1)
        logLine();
    if (mLogging && mLogParams.level >= 3)
        logLine();
    return outcome;
}

void KXRemoteDriveGoogle::loadFileInfo(const QJsonObject& reply, KXRemoteDriveFileInfo& info)
{
    if (reply.contains("id")) {
        info.setDriveID(reply["id"].toString());
        info.setRemoteID(reply["id"].toString());
    }
    if (reply.contains("title"))
        info.setTitle(reply["title"].toString());
    if (reply.contains("mimeType"))
        info.setFolder(reply["mimeType"].toString() == kFolderType);
    if (reply.contains("hidden"))
        info.setHidden(reply["hidden"].toBool());
}

void KXRemoteDriveGoogle::saveFileInfo(const QString& parentID, const QString& title, bool trashed, QJsonObject& json)
{
    if (!title.isEmpty())
        json["title"] = title;
    if (!parentID.isEmpty())
        json["parents"] = QJsonArray {QJsonObject {{"id", parentID}}};
    json["labels"] = QJsonArray {QJsonObject {{"trashed", trashed ? "true" : "false"}}};
}

bool KXRemoteDriveGoogle::childrenWithQuery(const QString& folderID, const QString& query, QList<QString>& ids,
                                            KXRemoteDriveResult&)
{
    QString pageToken;
    QSet<QString> followed;
    do {
        QUrl url = apiUrl(QString("/drive/v2/files/%1/children").arg(folderID));
        QUrlQuery items;
        items.addQueryItem("access_token", QUrl::toPercentEncoding(mAuth ? mAuth->accessToken() : QString()));
        items.addQueryItem("q", QUrl::toPercentEncoding(query));
        if (!pageToken.isEmpty())
            items.addQueryItem("pageToken", QUrl::toPercentEncoding(pageToken));
        url.setQuery(items);

        KXHttp http;

        http.setUrl(url);
        http.get();
        KXHttpOp op;
        if (!processReply(http, op))
            return false;
        for (const QJsonValue item : op.topObject()["items"].toArray())
            ids.append(item["id"].toString());
        // A listing comes in pages: each names the token of the next.
        pageToken = op.topObject()["nextPageToken"].toString();
        // A token that was already followed would list the same pages for ever.
        if (!pageToken.isEmpty() && followed.contains(pageToken))
            return false;
        followed.insert(pageToken);
    } while (!pageToken.isEmpty());
    return true;
}

bool KXRemoteDriveGoogle::children(const QString& folderID, int flags, KXRemoteDriveResult& result)
{
    bool outcome = false;
    if (flags & kChildrenAllIDs) {
        QList<QString> ids;
        outcome = childrenWithQuery(folderID, "trashed=false", ids, result);
        if (!outcome)
            return false;
        for (const QString& id : ids)
            result.addAllID(id);
    }
    if (flags & kChildrenFolderIDs) {
        QList<QString> ids;
        outcome
            = childrenWithQuery(folderID, QString("mimeType=\"%1\" and trashed=false").arg(kFolderType), ids, result);
        for (const QString& id : ids)
            result.addFolderID(id);
    }
    return outcome;
}

bool KXRemoteDriveGoogle::findOneFile(const QString& parentID, const QString& title, KXRemoteDriveResult& result)
{
    const QString expression
        = QString("'%1' in parents and title = '%2' and trashed = false").arg(quoted(parentID), quoted(title));
    QUrl url = apiUrl("/drive/v2/files");
    QUrlQuery query;
    query.addQueryItem("q", QUrl::toPercentEncoding(expression));
    url.setQuery(query);

    KXHttp http;

    http.setUrl(url);
    authorize(http);
    http.get();
    KXHttpOp op;
    const bool outcome = processReply(http, op);
    if (outcome) {
        const QJsonArray items = op.topObject()["items"].toArray();
        if (!items.isEmpty())
            loadFileInfo(items.first().toObject(), result.fileInfo());
    }
    result.httpResult() = op.httpResult();
    return outcome;
}

bool KXRemoteDriveGoogle::fileInfo(const QString& fileID, KXRemoteDriveResult& result)
{
    KXHttp http;
    http.setUrl(apiUrl(QString("/drive/v2/files/%1").arg(fileID)));
    authorize(http);
    http.get();
    KXHttpOp op;
    const bool outcome = processReply(http, op);
    if (outcome)
        loadFileInfo(op.topObject(), result.fileInfo());
    result.httpResult() = op.httpResult();
    return outcome;
}

bool KXRemoteDriveGoogle::createFolder(const QString& parentID, const QString& title, KXRemoteDriveResult& result)
{
    const QJsonObject folder {
        {"title", title}, {"mimeType", kFolderType}, {"parents", QJsonArray {QJsonObject {{"id", parentID}}}}};
    KXHttp http;
    http.setUrl(apiUrl("/drive/v2/files"));
    authorize(http);
    http.setHeader("Content-Type", kJsonType);
    http.post(indented(folder));
    KXHttpOp op;
    const bool outcome = processReply(http, op);
    if (outcome)
        loadFileInfo(op.topObject(), result.fileInfo());
    result.httpResult() = op.httpResult();
    return outcome;
}

bool KXRemoteDriveGoogle::rename(const QString& fileID, const QString& title, QString& newID, KXHttpResult& result)
{
    KXHttp http;
    http.setUrl(apiUrl(QString("/drive/v2/files/%1").arg(fileID)));
    authorize(http);
    http.setHeader("Content-Type", kJsonType);
    http.patch(indented({{"title", title}}));
    KXHttpOp op;
    const bool outcome = processReply(http, op);
    if (outcome)
        newID = fileID;
    result = op.httpResult();
    return outcome;
}

bool KXRemoteDriveGoogle::batch(const QStringList& fileIDs, const QString& path, KXHttpResult& result)
{
    KXHttp http;
    http.setUrl(apiUrl("/batch"));
    authorize(http);
    http.setHeader("Content-Type", "multipart/mixed");
    for (qsizetype index = 0; index < fileIDs.size(); ++index) {
        const auto part = KXMakeShared<KXHttpPart>();
        part->setName(QString("FakeName %1").arg(index));
        part->setHeader("Content-Type", "application/http");
        part->setHeader("Content-Transfer-Encoding", "Binary");
        part->setHeader("Content-ID", QString("<%1>").arg(fileIDs[index]));
        part->setBody(QString("POST %1 HTTP/1.1\nContent-Type: application/json\naccept: application/json\n"
                              "content-length: 0\n\n")
                          .arg(path.arg(fileIDs[index]))
                          .toUtf8());
        http.addPart(part.get());
    }
    http.postMultipart();
    KXHttpOp op;
    bool outcome = processReply(http, op);
    result = op.httpResult();
    if (outcome) {
        // Each item has its own reply inside the batch's: all of them must have succeeded.
        const QList<int> statuses = batchStatuses(http.readAllBytes(), http.replyContentType());
        outcome = statuses.size() == fileIDs.size()
               && std::all_of(statuses.begin(), statuses.end(), KXHttp::isSuccessStatus);
        if (!outcome)
            result.message = "A part of the batch failed";
    }
    return outcome;
}

int KXRemoteDriveGoogle::deleteItems(const QList<KXRemoteDriveDeleteParam>& items, KXRemoteDriveResult& result)
{
    if (items.isEmpty())
        return kKXNoError;
    QStringList ids;
    for (const KXRemoteDriveDeleteParam& item : items)
        ids.append(item.name);
    if (batch(ids, "/drive/v2/files/%1/trash", result.httpResult()))
        return kKXNoError;
    return kKXErrGeneric;
}

bool KXRemoteDriveGoogle::fileInfos(const QStringList& fileIDs, KXRemoteDriveResult& result)
{
    return fileIDs.isEmpty() || batch(fileIDs, "/drive/v2/files/%1", result.httpResult());
}

int KXRemoteDriveGoogle::getFile(const QString&, const QString& fileID, QByteArray& data, KXRemoteDriveResult&)
{
    // Without an ID there is nothing to download, which is no success.
    if (fileID.isEmpty())
        return kKXErrGeneric;
    KXHttp http;
    QUrl url = apiUrl("/drive/v3/files/" + fileID + '/');
    url.setQuery("alt=media");
    http.setUrl(url);
    authorize(http);
    http.get();
    if (http.httpResultCode() != kKXHttpOK || http.replyContentType() != "image/jpeg")
        return kKXErrGeneric;
    data = http.readAllBytes();
    return kKXNoError;
}

void KXRemoteDriveGoogle::uploadComplete(KXHttpOp& op, UploadContextGoogle& context)
{
    if (op.httpResult().error == kKXNoError)
        loadFileInfo(op.topObject(), context.result.fileInfo());
    context.result.httpResult() = op.httpResult();
}

void KXRemoteDriveGoogle::afterContent(KXHttp& http, KXHttpOp& op, UploadContextGoogle& context)
{
    if (!processReply(http, op) && isServerError(op.httpResult().httpCode)
        && context.statusQueries < kMaxStatusQueries) {
        uploadStatus(context);
        return;
    }
    uploadComplete(op, context);
}

void KXRemoteDriveGoogle::upload(UploadContextGoogle& context)
{
    KXHttp http;
    http.setUrl(QUrl(context.location));
    authorize(http);
    http.setHeader("Content-Type", context.mimeType.isValid() ? context.mimeType.name() : QString());
    // The session counts the content from its first byte.
    context.device->seek(0);
    http.put(context.device, context.size);
    KXHttpOp op;
    afterContent(http, op, context);
}

void KXRemoteDriveGoogle::uploadStatus(UploadContextGoogle& context)
{
    ++context.statusQueries;
    QBuffer empty;
    empty.open(QIODevice::ReadOnly);
    KXHttp http;
    http.setUrl(QUrl(context.location));
    authorize(http);
    http.setHeader("Content-Range", QString("bytes */%1").arg(context.size));
    http.put(&empty, 0);

    KXHttpOp op;
    if (processReply(http, op)) {
        if (http.hasReplyHeader("Content-Range")) {
            // Each bound is read as a 32-bit decimal number; other text reads as 0.
            const QStringList bounds = http.replyHeader("Content-Range").split('-');
            if (bounds.size() == 2) {
                context.rangeStart = bounds[0].toInt();
                context.rangeEnd = bounds[1].toInt();
                resumeUpload(context);
            }
        }
    } else {
        uploadComplete(op, context);
    }
    if (mLogging && mLogParams.level >= 4)
        KXQtLog::write(mLogParams, QString("Upload Status - %1").arg(loggedUrl(QUrl(context.location))));
}

void KXRemoteDriveGoogle::resumeUpload(UploadContextGoogle& context)
{
    const qint64 received = context.rangeEnd - context.rangeStart + 1;
    const qint64 remaining = context.size - received;
    KXHttp http;
    http.setUrl(QUrl(context.location));
    authorize(http);
    http.setHeader("Content-Range", QString("bytes %1-%2/%3").arg(received).arg(context.size - 1).arg(context.size));
    context.device->seek(context.rangeEnd + 1);
    http.put(context.device, remaining);
    KXHttpOp op;
    afterContent(http, op, context);
}

int KXRemoteDriveGoogle::uploadFile(const QString& parentID, const QString& fileID, const QString& fileName,
                                    QIODevice* device, KXRemoteDriveResult& result)
{
    QString path = "/upload/drive/v2/files";
    if (!fileID.isEmpty())
        path += '/' + fileID;

    UploadContextGoogle context;
    context.device = device;
    context.size = device->size();
    context.sizeText = QString::number(context.size);
    context.mimeType = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchDefault);

    QJsonObject metadata;
    saveFileInfo(parentID, fileName, false, metadata);
    QUrl url = apiUrl(path);
    url.setQuery("uploadType=resumable");

    KXHttp http;

    http.setUrl(url);
    authorize(http);
    http.setHeader("Content-Type", kJsonType);
    if (context.mimeType.isValid())
        http.setHeader("X-Upload-Content-Type", context.mimeType.name());
    http.setHeader("X-Upload-Content-Length", context.sizeText);
    const QByteArray body = indented(metadata);
    if (fileID.isEmpty()) {
        http.post(body);
    } else {
        QBuffer buffer;
        buffer.setData(body);
        buffer.open(QIODevice::ReadOnly);
        http.put(&buffer, body.size());
    }

    KXHttpOp op;
    if (processReply(http, op)) {
        context.location = http.replyHeader("Location");
        if (!context.location.isEmpty())
            upload(context);
    } else {
        uploadComplete(op, context);
    }
    result = context.result;
    // A new file is answered with 201, a replaced one with 200. A start refused with an "error" member may carry
    // status 200 as well, with no session opened and nothing sent: without a session, the upload has failed.
    const KXHttpResult& final = context.result.httpResult();
    const bool done = final.error == kKXNoError && (final.httpCode == kKXHttpOK || final.httpCode == kKXHttpCreated)
                   && !context.location.isEmpty();
    return done ? kKXNoError : kKXErrGeneric;
}
