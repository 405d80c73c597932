/*
 * Tests how the cloud controller turns a request for a photo into queued jobs, and what the delete
 * jobs record, merge and send. The fixture publishes a folder, lets that traffic finish and then
 * holds the controller, so a plan's jobs can be looked up by kind and GUID, with -1 meaning that
 * none is queued. Tests that need the server to change let the controller run, wait for it to go
 * idle or for the server to show the change, and then read the test server's storage or settings.
 * The tests of refusals and of job records use a bare controller with no catalog instead.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectDeleteJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectStoreFileJobs.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include <atomic>
#include <thread>

namespace {

/// The fixture's folder published with editable proxies and originals; the controller is paused and its queue held,
/// so that the jobs that a plan queues stay where a test can see them: neither started nor merged into one.
class CloudPlanning : public CloudSync {
protected:
    void SetUp() override
    {
        CloudSync::SetUp();
        // A fatal assertion returns only from the function it stands in, so a failed base set-up
        // has to be noticed here, before mFacade is used.
        if (HasFatalFailure())
            return;
        ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxyAndOriginal));
        // The publication's own jobs must be finished before the pause. Held in the queue, they
        // would be found by findJob and mistaken for the jobs of the plan under test.
        ASSERT_TRUE(waitForSyncIdle(mFacade, std::chrono::seconds(30)));
        controller()->pause();
        controller()->pauseQueue();
    }

    void TearDown() override
    {
        // TearDown also runs when SetUp stopped early, so the facade may not exist. The holds are
        // lifted before the base class takes the fixture down.
        if (mFacade) {
            controller()->unpauseQueue();
            controller()->unpause();
        }
        CloudSync::TearDown();
    }

    KXCloudConnectController* controller() { return mFacade->controller(); }

    // Rewrites the photo's reference count through a catalog copy. The count steers the plan: with
    // 1 the files already stored are queued again, with 2 they are skipped unless the upload is
    // forced. A failed assertion here ends only this helper, and the calling test goes on.
    void setReferences(const QString& guid, int count)
    {
        KXExploreBaseItem* raw = nullptr;
        ASSERT_OK(mCatalog->readCopy(guid, 0, raw));
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        item->setCloudConnectRefCount(count);
        ASSERT_OK(mCatalog->update(item.get(), 0, KXCloudConnect::kContext));
    }

    // An empty set means either a job without dependencies or an id that is no longer queued.
    // Comparing with a non-empty set therefore also proves that the job is still there.
    std::set<int> dependenciesOf(int jobId)
    {
        const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(controller()->queuedJobCopy(jobId));
        return job ? job->dependencies() : std::set<int> {};
    }
};

// A controller without a catalog plans nothing, and a plan without a photo or a queued job without a job is refused; a
// preview download on a facade that has no preview states yet records none.
TEST(CloudController, RefusesWhatItCannotTake)
{
    KXCloudConnectController controller(nullptr, nullptr);
    const struct {
        const char* what;
        // The calls are stored and run later by the loop, one after another on the same
        // controller, which is why the final queue count covers them together.
        std::function<int()> call;
        int code;
    } rows[] = {
        {"a plan without a photo",
         [&] {
             std::vector<int> dependencies;
             return controller.queuePhotoUpload(nullptr, kExploreItemTypePhoto, true, true, false, dependencies);
         },
         kKXErrBadParam},
        {"a container's plan without a catalog",
         [&] {
             std::vector<int> dependencies;
             return controller.queuePhotoUploadForContainer("photo", kExploreItemTypePhoto, "album", dependencies);
         },
         kKXErrNotReady},
        {"a photo's plan without a catalog",
         [&] {
             std::vector<int> dependencies;
             return controller.queuePhotoUploadByGuid("photo", kExploreItemTypePhoto, false, dependencies);
         },
         kKXErrNotReady},
        {"settings without a record",
         [&] {
             int id = 0;
             return controller.queueStoreSettings(static_cast<KXNDPresetWrapper*>(nullptr), 10, {}, id);
         },
         kKXErrBadParam},
        {"a preview deletion without a photo", [&] { return controller.deletePreview("", 2, false); }, kKXErrBadParam},
        {"a removal without a catalog", [&] { return controller.queueDeleteObjects({"photo"}, 50, true); }, kKXNoError},
        {"a preview download that a cancel ends before the facade was initialised, so without preview states",
         [&] {
             // The facade is the process's own: none is left from before, and this one goes with the row.
             KXCloudConnectTestAccess::release();
             const auto released = qScopeGuard([] { KXCloudConnectTestAccess::release(); });
             EXPECT_OK(KXCloudConnect::startup(nullptr, nullptr));
             KXCloudConnectController* unstarted = KXCloudConnect::sharedInstance()->controller();
             __KXImage* image = nullptr;
             // The caller thread writes both values while this thread polls, hence the atomics.
             // The result is stored before the flag, so whoever sees the flag set also sees the
             // result.
             std::atomic<int> result = -1;
             std::atomic<bool> returned = false;
             // The download blocks until its job ends, so it gets a thread of its own and leaves
             // this one free to cancel. The lambda borrows locals by reference, so the thread must
             // be joined before they go out of scope.
             std::thread caller([&] {
                 result = unstarted->downloadPreviewSync("photo", KXCloudConnect::kPreview, 50, nullptr, image);
                 returned = true;
             });
             // Nothing runs the job: the cancel ends the wait, again until it has, as the job may not be queued yet.
             EXPECT_TRUE(waitUntil(
                 [&] {
                     unstarted->cancelAllJobs();
                     return returned.load();
                 },
                 std::chrono::seconds(20)));
             // Joining first makes the plain image pointer readable here without a race.
             caller.join();
             EXPECT_FALSE(image);
             return result.load();
         },
         kKXNoError},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), row.code) << row.what;
    EXPECT_EQ(controller.queuedJobCount(), 0) << "nothing that can't be named is queued";
}

TEST(CloudDeleteJobs, RecordsDescriptionsAndMergesFollowTheirKinds)
{
    KXCloudConnectController controller(nullptr, nullptr);
    auto first = KXMakeShared<KXCloudConnectDeleteSettingsJob>(&controller);
    // An entry pairs a photo's GUID with the uuid of its settings. A single entry is spelled out
    // in the description, while other numbers of entries are given as a count.
    first->setEntries({{"photo-a", "uuid-a"}});
    EXPECT_EQ(first->description(), "Delete NDE Settings /// photo=photo-a settings=uuid-a");
    EXPECT_FALSE(first->retryable()) << "a refused deletion is not sent again";
    // A settings deletion does not answer to its photo's GUID, unlike the category deletion below,
    // which matches its own uuid under kAny.
    EXPECT_FALSE(first->matches(KXCloudConnectController::kAny, "photo-a"));
    KXCloudConnectControllerJob* raw = nullptr;
    // The controller picks the class from the JSON alone, so the cast checks that the kind
    // survived the round trip and the entries check the content.
    ASSERT_OK(controller.createJobFromJson(first->toJson(), raw));
    const auto rebuilt = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw);
    auto* read = dynamic_cast<KXCloudConnectDeleteSettingsJob*>(rebuilt.get());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->entries(), first->entries());

    auto second = KXMakeShared<KXCloudConnectDeleteSettingsJob>(&controller);
    // photo-a comes back with another uuid on purpose. Merging gives (photo-a, uuid-a), (photo-b,
    // uuid-b), (photo-a, uuid-c): three entries, with nothing folded together by photo. Removing
    // photo-a then drops uuid-a, leaving photo-b in front and two entries in all.
    second->setEntries({{"photo-b", "uuid-b"}, {"photo-a", "uuid-c"}});
    auto merged = KXMakeShared<KXCloudConnectDeleteSettingsJob>(&controller);
    ASSERT_OK(merged->aggregate({first.get(), second.get()}));
    EXPECT_EQ(merged->entries().size(), 3u);
    EXPECT_EQ(merged->description(), "Delete NDE Settings /// count=3");
    EXPECT_TRUE(merged->removeGuid("photo-a"));
    EXPECT_EQ(merged->entries().front().first, "photo-b") << "only the first entry of the photo goes";
    EXPECT_EQ(merged->entries().size(), 2u);

    auto category = KXMakeShared<KXCloudConnectDeletePresetCategoryJob>(&controller);
    category->setCategoryUUIDs({"cat-1"});
    EXPECT_EQ(category->description(), "Delete Preset Category /// uuid=cat-1");
    EXPECT_TRUE(category->matches(KXCloudConnectController::kAny, "cat-1"));
    EXPECT_FALSE(category->matches(KXCloudConnectController::kDeletePresetCategory, "cat-1")) << "only kAny matches";
    EXPECT_FALSE(category->matches(KXCloudConnectController::kAny, "")) << "nor an empty GUID";
    EXPECT_EQ(category->toJson()["presets"].toArray().first().toObject()["uuid"].toString(), "cat-1");
    auto empty = KXMakeShared<KXCloudConnectDeletePresetCategoryJob>(&controller);
    EXPECT_EQ(empty->description(), "Delete Preset Category /// count=0");
}

TEST_F(CloudPlanning, APreviewDeletedWhileItsUploadIsQueuedStaysDeleted)
{
    // The upload waits for the photo's record while the deletion waits for nothing.
    const QString guid = photoGuid(0);
    // With one reference the plan queues the preview although the publication has already run, so
    // there is an upload for the deletion to meet.
    setReferences(guid, 1);
    std::vector<int> dependencies;
    ASSERT_OK(controller()->queuePhotoUploadByGuid(guid, kExploreItemTypePhoto, false, dependencies));
    ASSERT_GT(controller()->findJob(KXCloudConnectController::kStorePreview, guid), 0);
    // The id is kept so that the later check can tell this same job from one queued anew in its
    // place.
    const int original = controller()->findJob(KXCloudConnectController::kStoreOriginal, guid);
    ASSERT_GT(original, 0);
    // Had the preview's upload stayed queued, it would run after the deletion, since it waits for
    // the record, and would put the file back.
    ASSERT_OK(controller()->deletePreview(guid, KXCloudConnect::kPreview, false));
    EXPECT_GT(controller()->findJob(KXCloudConnectController::kDeletePreview, guid), 0);
    EXPECT_EQ(controller()->findJob(KXCloudConnectController::kStoreOriginal, guid), original)
        << "the uploads of the other files stay";

    controller()->unpauseQueue();
    controller()->unpause();
    // The outcome is kept and asserted only after both holds are back, so that a timeout also
    // leaves the controller in the state TearDown undoes.
    const bool idle = waitForSyncIdle(mFacade, std::chrono::seconds(90));
    controller()->pause();
    controller()->pauseQueue();
    ASSERT_TRUE(idle);
    // The storage is read under the server's own lock.
    const std::lock_guard lock(mServer.lock());
    EXPECT_FALSE(mServer.storage().files.contains(mConfig->getUserID() + '/' + guid + "_preview.jpg"))
        << "the deleted preview stays deleted";
    EXPECT_TRUE(mServer.storage().files.contains(mConfig->getUserID() + '/' + guid + "_original"));
}

TEST_F(CloudPlanning, APhotoPlannedAgainGetsOneGroupAndOnlyTheFilesItLacks)
{
    const QString guid = photoGuid(0);
    // A photo used once has its stored files recorded again by the plan's uploads.
    setReferences(guid, 1);
    // The deletion is queued first so that the plan has to deal with it. Left in place beside the
    // new upload, the two would contradict each other.
    ASSERT_OK(controller()->deletePreview(guid, KXCloudConnect::kPreview, false));
    ASSERT_GT(controller()->findJob(KXCloudConnectController::kDeletePreview, guid), 0);
    std::vector<int> dependencies;
    ASSERT_OK(controller()->queuePhotoUploadByGuid(guid, kExploreItemTypePhoto, false, dependencies));
    EXPECT_EQ(controller()->findJob(KXCloudConnectController::kDeletePreview, guid), -1) << "superseded";
    const int record = controller()->findJob(KXCloudConnectController::kStoreObjects, guid);
    const int preview = controller()->findJob(KXCloudConnectController::kStorePreview, guid);
    const int proxy = controller()->findJob(KXCloudConnectController::kStoreEditableProxy, guid);
    const int original = controller()->findJob(KXCloudConnectController::kStoreOriginal, guid);
    ASSERT_GT(record, 0);
    ASSERT_GT(preview, 0);
    ASSERT_GT(proxy, 0) << "the folder's policy asks for the editable proxy";
    ASSERT_GT(original, 0) << "and for the original";
    // The group is taken from one member and then asked of each of the others. All four must
    // report the same set, so it does not matter which job a caller starts from.
    const std::set<int> group = controller()->groupOf(preview);
    for (const int id : {record, preview, proxy, original}) {
        EXPECT_TRUE(group.contains(id)) << id;
        EXPECT_EQ(controller()->groupOf(id), group) << id;
    }
    for (const int id : {preview, proxy, original})
        EXPECT_EQ(dependenciesOf(id), std::set<int> {record}) << "the files wait for the record";
    // The plan hands its job ids back through this list, with the record's id first.
    EXPECT_EQ(dependencies.front(), record);
    const auto job = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(controller()->queuedJobCopy(preview));
    // The fatal check comes first because the next line dereferences the same cast.
    ASSERT_TRUE(dynamic_cast<KXCloudConnectStoreFileJob*>(job.get()));
    EXPECT_TRUE(dynamic_cast<KXCloudConnectStoreFileJob*>(job.get())->fullUpload());

    // A photo used by two containers whose original and original preview are stored gets no second upload of them.
    const QString shared = photoGuid(1);
    setReferences(shared, 2);
    std::vector<int> more;
    ASSERT_OK(controller()->queuePhotoUploadByGuid(shared, kExploreItemTypePhoto, false, more));
    EXPECT_GT(controller()->findJob(KXCloudConnectController::kStoreObjects, shared), 0);
    EXPECT_EQ(controller()->findJob(KXCloudConnectController::kStorePreview, shared), -1);
    EXPECT_EQ(controller()->findJob(KXCloudConnectController::kStoreOriginal, shared), -1);
    EXPECT_GT(controller()->findJob(KXCloudConnectController::kStoreEditableProxy, shared), 0)
        << "no proxy was ever stored";
    // Forced, they go up again.
    ASSERT_OK(controller()->queuePhotoUploadByGuid(shared, kExploreItemTypePhoto, true, more));
    EXPECT_GT(controller()->findJob(KXCloudConnectController::kStorePreview, shared), 0);
    EXPECT_GT(controller()->findJob(KXCloudConnectController::kStoreOriginal, shared), 0);

    // With a catalog at hand an unknown GUID is reported as not found, where the controller
    // without one answers that it is not ready.
    EXPECT_EQ(controller()->queuePhotoUploadByGuid("no-such-photo", kExploreItemTypePhoto, false, more),
              kKXErrNotFound);
}

TEST_F(CloudPlanning, ASettingsLinkThatGoesIsUnlinkedOnTheServer)
{
    const QString guid = photoGuid(2);
    // Only pause() is undone here. The queue's hold from SetUp stays, and the test relies on the
    // edit reaching the server all the same.
    controller()->unpause();
    editSettings(guid, "settings that go");
    ASSERT_TRUE(waitUntil([&] { return !serverSettingsOf(peer().get(), guid).isEmpty(); }, std::chrono::seconds(10)));
    QString photo = guid;
    KXSharedPtrCpp<KXNDPresetWrapper> record;
    ASSERT_OK(mSettings->getSettingForPhotoCopy2(photo, record, kKXVeskPluginIDDevelop, false, false));
    ASSERT_TRUE(record);
    // No store may still be under way: it could link the settings again after the deletion, or add
    // to the request count compared below.
    ASSERT_TRUE(waitForSyncIdle(mFacade));

    auto job = KXMakeShared<KXCloudConnectDeleteSettingsJob>(controller());
    job->setEntries({{guid, record->uuid()}});
    // The job is run directly on this thread, past the queue, so its effect on the server can be
    // checked as soon as it returns.
    ASSERT_OK(job->execute());
    EXPECT_TRUE(serverSettingsOf(peer().get(), guid).isEmpty());
    auto nothing = KXMakeShared<KXCloudConnectDeleteSettingsJob>(controller());
    const int requests = int(mServer.requests().size());
    EXPECT_OK(nothing->execute());
    EXPECT_EQ(int(mServer.requests().size()), requests) << "no entries, no request";

    EXPECT_EQ(
        [&] {
            int id = 0;
            return controller()->queueDeletePresetCategory({}, 50, id);
        }(),
        kKXErrBadParam);
    // Paused again, so that the deletion queued next stays in the queue to be inspected.
    controller()->pause();
    ASSERT_OK(controller()->queueDeleteSettings({QString("uuid-x")}));
    // The job is looked up by its kind, because a settings deletion does not match a photo's GUID.
    const auto queued = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(controller()->findQueuedJobCopy(
        [](KXCloudConnectControllerJob* job) { return job->kind() == KXCloudConnectController::kDeleteNDE; }));
    ASSERT_TRUE(queued);
    // This entry point is given only the settings' uuid, so the photo's part of the description
    // stays empty.
    EXPECT_EQ(queued->description(), "Delete NDE Settings /// photo= settings=uuid-x");
}

} // namespace

namespace {

TEST_F(CloudPlanning, EachRenditionThatCanBeUploadedIsQueuedByItsKind)
{
    const QString guid = photoGuid(1);
    for (const auto& [kind, job] : {std::pair {KXCloudConnect::kPreview, KXCloudConnectController::kStorePreview},
                                    {KXCloudConnect::kEditablePreview, KXCloudConnectController::kStoreEditableProxy},
                                    {KXCloudConnect::kOriginal, KXCloudConnectController::kStoreOriginal}}) {
        // Nothing runs between the rounds, so this also shows that the earlier ones queued only
        // their own kind: asking for the preview, for instance, did not bring the original along.
        EXPECT_EQ(controller()->findJob(job, guid), -1) << kind;
        ASSERT_OK(mFacade->storePreviewAsync(guid, kind, 50));
        EXPECT_GT(controller()->findJob(job, guid), 0) << kind;
    }
    // Both calls are refused but with different codes: a rendition that has no upload is not
    // implemented, while a null GUID is a bad parameter.
    EXPECT_EQ(mFacade->storePreviewAsync(guid, KXCloudConnect::kOriginalPreview, 50), kKXErrNotImplemented);
    EXPECT_EQ(mFacade->storePreviewAsync(QString(), KXCloudConnect::kPreview, 50), kKXErrBadParam);
}

} // namespace

namespace {

/// Another client's photos, kept in the sync model, lie in no folder of this catalog: their plan takes the flags from
/// their synced album alone, where a read of the missing folder would end it with nothing queued.
TEST_F(CloudPlanning, APhotoInNoFolderIsPlannedFromItsAlbumsByEitherEntryPoint)
{
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setGuid("cloud-album");
    album->setName("Theirs");
    album->setCloudConnect(kKXCloudConnectStateSynced);
    album->setCloudConnectPolicy(kKXCloudConnectPolicyProxyAndOriginal);
    makeCloudObject(album.get());
    const struct {
        // Each entry point gets its own photo. The jobs stay queued, so with a shared photo those
        // of the first call would satisfy the checks on the second.
        const char* guid;
        bool byGuid;
    } rows[] = {{"cloud-loose-1", false}, {"cloud-loose-2", true}};
    // Keeps the photos alive beyond the loop, as the model's update is given raw pointers to them.
    std::vector<KXSharedPtrCpp<KXExplorePhoto>> photos;
    for (const auto& row : rows) {
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setGuid(row.guid);
        photo->setName(QString(row.guid) + ".jpg");
        makeCloudObject(photo.get());
        // The membership is written on both sides: the photo names its album and the album lists
        // the photo.
        ASSERT_OK(photo->addAlbumMembership(album->id(), album->guid()));
        album->addItem(photo->id(), photo->guid());
        photos.push_back(photo);
    }
    std::vector<KXExploreServiceChange> announced;
    ASSERT_OK(
        mFacade->model()->update({album.get(), photos[0].get(), photos[1].get()}, KXCloudConnect::kContext, announced));
    // Confirms the premise. If the photo had a parent folder, the plan could take its flags from
    // there and the test would prove nothing about albums.
    ASSERT_TRUE(catalogItem(rows[0].guid)->parentEmpty());

    for (const auto& row : rows) {
        std::vector<int> dependencies;
        // The container's entry point is told which album to use, whereas the one by GUID has to
        // find it through the photo's memberships.
        EXPECT_OK(row.byGuid
                      ? controller()->queuePhotoUploadByGuid(row.guid, kExploreItemTypePhoto, false, dependencies)
                      : controller()->queuePhotoUploadForContainer(row.guid, kExploreItemTypePhoto, "cloud-album",
                                                                   dependencies))
            << row.guid;
        EXPECT_GT(controller()->findJob(KXCloudConnectController::kStoreObjects, row.guid), 0) << row.guid;
        EXPECT_GT(controller()->findJob(KXCloudConnectController::kStoreOriginal, row.guid), 0)
            << row.guid << ": the album's policy sends the original";
    }
}

} // namespace
