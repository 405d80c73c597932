/*
 * Gives a new subject its own guid and carries version, guid and ISO timestamp to and from JSON,
 * where absent keys yield 0, empty text and an invalid time.
 */
#include "Common/KXServices/ExploreService/Items/KXLoupeSubject.h"

#include "Common/Utilities/KXQtStringUtils.h"

KXLoupeSubject::KXLoupeSubject()
    : mGuid(KXQtStringUtils::createUniqueID())
{
}

QJsonObject KXLoupeSubject::identityToJson() const
{
    return {{"version", mVersion}, {"guid", mGuid}, {"timestamp", mTimestamp.toString(Qt::ISODate)}};
}

void KXLoupeSubject::identityFromJson(const QJsonObject& json)
{
    mVersion = json["version"].toInt();
    mGuid = json["guid"].toString();
    mTimestamp = QDateTime::fromString(json["timestamp"].toString(), Qt::ISODate);
}
