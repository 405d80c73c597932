#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfo.h"

#include <optional>
#include <vector>

class KXCoreStackBundleInfoMgr;

/// One row of a module's catalogue table. Texts are the untranslated sources; the filters are those of the kind of
/// the class ID (`KXCoreStackBundleKinds`) unless the row names its own.
struct PCModelEntry {
    const char* classID = nullptr;
    const char* name = nullptr;        ///< Translated, with the source kept as the English name.
    const char* englishName = nullptr; ///< When the English name isn't the name's source text.
    const char* plainName = nullptr;   ///< Not translated, and no English name.
    const char* categoryType = nullptr;
    const char* categoryName = nullptr; ///< Translated.
    int32_t renderWeight = 0;
    int32_t displayWeight = 0;
    bool permanent = false;
    bool singleUse = false;
    bool blendingOptions = false;
    bool editableName = false;
    bool empty = false;
    KXCoreStackBundleInfo::KXCoreFilterClassEnum filterClass = KXCoreStackBundleInfo::kUnknown;
    const char* description = nullptr; ///< Translated.
    std::vector<const char*> keywords; ///< Translated, repeats kept.
    const char* thumbnailCopyright = nullptr;
    std::optional<std::vector<const char*>> filters;
};

/// A new registry holding a definition for each row, with one reference for the caller.
KXCoreStackBundleInfoMgr* PCModelCreateBundleInfoMgr(const std::vector<PCModelEntry>& entries);
/// The effects module's rows.
const std::vector<PCModelEntry>& PCModelEffectsEntries();
