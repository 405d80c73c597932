#include "Common/KXServices/NDService/KXNDReconcilerTools.h"

#include "Common/KXServices/NDService/IKXNDPhotoMetadataTools.h"
#include "Common/KXServices/NDService/IKXNDServiceDatabase.h"
#include "Common/KXServices/NDService/IKXNDSidecarPathResolver.h"
#include "Common/KXServices/NDService/KXNDFileMetadataModel.h"
#include "Common/KXServices/NDService/KXNDModel.h"
#include "Platform/Core/KXErrors.h"

KXNDReconcilerTools::KXNDReconcilerTools(KXNDModel* model, IKXNDServiceDatabase* store,
                                         IKXNDSidecarPathResolver* resolver, KXNDFileMetadataModel* fileMetadata,
                                         IKXNDPhotoMetadataTools* photoTools)
    : mModel(model)
    , mStore(store)
    , mResolver(resolver)
    , mFileMetadata(fileMetadata)
    , mPhotoTools(photoTools)
{
}

int KXNDReconcilerTools::doesVersionExist(const QString& guid, bool& exists)
{
    exists = false;
    return mPhotoTools ? mPhotoTools->doesVersionExist(guid, exists) : kKXErrNoObject;
}

int KXNDReconcilerTools::metadataForPath(const KXQtPath& sidecar, KXNDFileMetadata** record, bool& created)
{
    *record = nullptr;
    return mFileMetadata ? mFileMetadata->metadataForPath(sidecar, record, created) : kKXErrNotReady;
}

int KXNDReconcilerTools::recordSidecarWrite(const KXQtPath& sidecar, const QDateTime& modified, uint64_t size)
{
    return mFileMetadata ? mFileMetadata->recordSidecarWrite(sidecar, modified, size) : kKXErrNotReady;
}

int KXNDReconcilerTools::photoGuidForPath(const KXQtPath& photo, QString& guid)
{
    guid.clear();
    return mResolver ? mResolver->photoGuidForPath(photo, guid) : kKXErrNoObject;
}

int KXNDReconcilerTools::photoPathForGuid(const QString& guid, KXQtPath& photo)
{
    photo.clear();
    return mResolver ? mResolver->photoPathForGuid(guid, photo) : kKXErrNoObject;
}

int KXNDReconcilerTools::getSettingUuidForTypes(const QString& guid, const std::list<std::string>& types,
                                                std::string& uuid)
{
    return mStore ? mStore->getSettingUuidForTypes(guid.toStdString(), types, uuid) : kKXErrNotReady;
}

int KXNDReconcilerTools::getSettingUuid(const QString& guid, const std::string& type, std::string& uuid)
{
    return mStore ? mStore->getSettingUuid(guid.toStdString(), type, uuid) : kKXErrNotReady;
}

int KXNDReconcilerTools::setSettingForPhoto(const QString& guid, const std::string& type, KXNDPresetWrapper* record,
                                            bool writeSidecar, std::vector<KXNDServiceMsg>& messages)
{
    std::string stored;
    return mModel->setSettingForPhoto(guid, type, record, stored, writeSidecar, false, false, messages);
}

int KXNDReconcilerTools::getCategoryByUUIDCopy(const std::string& uuid, KXNDPresetCategory** category)
{
    return mModel->getCategoryByUUIDCopy(uuid, category);
}

int KXNDReconcilerTools::getCategoryByNameCopy(KXNDUsage usage, const QString& type, const QString& name,
                                               const std::string& pluginID, KXNDPresetCategory** category)
{
    return mModel->getCategoryByNameCopy(type, name, category, usage, pluginID);
}

int KXNDReconcilerTools::getPresetCopy(const std::string& uuid, KXNDPresetWrapper** record, bool loadFromFile)
{
    return mModel->getPresetCopy(uuid, record, loadFromFile);
}

int KXNDReconcilerTools::saveCategory(KXNDPresetCategory* category)
{
    return mModel->saveCategory(category);
}

int KXNDReconcilerTools::savePreset(KXNDPresetWrapper* record, bool writeFile)
{
    return mModel->savePreset(record, writeFile);
}

int KXNDReconcilerTools::setPhotoData(const QString& guid, KXNDPhotoData* data, bool force)
{
    return mPhotoTools ? mPhotoTools->setPhotoData(guid, data, force) : kKXNoError;
}

int KXNDReconcilerTools::getSettingTypesForPhoto(const QString& guid, QList<std::string>& types)
{
    return mModel->getSettingTypesForPhoto(guid, types, true);
}

int KXNDReconcilerTools::setPhotoGUID(const KXQtPath& photo, const QString& current, QString& target)
{
    return mPhotoTools ? mPhotoTools->setPhotoGUID(photo, current, target) : kKXErrNoObject;
}

int KXNDReconcilerTools::setVersionGUID(const QString& current, QString& target)
{
    return mPhotoTools ? mPhotoTools->setVersionGUID(current, target) : kKXErrNoObject;
}

int KXNDReconcilerTools::removeSettingForPhoto(const QString& guid, const std::string& type, bool writeSidecar)
{
    return mModel->removeSettingForPhoto(guid, type, writeSidecar);
}

int KXNDReconcilerTools::getSettingsFile(const KXQtPath& sidecar, KXNDSettingsFile** file)
{
    return mModel->getSettingsFile(sidecar, file, false);
}

int KXNDReconcilerTools::getVersionGUID(const QString& photo, const QString& name, QString& guid)
{
    guid.clear();
    return mPhotoTools ? mPhotoTools->getVersionGUID(photo, name, guid) : kKXErrNoObject;
}

int KXNDReconcilerTools::registerPhoto(const KXQtPath& photo, const QString& guid)
{
    return mPhotoTools ? mPhotoTools->registerPhoto(photo, guid) : kKXNoError;
}

int KXNDReconcilerTools::registerVersion(const QString& name, const KXQtPath& folder, const QString& original,
                                         const QString& guid)
{
    return mPhotoTools ? mPhotoTools->registerVersion(name, folder, original, guid) : kKXNoError;
}

int KXNDReconcilerTools::getUserCategoryUuid(std::string& uuid)
{
    return KX_LOGGED(mModel->getUserCategoryUuid(uuid));
}

int KXNDReconcilerTools::saveCategoryPreview(const std::string& uuid, const QImage& image)
{
    return mModel->saveCategoryPreview(uuid, image);
}

int KXNDReconcilerTools::getVersionOriginalGUID(const QString& version, QString& original)
{
    original.clear();
    return mPhotoTools ? mPhotoTools->getVersionOriginalGUID(version, original) : kKXErrNoObject;
}

int KXNDSerializer::settingsFromBytes(const std::string& bytes, KXNDPresetWrapper* record)
{
    KX_REQUIRE(record, kKXErrBadParam);
    const CFDataPtr data = CFData::make(QByteArray::fromStdString(bytes));
    KX_REQUIRE(data, kKXErrNoObject);
    record->setData(data.get(), false);
    return kKXNoError;
}

int KXNDSerializer::settingsToBytes(KXNDPresetWrapper* record, std::string& bytes)
{
    KX_REQUIRE(record, kKXErrBadParam);
    if (!record->data())
        return kKXNoError;
    KX_REQUIRE(record->data()->bytes(), kKXErrNoObject);
    bytes.assign(reinterpret_cast<const char*>(record->data()->bytes()), size_t(record->data()->length()));
    return kKXNoError;
}
