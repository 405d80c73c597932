/*
 * Drives the sync facade against the fixture's catalog, configuration and server, and checks what
 * its calls leave in the model, the caches and the server's account. Some tests need the model's
 * answers alone; others read the server's list of requests, or its account under the server's
 * lock. The cache quota is changed between the end of one sync process and the start of the next.
 * The sync goes on by itself beside the tests, so those of polling and album removal wait for a
 * count or for an idle sync before they judge.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectAsset.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSync.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ImageCache/KXImageCacheParams.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include <QComboBox>

namespace {

/// The facade's own services around its model, caches and server.
class CloudFacade : public CloudSync {};

// Makes a record with one use. An empty GUID is let through, which is how the test below gets a
// record that the model must refuse.
KXSharedPtrCpp<KXCloudConnectAsset> asset(const QString& guid, int type)
{
    auto made = KXMakeShared<KXCloudConnectAsset>();
    made->setGuid(guid);
    made->setType(type);
    made->setRefCount(1);
    return made;
}

TEST_F(CloudFacade, AssetRecordsAreWrittenAllOrNoneAndReadByGuidAcrossTheirTypes)
{
    KXCloudConnectModel* model = mFacade->model();
    const auto proxy = asset("photo-x", kCloudAssetEditableProxy);
    const auto original = asset("photo-x", kCloudAssetOriginal);
    // This GUID begins with "photo-x", so a look-up that matched by prefix would return it too.
    const auto lookalike = asset("photo-x2", kCloudAssetOriginal);
    const auto nameless = asset("", kCloudAssetOriginal);
    // The bad record comes second: a store that wrote one record after the other would have left
    // the proxy behind, which the next read would find.
    EXPECT_EQ(model->storeAssets({proxy.get(), nameless.get()}), kKXErrBadParam);
    KXCloudConnectAsset* raw = nullptr;
    // A record that isn't there is no error: the call succeeds and gives null. An empty GUID,
    // below, is refused instead.
    ASSERT_OK(model->getAssetCopy("photo-x", kCloudAssetEditableProxy, raw));
    EXPECT_EQ(raw, nullptr) << "nothing was written";
    EXPECT_EQ(model->getAssetCopy({}, kCloudAssetOriginal, raw), kKXErrBadParam);

    ASSERT_OK(model->storeAssets({proxy.get(), original.get(), lookalike.get()}));
    std::vector<KXCloudConnectAsset*> found;
    ASSERT_OK(model->getAssetsForGuid("photo-x", found));
    std::set<int> types;
    for (KXCloudConnectAsset* each : found) {
        // The set of types alone would not show the lookalike, since it is an original like one of
        // the expected two; its GUID does.
        EXPECT_EQ(each->guid, "photo-x");
        types.insert(each->type);
        // The list hands over a reference with each record, which the caller has to release.
        each->Release();
    }
    EXPECT_EQ(types, (std::set<int> {kCloudAssetEditableProxy, kCloudAssetOriginal}));
}

TEST_F(CloudFacade, AChangeOfACloudItemIsAnUpdateWhenStoredAndAnAdditionWhenNew)
{
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("photo-change");
    photo->setName("change.jpg");
    std::vector<KXExploreServiceChange> changes;
    mFacade->model()->makeChange(photo.get(), changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].message, kExploreChangeAdd);
    EXPECT_EQ(changes[0].guid, "photo-change");

    std::vector<KXExploreServiceChange> stored;
    makeCloudObject(photo.get());
    // The store reports into a vector of its own, so that `changes` holds just what `makeChange`
    // adds.
    ASSERT_OK(mFacade->model()->update({photo.get()}, KXCloudConnect::kContext, stored));
    changes.clear();
    mFacade->model()->makeChange(photo.get(), changes);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].message, kExploreChangeUpdate);
    // The update is known by the key of the stored item, where the addition above was known by its
    // GUID.
    EXPECT_EQ(changes[0].key, photo->id());
}

TEST_F(CloudFacade, ObjectsGoUpInAscendingTypeEachWithTheGivenHintsOrItsOwnAndNoMessage)
{
    auto folder = KXMakeShared<KXExploreFolder>();
    folder->setGuid("up-folder");
    folder->setName("Trip");
    folder->setPath(KXQtPath("/home/a/Trip", true));
    KXExploreKey parent(QString("up-folder"), KXExploreKey::kOriginCloudConnect);
    // The key holds the folder's GUID as its text and has to be marked as such. Photo and version
    // both name the folder as their parent through it.
    parent.setGuid(true);
    parent.setItemType(kExploreItemTypeFolder);
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("up-photo");
    photo->setName("one.jpg");
    photo->setParent(parent);
    auto version = KXMakeShared<KXExploreVersion>();
    version->setGuid("up-version");
    version->setName("one-v2.jpg");
    version->setParent(parent);
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setGuid("up-album");
    album->setName("Best");
    // The album carries its own hint; the photo's comes with the call and stands in for any of its own.
    album->setHint({.hint = kExploreHintNameChanged, .key = {}, .guid = {}});
    photo->setHint({.hint = kExploreHintOrientationChanged, .key = {}, .guid = {}});
    // Hints are looked up by GUID. Only the photo has an entry, so the album falls back on the
    // hint it carries.
    const std::map<QString, std::vector<KXExploreServiceChangeHint>> hints {
        {"up-photo", {{.hint = kExploreHintAddedToAlbum, .key = {}, .guid = "up-album"}}}};

    const size_t before = mServer.requests().size();
    // The objects are given in the reverse of the expected order, so the order of the requests
    // can't come from the order of the arguments.
    ASSERT_OK(mFacade->storeObjects({version.get(), album.get(), photo.get(), folder.get()}, hints, true, nullptr));
    const auto requests = mServer.requests();
    std::vector<HttpRequest> posts;
    for (size_t index = before; index < requests.size(); ++index) {
        // Keeps the uploads that this call made: earlier requests lie before `before`, and reads
        // and logins are passed over.
        if (QByteArray(requests[index].method) == "POST" && requests[index].path() != "/api/sessions")
            posts.push_back(requests[index]);
    }
    std::vector<QString> paths;
    for (const HttpRequest& post : posts)
        paths.push_back(post.path());
    EXPECT_EQ(paths, (std::vector<QString> {"/api/folders", "/api/photos", "/api/albums", "/api/photos"}))
        << "versions go after albums, and no message follows the records";
    // Stops the test here when a request is missing, as the checks below index up to 3.
    ASSERT_EQ(posts.size(), 4u);
    EXPECT_TRUE(posts[1].body.contains("up-album")) << "the given hint";
    // The number is searched for in the whole body, so data added to this photo must not contain
    // its digits.
    EXPECT_FALSE(posts[1].body.contains(QByteArray::number(int(kExploreHintOrientationChanged))));
    EXPECT_TRUE(
        posts[2].body.contains(QByteArray("\"change_hint\":") + QByteArray::number(int(kExploreHintNameChanged))))
        << "the album's own hint: " << posts[2].body.toStdString();
    // Photos and versions share one path, so only the body shows that the last request is the
    // version's.
    EXPECT_TRUE(posts[3].body.contains("up-version"));
}

TEST_F(CloudFacade, TheSyncCacheTakesTheConfiguredQuotaAndTheWorkingCacheKeepsItsDefault)
{
    ASSERT_TRUE(mFacade->imageCacheParams());
    EXPECT_EQ(mFacade->imageCacheParams()->quota(), 0u);
    EXPECT_TRUE(mFacade->getJobDB());
    // The quota is set while no sync process runs, so that the facade made by `start` is the one
    // that takes it. Checks after this must go through the new facade's caches.
    endSyncProcess();
    mConfig->cacheQuota = 5'000'000;
    start();
    ASSERT_TRUE(mFacade->imageCacheParams() && mFacade->internalCacheParams());
    EXPECT_EQ(mFacade->imageCacheParams()->quota(), 5'000'000u);
    // Still 0, as the sync cache's was before the restart: the configured quota goes to the sync
    // cache alone.
    EXPECT_EQ(mFacade->internalCacheParams()->quota(), 0u);
    EXPECT_TRUE(mFacade->imageCacheParams()->databaseLocation().toString().endsWith("/Cache/VynSync.db"));
}

TEST_F(CloudFacade, TheStorageChoiceListsTheDrivesThatCanHoldTheCloudFiles)
{
    QComboBox combo;
    mFacade->loadServiceCombo(&combo);
    std::set<int> kinds;
    for (int index = 0; index < combo.count(); ++index)
        kinds.insert(combo.itemData(index).toInt());
    // Compares the whole set, so a drive that is added to the choice or lost from it fails here,
    // while their order is free.
    EXPECT_EQ(kinds, (std::set<int> {kKXRemoteServiceGoogle, kKXRemoteServiceDropbox, kKXRemoteServiceBackblaze}));
    // The account's files are in its B2 storage, which the login gave this client.
    EXPECT_EQ(combo.currentData().toInt(), kKXRemoteServiceBackblaze);
}

TEST_F(CloudFacade, ClearingTheChangeBusEmptiesTheAccountsMessagesAndResettingAlbumsRemovesTheSyncedOnes)
{
    const auto other = peer();
    // Another client's message makes sure that there is something to clear; the check below would
    // otherwise pass on a bus that was empty all along.
    ASSERT_OK(other->storeChanges({{.guid = "g", .clientGuid = "peer-b", .type = kCloudChangeUpdate, .objectType = 1}},
                                  nullptr));
    {
        // The lock covers just the look at the account, and the block gives it back before the
        // facade's next call to the server.
        const std::lock_guard lock(mServer.lock());
        ASSERT_FALSE(mServer.account("a@example.com")->messages.empty());
    }
    ASSERT_OK(mFacade->clearChangeBus(nullptr));
    {
        const std::lock_guard lock(mServer.lock());
        EXPECT_TRUE(mServer.account("a@example.com")->messages.empty());
    }

    auto album = KXMakeShared<KXExploreAlbum>();
    album->setGuid("album-synced");
    album->setName("Synced");
    album->setCloudConnect(kKXCloudConnectStateSynced);
    KXExploreBaseItem* albumItem = album.get();
    // Marked as the sync marks what it has stored, in its own context: a change in any other would be the user's,
    // which the running sync uploads again, as it may do after the reset has removed it.
    ASSERT_OK(mCatalog->update(albumItem, 0, KXCloudConnect::kContext));
    // The album is put on the server directly, since the catalog update above, made in the sync's
    // own context, isn't one to upload. The reset then has both a synced catalog item and a server
    // record to work on.
    ASSERT_OK(mFacade->cloudService()->storeAlbums({album.get()}, {}, false, nullptr));
    {
        const std::lock_guard lock(mServer.lock());
        ASSERT_TRUE(mServer.account("a@example.com")->albums.contains("album-synced"));
    }
    ASSERT_OK(mFacade->resetAlbums(nullptr));
    {
        const std::lock_guard lock(mServer.lock());
        EXPECT_FALSE(mServer.account("a@example.com")->albums.contains("album-synced"));
    }
    // Nothing that the sync still had to do brings it back.
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const std::lock_guard lock(mServer.lock());
    EXPECT_FALSE(mServer.account("a@example.com")->albums.contains("album-synced"));
}

TEST_F(CloudFacade, PhotoSettingsGoToTheServerAndComeBackByPhoto)
{
    EXPECT_EQ(KXCloudConnect::sharedInstance(), mFacade);
    auto record = KXMakeShared<KXNDPresetWrapper>();
    const QByteArray text = "mine";
    // `CFDataCreate` returns an owned reference, which the adopting pointer releases at the end of
    // the test.
    const auto data = KXAdoptC(CFDataCreate(nullptr, text.constData(), text.size()));
    record->setData(data.get(), false);
    record->setPluginID({kKXVeskPluginIDDevelop});
    record->setUsage(kKXNDUsagePhotoSettings);
    record->setUUID("settings-facade");
    record->setModified(QDateTime::currentDateTimeUtc());
    ASSERT_OK(mFacade->setSettingForPhotos({{record.get(), "photo-s"}}, false));

    KXCloudConnectService::SettingsMap found;
    ASSERT_OK(mFacade->getSettingsForPhotos({"photo-s"}, {}, found));
    ASSERT_EQ(found["photo-s"].size(), 1u);
    EXPECT_EQ(found["photo-s"][0]->data()->toQByteArray(), "mine");
    EXPECT_EQ(mFacade->getSettingsForPhotos({}, {}, found), kKXErrBadParam);
    std::vector<KXNDPresetWrapper*> records;
    EXPECT_EQ(mFacade->getSettings({"settings-facade"}, records), kKXErrNotImplemented) << "never by UUID alone";

    ASSERT_OK(mFacade->deleteSettings({"settings-facade"}));
    // Reads into the same map again: were the earlier record left in it, the check for an empty
    // list would fail.
    ASSERT_OK(mFacade->getSettingsForPhotos({"photo-s"}, {}, found));
    EXPECT_TRUE(found["photo-s"].empty());
    // Has to come before `reinitialize`, which empties the user ID. Storage names begin with that
    // ID, as in "u/g_original", so without it there is no path to give.
    EXPECT_EQ(mFacade->getUserID(), mConfig->getUserID());
    EXPECT_OK(mFacade->reinitialize());
    EXPECT_TRUE(mFacade->isLoggedIn()) << "the same server: the session stays";
    EXPECT_TRUE(mFacade->getUserID().isEmpty()) << "the next login enrols again";
    EXPECT_TRUE(mFacade->storagePath("photo-s", kCloudPreviewPreview).isEmpty())
        << "no storage name without the account's user ID";
}

} // namespace

namespace {

// The facade counts its pauses and never goes below zero. Two pauses make 2, the first unpause
// leaves 1 and the sync still paused, the second reaches 0 and lets it run.
TEST_F(CloudFacade, NestedPausesNeedAsManyUnpausesAndAnUnpauseTooManyIsIgnored)
{
    mFacade->setPaused(false, false);
    EXPECT_FALSE(mFacade->isPaused()) << "an unpause without a pause leaves the sync running";
    mFacade->setPaused(true, true);
    mFacade->setPaused(true, false);
    EXPECT_EQ(mFacade->controller()->pauseCount(), 1) << "only the first pause reaches the controller";
    mFacade->setPaused(false, false);
    EXPECT_TRUE(mFacade->isPaused());
    mFacade->setPaused(false, false);
    EXPECT_FALSE(mFacade->isPaused());
    mFacade->setPaused(false, false);
    // Had the extra unpause counted as -1, this pause would only bring the count back to 0 and the
    // sync would run on.
    mFacade->setPaused(true, false);
    EXPECT_TRUE(mFacade->isPaused()) << "the extra unpause was not counted ahead";
    mFacade->setPaused(false, false);
    EXPECT_FALSE(mFacade->isPaused());
}

} // namespace

namespace {

TEST_F(CloudFacade, AShorterPollIntervalWakesThePollerAndOneTooShortToBeMeantWaitsAMinute)
{
    // At the slow pace, a minute here, the poller waits out its interval once the wait under way has ended.
    mFacade->setFastPollServer(false);
    QThread::msleep(500);
    // The count must stand still for the next second, which shows that the poller has taken up the
    // slow pace.
    const int slow = mFacade->poller()->completedPolls();
    QThread::msleep(1000);
    EXPECT_EQ(mFacade->poller()->completedPolls(), slow);
    // The fast pace is shorter: the poller polls at once instead of finishing its minute.
    mFacade->setFastPollServer(true);
    // Twenty seconds are well short of the minute that the poller had begun, so a poll within them
    // comes from the change of pace.
    ASSERT_TRUE(waitUntil([&] { return mFacade->poller()->completedPolls() > slow; }, std::chrono::seconds(20)));

    // An interval under the shortest that the poller keeps wakes it once, then polls at one minute.
    const int fast = mFacade->poller()->completedPolls();
    // One second is below the shortest interval kept. The change still wakes the poller, so one
    // more poll is waited for before the new pace is judged.
    mFacade->poller()->setPollInterval(1000);
    ASSERT_TRUE(waitUntil([&] { return mFacade->poller()->completedPolls() > fast; }, std::chrono::seconds(20)));
    const int woken = mFacade->poller()->completedPolls();
    QThread::msleep(1500);
    // The bound leaves room for one poll that was under way or due when `woken` was read.
    EXPECT_LE(mFacade->poller()->completedPolls(), woken + 1);
}

} // namespace
