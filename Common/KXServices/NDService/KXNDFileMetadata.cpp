/*
 * Remembers the state of a file and converts it to and from JSON text. The setters raise mChanged
 * only when a value really differs, which lets a holder skip needless saves. fromJson fills the
 * members directly and leaves mChanged as it was, so loading a record does not count as a change.
 */
#include "Common/KXServices/NDService/KXNDFileMetadata.h"

#include "Common/Utilities/KXQtDateUtils.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonDocument>

void KXNDFileMetadata::setExists(bool exists)
{
    if (mExists != exists) {
        mExists = exists;
        mChanged = true;
    }
}

void KXNDFileMetadata::setTimestamp(const QDateTime& timestamp)
{
    if (mTimestamp != timestamp) {
        mTimestamp = timestamp;
        mChanged = true;
    }
}

void KXNDFileMetadata::setSize(uint64_t size)
{
    if (mSize != size) {
        mSize = size;
        mChanged = true;
    }
}

void KXNDFileMetadata::setLastChecked(int64_t seconds)
{
    if (mLastChecked != seconds) {
        mLastChecked = seconds;
        mChanged = true;
    }
}

int KXNDFileMetadata::toJson(QJsonObject& object) const
{
    object = QJsonObject {
        {"exists", mExists},
        {"timestamp", KXQtDateUtils::safeDateToString(mTimestamp)},
        {"size", double(mSize)},
        {"last_checked", double(mLastChecked)},
    };
    return kKXNoError;
}

int KXNDFileMetadata::fromJson(const QJsonObject& object)
{
    // An empty object is refused before any member is touched.
    KX_REQUIRE(!object.isEmpty(), kKXErrGeneric);
    // A missing key or one of the wrong type gives the default, here false, and not an error.
    mExists = object.value("exists").toBool(false);
    const QString time = object.value("timestamp").toString();
    mTimestamp = time.isEmpty() ? QDateTime() : KXQtDateUtils::multiformatStringToDate(time);
    mSize = uint64_t(object.value("size").toDouble(0));
    mLastChecked = int64_t(object.value("last_checked").toDouble(0));
    return kKXNoError;
}

int KXNDFileMetadata::toText(std::string& text) const
{
    QJsonObject object;
    KX_TRY(toJson(object));
    text = QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
    return kKXNoError;
}

int KXNDFileMetadata::fromText(const std::string& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    // Text that does not parse yields a null document, which isObject() rejects as well.
    KX_REQUIRE(document.isObject() && !document.object().isEmpty(), kKXErrGeneric);
    return fromJson(document.object());
}

bool KXNDFileMetadata::isValidText(const std::string& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(text));
    // Asks for more than fromText does: {"exists":true} would load there but is not valid here.
    return document.isObject() && document.object().contains("size") && document.object().contains("last_checked");
}
