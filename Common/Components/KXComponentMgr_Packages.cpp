/*
 * Installs packages by way of the cache folder and tells the registered handlers about the result.
 * A batch is first reduced to the packages that need work; each of these is prepared in the cache,
 * unpacked if it is a zip, and installed asset by asset. A zip is indexed once by file name, and
 * each asset is then looked up in that index and extracted under its checksum, where the install
 * step picks it up. Handlers hear about a single package when its caller asks for that, or once
 * for a whole batch after it has succeeded.
 */
#include "Common/Components/KXComponentMgr.h"
#include "Common/Components/KXComponentMgrDB.h"
#include "Common/Components/KXComponentMgrUtils.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Foundation/CFURL.h"

#include <QFile>

#include <map>

int KXComponentMgr::openZipPackage(const KXQtPath& zipFile, ZipEntries& entries, __KXUnzip*& archive) const
{
    // Both outputs start empty, so after a failure the caller holds no archive and no half-built
    // index.
    entries.clear();
    archive = nullptr;
    KXSharedPtrC<__KXUnzip> opened = KXAdoptC(KXUnzipCreate());
    const CFURLPtr url = zipFile.url();
    const auto fail = [&](int status) {
        entries.clear();
        return KX_LOGGED(status);
    };
    if (!opened || !url)
        return fail(kKXErrMemory);
    if (const int status = KXUnzipOpen(opened.get(), url.get()); status != kKXNoError)
        return fail(status);
    uint64_t count = 0;
    if (const int status = KXUnzipGetFileCount(opened.get(), &count); status != kKXNoError)
        return fail(status);
    // An archive without files has no first entry to move to; it yields an empty index and
    // success.
    if (count > 0) {
        if (const int status = KXUnzipSetFirstFileCurrent(opened.get()); status != kKXNoError)
            return fail(status);
        for (uint64_t i = 0; i < count; ++i) {
            const CFStringPtr name = CFStringPtr::adopt(KXUnzipGetCurrentFileNameCopy(opened.get()));
            if (!name)
                return fail(kKXErrMemory);
            // Entries are found by their file name alone; a folder in the archive names nothing on disk.
            const QString key = KXQtPath(name->toQString()).filename();
            // The first entry with a given name wins: if "a/x" comes before "b/x", the key "x"
            // keeps the position of "a/x".
            if (!entries.contains(key)) {
                KXUnzipFilePosition position;
                if (const int status = KXUnzipGetCurrentFilePosition(opened.get(), &position); status != kKXNoError)
                    return fail(status);
                entries.emplace(key, position);
            }
            // The cursor moves only between entries. With three files it advances after i = 0 and
            // i = 1, so a step past the last entry is not attempted.
            if (i + 1 < count) {
                if (const int status = KXUnzipSetNextFileCurrent(opened.get()); status != kKXNoError)
                    return fail(status);
            }
        }
    }
    // The extra reference outlives the local one, which is dropped on return. The caller owns it
    // and has to adopt or release it.
    archive = KXUnzipRetain(opened.get());
    return kKXNoError;
}

int KXComponentMgr::selectZipPackageAsset(__KXUnzip*, const ZipEntries& entries, const KXComponentMgrAsset& asset,
                                          KXUnzipFilePosition& position) const
{
    // The uuid is tried first and the checksum is the fallback, so an archive with entries for
    // both supplies the uuid one. Without a match, position is left unset and must not be used.
    auto found = entries.find(asset.uuid);
    if (found == entries.end())
        found = entries.find(asset.checksum);
    if (found == entries.end())
        return kKXErrNoSuitableAsset;
    position = found->second;
    return kKXNoError;
}

int KXComponentMgr::extractZipPackageAsset(__KXUnzip* archive, const ZipEntries& entries,
                                           const KXComponentMgrAsset& asset, const KXQtPath& folder) const
{
    KXUnzipFilePosition position;
    if (selectZipPackageAsset(archive, entries, asset, position) != kKXNoError) {
        KXLogUTF8("CMAN: Cannot install asset. UUID not found in package: %s", asset.uuid.toUtf8().constData());
        return KX_LOGGED(kKXErrNoSuitableAsset);
    }
    // Positions are valid only for the archive they were read from, so entries and archive must
    // come from the same openZipPackage call. The extraction below acts on whichever entry is
    // current, so nothing may move the cursor in between.
    KX_TRY(KXUnzipSetCurrentFilePosition(archive, position));
    // The checksum names the extracted file: one that is a path would write outside the cache.
    KX_REQUIRE(KXComponentMgrUtils::isChecksumText(asset.checksum), kKXErrBadPath);
    const KXQtPath target = folder.appended(asset.checksum);
    if (const int created = KXQtPathUtils::createDirectory(target.pathOnly()); created != kKXNoError)
        return KX_LOGGED(normalizeWriteError(created));
    // Clears away a file left by an earlier extraction. The result is not checked, as there may be
    // nothing to remove.
    QFile::remove(target.platformSpecificPath());
    const CFURLPtr url = target.url();
    KX_REQUIRE(url, kKXErrMemory);
    if (const int extracted = KXUnzipExtractCurrentFile(archive, url.get()); extracted != kKXNoError)
        return KX_LOGGED(normalizeWriteError(extracted));
    return kKXNoError;
}

int KXComponentMgr::installCachedPackage(const KXComponentAssetPackage& package, const KXQtPath& cacheFolder,
                                         __KXProgress* progress, __KXProgress* overallProgress, bool& installed,
                                         std::vector<KXComponentMgrAsset>* records)
{
    installed = false;
    const bool zipped = package.compress == u"zip";
    const KXQtPath zipFile = cacheFolder.appended(package.checksum + QStringLiteral(".zip"));

    bool missing = false;
    for (const KXComponentMgrAsset& asset : package.assets) {
        KXComponentMgrAsset record;
        KX_TRY(mDatabase->findInstalledAsset(asset, record));
        // A blank record and a record with another uuid both count as missing. One missing asset
        // is enough to install the whole package again: with one of three missing, all three go
        // through the loop below.
        missing = missing || record.uuid != asset.uuid;
    }
    // A zip that cannot be deleted is logged but does not fail the install, because the assets are
    // already in place by then.
    const auto dropZip = [&] {
        if (zipped && zipFile.exists() && !QFile::remove(zipFile.platformSpecificPath()))
            KX_LOGGED(kKXErrWrite);
    };
    // With every asset present the cached zip has no further use, and the caller sees success with
    // installed still false.
    if (!missing) {
        dropZip();
        return kKXNoError;
    }

    KXSharedPtrC<__KXUnzip> archive;
    ZipEntries entries;
    if (zipped) {
        __KXUnzip* opened = nullptr;
        if (const int status = openZipPackage(zipFile, entries, opened); status != kKXNoError)
            return KX_LOGGED(status);
        archive = KXAdoptC(opened);
    }
    const size_t count = package.assets.size();
    // For a plain package of three assets keepCachedFile is true, true, false. For a zip it stays
    // false, since each asset has its own extracted file to give up.
    for (size_t i = 0; i < count; ++i) {
        const KXComponentMgrAsset& asset = package.assets[i];
        // A plain package's one cached file serves all its assets: the last one takes it.
        const KXComponentMgrInstallParams params {
            .cachePath = cacheFolder, .asset = asset, .keepCachedFile = !zipped && i + 1 < count};
        if (progress) {
            // Assets are numbered from 1: the last one is asset n of n.
            KXProgressSetStageName(progress, tr("Installing %1 of %2").arg(i + 1).arg(count));
            KXProgressSetStageCount(progress, int64_t(count));
            // An error status from the progress object, such as a cancel, stops the work between
            // two assets. Those already installed stay installed.
            if (const int status = KXProgressDoProgressUpdateStage(progress, int64_t(i + 1)); status != kKXNoError)
                return KX_LOGGED(status);
        }
        if (zipped) {
            if (const int status = extractZipPackageAsset(archive.get(), entries, asset, cacheFolder);
                status != kKXNoError)
                return KX_LOGGED(status);
        }
        KXComponentMgrAsset record;
        if (const int status = installAsset(params, progress, &record); status != kKXNoError)
            return KX_LOGGED(status);
        // A negative size counts as 0, so the overall byte count cannot run backwards.
        // installPackagesSingleThreaded clamps its total in the same way, which keeps the two in
        // step.
        if (overallProgress)
            emit assetInstalled(overallProgress, std::max<qint64>(asset.size, 0));
        if (records)
            records->push_back(std::move(record));
    }
    // Set only after the last asset, so the flag stands for the complete package and not for a
    // part of it.
    installed = true;
    // The archive is released before the zip is deleted, because Windows normally refuses to
    // remove a file that is still open.
    archive = nullptr;
    dropZip();
    return kKXNoError;
}

int KXComponentMgr::installCachedPackage(const KXComponentAssetPackage& package, __KXProgress* progress,
                                         bool& installed, std::vector<KXComponentMgrAsset>* records)
{
    // One progress object plays both parts here: it shows the steps of the package and is the one
    // named in the assetInstalled signal.
    return installCachedPackage(package, mConfig.packageCacheFolder, progress, progress, installed, records);
}

int KXComponentMgr::installPackage(const KXComponentAssetPackage& package, bool notify, __KXProgress* progress,
                                   bool& installed)
{
    installed = false;
    const QString name = packageDisplayName(package);
    // A failure to begin the stage skips the download and the install but still reaches the code
    // that ends the stage.
    int status = progress ? KXProgressDoProgressBeginNextStage(progress, name, 0) : kKXNoError;
    std::vector<KXComponentMgrAsset> records;
    if (status == kKXNoError) {
        bool downloaded = false;
        status = preparePackageCache(package, progress, downloaded);
    }
    if (status == kKXNoError)
        status = installCachedPackage(package, progress, installed, notify ? &records : nullptr);
    // If the package was already installed, records is empty and the call has no effect.
    if (status == kKXNoError && notify)
        notifyInstallHandlers(records, kKXNoError);
    // The stage is ended on success and failure alike. Its name is set again because installing
    // replaced it with text such as "Installing 2 of 3".
    if (progress) {
        KXProgressSetStageName(progress, name);
        KXProgressDoProgressEndStage(progress);
    }
    if (status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

int KXComponentMgr::packagesNeedingInstall(const KXComponentAssetPackageSet& set,
                                           std::vector<const KXComponentAssetPackage*>& packages) const
{
    packages.clear();
    for (const KXComponentAssetPackage& package : set) {
        bool needed = false;
        KX_TRY(packageNeedsInstall(package, needed));
        // The pointers refer to elements of set, which must stay alive and unchanged for as long
        // as the list is used.
        if (needed)
            packages.push_back(&package);
    }
    return kKXNoError;
}

int KXComponentMgr::installPackagesSingleThreaded(const KXComponentAssetPackageSet& set, __KXProgress* progress,
                                                  bool& installed)
{
    installed = false;
    std::vector<const KXComponentAssetPackage*> retained;
    // Filtering comes first so that a batch with nothing to do emits no signal and opens no
    // progress.
    KX_TRY(packagesNeedingInstall(set, retained));
    if (retained.empty())
        return kKXNoError;

    qint64 totalBytes = 0;
    int totalAssets = 0;
    QStringList names;
    for (const KXComponentAssetPackage* package : retained) {
        // Assets of a retained package that are already installed count too, because
        // installCachedPackage installs the package as a whole and emits assetInstalled for each
        // asset.
        totalAssets += int(package->assets.size());
        for (const KXComponentMgrAsset& asset : package->assets)
            totalBytes += std::max<qint64>(asset.size, 0);
        names << packageDisplayName(*package);
    }
    emit installProgressStarted(progress, totalBytes, totalAssets);
    if (progress) {
        KXProgressSetStageNames(progress, names);
        KXProgressSetStage(progress, 0);
        KXProgressSetStages(progress, int(retained.size()));
        if (const int status = KXProgressDoProgress(progress, kKXProgressCmdBegin); status != kKXNoError)
            return KX_LOGGED(status);
    }

    int status = kKXNoError;
    for (const KXComponentAssetPackage* package : retained) {
        bool one = false;
        // Notification is off for the single package, since the handlers are called once for the
        // whole batch below.
        status = installPackage(*package, false, progress, one);
        // Stays true once any package was installed, even if a later one fails, so the caller must
        // look at the flag and the status separately.
        installed = installed || one;
        if (status != kKXNoError)
            break;
    }
    // Handlers run only if the whole batch succeeded and something in it was really installed.
    if (status == kKXNoError && installed) {
        std::vector<KXComponentMgrAsset> records;
        status = collectInstalledRecords(retained, records);
        if (status == kKXNoError)
            notifyInstallHandlers(records, kKXNoError);
    }
    if (progress)
        KXProgressDoProgress(progress, kKXProgressCmdEnd);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

void KXComponentMgr::notifyInstallHandlers(const std::vector<KXComponentMgrAsset>& assets, int code)
{
    std::map<KXComponentAssetType, const KXComponentMgrAsset*> lastOfType;
    for (const KXComponentMgrAsset& asset : assets) {
        // A later asset replaces an earlier one of its type: three assets of one type lead to a
        // single handler call, with the third. The restart flag below is still checked on every
        // asset.
        lastOfType[asset.type] = &asset;
        if (asset.requiresRestart)
            setRestartRecommended();
    }
    for (const auto& [type, asset] : lastOfType) {
        const auto handler = mInstallDoneHandlers.find(type);
        if (handler != mInstallDoneHandlers.end())
            handler->second(*asset, asset->installedPath, code);
    }
    // Runs once per non-empty list and after the handlers for single types, so it can rely on
    // their work being done.
    if (!assets.empty() && mBulkDoneHandler)
        mBulkDoneHandler();
}
