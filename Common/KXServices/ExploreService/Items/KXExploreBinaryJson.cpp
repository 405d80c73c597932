/*
 * Converts JSON documents to Qt's binary JSON and back, keeping an empty array or object distinct
 * from a null document.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreBinaryJson.h"

#include "Common/Utilities/KXQtBinaryJson.h"

#include <QBinaryJson>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdlib>
#include <memory>

QByteArray KXExploreBinaryJson::toBinary(const QJsonDocument& document)
{
    // Qt writes no bytes for an empty array or object, which would read back as a null document.
    if (document.isArray() && document.array().isEmpty())
        return QByteArray::fromHex("71626a73 01000000 0c000000 00000000 00000000");
    if (document.isObject() && document.object().isEmpty())
        return QByteArray::fromHex("71626a73 01000000 0c000000 01000000 00000000");
    int size = 0;
    const char* bytes = QBinaryJson::toRawData(document, &size);
    // `owner` frees the buffer on return. The byte array must therefore be built from pointer and
    // size, which copies the bytes before that happens.
    const std::unique_ptr<char, decltype(&std::free)> owner(const_cast<char*>(bytes), std::free);
    return QByteArray(bytes, size);
}

QJsonDocument KXExploreBinaryJson::fromBinary(const QByteArray& bytes)
{
    // Empty input gives a null document without reaching the parser.
    if (bytes.isEmpty())
        return {};
    return KXQtBinaryJsonFromData(bytes);
}
