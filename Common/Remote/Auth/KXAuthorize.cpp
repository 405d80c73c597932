/*
 * Keeps the credentials and tokens that the services have in common, judges whether a token is
 * still usable, and turns the whole into JSON and back. The service classes supply the consent
 * page and the token request. Loading first picks the class from the stored service number, then
 * fills it through the same setters that are open to other callers.
 */
#include "Common/Remote/Auth/KXAuthorize.h"

#include "Common/Remote/Auth/KXAuthorizeBackblaze.h"
#include "Common/Remote/Auth/KXAuthorizeDropbox.h"
#include "Common/Remote/Auth/KXAuthorizeFlickr.h"
#include "Common/Remote/Auth/KXAuthorizeGoogle.h"
#include "Common/Remote/Auth/KXAuthorizeSmugMug.h"

namespace {

/// A token is treated as spent this long before its lifetime ends.
constexpr int kExpiryMarginSeconds = 300;

} // namespace

KXAuthorize::KXAuthorize(KXRemoteServiceType service, const QString& displayName)
    : mRemoteService(service)
    , mRemoteServiceDisplayName(displayName)
{
}

QString KXAuthorize::makeOAuthHeader(const QString&, const QString&, const QMap<QString, QString>&)
{
    return {};
}

QString KXAuthorize::makeOAuthHeader()
{
    return {};
}

bool KXAuthorize::isAuthorized() const
{
    // Either one is enough. The flag is not written to the JSON form, so after loading this test
    // rests on the code alone.
    return mAuthorized || !mAuthorizationCode.isEmpty();
}

void KXAuthorize::setAccessToken(const QString& token, const QString& secret, int lifetime)
{
    mAccessToken = token;
    mAccessTokenSecret = secret;
    mLifetime = lifetime;
    mAcquired = QDateTime::currentDateTime();
    // Built for an empty token too, which leaves just the scheme and a space; test the token, not
    // the header, to learn whether there is access.
    mAccessHeader = QString("%1 %2").arg("Bearer", token);
}

void KXAuthorize::initialize(const QString& clientId, const QString& clientSecret, const QString& uniqueID,
                             const QString& idToken)
{
    mClientId = clientId;
    mClientSecret = clientSecret;
    mUniqueID = uniqueID;
    mIdToken = idToken;
}

bool KXAuthorize::hasAccess() const
{
    if (mAccessToken.isEmpty())
        return false;
    if (mLifetime < 1)
        return true;
    // With a lifetime of 3600 the token counts as usable while fewer than 3300 seconds have
    // passed. A lifetime from 1 to 300 counts as spent at once.
    return mAcquired.secsTo(QDateTime::currentDateTime()) < mLifetime - kExpiryMarginSeconds;
}

void KXAuthorize::resetAccess()
{
    // An empty token is enough to make `hasAccess` false, whatever the lifetime says.
    mAccessToken.clear();
    mEmail.clear();
}

QJsonObject KXAuthorize::toJson() const
{
    // The value under "access_token_expiration" is a length in seconds, not a date.
    QJsonObject json {
        {"authorization_code", mAuthorizationCode},
        {"refresh_token", mRefreshToken},
        {"access_token_expiration", mLifetime},
        {"email", mEmail},
        {"type", int(mRemoteService)},
        {"client_id", mClientId},
        {"client_secret", mClientSecret},
        {"id_token", mIdToken},
    };
    if (!mUniqueID.isEmpty())
        json["unique_id"] = mUniqueID;
    // A service that opts out, as Backblaze does, loads with an empty token and has to acquire one
    // again.
    if (saveAccessToken()) {
        json["access_token"] = mAccessToken;
        json["access_token_secret"] = mAccessTokenSecret;
    }
    return json;
}

KXAuthorize* KXAuthorize::createFromJson(const QJsonObject& json)
{
    if (!json.contains("type"))
        return nullptr;

    KXAuthorize* authorize = nullptr;
    // These are the enum's numbers as `toJson` wrote them: renumbering the enum would make stored
    // authorizations load as another service.
    switch (json["type"].toInt()) {
    case kKXRemoteServiceGoogle: authorize = new KXAuthorizeGoogle; break;
    case kKXRemoteServiceDropbox: authorize = new KXAuthorizeDropbox; break;
    case kKXRemoteServiceBackblaze: authorize = new KXAuthorizeBackblaze; break;
    case kKXRemoteServiceSmugMug: authorize = new KXAuthorizeSmugMug; break;
    case kKXRemoteServiceFlickr: authorize = new KXAuthorizeFlickr; break;
    default: return nullptr;
    }

    const auto text = [&json](const char* key) { return json[key].toString(); };
    // The tests for presence let an absent key keep what the constructor set. The credentials
    // further down are set regardless, so an absent one becomes empty.
    if (json.contains("authorization_code"))
        authorize->mAuthorizationCode = text("authorization_code");
    if (json.contains("refresh_token"))
        authorize->mRefreshToken = text("refresh_token");
    if (json.contains("email"))
        authorize->mEmail = text("email");

    authorize->initialize(text("client_id"), text("client_secret"), text("unique_id"), text("id_token"));
    authorize->setAccessToken(text("access_token"), text("access_token_secret"),
                              json["access_token_expiration"].toInt());
    return authorize;
}
