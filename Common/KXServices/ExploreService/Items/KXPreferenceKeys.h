/*
 * Keeps preference names in one place, so that code reading and code writing a setting use the
 * same string. The strings are the stored names: changing one would leave the value saved under
 * the old name unfound.
 */
#pragma once

#include <QString>

/// The names of the preferences that the host stores for the library's services.
struct KXPreferenceKeys {
    static inline const QString kPhotoSettingsSaveCategory = QStringLiteral("PhotoSettingsSaveCategoryV2");
    static inline const QString kResizeSettingsSaveCategory = QStringLiteral("ResizeSaveCategoryV2");
    static inline const QString kLastBrowserColumnMode = QStringLiteral("LastBrowserColumnMode");
    static inline const QString kLastPresetExportPath = QStringLiteral("LastPresetExportPath");
    static inline const QString kVersion10MigrationStarted = QStringLiteral("ES10MigrateStarted");
    static inline const QString kVersion10MigrationFinished = QStringLiteral("ES10MigrateFinished");
    static inline const QString kEffectsModuleTabNameSelected = QStringLiteral("EffectsModuleTabNameSelected");
    static inline const QString kCloudConnectFirstRun = QStringLiteral("CloudConnectFirstRun");
    static inline const QString kCloudConnectUserID = QStringLiteral("CloudConnectUserID");
    // The stored name is plain ViewMode; the names cannot be derived from the constants.
    static inline const QString kPresetBrowserViewMode = QStringLiteral("ViewMode");
};
