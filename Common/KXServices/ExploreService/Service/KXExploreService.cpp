#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXServices/CloudConnect/IKXCloudConnect.h"
#include "Common/KXServices/ExploreService/Database/KXExploreDBBackup.h"
#include "Common/KXServices/ExploreService/Database/KXExploreDBCopyAhead.h"
#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbumModel.h"
#include "Common/KXServices/ExploreService/Service/IExplorePreviewBridge.h"
#include "Common/KXServices/ExploreService/Service/IKXExploreToolsForFilterFactory.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalog.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogWatcherController.h"
#include "Common/KXServices/ExploreService/Service/KXExploreOperationsFacade.h"
#include "Common/KXServices/ExploreService/Service/KXExplorePhotoUpdateThread.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceCore.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceDbValidatorBridge.h"
#include "Common/KXServices/ExploreService/Service/KXExploreServiceSession.h"
#include "Common/KXServices/ExploreService/Service/KXExploreStartup.h"
#include "Common/KXServices/ExploreService/Service/KXExploreToolsForFilterImpl.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceController.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceOnlineStateListener.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreWatcherController.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/System/KXSystemErrors.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <shared_mutex>

#include <sys/statvfs.h>
#include <unistd.h>

std::atomic<bool> KXExploreService::sRunning = false;
std::atomic<bool> KXExploreService::sAboutToShutdown = false;

namespace {

/// The backup tool, with its keeping of a damaged store's copy at hand.
class KXExploreBadCopyKeeper final : public KXExploreDBBackup {
public:
    using KXExploreDBBackup::KXExploreDBBackup;
    void keepBadCopy(KXQtPath& folder) { saveBadDb(folder); }
};

const QString kConfigExploreService = QStringLiteral("explore_service");

// The singleton and the lock over it. `shutdown` holds the lock exclusively from start to end.
KXExploreService* sSharedInstance = nullptr; // One reference; guarded by `sSharedInstanceLock`.
std::shared_timed_mutex sSharedInstanceLock;

const KXQtLog::LogParams& catalogLog()
{
    return KXExploreParams::logParams();
}

/// Logs a failure of a step that the caller goes on after, unless it is a cancel.
void logFailure(int code, const char* what)
{
    if (code != kKXNoError && code != kKXErrCancelled)
        KXQtLog::log(0, catalogLog(), "KXExploreService[ERR]::", what, " returned error ", code, ".\n");
}

/// The services that this thread holds the service lock of, so that an operation called from another one under the
/// lock doesn't take it again: a second shared hold could wait behind a writer that waits for the first.
thread_local std::vector<const KXExploreService*> tHeldServiceLocks;

bool holdsServiceLock(const KXExploreService* service)
{
    return std::find(tHeldServiceLocks.begin(), tHeldServiceLocks.end(), service) != tHeldServiceLocks.end();
}

void forgetServiceLock(const KXExploreService* service)
{
    const auto it = std::find(tHeldServiceLocks.rbegin(), tHeldServiceLocks.rend(), service);
    if (it != tHeldServiceLocks.rend())
        tHeldServiceLocks.erase(std::next(it).base());
}

} // namespace

KXExploreService::SharedLock::SharedLock(const KXExploreService* service)
    : mService(service)
{
    if (mService && !holdsServiceLock(mService)) {
        mService->mServiceLock.lock_shared();
        tHeldServiceLocks.push_back(mService);
        mTaken = true;
    }
}

KXExploreService::SharedLock::~SharedLock()
{
    if (mTaken) {
        forgetServiceLock(mService);
        mService->mServiceLock.unlock_shared();
    }
}

KXExploreService::ExclusiveLock::ExclusiveLock(const KXExploreService* service)
    : mService(service)
{
    if (mService && !holdsServiceLock(mService)) {
        mService->mServiceLock.lock();
        tHeldServiceLocks.push_back(mService);
        mTaken = true;
    }
}

KXExploreService::ExclusiveLock::~ExclusiveLock()
{
    if (mTaken) {
        forgetServiceLock(mService);
        mService->mServiceLock.unlock();
    }
}

KXExploreService::KXExploreService()
    : mDataSourceController(KXMakeShared<KXExploreDataSourceController>())
{
    mOnlineStateListener = std::make_unique<KXExploreDataSourceOnlineStateListener>(this);
    mDataSourceController->addDataSourceStateListener(mOnlineStateListener.get());
    mWatcherController = KXMakeShared<KXExploreWatcherController>(mDataSourceController.get());
    mBus = KXMakeShared<Bus>();
    mBus->start(QThread::InheritPriority);
    mBus->setName(QStringLiteral("KXExploreService"));
    mValidatorBridge = std::make_unique<KXExploreServiceDbValidatorBridge>(this);
}

KXExploreService::~KXExploreService()
{
    {
        const std::lock_guard lifecycle(mLifecycleLock);
        detachPreviewGeneratorImpl();
    }
    mCloudConnect.reset();
    if (mCatalogWatcherController) {
        if (mDataSourceController)
            mDataSourceController->removeDataSourceStateListener(mCatalogWatcherController.get());
        mCatalogWatcherController.reset();
    }
    mWatcherController.reset();
    if (mDataSourceController) {
        mDataSourceController->removeDataSourceStateListener(mOnlineStateListener.get());
        mDataSourceController.reset();
    }
    mToolsForFilterFactory.reset();
    mSmartAlbumModel.reset();
    {
        const std::lock_guard cataloger(mCatalogerLock);
        mCataloger.reset();
    }
    {
        const std::unique_lock bus(mBusLock);
        mBus.reset();
    }
    mOnlineStateListener.reset();
    mValidatorBridge.reset();
}

int KXExploreService::initialize(const KXExploreParams& params, bool startLoader, bool& upgradeRequired)
{
    upgradeRequired = false;
    KXSharedPtrCpp<KXExploreService> service;
    {
        const std::unique_lock instance(sSharedInstanceLock);
        // The service starts once per `initialize` and `shutdown`: its threads and components exist only once.
        if (sSharedInstance && sRunning) {
            KXQtLog::log(0, catalogLog(), "KXExploreService::initialize() called while the service is running.\n");
            return kKXNoError;
        }
        if (!sSharedInstance)
            sSharedInstance = KXMakeShared<KXExploreService>().detach();
        service = KXRetain(sSharedInstance);
    }
    sAboutToShutdown = false;
    *KXExploreParams::globalInstance() = params;
    const int result = service->configure(startLoader, upgradeRequired);
    if (result != kKXNoError && result != kKXErrCancelled)
        KXQtLog::log(0, catalogLog(), "KXExploreService[ERR]::initialize() configure returned error ", result, ".\n");
    loadConfig(KXConfig::sharedInstance());
    KXConfig::sharedInstance()->registerCallback(kConfigExploreService, &KXExploreService::loadConfig);
    return result;
}

namespace {

/// Why the disk won't let an open of the existing store in `live` write there, or 0: a read-only disk, a folder or
/// lock file that this user may not write, or a disk without the room that an open takes. A missing or damaged store
/// gives 0: the start-up check judges it.
int writeRefusal(const KXQtPath& live)
{
    const QFileInfo folder(live.path());
    if (!folder.isDir())
        return kKXNoError;
    const QByteArray path = QFile::encodeName(live.path());
    const QByteArray lock = QFile::encodeName(QDir(live.path()).filePath(QStringLiteral("LOCK")));
    struct statvfs disk {};
    if ((::statvfs(path.constData(), &disk) == 0 && (disk.f_flag & ST_RDONLY)) || ::access(path.constData(), W_OK) != 0
        || (::access(lock.constData(), F_OK) == 0 && ::access(lock.constData(), W_OK) != 0))
        return kKXSystemErrAccessDenied;
    const int opened = KXExploreModel::checkDatabase(live);
    return opened == kKXSystemErrDiskFull || opened == kKXSystemErrAccessDenied ? opened : kKXNoError;
}

} // namespace

int KXExploreService::checkDatabase(const KXQtPath& location)
{
    KXQtLog::write(catalogLog(), QStringLiteral("Explore Service: Checking Database.\n"));
    mRestoredAtCheck = false;
    mReadOnlyReason = kKXNoError;
    // A store that the disk won't let an open write to is not damaged: it is read as it is, and nothing replaces it.
    const KXQtPath live = location.appended(QStringLiteral("Core"), true);
    // A repair stopped halfway through its swap may have left the store aside: it is put back in place before the
    // store is looked for.
    KXExploreLevelDB::settleRepair(live);
    if (const int refused = writeRefusal(live); refused != kKXNoError) {
        KXQtLog::log(0, catalogLog(), "Explore Service: the database can only be read (", refused, ").\n");
        mReadOnlyReason = refused;
        return kKXNoError;
    }
    bool usable = false;
    bool restored = false;
    KXExploreBadCopyKeeper backup(location, mValidatorBridge.get());
    const int result = backup.checkAndRestoreDbIfNecessary(kxExploreParams()->restorePrompt, usable, restored);
    if (result == kKXErrCancelled)
        return kKXErrCatalogUnusable;
    // A damaged store makes way for a new one only where no backup could be put in its place. One whose restore
    // failed for another reason (no room for the copy, an I/O failure) stays as it is, with its backups, and the start
    // ends with that reason: made way for an empty store, the catalog would be emptied by the first full disk, and the
    // backups taken of the empty one would rotate the good ones away (ACatalogThatAFullDiskKeepsFromItsBackupIsKept
    // fails so).
    if (result != kKXNoError && result != kKXErrNotFound && result != kKXErrDatabaseInUse)
        return KX_LOGGED(result);
    if (result == kKXErrNotFound) {
        // A backup is checked by opening it, which writes out what its store took last: on a full disk that check
        // fails for the disk's sake, not the backup's, and the backup may be whole. The catalog then waits, as it is,
        // for a start with room (ACatalogThatAFullDiskKeepsFromItsBackupIsKept fails without it).
        QList<KXQtPath> backups;
        backup.getCurrentBackups(backups);
        for (const KXQtPath& copy : backups) {
            if (KXExploreModel::checkDatabase(copy) == kKXSystemErrDiskFull)
                return KX_LOGGED(kKXSystemErrDiskFull);
        }
    }
    if (result != kKXNoError || !usable) {
        KXQtLog::write(catalogLog(), QStringLiteral("Explore Service: Delete the bad database.\n"));
        // A copy of the store is kept as "Core_Bad" before it makes way for a new one, so that what it held can
        // still be salvaged by hand. A store that another program holds is refused by the delete and stays.
        KXQtPath bad = live;
        if (result != kKXErrDatabaseInUse && QFileInfo(live.path()).isDir())
            backup.keepBadCopy(bad);
        if (KXExploreDBBackup::deleteLiveDatabase(location) != kKXNoError)
            return kKXErrCatalogUnusable;
    }
    mRestoredAtCheck = restored;
    return kKXNoError;
}

int KXExploreService::createModel(const KXQtPath* location, bool& upgradeRequired)
{
    upgradeRequired = false;
    const auto core = KXMakeShared<KXExploreServiceCore>(this);
    const auto tools = KXMakeShared<KXExploreToolsForFilterImpl>(core.get(), false);
    const ExclusiveLock exclusive(this);
    // A catalog that is open already is closed first, so that its database isn't left open behind the new one.
    if (mModel)
        KX_LOGGED(mModel->shutdown());
    mModel = KXMakeShared<KXExploreModel>(tools.get());
    if (mCloudConnect)
        mModel->setCloudConnect(mCloudConnect);
    return location ? mModel->start(*location, upgradeRequired) : mModel->start(upgradeRequired);
}

int KXExploreService::configure(bool startLoader, bool& upgradeRequired)
{
    upgradeRequired = false;
    KXQtPath location;
    kxExploreParams()->getKXQtPathParam(KXExploreParams::kDatastoreLocation, location);
    if (!location.exists())
        KX_TRY(KXQtPathUtils::createFolder(location));
    KX_TRY(checkDatabase(location));

    mReadOnlyCopy.reset();
    mBackupCopy.reset();
    if (mReadOnlyReason != kKXNoError) {
        // The catalog is read from a copy of its store, which the model opens in the copy's folder.
        const auto open = [&](const KXQtPath& at, const KXQtPath&) { return createModel(&at, upgradeRequired); };
        if (const int result = KXQtPathUtils::openTemporaryCopy(location.appended(QStringLiteral("Core"), true),
                                                                QStringLiteral("kx-catalog-XXXXXX"),
                                                                QStringLiteral("Core"), open, mReadOnlyCopy);
            result != kKXNoError)
            return result == kKXErrCancelled ? result : KX_LOGGED(result);
        const ExclusiveLock exclusive(this);
        mModel->setReadOnly(true);
    } else if (const int result = createModel(nullptr, upgradeRequired); result != kKXNoError) {
        return result == kKXErrCancelled ? result : KX_LOGGED(result);
    } else {
        // The backup at shutdown copies a big store's tables while the catalog is used, and then only what changed.
        mBackupCopy = KXExploreDBBackup::beginCopy(location);
    }
    KX_TRY(applyBadFileParams());
    if (mRestoredAtCheck && kxExploreParams()->restorePrompt) {
        const SharedLock shared(this);
        mModel->setWasDatabaseRestored();
    }
    KXSharedPtrCpp<KXExploreCatalog> cataloger = KXMakeShared<KXExploreCatalog>(this);
    {
        const std::lock_guard lock(mCatalogerLock);
        mCataloger = cataloger;
    }
    mCatalogWatcherController
        = KXMakeShared<KXExploreCatalogWatcherController>(this, nullptr, cataloger.get(), mWatcherController.get());
    mDataSourceController->addDataSourceStateListener(mCatalogWatcherController.get());
    sRunning = true;

    mSmartAlbumModel = KXMakeShared<KXExploreSmartAlbumModel>();
    KX_TRY(mSmartAlbumModel->load(this));

    mManagementStop = false;
    start(QThread::InheritPriority);
    {
        const std::lock_guard photoUpdate(mPhotoUpdateLock);
        mPhotoUpdateThread = std::make_unique<KXExplorePhotoUpdateThread>(this);
        mPhotoUpdateThread->start(QThread::InheritPriority);
    }
    if (!upgradeRequired && startLoader)
        runLoaderThread();
    return kKXNoError;
}

int KXExploreService::open(const KXQtPath& path, bool& upgradeRequired)
{
    const int result = createModel(&path, upgradeRequired);
    logFailure(result, "open()");
    return result;
}

void KXExploreService::runLoaderThread()
{
    const std::lock_guard startup(mStartupLock);
    if (mStartup || sAboutToShutdown)
        return;
    mStartup = std::make_unique<KXExploreStartup>(this);
    mStartup->start(QThread::InheritPriority);
}

bool KXExploreService::startupFinished()
{
    const std::lock_guard startup(mStartupLock);
    return mStartup && mStartup->isFinished();
}

bool KXExploreService::waitForStartupFinished(unsigned long milliseconds)
{
    const std::lock_guard startup(mStartupLock);
    return mStartup && mStartup->wait(QDeadlineTimer(qint64(milliseconds)));
}

void KXExploreService::stopStartupThread()
{
    const std::lock_guard startup(mStartupLock);
    if (!mStartup)
        return;
    if (!mStartup->isFinished())
        mStartup->stop();
    mStartup->wait();
    mStartup.reset();
}

void KXExploreService::stopPhotoUpdateThread()
{
    const std::lock_guard photoUpdate(mPhotoUpdateLock);
    if (!mPhotoUpdateThread)
        return;
    mPhotoUpdateThread->stop();
    mPhotoUpdateThread->wait();
    mPhotoUpdateThread.reset();
}

void KXExploreService::stopManagementThread()
{
    mManagementStop = true;
    // The thread sees the flag at its next wait: woken, it leaves the wait at once rather than at its end.
    wakeManagementThread();
    wait();
}

void KXExploreService::prepareForShutdown()
{
    const std::lock_guard lifecycle(mLifecycleLock);
    if (sAboutToShutdown.exchange(true))
        return;
    QElapsedTimer timer;
    timer.start();
    stopStartupThread();
    KXQtLog::log(0, catalogLog(), "ExploreService: Shutdown: Shut down startup thread. Time: ", timer.elapsed(),
                 " ms.\n");
    stopPhotoUpdateThread();
    KXQtLog::log(0, catalogLog(), "ExploreService: Shutdown: Shut down photo update thread. Time: ", timer.elapsed(),
                 " ms.\n");
    stopManagementThread();
    KXQtLog::log(0, catalogLog(), "ExploreService: Shutdown: Shut down management thread. Time: ", timer.elapsed(),
                 " ms.\n");
    detachPreviewGeneratorImpl();
    KXQtLog::log(0, catalogLog(), "ExploreService: Shutdown: Detached preview generator. Time: ", timer.elapsed(),
                 " ms.\n");
}

int KXExploreService::shutdownDataSources()
{
    if (mCatalogWatcherController) {
        KXQtLog::write(catalogLog(), QStringLiteral("Shutdown: Catalog watcher controller.\n"));
        mCatalogWatcherController->shutdown();
    }
    if (mWatcherController) {
        KXQtLog::write(catalogLog(), QStringLiteral("Shutdown: Data source watcher controller.\n"));
        mWatcherController->shutdown();
    }
    if (mDataSourceController) {
        KXQtLog::write(catalogLog(), QStringLiteral("Shutdown: Data source controller.\n"));
        mDataSourceController->shutdown();
    }
    return kKXNoError;
}

int KXExploreService::shutdownCataloger()
{
    const std::lock_guard cataloger(mCatalogerLock);
    if (!mCataloger)
        return kKXNoError;
    const int result = mCataloger->shutdown();
    mCataloger.reset();
    return result;
}

int KXExploreService::shutdown()
{
    QElapsedTimer timer;
    timer.start();
    const std::unique_lock instance(sSharedInstanceLock);
    if (!sSharedInstance)
        return kKXNoError;
    KXExploreService* service = sSharedInstance;
    service->prepareForShutdown();

    service->shutdownDataSources();
    KXQtLog::log(0, catalogLog(), "ExploreService: Shutdown: Shut down data sources. Time: ", timer.elapsed(),
                 " ms.\n");
    logFailure(service->shutdownCataloger(), "shutdownCataloger()");
    KXQtLog::log(0, catalogLog(), "ExploreService: Shutdown: Shut down the cataloger. Time: ", timer.elapsed(),
                 " ms.\n");
    {
        const std::shared_lock bus(service->mBusLock);
        if (service->mBus) {
            service->mBus->flush();
            service->mBus->stop();
        }
    }
    KXQtLog::log(0, catalogLog(), "ExploreService: Shutdown: Shut down the message bus. Time: ", timer.elapsed(),
                 " ms.\n");
    service->mCatalogWatcherController.reset();
    service->mSmartAlbumModel.reset();
    sRunning = false;

    int result = kKXNoError;
    {
        const ExclusiveLock exclusive(service);
        if (service->mModel) {
            timer.restart();
            result = service->mModel->shutdown();
            if (result != kKXNoError)
                KXQtLog::write(
                    catalogLog(),
                    QStringLiteral("KXExploreService[ERR]::Model shutdown returned error %1.\n").arg(result));
            KXQtLog::log(0, catalogLog(), "ExploreService: Shutdown: Shut down the model. Time: ", timer.elapsed(),
                         " ms.\n");
            // A catalog that can only be read was read from a copy, which goes; it has nothing new to back up.
            if (service->mReadOnlyReason == kKXNoError)
                service->backupDatabase();
            service->mBackupCopy.reset();
            service->mModel.reset();
            service->mReadOnlyCopy.reset();
        }
    }
    {
        const std::unique_lock bus(service->mBusLock);
        service->mBus.reset();
    }
    // The object itself goes with the last reference, which a caller of `sharedInstanceAddRef` may still hold.
    KXAdopt(std::exchange(sSharedInstance, nullptr)).reset();
    return result;
}

KXExploreService* KXExploreService::sharedInstance()
{
    if (!sRunning)
        return nullptr;
    if (!sSharedInstance)
        KXQtLog::log(0, catalogLog(), "KXExploreService not initialized.");
    return sSharedInstance;
}

KXSharedPtrCpp<KXExploreService> KXExploreService::sharedInstanceAddRef()
{
    if (sAboutToShutdown || !sRunning)
        return nullptr;
    // A shutdown that began after the check above holds the lock until it has waited for the service's threads, and
    // such a thread may be the caller: it looks again at the flags while it waits, and gets nothing once shutdown
    // began.
    std::shared_lock instance(sSharedInstanceLock, std::defer_lock);
    while (!instance.try_lock_for(std::chrono::milliseconds(1))) {
        if (sAboutToShutdown || !sRunning)
            return nullptr;
    }
    return KXRetain(sSharedInstance);
}

bool KXExploreService::isShutdown()
{
    return !sRunning || sAboutToShutdown;
}

int KXExploreService::currentVersion() const
{
    const SharedLock shared(this);
    return mModel ? mModel->currentVersion() : kDatabaseVersion;
}

void KXExploreService::loadConfig(KXConfig* config)
{
    int logLevel = 0;
    bool logToTrace = false;
    int catalogLogLevel = 0;
    int pipelineLogLevel = 0;
    bool catalogPerformance = false;
    if (config) {
        config->valueInt(kConfigExploreService, QStringLiteral("log_level"), logLevel);
        config->valueBool(kConfigExploreService, QStringLiteral("log_to_trace"), logToTrace);
        config->valueInt(kConfigExploreService, QStringLiteral("catalog_log_level"), catalogLogLevel);
        config->valueInt(kConfigExploreService, QStringLiteral("catalog_pipeline_log_level"), pipelineLogLevel);
        config->valueBool(kConfigExploreService, QStringLiteral("catalog_performance"), catalogPerformance);
    }
    KXExploreParams::setLogLevel(logLevel, logToTrace ? KXQtLog::kLogToConsole : KXQtLog::kLogToFile);
    const std::shared_lock instance(sSharedInstanceLock);
    KXExploreService* service = sSharedInstance;
    if (!service)
        return;
    const SharedLock shared(service);
    if (service->mModel)
        service->mModel->setLogLevel(logLevel);
    {
        const std::lock_guard cataloger(service->mCatalogerLock);
        if (service->mCataloger)
            service->mCataloger->setLogLevel(logLevel);
    }
    if (service->mCatalogWatcherController) {
        service->mCatalogWatcherController->setLogLevels(catalogLogLevel, pipelineLogLevel);
        service->mCatalogWatcherController->setCatalogPerformance(catalogPerformance);
    }
}

KXExploreServiceSession* KXExploreService::makeSession()
{
    auto session = KXMakeShared<KXExploreServiceSession>(this);
    if (session->init() != kKXNoError)
        return nullptr;
    return session.detach();
}

IKXExploreOperations* KXExploreService::createOpsInterface()
{
    return new KXExploreOperationsFacade(this);
}

IKXExploreToolsForFilter* KXExploreService::createToolsForFilter()
{
    if (!mToolsForFilterFactory)
        return nullptr;
    const auto core = KXMakeShared<KXExploreServiceCore>(this);
    return mToolsForFilterFactory->create(core.get(), true);
}

void KXExploreService::setToolsForFilterFactory(IKXExploreToolsForFilterFactory* factory)
{
    mToolsForFilterFactory = KXRetain(factory);
}

void KXExploreService::setCloudConnect(IKXCloudConnect* cloud)
{
    mCloudConnect = KXRetain(cloud);
    if (mModel)
        mModel->setCloudConnect(cloud);
}

KXExploreMetadataModel* KXExploreService::metadataModel() const
{
    const SharedLock shared(this);
    return mModel ? mModel->metadataModel() : nullptr;
}

KXSharedPtrCpp<KXExploreCatalog> KXExploreService::catalogCopy() const
{
    const std::lock_guard cataloger(mCatalogerLock);
    return mCataloger;
}

KXExploreParams* KXExploreService::kxExploreParams()
{
    return KXExploreParams::globalInstance();
}

bool KXExploreService::newDatabase() const
{
    const SharedLock shared(this);
    return mModel && mModel->newDatabase();
}

bool KXExploreService::wasDatabaseRestored() const
{
    const SharedLock shared(this);
    return mModel && mModel->wasDatabaseRestored();
}

QString KXExploreService::tr(const char* text)
{
    return QCoreApplication::translate("KXExploreService", text);
}

bool KXExploreService::isVolumeOnline(const KXQtPath& path)
{
    return mDataSourceController && mDataSourceController->isDataSourceOnline(path);
}

void KXExploreService::lookForNewSources()
{
    KXQtLog::log(2, catalogLog(), "lookForNewSources()");
    if (isRunning() && mDataSourceController)
        mDataSourceController->lookForNewSources();
}

void KXExploreService::addDataSourceStateListener(IKXExploreDataSourceOnlineListener* listener)
{
    if (mDataSourceController)
        mDataSourceController->addDataSourceStateListener(listener);
}

void KXExploreService::removeDataSourceStateListener(IKXExploreDataSourceOnlineListener* listener)
{
    if (mDataSourceController)
        mDataSourceController->removeDataSourceStateListener(listener);
}

void KXExploreService::saveMetadataModel()
{
    if (!sRunning || sAboutToShutdown)
        return;
    const SharedLock shared(this);
    if (mModel)
        mModel->saveMetadataModel();
}

void KXExploreService::wakeManagementThread()
{
    const QMutexLocker wake(&mManagementWakeLock);
    mManagementWake.wakeAll();
}

IKXExploreWatcher* KXExploreService::dataSourceWatcher() const
{
    return mWatcherController.get();
}

void KXExploreService::fakeDirectoryChangedSignal(const KXQtPath& path)
{
    if (mWatcherController)
        mWatcherController->fakeDirectoryChangedSignal(path);
}

void KXExploreService::run()
{
    QElapsedTimer metadataSave;
    QElapsedTimer management;
    QElapsedTimer newSources;
    metadataSave.start();
    management.start();
    newSources.start();
    while (!mManagementStop) {
        if (metadataSave.elapsed() > kMetadataSavePeriodMs) {
            saveMetadataModel();
            metadataSave.restart();
        }
        if (management.elapsed() > kManagementPeriodMs) {
            if (mDataSourceController)
                mDataSourceController->doManagement();
            management.restart();
        }
        updateSidecars();
        processRemovePhotosFromSmartAlbums();
        if (newSources.elapsed() > kNewSourcePeriodMs) {
            lookForNewSources();
            newSources.restart();
        }
        // While the service is paused, `pause` holds the loop lock and the thread waits here; a stop still ends it.
        // The wait itself is on a mutex of its own, so that a pause taken meanwhile can't hold the thread inside it.
        {
            std::unique_lock gate(mManagementLoopLock, std::defer_lock);
            while (!gate.try_lock_for(std::chrono::milliseconds(kManagementWaitMs)) && !mManagementStop) {}
        }
        if (mManagementStop)
            break;
        const QMutexLocker wake(&mManagementWakeLock);
        if (!mManagementStop)
            mManagementWake.wait(&mManagementWakeLock, kManagementWaitMs);
    }
    updateSidecars();
}
