#pragma once

#include "Common/KXServices/NDService/IKXNDReconcilerTools.h"

class IKXNDPhotoMetadataTools;
class IKXNDServiceDatabase;
class IKXNDSidecarPathResolver;
class KXNDFileMetadataModel;
class KXNDModel;

/// The reconciler's tools over the settings model and its collaborators, all borrowed: the model keeps them alive for
/// the tools' short life. Used on the reconciling thread only, while the model holds its store lock shared. The host
/// may run the settings service without a sidecar path resolver or the catalog's photo tools: what needs them then
/// answers 1026, as the model's own operations do.
class KXNDReconcilerTools final : public IKXNDReconcilerTools {
public:
    KXNDReconcilerTools(KXNDModel* model, IKXNDServiceDatabase* store, IKXNDSidecarPathResolver* resolver,
                        KXNDFileMetadataModel* fileMetadata, IKXNDPhotoMetadataTools* photoTools);

    int doesVersionExist(const QString& guid, bool& exists) override;
    int metadataForPath(const KXQtPath& sidecar, KXNDFileMetadata** record, bool& created) override;
    int recordSidecarWrite(const KXQtPath& sidecar, const QDateTime& modified, uint64_t size) override;
    int photoGuidForPath(const KXQtPath& photo, QString& guid) override;
    int photoPathForGuid(const QString& guid, KXQtPath& photo) override;
    int getSettingUuidForTypes(const QString& guid, const std::list<std::string>& types, std::string& uuid) override;
    int getSettingUuid(const QString& guid, const std::string& type, std::string& uuid) override;
    int setSettingForPhoto(const QString& guid, const std::string& type, KXNDPresetWrapper* record, bool writeSidecar,
                           std::vector<KXNDServiceMsg>& messages) override;
    int getCategoryByUUIDCopy(const std::string& uuid, KXNDPresetCategory** category) override;
    int getCategoryByNameCopy(KXNDUsage usage, const QString& type, const QString& name, const std::string& pluginID,
                              KXNDPresetCategory** category) override;
    int getPresetCopy(const std::string& uuid, KXNDPresetWrapper** record, bool loadFromFile) override;
    int saveCategory(KXNDPresetCategory* category) override;
    int savePreset(KXNDPresetWrapper* record, bool writeFile) override;
    int setPhotoData(const QString& guid, KXNDPhotoData* data, bool force) override;
    int getSettingTypesForPhoto(const QString& guid, QList<std::string>& types) override;
    int setPhotoGUID(const KXQtPath& photo, const QString& current, QString& target) override;
    int setVersionGUID(const QString& current, QString& target) override;
    int removeSettingForPhoto(const QString& guid, const std::string& type, bool writeSidecar) override;
    int getSettingsFile(const KXQtPath& sidecar, KXNDSettingsFile** file) override;
    int getVersionGUID(const QString& photo, const QString& name, QString& guid) override;
    int registerPhoto(const KXQtPath& photo, const QString& guid) override;
    int registerVersion(const QString& name, const KXQtPath& folder, const QString& original,
                        const QString& guid) override;
    int getUserCategoryUuid(std::string& uuid) override;
    int saveCategoryPreview(const std::string& uuid, const QImage& image) override;
    int getVersionOriginalGUID(const QString& version, QString& original) override;

private:
    KXNDModel* mModel;
    IKXNDServiceDatabase* mStore;
    IKXNDSidecarPathResolver* mResolver;
    KXNDFileMetadataModel* mFileMetadata;
    IKXNDPhotoMetadataTools* mPhotoTools;
};
