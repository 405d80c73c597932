#pragma once

#include "Common/Utilities/KXQtPath.h"

/// Implemented by the host: tells the services where the previous version kept their data ("…Old") and where this one
/// does ("…New").
class IKXUserDataMigrationTools {
public:
    virtual ~IKXUserDataMigrationTools() = default;

    virtual int pathForKey(const QString& key, KXQtPath& folder) = 0;
    virtual int valueForKey(const QString& key, QString& value) = 0;

    // The text of each key is its name.
    static const QString kPropertyKeyOrvaneLocationOld;
    static const QString kPropertyKeyOrvaneLocationNew;
    static const QString kPropertyKeyOrvaneSettingsFileName;
    // The sync's data folders and the file name of its settings file in them.
    static const QString kPropertyKeyHaloLocationOld;
    static const QString kPropertyKeyHaloLocationNew;
    static const QString kPropertyKeyHaloSettingsFileName;
    static const QString kPropertyKeyAiAutoCacheLocationOld;
    static const QString kPropertyKeyAiAutoCacheLocationNew;
    static const QString kPropertyKeyExploreServiceLocationOld;
    static const QString kPropertyKeyExploreServiceLocationNew;
    static const QString kPropertyKeyNDServiceLocationOld;
    static const QString kPropertyKeyNDServiceLocationNew;
    static const QString kPropertyKeyPhotoSettingsCacheLocationOld;
    static const QString kPropertyKeyPhotoSettingsCacheLocationNew;
    static const QString kPropertyKeyPalettraParentPathOld;
    static const QString kPropertyKeyPalettraParentPathNew;
    static const QString kPropertyKeyCorruptFilesLogLocationOld;
    static const QString kPropertyKeyDiskCacheLocationOld;
    static const QString kPropertyKeyDiskCacheLocationNew;
    static const QString kPropertyKeyVynSyncSettingsPathOld;
    static const QString kPropertyKeyVynSyncSettingsPathNew;
    static const QString kPropertyKeyLenswayLocationOld;
    static const QString kPropertyKeyLenswayLocationNew;
};
