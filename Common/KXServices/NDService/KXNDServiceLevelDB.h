#pragma once

#include "Common/KXServices/NDService/IKXNDServiceDatabase.h"

#include <functional>
#include <memory>

namespace leveldb {
class DB;
class Iterator;
class WriteBatch;
} // namespace leveldb

/// The preset store in one LevelDB database. Keys: a record's uuid (its settings bytes), "M_" + uuid (its metadata),
/// category uuid + "#" + record uuid (a membership), "CAT_" + uuid (a category), "IMG_" + uuid (a preview, PNG), photo
/// key + setting type (the uuid of the photo's record of that type), and a sidecar's path (its file-metadata record).
///
/// Any thread (see `IKXNDServiceDatabase`).
class KXNDServiceLevelDB final : public IKXNDServiceDatabase {
public:
    KXNDServiceLevelDB();
    ~KXNDServiceLevelDB() override;

    /// Opens an existing store without making one.
    static int verify(const KXQtPath& folder, bool& valid);

    int reopen() override;
    int open(const KXQtPath& folder) override;
    int close() override;
    int savePreset(const std::string& uuid, KXNDPresetWrapper* record) override;
    int searchPresets(const KXNDSearchParams& params, IKXNDServicePresetIterator** presets,
                      __KXProgress* progress) override;
    int getPresetCopy(const std::string& uuid, KXNDPresetWrapper** record) override;
    int deletePreset(const std::string& uuid, KXNDPresetWrapper* record) override;
    int presetExists(const std::string& uuid, bool& exists) override;
    int setSettingForPhoto(const QString& photoKey, const std::string& type, KXNDPresetWrapper* record) override;
    int getSettingUuidForTypes(const std::string& photoKey, const std::list<std::string>& types,
                               std::string& uuid) override;
    int getSettingUuid(const std::string& photoKey, const std::string& type, std::string& uuid) override;
    int getFirstSettingUuid(const QString& photoKey, std::string& uuid, QString& type) override;
    int setSettingUuid(const QString& photoKey, const std::string& type, const std::string& uuid) override;
    int removeSettingForPhoto(const QString& photoKey, const std::string& type) override;
    int getSettingTypesForPhoto(const QString& photoKey, QList<std::string>& types) override;
    int deleteRecord(const std::string& uuid) override;
    int saveCategory(KXNDPresetCategory* category) override;
    int deleteCategory(KXNDPresetCategory* category) override;
    int getCategoryByUUIDCopy(const std::string& uuid, KXNDPresetCategory** category) override;
    int getCategoryCopy(KXNDUsage usage, const QString& type, const std::string& pluginID,
                        KXNDPresetCategory** category) override;
    int getCategoryByNameCopy(const QString& type, const QString& name, KXNDPresetCategory** category, KXNDUsage usage,
                              const std::string& pluginID) override;
    int categoriesByTypeCopy(const QString& type, IKXNDServiceCategoryIterator** categories) override;
    int presetsByCategoryCopy(KXNDPresetCategory* category, IKXNDServicePresetIterator** presets) override;
    int categoriesByUsageCopy(KXNDUsage usage, const std::string& pluginID,
                              IKXNDServiceCategoryIterator** categories) override;
    int saveFileMetadata(const KXQtPath& sidecar, KXNDFileMetadata* record) override;
    int getFileMetadataCopy(const KXQtPath& sidecar, KXNDFileMetadata** record) override;
    int deleteFileMetadata(const KXQtPath& sidecar) override;
    int isNameUnique(const QString& name, KXNDUsage usage, bool& unique) override;
    int saveCategoryPreview(const std::string& uuid, const QImage& image) override;
    int readCategoryPreview(const std::string& uuid, QImage& image) override;
    int deleteCategoryPreview(const std::string& uuid) override;
    int categoryPreviewExists(const std::string& uuid, bool& exists) override;
    int deleteAllSidecarMetadata() override;

private:
    /// Whether the store holds `key`, the key of a record with that UUID.
    int uuidKeyExists(const std::string& uuid, const std::string& key, bool& exists);
    std::string categoryKey(const std::string& uuid) const { return mCategoryPrefix + uuid; }
    std::string metadataKey(const std::string& uuid) const { return mMetadataPrefix + uuid; }
    std::string imageKey(const std::string& uuid) const { return mImagePrefix + uuid; }
    /// The path exactly as it is spelt: paths that differ in case are two sidecars.
    static std::string fileMetadataKey(const KXQtPath& path) { return path.path().toStdString(); }
    static std::string membershipKey(const std::string& category, const std::string& record)
    {
        return category + "#" + record;
    }
    int putRecord(leveldb::WriteBatch& batch, KXNDPresetWrapper* record);
    int addCategoryMembership(const std::string& record, const std::string& category);
    int removeCategoryMembership(const std::string& record, const std::string& category);
    /// Calls `visit` for every entry under the prefix, until it returns false; 1040 when the scan failed.
    int scan(const std::string& prefix,
             const std::function<bool(const std::string& key, const std::string& value)>& visit);
    int deleteKeysWithPrefix(const std::string& prefix);

    const std::string mCategoryPrefix = "CAT_";
    const std::string mMetadataPrefix = "M_";
    const std::string mImagePrefix = "IMG_";
    std::unique_ptr<leveldb::DB> mDB;
    KXQtPath mPath;
};
