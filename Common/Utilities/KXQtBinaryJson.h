#pragma once

#include <QBinaryJson>
#include <QByteArray>
#include <QJsonDocument>
#include <QtEndian>

/// Reads binary JSON from stored bytes, validated, and refuses a root that claims more bytes than there are. The
/// reader adds the root's stated size to its header's in 32 bits, so a size near 4 GB wraps round, passes its bounds
/// check and sends the validation reading far past the bytes.
inline QJsonDocument KXQtBinaryJsonFromData(const QByteArray& bytes)
{
    constexpr qsizetype kHeaderSize = 8;
    constexpr qsizetype kRootHeaderSize = 12;
    if (bytes.size() < kHeaderSize + kRootHeaderSize)
        return {};
    const quint32 rootSize = qFromLittleEndian<quint32>(bytes.constData() + kHeaderSize);
    if (quint64(rootSize) > quint64(bytes.size() - kHeaderSize))
        return {};
    return QBinaryJson::fromBinaryData(bytes, QBinaryJson::Validate);
}
