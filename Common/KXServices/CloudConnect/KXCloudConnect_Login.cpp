#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSync.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectLoginCmd.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectReusableThread.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QElapsedTimer>

namespace {

/// How often a login loads the sync parameters before it goes on without them.
constexpr int kParamsAttempts = 4;
constexpr int kParamsPauseMs = 300;
/// How long an extras check stays fresh.
constexpr qint64 kExtrasCheckDays = 7;
/// The name that the login's texts give the service.
const char* const kServiceName = "Cloud Sync";

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

QString serviceText(const char* text)
{
    return QObject::tr(text).arg(kServiceName);
}

} // namespace

// The login command.

KXCloudConnectLoginCmd::KXCloudConnectLoginCmd(KXCloudConnect* facade)
    : mFacade(facade)
    , mProgress(KXProgressCreate())
{
    setObjectName("KXCloudConnectLoginCmd");
    mFacade->AddRef();
}

KXCloudConnectLoginCmd::~KXCloudConnectLoginCmd()
{
    stop();
    mFacade->Release();
}

void KXCloudConnectLoginCmd::stop()
{
    mStop = 1;
    KXProgressSetCancel(mProgress.get());
    {
        const std::lock_guard lock(mMutex);
        mWake.notify_all();
    }
    wait();
}

int KXCloudConnectLoginCmd::enrollFromConfiguration(bool& retry, bool& enrolledNow)
{
    IKXCloudConnectConfig* config = mFacade->config();
    _KXCloudConnectEnrollParams params;
    params.clientName = config->getClientName();
    // The GUID that the logins send: a host may make it after the facade started, when the facade's copy is still
    // the old one.
    params.clientGuid = config->getClientGuid();
    params.clientType = config->getClientType();
    params.secret = config->getSecret();
    params.majorVersion = config->getMajorVersion();
    QString message;
    const int result = logged(mFacade->enroll(params, mProgress.get(), enrolledNow, message));
    if (!message.isEmpty()) {
        KXLogUTF8("Vyn Sync: Enrollment message: %s.\n\n", message.toUtf8().constData());
        mFacade->sendControlCenterMessage(message, kCloudNotifyProgress);
    }
    if (result == kKXErrForbidden && !message.isEmpty())
        mFacade->sendControlCenterMessage(message, kCloudNotifyFailure);
    if (result == KXCloudConnect::kErrClientOutdated) {
        mFacade->sendControlCenterMessage(message.isEmpty() ? serviceText("This version is too old to connect to %1.")
                                                            : message,
                                          kCloudNotifyFailure);
        retry = false;
    }
    if (result != kKXNoError || !enrolledNow)
        return result;
    logged(mFacade->advanceSyncTimestampToCurrent(mProgress.get()));
    config->setFirstRunPending(true);
    return mFacade->firstRun();
}

int KXCloudConnectLoginCmd::attempt(bool& retry, bool& enrolledNow)
{
    ++mAttempts;
    enrolledNow = false;
    IKXCloudConnectConfig* config = mFacade->config();
    if (mFacade->userID().isEmpty() || !mFacade->isEnrolled()) {
        if (config->getSecret().isEmpty())
            return kKXNoError;
        return enrollFromConfiguration(retry, enrolledNow);
    }
    mFacade->sendControlCenterMessage(serviceText("Establishing a connection to %1"), kCloudNotifyProgress);
    const int status = mFacade->attemptLogin(mProgress.get(), retry);
    switch (status) {
    case kKXNoError: mFacade->sendControlCenterMessage({}, kCloudNotifyProgress); break;
    case kKXErrTooManyRequests:
        mFacade->sendControlCenterMessage(serviceText("Waiting to connect to %1"), kCloudNotifyFailure);
        break;
    case kKXErrTimeout:
    case kKXErrHostNotResolved:
        mFacade->sendControlCenterMessage(serviceText("Could not connect to %1"), kCloudNotifyFailure);
        break;
    case KXCloudConnect::kErrCredentialsRefused:
        mFacade->sendControlCenterMessage(QObject::tr("Your account is locked."), kCloudNotifyFailure);
        break;
    case KXCloudConnect::kErrClientOutdated:
        mFacade->sendControlCenterMessage(serviceText("This version is too old to connect to %1."),
                                          kCloudNotifyFailure);
        retry = false;
        break;
    default:
        mFacade->sendControlCenterMessage(QObject::tr("Login failed (Error %1)").arg(status), kCloudNotifyFailure);
        break;
    }
    return status;
}

void KXCloudConnectLoginCmd::run()
{
    if (!mFacade->networkUp())
        mFacade->updateControlCenter();
    if (mStop)
        return;
    bool retry = true;
    bool enrolledNow = false;
    int status = kKXNoError;
    mWaitSeconds = kFirstWaitSeconds;
    while (true) {
        if (mFacade->networkUp()) {
            status = attempt(retry, enrolledNow);
            if (status == kKXNoError)
                break;
            if (status != kKXErrTimeout && status != kKXErrTooManyRequests && status != kKXErrCancelled)
                KX_LOGGED(status);
            // A cancelled attempt ends at the wait below, which a stop cuts short.
            if (!retry || status == kKXErrForbidden)
                break;
            if (status == kKXErrTimeout || status == kKXErrTooManyRequests || status == kKXErrHostNotResolved)
                mWaitSeconds = std::min(mWaitSeconds * 2, kLongestWaitSeconds);
        }
        std::unique_lock lock(mMutex);
        mWake.wait_for(lock, std::chrono::seconds(mWaitSeconds), [this] { return mStop != 0; });
        if (mStop)
            break;
    }
    if (mStop)
        return;
    if (const int error = mFacade->loadModel(mProgress.get()); error != kKXNoError && error != kKXErrCancelled)
        KX_LOGGED(error);
    mFacade->loginDone(enrolledNow, status);
}

// The facade's side of the login.

int KXCloudConnect::loginAsync()
{
    std::unique_ptr<KXCloudConnectLoginCmd> ended;
    {
        const std::lock_guard lock(mLoginCmdMutex);
        std::swap(ended, mEndedLoginCmd);
        if (mLoginCmd || !mConfig || !mConfig->isSyncHost() || mConfig->getSecret().isEmpty())
            return kKXNoError;
        mLoginCmd = std::make_unique<KXCloudConnectLoginCmd>(this);
        mLoginCmd->start(QThread::InheritPriority);
    }
    return kKXNoError;
}

bool KXCloudConnect::loginRunning() const
{
    const std::lock_guard lock(mLoginCmdMutex);
    return bool(mLoginCmd);
}

void KXCloudConnect::stopLogin()
{
    std::unique_ptr<KXCloudConnectLoginCmd> running;
    std::unique_ptr<KXCloudConnectLoginCmd> ended;
    {
        const std::lock_guard lock(mLoginCmdMutex);
        std::swap(running, mLoginCmd);
        std::swap(ended, mEndedLoginCmd);
    }
    // The destructors stop the threads and wait for them.
}

int KXCloudConnect::enroll(const _KXCloudConnectEnrollParams& params, __KXProgress* progress, bool& enrolledNow,
                           QString& message)
{
    KX_REQUIRE(mConfig, kKXErrBadParam);
    enrolledNow = false;
    KXCloudConnectService::_EnrollResponse reply;
    const int result = mService->enroll(params, progress, reply);
    message = reply.message;
    if (result != kKXNoError)
        return logged(result);
    mConfig->setUserID(reply.userId);
    setUserID(reply.userId);
    mConfig->setStorageBucket(reply.storageBucket);
    mConfig->setStorageID(reply.storageId);
    mConfig->setStorageSecret(reply.storageKey);
    mConfig->setEnrolled(!reply.storageKey.isEmpty());
    if (const int error = mConfig->save(); error != kKXNoError)
        return logged(error);
    mConfig->saveBackblazeUserAuthorization();
    mClientGuid = mConfig->getClientGuid();
    // The client is enrolled whether or not the parameters come now: the login loads them again, so their failure
    // is only logged and the enrolment answers its own success. The REST client holds no secret before the first
    // login, so a server that wants each request signed refuses this load every time: answered as the enrolment's
    // result, it would report every enrolment that worked as a failure (the tests
    // CloudEnrol.AnEnrolmentStandsWhenItsSyncParametersDontCome and every enrolment of `hostLogin` show it).
    logged(loadSyncParams(progress, false));
    if (mCatalog) {
        KXExploreServiceChange enrolled;
        enrolled.message = static_cast<KXExploreMessage>(kCloudChangeEnrolled);
        enrolled.reason = kContext;
        mCatalog->sendMessage(enrolled, false);
    }
    enrolledNow = true;
    // The poller waits for the session before its first poll.
    return logged(startServices());
}

int KXCloudConnect::loadSyncParams(__KXProgress* progress)
{
    return loadSyncParams(progress, true);
}

int KXCloudConnect::loadSyncParams(__KXProgress* progress, bool emptyFirst)
{
    // A stopped facade keeps its client for the server, but has no model to store the clients in.
    KX_REQUIRE(mService && mModel, kKXErrNotReady);
    const std::lock_guard lock(mClientsMutex);
    if (emptyFirst)
        mClients.clear();
    // The poll intervals that the server leaves out keep their values; the batch and storage sizes are always its.
    KXCloudConnectService::_SyncParams params {mSlowPollMs, mFastPollMs, mService->batchSize(), mSyncParamsStorageSize};
    std::vector<_KXCloudConnectClientData> clients;
    KX_TRY(logged(mService->getParams(progress, params, clients)));
    mSlowPollMs = params.slowPollFrequency;
    mFastPollMs = params.fastPollFrequency;
    mService->setBatchSize(params.batchSize);
    mSyncParamsStorageSize = params.storageSize;
    mStorageSize = params.storageSize;
    for (const _KXCloudConnectClientData& client : clients) {
        std::erase_if(mClients,
                      [&](const _KXCloudConnectClientData& known) { return known.clientGuid == client.clientGuid; });
        mClients.push_back(client);
    }
    for (const _KXCloudConnectClientData& client : clients) {
        if (const int error = mModel->storeClient(client.clientGuid, client); error != kKXNoError)
            return logged(error);
    }
    return kKXNoError;
}

int KXCloudConnect::handleServerAuthRequests(const QList<QString>& requests)
{
    for (const QString& request : requests) {
        if (request == "ClientData")
            logged(storeClientData());
    }
    return kKXNoError;
}

int KXCloudConnect::storeClientData()
{
    KX_REQUIRE(mService && mConfig, kKXErrNotReady);
    const _KXCloudConnectClientData client {
        mConfig->getClientGuid(), mConfig->getClientName(), mConfig->getClientType(), {}};
    return logged(mService->setClientData(client, true, nullptr));
}

int KXCloudConnect::attemptLogin(__KXProgress* progress, bool& retry)
{
    retry = false;
    KX_REQUIRE(mService && mConfig, kKXErrNotReady);
    mClientGuid = mConfig->getClientGuid();
    KXCloudConnectService::_AuthenticateResponse response;
    int result = mService->initialize(mConfig->getServer(), mClientGuid, userID(), mConfig->getSecret(),
                                      mConfig->getBuildNumber(), mConfig->getMajorVersion(), progress, response);
    if (result == kKXErrTimeout) {
        retry = true;
        KXQtLog::log(1, mLog, "Vyn Sync: Could not reach server.\n");
        return result;
    }
    if (result == kKXErrTooManyRequests) {
        retry = true;
        return result;
    }
    if (result != kKXNoError) {
        switch (response.httpStatus) {
        case 401:
            mLoginDenied = true;
            result = kErrCredentialsRefused;
            break;
        case 403: mLoginDenied = true; break;
        case 423:
            mLoginDenied = true;
            KXQtLog::log(1, mLog, "Vyn Sync: Received message from login. Unenrolling this device.\n");
            logged(unenroll());
            result = kErrUnenrolled;
            break;
        case 426:
            mLoginDenied = true;
            result = kErrClientOutdated;
            break;
        default: break;
        }
        return logged(result);
    }
    mLoginDenied = false;
    logged(updateBacklazeCredentials(response.storageId, response.storageKey));
    for (int attempt = 0; attempt < kParamsAttempts; ++attempt) {
        const int error = loadSyncParams(progress);
        if (error == kKXNoError)
            break;
        logged(error);
        QThread::msleep(kParamsPauseMs);
    }
    if (!response.requests.isEmpty())
        handleServerAuthRequests(response.requests);
    std::vector<_KXCloudConnectClientData> clients;
    logged(getClients(true, clients));
    if (mConfig->isFirstRunPending() && !mConfig->getUserID().isEmpty())
        return firstRun();
    if (mConfig->getLastMessageTimestamp().isNull())
        logged(advanceSyncTimestampToCurrent(progress));
    return logged(mController->queueEstimateStorage());
}

int KXCloudConnect::firstRun()
{
    if (mDataMigration) {
        bool migrated = false;
        const int result = logged(migratePreviousData(false, migrated));
        if (migrated) {
            mConfig->setFirstRunPending(false);
            return result;
        }
    }
    // The first run stays pending until the whole account has come down (the download clears it at its end). It is
    // saved before the download starts, whoever enrolled this client: the download fills the model as it goes, so a
    // model that a cut-short download left holding a part of the account no longer looks like a first run.
    mConfig->setFirstRunPending(true);
    logged(mConfig->save());
    return logged(startFullDownload(mConfig->getFullDownloadPreviews()));
}

int KXCloudConnect::startServices()
{
    // A poller that an enrolment started already runs on: starting it again does nothing.
    mPoller->start(QThread::InheritPriority);
    return kKXNoError;
}

void KXCloudConnect::loginDone(bool enrolledNow, int status)
{
    const bool reachable = networkUp();
    if (status == kKXNoError) {
        logged(initializeStorage());
        if (!enrolledNow) {
            // The poller goes on from where the last session's polls ended, also when an enrolment started it.
            const QString lastId = mConfig->getLastMessageID();
            const QDateTime lastTime = mConfig->getLastMessageTimestamp();
            mPoller->setPosition(lastId, lastTime);
            if (mLoggingLevel > 0) {
                KXQtLog::log(1, mLog, "Vyn Sync: Setting last message ID to ", lastId, "\n");
                KXQtLog::log(1, mLog, "Vyn Sync: Setting last message timestamp to ", lastTime.toString(Qt::TextDate),
                             "\n");
            }
            // A model with no cloud object: the account comes down as at the first run.
            if (mModel->empty())
                logged(firstRun());
        }
        logged(startServices());
        mController->setLoggedIn(true);
    }
    if (status == kErrClientOutdated)
        mClientOutdated = true;
    if (mLoggingLevel >= 1)
        KXQtLog::log(1, mLog, "Vyn Sync: Login cmd done: ", status, "\n");
    if (status == kKXNoError) {
        mLoggedInFlag = true;
        if (mCatalog) {
            KXExploreServiceChange loggedIn;
            loggedIn.message = static_cast<KXExploreMessage>(reachable ? kCloudChangeLoggedIn : kCloudChangeOffline);
            loggedIn.reason = kContext;
            mCatalog->sendMessages({loggedIn}, false);
        }
        if (mSyncExtras) {
            const QDateTime last = mConfig->getLastExtrasCheck();
            const QDateTime now = QDateTime::currentDateTimeUtc();
            if (last.isNull() || last.secsTo(now) > qint64(kExtrasCheckDays) * 24 * 60 * 60) {
                if (!last.isNull())
                    KXQtLog::log(1, mLog, "Vyn Sync: It has been ", last.daysTo(now), " days since an extras check.\n");
                mController->queueSyncronizeAssetsJob(true);
                mConfig->setLastExtrasCheck(now);
            }
        }
    }
    // The command is forgotten before the start-up is marked done: readiness needs both the logged-in flag and no
    // command, so a caller that sees the start-up done finds a login that succeeded ready.
    {
        const std::lock_guard lock(mLoginCmdMutex);
        // The command ends on its own thread: it is joined by the next login or at shutdown.
        std::swap(mEndedLoginCmd, mLoginCmd);
    }
    mStartupDone = true;
    if (mController)
        mController->updateControlCenter();
}

// The sync position and the messages.

int KXCloudConnect::advanceSyncTimestampToCurrent(__KXProgress* progress)
{
    KX_REQUIRE(mService && mConfig, kKXErrNotReady);
    QDateTime newest;
    if (const int error = mService->getLastMessageIndex(progress, newest); error != kKXNoError)
        return logged(error);
    if (!newest.isValid())
        newest = QDateTime::currentDateTimeUtc();
    KXQtLog::log(1, mLog, "Vyn Sync: Advancing sync timestamp to ", newest.toString(Qt::TextDate), "\n");
    advanceSyncThread(newest);
    mConfig->setLastMessageTimestamp(newest);
    return kKXNoError;
}

void KXCloudConnect::advanceSyncThread(const QDateTime& time)
{
    if (mPoller)
        mPoller->setSince(time);
}

bool KXCloudConnect::isPollerUpToDate() const
{
    return mPoller && mPoller->isUpToDate();
}

std::set<KXExploreKey> KXCloudConnect::filterMessages(int type, const std::vector<KXCloudConnectChange>& changes)
{
    std::set<KXExploreKey> keys;
    for (const KXCloudConnectChange& change : changes) {
        if (change.type == type)
            keys.insert(KXCloudConnectModel::makeGuidKey(change.guid, change.objectType));
    }
    return keys;
}

KXCloudConnectChange KXCloudConnect::convertMsg(const KXExploreServiceChange& change) const
{
    KXCloudConnectChange message;
    message.guid = change.guid;
    message.clientGuid = mConfig ? mConfig->getClientGuid() : QString();
    message.timestamp = QDateTime::currentDateTimeUtc();
    message.type = change.message;
    message.objectType = change.itemType;
    message.changeHint = change.hint;
    message.changeId = change.hintKey;
    message.changeGuid = change.hintGuid;
    return message;
}

// The sync model.

int KXCloudConnect::loadModel(__KXProgress* progress)
{
    const auto tools = KXSharedPtrCpp<IKXExploreToolsForFilter>::adopt(createToolsForFilter());
    KX_REQUIRE(mModel, kKXErrWrongItemType);
    if (mModelLoadStarted.exchange(true))
        return kKXNoError;
    QElapsedTimer timer;
    timer.start();
    int count = 0;
    const int result = mModel->load(tools.get(), progress, count);
    KXCloudConnectChange loaded;
    loaded.type = kCloudChangeItemsLoaded;
    sendMessages({loaded});
    KXQtLog::log(1, mLog, "Vyn Sync: loaded ", count, " objects; took ", timer.elapsed(), " ms.\n");
    return logged(result);
}

int KXCloudConnect::loadModelAsync()
{
    const std::lock_guard lock(mLoginMutex);
    if (mModelLoadThread && mModelLoadThread->isRunning())
        return kKXNoError;
    mModelLoadThread.reset(
        KXCloudConnectReusableThread::create([this](__KXProgress* progress) { logged(loadModel(progress)); }));
    mModelLoadThread->start(QThread::InheritPriority);
    return kKXNoError;
}
