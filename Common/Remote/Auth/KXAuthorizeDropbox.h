#pragma once

#include "Common/Remote/Auth/KXAuthorize.h"

struct KXHttpResult;

/// A Dropbox account, connected through OAuth 2 with an anti-forgery state. Its tokens don't expire and can't be
/// refreshed.
class KXAuthorizeDropbox final : public KXAuthorize {
public:
    KXAuthorizeDropbox();

    /// The consent page, with a new state.
    QUrl createAuthorizeUrl() override;
    /// Accepts only a redirect that carries the latest state and a code.
    bool setAuthorizationCodeFromResponse(const QString& response) override;
    bool acquireAccess() override;
    QString emailID() const override { return QString("%1-dbox").arg(mEmail); }

protected:
    bool token(QString& accessToken, QString& uid, KXHttpResult& result);
    bool accountInfo();

private:
    QString mState;
};
