#include "Common/KXServices/CloudConnect/KXCloudConnectAPI.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectFileJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectJobDB.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectObjectJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Platform/System/KXSystemErrors.h"
#include "Tests/Common/KXServices/CloudConnect/CloudModelTestAccess.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"
#include "Tests/Support/SmallDisk.h"

#include <set>

/// The REST client of a connection, which only the tests look at.
struct KXCloudConnectAPITestAccess {
    static KXCloudConnectService* client(KXCloudConnectAPI& api) { return api.mService.get(); }
};

namespace {

/// A sync store of its own in a temporary folder.
class CloudJobStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        bool upgrade = false;
        ASSERT_OK(mModel->open(KXQtPath(mFolder.path(), true), nullptr, true, upgrade));
    }
    void TearDown() override { mModel->close(); }

    QTemporaryDir mFolder;
    KXSharedPtrCpp<KXCloudConnectModel> mModel = KXMakeShared<KXCloudConnectModel>();
    KXCloudConnectController mController {nullptr, nullptr};
};

TEST_F(CloudJobStore, JobsAreStoredReadAndRemovedWithoutTouchingOtherRecords)
{
    KXCloudConnectJobDB* jobs = mModel->jobDB();
    ASSERT_TRUE(jobs);
    jobs->setController(&mController);
    // A job whose caller waits for it has no record to keep.
    auto waited = KXMakeShared<KXCloudConnectGetFileJob>(&mController);
    ASSERT_OK(jobs->write(waited.get()));
    auto deletion = KXMakeShared<KXCloudConnectDeletePreviewJob>(&mController);
    deletion->setPhotoGuid("photo");
    deletion->setFileKind(KXCloudConnectController::kOriginal);
    ASSERT_OK(jobs->write(deletion.get()));
    // A record of a kind that no class serves (its key names it), and one written by hand.
    ASSERT_OK(KXCloudConnectModelTestAccess::putRecord(*mModel, "JOB_900", {{"type", 8}}));
    ASSERT_OK(KXCloudConnectModelTestAccess::putRecord(
        *mModel, "JOB_901", {{"id", 901}, {"type", 4}, {"attempts", 2}, {"dependancies", QJsonArray {5}}}));
    ASSERT_OK(KXCloudConnectModelTestAccess::putRecord(*mModel, "CLIENT_peer", {{"client_guid", "peer"}}));
    ASSERT_OK(KXCloudConnectModelTestAccess::putRecord(*mModel, "ASSET_2_photo", {{"guid", "photo"}, {"type", 2}}));

    std::unique_ptr<KXCloudConnectJobDBCursor> cursor;
    ASSERT_OK(jobs->openCursor(cursor));
    std::map<QString, KXSharedPtrCpp<KXCloudConnectControllerJob>> read;
    QString id;
    KXCloudConnectControllerJob* job = nullptr;
    int records = 0;
    while (cursor->next(id, job)) {
        ++records;
        read[id] = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(job);
    }
    EXPECT_EQ(records, 3);
    ASSERT_TRUE(read.contains("900"));
    EXPECT_FALSE(read["900"]);
    ASSERT_TRUE(read["901"]);
    EXPECT_EQ(read["901"]->kind(), KXCloudConnectController::kStoreObjects);
    EXPECT_EQ(read["901"]->dependencies(), std::set<int> {5});
    const QJsonObject rewritten = read["901"]->toJson();
    EXPECT_EQ(rewritten["type"].toInt(), 4);
    EXPECT_EQ(rewritten["attempts"].toInt(), 2);
    EXPECT_EQ(rewritten["dependancies"].toArray(), QJsonArray {5});
    ASSERT_TRUE(read[QString::number(deletion->id())]);
    EXPECT_EQ(read[QString::number(deletion->id())]->kind(), KXCloudConnectController::kDeletePreview);

    ASSERT_OK(jobs->removeAll());
    std::vector<QJsonObject> left;
    ASSERT_OK(KXCloudConnectModelTestAccess::getRecords(*mModel, "JOB_", left));
    EXPECT_TRUE(left.empty());
    QJsonObject client;
    ASSERT_OK(KXCloudConnectModelTestAccess::getRecord(*mModel, "CLIENT_peer", client));
    EXPECT_EQ(client["client_guid"].toString(), "peer");
    KXCloudConnectAsset* asset = nullptr;
    ASSERT_OK(mModel->getAssetCopy("photo", 2, asset));
    EXPECT_TRUE(asset);
    if (asset)
        asset->Release();
}

// Records that the sync store's disk refuses fail with the reason, and the records stored before read back, in this run
// and the next: the jobs that the last run left and the assets that the account holds.
TEST(CloudSyncStoreDisk, RecordsThatTheDiskRefusesFailAndTheOthersStay)
{
    SmallDisk disk(4 << 20);
    if (!disk.made())
        GTEST_SKIP() << "mounting a small disk takes root";
    KXCloudConnectController controller(nullptr, nullptr);
    const KXQtPath folder(disk.filePath("sync"), true);
    const auto asset = [](const QString& guid) {
        auto made = KXMakeShared<KXCloudConnectAsset>();
        made->guid = guid;
        made->type = 1;
        made->name = QString(2'000, 'n');
        return made;
    };
    {
        auto model = KXMakeShared<KXCloudConnectModel>();
        bool upgrade = false;
        ASSERT_OK(model->open(folder, nullptr, true, upgrade));
        model->jobDB()->setController(&controller);
        auto job = KXMakeShared<KXCloudConnectDeletePreviewJob>(&controller);
        job->setPhotoGuid("kept");
        job->setFileKind(KXCloudConnectController::kOriginal);
        ASSERT_OK(model->jobDB()->write(job.get()));
        const auto kept = asset("kept");
        ASSERT_OK(model->storeAssets({kept.get()}));
        disk.fill();
        int stored = kKXNoError;
        for (int i = 0; i < 2'000 && stored == kKXNoError; ++i) {
            const auto refused = asset(QString("refused-%1").arg(i));
            stored = model->storeAssets({refused.get()});
        }
        EXPECT_EQ(stored, kKXSystemErrDiskFull);
        auto refusedJob = KXMakeShared<KXCloudConnectDeletePreviewJob>(&controller);
        refusedJob->setPhotoGuid("refused");
        refusedJob->setFileKind(KXCloudConnectController::kOriginal);
        EXPECT_EQ(model->jobDB()->write(refusedJob.get()), kKXSystemErrDiskFull);
        KXCloudConnectAsset* read = nullptr;
        ASSERT_OK(model->getAssetCopy("kept", 1, read));
        EXPECT_TRUE(KXAdopt(read));
        model->close();
    }
    disk.freeUp();
    auto model = KXMakeShared<KXCloudConnectModel>();
    bool upgrade = false;
    ASSERT_OK(model->open(folder, nullptr, true, upgrade));
    model->jobDB()->setController(&controller);
    KXCloudConnectAsset* read = nullptr;
    ASSERT_OK(model->getAssetCopy("kept", 1, read));
    EXPECT_TRUE(KXAdopt(read));
    std::unique_ptr<KXCloudConnectJobDBCursor> cursor;
    ASSERT_OK(model->jobDB()->openCursor(cursor));
    ASSERT_TRUE(cursor);
    QStringList photos;
    QString id;
    KXCloudConnectControllerJob* job = nullptr;
    while (cursor->next(id, job)) {
        if (auto* deletion = dynamic_cast<KXCloudConnectDeletePreviewJob*>(job))
            photos << deletion->photoGuid();
        if (job)
            job->Release();
    }
    EXPECT_TRUE(photos.contains("kept"));
    cursor.reset();
    model->close();
}

TEST_F(CloudJobStore, NamedStatesAreKept)
{
    // A store of the sync's kind of its own.
    auto store = KXMakeShared<KXExploreLevelDB>();
    int version = 0;
    bool upgrade = false;
    ASSERT_OK(store->open(KXQtPath(QDir(mFolder.path()).filePath("States"), true), version, upgrade));
    KXCloudConnectStateDB states(store.get());
    int state = -1;
    ASSERT_OK(states.get("never", state));
    EXPECT_EQ(state, 0);
    ASSERT_OK(states.put("first-run", 1, 7));
    ASSERT_OK(states.put("audit", 2, 9));
    // A record holds no more than its type and state: the name is its key's.
    ASSERT_OK(store->put("STATE_bare", QJsonDocument(QJsonObject {{"type", 3}}).toJson(QJsonDocument::Indented)));
    ASSERT_OK(states.get("first-run", state));
    EXPECT_EQ(state, 7);
    std::unique_ptr<KXCloudConnectStateDBCursor> cursor;
    ASSERT_OK(states.openCursor(cursor));
    std::map<QString, std::pair<int, int>> seen;
    QString name;
    int type = 0;
    while (cursor->next(name, type, state))
        seen[name] = {type, state};
    EXPECT_EQ(seen,
              (std::map<QString, std::pair<int, int>> {{"audit", {2, 9}}, {"bare", {3, 0}}, {"first-run", {1, 7}}}));
    cursor.reset();
    store->close();
}

/// The sync fixture, for jobs written from outside the sync.
class CloudJobFacade : public CloudSync {};

TEST_F(CloudJobFacade, JobsWrittenWhileTheSyncIsStoppedRunWhenItStarts)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    {
        const std::lock_guard lock(mServer.lock());
        mServer.account("a@example.com")->photos.erase(photoGuid(1));
    }
    endSyncProcess();
    // No controller runs: only the facade draws IDs, the two after the counter's value.
    const int before = KXCloudConnectController::jobIdCounter();
    {
        KXCloudConnectJobFacade* raw = nullptr;
        ASSERT_OK(KXCloudConnect::createJobDatabase(mConfig->getDatabaseLocation(), raw));
        const auto jobs = KXSharedPtrCpp<KXCloudConnectJobFacade>::adopt(raw);
        ASSERT_OK(jobs->queueStoreObject(photoGuid(1)));
        ASSERT_OK(jobs->queueStoreObject(photoGuid(1)));
    }
    // The facade leaves the counter one above the last ID it gave.
    EXPECT_EQ(KXCloudConnectController::jobIdCounter(), before + 3);
    start();
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const std::lock_guard lock(mServer.lock());
    EXPECT_TRUE(mServer.account("a@example.com")->photos.contains(photoGuid(1)));
}

TEST_F(CloudJobFacade, AJobDatabaseClosedAfterTheSyncQueuedJobsLeavesTheirIdsToThem)
{
    // Opened on a folder of its own before the sync queues three jobs, and closed after it wrote one.
    QTemporaryDir elsewhere;
    KXCloudConnectJobFacade* raw = nullptr;
    ASSERT_OK(KXCloudConnect::createJobDatabase(KXQtPath(elsewhere.path(), true), raw));
    auto jobs = KXSharedPtrCpp<KXCloudConnectJobFacade>::adopt(raw);
    KXCloudConnectController* controller = mFacade->controller();
    controller->pause();
    // Held apart, so that the like jobs keep their own IDs.
    controller->pauseQueue();
    std::set<int> queued;
    for (const char* guid : {"queued-a", "queued-b", "queued-c"}) {
        int id = -1;
        ASSERT_OK(controller->queueStoreObject(guid, {}, 50, id));
        queued.insert(id);
    }
    ASSERT_EQ(queued.size(), 3u);
    ASSERT_OK(jobs->queueStoreObject("written-elsewhere"));
    jobs = nullptr;

    // A job queued now takes an ID of its own: one of a queued job would replace that job's record.
    int next = -1;
    ASSERT_OK(controller->queueStoreObject("queued-next", {}, 50, next));
    EXPECT_FALSE(queued.contains(next));
    const auto last = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(controller->queuedJobCopy(*queued.rbegin()));
    ASSERT_TRUE(last);
    const auto lastStore = KXDynamicCast<KXCloudConnectStoreObjectsJob>(last);
    ASSERT_TRUE(lastStore);
    ASSERT_EQ(lastStore->entries().size(), 1u);
    EXPECT_EQ(lastStore->entries().front().guid, "queued-c");
    controller->clearQueue();
    controller->unpauseQueue();
    controller->unpause();
}

TEST_F(CloudJobFacade, AJobDatabaseThatCannotBeOpenedIsNoneAtAll)
{
    // A file stands where the folder should be.
    const QString blocked = path("blocked");
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    KXCloudConnectJobFacade* raw = nullptr;
    EXPECT_NE(KXCloudConnect::createJobDatabase(KXQtPath(blocked, true), raw), kKXNoError);
    EXPECT_EQ(raw, nullptr);
}

TEST_F(CloudJobFacade, AConnectionOutsideTheSyncLogsInOnlyWithAnAccount)
{
    auto api = KXMakeShared<KXCloudConnectAPI>();
    api->setServerSettings({}, {mServer.serverName()});
    ASSERT_OK(api->initialize(mConfig.get()));
    const int logins = mServer.count("POST /api/authenticate");
    EXPECT_GE(logins, 1);

    // Handed out even when the login fails: here the server isn't among the built-in ones.
    KXCloudConnectAPI* raw = nullptr;
    EXPECT_NE(KXCloudConnect::createAPI(mConfig.get(), raw), kKXNoError);
    ASSERT_TRUE(raw);
    raw->Release();

    auto anonymous = KXMakeShared<TestSyncConfig>(path("other"));
    anonymous->setServer(mServer.serverName());
    ASSERT_OK(KXCloudConnect::createAPI(anonymous.get(), raw));
    api = KXSharedPtrCpp<KXCloudConnectAPI>::adopt(raw);
    EXPECT_EQ(api->restore("old", "new", "Restored", nullptr), kKXErrUnauthorized);

    // Without an account or a client nothing logs in, and the client still keeps what the configuration names.
    struct Row {
        const char* what;
        QString user;
        QString client;
    };
    for (const Row& row : {Row {"no account", "", "client-1"}, Row {"no client", "user-1", ""}}) {
        SCOPED_TRACE(row.what);
        auto config = KXMakeShared<TestSyncConfig>(path(row.what));
        config->setServer(mServer.serverName());
        config->setUserID(row.user);
        config->setClientGuid(row.client);
        config->setSecret("secret");
        const int before = mServer.count("POST /api/authenticate");
        auto connection = KXMakeShared<KXCloudConnectAPI>();
        connection->setServerSettings({}, {mServer.serverName()});
        ASSERT_OK(connection->initialize(config.get()));
        EXPECT_EQ(mServer.count("POST /api/authenticate"), before);
        KXCloudConnectService* client = KXCloudConnectAPITestAccess::client(*connection);
        ASSERT_TRUE(client);
        EXPECT_EQ(client->userId(), row.user);
        EXPECT_EQ(client->clientGuid(), row.client);
        EXPECT_FALSE(client->isLoggedIn());
        EXPECT_EQ(connection->restore("old", "new", "Restored", nullptr), kKXErrUnauthorized);
    }

    // Without a configuration there is nothing to connect with, and before that no client to restore through.
    const auto fresh = KXMakeShared<KXCloudConnectAPI>();
    EXPECT_EQ(fresh->restore("old", "new", "Restored", nullptr), kKXErrNotReady);
    EXPECT_EQ(fresh->initialize(nullptr), kKXErrBadParam);
}

} // namespace
