/*
 * Recomputes OAuth request signatures for tests: one function turns a header into a map of decoded
 * entries, the other signs such a map together with the method and address.
 */
#include "Tests/Support/OAuthReference.h"

#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QStringList>

QMap<QString, QString> oauthHeaderEntries(const QByteArray& header)
{
    QMap<QString, QString> entries;
    static const QRegularExpression kEntry(R"re((\w+)="([^"]*)")re");
    for (const QRegularExpressionMatch& match : kEntry.globalMatch(QString::fromUtf8(header)))
        entries[match.captured(1)] = QUrl::fromPercentEncoding(match.captured(2).toUtf8());
    return entries;
}

QString oauthReferenceSignature(const QByteArray& method, const QUrl& url, QMap<QString, QString> parameters,
                                const QString& key)
{
    parameters.remove("oauth_signature");
    QStringList pairs;
    // QMap iterates in key order, which gives the sorted parameters the base needs. Values are
    // encoded here and again after joining, so a space ends up as %2520.
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        pairs.append(QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value()));
    const QByteArray base = method + '&' + QUrl::toPercentEncoding(url.toString(QUrl::RemoveQuery)) + '&'
                          + QUrl::toPercentEncoding(pairs.join('&'));
    return QString::fromLatin1(
        QMessageAuthenticationCode::hash(base, key.toUtf8(), QCryptographicHash::Sha1).toBase64());
}
