#pragma once

#include "Common/Remote/Auth/KXAuthorizeOAuth1.h"

/// A Flickr account, connected through OAuth 1.0a with HMAC-SHA1 signatures. The authorization code holds the
/// verifier, the id token the request token until it is exchanged, and the e-mail the user name.
class KXAuthorizeFlickr final : public KXAuthorizeOAuth1 {
public:
    KXAuthorizeFlickr();

    /// The application's consumer key and secret, which are settings, and the address where the consent ends.
    static QString kAPIKey();
    static QString kAPISecret();
    static QString kAuthCallbackUrl();

    QString makeOAuthHeader(const QString& method, const QString& url,
                            const QMap<QString, QString>& parameters) override;
    QString makeOAuthHeader() override { return makeOAuthHeader("GET", {}, {}); }
    using KXAuthorize::accessToken;
    /// The exchange writes straight into the access token and its secret: a reply that names no token leaves what
    /// it gave there, and fails.
    bool acquireAccess() override { return acquireAccessInto(mAccessToken, mAccessTokenSecret); }
    QUrl createAuthorizeUrl() override;
    QString authorizationRedirectInterceptPattern() const override { return kAuthCallbackUrl(); }
    /// Finds the verifier in the address or the page text that the browser ended on.
    bool setAuthorizationCodeFromResponse(const QString& response) override;

    QString clientID() const { return mClientId; }
    QString nsid() const { return mNsid; }
    /// The signature of an upload, under the access token secret. `parameters` includes the protocol's.
    QString computeSignatureForUpload(const QString& url, const QMap<QString, QString>& parameters) const;

protected:
    bool requestToken(QString& token, QString& tokenSecret) override;
    bool accessToken(QString& token, QString& tokenSecret) override;
    /// Checks the access with a login test and learns the user name and the NSID.
    bool accountInfo() override;
    QString computeSignature(const QString& method, const QString& url, const QMap<QString, QString>& parameters) const;

private:
    bool sendTokenRequest(const QString& path, QMap<QString, QString> parameters, QUrlQuery& reply);

    QString mNsid;
};
