#pragma once

#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

#include <string>
#include <vector>

/// A message of the settings bus, copied into every listener's queue.
struct KXNDServiceMsg {
    /// The kinds; their values are fixed, listeners compare them.
    enum Kind : uint32_t {
        kKXNDMsgServiceStarted = 200,
        kKXNDMsgServiceStopping = 201,
        kKXNDMsgPresetSaved = 202,
        kKXNDMsgPhotoSettingsChanged = 203,
        kKXNDMsgPresetDeleted = 204,
        kKXNDMsgCategorySaved = 205,
        kKXNDMsgCategoryContentChanged = 206,
        kKXNDMsgCategoryDeleted = 207,
        kKXNDMsgWillRemovePhotoSetting = 208, ///< delivered synchronously, before the setting goes
        kKXNDMsgPhotoSettingReplaced = 209,
        kKXNDMsgPresetsIngested = 210,
    };

    uint32_t kind = 0;
    QString photoGuid;                        ///< empty for preset and category messages
    std::string uuid;                         ///< of the preset, category or settings record concerned
    KXSharedPtrCpp<KXNDPresetWrapper> preset; ///< the record concerned, or null
    std::vector<std::string> pluginIDs;       ///< the setting types concerned
    QString source;                           ///< the caller's text, passed through
};
