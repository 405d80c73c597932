#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Database/KXExploreObjectCache.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Service/IKXExploreToolsForFilterFactory.h"
#include "Common/KXServices/ExploreService/Service/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreToolsForFilterImpl.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceResults.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Tests/Support/SyncServerStandIn.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QSaveFile>
#include <QTemporaryDir>

namespace {

/// The sync's settings of the test's catalog, kept in memory; secrets go to an owner-only file beside it.
class TestSyncConfig final : public KXCloudConnectConfig {
public:
    explicit TestSyncConfig(const QString& folder)
        : KXCloudConnectConfig(QDir(folder).filePath("secrets.json"))
        , mFolder(folder)
    {
    }
    bool isSyncHost() override { return true; }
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
        return kKXNoError;
    }
    std::atomic<int> saves = 0;

private:
    const QString mFolder;
    bool mFirstRun = false;
    QString mLastId;
    QDateTime mLastTime;
};

class ToolsFactory : public IKXExploreToolsForFilterFactory {
public:
    IKXExploreToolsForFilter* create(IKXExploreCore* core, bool lock) override
    {
        return new KXExploreToolsForFilterImpl(core, lock);
    }
};

/// A catalog with a folder of three photos, its sync facade enrolled with a stand-in server, and a second client of
/// the same account that the test drives through the REST client.
class CloudSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mServer.writeCaFile(path("ca.pem")));
        KXHttp::setCertificateAuthorityFile(path("ca.pem"));
        mServer.addAccount("a@example.com", "pw");
        QDir().mkpath(path("photos"));
        for (int index = 0; index < 3; ++index) {
            QImage image(40 + index, 30, QImage::Format_RGB32);
            image.fill(Qt::darkCyan);
            ASSERT_TRUE(image.save(path(QString("photos/p%1.png").arg(index))));
        }
        KXExploreParams params;
        params.addParam(KXExploreParams::kDatastore, KXExploreModel::kDatastoreLevelDB);
        params.addParam(KXExploreParams::kDatastoreType, KXExploreModel::kDatastoreTypeFolder);
        params.addParam(KXExploreParams::kDatastoreLocation, QVariant::fromValue(KXQtPath(path("catalog"), true)));
        params.addParamList(KXExploreParams::kMetadataFileExtensions, QStringList {"xmp", "vynx", "vyn"});
        KXExploreParams::globalInstance();
        bool upgrade = false;
        ASSERT_OK(KXExploreService::initialize(params, false, upgrade));
        mCatalog = KXExploreService::sharedInstanceAddRef();
        mCatalog->setToolsForFilterFactory(&mTools);
        KXExploreService::_ExploreParams explore;
        explore.recursive = true;
        explore.reconcile = true;
        explore.processResults = true;
        KXSharedPtrCpp<KXExploreDataSourceResults> results;
        ASSERT_OK(mCatalog->explore(KXQtPath(path("photos"), true), explore, results.outRef(), nullptr));

        mConfig = KXMakeShared<TestSyncConfig>(path("sync"));
        mConfig->setServer(mServer.serverName());
        mConfig->setClientName("A");
        start();
        ASSERT_OK(mFacade->login("a@example.com", "pw"));
    }

    void start()
    {
        KXCloudConnect::Options options;
        options.fastPollMs = 200;
        options.storageUrl = mServer.storage().url().toString();
        mFacade = KXCloudConnect::startup(mCatalog.get(), mConfig.get(), options);
        ASSERT_OK(mFacade->initialize());
        mFacade->cloudService()->setServerSettings({}, {"127.0.0.1"});
        mFacade->cloudService()->setTimeouts(2000, 10000);
    }

    void TearDown() override
    {
        KXCloudConnect::shutdownInstance();
        mCatalog.reset();
        KXExploreService::shutdown();
        KXHttp::setCertificateAuthorityFile({});
    }

    QString path(const QString& name) const { return mFolder.filePath(name); }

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
        client->setServerSettings({}, {"127.0.0.1"});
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

    std::vector<qint64> times()
    {
        const std::lock_guard lock(mTimesMutex);
        return mTimes;
    }

    QTemporaryDir mFolder;
    SyncServerStandIn mServer;
    ToolsFactory mTools;
    KXSharedPtrCpp<KXExploreService> mCatalog;
    KXSharedPtrCpp<TestSyncConfig> mConfig;
    KXCloudConnect* mFacade = nullptr;
    QElapsedTimer mClock;
    std::mutex mTimesMutex;
    std::vector<qint64> mTimes;
};

TEST_F(CloudSync, PublishingStoresTheFolderItsPhotosAndTheirPreviews)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(mFacade->waitUntilIdle(20000));
    const std::lock_guard lock(mServer.lock());
    const SyncServerStandIn::Account* account = mServer.account("a@example.com");
    EXPECT_EQ(account->folders.size(), 1u);
    EXPECT_EQ(account->photos.size(), 3u);
    EXPECT_EQ(account->previews.size(), 3u);
    EXPECT_EQ(mServer.storage().files.size(), 3u);
}

TEST_F(CloudSync, ARetryAfterOf2SecondsIsWaitedOut)
{
    HttpReply busy = HttpReply::json({{"status", "ERROR"}}, 429);
    busy.headers["Retry-After"] = "2";
    mServer.failNext("POST /api/messages", busy);
    recordTimes("POST /api/messages");
    KXCloudConnectChange change {.guid = "g", .type = kCloudChangeUpdate, .objectType = kCloudObjectFolder};
    ASSERT_OK(mFacade->storeMessages({change}, false));
    ASSERT_TRUE(waitUntil([&] { return times().size() >= 2; }, std::chrono::seconds(20)));
    EXPECT_GE(times()[1] - times()[0], 2000);
}

TEST_F(CloudSync, AServerErrorOnABatchIsRetriedAndLosesNothing)
{
    mServer.failNext("POST /api/photos", HttpReply::json({{"status", "ERROR"}}, 500));
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitUntil([&] { return mServer.count("POST /api/photos") >= 2; }, std::chrono::seconds(20)));
    ASSERT_TRUE(mFacade->waitUntilIdle(20000));
    const std::lock_guard lock(mServer.lock());
    EXPECT_EQ(mServer.account("a@example.com")->photos.size(), 3u);
}

TEST_F(CloudSync, ARefusedVersionStopsTheRequestsWithoutAStorm)
{
    mServer.failNext("POST /api/messages", HttpReply::json({{"status", "ERROR"}}, 426));
    KXCloudConnectChange change {.guid = "g", .type = kCloudChangeUpdate, .objectType = kCloudObjectFolder};
    ASSERT_OK(mFacade->storeMessages({change}, false));
    ASSERT_TRUE(waitUntil([&] { return mFacade->cloudService()->clientOutdated(); }, std::chrono::seconds(10)));
    const size_t before = mServer.requests().size();
    QThread::msleep(1500); // Several poll intervals.
    EXPECT_LE(mServer.requests().size(), before + 1);
}

TEST_F(CloudSync, ALockedAccountUnenrolsAndLeavesTheCatalogsPhotos)
{
    const auto other = peer();
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("cloud-photo");
    photo->setName("remote.jpg");
    ASSERT_OK(other->storePhoto({photo.get()}, {}, false, nullptr));
    KXCloudConnectChange update {.guid = "cloud-photo", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto};
    ASSERT_OK(other->storeChanges({update}, nullptr));
    ASSERT_TRUE(waitUntil([&] { return mFacade->model()->exists("cloud-photo"); }, std::chrono::seconds(10)));

    mServer.failNext("GET /api/messages", HttpReply::json({{"status", "ERROR"}}, 423));
    ASSERT_TRUE(waitUntil([&] { return !mConfig->isEnrolled(); }, std::chrono::seconds(10)));
    EXPECT_TRUE(mConfig->getSecret().isEmpty());
    EXPECT_FALSE(mFacade->model()->exists("cloud-photo"));
    for (int index = 0; index < 3; ++index) {
        KXExploreKey key;
        EXPECT_OK(mCatalog->keyFromPath(KXQtPath(path(QString("photos/p%1.png").arg(index))), key));
        EXPECT_TRUE(key.isValid());
    }
}

TEST_F(CloudSync, TheServersMessagesAreAppliedInBatchesAndThePositionIsKept)
{
    const auto other = peer();
    std::vector<KXExploreBaseItem*> photos;
    std::vector<KXSharedPtrCpp<KXExplorePhoto>> held;
    std::vector<KXCloudConnectChange> changes;
    for (int index = 0; index < 1201; ++index) {
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setGuid(QString("remote-%1").arg(index));
        photo->setName(QString("r%1.jpg").arg(index));
        photos.push_back(photo.get());
        held.push_back(photo);
        changes.push_back({.guid = photo->guid(), .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto});
    }
    ASSERT_OK(other->storePhoto(photos, {}, false, nullptr));
    ASSERT_OK(other->storeChanges(changes, nullptr));
    ASSERT_TRUE(waitUntil([&] { return mFacade->model()->cache()->items(kExploreItemTypePhoto).size() == 1201; },
                          std::chrono::seconds(60)));
    ASSERT_TRUE(waitUntil([&] { return !mConfig->getLastMessageID().isEmpty(); }));
    std::vector<KXCloudConnectChange> all;
    QString ignored;
    ASSERT_OK(other->getMessages({}, "000000000000", all, ignored));
    EXPECT_EQ(mConfig->getLastMessageID(), all.back().index);
}

TEST_F(CloudSync, QueuedJobsOfACleanStopRunAfterTheRestart)
{
    mServer.failNext("POST /api/config", HttpReply {0});
    // The uploads can't start while the client is logged out: the session is ended first.
    mFacade->cloudService()->endSession(0, nullptr);
    for (int index = 0; index < 20; ++index) {
        KXCloudConnectChange change {
            .guid = QString("g%1").arg(index), .type = kCloudChangeUpdate, .objectType = kCloudObjectFolder};
        ASSERT_OK(mFacade->storeMessages({change}, false));
    }
    EXPECT_EQ(mFacade->controller()->pendingCount(), 20);
    KXCloudConnect::shutdownInstance();
    start();
    ASSERT_OK(mFacade->login());
    ASSERT_TRUE(mFacade->waitUntilIdle(20000));
    const std::lock_guard lock(mServer.lock());
    int stored = 0;
    for (const QJsonObject& message : mServer.account("a@example.com")->messages)
        stored += message["guid"].toString().startsWith('g') && message["type"].toInt() == kCloudChangeUpdate;
    EXPECT_EQ(stored, 20);
}

} // namespace
