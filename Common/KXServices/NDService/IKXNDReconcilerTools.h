#pragma once

#include "Common/KXServices/NDService/KXNDServiceMsg.h"
#include "Common/Utilities/KXQtPath.h"

#include <QImage>
#include <QList>

#include <list>
#include <string>
#include <vector>

class KXNDFileMetadata;
class KXNDPhotoData;
class KXNDPresetCategory;
class KXNDSettingsFile;

/// Every store, model, catalog and resolver operation that the reconciler needs, so that its rules can run against any
/// implementation. Each returns the status of what it calls; objects handed out carry a reference for the caller.
class IKXNDReconcilerTools : public CBaseCore {
public:
    virtual int doesVersionExist(const QString& guid, bool& exists) = 0;
    virtual int metadataForPath(const KXQtPath& sidecar, KXNDFileMetadata** record, bool& created) = 0;
    virtual int recordSidecarWrite(const KXQtPath& sidecar, const QDateTime& modified, uint64_t size) = 0;
    virtual int photoGuidForPath(const KXQtPath& photo, QString& guid) = 0;
    virtual int photoPathForGuid(const QString& guid, KXQtPath& photo) = 0;
    virtual int getSettingUuidForTypes(const QString& guid, const std::list<std::string>& types, std::string& uuid) = 0;
    virtual int getSettingUuid(const QString& guid, const std::string& type, std::string& uuid) = 0;
    virtual int setSettingForPhoto(const QString& guid, const std::string& type, KXNDPresetWrapper* record,
                                   bool writeSidecar, std::vector<KXNDServiceMsg>& messages)
        = 0;
    virtual int getCategoryByUUIDCopy(const std::string& uuid, KXNDPresetCategory** category) = 0;
    virtual int getCategoryByNameCopy(KXNDUsage usage, const QString& type, const QString& name,
                                      const std::string& pluginID, KXNDPresetCategory** category)
        = 0;
    virtual int getPresetCopy(const std::string& uuid, KXNDPresetWrapper** record, bool loadFromFile) = 0;
    virtual int saveCategory(KXNDPresetCategory* category) = 0;
    virtual int savePreset(KXNDPresetWrapper* record, bool writeFile) = 0;
    virtual int setPhotoData(const QString& guid, KXNDPhotoData* data, bool force) = 0;
    /// The photo's stored types of the process module.
    virtual int getSettingTypesForPhoto(const QString& guid, QList<std::string>& types) = 0;
    virtual int setPhotoGUID(const KXQtPath& photo, const QString& current, QString& target) = 0;
    virtual int setVersionGUID(const QString& current, QString& target) = 0;
    virtual int removeSettingForPhoto(const QString& guid, const std::string& type, bool writeSidecar) = 0;
    /// The model's cached copy of the sidecar; the disk is not read.
    virtual int getSettingsFile(const KXQtPath& sidecar, KXNDSettingsFile** file) = 0;
    virtual int getVersionGUID(const QString& photo, const QString& name, QString& guid) = 0;
    virtual int registerPhoto(const KXQtPath& photo, const QString& guid) = 0;
    virtual int registerVersion(const QString& name, const KXQtPath& folder, const QString& original,
                                const QString& guid)
        = 0;
    /// The "Unknown" category of type "User", made once.
    virtual int getUserCategoryUuid(std::string& uuid) = 0;
    virtual int saveCategoryPreview(const std::string& uuid, const QImage& image) = 0;
    virtual int getVersionOriginalGUID(const QString& version, QString& original) = 0;
};
