/*
 * Undo commands that delete, export, hide, show, rename and save stored presets and their
 * categories. They hold uuids rather than preset or category objects: a step takes a reference to
 * the shared service for its own duration and works on what the service finds under the uuid then.
 * A changed category is saved first and its presets after it. Delete, preset rename and save mark
 * themselves obsolete in `redo`, upon which a QUndoStack drops them. Hiding and category rename
 * fill the members that their `undo` reads during `redo`, so `redo` has to run first.
 */
#include "Common/KXServices/NDService/KXNDUndoCmdPresets.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/ExploreService/Items/KXPreferenceKeys.h"
#include "Common/KXServices/NDService/KXNDModel.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/NDService/KXNDUtilities.h"
#include "Platform/Core/KXErrors.h"

#include <QCoreApplication>
#include <QFileDialog>

namespace {

/// The shared service; null, with `kKXErrNotFound` logged, without one.
KXSharedPtrCpp<KXNDService> serviceOrLog()
{
    // The returned pointer owns the added reference, so the service stays alive until the caller's
    // own pointer goes out of scope.
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
    if (!service) {
        KX_LOGGED(kKXErrNotFound);
        return nullptr;
    }
    return service;
}

/// Saves every preset of the category again, so that its presets announce the change.
int resavePresets(KXNDService* service, KXNDPresetCategory* category)
{
    KXSharedPtrCpp<IKXNDServicePresetIterator> presets;
    // A category whose presets can't be listed ends the function here, before a preset is saved.
    KX_TRY(service->presetsByCategoryCopy(category, false, presets));
    KXNDPresetWrapper* preset = nullptr;
    while (presets->next(&preset))
        service->savePreset(preset, false, QString());
    return kKXNoError;
}

} // namespace

KXNDUndoCmdDeletePreset::KXNDUndoCmdDeletePreset(const std::string& uuid)
    : mUuid(uuid)
{
}

void KXNDUndoCmdDeletePreset::redo()
{
    if (!mUuid.empty()) {
        if (const KXSharedPtrCpp<KXNDService> service = serviceOrLog())
            KX_LOGGED(service->deletePreset(mUuid, true, QString()));
    }
    // Set whether or not the deletion worked: an empty uuid, a missing service and a failed call
    // all leave a command that no stack keeps. The failure is only logged, since the class has no
    // result to ask for.
    setObsolete(true);
}

KXNDUndoCmdExportPreset::KXNDUndoCmdExportPreset(const std::string& uuid, IKXPreferences* preferences, QWidget* parent)
    : mUuid(uuid)
    , mPreferences(KXRetain(preferences))
    , mParent(parent)
{
    // Only a default: the member is public, so a caller can put another function in its place
    // before `redo` runs, and no dialog appears.
    askForFile = [](QWidget* owner, const QString& proposed, const QString& filter) {
        return QFileDialog::getSaveFileName(owner, QObject::tr("Export Preset"), proposed, filter);
    };
}

void KXNDUndoCmdExportPreset::redo()
{
    mResult = doExport();
}

// Looks up the preset, asks for the target, writes the file and then remembers the folder, in that
// order. A cancel returns `kKXNoError` just as a finished export does, so `result()` can't tell
// the two apart.
int KXNDUndoCmdExportPreset::doExport()
{
    const KXSharedPtrCpp<KXNDService> service = serviceOrLog();
    if (!service)
        return kKXErrNotFound;
    KXSharedPtrCpp<KXNDPresetWrapper> preset;
    KX_TRY(service->getPresetCopy(mUuid, preset));
    // The lookup can succeed and still give no preset, so the status and the pointer are tested
    // separately.
    if (!preset)
        return kKXErrNotFound;
    // The extension follows the asterisk directly: ".abc" would give a filter that ends in
    // "(*.abc)".
    mFilter = QObject::tr("Vyn Rawlix Preset (*%1)").arg(preset->fileExtension());
    QString folder;
    if (mPreferences)
        mPreferences->getString(KXPreferenceKeys::kLastPresetExportPath, folder);
    // With the remembered folder "/presets" and a preset named "Warm" the proposal is
    // "/presets/Warm"; without a folder it is just "Warm".
    const QString proposed = folder.isEmpty() ? preset->name() : folder + "/" + preset->name();
    // Clearing `askForFile` counts as a cancel, because the answer is then empty.
    const QString answer = askForFile ? askForFile(mParent, proposed, mFilter) : QString();
    if (answer.isEmpty())
        return kKXNoError;
    const KXQtPath path(answer);
    // A failed write returns here, so the preference keeps the folder of the last export that
    // worked.
    KX_TRY(service->writePreset(preset.get(), path, nullptr));
    if (mPreferences)
        mPreferences->setString(KXPreferenceKeys::kLastPresetExportPath, path.pathOnly().path());
    return kKXNoError;
}

KXNDUndoCmdHideUnhidePresetCategory::KXNDUndoCmdHideUnhidePresetCategory(QList<std::string> categories, bool hide)
    : mCategories(std::move(categories))
    , mHide(hide)
{
    // Tests the member, since the parameter has been moved from. The list is filled once, at
    // construction: categories that the user hides later aren't part of this command, however
    // often `redo` runs.
    if (weAreAnUnHideCommand() && mCategories.isEmpty())
        findCategoriesToUnhide();
}

void KXNDUndoCmdHideUnhidePresetCategory::findCategoriesToUnhide()
{
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
    KXSharedPtrCpp<IKXNDServiceCategoryIterator> categories;
    // Without a service or a category list `mCategories` stays empty, and `redo` then changes
    // nothing and reports `kKXNoError`.
    if (!service || KX_LOGGED(service->categoriesByUsageCopy(kKXNDUsagePreset, {}, categories)) != kKXNoError)
        return;
    KXNDPresetCategory* category = nullptr;
    while (categories && categories->next(&category)) {
        if (category->userHidden())
            mCategories.append(category->uuid());
    }
}

int KXNDUndoCmdHideUnhidePresetCategory::hideUnhideAPresetCategory(std::string uuid, bool hide)
{
    const KXSharedPtrCpp<KXNDService> service = serviceOrLog();
    if (!service)
        return kKXErrNotFound;
    KXSharedPtrCpp<KXNDPresetCategory> category;
    KX_TRY(service->getCategoryByUUIDCopy(uuid, category));
    KX_REQUIRE(category, kKXErrNotFound);
    // The flag is set and the category saved before its presets are, so whoever reacts to a saved
    // preset finds the category already changed. A failed category save leaves the presets alone.
    category->setUserHidden(hide);
    KX_TRY(service->saveCategory(category.get(), QString()));
    KX_TRY(resavePresets(service.get(), category.get()));
    return kKXNoError;
}

// Goes on after a failure, so one bad category doesn't keep the others from changing. The code
// returned is that of the last failure: statuses 0, 5, 0 give 5, and 0, 5, 7 give 7. An empty list
// gives `kKXNoError`.
int KXNDUndoCmdHideUnhidePresetCategory::hideUnhideAllPresetCategory(const QList<std::string>& categories, bool hide)
{
    int result = kKXNoError;
    for (const std::string& uuid : categories) {
        if (const int status = hideUnhideAPresetCategory(uuid, hide); status != kKXNoError)
            result = KX_LOGGED(status);
    }
    return result;
}

void KXNDUndoCmdHideUnhidePresetCategory::getFavoriteCategoryInfo(QString& name, std::string& uuid)
{
    // An empty name is the sign that no favourites category was found; `uuid` is written only
    // together with a name.
    name.clear();
    if (!serviceOrLog())
        return;
    KXSharedPtrCpp<KXNDPresetCategory> favorites;
    if (KX_LOGGED(KXNDUtilities::getFavoritesCategoryCopy(favorites)) != kKXNoError || !favorites)
        return;
    name = favorites->name();
    uuid = favorites->uuid();
}

void KXNDUndoCmdHideUnhidePresetCategory::saveHiddenFavorites()
{
    if (!mHiddenFavorites.empty() || mFavoritesName.isEmpty() || mFavoritesUuid.empty())
        return;
    const KXSharedPtrCpp<KXNDService> service = serviceOrLog();
    if (!service)
        return;
    for (const std::string& uuid : mCategories) {
        KXSharedPtrCpp<KXNDPresetCategory> category;
        if (KX_LOGGED(service->getCategoryByUUIDCopy(uuid, category)) != kKXNoError || !category)
            continue;
        KXSharedPtrCpp<IKXNDServicePresetIterator> presets;
        if (KX_LOGGED(service->presetsByCategoryCopy(category.get(), false, presets)) != kKXNoError)
            continue;
        QList<std::string> favorites;
        KXNDPresetWrapper* preset = nullptr;
        while (presets->next(&preset)) {
            // Only presets that were favourites are noted, so that the undo doesn't add others. Of
            // presets A, B and C with A and C as favourites, the list becomes A, C.
            if (!preset->favorite())
                continue;
            // The uuid is kept, not the pointer, because the undo runs long after this iterator is
            // gone and fetches the preset again.
            favorites.append(preset->uuid());
            preset->removeCategoryMembership(mFavoritesUuid);
            service->savePreset(preset, false, QString());
        }
        if (!favorites.isEmpty())
            mHiddenFavorites[uuid] = favorites;
    }
}

void KXNDUndoCmdHideUnhidePresetCategory::restoreHiddenFavorites()
{
    const KXSharedPtrCpp<KXNDService> service = serviceOrLog();
    if (!service)
        return;
    for (const auto& [uuid, favorites] : mHiddenFavorites) {
        // The category itself isn't changed here; the lookup serves as a test that it still
        // exists. If it doesn't, its presets are passed over.
        KXSharedPtrCpp<KXNDPresetCategory> category;
        if (KX_LOGGED(service->getCategoryByUUIDCopy(uuid, category)) != kKXNoError || !category)
            continue;
        for (const std::string& presetUuid : favorites) {
            KXSharedPtrCpp<KXNDPresetWrapper> preset;
            if (KX_LOGGED(service->getPresetCopy(presetUuid, preset)) != kKXNoError || !preset)
                continue;
            preset->addCategoryMembership(mFavoritesUuid);
            service->savePreset(preset.get(), false, QString());
        }
    }
}

void KXNDUndoCmdHideUnhidePresetCategory::redo()
{
    if (weAreAnUnHideCommand()) {
        mResult = hideUnhideAllPresetCategory(mCategories, false);
        return;
    }
    // Has to come before the hiding: the lookup skips a favourites category that the user hid, so
    // if it is itself among `mCategories` it couldn't be found afterwards.
    if (mFavoritesName.isEmpty())
        getFavoriteCategoryInfo(mFavoritesName, mFavoritesUuid);
    // Favourites are touched only if every category could be hidden. After a partial failure the
    // categories that did change stay hidden, and the memberships stay as they were.
    mResult = hideUnhideAllPresetCategory(mCategories, true);
    if (mResult == kKXNoError)
        saveHiddenFavorites();
}

void KXNDUndoCmdHideUnhidePresetCategory::undo()
{
    // Showing categories has no way back: the undo leaves them visible and `mResult` as it was.
    if (weAreAnUnHideCommand())
        return;
    mResult = hideUnhideAllPresetCategory(mCategories, false);
    if (mResult == kKXNoError)
        restoreHiddenFavorites();
}

KXNDUndoCmdRenamePreset::KXNDUndoCmdRenamePreset(const std::string& uuid, const QString& name)
    : mUuid(uuid)
    , mNewName(name)
{
    KXNDUsage usage = kKXNDUsageNone;
    // The old name has to be read now, since `redo` overwrites it in the stored preset. The usage
    // is required by the call but not kept.
    mResult = KX_LOGGED(getPresetNameAndUsage(mUuid, mOldName, usage));
}

// `name` and `usage` are written only on success; on any error they keep what the caller put in.
int KXNDUndoCmdRenamePreset::getPresetNameAndUsage(const std::string& uuid, QString& name, KXNDUsage& usage)
{
    const KXSharedPtrCpp<KXNDService> service = serviceOrLog();
    if (!service)
        return kKXErrNotFound;
    KXSharedPtrCpp<KXNDPresetWrapper> preset;
    KX_TRY(service->getPresetCopy(uuid, preset));
    if (!preset)
        return kKXErrNotFound;
    name = preset->name();
    usage = preset->usage();
    return kKXNoError;
}

int KXNDUndoCmdRenamePreset::setPresetName(const std::string& uuid, const QString& name)
{
    const KXSharedPtrCpp<KXNDService> service = serviceOrLog();
    if (!service)
        return kKXErrNotFound;
    KXSharedPtrCpp<KXNDPresetWrapper> preset;
    KX_TRY(service->getPresetCopy(uuid, preset));
    if (!preset)
        return kKXErrNotFound;
    preset->setName(name);
    return KX_LOGGED(service->savePreset(preset.get(), true, QString()));
}

void KXNDUndoCmdRenamePreset::redo()
{
    mResult = KX_LOGGED(setPresetName(mUuid, mNewName));
    setObsolete(true);
}

void KXNDUndoCmdRenamePreset::undo()
{
    mResult = KX_LOGGED(setPresetName(mUuid, mOldName));
}

KXNDUndoCmdRenamePresetCategory::KXNDUndoCmdRenamePresetCategory(std::string uuid, const QString& name)
    : mUuid(std::move(uuid))
    , mApply(name)
{
}

// Gives the category the name `apply` and hands the name it had back in `previous`. The two must
// be different strings, because `previous` is written before `apply` is used. An empty uuid or
// name is refused with `kKXErrBadParam`, before anything changes.
int KXNDUndoCmdRenamePresetCategory::renameCategory(const QString& apply, QString& previous)
{
    const KXSharedPtrCpp<KXNDService> service = serviceOrLog();
    if (!service)
        return kKXErrNotFound;
    KX_REQUIRE(!mUuid.empty() && !apply.isEmpty(), kKXErrBadParam);
    KXSharedPtrCpp<KXNDPresetCategory> category;
    KX_TRY(service->getCategoryByUUIDCopy(mUuid, category));
    KX_REQUIRE(category, kKXErrNotFound);
    previous = category->name();
    category->setName(apply);
    service->saveCategory(category.get(), QString());
    KX_TRY(resavePresets(service.get(), category.get()));
    return kKXNoError;
}

void KXNDUndoCmdRenamePresetCategory::redo()
{
    // Renaming "A" to "B" puts "A" into `mOther`; the undo passes the members the other way round,
    // which applies "A" and puts "B" back into `mApply` for the next redo.
    mResult = renameCategory(mApply, mOther);
}

void KXNDUndoCmdRenamePresetCategory::undo()
{
    mResult = renameCategory(mOther, mApply);
}

int KXNDUndoCmdRenamePresetCategory::getCategoryName(std::string uuid, QString& name)
{
    // Cleared first, so that each error return leaves an empty name rather than the caller's old
    // one.
    name.clear();
    KX_REQUIRE(!uuid.empty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDService> service = serviceOrLog();
    if (!service)
        return kKXErrNotFound;
    KXSharedPtrCpp<KXNDPresetCategory> category;
    KX_TRY(service->getCategoryByUUIDCopy(uuid, category));
    KX_REQUIRE(category, kKXErrNotFound);
    name = category->name();
    return kKXNoError;
}

KXNDUndoCmdSaveSettings::KXNDUndoCmdSaveSettings(const QString& name, const std::vector<std::string>& types,
                                                 const std::string& categoryUuid, CFDataRef data,
                                                 const std::string& presetUuid)
    : mName(name)
    , mTypes(types)
    , mCategoryUuid(categoryUuid)
    , mData(CFDataPtr::retain(data))
    , mPresetUuid(presetUuid)
{
}

QString KXNDUndoCmdSaveSettings::tr(const char* text)
{
    // QUndoCommand isn't a QObject and brings no `tr` of its own; the class name given here is the
    // context under which translations are looked up.
    return QCoreApplication::translate("KXNDUndoCmdSaveSettings", text);
}

void KXNDUndoCmdSaveSettings::redo()
{
    const KXSharedPtrCpp<KXNDService> service = serviceOrLog();
    auto record = KXMakeShared<KXNDPresetWrapper>();
    // Without a given uuid the new record keeps the one it has.
    if (!mPresetUuid.empty())
        record->setUUID(mPresetUuid);
    if (service) {
        record->setUsage(kKXNDUsagePreset);
        // Stored in UTC, so the time doesn't depend on this machine's time zone.
        record->setCreated(QDateTime::currentDateTimeUtc());
        record->setPluginID(mTypes);
        record->setName(mName);
        record->setVisibleToUser(true);
        record->addCategoryMembership(mCategoryUuid);
        record->setData(mData.get(), false);
        // With sync running, the preset is stamped as this client's edit, by the sync's user.
        if (KXCloudConnect* cloud = KXCloudConnect::sharedInstance()) {
            record->setLastEditMachineUUID(cloud->clientGUID());
            record->setAuthorOrvaneID(cloud->getUserID());
        }
        KX_LOGGED(service->savePreset(record.get(), true, QString()));
        setText(tr("Save Preset %1").arg(mName));
    }
    // Also reached without a service, when nothing was saved.
    setObsolete(true);
}
