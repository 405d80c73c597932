#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSync.h"
#include "Common/KXServices/ExploreService/Service/KXExploreUpdateFlags.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectDrive.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectLoginCmd.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPreviewStateCache.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectReusableThread.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSyncJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Service/IKXExploreToolsForFilterFactory.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/NDService/IKXNDServiceIterators.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/Remote/Auth/KXAuthorizeBackblaze.h"
#include "Common/Remote/Auth/KXRemoteHosts.h"
#include "Common/Remote/Drives/KXRemoteDriveBackblaze.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFURL.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Common/Remote/Registry/KXRemoteService.h"
#include "Common/Utilities/KXQtNetwork.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QImage>
#include <QImageReader>
#include <QJsonArray>
#include <QScopeGuard>
#include <functional>

#include <utility>
#include <vector>

namespace {

/// The configuration bundle of the sync.
const QString kConfigBundle = "cloud_connect_service";

std::mutex sInstanceMutex;
KXCloudConnect* sInstance = nullptr; // Guarded by `sInstanceMutex`.
/// Stopped facades that a later `startup` replaced. They are never freed: a caller of `sharedInstance` may still hold
/// one. Guarded by `sInstanceMutex`.
std::vector<KXCloudConnect*> sReplaced;

/// Update flag: store in the sync model only.
constexpr int kUpdateLocalOnly = 0x80;

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

QString kindSuffix(int kind)
{
    switch (kind) {
    case kCloudPreviewThumbnail: return "_thumb";
    case kCloudPreviewPreview: return "_preview";
    case kCloudPreviewOriginalPreview: return "_op";
    case kCloudPreviewEditable: return "_proxy";
    case kCloudPreviewOriginal: return "_original";
    default: return "_unknown";
    }
}

QString nameEnding(int kind)
{
    switch (kind) {
    case kCloudPreviewOriginal: return {};
    case kCloudPreviewEditable: return ".kxphoto";
    default: return ".jpg";
    }
}

} // namespace

int KXCloudConnect::startup(KXExploreService* catalog, KXNDService* settings)
{
    KXCloudConnect* facade = nullptr;
    {
        const std::lock_guard lock(sInstanceMutex);
        // A facade that has not been stopped stays: a new one in its place would leave its threads and its store to
        // nobody.
        if (!sInstance || sInstance->mShutDown) {
            if (sInstance)
                sReplaced.push_back(sInstance);
            sInstance = new KXCloudConnect(catalog, settings);
        }
        facade = sInstance;
    }
    KXConfig* config = KXConfig::sharedInstance();
    int level = 0;
    if (config && config->valueInt(kConfigBundle, "logging", level) == kKXNoError)
        facade->mLoggingLevel = level;
    if (config)
        logged(config->registerCallback(kConfigBundle, &KXCloudConnect::loadConfig));
    return kKXNoError;
}

void KXCloudConnect::loadConfig(KXConfig* config)
{
    int level = 0;
    if (!config || config->valueInt(kConfigBundle, "logging", level) != kKXNoError)
        return;
    // The level of the log itself stays as `initialize` set it.
    const std::lock_guard lock(sInstanceMutex);
    if (sInstance)
        sInstance->mLoggingLevel = level;
}

KXCloudConnect* KXCloudConnect::sharedInstance()
{
    const std::lock_guard lock(sInstanceMutex);
    return sInstance;
}

void KXCloudConnect::releaseInstances()
{
    std::vector<KXCloudConnect*> facades;
    {
        const std::lock_guard lock(sInstanceMutex);
        std::swap(facades, sReplaced);
        if (sInstance)
            facades.push_back(std::exchange(sInstance, nullptr));
    }
    // The stop comes before the last reference goes: the parts that the stop releases are gone before the facade is.
    for (KXCloudConnect* facade : facades) {
        if (facade->mInitialized)
            facade->shutdown();
        facade->Release();
    }
}

KXCloudConnect::KXCloudConnect(KXExploreService* catalog, KXNDService* settings)
    : mCatalog(catalog)
    , mSettingsService(KXRetain(settings))
{
    // The parts that the facade owns exist from the start; `initialize` opens and starts them.
    mController = KXMakeShared<KXCloudConnectController>(catalog, this);
    mPoller = KXMakeShared<KXCloudConnectSync>(this, mController.get());
    mModel = KXMakeShared<KXCloudConnectModel>();
}

KXCloudConnect::~KXCloudConnect() = default;

void KXCloudConnect::setOptions(const Options& options)
{
    if (mInitialized)
        return;
    mOptions = options;
}

void KXCloudConnect::onAuthenticated(int result, const KXCloudConnectService::_AuthenticateResponse& response)
{
    if (result == kKXNoError)
        updateBacklazeCredentials(response.storageId, response.storageKey);
}

int KXCloudConnect::initialize(KXBackgroundTaskMgr* taskMgr, IKXCloudConnectConfig* config, bool& created)
{
    created = false;
    mLoginDenied = false;
    KX_REQUIRE(config, kKXErrBadParam);
    mConfig = KXRetain(config);
    if (const int level = mLoggingLevel; level > 0) {
        mLog.level = level;
        // The log appends to the configured file, else, or when that can't be opened, to the library's log.
        if (const KXQtPath path = config->getLoggingPath(); !path.isEmpty()) {
            mLog.path = path;
            const CFURLPtr url = CFURLPtr::adopt(path.createCFUrl());
            if (KXStreamPtr stream = KXAdoptC(KXStreamCreateForFile(url.get(), "ab"));
                stream && KXStreamOpen(stream.get()) == kKXNoError) {
                mLogStream = std::move(stream);
                mLog.stream = mLogStream.get();
            }
        }
        KXQtLog::log(0, mLog, "Vyn Sync Starting ", QDateTime::currentDateTime().toString(Qt::TextDate), "\n\n\n");
    } else if (const KXQtPath path = config->getLoggingPath(); !path.isEmpty()) {
        mLog.path = path;
    }
    mTaskMgr = taskMgr;
    mService = KXMakeShared<KXCloudConnectService>(
        mCatalog, [this](int result, const KXCloudConnectService::_AuthenticateResponse& response) {
            onAuthenticated(result, response);
        });
    mPreviewStates = KXMakeShared<KXCloudConnectPreviewStateCache>();
    mOriginalStates = KXMakeShared<KXCloudConnectPreviewStateCache>();
    mClientGuid = config->getClientGuid();
    setUserID(config->getUserID());
    mService->setLogParams(mLog);
    mPoller->setLogParams(mLog);
    mController->setLogParams(mLog);
    mService->updateServerURLs(config->getServer());
    KXQtLog::log(1, mLog, "Vyn Sync is talking to server ", serverTypeToString(config->getServer()), "\n");
    KXQtLog::log(1, mLog, "Vyn Sync client ID is ", config->getClientGuid(), "\n");
    // The host's factory makes the catalog tools over the facade's core once, as every later search will.
    const auto tools = KXSharedPtrCpp<IKXExploreToolsForFilter>::adopt(createToolsForFilter());
    const KXQtPath folder = config->getDatabaseLocation();
    created = !folder.isEmpty() && !QFileInfo::exists(QDir(folder.toString()).filePath(getDatastoreName()));
    bool upgrade = false;
    if (const int error = mModel->open(folder, mController.get(), config->getSynchronousWrites(), upgrade);
        error != kKXNoError) {
        created = false;
        return logged(error);
    }
    mCloudDrive = KXMakeShared<KXCloudConnectDrive>(this);
    // The poller starts from the stored position once the login is done.
    KX_TRY(logged(mPoller->prepare()));
    // The controller's scheduler waits for the login; the catalog's changes are journalled from now on.
    KX_TRY(logged(mController->initialize()));
    if (config->isSyncHost())
        logged(openImageCaches());
    if (!mOptions.storageUrl.isEmpty())
        KXRemoteSetHostUrl(KXRemoteHost::BackblazeApi, QUrl(mOptions.storageUrl));
    mInitialized = true;
    return kKXNoError;
}

bool KXCloudConnect::networkUp() const
{
    if (mOptions.networkCheck)
        return mOptions.networkCheck();
    // The platform's check skips the loopback interface, where a sync server on this computer listens.
    if (serverOnLoopback())
        return true;
    return KXQtNetwork::sharedInstance()->isReachable();
}

bool KXCloudConnect::serverOnLoopback() const
{
    if (!mConfig)
        return false;
    const QString host = QUrl::fromUserInput("https://" + mConfig->getServer()).host();
    if (host.isEmpty())
        return false;
    if (host.compare("localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

int KXCloudConnect::shutdown()
{
    const std::lock_guard lock(mLoginMutex);
    // The parts that a stop releases are gone after the first one.
    if (mShutDown)
        return kKXNoError;
    mShutDown = true;
    mInitialized = false;
    // Every step runs whatever the one before it reported; the code of the last step that reports one is returned.
    int result = kKXNoError;
    const auto step = [&result](int code) {
        if (code != kKXNoError)
            result = logged(code);
    };
    QElapsedTimer timer;
    timer.start();
    stopLogin();
    if (mModelLoadThread) {
        mModelLoadThread->stop();
        mModelLoadThread.reset();
    }
    // The first run stays pending: a download that a stop interrupts runs again at the next login.
    stopFullDownload();
    KXQtLog::log(1, mLog, "Vyn Sync: Shutting down the sync thread.\n");
    mPoller->stop();
    if (!mPoller->lastMessageId().isEmpty()) {
        mConfig->setLastMessageID(mPoller->lastMessageId());
        mConfig->setLastMessageTimestamp(mPoller->syncTimestamp());
    }
    // The controller's last pass turns the catalog's and the settings' pending changes into stored jobs.
    KXQtLog::log(1, mLog, "Vyn Sync: Shutting down the controller.\n");
    step(mController->shutdown());
    if (mService && mService->isLoggedIn()) {
        KXQtLog::log(1, mLog, "Vyn Sync: Shutting down the API Service.\n");
        step(mService->endSession(mController->clientStorageUsed(), nullptr));
    }
    mPoller.reset();
    mController.reset();
    {
        const std::lock_guard storage(mStorageMutex);
        mDrive.reset();
        mStorageService.reset();
    }
    mCloudDrive.reset();
    // No job and no poll runs any more: nothing reads the caches now.
    if (mInternalCache) {
        KXQtLog::log(1, mLog, "Vyn Sync: Shutting down the working cache.\n");
        mInternalCache->stop();
        mInternalCache.reset();
        mInternalCacheParams.reset();
    }
    if (mSyncCache) {
        KXQtLog::log(1, mLog, "Vyn Sync: Shutting down the cache.\n");
        mSyncCache->stop();
        mSyncCache.reset();
        mSyncCacheParams.reset();
    }
    // The host keeps its own reference to save the configuration after the stop.
    mConfig.reset();
    KXQtLog::log(1, mLog, "Vyn Sync: Shutting down the model.\n");
    step(mModel->close());
    mModel.reset();
    if (mLoggingLevel >= 1)
        KXQtLog::log(1, mLog, "Vyn Sync: Shutdown took ", timer.elapsed(), " ms.\n");
    return result;
}

int KXCloudConnect::logout(__KXProgress* progress)
{
    KX_REQUIRE(mService, kKXErrNotReady);
    return logged(mService->endSession(0, progress));
}

int KXCloudConnect::unenroll()
{
    if (!isEnrolled())
        return kKXNoError;
    if (mService && mService->isLoggedIn())
        logged(mService->endSession(0, nullptr));
    // Only the cloud side's own copies go; the catalog's photos stay as they are.
    logged(resetLocal(false));
    KXCloudConnectChange unenrolled;
    unenrolled.type = kCloudChangeUnenrolled;
    unenrolled.guid = mConfig->getClientGuid();
    sendMessages({unenrolled});
    if (const int error = mConfig->clear(); error != kKXNoError)
        return logged(error);
    return kKXNoError;
}

QString KXCloudConnect::clientGUID() const
{
    return mConfig ? mConfig->getClientGuid() : QString();
}

int KXCloudConnect::getClients(bool fromServer, std::vector<_KXCloudConnectClientData>& clients)
{
    return getClients(true, fromServer, nullptr, clients);
}

int KXCloudConnect::getClients(bool reload, bool fromServer, __KXProgress* progress,
                               std::vector<_KXCloudConnectClientData>& clients)
{
    const std::lock_guard lock(mClientsMutex);
    if (!reload && !fromServer) {
        clients = mClients;
        return kKXNoError;
    }
    // A stopped facade keeps its list but has no model or controller to fill it again from.
    KX_REQUIRE(mModel && mService, kKXErrNotReady);
    mClients.clear();
    int result = kKXNoError;
    if (fromServer && mController->isNetworkReachable() && !loginDenied() && mService->isLoggedIn()) {
        KX_TRY(logged(mService->getClients(progress, mClients)));
        KX_TRY(logged(mModel->removeAllClients()));
        for (const _KXCloudConnectClientData& client : mClients)
            result = logged(mModel->storeClient(client.clientGuid, client));
    } else {
        KX_TRY(logged(mModel->getClients(mClients)));
    }
    clients = mClients;
    return result;
}

int KXCloudConnect::getClientData(const QString& guid, bool refresh, _KXCloudConnectClientData& client)
{
    if (!refresh) {
        const std::lock_guard lock(mClientsMutex);
        const auto found = std::find_if(mClients.begin(), mClients.end(), [&](const _KXCloudConnectClientData& known) {
            return known.clientGuid == guid;
        });
        if (found != mClients.end()) {
            client = *found;
            return kKXNoError;
        }
    }
    KX_REQUIRE(mModel && mService, kKXErrNotReady);
    if (mController->isNetworkReachable() && !loginDenied()) {
        KX_TRY(logged(mService->getClientData(guid, nullptr, client)));
        KX_TRY(logged(mModel->storeClient(guid, client)));
    } else {
        KX_TRY(logged(mModel->getClient(guid, client)));
    }
    const std::lock_guard lock(mClientsMutex);
    std::erase_if(mClients, [&](const _KXCloudConnectClientData& known) { return known.clientGuid == guid; });
    mClients.push_back(client);
    return kKXNoError;
}

int KXCloudConnect::removeClient(const QString& guid, bool alsoOnServer)
{
    KX_REQUIRE(mModel, kKXErrNotReady);
    KXQtLog::log(1, mLog, "Vyn Sync : Remove client ", guid, "\n");
    KX_TRY(logged(mModel->removeClient(guid)));
    {
        const std::lock_guard lock(mClientsMutex);
        std::erase_if(mClients, [&](const _KXCloudConnectClientData& known) { return known.clientGuid == guid; });
    }
    if (alsoOnServer)
        return logged(mController->queueDeleteClient(guid, KXCloudConnectController::kPriorityHigh));
    return kKXNoError;
}

bool KXCloudConnect::isClientGuid(const QString& guid)
{
    const std::lock_guard lock(mClientsMutex);
    return std::any_of(mClients.begin(), mClients.end(),
                       [&](const _KXCloudConnectClientData& known) { return known.clientGuid == guid; });
}

int KXCloudConnect::setClientName(const QString& name)
{
    KX_REQUIRE(mService, kKXErrNotReady);
    // A stopped facade keeps its client for the server, but neither the controller nor the configuration.
    KX_REQUIRE(mController && mConfig, kKXErrNotReady);
    if (!mController->isNetworkReachable() || loginDenied())
        return kKXErrForbidden;
    _KXCloudConnectClientData client {mConfig->getClientGuid(), name, mConfig->getClientType(), {}};
    if (const int error = mService->setClientData(client, false, nullptr); error != kKXNoError)
        return logged(error);
    KXCloudConnectChange changed;
    changed.type = kCloudChangeClientChange;
    changed.clientGuid = client.clientGuid;
    changed.timestamp = QDateTime::currentDateTimeUtc();
    return logged(mService->storeChanges({changed}, nullptr));
}

bool KXCloudConnect::isEnabled()
{
    return mConfig && mConfig->isEnabled();
}

bool KXCloudConnect::isLoggedIn() const
{
    return mService && mService->isLoggedIn();
}

void KXCloudConnect::setFastPollServer(bool fast)
{
    if (mPoller)
        mPoller->setPollInterval(fast ? mFastPollMs : mSlowPollMs);
}

int KXCloudConnect::readFolderCopy(const QString& guid, int flags, KXExploreFolder*& folder)
{
    folder = nullptr;
    KXExploreBaseItem* item = nullptr;
    // The key form honours the read flags: a local-only or offline read answers from the model alone.
    const int result = readCopy(keyFromGuid(guid, kExploreItemTypeFolder), flags, item);
    // An item of another kind is no folder: none is handed out, with the read's code.
    if (item && item->type() == kExploreItemTypeFolder)
        folder = static_cast<KXExploreFolder*>(item);
    else if (item)
        item->Release();
    return result;
}

int KXCloudConnect::readAlbumCopy(const QString& guid, int flags, KXExploreAlbum*& album)
{
    album = nullptr;
    KXExploreBaseItem* item = nullptr;
    // The key form honours the read flags: a local-only or offline read answers from the model alone.
    const int result = readCopy(keyFromGuid(guid, kExploreItemTypeAlbum), flags, item);
    // An item of another kind is no album: none is handed out, with the read's code.
    if (item && item->type() == kExploreItemTypeAlbum)
        album = static_cast<KXExploreAlbum*>(item);
    else if (item)
        item->Release();
    return result;
}

int KXCloudConnect::getAllAlbums(std::vector<KXExploreAlbum*>& albums)
{
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    if (!mModel)
        return KX_LOGGED(kErrNoSyncModel);
    const auto tools = KXSharedPtrCpp<IKXExploreToolsForFilter>::adopt(createToolsForFilter());
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypeAlbum}, kSearchOpIs);
    const auto node = KXMakeShared<KXExploreSearchNode>();
    node->setLeftParams(params);
    KXExploreResultView* raw = nullptr;
    const int searched = mModel->searchAdvanced(node.get(), KXExploreSortParams(), tools.get(), raw, nullptr, nullptr);
    const auto view = KXSharedPtrCpp<KXExploreResultView>::adopt(raw);
    if (searched != kKXNoError)
        return logged(searched);
    const int count = view ? view->count() : 0;
    for (int index = 0; index < count; ++index) {
        KXExploreBaseItem* item = nullptr;
        view->itemAtCopy(index, item);
        auto held = KXSharedPtrCpp<KXExploreBaseItem>::adopt(item);
        if (!held || held->type() != kExploreItemTypeAlbum)
            continue;
        KXQtLog::log(2, mLog, "Vyn Sync: Album: ", held->name(), " ", held->guid(), "\n");
        albums.push_back(static_cast<KXExploreAlbum*>(held.detach()));
    }
    return kKXNoError;
}

int KXCloudConnect::searchAdvancedSync(KXExploreSearchNode* node, const KXExploreSortParams& sort,
                                       KXExploreResultView*& view, __KXProgress* progress,
                                       IKXExploreDatabaseSession* /*session*/)
{
    view = nullptr;
    KX_REQUIRE(node, kKXErrBadParam);
    if (!mModel)
        return KX_LOGGED(kErrNoSyncModel);
    // The cloud items are all in the model's object cache: the search runs there, on a copy of the node.
    const auto copy = KXSharedPtrCpp<KXExploreSearchNode>::adopt(node->deepCopy());
    KX_REQUIRE(copy, kKXErrMemory);
    copy->setSearchType(KXExploreSearchNode::kSearchTypeObjectCache);
    const auto tools = KXSharedPtrCpp<IKXExploreToolsForFilter>::adopt(createToolsForFilter());
    return logged(mModel->searchAdvanced(copy.get(), sort, tools.get(), view, progress, nullptr));
}

int KXCloudConnect::remove(const std::vector<KXExploreKey>& keys, bool deleteFiles, bool removeOnServer, const QString&,
                           bool notify)
{
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    // The files of cloud items are the storage's, never removed through the catalog.
    if (deleteFiles)
        return KX_LOGGED(kKXErrNotImplemented);
    if (removeOnServer) {
        const bool reachable = mController && mController->isNetworkReachable();
        if (!reachable && !loginDenied())
            return KX_LOGGED(kKXErrForbidden);
        if (reachable) {
            const int removed = mService->removeObjects(keys, notify, nullptr);
            if (removed != kKXNoError && removed != kKXErrNotFoundOnServer)
                return logged(removed);
        } else {
            // A refused login: the removals wait in the queue for the next session.
            std::vector<QString> guids;
            for (const KXExploreKey& key : keys)
                guids.push_back(QString::fromStdString(key.value()));
            KX_TRY(logged(mController->queueDeleteObjects(guids, KXCloudConnectController::kPriorityHigh, notify)));
        }
    }
    KX_REQUIRE(mModel, kKXErrNotReady);
    std::vector<KXExploreServiceChange> changes;
    const int result = logged(mModel->remove(keys, changes));
    if (notify && mCatalog && !changes.empty())
        mCatalog->sendMessages(changes, false);
    return result;
}

int KXCloudConnect::publishAsync(const QString& containerGuid, KXCloudConnectPolicy policy)
{
    KX_REQUIRE(mController, kKXErrNotReady);
    return logged(mController->queuePublish(containerGuid, policy));
}

int KXCloudConnect::storeMessages(const std::vector<KXCloudConnectChange>& changes, bool now)
{
    // The controller goes with the stop: nothing is sent or queued after it.
    KX_REQUIRE(mService && mController, kKXErrNotReady);
    if (now)
        return logged(mService->storeChanges(changes, nullptr));
    return logged(mController->queueStoreMessages(changes, {}));
}

int KXCloudConnect::openStorage()
{
    const std::lock_guard lock(mStorageMutex);
    if (mDrive)
        return kKXNoError;
    KX_REQUIRE(!mConfig->getStorageID().isEmpty() && !mConfig->getStorageSecret().isEmpty(), kErrNoStorageService);
    // The configuration keeps the storage's session, so that one account authorization serves every drive.
    KXAuthorize* raw = nullptr;
    const int made = mConfig->createStorageAuth(raw);
    const auto auth = KXSharedPtrCpp<KXAuthorize>::adopt(raw);
    if (made != kKXNoError || !auth)
        return KX_LOGGED(made == kKXErrFailed ? kErrNoStorageService : KXCloudConnectConfig::kErrNoStorageAccess);
    auto drive = KXMakeShared<KXRemoteDriveBackblaze>();
    drive->setAuth(auth.get());
    mDrive = drive;
    return kKXNoError;
}

int KXCloudConnect::uploadToStorage(const QString& name, QIODevice* device, QString& fileId)
{
    KX_TRY(openStorage());
    KXSharedPtrCpp<KXRemoteDriveBackblaze> drive;
    {
        const std::lock_guard lock(mStorageMutex);
        drive = mDrive;
    }
    KXRemoteDriveResult result;
    KX_TRY(drive->uploadFile(mConfig->getStorageBucket(), {}, name, device, result));
    fileId = result.fileInfo().remoteID();
    // A stored file without an ID is lost to every reader: that is a failure, to be tried again.
    KX_REQUIRE(!fileId.isEmpty(), kKXErrStorageRejected);
    return kKXNoError;
}

QString KXCloudConnect::storagePath(const QString& guid, int kind) const
{
    // Both parts come from the server or another client: only plain names make a name in the storage.
    const QString user = userID();
    if (!KXCloudConnectUtils::isSafeGuid(guid) || !KXCloudConnectUtils::isSafeGuid(user))
        return {};
    return user + '/' + guid + kindSuffix(kind) + nameEnding(kind);
}

int KXCloudConnect::getPreviewBytes(const QString& guid, int kind, QByteArray& bytes)
{
    bytes.clear();
    KX_REQUIRE(mModel && mService, kKXErrNotReady);
    // A photo's preview is stored under the UUID of the settings it was rendered with, and its original preview
    // under the photo's GUID; a photo without settings has only the original preview.
    if (kind == kCloudPreviewPreview) {
        QString settingsUuid;
        if (mSettingsService) {
            QString photo = guid;
            KXSharedPtrCpp<KXNDPresetWrapper> settings;
            if (mSettingsService->getSettingForPhotoCopy(photo, kKXVeskPluginIDDevelop, settings) == kKXNoError
                && settings)
                settingsUuid = QString::fromStdString(settings->uuid());
        }
        if (!settingsUuid.isEmpty() && fetchStoredFile(guid, settingsUuid, kind, bytes) == kKXNoError)
            return kKXNoError;
        return fetchStoredFile(guid, guid, kCloudPreviewOriginalPreview, bytes);
    }
    return fetchStoredFile(guid, guid, kind, bytes);
}

int KXCloudConnect::fetchStoredFile(const QString& guid, const QString& nameGuid, int kind, QByteArray& bytes)
{
    bytes.clear();
    KXCloudConnectPreviewData data;
    KX_TRY(mModel->getPreviewData(guid, kind, data));
    if (data.id.isEmpty()) {
        std::map<int, KXCloudConnectPreviewData> found;
        KXHttp http;
        KX_TRY(mService->getRemoteDriveIDForGuid(guid, &http, nullptr, found));
        data = found[kind];
    }
    if (data.id.isEmpty())
        return kKXErrFileNotFound;
    const QString name = storagePath(nameGuid, kind);
    KX_REQUIRE(!name.isEmpty(), kKXErrBadParam);
    KX_TRY(openStorage());
    KXSharedPtrCpp<KXRemoteDriveBackblaze> drive;
    {
        const std::lock_guard lock(mStorageMutex);
        drive = mDrive;
    }
    KX_REQUIRE(drive, kKXErrNotReady);
    KXRemoteDriveResult result;
    return drive->getFile(mConfig->getStorageBucket(), name, bytes, result);
}

int KXCloudConnect::syncFolders(const std::vector<KXCloudConnectChange>& messages, KXHttp* http,
                                __KXProgress* /*progress*/, bool* unread)
{
    const std::set<KXExploreKey> updated = filterMessages(kCloudChangeUpdate, messages);
    if (updated.empty())
        return kKXNoError;
    const std::vector<KXExploreKey> keys(updated.begin(), updated.end());
    // The folders come in one request, which a cancel of the batch doesn't cut short.
    std::vector<KXExploreFolder*> folders;
    const int read = mService->getFolders(keys, http, nullptr, folders);
    std::vector<KXSharedPtrCpp<KXExploreFolder>> held;
    for (KXExploreFolder* folder : folders)
        held.push_back(KXSharedPtrCpp<KXExploreFolder>::adopt(folder));
    if (read != kKXNoError) {
        if (unread && read != kKXErrCancelled)
            *unread = true;
        return logged(read);
    }
    std::vector<KXExploreServiceChange> changes;
    int result = kKXNoError;
    for (const auto& folder : held) {
        bool local = false;
        if (mCatalog)
            mCatalog->isLocal(folder->guid(), local);
        if (local || folder->getCloudConnectClientGuid() == mClientGuid) {
            result = logged(reconcileFolder(folder.get()));
            continue;
        }
        const KXExploreItemLocker lock(folder.get());
        result = logged(mModel->update({folder.get()}, kContext, changes));
    }
    if (mCatalog && !changes.empty())
        mCatalog->sendMessages(changes, false);
    return result;
}

int KXCloudConnect::storeCloudCopy(KXExploreBaseItem* item, std::vector<KXExploreServiceChange>& changes)
{
    const KXExploreItemLocker lock(item);
    return mModel->update({item}, kContext, changes);
}

int KXCloudConnect::syncPhotos(const std::vector<KXExploreKey>& keys, std::vector<KXExploreServiceChange>& /*changes*/,
                               KXHttp* http, __KXProgress* progress, bool* unread)
{
    std::vector<_KXCloudConnectPhotoDownloadRec> records;
    const int read = mService->getPhotos(keys, false, http, progress, records);
    // Every photo read is released, also those after a cancel and those of a failed read.
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> held;
    for (const _KXCloudConnectPhotoDownloadRec& record : records)
        held.push_back(KXSharedPtrCpp<KXExploreBaseItem>::adopt(record.item));
    if (unread && read != kKXNoError && read != kKXErrCancelled)
        *unread = true;
    KX_TRY(read);
    int result = kKXNoError;
    for (size_t index = 0; index < records.size(); ++index) {
        const auto& item = held[index];
        bool local = false;
        if (mCatalog)
            mCatalog->isLocal(item->guid(), local);
        KXQtLog::log(1, mLog, "Vyn Sync: syncPhotos() photo ", item->guid(), " is ", (local ? "local" : "non - local"),
                     "\n");
        // This client's own photo that the catalog has lost goes back into the catalog; another client's is stored
        // as a cloud copy.
        result = reconcilePhoto(item.get());
        // A version joins the children of its folder when that folder is this catalog's or this client's.
        if (item->type() == kExploreItemTypeVersion && mCatalog) {
            KXExploreKey parent;
            {
                const KXExploreItemLocker lock(item.get());
                parent = item->parent();
            }
            bool folderHere = false;
            const bool catalogFolder = mCatalog->isLocal(parent, folderHere) == kKXNoError && folderHere;
            if (parent.isValid() && (catalogFolder || item->getCloudConnectClientGuid() == mConfig->getClientGuid()))
                logged(ensureVersionInFolderParent(item.get()));
        }
        if (KXNDPresetWrapper* settings = records[index].settings.get(); settings && mSettingsService) {
            // A record that names no plug-in holds the develop settings, as this client writes them.
            const std::string type
                = settings->pluginID().empty() ? kKXVeskPluginIDDevelop : settings->pluginID().front();
            const bool sidecars = local && mConfig && mConfig->getWriteSidecars();
            result
                = logged(mSettingsService->setSettingForPhoto(item->guid(), type, settings, true, sidecars, kContext));
        }
        for (const auto& [kind, data] : records[index].previewData)
            if (const int error = mModel->storePreviewData(item->guid(), kind, data); error != kKXNoError)
                result = logged(error);
        // A rendition that the record no longer names is gone from the cloud: its stored record goes too.
        for (const int kind :
             {kCloudPreviewPreview, kCloudPreviewOriginalPreview, kCloudPreviewEditable, kCloudPreviewOriginal}) {
            if (!records[index].previewData.contains(kind))
                if (const int error = mModel->deletePreviewData(item->guid(), kind); error != kKXNoError)
                    result = logged(error);
        }
        if (index % 100 == 0 && KXProgressGetCancel(progress))
            return kKXErrCancelled;
    }
    return result;
}

int KXCloudConnect::syncPhotos(const std::vector<KXCloudConnectChange>& messages, KXHttp* http, __KXProgress* progress,
                               bool* unread)
{
    const std::set<KXExploreKey> updated = filterMessages(kCloudChangeUpdate, messages);
    if (updated.empty())
        return kKXNoError;
    std::vector<KXExploreServiceChange> changes;
    if (const int error = syncPhotos({updated.begin(), updated.end()}, changes, http, progress, unread);
        error != kKXNoError)
        return logged(error);
    return kKXNoError;
}

int KXCloudConnect::reconcilePhoto(KXExploreBaseItem* cloud)
{
    KX_REQUIRE(cloud, kKXErrBadParam);
    KX_REQUIRE(mCatalog, kKXErrNoObject);
    KX_REQUIRE(mConfig, kKXErrNotReady);
    KXExploreBaseItem* raw = nullptr;
    KX_TRY(logged(mCatalog->readCopy(cloud->guid(), kExploreReadNoServer, raw)));
    const auto local = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    bool held = false;
    KX_TRY(logged(mCatalog->isLocal(cloud->guid(), held)));
    const bool ours = held || (cloud->getCloudConnectClientGuid() == mConfig->getClientGuid());
    if (local && (local->type() == kExploreItemTypePhoto || local->type() == kExploreItemTypeVersion)) {
        if (local.get() == cloud)
            return saveReconciledPhoto(cloud, ours);
        mergeCloudPhoto(cloud, local.get());
        return saveReconciledPhoto(local.get(), ours);
    }
    // The catalog lacks the photo. One of another client's goes to the sync model; one that the catalog should
    // hold takes the catalog's keys of its folder and of itself first.
    if (ours) {
        KXExploreKey parent;
        {
            const KXExploreItemLocker lock(cloud);
            parent = cloud->parent();
        }
        KX_REQUIRE(parent.isValid(), kKXErrFailed);
        KXExploreKey parentKey;
        KX_TRY(logged(mCatalog->keyForGuid(guidFromKey(parent), parentKey)));
        KXExploreKey ownKey;
        KX_TRY(logged(mCatalog->keyForGuid(cloud->guid(), ownKey)));
        const KXExploreItemLocker lock(cloud);
        cloud->setParent(parentKey);
        cloud->setID(ownKey);
    }
    return saveReconciledPhoto(cloud, ours);
}

int KXCloudConnect::saveReconciledPhoto(KXExploreBaseItem* item, bool ours)
{
    // Another client's photo goes through the catalog into the sync model alone (0x80: stored here, not sent back),
    // and the catalog announces it.
    int flags = kUpdateLocalOnly;
    if (ours) {
        flags = kExploreUpdateAnalysis;
        if (const auto* photo = dynamic_cast<const KXExplorePhoto*>(item);
            item->isChanged() && photo && photo->getPhotoType() == KXExplorePhoto::kPhotoTypeRaw) {
            flags = kExploreUpdateWriteSidecar;
        }
    }
    KXExploreBaseItem* saved = item;
    return logged(mCatalog->update(saved, flags, kContext));
}

void KXCloudConnect::mergeCloudPhoto(KXExploreBaseItem* cloud, KXExploreBaseItem* local)
{
    // Metadata is merged by its own date: the cloud's only when it changed later.
    const auto cloudMetadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(cloud->metadataCopy());
    const auto localMetadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(local->metadataCopy());
    if (cloudMetadata && localMetadata && localMetadata->changedDate() < cloudMetadata->changedDate()) {
        // The merge takes the cloud record's lock itself.
        const KXExploreMetadataLocker localLock(localMetadata.get());
        localMetadata->mergeLocked(cloudMetadata.get(), true, false);
    }
    // An edit made here whose upload hasn't reached the server yet is newer than any record the server holds. The
    // upload sends the catalog's fields as they are when it runs: taking the record's now would send them back and
    // lose the edit.
    if (mController && mController->isRecordUploadPending(cloud->guid()))
        return;
    {
        const KXExploreItemLocker cloudLock(cloud);
        const KXExploreItemLocker localLock(local);
        local->setName(cloud->name());
        local->setAlternateName(cloud->alternateName());
        if (!cloud->fileModificationDate().isNull())
            local->setFileModificationDate(cloud->fileModificationDate());
        local->setCatalogDate(cloud->catalogDate());
        local->setSize(cloud->size());
        local->setVersion(cloud->version());
        local->setSuported(cloud->supported());
        local->setBlurhash(cloud->blurhash());
        local->setNdeSettings(cloud->ndeSettings());
        local->setCloudConnectRefCount(cloud->cloudConnectRefCount());
        QDateTime modified;
        cloud->getModificationDate(modified);
        local->setModificationDate(modified);
        const auto* from = dynamic_cast<const KXExplorePhoto*>(cloud);
        auto* to = dynamic_cast<KXExplorePhoto*>(local);
        if (from && to) {
            to->setRawTier(from->getTier());
            to->setLayerCount(from->layerCount());
            to->setColorProfile(from->colorProfile());
            to->setCorrupt(from->corrupt());
            KXExplorePhotoHistogram histogram;
            if (from->getHistogram(histogram))
                to->setHistogram(histogram);
            // Each classifier's results replace this photo's; those the cloud lacks go.
            std::set<QString> kept;
            for (KXExploreMLClassification::Data* group : from->getClassificationsCopy()) {
                const auto held = KXSharedPtrCpp<KXExploreMLClassification::Data>::adopt(group);
                to->deleteClassification(held->type);
                to->addClassification(held.get());
                kept.insert(held->type);
            }
            for (KXExploreMLClassification::Data* group : to->getClassificationsCopy()) {
                const auto held = KXSharedPtrCpp<KXExploreMLClassification::Data>::adopt(group);
                if (!kept.contains(held->type))
                    to->deleteClassification(held->type);
            }
            std::vector<KXExploreKey> albums;
            if (const int error = from->albumMembership(albums); error != kKXNoError)
                KX_LOGGED(error);
            // A key that a failed lookup left empty is left out: an empty key in the list makes every read of it
            // fail.
            const auto localized = [&](const std::vector<KXExploreKey>& keys) {
                std::vector<KXExploreKey> mine;
                for (const KXExploreKey& key : keys) {
                    KXExploreKey local;
                    if (const int error = machineLocalizeKey(key, local); error != kKXNoError)
                        KX_LOGGED(error);
                    if (local.isValid())
                        mine.push_back(local);
                }
                return mine;
            };
            to->setAlbumMemberships(localized(albums));
            std::vector<KXExploreKey> children;
            from->getChildren(children);
            to->setChildren(localized(children));
            const auto* version = dynamic_cast<const KXExploreVersion*>(cloud);
            if (auto* localVersion = dynamic_cast<KXExploreVersion*>(local); version && localVersion)
                localVersion->setOriginal(version->original());
        }
    }
}

int KXCloudConnect::storeSettings(const QString& photoGuid, __KXProgress* progress)
{
    KX_REQUIRE(mService, kKXErrNotReady);
    if (!mSettingsService)
        return kKXNoError;
    QString guid = photoGuid;
    KXSharedPtrCpp<KXNDPresetWrapper> record;
    KX_TRY(mSettingsService->getSettingForPhotoCopy2(guid, record, kKXVeskPluginIDDevelop, false, false));
    if (!record)
        return kKXNoError;
    KX_TRY(mService->setSettingForPhotos({{record.get(), photoGuid}}, progress));
    KXCloudConnectChange changed;
    changed.type = kCloudChangeNDPhotoChanged;
    changed.objectType = kCloudObjectNDESettings;
    changed.guid = photoGuid;
    changed.changeGuid = QString::fromStdString(record->uuid());
    changed.clientGuid = mClientGuid;
    changed.timestamp = QDateTime::currentDateTimeUtc();
    return mService->storeChanges({changed}, progress);
}

int KXCloudConnect::writeCloudSettings(const QString& photoGuid, KXNDPresetWrapper* remote, bool local)
{
    KX_REQUIRE(remote && mSettingsService, kKXErrBadParam);
    const std::string type = remote->pluginID().empty() ? kKXVeskPluginIDDevelop : remote->pluginID().front();
    // An edit made here after the cloud's is not overwritten: both sides would lose it. The check and the write are
    // one step, so that an edit made meanwhile is not overwritten either.
    const auto noNewerHere = [&] {
        QString guid = photoGuid;
        KXSharedPtrCpp<KXNDPresetWrapper> mine;
        mSettingsService->getSettingForPhotoCopy2(guid, mine, type, false, false);
        // Without settings of this plug-in the service hands out the photo's first ones, which this record doesn't
        // replace.
        if (mine && std::find(mine->pluginID().begin(), mine->pluginID().end(), type) == mine->pluginID().end())
            mine = nullptr;
        return !newerHere(mine.get(), remote);
    };
    const bool sidecars = local && mConfig && mConfig->getWriteSidecars();
    bool written = false;
    return logged(mSettingsService->setSettingForPhotoIf(photoGuid, type, remote, true, sidecars, kContext, noNewerHere,
                                                         written));
}

bool KXCloudConnect::newerHere(KXNDPresetWrapper* mine, KXNDPresetWrapper* remote)
{
    return mine && mine->modified().isValid() && remote->modified().isValid() && mine->modified() > remote->modified();
}

int KXCloudConnect::syncPhotoSettings(const std::vector<KXCloudConnectChange>& changes, KXHttp* http,
                                      __KXProgress* progress, bool* unread)
{
    if (changes.empty() || !mSettingsService)
        return kKXNoError;
    int result = kKXNoError;
    std::vector<QString> photoGuids;
    for (const KXCloudConnectChange& change : changes) {
        if (change.type != kCloudChangeNDWillRemoveSettings) {
            photoGuids.push_back(change.guid);
            continue;
        }
        if (change.guid.isEmpty())
            continue;
        result = removeCloudSettings(change);
    }
    if (photoGuids.empty())
        return result;
    KXCloudConnectService::SettingsMap found;
    if (const int error = mService->getSettingsForPhoto(photoGuids, http, progress, {}, found); error != kKXNoError) {
        if (unread && error != kKXErrCancelled)
            *unread = true;
        result = logged(error);
    }
    for (auto& [photo, records] : found) {
        for (const auto& remote : records) {
            // A record that names no plug-in has no type to be stored under: the settings service refuses it, and
            // the photo keeps the settings it has.
            const std::string type = remote->pluginID().empty() ? std::string() : remote->pluginID().front();
            bool local = false;
            if (mCatalog)
                mCatalog->isLocal(photo, local);
            // An edit made here after the cloud's stays: the older record would overwrite it, and the edit's own
            // upload carries it to the server. The check and the write are one step, so that an edit made meanwhile
            // stays too.
            const auto noNewerHere = [&] {
                QString guid = photo;
                KXSharedPtrCpp<KXNDPresetWrapper> current;
                mSettingsService->getSettingForPhotoCopy(guid, type, current);
                if (newerHere(current.get(), remote.get()))
                    return false;
                if (current) {
                    // The renditions made with the settings that go are stale.
                    if (mSyncCache)
                        mSyncCache->remove(QString::fromStdString(current->uuid()));
                    logged(mModel->deletePreviewData(photo, kCloudPreviewPreview));
                }
                return true;
            };
            const bool sidecars = local && mConfig && mConfig->getWriteSidecars();
            bool written = false;
            if (const int error = mSettingsService->setSettingForPhotoIf(photo, type, remote.get(), true, sidecars,
                                                                         kContext, noNewerHere, written);
                error != kKXNoError || written)
                result = logged(error);
            if (!KXNDService::hasPhotoSettings(remote.get()) && mCatalog) {
                // Settings without an edit leave the photo as shot: its preview is to be looked at again.
                KXExploreServiceChange cleared;
                cleared.message = static_cast<KXExploreMessage>(kCloudChangePreviewReady);
                if (const int error = mCatalog->keyForGuid(photo, cleared.key); error != kKXNoError)
                    logged(error);
                cleared.guid = photo;
                cleared.hint = kCloudPreviewPreview;
                mCatalog->sendMessage(cleared, false);
            }
        }
    }
    return result;
}

int KXCloudConnect::removeCloudSettings(const KXCloudConnectChange& change)
{
    KXSharedPtrCpp<KXNDPresetWrapper> record;
    KX_TRY(logged(mSettingsService->getPresetCopy(change.guid.toStdString(), record)));
    if (!record)
        return kKXNoError;
    const QString photo = change.changeGuid;
    if (mCatalog && !photo.isEmpty()) {
        KXExploreBaseItem* raw = nullptr;
        // A catalog that can't answer (shutting down, or its store refusing the read) may keep the photo as its own:
        // its settings stay until a read can tell.
        KX_TRY(logged(mCatalog->readCopy(photo, kExploreReadNoServer, raw)));
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        // Settings of a photo that this catalog keeps as its own are its own: only a cloud photo's go.
        if (item && item->getCloudConnect() != kKXCloudConnectStateSynced)
            return kKXNoError;
    }
    if (record->pluginID().empty())
        return logged(mSettingsService->deletePreset(record->uuid(), true, kContext));
    return logged(mSettingsService->removeSettingForPhoto(photo, record->pluginID().front(), false, kContext));
}

namespace {

/// Categories of the product's built-in collections, which the cloud never makes.
const char* const kBuiltInCategoryPlugins[]
    = {"browse.filter.pane", "metadata.styles", "smart_import.styles", "export.styles"};

bool builtIn(const KXNDPresetCategory& category)
{
    for (const std::string& plugin : category.pluginID()) {
        for (const char* builtInPlugin : kBuiltInCategoryPlugins) {
            if (plugin == builtInPlugin)
                return true;
        }
    }
    return false;
}

} // namespace

void KXCloudConnect::setSyncPresets(bool sync)
{
    if (mSyncPresets.exchange(sync) == sync || !mController)
        return;
    const bool enrolled = mConfig && mConfig->isEnrolled();
    if (sync) {
        // The audit that follows brings the presets over at once, however recent the last audit.
        mController->requestAudit();
        if (enrolled)
            mController->queueAudit(false);
    } else if (enrolled) {
        int count = 0;
        logged(mController->deleteJobsOfType(kStorePreset, count));
        logged(mController->deleteJobsOfType(kStorePresetCategory, count));
    }
}

bool KXCloudConnect::isBuiltInCategory(const QString& uuid)
{
    KXSharedPtrCpp<KXNDPresetCategory> category;
    if (!mSettingsService || mSettingsService->getCategoryByUUIDCopy(uuid.toStdString(), category) != kKXNoError
        || !category)
        return false;
    return builtIn(*category);
}

int KXCloudConnect::storePreset(KXNDPresetWrapper* preset, bool queued)
{
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    // A preset reaches the server only through the queue: there is no direct upload.
    if (!queued)
        return KX_LOGGED(kKXErrNotImplemented);
    KX_REQUIRE(mController, kKXErrNotReady);
    int id = -1;
    return logged(mController->queueStoreSettings(preset, KXCloudConnectController::kPriorityDefault, {}, id));
}

int KXCloudConnect::syncPresetCategories(const std::vector<std::string>& uuids, KXHttp* http, __KXProgress* progress)
{
    if (uuids.empty())
        return KX_LOGGED(kKXErrBadParam);
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    if (!mSettingsService)
        return kKXNoError;
    std::vector<KXSharedPtrCpp<KXNDPresetCategory>> categories;
    KX_TRY(logged(mService->getPresetCategories(uuids, categories, http, progress)));
    std::vector<KXNDPresetCategory*> borrowed;
    for (const auto& category : categories)
        borrowed.push_back(category.get());
    return logged(syncPresetCategoriesImpl(borrowed, http, progress));
}

int KXCloudConnect::syncPresetCategoriesImpl(const std::vector<KXNDPresetCategory*>& categories, KXHttp* http,
                                             __KXProgress* progress)
{
    int result = kKXNoError;
    std::vector<std::string> previews;
    for (KXNDPresetCategory* cloud : categories) {
        if (builtIn(*cloud))
            continue;
        // A category deleted here whose deletion has not reached the server yet stays deleted: saved now, it would
        // come back here once the server's copy is gone.
        if (mController && mController->isPresetCategoryDeletionPending(cloud->uuid()))
            continue;
        KXSharedPtrCpp<KXNDPresetCategory> local;
        if (const int error = mSettingsService->getCategoryByNameCopy("User", cloud->name(), local, kKXNDUsageNone);
            error != kKXNoError)
            return logged(error);
        bool conflict = false;
        if (local && local->parentUUID() == cloud->parentUUID() && local->uuid() != cloud->uuid()
            && local->name() == cloud->name() && local->pluginID() == cloud->pluginID()) {
            conflict = true;
            if (cloud->name().contains(" Conflicted")) {
                // A stopped facade has no configuration to name this client with.
                KX_REQUIRE(mConfig, kKXErrNotReady);
                cloud->setName(cloud->name() + " Conflicted " + mConfig->getClientName());
            } else {
                cloud->setName(cloud->name() + " Conflicted");
            }
        }
        cloud->setCloudConnect(true);
        result = logged(mSettingsService->saveCategory(cloud, kContext));
        bool hasPreview = true;
        if (!cloud->preview().isEmpty()
            && logged(mSettingsService->categoryPreviewExists(cloud->uuid(), hasPreview)) == kKXNoError && !hasPreview)
            previews.push_back(cloud->uuid());
        // The other clients learn the new name from the server.
        int id = -1;
        if (conflict && !mController)
            KX_LOGGED(kKXErrNotReady);
        else if (conflict)
            logged(mController->queueStorePresetCategories(cloud->uuid(), KXCloudConnectController::kPriorityDefault,
                                                           {}, id));
    }
    if (previews.empty())
        return result;
    QStringList assets;
    for (const std::string& uuid : previews) {
        const QString guid = QString::fromStdString(uuid);
        assets << guid;
        QByteArray bytes;
        if (!mCloudDrive) {
            KX_LOGGED(kKXErrNotReady);
            continue;
        }
        const int fetched
            = mCloudDrive->downloadAssetFile(QString("%1/%2.jpg").arg(kAssetsFolder, guid), progress, bytes);
        // A category whose preview never reached the storage simply shows none.
        if (fetched == kKXErrFileNotFound || fetched == kKXErrCancelled)
            continue;
        if (fetched != kKXNoError) {
            KX_LOGGED(fetched);
            continue;
        }
        logged(mSettingsService->saveCategoryPreview(uuid, QImage::fromData(bytes), kContext));
    }
    return logged(syncAssets(assets, false, false, http, progress));
}

int KXCloudConnect::syncPresetCategories(__KXProgress* progress)
{
    KX_REQUIRE(mService, kKXErrNotReady);
    KXHttp http;
    std::vector<KXSharedPtrCpp<KXNDPresetCategory>> all;
    KX_TRY(logged(mService->searchPresetCategories(all, &http, progress)));
    if (!mSettingsService)
        return kKXNoError;
    std::vector<KXNDPresetCategory*> borrowed;
    for (const auto& category : all)
        borrowed.push_back(category.get());
    return logged(syncPresetCategoriesImpl(borrowed, &http, progress));
}

int KXCloudConnect::applyPresets(const std::vector<std::string>& uuids, KXHttp* http, __KXProgress* progress)
{
    // Every Preset Changed message is saved here, whether or not this client sends its own presets.
    if (uuids.empty() || !mSettingsService)
        return kKXNoError;
    std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> presets;
    KX_TRY(mService->getPresets(uuids, presets, http, progress));
    int result = kKXNoError;
    // Fetched once, for the first preset that needs it, whether or not that fetch finds it.
    KXSharedPtrCpp<KXNDPresetCategory> orphans;
    bool orphansFetched = false;
    for (const auto& cloud : presets) {
        logged(fixupSyncPresetCategories(cloud.get()));
        // A preset none of whose categories exists here shows in the orphan category.
        if (cloud->usage() == kKXNDUsagePreset) {
            const bool homed
                = std::any_of(cloud->categories().begin(), cloud->categories().end(), [&](const std::string& uuid) {
                      KXSharedPtrCpp<KXNDPresetCategory> category;
                      return mSettingsService->getCategoryByUUIDCopy(uuid, category) == kKXNoError && category;
                  });
            if (!homed && !orphansFetched) {
                orphansFetched = true;
                logged(mSettingsService->getOrphanCategoryCopy(orphans));
            }
            if (!homed && orphans)
                cloud->addCategoryMembership(orphans->uuid());
        }
        KXSharedPtrCpp<KXNDPresetWrapper> local;
        mSettingsService->getPresetCopy(cloud->uuid(), local);
        // A copy here of the name with a higher preset version stays. So does one that is newer, whatever the version
        // numbers say: an edit here leaves the version as it was, so the version alone would let an older cloud copy
        // replace it. One as new is saved again, as one of the same version is, and so takes its orphan home.
        if (localPresetHasHigherVersion(*cloud)
            || (local && local->modified().isValid() && cloud->modified().isValid()
                && local->modified() > cloud->modified())) {
            KXQtLog::log(1, mLog, "Vyn Sync: Not going to save cloud preset ", QString::fromStdString(cloud->uuid()),
                         " because local is newer.\n");
            continue;
        }
        // Another preset here of the name, the categories and the kind: the cloud's is kept beside it under the
        // conflict name, here only.
        if (presetConflicts(*cloud)) {
            cloud->setName(cloud->name().contains(" Conflicted")
                               ? QString("%1 Conflicted %2").arg(cloud->name(), mConfig->getClientName())
                               : QString("%1 Conflicted").arg(cloud->name()));
        }
        cloud->setCloudConnect(true);
        result = mSettingsService->savePreset(cloud.get(), cloud->modified(), false, kContext);
        if (result != kKXNoError && result != kKXErrCancelled)
            KX_LOGGED(result);
    }
    return result;
}

bool KXCloudConnect::anyLocalPresetLike(const KXNDPresetWrapper& cloud,
                                        const std::function<bool(const KXNDPresetWrapper&)>& test)
{
    if (cloud.name().isEmpty() || !mSettingsService)
        return false;
    KXNDSearchParams params;
    params.name = cloud.name();
    params.usage = cloud.usage();
    KXSharedPtrCpp<IKXNDServicePresetIterator> found;
    if (const int error = mSettingsService->searchPresets(params, found, nullptr); error != kKXNoError || !found)
        return false;
    bool any = false;
    // The iterator lends its presets.
    KXNDPresetWrapper* local = nullptr;
    while (found->next(&local))
        any = any || (local && test(*local));
    return any;
}

bool KXCloudConnect::localPresetHasHigherVersion(const KXNDPresetWrapper& cloud)
{
    return anyLocalPresetLike(cloud, [&](const KXNDPresetWrapper& local) {
        return local.uuid() == cloud.uuid() && cloud.presetVersion() < local.presetVersion();
    });
}

bool KXCloudConnect::presetConflicts(const KXNDPresetWrapper& cloud)
{
    return anyLocalPresetLike(cloud, [&](const KXNDPresetWrapper& local) {
        return local.uuid() != cloud.uuid() && local.categories() == cloud.categories() && !local.pluginID().empty()
            && !cloud.pluginID().empty() && local.pluginID().front() == cloud.pluginID().front();
    });
}

int KXCloudConnect::deleteObject(const QString& guid, int objectType, __KXProgress* progress)
{
    KX_REQUIRE(mService, kKXErrNotReady);
    const KXExploreKey key = KXCloudConnectModel::makeGuidKey(guid, objectType);
    const int removed = objectType == kExploreItemTypeFolder ? mService->removeContainers({key}, progress)
                      : objectType == kExploreItemTypeAlbum  ? mService->removeAlbums({key}, progress)
                                                             : mService->removePhotos({key}, progress);
    // Gone from the server already is what was wanted.
    if (removed != kKXNoError && removed != kKXErrNotFoundOnServer)
        return removed;
    KXCloudConnectChange change;
    change.type = kCloudChangeRemove;
    change.objectType = objectType;
    change.guid = guid;
    change.clientGuid = mClientGuid;
    change.timestamp = QDateTime::currentDateTimeUtc();
    return mService->storeChanges({change}, progress);
}

int KXCloudConnect::syncAlbums(const std::vector<KXCloudConnectChange>& messages, KXHttp* http, __KXProgress* progress,
                               bool* unread)
{
    const std::set<KXExploreKey> updated = filterMessages(kCloudChangeUpdate, messages);
    if (updated.empty())
        return kKXNoError;
    const std::vector<KXExploreKey> keys(updated.begin(), updated.end());
    std::vector<KXExploreAlbum*> albums;
    const int read = mService->getAlbums(keys, http, progress, albums);
    // Every album read is released, also those after a cancel and those of a failed read.
    std::vector<KXSharedPtrCpp<KXExploreAlbum>> held;
    for (KXExploreAlbum* album : albums)
        held.push_back(KXSharedPtrCpp<KXExploreAlbum>::adopt(album));
    if (read != kKXNoError) {
        if (unread && read != kKXErrCancelled)
            *unread = true;
        return logged(read);
    }
    int result = kKXNoError;
    for (size_t index = 0; index < held.size(); ++index) {
        result = logged(reconcileAlbum(held[index].get()));
        if (index % 100 == 0 && KXProgressGetCancel(progress))
            return kKXErrCancelled;
    }
    return result;
}

int KXCloudConnect::machineLocalizeKey(const KXExploreKey& key, KXExploreKey& local)
{
    local = key;
    if (key.origin() != KXExploreKey::kOriginCloudConnect)
        return kKXNoError;
    if (!mCatalog)
        return KX_LOGGED(kKXErrNoObject);
    const QString guid = QString::fromStdString(key.value());
    bool isLocal = false;
    // A failed question leaves the key as it came; its code stands unless the lookup fails too.
    const int result = logged(mCatalog->isLocal(guid, isLocal));
    if (!isLocal)
        return result;
    KXExploreKey found;
    if (const int error = mCatalog->keyForGuid(guid, found); error != kKXNoError) {
        // A lookup that failed found nothing: the key handed back is the one it left, the empty key.
        local = found;
        return logged(error);
    }
    // An item removed since the question keeps its cloud key: an empty key would join its folder as a nameless child.
    if (found.isValid())
        local = found;
    return result;
}

int KXCloudConnect::searchAssetCopy(const _KXCloudConnectAssetSearchParams& params,
                                    std::vector<KXSharedPtrCpp<KXCloudConnectAsset>>& assets)
{
    assets.clear();
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    // The sync model is missing: a facade that was never initialised.
    constexpr int kNoSyncModel = 1048;
    if (!mModel)
        return KX_LOGGED(kNoSyncModel);
    std::vector<KXCloudConnectAsset*> found;
    const int result = mModel->searchAssets(params, found);
    for (KXCloudConnectAsset* asset : found)
        assets.push_back(KXSharedPtrCpp<KXCloudConnectAsset>::adopt(asset));
    return result == kKXNoError || result == kKXErrCancelled ? result : KX_LOGGED(result);
}

int KXCloudConnect::fullDownload(__KXProgress* progress)
{
    KX_TRY(syncFolders(false, progress));
    KX_TRY(syncPhotos(false, 0, progress, {}));
    KX_TRY(syncAlbums(false, progress));
    sendMessages({KXCloudConnectChange {.type = kCloudChangeItemsLoaded}});
    return kKXNoError;
}

int KXCloudConnect::getMessages(const QDateTime& since, std::vector<KXCloudConnectChange>& changes, QString& next)
{
    KX_REQUIRE(mService && mController, kKXErrNotReady);
    KX_REQUIRE(!since.isNull(), kKXErrBadParam);
    KXHttp http;
    return logged(mService->getMessages(since, {}, &http, nullptr, changes, next));
}

int KXCloudConnect::getMessages(const QString& afterId, std::vector<KXCloudConnectChange>& changes, QString& next)
{
    KX_REQUIRE(mService && mController, kKXErrNotReady);
    KX_REQUIRE(!afterId.isEmpty(), kKXErrBadParam);
    KXHttp http;
    return logged(mService->getMessages({}, afterId, &http, nullptr, changes, next));
}

void KXCloudConnect::sendMessages(const std::vector<KXCloudConnectChange>& changes)
{
    if (!mCatalog)
        return;
    std::vector<KXExploreServiceChange> forwarded;
    for (const KXCloudConnectChange& change : changes) {
        KXExploreServiceChange message;
        if (!change.guid.isEmpty())
            message.key = KXCloudConnectModel::makeGuidKey(change.guid, change.objectType);
        // An item that this catalog holds is named by the catalog's own key on its bus.
        bool held = false;
        if (message.key.isValid() && logged(mCatalog->isLocal(message.key, held)) == kKXNoError && held) {
            KXExploreKey local;
            if (machineLocalizeKey(message.key, local) == kKXNoError && local.isValid())
                message.key = local;
            else if (mLoggingLevel != 0)
                KXQtLog::log(1, mLog, "Vyn Sync: Converting key for local item failed: ", change.guid, "\n");
        }
        message.message = static_cast<KXExploreMessage>(change.type);
        message.guid = change.type == kCloudChangeClientChange ? change.clientGuid : change.guid;
        message.itemType = static_cast<ExploreItemType>(change.objectType);
        message.hint = change.changeHint;
        message.hintKey = change.changeId;
        message.hintGuid = change.changeGuid;
        message.reason = kContext;
        forwarded.push_back(message);
    }
    if (!forwarded.empty())
        mCatalog->sendMessages(forwarded, false);
}
