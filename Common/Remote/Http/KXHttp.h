#pragma once

#include "Common/Remote/Http/KXHttpImpl.h"

#include <atomic>

class QUrlQuery;

enum KXHttpStatus : int {
    kKXHttpOK = 200,
    kKXHttpCreated = 201,
    kKXHttpAccepted = 202,
    kKXHttpNoContent = 204,
    kKXHttpPartialContent = 206,
    kKXHttpResumeIncomplete = 308,
    kKXHttpBadRequest = 400,
    kKXHttpUnauthorized = 401,
    kKXHttpForbidden = 403,
    kKXHttpNotFound = 404,
    kKXHttpConflict = 409,
    kKXHttpTooManyRequests = 429,
    kKXHttpServerError = 500,
    kKXHttpUnavailable = 503,
};

/// A synchronous HTTP client, used by one thread at a time. Configure it, send a request, then read the reply.
///
/// Settings, headers and parts persist from one request to the next. Only http and https are spoken, and redirects
/// are returned instead of followed. An object keeps its connections open for its own next requests.
class KXHttp {
public:
    KXHttp();
    KXHttp(KXHttp&& other) noexcept;
    KXHttp& operator=(KXHttp&& other) noexcept;

    /// The host calls these once, before the first request and after the last.
    static void startup();
    static void shutdown();

    /// Whether objects made from now on log their transfers, with secrets masked.
    static void setLog(bool verbose) { sLog = verbose; }
    /// Servers are then verified against the authorities of this PEM file instead of the system's; empty restores
    /// the system's. Only a test that runs its own authority sets it. Verification itself always stays on.
    static void setCertificateAuthorityFile(const QString& path);
    static QString certificateAuthorityFile();

    void setUrl(const QUrl& url) { mImpl->setUrl(url); }
    QUrl url() const { return mImpl->url(); }
    /// Names are compared exactly. Line breaks are sent as spaces.
    void setHeader(const QString& name, const QString& value) { mImpl->setHeader(name, value); }
    /// Used only when neither is empty.
    void setBasicAuthentication(const QString& user, const QString& password);
    /// 0 sets no limit.
    void setConnectTimeout(int milliseconds) { mImpl->mConnectTimeoutMS = milliseconds; }
    void setTimeout(int milliseconds) { mImpl->mTimeoutMS = milliseconds; }
    /// Accepts a certificate made out to another name.
    void setIgnoreSSLErrors(bool ignore) { mImpl->mIgnoreSSLErrors = ignore; }
    /// Its cancel ends a transfer.
    void setProgress(__KXProgress* progress) { mImpl->mProgress = KXRetainC(progress); }
    /// Called on the requesting thread as a download proceeds.
    void setTransferCB(KXHttpImpl::TransferCB callback) { mImpl->mTransferCB = std::move(callback); }
    void addPart(KXHttpPart* part) { CFArrayAppendValue(mImpl->mParts.get(), part); }

    // Each returns true when the transfer completed, whatever the HTTP status.
    bool get() { return mImpl->send(Method::Get); }
    bool getBytes(const QByteArray& body) { return mImpl->send(Method::GetWithBody, body); }
    bool post(const QByteArray& body) { return mImpl->send(Method::Post, body); }
    bool patch(const QByteArray& body) { return mImpl->send(Method::Patch, body); }
    bool deleteBytes(const QByteArray& body) { return mImpl->send(Method::Delete, body); }
    /// Streams `length` bytes from the device's position.
    bool put(QIODevice* device, qint64 length) { return mImpl->put(device, length); }
    bool postMultipart() { return mImpl->send(Method::PostMultipart); }
    bool postUrlFormEncoded(const QUrlQuery& query);

    /// Success, `kKXErrTimeout`, `kKXErrHostNotResolved`, `kKXErrCancelled`, or else libcurl's own code.
    int error() const { return mImpl->error(); }
    QString errorMsg() const { return mImpl->errorMsg(); }
    /// 0 when the transfer failed.
    int httpResultCode() const { return mImpl->httpResultCode(); }
    QByteArray readAllBytes() const { return mImpl->readAllBytes(); }
    QString readAllBytesAsString() const { return mImpl->readAllBytesAsString(); }
    /// Names match in any case.
    bool hasReplyHeader(const QString& name) const { return mImpl->hasReplyHeader(name); }
    QString replyHeader(const QString& name) const { return mImpl->replyHeader(name); }
    QString replyContentType() const { return mImpl->replyContentType(); }
    int transferAmounts(quint64& total, quint64& received) const { return mImpl->transferAmounts(total, received); }

    static bool isSuccessStatus(int status) { return status / 100 == 2; }
    /// Whether the URL names this machine.
    static bool isLoopback(const QUrl& url);
    /// A URL or header lines, fit for the log: the values of credentials, signatures and upload sessions are masked.
    static QString maskSecrets(QString text);

private:
    using Method = KXHttpImpl::Method;

    static inline std::atomic<bool> sLog = false;

    KXSharedPtrCpp<KXHttpImpl> mImpl;
};
