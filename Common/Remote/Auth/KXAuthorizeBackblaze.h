#pragma once

#include "Common/Remote/Auth/KXAuthorize.h"

/// What an account authorization at B2 yields, kept by its owner apart from the authorization's JSON form.
struct KXAuthorizeBackblazeSession {
    int recommendedPartSize = 0;
    QString apiUrl;
    QString downloadUrl;
    QString bucketId;
    QString authorizationToken;
};

/// An application key at Backblaze B2. The client id and secret are the key id and the key, the access token is the
/// account authorization token, which never expires here, and the id token is the account id.
class KXAuthorizeBackblaze final : public KXAuthorize {
public:
    KXAuthorizeBackblaze();

    bool isAuthorized() const override { return !mClientId.isEmpty() && !mClientSecret.isEmpty(); }
    bool requiresRefreshToken() const override { return false; }
    /// Authorizes the account unless a token is held already. The request gives up after the time-outs below, so a
    /// storage that never answers ends the call with false, logged as no response.
    bool acquireAccess() override;
    /// How long the account authorization may take to connect, and in all. Its callers hold the storage session's lock
    /// while it runs, so neither may be left to libcurl's defaults (300 s to connect, no end to a silent reply).
    static constexpr int kDefaultConnectTimeoutMs = 8000;
    static constexpr int kDefaultTimeoutMs = 30000;
    void setTimeouts(int connectMs, int totalMs)
    {
        mConnectTimeoutMs = connectMs;
        mTimeoutMs = totalMs;
    }
    QUrl createAuthorizeUrl() override { return {}; }
    bool setAuthorizationCodeFromResponse(const QString&) override { return true; }

    QString apiUrl() const { return mApiUrl; }
    QString downloadUrl() const { return mDownloadUrl; }
    /// The one bucket that the key may use.
    QString bucket() const { return mBucket; }
    int recommendedPartSize() const { return mRecommendedPartSize; }

    void getSessionParams(KXAuthorizeBackblazeSession& session) const;
    void setSessionParams(const KXAuthorizeBackblazeSession& session);

protected:
    bool saveAccessToken() const override { return false; }

private:
    int mRecommendedPartSize = 0;
    QString mApiUrl;
    QString mDownloadUrl;
    QString mBucket;
    int mConnectTimeoutMs = kDefaultConnectTimeoutMs;
    int mTimeoutMs = kDefaultTimeoutMs;
};
