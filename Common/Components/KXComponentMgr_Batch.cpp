/*
 * Installs a set of packages in parallel: downloads run in one thread pool, and each finished
 * download passes its package on to a second pool that installs it. The calling thread waits for
 * the packages in list order and shows the current one's progress on the caller's, while a cancel
 * travels the other way. Before work is queued, packages that would use the same cache files get
 * separate folders. The first failure cancels the rest. Both pools are drained before the call
 * returns, because the tasks hold plain pointers to the packages, this object and the caller's
 * progress.
 */
#include "Common/Components/KXComponentMgr.h"
#include "Common/Components/KXComponentMgrDB.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QtConcurrent>

#include <map>
#include <set>

namespace {

/// The most threads of the download and the install pools; a machine with fewer processors gets fewer.
constexpr int kMaxDownloadThreads = 4;
constexpr int kMaxInstallThreads = 2;

} // namespace

int KXComponentMgr::installPackages(const KXComponentAssetPackageSet& set, __KXProgress* progress, bool& installed)
{
    return installPackagesMultiThreaded(set, progress, installed);
}

// Sums over the assets, not the downloads. A negative size counts as zero, so sizes of 500, -1 and
// 300 give 800 bytes and three assets.
void KXComponentMgr::calculateInstallProgressTotals(const std::vector<const KXComponentAssetPackage*>& packages,
                                                    int64_t& totalBytes, int& totalAssets)
{
    totalBytes = 0;
    totalAssets = 0;
    for (const KXComponentAssetPackage* package : packages) {
        totalAssets += int(package->assets.size());
        for (const KXComponentMgrAsset& asset : package->assets)
            totalBytes += std::max<int64_t>(asset.size, 0);
    }
}

// Appends to `records` without clearing it. An asset for which the database gives no usable
// record, with an empty uuid or no type, is left out without an error.
int KXComponentMgr::collectInstalledRecords(const std::vector<const KXComponentAssetPackage*>& packages,
                                            std::vector<KXComponentMgrAsset>& records) const
{
    for (const KXComponentAssetPackage* package : packages) {
        for (const KXComponentMgrAsset& asset : package->assets) {
            KXComponentMgrAsset record;
            KX_TRY(mDatabase->findInstalledAsset(asset, record));
            if (!record.uuid.isEmpty() && record.type != kKXComponentAssetTypeNone)
                records.push_back(std::move(record));
        }
    }
    return kKXNoError;
}

// `installed` can be true along with an error, since nothing here takes back the packages that
// were finished before the failing one.
int KXComponentMgr::installPackagesMultiThreaded(const KXComponentAssetPackageSet& set, __KXProgress* progress,
                                                 bool& installed)
{
    // One processor gives each pool one thread, two give two and two, and eight give four and two.
    // A count of zero or less is taken as one.
    const int processors = std::max(1, KXProcessGetNumProcessors());
    QThreadPool downloadPool;
    downloadPool.setObjectName(QStringLiteral("KXComponentMgrDownloadPool"));
    downloadPool.setMaxThreadCount(std::min(processors, kMaxDownloadThreads));
    QThreadPool installPool;
    installPool.setObjectName(QStringLiteral("KXComponentMgrInstallPool"));
    installPool.setMaxThreadCount(std::min(processors, kMaxInstallThreads));
    installed = false;

    std::vector<const KXComponentAssetPackage*> retained;
    KX_TRY(packagesNeedingInstall(set, retained));
    // Nothing to install is a success, and listeners get no start signal for it.
    if (retained.empty())
        return kKXNoError;

    int64_t totalBytes = 0;
    int totalAssets = 0;
    calculateInstallProgressTotals(retained, totalBytes, totalAssets);
    emit installProgressStarted(progress, totalBytes, totalAssets);

    std::vector<PackageInstall> installs;
    bool begun = false;
    int status = kKXNoError;
    if (progress) {
        QStringList names;
        for (const KXComponentAssetPackage* package : retained)
            names << packageDisplayName(*package);
        KXProgressSetStageNames(progress, names);
        KXProgressSetStage(progress, 0);
        KXProgressSetStages(progress, int(retained.size()));
        status = KXProgressDoProgress(progress, kKXProgressCmdBegin);
        // Remembers that the begin command succeeded, so that the end command below is sent just
        // in that case.
        begun = status == kKXNoError;
    }
    if (status == kKXNoError)
        status = startPackageInstalls(retained, progress, downloadPool, installPool, installs);
    if (status == kKXNoError) {
        // Waits in list order, whatever order the tasks end in: if the third package is done
        // first, it is still reported third. The overall progress therefore shows one package at a
        // time.
        for (PackageInstall& install : installs) {
            bool one = false;
            status = finishPackageInstall(install, progress, one);
            installed = installed || one;
            if (status != kKXNoError)
                break;
        }
    }
    // The handlers are called once for the whole batch, with records read back from the database,
    // so this must come after the last package is finished.
    if (status == kKXNoError && installed) {
        std::vector<KXComponentMgrAsset> records;
        status = collectInstalledRecords(retained, records);
        if (status == kKXNoError)
            notifyInstallHandlers(records, kKXNoError);
    }
    // Sets the cancel flags before the waits below. Without them the waits would last until the
    // remaining downloads and installs had run to their ends.
    if (status != kKXNoError)
        cancelPackageInstalls(installs);
    downloadPool.waitForDone();
    installPool.waitForDone();
    if (begun)
        KXProgressDoProgress(progress, kKXProgressCmdEnd);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

int KXComponentMgr::startPackageInstalls(const std::vector<const KXComponentAssetPackage*>& packages,
                                         __KXProgress* progress, QThreadPool& downloadPool, QThreadPool& installPool,
                                         std::vector<PackageInstall>& installs)
{
    // Fills in each entry before anything is queued: the cache paths are decided by comparing the
    // whole batch, and the tasks copy their values from these entries.
    installs.resize(packages.size());
    for (size_t i = 0; i < packages.size(); ++i) {
        installs[i].package = packages[i];
        installs[i].progress = KXProgressCreate();
        installs[i].parentProgress = progress;
        installs[i].cachePath = mConfig.packageCacheFolder;
    }
    KX_TRY(preparePackageInstallCachePaths(installs));
    // Opens the first stage before the tasks start, so that the first package's reports are
    // forwarded from the beginning. Later stages open when their turn comes in
    // finishPackageInstall.
    if (progress && !installs.empty())
        KX_TRY(beginPackageInstallStage(installs.front(), progress));
    for (PackageInstall& install : installs)
        queuePackageInstall(install, downloadPool, installPool);
    return kKXNoError;
}

// The tasks capture copies and not `install` itself. `own` shares ownership of the package's
// progress and keeps it alive for them, while `package` and `parent` are plain pointers that the
// caller must keep valid.
void KXComponentMgr::queuePackageInstall(PackageInstall& install, QThreadPool& downloadPool, QThreadPool& installPool)
{
    const KXComponentAssetPackage* package = install.package;
    const KXSharedPtrC<__KXProgress> own = install.progress;
    __KXProgress* parent = install.parentProgress;
    const KXQtPath folder = install.cachePath;
    const bool isolated = install.isolatedCache;
    install.future
        = QtConcurrent::run(&downloadPool, [this, package, own, folder] {
              return PackageInstall::Result {downloadPackageCache(*package, folder, own.get()), false};
          }).then(&installPool, [this, package, own, parent, folder, isolated](PackageInstall::Result result) {
              // A failed download skips the install, and its code becomes the result of the whole
              // chain.
              if (result.code != kKXNoError)
                  return result;
              result.code = installCachedPackage(*package, folder, own.get(), parent, result.installed, nullptr);
              // The isolated folder goes only after a successful install. After a failure it
              // stays, and preparePackageInstallCachePaths picks it up again under the same key.
              // Failing to remove it is logged but doesn't fail the package.
              if (result.code == kKXNoError && isolated && !QDir(folder.path()).removeRecursively())
                  KX_LOGGED(kKXErrWrite);
              return result;
          });
}

// Can be called twice for one package, as happens with the first: `stageStarted` makes the second
// call do nothing.
int KXComponentMgr::beginPackageInstallStage(PackageInstall& install, __KXProgress* progress) const
{
    if (!progress || install.stageStarted)
        return kKXNoError;
    const QString name = packageDisplayName(*install.package);
    // If the stage can't begin, it is closed at once and `stageStarted` stays false, so
    // finishPackageInstall won't close it again.
    if (const int status = KXProgressDoProgressBeginNextStage(progress, name, 0); status != kKXNoError) {
        KXProgressSetStageName(progress, name);
        KXProgressDoProgressEndStage(progress);
        return status;
    }
    KXProgressAddCB(install.progress.get(), forwardPackageProgress, progress);
    install.stageStarted = true;
    return kKXNoError;
}

// Blocks until the package's task has ended, unless its stage can't begin. In that case it returns
// without waiting and leaves the cancelling and the waiting to the caller.
int KXComponentMgr::finishPackageInstall(PackageInstall& install, __KXProgress* progress, bool& installed) const
{
    installed = false;
    if (const int status = beginPackageInstallStage(install, progress); status != kKXNoError)
        return KX_LOGGED(status);
    if (progress) {
        // Registers the callback first and asks for the cancel state second. In the other order, a
        // cancel arriving between the two steps would be missed.
        KXProgressAddCancelCB(progress, forwardPackageCancellation, install.progress.get());
        if (KXProgressGetCancel(progress))
            KXProgressSetCancel(install.progress.get(), true);
    }
    install.future.waitForFinished();
    const PackageInstall::Result result = install.future.result();
    installed = result.installed;
    if (progress) {
        // Both callbacks are removed with the same function and target they were added with. The
        // caller's progress can outlive the package's, so it must not keep a pointer to it.
        KXProgressRemoveCancelCB(progress, forwardPackageCancellation, install.progress.get());
        if (install.stageStarted) {
            KXProgressRemoveCB(install.progress.get(), forwardPackageProgress, progress);
            KXProgressSetStageName(progress, packageDisplayName(*install.package));
            KXProgressDoProgressEndStage(progress);
            install.stageStarted = false;
        }
    }
    if (result.code != kKXNoError)
        return KX_LOGGED(result.code);
    return kKXNoError;
}

int KXComponentMgr::forwardPackageProgress(__KXProgress* source, KXProgressCmdType command, void* target)
{
    // Only stage updates pass. The package's other commands would disturb the stages that this
    // class opens and closes on the overall progress itself.
    if (command != kKXProgressCmdUpdateStage || !target)
        return kKXNoError;
    auto* overall = static_cast<__KXProgress*>(target);
    KXProgressSetStageName(overall, KXProgressGetStageName(source));
    KXProgressSetStageCount(overall, KXProgressGetStageCount(source));
    const int status = KXProgressDoProgressUpdateStage(overall, KXProgressGetStageValue(source));
    // When the overall progress answers an update with an error, the package's own progress is
    // cancelled too, so that its work learns of it.
    if (status != kKXNoError) {
        KXProgressSetCancel(source, true);
        return status;
    }
    return kKXNoError;
}

// Passes the flag on as it is, so withdrawing a cancel reaches the package as well.
void KXComponentMgr::forwardPackageCancellation(__KXProgress*, void* target, bool cancel)
{
    KXProgressSetCancel(static_cast<__KXProgress*>(target), cancel);
}

// Sets flags and returns at once. Callers that need the tasks to be over must wait for the pools
// afterwards.
void KXComponentMgr::cancelPackageInstalls(std::vector<PackageInstall>& installs)
{
    for (PackageInstall& install : installs) {
        if (install.progress)
            KXProgressSetCancel(install.progress.get(), true);
    }
}

// Finds the packages that would read or write the same cache file and leaves the shared folder to
// one of them. The others get a folder named after their key.
int KXComponentMgr::preparePackageInstallCachePaths(std::vector<PackageInstall>& installs) const
{
    struct Owner {
        size_t install = 0;
        bool shared = false;
    };
    std::vector<std::set<QString>> names(installs.size());
    std::vector<QString> keys(installs.size());
    std::map<QString, int> occurrences;
    std::map<QString, Owner> owners;
    for (size_t i = 0; i < installs.size(); ++i) {
        const KXComponentAssetPackage& package = *installs[i].package;
        // The key is built from the package's content, with the uuids sorted, so the order of its
        // assets doesn't matter and a later run finds the same folder. The zero bytes keep
        // neighbouring fields from running together.
        QByteArray identity
            = package.url.toUtf8() + '\0' + package.checksum.toUtf8() + '\0' + package.compress.toUtf8();
        QStringList uuids;
        for (const KXComponentMgrAsset& asset : package.assets) {
            names[i].insert(asset.checksum);
            uuids << asset.uuid;
        }
        uuids.sort(Qt::CaseSensitive);
        for (const QString& uuid : uuids)
            identity += '\0' + uuid.toUtf8();
        QString key = QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex());
        // Identical packages in one batch still need different folders: three of them get the key,
        // the key with "-1" and the key with "-2".
        if (const int earlier = occurrences[key]++; earlier > 0)
            key += QStringLiteral("-%1").arg(earlier);
        keys[i] = key;
        if (package.compress == u"zip")
            names[i].insert(package.checksum + QStringLiteral(".zip"));
        // `names` is a set, so two assets with one checksum inside a package don't count as
        // sharing.
        for (const QString& name : names[i]) {
            const auto [owner, added] = owners.try_emplace(name, Owner {i, false});
            if (added)
                continue;
            owner->second.shared = true;
            // The lowest key owns the file. If packages 0, 1 and 2 share it and their keys start
            // with 5, 2 and 9, ownership goes from 0 to 1 and stays there, and packages 0 and 2
            // are isolated.
            if (key < keys[owner->second.install])
                owner->second.install = i;
        }
    }
    for (size_t i = 0; i < installs.size(); ++i) {
        const KXQtPath isolated = mConfig.packageCacheFolder.appended(QStringLiteral("cman-%1").arg(keys[i]), true);
        // A folder left from an earlier run is used again even when nothing is shared this time,
        // so that files already in it are found.
        bool isolate = isolated.exists();
        for (const QString& name : names[i]) {
            const Owner& owner = owners.at(name);
            // Losing a single file is enough to isolate the whole package, even if it owns its
            // other files.
            isolate = isolate || (owner.shared && owner.install != i);
        }
        if (!isolate)
            continue;
        if (!isolated.exists()) {
            if (const int created = KXQtPathUtils::createDirectory(isolated); created != kKXNoError)
                return KX_LOGGED(normalizeWriteError(created));
        }
        installs[i].cachePath = isolated;
        installs[i].isolatedCache = true;
        KXLogUTF8("CMAN: Using isolated package cache path for concurrent install: %s",
                  isolated.platformSpecificPath().toUtf8().constData());
    }
    return kKXNoError;
}
