#include "Common/Remote/Auth/KXAuthorizeDropbox.h"

#include "Common/Remote/Auth/KXOAuth1.h"
#include "Common/Remote/Auth/KXRemoteHosts.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Remote/Http/KXHttpOp.h"
#include "Common/Utilities/KXQtStringUtils.h"

#include <QUrlQuery>

namespace {

QString redirectTarget()
{
    return KXRemoteHostUrl(KXRemoteHost::DropboxWeb, "/1/oauth2/redirect_receiver").toString();
}

} // namespace

KXAuthorizeDropbox::KXAuthorizeDropbox()
    : KXAuthorize(kKXRemoteServiceDropbox, "Dropbox")
{
}

QUrl KXAuthorizeDropbox::createAuthorizeUrl()
{
    mState = KXQtStringUtils::createUniqueID();
    QUrl url = KXRemoteHostUrl(KXRemoteHost::DropboxWeb, "/oauth2/authorize");
    QUrlQuery query;
    query.addQueryItem("client_id", mClientId);
    query.addQueryItem("response_type", "code");
    query.addQueryItem("state", mState);
    query.addQueryItem("redirect_uri", redirectTarget());
    url.setQuery(query);
    return url;
}

bool KXAuthorizeDropbox::setAuthorizationCodeFromResponse(const QString& response)
{
    // Without a consent page of ours there is no state to match, and an empty one would match anything.
    const QUrlQuery query(QUrl(response).query());
    if (mState.isEmpty() || query.queryItemValue("state", QUrl::FullyDecoded) != mState || !query.hasQueryItem("code"))
        return false;
    mAuthorizationCode = query.queryItemValue("code", QUrl::FullyDecoded);
    return true;
}

bool KXAuthorizeDropbox::token(QString& accessToken, QString& uid, KXHttpResult& result)
{
    QUrlQuery form;
    form.addQueryItem("code", KXOAuth1::percentEncode(mAuthorizationCode));
    form.addQueryItem("grant_type", KXOAuth1::percentEncode("authorization_code"));
    form.addQueryItem("client_id", KXOAuth1::percentEncode(mClientId));
    form.addQueryItem("client_secret", KXOAuth1::percentEncode(mClientSecret));
    form.addQueryItem("redirect_uri", KXOAuth1::percentEncode(redirectTarget()));

    KXHttp http;
    http.setUrl(KXRemoteHostUrl(KXRemoteHost::DropboxApi, "/oauth2/token"));
    http.postUrlFormEncoded(form);
    KXHttpOp op;
    bool success = false;
    if (op.processReply(http)) {
        accessToken = op.topObject()["access_token"].toString();
        uid = op.topObject()["uid"].toString();
        success = !accessToken.isEmpty() && !uid.isEmpty();
    }
    result = op.httpResult();
    return success;
}

bool KXAuthorizeDropbox::accountInfo()
{
    KXHttp http;
    http.setUrl(KXRemoteHostUrl(KXRemoteHost::DropboxApi, "/2/users/get_current_account"));
    http.setHeader("Authorization", mAccessHeader);
    http.setHeader("Content-Type", "application/json; charset=utf-8");
    http.post("null");
    KXHttpOp op;
    // A JSON error reply is processed too, but it tells nothing about the account.
    if (!op.processReply(http) || op.httpResult().httpCode != kKXHttpOK)
        return false;
    if (const QJsonValue email = op.topObject()["email"]; email.isString())
        mEmail = email.toString();
    return true;
}

bool KXAuthorizeDropbox::acquireAccess()
{
    if (hasAccess())
        return !mEmail.isEmpty() || accountInfo();

    QString accessToken;
    QString uid;
    KXHttpResult result;
    if (!token(accessToken, uid, result))
        return false;
    setAccessToken(accessToken, {}, 0);
    return accountInfo();
}
