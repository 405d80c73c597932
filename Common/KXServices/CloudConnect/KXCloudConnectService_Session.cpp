#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"

#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"

#include <QThread>

#include <mutex>

namespace {

constexpr int kMaxAuthInterval = 600000;
constexpr int kMinAuthInterval = 250;
constexpr int kEnrollConnectTimeout = 8000;
constexpr int kEndSessionConnectTimeout = 500;
constexpr int kRestoreConnectTimeout = 500;

} // namespace

int KXCloudConnectService::initialize(const QString& serverName, const QString& clientGuid, const QString& userId,
                                      const QString& secret, int buildNumber, int majorVersion, __KXProgress* progress,
                                      _AuthenticateResponse& response)
{
    updateServerURLs(serverName);
    mClientGuid = clientGuid;
    mUserId = userId;
    mSecret = secret;
    mBuildNumber = buildNumber;
    mMajorVersion = majorVersion;
    if (userId.isEmpty() || clientGuid.isEmpty()) {
        log(1, "Vyn Sync: Not going to authenticate.\n");
        return kKXNoError;
    }
    const int result = authenticate(clientGuid, secret, buildNumber, majorVersion, progress, response);
    if (result == kKXNoError) {
        const std::unique_lock lock(mSessionLock);
        mSessionAge.restart();
        mSessionToken = response.sessionToken;
        return kKXNoError;
    }
    if (result == kKXErrCancelled)
        return result;
    if (result == kKXErrTimeout)
        log(1, "Vyn Sync: Login request timed out.\n");
    QThread::msleep(1000);
    return result;
}

int KXCloudConnectService::authenticate(const QString& clientGuid, const QString& secret, int buildNumber,
                                        int majorVersion, __KXProgress* progress, _AuthenticateResponse& response)
{
    const QMutexLocker lock(&mAuthMutex);
    struct RestartTimer {
        QElapsedTimer& timer;
        bool armed = true;
        ~RestartTimer()
        {
            if (armed)
                timer.start();
        }
    } restartTimer {mLastAuthAttempt};

    KX_REQUIRE(!clientGuid.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(!secret.isEmpty(), kKXErrBadParam);
    // A login right after another is not sent. That is no success: the caller learns that it has no new token. The
    // interval runs from the last login that was sent: were a refusal to restart it, renewals that keep coming within
    // the interval of one another, as the put-back jobs of a restarted server's 401s do, would never let one out.
    if (mLastAuthAttempt.isValid() && mLastAuthAttempt.elapsed() < mAuthInterval) {
        restartTimer.armed = false;
        return kKXErrTooManyRequests;
    }

    QJsonObject body = commonHeader();
    body["client_guid"] = clientGuid;
    body["secret"] = secret;
    body["build_number"] = buildNumber;
    if (majorVersion != 0)
        body["major_version"] = majorVersion;
    int status = 0;
    QJsonObject reply;
    if (const int error
        = postJson(mEndpoints[kAuthenticate], QJsonDocument(body), mConnectTimeout, progress, &status, &reply);
        error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    response.httpStatus = status;
    if (status != kKXHttpOK) {
        log(1, "Vyn Sync::authenticate(): HTTP Error: ", status, "\n");
        int code = kKXErrHttpStatus;
        switch (status) {
        case 500: code = kKXErrServerError; break;
        case 400: code = kKXErrBadRequest; break;
        case 429: code = kKXErrTooManyRequests; break;
        case 401: code = kKXErrLoginRejected; break;
        case 403: code = kKXErrForbidden; break;
        case 423: code = kKXErrAccountLocked; break;
        default: break;
        }
        mAuthInterval = std::min(mAuthInterval.load() + 1000, kMaxAuthInterval);
        return KX_LOGGED(code);
    }
    KX_REQUIRE(reply["status"].toString() == "OK", kKXErrLoginRejected);
    response.sessionToken = reply["session_token"].toVariant().toString();
    KX_REQUIRE(!response.sessionToken.isEmpty(), kKXErrFailed);
    for (const QJsonValue& request : reply["requests"].toArray())
        response.requests.append(request.toVariant().toString());
    if (reply.contains("storage_id"))
        response.storageId = reply["storage_id"].toString();
    if (reply.contains("storage_key"))
        response.storageKey = reply["storage_key"].toString();
    log(1, "Vyn Sync::authenticate(): Login Successful.");
    mAuthInterval = kMinAuthInterval;
    return kKXNoError;
}

bool KXCloudConnectService::isLoggedIn() const
{
    const std::shared_lock lock(mSessionLock);
    return !mSessionToken.isEmpty();
}

int KXCloudConnectService::enroll(const _KXCloudConnectEnrollParams& params, __KXProgress* progress,
                                  _EnrollResponse& result)
{
    KX_REQUIRE(!mEndpoints[kEnrollment].isEmpty(), kKXErrNoObject);
    KX_REQUIRE(!params.secret.isEmpty(), kKXErrBadParam);
    QJsonObject body;
    body["sequence"] = mRequestCounter.fetch_add(2);
    body["client_guid"] = params.clientGuid;
    body["client_name"] = params.clientName;
    body["client_type"] = params.clientType;
    if (!params.email.isEmpty())
        body["email"] = params.email;
    if (!params.pin.isEmpty())
        body["pin"] = params.pin;
    if (!params.userId.isEmpty())
        body["user_id"] = params.userId;
    if (!params.password.isEmpty())
        body["password"] = params.password;
    if (params.majorVersion != 0)
        body["major_version"] = params.majorVersion;
    body["secret"] = params.secret;
    body["version"] = 1;
    int status = 0;
    QJsonObject reply;
    if (const int error
        = postJson(mEndpoints[kEnrollment], QJsonDocument(body), kEnrollConnectTimeout, progress, &status, &reply);
        error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    if (reply.contains("message")) {
        result.message = reply["message"].toString();
        log(1, "Vyn Sync::enroll(): Enrollment Message:", result.message, "\n");
    }
    if (status == kKXHttpOK) {
        KX_REQUIRE(reply["status"].toString() == "OK", kKXErrLoginRejected);
        result.userId = reply["user_id"].toString();
        mUserId = result.userId;
        result.storageBucket = reply["storage_bucket"].toString();
        result.storageId = reply["storage_id"].toString();
        result.storageKey = reply["storage_key"].toString();
        mClientGuid = params.clientGuid;
        {
            const std::unique_lock lock(mSessionLock);
            mSessionAge.restart();
            mSessionToken = reply["session_token"].toString();
        }
        log(1, "Vyn Sync::enroll(): Enrollment Successful. User ID: ", result.userId, "\n");
        return kKXNoError;
    }
    log(1, "Vyn Sync::enroll(): HTTP Error: ", status, "\n");
    int code = kKXErrHttpStatus;
    switch (status) {
    case 500: code = kKXErrServerError; break;
    case 400: code = kKXErrBadRequest; break;
    case 429: code = kKXErrTooManyRequests; break;
    case 403: code = kKXErrForbidden; break;
    default: break;
    }
    return KX_LOGGED(code);
}

int KXCloudConnectService::endSession(qint64 storageUsed, __KXProgress* progress)
{
    QJsonObject body = commonHeader();
    int code = kKXNoError;
    if (!body.contains("session_token")) {
        code = kKXErrUnauthorized;
    } else {
        body["client_guid"] = mClientGuid;
        if (storageUsed > 0)
            body["client_storage_used"] = storageUsed;
        int status = 0;
        QJsonObject reply;
        code = deleteJson(mEndpoints[kSessions], QJsonDocument(body), kEndSessionConnectTimeout, progress, &status,
                          &reply);
        if (code != kKXNoError) {
            KX_LOGGED(code);
        } else if (status == kKXHttpOK) {
            code = reply["status"].toString() == "OK" ? kKXNoError : KX_LOGGED(kKXErrHttpStatus);
        } else {
            log(1, "KXCloudConnectService::endSession(): HTTP Error: ", status, "\n");
            code = status == kKXHttpUnauthorized ? kKXNoError : KX_LOGGED(mapStatus(status));
        }
    }
    const std::unique_lock lock(mSessionLock);
    mSessionToken.clear();
    return code;
}

int KXCloudConnectService::getParamsReply(__KXProgress* progress, QJsonObject& reply)
{
    KX_REQUIRE(!mUserId.isEmpty(), kKXErrNotEnrolled);
    return callEndpoint("getParams", Method::Post, kConfig, {}, OnFailure::Stop, progress, &reply);
}

int KXCloudConnectService::reset(__KXProgress* progress)
{
    return callEndpoint("reset", Method::Delete, kAccount, {}, OnFailure::GoOnEvenCancelled, progress, nullptr);
}

int KXCloudConnectService::clearChangeBus(__KXProgress* progress)
{
    return callEndpoint("clearChangeBus", Method::Delete, kMessages, {}, OnFailure::GoOnEvenCancelled, progress,
                        nullptr);
}

int KXCloudConnectService::restore(const QString& oldClientGuid, const QString& newClientGuid,
                                   const QString& clientName, __KXProgress* progress)
{
    QJsonObject body = commonHeader();
    // Without a session nothing is sent; the caller tries again once it is logged in.
    if (!body.contains("session_token"))
        return kKXErrUnauthorized;
    body["old_client_guid"] = oldClientGuid;
    body["new_client_guid"] = newClientGuid;
    body["client_name"] = clientName;
    int status = 0;
    QJsonObject reply;
    if (const int error
        = postJson(mEndpoints[kRestore], QJsonDocument(body), kRestoreConnectTimeout, progress, &status, &reply);
        error != kKXNoError)
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    if (status == kKXHttpOK)
        return reply["status"].toString() == "OK" ? kKXNoError : KX_LOGGED(kKXErrHttpStatus);
    log(1, "KXCloudConnectService::restore(): HTTP Error: ", status, "\n");
    switch (status) {
    // A refused session moved nothing: the hand-over is tried again, as any other refusal is.
    case kKXHttpUnauthorized: return KX_LOGGED(kKXErrUnauthorized);
    case kKXHttpServerError: return KX_LOGGED(kKXErrServerError);
    case kKXHttpBadRequest: return KX_LOGGED(kKXErrBadRequest);
    case kKXHttpTooManyRequests: return KX_LOGGED(kKXErrTooManyRequests);
    default: return KX_LOGGED(kKXErrHttpStatus);
    }
}
