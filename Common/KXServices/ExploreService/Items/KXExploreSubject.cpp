#include "Common/KXServices/ExploreService/Items/KXExploreSubject.h"

#include "Common/KXServices/ExploreService/Items/KXExploreItemUtils.h"
#include "Platform/Core/KXErrors.h"

QJsonObject KXExploreSubject::toJson() const
{
    QJsonObject json = identityToJson();
    json["data"] = QJsonObject {{"boundsIR", KXExploreUtils::rectToJson(mBoundsIR)}};
    return json;
}

int KXExploreSubject::fromJson(const QJsonObject& json)
{
    identityFromJson(json);
    mBoundsIR = {};
    const QJsonObject data = json["data"].toObject();
    if (data.contains("boundsIR"))
        mBoundsIR = KXExploreUtils::rectFromJson(data["boundsIR"].toObject());
    return kKXNoError;
}
