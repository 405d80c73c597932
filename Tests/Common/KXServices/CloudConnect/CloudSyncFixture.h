#pragma once

#include "Common/Config/KXConfig.h"
#include "Common/KXServices/CloudConnect/IKXCloudConnectControlCenter.h"
#include "Common/KXServices/CloudConnect/IKXCloudPhotoBuilder.h"
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPublishJob.h"
#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"
#include "Common/KXServices/ExploreService/Service/IKXExploreToolsForFilterFactory.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreToolsForFilterImpl.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceResults.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/NDService/IKXNDServicePresetProcessor.h"
#include "Common/KXServices/NDService/KXNDApplyParams.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/NDService/KXNDServiceParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Utilities/KXBackgroundTaskMgr.h"
#include "Platform/Foundation/CFData.h"
#include "SyncServer/SyncServerStandIn.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncIdle.h"
#include "Tests/Support/CloudConnectTestAccess.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

/// Queues a job that the test made itself, with its record, as the queue operations do: its ID, or a failure code.
/// A job made by hand has no ID yet; it gets one as the factory would give it. Also sets the controller's limits
/// where a test needs one that this machine wouldn't choose, and takes the run loop's statistics step.
struct KXCloudConnectControllerTestAccess {
    static int queue(KXCloudConnectController* controller, KXCloudConnectControllerJob* job)
    {
        if (job->id() == 0)
            job->setId(KXCloudConnectController::drawJobId());
        int id = -1;
        const int result = controller->enqueue(job, {}, id);
        return result == kKXNoError ? id : result;
    }

    static void setPreviewServiceJobCap(KXCloudConnectController* controller, int cap)
    {
        controller->mPreviewServiceJobCap = cap;
    }

    /// The run loop's statistics step, taken now, over the given count of completed jobs and average upload speed.
    static void logStatistics(KXCloudConnectController* controller, int completed, qint64 averageUploadSpeed)
    {
        controller->mCompletedSinceStatistics = completed;
        controller->mAverageUploadSpeed = averageUploadSpeed;
        controller->logStatistics();
    }
    static int completedSinceStatistics(KXCloudConnectController* controller)
    {
        return controller->mCompletedSinceStatistics;
    }
};

namespace {

/// Keeps the changes that reach it from the catalog's bus.
class BusRecorder : public KXExploreService::Listener {
public:
    void message(const std::vector<KXExploreServiceChange>& changes) override
    {
        const std::lock_guard lock(mMutex);
        mChanges.insert(mChanges.end(), changes.begin(), changes.end());
    }
    std::vector<KXExploreServiceChange> changes()
    {
        const std::lock_guard lock(mMutex);
        return mChanges;
    }
    void clear()
    {
        const std::lock_guard lock(mMutex);
        mChanges.clear();
    }

private:
    std::mutex mMutex;
    std::vector<KXExploreServiceChange> mChanges;
};

/// The sync's settings of the test's catalog, kept in memory; secrets go to an owner-only file beside it.
class TestSyncConfig : public KXCloudConnectConfig {
public:
    explicit TestSyncConfig(const QString& folder)
        : KXCloudConnectConfig(QDir(folder).filePath("secrets.json"))
        , mFolder(folder)
    {
    }
    bool isSyncHost() override { return syncHost; }
    int getBuildNumber() override { return 1; }
    int getMajorVersion() override { return 1; }
    QString getClientType() override { return "test"; }
    bool isEnabled() override { return true; }
    bool isFirstRunPending() override { return mFirstRun; }
    void setFirstRunPending(bool pending) override { mFirstRun = pending; }
    KXQtPath getCacheLocation() override { return KXQtPath(QDir(mFolder).filePath("Cache"), true); }
    KXQtPath getDatabaseLocation() override { return KXQtPath(mFolder, true); }
    void setLastMessageID(const QString& id) override { mLastId = id; }
    QString getLastMessageID() override { return mLastId; }
    void setLastMessageTimestamp(const QDateTime& time) override { mLastTime = time; }
    QDateTime getLastMessageTimestamp() override { return mLastTime; }
    int save() override
    {
        ++saves;
        if (failSaves)
            return kKXErrWrite;
        savedFirstRunPending = isFirstRunPending();
        return kKXNoError;
    }
    bool getWatchAlbums() override { return watchAlbums; }
    bool getSyncPairs() override
    {
        std::function<void()> hook;
        {
            const std::lock_guard lock(mHookMutex);
            hook = mSyncPairsHook;
        }
        if (hook)
            hook();
        return syncPairs;
    }
    /// Runs on every question whether pairs are synced, on the asking thread: a test's way into a walk.
    void setSyncPairsHook(std::function<void()> hook)
    {
        const std::lock_guard lock(mHookMutex);
        mSyncPairsHook = std::move(hook);
    }
    void setSyncPairs(bool on) override { syncPairs = on; }
    int createStorageAuth(KXAuthorize*& auth) override
    {
        std::function<void()> hook;
        {
            const std::lock_guard lock(mHookMutex);
            hook = mStorageAuthHook;
        }
        if (hook)
            hook();
        return KXCloudConnectConfig::createStorageAuth(auth);
    }
    /// Runs on every question for the storage's authorization, on the asking thread, as the scheduler asks it on each
    /// pass: a test's way into a pass.
    void setStorageAuthHook(std::function<void()> hook)
    {
        const std::lock_guard lock(mHookMutex);
        mStorageAuthHook = std::move(hook);
    }
    std::string getPluginID() override { return defaultPlugin; }
    std::string defaultPlugin;
    qint64 getCacheQuota() override { return cacheQuota; }
    _KXSize getPreviewSize() override { return {previewSide, previewSide}; }
    bool canRender() override
    {
        std::function<void()> hook;
        {
            const std::lock_guard lock(mHookMutex);
            hook.swap(mRenderCheckHook);
        }
        if (hook)
            hook();
        return renders;
    }
    /// Run once, by the next render's question whether it may render, on the render's thread.
    void setRenderCheckHook(std::function<void()> hook)
    {
        const std::lock_guard lock(mHookMutex);
        mRenderCheckHook = std::move(hook);
    }
    KXQtPhotoBuilder* createPhotoBuilder() override { return makesBuilders ? IKXCloudPhotoBuilder::create() : nullptr; }
    /// Off: the configuration makes no photo builder, as a host without an editing model.
    std::atomic<bool> makesBuilders = true;
    std::atomic<int> previewSide = 1024;
    std::atomic<bool> renders = true;
    /// Whether this host runs the sync, and so keeps its image caches.
    std::atomic<bool> syncHost = true;
    std::atomic<int> saves = 0;
    /// Whether the first run was pending at the last save: what a process killed now would find.
    std::atomic<bool> savedFirstRunPending = false;
    std::atomic<bool> watchAlbums = true;
    std::atomic<bool> syncPairs = true;
    std::atomic<bool> failSaves = false;
    std::atomic<qint64> cacheQuota = 0;

private:
    const QString mFolder;
    std::mutex mHookMutex;
    std::function<void()> mSyncPairsHook;
    std::function<void()> mStorageAuthHook;
    std::function<void()> mRenderCheckHook;
    std::atomic<bool> mFirstRun = false;
    QString mLastId;
    QDateTime mLastTime;
};

/// Renders a photo with its settings as it is: the sync's uploads need a render, not a look.
class TestPresetProcessor final : public IKXNDServicePresetProcessor {
public:
    int process(KXNDApplyParams* params, __KXImage*& image) override
    {
        image = nullptr;
        if (!params || !params->sourceImage())
            return kKXErrBadParam;
        image = KXRetainC(params->sourceImage()).detach();
        return kKXNoError;
    }
};

class ToolsFactory : public IKXExploreToolsForFilterFactory {
public:
    IKXExploreToolsForFilter* create(IKXExploreCore* core, bool lock) override
    {
        return new KXExploreToolsForFilterImpl(core, lock);
    }
};

/// Opens the catalog that a sync test's folder keeps in "catalog".
inline void openSyncCatalog(const QDir& folder, ToolsFactory& tools, KXSharedPtrCpp<KXExploreService>& catalog)
{
    KXExploreParams params;
    params.addParam(KXExploreParams::kDatastore, KXExploreModel::kDatastoreLevelDB);
    params.addParam(KXExploreParams::kDatastoreType, KXExploreModel::kDatastoreTypeFolder);
    params.addParam(KXExploreParams::kDatastoreLocation,
                    QVariant::fromValue(KXQtPath(folder.filePath("catalog"), true)));
    params.addParamList(KXExploreParams::kMetadataFileExtensions, QStringList {"xmp", "vynx", "vyn"});
    KXExploreParams::globalInstance();
    bool upgrade = false;
    ASSERT_OK(KXExploreService::initialize(params, false, upgrade));
    catalog = KXExploreService::sharedInstanceAddRef();
    catalog->setToolsForFilterFactory(&tools);
}

/// Opens the settings service that a sync test's folder keeps in "settings", and the preview service.
inline void openSyncSettings(const QDir& folder, TestPresetProcessor& presets, KXSharedPtrCpp<KXNDService>& settings,
                             const std::list<std::string>& types = {kKXVeskPluginIDDevelop})
{
    auto settingsParams = KXMakeShared<KXNDServiceParams>();
    settingsParams->setDatabaseLocation(KXQtPath(folder.filePath("settings"), true));
    settingsParams->setUserPresetFileLocation(KXQtPath(folder.filePath("presets"), true));
    settingsParams->setWriteSidecarFiles(false);
    settingsParams->setMachineUUID("machine-a");
    settingsParams->setPresetProcessor(&presets);
    settingsParams->setPhotoSettingPresetTypes(KXNDService::kKXVeskPluginIDProcess, types);
    settings = KXNDService::sharedInstanceAddRef();
    ASSERT_OK(settings->initialize(settingsParams.get()));

    // The preview service renders the previews that uploads take. It ends for good at its shutdown, so one runs
    // for the whole program, started by the first test that needs it.
    const std::shared_ptr<KXPreviewSvc> previews = KXPreviewSvc::instance();
    ASSERT_TRUE(previews);
    if (!previews->jobQueue()) {
        const int started = previews->initialize(nullptr, {});
        ASSERT_TRUE(started == kKXNoError || started == kKXErrNotImplemented) << started;
    }
}

/// The background task manager that runs a test's full downloads, and the mutex that guards it.
struct SyncTaskManagerSlot {
    std::mutex mutex;
    KXSharedPtrCpp<KXBackgroundTaskMgr> manager; // Guarded by `mutex`.
};

inline SyncTaskManagerSlot& syncTaskManagerSlot()
{
    static auto* const slot = new SyncTaskManagerSlot;
    return *slot;
}

/// One task manager serves the whole program, as the host's does: it is made and started by the first facade that
/// needs it, and each facade's stop ends the download that it runs there.
inline KXBackgroundTaskMgr* syncTaskManager()
{
    SyncTaskManagerSlot& slot = syncTaskManagerSlot();
    const std::lock_guard lock(slot.mutex);
    if (!slot.manager) {
        slot.manager = KXMakeShared<KXBackgroundTaskMgr>();
        slot.manager->initialize();
    }
    return slot.manager.get();
}

/// Stops the shared task manager once the program's tests are over, as the host stops its own before it ends: its
/// pool's threads end then, before the process does. Each of them keeps the OpenSSL state of the downloads that it
/// ran (its error queue and its random generators), which the library frees only when the thread ends.
class SyncTaskManagerStop final : public ::testing::Environment {
public:
    void TearDown() override
    {
        KXSharedPtrCpp<KXBackgroundTaskMgr> manager;
        {
            SyncTaskManagerSlot& slot = syncTaskManagerSlot();
            const std::lock_guard lock(slot.mutex);
            manager = std::move(slot.manager);
        }
        if (manager)
            manager->shutdown();
    }
};

inline ::testing::Environment* const kSyncTaskManagerStop
    = ::testing::AddGlobalTestEnvironment(new SyncTaskManagerStop);

/// Gives an item of a test the GUID key and the cloud-object flag that the server's records of another client have.
inline void makeCloudObject(KXExploreBaseItem* item)
{
    item->setCloudConnectObject(true);
    item->setID(KXCloudConnectModel::makeGuidKey(item->guid(), item->type()));
}

/// Starts the sync facade of a test's catalog with the test's options and the host's filter tools, polling at the
/// fast interval (the server's own once a login has read it); the stand-in server on loopback counts as reachable,
/// and the REST client gives up within seconds.
inline void startSyncFacade(KXExploreService* catalog, KXNDService* settings, KXCloudConnectConfig* config,
                            const KXCloudConnect::Options& options, KXCloudConnect*& facade)
{
    static ToolsFactory tools;
    ASSERT_OK(KXCloudConnect::startup(catalog, settings));
    facade = KXCloudConnect::sharedInstance();
    facade->setOptions(options);
    facade->setToolsForFilterFactory(&tools);
    bool created = false;
    ASSERT_OK(facade->initialize(syncTaskManager(), config, created));
    // As a host does: the catalog reads the cloud's items through the sync until the sync stops.
    if (catalog)
        catalog->setCloudConnect(facade);
    facade->setFastPollServer(true);
    facade->cloudService()->setServerSettings({}, {config->getServer()});
    facade->cloudService()->updateServerURLs(config->getServer());
    facade->cloudService()->setTimeout(10000);
}

/// Stands in front of the host's control center during a login: passes every call on and keeps the last failure
/// that the user would be shown.
class LoginWatcher final : public IKXCloudConnectControlCenter {
public:
    explicit LoginWatcher(IKXCloudConnectControlCenter* next)
        : mNext(KXRetain(next))
    {
    }
    void setStatus(const _Status& status) override
    {
        if (mNext)
            mNext->setStatus(status);
    }
    void showMessage(const QString& text, KXCloudConnectNotifyType type) override
    {
        if (type == kCloudNotifyFailure) {
            const std::lock_guard lock(mMutex);
            mFailure = text;
        }
        if (mNext)
            mNext->showMessage(text, type);
    }
    QString failure()
    {
        const std::lock_guard lock(mMutex);
        return mFailure;
    }

private:
    const KXSharedPtrCpp<IKXCloudConnectControlCenter> mNext;
    std::mutex mMutex;
    QString mFailure; // Guarded by `mMutex`.
};

/// What a login as a host makes it came to.
struct HostLogin {
    int enrolStatus = kKXNoError; ///< The enrolment's code; 0 when none was needed.
    QString serverMessage;        ///< What the server said to the enrolment.
    bool done = false;            ///< The login command ended in time.
    bool ready = false;
    bool denied = false;
    bool outdated = false;
    QString failure; ///< The last failure text of the login.
};

/// Logs the facade in as a host does. A client that isn't enrolled yet and is given an account's e-mail address
/// makes its secret (and its client GUID, when it has none) and enrols with the account; then the login command
/// runs, and its end is waited for, and (unless `waitForDownload` is false) that of the account's download that it
/// may start.
inline HostLogin hostLogin(KXCloudConnect* facade, const QString& email = {}, const QString& password = {},
                           std::chrono::milliseconds timeout = std::chrono::seconds(30), bool waitForDownload = true)
{
    HostLogin result;
    IKXCloudConnectConfig* config = facade->config();
    if (!config)
        return result;
    const auto previous = KXSharedPtrCpp<IKXCloudConnectControlCenter>::adopt(facade->controlCenterCopy());
    const auto watcher = KXMakeShared<LoginWatcher>(previous.get());
    facade->setControlCenter(watcher.get());
    const auto restore = qScopeGuard([&] { facade->setControlCenter(previous.get()); });
    if (!facade->isEnrolled() && !email.isEmpty()) {
        if (config->getClientGuid().isEmpty())
            config->setClientGuid(QUuid::createUuid().toString(QUuid::WithoutBraces));
        QByteArray random(32, Qt::Uninitialized);
        QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(random.data()),
                                             reinterpret_cast<quint32*>(random.data() + random.size()));
        config->setSecret(QString::fromLatin1(random.toBase64()));
        const _KXCloudConnectEnrollParams params {.email = email,
                                                  .password = password,
                                                  .clientName = config->getClientName(),
                                                  .clientGuid = config->getClientGuid(),
                                                  .clientType = config->getClientType(),
                                                  .secret = config->getSecret(),
                                                  .majorVersion = config->getMajorVersion()};
        bool enrolledNow = false;
        result.enrolStatus = facade->enroll(params, nullptr, enrolledNow, result.serverMessage);
        if (result.enrolStatus != kKXNoError)
            return result;
    }
    facade->loginAsync();
    // A facade that logged in before has its start-up done already: the command's own end is what counts.
    result.done = waitUntil([&] { return !facade->loginRunning() && facade->startupDone(); }, timeout)
               && (!waitForDownload || waitUntil([&] { return !facade->fullDownloadRunning(); }, timeout));
    result.ready = facade->isReady();
    result.denied = facade->loginDenied();
    result.outdated = facade->isClientOutdated();
    result.failure = watcher->failure();
    return result;
}

/// `hostLogin`, which must end ready.
inline void logIn(KXCloudConnect* facade, const QString& email = {}, const QString& password = {})
{
    const HostLogin login = hostLogin(facade, email, password);
    ASSERT_OK(login.enrolStatus) << login.serverMessage.toStdString();
    ASSERT_TRUE(login.done) << "the login did not end";
    ASSERT_TRUE(login.ready) << login.failure.toStdString();
}

/// Writes develop settings whose bytes are `text` for a photo of the catalog, as an edit here does.
/// The ID of the first queued job of the kind that works on the GUID, or -1: jobs match a GUID under `kAny`.
inline int queuedJobOf(KXCloudConnectController* controller, KXCloudConnectJobKinds::KXCloudConnectJobType kind,
                       const QString& guid)
{
    const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
        controller->findQueuedJobCopy([&](KXCloudConnectControllerJob* queued) {
            return queued->kind() == kind && queued->matches(KXCloudConnectJobKinds::kAny, guid);
        }));
    return job ? job->id() : -1;
}

/// The settings-record UUID that another client gave the record it calls `name`: the same name, the same UUID.
inline std::string peerUuid(const QString& name)
{
    return QUuid::createUuidV5(QUuid("6ba7b810-9dad-11d1-80b4-00c04fd430c8"), name)
        .toString(QUuid::WithoutBraces)
        .toStdString();
}

inline void writeDevelopSettings(KXNDService* settings, const QString& guid, const QByteArray& text)
{
    auto record = KXMakeShared<KXNDPresetWrapper>();
    const auto data = KXAdoptC(CFDataCreate(nullptr, text.constData(), text.size()));
    record->setData(data.get(), false);
    record->setPluginID({kKXVeskPluginIDDevelop});
    record->setModified(QDateTime::currentDateTimeUtc());
    ASSERT_OK(settings->setSettingForPhoto(guid, kKXVeskPluginIDDevelop, record.get(), false, false, "test"));
}

/// A catalog with a folder of three photos, its sync facade enrolled with a stand-in server, and a second client of
/// the same account that the test drives through the REST client.
class CloudSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mServer.writeCaFile(path("ca.pem")));
        KXHttp::setCertificateAuthorityFile(path("ca.pem"));
        mServer.addAccount("a@example.com", "pw");
        for (int index = 0; index < 3; ++index)
            ASSERT_NO_FATAL_FAILURE(writePicture(QString("photos/p%1.png").arg(index), {40 + index, 30}, Qt::darkCyan));
        ASSERT_NO_FATAL_FAILURE(openSyncCatalog(QDir(mFolder.path()), mTools, mCatalog));
        ASSERT_NO_FATAL_FAILURE(explore("photos"));

        ASSERT_NO_FATAL_FAILURE(openSyncSettings(QDir(mFolder.path()), mPresetProcessor, mSettings, settingsTypes()));

        mConfig = KXMakeShared<TestSyncConfig>(path("sync"));
        mConfig->setServer(mServer.serverName());
        mConfig->setClientName("A");
        start();
        ASSERT_NO_FATAL_FAILURE(logIn(mFacade, "a@example.com", "pw"));
        // The login read the server's fast pace.
        mFacade->setFastPollServer(true);
    }

    /// The reference count that the server holds for the photo, or -1 when it holds no record of it.
    int serverCount(const QString& guid)
    {
        const std::lock_guard lock(mServer.lock());
        const auto& photos = mServer.account("a@example.com")->photos;
        const auto found = photos.find(guid);
        return found == photos.end() ? -1 : found->second["ref_count"].toInt();
    }

    /// Publishes the container on this thread, as a publish job of the controller does; `prepare` sees the job first.
    int publishNow(const QString& guid, int policy, const std::function<void(KXCloudConnectPublishJob&)>& prepare = {})
    {
        const auto job = KXMakeShared<KXCloudConnectPublishJob>(mFacade->controller());
        job->setContainerGuid(guid);
        job->setPolicy(policy);
        if (prepare)
            prepare(*job);
        return job->publishContainer(guid, policy);
    }

    /// The same walk by a publish job rebuilt from the record that its run wrote before a stop cut it short, as the
    /// next start rebuilds it.
    int resumeNow(const QString& guid, int policy, const std::function<void(KXCloudConnectPublishJob&)>& prepare = {})
    {
        KXCloudConnectControllerJob* raw = nullptr;
        const QJsonObject record {
            {"type", int(KXCloudConnectController::kPublish)}, {"guid", guid}, {"policy", policy}};
        if (const int error = mFacade->controller()->createJobFromJson(record, raw); error != kKXNoError)
            return error;
        const auto job
            = KXDynamicCast<KXCloudConnectPublishJob>(KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw));
        if (!job)
            return kKXErrMemory;
        if (prepare)
            prepare(*job);
        return job->publishContainer(guid, policy);
    }

    void start()
    {
        KXCloudConnect::Options options;
        options.storageUrl = mServer.storage().url().toString();
        adjust(options);
        ASSERT_NO_FATAL_FAILURE(startSyncFacade(mCatalog.get(), mSettings.get(), mConfig.get(), options, mFacade));
    }

    /// A test's own choices of the facade's options.
    virtual void adjust(KXCloudConnect::Options&) {}
    /// The types of the photos' settings that the settings service keeps.
    virtual std::list<std::string> settingsTypes() const { return {kKXVeskPluginIDDevelop}; }

    void TearDown() override
    {
        if (mLoggingBefore)
            KXConfig::sharedInstance()->setValueInt("cloud_connect_service", "logging", *mLoggingBefore);
        endSyncProcess();
        mSettings.reset();
        KXNDService::shutdown();
        mCatalog.reset();
        KXExploreService::shutdown();
        KXHttp::setCertificateAuthorityFile({});
        // A callback of the server may use members that go before the server does: from here on none runs.
        mServer.onRequest = nullptr;
        mServer.storage().onRequest = nullptr;
        mServer.storage().stallUpload = nullptr;
    }

    QString path(const QString& name) const { return mFolder.filePath(name); }

    /// A picture of one colour at `name` below the test's folder; its folders are made as needed.
    void writePicture(const QString& name, QSize size, Qt::GlobalColor color)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path(name)).path()));
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        ASSERT_TRUE(image.save(path(name)));
    }

    /// Brings a folder below the test's folder, with all that it holds, into the catalog, as a scan does.
    void explore(const QString& folder)
    {
        KXExploreService::_ExploreParams params;
        params.recursive = true;
        params.reconcile = true;
        params.processResults = true;
        KXSharedPtrCpp<KXExploreDataSourceResults> results;
        ASSERT_OK(mCatalog->explore(KXQtPath(path(folder), true), params, results.outRef(), nullptr));
    }

    QString folderGuid()
    {
        KXExploreKey key;
        EXPECT_OK(mCatalog->keyFromPath(KXQtPath(path("photos"), true), key));
        QString guid;
        EXPECT_OK(mCatalog->guidForKey(key, guid));
        return guid;
    }

    /// The other client of the account.
    KXSharedPtrCpp<KXCloudConnectService> peer()
    {
        auto client = KXMakeShared<KXCloudConnectService>(nullptr, nullptr);
        client->setServerSettings({}, {mServer.serverName()});
        client->updateServerURLs(mServer.serverName());
        _KXCloudConnectEnrollParams params {.email = "a@example.com",
                                            .password = "pw",
                                            .clientName = "B",
                                            .clientGuid = "peer-b",
                                            .clientType = "test",
                                            .secret = "peer-secret"};
        KXCloudConnectService::_EnrollResponse enrolled;
        EXPECT_OK(client->enroll(params, nullptr, enrolled));
        KXCloudConnectService::_AuthenticateResponse response;
        EXPECT_OK(client->initialize(mServer.serverName(), "peer-b", enrolled.userId, "peer-secret", 1, 1, nullptr,
                                     response));
        return client;
    }

    /// The times at which the requests to "METHOD /api/path" arrived.
    void recordTimes(const QString& call)
    {
        mServer.onRequest = [this, call](const HttpRequest& request) {
            if (QString::fromLatin1(request.method) + ' ' + request.path() == call) {
                const std::lock_guard lock(mTimesMutex);
                mTimes.push_back(mClock.elapsed());
            }
            return HttpReply {0};
        };
        mClock.start();
    }

    /// Runs `pause`, which holds the poller, as a poll asks the server for the messages, and returns once that poll has
    /// ended. A pause lets the poll already under way run to its end and take in what it finds; once this returns, no
    /// poll is under way, nor does one start while the pause holds, so that nothing comes in by message meanwhile.
    /// The server's request hook is this call's while it runs.
    void pauseBetweenPolls(const std::function<void()>& pause)
    {
        std::atomic<int> counted = -1; // The polls completed before the one under way when the pause came.
        mServer.onRequest = [&](const HttpRequest& request) {
            if (counted < 0 && request.method == "GET" && request.path() == "/api/messages"
                && !request.json()["latest"].toBool()) {
                const int completed = mFacade->poller()->completedPolls();
                pause();
                counted = completed;
            }
            return HttpReply {0};
        };
        const auto unhook = qScopeGuard([&] { mServer.onRequest = nullptr; });
        ASSERT_TRUE(waitUntil([&] { return counted >= 0; }, std::chrono::seconds(20))) << "no poll asked";
        ASSERT_TRUE(waitUntil([&] { return mFacade->poller()->completedPolls() > counted; }, std::chrono::seconds(20)))
            << "the poll under way did not end";
    }

    /// The start-up reconcile lists the account's photos once and fetches those that the sync model lacks: a photo of
    /// the other client stored on the server before that listing comes in with it, whatever the test does meanwhile.
    void waitForStartupReconcile()
    {
        const auto listed = [&] {
            const auto requests = mServer.requests();
            return std::any_of(requests.begin(), requests.end(), [](const HttpRequest& request) {
                return request.path() == "/api/photos" && QByteArray(request.method) != "POST"
                    && !request.body.contains("guids");
            });
        };
        ASSERT_TRUE(waitUntil(listed, std::chrono::seconds(20)));
        ASSERT_TRUE(waitForSyncIdle(mFacade));
    }

    /// The login and the account's download each queue an estimate of the account's storage, which stores its sums
    /// over the counters when it ends: waits until they have ended, so that a count made from here on is not
    /// overwritten by an estimate that summed before it.
    void waitForStorageEstimates()
    {
        ASSERT_NO_FATAL_FAILURE(waitForStartupReconcile());
        ASSERT_TRUE(waitUntil([&] { return mFacade->controller()->pendingCount() == 0; }, std::chrono::seconds(20)));
    }

    /// Stops the facade and has the next one that starts log at `level` into the test's own file, `logFile()`. The
    /// configured level comes back at the test's end.
    void logToFile(int level = 1)
    {
        KXConfig* config = KXConfig::sharedInstance();
        if (!mLoggingBefore) {
            int before = 0;
            ASSERT_OK(config->valueInt("cloud_connect_service", "logging", before));
            mLoggingBefore = before;
        }
        endSyncProcess();
        mConfig->setLoggingPath(KXQtPath(logFile()));
        ASSERT_OK(config->setValueInt("cloud_connect_service", "logging", level));
    }

    QString logFile() const { return path("sync.log"); }

    /// What the facade's log has written into `logFile()`.
    QString logText() const
    {
        QFile written(logFile());
        EXPECT_TRUE(written.open(QIODevice::ReadOnly));
        return QString::fromUtf8(written.readAll());
    }

    /// The catalog's item of the GUID, or none; items of the sync model are read as it holds them.
    KXSharedPtrCpp<KXExploreBaseItem> catalogItem(const QString& guid)
    {
        KXExploreBaseItem* raw = nullptr;
        EXPECT_OK(mCatalog->readCopy(guid, kExploreReadNoServer, raw));
        return KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    }

    /// An album of this catalog holding the folder's first `photos` photos; returns its GUID. Both sides record the
    /// membership, as the catalog keeps it: the album its photos, each photo the album's key and GUID.
    QString makeAlbum(const QString& guid, const QString& name, int photos)
    {
        auto album = KXMakeShared<KXExploreAlbum>();
        album->setGuid(guid);
        album->setName(name);
        std::vector<KXSharedPtrCpp<KXExploreBaseItem>> members;
        for (int index = 0; index < photos; ++index) {
            auto photo = catalogItem(photoGuid(index));
            if (!photo)
                continue;
            album->addItem(photo->id(), photo->guid());
            members.push_back(std::move(photo));
        }
        KXExploreBaseItem* albumItem = album.get();
        EXPECT_OK(mCatalog->update(albumItem, 0, "test"));
        for (const auto& photo : members) {
            {
                const KXExploreItemLocker lock(photo.get());
                EXPECT_OK(mCatalog->getAddable(photo.get())->addAlbumMembership(album->id(), guid));
            }
            EXPECT_OK(mCatalog->update(photo.get(), 0, "test"));
        }
        return guid;
    }

    QString photoGuid(int index)
    {
        KXExploreKey key;
        EXPECT_OK(mCatalog->keyFromPath(KXQtPath(path(QString("photos/p%1.png").arg(index))), key));
        QString guid;
        EXPECT_OK(mCatalog->guidForKey(key, guid));
        return guid;
    }

    /// Writes develop settings whose bytes are `text` for a photo of this catalog.
    void editSettings(const QString& guid, const QByteArray& text)
    {
        ASSERT_NO_FATAL_FAILURE(writeDevelopSettings(mSettings.get(), guid, text));
    }

    QByteArray settingsOf(const QString& photo)
    {
        QString guid = photo;
        KXSharedPtrCpp<KXNDPresetWrapper> record;
        EXPECT_OK(mSettings->getSettingForPhotoCopy2(guid, record, kKXVeskPluginIDDevelop, false, false));
        return record && record->data() ? record->data()->toQByteArray() : QByteArray();
    }

    /// The develop settings that the server holds for a photo, read by the other client.
    QByteArray serverSettingsOf(KXCloudConnectService* other, const QString& photo)
    {
        KXHttp http;
        KXCloudConnectService::SettingsMap found;
        if (other->getSettingsForPhoto({photo}, &http, nullptr, {}, found) != kKXNoError || found[photo].empty())
            return {};
        const auto& record = found[photo].front();
        return record->data() ? record->data()->toQByteArray() : QByteArray();
    }

    /// The other client writes develop settings for a photo, dated `modified`, and tells the account.
    void peerEditsSettings(KXCloudConnectService* other, const QString& photo, const QByteArray& text,
                           const QDateTime& modified)
    {
        auto record = KXMakeShared<KXNDPresetWrapper>();
        const auto data = KXAdoptC(CFDataCreate(nullptr, text.constData(), text.size()));
        record->setData(data.get(), false);
        record->setPluginID({kKXVeskPluginIDDevelop});
        record->setUsage(kKXNDUsagePhotoSettings);
        record->setUUID(peerUuid("peer-" + photo));
        record->setModified(modified);
        ASSERT_OK(other->setSettingForPhotos({{record.get(), photo}}, nullptr));
        ASSERT_OK(other->storeChanges({{.guid = photo,
                                        .clientGuid = "peer-b",
                                        .type = kCloudChangeNDPhotoChanged,
                                        .objectType = kCloudObjectNDESettings}},
                                      nullptr));
    }

    /// Publishes the folder, ends the session and writes `text` as photo 1's develop settings, so that the sync can
    /// only journal the edit; runs `beforeStop` with the other client, stops the facade, starts it again and logs in.
    /// The other client must then read the edit from the server.
    void editAcrossAStop(const QByteArray& text, const std::function<void(KXCloudConnectService* other)>& beforeStop)
    {
        ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
        ASSERT_TRUE(waitForSyncIdle(mFacade));
        const auto other = peer();
        mFacade->cloudService()->endSession(0, nullptr);
        editSettings(photoGuid(1), text);
        beforeStop(other.get());
        if (HasFatalFailure())
            return;
        endSyncProcess();

        start();
        ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
        EXPECT_TRUE(
            waitUntil([&] { return serverSettingsOf(other.get(), photoGuid(1)) == text; }, std::chrono::seconds(20)));
    }

    std::vector<qint64> times()
    {
        const std::lock_guard lock(mTimesMutex);
        return mTimes;
    }

    QTemporaryDir mFolder;
    SyncServerStandIn mServer;
    ToolsFactory mTools;
    TestPresetProcessor mPresetProcessor;
    KXSharedPtrCpp<KXExploreService> mCatalog;
    KXSharedPtrCpp<TestSyncConfig> mConfig;
    KXSharedPtrCpp<KXNDService> mSettings;
    KXCloudConnect* mFacade = nullptr;
    QElapsedTimer mClock;
    std::mutex mTimesMutex;
    std::vector<qint64> mTimes;
    /// The configured logging level that `logToFile` changed, which the test's end puts back.
    std::optional<int> mLoggingBefore;
};

} // namespace
