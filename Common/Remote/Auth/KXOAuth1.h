#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

/// The pieces of OAuth 1.0a request signing.
namespace KXOAuth1 {

/// A random unsigned 64-bit number, in decimal.
QString makeNonce();
QString timestampSeconds();
QString timestampMilliseconds();
/// Letters, digits and "-._~" stay; every other UTF-8 byte becomes "%XX".
QString percentEncode(const QString& text);
/// HMAC-SHA1 in Base64, over the texts in UTF-8.
QString hmacSha1(const QString& key, const QString& text);
/// The PLAINTEXT signature: the two secrets, each encoded, joined by "&".
QString plainText(const QString& consumerSecret, const QString& tokenSecret);
/// The signature base text: the method, the encoded URL and the encoded, sorted, joined parameters.
QString signatureBase(const QString& method, const QString& url, const QMap<QString, QString>& parameters);
/// "OAuth " and the parameters as `name="encoded value"`, in name order.
QString header(const QMap<QString, QString>& parameters);

} // namespace KXOAuth1
