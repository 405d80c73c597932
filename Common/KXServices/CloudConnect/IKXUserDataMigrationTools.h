#pragma once

#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/CBaseCore.h"

#include <QString>

/// The host's answers for moving a service's user data from an earlier installed version to this one.
class IKXUserDataMigrationTools : public CBaseCore {
public:
    /// The earlier version's sync data folder.
    static inline const QString kPropertyKeyHaloLocationOld = QStringLiteral("kPropertyKeyHaloLocationOld");
    /// This version's sync data folder.
    static inline const QString kPropertyKeyHaloLocationNew = QStringLiteral("kPropertyKeyHaloLocationNew");
    /// The file name of the sync settings file in those folders.
    static inline const QString kPropertyKeyHaloSettingsFileName = QStringLiteral("kPropertyKeyHaloSettingsFileName");

    virtual int locationForKey(const QString& key, KXQtPath& location) = 0;
    virtual int valueForKey(const QString& key, QString& value) = 0;
};
