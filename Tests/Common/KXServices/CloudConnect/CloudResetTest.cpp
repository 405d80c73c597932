#include "Common/KXServices/CloudConnect/KXCloudConnectDrive.h"
#include "Common/KXServices/NDService/KXNDServiceMsg.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

namespace {

/// A full reset waits a minute for the other clients to see its warning, and a second after each day of messages.
class CloudReset : public CloudSync {
protected:
    /// The sync started again, logged in, with no catalog beside it.
    void startWithoutACatalog()
    {
        endSyncProcess();
        KXCloudConnect::Options options;
        options.storageUrl = mServer.storage().url().toString();
        ASSERT_NO_FATAL_FAILURE(startSyncFacade(nullptr, mSettings.get(), mConfig.get(), options, mFacade));
        ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    }

    KXSharedPtrCpp<KXExploreBaseItem> catalogItem(const QString& guid)
    {
        KXExploreBaseItem* raw = nullptr;
        EXPECT_OK(mCatalog->readCopy(guid, 0, raw));
        return KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    }

    /// An edit of photo 0 while it was synced waits for its pass, as changes wait for a publish's end, until the reset
    /// `resetSync` has cleared the marks that the change tells of: once it is over, the change queues nothing.
    void expectAChangeFromBeforeTheResetQueuesNothing(const std::function<int()>& resetSync)
    {
        ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
        ASSERT_TRUE(waitForSyncIdle(mFacade));
        KXCloudConnectController* controller = mFacade->controller();
        controller->setPublishInProgress(true);
        KXExploreServiceChange change;
        change.message = kExploreChangeUpdate;
        change.itemType = kExploreItemTypePhoto;
        change.guid = photoGuid(0);
        ASSERT_OK(mCatalog->keyForGuid(change.guid, change.key));
        change.cloudSynced = true;
        change.reason = "test";
        controller->catalogChangesArrived({change});
        ASSERT_TRUE(controller->changesPending());
        ASSERT_OK(resetSync());
        const int uploads = mServer.count("POST /api/photos");
        controller->setPublishInProgress(false);
        EXPECT_TRUE(waitUntil([&] { return !controller->changesPending(); }));
        ASSERT_TRUE(waitForSyncIdle(mFacade));
        EXPECT_EQ(mServer.count("POST /api/photos"), uploads) << "no record of the forgotten photo went up again";
        EXPECT_EQ(catalogItem(photoGuid(0))->getCloudConnect(), kKXCloudConnectStateNone);
    }
};

TEST_F(CloudReset, AResetWarnsTheOtherClientsAndWipesTheAccountAndThisSide)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxyAndOriginal));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const auto other = peer();
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("peer-photo");
    photo->setName("peer.jpg");
    ASSERT_OK(other->storePhoto({photo.get()}, {}, false, nullptr));
    ASSERT_OK(other->storeChanges(
        {{.guid = "peer-photo", .clientGuid = "peer-b", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto}},
        nullptr));
    ASSERT_TRUE(waitUntil([&] { return mFacade->model()->exists("peer-photo"); }, std::chrono::seconds(20)));
    // Another account whose user ID begins with this one's keeps its files: the wipe lists this user's folder only.
    const QString neighbour = mFacade->userID() + "2/" + photoGuid(0) + ".jpg";
    {
        const std::lock_guard lock(mServer.lock());
        ASSERT_FALSE(mServer.storage().files.empty());
        mServer.storage().files[neighbour] = "another account's preview";
        mServer.storage().fileIds[neighbour] = "neighbour-file";
    }

    const auto progress = KXProgressCreate();
    ASSERT_OK(mFacade->reset(progress.get()));
    EXPECT_GE(mServer.count("DELETE /api/photos"), 1);
    EXPECT_GE(mServer.count("DELETE /api/folders"), 1);
    {
        const std::lock_guard lock(mServer.lock());
        const auto* account = mServer.account("a@example.com");
        EXPECT_TRUE(account->photos.empty());
        EXPECT_TRUE(account->folders.empty());
        ASSERT_EQ(mServer.storage().files.size(), 1u);
        EXPECT_EQ(mServer.storage().files.begin()->first, neighbour);
        bool announced = false;
        for (const QJsonObject& message : account->messages)
            announced = announced
                     || (message["type"].toInt() == kCloudChangeReset
                         && message["client_guid"].toString() == mConfig->getClientGuid());
        EXPECT_TRUE(announced);
    }
    EXPECT_FALSE(mFacade->model()->exists("peer-photo"));
    for (int index = 0; index < 3; ++index) {
        const auto item = catalogItem(photoGuid(index));
        ASSERT_TRUE(item);
        EXPECT_EQ(item->getCloudConnect(), kKXCloudConnectStateNone);
        EXPECT_EQ(item->cloudConnectRefCount(), 0);
    }
    EXPECT_EQ(catalogItem(folderGuid())->getCloudConnect(), kKXCloudConnectStateNone);
    EXPECT_EQ(mFacade->controller()->pauseCount(), 0) << "the controller runs again after the reset";
}

TEST_F(CloudReset, AStorageWipeThatCannotDeleteAFileEndsAfterItsRounds)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    // The storage refuses every deletion of one of the user's files: it is listed again by each round.
    const QString stuck = mFacade->userID() + "/stuck.jpg";
    {
        const std::lock_guard lock(mServer.lock());
        mServer.storage().files[stuck] = "a file the storage keeps";
        mServer.storage().fileIds[stuck] = "stuck-file";
    }
    mServer.storage().onRequest = [stuck](const QString& call, const HttpRequest& request) {
        if (call == "b2_delete_file_version" && request.json()["fileName"].toString() == stuck)
            return BackblazeStandIn::error(400, "access_denied");
        return HttpReply {.status = 0};
    };
    const int listings = mServer.storage().count("b2_list_file_names");

    const auto progress = KXProgressCreate();
    EXPECT_OK(mFacade->resetCloudStorage(progress.get()));
    mServer.storage().onRequest = nullptr;
    EXPECT_EQ(mServer.storage().count("b2_list_file_names") - listings, KXCloudConnectDrive::kMaxWipeRounds);
    const std::lock_guard lock(mServer.lock());
    ASSERT_EQ(mServer.storage().files.size(), 1u) << "every other file is gone";
    EXPECT_EQ(mServer.storage().files.begin()->first, stuck);
}

// A round of the wipe waits for its own deletions before it lists again: a file that the first round could not delete
// and whose next deletion is slow is deleted once more, by one job, and the third listing finds the storage empty.
TEST_F(CloudReset, EachRoundOfAStorageWipeWaitsForItsOwnDeletions)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const QString slow = mFacade->userID() + "/slow.jpg";
    {
        const std::lock_guard lock(mServer.lock());
        mServer.storage().files[slow] = "a file deleted late";
        mServer.storage().fileIds[slow] = "slow-file";
    }
    // Every attempt of the first round is refused; the fifth deletion goes through after a while.
    std::atomic<int> deletions = 0;
    mServer.storage().onRequest = [slow, &deletions](const QString& call, const HttpRequest& request) {
        if (call != "b2_delete_file_version" || request.json()["fileName"].toString() != slow)
            return HttpReply {.status = 0};
        const int made = ++deletions;
        if (made <= 4)
            return BackblazeStandIn::error(400, "access_denied");
        if (made == 5)
            QThread::msleep(700);
        return HttpReply {.status = 0};
    };
    const int listings = mServer.storage().count("b2_list_file_names");

    // Each round begins the finding stage and then the removing stage; only the last, empty listing ends one.
    struct Stages {
        std::mutex mutex;
        QStringList seen;
    } stages;
    const auto progress = KXProgressCreate();
    KXProgressAddCB(
        progress.get(),
        [](__KXProgress* progress, KXProgressCmdType command, void* context) {
            auto* stages = static_cast<Stages*>(context);
            const std::lock_guard lock(stages->mutex);
            if (command == kKXProgressCmdBeginStage)
                stages->seen.append(QStringLiteral("begin %1").arg(KXProgressGetStage(progress)));
            else if (command == kKXProgressCmdEndStage)
                stages->seen.append(QStringLiteral("end"));
            return int(kKXNoError);
        },
        &stages);
    EXPECT_OK(mFacade->resetCloudStorage(progress.get()));
    mServer.storage().onRequest = nullptr;
    EXPECT_EQ(mServer.storage().count("b2_list_file_names") - listings, 3);
    EXPECT_EQ(deletions.load(), 5);
    EXPECT_EQ(stages.seen, QStringList({"begin 0", "begin 1", "begin 0", "begin 1", "begin 0", "end"}));
    const std::lock_guard lock(mServer.lock());
    EXPECT_TRUE(mServer.storage().files.empty());
}

TEST_F(CloudReset, AResetCancelsAFullDownloadUnderWay)
{
    // The download is held at its album step until the reset has begun.
    std::atomic<bool> reached = false;
    std::atomic<bool> release = false;
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.path().startsWith("/api/albums") && !release) {
            reached = true;
            while (!release)
                QThread::msleep(10);
        }
        return HttpReply {0};
    };
    const auto unhook = qScopeGuard([&] {
        release = true;
        mServer.onRequest = nullptr;
    });
    ASSERT_OK(mFacade->startFullDownload(false));
    ASSERT_TRUE(waitUntil([&] { return reached.load(); }, std::chrono::seconds(20)));

    struct Stages {
        std::mutex mutex;
        QStringList names;
    } stages;
    const auto progress = KXProgressCreate();
    KXProgressAddCB(
        progress.get(),
        [](__KXProgress* watched, KXProgressCmdType, void* context) {
            auto* seen = static_cast<Stages*>(context);
            const std::lock_guard lock(seen->mutex);
            if (const QString name = KXProgressGetStageName(watched);
                seen->names.isEmpty() || seen->names.back() != name)
                seen->names.push_back(name);
            return 0;
        },
        &stages);
    int result = -1;
    std::thread resetting([&] { result = mFacade->reset(progress.get()); });
    const bool waited = waitUntil([&] {
        const std::lock_guard lock(stages.mutex);
        return stages.names.contains("Waiting for Jobs to Finish");
    });
    const int photoReads = mServer.count("GET /api/photos");
    release = true;
    resetting.join();
    EXPECT_TRUE(waited);
    EXPECT_OK(result);
    EXPECT_TRUE(waitUntil([&] { return !mFacade->fullDownloadRunning(); }, std::chrono::seconds(20)));
    EXPECT_EQ(mServer.count("GET /api/photos"), photoReads) << "the download stopped before the photo data";
}

TEST_F(CloudReset, AResetHereOnlyForgetsThisSideAndLeavesTheServer)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    mFacade->controller()->pause();
    int preview = -1;
    ASSERT_OK(mFacade->controller()->queueStorePreview(photoGuid(0), false, 50, {}, preview));
    mFacade->controller()->unpause();
    ASSERT_OK(mFacade->resetLocal());
    // Nothing queued before the reset is left. The controller runs again at once, and its upkeep may queue an audit or
    // a storage estimate right away.
    EXPECT_EQ(mFacade->controller()->findJob(KXCloudConnectController::kStorePreview, photoGuid(0)), -1);
    const auto left = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
        mFacade->controller()->findQueuedJobCopy([](KXCloudConnectControllerJob* job) {
            return job->kind() != KXCloudConnectController::kAudit
                && job->kind() != KXCloudConnectController::kEstimateStorage;
        }));
    EXPECT_FALSE(left) << (left ? left->description().toStdString() : std::string());
    EXPECT_TRUE(mFacade->model()->empty());
    EXPECT_EQ(catalogItem(photoGuid(0))->getCloudConnect(), kKXCloudConnectStateNone);
    const std::lock_guard lock(mServer.lock());
    EXPECT_EQ(mServer.account("a@example.com")->photos.size(), 3u);
}

TEST_F(CloudReset, AnAuditOrEstimateThatAResetDropsOrACancelEndsIsNoLongerCountedOn)
{
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    KXCloudConnectController* controller = mFacade->controller();
    // The jobs done so far are counted until the next report, which a reset leaves alone.
    ASSERT_TRUE(waitUntil([&] { return controller->activeJobCount() == 0; }, std::chrono::seconds(5)));
    // Both wait in the queue when the reset drops them.
    controller->pause();
    controller->queueAudit(true);
    ASSERT_OK(controller->queueEstimateStorage());
    ASSERT_OK(mFacade->resetLocal());
    EXPECT_FALSE(controller->isAuditInProgress()) << "the upkeep may queue the next audit";
    EXPECT_EQ(controller->activeJobCount(), 0) << "the control centre counts no job";
    controller->unpause();
    ASSERT_TRUE(waitForSyncIdle(mFacade));

    // An estimate cancelled before it runs ends without storing one. The jobs done since the last report, which the
    // count holds until the next report a second later, no longer make up for it then.
    controller->pause();
    ASSERT_OK(controller->queueEstimateStorage());
    controller->cancelAllJobs();
    controller->unpause();
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_FALSE(waitUntil([&] { return controller->activeJobCount() < 0; }, std::chrono::seconds(3)))
        << controller->activeJobCount();
}

TEST_F(CloudReset, AChangeFromBeforeALocalResetQueuesNothingOnceItIsOver)
{
    expectAChangeFromBeforeTheResetQueuesNothing([&] { return mFacade->resetLocal(); });
}

TEST_F(CloudReset, AChangeFromBeforeAWholeResetQueuesNothingOnceItIsOver)
{
    const auto progress = KXProgressCreate();
    expectAChangeFromBeforeTheResetQueuesNothing([&] { return mFacade->reset(progress.get()); });
}

TEST_F(CloudReset, APhotoBatchThatTheServerKnewNoneOfIsDone)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    // The photos are gone from the server already: the step did its work, and the rest of a reset goes on after it.
    mFacade->setPaused(true, true);
    const int deletions = mServer.count("DELETE /api/photos");
    mServer.failNext("DELETE /api/photos", HttpReply {404});
    EXPECT_OK(KXCloudConnectTestAccess::resetPhotos(*mFacade));
    EXPECT_EQ(mServer.count("DELETE /api/photos") - deletions, 1) << "the three photos go in one batch";
    mFacade->setPaused(false, false);
}

TEST_F(CloudReset, APhotoDeletionThatGivesUpKeepsTheSettingsOfThePhotosItNeverReached)
{
    // One more cloud photo than a batch holds; the server fails every deletion, so that the walk retries the first
    // batch until it gives up and never sends the last photo.
    mFacade->setPaused(true, true);
    constexpr int kPhotos = 501;
    QList<KXExploreBaseItem*> items;
    std::vector<KXSharedPtrCpp<KXExplorePhoto>> photos;
    for (int index = 0; index < kPhotos; ++index) {
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setGuid(QString("cloud-%1").arg(index, 3, 10, QChar('0')));
        photo->setName(photo->guid() + ".jpg");
        makeCloudObject(photo.get());
        photo->setCloudConnect(kKXCloudConnectStateSynced);
        items << photo.get();
        photos.push_back(std::move(photo));
    }
    std::vector<KXExploreServiceChange> announced;
    ASSERT_OK(mFacade->model()->update(items, "test", announced));
    for (const auto& photo : photos)
        ASSERT_NO_FATAL_FAILURE(writeDevelopSettings(mSettings.get(), photo->guid(), "settings"));
    std::mutex mutex;
    QList<QByteArray> sent;
    mServer.onRequest = [&](const HttpRequest& request) {
        if (QByteArray(request.method) != "DELETE" || request.path() != "/api/photos")
            return HttpReply {0};
        const std::lock_guard lock(mutex);
        sent << request.body;
        return HttpReply::json({{"status", "ERROR"}}, 500);
    };
    EXPECT_EQ(KXCloudConnectTestAccess::resetPhotos(*mFacade), kKXErrFailed);
    mServer.onRequest = nullptr;
    const std::lock_guard lock(mutex);
    ASSERT_EQ(sent.size(), 51);
    // The first batch held all photos but the last; the REST client sends a batch in smaller requests and stops at
    // the first that fails, so not every photo of a batch shows in a request.
    QStringList kept;
    for (const auto& photo : photos) {
        QString guid = photo->guid();
        KXSharedPtrCpp<KXNDPresetWrapper> record;
        ASSERT_OK(mSettings->getSettingForPhotoCopy(guid, kKXVeskPluginIDDevelop, record));
        if (record)
            kept << guid;
    }
    ASSERT_EQ(kept.size(), 1) << "only the photo of no batch keeps its settings";
    EXPECT_FALSE(std::any_of(sent.begin(), sent.end(), [&](const QByteArray& body) {
        return body.contains(kept.front().toUtf8());
    })) << kept.front().toStdString();
    mFacade->setPaused(false, false);
}

TEST_F(CloudReset, AResetOfASyncNotStartedOrStoppedIsRefused)
{
    // Stopped: the drive, the controller and the model are gone; the facade itself stays the shared one.
    ASSERT_OK(mFacade->shutdown());
    EXPECT_EQ(mFacade->resetCloudStorage(nullptr), KXCloudConnect::kErrNoStorageService);
    EXPECT_EQ(mFacade->reset(nullptr), kKXErrNotReady);
    EXPECT_EQ(mFacade->resetLocal(false), kKXErrNotReady);

    // Not started yet: no REST client, no storage, no drive.
    endSyncProcess();
    ASSERT_OK(KXCloudConnect::startup(mCatalog.get(), mSettings.get()));
    KXCloudConnect* fresh = KXCloudConnect::sharedInstance();
    EXPECT_EQ(fresh->resetCloudStorage(nullptr), KXCloudConnect::kErrNoStorageService);
    EXPECT_EQ(fresh->reset(nullptr), kKXErrNotReady);
}

TEST_F(CloudReset, AResetOfASyncWithoutACatalogStopsAtThePhotosAndLetsTheSyncRunAgain)
{
    ASSERT_NO_FATAL_FAILURE(startWithoutACatalog());
    EXPECT_EQ(mFacade->resetAlbums(nullptr), kKXErrNotReady);
    EXPECT_EQ(mFacade->reset(nullptr), kKXErrNotReady);
    EXPECT_EQ(mServer.count("DELETE /api/photos"), 0);
    EXPECT_EQ(mFacade->controller()->pauseCount(), 0);
}

TEST_F(CloudReset, ASyncWithoutACatalogPassesOnTheSettingsChangesOfThePhotosOfItsOwnModelOnly)
{
    ASSERT_NO_FATAL_FAILURE(startWithoutACatalog());
    KXCloudConnectController* controller = mFacade->controller();
    controller->pause();
    controller->pauseQueue();
    std::vector<KXNDServiceMsg> messages;
    for (const uint32_t kind :
         {KXNDServiceMsg::kKXNDMsgPhotoSettingsChanged, KXNDServiceMsg::kKXNDMsgWillRemovePhotoSetting,
          KXNDServiceMsg::kKXNDMsgPhotoSettingReplaced}) {
        KXNDServiceMsg message;
        message.kind = kind;
        message.photoGuid = "no-such-photo";
        message.uuid = "u-" + std::to_string(kind);
        message.source = "test";
        messages.push_back(message);
    }
    // Without a catalog to ask, a photo that the sync doesn't know is no synced photo.
    controller->settingsMessagesArrived(messages);
    EXPECT_TRUE(waitUntil([&] { return !controller->changesPending(); }, std::chrono::seconds(10)));
    const auto queued = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
        controller->findQueuedJobCopy([](KXCloudConnectControllerJob* job) {
            return job->kind() == KXCloudConnectController::kStoreNDE
                || job->kind() == KXCloudConnectController::kDeleteNDE
                || job->kind() == KXCloudConnectController::kStorePreview
                || job->kind() == KXCloudConnectController::kDeletePreview;
        }));
    EXPECT_FALSE(queued) << queued->kind();

    // A photo that the sync's model holds is synced; with no catalog item to tell a document by, its edit that
    // carries no record renders the preview again.
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("model-photo");
    photo->setName("model.jpg");
    makeCloudObject(photo.get());
    std::vector<KXExploreServiceChange> announced;
    ASSERT_OK(mFacade->model()->update({photo.get()}, "test", announced));
    KXNDServiceMsg edit = messages.front();
    edit.photoGuid = "model-photo";
    controller->settingsMessagesArrived({edit});
    EXPECT_TRUE(waitUntil([&] { return !controller->changesPending(); }, std::chrono::seconds(10)));
    const auto preview = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(controller->findQueuedJobCopy(
        [](KXCloudConnectControllerJob* job) { return job->kind() == KXCloudConnectController::kStorePreview; }));
    EXPECT_TRUE(preview);
    controller->unpauseQueue();
    controller->unpause();
}

TEST_F(CloudReset, AResetHereOfASyncWithoutACatalogClearsItsSideAndLetsTheSyncRunAgain)
{
    ASSERT_NO_FATAL_FAILURE(startWithoutACatalog());
    // Without a catalog there is nothing to unmark, and the rest of this side is cleared as ever.
    EXPECT_EQ(mFacade->resetLocal(false), kKXNoError);
    EXPECT_EQ(mFacade->controller()->pauseCount(), 0);
}

} // namespace
