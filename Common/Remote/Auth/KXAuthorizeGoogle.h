#pragma once

#include "Common/Remote/Auth/KXAuthorize.h"
#include "Common/Remote/Http/KXHttpOp.h"

class KXHttp;

/// What a token request to Google gave.
struct KXAuthorizeGoogleTokenResult {
    QString accessToken;
    int lifetime = 0;
    QString refreshToken;
    QString idToken;
    KXHttpResult httpResult;
};

/// A Google account for Google Drive, connected through OAuth 2 for installed applications. The browser ends on a
/// page whose title carries the code. Only the refresh token is stored: the access token is renewed from it.
class KXAuthorizeGoogle final : public KXAuthorize {
public:
    KXAuthorizeGoogle();

    bool requiresRefreshToken() const override { return true; }
    QUrl createAuthorizeUrl() override;
    /// Takes the code from a page title that begins with "Success code=".
    bool setAuthorizationCodeFromResponse(const QString& response) override;
    bool acquireAccess() override;

protected:
    bool saveAccessToken() const override { return false; }

    bool initTokens(const QString& code, const QString& clientId, const QString& clientSecret,
                    KXAuthorizeGoogleTokenResult& result);
    bool refreshAccessToken(const QString& clientId, const QString& clientSecret, const QString& refreshToken,
                            KXAuthorizeGoogleTokenResult& result);
    bool me(const QString& accessToken, QString& email, KXHttpResult& result);
    /// Logs an error reply, which still counts as processed.
    bool processReply(KXHttp& http, KXHttpOp& op);
};
