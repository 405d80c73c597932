#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Platform/Core/CBaseCore.h"

#include <QJsonObject>
#include <QString>

/// Where and on which machine a search was made. Stored, copied and saved with a search; never interpreted here.
class KXExploreSearchContext : public CBaseCore {
public:
    int version() const { return mVersion; }
    const KXExploreKey& location() const { return mLocation; }
    void setLocation(const KXExploreKey& location) { mLocation = location; }
    const QString& name() const { return mName; }
    void setName(const QString& name) { mName = name; }
    const QString& machineGUID() const { return mMachineGUID; }
    void setMachineGUID(const QString& guid) { mMachineGUID = guid; }
    bool showSubfolderContents() const { return mShowSubfolderContents; }
    void setShowSubfolderContents(bool show) { mShowSubfolderContents = show; }

    QJsonObject createJson() const;
    int loadJson(const QJsonObject& json);
    /// A new context, owned by the caller.
    KXExploreSearchContext* deepCopy() const { return new KXExploreSearchContext(*this); }

private:
    int mVersion = 1;
    KXExploreKey mLocation;
    QString mName;
    QString mMachineGUID;
    bool mShowSubfolderContents = false;
};
