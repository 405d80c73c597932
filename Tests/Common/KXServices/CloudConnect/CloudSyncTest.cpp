#include "Common/KXServices/CloudConnect/KXCloudConnectStoreFileJobs.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Tests/Common/KXServices/CloudConnect/CloudModelTestAccess.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include <iostream>
#include <thread>

namespace {

TEST_F(CloudSync, PublishingStoresTheFolderItsPhotosAndTheirPreviews)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const std::lock_guard lock(mServer.lock());
    const SyncServerStandIn::Account* account = mServer.account("a@example.com");
    EXPECT_EQ(account->folders.size(), 1u);
    EXPECT_EQ(account->photos.size(), 3u);
    EXPECT_EQ(account->previews.size(), 3u);
    EXPECT_EQ(mServer.storage().files.size(), 3u);
}

TEST_F(CloudSync, APublishGoesOnByItselfWhenTheServerForgetsTheSessionAndRefusesTheFirstLoginAfter)
{
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    // As after a restart of the server: every session is gone, and the first login that renews one fails. The first
    // request after it clears the session, and the jobs that fail meanwhile are put back with none held.
    mServer.expireSessions();
    mServer.failNext("POST /api/authenticate", HttpReply::json({{"status", "ERROR"}}, 500));
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(30))) << "the jobs put back never ran again";
    EXPECT_TRUE(mFacade->isLoggedIn());
    EXPECT_GE(mServer.count("POST /api/authenticate"), 3) << "the first login, the refused one and a renewal";
    const std::lock_guard lock(mServer.lock());
    const SyncServerStandIn::Account* account = mServer.account("a@example.com");
    EXPECT_EQ(account->folders.size(), 1u);
    EXPECT_EQ(account->photos.size(), 3u);
    EXPECT_EQ(account->previews.size(), 3u);
    EXPECT_EQ(mServer.storage().files.size(), 3u);
}

TEST_F(CloudSync, ABusyServerIsAskedAgainOnlyAfterTheLongerPauseOfA429)
{
    mServer.failNext("POST /api/messages", HttpReply::json({{"status", "ERROR"}}, 429));
    recordTimes("POST /api/messages");
    KXCloudConnectChange change {.guid = "g", .type = kCloudChangeUpdate, .objectType = kCloudObjectFolder};
    ASSERT_OK(mFacade->storeMessages({change}, false));
    ASSERT_TRUE(waitUntil([&] { return times().size() >= 2; }, std::chrono::seconds(20)));
    EXPECT_GE(times()[1] - times()[0], 1000);
}

TEST_F(CloudSync, AServerErrorOnABatchIsRetriedAndLosesNothing)
{
    mServer.failNext("POST /api/photos", HttpReply::json({{"status", "ERROR"}}, 500));
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitUntil([&] { return mServer.count("POST /api/photos") >= 2; }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const std::lock_guard lock(mServer.lock());
    EXPECT_EQ(mServer.account("a@example.com")->photos.size(), 3u);
}

TEST_F(CloudSync, APeersChangeWhoseRecordCannotBeReadOnceArrivesAtTheNextPoll)
{
    // The batch that names the photo fails to read it: the position moves past the batch, and the photo's record
    // alone is kept and read again by the next poll instead of being stepped past.
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const auto other = peer();
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("cloud-photo");
    photo->setName("remote.jpg");
    ASSERT_OK(other->storePhoto({photo.get()}, {}, false, nullptr));
    const int reads = mServer.count("GET /api/photos");
    mServer.failNext("GET /api/photos", HttpReply::json({{"status", "ERROR"}}, 500));
    KXCloudConnectChange update {.guid = "cloud-photo", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto};
    ASSERT_OK(other->storeChanges({update}, nullptr));
    ASSERT_TRUE(waitUntil([&] { return mFacade->model()->exists("cloud-photo"); }, std::chrono::seconds(30)))
        << "the change whose read failed was stepped past";
    EXPECT_GE(mServer.count("GET /api/photos") - reads, 2) << "the failed read and the one that brought the photo";
}

TEST_F(CloudSync, AnEmptyFolderThatAPeerPublishesArrives)
{
    // The publish of a folder without photos sends only its record and its Publish message: no photo's Update names
    // the folder to read it back.
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const auto other = peer();
    auto folder = KXMakeShared<KXExploreFolder>();
    folder->setGuid("cloud-folder");
    folder->setName("empty");
    KXCloudConnectService::HintMap hints;
    hints["cloud-folder"].push_back({.hint = kExploreHintCloudRootAdded});
    ASSERT_OK(other->storeFolder({folder.get()}, hints, false, nullptr));
    KXCloudConnectChange publish {
        .guid = "cloud-folder", .type = kCloudChangePublish, .objectType = kCloudObjectFolder};
    ASSERT_OK(other->storeChanges({publish}, nullptr));
    EXPECT_TRUE(waitUntil([&] { return mFacade->model()->exists("cloud-folder"); }, std::chrono::seconds(20)));
}

TEST_F(CloudSync, AnOrdinaryRequestAnswered426Or423IsRetriedAndTheClientStaysEnrolledAndCurrent)
{
    // The server refuses a version, and asks a device to leave, when it logs in; elsewhere these are failures like
    // any other, and what failed goes up once the server takes it.
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    for (const int status : {426, 423}) {
        SCOPED_TRACE(status);
        const QString guid = QString("change-%1").arg(status);
        mServer.failNext("POST /api/messages", HttpReply::json({{"status", "ERROR"}}, status));
        KXCloudConnectChange change {.guid = guid, .type = kCloudChangeUpdate, .objectType = kCloudObjectFolder};
        ASSERT_OK(mFacade->storeMessages({change}, false));
        ASSERT_TRUE(waitUntil(
            [&] {
                const std::lock_guard lock(mServer.lock());
                const auto& messages = mServer.account("a@example.com")->messages;
                return std::any_of(messages.begin(), messages.end(),
                                   [&](const QJsonObject& message) { return message["guid"].toString() == guid; });
            },
            std::chrono::seconds(20)))
            << "the refused change never went up";
        ASSERT_TRUE(waitForSyncIdle(mFacade));
        EXPECT_FALSE(mFacade->isClientOutdated());
        EXPECT_TRUE(mConfig->isEnrolled());
        EXPECT_TRUE(mFacade->isLoggedIn());
        const std::lock_guard lock(mServer.lock());
        int stored = 0;
        for (const QJsonObject& message : mServer.account("a@example.com")->messages)
            stored += message["guid"].toString() == guid;
        EXPECT_EQ(stored, 1);
    }
}

TEST_F(CloudSync, ALoginAnswered423UnenrolsAndLeavesTheCatalogsPhotos)
{
    const auto other = peer();
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("cloud-photo");
    photo->setName("remote.jpg");
    ASSERT_OK(other->storePhoto({photo.get()}, {}, false, nullptr));
    KXCloudConnectChange update {.guid = "cloud-photo", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto};
    ASSERT_OK(other->storeChanges({update}, nullptr));
    ASSERT_TRUE(waitUntil([&] { return mFacade->model()->exists("cloud-photo"); }, std::chrono::seconds(10)));
    ASSERT_TRUE(waitForSyncIdle(mFacade));

    endSyncProcess();
    mServer.failNext("POST /api/authenticate", HttpReply::json({{"status", "ERROR"}}, 423));
    start();
    ASSERT_OK(mFacade->loginAsync());
    ASSERT_TRUE(waitUntil([&] { return mFacade->startupDone(); }, std::chrono::seconds(20)));
    EXPECT_FALSE(mConfig->isEnrolled());
    EXPECT_TRUE(mConfig->getSecret().isEmpty());
    EXPECT_TRUE(mConfig->getUserID().isEmpty());
    EXPECT_FALSE(mFacade->model()->exists("cloud-photo"));
    for (int index = 0; index < 3; ++index) {
        KXExploreKey key;
        EXPECT_OK(mCatalog->keyFromPath(KXQtPath(path(QString("photos/p%1.png").arg(index))), key));
        EXPECT_TRUE(key.isValid());
    }
}

TEST_F(CloudSync, TheServersMessagesAreAppliedInBatchesAndThePositionIsKept)
{
    // The start-up reconcile reads every photo of the account that the sync model lacks: it has run before the peer's
    // photos arrive, so that only the poller reads them.
    ASSERT_NO_FATAL_FAILURE(waitForStartupReconcile());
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
    // The first batch's records can't be read at first: the later batches are applied all the same, and the next poll
    // reads the first batch's records once more.
    mServer.failNext("GET /api/photos", HttpReply::json({{"status", "ERROR"}}, 500));
    ASSERT_OK(other->storeChanges(changes, nullptr));
    ASSERT_TRUE(waitUntil([&] { return mFacade->model()->cache()->items(kExploreItemTypePhoto).size() == 1201; },
                          std::chrono::seconds(60)));
    std::vector<KXCloudConnectChange> all;
    QString ignored;
    ASSERT_OK(other->getMessages({}, "000000000000", all, ignored));
    ASSERT_FALSE(all.empty());
    // The last batch's photos are in before its position is stored.
    EXPECT_TRUE(waitUntil([&] { return mConfig->getLastMessageID() == all.back().index; }));
    std::vector<QByteArray> reads;
    for (const HttpRequest& request : mServer.requests()) {
        if (QByteArray(request.method) != "GET" || request.path() != "/api/photos")
            continue;
        for (const QByteArray guid : {"remote-0", "remote-1200"})
            if (request.body.contains('"' + guid + '"'))
                reads.push_back(guid);
    }
    const auto firstOfLast = std::find(reads.begin(), reads.end(), "remote-1200");
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "remote-0"), 2);
    EXPECT_NE(std::find(firstOfLast, reads.end(), "remote-0"), reads.end())
        << "the first batch's records are read again only after the last batch is applied";
}

TEST_F(CloudSync, JobIdsGoOnJustAboveTheStoredOnesAfterARestart)
{
    // The counter is the process's: a restart that added it to the highest stored ID would double it each time,
    // until it ran out of range.
    KXCloudConnectController::raiseJobIdCounter(1'000'000);
    mFacade->controller()->pause();
    KXCloudConnectChange change {.guid = "ids", .type = kCloudChangeUpdate, .objectType = kCloudObjectFolder};
    ASSERT_OK(mFacade->storeMessages({change}, false));
    ASSERT_GE(mFacade->controller()->pendingCount(), 1);
    const int before = KXCloudConnectController::jobIdCounter();
    endSyncProcess();
    start();
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    ASSERT_TRUE(waitForSyncIdle(mFacade)) << "the stored job came back and ran";
    EXPECT_GE(KXCloudConnectController::jobIdCounter(), before);
    EXPECT_LT(KXCloudConnectController::jobIdCounter(), before + 1000);
}

TEST_F(CloudSync, QueuedJobsOfACleanStopRunAfterTheRestart)
{
    mServer.failNext("POST /api/config", HttpReply {0});
    // The uploads can't start while the controller is paused and its queue held: neither a job nor a merged one runs.
    mFacade->controller()->pause();
    mFacade->controller()->pauseQueue();
    for (int index = 0; index < 20; ++index) {
        KXCloudConnectChange change {
            .guid = QString("g%1").arg(index), .type = kCloudChangeUpdate, .objectType = kCloudObjectFolder};
        ASSERT_OK(mFacade->storeMessages({change}, false));
    }
    // Besides them, the run loop may have queued its audit.
    EXPECT_GE(mFacade->controller()->pendingCount(), 20);
    endSyncProcess();
    start();
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const std::lock_guard lock(mServer.lock());
    int stored = 0;
    for (const QJsonObject& message : mServer.account("a@example.com")->messages)
        stored += message["guid"].toString().startsWith('g') && message["type"].toInt() == kCloudChangeUpdate;
    EXPECT_EQ(stored, 20);
}

TEST_F(CloudSync, APhotoRemovedWhileNoSyncRunsLeavesTheCloudAtTheNextStartAndStaysGone)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const QString guid = photoGuid(0);
    ASSERT_GE(serverCount(guid), 0);
    endSyncProcess();
    // With no sync attached nobody hears of the removal; the next start must, or it finds the photo missing here and
    // brings it back.
    {
        const auto photo = catalogItem(guid);
        ASSERT_TRUE(photo);
        ASSERT_OK(mCatalog->remove(photo->id(), "test", false));
    }
    start();
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_TRUE(waitUntil([&] { return serverCount(guid) < 0; }, std::chrono::seconds(20)));
    EXPECT_FALSE(catalogItem(guid));
    EXPECT_GE(serverCount(photoGuid(1)), 0);
}

TEST_F(CloudSync, APublishedPhotoGoneFromTheDiskStaysInTheAccountMarkedMissingHere)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const QString guid = photoGuid(0);
    ASSERT_GE(serverCount(guid), 0);
    // The file leaves this computer's disk, and a rescan of its folder finds it gone. The account may hold the
    // photo's last copy, and the other computers of the account show it: it must not leave the cloud with the file.
    ASSERT_TRUE(QFile::remove(path("photos/p0.png")));
    ASSERT_NO_FATAL_FAILURE(explore("photos"));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_GE(serverCount(guid), 0) << "the photo left the account";
    EXPECT_GE(serverCount(photoGuid(1)), 0);
    // Here it stays in the catalog, marked missing.
    const auto photo = catalogItem(guid);
    ASSERT_TRUE(photo);
    const KXExploreItemLocker locker(photo.get());
    EXPECT_FALSE(photo->exists());
}

TEST_F(CloudSync, AFolderSyncStillQueuedAtAStopIsGoneAfterTheRestartAndLeavesTheFolderAsItWas)
{
    // A sync job keeps no record; it marks nothing before it runs, so the folder stays unsynced for the user to sync
    // again.
    mFacade->controller()->pause();
    ASSERT_OK(mFacade->syncContainerAsync(folderGuid()));
    ASSERT_GT(mFacade->controller()->findJob(KXCloudConnectController::kSync, folderGuid()), 0);
    endSyncProcess();
    start();
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_LE(mFacade->controller()->findJob(KXCloudConnectController::kSync, folderGuid()), 0);
    EXPECT_EQ(catalogItem(folderGuid())->getCloudConnect(), kKXCloudConnectStateNone);
    for (int index = 0; index < 3; ++index)
        EXPECT_EQ(serverCount(photoGuid(index)), -1) << index;
}

} // namespace

namespace {

TEST_F(CloudSync, EditsOnBothSidesReachBothSides)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const auto other = peer();

    // This catalog edits one photo's develop settings; the other client renames another and edits a third's.
    editSettings(photoGuid(0), "settings from A");
    KXHttp http;
    std::vector<_KXCloudConnectPhotoDownloadRec> records;
    ASSERT_OK(other->getPhotos({KXCloudConnectModel::makeGuidKey(photoGuid(1), kExploreItemTypePhoto)}, false, &http,
                               nullptr, records));
    ASSERT_EQ(records.size(), 1u);
    const auto renamed = KXSharedPtrCpp<KXExploreBaseItem>::adopt(records[0].item);
    renamed->setName("renamed.png");
    renamed->setModificationDate(QDateTime::currentDateTimeUtc().addSecs(1));
    ASSERT_OK(other->storePhoto({renamed.get()}, {}, false, nullptr));
    ASSERT_OK(other->storeChanges(
        {{.guid = photoGuid(1), .clientGuid = "peer-b", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto}},
        nullptr));
    peerEditsSettings(other.get(), photoGuid(2), "settings from B", QDateTime::currentDateTimeUtc().addSecs(1));

    EXPECT_TRUE(waitUntil([&] { return serverSettingsOf(other.get(), photoGuid(0)) == "settings from A"; },
                          std::chrono::seconds(20)));
    EXPECT_TRUE(waitUntil([&] { return settingsOf(photoGuid(2)) == "settings from B"; }, std::chrono::seconds(20)));
    EXPECT_TRUE(waitUntil(
        [&] {
            KXSharedPtrCpp<KXExploreBaseItem> item;
            return mCatalog->readCopy(photoGuid(1), 0, item.outRef()) == kKXNoError && item
                && item->name() == "renamed.png";
        },
        std::chrono::seconds(20)));
}

TEST_F(CloudSync, AWaitForTheSyncCoversAnEditThatTheCatalogHasNotHandedOnYet)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    // The catalog hands its changes on in batches: at the wait, the rename may still lie in the catalog's batch. A
    // wait that ended before its upload would let another client's later edit be overwritten by it.
    const auto photo = catalogItem(photoGuid(1));
    ASSERT_TRUE(photo);
    photo->setName("renamed here.png");
    KXExploreBaseItem* raw = photo.get();
    ASSERT_OK(mCatalog->update(raw, 0, "test"));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const std::lock_guard lock(mServer.lock());
    EXPECT_EQ(mServer.account("a@example.com")->photos[photoGuid(1)]["name"].toString(), "renamed here.png");
}

// A list write that stops at a photo's sidecar has written the photo's record already, and taken its change mark:
// a write of it again has nothing to announce, and an audit sends no record. The edit reaches the other clients only
// because the failed write still announced what it wrote.
TEST_F(CloudSync, AnEditThatAFailedListWriteStoredReachesTheServer)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const auto serverRating = [&] {
        const std::lock_guard lock(mServer.lock());
        KXExploreMetadataProperties metadata;
        metadata.fromJson(mServer.account("a@example.com")->photos[photoGuid(0)]["metadata"].toObject());
        return metadata.rating();
    };
    ASSERT_NE(serverRating(), 4);
    const auto storedRating = [&] {
        KXSharedPtrCpp<KXExploreBaseItem> stored;
        EXPECT_OK(mCatalog->readCopy(photoGuid(0), kExploreReadNoCache, stored.outRef()));
        const auto metadata = stored ? KXAdopt(stored->metadataCopy()) : nullptr;
        return metadata ? metadata->rating() : -1;
    };

    const auto photo = catalogItem(photoGuid(0));
    ASSERT_TRUE(photo);
    {
        const KXExploreItemLocker locker(photo.get());
        auto* media = dynamic_cast<KXExplorePhoto*>(photo.get());
        ASSERT_TRUE(media);
        if (!media->metadata())
            ASSERT_OK(media->setMetadata(KXMakeShared<KXExploreMetadataProperties>().get()));
        media->metadata()->setRating(4);
    }
    // A folder where the sidecar belongs: it can't be written.
    ASSERT_TRUE(QDir().mkpath(path("photos/p0.xmp")));
    EXPECT_NE(mCatalog->update({photo.get()}, kExploreUpdateWriteSidecar, kExploreClientLocal, nullptr, "rating"),
              kKXNoError);
    ASSERT_EQ(storedRating(), 4) << "the catalog holds the edit";
    // The caller tries again, without the sidecar, and the sync's audit runs.
    ASSERT_OK(mCatalog->update(photo.get(), 0, "rating"));
    mFacade->controller()->queueAudit(true);
    EXPECT_TRUE(waitUntil([&] { return serverRating() == 4; }, std::chrono::seconds(20)));
}

// A version's write stores its record before the version is linked to its original and its folder. When a link fails,
// the record holds the edit and no longer counts as changed: a write of it again announces nothing, and an audit sends
// no record. The edit reaches the server only because the failed write still announced it.
TEST_F(CloudSync, AVersionsEditThatAFailedWriteStoredReachesTheServer)
{
    KXExploreVersion* raw = nullptr;
    bool created = false;
    ASSERT_OK(mCatalog->makeVersion("version-of-p0", raw, created));
    const auto version = KXSharedPtrCpp<KXExploreVersion>::adopt(raw);
    const auto photo = catalogItem(photoGuid(0));
    ASSERT_TRUE(photo);
    {
        const KXExploreItemLocker locker(version.get());
        version->setOriginal(photo->guid());
        version->setParent(photo->parent());
        version->setName("p0 v2");
    }
    ASSERT_OK(mCatalog->update(version.get(), 0, "duplicate"));
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const auto serverName = [&] {
        const std::lock_guard lock(mServer.lock());
        const auto& photos = mServer.account("a@example.com")->photos;
        const auto found = photos.find("version-of-p0");
        return found == photos.end() ? QString() : found->second["name"].toString();
    };
    ASSERT_EQ(serverName(), "p0 v2");

    KXSharedPtrCpp<KXExploreBaseItem> read;
    ASSERT_OK(mCatalog->readCopy(QString("version-of-p0"), 0, read.outRef()));
    ASSERT_TRUE(read);
    {
        // Its folder link is to a photo, so linking it fails.
        const KXExploreItemLocker locker(read.get());
        read->setName("p0 renamed");
        read->setParent(catalogItem(photoGuid(1))->id());
    }
    EXPECT_NE(mCatalog->update(read.get(), 0, "rename"), kKXNoError);
    KXSharedPtrCpp<KXExploreBaseItem> stored;
    ASSERT_OK(mCatalog->readCopy(QString("version-of-p0"), kExploreReadNoCache, stored.outRef()));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->name(), "p0 renamed") << "the catalog holds the edit";
    // The caller tries again, and the sync's audit runs.
    EXPECT_NE(mCatalog->update(read.get(), 0, "rename"), kKXNoError);
    mFacade->controller()->queueAudit(true);
    EXPECT_TRUE(waitUntil([&] { return serverName() == "p0 renamed"; }, std::chrono::seconds(20)));
}

// The sync facade writes a list of the cloud catalog's items into its own store before it sends any to the server; when
// the store refuses one, the facade returns before sending, and the items it did store are no longer marked changed, so
// that a write of them again sends nothing. Their edit reaches the server only because the failed write still
// announced what it stored.
TEST_F(CloudSync, ACloudItemsEditThatAFailedListWriteStoredReachesTheServer)
{
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    auto theirs = KXMakeShared<KXExplorePhoto>();
    theirs->setGuid("their-photo");
    theirs->setName("theirs.jpg");
    makeCloudObject(theirs.get());
    std::vector<KXExploreServiceChange> announced;
    ASSERT_OK(mFacade->model()->update({theirs.get()}, "test", announced));
    const auto serverName = [&] {
        const std::lock_guard lock(mServer.lock());
        const auto& photos = mServer.account("a@example.com")->photos;
        const auto found = photos.find("their-photo");
        return found == photos.end() ? QString() : found->second["name"].toString();
    };

    // A recorded item without a key: the store refuses it.
    auto keyless = KXMakeShared<KXExplorePhoto>();
    keyless->setGuid("keyless");
    keyless->setCloudConnectObject(true);
    keyless->setRecorded(true);
    {
        const KXExploreItemLocker locker(theirs.get());
        theirs->setName("renamed.jpg");
    }
    EXPECT_NE(mCatalog->update({theirs.get(), keyless.get()}, 0, kExploreClientCloud, nullptr, "rename"), kKXNoError);
    // The caller tries again.
    EXPECT_OK(mCatalog->update({theirs.get()}, 0, kExploreClientCloud, nullptr, "rename"));
    EXPECT_TRUE(waitUntil([&] { return serverName() == "renamed.jpg"; }, std::chrono::seconds(20)));
}

TEST_F(CloudSync, OfTwoEditsOfOnePhotoTheNewerWinsOnBothSides)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const auto other = peer();
    const QString photo = photoGuid(0);

    editSettings(photo, "newer, from A");
    ASSERT_TRUE(
        waitUntil([&] { return serverSettingsOf(other.get(), photo) == "newer, from A"; }, std::chrono::seconds(20)));
    // The other client's edit was made before this one: it loses on the server and here, once a poll that began after
    // its message has taken that in.
    const int polls = mFacade->poller()->completedPolls();
    peerEditsSettings(other.get(), photo, "older, from B", QDateTime::currentDateTimeUtc().addSecs(-60));
    ASSERT_TRUE(waitUntil([&] { return mFacade->poller()->completedPolls() >= polls + 2; }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_EQ(settingsOf(photo), "newer, from A");
    EXPECT_EQ(serverSettingsOf(other.get(), photo), "newer, from A");

    // A later edit of the other client wins on both sides.
    peerEditsSettings(other.get(), photo, "newest, from B", QDateTime::currentDateTimeUtc().addSecs(60));
    EXPECT_TRUE(waitUntil([&] { return settingsOf(photo) == "newest, from B"; }, std::chrono::seconds(20)));
    EXPECT_EQ(serverSettingsOf(other.get(), photo), "newest, from B");
}

} // namespace

namespace {

TEST_F(CloudSync, APresetCategoryInConflictShowsAsConflictedOnBothSides)
{
    const std::string kMine = "0a1b2c3d-0000-4000-8000-00000000000a";
    const std::string kTheirs = "0a1b2c3d-0000-4000-8000-00000000000b";
    mFacade->setSyncPresets(true);
    const auto other = peer();
    // Both clients made a category of the same name, each with its own UUID.
    auto mine = KXMakeShared<KXNDPresetCategory>();
    mine->setUUID(kMine);
    mine->setName("Portraits");
    mine->setType("User");
    mine->setUsage(kKXNDUsagePreset);
    mine->setPluginID({kKXVeskPluginIDDevelop});
    ASSERT_OK(mSettings->saveCategory(mine.get(), "test"));
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::lock_guard lock(mServer.lock());
            return mServer.account("a@example.com")->categories.contains(QString::fromStdString(kMine));
        },
        std::chrono::seconds(20)));

    auto theirs = KXMakeShared<KXNDPresetCategory>();
    theirs->setUUID(kTheirs);
    theirs->setName("Portraits");
    theirs->setType("User");
    theirs->setUsage(kKXNDUsagePreset);
    theirs->setPluginID({kKXVeskPluginIDDevelop});
    theirs->setModified(QDateTime::currentDateTimeUtc());
    ASSERT_OK(other->storePresetCategories({theirs.get()}, nullptr));
    ASSERT_OK(other->storeChanges({{.guid = QString::fromStdString(kTheirs),
                                    .clientGuid = "peer-b",
                                    .type = kCloudChangePresetCategoryChanged,
                                    .objectType = kCloudObjectPresetCategory}},
                                  nullptr));

    // Here: the cloud's category is kept beside this one, under the conflict name.
    EXPECT_TRUE(waitUntil(
        [&] {
            KXSharedPtrCpp<KXNDPresetCategory> found;
            return mSettings->getCategoryByUUIDCopy(kTheirs, found) == kKXNoError && found
                && found->name() == "Portraits Conflicted";
        },
        std::chrono::seconds(20)));
    KXSharedPtrCpp<KXNDPresetCategory> kept;
    ASSERT_OK(mSettings->getCategoryByUUIDCopy(kMine, kept));
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name(), "Portraits");
    // There: the server, and so the other client, has the conflict name too.
    EXPECT_TRUE(waitUntil(
        [&] {
            KXHttp http;
            std::vector<KXSharedPtrCpp<KXNDPresetCategory>> read;
            return other->getPresetCategories({kTheirs}, read, &http, nullptr) == kKXNoError && read.size() == 1
                && read[0]->name() == "Portraits Conflicted";
        },
        std::chrono::seconds(20)));
}

} // namespace

namespace {

TEST_F(CloudSync, PresetsTravelBothWaysAndTheNewerCopyStays)
{
    mFacade->setSyncPresets(true);
    const auto other = peer();
    const auto preset = [](const std::string& uuid, const QByteArray& text, const QDateTime& modified) {
        auto made = KXMakeShared<KXNDPresetWrapper>();
        made->setUUID(uuid);
        made->setUsage(kKXNDUsagePreset);
        made->setName("Warm");
        made->setPluginID({kKXVeskPluginIDDevelop});
        const auto data = KXAdoptC(CFDataCreate(nullptr, text.constData(), text.size()));
        made->setData(data.get(), false);
        made->setCreated(modified);
        made->setModified(modified);
        return made;
    };
    const std::string mine = "0a1b2c3d-0000-4000-8000-0000000000a1";
    ASSERT_OK(mSettings->savePreset(preset(mine, "mine", QDateTime::currentDateTimeUtc()).get(), false, "test"));
    EXPECT_TRUE(waitUntil(
        [&] {
            KXHttp http;
            std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> read;
            return other->getPresets({mine}, read, &http, nullptr) == kKXNoError && read.size() == 1;
        },
        std::chrono::seconds(20)));

    const std::string theirs = "0a1b2c3d-0000-4000-8000-0000000000b1";
    ASSERT_OK(other->setPresets({preset(theirs, "theirs", QDateTime::currentDateTimeUtc()).get()}, nullptr));
    ASSERT_OK(other->storeChanges({{.guid = QString::fromStdString(theirs),
                                    .clientGuid = "peer-b",
                                    .type = kCloudChangePresetChanged,
                                    .objectType = kCloudObjectNDESettings}},
                                  nullptr));
    EXPECT_TRUE(waitUntil(
        [&] {
            KXSharedPtrCpp<KXNDPresetWrapper> found;
            return mSettings->getPresetCopy(theirs, found) == kKXNoError && found && found->data()
                && found->data()->toQByteArray() == "theirs";
        },
        std::chrono::seconds(20)));
}

} // namespace

namespace {

TEST_F(CloudSync, AnotherClientsAlbumIsListedWithTheCatalogsAlbums)
{
    const auto other = peer();
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setGuid("album-b");
    album->setName("Holidays");
    album->setItems(
        std::vector<KXExploreKey> {KXCloudConnectModel::makeGuidKey("remote-photo", kExploreItemTypePhoto)});
    ASSERT_OK(other->storeAlbums({album.get()}, {}, false, nullptr));
    ASSERT_OK(other->storeChanges(
        {{.guid = "album-b", .clientGuid = "peer-b", .type = kCloudChangeUpdate, .objectType = kCloudObjectAlbum}},
        nullptr));
    ASSERT_TRUE(waitUntil([&] { return mFacade->model()->exists("album-b"); }, std::chrono::seconds(20)));
    std::vector<KXExploreAlbum*> albums;
    ASSERT_OK(mCatalog->getAllAlbums(albums));
    QStringList names;
    for (KXExploreAlbum* listed : albums) {
        names << listed->name();
        listed->Release();
    }
    EXPECT_TRUE(names.contains("Holidays")) << names.join(',').toStdString();
}

} // namespace

namespace {

TEST_F(CloudSync, AnAccountResetByAnotherClientClearsTheCloudItemsHereOnly)
{
    const auto other = peer();
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("cloud-photo");
    photo->setName("remote.jpg");
    ASSERT_OK(other->storePhoto({photo.get()}, {}, false, nullptr));
    ASSERT_OK(other->storeChanges(
        {{.guid = "cloud-photo", .clientGuid = "peer-b", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto}},
        nullptr));
    ASSERT_TRUE(waitUntil([&] { return mFacade->model()->exists("cloud-photo"); }, std::chrono::seconds(20)));

    ASSERT_OK(other->reset(nullptr));
    EXPECT_TRUE(waitUntil([&] { return !mFacade->model()->exists("cloud-photo"); }, std::chrono::seconds(20)));
    EXPECT_TRUE(mConfig->isEnrolled());
    KXExploreKey key;
    EXPECT_OK(mCatalog->keyFromPath(KXQtPath(path("photos/p0.png")), key));
    EXPECT_TRUE(key.isValid());
}

} // namespace

namespace {

TEST_F(CloudSync, TheAccountsClientsAreKeptAndANameIsOneClientsOnly)
{
    const auto other = peer();
    ASSERT_OK(other->setClientData({"peer-b", "Laptop", "test", {}}, false, nullptr));
    ASSERT_OK(other->storeChanges({{.clientGuid = "peer-b", .type = kCloudChangeClientChange}}, nullptr));
    EXPECT_TRUE(waitUntil(
        [&] {
            std::vector<_KXCloudConnectClientData> clients;
            if (mFacade->getClients(false, clients) != kKXNoError)
                return false;
            return std::any_of(clients.begin(), clients.end(), [](const auto& client) {
                return client.clientGuid == "peer-b" && client.clientName == "Laptop";
            });
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(mFacade->setClientName("Laptop"), kKXErrNameTaken);
    EXPECT_OK(mFacade->setClientName("Desk"));
}

} // namespace

namespace {

TEST_F(CloudSync, AnEmptyOriginalIsRecordedWithoutAFile)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    QFile(path("photos/p0.png")).resize(0);
    auto job = KXMakeShared<KXCloudConnectStoreOriginalJob>(mFacade->controller());
    job->setFile(photoGuid(0), KXCloudConnect::kOriginal, false);
    ASSERT_OK(job->execute());
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_TRUE(job->previewData().empty());
    const std::lock_guard lock(mServer.lock());
    for (const auto& [name, content] : mServer.storage().files)
        EXPECT_FALSE(name.endsWith("_original")) << name.toStdString();
    const auto& assets = mServer.account("a@example.com")->assets;
    const auto found = assets.find(QString("%1_%2").arg(kCloudAssetOriginal).arg(photoGuid(0)));
    ASSERT_NE(found, assets.end());
    EXPECT_EQ(found->second["size"].toInt(-1), 0);
    EXPECT_TRUE(found->second["storage_id"].toString().isEmpty());
    int ready = 0;
    for (const QJsonObject& message : mServer.account("a@example.com")->messages)
        ready += message["type"].toInt() == kCloudChangePreviewReady && message["guid"].toString() == photoGuid(0)
              && message["change_hint"].toInt() == KXCloudConnect::kOriginal;
    EXPECT_EQ(ready, 1);
}

} // namespace

namespace {

/// Prints the sync's log when the test fails: the path that lost a change is in it.
class FailureLog {
public:
    ~FailureLog()
    {
        if (::testing::Test::HasFailure())
            std::cerr << mLog.text();
    }

private:
    LogCapture mLog;
};

TEST_F(CloudSync, AnEditJournalledBeforeAStopReachesTheServerAfterTheRestart)
{
    const FailureLog log;
    // Logged out, the controller journals the edit but makes no job of it; then the process stops. A session renewed
    // meanwhile may take the edit from the journal into a stored job at once, which holds it across the stop as well.
    std::vector<QJsonObject> journal;
    const auto journalled = [&] {
        journal.clear();
        return KXCloudConnectModelTestAccess::getRecords(*mFacade->model(), "PENDING_", journal) == kKXNoError
            && std::any_of(journal.begin(), journal.end(), [&](const QJsonObject& change) {
                   return change["source"] == "settings" && change["guid"] == photoGuid(1);
               });
    };
    ASSERT_NO_FATAL_FAILURE(editAcrossAStop("edited before the stop", [&](KXCloudConnectService* other) {
        ASSERT_TRUE(waitUntil([&] {
            return journalled()
                || queuedJobOf(mFacade->controller(), KXCloudConnectController::kStoreNDE, photoGuid(1)) > 0
                || serverSettingsOf(other, photoGuid(1)) == "edited before the stop";
        }));
    }));
    ASSERT_TRUE(waitUntil([&] {
        journal.clear();
        return KXCloudConnectModelTestAccess::getRecords(*mFacade->model(), "PENDING_", journal) == kKXNoError
            && journal.empty();
    }));
}

TEST_F(CloudSync, AnEditStillOnItsWayToTheSyncAtTheStopReachesTheServerAfterTheRestart)
{
    const FailureLog log;
    // The stop follows the edit at once: the settings' bus still holds the edit's message for the sync.
    ASSERT_NO_FATAL_FAILURE(editAcrossAStop("edited just before the stop", [](KXCloudConnectService*) {}));
}

TEST_F(CloudSync, AnEditThatTheSettingsBusStillHoldsAtTheStopReachesTheServerAfterTheRestart)
{
    const FailureLog log;
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const auto other = peer();
    // The bus hands the sync a batch at most once in its interval: the second edit, made as soon as the first has
    // arrived, waits on the bus for the rest of the interval, and the stop comes first.
    editSettings(photoGuid(0), "the first edit");
    KXCloudConnectController* controller = mFacade->controller();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool arrived = false;
    while (!(arrived = controller->changesPending()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_TRUE(arrived);
    editSettings(photoGuid(1), "the edit held on the bus");
    endSyncProcess();

    start();
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_TRUE(waitUntil([&] { return serverSettingsOf(other.get(), photoGuid(1)) == "the edit held on the bus"; },
                          std::chrono::seconds(20)));
    EXPECT_EQ(serverSettingsOf(other.get(), photoGuid(0)), "the first edit");
}

TEST_F(CloudSync, AnEditMadeWhileTheSyncWaitsForItsLoginReachesTheServerAfterAStopAndARestart)
{
    const FailureLog log;
    // As in a session that begins offline: the sync hears the edit but never gets as far as its scheduler, and the
    // user stops it. The start-up reconcile and the audit look at which photos and files each side holds, never at
    // their settings: the edit must come through the stop by itself.
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const auto other = peer();
    endSyncProcess();
    start();
    ASSERT_FALSE(mFacade->isReady());
    editSettings(photoGuid(1), "edited while waiting for the login");
    ASSERT_TRUE(waitUntil([&] { return mFacade->controller()->changesPending(); }));
    endSyncProcess();

    start();
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_TRUE(
        waitUntil([&] { return serverSettingsOf(other.get(), photoGuid(1)) == "edited while waiting for the login"; },
                  std::chrono::seconds(20)));
}

} // namespace
