/*
 * Keeps sidecars in line with their photos when photos are renamed, when sidecars are read in and
 * when metadata is copied. Sidecars coming in are read and reconciled with the store under a
 * StoreReadHold; updateFromSidecar also caches the result in mSettingsFiles and leaves a
 * write-back to the writer thread. A rename edits the settings files in memory and writes them at
 * once, while copying metadata changes them in memory and writes nothing.
 */
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/NDService/KXNDModel.h"
#include "Common/KXServices/NDService/KXNDModelSidecarWriterThread.h"
#include "Common/KXServices/NDService/KXNDServiceSidecarTools.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"

#include <QReadLocker>
#include <QWriteLocker>

#include <set>

int KXNDModel::updatePath(const QString& guid, const KXQtPath& oldPath, const KXQtPath& newPath,
                          const QString& extension)
{
    if (oldPath.compare(newPath, Qt::CaseSensitive) == 0)
        return kKXNoError;
    // A sidecar is named after the photo's base name. With extension .x, /p/a.jpg has /p/a.x:
    // renaming the photo to a.tif keeps that sidecar, renaming it to b.jpg leads to /p/b.x.
    const KXQtPath oldSidecar = oldPath.pathOnly().appended(oldPath.baseName() + extension);
    const KXQtPath newSidecar = newPath.pathOnly().appended(newPath.baseName() + extension);
    // Decides about writing further down: with writeSidecarFiles off, a rename still updates a
    // sidecar that was on disk but does not create a first one.
    const bool oldExists = QFileInfo::exists(oldSidecar.path());

    KXSharedPtrCpp<KXNDSettingsFile> oldFile;
    KX_TRY(getSettingsFile(oldSidecar, oldFile.out(), true));
    // Paths on this system differ whenever their letters do: a photo renamed in case only, or one that changed its
    // extension, moves to the sidecar of its new name unless that is the very same file.
    if (oldSidecar == newSidecar) {
        KXSharedPtrCpp<KXNDPhotoSettings> photo = KXAdopt(oldFile->photoSettingsCopy(guid));
        if (!photo)
            return kKXNoError;
        photo->setName(newPath.filename());
        if (!oldExists && !(mParams && mParams->writeSidecarFiles()))
            return kKXNoError;
        KX_TRY(writeSidecarFile(newSidecar, oldFile.get()));
        return kKXNoError;
    }

    KXSharedPtrCpp<KXNDSettingsFile> newFile;
    KX_TRY(getSettingsFile(newSidecar, newFile.out(), true));
    const KXSharedPtrCpp<KXNDPhotoSettings> photo = KXAdopt(oldFile->photoSettingsCopy(guid));
    std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> linked;
    if (photo) {
        // The records the photo links to have to move with it. A link whose record is not in the
        // old file is passed over.
        for (const std::string& pluginID : photo->pluginIds()) {
            if (KXNDPresetWrapper* record = oldFile->setting(photo->settingFor(pluginID)))
                linked.push_back(KXRetain(record));
        }
    }
    // The new sidecar is written before anything is taken out of the old one. If that write fails,
    // the call returns while the old file still has the photo's settings.
    if (newFile && photo && (oldExists || (mParams && mParams->writeSidecarFiles()))) {
        photo->setName(newPath.filename());
        newFile->setPhotoSettings(guid, photo.get());
        for (const auto& record : linked)
            newFile->setSetting(record->uuid(), record.get());
        newFile->setType(KXNDSettingsFile::kTypePhotoSidecar);
        logSidecarWrite(newSidecar, QStringLiteral("updatePath() pNewSidecarData"));
        KX_TRY(writeSidecarFile(newSidecar, newFile.get()));
    }
    oldFile->removePhoto(guid);
    if (!oldExists)
        return kKXNoError;
    const QList<QString> keys = oldFile->photoKeys();
    for (const QString& key : keys) {
        const KXNDPhotoSettings* entry = oldFile->photoSettings(key);
        // A version does not stay behind without its original. If the file held O and a version V
        // of O, moving O leaves V alone among the keys, and V is removed too. The loop runs over a
        // copied list of keys, so removing entries does not disturb it.
        if (entry && entry->type() == kExploreItemTypeVersion && !keys.contains(entry->original()))
            oldFile->removePhoto(key);
    }
    // Runs after the removals, because a record becomes unused once no remaining photo links to
    // it.
    pruneUnusedSettings(oldFile.get());
    logSidecarWrite(oldSidecar, QStringLiteral("updatePath() pOldSidecarData"));
    KX_TRY(writeSidecarFile(oldSidecar, oldFile.get()));
    return kKXNoError;
}

// Collects the uuids that the remaining photos link to, then clears the photo-settings records
// outside that set. A record shared by two photos survives while one of them is left, and records
// of another usage are kept even when unlinked.
void KXNDModel::pruneUnusedSettings(KXNDSettingsFile* file)
{
    std::set<std::string> linked;
    for (const QString& key : file->photoKeys()) {
        if (const KXNDPhotoSettings* photo = file->photoSettings(key)) {
            for (const std::string& pluginID : photo->pluginIds())
                linked.insert(photo->settingFor(pluginID));
        }
    }
    for (KXNDPresetWrapper* record : file->settings()) {
        if (record->usage() == kKXNDUsagePhotoSettings && !linked.count(record->uuid()))
            file->setSetting(record->uuid(), nullptr);
    }
}

// The agreed flag carries a yes from call to call: once the first sidecar of a series is accepted,
// the dialog is not shown for the next. A refusal leaves it false, so the next call asks again.
int KXNDModel::updateFromSidecar(const KXQtPath& path, bool& agreed, std::vector<KXNDServiceMsg>& messages)
{
    KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);
    const StoreReadHold lock(this);
    if (isWritePending(path))
        return kKXNoError;
    KX_REQUIRE(mStore, kKXErrNotReady);
    KXSharedPtrCpp<KXNDSettingsFile> file;
    KX_TRY(mSidecarTools->readSidecar(path, file.out()));
    if (!file)
        return kKXNoError;
    bool rewrite = false;
    bool apply = true;
    if (mParams && mParams->sidecarUpdateDialog() && !agreed) {
        if (!mParams->sidecarUpdateDialog()(path, rewrite, apply))
            return kKXErrCancelled;
        agreed = apply;
    }
    bool writeBack = false;
    int result = kKXNoError;
    if (apply) {
        bool changed = false;
        KX_TRY(reconcile(path, file.get(), changed, writeBack, &messages, true, nullptr, true));
        // A file without a type is not cached. The error is held in result instead of being
        // returned here, so a write-back can still be queued below.
        if (file->type() == KXNDSettingsFile::kTypeNone) {
            result = KX_LOGGED(kKXErrBadParam);
        } else {
            const QWriteLocker cache(&mSettingsFilesLock);
            mSettingsFiles[path] = file;
        }
    }
    // A queued write needs a photo guid as well as the path. The first key serves for the whole
    // sidecar, and a file without photos has none to offer.
    if ((rewrite || writeBack) && !file->photoKeys().isEmpty()) {
        logSidecarWrite(path, QStringLiteral("updateFromSidecar()"));
        mWriterThread->queueWrite(file->photoKeys().front(), path);
    }
    return result;
}

int KXNDModel::ingest(const KXQtPath& path, bool& changed, std::vector<KXNDServiceMsg>& messages, bool reconcileFlag)
{
    changed = false;
    KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);
    KX_REQUIRE(mSidecarTools, kKXErrNoObject);
    const StoreReadHold lock(this);
    if (!mStore)
        return kKXNoError;
    bool newer = false;
    bool created = false;
    KX_TRY(isSidecarNewer(path, newer, created));
    // A sidecar reported as created but not newer is left alone here, unlike in the getters for
    // photo settings.
    if (!newer)
        return kKXNoError;
    KXSharedPtrCpp<KXNDSettingsFile> file;
    KX_TRY(mSidecarTools->readSidecar(path, file.out()));
    KX_REQUIRE(file, kKXErrNoObject);
    bool writeBack = false;
    KX_TRY(reconcile(path, file.get(), changed, writeBack, &messages, reconcileFlag, nullptr, false));
    // Ingesting must not lead to a write of the sidecar, so a request for one is turned into an
    // error, after reconcile has already run.
    KX_REQUIRE(!writeBack, kKXErrFailed);
    return kKXNoError;
}

int KXNDModel::copySidecarMetadataForPhotos(const QString& source, const QString& target)
{
    KX_REQUIRE(!source.isEmpty() && !target.isEmpty(), kKXErrBadParam);
    KXSharedPtrCpp<KXNDSettingsFile> sourceFile;
    KXSharedPtrCpp<KXNDSettingsFile> targetFile;
    KX_TRY(getSettingsFileForPhoto(source, KXQtPath(), sourceFile.out(), false));
    KX_TRY(getSettingsFileForPhoto(target, KXQtPath(), targetFile.out(), false));
    if (!sourceFile || !targetFile)
        return kKXNoError;
    const KXSharedPtrCpp<KXNDPhotoSettings> from = KXAdopt(sourceFile->photoSettingsCopy(source));
    const KXSharedPtrCpp<KXExploreMetadataProperties> metadata = from ? KXAdopt(from->metadataCopy()) : nullptr;
    // A source without metadata leaves the target's own metadata as it is instead of clearing it.
    if (!metadata)
        return kKXNoError;
    KXSharedPtrCpp<KXNDPhotoSettings> to = KXAdopt(targetFile->photoSettingsCopy(target));
    // A target without an entry gets one under its own guid, but with the name and type of the
    // source.
    if (!to) {
        to = KXMakeShared<KXNDPhotoSettings>();
        to->setGuid(target);
        to->setName(from->name());
        to->setType(from->type());
        targetFile->setPhotoSettings(target, to.get());
    }
    to->setMetadata(metadata.get());
    return kKXNoError;
}
