#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Remote/Http/KXHttpOp.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <QCryptographicHash>

#include <mutex>
#include <utility>

namespace {

/// "Not modified", which the preview-data endpoint answers a write for a photo it doesn't hold.
constexpr int kHttpNotModified = 304;
/// "Content too large": the server takes no request of that size.
constexpr int kHttpTooLarge = 413;
/// A request that the server refused as too large; sending it again would not help.
constexpr int kKXErrTooLarge = 1039;

const char* const kPaths[KXCloudConnectService::kEndpointCount] = {
    "/api/authenticate", "/api/folders",          "/api/photos",  "/api/search",     "/api/views",
    "/api/messages",     "/api/account",          "/api/config",  "/api/sessions",   "/api/settings",
    "/api/previews",     "/api/clients",          "/api/albums",  "/api/enrollment", "/api/assets",
    "/api/presets",      "/api/presetCategories", "/api/restore",
};

/// Keys whose values never reach a log, at any depth.
const QStringList kSecretKeys = {"secret",        "password",         "pin",
                                 "session_token", "highlight_manner", "sync_auth",
                                 "storage_key",   "application_key",  "authorization_token",
                                 "token"};

} // namespace

KXCloudConnectService::KXCloudConnectService(KXExploreService* catalog, AuthCallback callback)
    : mCatalog(catalog)
    , mAuthCallback(std::move(callback))
{
    mSessionAge.start();
}

KXCloudConnectService::~KXCloudConnectService() = default;

void KXCloudConnectService::setServerSettings(const QString& baseAddress, const QStringList& allowedDomains)
{
    if (!baseAddress.isEmpty())
        mBaseAddress = baseAddress;
    mAllowedDomains = allowedDomains;
}

void KXCloudConnectService::updateServerURLs(const QString& serverName)
{
    QString base;
    if (serverName.isEmpty()) {
        base = mBaseAddress;
    } else {
        // The name, as written, must be an allowed domain or end in one at a label boundary, and be nothing but the
        // server's authority (whose host the URL writes in lower case): a user-info part, a path, a query or a
        // fragment would let a name that ends in an allowed domain send the requests, and the credentials in them, to
        // another host.
        const QUrl parsed("https://" + serverName, QUrl::StrictMode);
        const bool allowed = std::any_of(mAllowedDomains.begin(), mAllowedDomains.end(), [&](const QString& domain) {
            return !domain.isEmpty() && (serverName == domain || serverName.endsWith('.' + domain));
        });
        if (!allowed || !parsed.isValid() || parsed.host().isEmpty() || !parsed.userInfo().isEmpty()
            || parsed.authority().compare(serverName, Qt::CaseInsensitive) != 0)
            return;
        base = "https://" + serverName;
    }
    for (int index = 0; index < kEndpointCount; ++index)
        mEndpoints[index] = QUrl(base + kPaths[index]);
}

void KXCloudConnectService::setLogParams(const KXQtLog::LogParams& params)
{
    mLog = params;
    // The HTTP client's own log masks credentials in the lines that it writes (it writes no bodies).
    if (params.level > 2)
        KXHttp::setLog(true);
}

void KXCloudConnectService::setTimeout(int totalMs)
{
    mTotalTimeoutMs = std::max(totalMs, 0);
}

QJsonObject KXCloudConnectService::commonHeader()
{
    QJsonObject header;
    header["highlight_manner"] = makeHighlightManner();
    header["api_version"] = 1;
    if (!mUserId.isEmpty())
        header["user_id"] = mUserId;
    const std::shared_lock lock(mSessionLock);
    if (!mSessionToken.isEmpty())
        header["session_token"] = mSessionToken;
    return header;
}

namespace {

/// The key that a proof's digits are mixed with, byte by byte: a SHA-256 of the secret, which the server derives the
/// same way. The proof shows the server that a request comes from the holder of the secret and names the counter
/// value of the call that the request belongs to: every request of one call carries the same. One who reads a request
/// can learn key bytes from it, never the secret, which logs in: the hash doesn't give it back.
QByteArray proofKey(const QString& secret)
{
    return QCryptographicHash::hash(secret.toUtf8(), QCryptographicHash::Sha256);
}

constexpr qsizetype kProofDigits = 12;

} // namespace

QString KXCloudConnectService::proofFor(int counter, const QString& secret)
{
    QByteArray mixed = QByteArray::number(counter).rightJustified(kProofDigits, '0');
    const QByteArray key = proofKey(secret);
    for (qsizetype index = 0; index < mixed.size(); ++index)
        mixed[index] = char(mixed[index] ^ key[index % key.size()]);
    return QString::fromLatin1(mixed.toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

int KXCloudConnectService::counterFromProof(const QString& value, const QString& secret)
{
    // What doesn't unmix into 12 digits names no counter: a value made with another secret, or none.
    if (secret.isEmpty())
        return -1;
    const auto decoded = QByteArray::fromBase64Encoding(
        value.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != kProofDigits)
        return -1;
    QByteArray digits = decoded.decoded;
    const QByteArray key = proofKey(secret);
    for (qsizetype index = 0; index < digits.size(); ++index) {
        digits[index] = char(digits[index] ^ key[index % key.size()]);
        if (digits[index] < '0' || digits[index] > '9')
            return -1;
    }
    bool ok = false;
    const int counter = digits.toInt(&ok);
    return ok ? counter : -1;
}

QString KXCloudConnectService::makeHighlightManner()
{
    // A client without a secret sends no proof, and takes no value of the counter for it.
    if (mSecret.isEmpty())
        return {};
    return proofFor(mRequestCounter.fetch_add(2), mSecret);
}

int KXCloudConnectService::readHighlightManner(const QString& value) const
{
    return counterFromProof(value, mSecret);
}

QJsonValue KXCloudConnectService::redacted(const QJsonValue& value)
{
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end();) {
            if (kSecretKeys.contains(it.key(), Qt::CaseInsensitive)) {
                it = object.erase(it);
            } else {
                it.value() = redacted(it.value());
                ++it;
            }
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it)
            *it = redacted(*it);
        return array;
    }
    return value;
}

int KXCloudConnectService::request(Method method, const QUrl& url, const QJsonDocument& body, int connectTimeout,
                                   KXHttp* given, __KXProgress* progress, int* status, QJsonObject* reply)
{
    if (status)
        *status = 0;
    KXHttp own;
    KXHttp& http = given ? *given : own;
    if (progress)
        http.setProgress(progress);
    http.setUrl(url);
    http.setConnectTimeout(connectTimeout);
    // A server that takes the request and never answers would otherwise hold the caller, and the sync with it,
    // until someone stops it: the request ends as a time-out instead.
    http.setTimeout(mTotalTimeoutMs);
    if (method != Method::Get)
        http.setHeader("Content-Type", "application/json; charset=utf-8");
    const QByteArray bytes = body.toJson(QJsonDocument::Compact);
    if (method != Method::Delete && mLog.level >= 3) {
        const QJsonDocument shown = body.isObject() ? QJsonDocument(redacted(body.object()).toObject()) : body;
        log(3, "\n", method == Method::Post ? "POST" : "GET", " ", url.toDisplayString(), "\n",
            QString::fromUtf8(shown.toJson(QJsonDocument::Compact)), "\n\n");
    }
    switch (method) {
    case Method::Post: http.post(bytes); break;
    case Method::Get: http.getBytes(bytes); break;
    case Method::Delete: http.deleteBytes(bytes); break;
    }
    const int httpStatus = http.httpResultCode();
    if (status)
        *status = httpStatus;
    if (httpStatus == kKXHttpNotFound) {
        log(method == Method::Delete ? 2 : 1, "Vyn Sync: 404 from URL: ", url.path(), "\n");
        return method == Method::Delete ? kKXErrNotFoundOnServer : KX_LOGGED(kKXErrHttpStatus);
    }
    // A POST always answers with an object, empty when the reply held none; a GET or a DELETE replaces the
    // caller's reply only with what a 200 brought.
    KXHttpOp op;
    const bool read = op.processReply(http);
    if (reply && (method == Method::Post || (read && httpStatus == kKXHttpOK)))
        *reply = op.topObject();
    switch (const int error = http.error()) {
    case kKXNoError: return kKXNoError;
    case kKXErrCancelled:
    case kKXErrTimeout:
    case kKXErrHostNotResolved: return error;
    default: return kKXErrHttpStatus;
    }
}

int KXCloudConnectService::postJson(const QUrl& url, const QJsonDocument& body, int connectTimeout,
                                    __KXProgress* progress, int* status, QJsonObject* reply)
{
    return request(Method::Post, url, body, connectTimeout, nullptr, progress, status, reply);
}

int KXCloudConnectService::postJson(const QUrl& url, const QJsonDocument& body, int connectTimeout, KXHttp* http,
                                    __KXProgress* progress, int* status, QJsonObject* reply)
{
    KX_REQUIRE(http, kKXErrBadParam);
    return request(Method::Post, url, body, connectTimeout, http, progress, status, reply);
}

int KXCloudConnectService::getJson(const QUrl& url, const QJsonDocument& body, int connectTimeout, KXHttp* http,
                                   __KXProgress* progress, int* status, QJsonObject* reply)
{
    // The caller's HTTP client carries the request: without one there is nothing to send it on, as for the POST.
    KX_REQUIRE(http, kKXErrBadParam);
    return request(Method::Get, url, body, connectTimeout, http, progress, status, reply);
}

int KXCloudConnectService::getJson(const QUrl& url, const QJsonDocument& body, int connectTimeout, int* status,
                                   QJsonObject* reply)
{
    return request(Method::Get, url, body, connectTimeout, nullptr, nullptr, status, reply);
}

int KXCloudConnectService::deleteJson(const QUrl& url, const QJsonDocument& body, int connectTimeout,
                                      __KXProgress* progress, int* status, QJsonObject* reply)
{
    return request(Method::Delete, url, body, connectTimeout, nullptr, progress, status, reply);
}

int KXCloudConnectService::mapStatus(int status)
{
    switch (status) {
    case kKXHttpServerError: return kKXErrServerError;
    case kKXHttpBadRequest: return kKXErrBadRequest;
    case kKXHttpTooManyRequests: return kKXErrTooManyRequests;
    case kKXHttpUnauthorized: return kKXErrUnauthorized;
    default: return kKXErrHttpStatus;
    }
}

int KXCloudConnectService::judge(const char* name, int httpStatus, const QJsonObject& reply, int notOkCode,
                                 bool mapsTooLarge)
{
    if (httpStatus != kKXHttpOK) {
        // Two operations write their status text without the blank that the others have before the number.
        const bool unspaced = qstrcmp(name, "removeAlbums") == 0 || qstrcmp(name, "getFoldersInventory") == 0;
        log(1, "KXCloudConnectService::", name, unspaced ? "() HTTP Code:" : "() HTTP Code: ", httpStatus, "\n");
        if (httpStatus == kKXHttpUnauthorized)
            resetSession();
        if (mapsTooLarge && httpStatus == kHttpTooLarge)
            return KX_LOGGED(kKXErrTooLarge);
        return KX_LOGGED(mapStatus(httpStatus));
    }
    if (reply["status"].toString() != "OK") {
        if (const QString message = reply["message"].toString(); !message.isEmpty())
            log(1, "KXCloudConnectService::", name, "() failed: ", message, "\n");
        return KX_LOGGED(notOkCode);
    }
    return kKXNoError;
}

int KXCloudConnectService::callEndpoint(const char* name, Method method, Endpoint which, const QJsonObject& keys,
                                        OnFailure onFailure, __KXProgress* progress, QJsonObject* reply, KXHttp* http,
                                        const QString& suffix, bool mapsTooLarge)
{
    if (const int error = checkSession(progress); error != kKXNoError)
        return KX_LOGGED(error);
    QJsonObject body = commonHeader();
    for (auto it = keys.begin(); it != keys.end(); ++it)
        body[it.key()] = it.value();
    return sendToEndpoint(name, method, which, body, onFailure, progress, reply, http, suffix, mapsTooLarge);
}

int KXCloudConnectService::sendToEndpoint(const char* name, Method method, Endpoint which, const QJsonObject& body,
                                          OnFailure onFailure, __KXProgress* progress, QJsonObject* reply, KXHttp* http,
                                          const QString& suffix, bool mapsTooLarge)
{
    int status = 0;
    QJsonObject answer;
    const QUrl url = suffix.isEmpty() ? mEndpoints[which] : QUrl(mEndpoints[which].toString() + suffix);
    const int error = request(method, url, QJsonDocument(body), mConnectTimeout, http, progress, &status, &answer);
    if (error != kKXNoError) {
        if (error == kKXErrCancelled && onFailure != OnFailure::GoOnEvenCancelled)
            return error;
        if (onFailure == OnFailure::StopNotFoundUnlogged && error == kKXErrNotFoundOnServer)
            return error;
        if (onFailure != OnFailure::GoOn && onFailure != OnFailure::GoOnEvenCancelled)
            return KX_LOGGED(error);
        KX_LOGGED(error);
    }
    // A write of preview data answered "not modified" names a photo that the server no longer holds.
    if (status == kHttpNotModified && which == kPreviews && method != Method::Get)
        return KX_LOGGED(kKXErrNotFoundOnServer);
    KX_TRY(judge(name, status, answer, kKXErrServerReply, mapsTooLarge));
    if (reply)
        *reply = answer;
    return kKXNoError;
}

int KXCloudConnectService::checkSession(__KXProgress* progress)
{
    if (mSessionRefused)
        return kKXErrNotReady;
    {
        const std::shared_lock lock(mSessionLock);
        if (!mSessionToken.isEmpty() && mSessionAge.elapsed() <= mSessionLifetime)
            return kKXNoError;
    }
    if (mSecret.isEmpty())
        return kKXErrBadParam;
    _AuthenticateResponse response;
    int result = authenticate(mClientGuid, mSecret, mBuildNumber, mMajorVersion, progress, response);
    // A login within the interval of the last one is not sent. For the session that is a login that brought no
    // token: the session that the last one left serves, and without one the caller is unauthorized until a later
    // call logs in.
    if (result == kKXErrTooManyRequests && response.httpStatus == 0)
        result = kKXNoError;
    if (result == kKXErrTimeout) {
        log(1, "Vyn Sync: Authentication request timed out.\n");
    } else if (result != kKXNoError) {
        const int status = response.httpStatus;
        mSessionRefused = (status >= 401 && status <= 403) || status == 423;
        if (result == kKXErrCancelled)
            return result;
        return KX_LOGGED(result);
    } else {
        qint64 minutes = 0;
        {
            const std::shared_lock lock(mSessionLock);
            minutes = mSessionAge.elapsed() / 60000;
        }
        log(1, "Vyn Sync: Session renewed after ", minutes, " minutes.\n");
        if (response.httpStatus == kKXHttpOK) {
            const std::unique_lock lock(mSessionLock);
            mSessionToken = response.sessionToken;
            mSessionRefused = false;
            mSessionAge.restart();
        }
    }
    if (mAuthCallback)
        mAuthCallback(result, response);
    if (!response.sessionToken.isEmpty())
        return result;
    const std::shared_lock lock(mSessionLock);
    if (mSessionRefused || mSessionToken.isEmpty())
        return kKXErrUnauthorized;
    return result;
}

int KXCloudConnectService::resetSession()
{
    {
        const std::unique_lock lock(mSessionLock);
        mSessionToken.clear();
    }
    return checkSession(nullptr);
}

QJsonArray KXCloudConnectService::jsonArrayFromQStringVector(const std::vector<QString>& texts)
{
    return KXCloudConnectUtils::stringsToJson(texts);
}
