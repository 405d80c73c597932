/*
 * Trades an application key for an account token at Backblaze B2, and keeps the token with the
 * addresses, bucket and part size from the same reply. The request blocks, and is made only when
 * no token is held. The session functions carry the result out and back in, since the JSON form
 * leaves the token out.
 */
#include "Common/Remote/Auth/KXAuthorizeBackblaze.h"

#include "Common/Remote/Auth/KXRemoteHosts.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Remote/Http/KXHttpOp.h"

#include <QRegularExpression>

KXAuthorizeBackblaze::KXAuthorizeBackblaze()
    : KXAuthorize(kKXRemoteServiceBackblaze, "Backblaze")
{
}

bool KXAuthorizeBackblaze::acquireAccess()
{
    // A held token is taken as it is, without asking the server; call `resetAccess` first to force
    // a new request.
    if (!mAccessToken.isEmpty())
        return true;

    KXHttp http;
    // HTTP Basic credentials: the key id comes first, as the server splits at the first colon.
    // "id:key" becomes "aWQ6a2V5".
    const QByteArray credentials = QString("%1:%2").arg(mClientId, mClientSecret).toLocal8Bit().toBase64();
    http.setHeader("Authorization", "Basic " + QString::fromLatin1(credentials));
    http.setHeader("User-Agent", "Vyn");
    http.setConnectTimeout(mConnectTimeoutMs);
    http.setTimeout(mTimeoutMs);
    http.setUrl(KXRemoteHostUrl(KXRemoteHost::BackblazeApi, "/b2api/v2/b2_authorize_account"));
    http.get();

    KXHttpOp op;
    if (!op.processReply(http)) {
        KXLogUTF8("Backblaze: No response to authorize.");
        return false;
    }
    const int status = op.httpResult().httpCode;
    if (status == kKXHttpUnauthorized) {
        KXLogUTF8("Backblaze: Failed to authorize account.\n");
        return false;
    }
    if (status != kKXHttpOK) {
        KXLogUTF8("Backblaze: Authorize failure: %d\n", status);
        return false;
    }

    // A body that isn't a JSON object gives an empty object, so the texts below come out empty and
    // the check after them fails.
    const QJsonObject reply = QJsonDocument::fromJson(http.readAllBytes()).object();
    mApiUrl = reply["apiUrl"].toString();
    mDownloadUrl = reply["downloadUrl"].toString();
    mRecommendedPartSize = reply["recommendedPartSize"].toInt();
    mIdToken = reply["accountId"].toString();
    mAccessToken = reply["authorizationToken"].toString();
    // B2 names a bucket here only for a key restricted to one; otherwise the text is empty.
    mBucket = reply["allowed"].toObject()["bucketId"].toString();
    if (!mAccessToken.isEmpty() && !mBucket.isEmpty())
        return true;

    // The group keeps the field's name and opening quote, so only the token's characters are
    // masked before the reply is logged.
    static const QRegularExpression kToken(R"(("authorizationToken"\s*:\s*")[^"]*)");
    const QString body = http.readAllBytesAsString().replace(kToken, "\\1********");
    KXLogUTF8("Backblaze: %s\n", qUtf8Printable(body));
    return false;
}

void KXAuthorizeBackblaze::getSessionParams(KXAuthorizeBackblazeSession& session) const
{
    session.recommendedPartSize = mRecommendedPartSize;
    session.apiUrl = mApiUrl;
    session.downloadUrl = mDownloadUrl;
    session.bucketId = mBucket;
    session.authorizationToken = mAccessToken;
}

void KXAuthorizeBackblaze::setSessionParams(const KXAuthorizeBackblazeSession& session)
{
    mRecommendedPartSize = session.recommendedPartSize;
    mApiUrl = session.apiUrl;
    mDownloadUrl = session.downloadUrl;
    mBucket = session.bucketId;
    // A token set here makes the next `acquireAccess` return without a request; an empty one makes
    // it ask the server.
    mAccessToken = session.authorizationToken;
}
