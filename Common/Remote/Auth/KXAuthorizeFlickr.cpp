#include "Common/Remote/Auth/KXAuthorizeFlickr.h"

#include "Common/Remote/Auth/KXOAuth1.h"
#include "Common/Remote/Auth/KXRemoteHosts.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Remote/Http/KXHttpOp.h"

#include <QRegularExpression>
#include <QUrlQuery>

KXAuthorizeFlickr::KXAuthorizeFlickr()
    : KXAuthorizeOAuth1(kKXRemoteServiceFlickr, "Flickr")
{
    mClientId = kAPIKey();
    mClientSecret = kAPISecret();
}

QString KXAuthorizeFlickr::kAPIKey()
{
    return KXRemoteCredentialValue(KXRemoteCredential::FlickrKey);
}

QString KXAuthorizeFlickr::kAPISecret()
{
    return KXRemoteCredentialValue(KXRemoteCredential::FlickrSecret);
}

QString KXAuthorizeFlickr::kAuthCallbackUrl()
{
    return KXRemoteHostUrl(KXRemoteHost::ProductWeb, "/flickr-auth-callback").toString();
}

QString KXAuthorizeFlickr::computeSignature(const QString& method, const QString& url,
                                            const QMap<QString, QString>& parameters) const
{
    return KXOAuth1::hmacSha1(mClientSecret + '&' + mRequestTokenSecret,
                              KXOAuth1::signatureBase(method, url, parameters));
}

QString KXAuthorizeFlickr::computeSignatureForUpload(const QString& url, const QMap<QString, QString>& parameters) const
{
    return KXOAuth1::hmacSha1(mClientSecret + '&' + mAccessTokenSecret,
                              KXOAuth1::signatureBase("POST", url, parameters));
}

bool KXAuthorizeFlickr::sendTokenRequest(const QString& path, QMap<QString, QString> parameters, QUrlQuery& reply)
{
    const QUrl endpoint = KXRemoteHostUrl(KXRemoteHost::FlickrWeb, path);
    parameters["oauth_signature"] = computeSignature("GET", endpoint.toString(), parameters);
    QStringList items;
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        items.append(it.key() + '=' + KXOAuth1::percentEncode(it.value()));

    QUrl url = endpoint;
    url.setQuery(items.join('&'), QUrl::StrictMode);
    KXHttp http;
    http.setUrl(url);
    http.get();
    KXHttpOp op;
    if (!op.processReply(http))
        return false;
    reply = QUrlQuery(http.readAllBytesAsString());
    return true;
}

bool KXAuthorizeFlickr::requestToken(QString& token, QString& tokenSecret)
{
    const QMap<QString, QString> parameters {
        {"oauth_callback", kAuthCallbackUrl()},
        {"oauth_consumer_key", mClientId},
        {"oauth_nonce", KXOAuth1::makeNonce()},
        {"oauth_signature_method", "HMAC-SHA1"},
        {"oauth_timestamp", KXOAuth1::timestampSeconds()},
        {"oauth_version", "1.0"},
    };
    QUrlQuery reply;
    if (!sendTokenRequest("/services/oauth/request_token", parameters, reply))
        return false;
    token = reply.queryItemValue("oauth_token", QUrl::FullyDecoded);
    tokenSecret = reply.queryItemValue("oauth_token_secret", QUrl::FullyDecoded);
    return !token.isEmpty();
}

bool KXAuthorizeFlickr::accessToken(QString& token, QString& tokenSecret)
{
    const QMap<QString, QString> parameters {
        {"oauth_consumer_key", mClientId},
        {"oauth_nonce", KXOAuth1::makeNonce()},
        {"oauth_signature_method", "HMAC-SHA1"},
        {"oauth_timestamp", KXOAuth1::timestampSeconds()},
        {"oauth_token", mIdToken},
        {"oauth_verifier", mAuthorizationCode},
        {"oauth_version", "1.0"},
    };
    QUrlQuery reply;
    if (!sendTokenRequest("/services/oauth/access_token", parameters, reply))
        return false;
    token = reply.queryItemValue("oauth_token", QUrl::FullyDecoded);
    tokenSecret = reply.queryItemValue("oauth_token_secret", QUrl::FullyDecoded);
    mNsid = reply.queryItemValue("user_nsid", QUrl::FullyDecoded);
    return !token.isEmpty();
}

QUrl KXAuthorizeFlickr::createAuthorizeUrl()
{
    ensureRequestToken();
    QUrl url = KXRemoteHostUrl(KXRemoteHost::FlickrWeb, "/services/oauth/authorize");
    url.setQuery("oauth_token=" + KXOAuth1::percentEncode(mIdToken) + "&perms=write", QUrl::StrictMode);
    return url;
}

bool KXAuthorizeFlickr::setAuthorizationCodeFromResponse(const QString& response)
{
    QString text = response;
    text.replace("\\u003D", "=").replace("\\u0026", "&").replace("\\/", "/").replace("&amp;", "&");
    text = QUrl::fromPercentEncoding(text.toUtf8());

    const auto verifierIn
        = [](const QString& query) { return QUrlQuery(query).queryItemValue("oauth_verifier", QUrl::FullyDecoded); };
    QString verifier;
    if (const QUrl url(text, QUrl::StrictMode); url.isValid() && url.hasQuery())
        verifier = verifierIn(url.query(QUrl::FullyDecoded));
    if (verifier.isEmpty())
        verifier = verifierIn(text);
    if (verifier.isEmpty()) {
        if (const qsizetype start = text.indexOf("oauth_verifier"); start >= 0) {
            static const QRegularExpression kEnd(R"([\s"'<>])");
            QString tail = text.mid(start);
            if (const qsizetype end = tail.indexOf(kEnd, 1); end > 0)
                tail.truncate(end);
            verifier = verifierIn(tail);
        }
    }
    if (verifier.isEmpty())
        return false;
    mAuthorizationCode = verifier;
    return true;
}

bool KXAuthorizeFlickr::accountInfo()
{
    const QMap<QString, QString> parameters {
        {"method", "flickr.test.login"},
        {"format", "json"},
        {"nojsoncallback", "1"},
    };
    const QUrl rest = KXRemoteHostUrl(KXRemoteHost::FlickrApi, "/services/rest/");
    QUrl url = rest;
    url.setQuery("method=flickr.test.login&format=json&nojsoncallback=1");
    KXHttp http;
    http.setUrl(url);
    http.setHeader("Authorization", makeOAuthHeader("GET", rest.toString(), parameters));
    http.get();
    KXHttpOp op;
    if (!op.processReply(http))
        return false;
    const QJsonObject reply = QJsonDocument::fromJson(http.readAllBytes()).object();
    if (reply["stat"].toString() != "ok")
        return false;
    const QJsonObject user = reply["user"].toObject();
    mNsid = user["id"].toString();
    mEmail = user["username"].toObject()["_content"].toString();
    return true;
}

QString KXAuthorizeFlickr::makeOAuthHeader(const QString& method, const QString& url,
                                           const QMap<QString, QString>& parameters)
{
    QMap<QString, QString> protocol {
        {"oauth_consumer_key", mClientId},       {"oauth_nonce", KXOAuth1::makeNonce()},
        {"oauth_token", mAccessToken},           {"oauth_version", "1.0"},
        {"oauth_signature_method", "HMAC-SHA1"}, {"oauth_timestamp", KXOAuth1::timestampSeconds()},
    };
    QMap<QString, QString> signed_ = protocol;
    signed_.insert(parameters);

    const QString requestTokenSecret = std::exchange(mRequestTokenSecret, mAccessTokenSecret);
    protocol["oauth_signature"] = computeSignature(method, url, signed_);
    mRequestTokenSecret = requestTokenSecret;
    return KXOAuth1::header(protocol);
}
