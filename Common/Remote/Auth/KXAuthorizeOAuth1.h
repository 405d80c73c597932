#pragma once

#include "Common/Remote/Auth/KXAuthorize.h"

/// The base of the accounts connected through OAuth 1.0a: a request token, which the id token holds until it is
/// exchanged, the user's consent to it, and the access token that the exchange gives and that never expires. Each
/// service says how it asks for the two tokens and how it checks the account.
class KXAuthorizeOAuth1 : public KXAuthorize {
public:
    bool requiresRefreshToken() const override { return true; }
    /// With access held, checks the account unless its name is known already. Else exchanges the consented request
    /// token, which is spent then, for access, and checks the account. The access is kept only when the exchange
    /// gives it.
    bool acquireAccess() override;
    using KXAuthorize::accessToken;

protected:
    using KXAuthorize::KXAuthorize;

    virtual bool requestToken(QString& token, QString& tokenSecret) = 0;
    /// The exchange of the consented request token.
    virtual bool accessToken(QString& token, QString& tokenSecret) = 0;
    /// Whether the service takes the held access, learning what it tells of the account.
    virtual bool accountInfo() = 0;
    /// Asks for a request token unless one is held.
    void ensureRequestToken();
    /// `acquireAccess` with the exchange writing into `token` and `tokenSecret`.
    bool acquireAccessInto(QString& token, QString& tokenSecret);

    QString mRequestTokenSecret;
};
