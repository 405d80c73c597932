#include "Common/KXServices/CloudConnect/KXCloudConnectMaintenanceJobs.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include <QScopeGuard>

#include <functional>
#include <tuple>

namespace {

/// The fixture with the folder published; the other client's records are written without messages, as a client
/// that missed them would find the account.
class CloudMaintenance : public CloudSync {
protected:
    KXCloudConnectController* controller() { return mFacade->controller(); }

    void publish(KXCloudConnectPolicy policy = kKXCloudConnectPolicyProxy)
    {
        ASSERT_OK(mFacade->publishAsync(folderGuid(), policy));
        ASSERT_TRUE(waitForSyncIdle(mFacade));
    }

    KXSharedPtrCpp<KXExploreBaseItem> catalogItem(const QString& guid)
    {
        KXExploreBaseItem* raw = nullptr;
        EXPECT_OK(mCatalog->readCopy(guid, 0, raw));
        return KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    }

    /// A develop preset of the given name, made and changed now.
    static KXSharedPtrCpp<KXNDPresetWrapper> developPreset(const std::string& uuid, const char* name)
    {
        auto preset = KXMakeShared<KXNDPresetWrapper>();
        preset->setUUID(uuid);
        preset->setUsage(kKXNDUsagePreset);
        preset->setName(name);
        preset->setPluginID({kKXVeskPluginIDDevelop});
        const QByteArray text = "settings";
        const auto data = KXAdoptC(CFDataCreate(nullptr, text.constData(), text.size()));
        preset->setData(data.get(), false);
        preset->setCreated(QDateTime::currentDateTimeUtc());
        preset->setModified(QDateTime::currentDateTimeUtc());
        return preset;
    }

    /// Whether a deletion of `kind` has reached the server (`call`) or waits in the queue for the job `upload`.
    bool deletionSentOrWaiting(KXCloudConnectJobType kind, const QString& call, int upload)
    {
        if (mServer.count(call) > 0)
            return true;
        const auto waiting = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
            controller()->findQueuedJobCopy([&](KXCloudConnectControllerJob* job) {
                return job->kind() == kind && job->dependencies().contains(upload);
            }));
        return bool(waiting);
    }

    bool categoryDeletionSentOrWaiting(int upload)
    {
        return deletionSentOrWaiting(KXCloudConnectJobKinds::kDeletePresetCategory, "DELETE /api/presetCategories",
                                     upload);
    }

    bool categoryStored(const QString& uuid)
    {
        const std::lock_guard lock(mServer.lock());
        return mServer.account("a@example.com")->categories.contains(uuid);
    }
};

TEST_F(CloudMaintenance, AReconcileFetchesWhatIsMissingHereAndUploadsWhatIsMissingThere)
{
    publish();
    const auto other = peer();
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setGuid("album-missed");
    album->setName("Missed");
    ASSERT_OK(other->storeAlbums({album.get()}, {}, false, nullptr));
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("photo-missed");
    photo->setName("missed.jpg");
    ASSERT_OK(other->storePhoto({photo.get()}, {}, false, nullptr));
    // The server lost one of this catalog's photos.
    {
        const std::lock_guard lock(mServer.lock());
        mServer.account("a@example.com")->photos.erase(photoGuid(2));
    }
    // Its BlurHash is gone here too: the upload that puts the photo back computes it again.
    {
        KXExploreBaseItem* raw = nullptr;
        ASSERT_OK(mCatalog->readCopy(photoGuid(2), 0, raw));
        const auto lost = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        ASSERT_TRUE(lost);
        lost->setBlurhash({});
        ASSERT_OK(mCatalog->update(lost.get(), 0, KXCloudConnect::kContext));
    }
    // The run loop queued the one reconcile of the controller's start; this one is queued by hand.
    const size_t before = mServer.requests().size();
    auto reconcile = KXMakeShared<KXCloudConnectReconcileJob>(controller());
    reconcile->setPriority(98);
    ASSERT_GT(KXCloudConnectControllerTestAccess::queue(controller(), reconcile.get()), 0);
    ASSERT_TRUE(waitUntil([&] { return mFacade->model()->exists("photo-missed"); }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_TRUE(mFacade->model()->exists("album-missed"));
    // The photos that the server still lists are known by their keys here, and only the lost one goes up again.
    const std::vector<HttpRequest> requests = mServer.requests();
    for (size_t index = before; index < requests.size(); ++index) {
        if (requests[index].path() != "/api/photos" || QByteArray(requests[index].method) != "POST")
            continue;
        for (const QJsonValue& record : requests[index].json()["photos"].toArray())
            EXPECT_EQ(record.toObject()["guid"].toString(), photoGuid(2));
    }
    const std::lock_guard lock(mServer.lock());
    const auto& photos = mServer.account("a@example.com")->photos;
    const auto back = photos.find(photoGuid(2));
    ASSERT_NE(back, photos.end());
    EXPECT_FALSE(back->second["blurhash"].toString().isEmpty());
}

TEST_F(CloudMaintenance, APhotoRemovedHereWhoseCloudDeletionWaitsIsNotFetchedBack)
{
    publish();
    const QString guid = photoGuid(1);
    const auto inCatalog = [&] {
        KXExploreBaseItem* raw = nullptr;
        EXPECT_OK(mCatalog->readCopy(guid, kExploreReadNoServer, raw));
        return bool(KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw));
    };
    // The removal's deletion from the cloud is queued and held; the server still lists the photo meanwhile.
    mFacade->setPaused(true, true);
    auto resume = qScopeGuard([&] { mFacade->setPaused(false, false); });
    {
        const auto photo = catalogItem(guid);
        ASSERT_TRUE(photo);
        ASSERT_OK(controller()->queueDeleteObjects({guid}, KXCloudConnectController::kPriorityObjects, true));
        ASSERT_OK(mCatalog->remove(photo->id(), "test", false));
    }
    ASSERT_TRUE(controller()->isRemovalPending(guid));
    ASSERT_GE(serverCount(guid), 0);

    auto reconcile = KXMakeShared<KXCloudConnectReconcileJob>(controller());
    ASSERT_OK(reconcile->execute());
    EXPECT_FALSE(inCatalog()) << "the reconcile brought back the photo that was removed here";
    EXPECT_FALSE(mFacade->model()->exists(guid));

    // Once the deletion has run, the photo is gone from both.
    resume.dismiss();
    mFacade->setPaused(false, false);
    EXPECT_TRUE(waitUntil([&] { return serverCount(guid) < 0; }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_FALSE(inCatalog());
    EXPECT_GE(serverCount(photoGuid(0)), 0);
}

TEST_F(CloudMaintenance, AnAlbumTheServerNoLongerListsGoesAndAnAccountWithoutAlbumsKeepsNone)
{
    // The start-up reconcile is over first: one that read the inventory between the two albums' uploads would take
    // the second album for one that the server dropped.
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const auto other = peer();
    for (const QString& guid : {QString("album-kept"), QString("album-gone")}) {
        auto album = KXMakeShared<KXExploreAlbum>();
        album->setGuid(guid);
        album->setName(guid);
        ASSERT_OK(other->storeAlbums({album.get()}, {}, false, nullptr));
        ASSERT_OK(other->storeChanges(
            {{.guid = guid, .clientGuid = "peer-b", .type = kCloudChangeUpdate, .objectType = kCloudObjectAlbum}},
            nullptr));
    }
    // The two messages may be applied in either order.
    ASSERT_TRUE(
        waitUntil([&] { return mFacade->model()->exists("album-gone") && mFacade->model()->exists("album-kept"); },
                  std::chrono::seconds(20)));

    {
        const std::lock_guard lock(mServer.lock());
        mServer.account("a@example.com")->albums.erase("album-gone");
    }
    auto reconcile = KXMakeShared<KXCloudConnectReconcileJob>(controller());
    ASSERT_OK(reconcile->execute());
    EXPECT_FALSE(mFacade->model()->exists("album-gone"));
    EXPECT_TRUE(mFacade->model()->exists("album-kept"));

    // An album reply that says OK without its list is a failure, not an empty account: the albums stay. Photos and
    // folders are never reconciled away, so theirs reads as an empty list. The sync is held and its poller stopped
    // meanwhile, so that no audit or poll of its own, not even a poll under way when the pause came, takes the reply
    // meant for this request.
    mFacade->setPaused(true, true);
    ASSERT_OK(mFacade->poller()->stop());
    KXCloudConnectService* service = mFacade->cloudService();
    const std::vector<std::tuple<const char*, int, std::function<int(KXHttp*, std::vector<KXExploreKey>&)>>> inventories
        = {
            {"GET /api/albums", kKXErrServerReply,
             [&](KXHttp* http, auto& keys) { return service->getAlbumsInventory(http, nullptr, keys); }},
            {"GET /api/photos", kKXNoError,
             [&](KXHttp* http, auto& keys) { return service->getPhotosInventory(false, http, nullptr, keys); }},
            {"GET /api/folders", kKXNoError,
             [&](KXHttp* http, auto& keys) { return service->getFoldersInventory(http, nullptr, keys); }},
        };
    for (const auto& [request, expected, read] : inventories) {
        SCOPED_TRACE(request);
        mServer.failNext(request, HttpReply::json({{"status", "OK"}}));
        std::vector<KXExploreKey> keys;
        KXHttp http;
        EXPECT_EQ(read(&http, keys), expected);
        EXPECT_TRUE(keys.empty());
    }
    mServer.failNext("GET /api/albums", HttpReply::json({{"status", "OK"}}));
    auto misread = KXMakeShared<KXCloudConnectReconcileJob>(controller());
    misread->execute();
    EXPECT_TRUE(mFacade->model()->exists("album-kept"));
    // A photo reply without its list is an account that lists no photo: the reconcile only sends this catalog's
    // synced photos again, and keeps every record.
    mServer.failNext("GET /api/photos", HttpReply::json({{"status", "OK"}}));
    auto noPhotos = KXMakeShared<KXCloudConnectReconcileJob>(controller());
    EXPECT_OK(noPhotos->execute());
    EXPECT_TRUE(mFacade->model()->exists("album-kept"));
    mFacade->setPaused(false, false);

    // The last album leaves the account: an inventory that lists none takes it from here too.
    {
        const std::lock_guard lock(mServer.lock());
        mServer.account("a@example.com")->albums.clear();
    }
    auto emptied = KXMakeShared<KXCloudConnectReconcileJob>(controller());
    ASSERT_OK(emptied->execute());
    EXPECT_FALSE(mFacade->model()->exists("album-kept"));
}

TEST_F(CloudMaintenance, TheAuditRecountsReferencesAndQueuesMissingPreviews)
{
    publish();
    auto drifted = catalogItem(photoGuid(0));
    drifted->setCloudConnectRefCount(5);
    ASSERT_OK(mCatalog->update(drifted.get(), 0, "test"));
    // Photo 1 has develop settings and lost its stored preview.
    editSettings(photoGuid(1), "settings of photo 1");
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    ASSERT_OK(mFacade->model()->deletePreviewData(photoGuid(1), KXCloudConnect::kPreview));
    const int uploads = mServer.storage().count("upload");

    auto audit = KXMakeShared<KXCloudConnectAuditJob>(controller());
    controller()->pause();
    ASSERT_OK(audit->execute());
    EXPECT_EQ(catalogItem(photoGuid(0))->cloudConnectRefCount(), 1);
    EXPECT_GT(controller()->findJob(KXCloudConnectController::kStorePreview, photoGuid(1)), 0);
    EXPECT_EQ(controller()->findJob(KXCloudConnectController::kStorePreview, photoGuid(2)), -1)
        << "a photo without settings has no rendered preview to store";
    controller()->unpause();
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_GT(mServer.storage().count("upload"), uploads);

    // A folder that stops being a cloud root leaves its photos with no reference.
    auto folder = catalogItem(folderGuid());
    folder->setCloudConnectRoot(false);
    ASSERT_OK(mCatalog->update(folder.get(), 0, "test"));
    auto again = KXMakeShared<KXCloudConnectAuditJob>(controller());
    ASSERT_OK(again->execute());
    EXPECT_EQ(catalogItem(photoGuid(2))->cloudConnectRefCount(), 0);
    EXPECT_EQ(catalogItem(photoGuid(2))->getCloudConnect(), kKXCloudConnectStateNone);
}

TEST_F(CloudMaintenance, TheAuditCountsAFolderChainThatLoopsBackOnItselfOnce)
{
    publish();
    // A damaged catalog whose folder names itself as its parent: the walk up from a photo would never end.
    auto folder = catalogItem(folderGuid());
    folder->setParent(folder->id());
    ASSERT_OK(mCatalog->update(folder.get(), 0, "test"));
    auto drifted = catalogItem(photoGuid(0));
    drifted->setCloudConnectRefCount(5);
    ASSERT_OK(mCatalog->update(drifted.get(), 0, "test"));

    auto audit = KXMakeShared<KXCloudConnectAuditJob>(controller());
    controller()->pause();
    ASSERT_OK(audit->execute());
    controller()->unpause();
    EXPECT_EQ(catalogItem(photoGuid(0))->cloudConnectRefCount(), 1);
}

TEST_F(CloudMaintenance, TheAuditCountsAPhotoOnceForItsPublishedFolderAndOnceForItsPublishedAlbum)
{
    publish();
    const QString album = makeAlbum("album-two", "Two", 2);
    ASSERT_OK(mFacade->publishAsync(album, kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    ASSERT_EQ(catalogItem(photoGuid(0))->cloudConnectRefCount(), 2);

    auto audit = KXMakeShared<KXCloudConnectAuditJob>(controller());
    ASSERT_OK(audit->execute());
    EXPECT_EQ(catalogItem(photoGuid(0))->cloudConnectRefCount(), 2) << "the audit agrees with the publish";
    EXPECT_EQ(catalogItem(photoGuid(1))->cloudConnectRefCount(), 2);
    EXPECT_EQ(catalogItem(photoGuid(2))->cloudConnectRefCount(), 1) << "not in the album";
}

TEST_F(CloudMaintenance, AnAuditWhileAPublishWalksLeavesTheWalksPhotosToIt)
{
    publish();
    const QString album = makeAlbum("album-two", "Two", 2);
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    // A publish job of the album stands where its walk has marked the album and not yet counted its photos.
    controller()->setPublishInProgress(true);
    const auto ended = qScopeGuard([&] { controller()->setPublishInProgress(false); });
    const auto marked = catalogItem(album);
    marked->setCloudConnect(kKXCloudConnectStateSynced);
    marked->setCloudConnectRoot(true);
    marked->setCloudConnectRefCount(1);
    ASSERT_OK(mCatalog->update(marked.get(), 0, KXCloudConnect::kContext));

    auto audit = KXMakeShared<KXCloudConnectAuditJob>(controller());
    ASSERT_OK(audit->execute());
    EXPECT_EQ(catalogItem(photoGuid(0))->cloudConnectRefCount(), 1) << "the walk counts it once more";
    EXPECT_EQ(catalogItem(photoGuid(1))->cloudConnectRefCount(), 1);
}

TEST_F(CloudMaintenance, AnAuditWithPresetSyncOnBringsTheCloudsPresetsHere)
{
    const std::string uuid = "0a1b2c3d-0000-4000-8000-0000000000a7";
    const auto preset = developPreset(uuid, "Made there");
    // The sync is held and its poller stopped, so that no poll of its own, not even one under way when the pause
    // came, brings the other client's preset here by its message: only the audit is to bring it, and only with
    // preset sync on.
    mFacade->setPaused(true, true);
    const auto resume = qScopeGuard([&] { mFacade->setPaused(false, false); });
    ASSERT_OK(mFacade->poller()->stop());
    ASSERT_OK(peer()->setPresets({preset.get()}, nullptr));
    const auto here = [&] {
        KXSharedPtrCpp<KXNDPresetWrapper> found;
        EXPECT_OK(mSettings->getPresetCopy(uuid, found));
        return found;
    };
    auto audit = KXMakeShared<KXCloudConnectAuditJob>(controller());
    ASSERT_OK(audit->execute());
    EXPECT_FALSE(here()) << "preset sync is off";
    mFacade->setSyncPresets(true);
    ASSERT_OK(audit->execute());
    ASSERT_TRUE(here());
    EXPECT_EQ(here()->name(), "Made there");
}

TEST_F(CloudMaintenance, TheStorageEstimateAddsUpTheStoredFiles)
{
    publish(kKXCloudConnectPolicyProxyAndOriginal);
    qint64 expected = 0;
    for (int index = 0; index < 3; ++index) {
        for (const int kind : {KXCloudConnect::kOriginalPreview, KXCloudConnect::kOriginal}) {
            KXCloudConnectPreviewData data;
            ASSERT_OK(mFacade->getPreviewDataForGuid(photoGuid(index), kind, false, data));
            ASSERT_FALSE(data.id.isEmpty()) << index << " " << kind;
            expected += data.size / 1000;
        }
    }
    ASSERT_OK(controller()->queueEstimateStorage());
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_EQ(controller()->storageUsed(), expected);
    EXPECT_EQ(controller()->clientStorageUsed(), expected);
}

TEST(CloudStorageEstimate, AnEstimateIsNeverMergedWithAnotherJob)
{
    KXCloudConnectController controller(nullptr, nullptr);
    KXCloudConnectControllerJob* raw = nullptr;
    ASSERT_OK(controller.createJob(KXCloudConnectController::kEstimateStorage, raw));
    const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw);
    EXPECT_FALSE(job->isAggregatableJob());
    EXPECT_FALSE(job->canAggregate());
    EXPECT_FALSE(job->retryable());
}

TEST(CloudDeleteClient, AJobAnswersOnlyForItsOwnClient)
{
    KXCloudConnectController controller(nullptr, nullptr);
    const auto job = KXMakeShared<KXCloudConnectDeleteClientJob>(&controller);
    job->setClientGuid("peer-b");
    const struct {
        KXCloudConnectJobType kind;
        const char* guid;
        bool matches;
    } rows[] = {
        {KXCloudConnectController::kAny, "peer-b", true},
        {KXCloudConnectController::kDeleteClient, "peer-b", true},
        {KXCloudConnectController::kDeleteClient, "peer-c", false},
        {KXCloudConnectController::kStoreObjects, "peer-b", false},
        {KXCloudConnectController::kAny, "", false},
        {KXCloudConnectController::kDeleteClient, "", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(job->matches(row.kind, row.guid), row.matches) << row.kind << " " << row.guid;
}

TEST_F(CloudMaintenance, DeletingAnotherClientRemovesWhatItPutHere)
{
    const auto other = peer();
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("peer-photo");
    photo->setName("peer.jpg");
    photo->setCloudConnectClientGuid("peer-b");
    ASSERT_OK(other->storePhoto({photo.get()}, {}, false, nullptr));
    ASSERT_OK(other->storeChanges(
        {{.guid = "peer-photo", .clientGuid = "peer-b", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto}},
        nullptr));
    ASSERT_TRUE(waitUntil([&] { return mFacade->model()->exists("peer-photo"); }, std::chrono::seconds(20)));
    // Two albums here hold its photo beside one of this catalog's own: one by the photo's key and guid, the other by
    // its guid alone, as an album whose members were named before they were here keeps them.
    const auto own = catalogItem(photoGuid(0));
    ASSERT_TRUE(own);
    const QString albums[] = {"album-by-key", "album-by-guid"};
    for (const QString& guid : albums) {
        auto album = KXMakeShared<KXExploreAlbum>();
        album->setID(KXExploreKey(std::string(KXExploreKeyFactory::kAlbumPrefix) + guid.toStdString(),
                                  KXExploreKey::kOriginExploreService));
        album->setGuid(guid);
        album->setName(guid);
        if (guid == albums[0]) {
            album->addItem(mFacade->keyFromGuid("peer-photo", kExploreItemTypePhoto), "peer-photo");
            album->addItem(own->id(), own->guid());
        } else {
            album->setItems(QStringList {"peer-photo", own->guid()});
        }
        ASSERT_OK(mCatalog->update(album.get(), 0, "test"));
    }

    ASSERT_OK(controller()->queueDeleteClient("peer-b", 50));
    ASSERT_TRUE(waitUntil([&] { return !mFacade->model()->exists("peer-photo"); }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    for (const QString& guid : albums) {
        SCOPED_TRACE(guid.toStdString());
        const auto item = catalogItem(guid);
        const auto* album = dynamic_cast<const KXExploreAlbum*>(item.get());
        ASSERT_TRUE(album);
        QStringList members;
        album->getChildren(members);
        EXPECT_EQ(members, QStringList {own->guid()}) << "the client's photo left the album, the catalog's own stayed";
    }
    const std::lock_guard lock(mServer.lock());
    const auto* account = mServer.account("a@example.com");
    EXPECT_FALSE(account->clients.contains("peer-b"));
    bool told = false;
    for (const QJsonObject& message : account->messages)
        told = told || (message["type"].toInt() == kCloudChangeDeleteClient && message["guid"] == "peer-b");
    EXPECT_TRUE(told);
    // Its records leave the server untold: the message of the client's end says it all.
    EXPECT_FALSE(account->photos.contains("peer-photo"));
    for (const QJsonObject& message : account->messages)
        EXPECT_FALSE(message["type"].toInt() == kCloudChangeRemove && message["guid"] == "peer-photo");
}

// A catalog about to shut down takes no removals: the job refuses before it reaches the server and is retried. So it
// does also once the sync has stopped first, when the facade has no model left to delete the client's record from.
TEST_F(CloudMaintenance, DeletingAClientWaitsForACatalogThatIsNotShuttingDown)
{
    const auto other = peer();
    // The stop releases the facade's reference to the controller; the job's controller lives on in this one.
    const auto keptController = KXRetain(controller());
    const auto job = KXMakeShared<KXCloudConnectDeleteClientJob>(controller());
    job->setClientGuid("peer-b");
    const auto registered = [&] {
        const std::lock_guard lock(mServer.lock());
        return mServer.account("a@example.com")->clients.contains("peer-b");
    };
    ASSERT_TRUE(registered());
    for (const bool stopped : {false, true}) {
        SCOPED_TRACE(stopped ? "the sync stopped" : "the sync running");
        if (stopped) {
            ASSERT_OK(mFacade->shutdown());
            ASSERT_EQ(mFacade->model(), nullptr);
        }
        {
            KXExploreService::sAboutToShutdown = true;
            const auto restore = qScopeGuard([] { KXExploreService::sAboutToShutdown = false; });
            EXPECT_EQ(job->execute(), kKXErrNotReady);
        }
        EXPECT_TRUE(registered()) << "nothing was removed while the catalog was shutting down";
        EXPECT_TRUE(job->canRetry());
    }
}

TEST_F(CloudMaintenance, ARestoreKeepsCountingItsAttemptsAcrossRestarts)
{
    KXCloudConnectControllerJob* raw = nullptr;
    QJsonObject record {{"type", KXCloudConnectController::kRestoreFromBackup},
                        {"id", 4242},
                        {"attempts", 3},
                        {"old_client_guid", "old"},
                        {"new_client_guid", "new"},
                        {"new_name", "Restored"}};
    ASSERT_OK(controller()->createJobFromJson(record, raw));
    const auto job = KXSharedPtrCpp<KXCloudConnectRestoreFromBackupJob>::adopt(
        dynamic_cast<KXCloudConnectRestoreFromBackupJob*>(raw));
    ASSERT_TRUE(job);
    EXPECT_EQ(job->attempts(), 3);
    EXPECT_EQ(job->triesDone(), 3);
    EXPECT_TRUE(job->isExclusive());
    job->execute();
    EXPECT_EQ(job->toJson()["attempts"].toInt(), 4);
    EXPECT_EQ(job->toJson()["new_name"].toString(), "Restored");

    record.remove("attempts");
    ASSERT_OK(controller()->createJobFromJson(record, raw));
    const auto fresh = KXSharedPtrCpp<KXCloudConnectRestoreFromBackupJob>::adopt(
        dynamic_cast<KXCloudConnectRestoreFromBackupJob*>(raw));
    EXPECT_EQ(fresh->attempts(), 0);
}

TEST_F(CloudMaintenance, AHandOverRefusedForItsSessionIsSentAgainUntilTheServerTakesIt)
{
    std::atomic<int> asked = 0;
    std::atomic<int> taken = 0;
    QString forgotten;
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.path() != "/api/restore")
            return HttpReply {0};
        // The first hand-over meets a server that has forgotten every session: nothing is moved. Only a session
        // made after that is taken.
        const QString token = request.json()["session_token"].toString();
        if (++asked == 1) {
            forgotten = token;
            mServer.expireSessions();
        }
        if (token == forgotten)
            return HttpReply::json({{"status", "ERROR"}}, 401);
        ++taken;
        return HttpReply::json({{"status", "OK"}});
    };
    const auto unhook = qScopeGuard([&] { mServer.onRequest = nullptr; });
    // Past the pause between two logins, so that the first request that meets the forgotten session logs in again at
    // once: the hand-over sends no login of its own.
    QThread::msleep(300);
    auto job = KXMakeShared<KXCloudConnectRestoreFromBackupJob>(controller());
    job->setClients("old-client", "new-client", "Restored");
    ASSERT_GT(KXCloudConnectControllerTestAccess::queue(controller(), job.get()), 0);
    ASSERT_TRUE(waitUntil([&] { return taken == 1; }, std::chrono::seconds(20)))
        << "the refused hand-over was given up as done";
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_EQ(taken, 1);
}

TEST_F(CloudMaintenance, AHandOverAnswersWithTheCodeOfItsRefusal)
{
    struct Case {
        int status;
        const char* answer;
        int code;
    };
    const Case cases[] = {
        {200, "OK", kKXNoError},          {200, "ERROR", kKXErrHttpStatus},      {500, "ERROR", kKXErrServerError},
        {400, "ERROR", kKXErrBadRequest}, {429, "ERROR", kKXErrTooManyRequests}, {413, "ERROR", kKXErrHttpStatus},
        {423, "ERROR", kKXErrHttpStatus}, {426, "ERROR", kKXErrHttpStatus},      {401, "ERROR", kKXErrUnauthorized},
    };
    KXCloudConnectService* service = mFacade->cloudService();
    ASSERT_TRUE(service);
    for (const Case& c : cases) {
        QJsonObject sent;
        mServer.onRequest = [&](const HttpRequest& request) {
            if (request.path() != "/api/restore")
                return HttpReply {0};
            sent = request.json();
            return HttpReply::json({{"status", c.answer}}, c.status);
        };
        EXPECT_EQ(service->restore("old-client", "new-client", "Restored", nullptr), c.code)
            << c.status << " " << c.answer;
        EXPECT_EQ(sent["old_client_guid"].toString(), "old-client");
        EXPECT_EQ(sent["new_client_guid"].toString(), "new-client");
        EXPECT_EQ(sent["client_name"].toString(), "Restored");
    }
    mServer.onRequest = nullptr;
}

} // namespace

namespace {

TEST_F(CloudMaintenance, ADeletedPresetLeavesTheServer)
{
    mFacade->setSyncPresets(true);
    const std::string uuid = "0a1b2c3d-0000-4000-8000-0000000000d1";
    const auto preset = developPreset(uuid, "Gone soon");
    ASSERT_OK(mSettings->savePreset(preset.get(), false, "test"));
    const auto stored = [&] {
        const std::lock_guard lock(mServer.lock());
        return mServer.account("a@example.com")->presets.contains(QString::fromStdString(uuid));
    };
    ASSERT_TRUE(waitUntil(stored, std::chrono::seconds(20)));
    ASSERT_OK(mSettings->deletePreset(uuid, false, "test"));
    ASSERT_TRUE(waitUntil([&] { return !stored(); }, std::chrono::seconds(20)));
    // No upload that was under way when it was deleted brings it back afterwards.
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_FALSE(stored());

    auto job = KXMakeShared<KXCloudConnectDeletePresetsJob>(controller());
    job->setPresetUUIDs({uuid});
    EXPECT_EQ(job->description(), QString("Delete Preset /// uuid=%1").arg(QString::fromStdString(uuid)));
    job->setPresetUUIDs({});
    EXPECT_OK(job->execute()) << "nothing to delete asks nothing";
}

TEST_F(CloudMaintenance, APresetDeletedWhileItsUploadRunsIsDeletedOnTheServerAfterTheUpload)
{
    mFacade->setSyncPresets(true);
    // The audit that switching preset sync on queues is over: the only upload is the one queued below.
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const std::string uuid = "0a1b2c3d-0000-4000-8000-0000000000d2";
    auto category = KXMakeShared<KXNDPresetCategory>();
    category->setUUID("0a1b2c3d-0000-4000-8000-0000000000c2");
    category->setName("Held");
    category->setType("User");
    category->setUsage(kKXNDUsagePreset);
    const auto preset = developPreset(uuid, "Deleted while sent");
    preset->addCategoryMembership(category->uuid());
    // Saved as the sync saves, so that no upload of their own is queued.
    ASSERT_OK(mSettings->saveCategory(category.get(), KXCloudConnect::kContext));
    ASSERT_OK(mSettings->savePreset(preset.get(), false, KXCloudConnect::kContext));
    const auto stored = [&] {
        const std::lock_guard lock(mServer.lock());
        return mServer.account("a@example.com")->presets.contains(QString::fromStdString(uuid));
    };

    // The upload sends the preset's category first, with the preset read: that answer comes slowly, while the server
    // goes on serving the other requests.
    std::atomic<bool> held = false;
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.method != "POST" || request.path() != "/api/presetCategories")
            return HttpReply {0};
        held = true;
        HttpReply reply = HttpReply::json({{"status", "OK"}});
        reply.body += QByteArray(60, ' ');
        reply.dripBytes = 1;
        reply.dripMilliseconds = 50;
        return reply;
    };
    const auto unhook = qScopeGuard([&] { mServer.onRequest = nullptr; });
    int upload = -1;
    ASSERT_OK(controller()->queueStorePreset(uuid, KXCloudConnectController::kPriorityDefault, {}, upload));
    ASSERT_TRUE(waitUntil([&] { return held.load(); }, std::chrono::seconds(20)));
    ASSERT_OK(mSettings->deletePreset(uuid, false, "test"));
    ASSERT_TRUE(waitUntil(
        [&] { return deletionSentOrWaiting(KXCloudConnectJobKinds::kDeletePreset, "DELETE /api/presets", upload); },
        std::chrono::seconds(20)));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_EQ(mServer.count("DELETE /api/presets"), 1);
    EXPECT_FALSE(stored()) << "the upload that read the preset before it was deleted put it back on the server";
    KXSharedPtrCpp<KXNDPresetWrapper> here;
    mSettings->getPresetCopy(uuid, here);
    EXPECT_FALSE(here) << "the upload saved the preset it had sent here again after it was deleted here";
}

// A preset's upload sends the categories it is in that the server lacks, and then sets their cloud flag here.
TEST_F(CloudMaintenance, ACategoryDeletedWhileAPresetInItIsSentStaysDeletedHereAndOnTheServer)
{
    mFacade->setSyncPresets(true);
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    auto category = KXMakeShared<KXNDPresetCategory>();
    category->setUUID("0a1b2c3d-0000-4000-8000-0000000000c4");
    category->setName("Deleted while its preset is sent");
    category->setType("User");
    category->setUsage(kKXNDUsagePreset);
    const std::string presetUuid = "0a1b2c3d-0000-4000-8000-0000000000d4";
    const auto preset = developPreset(presetUuid, "In a deleted category");
    preset->addCategoryMembership(category->uuid());
    // Saved as the sync saves, so that no upload of their own is queued.
    ASSERT_OK(mSettings->saveCategory(category.get(), KXCloudConnect::kContext));
    ASSERT_OK(mSettings->savePreset(preset.get(), false, KXCloudConnect::kContext));
    const auto stored = [&] { return categoryStored(QString::fromStdString(category->uuid())); };
    int upload = -1;
    const auto deletionMet = [&] { return categoryDeletionSentOrWaiting(upload); };
    // The category reaches the server only once it is deleted here and its deletion has been sent or waits.
    std::atomic<bool> held = false;
    std::atomic<bool> deleted = false;
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.method != "POST" || request.path() != "/api/presetCategories")
            return HttpReply {0};
        held = true;
        std::ignore = waitUntil([&] { return deleted.load() && deletionMet(); }, std::chrono::seconds(20));
        return HttpReply {0};
    };
    const auto unhook = qScopeGuard([&] { mServer.onRequest = nullptr; });
    ASSERT_OK(controller()->queueStorePreset(presetUuid, KXCloudConnectController::kPriorityDefault, {}, upload));
    ASSERT_TRUE(waitUntil([&] { return held.load(); }, std::chrono::seconds(20)));
    ASSERT_OK(mSettings->deleteCategory(category.get(), "test"));
    deleted = true;
    ASSERT_TRUE(waitUntil(deletionMet, std::chrono::seconds(20)));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_FALSE(stored()) << "the preset's upload put the category back on the server after its deletion";
    KXSharedPtrCpp<KXNDPresetCategory> here;
    mSettings->getCategoryByUUIDCopy(category->uuid(), here);
    EXPECT_FALSE(here) << "the preset's upload saved the category here again after it was deleted here";
}

TEST_F(CloudMaintenance, ACategoryDeletedWhileItsUploadRunsStaysDeletedHereAndOnTheServer)
{
    mFacade->setSyncPresets(true);
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const std::string uuid = "0a1b2c3d-0000-4000-8000-0000000000c3";
    auto category = KXMakeShared<KXNDPresetCategory>();
    category->setUUID(uuid);
    category->setName("Deleted while sent");
    category->setType("User");
    category->setUsage(kKXNDUsagePreset);
    // Saved as the sync saves, so that no upload of its own is queued.
    ASSERT_OK(mSettings->saveCategory(category.get(), KXCloudConnect::kContext));
    QImage preview(8, 8, QImage::Format_RGB32);
    preview.fill(Qt::darkCyan);
    ASSERT_OK(mSettings->saveCategoryPreview(uuid, preview, KXCloudConnect::kContext));
    const auto stored = [&] { return categoryStored(QString::fromStdString(uuid)); };
    int upload = -1;
    const auto deletionMet = [&] { return categoryDeletionSentOrWaiting(upload); };
    // The upload sends the category's preview to the storage first, with the category read; the storage takes it only
    // once the category is deleted here and its deletion has been sent or waits.
    std::atomic<bool> held = false;
    std::atomic<bool> deleted = false;
    mServer.storage().onRequest = [&](const QString& call, const HttpRequest&) {
        if (call != "upload")
            return HttpReply {.status = 0};
        held = true;
        std::ignore = waitUntil([&] { return deleted.load() && deletionMet(); }, std::chrono::seconds(20));
        return HttpReply {.status = 0};
    };
    const auto unhook = qScopeGuard([&] { mServer.storage().onRequest = nullptr; });
    ASSERT_OK(controller()->queueStorePresetCategories(uuid, KXCloudConnectController::kPriorityDefault, {}, upload));
    ASSERT_TRUE(waitUntil([&] { return held.load(); }, std::chrono::seconds(20)));
    ASSERT_OK(mSettings->deleteCategory(category.get(), "test"));
    deleted = true;
    ASSERT_TRUE(waitUntil(deletionMet, std::chrono::seconds(20)));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_FALSE(stored()) << "the upload that read the category before it was deleted put it back on the server";
    KXSharedPtrCpp<KXNDPresetCategory> here;
    mSettings->getCategoryByUUIDCopy(uuid, here);
    EXPECT_FALSE(here) << "the upload saved the category it had sent here again after it was deleted here";
}

} // namespace

namespace {

TEST_F(CloudMaintenance, TheRunLoopAuditsByItselfOnceAnAuditIsAskedFor)
{
    publish();
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    auto drifted = catalogItem(photoGuid(0));
    drifted->setCloudConnectRefCount(5);
    ASSERT_OK(mCatalog->update(drifted.get(), 0, KXCloudConnect::kContext));
    // Nobody queues the audit: the idle run loop does, as soon as it was asked for.
    controller()->requestAudit();
    EXPECT_TRUE(
        waitUntil([&] { return catalogItem(photoGuid(0))->cloudConnectRefCount() == 1; }, std::chrono::seconds(20)));
}

} // namespace
