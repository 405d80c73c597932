#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

class KXHttp;

/// The outcome of one web request.
struct KXHttpResult {
    int httpCode = 0;   ///< 0 when no reply arrived.
    int error = 0;      ///< `KXHttp::error`, or a code of the caller's.
    int retryAfter = 0; ///< The server's hint, in seconds.
    QString message;

    /// No error, and status 200.
    bool isSuccess() const;
    QString toString() const;
    /// Logs the outcome unless it is a success.
    void log(int level, const QString& prefix) const;
};

/// Turns a finished request into its outcome and, when the reply is JSON, its document.
class KXHttpOp {
public:
    virtual ~KXHttpOp() = default;

    /// True for status 200 and for any reply that parses as JSON, error replies included: callers test `httpCode`.
    bool processReply(const KXHttp& http);

    /// Whether the transfer completed.
    bool success() const { return mResult.error == 0; }
    KXHttpResult& httpResult() { return mResult; }
    const KXHttpResult& httpResult() const { return mResult; }
    QJsonDocument doc() const { return mDoc; }
    const QJsonObject& topObject() const { return mTopObject; }

    /// Parses the body whatever its content type says.
    void setReplyIsJson(bool isJson) { mReplyIsJson = isJson; }
    bool replyIsJson() const { return mReplyIsJson; }

private:
    bool parseJson(const KXHttp& http);

    KXHttpResult mResult;
    QJsonDocument mDoc;
    QJsonObject mTopObject;
    bool mReplyIsJson = false;
};
