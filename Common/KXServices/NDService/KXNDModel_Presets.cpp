/*
 * Keeps presets in two places, the store and one file per preset in the user preset folder, and
 * moves them between the two. Saving and deleting act on the store first and on the file second,
 * while loading from a file can reconcile what it read with the store. Importing reads a settings
 * file from a given path, copies its records into a category and saves the copies by the same
 * route as other presets. Methods call one another while a StoreReadHold is already taken, as
 * ingestPreset does with savePreset, so the hold has to nest.
 */
#include "Common/KXServices/NDService/KXNDModel.h"
#include "Common/KXServices/NDService/KXNDPresetIterators.h"
#include "Common/KXServices/NDService/KXNDServiceSidecarTools.h"
#include "Common/KXServices/NDService/KXNDUuid.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFString.h"

#include <QFile>
#include <QReadLocker>

// The output is cleared before the checks, so a failed call leaves an empty path and not one from
// an earlier attempt. The uuid and the extension are joined with nothing between them, so a dot
// has to come with the extension.
int KXNDModel::presetFilePath(const std::string& uuid, KXQtPath& path, const QString& extension) const
{
    path.clear();
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    KX_REQUIRE(mParams && !mParams->userPresetFileLocation().isEmpty(), kKXErrFailed);
    // Only the service's own form of uuid names a file: nothing else can reach outside the folder.
    KX_REQUIRE(KXNDIsValidUuid(uuid), kKXErrBadParam);
    path = mParams->userPresetFileLocation().appended(QString::fromStdString(uuid) + extension);
    return kKXNoError;
}

// A preset may be stored under either of two extensions; the second is tried when the first names
// no file. A malformed uuid gives kKXErrBadParam from presetFilePath, not a plain false.
int KXNDModel::presetFileExists(const std::string& uuid, bool& exists) const
{
    exists = false;
    KX_REQUIRE(mParams, kKXErrNoObject);
    KX_REQUIRE(!mParams->userPresetFileLocation().isEmpty(), kKXErrFailed);
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    KXQtPath path;
    KX_TRY(presetFilePath(uuid, path, KXQtPathUtils::getKXPresetExtension()));
    if (!path.exists())
        KX_TRY(presetFilePath(uuid, path, KXQtPathUtils::getKXResizePresetExtension()));
    exists = path.exists();
    return kKXNoError;
}

// The record is null with kKXNoError when readSidecar yields no file, so callers have to test the
// record as well as the status.
int KXNDModel::loadPresetFromFile(const std::string& uuid, bool reconcileFile, KXNDPresetWrapper** record)
{
    *record = nullptr;
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    KXQtPath path;
    KX_TRY(presetFilePath(uuid, path, KXQtPathUtils::getKXPresetExtension()));
    if (!path.exists())
        KX_TRY(presetFilePath(uuid, path, KXQtPathUtils::getKXResizePresetExtension()));
    KXSharedPtrCpp<KXNDSettingsFile> file;
    KX_TRY(mSidecarTools->readSidecar(path, file.out()));
    if (!file)
        return kKXNoError;
    if (reconcileFile) {
        const StoreReadHold lock(this);
        if (mStore) {
            bool changed = false;
            bool writeBack = false;
            KX_TRY(reconcile(path, file.get(), changed, writeBack, nullptr, true, nullptr, false));
            // The file is being read in, not rewritten: a reconcile that asks for a write-back
            // ends the load with kKXErrFailed and a null record.
            KX_REQUIRE(!writeBack, kKXErrFailed);
        }
    }
    *record = KXRetain(file->setting(uuid)).detach();
    return kKXNoError;
}

int KXNDModel::savePreset(KXNDPresetWrapper* record, bool writeFile)
{
    KX_REQUIRE(record, kKXErrBadParam);
    KX_REQUIRE(mParams, kKXErrNoObject);
    KX_REQUIRE(!writeFile || !mParams->userPresetFileLocation().isEmpty(), kKXErrFailed);
    const StoreReadHold lock(this);
    // The store comes first, so if the file step fails later, the error is returned with the store
    // already updated.
    if (mStore)
        KX_TRY(mStore->savePreset(record->uuid(), record));
    if (!writeFile || !mSidecarTools)
        return kKXNoError;
    KXQtPath path;
    KX_TRY(presetFilePath(record->uuid(), path, record->fileExtension()));
    const auto file = KXMakeShared<KXNDSettingsFile>();
    file->setVersion(kKXProductVersionNumber->toQString().toInt());
    file->setType(KXNDSettingsFile::kTypePresetFile);
    file->setSetting(record->uuid(), record);
    // The categories go into the file along with the preset, so the file describes its memberships
    // by itself. A uuid for which no category is found is left out without failing the save.
    for (const std::string& uuid : record->categories()) {
        KXSharedPtrCpp<KXNDPresetCategory> category;
        KX_TRY(getCategoryByUUIDCopy(uuid, category.out()));
        if (category)
            file->setCategory(uuid, category.get());
    }
    int64_t written = 0;
    KX_TRY(mSidecarTools->writeSidecar(path, file.get(), written));
    return kKXNoError;
}

int KXNDModel::deletePreset(const std::string& uuid, bool deleteFile, const QString&)
{
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    KX_REQUIRE(!deleteFile || (mParams && !mParams->userPresetFileLocation().isEmpty()), kKXErrFailed);
    KXSharedPtrCpp<KXNDPresetWrapper> record;
    {
        const StoreReadHold lock(this);
        if (mStore) {
            // Fetched before the store drops it, because the record's fileExtension is needed
            // below to find the file.
            KX_TRY(getPresetCopy(uuid, record.out(), true));
            KX_TRY(mStore->deletePreset(uuid, record.get()));
        }
    }
    if (!deleteFile)
        return kKXNoError;
    // Without a record the kind of preset is unknown, so both extensions are tried in turn and the
    // loop stops at the first file that exists.
    QStringList extensions;
    if (record)
        extensions << record->fileExtension();
    else
        extensions << KXQtPathUtils::getKXPresetExtension() << KXQtPathUtils::getKXResizePresetExtension();
    int status = kKXNoError;
    for (const QString& extension : extensions) {
        KXQtPath path;
        status = presetFilePath(uuid, path, extension);
        if (status == kKXNoError && path.exists()) {
            QFile::remove(path.path());
            break;
        }
    }
    return status;
}

// Appends to the list without clearing it and keeps repeats: two records that both list plug-in A
// add A twice.
int KXNDModel::readTypesFromFile(const KXQtPath& path, std::vector<std::string>& types)
{
    KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mSidecarTools, kKXErrNoObject);
    KXSharedPtrCpp<KXNDSettingsFile> file;
    KX_TRY(mSidecarTools->readSidecar(path, file.out()));
    if (!file)
        return kKXNoError;
    for (KXNDPresetWrapper* record : file->settings())
        types.insert(types.end(), record->pluginID().begin(), record->pluginID().end());
    return kKXNoError;
}

// The count starts anew, but messages is added to. If a later record fails, the call returns at
// once; presets imported before it stay saved, and count and messages already include them.
int KXNDModel::ingestPreset(const KXQtPath& path, const std::string& categoryUuid,
                            std::vector<KXNDServiceMsg>& messages, int& count,
                            const std::function<bool(KXNDPresetWrapper*)>& filter)
{
    count = 0;
    KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mSidecarTools, kKXErrNoObject);
    const StoreReadHold lock(this);
    if (!mStore)
        return kKXNoError;
    KXSharedPtrCpp<KXNDSettingsFile> file;
    KX_TRY(mSidecarTools->readSidecar(path, file.out()));
    if (!file)
        return kKXNoError;
    for (const KXSharedPtrCpp<KXNDPresetWrapper>& record : file->settingsCopy()) {
        if (filter && !filter(record.get()))
            continue;
        KXSharedPtrCpp<KXNDPresetWrapper> existing;
        KX_TRY(getPresetCopy(record->uuid(), existing.out(), true));
        // A record is a duplicate when its uuid is already in the category or, failing that, when
        // its name is. The name check refuses an empty name, so a nameless record that gets that
        // far ends the import with kKXErrBadParam.
        bool duplicate = existing && existing->categories().contains(categoryUuid);
        if (!duplicate)
            KX_TRY(nameExistsInCategory(categoryUuid, record->name(), duplicate));
        if (duplicate) {
            KXLogUTF8("Import of preset %s failed because there is a duplicate name in the same category.",
                      qUtf8Printable(record->name()));
            continue;
        }
        KXSharedPtrCpp<KXNDPresetWrapper> copy;
        KX_TRY(record->shallowCopy(copy.outRef(), false));
        // The uuid is carried over when no preset has it yet. If one exists outside this category,
        // the copy stays without that uuid, so saving it does not overwrite the existing preset.
        if (!existing)
            copy->setUUID(record->uuid());
        copy->addCategoryMembership(categoryUuid);
        KX_TRY(savePreset(copy.get(), true));
        KXNDServiceMsg saved;
        saved.kind = KXNDServiceMsg::kKXNDMsgPresetSaved;
        saved.uuid = copy->uuid();
        saved.pluginIDs = copy->pluginID();
        messages.push_back(saved);
        // A copy that belongs to two categories yields three messages: one for the preset and one
        // for each category.
        for (const std::string& category : copy->categories()) {
            KXNDServiceMsg content;
            content.kind = KXNDServiceMsg::kKXNDMsgCategoryContentChanged;
            content.uuid = category;
            messages.push_back(content);
        }
        ++count;
    }
    return kKXNoError;
}

int KXNDModel::nameExistsInCategory(const std::string& categoryUuid, const QString& name, bool& exists)
{
    exists = false;
    KX_REQUIRE(!categoryUuid.empty() && !name.isEmpty(), kKXErrBadParam);
    KXSharedPtrCpp<KXNDPresetCategory> category;
    KX_TRY(getCategoryByUUIDCopy(categoryUuid, category.out()));
    KX_REQUIRE(category, kKXErrBadParam);
    KXSharedPtrCpp<IKXNDServicePresetIterator> presets;
    KX_TRY(presetsByCategoryCopy(category.get(), presets.out()));
    KXNDPresetWrapper* preset = nullptr;
    while (presets && presets->next(&preset)) {
        // Names match exactly, case included: "Soft" and "soft" can share a category.
        if (preset->name() == name) {
            exists = true;
            break;
        }
    }
    return kKXNoError;
}
