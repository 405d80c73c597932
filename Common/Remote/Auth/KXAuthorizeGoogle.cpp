#include "Common/Remote/Auth/KXAuthorizeGoogle.h"

#include "Common/Remote/Auth/KXOAuth1.h"
#include "Common/Remote/Auth/KXRemoteHosts.h"
#include "Common/Remote/Http/KXHttp.h"

#include <QJsonArray>
#include <QUrlQuery>

namespace {

const QString kOutOfBand = "urn:ietf:wg:oauth:2.0:oob";

QUrl tokenEndpoint()
{
    return KXRemoteHostUrl(KXRemoteHost::GoogleAccounts, "/o/oauth2/token");
}

} // namespace

KXAuthorizeGoogle::KXAuthorizeGoogle()
    : KXAuthorize(kKXRemoteServiceGoogle, "Google")
{
    addScope("https://www.googleapis.com/auth/drive");
    addScope("https://www.googleapis.com/auth/drive.appdata");
    addScope("https://www.googleapis.com/auth/userinfo.email");
}

QUrl KXAuthorizeGoogle::createAuthorizeUrl()
{
    QUrl url = KXRemoteHostUrl(KXRemoteHost::GoogleAccounts, "/o/oauth2/auth");
    QUrlQuery query;
    query.addQueryItem("client_id", mClientId);
    query.addQueryItem("redirect_uri", kOutOfBand);
    query.addQueryItem("response_type", "code");
    query.addQueryItem("scope", mScopes.join(' '));
    url.setQuery(query);
    return url;
}

bool KXAuthorizeGoogle::setAuthorizationCodeFromResponse(const QString& response)
{
    static const QString kPrefix = "Success code=";
    if (!response.startsWith(kPrefix))
        return false;
    mAuthorizationCode = response.mid(kPrefix.size());
    return true;
}

bool KXAuthorizeGoogle::processReply(KXHttp& http, KXHttpOp& op)
{
    const bool processed = op.processReply(http);
    const QJsonObject& reply = op.topObject();
    if (processed && reply.contains("error") && mLogParams.level >= 1) {
        KXQtLog::write(mLogParams, QString("%1 %2 - %3")
                                       .arg(reply["error"].toString(), reply["error_description"].toString(),
                                            KXHttp::maskSecrets(http.url().toDisplayString())));
    }
    return processed;
}

bool KXAuthorizeGoogle::initTokens(const QString& code, const QString& clientId, const QString& clientSecret,
                                   KXAuthorizeGoogleTokenResult& result)
{
    QUrlQuery form;
    form.addQueryItem("code", KXOAuth1::percentEncode(code));
    form.addQueryItem("client_id", KXOAuth1::percentEncode(clientId));
    form.addQueryItem("client_secret", KXOAuth1::percentEncode(clientSecret));
    form.addQueryItem("redirect_uri", KXOAuth1::percentEncode(kOutOfBand));
    form.addQueryItem("grant_type", KXOAuth1::percentEncode("authorization_code"));

    KXHttp http;
    http.setUrl(tokenEndpoint());
    http.postUrlFormEncoded(form);
    KXHttpOp op;
    bool success = false;
    if (processReply(http, op)) {
        const QJsonObject& reply = op.topObject();
        result.accessToken = reply["access_token"].toString();
        result.lifetime = reply["expires_in"].toInt();
        result.refreshToken = reply["refresh_token"].toString();
        result.idToken = reply["id_token"].toString();
        success = !result.accessToken.isEmpty() && !result.refreshToken.isEmpty() && !result.idToken.isEmpty();
    }
    result.httpResult = op.httpResult();
    result.httpResult.log(2, "initTokens failed");
    return success;
}

bool KXAuthorizeGoogle::refreshAccessToken(const QString& clientId, const QString& clientSecret,
                                           const QString& refreshToken, KXAuthorizeGoogleTokenResult& result)
{
    QUrlQuery form;
    form.addQueryItem("client_id", KXOAuth1::percentEncode(clientId));
    form.addQueryItem("client_secret", KXOAuth1::percentEncode(clientSecret));
    form.addQueryItem("refresh_token", KXOAuth1::percentEncode(refreshToken));
    form.addQueryItem("grant_type", KXOAuth1::percentEncode("refresh_token"));

    KXHttp http;
    http.setUrl(tokenEndpoint());
    http.postUrlFormEncoded(form);
    KXHttpOp op;
    if (processReply(http, op)) {
        const QJsonObject& reply = op.topObject();
        if (!reply["access_token"].isNull() && !reply["access_token"].isUndefined())
            result.accessToken = reply["access_token"].toString();
        if (!reply["expires_in"].isNull() && !reply["expires_in"].isUndefined())
            result.lifetime = reply["expires_in"].toInt();
    }
    result.httpResult = op.httpResult();
    return !result.accessToken.isEmpty();
}

bool KXAuthorizeGoogle::me(const QString& accessToken, QString& email, KXHttpResult& result)
{
    QUrl url = KXRemoteHostUrl(KXRemoteHost::GoogleApi, "/plus/v1/people/me");
    QUrlQuery query;
    query.addQueryItem("access_token", accessToken);
    url.setQuery(query);

    KXHttp http;
    http.setUrl(url);
    http.get();
    KXHttpOp op;
    bool found = false;
    if (processReply(http, op) && op.topObject().contains("emails")) {
        for (const QJsonValue entry : op.topObject()["emails"].toArray()) {
            if (entry["type"].toString().compare("account", Qt::CaseInsensitive) == 0) {
                email = entry["value"].toString();
                found = true;
                break;
            }
        }
    }
    result = op.httpResult();
    return found;
}

bool KXAuthorizeGoogle::acquireAccess()
{
    if (hasAccess())
        return true;

    KXAuthorizeGoogleTokenResult tokens;
    KXHttpResult profile;
    QString email;
    if (!mRefreshToken.isEmpty()) {
        if (!refreshAccessToken(mClientId, mClientSecret, mRefreshToken, tokens))
            return false;
        setAccessToken(tokens.accessToken, {}, tokens.lifetime);
        if (me(tokens.accessToken, email, profile)) {
            mEmail = email;
            return true;
        }
        return !mEmail.isEmpty();
    }

    if (!initTokens(mAuthorizationCode, mClientId, mClientSecret, tokens))
        return false;
    setAccessToken(tokens.accessToken, {}, tokens.lifetime);
    mRefreshToken = tokens.refreshToken;
    mIdToken = tokens.idToken;
    if (!me(tokens.accessToken, email, profile))
        return false;
    mEmail = email;
    return true;
}
