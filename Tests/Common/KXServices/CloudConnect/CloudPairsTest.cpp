#include "Common/KXServices/CloudConnect/KXCloudConnectAuditPhotoPairsJob.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectMaintenanceJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"

#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"
#include "Tests/Support/CloudConnectStub.h"

#include <QScopeGuard>

#include <algorithm>
#include <functional>

namespace {

const QDateTime kTaken(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);

/// The fixture's folder also holds a RAW and JPEG pair, "pair.png" (marked a RAW file) and "pair.jpg", both taken
/// at `kTaken`, and a lone "lone.jpg" taken at another time.
class CloudPairs : public CloudSync {
protected:
    void SetUp() override
    {
        CloudSync::SetUp();
        if (HasFatalFailure())
            return;
        // The cataloger would read the new files' metadata later and undo the marks below.
        ASSERT_OK(mCatalog->pauseCataloger());
        for (const char* name : {"photos/pair.png", "photos/pair.jpg", "photos/lone.jpg"})
            ASSERT_NO_FATAL_FAILURE(writePicture(name, {16, 12}, Qt::darkRed));
        ASSERT_NO_FATAL_FAILURE(explore("photos"));
        mark("pair.png", true, kTaken);
        mark("pair.jpg", false, kTaken);
        mark("lone.jpg", false, kTaken.addDays(1));
    }

    void TearDown() override
    {
        if (mCatalog)
            mCatalog->resumeCataloger();
        CloudSync::TearDown();
    }

    KXExploreKey keyOf(const QString& file)
    {
        KXExploreKey key;
        EXPECT_OK(mCatalog->keyFromPath(
            file.isEmpty() ? KXQtPath(path("photos"), true) : KXQtPath(path("photos/" + file)), key));
        return key;
    }

    KXSharedPtrCpp<KXExploreBaseItem> item(const KXExploreKey& key)
    {
        KXExploreBaseItem* raw = nullptr;
        EXPECT_OK(mCatalog->readCopy(key, 0, raw));
        return KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    }

    void mark(const QString& file, bool raw, const QDateTime& taken)
    {
        const auto photo = item(keyOf(file));
        auto* asPhoto = dynamic_cast<KXExplorePhoto*>(photo.get());
        ASSERT_TRUE(asPhoto);
        if (raw)
            asPhoto->setPhotoType(KXExplorePhoto::kPhotoTypeRaw);
        auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(asPhoto->metadataCopy());
        if (!metadata)
            metadata = KXMakeShared<KXExploreMetadataProperties>();
        metadata->setCaptureDate(taken);
        ASSERT_OK(asPhoto->setMetadata(metadata.get()));
        ASSERT_OK(mCatalog->update(photo.get(), 0, "test"));
    }

    /// Marks the folder and every photo in it synced, with one reference each, as publishing does.
    void syncFolder()
    {
        const auto folder = item(keyOf({}));
        folder->setCloudConnect(kKXCloudConnectStateSynced);
        folder->setCloudConnectRoot(true);
        ASSERT_OK(mCatalog->update(folder.get(), 0, "test"));
        std::vector<KXExploreKey> children;
        ASSERT_OK(folder->getChildren(children));
        for (const KXExploreKey& key : children) {
            const auto child = item(key);
            child->setCloudConnect(kKXCloudConnectStateSynced);
            child->setCloudConnectRefCount(1);
            child->setCloudConnectClientGuid(mFacade->clientGUID());
            ASSERT_OK(mCatalog->update(child.get(), 0, "test"));
        }
        // The sync handles these edits on its own thread and writes the items back: that is over before a test
        // changes them again.
        ASSERT_TRUE(waitUntil([&] { return !mFacade->controller()->changesPending(); }, std::chrono::seconds(10)));
    }

    /// Whether the pair and its folder are as `mark` and `syncFolder` left them, once the sync's own handling of
    /// those edits is over.
    bool pairSettled()
    {
        (void)waitUntil([&] { return !mFacade->controller()->changesPending(); }, std::chrono::seconds(10));
        const auto taken = [&](const QString& file) {
            const auto photo = item(keyOf(file));
            const auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(photo->metadataCopy());
            return metadata && metadata->captureDate() == kTaken
                && photo->getCloudConnect() == kKXCloudConnectStateSynced && photo->cloudConnectRefCount() == 1;
        };
        const auto raw = item(keyOf("pair.png"));
        const auto* rawPhoto = dynamic_cast<const KXExplorePhoto*>(raw.get());
        return rawPhoto && rawPhoto->getPhotoType() == KXExplorePhoto::kPhotoTypeRaw && taken("pair.png")
            && taken("pair.jpg") && item(keyOf({}))->getCloudConnect() == kKXCloudConnectStateSynced;
    }

    /// Syncs the folder, marking the pair again while a late write-back of the sync undid the marks.
    void syncPair()
    {
        syncFolder();
        for (int attempt = 0; attempt < 20 && !pairSettled(); ++attempt) {
            mark("pair.png", true, kTaken);
            mark("pair.jpg", false, kTaken);
            syncFolder();
        }
        ASSERT_TRUE(pairSettled());
    }

    bool filtered(const QString& file)
    {
        bool out = true;
        EXPECT_OK(mFacade->filterPhotoPair(keyOf(file), {}, out));
        return out;
    }

    /// An item of another client as the server hands it over, under the sync model's key of `guid`.
    template <class Item>
    static KXSharedPtrCpp<Item> remoteItem(const QString& guid, const QString& name, int itemType)
    {
        auto item = KXMakeShared<Item>();
        item->setGuid(guid);
        item->setName(name);
        item->setCloudConnectClientGuid("peer-b");
        item->setCloudConnectObject(true);
        item->setID(KXCloudConnectModel::makeGuidKey(guid, itemType));
        return item;
    }

    /// Whether the bus brought `recorder` a change of `guid`.
    static bool heardOf(BusRecorder& recorder, const QString& guid)
    {
        const auto changes = recorder.changes();
        return std::any_of(changes.begin(), changes.end(),
                           [&](const KXExploreServiceChange& change) { return change.guid == guid; });
    }
};

TEST_F(CloudPairs, OnlyTheJpegHalfOfAPairInASyncedFolderIsFilteredWhilePairsAreNotSynced)
{
    mConfig->syncPairs = false;
    EXPECT_FALSE(filtered("pair.jpg")) << "the folder is not synced yet";
    syncPair();
    EXPECT_TRUE(filtered("pair.jpg"));
    EXPECT_FALSE(filtered("pair.png")) << "the RAW half is no JPEG";
    EXPECT_FALSE(filtered("lone.jpg")) << "no RAW of its base name";
    mark("pair.png", true, kTaken.addSecs(1));
    EXPECT_FALSE(filtered("pair.jpg")) << "same base name, another capture date";
    mark("pair.png", true, kTaken);

    bool out = true;
    EXPECT_OK(mFacade->filterPhotoPair(keyOf("pair.jpg"), keyOf("pair.png"), out));
    EXPECT_FALSE(out) << "a container other than the parent is not examined";
    mConfig->syncPairs = true;
    EXPECT_FALSE(filtered("pair.jpg"));
    EXPECT_EQ(mFacade->filterPhotoPair({}, {}, out), kKXErrBadParam);
}

TEST_F(CloudPairs, ChangingThePairSwitchAuditsOnceAndTheAuditReleasesOrSyncsTheJpeg)
{
    KXCloudConnectController* controller = mFacade->controller();
    controller->pause();
    // The run loop's own upkeep may queue other jobs meanwhile: only pair audits are counted.
    const auto pairAudits = [&] {
        int count = 0;
        (void)controller->findQueuedJobCopy([&](KXCloudConnectControllerJob* job) {
            count += job->kind() == KXCloudConnectController::kAuditPhotoPairsJob ? 1 : 0;
            return false;
        });
        return count;
    };
    const int pending = pairAudits();
    mFacade->setSyncPairs(true);
    EXPECT_EQ(pairAudits(), pending) << "the switch did not change";
    mFacade->setSyncPairs(false);
    EXPECT_FALSE(mConfig->syncPairs);
    EXPECT_EQ(pairAudits(), pending + 1) << "one pair audit";

    syncPair();
    const QString jpeg = item(keyOf("pair.jpg"))->guid();
    // The sync's handling of the edits above may still write an item back while the audit runs: one run releases
    // the JPEG all the same.
    auto audit = KXMakeShared<KXCloudConnectAuditPhotoPairsJob>(controller);
    ASSERT_OK(audit->execute());
    (void)waitUntil([&] { return !controller->changesPending(); }, std::chrono::seconds(10));
    EXPECT_EQ(item(keyOf("pair.jpg"))->cloudConnectRefCount(), 0);
    EXPECT_EQ(item(keyOf("pair.jpg"))->getCloudConnect(), kKXCloudConnectStateNone);
    EXPECT_GT(controller->findJob(KXCloudConnectController::kDeleteObjects, jpeg), 0);
    EXPECT_EQ(item(keyOf("lone.jpg"))->getCloudConnect(), kKXCloudConnectStateSynced) << "no pair, untouched";

    mConfig->syncPairs = true;
    auto again = KXMakeShared<KXCloudConnectAuditPhotoPairsJob>(controller);
    again->execute();
    const auto synced = item(keyOf("pair.jpg"));
    EXPECT_EQ(synced->getCloudConnect(), kKXCloudConnectStateSynced);
    EXPECT_EQ(synced->cloudConnectRefCount(), 1);
    EXPECT_EQ(synced->getCloudConnectClientGuid(), mFacade->clientGUID());
    controller->unpause();
}

TEST_F(CloudPairs, APairedJpegCountsItsSyncedFolderAndTheSyncedAlbumsThatHoldIt)
{
    syncPair();
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setGuid("album-pairs");
    album->setName("Pairs");
    album->setCloudConnect(kKXCloudConnectStateSynced);
    album->addItem(keyOf("pair.jpg"), item(keyOf("pair.jpg"))->guid());
    album->addItem(keyOf("pair.png"), item(keyOf("pair.png"))->guid());
    KXExploreBaseItem* albumItem = album.get();
    ASSERT_OK(mCatalog->update(albumItem, 0, "test"));
    const auto raw = item(keyOf("pair.png"));
    auto* photo = dynamic_cast<KXExplorePhoto*>(raw.get());
    ASSERT_OK(photo->addAlbumMembership(album->id(), "album-pairs"));
    ASSERT_OK(mCatalog->update(raw.get(), 0, "test"));

    KXExploreBaseItem* pair = nullptr;
    int count = 0;
    ASSERT_OK(KXCloudConnectAuditPhotoPairsJob::findPairedJpeg(*mCatalog, photo, pair, count));
    const auto held = KXSharedPtrCpp<KXExploreBaseItem>::adopt(pair);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->id(), keyOf("pair.jpg"));
    EXPECT_EQ(count, 2);
}

TEST_F(CloudPairs, AnAlbumHoldsTheOtherHalfOfAPairOnlyForItsBaseNameAndCaptureDate)
{
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setGuid("album-halves");
    for (const char* file : {"pair.jpg", "pair.png", "lone.jpg"})
        album->addItem(keyOf(file), item(keyOf(file))->guid());
    const auto pairIn = [&](const char* self, const QDateTime& taken, bool wantTyped) {
        bool found = !wantTyped;
        EXPECT_OK(KXCloudConnectUtils::findPairInAlbum(album.get(), keyOf(self), taken, {"pair"}, wantTyped, found));
        return found;
    };
    EXPECT_TRUE(pairIn("pair.jpg", kTaken, true)) << "the RAW half";
    EXPECT_FALSE(pairIn("pair.png", kTaken, true)) << "the RAW itself is skipped and the JPEG is no RAW";
    EXPECT_TRUE(pairIn("pair.png", kTaken, false)) << "the JPEG half";
    EXPECT_FALSE(pairIn("pair.jpg", kTaken, false)) << "the JPEG itself is skipped and the RAW is no JPEG";
    EXPECT_FALSE(pairIn("pair.jpg", kTaken.addSecs(1), true)) << "another capture date";
    bool found = true;
    EXPECT_EQ(KXCloudConnectUtils::findPairInAlbum(nullptr, keyOf("pair.jpg"), kTaken, {"pair"}, true, found),
              kKXErrBadParam);
    EXPECT_FALSE(found);
}

TEST_F(CloudPairs, AFolderFromTheCloudKeepsItsNameAndTakesTheRest)
{
    const auto local = item(keyOf({}));
    KXExploreBaseItem* copyRaw = nullptr;
    ASSERT_OK(local->createCopy(copyRaw));
    const auto cloud = KXSharedPtrCpp<KXExploreFolder>::adopt(static_cast<KXExploreFolder*>(copyRaw));
    const QString name = local->name();
    cloud->setName("Renamed elsewhere");
    cloud->setDisplayColor("red");
    cloud->setCloudConnectRefCount(3);
    cloud->setChildren({});
    ASSERT_OK(KXCloudConnectTestAccess::reconcileFolder(*mFacade, cloud.get()));
    const auto after = item(keyOf({}));
    EXPECT_EQ(after->name(), name);
    EXPECT_EQ(after->displayColor(), "red");
    EXPECT_EQ(after->cloudConnectRefCount(), 3);
    std::vector<KXExploreKey> children;
    ASSERT_OK(after->getChildren(children));
    EXPECT_EQ(children.size(), 6u) << "a record without children takes none of the disk's photos away";
}

TEST_F(CloudPairs, ACountChangedHereWhoseUploadIsPendingOutlastsTheServersOlderRecord)
{
    // The record's upload waits in the paused queue, as one waits while the server is slow to take it. The upkeep
    // that the login started (a reference-count audit among it) is over first, so that only the reconciles below
    // touch the counts. The queue is held too: a pause doesn't stop the scheduler from merging the uploads queued
    // below and starting the merged one, which would leave no upload pending.
    mFacade->controller()->pause(true);
    mFacade->controller()->pauseQueue();
    const auto unpause = qScopeGuard([&] {
        mFacade->controller()->unpauseQueue();
        mFacade->controller()->unpause();
    });
    const QString folder = folderGuid();
    const QString album = makeAlbum("album-mine", "Mine", 1);
    const std::function<int(KXExploreBaseItem*)> reconcile[] = {
        [&](KXExploreBaseItem* cloud) {
            return KXCloudConnectTestAccess::reconcileFolder(*mFacade, static_cast<KXExploreFolder*>(cloud));
        },
        [&](KXExploreBaseItem* cloud) { return mFacade->reconcileAlbum(static_cast<KXExploreAlbum*>(cloud)); },
        [&](KXExploreBaseItem* cloud) { return mFacade->reconcilePhoto(cloud); },
    };
    const QString guids[] = {folder, album, item(keyOf("lone.jpg"))->guid()};
    for (int row = 0; row < 3; ++row) {
        const QString& guid = guids[row];
        const auto local = catalogItem(guid);
        ASSERT_TRUE(local) << guid.toStdString();
        local->setCloudConnectRefCount(2);
        KXExploreBaseItem* written = local.get();
        ASSERT_OK(mCatalog->update(written, 0, "test"));
        std::vector<int> ids;
        ASSERT_OK(mFacade->controller()->queueStoreObjects({guid}, {}, false, false, 50, ids));
        ASSERT_TRUE(mFacade->controller()->isRecordUploadPending(guid));
        KXExploreBaseItem* copyRaw = nullptr;
        ASSERT_OK(local->createCopy(copyRaw));
        const auto cloud = KXSharedPtrCpp<KXExploreBaseItem>::adopt(copyRaw);
        cloud->setCloudConnectRefCount(1);
        cloud->setCloudConnectClientGuid(mFacade->clientGUID());
        ASSERT_OK(reconcile[row](cloud.get()));
        EXPECT_EQ(catalogItem(guid)->cloudConnectRefCount(), 2) << guid.toStdString();
    }
}

TEST_F(CloudPairs, APhotoRenamedHereKeepsItsNewNameAgainstTheServersOlderRecordAndSendsIt)
{
    syncFolder();
    ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(30)));
    const QString guid = item(keyOf("lone.jpg"))->guid();
    const KXExploreKey cloudKey = KXCloudConnectModel::makeGuidKey(guid, kExploreItemTypePhoto);
    KXHttp http;
    const auto serverName = [&] {
        std::vector<_KXCloudConnectPhotoDownloadRec> records;
        EXPECT_OK(mFacade->cloudService()->getPhotos({cloudKey}, false, &http, nullptr, records));
        QString name;
        for (const _KXCloudConnectPhotoDownloadRec& record : records) {
            const auto held = KXSharedPtrCpp<KXExploreBaseItem>::adopt(record.item);
            if (held)
                name = held->name();
        }
        return name;
    };
    // The server holds the photo's record as this catalog sent it.
    std::vector<int> ids;
    ASSERT_OK(mFacade->controller()->queueStoreObjects({guid}, {}, false, false, 50, ids));
    ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(30)));
    ASSERT_EQ(serverName(), "lone.jpg");
    KXExploreBaseItem* copyRaw = nullptr;
    ASSERT_OK(item(keyOf("lone.jpg"))->createCopy(copyRaw));
    const auto serversRecord = KXSharedPtrCpp<KXExploreBaseItem>::adopt(copyRaw);
    serversRecord->setCloudConnectClientGuid(mFacade->clientGUID());
    serversRecord->setModificationDate(QDateTime::currentDateTimeUtc().addSecs(-60));

    // The user renames the photo; its upload waits in the queue, as one waits while the server is slow to take it.
    mFacade->controller()->pause(true);
    auto unpause = qScopeGuard([&] { mFacade->controller()->unpause(); });
    {
        const auto local = item(keyOf("lone.jpg"));
        local->setName("renamed here.jpg");
        KXExploreBaseItem* written = local.get();
        ASSERT_OK(mCatalog->update(written, 0, "test"));
    }
    ASSERT_OK(mFacade->controller()->queueStoreObjects({guid}, {}, false, false, 50, ids));
    ASSERT_TRUE(mFacade->controller()->isRecordUploadPending(guid));
    // Meanwhile a message of another client about the photo has the sync read its record again.
    ASSERT_OK(mFacade->reconcilePhoto(serversRecord.get()));
    EXPECT_EQ(item(keyOf("lone.jpg"))->name(), "renamed here.jpg") << "the server's older record undid the rename";

    unpause.dismiss();
    mFacade->controller()->unpause();
    ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(30)));
    EXPECT_EQ(serverName(), "renamed here.jpg") << "the rename never reached the server";
}

TEST_F(CloudPairs, AnotherClientsAlbumIsAnnouncedWhenNewAndUpdatedSilentlyAfter)
{
    // The login's start-up reconcile is behind first: running meanwhile, it takes away the album, which the server
    // doesn't hold, between the two reconciles, and the second then announces it anew.
    ASSERT_NO_FATAL_FAILURE(waitForStartupReconcile());
    auto recorder = KXMakeShared<BusRecorder>();
    mCatalog->addListener(recorder.get(), 0);
    const auto unlisten = qScopeGuard([&] { mCatalog->removeListener(recorder.get(), true); });
    const auto heard = [&] { return heardOf(*recorder, "album-remote"); };
    const auto album = remoteItem<KXExploreAlbum>("album-remote", "Theirs", kExploreItemTypeAlbum);
    ASSERT_OK(mFacade->reconcileAlbum(album.get()));
    EXPECT_TRUE(waitUntil(heard));
    EXPECT_TRUE(mFacade->model()->exists("album-remote"));

    const auto renamed = remoteItem<KXExploreAlbum>("album-remote", "Theirs, renamed", kExploreItemTypeAlbum);
    renamed->setID(album->id());
    mCatalog->flushMessages();
    recorder->clear();
    ASSERT_OK(mFacade->reconcileAlbum(renamed.get()));
    mCatalog->flushMessages();
    EXPECT_FALSE(heard());
    KXExploreAlbum* stored = nullptr;
    ASSERT_OK(mFacade->readAlbumCopy("album-remote", 0, stored));
    const auto held = KXSharedPtrCpp<KXExploreAlbum>::adopt(stored);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->name(), "Theirs, renamed");
}

TEST_F(CloudPairs, AnotherClientsPhotoIsStoredInTheSyncModelAndAnnounced)
{
    ASSERT_NO_FATAL_FAILURE(waitForStartupReconcile());
    auto recorder = KXMakeShared<BusRecorder>();
    mCatalog->addListener(recorder.get(), 0);
    const auto unlisten = qScopeGuard([&] { mCatalog->removeListener(recorder.get(), true); });
    const auto heard = [&] { return heardOf(*recorder, "photo-remote"); };
    const auto photo = remoteItem<KXExplorePhoto>("photo-remote", "theirs.jpg", kExploreItemTypePhoto);
    ASSERT_OK(mFacade->reconcilePhoto(photo.get()));
    EXPECT_TRUE(waitUntil(heard));
    EXPECT_TRUE(mFacade->model()->exists("photo-remote"));
}

TEST_F(CloudPairs, AChangedFileQueuesTheUploadsItsPolicyAsksForAsOneGroup)
{
    KXCloudConnectController* controller = mFacade->controller();
    controller->pause();
    const auto folder = item(keyOf({}));
    folder->setCloudConnect(kKXCloudConnectStateSynced);
    folder->setCloudConnectRoot(true);
    folder->setCloudConnectPolicy(kKXCloudConnectPolicyOriginal);
    ASSERT_OK(mCatalog->update(folder.get(), 0, "test"));
    const QString guid = item(keyOf("lone.jpg"))->guid();
    mFacade->photoFileChanged(guid);
    const int original = controller->findJob(KXCloudConnectController::kStoreOriginal, guid);
    ASSERT_GT(original, 0);
    EXPECT_TRUE(controller->groupOf(original).contains(original));
    EXPECT_EQ(controller->findJob(KXCloudConnectController::kStoreEditableProxy, guid), -1)
        << "policy 3 stores no editable proxy";
    EXPECT_EQ(mFacade->photoFileChanged({}), kKXErrBadParam);
    controller->unpause();
}

TEST_F(CloudPairs, ACloudPhotoBringsEveryFieldOfItsRecordAndItsMetadataOnlyWhenThatChangedLater)
{
    const auto local = item(keyOf("lone.jpg"));
    auto* photo = dynamic_cast<KXExplorePhoto*>(local.get());
    ASSERT_TRUE(photo);
    photo->setColorProfile("Display P3");
    auto group = KXMakeShared<KXExploreMLClassification::Data>();
    group->type = "scene";
    photo->addClassification(group.get());
    auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(photo->metadataCopy());
    ASSERT_TRUE(metadata);
    metadata->setTitle("Mine", true);
    metadata->setChangedDate(QDateTime::currentDateTimeUtc());
    ASSERT_OK(photo->setMetadata(metadata.get()));
    ASSERT_OK(mCatalog->update(local.get(), 0, "test"));

    KXExploreBaseItem* copyRaw = nullptr;
    ASSERT_OK(local->createCopy(copyRaw));
    const auto cloud = KXSharedPtrCpp<KXExplorePhoto>::adopt(dynamic_cast<KXExplorePhoto*>(copyRaw));
    ASSERT_TRUE(cloud);
    // The record's metadata changed before this photo's did: it is not merged, while the other fields come.
    auto older = KXMakeShared<KXExploreMetadataProperties>();
    older->setTitle("Theirs", true);
    older->setChangedDate(QDateTime::currentDateTimeUtc().addDays(-1));
    ASSERT_OK(cloud->setMetadata(older.get()));
    cloud->setName("renamed.jpg");
    cloud->setSize(4242);
    cloud->setColorProfile({});
    cloud->clearClassifications();
    cloud->setAlbumMemberships({KXCloudConnectModel::makeGuidKey("album-x", kExploreItemTypeAlbum)});
    cloud->setModificationDate(QDateTime::currentDateTimeUtc().addSecs(60));
    ASSERT_OK(mFacade->reconcilePhoto(cloud.get()));

    const auto after = item(keyOf("lone.jpg"));
    auto* updated = dynamic_cast<KXExplorePhoto*>(after.get());
    EXPECT_EQ(updated->name(), "renamed.jpg");
    EXPECT_EQ(updated->size(), 4242);
    EXPECT_EQ(updated->colorProfile(), "") << "the cloud photo has no colour profile";
    EXPECT_EQ(updated->classificationCount(), 0u) << "a classification that the cloud photo lacks goes";
    std::vector<KXExploreKey> albums;
    ASSERT_OK(updated->albumMembership(albums));
    EXPECT_EQ(albums.size(), 1u);
    const auto kept = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(updated->metadataCopy());
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->title(), "Mine") << "the record's older metadata replaced this photo's";

    // The record's fields come whatever its modification date: one stamped earlier, or not at all, still wins.
    for (const QDateTime& stamped : {QDateTime::currentDateTimeUtc().addDays(-1), QDateTime()}) {
        SCOPED_TRACE(stamped.isValid() ? "stamped earlier" : "not stamped");
        cloud->setName(stamped.isValid() ? "older.jpg" : "unstamped.jpg");
        cloud->setSize(stamped.isValid() ? 17 : 18);
        cloud->setModificationDate(stamped);
        ASSERT_OK(mFacade->reconcilePhoto(cloud.get()));
        const auto taken = item(keyOf("lone.jpg"));
        EXPECT_EQ(taken->name(), cloud->name());
        EXPECT_EQ(taken->size(), cloud->size());
    }
    // New metadata of the cloud's is merged.
    auto newer = KXMakeShared<KXExploreMetadataProperties>();
    newer->setTitle("Theirs, later", true);
    newer->setChangedDate(QDateTime::currentDateTimeUtc().addDays(1));
    ASSERT_OK(cloud->setMetadata(newer.get()));
    ASSERT_OK(mFacade->reconcilePhoto(cloud.get()));
    const auto merged = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(item(keyOf("lone.jpg"))->metadataCopy());
    ASSERT_TRUE(merged);
    EXPECT_EQ(merged->title(), "Theirs, later");
}

TEST_F(CloudPairs, ALocalFolderTakesItsRecordByMessageButNotFromTheWholeAccountsDownload)
{
    const auto local = item(keyOf({}));
    KXExploreBaseItem* copyRaw = nullptr;
    ASSERT_OK(local->createCopy(copyRaw));
    const auto record = KXSharedPtrCpp<KXExploreBaseItem>::adopt(copyRaw);
    record->setDisplayColor("blue");
    ASSERT_OK(mFacade->cloudService()->storeFolder({record.get()}, {}, false, nullptr));

    ASSERT_OK(mFacade->syncFolders(false, nullptr));
    EXPECT_NE(item(keyOf({}))->displayColor(), "blue") << "the download of the account leaves this catalog's folders";
    // So does the audit, which the controller runs by itself once it is idle.
    auto audit = KXMakeShared<KXCloudConnectAuditJob>(mFacade->controller());
    EXPECT_OK(audit->execute());
    EXPECT_NE(item(keyOf({}))->displayColor(), "blue") << "the audit reads the account's records as the download does";
    KXHttp http;
    // Only an Update message has the folder read again.
    ASSERT_OK(mFacade->syncFolders({{.guid = local->guid(), .type = kCloudChangeAdd, .objectType = kCloudObjectFolder}},
                                   &http, nullptr));
    EXPECT_NE(item(keyOf({}))->displayColor(), "blue");
    ASSERT_OK(mFacade->syncFolders(
        {{.guid = local->guid(), .type = kCloudChangeUpdate, .objectType = kCloudObjectFolder}}, &http, nullptr));
    EXPECT_EQ(item(keyOf({}))->displayColor(), "blue");
}

TEST_F(CloudPairs, WhilePairsAreNotSyncedTheJpegOfARawThatLeftASyncedFolderIsUploaded)
{
    syncFolder();
    // The folder became a sync root: the uploads that its sync queues are over first.
    ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(30)));
    KXCloudConnectController* controller = mFacade->controller();
    controller->pause();
    QString jpeg;
    ASSERT_OK(mCatalog->guidForKey(keyOf("pair.jpg"), jpeg));
    QString rawGuid;
    ASSERT_OK(mCatalog->guidForKey(keyOf("pair.png"), rawGuid));
    // The RAW half is known by its file, as the catalog names it.
    {
        const auto raw = item(keyOf("pair.png"));
        raw->setPath(KXQtPath(path("photos/pair.nef")));
        ASSERT_OK(mCatalog->update(raw.get(), 0, "test"));
    }
    const auto uploads = [&] {
        const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
            controller->findQueuedJobCopy(KXCloudConnectController::kStorePreview, jpeg));
        return job != nullptr;
    };
    for (const bool pairs : {true, false}) {
        SCOPED_TRACE(pairs ? "pairs synced" : "pairs not synced");
        mConfig->syncPairs = pairs;
        controller->clearQueue();
        KXExploreServiceChange left;
        left.message = kExploreChangeUpdate;
        left.itemType = kExploreItemTypeFolder;
        left.key = keyOf({});
        left.guid = folderGuid();
        left.hint = kExploreHintChildRemoved;
        left.hintGuid = rawGuid;
        left.cloudSynced = true;
        controller->catalogChangesArrived({left});
        ASSERT_TRUE(waitUntil([&] { return !controller->changesPending(); }, std::chrono::seconds(10)));
        EXPECT_EQ(uploads(), !pairs);
    }
    controller->unpause();
}

} // namespace

namespace {

// What a reconcile, the pair filter or a changed file can't work on is refused with a code rather than read through a
// null: no item, no key, a facade that has stopped (no configuration, model or controller) and one without a catalog.
TEST_F(CloudPairs, RefusesWhatItCannotTake)
{
    const auto album = remoteItem<KXExploreAlbum>("album-refused", "Refused", kExploreItemTypeAlbum);
    const auto photo = remoteItem<KXExplorePhoto>("photo-refused", "refused.jpg", kExploreItemTypePhoto);
    const KXExploreKey key = keyOf("lone.jpg");
    bool filtered = true;
    const std::pair<const char*, std::function<int()>> empty[] = {
        {"no album", [&] { return mFacade->reconcileAlbum(nullptr); }},
        {"no folder", [&] { return KXCloudConnectTestAccess::reconcileFolder(*mFacade, nullptr); }},
        {"no photo", [&] { return mFacade->reconcilePhoto(nullptr); }},
        {"no photo key", [&] { return mFacade->filterPhotoPair({}, {}, filtered); }},
        {"no GUID", [&] { return mFacade->photoFileChanged({}); }},
    };
    for (const auto& [what, run] : empty)
        EXPECT_EQ(run(), kKXErrBadParam) << what;
    EXPECT_FALSE(filtered);
    // An upload of objects passes over a missing item and sends the others.
    EXPECT_OK(mFacade->storeObjects({nullptr}, {}, false, nullptr)) << "no item to upload";

    mFacade->shutdown();
    const std::pair<const char*, std::function<int()>> stopped[] = {
        {"album", [&] { return mFacade->reconcileAlbum(album.get()); }},
        {"photo", [&] { return mFacade->reconcilePhoto(photo.get()); }},
        {"pair", [&] { return mFacade->filterPhotoPair(key, {}, filtered); }},
        {"changed file", [&] { return mFacade->photoFileChanged("photo-refused"); }},
        {"pair audit", [&] { return mFacade->auditSyncPairs(); }},
    };
    for (const auto& [what, run] : stopped)
        EXPECT_EQ(run(), kKXErrNotReady) << "stopped: " << what;
    mFacade->setSyncPairs(true);

    endSyncProcess();
    ASSERT_OK(KXCloudConnect::startup(nullptr, nullptr));
    KXCloudConnect* bare = KXCloudConnect::sharedInstance();
    const auto folder = remoteItem<KXExploreFolder>("folder-refused", "Refused", kExploreItemTypeFolder);
    const std::pair<const char*, std::function<int()>> noCatalog[] = {
        {"album", [&] { return bare->reconcileAlbum(album.get()); }},
        {"folder", [&] { return KXCloudConnectTestAccess::reconcileFolder(*bare, folder.get()); }},
        {"photo", [&] { return bare->reconcilePhoto(photo.get()); }},
    };
    for (const auto& [what, run] : noCatalog)
        EXPECT_EQ(run(), kKXErrNoObject) << "no catalog: " << what;
    // Nor is there a catalog change bus to forward the server's messages to: they go nowhere.
    bare->sendMessages({{.guid = "photo-refused", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto}});
}

} // namespace

namespace {

/// A catalog's cloud whose reads all fail, as a sync whose store can't be read answers them.
class FailingCloud final : public CloudConnectStub {
public:
    bool isEnabled() override { return true; }
    int readCopy(const KXExploreKey&, int, KXExploreBaseItem*& item) override
    {
        item = nullptr;
        return kKXErrDatabase;
    }
};

TEST_F(CloudPairs, AFolderChildThatCannotBeLookedUpHereIsLeftOutAndTheFolderStillLists)
{
    // The catalog's index still answers that the photo is here while its held items are dropped, so the lookup of
    // its key asks the catalog's cloud, which fails.
    const QString guid = item(keyOf("lone.jpg"))->guid();
    const KXExploreKey cloudKey = KXCloudConnectModel::makeGuidKey(guid, kExploreItemTypePhoto);
    const auto local = item(keyOf({}));
    std::vector<KXExploreKey> before;
    ASSERT_OK(local->getChildren(before));
    KXExploreBaseItem* copyRaw = nullptr;
    ASSERT_OK(local->createCopy(copyRaw));
    const auto cloud = KXSharedPtrCpp<KXExploreFolder>::adopt(static_cast<KXExploreFolder*>(copyRaw));
    cloud->setDisplayColor("blue");
    cloud->setChildren({cloudKey});
    cloud->setChildrenOrder({{cloudKey, 1}});
    const auto failing = KXMakeShared<FailingCloud>();
    ASSERT_OK(mCatalog->model()->clear());
    mCatalog->setCloudConnect(failing.get());
    auto restore = qScopeGuard([&] { mCatalog->setCloudConnect(mFacade); });

    KXExploreKey mine = cloudKey;
    EXPECT_EQ(mFacade->machineLocalizeKey(cloudKey, mine), kKXErrDatabase);
    EXPECT_FALSE(mine.isValid()) << "a failed lookup hands back the empty key";
    // The reconcile goes on past it: the record's other fields arrive, and the folder keeps its own children.
    ASSERT_OK(KXCloudConnectTestAccess::reconcileFolder(*mFacade, cloud.get()));
    mCatalog->setCloudConnect(mFacade);
    restore.dismiss();
    const auto after = item(keyOf({}));
    EXPECT_EQ(after->displayColor(), "blue");
    std::vector<KXExploreKey> children;
    ASSERT_OK(after->getChildren(children));
    EXPECT_TRUE(std::is_permutation(children.begin(), children.end(), before.begin(), before.end()))
        << children.size() << " children";
    // An empty key among them would make the read of the folder's photos fail.
    QList<KXExploreBaseItem*> photos;
    EXPECT_OK(mCatalog->readCopy(children, 0, photos));
    EXPECT_EQ(photos.size(), qsizetype(before.size()));
    for (KXExploreBaseItem* photo : photos)
        photo->Release();
}

TEST_F(CloudPairs, AnAlbumMemberOrAPhotosAlbumThatCannotBeLookedUpHereIsLeftOut)
{
    // As above: with the held items dropped, a lookup of an item not read since asks the failing cloud.
    const QString albumGuid = makeAlbum("album-lookup", "Lookup", 1);
    const KXExploreKey albumKey = catalogItem(albumGuid)->id();
    const KXExploreKey photoKey = keyOf("p1.png");
    const auto copyOf = [&](const KXExploreKey& key) {
        KXExploreBaseItem* raw = nullptr;
        EXPECT_OK(item(key)->createCopy(raw));
        return KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    };
    const auto cloudAlbum = copyOf(albumKey);
    static_cast<KXExploreAlbum*>(cloudAlbum.get())
        ->setItems(
            std::vector {KXCloudConnectModel::makeGuidKey(item(keyOf("lone.jpg"))->guid(), kExploreItemTypePhoto)});
    const auto cloudPhoto = copyOf(photoKey);
    static_cast<KXExplorePhoto*>(cloudPhoto.get())
        ->setAlbumMemberships({KXCloudConnectModel::makeGuidKey(albumGuid, kExploreItemTypeAlbum)});
    const auto failing = KXMakeShared<FailingCloud>();
    ASSERT_OK(mCatalog->model()->clear());
    mCatalog->setCloudConnect(failing.get());
    auto restore = qScopeGuard([&] { mCatalog->setCloudConnect(mFacade); });
    // The photo is read again, the album not yet: the photo's album is what can't be looked up.
    ASSERT_TRUE(item(photoKey));
    ASSERT_OK(mFacade->reconcilePhoto(cloudPhoto.get()));
    ASSERT_TRUE(item(albumKey));
    ASSERT_OK(mFacade->reconcileAlbum(static_cast<KXExploreAlbum*>(cloudAlbum.get())));
    mCatalog->setCloudConnect(mFacade);
    restore.dismiss();

    const auto empty = [](const std::vector<KXExploreKey>& keys) {
        return std::count_if(keys.begin(), keys.end(), [](const KXExploreKey& key) { return !key.isValid(); });
    };
    std::vector<KXExploreKey> albums;
    ASSERT_OK(item(photoKey)->albumMembership(albums));
    EXPECT_EQ(empty(albums), 0) << "the photo's albums";
    std::vector<KXExploreKey> members;
    ASSERT_OK(item(albumKey)->getChildren(members));
    EXPECT_EQ(empty(members), 0) << "the album's members";
}

} // namespace
