/*
 * Runs one inference job on a remote service, from the provider's payload to its finished outputs.
 * `run` loops on the status in the latest record: it creates the job, uploads inputs, starts it,
 * polls, downloads outputs and finally hands the record to the provider. Each service reply is
 * kept byte for byte in `mRecordBytes` with its signature, and the next request sends both back.
 * Input and output bytes pass between the provider and the transfers through `mBlobStore`, keyed
 * by content ID. Requests share one pattern: a retry loop judged after each attempt, then a check
 * of the final HTTP status.
 */
#include "Common/KXCoreML/Remote/KXCoreMLRemoteInferenceJob.h"

#include "Common/Remote/Http/KXHttp.h"
#include "Common/Remote/Http/KXHttpPart.h"
#include "Common/Remote/Http/KXHttpRetryIterator.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QBuffer>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include <atomic>

namespace {

constexpr const char* kPrefix = "Inference: remote";
constexpr const char* kSignatureHeader = "X-JWS-Signature";
constexpr int kLimitsTimeoutMS = 30000;

// Shared by the whole process and atomic, so type IDs can be drawn from several threads without
// repeating.
std::atomic<uint64_t> gNextJobTypeID = 1000;

/// Error codes are logged under the job's own source name.
int logged(int code, int line)
{
    return KXLogEvent(code, "Common/KXCoreML/KXCoreMLRemoteInferenceJob", line);
}
#define KX_REMOTE_LOGGED(code) logged((code), __LINE__)

QByteArray utf8(const QString& text)
{
    return text.toUtf8();
}

// A missing or non-string status gives an empty string, which `run` takes as a job that hasn't
// been created.
QString statusOf(const QJsonObject& record)
{
    return record.value("status").toString();
}

/// The retry suffix of a response line: the attempt and the policy's retry count after the first attempt.
QByteArray retrySuffix(const KXHttpRetryIterator& attempts)
{
    // An index of 2 under a policy of 5 retries gives " retry=2/5".
    if (attempts.attemptIndex() < 1)
        return {};
    return " retry=" + QByteArray::number(attempts.attemptIndex()) + "/"
         + QByteArray::number(attempts.policy().retryCount());
}

/// Where a transfer goes, for the log: the query of a signed URL carries its signature, and is left out.
QByteArray transferURLForLog(const QUrl& url)
{
    return url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toEncoded();
}

// Looks only for the two keys; an empty or non-string ID still passes here and is refused when the
// content is transferred.
bool isContentObject(const QJsonObject& object)
{
    return object.contains("content_type") && object.contains("id");
}

// Stricter than the check above: content without an upload target isn't picked, so an upload walk
// passes it by without an error.
bool isUploadObject(const QJsonObject& object)
{
    return isContentObject(object)
        && (object.value("content_put").isObject() || object.value("content_post").isObject());
}

/// Hands `transfer` each object of a job's inputs or outputs that `wanted` picks, in order, and walks into every other
/// array and object. The first failure ends the walk, logged on each level unless it is a cancel.
template <class Wanted, class Transfer>
int forEachContent(const QJsonValue& value, const Wanted& wanted, const Transfer& transfer)
{
    // Iterating a JSON object yields its member values, so one lambda serves arrays and objects
    // alike.
    const auto walk = [&](const auto& values) -> int {
        for (const QJsonValue& element : values) {
            if (const int code = forEachContent(element, wanted, transfer); code != kKXNoError) {
                if (code != kKXErrCancelled)
                    KX_REMOTE_LOGGED(code);
                return code;
            }
        }
        return kKXNoError;
    };
    if (value.isArray())
        return walk(value.toArray());
    if (!value.isObject())
        return kKXNoError;
    const QJsonObject object = value.toObject();
    // A picked object is handed over whole and not searched further, so content nested inside
    // other content isn't transferred. Strings, numbers and nulls have already returned as success
    // above.
    return wanted(object) ? transfer(object) : walk(object);
}

QString uploadFileName(const QString& contentType)
{
    // Matched by ending and without regard to case: "image/JPEG" gives "file.jpg", while a type
    // not listed, such as "image/heic", gives "file.bin".
    const QString type = contentType.toLower();
    if (type.endsWith("jpeg") || type.endsWith("jpg"))
        return "file.jpg";
    if (type.endsWith("png"))
        return "file.png";
    if (type.endsWith("webp"))
        return "file.webp";
    return "file.bin";
}

void setHeaders(KXHttp& http, const QJsonObject& headers)
{
    for (auto member = headers.begin(); member != headers.end(); ++member) {
        // Members that aren't strings are skipped rather than sent as empty headers.
        if (member.value().isString())
            http.setHeader(member.key(), member.value().toString());
    }
}

// Returns a rebuilt copy of the value in which content objects carry their bytes as base64. The
// argument itself isn't changed, so the caller has to store the result.
QJsonValue inlineContent(const QJsonValue& value, const KXCoreMLRemoteBlobStore& store)
{
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (qsizetype i = 0; i < array.size(); ++i)
            array[i] = inlineContent(array[i], store);
        return array;
    }
    if (!value.isObject())
        return value;
    QJsonObject object = value.toObject();
    if (isContentObject(object)) {
        QByteArray bytes;
        // An ID unknown to the store leaves the object as it was, without "content_data" and
        // without an error.
        if (store.load(object.value("id").toString(), bytes))
            object["content_data"] = QString::fromLatin1(bytes.toBase64());
        return object;
    }
    for (auto member = object.begin(); member != object.end(); ++member)
        member.value() = inlineContent(member.value(), store);
    return object;
}

/// Parses a reply body as a JSON object, or logs why it isn't one.
int parseObject(const QByteArray& body, QJsonObject& object)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    // Valid JSON whose top level is an array is refused too. `object` is written only on success,
    // so a caller keeps its earlier record when a reply can't be parsed, and the log shows at most
    // the first 256 bytes.
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        object = document.object();
        return kKXNoError;
    }
    const QString reason = error.error == QJsonParseError::NoError ? QString("not an object") : error.errorString();
    KXLogUTF8("%s parse_json_failed size=%lld error=\"%s\" snippet=\"%s\"", kPrefix, (long long)body.size(),
              utf8(reason).constData(), body.left(256).constData());
    return KX_REMOTE_LOGGED(kKXErrRemoteInference);
}

/// Judges one attempt of a request loop: 0 to go on, else the code that ends the operation.
int judge(KXHttpRetryIterator& attempts, KXHttp& http, __KXProgress* progress)
{
    // Zero means only that the loop may go on to its condition, which decides whether there is
    // another attempt. It doesn't mean that the request succeeded, which is why callers check the
    // HTTP status after their loop.
    const int code = attempts.next(http, progress);
    if (code != kKXNoError && code != kKXErrCancelled)
        KX_REMOTE_LOGGED(code);
    return code;
}

} // namespace

KXCoreMLRemoteInferenceJob::KXCoreMLRemoteInferenceJob()
    : mCreateTime(std::chrono::steady_clock::now())
{
}

// Copies the job's settings, callbacks and times but not its record bytes, signature or blobs, so
// the copy starts without the state of a run. Copy assignment differs: being defaulted, it takes
// every member.
KXCoreMLRemoteInferenceJob::KXCoreMLRemoteInferenceJob(const KXCoreMLRemoteInferenceJob& other)
    : mProblem(other.mProblem)
    , mProvider(other.mProvider)
    , mInferenceBaseURL(other.mInferenceBaseURL)
    , mInlineCreateBodyMaxBytes(other.mInlineCreateBodyMaxBytes)
    , mRetryPolicy(other.mRetryPolicy)
    , mPollRetryPolicy(other.mPollRetryPolicy)
    , mPriority(other.mPriority)
    , mJobTypeID(other.mJobTypeID)
    , mProgress(other.mProgress)
    , mDoneCallback(other.mDoneCallback)
    , mCancellable(other.mCancellable)
    , mCreateTime(other.mCreateTime)
    , mStartTime(other.mStartTime)
    , mEndTime(other.mEndTime)
    , mToken(other.mToken)
    , mFatalFailureRate(other.mFatalFailureRate)
    , mRetryableFailureRate(other.mRetryableFailureRate)
{
}

KXCoreMLRemoteInferenceJob& KXCoreMLRemoteInferenceJob::operator=(const KXCoreMLRemoteInferenceJob& other) = default;

// The members are initialized first and then swapped, so the source is left with this object's
// initial values.
KXCoreMLRemoteInferenceJob::KXCoreMLRemoteInferenceJob(KXCoreMLRemoteInferenceJob&& other) noexcept
{
    *this = std::move(other);
}

// Works by swapping, so the source ends up with what this job held before and releases it when it
// is destroyed or reused. A member added to the class has to be added here, or it would stay
// behind in a move.
KXCoreMLRemoteInferenceJob& KXCoreMLRemoteInferenceJob::operator=(KXCoreMLRemoteInferenceJob&& other) noexcept
{
    std::swap(mProblem, other.mProblem);
    std::swap(mProvider, other.mProvider);
    std::swap(mInferenceBaseURL, other.mInferenceBaseURL);
    std::swap(mInlineCreateBodyMaxBytes, other.mInlineCreateBodyMaxBytes);
    std::swap(mRetryPolicy, other.mRetryPolicy);
    std::swap(mPollRetryPolicy, other.mPollRetryPolicy);
    std::swap(mPriority, other.mPriority);
    std::swap(mJobTypeID, other.mJobTypeID);
    std::swap(mProgress, other.mProgress);
    std::swap(mDoneCallback, other.mDoneCallback);
    std::swap(mCancellable, other.mCancellable);
    std::swap(mCreateTime, other.mCreateTime);
    std::swap(mStartTime, other.mStartTime);
    std::swap(mEndTime, other.mEndTime);
    std::swap(mToken, other.mToken);
    std::swap(mRecordBytes, other.mRecordBytes);
    std::swap(mRecordSignature, other.mRecordSignature);
    std::swap(mBlobStore, other.mBlobStore);
    std::swap(mFatalFailureRate, other.mFatalFailureRate);
    std::swap(mRetryableFailureRate, other.mRetryableFailureRate);
    return *this;
}

KXCoreMLRemoteInferenceJob::~KXCoreMLRemoteInferenceJob() = default;

uint64_t KXCoreMLRemoteInferenceJob::createJobTypeID()
{
    // Returns the value before the increment, so the first ID is 1000.
    return gNextJobTypeID.fetch_add(1);
}

void KXCoreMLRemoteInferenceJob::setProgress(__KXProgress* progress)
{
    // Takes a reference of its own, so the progress object lives at least as long as the job holds
    // it.
    mProgress = KXRetainC(progress);
}

// Appends `path` to the base's own path after removing trailing slashes: "/api/" and
// "/v1_0/predictions/start" give "/api/v1_0/predictions/start". `path` must begin with a slash.
// With an empty or invalid base the result is just the relative path.
QUrl KXCoreMLRemoteInferenceJob::endpointURL(const QString& baseURL, const QString& path)
{
    QUrl url(baseURL, QUrl::TolerantMode);
    if (!url.isValid() || baseURL.isEmpty())
        return QUrl(path);
    QString base = url.path(QUrl::FullyDecoded);
    while (base.endsWith('/'))
        base.chop(1);
    url.setPath(base + path, QUrl::DecodedMode);
    return url;
}

bool KXCoreMLRemoteInferenceJob::parseServerJobTimestamp(const QString& text, int64_t& milliseconds)
{
    if (text.isEmpty())
        return false;
    // The format with milliseconds is tried first, then the one without. `milliseconds` is written
    // only on success.
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        time = QDateTime::fromString(text, Qt::ISODate);
    if (!time.isValid())
        return false;
    // A text without a zone is parsed as local time. Setting the specification keeps the clock
    // reading and makes it UTC, so "10:00:00" means 10:00 UTC whatever zone this machine is in;
    // converting instead would shift it.
    if (time.timeSpec() == Qt::LocalTime)
        time.setTimeSpec(Qt::UTC);
    milliseconds = time.toUTC().toMSecsSinceEpoch();
    return true;
}

QString KXCoreMLRemoteInferenceJob::faultInjectionSuffix() const
{
    // Empty unless one of the rates is at least 1, so ordinary runs have no trace of it in their
    // log lines. The rates appear here as set, before the clamping done for the payload.
    if (mFatalFailureRate < 1 && mRetryableFailureRate < 1)
        return {};
    return QString(" fault_injection_fatal_rate=%1 fault_injection_retryable_rate=%2")
        .arg(mFatalFailureRate)
        .arg(mRetryableFailureRate);
}

void KXCoreMLRemoteInferenceJob::applyFaultInjection(QJsonObject& payload) const
{
    // Rates are percentages: 150 is sent as 100 and -5 as 0. If either is at least 1 both are
    // sent, otherwise the payload stays without the member.
    const int fatal = std::clamp(mFatalFailureRate, 0, 100);
    const int retryable = std::clamp(mRetryableFailureRate, 0, 100);
    if (fatal < 1 && retryable < 1)
        return;
    payload["fault_injection"] = QJsonObject {{"fatal_failure_rate", fatal}, {"retryable_failure_rate", retryable}};
}

// Puts all input blobs into the create request, or none. True means that `payload` has changed,
// and the caller must serialize it again.
bool KXCoreMLRemoteInferenceJob::maybeInlineInputContent(QJsonObject& payload, int64_t payloadBytes) const
{
    // A limit of 0 or less turns inlining off; without an input or blobs there is nothing to
    // inline.
    if (mInlineCreateBodyMaxBytes <= 0 || !payload.contains("input") || mBlobStore.blobCount() == 0)
        return false;
    // Estimates the size before any encoding is done. Two blobs with 4000 base64 bytes together
    // and a payload of 600 bytes give 4000 + 600 + 36 = 4636; a limit of 4636 still allows
    // inlining, 4635 doesn't.
    const int64_t projected = mBlobStore.totalEncodedBase64Bytes() + payloadBytes + 18 * mBlobStore.blobCount();
    if (projected > mInlineCreateBodyMaxBytes) {
        KXLogUTF8("%s create_inline skipped blobs=%lld projected_bytes=%lld limit_bytes=%lld", kPrefix,
                  (long long)mBlobStore.blobCount(), (long long)projected, (long long)mInlineCreateBodyMaxBytes);
        return false;
    }
    // The blobs remain in the store, so content that the service still wants uploaded can be found
    // afterwards.
    payload["input"] = inlineContent(payload.value("input"), mBlobStore);
    KXLogUTF8("%s create_inline enabled blobs=%lld projected_bytes=%lld limit_bytes=%lld", kPrefix,
              (long long)mBlobStore.blobCount(), (long long)projected, (long long)mInlineCreateBodyMaxBytes);
    return true;
}

int KXCoreMLRemoteInferenceJob::fetchInlinePayloadLimits(const QString& baseURL, const QString& token,
                                                         const KXHttpRetryPolicy& policy, __KXProgress* progress,
                                                         InlineLimits& limits)
{
    // Emptied first and again on failure, so the caller sees either the complete table or an empty
    // one, not limits left from an earlier call.
    limits.clear();
    // The work sits in a lambda so that its early returns all reach the summary log and the
    // cleanup below.
    const int status = [&]() -> int {
        if (baseURL.isEmpty() || token.isEmpty())
            return KX_REMOTE_LOGGED(kKXErrNoObject);
        const QUrl url = endpointURL(baseURL, "/v1_0/predictions/limits");
        KXLogUTF8("%s limits_request url=%s", kPrefix, utf8(url.toDisplayString(QUrl::RemovePassword)).constData());
        KXHttp http;
        for (KXHttpRetryIterator attempts(policy); attempts;) {
            http.setUrl(url);
            http.setHeader("Content-Type", "application/json");
            http.setHeader("Authorization", "Bearer " + token);
            http.setProgress(progress);
            // The worker asks once as it starts; a service that never answers must not hold up every job.
            http.setTimeout(kLimitsTimeoutMS);
            http.get();
            KXLogUTF8("%s limits_response status=%d bytes=%lld transport_error=%d transport_message=\"%s\"%s", kPrefix,
                      http.httpResultCode(), (long long)http.readAllBytes().size(), http.error(),
                      utf8(http.errorMsg()).constData(), retrySuffix(attempts).constData());
            if (const int code = judge(attempts, http, progress); code != kKXNoError)
                return code;
        }
        // The loop also ends when the attempts are used up, so the last reply still has to be
        // checked.
        if (!KXHttp::isSuccessStatus(http.httpResultCode()))
            return KX_REMOTE_LOGGED(kKXErrRemoteInference);
        QJsonObject reply;
        if (const int code = parseObject(http.readAllBytes(), reply); code != kKXNoError)
            return code;
        const QJsonValue problems = reply.value("problems");
        if (!problems.isObject())
            return KX_REMOTE_LOGGED(kKXErrRemoteInference);
        InlineLimits parsed;
        const QJsonObject members = problems.toObject();
        for (auto member = members.begin(); member != members.end(); ++member) {
            const QJsonValue bytes = member.value().toObject().value("inline_max_bytes");
            // One malformed entry rejects the whole reply: each problem must be an object whose
            // "inline_max_bytes" is a number from 0 to 2^63.
            if (!member.value().isObject() || !bytes.isDouble() || bytes.toDouble() < 0
                || bytes.toDouble() > 9223372036854775808.0)
                return KX_REMOTE_LOGGED(kKXErrRemoteInference);
            // 2^63 itself doesn't fit, and is kept as the largest limit there is.
            const double value = bytes.toDouble();
            // The literal rounds to 2^63 as a double, so the first branch takes just that value,
            // whose cast to `int64_t` would be undefined. The next smaller double, 2^63 - 1024,
            // converts exactly.
            parsed[member.key().toStdString()]
                = value >= 9223372036854775807.0 ? std::numeric_limits<int64_t>::max() : int64_t(value);
        }
        // The caller's table is replaced only once each entry has been accepted.
        limits = std::move(parsed);
        return kKXNoError;
    }();
    if (status == kKXNoError) {
        KXLogUTF8("%s limits_done problems=%lld", kPrefix, (long long)limits.size());
    } else {
        limits.clear();
        KXLogUTF8("%s limits_failed error=%d", kPrefix, status);
    }
    return status;
}

// Serves all three service calls. It sends `mRecordBytes`, which is the payload for a create and
// the service's last reply for a start or a poll, and on success replaces it with the new reply.
// The calls therefore have to follow one another: create first, then start and polls.
int KXCoreMLRemoteInferenceJob::jobRequest(Endpoint endpoint, QJsonObject& record, __KXProgress* progress)
{
    const char* name = endpoint == Endpoint::Create ? "create" : endpoint == Endpoint::Start ? "start" : "poll";
    const char* path = endpoint == Endpoint::Create ? "/v1_0/predictions/create"
                     : endpoint == Endpoint::Start  ? "/v1_0/predictions/start"
                                                    : "/v1_0/predictions/status";
    const int status = [&]() -> int {
        const QUrl url = endpointURL(mInferenceBaseURL, path);
        const QByteArray display = utf8(url.toDisplayString(QUrl::RemovePassword));
        // Create and start announce their request; a poll logs only its response, which keeps a
        // long wait from doubling its log lines.
        if (endpoint == Endpoint::Create)
            KXLogUTF8("%s create_request url=%s bytes=%lld%s", kPrefix, display.constData(),
                      (long long)mRecordBytes.size(), utf8(faultInjectionSuffix()).constData());
        else if (endpoint == Endpoint::Start)
            KXLogUTF8("%s start_request url=%s bytes=%lld", kPrefix, display.constData(),
                      (long long)mRecordBytes.size());
        // Holds the bytes for the whole loop, so each retry sends the same body.
        const QByteArray body = mRecordBytes;
        KXHttp http;
        for (KXHttpRetryIterator attempts(mRetryPolicy); attempts;) {
            http.setUrl(url);
            http.setHeader("Content-Type", "application/json");
            // A create has no earlier reply and so no signature. For the others the signature
            // belongs to the exact bytes in `body`, so these must not be rebuilt from the parsed
            // record, which could change spacing or member order.
            if (endpoint != Endpoint::Create)
                http.setHeader(kSignatureHeader, mRecordSignature);
            http.setHeader("Authorization", "Bearer " + mToken);
            http.setProgress(progress);
            if (endpoint == Endpoint::Status)
                http.getBytes(body);
            else
                http.post(body);
            KXLogUTF8("%s %s_response status=%d bytes=%lld transport_error=%d transport_message=\"%s\"%s", kPrefix,
                      name, http.httpResultCode(), (long long)http.readAllBytes().size(), http.error(),
                      utf8(http.errorMsg()).constData(), retrySuffix(attempts).constData());
            if (const int code = judge(attempts, http, progress); code != kKXNoError)
                return code;
        }
        if (!KXHttp::isSuccessStatus(http.httpResultCode()))
            return KX_REMOTE_LOGGED(kKXErrRemoteInference);
        // Bytes and signature are replaced together, and a reply without the header clears the old
        // signature, so one reply's signature isn't paired with another's bytes. This happens
        // before parsing: on a parse failure the new bytes are kept while `record` still holds the
        // old content.
        mRecordBytes = http.readAllBytes();
        mRecordSignature = http.hasReplyHeader(kSignatureHeader) ? http.replyHeader(kSignatureHeader) : QString();
        return parseObject(mRecordBytes, record);
    }();
    if (status != kKXNoError)
        KXLogUTF8("%s %s_failed error=%d", kPrefix, name, status);
    return status;
}

int KXCoreMLRemoteInferenceJob::createJob(QJsonObject& record, __KXProgress* progress)
{
    return jobRequest(Endpoint::Create, record, progress);
}

int KXCoreMLRemoteInferenceJob::startJob(QJsonObject& record, __KXProgress* progress)
{
    return jobRequest(Endpoint::Start, record, progress);
}

int KXCoreMLRemoteInferenceJob::pollJob(QJsonObject& record, __KXProgress* progress)
{
    return jobRequest(Endpoint::Status, record, progress);
}

int KXCoreMLRemoteInferenceJob::uploadJob(const QJsonObject& record, __KXProgress* progress)
{
    KXLogUTF8("%s upload_begin status=%s blobs=%lld", kPrefix, utf8(statusOf(record)).constData(),
              (long long)mBlobStore.blobCount());
    // Expects the record returned by the create call, whose input names the upload targets. If it
    // names none, nothing is sent and the result is success.
    const int status = uploadInputs(record.value("input"), progress);
    if (status != kKXNoError) {
        if (status != kKXErrCancelled)
            KX_REMOTE_LOGGED(status);
        KXLogUTF8("%s upload_failed error=%d", kPrefix, status);
    }
    return status;
}

int KXCoreMLRemoteInferenceJob::uploadInputs(const QJsonValue& value, __KXProgress* progress)
{
    // Uploads run one after another, and the first failure stops the rest.
    return forEachContent(value, isUploadObject,
                          [&](const QJsonObject& object) { return uploadContent(object, progress); });
}

int KXCoreMLRemoteInferenceJob::uploadContent(const QJsonObject& object, __KXProgress* progress)
{
    // If the service offers both ways, PUT is used.
    const bool put = object.value("content_put").isObject();
    const QString name = object.value("id").toString();
    if (name.isEmpty())
        return KX_REMOTE_LOGGED(kKXErrNotFound);
    const QJsonObject target = object.value(put ? "content_put" : "content_post").toObject();
    const char* method = put ? "PUT" : "POST";
    const QUrl url(target.value("url").toString(), QUrl::TolerantMode);
    QByteArray blob;
    // The bytes must be in the store under the ID that the service repeats in its record; an
    // unknown ID ends the upload before any request is made.
    if (!mBlobStore.load(name, blob))
        return KX_REMOTE_LOGGED(kKXErrNotFound);
    KXLogUTF8("%s upload_content id=%s method=%s bytes=%lld url=%s", kPrefix, utf8(name).constData(), method,
              (long long)blob.size(), transferURLForLog(url).constData());
    KXHttp http;
    for (KXHttpRetryIterator attempts(mRetryPolicy); attempts;) {
        http.setProgress(progress);
        http.setUrl(url);
        if (put) {
            setHeaders(http, target.value("headers").toObject());
            // Made anew in each attempt, so a retry reads the blob from its first byte and not
            // from where the last attempt stopped.
            QBuffer buffer(&blob);
            buffer.open(QIODevice::ReadOnly);
            http.put(&buffer, blob.size());
        } else {
            http.setHeader("Expect", "");
            // The form fields go in before the file part and should stay there: form uploads to
            // object stores commonly disregard fields that follow the file. A field that isn't a
            // string is sent with an empty body.
            const QJsonObject fields = target.value("fields").toObject();
            for (auto field = fields.begin(); field != fields.end(); ++field) {
                const auto part = KXMakeShared<KXHttpPart>();
                part->setName(field.key());
                part->setBody(field.value().isString() ? field.value().toString().toUtf8() : QByteArray());
                http.addPart(part.get());
            }
            const auto file = KXMakeShared<KXHttpPart>();
            file->setName("file");
            file->setFilename(uploadFileName(object.value("content_type").toString()));
            file->setBody(blob);
            http.addPart(file.get());
            http.postMultipart();
        }
        KXLogUTF8("%s upload_content_response id=%s method=%s status=%d bytes=%lld transport_error=%d "
                  "transport_message=\"%s\"%s",
                  kPrefix, utf8(name).constData(), method, http.httpResultCode(), (long long)http.readAllBytes().size(),
                  http.error(), utf8(http.errorMsg()).constData(), retrySuffix(attempts).constData());
        if (const int code = judge(attempts, http, progress); code != kKXNoError)
            return code;
    }
    if (!KXHttp::isSuccessStatus(http.httpResultCode()))
        return KX_REMOTE_LOGGED(kKXErrRemoteInference);
    KXLogUTF8("%s upload_content_done id=%s method=%s", kPrefix, utf8(name).constData(), method);
    return kKXNoError;
}

int KXCoreMLRemoteInferenceJob::downloadJob(const QJsonObject& record, __KXProgress* progress)
{
    KXLogUTF8("%s download_begin status=%s", kPrefix, utf8(statusOf(record)).constData());
    // Has to run before the provider's `updateJob`, which gets its bytes from the store and
    // doesn't fetch anything itself.
    const int status = downloadOutputs(record.value("output"), progress);
    if (status != kKXNoError) {
        if (status != kKXErrCancelled)
            KX_REMOTE_LOGGED(status);
        KXLogUTF8("%s download_failed error=%d", kPrefix, status);
    }
    return status;
}

int KXCoreMLRemoteInferenceJob::downloadOutputs(const QJsonValue& value, __KXProgress* progress)
{
    // Picks all content objects, including those without a source, which `downloadContent` passes
    // over.
    return forEachContent(value, isContentObject,
                          [&](const QJsonObject& object) { return downloadContent(object, progress); });
}

int KXCoreMLRemoteInferenceJob::downloadContent(const QJsonObject& object, __KXProgress* progress)
{
    const QString name = object.value("id").toString();
    if (name.isEmpty())
        return KX_REMOTE_LOGGED(kKXErrNotFound);
    // Data carried in the record itself takes precedence over a download link and saves the
    // request.
    if (object.contains("content_data")) {
        const QByteArray bytes = QByteArray::fromBase64(object.value("content_data").toString().toUtf8());
        mBlobStore.store(name, bytes);
        KXLogUTF8("%s download_content_inline id=%s bytes=%lld", kPrefix, utf8(name).constData(),
                  (long long)bytes.size());
        return kKXNoError;
    }
    // Content with neither data nor a source is skipped as a success, so its ID isn't stored and a
    // provider that needs it finds out when loading it.
    if (!object.value("content_get").isObject())
        return kKXNoError;
    const QJsonObject source = object.value("content_get").toObject();
    const QUrl url(source.value("url").toString(), QUrl::TolerantMode);
    KXLogUTF8("%s download_content id=%s url=%s", kPrefix, utf8(name).constData(), transferURLForLog(url).constData());
    KXHttp http;
    for (KXHttpRetryIterator attempts(mRetryPolicy); attempts;) {
        http.setProgress(progress);
        http.setUrl(url);
        setHeaders(http, source.value("headers").toObject());
        http.get();
        KXLogUTF8("%s download_content_response id=%s status=%d bytes=%lld transport_error=%d "
                  "transport_message=\"%s\"%s",
                  kPrefix, utf8(name).constData(), http.httpResultCode(), (long long)http.readAllBytes().size(),
                  http.error(), utf8(http.errorMsg()).constData(), retrySuffix(attempts).constData());
        if (const int code = judge(attempts, http, progress); code != kKXNoError)
            return code;
    }
    if (!KXHttp::isSuccessStatus(http.httpResultCode()))
        return KX_REMOTE_LOGGED(kKXErrRemoteInference);
    // Only the body of a successful reply reaches the store; an error page has already been turned
    // away above.
    const QByteArray bytes = http.readAllBytes();
    mBlobStore.store(name, bytes);
    KXLogUTF8("%s download_content_done id=%s bytes=%lld", kPrefix, utf8(name).constData(), (long long)bytes.size());
    return kKXNoError;
}

void KXCoreMLRemoteInferenceJob::logServerJobTiming(const QJsonObject& record)
{
    const QByteArray id = utf8(record.value("id").toString());
    const QByteArray status = utf8(statusOf(record));
    const QString startedText = record.value("started_at").toString();
    const QString endedText = record.value("ended_at").toString();
    const QByteArray started = utf8(startedText);
    const QByteArray ended = utf8(endedText);
    const QByteArray error = utf8(record.value("error").toObject().value("code").toString());
    int64_t start = 0;
    int64_t end = 0;
    // A duration is given only when both times can be read and are in order. A start at
    // 10:00:01.250 and an end at 10:00:03.000 give 1750 ms; otherwise the line shows the raw texts
    // without a duration.
    const bool known
        = parseServerJobTimestamp(startedText, start) && parseServerJobTimestamp(endedText, end) && end >= start;
    if (known && !error.isEmpty())
        KXLogUTF8("%s job_timing job_id=%s status=%s started_at=%s ended_at=%s server_job_ms=%lld error_code=%s",
                  kPrefix, id.constData(), status.constData(), started.constData(), ended.constData(),
                  (long long)(end - start), error.constData());
    else if (known)
        KXLogUTF8("%s job_timing job_id=%s status=%s started_at=%s ended_at=%s server_job_ms=%lld", kPrefix,
                  id.constData(), status.constData(), started.constData(), ended.constData(), (long long)(end - start));
    else if (!error.isEmpty())
        KXLogUTF8("%s job_timing job_id=%s status=%s started_at=%s ended_at=%s error_code=%s", kPrefix, id.constData(),
                  status.constData(), started.constData(), ended.constData(), error.constData());
    else
        KXLogUTF8("%s job_timing job_id=%s status=%s started_at=%s ended_at=%s", kPrefix, id.constData(),
                  status.constData(), started.constData(), ended.constData());
}

// A state machine on the record's status. A usual run goes from no status (create) to "pending"
// (upload and start), "processing" (poll until it changes) and "succeeded" (download), and then to
// the provider's update. Steps that talk to the service for a new state replace `record`, and the
// loop looks at its status again.
int KXCoreMLRemoteInferenceJob::run(__KXProgress* progress)
{
    // Made once for the run, so its retry count limits all polls of the job together. The requests
    // themselves use the other policy, with a fresh iterator for each.
    KXHttpRetryIterator polls(mPollRetryPolicy);
    const QByteArray suffix = utf8(faultInjectionSuffix());
    mStartTime = std::chrono::steady_clock::now();
    KXLogUTF8("%s run_begin problem=%s priority=%llu type=%llu base_url=%s%s", kPrefix, mProblem.c_str(),
              (unsigned long long)mPriority, (unsigned long long)mJobTypeID, utf8(mInferenceBaseURL).constData(),
              suffix.constData());
    QJsonObject record;
    const int stage = KXProgressDoProgressBeginNextStage(progress, QString(), 0);
    // All exits of the lambda lead to the end time, the closing log line and the end of the
    // progress stage below.
    const int status = [&]() -> int {
        if (stage != kKXNoError)
            return stage == kKXErrCancelled ? stage : KX_REMOTE_LOGGED(stage);
        // Checked before any request: without a provider, a problem name or a token the job can't
        // be created or authorized.
        if (!mProvider || mProblem.empty() || mToken.isEmpty()) {
            KXLogUTF8("%s run_invalid provider=%d problem_empty=%d token=%d", kPrefix, mProvider ? 0 : 1,
                      mProblem.empty() ? 1 : 0, mToken.isEmpty() ? 1 : 0);
            return KX_REMOTE_LOGGED(kKXErrNoObject);
        }
        // Keeps a cancel out of the error log while passing its code on unchanged.
        const auto failed = [](int code) { return code == kKXErrCancelled ? code : KX_REMOTE_LOGGED(code); };
        QString shownState;
        bool created = false;
        bool started = false;
        for (;;) {
            const QString state = statusOf(record);
            // Logs a state when it changes, not on each poll. The second condition covers the
            // first round, where the state and the last one shown are both empty.
            if (state != shownState || (!created && shownState.isEmpty())) {
                KXLogUTF8("%s state=%s", kPrefix, state.isEmpty() ? "<new>" : utf8(state).constData());
                shownState = state;
            }
            if (state.isEmpty()) {
                // A reply without a status would start a new remote job each time round; one per run is enough.
                if (created) {
                    KXLogUTF8("%s state_unknown status=%s", kPrefix, "");
                    return KX_REMOTE_LOGGED(kKXErrRemoteInference);
                }
                created = true;
                // Clears what an earlier run of the same job object left behind; old blobs would
                // otherwise count towards the inline size and an old signature could go with a new
                // record.
                mBlobStore.clear();
                mRecordBytes.clear();
                mRecordSignature.clear();
                QJsonObject payload;
                if (const int code = mProvider->createJob(payload, mBlobStore); code != kKXNoError)
                    return failed(code);
                KXLogUTF8("%s provider_create_done blobs=%lld payload_keys=%lld", kPrefix,
                          (long long)mBlobStore.blobCount(), (long long)payload.size());
                // Set after the provider has filled the payload, so the job's own problem name
                // replaces any that the provider put there.
                payload["problem"] = QString::fromStdString(mProblem);
                applyFaultInjection(payload);
                // Serialized once to learn its size, which decides about inlining, and a second
                // time only if the payload was changed by it.
                mRecordBytes = QJsonDocument(payload).toJson(QJsonDocument::Compact);
                if (maybeInlineInputContent(payload, mRecordBytes.size()))
                    mRecordBytes = QJsonDocument(payload).toJson(QJsonDocument::Compact);
                if (const int code = createJob(record, progress); code != kKXNoError)
                    return failed(code);
            } else if (state == "pending" && !started) {
                // The inputs must be in place before the service is told to start. The upload
                // reads its targets from the create reply, which the start reply then replaces.
                if (const int code = uploadJob(record, progress); code != kKXNoError)
                    return failed(code);
                if (const int code = startJob(record, progress); code != kKXNoError)
                    return failed(code);
                started = true;
            } else if (state == "processing" || state == "pending") {
                // A job still pending after its start is waited for like one being processed, rather than uploaded
                // and started again without end.
                if (!polls) {
                    // The job is still unfinished when the polls run out, so this ends as a
                    // timeout and not as a failure of the remote job.
                    KXLogUTF8("%s poll_retry_exhausted", kPrefix);
                    return KX_REMOTE_LOGGED(kKXErrTimeout);
                }
                if (polls.attemptIndex() < 1)
                    KXLogUTF8("%s poll_wait", kPrefix);
                else
                    KXLogUTF8("%s poll_wait retry=%d/%d", kPrefix, polls.attemptIndex(), polls.policy().retryCount());
                // Advances the poll budget before the request. A cancel that it reports ends the
                // run here.
                if (const int code = polls.next(progress); code != kKXNoError)
                    return failed(code);
                if (const int code = pollJob(record, progress); code != kKXNoError)
                    return failed(code);
            } else if (state == "succeeded") {
                // Outputs have to be in the store before the loop is left, since the provider
                // reads them right after it.
                if (const int code = downloadJob(record, progress); code != kKXNoError)
                    return failed(code);
                logServerJobTiming(record);
                break;
            } else if (state == "failed") {
                logServerJobTiming(record);
                KXLogUTF8("%s state_failed response_bytes=%lld%s", kPrefix, (long long)mRecordBytes.size(),
                          suffix.constData());
                return KX_REMOTE_LOGGED(kKXErrRemoteInference);
            } else {
                KXLogUTF8("%s state_unknown status=%s", kPrefix, utf8(state).constData());
                // A status outside the known ones ends the run at once, because polling on could
                // wait for a change that doesn't come.
                return KX_REMOTE_LOGGED(kKXErrRemoteInference);
            }
        }
        // Reached only through "succeeded", so the provider isn't asked to read a failed or
        // unfinished record. Its own error still makes the run fail.
        const int code = mProvider->updateJob(record, mBlobStore);
        return code == kKXNoError ? code : failed(code);
    }();
    mEndTime = std::chrono::steady_clock::now();
    const auto total = std::chrono::duration_cast<std::chrono::milliseconds>(mEndTime - mStartTime).count();
    if (status == kKXNoError)
        KXLogUTF8("%s run_done status=%s blobs=%lld total_ms=%lld%s", kPrefix, utf8(statusOf(record)).constData(),
                  (long long)mBlobStore.blobCount(), (long long)total, suffix.constData());
    else
        KXLogUTF8("%s run_failed error=%d status=%s total_ms=%lld%s", kPrefix, status,
                  utf8(statusOf(record)).constData(), (long long)total, suffix.constData());
    // Ends the stage on success and on failure alike, also when beginning it returned an error.
    KXProgressDoProgressEndStage(progress);
    return status;
}
