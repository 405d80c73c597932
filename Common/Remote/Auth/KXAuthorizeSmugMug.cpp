#include "Common/Remote/Auth/KXAuthorizeSmugMug.h"

#include "Common/Remote/Auth/KXOAuth1.h"
#include "Common/Remote/Auth/KXRemoteHosts.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Remote/Http/KXHttpOp.h"
#include "Common/Remote/Publish/KXRemotePublishSmugMug.h"

#include <QStringList>
#include <QUrlQuery>

namespace {

/// A form item's value as `QUrlQuery` keeps it: encoded, so that a "%" or "&" in it stays itself.
QString formValue(const QString& text)
{
    return KXOAuth1::percentEncode(text);
}

} // namespace

KXAuthorizeSmugMug::KXAuthorizeSmugMug()
    : KXAuthorizeOAuth1(kKXRemoteServiceSmugMug, "SmugMug")
{
    mClientId = kAPIKey();
    mClientSecret = kAPISecret();
}

QString KXAuthorizeSmugMug::kAPIKey()
{
    return KXRemoteCredentialValue(KXRemoteCredential::SmugMugKey);
}

QString KXAuthorizeSmugMug::kAPISecret()
{
    return KXRemoteCredentialValue(KXRemoteCredential::SmugMugSecret);
}

/// Posts a token form. A reply that checks sets both arguments from its body (empty for an absent item); one that
/// does not leaves them as they were.
bool KXAuthorizeSmugMug::sendTokenRequest(const QString& path, const QUrlQuery& form, QString& token,
                                          QString& tokenSecret)
{
    KXHttp http;
    http.setUrl(KXRemoteHostUrl(KXRemoteHost::SmugMugApi, path));
    http.postUrlFormEncoded(form);
    KXHttpOp op;
    if (!op.processReply(http))
        return false;
    const QUrlQuery reply(http.readAllBytesAsString());
    token = reply.queryItemValue("oauth_token", QUrl::FullyDecoded);
    tokenSecret = reply.queryItemValue("oauth_token_secret", QUrl::FullyDecoded);
    return !token.isEmpty();
}

bool KXAuthorizeSmugMug::requestToken(QString& token, QString& tokenSecret)
{
    QUrlQuery form;
    form.addQueryItem("oauth_consumer_key", formValue(kAPIKey()));
    form.addQueryItem("oauth_token_secret", formValue(kAPISecret()));
    form.addQueryItem("oauth_callback", "");
    form.addQueryItem("oauth_signature_method", "PLAINTEXT");
    form.addQueryItem("oauth_nonce", KXOAuth1::makeNonce());
    form.addQueryItem("oauth_timestamp", KXOAuth1::timestampMilliseconds());
    form.addQueryItem("oauth_signature", formValue(KXOAuth1::plainText(kAPISecret(), {})));
    return sendTokenRequest("/services/oauth/1.0a/getRequestToken", form, token, tokenSecret);
}

bool KXAuthorizeSmugMug::accessToken(QString& token, QString& tokenSecret)
{
    QUrlQuery form;
    form.addQueryItem("oauth_consumer_key", formValue(kAPIKey()));
    form.addQueryItem("oauth_signature_method", "PLAINTEXT");
    form.addQueryItem("oauth_nonce", KXOAuth1::makeNonce());
    form.addQueryItem("oauth_token", formValue(mIdToken));
    form.addQueryItem("oauth_timestamp", KXOAuth1::timestampMilliseconds());
    form.addQueryItem("oauth_signature", formValue(KXOAuth1::plainText(kAPISecret(), mRequestTokenSecret)));
    return sendTokenRequest("/services/oauth/1.0a/getAccessToken", form, token, tokenSecret);
}

QUrl KXAuthorizeSmugMug::createAuthorizeUrl()
{
    ensureRequestToken();
    QUrl url = KXRemoteHostUrl(KXRemoteHost::SmugMugApi, "/services/oauth/1.0a/authorize");
    QUrlQuery query;
    query.addQueryItem("oauth_token", KXOAuth1::percentEncode(mIdToken));
    query.addQueryItem("Access", "Full");
    query.addQueryItem("Permissions", "Modify");
    url.setQuery(query);
    return url;
}

bool KXAuthorizeSmugMug::accountInfo()
{
    const auto publisher = KXMakeShared<KXRemotePublishSmugMug>();
    publisher->setAuth(this);
    KXSmugMugUser user;
    return publisher->fetchAuthUser(user);
}

QString KXAuthorizeSmugMug::makeOAuthHeader(const QString&, const QString&, const QMap<QString, QString>&)
{
    const QMap<QString, QString> parameters {
        {"oauth_consumer_key", kAPIKey()},
        {"oauth_nonce", KXOAuth1::makeNonce()},
        {"oauth_token", mAccessToken},
        {"oauth_version", "1.0"},
        {"oauth_signature_method", "PLAINTEXT"},
        {"oauth_timestamp", KXOAuth1::timestampMilliseconds()},
        {"oauth_signature", KXOAuth1::plainText(kAPISecret(), mAccessTokenSecret)},
    };
    return KXOAuth1::header(parameters);
}

QString KXAuthorizeSmugMug::makeOAuthHeader()
{
    const std::pair<QString, QString> entries[] = {
        {"realm", KXRemoteHostUrl(KXRemoteHost::SmugMugApi).toString() + '/'},
        {"oauth_consumer_key", kAPIKey()},
        {"oauth_nonce", KXOAuth1::makeNonce()},
        {"oauth_token", mIdToken},
        {"oauth_signature_method", "PLAINTEXT"},
        {"oauth_timestamp", KXOAuth1::timestampMilliseconds()},
        {"oauth_version", "1.0"},
    };
    QStringList parts;
    for (const auto& [name, value] : entries)
        parts.append(QString("%1=\"%2\"").arg(name, value));
    return "OAuth " + parts.join(", ");
}

QString KXAuthorizeSmugMug::computeSignature(const QString& method, const QString& url,
                                             const QMap<QString, QString>& parameters)
{
    QStringList entries;
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        entries.append(QString("%1=%2").arg(KXOAuth1::percentEncode(it.key()), KXOAuth1::percentEncode(it.value())));
    const QString base = method + '&' + KXOAuth1::percentEncode(url) + '&' + entries.join("%26");
    return KXOAuth1::percentEncode(KXOAuth1::hmacSha1(kAPISecret() + '&' + mAccessTokenSecret, base));
}
