#include "Common/Config/KXConfig.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectJobDB.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPreviewStateCache.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSync.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/Utilities/KXBackgroundTaskMgr.h"
#include "Common/Utilities/KXQtNetwork.h"
#include "Tests/Common/KXServices/CloudConnect/CloudModelTestAccess.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include <QJsonArray>
#include <QScopeGuard>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

/// The facade's start, stop and network check, on a client whose network the test switches on and off.
class CloudLifecycle : public CloudSync {
protected:
    void adjust(KXCloudConnect::Options& options) override
    {
        options.networkCheck = [this] { return mNetworkUp.load(); };
    }

    KXCloudConnectController* controller() { return mFacade->controller(); }

    /// The records of a prefix in the sync store of a stopped facade.
    std::vector<QJsonObject> storedRecords(const QString& prefix)
    {
        auto model = KXMakeShared<KXCloudConnectModel>();
        bool upgrade = false;
        std::vector<QJsonObject> records;
        EXPECT_OK(model->open(KXQtPath(path("sync"), true), nullptr, false, upgrade));
        EXPECT_OK(KXCloudConnectModelTestAccess::getRecords(*model, prefix, records));
        model->close();
        return records;
    }

    KXExploreServiceChange photoChange(int index)
    {
        KXExploreServiceChange change;
        change.message = kExploreChangeUpdate;
        change.itemType = kExploreItemTypePhoto;
        change.guid = photoGuid(index);
        EXPECT_OK(mCatalog->keyFromPath(KXQtPath(path(QString("photos/p%1.png").arg(index))), change.key));
        return change;
    }

    /// The fixture's folder is marked synced, so that the changes of its photos make jobs. Before the login the
    /// change of the folder waits with the others: `handled` false doesn't wait for it.
    void syncFolder(bool handled = true)
    {
        KXExploreBaseItem* raw = nullptr;
        ASSERT_OK(mCatalog->readCopy(folderGuid(), 0, raw));
        const auto folder = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        folder->setCloudConnect(kKXCloudConnectStateSynced);
        folder->setCloudConnectPolicy(kKXCloudConnectPolicyProxy);
        ASSERT_OK(mCatalog->update(folder.get(), 0, KXCloudConnect::kContext));
        if (handled)
            ASSERT_TRUE(waitUntil([&] { return !controller()->changesPending(); }, std::chrono::seconds(10)));
    }

    bool storesObjectsOf(const std::vector<QJsonObject>& jobs, const QString& guid)
    {
        return std::any_of(jobs.begin(), jobs.end(), [&](const QJsonObject& job) {
            return job["type"].toInt() == KXCloudConnectController::kStoreObjects
                && QJsonDocument(job).toJson().contains(guid.toUtf8());
        });
    }

    /// Has the server give the photos one to a request, each answered after a while, until the returned guard ends.
    [[nodiscard]] auto slowPhotoDownloads()
    {
        // The client takes the server's batch size again whenever it reloads the sync parameters, as it does when it
        // hears that another client enrolled: the server hands out one photo a request too.
        {
            const std::lock_guard lock(mServer.lock());
            mServer.desktopConfig["batch_size"] = 1;
        }
        mFacade->cloudService()->setBatchSize(1);
        mServer.onRequest = [this](const HttpRequest& request) {
            if (request.method == "GET" && request.path() == "/api/photos") {
                ++mPhotoRequests;
                QThread::msleep(400);
            }
            return HttpReply {.status = 0};
        };
        return qScopeGuard([this] { mServer.onRequest = nullptr; });
    }

    /// The requests for photos that the server has had since `slowPhotoDownloads`.
    std::atomic<int> mPhotoRequests = 0;

    std::atomic<bool> mNetworkUp = true;
};

TEST_F(CloudLifecycle, TheLoggingLevelFollowsTheConfigurationBundle)
{
    KXConfig* config = KXConfig::sharedInstance();
    int before = 0;
    ASSERT_OK(config->valueInt("cloud_connect_service", "logging", before));
    const auto restore = qScopeGuard([&] {
        config->setValueInt("cloud_connect_service", "logging", before);
        config->broadcastConfigChange();
    });
    const int logLevel = mFacade->logger().level;
    ASSERT_OK(config->setValueInt("cloud_connect_service", "logging", 2));
    config->broadcastConfigChange();
    EXPECT_EQ(mFacade->logging(), 2);
    EXPECT_EQ(mFacade->logger().level, logLevel) << "the log keeps the level that the start gave it";

    // A new facade reads the level at its start and gives it to its log.
    endSyncProcess();
    start();
    EXPECT_EQ(mFacade->logging(), 2);
    EXPECT_EQ(mFacade->logger().level, 2);
}

// A start while a facade runs keeps that one: a new facade in its place would leave the running one's threads and
// store to nobody, and could not open the store that the running one holds.
TEST_F(CloudLifecycle, AStartWhileAFacadeRunsKeepsThatOne)
{
    ASSERT_TRUE(mFacade->isReady());
    ASSERT_OK(KXCloudConnect::startup(mCatalog.get(), mSettings.get()));
    EXPECT_EQ(KXCloudConnect::sharedInstance(), mFacade);
    EXPECT_TRUE(mFacade->isReady());
}

/// The host's filter tools, handed out only once a test lets them go (or after five seconds): a model load that asks
/// for them stays at its start until then.
class HeldTools final : public ToolsFactory {
public:
    IKXExploreToolsForFilter* create(IKXExploreCore* core, bool lock) override
    {
        ++asked;
        std::unique_lock held(mMutex);
        mFree.wait_for(held, std::chrono::seconds(5), [this] { return mLet; });
        return ToolsFactory::create(core, lock);
    }
    void let()
    {
        const std::lock_guard held(mMutex);
        mLet = true;
        mFree.notify_all();
    }
    std::atomic<int> asked = 0;

private:
    std::mutex mMutex;
    std::condition_variable mFree;
    bool mLet = false; // Guarded by `mMutex`.
};

// A model load asked for while one runs leaves that one to finish: the model loads once, whole.
TEST_F(CloudLifecycle, AModelLoadAskedForWhileOneRunsLeavesThatOneToFinish)
{
    // Another client's folder and photo, which the sync model keeps. A load looks at its progress as it reads its
    // first record.
    const QString guid = "peer-photo";
    auto folder = KXMakeShared<KXExploreFolder>();
    folder->setGuid("peer-folder");
    folder->setName("Peer");
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid(guid);
    photo->setName("peer.jpg");
    const auto other = peer();
    ASSERT_OK(other->storeFolder({folder.get()}, {}, false, nullptr));
    ASSERT_OK(other->storePhoto({photo.get()}, {}, false, nullptr));
    ASSERT_OK(other->storeChanges(
        {{.guid = "peer-folder", .clientGuid = "peer-b", .type = kCloudChangeUpdate, .objectType = kCloudObjectFolder},
         {.guid = guid, .clientGuid = "peer-b", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto}},
        nullptr));
    ASSERT_TRUE(waitUntil([&] { return KXCloudConnectModelTestAccess::holds(*mFacade->model(), guid); },
                          std::chrono::seconds(20)));
    endSyncProcess();
    start();
    ASSERT_FALSE(KXCloudConnectModelTestAccess::holds(*mFacade->model(), guid)) << "not loaded before it is asked for";
    HeldTools tools;
    mFacade->setToolsForFilterFactory(&tools);
    ASSERT_OK(mFacade->loadModelAsync());
    ASSERT_TRUE(waitUntil([&] { return tools.asked.load() == 1; }));
    ASSERT_OK(mFacade->loadModelAsync());
    tools.let();
    EXPECT_TRUE(waitUntil([&] { return KXCloudConnectModelTestAccess::holds(*mFacade->model(), guid); },
                          std::chrono::seconds(20)));
    endSyncProcess();
}

TEST_F(CloudLifecycle, StoredJobsComeBackOnlyAfterTheLoginAndEarlierOnesKeepTheirRecords)
{
    const int storedId = KXCloudConnectController::jobIdCounter() + 5;
    ASSERT_OK(KXCloudConnectModelTestAccess::putRecord(
        *mFacade->model(), KXCloudConnectJobDB::keyOf(storedId),
        {{"id", storedId}, {"type", 4}, {"guids", QJsonArray {QJsonObject {{"guid", "stored-guid"}}}}}));
    endSyncProcess();

    // The store is not new; a configuration of another folder makes a new one.
    ASSERT_OK(KXCloudConnect::startup(mCatalog.get(), mSettings.get()));
    KXCloudConnect* first = KXCloudConnect::sharedInstance();
    auto fresh = KXMakeShared<TestSyncConfig>(path("fresh"));
    bool created = false;
    ASSERT_OK(first->initialize(syncTaskManager(), fresh.get(), created));
    EXPECT_TRUE(created);
    ASSERT_OK(first->shutdown());
    EXPECT_EQ(KXCloudConnect::sharedInstance(), first) << "the facade outlives its stop";
    // A start after the stop makes a new facade in place of the stopped one.
    ASSERT_OK(KXCloudConnect::startup(mCatalog.get(), mSettings.get()));
    mFacade = KXCloudConnect::sharedInstance();
    ASSERT_NE(mFacade, first);
    EXPECT_EQ(mFacade->initialize(syncTaskManager(), nullptr, created), kKXErrBadParam);
    ASSERT_OK(mFacade->initialize(syncTaskManager(), mConfig.get(), created));
    EXPECT_FALSE(created);
    mFacade->cloudService()->setServerSettings({}, {mServer.serverName()});

    // Before the login the scheduler waits: the stored job stays in the store, and a job queued now takes an ID past
    // it, so that its record can't replace the stored one. The queue is held, so that the two jobs don't merge into
    // one of a new ID.
    controller()->pause();
    controller()->pauseQueue();
    int early = -1;
    ASSERT_OK(controller()->queueStoreObject("early-guid", {}, 10, early));
    EXPECT_GT(early, storedId);
    QThread::msleep(200);
    EXPECT_EQ(controller()->queuedJobCount(), 1);
    // The catalog's changes are taken in from the start and wait in the journal.
    syncFolder(false);
    controller()->catalogChangesArrived({photoChange(1)});
    QJsonObject stored;
    ASSERT_OK(
        KXCloudConnectModelTestAccess::getRecord(*mFacade->model(), KXCloudConnectJobDB::keyOf(storedId), stored));
    EXPECT_TRUE(QJsonDocument(stored).toJson().contains("stored-guid"));

    ASSERT_NO_FATAL_FAILURE(logIn(mFacade, "a@example.com", "pw"));
    ASSERT_TRUE(
        waitUntil([&] { return controller()->findJob(KXCloudConnectController::kStoreObjects, "stored-guid") > 0; },
                  std::chrono::seconds(10)));
    EXPECT_EQ(controller()->findJob(KXCloudConnectController::kStoreObjects, "stored-guid"), storedId);
    EXPECT_EQ(controller()->findJob(KXCloudConnectController::kStoreObjects, "early-guid"), early);
    EXPECT_TRUE(
        waitUntil([&] { return controller()->findJob(KXCloudConnectController::kStoreObjects, photoGuid(1)) > 0; },
                  std::chrono::seconds(10)))
        << "the journalled change is handled once logged in";
    controller()->clearQueue();
    controller()->unpauseQueue();
    controller()->unpause();
}

TEST_F(CloudLifecycle, TheStopTurnsPendingChangesIntoStoredJobs)
{
    syncFolder();
    controller()->pause();
    // While a publish runs the scheduler's passes leave the changes alone; the stop's last pass handles them.
    controller()->setPublishInProgress(true);
    controller()->catalogChangesArrived({photoChange(0)});
    QThread::msleep(200);
    ASSERT_TRUE(controller()->changesPending());
    EXPECT_EQ(controller()->findJob(KXCloudConnectController::kStoreObjects, photoGuid(0)), -1);
    endSyncProcess();
    EXPECT_TRUE(storedRecords("PENDING_").empty()) << "no change is left in the journal";
    EXPECT_TRUE(storesObjectsOf(storedRecords(KXCloudConnectJobDB::kPrefix), photoGuid(0)));

    // The next start runs the stored job: the server gets the photo's record.
    start();
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade, "a@example.com", "pw"));
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::lock_guard lock(mServer.lock());
            return mServer.account("a@example.com")->photos.contains(photoGuid(0));
        },
        std::chrono::seconds(20)));
}

// The hints that a later change hands to a queued record job are in its stored record, so the next start sends them.
TEST_F(CloudLifecycle, HintsHandedToAQueuedRecordJobAreStoredForTheNextStart)
{
    syncFolder();
    controller()->pause();
    controller()->catalogChangesArrived({photoChange(0)});
    ASSERT_TRUE(waitUntil([&] { return !controller()->changesPending(); }, std::chrono::seconds(10)));
    const int id = controller()->findJob(KXCloudConnectController::kStoreObjects, photoGuid(0));
    ASSERT_NE(id, -1);
    KXExploreServiceChange hinted = photoChange(0);
    hinted.hint = kExploreHintOrientationChanged;
    controller()->catalogChangesArrived({hinted});
    ASSERT_TRUE(waitUntil([&] { return !controller()->changesPending(); }, std::chrono::seconds(10)));
    EXPECT_EQ(controller()->findJob(KXCloudConnectController::kStoreObjects, photoGuid(0)), id) << "no second job";
    endSyncProcess();

    bool stored = false;
    for (const QJsonObject& job : storedRecords(KXCloudConnectJobDB::kPrefix)) {
        if (job["type"].toInt() != KXCloudConnectController::kStoreObjects)
            continue;
        for (const QJsonValue& entry : job["guids"].toArray()) {
            if (!QJsonDocument(entry.toObject()).toJson().contains(photoGuid(0).toUtf8()))
                continue;
            stored = true;
            const QJsonArray hints = entry.toObject()["hints"].toObject()["changes"].toArray();
            EXPECT_EQ(hints.size(), 1) << "the stored job carries the hint it was handed";
        }
    }
    EXPECT_TRUE(stored);
}

// The sync's stop hands the catalog's other listeners what their bus still held for them, however long they wait
// between deliveries.
TEST_F(CloudLifecycle, TheStopDeliversWhatTheCatalogsBusHeldForItsOtherListeners)
{
    auto recorder = KXMakeShared<BusRecorder>();
    mCatalog->addListener(recorder.get(), 3600000);
    const auto unlisten = qScopeGuard([&] { mCatalog->removeListener(recorder.get()); });
    KXExploreServiceChange change;
    change.message = kExploreChangeUpdate;
    change.itemType = kExploreItemTypePhoto;
    change.guid = "first";
    mCatalog->sendMessage(change, false);
    ASSERT_TRUE(waitUntil([&] { return !recorder->changes().empty(); })) << "the first delivery is at once";
    recorder->clear();
    change.guid = "held";
    mCatalog->sendMessage(change, false);
    QThread::msleep(100);
    ASSERT_TRUE(recorder->changes().empty()) << "the next waits for the listener's interval";
    endSyncProcess();
    const auto delivered = recorder->changes();
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered.front().guid, "held");
}

TEST_F(CloudLifecycle, TheNetworkCheckHoldsThePollerAndTheLoginUntilTheNetworkIsBack)
{
    ASSERT_TRUE(waitUntil([&] { return controller()->isNetworkReachable(); }, std::chrono::seconds(10)));
    mNetworkUp = false;
    ASSERT_TRUE(waitUntil([&] { return !controller()->isNetworkReachable(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(mFacade->isLoggedIn()) << "only the network went";

    // No poll while the network is down: another client's album waits.
    const auto other = peer();
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setGuid("album-while-offline");
    album->setName("Offline");
    ASSERT_OK(other->storeAlbums({album.get()}, {}, false, nullptr));
    ASSERT_OK(other->storeChanges({{.guid = "album-while-offline",
                                    .clientGuid = "peer-b",
                                    .type = kCloudChangeUpdate,
                                    .objectType = kCloudObjectAlbum}},
                                  nullptr));
    const int polls = mFacade->poller()->completedPolls();
    QThread::msleep(1000);
    EXPECT_EQ(mFacade->poller()->completedPolls(), polls);
    EXPECT_FALSE(mFacade->model()->exists("album-while-offline"));
    mNetworkUp = true;
    EXPECT_TRUE(waitUntil([&] { return mFacade->model()->exists("album-while-offline"); }, std::chrono::seconds(10)));

    // A login while the network is down asks nothing of the server until it is back.
    endSyncProcess();
    mNetworkUp = false;
    start();
    std::atomic<int> logins = 0;
    mServer.onRequest = [&](const HttpRequest& request) {
        logins += request.path() == "/api/authenticate";
        return HttpReply {0};
    };
    ASSERT_OK(mFacade->loginAsync());
    QThread::msleep(1000);
    EXPECT_EQ(logins, 0);
    EXPECT_FALSE(mFacade->startupDone());
    mNetworkUp = true;
    EXPECT_TRUE(waitUntil([&] { return mFacade->isReady(); }, std::chrono::seconds(20)));
    EXPECT_GE(logins, 1);
    mServer.onRequest = nullptr;
}

TEST_F(CloudLifecycle, TheServersSyncParametersReplaceTheDefaultsItSends)
{
    {
        const std::lock_guard lock(mServer.lock());
        mServer.desktopConfig = {{"batch_size", 7}, {"storage_size", 1234}, {"fast_poll_frequency", 3000}};
    }
    endSyncProcess();
    start();
    EXPECT_EQ(mFacade->storageSize(), 1000) << "no plan is known before the server names one";
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade, "a@example.com", "pw"));
    EXPECT_EQ(mFacade->cloudService()->batchSize(), 7);
    EXPECT_EQ(mFacade->storageSize(), 1234);
    // The fast pace is the server's from now on, not the 15 s of the defaults. The poll that the change of pace wakes
    // may come right after one already under way: the two count as one.
    recordTimes("GET /api/messages");
    mFacade->setFastPollServer(true);
    const auto polls = [&] {
        std::vector<qint64> starts;
        for (const qint64 time : times())
            if (starts.empty() || time - starts.back() > 1000)
                starts.push_back(time);
        return starts;
    };
    ASSERT_TRUE(waitUntil([&] { return polls().size() >= 3; }, std::chrono::seconds(20)));
    EXPECT_TRUE(mFacade->isPollerUpToDate());
    const std::vector<qint64> starts = polls();
    for (size_t poll = 1; poll < 3; ++poll) {
        EXPECT_GE(starts[poll] - starts[poll - 1], 2500) << poll;
        EXPECT_LT(starts[poll] - starts[poll - 1], 6000) << poll;
    }
    // The account's clients are kept in the sync store.
    std::vector<_KXCloudConnectClientData> clients;
    ASSERT_OK(mFacade->getClients(false, clients));
    EXPECT_TRUE(std::any_of(clients.begin(), clients.end(),
                            [&](const auto& client) { return client.clientGuid == mFacade->clientGUID(); }));
}

TEST_F(CloudLifecycle, TheFullDownloadHoldsThePollerUntilItsEnd)
{
    // The login's reconcile lists the account's photos too: it is over before the download's requests are counted.
    ASSERT_NO_FATAL_FAILURE(waitForStartupReconcile());
    const auto other = peer();
    std::vector<KXSharedPtrCpp<KXExplorePhoto>> held;
    std::vector<KXExploreBaseItem*> photos;
    constexpr int kPhotos = 12;
    for (int index = 0; index < kPhotos; ++index) {
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setGuid(QString("download-%1").arg(index));
        photo->setName(QString("d%1.jpg").arg(index));
        photos.push_back(photo.get());
        held.push_back(photo);
    }
    ASSERT_OK(other->storePhoto(photos, {}, false, nullptr));
    // A poll under way as the download begins runs to its end: the host holds the sync between two polls while the
    // download starts, and once it lets go, the download alone holds the poller.
    ASSERT_NO_FATAL_FAILURE(pauseBetweenPolls([&] { mFacade->setPaused(true, false); }));
    // The download runs for seconds, and the server would answer a poll between two of its requests.
    const auto unhook = slowPhotoDownloads();
    EXPECT_FALSE(mFacade->fullDownloadRunning());
    ASSERT_OK(mFacade->startFullDownload(false));
    mFacade->setPaused(false, false);
    EXPECT_TRUE(mFacade->fullDownloadRunning());
    EXPECT_EQ(mFacade->startFullDownload(false), kKXErrGeneric) << "one at a time";
    const int polls = mFacade->poller()->completedPolls();
    // No poll is made meanwhile. The album comes once the download has read the account's albums, which it does
    // before the photos.
    ASSERT_TRUE(waitUntil([&] { return mPhotoRequests.load() > 0; }, std::chrono::seconds(20)));
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setGuid("album-during-download");
    album->setName("During");
    ASSERT_OK(other->storeAlbums({album.get()}, {}, false, nullptr));
    ASSERT_OK(other->storeChanges({{.guid = "album-during-download",
                                    .clientGuid = "peer-b",
                                    .type = kCloudChangeUpdate,
                                    .objectType = kCloudObjectAlbum}},
                                  nullptr));
    mFacade->setFastPollServer(true);
    QThread::msleep(1200);
    ASSERT_TRUE(mFacade->fullDownloadRunning());
    EXPECT_EQ(mFacade->poller()->completedPolls(), polls);
    EXPECT_FALSE(mFacade->model()->exists("album-during-download"));
    ASSERT_TRUE(waitUntil([&] { return !mFacade->fullDownloadRunning(); }, std::chrono::seconds(30)));
    for (int index = 0; index < kPhotos; ++index)
        EXPECT_TRUE(mFacade->model()->exists(QString("download-%1").arg(index))) << index;
    EXPECT_TRUE(waitUntil([&] { return mFacade->model()->exists("album-during-download"); }, std::chrono::seconds(10)))
        << "the poller polls again once the download is over";

    // The download's end undid its own hold only: the host's pause holds the poller as before it. The pause comes
    // between two polls, since one under way would run to its end.
    ASSERT_NO_FATAL_FAILURE(pauseBetweenPolls([&] { mFacade->setPaused(true, false); }));
    album->setGuid("album-while-paused");
    ASSERT_OK(other->storeAlbums({album.get()}, {}, false, nullptr));
    ASSERT_OK(other->storeChanges({{.guid = "album-while-paused",
                                    .clientGuid = "peer-b",
                                    .type = kCloudChangeUpdate,
                                    .objectType = kCloudObjectAlbum}},
                                  nullptr));
    // Two of the server's fast poll intervals.
    QThread::msleep(4500);
    EXPECT_FALSE(mFacade->model()->exists("album-while-paused"));
    mFacade->setPaused(false, false);
    EXPECT_TRUE(waitUntil([&] { return mFacade->model()->exists("album-while-paused"); }, std::chrono::seconds(10)));
}

TEST_F(CloudLifecycle, TheEndOfAFullDownloadWakesThePollerAtOnce)
{
    ASSERT_NO_FATAL_FAILURE(waitForStartupReconcile());
    // The poller goes to its slow pace: after the poll that follows, it waits a minute.
    mFacade->setFastPollServer(false);
    int polls = mFacade->poller()->completedPolls();
    ASSERT_TRUE(waitUntil([&] { return mFacade->poller()->completedPolls() > polls; }, std::chrono::seconds(20)));
    polls = mFacade->poller()->completedPolls();
    // The account is small: the download ends within seconds, and its last resume wakes the waiting poller.
    ASSERT_OK(mFacade->startFullDownload(false));
    ASSERT_TRUE(waitUntil([&] { return !mFacade->fullDownloadRunning(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(waitUntil([&] { return mFacade->poller()->completedPolls() > polls; }, std::chrono::seconds(10)));
}

TEST_F(CloudLifecycle, AnUpdateOfCloudItemsWhileOfflineSendsNothingAndQueuesEveryItem)
{
    const auto other = peer();
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> items;
    for (const QString guid : {"photo-offline", "photo-offline-unchanged"}) {
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setGuid(guid);
        photo->setName(guid + ".jpg");
        photo->setCloudConnectClientGuid("peer-b");
        ASSERT_OK(other->storePhoto({photo.get()}, {}, false, nullptr));
        KXExploreBaseItem* raw = nullptr;
        ASSERT_OK(mFacade->readCopy(mFacade->keyFromGuid(guid, kExploreItemTypePhoto), 0, raw));
        items.push_back(KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw));
        ASSERT_TRUE(items.back());
    }
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    mNetworkUp = false;
    ASSERT_TRUE(waitUntil([&] { return !controller()->isNetworkReachable(); }, std::chrono::seconds(5)));
    items[0]->setName("offline.jpg");
    items[0]->setChanged(true);
    const auto stores = [&] {
        const auto requests = mServer.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const HttpRequest& request) { return request.method == "POST"; });
    };
    const auto before = stores();
    std::vector<KXExploreServiceChange> changes;
    ASSERT_OK(mFacade->update({items[0].get(), items[1].get()}, 0, "test", changes));
    EXPECT_EQ(stores(), before);
    // No job starts while the network is down.
    for (const QString guid : {"photo-offline", "photo-offline-unchanged"})
        EXPECT_NE(queuedJobOf(controller(), KXCloudConnectController::kStoreObjects, guid), -1) << guid.toStdString();
    mNetworkUp = true;
    EXPECT_TRUE(waitUntil(
        [&] {
            const std::lock_guard lock(mServer.lock());
            return mServer.account("a@example.com")->photos["photo-offline"]["name"].toString() == "offline.jpg";
        },
        std::chrono::seconds(30)));
}

// The download's last steps resume the poller and queue a storage estimate in the controller: until they are over it
// still runs, so that a stop, which waits only for a running download, never takes the poller and the controller from
// under them. Here another thread holds the job queue, and with it the estimate, for a while.
TEST_F(CloudLifecycle, ADownloadRunsUntilItsLastStepsInTheControllerAreOver)
{
    controller()->pause();
    const auto unpause = qScopeGuard([&] { controller()->unpause(); });
    int queued = -1;
    ASSERT_OK(controller()->queueStorePreview(photoGuid(0), false, 50, {}, queued));
    std::atomic<bool> holding = false;
    std::atomic<bool> release = false;
    std::jthread holder([&] {
        const auto none = KXAdopt(controller()->findQueuedJobCopy([&](KXCloudConnectControllerJob*) {
            holding = true;
            (void)waitUntil([&] { return release.load(); }, std::chrono::seconds(20));
            return false;
        }));
    });
    const auto letGo = qScopeGuard([&] { release = true; });
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }));
    ASSERT_OK(mFacade->startFullDownload(false));
    EXPECT_FALSE(waitUntil([&] { return !mFacade->fullDownloadRunning(); }, std::chrono::seconds(3)))
        << "the download ended before its storage estimate was queued";
    release = true;
    ASSERT_TRUE(waitUntil([&] { return !mFacade->fullDownloadRunning(); }, std::chrono::seconds(30)));
    EXPECT_TRUE(KXAdopt(controller()->findQueuedJobCopy([](KXCloudConnectControllerJob* job) {
        return job->kind() == KXCloudConnectController::kEstimateStorage;
    }))) << "the estimate waits in the paused queue";
}

// A stop that meets the download in those last steps waits for them: the poller, which it stops first, runs on until
// the held estimate is queued, and the controller stays for it.
TEST_F(CloudLifecycle, AStopWaitsForTheDownloadsLastStepsInThePollerAndTheController)
{
    controller()->pause();
    int queued = -1;
    ASSERT_OK(controller()->queueStorePreview(photoGuid(0), false, 50, {}, queued));
    std::atomic<bool> holding = false;
    std::atomic<bool> release = false;
    std::jthread holder([&] {
        const auto none = KXAdopt(controller()->findQueuedJobCopy([&](KXCloudConnectControllerJob*) {
            holding = true;
            (void)waitUntil([&] { return release.load(); }, std::chrono::seconds(20));
            return false;
        }));
    });
    const auto letGo = qScopeGuard([&] { release = true; });
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }));
    KXCloudConnectSync* poller = mFacade->poller();
    ASSERT_OK(mFacade->startFullDownload(false));
    // The poller, paused for the download, polls again once the last steps have resumed it: a poll under way when
    // the download began gives at most one.
    const int polls = poller->completedPolls();
    ASSERT_TRUE(waitUntil([&] { return poller->completedPolls() > polls + 1; }, std::chrono::seconds(20)));
    ASSERT_TRUE(poller->isRunning());
    std::jthread stop([&] { (void)mFacade->shutdown(); });
    const auto letGoFirst = qScopeGuard([&] { release = true; });
    EXPECT_FALSE(waitUntil([&] { return !poller->isRunning(); }, std::chrono::seconds(3)))
        << "the stop went on while the download's last steps still used the poller and the controller";
}

TEST_F(CloudLifecycle, AStopDuringTheFirstDownloadLeavesTheFirstRunPending)
{
    const auto other = peer();
    std::vector<KXSharedPtrCpp<KXExplorePhoto>> held;
    std::vector<KXExploreBaseItem*> photos;
    for (int index = 0; index < 6; ++index) {
        held.push_back(KXMakeShared<KXExplorePhoto>());
        held.back()->setGuid(QString("first-%1").arg(index));
        photos.push_back(held.back().get());
    }
    ASSERT_OK(other->storePhoto(photos, {}, false, nullptr));
    // The stop meets the download under way.
    const auto unhook = slowPhotoDownloads();
    mConfig->setFirstRunPending(true);
    ASSERT_OK(mFacade->startFullDownload(false));
    QThread::msleep(300);
    endSyncProcess();
    EXPECT_TRUE(mConfig->isFirstRunPending()) << "the next login downloads the account again";
}

TEST_F(CloudLifecycle, AStopEndsADownloadThatTheHostsTaskManagerRunsBeforeItReturns)
{
    const auto other = peer();
    std::vector<KXSharedPtrCpp<KXExplorePhoto>> held;
    std::vector<KXExploreBaseItem*> photos;
    for (int index = 0; index < 6; ++index) {
        held.push_back(KXMakeShared<KXExplorePhoto>());
        held.back()->setGuid(QString("hosted-%1").arg(index));
        photos.push_back(held.back().get());
    }
    ASSERT_OK(other->storePhoto(photos, {}, false, nullptr));
    auto tasks = KXMakeShared<KXBackgroundTaskMgr>();
    ASSERT_OK(tasks->initialize());
    const auto stopTasks = qScopeGuard([&] { tasks->shutdown(); });
    ASSERT_OK(mFacade->shutdown());
    endSyncProcess();
    ASSERT_OK(KXCloudConnect::startup(mCatalog.get(), mSettings.get()));
    mFacade = KXCloudConnect::sharedInstance();
    bool created = false;
    ASSERT_OK(mFacade->initialize(tasks.get(), mConfig.get(), created));
    mFacade->cloudService()->setServerSettings({}, {mServer.serverName()});
    // Logged out, the download would fail each step at once without a request, and could end before it is looked at.
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade));

    // The server holds its replies until the stop has begun, so that the stop meets the download under way however
    // slowly this test's thread is scheduled.
    std::atomic<bool> holding = true;
    mServer.onRequest = [&](const HttpRequest&) {
        (void)waitUntil([&] { return !holding.load(); }, std::chrono::seconds(10));
        return HttpReply {0};
    };
    const auto unhook = qScopeGuard([&] {
        holding = false;
        mServer.onRequest = nullptr;
    });
    ASSERT_OK(mFacade->startFullDownload(false));
    ASSERT_TRUE(mFacade->fullDownloadRunning());
    ASSERT_TRUE(waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return tasks->runningJobs() == 1;
        },
        std::chrono::seconds(5)));
    std::jthread release([&] {
        QThread::msleep(200);
        holding = false;
    });
    endSyncProcess();
    EXPECT_EQ(tasks->runningJobs(), 0) << "the download ended before the controller and the model went";
}

TEST_F(CloudLifecycle, AStopRunsEveryStepAndReportsTheCodeOfOneThatFailed)
{
    // The server refuses to end the session: the stop still closes the controller and the model after it.
    mServer.failNext("DELETE /api/sessions", HttpReply::json({{"status", "ERROR"}}, 500));
    // The facade holds the controller's one reference; a second one shows what the stop leaves of it.
    const auto controller = KXRetain(mFacade->controller());
    ASSERT_TRUE(controller);
    ASSERT_TRUE(controller->QThread::isRunning());
    EXPECT_EQ(controller->RefCount(), 2);
    EXPECT_EQ(mFacade->shutdown(), kKXErrServerError);
    EXPECT_FALSE(controller->QThread::isRunning()) << "the controller's thread ended with the stop";
    EXPECT_EQ(controller->RefCount(), 1) << "the stop released the facade's reference";
    EXPECT_EQ(mFacade->controller(), nullptr);
    EXPECT_EQ(mFacade->model(), nullptr);
    EXPECT_FALSE(mFacade->isPollerUpToDate()) << "a stopped facade has no poller";
    EXPECT_EQ(KXCloudConnect::sharedInstance(), mFacade) << "the facade outlives its stop";
}

// A host that does not run the sync opens no image cache: its facade starts and stops all the same.
TEST_F(CloudLifecycle, AFacadeOfAHostThatDoesNotRunTheSyncStopsWithoutCaches)
{
    endSyncProcess();
    mConfig->syncHost = false;
    start();
    ASSERT_TRUE(mFacade->model());
    EXPECT_OK(mFacade->shutdown());
    EXPECT_EQ(mFacade->model(), nullptr);
    EXPECT_OK(mFacade->shutdown()) << "a second stop finds nothing left to stop";
}

TEST_F(CloudLifecycle, MessagesAndUploadsAfterTheStopAreRefusedWithoutReachingTheServer)
{
    ASSERT_OK(mFacade->shutdown());
    const size_t before = mServer.requests().size();
    const KXCloudConnectChange change {
        .guid = "g1", .clientGuid = "c1", .type = kCloudChangeUpdate, .objectType = kCloudObjectFolder};
    EXPECT_EQ(mFacade->storeMessages({change}, false), kKXErrNotReady) << "the controller went with the stop";
    EXPECT_EQ(mFacade->storeMessages({change}, true), kKXErrNotReady);
    auto folder = KXMakeShared<KXExploreFolder>();
    EXPECT_EQ(mFacade->storeObjects({folder.get()}, {}, true, nullptr), kKXErrNotReady);
    std::vector<KXCloudConnectChange> read;
    QString next;
    EXPECT_EQ(mFacade->getMessages(QString("000000000000"), read, next), kKXErrNotReady);
    EXPECT_EQ(mFacade->getMessages(QDateTime::currentDateTimeUtc(), read, next), kKXErrNotReady);
    EXPECT_EQ(mServer.requests().size(), before) << "nothing was sent after the stop";
}

TEST_F(CloudLifecycle, PreviewRecordsAndCloudDocumentsAfterTheStopAnswerNotReadyWithoutALogLine)
{
    ASSERT_OK(mFacade->shutdown());
    const LogCapture log;
    KXCloudConnectPreviewData data;
    data.id = "left over";
    EXPECT_EQ(mFacade->getPreviewDataForGuid("g1", KXCloudConnect::kPreview, true, data), kKXErrNotReady);
    EXPECT_TRUE(data.id.isEmpty()) << "the record is cleared first";
    EXPECT_EQ(mFacade->deletePreviewDataForGuid("g1", KXCloudConnect::kOriginal, true), kKXErrNotReady);
    __KXDoc* doc = nullptr;
    EXPECT_EQ(mFacade->getKXPhotoSync("g1", nullptr, false, doc), kKXErrNotReady);
    EXPECT_EQ(mFacade->getOriginalSync("g1", nullptr, false, doc), kKXErrNotReady);
    EXPECT_EQ(mFacade->getEditablePhotoSync("g1", nullptr, false, doc), kKXErrNotReady);
    EXPECT_EQ(doc, nullptr);
    EXPECT_EQ(log.text().find("Event " + std::to_string(kKXErrNotReady)), std::string::npos) << log.text();
}

// The renditions' downloads and uploads need the controller and the model, which go with the stop.
TEST_F(CloudLifecycle, PreviewDownloadsAndUploadsAfterTheStopAnswerNotReady)
{
    ASSERT_OK(mFacade->shutdown());
    const size_t before = mServer.requests().size();
    const LogCapture log;
    QByteArray bytes;
    __KXImage* image = nullptr;
    std::vector<int> jobs;
    struct Row {
        const char* name;
        std::function<int()> call;
    };
    const Row rows[] = {
        {"deletePreview", [&] { return mFacade->deletePreview("g1", KXCloudConnect::kEditablePreview); }},
        {"storePreviewAsync", [&] { return mFacade->storePreviewAsync("g1", KXCloudConnect::kPreview, 5); }},
        {"downloadPreviews", [&] { return mFacade->downloadPreviews({}, nullptr, jobs); }},
        {"getBurnedPreview", [&] { return mFacade->getBurnedPreview("g1", "u1", nullptr, image); }},
        {"getKXPhotoSync", [&] { return mFacade->getKXPhotoSync("g1", false, bytes); }},
        {"getOriginalSync", [&] { return mFacade->getOriginalSync("g1", false, bytes); }},
        {"downloadAndCachePreview", [&] { return mFacade->downloadAndCachePreview("g1", "u1"); }},
        {"downloadAndCacheOriginalPreview", [&] { return mFacade->downloadAndCacheOriginalPreview("g1"); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.call(), kKXErrNotReady);
    }
    EXPECT_FALSE(mFacade->editableProxyAvailable("g1")) << "no controller to ask, and no cache holds it";
    EXPECT_EQ(image, nullptr);
    EXPECT_TRUE(jobs.empty());
    EXPECT_EQ(mServer.requests().size(), before) << "nothing was sent after the stop";
    EXPECT_EQ(log.text().find("Event " + std::to_string(kKXErrNotReady)), std::string::npos) << log.text();
}

TEST_F(CloudLifecycle, TheLogAppendsToItsFileTheLinesOfItsLevelAsWritten)
{
    ASSERT_NO_FATAL_FAILURE(logToFile());
    ASSERT_OK(KXCloudConnect::startup(mCatalog.get(), mSettings.get()));
    mFacade = KXCloudConnect::sharedInstance();
    bool created = false;
    ASSERT_OK(mFacade->initialize(syncTaskManager(), mConfig.get(), created));
    ASSERT_OK(mFacade->shutdown());

    const QString text = logText();
    EXPECT_TRUE(text.startsWith("Vyn Sync Starting ")) << text.toStdString();
    EXPECT_TRUE(text.contains("Vyn Sync is talking to server Vyn Sync Debug\nVyn Sync client ID is "));
    EXPECT_TRUE(text.contains("Vyn Sync: Shutting down the model.\nVyn Sync: Shutdown took "));
    EXPECT_FALSE(text.contains("Vyn Sync: Vyn Sync")) << "a line keeps its own text";

    // At level 0 only the lines of level 0 are written; the file is appended to.
    ASSERT_NO_FATAL_FAILURE(logToFile(0));
    ASSERT_OK(KXCloudConnect::startup(mCatalog.get(), mSettings.get()));
    mFacade = KXCloudConnect::sharedInstance();
    ASSERT_OK(mFacade->initialize(syncTaskManager(), mConfig.get(), created));
    ASSERT_OK(mFacade->shutdown());
    EXPECT_EQ(logText(), text);
}

/// The facade with the platform's own network check.
class CloudLoopback : public CloudSync {};

TEST_F(CloudLoopback, ASyncServerOnTheLoopbackAddressIsReachableWithoutAnyOtherNetwork)
{
    EXPECT_TRUE(mFacade->networkUp());
    EXPECT_TRUE(mFacade->controller()->isNetworkReachable());
}

TEST_F(CloudLoopback, AnyLoopbackFormOfTheServerIsReachableAndAServerElsewhereAsThePlatformSays)
{
    const QString own = mConfig->getServer();
    const auto restore = qScopeGuard([&] { mConfig->setServer(own); });
    const struct {
        const char* server;
        bool onLoopback;
    } cases[] = {
        {"localhost:8443", true},
        {"LocalHost", true},
        {"127.0.0.1", true},
        {"127.7.7.7:81", true},
        {"[::1]:9000", true},
        {"sync.example.com", false},
        {"10.0.0.1:8080", false},
        {"localhost.example.com", false},
        {"", false},
    };
    for (const auto& row : cases) {
        mConfig->setServer(row.server);
        const bool platform = KXQtNetwork::sharedInstance()->isReachable();
        EXPECT_EQ(mFacade->networkUp(), row.onLoopback || platform) << row.server;
    }
}

TEST_F(CloudLifecycle, TheWholeAccountDownloadReadsSlicesAndLeavesTheCatalogsOwnPhotosAlone)
{
    const auto other = peer();
    std::vector<KXSharedPtrCpp<KXExplorePhoto>> held;
    std::vector<KXExploreBaseItem*> photos;
    for (int index = 0; index < 5; ++index) {
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setGuid(QString("whole-%1").arg(index));
        photo->setName(QString("w%1.jpg").arg(index));
        photos.push_back(photo.get());
        held.push_back(photo);
    }
    // The server's record of one of this catalog's photos names it otherwise: it is not taken.
    auto mine = KXMakeShared<KXExplorePhoto>();
    mine->setGuid(photoGuid(0));
    mine->setName("renamed-elsewhere.png");
    photos.push_back(mine.get());
    ASSERT_OK(other->storePhoto(photos, {}, false, nullptr));
    peerEditsSettings(other.get(), "whole-1", "peer settings", QDateTime::currentDateTimeUtc());
    ASSERT_OK(other->setPreviewDataForGuid(
        {{.guid = "whole-2", .kind = kCloudPreviewPreview, .data = {.id = "file-2", .size = 10}}}, nullptr));

    mFacade->cloudService()->setBatchSize(2);
    // The record reads of this thread, by the number of GUIDs that each asks for.
    std::mutex readsMutex;
    std::vector<int> reads;
    mServer.onRequest = [&](const HttpRequest& request) {
        const QJsonObject body = request.json();
        if (request.method == "GET" && request.path() == "/api/photos" && body["get_settings"].toInt() == 1) {
            const std::lock_guard lock(readsMutex);
            reads.push_back(int(body["guids"].toArray().size()));
        }
        return HttpReply {0};
    };
    std::vector<std::pair<int, int>> reports;
    QElapsedTimer timer;
    timer.start();
    ASSERT_OK(mFacade->syncPhotos(false, 50, nullptr, [&](int done, int total) { reports.emplace_back(done, total); }));
    mServer.onRequest = nullptr;
    EXPECT_GE(timer.elapsed(), 6 * 50) << "each photo is followed by the pause";
    EXPECT_EQ(reads, (std::vector<int> {2, 2, 2})) << "six records in slices of two";
    // The download reports each slice as it comes, then the apply every hundred photos.
    EXPECT_EQ(reports, (std::vector<std::pair<int, int>> {{0, 6}, {2, 6}, {4, 6}, {0, 6}}));
    for (int index = 0; index < 5; ++index)
        EXPECT_TRUE(mFacade->model()->exists(QString("whole-%1").arg(index))) << index;
    EXPECT_FALSE(mFacade->model()->exists(photoGuid(0)));
    KXExploreBaseItem* raw = nullptr;
    ASSERT_OK(mCatalog->readCopy(photoGuid(0), 0, raw));
    EXPECT_EQ(KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw)->name(), "p0.png");
    EXPECT_EQ(settingsOf("whole-1"), "peer settings");
    EXPECT_EQ(mFacade->previewStateCache()->state("whole-2"), KXCloudConnectPreviewStateCache::kAvailable);
    KXCloudConnectPreviewData data;
    ASSERT_OK(mFacade->model()->getPreviewData("whole-2", kCloudPreviewPreview, data));
    EXPECT_EQ(data.id, "file-2");

    // A cancel is seen at the first photo.
    const auto cancel = KXProgressCreate();
    KXProgressSetCancel(cancel.get());
    EXPECT_EQ(mFacade->syncPhotos(false, 0, cancel.get(), {}), kKXErrCancelled);
}

TEST_F(CloudLifecycle, TheWholeAccountDownloadSleepsBetweenPhotosAndLooksAtTheCancelEveryHundredPhotos)
{
    // The start-up reconcile of the login is behind: only the download stores the other client's photos.
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const auto other = peer();
    std::vector<KXSharedPtrCpp<KXExplorePhoto>> held;
    std::vector<KXExploreBaseItem*> photos;
    for (int index = 0; index < 4; ++index) {
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setGuid(QString("paused-%1").arg(index));
        photo->setName(QString("paused%1.jpg").arg(index));
        photos.push_back(photo.get());
        held.push_back(photo);
    }
    ASSERT_OK(other->storePhoto(photos, {}, false, nullptr));

    // A pause follows each photo; the cancel comes once two photos are stored, after the look at the first and before
    // the next one, which comes only at the hundredth photo: the download goes on to its end.
    constexpr int kPauseMs = 400;
    const auto cancel = KXProgressCreate();
    std::atomic<int> result = -1;
    QElapsedTimer sinceStart;
    sinceStart.start();
    std::thread download([&] { result = mFacade->syncPhotos(false, kPauseMs, cancel.get(), {}); });
    const auto joined = qScopeGuard([&] { download.join(); });
    ASSERT_TRUE(waitUntil([&] {
        int stored = 0;
        for (int index = 0; index < 4; ++index)
            stored += mFacade->model()->exists(QString("paused-%1").arg(index)) ? 1 : 0;
        return stored >= 2;
    }));
    KXProgressSetCancel(cancel.get());
    ASSERT_TRUE(waitUntil([&] { return result != -1; }));
    EXPECT_EQ(result, kKXNoError);
    EXPECT_GE(sinceStart.elapsed(), 4 * kPauseMs) << "each photo is followed by its pause";
    for (int index = 0; index < 4; ++index)
        EXPECT_TRUE(mFacade->model()->exists(QString("paused-%1").arg(index))) << index;
}

TEST_F(CloudLifecycle, TheWholeAccountDownloadKeepsThePreviewRecordOfAPhotoWhoseSettingsItReplaces)
{
    // The download alone is looked at: the poller would apply the other client's messages meanwhile, and a settings
    // message and a photo read by message do drop the record. As during the account's download, no poll runs; the
    // one in progress ends first. Nor does a job run: the start-up reconcile, which the controller queues when it
    // finds the login's first run already over, reads a photo that it lacks as by message.
    mFacade->poller()->stop();
    controller()->pause(true);
    const auto unpause = qScopeGuard([&] { controller()->unpause(); });
    // Another client's photo, shown here with older settings and a stored preview record; the server's record of
    // it carries newer settings and no rendition.
    const auto other = peer();
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("whole-kept");
    photo->setName("kept.jpg");
    ASSERT_OK(other->storePhoto({photo.get()}, {}, false, nullptr));
    ASSERT_NO_FATAL_FAILURE(writeDevelopSettings(mSettings.get(), "whole-kept", "older settings"));
    peerEditsSettings(other.get(), "whole-kept", "newer settings", QDateTime::currentDateTimeUtc().addSecs(60));
    ASSERT_OK(mFacade->model()->storePreviewData("whole-kept", kCloudPreviewPreview, {.id = "kept-2", .size = 10}));

    ASSERT_OK(mFacade->syncPhotos(false, 0, nullptr, {}));
    EXPECT_EQ(settingsOf("whole-kept"), "newer settings");
    KXCloudConnectPreviewData data;
    ASSERT_OK(mFacade->model()->getPreviewData("whole-kept", kCloudPreviewPreview, data));
    EXPECT_EQ(data.id, "kept-2") << "only a settings message drops the renditions of the settings it replaces";
}

} // namespace

namespace {

TEST_F(CloudLifecycle, TheAccountsPhotosAreNotWrittenWhileTheCatalogIsNotRunningOrShutsDown)
{
    // Neither a poll nor a job brings the photo in on its own.
    mFacade->poller()->stop();
    controller()->pause(true);
    const auto unpause = qScopeGuard([&] { controller()->unpause(); });
    const auto other = peer();
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("whole-held");
    photo->setName("held.jpg");
    ASSERT_OK(other->storePhoto({photo.get()}, {}, false, nullptr));
    for (std::atomic<bool>* flag : {&KXExploreService::sRunning, &KXExploreService::sAboutToShutdown}) {
        const bool before = flag->load();
        *flag = !before;
        const auto restore = qScopeGuard([&] { *flag = before; });
        EXPECT_OK(mFacade->syncPhotos(false, 0, nullptr, {}));
        EXPECT_FALSE(mFacade->model()->exists("whole-held"))
            << (flag == &KXExploreService::sRunning ? "catalog not running" : "catalog shutting down");
    }
    ASSERT_OK(mFacade->syncPhotos(false, 0, nullptr, {}));
    EXPECT_TRUE(mFacade->model()->exists("whole-held"));
}

} // namespace
