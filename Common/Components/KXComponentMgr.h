#pragma once

#include "Common/Components/KXComponentAssetPackageSet.h"
#include "Common/Components/KXComponentMgrAsset.h"
#include "Common/Components/KXComponentMgrConfig.h"
#include "Common/Components/KXComponentMgrErrors.h"
#include "Common/Components/KXComponentMgrInstallSummary.h"
#include "Common/Components/KXComponentMgrManifest.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Core/KXUnzip.h"

#include <QFileDevice>
#include <QFuture>
#include <QObject>
#include <QThreadPool>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>

class KXComponentMgrDB;
class KXComponentMgrThread;
struct t_KXCoreStackAsset;

/// One asset to move from the package cache to its place.
struct KXComponentMgrInstallParams {
    /// Holds the asset's cached file, named by its checksum.
    KXQtPath cachePath;
    KXComponentMgrAsset asset;
    /// Another asset of the package still needs the cached file, so it is copied instead of moved.
    bool keepCachedFile = false;
};
class KXConfig;
struct __KXProgress;
using KXProgressRef = __KXProgress*;
Q_DECLARE_OPAQUE_POINTER(KXProgressRef)

/// What to do after a failed start-up attempt.
enum KXComponentMgrStartupAction : int32_t {
    kKXComponentMgrStartupActionRetry = 0,
    kKXComponentMgrStartupActionGiveUp = 1,
};

/// The host's answer to the install-scope question, given once through any copy. Dropping every copy unanswered
/// breaks the promise, so start-up does not wait for ever.
class KXComponentMgrInstallScopeRequest {
public:
    KXComponentMgrInstallScopeRequest()
        : mPromise(std::make_shared<std::promise<KXComponentMgrInstallScope>>())
    {
    }
    /// A second answer throws, as a satisfied promise does.
    void setScope(KXComponentMgrInstallScope scope) { mPromise->set_value(scope); }
    std::future<KXComponentMgrInstallScope> future() const { return mPromise->get_future(); }

private:
    std::shared_ptr<std::promise<KXComponentMgrInstallScope>> mPromise;
};

/// The host's answer after a failed start-up attempt, given once through any copy; as above, dropping every copy
/// unanswered ends the wait.
class KXComponentMgrStartupActionRequest {
public:
    KXComponentMgrStartupActionRequest()
        : mPromise(std::make_shared<std::promise<KXComponentMgrStartupAction>>())
    {
    }
    void setAction(KXComponentMgrStartupAction action) { mPromise->set_value(action); }
    std::future<KXComponentMgrStartupAction> future() const { return mPromise->get_future(); }

private:
    std::shared_ptr<std::promise<KXComponentMgrStartupAction>> mPromise;
};

Q_DECLARE_METATYPE(KXComponentMgrInstallScopeRequest)
Q_DECLARE_METATYPE(KXComponentMgrStartupActionRequest)

/// Keeps the product's downloadable components present and current, and finds the files of its assets. One object
/// per process. The host fills the handler tables before `startup` and they are only read afterwards; `mMutex` guards
/// the restart flag and handler. `createFilePath` and `usingAlternateExtrasLocation` may be called from any thread
/// once `initialize` has run.
class KXComponentMgr : public QObject {
    Q_OBJECT

public:
    using InstallDoneHandler = std::function<void(const KXComponentMgrAsset&, const KXQtPath&, int)>;
    using AssetSelector = std::function<int(const std::vector<KXComponentMgrAsset>&, KXComponentMgrAsset&)>;
    /// The packages of an install scope, what installing them costs, and the uuids of their missing assets.
    struct InstallPlan {
        KXComponentAssetPackageSet packages;
        KXComponentMgrInstallSummary::ScopeSummary summary;
        std::unordered_set<QString> pendingUuids;
    };
    using AssetScopeFilter = std::function<int(KXComponentMgrInstallScope, const std::vector<KXComponentMgrAsset>&,
                                               std::vector<KXComponentMgrAsset>&)>;

    KXComponentMgr();
    ~KXComponentMgr() override;

    /// The same object from any thread, also before `initialize`.
    static std::shared_ptr<KXComponentMgr> instance();

    /// Takes the configuration, reads the log level, and decides where factory extras go. Always 0.
    int initialize(const KXComponentMgrConfig& config);
    /// Opens the database and brings the components up to date, asking the host through the two request signals.
    int startup(__KXProgress* progress);
    /// Closes the database. Configuration and handlers stay. Always 0.
    int shutdown();

    bool restartRecommended() const;
    /// Runs at once, on this thread, when a restart is recommended already.
    void restartRecommendedHandler(std::function<void()> handler);
    /// An empty function removes the type's handler.
    void installDoneHandler(KXComponentAssetType type, InstallDoneHandler handler);
    void installBulkDoneHandler(std::function<void()> handler);
    /// An empty function counts as none.
    void setAssetSelector(KXComponentAssetType type, AssetSelector selector);
    void setAssetScopeFilter(KXComponentAssetType type, AssetScopeFilter filter);
    QString productName() const { return mConfig.productName; }

    /// The stored manifest's assets of a type whose factory flag is `factory`, grouped by component. Needs a
    /// started manager: 1002 before `startup` and after `shutdown`.
    int searchManifestAssets(KXComponentAssetType type, bool factory, KXComponentMgrManifest& manifest) const;

    // On-demand installs, run on the worker thread. All need a started manager: 1002 before `startup` and after
    // `shutdown`.

    /// Installs, when missing, the asset of the type whose uuid `id` names (or begins), and gives its installed
    /// record; an empty one when it still isn't installed.
    int installAssetIfMissing(KXComponentAssetType type, const QString& id, __KXProgress* progress,
                              KXComponentMgrAsset& asset);
    /// The same without waiting: the install handlers tell of the result.
    int installAssetIfMissingAsync(KXComponentAssetType type, const QString& id);
    /// Installs every missing factory asset of the type.
    int installFactoryAssetsIfMissing(KXComponentAssetType type, __KXProgress* progress, bool& installed);
    /// Installs the assets that a document's filters and controllers need.
    int ensureAssets(const std::vector<t_KXCoreStackAsset>& assets, __KXProgress* progress, bool& installed);

    /// The file `name` in the `category` folder of the product's assets of a kind, the user's own or the shared ones;
    /// the folder itself without a name. Shared extras go to the alternate folder when the default one can't be
    /// written. With `create`, a missing category folder is made. Returns a status; 1002 when the product has no
    /// such folder, and `kKXErrBadPath` for a name or category that would leave it.
    int createFilePath(const __KXProduct* product, bool user, KXProductSupportType type, CFStringRef category,
                       CFStringRef name, bool create, KXQtPath& path) const;
    /// Whether shared extras go to the alternate folder; `path` then receives its content folder.
    bool usingAlternateExtrasLocation(KXQtPath& path) const;

    /// The folder name of an asset type's files; empty for the types that have none.
    static QString getAssetsName(KXComponentAssetType type);

    // Packages in the package cache. The downloads may run on several threads at once, each with its own progress.

    /// Downloads one file and stores it at `destination` only when its SHA-256 equals `checksum`. The proven body is
    /// written to a ".tmp" file beside it, which takes the final name once it is whole on disk.
    int downloadURL(const QString& url, const QString& checksum, const KXQtPath& destination,
                    __KXProgress* progress) const;
    /// Makes sure that the package's file is in the folder. A file already there was proven before it got its name
    /// and is trusted without reading it again.
    int downloadPackageCache(const KXComponentAssetPackage& package, const KXQtPath& cacheFolder,
                             __KXProgress* progress) const;
    int downloadPackageCache(const KXComponentAssetPackage& package, __KXProgress* progress) const;
    /// Brings the package's file into the cache when one of its assets isn't installed.
    int preparePackageCache(const KXComponentAssetPackage& package, __KXProgress* progress, bool& downloaded) const;
    int packageNeedsInstall(const KXComponentAssetPackage& package, bool& needsInstall) const;
    /// The packages of the set that need installing, in its order.
    int packagesNeedingInstall(const KXComponentAssetPackageSet& set,
                               std::vector<const KXComponentAssetPackage*>& packages) const;
    int64_t packageDownloadBytes(const KXComponentAssetPackage& package) const;
    /// Such as "Presets - Portraits", for progress displays.
    QString packageDisplayName(const KXComponentAssetPackage& package) const;
    /// The lower-case hexadecimal SHA-256 of the file, read in pieces.
    int calculateChecksum(const KXQtPath& file, QString& checksum) const;
    /// Installs one package on this thread from the package cache, fetching its file first when an asset is
    /// missing. With `notify`, the install handlers hear of the installed assets.
    int installPackage(const KXComponentAssetPackage& package, bool notify, __KXProgress* progress, bool& installed);
    /// One package of a concurrent batch: downloaded on the download pool, then installed on the install pool.
    struct PackageInstall {
        struct Result {
            int code = 0;
            bool installed = false;
        };
        /// Borrowed from the set, which outlives the batch.
        const KXComponentAssetPackage* package = nullptr;
        KXSharedPtrC<__KXProgress> progress;
        /// The batch's progress; borrowed, may be null.
        __KXProgress* parentProgress = nullptr;
        KXQtPath cachePath;
        QFuture<Result> future;
        bool stageStarted = false;
        /// `cachePath` is a folder of this install's own, deleted once it succeeded.
        bool isolatedCache = false;
    };

    /// Installs the packages of the set that need it, several at a time.
    int installPackages(const KXComponentAssetPackageSet& set, __KXProgress* progress, bool& installed);
    /// Downloads on up to four threads and installs on up to two, while this thread shows one progress stage per
    /// package and passes a cancel on. Once every package is in, the install handlers hear of the assets that
    /// arrived; when a package failed they hear of nothing, though what arrived before it stays installed.
    int installPackagesMultiThreaded(const KXComponentAssetPackageSet& set, __KXProgress* progress, bool& installed);
    /// Gives each install that would write the cache files of another one a cache folder of its own.
    int preparePackageInstallCachePaths(std::vector<PackageInstall>& installs) const;
    /// Installs the packages of the set that need it, one after the other, then tells the install handlers about
    /// the assets that arrived; when a package failed they hear of nothing, though what arrived before it stays
    /// installed.
    int installPackagesSingleThreaded(const KXComponentAssetPackageSet& set, __KXProgress* progress, bool& installed);
    /// A full disk is `kKXErrDiskFull`, any other failure `kKXErrWrite`.
    static int normalizeFileError(QFileDevice::FileError error);
    static int normalizeWriteError(int code);

signals:
    void installScopeSelectionRequested(KXComponentMgrInstallSummary inSummary,
                                        KXComponentMgrInstallScopeRequest inRequest);
    void installProgressStarted(KXProgressRef inInstallProgress, qlonglong inInstallBytes, int inInstallAssetCount);
    void assetInstalled(KXProgressRef inInstallProgress, qlonglong inInstalledBytes);
    void startupActionRequested(KXErrorStatus inError, KXComponentMgrStartupActionRequest inRequest);
    void startupSucceeded();
    void startupRetrying();

private:
    friend class KXComponentMgrTestAccess;
    friend class KXComponentMgrThread;

    /// The package set of the one asset of the type that `id` names, with what it depends on.
    int singleAssetPackages(KXComponentAssetType type, const QString& id, KXComponentAssetPackageSet& packages,
                            KXComponentMgrAsset& chosen) const;
    /// Adds the first suitable variant of each group, or fails with 1128 when a group has none.
    int insertSuitableVariants(const KXComponentMgrManifest& groups, KXComponentAssetPackageSet& packages) const;
    int startupAttempt(__KXProgress* progress, std::optional<KXComponentMgrInstallScope>& scope);
    /// Stops and deletes the worker, if there is one.
    void stopThread();

    /// Fetches the manifest and stores it as current, or, with `pending`, downloads the packages of its required and
    /// silent assets first and stores it for the next start.
    int updateManifest(bool pending, __KXProgress* progress, KXComponentMgrManifest* manifest);
    /// Appends one asset per group: the registered selector's choice, else the first variant that suits this system.
    int selectManifestAssets(const KXComponentMgrManifest& manifest, std::vector<KXComponentMgrAsset>& assets);
    int selectBestAsset(const std::vector<KXComponentMgrAsset>& candidates, KXComponentMgrAsset& asset) const;
    static bool meetsMinimumRequirements(const KXComponentMgrAsset& asset);
    int filterAssetsForScope(KXComponentMgrInstallScope scope, const std::vector<KXComponentMgrAsset>& assets,
                             std::vector<KXComponentMgrAsset>& out) const;
    int createInstallPlanForScope(KXComponentMgrInstallScope scope, const KXComponentMgrManifest& manifest,
                                  const std::vector<KXComponentMgrAsset>& assets, InstallPlan& plan) const;
    int createInstallPlan(const KXComponentMgrManifest& manifest, const std::vector<KXComponentMgrAsset>& assets,
                          InstallPlan& plan) const;
    int createScopeSummary(const KXComponentAssetPackageSet& packages,
                           KXComponentMgrInstallSummary::ScopeSummary& summary,
                           std::unordered_set<QString>* pendingUuids) const;
    /// The folder below which the asset is stored, which decides the volume that it takes space on.
    KXQtPath assetStorageRoot(const KXComponentMgrAsset& asset) const;

    using ZipEntries = std::unordered_map<QString, KXUnzipFilePosition>;
    int installCachedPackage(const KXComponentAssetPackage& package, const KXQtPath& cacheFolder,
                             __KXProgress* progress, __KXProgress* overallProgress, bool& installed,
                             std::vector<KXComponentMgrAsset>* records);
    /// From the package cache folder, with one progress object for the package and the whole install.
    int installCachedPackage(const KXComponentAssetPackage& package, __KXProgress* progress, bool& installed,
                             std::vector<KXComponentMgrAsset>* records = nullptr);
    int openZipPackage(const KXQtPath& zipFile, ZipEntries& entries, __KXUnzip*& archive) const;
    int extractZipPackageAsset(__KXUnzip* archive, const ZipEntries& entries, const KXComponentMgrAsset& asset,
                               const KXQtPath& folder) const;
    int selectZipPackageAsset(__KXUnzip* archive, const ZipEntries& entries, const KXComponentMgrAsset& asset,
                              KXUnzipFilePosition& position) const;
    int startPackageInstalls(const std::vector<const KXComponentAssetPackage*>& packages, __KXProgress* progress,
                             QThreadPool& downloadPool, QThreadPool& installPool,
                             std::vector<PackageInstall>& installs);
    void queuePackageInstall(PackageInstall& install, QThreadPool& downloadPool, QThreadPool& installPool);
    int beginPackageInstallStage(PackageInstall& install, __KXProgress* progress) const;
    int finishPackageInstall(PackageInstall& install, __KXProgress* progress, bool& installed) const;
    static int forwardPackageProgress(__KXProgress* source, KXProgressCmdType command, void* target);
    static void forwardPackageCancellation(__KXProgress* source, void* target, bool cancel);
    static void cancelPackageInstalls(std::vector<PackageInstall>& installs);
    static void calculateInstallProgressTotals(const std::vector<const KXComponentAssetPackage*>& packages,
                                               int64_t& totalBytes, int& totalAssets);
    /// Records of the installed assets of the packages, for the install handlers.
    int collectInstalledRecords(const std::vector<const KXComponentAssetPackage*>& packages,
                                std::vector<KXComponentMgrAsset>& records) const;
    void notifyInstallHandlers(const std::vector<KXComponentMgrAsset>& assets, int code);

    /// Moves the cached file of an asset to its place, and records it.
    int installAsset(const KXComponentMgrInstallParams& params, __KXProgress* progress, KXComponentMgrAsset* installed);
    int installCameraProfile(const KXComponentMgrInstallParams& params, __KXProgress* progress, KXQtPath& path);
    int installLensProfile(const KXComponentMgrInstallParams& params, __KXProgress* progress, KXQtPath& path);
    int installExtra(const KXComponentMgrInstallParams& params, __KXProgress* progress, KXQtPath& path);
    int installFilmGrain(const KXComponentMgrInstallParams& params, __KXProgress* progress, KXQtPath& path);
    int installPreset(const KXComponentMgrInstallParams& params, __KXProgress* progress, KXQtPath& path);
    int installModel(const KXComponentMgrInstallParams& params, __KXProgress* progress, KXQtPath& path);
    int installAppData(const KXComponentMgrInstallParams& params, __KXProgress* progress, KXQtPath& path);
    int installFile(const KXComponentMgrInstallParams& params, const KXQtPath& root, __KXProgress* progress,
                    KXQtPath& path);
    int replaceFileWithFile(const KXQtPath& source, const KXQtPath& destination) const;
    /// Where the asset goes below the root; empty when its path or name would leave the root.
    KXQtPath assetInstallPath(const KXComponentMgrAsset& asset, const KXQtPath& root) const;
    /// The shared or the user's folder of a kind of common file, or the alternate folder for read-only extras.
    int commonFolder(const KXComponentMgrAsset& asset, CFStringRef name, KXQtPath& root) const;

    static void loadConfig(KXConfig* config);
    bool canWriteToDisk() const;
    void setRestartRecommended();

    KXComponentMgrConfig mConfig;
    bool mAlternateExtras = false;
    bool mRestartRecommended = false; ///< Guarded by `mMutex`.
    mutable std::mutex mMutex;
    std::unique_ptr<KXComponentMgrDB> mDatabase;
    std::unique_ptr<KXComponentMgrThread> mThread;
    std::unordered_map<KXComponentAssetType, InstallDoneHandler> mInstallDoneHandlers;
    std::function<void()> mBulkDoneHandler;
    std::function<void()> mRestartHandler; ///< Guarded by `mMutex`.
    std::unordered_map<KXComponentAssetType, AssetSelector> mAssetSelectors;
    std::unordered_map<KXComponentAssetType, AssetScopeFilter> mAssetScopeFilters;
};
