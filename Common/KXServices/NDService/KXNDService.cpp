/*
 * Runs the life of the settings service: it creates the single instance, checks the store before a
 * model opens it, counts pauses, passes messages to the bus, and backs the store up at shutdown.
 * Initialize publishes a model that the other methods fetch as a counted copy under the state
 * mutex, so a restart cannot free it while they use it. It also moves an old store to its new
 * location and hands rendering to the host's preset processor.
 */
#include "Common/KXServices/NDService/KXNDService.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXServices/CloudConnect/IKXCloudConnect.h"
#include "Common/KXServices/ExploreService/Database/KXExploreDBBackup.h"
#include "Common/KXServices/NDService/IKXNDServicePresetProcessor.h"
#include "Common/KXServices/NDService/KXNDApplyParams.h"
#include "Common/KXServices/NDService/KXNDMenuProvider.h"
#include "Common/KXServices/NDService/KXNDModel.h"
#include "Common/KXServices/NDService/KXNDServiceLevelDB.h"
#include "Common/Utilities/IKXUserDataMigrationTools.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXPluginIDs.h"

#include <QDir>

const QString KXNDService::kConfigNdService = QStringLiteral("nde_service");
const QString KXNDService::kConfigNdService_LogLevel = QStringLiteral("log_level");
const QString KXNDService::kSidecarExtension = QStringLiteral(".vyn");
const QString KXNDService::kRawPresetExtension = QStringLiteral(".kxp");
const QString KXNDService::kRawResizePresetExtension = QStringLiteral(".kxr");
const QString KXNDService::kNDMimeType = QStringLiteral("vyn/nde_uuid");
// The leading colons matter: inside this initializer the bare name would mean the class member
// itself, not the global constant.
const std::string KXNDService::kKXVeskPluginIDProcess = ::kKXVeskPluginIDProcess;
const std::string KXNDService::kKXVeskPluginIDLocalAdjustments = ::kKXVeskPluginIDLocalAdjustments;
const std::string KXNDService::kKXVeskPluginIDPriskEffects = ::kKXVeskPluginIDPriskEffects;
const std::string KXNDService::kKXVeskPluginIDResize = ::kKXVeskPluginIDResize;

// Held for the whole of initialize and shutdown as well as for access to the instance pointer, so
// a start and a stop cannot overlap.
std::mutex KXNDService::sNDServiceMutex;
KXSharedPtrCpp<KXNDService> KXNDService::sNDService;

namespace {

const QString kStoreFolder = QStringLiteral("Core");

} // namespace

/// Lets the catalog's backup tool judge a copy of the preset store.
class KXNDServiceDbValidatorBridge final : public IKXDatabaseValidatorBridge {
public:
    explicit KXNDServiceDbValidatorBridge(KXNDService* service)
        : mService(service)
    {
    }
    bool isDatabaseValid(const KXQtPath& folder) override { return KXNDService::isDatabaseValid(folder); }
    // Passes the count on to the service, because the service owns this bridge: a reference to the
    // bridge has to keep the service alive.
    void retain() override { mService->AddRef(); }
    void release() override { mService->Release(); }

private:
    // Not counted: a counted pointer here would form a cycle with the service's ownership of the
    // bridge, and neither would be freed.
    KXNDService* mService;
};

KXNDService::KXNDService()
    : mBus(std::make_unique<KXMessageBus<KXNDServiceMsg>>())
    , mMenuProvider(KXAdopt<IKXNDMenuProvider>(new KXNDMenuProvider))
    , mDbValidatorBridge(std::make_unique<KXNDServiceDbValidatorBridge>(this))
{
    // The bus runs from construction on, so listeners can be added and messages sent before
    // initialize has produced a model.
    mBus->setName(QStringLiteral("KXNDService"));
    mBus->start(QThread::InheritPriority);
}

KXNDService::~KXNDService()
{
    mMenuProvider = nullptr;
    // The stopping message is sent and flushed while the bus still exists; resetting the bus first
    // would leave listeners without it. The model goes only afterwards.
    KXNDServiceMsg stopping;
    stopping.kind = KXNDServiceMsg::kKXNDMsgServiceStopping;
    mBus->send({stopping});
    mBus->flush();
    mBus.reset();
    mModel = nullptr;
    mCloudConnect = nullptr;
    mDbValidatorBridge.reset();
    mParams = nullptr;
}

KXSharedPtrCpp<KXNDService> KXNDService::sharedInstanceAddRef()
{
    const std::lock_guard lock(sNDServiceMutex);
    // After a shutdown the pointer is null again, so the next call makes a fresh service, which
    // has no model until it is initialized.
    if (!sNDService)
        sNDService = KXAdopt(new KXNDService);
    return sNDService;
}

KXSharedPtrCpp<KXNDModel> KXNDService::model() const
{
    const std::lock_guard lock(mStateMutex);
    return mModel;
}

KXSharedPtrCpp<KXNDServiceParams> KXNDService::params() const
{
    const std::lock_guard lock(mStateMutex);
    return mParams;
}

int KXNDService::initialize(KXNDServiceParams* params)
{
    const std::lock_guard lock(sNDServiceMutex);
    // A restart forgets earlier pauses, so the new model starts with none outstanding. A resume
    // left over from before then finds 0 and does nothing.
    mPauseCount = 0;
    {
        const std::lock_guard state(mStateMutex);
        mParams = KXRetain(params);
        // The processor is the host's, not the parameters': a start without parameters keeps the one it has.
        if (params)
            mPresetProcessor = params->presetProcessor();
    }
    // The folder is made before the check below, which works on the store inside it.
    if (params && !params->databaseLocation().exists())
        KX_TRY(KXQtPathUtils::createFolder(params->databaseLocation()));

    // The nothrow form gives null when memory runs out, so the next line can return an error code
    // instead of letting an exception escape.
    auto made = KXSharedPtrCpp<KXNDModel>::adopt(new (std::nothrow) KXNDModel);
    KX_REQUIRE(made, kKXErrMemory);
    {
        const std::lock_guard state(mStateMutex);
        mModel = made;
    }
    if (params) {
        KXLog("Checking the non-destructive database.\n");
        KXExploreDBBackup backup(params->databaseLocation(), mDbValidatorBridge.get());
        bool valid = false;
        bool restored = false;
        // The return code tells whether the check could run, valid whether the store is usable,
        // and restored whether a backup replaced it.
        const int checked = backup.checkAndRestoreDbIfNecessary({}, valid, restored);
        if (checked != kKXNoError)
            KX_LOGGED(checked);
        if (restored) {
            KXLog("Non-destructive database was restored.\n");
            // Kept on the model, where wasDatabaseRestored reads it for as long as this model is
            // the published one.
            made->setDatabaseRestored(true);
        }
        // Both tests are needed: a check that returns no error but leaves valid false must also
        // stop the start.
        if (checked != kKXNoError || !valid) {
            // A model that never opened its store would answer every read with nothing found: without one, reads
            // refuse until a start succeeds.
            const std::lock_guard state(mStateMutex);
            mModel = nullptr;
            return KX_LOGGED(kKXErrNDStoreUnrecoverable);
        }
    }
    KX_TRY(made->initialize(params));

    KXNDServiceMsg started;
    started.kind = KXNDServiceMsg::kKXNDMsgServiceStarted;
    sendMessage(started);
    if (KXConfig* config = KXConfig::sharedInstance()) {
        int level = 0;
        config->valueInt(kConfigNdService, kConfigNdService_LogLevel, level);
        made->setLogLevel(level);
        // Later changes of the log level arrive through loadConfig; the lines above apply the
        // level for this start.
        config->registerCallback(kConfigNdService, &KXNDService::loadConfig);
    }
    return kKXNoError;
}

void KXNDService::loadConfig(KXConfig* config)
{
    // The callback is static and gets only the configuration, so it looks the service up. It
    // copies the pointer instead of calling sharedInstanceAddRef, which would create a service
    // when none exists. The copy keeps the service alive once the lock is let go.
    KXSharedPtrCpp<KXNDService> service;
    {
        const std::lock_guard lock(sNDServiceMutex);
        service = sNDService;
    }
    if (!config || !service)
        return;
    if (const KXSharedPtrCpp<KXNDModel> model = service->model()) {
        int level = 0;
        config->valueInt(kConfigNdService, kConfigNdService_LogLevel, level);
        model->setLogLevel(level);
    }
}

int KXNDService::shutdown()
{
    const std::lock_guard lock(sNDServiceMutex);
    if (!sNDService)
        return kKXErrNoObject;
    int result = kKXNoError;
    // The model stops before the backup so that the store is closed when its files are copied. The
    // model's result is what the caller gets; a failed backup is only logged.
    if (const KXSharedPtrCpp<KXNDModel> model = sNDService->model())
        result = model->shutdown();
    if (const KXSharedPtrCpp<KXNDServiceParams> params = sNDService->params();
        params && !params->databaseLocation().isEmpty()) {
        KXExploreDBBackup backup(params->databaseLocation(), sNDService->mDbValidatorBridge.get());
        KX_LOGGED(backup.backupDatabase());
    }
    // Drops only the class's own reference: the destructor runs now, or later when the last holder
    // lets go of the service.
    sNDService = nullptr;
    return result;
}

int KXNDService::pause()
{
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    int result = kKXNoError;
    // Only the first of several nested pauses reaches the model; the others just raise the count.
    if (mPauseCount.load() == 0 && model)
        result = model->pause();
    ++mPauseCount;
    return result;
}

int KXNDService::resume()
{
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    // A resume without a pause leaves the count at 0: below it, the next pause would not pause the model.
    int count = mPauseCount.load();
    do {
        // When the exchange fails, it reloads count with the current value, so this test for 0 is
        // made afresh on each round and the count cannot fall below 0.
        if (count == 0)
            return kKXNoError;
    } while (!mPauseCount.compare_exchange_weak(count, count - 1));
    // Here count is the value before the decrement. After two pauses, the first resume takes 2 to
    // 1 and leaves the model paused; the second takes 1 to 0 and resumes it.
    if (count == 1 && model)
        return model->resume();
    return kKXNoError;
}

bool KXNDService::isPaused() const
{
    return mPauseCount.load() > 0;
}

int KXNDService::pauseImpl()
{
    return model()->pause();
}

int KXNDService::resumeImpl()
{
    return model()->resume();
}

void KXNDService::addListener(Listener* listener)
{
    mBus->addListener(listener, mListenerIntervalMs);
}

void KXNDService::removeListener(Listener* listener)
{
    // Removed first and flushed second, so the messages still pending are delivered without this
    // listener.
    mBus->removeListener(listener);
    mBus->flush();
}

void KXNDService::sendMessage(const KXNDServiceMsg& message)
{
    mBus->send({message});
}

void KXNDService::sendMessages(const std::vector<KXNDServiceMsg>& messages)
{
    if (!messages.empty())
        mBus->send(messages);
}

void KXNDService::flushMessages()
{
    mBus->flush();
}

QString KXNDService::machineUUID() const
{
    const KXSharedPtrCpp<KXNDServiceParams> params = this->params();
    return params ? params->machineUUID() : QString();
}

bool KXNDService::isDatabaseValid(const KXQtPath& folder)
{
    return KXNDModel::isDatabaseValid(folder);
}

int KXNDService::verifyDatabase(const KXQtPath& folder, bool& valid)
{
    // Starts as false, so a verification that fails before reaching a verdict does not read as a
    // valid store.
    valid = false;
    return KXNDServiceLevelDB::verify(folder, valid);
}

bool KXNDService::wasDatabaseRestored() const
{
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    return model && model->databaseRestored();
}

void KXNDService::setCloudConnect(IKXCloudConnect* cloud)
{
    const std::lock_guard state(mStateMutex);
    mCloudConnect = KXRetain(cloud);
}

int KXNDService::setWriteSidecars(bool write)
{
    const KXSharedPtrCpp<KXNDServiceParams> params = this->params();
    KX_REQUIRE(params, kKXErrFailed);
    // Changes the parameters object that the host passed to initialize, not a copy, so whoever
    // else holds it sees the new value. Without parameters the call fails.
    params->setWriteSidecarFiles(write);
    return kKXNoError;
}

int KXNDService::setAlwaysUpdateFromSidecar(bool always)
{
    const KXSharedPtrCpp<KXNDServiceParams> params = this->params();
    KX_REQUIRE(params, kKXErrFailed);
    params->setAlwaysUpdateFromSidecar(always);
    return kKXNoError;
}

namespace {

int migrationLocations(IKXUserDataMigrationTools* tools, KXQtPath& oldLocation, KXQtPath& newLocation)
{
    KX_REQUIRE(tools, kKXErrBadParam);
    KX_TRY(tools->pathForKey(IKXUserDataMigrationTools::kPropertyKeyNDServiceLocationOld, oldLocation));
    KX_TRY(tools->pathForKey(IKXUserDataMigrationTools::kPropertyKeyNDServiceLocationNew, newLocation));
    return kKXNoError;
}

} // namespace

int KXNDService::checkNeedToMigrateUserData(IKXUserDataMigrationTools* tools, bool& need)
{
    need = false;
    KXQtPath oldLocation;
    KXQtPath newLocation;
    KX_TRY(migrationLocations(tools, oldLocation, newLocation));
    // True only for an old store with nothing at the new location: if both exist, the new one wins
    // and nothing is copied.
    need = oldLocation.exists() && !newLocation.exists();
    return kKXNoError;
}

int KXNDService::migrateUserData(IKXUserDataMigrationTools* tools)
{
    KXQtPath oldLocation;
    KXQtPath newLocation;
    KX_TRY(migrationLocations(tools, oldLocation, newLocation));
    // Repeats the conditions of checkNeedToMigrateUserData, so calling this when there is nothing
    // to migrate is harmless and succeeds. The old store is only read, never removed.
    if (!oldLocation.exists() || newLocation.exists())
        return kKXNoError;
    // A whole copy is made beside the new location and only then renamed into place, so that an interrupted
    // migration leaves no half store where the next start would open it.
    const KXQtPath parent = newLocation.pathOnly();
    KX_TRY(KXQtPathUtils::createFolder(parent));
    // The unique name avoids a partial copy left by an earlier interrupted run. Sharing the parent
    // folder with the target lets the last step be a plain rename.
    const KXQtPath copy = KXQtPathUtils::createPathWithUniqueName(parent, newLocation.filename() + ".partial", false);
    KX_REQUIRE(!copy.isEmpty(), kKXErrFailed);
    if (const int copied = KXQtPathUtils::copyRecursive(oldLocation, copy); copied != kKXNoError) {
        // A failed copy is deleted and the copy's own error returned; the new location still does
        // not exist, so a later start can try again.
        KXQtPathUtils::deleteItem(copy);
        return KX_LOGGED(copied);
    }
    KX_REQUIRE(QDir().rename(copy.path(), newLocation.path()), kKXErrFailed);
    return kKXNoError;
}

int KXNDService::applySync(KXNDApplyParams* params, KXSharedPtrC<__KXImage>& image)
{
    // Cleared before the checks, so a refused request leaves no earlier picture in the caller's
    // pointer.
    image = nullptr;
    KX_REQUIRE(params && (params->sourceImage() || params->rawData()), kKXErrBadParam);
    KX_REQUIRE(!params->photoSettings().empty(), kKXErrBadParam);
    KX_REQUIRE(mPresetProcessor, kKXErrFailed);
    __KXImage* rendered = nullptr;
    const int status = mPresetProcessor->process(params, rendered);
    // Adopted whatever the status, so an image that the processor made before failing is still
    // released. A caller must therefore judge success by the returned code, not by whether there
    // is an image.
    image = KXSharedPtrC<__KXImage>::adopt(rendered);
    return KX_LOGGED(status);
}
