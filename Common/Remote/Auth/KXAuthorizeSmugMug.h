#pragma once

#include "Common/Remote/Auth/KXAuthorizeOAuth1.h"

/// A SmugMug account, connected through OAuth 1.0a with PLAINTEXT signatures over HTTPS. The id token holds the
/// request token until it is exchanged; the access never expires.
class KXAuthorizeSmugMug final : public KXAuthorizeOAuth1 {
public:
    KXAuthorizeSmugMug();

    /// The application's consumer key and secret, which every request uses. They are settings.
    static QString kAPIKey();
    static QString kAPISecret();

    /// Signs with the access token; the method, the address and the parameters take no part.
    QString makeOAuthHeader(const QString& method, const QString& url,
                            const QMap<QString, QString>& parameters) override;
    /// The unsigned form with the request token.
    QString makeOAuthHeader() override;
    using KXAuthorize::accessToken;
    /// The authorize page for a request token, which is asked for once.
    QUrl createAuthorizeUrl() override;
    bool setAuthorizationCodeFromResponse(const QString&) override { return false; }

protected:
    bool requestToken(QString& token, QString& tokenSecret) override;
    bool accessToken(QString& token, QString& tokenSecret) override;
    /// Whether the service answers the authenticated-user request with the held access.
    bool accountInfo() override;
    QString computeSignature(const QString& method, const QString& url, const QMap<QString, QString>& parameters);

private:
    bool sendTokenRequest(const QString& path, const QUrlQuery& form, QString& token, QString& tokenSecret);
};
