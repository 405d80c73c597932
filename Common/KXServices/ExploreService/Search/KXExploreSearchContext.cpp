/*
 * Writes a search context to JSON and reads it back; the two methods must agree on the key names.
 */
#include "Common/KXServices/ExploreService/Search/KXExploreSearchContext.h"

QJsonObject KXExploreSearchContext::createJson() const
{
    QJsonObject json {{QStringLiteral("version"), mVersion},
                      {QStringLiteral("name"), mName},
                      {QStringLiteral("location"), mLocation.toJsonObject()}};
    // Left out when false, as the GUID is when empty; loading restores both from their absence.
    if (mShowSubfolderContents)
        json.insert(QStringLiteral("show_subfolder_contents"), true);
    if (!mMachineGUID.isEmpty())
        json.insert(QStringLiteral("machine_guid"), mMachineGUID);
    return json;
}

int KXExploreSearchContext::loadJson(const QJsonObject& json)
{
    // A missing version loads as 0, though a new context starts at 1.
    mVersion = json.value(QStringLiteral("version")).toInt(0);
    mName = json.value(QStringLiteral("name")).toString();
    mLocation = KXExploreKey::fromJson(json.value(QStringLiteral("location")).toObject());
    mShowSubfolderContents = json.value(QStringLiteral("show_subfolder_contents")).toBool(false);
    mMachineGUID = json.value(QStringLiteral("machine_guid")).toString();
    // Missing or mistyped values fall back to defaults, so loading always returns 0.
    return 0;
}
