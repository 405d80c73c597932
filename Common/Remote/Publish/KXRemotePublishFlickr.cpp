#include "Common/Remote/Publish/KXRemotePublishFlickr.h"

#include "Common/Remote/Auth/KXAuthorizeFlickr.h"
#include "Common/Remote/Auth/KXOAuth1.h"
#include "Common/Remote/Auth/KXRemoteHosts.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Remote/Http/KXHttpOp.h"
#include "Common/Remote/Publish/KXRemotePublishTexts.h"

#include <QJsonArray>
#include <QRandomGenerator64>
#include <QRegularExpression>

namespace {

QUrl restUrl()
{
    return KXRemoteHostUrl(KXRemoteHost::FlickrApi, "/services/rest/");
}

QByteArray formPart(const QByteArray& boundary, const QString& name, const QString& value)
{
    return "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n"
         + value.toUtf8() + "\r\n";
}

} // namespace

int KXRemotePublishFlickr::callMethod(bool post, const QString& method, const QMap<QString, QString>& parameters,
                                      QJsonObject& reply)
{
    QMap<QString, QString> all = parameters;
    all["method"] = method;
    all["format"] = "json";
    all["nojsoncallback"] = "1";
    QStringList entries;
    for (auto it = all.begin(); it != all.end(); ++it)
        entries.append(it.key() + '=' + KXOAuth1::percentEncode(it.value()));
    const QString form = entries.join('&');

    const QUrl rest = restUrl();
    KXHttp http;
    // Without an authorization the call goes unsigned, which the service refuses, rather than reading a missing one.
    if (mAuth)
        http.setHeader("Authorization", mAuth->makeOAuthHeader(post ? "POST" : "GET", rest.toString(), all));
    if (post) {
        http.setUrl(rest);
        http.setHeader("Content-Type", "application/x-www-form-urlencoded");
        http.post(form.toUtf8());
    } else {
        QUrl url = rest;
        url.setQuery(form, QUrl::StrictMode);
        http.setUrl(url);
        http.get();
    }
    KXHttpOp op;
    if (!op.processReply(http) || op.httpResult().httpCode != kKXHttpOK)
        return KX_LOGGED(kKXErrFailed);
    reply = QJsonDocument::fromJson(http.readAllBytes()).object();
    return reply["stat"].toString() == "ok" ? kKXNoError : KX_LOGGED(kKXErrFailed);
}

QString KXRemotePublishFlickr::userName()
{
    QJsonObject reply;
    if (mUserName.isEmpty() && mAuth && callMethod(false, "flickr.test.login", {}, reply) == kKXNoError)
        mUserName = reply["user"].toObject()["username"].toObject()["_content"].toString();
    return mUserName;
}

int KXRemotePublishFlickr::fetchPhotosets(std::vector<KXRemoteAlbum*>& albums)
{
    QJsonObject reply;
    // Asked without a page, the service lists every photoset at once.
    KX_TRY(callMethod(false, "flickr.photosets.getList", {}, reply));
    for (const QJsonValue value : reply["photosets"].toObject()["photoset"].toArray()) {
        auto album = KXMakeShared<KXRemoteAlbum>();
        album->setName(value["title"].toObject()["_content"].toString());
        album->setID(value["id"].toString());
        album->setWebUri(
            KXRemoteHostUrl(KXRemoteHost::FlickrWeb,
                            QString("/photos/%1/sets/%2").arg(value["owner"].toString(), value["id"].toString()))
                .toString());
        albums.push_back(album.detach());
    }
    return kKXNoError;
}

int KXRemotePublishFlickr::getAlbumsCopy(std::vector<KXRemoteAlbum*>& albums)
{
    return fetchPhotosets(albums);
}

int KXRemotePublishFlickr::createPhotoset(const QString& title, const QString& primaryPhotoID, KXRemoteAlbum* album)
{
    KX_REQUIRE(!title.isEmpty() && !primaryPhotoID.isEmpty() && album, kKXErrBadParam);
    QJsonObject reply;
    KX_TRY(
        callMethod(true, "flickr.photosets.create", {{"title", title}, {"primary_photo_id", primaryPhotoID}}, reply));
    const QJsonObject photoset = reply["photoset"].toObject();
    const QString id = photoset["id"].toString();
    KX_REQUIRE(!id.isEmpty(), kKXErrFailed);
    album->setID(id);
    if (const QString url = photoset["url"].toString(); !url.isEmpty())
        album->setWebUri(url);
    return kKXNoError;
}

int KXRemotePublishFlickr::addPhotoToPhotoset(const QString& photosetID, const QString& photoID)
{
    QJsonObject reply;
    return callMethod(true, "flickr.photosets.addPhoto", {{"photoset_id", photosetID}, {"photo_id", photoID}}, reply);
}

int KXRemotePublishFlickr::publishPhoto(const QByteArray& data, const QString& fileName, __KXMetaData* metadata,
                                        KXRemoteAlbum* album, KXRemotePublishResult& result)
{
    auto* flickr = dynamic_cast<KXAuthorizeFlickr*>(mAuth.get());
    if (!flickr)
        return kKXErrBadParam;

    const QByteArray boundary = "----VynFlickrBoundary" + QByteArray::number(QRandomGenerator64::global()->generate());
    QMap<QString, QString> protocol {
        {"oauth_consumer_key", flickr->clientID()}, {"oauth_nonce", KXOAuth1::makeNonce()},
        {"oauth_token", flickr->accessToken()},     {"oauth_version", "1.0"},
        {"oauth_signature_method", "HMAC-SHA1"},    {"oauth_timestamp", KXOAuth1::timestampSeconds()},
    };
    const KXRemotePublishTexts texts = KXRemotePublishTexts::read(metadata);
    QMap<QString, QString> photo;
    const QString title = texts.hasTitle ? texts.title : fileName;
    if (!title.isEmpty())
        photo["title"] = title;
    if (!texts.description.isEmpty())
        photo["description"] = texts.description;
    QStringList tags;
    for (const QString& keyword : texts.keywords)
        tags.append(keyword.contains(' ') ? '"' + keyword + '"' : keyword);
    const QString tagText = tags.join(' ');
    if (!tagText.isEmpty())
        photo["tags"] = tagText;

    const QString uploadUrl = KXRemoteHostUrl(KXRemoteHost::FlickrUpload, "/services/upload/").toString();
    QMap<QString, QString> signedParameters = protocol;
    signedParameters.insert(photo);
    protocol["oauth_signature"] = flickr->computeSignatureForUpload(uploadUrl, signedParameters);

    QByteArray body;
    for (auto it = protocol.begin(); it != protocol.end(); ++it)
        body += formPart(boundary, it.key(), it.value());
    for (auto it = photo.begin(); it != photo.end(); ++it)
        body += formPart(boundary, it.key(), it.value());
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"photo\"; filename=\""
          + (fileName.isEmpty() ? QString("photo") : fileName).toUtf8() + ".jpg\"\r\nContent-Type: image/jpeg\r\n\r\n"
          + data + "\r\n--" + boundary + "--\r\n";

    KXHttp http;
    http.setUrl(QUrl(uploadUrl));
    http.setHeader("Content-Type", "multipart/form-data; boundary=" + QString::fromLatin1(boundary));
    http.post(body);
    KXHttpOp op;
    if (!op.processReply(http) || op.httpResult().httpCode != kKXHttpOK)
        return KX_LOGGED(kKXErrWrite);
    static const QRegularExpression kPhotoID(R"(<photoid>(\d+)</photoid>)");
    const QRegularExpressionMatch match = kPhotoID.match(http.readAllBytesAsString());
    if (!match.hasMatch())
        return KX_LOGGED(kKXErrWrite);
    result.photoId = match.captured(1);
    result.status = kKXHttpOK;

    int status = kKXNoError;
    if (album && !album->id().isEmpty())
        status = addPhotoToPhotoset(album->id(), result.photoId);
    else if (album && !album->name().trimmed().isEmpty())
        status = createPhotoset(album->name().trimmed(), result.photoId, album);
    if (status != kKXNoError) {
        KX_LOGGED(status);
        return KX_LOGGED(kKXErrPublishAlbumFailed);
    }
    return kKXNoError;
}
