#pragma once

#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/Utilities/KXQtPath.h"

#include <QImage>
#include <QList>

#include <list>
#include <string>

class IKXNDServiceCategoryIterator;
class IKXNDServicePresetIterator;
class KXNDFileMetadata;
class KXNDPresetCategory;
struct __KXProgress;

/// The preset store: settings records with their metadata, category memberships, categories, category previews, the
/// links from a photo and a setting type to its record, and sidecar file-metadata records.
///
/// No lock of its own: any thread may call it, and its owner keeps `open`, `close` and `reopen` apart from every other
/// call. Objects handed out carry one reference for the caller. A uuid that is not of the service's form is never a
/// key: writes refuse it, reads find nothing under it.
class IKXNDServiceDatabase : public CBaseCore {
public:
    virtual int reopen() = 0;
    virtual int open(const KXQtPath& folder) = 0;
    virtual int close() = 0;
    virtual int savePreset(const std::string& uuid, KXNDPresetWrapper* record) = 0;
    virtual int searchPresets(const KXNDSearchParams& params, IKXNDServicePresetIterator** presets,
                              __KXProgress* progress)
        = 0;
    virtual int getPresetCopy(const std::string& uuid, KXNDPresetWrapper** record) = 0;
    virtual int deletePreset(const std::string& uuid, KXNDPresetWrapper* record) = 0;
    virtual int presetExists(const std::string& uuid, bool& exists) = 0;
    virtual int setSettingForPhoto(const QString& photoKey, const std::string& type, KXNDPresetWrapper* record) = 0;
    virtual int getSettingUuidForTypes(const std::string& photoKey, const std::list<std::string>& types,
                                       std::string& uuid)
        = 0;
    virtual int getSettingUuid(const std::string& photoKey, const std::string& type, std::string& uuid) = 0;
    virtual int getFirstSettingUuid(const QString& photoKey, std::string& uuid, QString& type) = 0;
    virtual int setSettingUuid(const QString& photoKey, const std::string& type, const std::string& uuid) = 0;
    virtual int removeSettingForPhoto(const QString& photoKey, const std::string& type) = 0;
    virtual int getSettingTypesForPhoto(const QString& photoKey, QList<std::string>& types) = 0;
    virtual int deleteRecord(const std::string& uuid) = 0;
    virtual int saveCategory(KXNDPresetCategory* category) = 0;
    virtual int deleteCategory(KXNDPresetCategory* category) = 0;
    virtual int getCategoryByUUIDCopy(const std::string& uuid, KXNDPresetCategory** category) = 0;
    virtual int getCategoryCopy(KXNDUsage usage, const QString& type, const std::string& pluginID,
                                KXNDPresetCategory** category)
        = 0;
    virtual int getCategoryByNameCopy(const QString& type, const QString& name, KXNDPresetCategory** category,
                                      KXNDUsage usage, const std::string& pluginID)
        = 0;
    virtual int categoriesByTypeCopy(const QString& type, IKXNDServiceCategoryIterator** categories) = 0;
    virtual int presetsByCategoryCopy(KXNDPresetCategory* category, IKXNDServicePresetIterator** presets) = 0;
    virtual int categoriesByUsageCopy(KXNDUsage usage, const std::string& pluginID,
                                      IKXNDServiceCategoryIterator** categories)
        = 0;
    virtual int saveFileMetadata(const KXQtPath& sidecar, KXNDFileMetadata* record) = 0;
    virtual int getFileMetadataCopy(const KXQtPath& sidecar, KXNDFileMetadata** record) = 0;
    virtual int deleteFileMetadata(const KXQtPath& sidecar) = 0;
    virtual int isNameUnique(const QString& name, KXNDUsage usage, bool& unique) = 0;
    virtual int saveCategoryPreview(const std::string& uuid, const QImage& image) = 0;
    virtual int readCategoryPreview(const std::string& uuid, QImage& image) = 0;
    virtual int deleteCategoryPreview(const std::string& uuid) = 0;
    virtual int categoryPreviewExists(const std::string& uuid, bool& exists) = 0;
    virtual int deleteAllSidecarMetadata() = 0;
};
