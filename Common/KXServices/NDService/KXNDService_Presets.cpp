/*
 * Finds, saves and deletes presets and their categories, and writes presets out as files. Lookups
 * and changes go to the model, and a change is announced once the model has accepted it. Deletes
 * share a mutex with the calls that save only what is still there, so that a late save can't bring
 * back something just deleted. The file writers gather a preset and its categories into one
 * settings file and hand it to the sidecar tools; the common-folder writer first compares what is
 * on disk and may import that instead.
 */
#include "Common/KXServices/NDService/KXNDModel.h"
#include "Common/KXServices/NDService/KXNDPresetIterators.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/NDService/KXNDServiceSidecarTools.h"
#include "Common/KXServices/NDService/KXNDUuid.h"
#include "Platform/Core/KXErrors.h"

#include <QMutexLocker>

namespace {

// The orphan category is both looked up and created under this type. If the two differed, the
// lookup would miss it and another would be made.
const QString kUserCategoryType = QStringLiteral("User");

KXNDServiceMsg message(uint32_t kind, const std::string& uuid, const QString& source)
{
    KXNDServiceMsg made;
    made.kind = kind;
    made.uuid = uuid;
    made.source = source;
    return made;
}

} // namespace

int KXNDService::getPresetCopy(const std::string& uuid, KXSharedPtrCpp<KXNDPresetWrapper>& preset)
{
    // Cleared before the checks, so that a failing call doesn't leave the caller's old object
    // looking like a result. The other getters here do the same.
    preset = nullptr;
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    KX_TRY(model->getPresetCopy(uuid, preset.out(), true));
    return kKXNoError;
}

int KXNDService::presetExists(const std::string& uuid, bool& exists)
{
    exists = false;
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    KX_TRY(model->presetExists(uuid, exists));
    return kKXNoError;
}

// A model that isn't there, or isn't ready, is an expected state: `kKXErrNotReady` is returned
// without being logged, while other statuses pass through the log.
int KXNDService::searchPresets(const KXNDSearchParams& params, KXSharedPtrCpp<IKXNDServicePresetIterator>& presets,
                               __KXProgress* progress)
{
    presets = nullptr;
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    if (!model)
        return kKXErrNotReady;
    const int status = model->searchPresets(params, presets.out(), progress);
    return status == kKXErrNotReady ? status : KX_LOGGED(status);
}

int KXNDService::presetsByCategoryCopy(KXNDPresetCategory* category, bool sorted,
                                       KXSharedPtrCpp<IKXNDServicePresetIterator>& presets)
{
    presets = nullptr;
    KX_REQUIRE(category, kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    KXSharedPtrCpp<IKXNDServicePresetIterator> found;
    KX_TRY(model->presetsByCategoryCopy(category, found.out()));
    // The sorting iterator wraps the one the model made; without `sorted` the model's own order is
    // handed on. No iterator at all stays null in both cases.
    if (sorted && found)
        presets = KXAdopt<IKXNDServicePresetIterator>(new KXNDSortedPresetIterator(found.get()));
    else
        presets = std::move(found);
    return kKXNoError;
}

int KXNDService::categoriesByTypeCopy(const QString& type, KXSharedPtrCpp<IKXNDServiceCategoryIterator>& categories)
{
    categories = nullptr;
    KX_REQUIRE(!type.isEmpty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    KX_TRY(model->categoriesByTypeCopy(type, categories.out()));
    return kKXNoError;
}

// Unlike `getCategoryCopy`, this passes an empty `pluginID` on to the model instead of refusing
// it.
int KXNDService::categoriesByUsageCopy(KXNDUsage usage, const std::string& pluginID,
                                       KXSharedPtrCpp<IKXNDServiceCategoryIterator>& categories)
{
    categories = nullptr;
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    KX_TRY(model->categoriesByUsageCopy(usage, pluginID, categories.out()));
    return kKXNoError;
}

int KXNDService::getCategoryCopy(KXNDUsage usage, const QString& type, const std::string& pluginID,
                                 KXSharedPtrCpp<KXNDPresetCategory>& category)
{
    category = nullptr;
    KX_REQUIRE(!type.isEmpty() && !pluginID.empty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    KX_TRY(model->getCategoryCopy(usage, type, pluginID, category.out()));
    return kKXNoError;
}

int KXNDService::getCategoryByNameCopy(const QString& type, const QString& name,
                                       KXSharedPtrCpp<KXNDPresetCategory>& category, KXNDUsage usage)
{
    category = nullptr;
    KX_REQUIRE(!type.isEmpty() && !name.isEmpty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    KX_TRY(model->getCategoryByNameCopy(type, name, category.out(), usage, {}));
    return kKXNoError;
}

// Success with a null category is how the callers here learn that there is none, so they test the
// pointer after the status.
int KXNDService::getCategoryByUUIDCopy(const std::string& uuid, KXSharedPtrCpp<KXNDPresetCategory>& category)
{
    category = nullptr;
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    KX_TRY(model->getCategoryByUUIDCopy(uuid, category.out()));
    return kKXNoError;
}

int KXNDService::isNameUnique(const QString& name, KXNDUsage usage, bool& unique)
{
    unique = false;
    // Only presets and styles can be asked about; other usages, photo settings among them, are
    // refused.
    KX_REQUIRE(!name.isEmpty() && (usage == kKXNDUsagePreset || usage == kKXNDUsageStyle), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    KX_TRY(model->isNameUnique(name, usage, unique));
    return kKXNoError;
}

int KXNDService::categoryPreviewExists(const std::string& uuid, bool& exists)
{
    exists = false;
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    KX_TRY(model->categoryPreviewExists(uuid, exists));
    return kKXNoError;
}

int KXNDService::readCategoryPreview(const std::string& uuid, QImage& image)
{
    image = QImage();
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    KX_TRY(model->readCategoryPreview(uuid, image));
    return kKXNoError;
}

int KXNDService::savePreset(KXNDPresetWrapper* preset, bool writeFile, const QString& source)
{
    // A null time tells the other overload to leave the preset's own modification time as it is.
    return savePreset(preset, QDateTime(), writeFile, source);
}

// Saves a preset and then announces it. It may change the caller's object first: a missing
// creation time or machine id is filled in, and `modified` replaces the preset's time unless it is
// null. These go in before the model's save, so that they are stored too.
int KXNDService::savePreset(KXNDPresetWrapper* preset, const QDateTime& modified, bool writeFile, const QString& source)
{
    KX_REQUIRE(preset && preset->usage() != kKXNDUsageNone, kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    if (preset->created().isNull())
        preset->setCreated(QDateTime::currentDateTimeUtc());
    if (preset->lastEditMachineUUID().isEmpty())
        preset->setLastEditMachineUUID(machineUUID());
    if (!modified.isNull())
        preset->setModified(modified);
    KX_TRY(model->savePreset(preset, writeFile));
    postPresetSaved(preset, source);
    return kKXNoError;
}

// Announces the preset itself and then each category whose content has changed, including those it
// has left. A preset in two categories and just taken out of a third gives four messages: one
// saved and three content changes.
void KXNDService::postPresetSaved(KXNDPresetWrapper* preset, const QString& source)
{
    std::vector<KXNDServiceMsg> messages;
    KXNDServiceMsg saved = message(KXNDServiceMsg::kKXNDMsgPresetSaved, preset->uuid(), source);
    saved.pluginIDs = preset->pluginID();
    messages.push_back(saved);
    for (const std::string& category : preset->categories())
        messages.push_back(message(KXNDServiceMsg::kKXNDMsgCategoryContentChanged, category, source));
    for (const std::string& category : preset->deletedCategoryMemberships())
        messages.push_back(message(KXNDServiceMsg::kKXNDMsgCategoryContentChanged, category, source));
    sendMessages(messages);
}

// Saves a preset unless it has been deleted in the meantime. A preset that is gone is no error:
// `saved` stays false and the status is `kKXNoError`.
int KXNDService::savePresetIfPresent(KXNDPresetWrapper* preset, const QDateTime& modified, bool writeFile,
                                     const QString& source, bool& saved)
{
    saved = false;
    KX_REQUIRE(preset && preset->usage() != kKXNDUsageNone, kKXErrBadParam);
    // Held over both the check and the save. `deletePreset` takes the same mutex, so it can't
    // delete between the two and have the save put the preset back. `savePreset` doesn't take it
    // itself.
    const std::lock_guard lock(mPresetPresenceMutex);
    bool exists = false;
    KX_TRY(presetExists(preset->uuid(), exists));
    if (!exists)
        return kKXNoError;
    KX_TRY(savePreset(preset, modified, writeFile, source));
    saved = true;
    return kKXNoError;
}

int KXNDService::deletePreset(const std::string& uuid, bool deleteFile, const QString& source)
{
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    {
        // Covers just the model's delete, so that it falls wholly before or wholly after a save
        // made by `savePresetIfPresent`. The message is sent once the mutex is free.
        const std::lock_guard lock(mPresetPresenceMutex);
        KX_TRY(model->deletePreset(uuid, deleteFile, source));
    }
    sendMessage(message(KXNDServiceMsg::kKXNDMsgPresetDeleted, uuid, source));
    return kKXNoError;
}

int KXNDService::saveCategory(KXNDPresetCategory* category, const QString& source)
{
    KX_REQUIRE(category, kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    KX_TRY(model->saveCategory(category));
    sendMessage(message(KXNDServiceMsg::kKXNDMsgCategorySaved, category->uuid(), source));
    return kKXNoError;
}

// The category counterpart of `savePresetIfPresent`: looks the category up by uuid and saves it
// under one hold of the mutex that `deleteCategory` also takes.
int KXNDService::saveCategoryIfPresent(KXNDPresetCategory* category, const QString& source, bool& saved)
{
    saved = false;
    KX_REQUIRE(category, kKXErrBadParam);
    const std::lock_guard lock(mPresetPresenceMutex);
    KXSharedPtrCpp<KXNDPresetCategory> here;
    KX_TRY(getCategoryByUUIDCopy(category->uuid(), here));
    if (!here)
        return kKXNoError;
    KX_TRY(saveCategory(category, source));
    saved = true;
    return kKXNoError;
}

int KXNDService::deleteCategory(KXNDPresetCategory* category, const QString& source)
{
    KX_REQUIRE(category, kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    {
        const std::lock_guard lock(mPresetPresenceMutex);
        KX_TRY(model->deleteCategory(category));
    }
    // The caller's object still supplies the uuid after the model has deleted the category.
    sendMessage(message(KXNDServiceMsg::kKXNDMsgCategoryDeleted, category->uuid(), source));
    return kKXNoError;
}

int KXNDService::saveCategoryPreview(const std::string& uuid, const QImage& image, const QString& source)
{
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    KX_TRY(model->saveCategoryPreview(uuid, image));
    // A new preview is announced as a saved category, so listeners that refresh on that message
    // pick up the image as well.
    sendMessage(message(KXNDServiceMsg::kKXNDMsgCategorySaved, uuid, source));
    return kKXNoError;
}

// Returns the category for presets without one, making it on first use.
int KXNDService::getOrphanCategoryCopy(KXSharedPtrCpp<KXNDPresetCategory>& category)
{
    category = nullptr;
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    // Held from the lookup to the save, so that two callers can't both miss the category and each
    // create one.
    const QMutexLocker lock(&mMutex);
    // A failed lookup is logged and then treated like a missing category, so the code goes on to
    // create one.
    KX_LOGGED(
        model->getCategoryByNameCopy(kUserCategoryType, orphanCategoryName(), category.out(), kKXNDUsagePreset, {}));
    if (category)
        return kKXNoError;
    category = KXMakeShared<KXNDPresetCategory>();
    category->setUsage(kKXNDUsagePreset);
    category->setName(orphanCategoryName());
    category->setType(kUserCategoryType);
    category->setVisibleToUser(true);
    KX_TRY(saveCategory(category.get(), QString()));
    return kKXNoError;
}

namespace {

/// Writes `preset` into a preset file at `path`, with `category` and the chain of its parents, each found by `parentOf`
/// (given a uuid and an out category, returns a code).
template <class ParentLookup>
int writePresetFile(KXNDPresetWrapper* preset, const KXQtPath& path, KXNDPresetCategory* category,
                    ParentLookup&& parentOf)
{
    KX_REQUIRE(preset && !path.isEmpty(), kKXErrBadParam);
    KXSharedPtrCpp<KXNDPresetWrapper> copy;
    // Works on a copy, as the name and visibility set below are meant for the file and mustn't
    // reach the caller's preset.
    KX_TRY(preset->shallowCopy(copy.outRef(), false));
    KX_REQUIRE(copy, kKXErrMemory);
    copy->setVisibleToUser(true);
    // The preset takes the name the file is saved under, whatever it was called before.
    copy->setName(path.baseName());
    const auto file = KXMakeShared<KXNDSettingsFile>();
    file->setType(KXNDSettingsFile::kTypePresetFile);
    file->setSetting(copy->uuid(), copy.get());
    if (category) {
        // The copy lists all the preset's memberships, although the file describes only `category`
        // and its parents. Without a `category` neither is added.
        for (const std::string& uuid : preset->categories())
            copy->addCategoryMembership(uuid);
        file->setCategory(category->uuid(), category);
        KXSharedPtrCpp<KXNDPresetCategory> current = KXRetain(category);
        // The chain of parents ends at a top-level category or at one that is missing; each is visited once.
        QSet<std::string> seen {category->uuid()};
        // For C inside B inside A the file gets C, B and then A, where the walk ends because A is
        // no subcategory. If B can't be found, only C is written. If B named C as its parent, the
        // walk would stop at C, which is already in `seen`.
        while (current->subCategory() && !seen.contains(current->parentUUID())) {
            seen.insert(current->parentUUID());
            KXSharedPtrCpp<KXNDPresetCategory> parent;
            KX_TRY(parentOf(current->parentUUID(), parent));
            if (!parent)
                break;
            file->setCategory(parent->uuid(), parent.get());
            current = parent;
        }
    }
    KXNDServiceSidecarTools tools;
    int64_t written = 0;
    KX_TRY(tools.writeSidecar(path, file.get(), written));
    return kKXNoError;
}

} // namespace

// Finds the parents through the service, so they come from the model.
int KXNDService::writePreset(KXNDPresetWrapper* preset, const KXQtPath& path, KXNDPresetCategory* category)
{
    return writePresetFile(preset, path, category,
                           [this](const std::string& uuid, KXSharedPtrCpp<KXNDPresetCategory>& parent) {
                               return getCategoryByUUIDCopy(uuid, parent);
                           });
}

// Finds the parents in the caller's map and doesn't ask the model.
int KXNDService::writePreset(KXNDPresetWrapper* preset, const KXQtPath& path, KXNDPresetCategory* category,
                             const QMap<std::string, KXNDPresetCategory*>& categories)
{
    return writePresetFile(preset, path, category,
                           [&categories](const std::string& uuid, KXSharedPtrCpp<KXNDPresetCategory>& parent) {
                               // A uuid that isn't in the map yields a null pointer, which ends
                               // the chain of parents without an error.
                               parent = KXRetain(categories.value(uuid));
                               return kKXNoError;
                           });
}

// Brings a preset and its file in the common folder into step, in whichever direction is newer:
// the file is written, or the preset on disk is imported, or nothing happens. A preset without
// categories gives `kKXErrNotFound`, and one whose categories can't be found gives
// `kKXErrNoObject`.
int KXNDService::writeCommonPreset(KXNDPresetWrapper* preset, const QString& source)
{
    KX_REQUIRE(preset, kKXErrBadParam);
    if (preset->categories().isEmpty())
        return kKXErrNotFound;
    const KXSharedPtrCpp<KXNDServiceParams> params = this->params();
    if (!params)
        return kKXErrNoObject;
    const KXQtPath folder = params->commonPresetFileLocation();
    KX_REQUIRE(!folder.isEmpty(), kKXErrNoCommonPresetFolder);
    // The uuid becomes the file's name, so its form is checked before the path is built.
    KX_REQUIRE(KXNDIsValidUuid(preset->uuid()), kKXErrBadParam);
    const KXQtPath path = folder.appended(QString::fromStdString(preset->uuid()) + preset->fileExtension());

    const auto file = KXMakeShared<KXNDSettingsFile>();
    file->setType(KXNDSettingsFile::kTypePresetFile);
    bool anyCategory = false;
    for (const std::string& uuid : preset->categories()) {
        KXSharedPtrCpp<KXNDPresetCategory> category;
        KX_TRY(getCategoryByUUIDCopy(uuid, category));
        // Categories that no longer exist are passed over; one that is found is enough to go on.
        if (!category)
            continue;
        category->setCloudConnect(true);
        file->setCategory(uuid, category.get());
        anyCategory = true;
    }
    KX_REQUIRE(anyCategory, kKXErrNoObject);
    // Set on the caller's own preset, and it stays set even if nothing is written below.
    preset->setCloudConnect(true);
    file->setSetting(preset->uuid(), preset);

    KXNDServiceSidecarTools tools;
    KXSharedPtrCpp<KXNDPresetWrapper> onDisk;
    if (path.exists()) {
        KXSharedPtrCpp<KXNDSettingsFile> existing;
        KX_TRY(tools.readSidecar(path, existing.out()));
        // A missing or unparsable preset file comes back as null with no error, so it counts as
        // not there and is written anew. A file whose bytes can't be read fails the call instead
        // and is not replaced.
        if (existing)
            onDisk = KXRetain(existing->setting(preset->uuid()));
    }
    // Time and version must both be newer for one side to win. Version 3 saved after the disk's
    // version 2 is written; version 2 against a later version 3 on disk is imported. With equal
    // versions, or a later time but a lower version, both flags are false and neither side
    // changes.
    const bool write
        = !onDisk || (onDisk->modified() < preset->modified() && onDisk->presetVersion() < preset->presetVersion());
    const bool import
        = onDisk && onDisk->modified() > preset->modified() && onDisk->presetVersion() > preset->presetVersion();
    if (write) {
        int64_t written = 0;
        KX_TRY(tools.writeSidecar(path, file.get(), written));
        for (const std::string& uuid : preset->categories()) {
            bool exists = false;
            // The preset file is already in place, so trouble with a preview skips that image and
            // doesn't fail the call.
            if (categoryPreviewExists(uuid, exists) != kKXNoError || !exists)
                continue;
            const KXQtPath preview = folder.appended(QString::fromStdString(uuid) + ".png");
            // A preview already in the folder is kept, even if the service's image differs.
            if (preview.exists())
                continue;
            QImage image;
            if (readCategoryPreview(uuid, image) == kKXNoError && !image.save(preview.path(), "PNG"))
                KX_LOGGED(kKXErrPreviewSave);
        }
        return kKXNoError;
    }
    if (import) {
        const KXSharedPtrCpp<KXNDModel> model = this->model();
        KX_REQUIRE(model, kKXErrFailed);
        // Passed on as `writeFile`, so the import rewrites a preset file in the user folder where
        // the model reports one and doesn't add a new one.
        bool inUserFolder = false;
        KX_LOGGED(model->presetFileExists(onDisk->uuid(), inUserFolder));
        // The time from the disk is passed along, so the imported preset keeps it and later
        // comparisons see both sides as equally old.
        KX_TRY(savePreset(onDisk.get(), onDisk->modified(), inUserFolder, source));
    }
    return kKXNoError;
}

// Gives effect-style categories without a preview the image named after their uuid in the factory
// folder. It works as far as it can: problems are logged and the next category is tried.
void KXNDService::fixupMissingFilterCategoryPreviews()
{
    const KXSharedPtrCpp<KXNDServiceParams> params = this->params();
    if (!params || params->factoryPresetFileLocation().isEmpty())
        return;
    KXSharedPtrCpp<IKXNDServiceCategoryIterator> categories;
    if (KX_LOGGED(categoriesByUsageCopy(kKXNDUsageStyle, kKXVeskPluginIDPriskEffects, categories)) != kKXNoError
        || !categories)
        return;
    KXNDPresetCategory* category = nullptr;
    while (categories->next(&category)) {
        bool exists = false;
        // A failed check skips the category just as an existing preview does, so an image isn't
        // replaced on a doubtful answer.
        if (KX_LOGGED(categoryPreviewExists(category->uuid(), exists)) != kKXNoError || exists)
            continue;
        const QString uuid = QString::fromStdString(category->uuid());
        // The PNG is preferred, and the JPEG is tried only when there is none.
        KXQtPath file = params->factoryPresetFileLocation().appended(uuid + ".png");
        if (!file.exists())
            file = params->factoryPresetFileLocation().appended(uuid + ".jpg");
        if (!file.exists())
            continue;
        QImage image;
        if (!image.load(file.path())) {
            KXLog("Could not load preset category preview %s.\r\n", qUtf8Printable(uuid));
            continue;
        }
        KX_LOGGED(saveCategoryPreview(category->uuid(), image, QStringLiteral("fixupMissingFilterCategoryPreviews")));
    }
}
