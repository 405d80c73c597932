/*
 * Converts a detected subject to JSON and back, with the bounds nested under "data"; a new subject
 * gets its own guid, which fromJson then replaces.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreSubject.h"

#include "Common/KXServices/ExploreService/Items/KXExploreItemUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"

KXExploreSubject::KXExploreSubject()
    : mGuid(KXQtStringUtils::createUniqueID())
{
}

QJsonObject KXExploreSubject::toJson() const
{
    QJsonObject json {{"version", mVersion}, {"guid", mGuid}, {"timestamp", mTimestamp.toString(Qt::ISODate)}};
    json["data"] = QJsonObject {{"boundsIR", KXExploreUtils::rectToJson(mBoundsIR)}};
    return json;
}

int KXExploreSubject::fromJson(const QJsonObject& json)
{
    // Missing members don't fail: the version becomes 0, the guid empty and the timestamp invalid.
    // Bounds are reset first so that old ones don't linger.
    mVersion = json["version"].toInt();
    mGuid = json["guid"].toString();
    mTimestamp = QDateTime::fromString(json["timestamp"].toString(), Qt::ISODate);
    mBoundsIR = {};
    const QJsonObject data = json["data"].toObject();
    if (data.contains("boundsIR"))
        mBoundsIR = KXExploreUtils::rectFromJson(data["boundsIR"].toObject());
    return kKXNoError;
}
