#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUrl>

/// The entries of an OAuth "Authorization" header, decoded.
QMap<QString, QString> oauthHeaderEntries(const QByteArray& header);

/// An OAuth 1.0a HMAC-SHA1 signature built apart from the library: RFC 5849's signature base of the address without
/// its query and of the parameters but "oauth_signature", signed with Qt's own HMAC under `key`.
QString oauthReferenceSignature(const QByteArray& method, const QUrl& url, QMap<QString, QString> parameters,
                                const QString& key);
