#pragma once

#include <QByteArray>
#include <QJsonDocument>

/// Qt's binary JSON, which catalog records carry in some fields and keys carry in their variant form.
namespace KXExploreBinaryJson {

/// Unlike `QBinaryJson::toBinaryData`, this keeps an empty array or object and doesn't leak.
QByteArray toBinary(const QJsonDocument& document);
/// A null document for bytes that aren't valid binary JSON.
QJsonDocument fromBinary(const QByteArray& bytes);

} // namespace KXExploreBinaryJson
