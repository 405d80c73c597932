#include "Common/Remote/Auth/KXOAuth1.h"

#include <QCryptographicHash>
#include <QDateTime>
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
    constexpr int kBlockSize = 64;
    QByteArray block = key.toLocal8Bit();
    if (block.size() > kBlockSize)
        block = QCryptographicHash::hash(block, QCryptographicHash::Sha1);
    block = block.leftJustified(kBlockSize, '\0');

    QByteArray inner(kBlockSize, '\0');
    QByteArray outer(kBlockSize, '\0');
    for (int i = 0; i < kBlockSize; ++i) {
        inner[i] = char(block[i] ^ 0x36);
        outer[i] = char(block[i] ^ 0x5c);
    }
    const QByteArray innerHash = QCryptographicHash::hash(inner + text.toLocal8Bit(), QCryptographicHash::Sha1);
    return QString::fromLatin1(QCryptographicHash::hash(outer + innerHash, QCryptographicHash::Sha1).toBase64());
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
