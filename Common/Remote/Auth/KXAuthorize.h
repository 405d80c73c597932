#pragma once

#include "Common/Remote/Auth/KXRemoteServiceType.h"
#include "Common/Utilities/KXQtLog.h"
#include "Platform/Core/CBaseCore.h"

#include <QDateTime>
#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QUrl>

/// Three texts that the host application keeps about an authorization. The library itself has no use for them.
struct KXAuthorizeInfo {
    QString first;
    QString second;
    QString third;
};

/// The authorization of one account on one outside service: the application's credentials there, what the user's
/// consent produced, the tokens the service issued, and the account's e-mail address.
///
/// The host shows `createAuthorizeUrl()`, hands what the browser ended on to `setAuthorizationCodeFromResponse`, then
/// calls `acquireAccess()`. Used by one thread at a time.
///
/// The JSON form holds the application's secret and, for some services, the access token: whoever stores it keeps
/// it where only the user can read it.
class KXAuthorize : public CBaseCore {
public:
    ~KXAuthorize() override = default;

    /// The OAuth 1.0a "Authorization" header of a request; empty for services that don't sign that way.
    virtual QString makeOAuthHeader(const QString& method, const QString& url, const QMap<QString, QString>& params);
    virtual QString makeOAuthHeader();
    /// Whether the user's consent, or the credentials, are there.
    virtual bool isAuthorized() const;
    virtual bool requiresRefreshToken() const { return false; }
    /// Obtains or renews the access token.
    virtual bool acquireAccess() = 0;
    /// The consent page to open.
    virtual QUrl createAuthorizeUrl() = 0;
    /// What the host watches for in the browser, where a service needs that.
    virtual QString authorizationRedirectInterceptPattern() const { return {}; }
    /// Takes the authorization code from the address or the text that the browser ended on.
    virtual bool setAuthorizationCodeFromResponse(const QString& response) = 0;
    virtual QString emailID() const { return mEmail; }

    KXRemoteServiceType remoteService() const { return mRemoteService; }
    QString remoteServiceDisplayName() const { return mRemoteServiceDisplayName; }
    QString accessHeader() const { return mAccessHeader; }
    QString accessToken() const { return mAccessToken; }
    QString accessTokenSecret() const { return mAccessTokenSecret; }
    QString authorizationCode() const { return mAuthorizationCode; }
    QString email() const { return mEmail; }
    QString refreshToken() const { return mRefreshToken; }
    QString uniqueID() const { return mUniqueID; }
    QString clientId() const { return mClientId; }
    QString clientSecret() const { return mClientSecret; }
    QString idToken() const { return mIdToken; }
    QStringList scopes() const { return mScopes; }
    int accessTokenLifetime() const { return mLifetime; }

    /// The token only: the header, the lifetime and the time of acquisition stay.
    void setAccessToken(const QString& token) { mAccessToken = token; }
    /// Counts the lifetime, in seconds, from now; 0 never expires.
    void setAccessToken(const QString& token, const QString& secret, int lifetime);
    void setAuthorizationCode(const QString& code) { mAuthorizationCode = code; }
    void setAuthorized() { mAuthorized = true; }
    void setClientId(const QString& id) { mClientId = id; }
    void setClientSecret(const QString& secret) { mClientSecret = secret; }
    void setEmail(const QString& email) { mEmail = email; }
    void setRefreshToken(const QString& token) { mRefreshToken = token; }
    void setLogParams(const KXQtLog::LogParams& params) { mLogParams = params; }
    void addScope(const QString& scope) { mScopes.append(scope); }

    void initialize(const QString& clientId, const QString& clientSecret, const QString& uniqueID,
                    const QString& idToken);

    /// A token that is there and has more than five minutes left.
    bool hasAccess() const;
    /// Forgets the token and the e-mail. The refresh token, the code and the credentials stay.
    void resetAccess();

    QJsonObject toJson() const;
    /// A new authorization of the service that "type" names, or null.
    static KXAuthorize* createFromJson(const QJsonObject& json);

protected:
    KXAuthorize(KXRemoteServiceType service, const QString& displayName);

    /// Whether the JSON form carries the access token and its secret.
    virtual bool saveAccessToken() const { return true; }

    const KXQtLog::LogParams& logParams() const { return mLogParams; }
    void setIdToken(const QString& token) { mIdToken = token; }

    KXRemoteServiceType mRemoteService;
    QString mClientId;
    QString mClientSecret;
    QStringList mScopes;
    QString mUniqueID;
    QString mAuthorizationCode;
    QString mAccessToken;
    QString mAccessTokenSecret;
    QDateTime mAcquired;
    int mLifetime = 0;
    QString mAccessHeader;
    QString mRefreshToken;
    QString mIdToken;
    QString mEmail;
    QString mRemoteServiceDisplayName;
    KXQtLog::LogParams mLogParams;
    bool mAuthorized = false;
};
