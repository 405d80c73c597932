#include "Common/Remote/Auth/KXOAuth1.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QOAuth1Signature>
#include <QRandomGenerator64>
#include <QStringList>

namespace KXOAuth1 {

QString makeNonce()
{
    return QString::number(QRandomGenerator64::global()->generate());
}

QString timestampSeconds()
{
    return QString::number(QDateTime::currentSecsSinceEpoch());
}

QString timestampMilliseconds()
{
    return QString::number(QDateTime::currentMSecsSinceEpoch());
}

QString percentEncode(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString hmacSha1(const QString& key, const QString& text)
{
    const QByteArray code = QMessageAuthenticationCode::hash(text.toUtf8(), key.toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(code.toBase64());
}

QString plainText(const QString& consumerSecret, const QString& tokenSecret)
{
    // Qt joins the secrets as they are given; the protocol joins them encoded.
    return QString::fromLatin1(QOAuth1Signature::plainText(percentEncode(consumerSecret), percentEncode(tokenSecret)));
}

QString signatureBase(const QString& method, const QString& url, const QMap<QString, QString>& parameters)
{
    QStringList entries;
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        entries.append(percentEncode(it.key()) + '=' + percentEncode(it.value()));
    return method + '&' + percentEncode(url) + '&' + percentEncode(entries.join('&'));
}

QString header(const QMap<QString, QString>& parameters)
{
    QStringList entries;
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        entries.append(QString("%1=\"%2\"").arg(it.key(), percentEncode(it.value())));
    return "OAuth " + entries.join(", ");
}

} // namespace KXOAuth1
