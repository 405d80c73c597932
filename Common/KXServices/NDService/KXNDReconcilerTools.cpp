/*
 * Carries each reconciler request to one of five collaborators and returns that collaborator's
 * code unchanged. The model, the store and the file metadata must be non-null, since they are
 * called without a check; the resolver and the photo tools are tested on each use. Settings,
 * presets and categories go to the model, except that setting uuids are read straight from the
 * store. The one method with logic of its own is the user category lookup, which may create what
 * it looks for.
 */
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
    // Cleared before the tools are tested, so a caller that gets the error code also reads false
    // and not a leftover value.
    exists = false;
    if (!mPhotoTools)
        return kKXErrNoObject;
    return mPhotoTools->doesVersionExist(guid, exists);
}

int KXNDReconcilerTools::metadataForPath(const KXQtPath& sidecar, KXNDFileMetadata** record, bool& created)
{
    *record = nullptr;
    // The record pointer is null before this call, so a lookup that sets nothing leaves no stale
    // pointer with the caller.
    return mFileMetadata->metadataForPath(sidecar, record, created);
}

int KXNDReconcilerTools::recordSidecarWrite(const KXQtPath& sidecar, const QDateTime& modified, uint64_t size)
{
    return mFileMetadata->recordSidecarWrite(sidecar, modified, size);
}

int KXNDReconcilerTools::photoGuidForPath(const KXQtPath& photo, QString& guid)
{
    // An empty GUID goes with the missing-resolver error, so the string never keeps the GUID of a
    // photo asked about earlier.
    guid.clear();
    if (!mResolver)
        return kKXErrNoObject;
    return mResolver->photoGuidForPath(photo, guid);
}

int KXNDReconcilerTools::photoPathForGuid(const QString& guid, KXQtPath& photo)
{
    photo.clear();
    if (!mResolver)
        return kKXErrNoObject;
    return mResolver->photoPathForGuid(guid, photo);
}

int KXNDReconcilerTools::getSettingUuidForTypes(const QString& guid, const std::list<std::string>& types,
                                                std::string& uuid)
{
    // The store takes GUIDs as UTF-8 byte strings, hence the conversion; the model's methods take
    // the QString itself.
    return mStore->getSettingUuidForTypes(guid.toStdString(), types, uuid);
}

int KXNDReconcilerTools::getSettingUuid(const QString& guid, const std::string& type, std::string& uuid)
{
    return mStore->getSettingUuid(guid.toStdString(), type, uuid);
}

int KXNDReconcilerTools::setSettingForPhoto(const QString& guid, const std::string& type, KXNDPresetWrapper* record,
                                            bool writeSidecar, std::vector<KXNDServiceMsg>& messages)
{
    // The model needs somewhere to put one more string result. The reconciler's interface has no
    // place for it, so it is dropped here. The messages do go back to the caller: nothing is
    // posted from this method.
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
    // The model takes its arguments in another order: usage comes first in this interface and
    // fourth there. Type and name are both QString, so swapping them would still compile and would
    // look up the wrong category.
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
    if (!mPhotoTools)
        return kKXErrNoObject;
    return mPhotoTools->setPhotoData(guid, data, force);
}

int KXNDReconcilerTools::getSettingTypesForPhoto(const QString& guid, QList<std::string>& types)
{
    return mModel->getSettingTypesForPhoto(guid, types, true);
}

int KXNDReconcilerTools::setPhotoGUID(const KXQtPath& photo, const QString& current, QString& target)
{
    // Unlike the GUID getters, this does not clear the output string: without photo tools, target
    // keeps what the caller put in it.
    if (!mPhotoTools)
        return kKXErrNoObject;
    return mPhotoTools->setPhotoGUID(photo, current, target);
}

int KXNDReconcilerTools::setVersionGUID(const QString& current, QString& target)
{
    if (!mPhotoTools)
        return kKXErrNoObject;
    return mPhotoTools->setVersionGUID(current, target);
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
    // The output is cleared before the inputs are used, so guid must not be the same string as
    // photo or name: a shared one would reach the tools empty.
    guid.clear();
    if (!mPhotoTools)
        return kKXErrNoObject;
    return mPhotoTools->getVersionGUID(photo, name, guid);
}

int KXNDReconcilerTools::registerPhoto(const KXQtPath& photo, const QString& guid)
{
    if (!mPhotoTools)
        return kKXErrNoObject;
    return mPhotoTools->registerPhoto(photo, guid);
}

int KXNDReconcilerTools::registerVersion(const QString& name, const KXQtPath& folder, const QString& original,
                                         const QString& guid)
{
    if (!mPhotoTools)
        return kKXErrNoObject;
    return mPhotoTools->registerVersion(name, folder, original, guid);
}

int KXNDReconcilerTools::getUserCategoryUuid(std::string& uuid)
{
    // Holds the model's lock over lookup and creation together. Without it, two threads could both
    // find no category and each save a new one.
    const std::lock_guard lock(mModel->userCategoryLock());
    KXSharedPtrCpp<KXNDPresetCategory> category;
    KX_TRY(mModel->getCategoryByNameCopy(QStringLiteral("User"), QStringLiteral("Unknown"), category.out(),
                                         kKXNDUsageNone, {}));
    // Reached only when the lookup succeeded, so a null category means that there is none yet, not
    // that the store could not be read. A failed lookup has already returned and creates nothing.
    if (!category) {
        category = KXMakeShared<KXNDPresetCategory>();
        category->setType(QStringLiteral("User"));
        category->setName(QStringLiteral("Unknown"));
        category->setUsage(kKXNDUsagePreset);
        // Saved before its uuid is given out, so no caller can file a preset under a category that
        // was never stored.
        KX_TRY(mModel->saveCategory(category.get()));
    }
    // The only write to the output: if the lookup or the save fails, the caller's string is
    // unchanged.
    uuid = category->uuid();
    return kKXNoError;
}

int KXNDReconcilerTools::saveCategoryPreview(const std::string& uuid, const QImage& image)
{
    return mModel->saveCategoryPreview(uuid, image);
}

int KXNDReconcilerTools::getVersionOriginalGUID(const QString& version, QString& original)
{
    // As in getVersionGUID, input and output must be different strings, or the version would be
    // emptied before it is looked up.
    original.clear();
    if (!mPhotoTools)
        return kKXErrNoObject;
    return mPhotoTools->getVersionOriginalGUID(version, original);
}
