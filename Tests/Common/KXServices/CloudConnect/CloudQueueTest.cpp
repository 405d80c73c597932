#include "Common/Config/KXConfig.h"
#include "Common/KXServices/CloudConnect/IKXCloudConnectControlCenter.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectFileJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectObjectJobs.h"
#include "Common/KXServices/ExploreService/Items/IExploreItemAddable.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Tests/Common/KXServices/CloudConnect/CloudModelTestAccess.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include <QScopeGuard>
#include <QtConcurrent/QtConcurrentRun>

#include <condition_variable>
#include <mutex>
#include <set>

namespace {

/// Keeps what the sync reports.
class RecordingControlCenter final : public IKXCloudConnectControlCenter {
public:
    // Reports can arrive while the test's thread polls the list, so the append and the read in
    // `seen` share one mutex.
    void setStatus(const _Status& status) override
    {
        const std::lock_guard lock(mutex);
        statuses.push_back(status);
    }
    void showMessage(const QString& text, KXCloudConnectNotifyType) override
    {
        const std::lock_guard lock(mutex);
        messages << text;
    }
    // Returns a copy, so the caller can look through it after the lock is gone. It may be empty:
    // wait for a report before calling `back()` on it.
    std::vector<_Status> seen()
    {
        const std::lock_guard lock(mutex);
        return statuses;
    }

    std::mutex mutex;
    std::vector<_Status> statuses;
    QStringList messages;
};

class CloudQueue : public CloudSync {
protected:
    KXCloudConnectController* controller() { return mFacade->controller(); }

    /// A queued upload of a photo's file kind, with its dependencies.
    int queueUpload(KXCloudConnectJobType kind, const QString& guid, std::vector<int> dependencies = {})
    {
        // Stays -1 if the controller refuses the job without writing an id. EXPECT_OK doesn't end
        // the test, so callers that build on the id assert that it is above 0.
        int id = -1;
        // Only kStoreOriginal picks the original; any other kind passed here is queued as a
        // preview.
        const int result = kind == KXCloudConnectController::kStoreOriginal
                             ? controller()->queueStoreOriginal(guid, 50, dependencies, id)
                             : controller()->queueStorePreview(guid, false, 50, dependencies, id);
        EXPECT_OK(result);
        return id;
    }

    // Looks for the key "<user id>/<guid><suffix>": user "u1", GUID "g" and suffix "_op.jpg" give
    // "u1/g_op.jpg". It takes the server's lock itself, so callers don't hold that lock when they
    // ask.
    bool storageHas(const QString& guid, const QString& suffix)
    {
        const std::lock_guard lock(mServer.lock());
        return mServer.storage().files.contains(mConfig->getUserID() + '/' + guid + suffix);
    }
};

// The original is queued with the preview as its dependency, then the preview is deleted. If the
// deleted id stayed in the original's dependencies, the original would wait for a job that can
// never finish.
TEST_F(CloudQueue, DeletedJobsReleaseTheirDependantsAndRunningOnesAreCancelled)
{
    // With the queue paused neither upload can start, so the record counts below depend on the
    // test's own calls.
    controller()->pause();
    const int preview = queueUpload(KXCloudConnectController::kStorePreview, "photo-x");
    const int original = queueUpload(KXCloudConnectController::kStoreOriginal, "photo-x", {preview});
    ASSERT_GT(preview, 0);
    ASSERT_GT(original, 0);
    // Starts at 0 so that the -1 checked below is seen to come from the failed lookup.
    int id = 0;
    EXPECT_FALSE(controller()->findQueuedJob(KXCloudConnectController::kStoreNDE, "photo-x", id));
    EXPECT_EQ(id, -1);

    std::vector<QJsonObject> records;
    ASSERT_OK(KXCloudConnectModelTestAccess::getRecords(*mFacade->model(), "JOB_", records));
    ASSERT_EQ(records.size(), 2u);
    for (const QJsonObject& record : records) {
        // The records come in no order that the test relies on, so the original's is picked out by
        // its id.
        if (record["id"].toInt() == original)
            EXPECT_EQ(record["dependancies"].toArray(), QJsonArray {preview}) << "the upload waits for the preview";
    }

    // A count of -1 can't be a real answer, which shows up a call that succeeds without writing
    // it.
    int count = -1;
    ASSERT_OK(controller()->deleteJobs(QStringList {"photo-x"}, KXCloudConnectController::kStorePreview, count));
    EXPECT_EQ(count, 1);
    records.clear();
    ASSERT_OK(KXCloudConnectModelTestAccess::getRecords(*mFacade->model(), "JOB_", records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["id"].toInt(), original);
    EXPECT_TRUE(records[0]["dependancies"].toArray().isEmpty()) << "the dependant was saved without the deleted job";

    // No job of this kind is queued: deleting nothing still succeeds, and the count goes from the
    // earlier 1 to 0.
    ASSERT_OK(controller()->deleteJobsOfType(KXCloudConnectController::kStoreNDE, count));
    EXPECT_EQ(count, 0);

    EXPECT_FALSE(controller()->isCancelled(original));
    // Cancelling marks the job and takes nothing out of the queue, so the original is both
    // cancelled and still queued.
    ASSERT_OK(controller()->cancelAllJobs());
    EXPECT_TRUE(controller()->isCancelled(original));
    EXPECT_FALSE(controller()->isQueueEmpty()) << "cancelling leaves the jobs where they are";
}

TEST_F(CloudQueue, JobsAreDeletedInTheOrderOfTheGuidsGiven)
{
    // The order of deletion is visible in the log alone, so the log goes to a file before the sync
    // starts.
    ASSERT_NO_FATAL_FAILURE(logToFile());
    ASSERT_NO_FATAL_FAILURE(start());
    controller()->pause();
    // Queued a, b, c; deleted as c, a, b.
    const int a = queueUpload(KXCloudConnectController::kStorePreview, "photo-a");
    const int b = queueUpload(KXCloudConnectController::kStorePreview, "photo-b");
    const int c = queueUpload(KXCloudConnectController::kStorePreview, "photo-c");
    ASSERT_GT(a, 0);
    int count = -1;
    ASSERT_OK(controller()->deleteJobs(QStringList {"photo-c", "photo-a", "photo-b"},
                                       KXCloudConnectController::kStorePreview, count));
    EXPECT_EQ(count, 3);

    const QString text = logText();
    // The full stop and line break in the pattern keep one id from matching a longer one: job 1 is
    // not found in "Deleting job 12.".
    const auto at = [&](int id) { return text.indexOf(QString("Vyn Sync: Deleting job %1.\n").arg(id)); };
    // indexOf gives -1 for a missing line, and -1 would pass the "less than" checks below as if
    // that job came first. The three positions are therefore checked before they are compared.
    ASSERT_GE(at(a), 0) << text.toStdString();
    ASSERT_GE(at(b), 0);
    ASSERT_GE(at(c), 0);
    EXPECT_LT(at(c), at(a));
    EXPECT_LT(at(a), at(b));
}

TEST_F(CloudQueue, TurningPresetSyncOffDeletesTheQueuedPresetAndCategoryUploads)
{
    // Turned on first, so that the later call with false is a change whatever setting the fixture
    // began with.
    mFacade->setSyncPresets(true);
    controller()->pause();
    const auto kindsQueued = [&] {
        std::set<int> kinds;
        // The predicate answers false for each job, so the search doesn't stop at a match and the
        // set ends up holding the kinds of the whole queue.
        controller()->findQueuedJobCopy([&](KXCloudConnectControllerJob* job) {
            kinds.insert(job->kind());
            return false;
        });
        return kinds;
    };
    int preset = -1;
    int category = -1;
    ASSERT_OK(controller()->queueStorePreset(std::string("preset-1"), 50, {}, preset));
    ASSERT_OK(controller()->queueStorePresetCategories(std::string("category-1"), 50, {}, category));
    const int other = queueUpload(KXCloudConnectController::kStorePreview, "photo-x");
    ASSERT_GT(preset, 0);
    ASSERT_GT(category, 0);
    // Without this check the absence tested below would also hold if the preset had never been
    // queued.
    ASSERT_TRUE(kindsQueued().contains(KXCloudConnectController::kStorePreset));

    mFacade->setSyncPresets(false);
    const std::set<int> left = kindsQueued();
    EXPECT_FALSE(left.contains(KXCloudConnectController::kStorePreset));
    EXPECT_FALSE(left.contains(KXCloudConnectController::kStorePresetCategory));
    EXPECT_TRUE(left.contains(KXCloudConnectController::kStorePreview)) << "only the preset kinds go";
    // Asked by id, not by kind: this shows that the very job queued above survived, and not
    // another preview upload queued in its place.
    const auto kept = KXAdopt(controller()->queuedJobCopy(other));
    EXPECT_TRUE(kept);
    std::vector<QJsonObject> records;
    ASSERT_OK(KXCloudConnectModelTestAccess::getRecords(*mFacade->model(), "JOB_", records));
    ASSERT_EQ(records.size(), 1u) << "the deleted jobs' records are gone too";
    EXPECT_EQ(records[0]["id"].toInt(), other);
}

TEST_F(CloudQueue, ARemovalNamesEachItemByItsGuidKeyWithItsTypeAndOrigin)
{
    controller()->pause();
    {
        // The second photo came from another client.
        KXExploreBaseItem* raw = nullptr;
        // `readCopy` hands back a raw pointer, and `adopt` takes over its reference so that the
        // item is released at the end of the block.
        ASSERT_OK(mCatalog->readCopy(photoGuid(1), 0, raw));
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        ASSERT_TRUE(item);
        // This flag decides the origin in the removal's key: photo 1 comes out as
        // kOriginCloudConnect, while photo 0, left as it is, comes out as kOriginExploreService.
        item->setCloudConnectObject(true);
        KXExploreBaseItem* written = item.get();
        ASSERT_OK(mCatalog->update(written, 0, "test"));
    }
    // One call makes one job for both known photos. The 50 comes back below as the job's priority
    // and the final false as `sendsMessages()`.
    ASSERT_OK(controller()->queueDeleteObjects({photoGuid(0), photoGuid(1), "no-such-item"}, 50, false));
    // The lookup uses the second GUID, so it also shows that a removal is found by an item that
    // isn't its first.
    const auto queued
        = KXDynamicCast<KXCloudConnectDeleteObjectsJob>(KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
            controller()->findQueuedJobCopy(KXCloudConnectController::kDeleteObjects, photoGuid(1))));
    ASSERT_TRUE(queued);
    const std::vector<KXExploreKey> keys = queued->keys();
    ASSERT_EQ(keys.size(), 2u) << "an item that the catalog doesn't hold is passed over";
    // The keys keep the order in which the GUIDs were given, so index 0 is photo 0 here and in the
    // origin checks.
    EXPECT_EQ(QString::fromStdString(keys[0].value()), photoGuid(0));
    EXPECT_EQ(keys[0].origin(), KXExploreKey::kOriginExploreService);
    EXPECT_EQ(keys[1].origin(), KXExploreKey::kOriginCloudConnect);
    for (const KXExploreKey& key : keys) {
        EXPECT_TRUE(key.isGuid());
        EXPECT_EQ(key.itemType(), kExploreItemTypePhoto);
    }
    EXPECT_FALSE(queued->sendsMessages());
    EXPECT_FALSE(queued->canAggregate()) << "a removal that tells nobody is never merged";
    EXPECT_EQ(queued->priority(), 50);

    // The queued removals, each as the GUIDs of its items. The run loop may queue jobs of its own meanwhile (an
    // audit): only the removals are looked at.
    const auto removals = [&] {
        // One inner list for each removal job, so that one job with two photos can be told from
        // two jobs with one photo.
        std::vector<QStringList> found;
        // The walk takes no job: it only looks at each in turn.
        const auto none = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
            controller()->findQueuedJobCopy([&](KXCloudConnectControllerJob* job) {
                if (const auto* removal = dynamic_cast<KXCloudConnectDeleteObjectsJob*>(job)) {
                    QStringList guids;
                    for (const KXExploreKey& key : removal->keys())
                        guids << QString::fromStdString(key.value());
                    found.push_back(guids);
                }
                return false;
            }));
        return found;
    };
    const std::vector<QStringList> first {{photoGuid(0), photoGuid(1)}};
    ASSERT_EQ(removals(), first);
    // A GUID with a queued removal is passed over: nothing new is queued for it.
    ASSERT_OK(controller()->queueDeleteObjects({photoGuid(0)}, 50, true));
    // The whole list is compared, so a second removal and a changed first one would both show,
    // although this call asked for messages and the first did not.
    EXPECT_EQ(removals(), first);
    // An empty GUID is refused by the catalog's read: that code is the answer when nothing else was read.
    EXPECT_EQ(controller()->queueDeleteObjects({""}, 50, true), kKXErrBadParam);
    EXPECT_EQ(removals(), first);
    // Photo 2 was read, so the empty GUID beside it no longer decides the answer and the call
    // succeeds. Photo 2 gets a job of its own, because the first removal is never merged.
    ASSERT_OK(controller()->queueDeleteObjects({"", photoGuid(2)}, 50, true));
    EXPECT_EQ(removals(), (std::vector<QStringList> {{photoGuid(0), photoGuid(1)}, {photoGuid(2)}}));
}

TEST_F(CloudQueue, GroupedUploadsOfOnePhotoCountOnce)
{
    controller()->pause();
    const int a = queueUpload(KXCloudConnectController::kStorePreview, "photo-a");
    const int b = queueUpload(KXCloudConnectController::kStoreOriginal, "photo-a");
    const int c = queueUpload(KXCloudConnectController::kStorePreview, "photo-c");
    queueUpload(KXCloudConnectController::kStoreOriginal, "photo-d");
    // The ids -1 and 99999 belong to no job queued here, yet they stay in the group as given. The
    // -1 also appears in the next group and doesn't join the two.
    controller()->groupJobs({-1, a, b, 99999});
    controller()->groupJobs({c, -1});
    // Four uploads give 2: the preview and original of photo-a share a group and count once,
    // photo-c's preview is the second group, and photo-d's original, which is in no group, isn't
    // counted.
    EXPECT_EQ(controller()->countQueuedUploadGroups(), 2);
    EXPECT_EQ(controller()->groupOf(a), (std::set<int> {-1, a, b, 99999}));
    // The group is stored with the job.
    std::vector<QJsonObject> records;
    ASSERT_OK(KXCloudConnectModelTestAccess::getRecords(*mFacade->model(), "JOB_", records));
    const auto found = std::find_if(records.begin(), records.end(), [&](const auto& r) { return r["id"] == a; });
    ASSERT_NE(found, records.end());
    // The four entries are -1, a, b and 99999: the stored group keeps the ids that name no job as
    // well.
    EXPECT_EQ((*found)["groups"].toArray().size(), 4);
}

TEST_F(CloudQueue, StorageCountersNeverGoBelowZero)
{
    controller()->setStorageEstimate(1500, 200);
    // 1500 - 2000 would be -500 and is held at 0, while the client's own figure goes from 200 to
    // 100 as usual.
    controller()->decrementStorageUsed(2000, 100);
    EXPECT_EQ(controller()->storageUsed(), 0);
    EXPECT_EQ(controller()->clientStorageUsed(), 100);
    // Gives 0 + 250 = 250. Had the counter kept -500 and only been shown as 0, the answer would be
    // -250, so the limit applies when the counter is lowered.
    controller()->incrementStorageUsed(250, 50);
    EXPECT_EQ(controller()->storageUsed(), 250);
    EXPECT_EQ(controller()->clientStorageUsed(), 150);
}

TEST_F(CloudQueue, TheWaitingUploadsAreThePhotosOfTheSearchedSyncState)
{
    controller()->pause();
    // Two photos and their folder are in the state that the count asks for; the third photo is not.
    for (const QString& guid : {photoGuid(0), photoGuid(1), folderGuid()}) {
        KXExploreBaseItem* raw = nullptr;
        ASSERT_OK(mCatalog->readCopy(guid, 0, raw));
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        ASSERT_TRUE(item);
        // The state is written straight into the catalog, without publishing, so that the count
        // below rests on these three items.
        item->setCloudConnect(kKXCloudConnectStateSynced);
        KXExploreBaseItem* written = item.get();
        ASSERT_OK(mCatalog->update(written, 0, "test"));
    }
    auto center = KXMakeShared<RecordingControlCenter>();
    mFacade->setControlCenter(center.get());
    // Declared after `center`, so it runs before `center` is released, also when a failed ASSERT
    // leaves the test early.
    const auto detach = qScopeGuard([&] { mFacade->setControlCenter(nullptr); });
    controller()->setWaitingUploadsStale();
    controller()->updateControlCenter();
    ASSERT_FALSE(center->seen().empty());
    // Three items carry the state, two photos and their folder, and the count of 2 leaves the
    // folder out.
    EXPECT_EQ(center->seen().back().waitingUploads, 2u) << "only photos, versions and videos are counted";
}

TEST_F(CloudQueue, TheControlCenterHearsTheStatusOnceASecond)
{
    auto center = KXMakeShared<RecordingControlCenter>();
    mFacade->setControlCenter(center.get());
    controller()->recordUploadSpeed(1234567);
    // The first report may have been made before the speed was recorded. The second also shows
    // that reports keep coming without a call from the test.
    ASSERT_TRUE(waitUntil([&] { return center->seen().size() >= 2; }, std::chrono::seconds(10)));
    // Copies the last report while the vector returned by `seen` still exists; a reference to it
    // would dangle after this statement.
    const auto status = center->seen().back();
    EXPECT_TRUE(status.enrolled);
    EXPECT_TRUE(status.loggedIn);
    EXPECT_TRUE(status.ready);
    EXPECT_EQ(status.serverName, "Vyn Sync Debug");
    // The speed is given in bytes and reported in thousands, rounded down: 1234567 / 1000 = 1234.
    EXPECT_EQ(status.uploadSpeed, 1234);
    // The pattern has to match the whole text. The job counts are left open because the sync may
    // have work of its own; the speed is fixed.
    EXPECT_THAT(status.statusText.toStdString(),
                ::testing::MatchesRegex("[0-9]+ running\\. [0-9]+ queued\\. 1234 kB/s upload speed"));
    EXPECT_EQ(KXCloudConnect::serverTypeToString({}), "Vyn Sync Production");
    // The names of the host's own settings, which the facade keeps for it.
    EXPECT_EQ(mFacade->firstRunKey(), "CloudConnectFirstRun");
    EXPECT_EQ(mFacade->userIDKey(), "CloudConnectUserID");

    // The average is the integer mean of the last 20 uploads: the 21st drops the first.
    for (int i = 0; i < 19; ++i)
        controller()->recordUploadSpeed(2000000);
    // The window now holds one 1234567 and nineteen 2000000: 39234567 / 20 = 1961728, reported as
    // 1961. The new figure shows up with a later report, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return center->seen().back().uploadSpeed == 1961; }, std::chrono::seconds(10)))
        << center->seen().back().uploadSpeed;
    // The 21st speed pushes out 1234567, which leaves twenty equal values and an average of
    // exactly 2000. A mean over all 21 would still be below that.
    controller()->recordUploadSpeed(2000000);
    EXPECT_TRUE(waitUntil([&] { return center->seen().back().uploadSpeed == 2000; }, std::chrono::seconds(10)))
        << center->seen().back().uploadSpeed;
    mFacade->setControlCenter(nullptr);
}

TEST_F(CloudQueue, UnpublishingWithdrawsTheFolderItsPhotosAndTheirFiles)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    // Makes sure that the file was uploaded, so that its absence later is the work of the
    // unpublish.
    ASSERT_TRUE(storageHas(photoGuid(0), "_op.jpg"));
    ASSERT_OK(mFacade->unpublishSync(folderGuid(), true));
    // The files and records are looked at once the queue has settled, and not as soon as the call
    // returns.
    ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(30)));
    {
        // The lock ends with this block, before `storageHas` takes it again below.
        const std::lock_guard lock(mServer.lock());
        const auto* account = mServer.account("a@example.com");
        EXPECT_TRUE(account->folders.empty());
        EXPECT_TRUE(account->photos.empty());
        // One matching message is enough: the account may hold others, such as those from the
        // publishing.
        bool told = false;
        for (const QJsonObject& message : account->messages)
            told = told || (message["type"].toInt() == kCloudChangeUnpublish && message["guid"] == folderGuid());
        EXPECT_TRUE(told);
    }
    for (int index = 0; index < 3; ++index) {
        EXPECT_FALSE(storageHas(photoGuid(index), "_op.jpg")) << index;
        KXExploreBaseItem* raw = nullptr;
        ASSERT_OK(mCatalog->readCopy(photoGuid(index), 0, raw));
        const auto photo = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        ASSERT_TRUE(photo);
        // The withdrawal has to reach the local catalog too: the photo's state goes back to none
        // and its count to 0.
        EXPECT_EQ(photo->getCloudConnect(), kKXCloudConnectStateNone);
        EXPECT_EQ(photo->cloudConnectRefCount(), 0);
    }
}

TEST_F(CloudQueue, AnUnpublishThatNeverRunsStillReturnsToItsCaller)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    // Paused, so that the unpublish gets into the queue but can't start.
    controller()->pause();
    // `unpublishSync` blocks until its job has ended, so it runs on another thread while the test
    // goes on to shut the controller down.
    auto waiting = QtConcurrent::run([&] { return mFacade->unpublishSync(folderGuid(), true); });
    // The shutdown must come after the unpublish is queued. The other way round the call is
    // refused with kKXErrNotReady, which is the case of the next test.
    ASSERT_TRUE(waitUntil([&] { return controller()->pendingCount() > 0; }));
    controller()->shutdown();
    // QFuture's `result()` blocks until there is one, so the bounded wait comes first: a caller
    // left waiting then fails the test and doesn't hang it.
    ASSERT_TRUE(waitUntil([&] { return waiting.isFinished(); }, std::chrono::seconds(10)));
    EXPECT_EQ(waiting.result(), kKXErrCancelled);
}

TEST_F(CloudQueue, AJobQueuedAfterTheStopIsKeptForTheNextStartButAWaitingUnpublishIsRefused)
{
    controller()->shutdown();
    int id = 0;
    // Thirteen operations, each of which is expected to add exactly one job although the
    // controller has stopped. `id` only receives their output and isn't checked.
    const std::vector<std::pair<const char*, std::function<int()>>> operations {
        {"unpublish", [&] { return controller()->queueUnpublish(folderGuid(), {}); }},
        {"store preset", [&] { return controller()->queueStorePreset("preset-1", 50, {}, id); }},
        {"store category", [&] { return controller()->queueStorePresetCategories("category-1", 50, {}, id); }},
        {"delete category", [&] { return controller()->queueDeletePresetCategory("category-1", 50, id); }},
        {"sync", [&] { return controller()->queueSync(folderGuid()); }},
        {"estimate", [&] { return controller()->queueEstimateStorage(); }},
        {"preview", [&] { return controller()->queueStorePreview("photo-x", false, 50, {}, id); }},
        {"original", [&] { return controller()->queueStoreOriginal("photo-x", 50, {}, id); }},
        {"object", [&] { return controller()->queueStoreObject("photo-x", {}, 50, id); }},
        {"delete preview", [&] { return controller()->deletePreview("photo-x", 2, false); }},
        {"delete settings", [&] { return controller()->queueDeleteSettings({"photo-x"}); }},
        {"delete client", [&] { return controller()->queueDeleteClient("client-1", 50); }},
        {"assets", [&] { return controller()->queueSyncronizeAssetsJob(true); }},
    };
    std::vector<QJsonObject> before;
    ASSERT_OK(KXCloudConnectModelTestAccess::getRecords(*mFacade->model(), "JOB_", before));
    for (const auto& [name, queue] : operations) {
        // Read again in each turn, so that an operation is measured by its own effect and a
        // failure names the one that caused it.
        const qint64 queued = controller()->queuedJobCount();
        EXPECT_EQ(queue(), kKXNoError) << name;
        EXPECT_EQ(controller()->queuedJobCount(), queued + 1) << name;
    }
    // The bound is a minimum: of the thirteen jobs queued above, eight new records are enough.
    std::vector<QJsonObject> after;
    ASSERT_OK(KXCloudConnectModelTestAccess::getRecords(*mFacade->model(), "JOB_", after));
    // The unpublish and the sync keep none.
    EXPECT_GE(after.size(), before.size() + 8) << "the stored kinds keep their records for the next start";
    // No job runs before the next start, so the caller who would wait for an unpublish hears the refusal.
    auto waiting = QtConcurrent::run([&] { return mFacade->unpublishSync(folderGuid(), true); });
    ASSERT_TRUE(waitUntil([&] { return waiting.isFinished(); }, std::chrono::seconds(10)))
        << "the caller of an unpublish that can't run before the next start is left waiting";
    // Queueing an unpublish directly was accepted above; the waiting form is refused with its own
    // code, not with the kKXErrCancelled that an unpublish already queued gets at shutdown.
    EXPECT_EQ(waiting.result(), kKXErrNotReady);
}

TEST_F(CloudQueue, AnUnpublishThatTheServerRefusesGivesItsFailureToTheCallerWhoWaits)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    // A failed publish job is not tried again: its end for good is the only word the caller gets.
    mServer.failNext("DELETE /api/folders", HttpReply {403});
    // Runs on another thread so that the wait for its answer can be limited to 20 seconds.
    auto waiting = QtConcurrent::run([&] { return mFacade->unpublishSync(folderGuid(), true); });
    ASSERT_TRUE(waitUntil([&] { return waiting.isFinished(); }, std::chrono::seconds(20)))
        << "the caller of a failed unpublish is left waiting";
    EXPECT_NE(waiting.result(), kKXNoError) << "a refused unpublish is reported as done";
    // The exact failure code is left open, but it mustn't look like a shutdown, which also ends a
    // waiting unpublish.
    EXPECT_NE(waiting.result(), kKXErrCancelled);
    const std::lock_guard lock(mServer.lock());
    EXPECT_FALSE(mServer.account("a@example.com")->folders.empty()) << "the folder is still in the cloud";
}

TEST_F(CloudQueue, AnOriginalThatAnotherAlbumWantsStaysWhenTheFolderStopsWantingIt)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxyAndOriginal));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    // Both originals must be stored at the start: photo 1's is the one that has to go, photo 0's
    // the one that has to stay.
    ASSERT_TRUE(storageHas(photoGuid(0), "_original") && storageHas(photoGuid(1), "_original"));

    // Photo 0 is also in a synced album that keeps originals.
    KXExploreBaseItem* raw = nullptr;
    ASSERT_OK(mCatalog->readCopy(photoGuid(0), 0, raw));
    const auto photo = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setID(
        KXExploreKey(std::string(KXExploreKeyFactory::kAlbumPrefix) + "077", KXExploreKey::kOriginExploreService));
    album->setGuid("album-keeps-originals");
    album->setName("Keep");
    // The membership is written on both sides: the album lists the photo here, and the photo is
    // told of the album below. Both items need an update of their own to reach the catalog.
    album->addItem(photo->id(), photo->guid());
    album->setCloudConnect(kKXCloudConnectStateSynced);
    album->setCloudConnectPolicy(kKXCloudConnectPolicyProxyAndOriginal);
    ASSERT_OK(mCatalog->update(album.get(), 0, "test"));
    ASSERT_OK(mCatalog->getAddable(photo.get())->addAlbumMembership(album->id(), album->guid()));
    ASSERT_OK(mCatalog->update(photo.get(), 0, "test"));
    // Starts at none, so that the policy checked below must have come from the call.
    KXCloudConnectPolicy policy = kKXCloudConnectPolicyNone;
    ASSERT_OK(mFacade->getPolicy(photoGuid(0), policy));
    EXPECT_EQ(policy, kKXCloudConnectPolicyProxyAndOriginal);
    // A folder, which no album can hold, has no album policy to give: the question ends there with that code; an empty
    // one ends at once.
    EXPECT_EQ(mFacade->getPolicy(folderGuid(), policy), kKXErrNotImplemented);
    EXPECT_EQ(mFacade->getPolicy(QString(), policy), kKXErrBadParam);
    // The variable still held the original-keeping policy after the successful call, so none here
    // shows that a failing call resets it.
    EXPECT_EQ(policy, kKXCloudConnectPolicyNone);

    ASSERT_OK(mFacade->changePolicy(folderGuid(), kKXCloudConnectPolicyProxy));
    // Photo 1 is in no such album, so the removal of its original is the sign that the new policy
    // has been carried out. Checked earlier, photo 0's original would be there whatever the rule.
    ASSERT_TRUE(waitUntil([&] { return !storageHas(photoGuid(1), "_original"); }, std::chrono::seconds(20)));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_TRUE(storageHas(photoGuid(0), "_original"));
    EXPECT_FALSE(storageHas(photoGuid(2), "_original"));
}

TEST_F(CloudQueue, AnOriginalAskedForWaitsForThePhotosGroupedUploadAndJoinsItsGroup)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    ASSERT_FALSE(storageHas(photoGuid(0), "_original"));

    // Photo 0 has a grouped preview upload and an editable proxy upload of no group queued; photo 1 has neither.
    controller()->pause();
    int grouped = -1;
    ASSERT_OK(controller()->queueStorePreview(photoGuid(0), false, 50, {}, grouped));
    int loose = -1;
    ASSERT_OK(controller()->queueStoreEditableProxy(photoGuid(0), 50, {}, loose));
    ASSERT_GT(grouped, 0);
    ASSERT_GT(loose, 0);
    // Forms the group {-1, grouped}; the editable proxy upload is left out on purpose, as the
    // counterexample for the dependency check.
    controller()->groupJobs({grouped, -1});

    // Still paused, so the originals that this change asks for stay in the queue and can be
    // examined.
    ASSERT_OK(mFacade->changePolicy(folderGuid(), kKXCloudConnectPolicyProxyAndOriginal));
    const auto original
        = KXAdopt(controller()->findQueuedJobCopy(KXCloudConnectController::kStoreOriginal, photoGuid(0)));
    ASSERT_TRUE(original);
    EXPECT_EQ(original->priority(), 50);
    EXPECT_EQ(original->dependencies(), std::set<int> {grouped}) << "the original waits for the grouped upload only";
    // The new original was added to the existing group, {-1, grouped} becoming {-1, grouped,
    // original}, and both members report the same set.
    EXPECT_EQ(controller()->groupOf(grouped), (std::set<int> {-1, grouped, original->id()}));
    EXPECT_EQ(controller()->groupOf(original->id()), controller()->groupOf(grouped));
    EXPECT_TRUE(controller()->groupOf(loose).empty());
    // Photo 1 has no upload queued that its original could wait for, so it must come out without
    // dependencies.
    const auto alone = KXAdopt(controller()->findQueuedJobCopy(KXCloudConnectController::kStoreOriginal, photoGuid(1)));
    ASSERT_TRUE(alone);
    EXPECT_TRUE(alone->dependencies().empty());

    // Once running, the wait on the grouped upload has to resolve: both originals reach the
    // server.
    controller()->unpause();
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_TRUE(storageHas(photoGuid(0), "_original"));
    EXPECT_TRUE(storageHas(photoGuid(1), "_original"));
}

/// Holds the server's answer to each record upload until it is opened (at the latest when it goes).
class HeldRecordUploads {
public:
    explicit HeldRecordUploads(SyncServerStandIn& server)
        : mServer(server)
    {
        // The hook runs for each request that the server gets, and holds only a POST to
        // /api/photos, so other traffic goes on.
        mServer.onRequest = [this](const HttpRequest& request) {
            if (request.method == "POST" && request.path() == "/api/photos") {
                // Set before the wait starts and never cleared: `waitUntilHeld` tells that an
                // upload has been caught at some time, not that one is held now.
                mHeld = true;
                std::unique_lock lock(mMutex);
                // The predicate lets uploads that come after `open` pass at once. The 30 seconds
                // are the limit if nobody opens the gate.
                mGate.wait_for(lock, std::chrono::seconds(30), [this] { return mOpen; });
            }
            // A status of 0 is no answer of its own: the server goes on to handle the request as
            // usual.
            return HttpReply {0};
        };
    }
    // Opens first, so that an upload still waiting is let go at once, and then takes off the hook,
    // which captures `this`.
    ~HeldRecordUploads()
    {
        open();
        mServer.onRequest = nullptr;
    }
    bool waitUntilHeld()
    {
        return waitUntil([this] { return mHeld.load(); }, std::chrono::seconds(10));
    }
    void open()
    {
        {
            // `mOpen` changes under the mutex, so a waiter can't check it, miss the notification
            // and then go to sleep. Notifying after the block lets the woken thread take the mutex
            // straight away.
            const std::lock_guard lock(mMutex);
            mOpen = true;
        }
        mGate.notify_all();
    }

private:
    // Held by reference, so the server must outlive this object.
    SyncServerStandIn& mServer;
    std::mutex mMutex;
    std::condition_variable mGate;
    bool mOpen = false;
    // Atomic because the thread that serves the request sets it while the test's thread polls it
    // without the mutex.
    std::atomic<bool> mHeld = false;
};

} // namespace

TEST_F(CloudQueue, AClearedQueueIsReportedEmptyWhileAJobStillRuns)
{
    // Earlier uploads must be finished before the hook goes in, or one of them could be the upload
    // that is caught.
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    HeldRecordUploads held(mServer);

    // The record upload starts while the two previews that wait for it stay queued.
    controller()->pause();
    std::vector<int> ids;
    ASSERT_OK(controller()->queueStoreObjects({photoGuid(0)}, {}, false, false, 50, ids));
    ASSERT_EQ(ids.size(), 1u);
    // This preview and the next depend on the record upload, so they can't start while its answer
    // is held back.
    queueUpload(KXCloudConnectController::kStorePreview, photoGuid(1), {ids[0]});
    queueUpload(KXCloudConnectController::kStorePreview, photoGuid(2), {ids[0]});
    controller()->unpause();
    ASSERT_TRUE(held.waitUntilHeld());

    // Takes out the two waiting previews. The record upload has left the queue and runs on until
    // `held` opens the gate at the end of the test.
    controller()->clearQueue();
    EXPECT_TRUE(controller()->isQueueEmpty());
    IKXCloudConnectControlCenter::_Status status;
    // The text is asked for directly, so the check doesn't depend on when the next report is due.
    controller()->statusText(status);
    EXPECT_THAT(status.statusText.toStdString(), ::testing::StartsWith("1 running. 0 queued."))
        << "the status counts jobs that are no longer queued";
}

TEST_F(CloudQueue, TheActivityFigureCountsTheQueueAsItIsNow)
{
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    // Once paused with nothing running, nothing starts or completes, and the run loop queues nothing of its own from
    // its next turn on; its reports set the completed count to 0. Two reports later only the test moves the queue.
    auto center = KXMakeShared<RecordingControlCenter>();
    mFacade->setControlCenter(center.get());
    const auto detach = qScopeGuard([&] { mFacade->setControlCenter(nullptr); });
    controller()->pause(true);
    const size_t reports = center->seen().size();
    ASSERT_TRUE(waitUntil([&] { return center->seen().size() >= reports + 2; }, std::chrono::seconds(10)));
    // Jobs that were queued already are part of `before`. With 1 queued and a figure of 1, the two
    // new uploads make it 3 and clearing the queue makes it 0, which is `before - queued`.
    const int queued = int(controller()->queuedJobCount());
    const int before = controller()->activeJobCount();
    queueUpload(KXCloudConnectController::kStorePreview, photoGuid(1));
    queueUpload(KXCloudConnectController::kStorePreview, photoGuid(2));
    EXPECT_EQ(controller()->activeJobCount(), before + 2) << "jobs queued since the last start are counted";
    controller()->clearQueue();
    EXPECT_EQ(controller()->activeJobCount(), before - queued) << "a cleared queue counts no jobs";
}

TEST_F(CloudQueue, TheQueueAnswersWhileARecordUploadWaitsForTheServer)
{
    const QString guid = photoGuid(0);
    // The hook is in place before the upload is queued: the controller isn't paused here, so the
    // job may start at once.
    HeldRecordUploads held(mServer);

    std::vector<int> ids;
    ASSERT_OK(controller()->queueStoreObjects({guid}, {}, false, false, 50, ids));
    ASSERT_TRUE(held.waitUntilHeld());
    // The upload now waits for the server's answer with its entries locked.
    std::atomic<bool> asked = false;
    auto pending = QtConcurrent::run([&] {
        asked = true;
        return controller()->isRecordUploadPending(guid);
    });
    ASSERT_TRUE(waitUntil([&] { return asked.load(); }, std::chrono::seconds(10)));
    // Ten questions in turn, each on its own thread and given 2 seconds. The first that gets no
    // answer ends the loop, as the rest would only add to the wait.
    for (int turn = 0; turn < 10; ++turn) {
        auto question = QtConcurrent::run([&] { return controller()->isQueueEmpty(); });
        const bool answered = waitUntil([&] { return question.isFinished(); }, std::chrono::seconds(2));
        EXPECT_TRUE(answered) << "a queue question waited for the upload";
        if (!answered)
            break;
    }
    // The gate must open before the wait for `pending`, which could otherwise last until the hold
    // runs out after 30 seconds.
    held.open();
    pending.waitForFinished();
    EXPECT_TRUE(pending.result()) << "the running upload carries the record";
}
