/*
 * Publishes and withdraws folders and albums against a test server and checks three places: the
 * marks and reference counts on the catalog's items, the controller's queued jobs, and the
 * server's account. A publish walks the container, marks what it holds as synced and raises the
 * counts; the uploads follow as jobs, so a test waits for the sync to be idle before it reads what
 * they brought to the server. Tests that look for queued jobs pause the sync first, and a scope
 * guard lets it go on again even when an assertion leaves the test early. The server's records are
 * shared with the sync and are read under the server's lock.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/KXExploreStack.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include <QScopeGuard>

#include <algorithm>

#include <set>
#include <thread>

namespace {

/// Publishing and withdrawing folders and albums: the marks on the catalog's items and what reaches the server.
class CloudPublish : public CloudSync {
protected:
    // Holds the lock for the one lookup only, so a test can poll this while the server goes on
    // handling requests in between.
    bool folderOnServer(const QString& guid)
    {
        const std::lock_guard lock(mServer.lock());
        return mServer.account("a@example.com")->folders.contains(guid);
    }
};

// Photo 0 goes through the counts 1 (folder), 2 (folder and album), 2 (album published again) and
// 1 (album withdrawn). It stays synced at the end because one holder is left.
TEST_F(CloudPublish, AnAlbumCountsItsPhotosOnceMoreAndItsWithdrawalLeavesThemInTheirPublishedFolder)
{
    ASSERT_OK(publishNow(folderGuid(), kKXCloudConnectPolicyProxy));
    const auto folder = catalogItem(folderGuid());
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->getCloudConnect(), kKXCloudConnectStateSynced);
    EXPECT_TRUE(folder->getCloudConnectRoot());
    // The published root counts itself once, just as each photo below it is counted once through
    // it.
    EXPECT_EQ(folder->cloudConnectRefCount(), 1);
    EXPECT_EQ(catalogItem(photoGuid(0))->cloudConnectRefCount(), 1);

    // The folder's uploads end here, before the album is made and published over the same photos.
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const QString album = makeAlbum("album-two", "Two", 2);
    ASSERT_OK(publishNow(album, kKXCloudConnectPolicyProxy));
    EXPECT_EQ(catalogItem(album)->getCloudConnect(), kKXCloudConnectStateSynced);
    EXPECT_EQ(catalogItem(photoGuid(0))->cloudConnectRefCount(), 2);
    // The album takes two photos, 0 and 1, so photo 2 keeps the single count from its folder.
    EXPECT_EQ(catalogItem(photoGuid(2))->cloudConnectRefCount(), 1) << "not in the album";

    // Publishing it again changes nothing.
    ASSERT_OK(publishNow(album, kKXCloudConnectPolicyProxy));
    EXPECT_EQ(catalogItem(photoGuid(0))->cloudConnectRefCount(), 2);

    // The count is read again after the uploads: one that wrote back an item read before the
    // album's publish would set it from 2 back to 1.
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    ASSERT_EQ(catalogItem(photoGuid(0))->cloudConnectRefCount(), 2) << "the uploads keep the count";
    ASSERT_OK(mFacade->unpublishSync(album, false));
    EXPECT_EQ(catalogItem(album)->getCloudConnect(), kKXCloudConnectStateNone);
    const auto photo = catalogItem(photoGuid(0));
    EXPECT_EQ(photo->cloudConnectRefCount(), 1);
    EXPECT_EQ(photo->getCloudConnect(), kKXCloudConnectStateSynced) << "its folder still holds it";
}

// Albums that hold each other: the walk meets each item once and ends by itself, and the photo they share is counted
// once.
TEST_F(CloudPublish, AlbumsThatHoldEachOtherArePublishedOnceEach)
{
    const QString first = makeAlbum("album-a", "A", 1);
    const QString second = makeAlbum("album-b", "B", 1);
    // The first round puts B into A, the second puts A into B, which closes the ring. Each change
    // is written to the catalog before the walk starts.
    for (const auto& [holder, held] : {std::pair {first, second}, std::pair {second, first}}) {
        const auto album = KXDynamicCast<KXExploreAlbum>(catalogItem(holder));
        ASSERT_TRUE(album);
        album->addItem(catalogItem(held)->id(), held);
        KXExploreBaseItem* item = album.get();
        ASSERT_OK(mCatalog->update(item, 0, "test"));
    }
    // A walk that goes round the two for ever is cancelled, which ends it.
    std::atomic<KXCloudConnectPublishJob*> running = nullptr;
    std::atomic<bool> ended = false;
    // Polls for up to 20 seconds and leaves the job alone if the walk has ended by then.
    std::thread watchdog([&] {
        if (!waitUntil([&] { return ended.load(); }, std::chrono::seconds(20)))
            running.load()->cancel();
    });
    // The callback hands the running job to the watchdog, which has no other way to reach it.
    const int published
        = publishNow(first, kKXCloudConnectPolicyProxy, [&](KXCloudConnectPublishJob& job) { running = &job; });
    // Set before the join, or the join would wait out the full 20 seconds. The result is asserted
    // only after the join, because a failed ASSERT returns from the test, and destroying a thread
    // that is still joinable terminates the program.
    ended = true;
    watchdog.join();
    ASSERT_OK(published);
    // One publish counts the photo once although both albums hold it; two separate publishes would
    // give 2, as in the test above. Likewise the first album stays at 1, though the second holds
    // it too.
    EXPECT_EQ(catalogItem(photoGuid(0))->cloudConnectRefCount(), 1);
    EXPECT_EQ(catalogItem(first)->cloudConnectRefCount(), 1);
    EXPECT_EQ(catalogItem(second)->cloudConnectRefCount(), 1);
}

TEST_F(CloudPublish, APublishAndAWithdrawalRecountThePublishedPhotos)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    // The folder's three photos are counted, not the folder itself. After the withdrawal the
    // number must be back at 0 as soon as the call returns, with no wait in between.
    EXPECT_EQ(mFacade->controller()->publishedCount(), 3);
    ASSERT_OK(mFacade->unpublishSync(folderGuid(), false));
    EXPECT_EQ(mFacade->controller()->publishedCount(), 0);
}

TEST_F(CloudPublish, APublishOrWithdrawalOfNoContainerIsQueuedAndEndsWithNothingDone)
{
    KXCloudConnectController* controller = mFacade->controller();
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    // While the controller is paused the jobs stay in the queue, where the search below can find
    // them.
    controller->pause();
    auto resume = qScopeGuard([&] { controller->unpause(); });
    // Looks for a queued publish or withdrawal with an empty container. Jobs of other kinds fail
    // the cast and are passed over, and the copy that the search returns is adopted so that it is
    // released here.
    const auto queuedFor = [&](bool publish) {
        const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
            controller->findQueuedJobCopy([&](KXCloudConnectControllerJob* queued) {
                const auto* found = dynamic_cast<KXCloudConnectPublishJob*>(queued);
                return found && found->containerGuid().isEmpty() && found->publishes() == publish;
            }));
        return job != nullptr;
    };
    ASSERT_OK(mFacade->publishAsync({}, kKXCloudConnectPolicyProxy));
    EXPECT_TRUE(queuedFor(true));
    ASSERT_OK(mFacade->unpublishAsync({}));
    EXPECT_TRUE(queuedFor(false));
    // The guard is there for an early return; it is dismissed so that the controller isn't
    // unpaused a second time at the end.
    resume.dismiss();
    controller->unpause();
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    // Both jobs have left the queue, and neither has touched the folder or the published count.
    EXPECT_FALSE(queuedFor(true) || queuedFor(false));
    EXPECT_EQ(catalogItem(folderGuid())->getCloudConnect(), kKXCloudConnectStateNone);
    EXPECT_EQ(controller->publishedCount(), 0);
}

TEST_F(CloudPublish, ARootRecordTheServerRefusesIsQueuedWithItsMessageAndArrivesLater)
{
    // Only the next folder request is refused, so a later try gets through.
    mServer.failNext("POST /api/folders", HttpReply::json({{"status", "ERROR"}}, 500));
    ASSERT_OK(publishNow(folderGuid(), kKXCloudConnectPolicyProxy));
    EXPECT_EQ(catalogItem(folderGuid())->getCloudConnect(), kKXCloudConnectStateSynced) << "the walk went on";
    EXPECT_TRUE(waitUntil([&] { return folderOnServer(folderGuid()); }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const std::lock_guard lock(mServer.lock());
    const auto& messages = mServer.account("a@example.com")->messages;
    // The change message must arrive along with the folder's record, since the refused request is
    // queued with both.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const QJsonObject& message) {
        return message["type"].toInt() == kCloudChangePublish && message["guid"].toString() == folderGuid();
    }));
}

TEST_F(CloudPublish, PublishedPhotosReachTheServerWithTheBlurHashThatTheUploadComputes)
{
    for (int index = 0; index < 3; ++index) {
        const auto photo = catalogItem(photoGuid(index));
        ASSERT_TRUE(photo);
        // Emptied first, so that a blur hash found after the publish can only have been computed
        // on the way up.
        photo->setBlurhash({});
        ASSERT_OK(mCatalog->update(photo.get(), 0, KXCloudConnect::kContext));
    }
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    for (int index = 0; index < 3; ++index)
        EXPECT_FALSE(catalogItem(photoGuid(index))->blurhash().isEmpty()) << index;
    const std::lock_guard lock(mServer.lock());
    const auto& photos = mServer.account("a@example.com")->photos;
    for (int index = 0; index < 3; ++index) {
        const auto record = photos.find(photoGuid(index));
        // The entry must exist before the next line reads it, as the end iterator can't be
        // dereferenced.
        ASSERT_NE(record, photos.end()) << index;
        EXPECT_FALSE(record->second["blurhash"].toString().isEmpty()) << index;
    }
}

TEST_F(CloudPublish, AWithdrawnFolderTakesItsPhotosOffTheServerInOneRemoval)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    KXCloudConnectController* controller = mFacade->controller();
    // With both paused, the withdrawal's removal jobs stay queued and can be inspected.
    controller->pause();
    controller->pauseQueue();
    auto resume = qScopeGuard([&] {
        controller->unpauseQueue();
        controller->unpause();
    });
    ASSERT_OK(mFacade->unpublishSync(folderGuid(), false));
    std::set<int> removals;
    // Finds the removal job that covers each photo and collects the job ids in a set. One job for
    // all three leaves one id; a job for each photo would leave three.
    for (int index = 0; index < 3; ++index) {
        const auto removal
            = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(controller->findQueuedJobCopy([&](auto* job) {
                  return job->kind() == KXCloudConnectController::kDeleteObjects
                      && job->matches(KXCloudConnectController::kDeleteObjects, photoGuid(index));
              }));
        ASSERT_TRUE(removal) << index;
        EXPECT_EQ(removal->priority(), KXCloudConnectController::kPriorityObjects);
        removals.insert(removal->id());
    }
    EXPECT_EQ(removals.size(), 1u) << "each photo was removed on its own";
    resume.dismiss();
    controller->unpauseQueue();
    controller->unpause();
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const std::lock_guard lock(mServer.lock());
    const auto& photos = mServer.account("a@example.com")->photos;
    for (int index = 0; index < 3; ++index)
        EXPECT_FALSE(photos.contains(photoGuid(index))) << index;
}

TEST_F(CloudPublish, AWithdrawalLeavesAloneThePhotosThatThePublishPassedOver)
{
    // Photo 1 is marked corrupt and photo 2 unsupported: neither is sent, so there is nothing of them to withdraw.
    for (int index : {1, 2}) {
        const auto photo = catalogItem(photoGuid(index));
        ASSERT_TRUE(photo);
        ASSERT_OK(index == 1 ? photo->setCorrupt(1) : photo->setSuported(false));
        ASSERT_OK(mCatalog->update(photo.get(), 0, "test"));
    }
    // The marks are changes of the catalog that the sync takes in. One still pending when the publish starts waits
    // for it, and then finds the photo in a synced folder and syncs it, whatever its marks: the sync must have taken
    // them in first.
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    KXCloudConnectController* controller = mFacade->controller();
    controller->pause();
    controller->pauseQueue();
    const auto resume = qScopeGuard([&] {
        controller->unpauseQueue();
        controller->unpause();
    });
    // The pause holds back the queued jobs only: this publish and the withdrawal below still do
    // their walks and mark the items.
    ASSERT_OK(publishNow(folderGuid(), kKXCloudConnectPolicyProxy));
    for (int index : {1, 2}) {
        ASSERT_EQ(catalogItem(photoGuid(index))->getCloudConnect(), kKXCloudConnectStateNone) << index;
        ASSERT_EQ(catalogItem(photoGuid(index))->cloudConnectRefCount(), 0) << index;
    }

    ASSERT_OK(mFacade->unpublishSync(folderGuid(), false));
    // Photo 0 is the counterpart: its queued removals show that the withdrawal did its work, so
    // the -1 for photos 1 and 2 means that they were left out.
    EXPECT_GT(queuedJobOf(controller, KXCloudConnectController::kDeleteObjects, photoGuid(0)), 0);
    EXPECT_GT(queuedJobOf(controller, KXCloudConnectController::kDeletePreview, photoGuid(0)), 0);
    for (int index : {1, 2}) {
        EXPECT_EQ(queuedJobOf(controller, KXCloudConnectController::kDeleteObjects, photoGuid(index)), -1) << index;
        EXPECT_EQ(queuedJobOf(controller, KXCloudConnectController::kDeletePreview, photoGuid(index)), -1) << index;
        // The publish never raised these counts, so the withdrawal must not lower them.
        EXPECT_EQ(catalogItem(photoGuid(index))->cloudConnectRefCount(), 0) << index;
    }
}

/// A host whose photos' settings are of a type of its own.
class CloudPublishOwnSettings : public CloudPublish {
protected:
    // Used by the override and by the test, so that the stored settings are of the type that the
    // host names.
    static constexpr const char* kType = "KXPluginOther";
    std::list<std::string> settingsTypes() const override { return {kType}; }
};

TEST_F(CloudPublishOwnSettings, APublishSendsThePhotosSettingsOfWhateverType)
{
    // Photo 0 has settings of the host's type, photo 1 none.
    const std::string type = kType;
    auto record = KXMakeShared<KXNDPresetWrapper>();
    const QByteArray text = "settings of another type";
    // CFDataCreate copies the bytes and returns a reference that the caller owns; adopting it
    // releases it at the end of the test.
    const auto data = KXAdoptC(CFDataCreate(nullptr, text.constData(), text.size()));
    record->setData(data.get(), false);
    record->setPluginID({type});
    record->setModified(QDateTime::currentDateTimeUtc());
    ASSERT_OK(mSettings->setSettingForPhoto(photoGuid(0), type, record.get(), false, false, "test"));
    ASSERT_TRUE(waitForSyncIdle(mFacade));

    KXCloudConnectController* controller = mFacade->controller();
    controller->pause();
    controller->pauseQueue();
    const auto resume = qScopeGuard([&] {
        controller->unpauseQueue();
        controller->unpause();
    });
    // The edit queued its own upload; only the publish's is looked for.
    int dropped = 0;
    ASSERT_OK(controller->deleteJobsOfType(KXCloudConnectController::kStoreNDE, dropped));
    // A job left over from the edit would pass for the publish's own further down.
    ASSERT_EQ(queuedJobOf(controller, KXCloudConnectController::kStoreNDE, photoGuid(0)), -1);
    ASSERT_OK(publishNow(folderGuid(), kKXCloudConnectPolicyProxy));
    EXPECT_GT(queuedJobOf(controller, KXCloudConnectController::kStoreNDE, photoGuid(0)), 0);
    // The host names the type, but photo 1 has nothing stored under it, so no upload is queued.
    EXPECT_EQ(queuedJobOf(controller, KXCloudConnectController::kStoreNDE, photoGuid(1)), -1);
}

TEST_F(CloudPublish, AWithdrawnRootLeavesTheServerInOneRemoval)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    ASSERT_TRUE(folderOnServer(folderGuid()));
    // Counts the folder removals received so far that name this folder, whether its guid comes in
    // the body or in the query.
    const auto removalsOfTheFolder = [&] {
        const auto requests = mServer.requests();
        return std::count_if(requests.begin(), requests.end(), [&](const HttpRequest& request) {
            return QByteArray(request.method) == "DELETE" && request.path() == "/api/folders"
                && (request.body.contains(folderGuid().toUtf8()) || request.url.query().contains(folderGuid()));
        });
    };
    // Starting from 0, the single request counted below belongs to the withdrawal.
    ASSERT_EQ(removalsOfTheFolder(), 0);
    ASSERT_OK(mFacade->unpublishSync(folderGuid(), false));
    // Checked with no wait, so the folder must be gone from the server by the time the call
    // returns.
    EXPECT_FALSE(folderOnServer(folderGuid()));
    EXPECT_EQ(removalsOfTheFolder(), 1);
}

TEST_F(CloudPublish, AWithdrawnFolderTakesItsStacksOutOfTheCloudWithItsPhotos)
{
    // Every child of a published folder went up with it, a stack too; the withdrawal takes each back.
    KXSharedPtrCpp<KXExploreFolder> folder;
    ASSERT_OK(mCatalog->readFolderCopy(catalogItem(folderGuid())->id(), folder.outRef()));
    auto made = KXMakeShared<KXExploreStack>();
    KXExploreKey key;
    ASSERT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypeStack, QString::fromLatin1("one"), key));
    made->setID(key);
    const QString guid = KXQtStringUtils::createUniqueID();
    made->setGuid(guid);
    // The link is made in both directions: the stack names its parent here, and the folder lists
    // the stack as a child below. The stack is saved first, so the saved folder doesn't list a key
    // that the catalog lacks.
    made->setParent(folder->id());
    ASSERT_OK(mCatalog->update(made.get(), 0, "test"));
    folder->addChild(key);
    ASSERT_OK(mCatalog->update(folder.get(), 0, "test"));
    ASSERT_OK(publishNow(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(catalogItem(guid));
    EXPECT_EQ(catalogItem(guid)->getCloudConnect(), kKXCloudConnectStateSynced);
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    ASSERT_OK(mFacade->unpublishSync(folderGuid(), false));
    const auto stack = catalogItem(guid);
    ASSERT_TRUE(stack);
    EXPECT_EQ(stack->getCloudConnect(), kKXCloudConnectStateNone);
    // The folder was the stack's only holder, so its count falls to 0 and the synced mark goes
    // with it.
    EXPECT_EQ(stack->cloudConnectRefCount(), 0);
}

} // namespace
