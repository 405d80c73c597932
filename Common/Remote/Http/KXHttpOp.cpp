#include "Common/Remote/Http/KXHttpOp.h"

#include "Common/Remote/Http/KXHttp.h"

bool KXHttpResult::isSuccess() const
{
    return error == kKXNoError && httpCode == kKXHttpOK;
}

QString KXHttpResult::toString() const
{
    return QString("Code: %1 Error: %2 Msg: %3").arg(httpCode).arg(error).arg(message);
}

void KXHttpResult::log(int level, const QString& prefix) const
{
    if (!isSuccess())
        KXLogWithParams(level, "Syncing", 0, "%s", qUtf8Printable(prefix + " - " + toString()));
}

bool KXHttpOp::processReply(const KXHttp& http)
{
    mResult.error = http.error();
    mResult.httpCode = http.httpResultCode();
    mResult.message = success() ? QString() : http.errorMsg();
    mDoc = {};
    mTopObject = {};

    if ((success() && parseJson(http)) || mResult.httpCode == kKXHttpOK)
        return true;

    mResult.message = QString("Error: %1 - %2 HttpCode: %3 Url: %4")
                          .arg(QString::number(mResult.error), mResult.message, QString::number(mResult.httpCode),
                               KXHttp::maskSecrets(http.url().toString()));
    return false;
}

bool KXHttpOp::parseJson(const KXHttp& http)
{
    const QString contentType = http.replyContentType();
    if (!mReplyIsJson && !contentType.contains("json") && !contentType.contains("javascript"))
        return false;

    const QByteArray body = http.readAllBytes();
    if (body.isEmpty())
        return true;

    QJsonParseError parseError;
    mDoc = QJsonDocument::fromJson(body, &parseError);
    mTopObject = mDoc.object();
    return parseError.error == QJsonParseError::NoError;
}
