/*
 * Hands catalog and settings changes to the cloud controller and checks which jobs they leave in
 * its queue, with which priorities, dependencies and contents. The controller looks at changes
 * some time after they arrive, so a test calls catalogChangesArrived or settingsMessagesArrived,
 * waits in handled() until nothing is pending, and only then reads the queue through queued() or
 * count(). Tests that go through the settings service itself wait for the expected job instead.
 * The tests build on one state: a folder marked as synced with the proxy policy, holding photos
 * that a change can draw into the sync.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectFileJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectObjectJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectPublishJob.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSyncJobs.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/NDService/KXNDServiceMsg.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include <QJsonArray>

namespace {

/// The catalog's and the settings service's changes as the controller turns them into jobs. The fixture's folder is
/// synced by hand, and the controller is paused and its queue held, so that the jobs stay queued where a test can look
/// at them: a pause alone starts no job, but the scheduler still merges like jobs and starts the merged one.
class CloudChanges : public CloudSync {
protected:
    void SetUp() override
    {
        CloudSync::SetUp();
        // An ASSERT that fails in the base SetUp returns only from that function. Without this
        // check the lines below would go on to use a controller that may not exist.
        if (HasFatalFailure())
            return;
        controller()->pause();
        controller()->pauseQueue();
        // readCopy hands its result out as a raw pointer; adopt takes that reference over, so it
        // is released when the smart pointer goes.
        KXExploreBaseItem* raw = nullptr;
        ASSERT_OK(mCatalog->readCopy(folderGuid(), 0, raw));
        const auto folder = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        folder->setCloudConnect(kKXCloudConnectStateSynced);
        folder->setCloudConnectPolicy(kKXCloudConnectPolicyProxy);
        // The sync's own context marks this update as the sync's doing, so the controller queues
        // no jobs for it and the tests start without store jobs from the setup.
        ASSERT_OK(mCatalog->update(folder.get(), 0, KXCloudConnect::kContext));
        // Lets the setup's own change pass through before a test sends its changes, so that the
        // two are not looked at together.
        handled();
    }

    // Lifts both holds before the base class takes the fixture down, in the reverse order of
    // SetUp. The facade is null when the base SetUp failed early, and then there is nothing to
    // lift.
    void TearDown() override
    {
        if (mFacade) {
            controller()->unpauseQueue();
            controller()->unpause();
        }
        CloudSync::TearDown();
    }

    KXCloudConnectController* controller() { return mFacade->controller(); }

    // Waits up to ten seconds for the controller to look at the changes it was given. A timeout is
    // recorded as a fatal failure but returns only from this helper, so the calling test runs on
    // to its next line.
    void handled()
    {
        ASSERT_TRUE(waitUntil([&] { return !controller()->changesPending(); }, std::chrono::seconds(10)));
    }

    /// The catalog's change of a photo of the fixture's folder.
    KXExploreServiceChange photoChange(int index, KXExploreMessage message, int hints = 0, const QString& context = {})
    {
        KXExploreServiceChange change;
        change.message = message;
        change.itemType = kExploreItemTypePhoto;
        change.guid = photoGuid(index);
        // The key comes from the file's path, so index 0 stands for photos/p0.png and has to name
        // a photo that the fixture made. EXPECT is used because a function that returns a value
        // cannot contain an ASSERT.
        EXPECT_OK(mCatalog->keyFromPath(KXQtPath(path(QString("photos/p%1.png").arg(index))), change.key));
        change.hint = hints;
        // The reason decides whether the controller takes a change at all and how long its job
        // waits; left empty, the change is treated as an ordinary one.
        change.reason = context;
        return change;
    }

    /// The catalog's change of an item that the sync model holds, under its cloud key.
    static KXExploreServiceChange cloudChange(KXExploreMessage message, ExploreItemType type, const QString& guid)
    {
        KXExploreServiceChange change;
        change.message = message;
        change.itemType = type;
        change.guid = guid;
        // There is no local file to derive a key from, so the key is made of the GUID and the item
        // type; both must be those of the item in the sync model.
        change.key = KXCloudConnectModel::makeGuidKey(guid, type);
        change.cloudSynced = true;
        return change;
    }

    // Returns a queued job of the kind, or null if there is none. An empty GUID accepts whichever
    // job of the kind is found; otherwise the job must also answer to the GUID.
    KXSharedPtrCpp<KXCloudConnectControllerJob> queued(KXCloudConnectJobType kind, const QString& guid = {})
    {
        return KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
            controller()->findQueuedJobCopy([&](KXCloudConnectControllerJob* job) {
                // The kind is compared first, so the match under kAny can't let a job of another
                // kind through; it only admits jobs that know the GUID without tying it to their
                // own kind.
                return job->kind() == kind
                    && (guid.isEmpty() || job->matches(kind, guid)
                        || job->matches(KXCloudConnectController::kAny, guid));
            }));
    }

    // Counts the queued jobs of one kind by using the search as a walk over the queue.
    int count(KXCloudConnectJobType kind)
    {
        int found = 0;
        const auto none = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
            controller()->findQueuedJobCopy([&](KXCloudConnectControllerJob* job) {
                // The comparison adds 1 or 0. Returning false afterwards keeps the search from
                // stopping at the first match, so it goes through the whole queue and its result
                // stays null.
                found += job->kind() == kind;
                return false;
            }));
        return found;
    }

    // Builds a message with no settings record attached, which matters to the tests that expect
    // the controller to do without one. The source differs from the sync's context, so the message
    // isn't taken for the sync's own.
    KXNDServiceMsg settingsMessage(uint32_t kind, const QString& photo, const std::string& uuid)
    {
        KXNDServiceMsg message;
        message.kind = kind;
        message.photoGuid = photo;
        message.uuid = uuid;
        message.source = "test";
        return message;
    }
};

// Four changes are turned away for different causes: the sync's context, two reasons used by
// catalog tools, and an item type that isn't synced.
TEST_F(CloudChanges, TheSyncsOwnChangesAndThoseOfCatalogToolsQueueNothing)
{
    // The facade queues jobs of its own after the login (an estimate, say): only the kinds a change makes count.
    const auto changeJobs = [&] {
        return count(KXCloudConnectController::kStoreObjects) + count(KXCloudConnectController::kStoreMessages)
             + count(KXCloudConnectController::kDeleteObjects) + count(KXCloudConnectController::kStorePreview);
    };
    // Only the item type differs from a photo change that would queue a store, so the type alone
    // must keep this one out.
    KXExploreServiceChange smart = photoChange(0, kExploreChangeUpdate);
    smart.itemType = kExploreItemTypeSmartAlbum2;
    controller()->catalogChangesArrived({photoChange(0, kExploreChangeUpdate, 0, KXCloudConnect::kContext),
                                         photoChange(1, kExploreChangeUpdate, 0, "deletePhoto"),
                                         photoChange(2, kExploreChangeUpdate, 0, "PLPreviewSvcMetadataTools"), smart});
    handled();
    EXPECT_EQ(changeJobs(), 0);

    // A client that isn't enrolled takes nothing in.
    mConfig->setEnrolled(false);
    controller()->catalogChangesArrived({photoChange(0, kExploreChangeUpdate)});
    // Enrolment is back before the wait, so a change that had merely been kept for later could
    // still be planned now. The test passes only if the change was dropped when it arrived.
    mConfig->setEnrolled(true);
    handled();
    EXPECT_EQ(changeJobs(), 0);
}

// Follows one photo through three changes: the first two give one store job and one message, and
// the third is merged into the store that is still queued.
TEST_F(CloudChanges, TwoUpdatesOfOnePhotoMakeOneRecordStoreAndAMessageThatWaitsForIt)
{
    controller()->catalogChangesArrived({photoChange(0, kExploreChangeUpdate), photoChange(0, kExploreChangeUpdate)});
    handled();
    EXPECT_EQ(count(KXCloudConnectController::kStoreObjects), 1);
    const auto store = queued(KXCloudConnectController::kStoreObjects, photoGuid(0));
    ASSERT_TRUE(store);
    EXPECT_EQ(store->priority(), 10);
    const auto messages = queued(KXCloudConnectController::kStoreMessages);
    ASSERT_TRUE(messages);
    // Equality rather than containment: the message job waits for the store and for nothing else,
    // so other clients hear of the change once the record is there.
    EXPECT_EQ(messages->dependencies(), std::set<int> {store->id()});
    // Two changes went in, but the one that brings the photo into the sync sends no message; only
    // the second does.
    EXPECT_EQ(KXDynamicCast<KXCloudConnectStoreMessagesJob>(messages)->messages().size(), 1u);

    // The photo joined the synced folder when its first change was looked at.
    KXExploreBaseItem* raw = nullptr;
    ASSERT_OK(mCatalog->readCopy(photoGuid(0), 0, raw));
    const auto photo = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    EXPECT_EQ(photo->getCloudConnect(), kKXCloudConnectStateSynced);
    EXPECT_EQ(photo->getCloudConnectPolicy(), kKXCloudConnectPolicyProxy);
    // The photo was looked at twice yet is counted once, for the one synced container that holds
    // it.
    EXPECT_EQ(photo->cloudConnectRefCount(), 1);
    EXPECT_EQ(photo->getCloudConnectClientGuid(), mFacade->clientGUID());

    // A change with hints goes into the queued job as a hint record.
    controller()->catalogChangesArrived({photoChange(0, kExploreChangeUpdate, kExploreHintMetadataChanged)});
    handled();
    EXPECT_EQ(count(KXCloudConnectController::kStoreObjects), 1);
    const auto hinted = queued(KXCloudConnectController::kStoreObjects, photoGuid(0));
    // The plain pointer borrows from the smart pointer above, which must stay alive as long as the
    // entries are read.
    const auto* objects = dynamic_cast<KXCloudConnectStoreObjectsJob*>(hinted.get());
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->entries().size(), 1u);
    // One hint after three changes: the first two carried a hint value of 0 and left no hint
    // record behind.
    ASSERT_EQ(objects->entries()[0].hints.size(), 1u);
    EXPECT_EQ(objects->entries()[0].hints[0].hint, kExploreHintMetadataChanged);
}

TEST_F(CloudChanges, AChangeMessageWaitsForTheUploadsThatItsChangePlans)
{
    // The photo's record job is queued by the first change; the second, moving it into the synced folder, sends a
    // message and plans its upload.
    KXExploreServiceChange moved = photoChange(1, kExploreChangeUpdate, kExploreHintAddedToFolder);
    // The hint says that the photo was added to a folder, and this GUID says to which one: the
    // folder that SetUp marked as synced.
    moved.hintGuid = folderGuid();
    controller()->catalogChangesArrived({photoChange(1, kExploreChangeUpdate), moved});
    handled();
    const auto store = queued(KXCloudConnectController::kStoreObjects, photoGuid(1));
    const auto preview = queued(KXCloudConnectController::kStorePreview, photoGuid(1));
    const auto messages = queued(KXCloudConnectController::kStoreMessages);
    ASSERT_TRUE(store);
    ASSERT_TRUE(preview) << "its upload group is queued";
    ASSERT_TRUE(messages);
    // Containment is checked here, not equality, since the message job may also wait for the other
    // files of the upload group.
    EXPECT_TRUE(messages->dependencies().contains(store->id()));
    EXPECT_TRUE(messages->dependencies().contains(preview->id())) << "the other clients hear of it once uploaded";
}

// An added photo differs from an updated one in two ways: its entry is flagged as new, and no
// message job accompanies the store.
TEST_F(CloudChanges, APhotoAddedToASyncedFolderIsStoredAsNewAndUploaded)
{
    controller()->catalogChangesArrived({photoChange(1, kExploreChangeAdd, kExploreHintAddedToFolder)});
    handled();
    const auto store = queued(KXCloudConnectController::kStoreObjects, photoGuid(1));
    const auto* objects = dynamic_cast<KXCloudConnectStoreObjectsJob*>(store.get());
    ASSERT_TRUE(objects);
    ASSERT_EQ(objects->entries().size(), 1u);
    EXPECT_TRUE(objects->entries()[0].isNew);
    EXPECT_TRUE(queued(KXCloudConnectController::kStorePreview, photoGuid(1))) << "its upload group is queued";
    EXPECT_FALSE(queued(KXCloudConnectController::kStoreMessages)) << "a new record sends no message of its own";

    // A histogram's change waits three minutes.
    controller()->catalogChangesArrived({photoChange(2, kExploreChangeUpdate, 0, "ComputeHistogram")});
    handled();
    const auto histogram = queued(KXCloudConnectController::kStoreObjects, photoGuid(2));
    ASSERT_TRUE(histogram);
    // The wait is in milliseconds: 3 x 60 x 1000 = 180000. The priority checked next stays at 10,
    // so the delay is kept apart from the job's rank.
    EXPECT_EQ(histogram->waitTime(), 180000);
    EXPECT_EQ(histogram->priority(), 10);
}

// Covers removal twice, for a photo that owns its four cloud files and for a version that owns
// only two and shares the others with its photo.
TEST_F(CloudChanges, ARemovedPhotoTakesItsUploadsAndLeavesARemovalAndFileDeletions)
{
    // Starts below zero, so that the check for a positive id proves that the call filled it in.
    int preview = -1;
    ASSERT_OK(controller()->queueStorePreview(photoGuid(0), false, 10, {}, preview));
    ASSERT_GT(preview, 0);
    KXExploreServiceChange removed = photoChange(0, kExploreChangeRemove);
    // photoChange doesn't set this mark. The change itself has to say that the item was in the
    // cloud for cloud copies to be deleted.
    removed.cloudSynced = true;
    controller()->catalogChangesArrived({removed});
    handled();
    // The upload queued above must be gone; left in the queue, it could send a file of a photo
    // whose cloud copy is being deleted.
    EXPECT_FALSE(queued(KXCloudConnectController::kStorePreview, photoGuid(0)));
    const auto removal = queued(KXCloudConnectController::kDeleteObjects, photoGuid(0));
    ASSERT_TRUE(removal);
    const auto removalJob = KXDynamicCast<KXCloudConnectDeleteObjectsJob>(removal);
    ASSERT_TRUE(removalJob);
    EXPECT_TRUE(removalJob->sendsMessages());
    ASSERT_EQ(removalJob->keys().size(), 1u);
    EXPECT_EQ(removalJob->keys().front().itemType(), kExploreItemTypePhoto);
    EXPECT_TRUE(removalJob->keys().front().isGuid());
    EXPECT_EQ(removal->priority(), 10);
    EXPECT_EQ(count(KXCloudConnectController::kDeletePreview), 4) << "preview, original preview, proxy, original";

    // A version takes its own previews; the proxy and original that it shares with its photo are dereferenced.
    controller()->clearQueue();
    KXExploreServiceChange version;
    version.message = kExploreChangeRemove;
    version.itemType = kExploreItemTypeVersion;
    version.guid = "version-1";
    version.key = KXExploreKey(QString("version-1"), KXExploreKey::kOriginExploreService);
    // For a version, the text field carries the GUID of its photo. The controller takes from it
    // whose proxy and original to dereference.
    version.text = photoGuid(1);
    version.cloudSynced = true;
    controller()->catalogChangesArrived({version});
    handled();
    // Collecting pairs of GUID and file kind in a set makes the comparison independent of the
    // order in which the deletions were queued.
    std::set<std::pair<QString, int>> deletions;
    const auto none = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
        controller()->findQueuedJobCopy([&](KXCloudConnectControllerJob* job) {
            if (const auto* deletion = dynamic_cast<KXCloudConnectDeletePreviewJob*>(job)) {
                deletions.emplace(deletion->photoGuid(), deletion->fileKind());
            }
            return false;
        }));
    // The two previews go under the version's GUID, the proxy and the original under the photo's.
    // Swapping the GUIDs would delete previews that the photo still needs.
    const std::set<std::pair<QString, int>> expected {{"version-1", KXCloudConnect::kPreview},
                                                      {"version-1", KXCloudConnect::kOriginalPreview},
                                                      {photoGuid(1), KXCloudConnect::kEditablePreview},
                                                      {photoGuid(1), KXCloudConnect::kOriginal}};
    EXPECT_EQ(deletions, expected);
}

// Two changes of the same folder arrive in one batch and ask for opposite things. Each must leave
// its own job, with neither absorbing the other.
TEST_F(CloudChanges, AFolderWhoseCatalogWentIsUnpublishedAndANewSyncRootIsSynced)
{
    KXExploreServiceChange root;
    root.message = kExploreChangeUpdate;
    root.itemType = kExploreItemTypeFolder;
    root.guid = folderGuid();
    ASSERT_OK(mCatalog->keyFromPath(KXQtPath(path("photos"), true), root.key));
    root.hint = kExploreHintCloudRootAdded;
    // The copy keeps the GUID and key, so the two changes differ in their hint alone.
    KXExploreServiceChange gone = root;
    gone.hint = kExploreHintCatalogRemoved;
    controller()->catalogChangesArrived({root, gone});
    handled();
    // The jobs are told apart by class because a publish job reports the sync's kind too, as
    // checked below; queued() with that kind could return either.
    const auto sync
        = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(controller()->findQueuedJobCopy([&](auto* job) {
              const auto* sync = dynamic_cast<KXCloudConnectSyncJob*>(job);
              return sync && sync->containerGuid() == folderGuid();
          }));
    EXPECT_TRUE(sync);
    const auto unpublish
        = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(controller()->findQueuedJobCopy([&](auto* job) {
              const auto* publish = dynamic_cast<KXCloudConnectPublishJob*>(job);
              return publish && publish->containerGuid() == folderGuid();
          }));
    ASSERT_TRUE(unpublish);
    EXPECT_EQ(unpublish->kind(), KXCloudConnectController::kSync);
    // Unpublishing uses the same job class as publishing, and this flag gives the direction.
    EXPECT_FALSE(KXDynamicCast<KXCloudConnectPublishJob>(unpublish)->publishes());
    EXPECT_EQ(unpublish->priority(), 100);
}

TEST_F(CloudChanges, AQueuedPublishStandsForTheSyncOfItsNewRoot)
{
    // The publish walk reports its root as a new sync root; the walk itself syncs what lies below it.
    ASSERT_OK(controller()->queuePublish(folderGuid(), kKXCloudConnectPolicyProxy));
    KXExploreServiceChange root;
    root.message = kExploreChangeUpdate;
    root.itemType = kExploreItemTypeFolder;
    root.guid = folderGuid();
    ASSERT_OK(mCatalog->keyFromPath(KXQtPath(path("photos"), true), root.key));
    root.hint = kExploreHintCloudRootAdded;
    controller()->catalogChangesArrived({root});
    handled();
    // The publish, which keeps the sync's kind, is the one job of that kind.
    EXPECT_EQ(count(KXCloudConnectController::kSync), 1) << "a sync of the root was queued beside its publish";
    // The count alone would also hold if a sync had taken the publish's place; the cast shows that
    // the job left over is the publish.
    EXPECT_TRUE(KXDynamicCast<KXCloudConnectPublishJob>(queued(KXCloudConnectController::kSync, folderGuid())));
}

TEST_F(CloudChanges, ChangesWaitWhileAPublishRuns)
{
    controller()->setPublishInProgress(true);
    controller()->catalogChangesArrived({photoChange(0, kExploreChangeUpdate)});
    // The test expects that nothing happens, so there is no condition to wait for. The pause gives
    // the controller time to look at the change wrongly; handled() would only run into its timeout
    // here.
    QThread::msleep(300);
    EXPECT_TRUE(controller()->changesPending());
    EXPECT_FALSE(queued(KXCloudConnectController::kStoreObjects, photoGuid(0)));
    // Ending the publish must be enough to have the kept change looked at: it isn't sent again,
    // yet its store is expected below.
    controller()->setPublishInProgress(false);
    handled();
    EXPECT_TRUE(queued(KXCloudConnectController::kStoreObjects, photoGuid(0)));
}

TEST_F(CloudChanges, TheWalkUpToASyncedFolderEndsAtAFolderThatIsItsOwnParent)
{
    // A damaged catalog whose folder, no longer synced, names itself as its parent: the walk would never end.
    KXExploreBaseItem* raw = nullptr;
    ASSERT_OK(mCatalog->readCopy(folderGuid(), 0, raw));
    const auto folder = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    folder->setCloudConnect(kKXCloudConnectStateNone);
    // Both the state and the root mark are cleared, so the walk can't end early by taking this
    // folder for a synced one and has to follow the parent link.
    folder->setCloudConnectRoot(false);
    folder->setParent(folder->id());
    // The change is written back to the catalog because the walk below is given only the folder's
    // id.
    ASSERT_OK(mCatalog->update(folder.get(), 0, KXCloudConnect::kContext));
    handled();
    // Both results start with the opposite of what is expected, so the checks fail if the call
    // returns without setting them.
    bool found = true;
    KXCloudConnectPolicy policy = kKXCloudConnectPolicyProxy;
    // The loop isn't reported as an error: the call succeeds and answers that no synced folder was
    // found.
    EXPECT_OK(controller()->isInSyncedFolder(folder->id(), found, policy));
    EXPECT_FALSE(found);
    EXPECT_EQ(policy, kKXCloudConnectPolicyNone);
}

// Goes through a settings message's three outcomes: ignored for an unknown photo, turned into a
// fresh preview for a synced one, and ignored again once the settings it names have been removed.
TEST_F(CloudChanges, SettingsOfSyncedPhotosArePassedOnAndRemovedSettingsStayGone)
{
    // A photo outside every synced folder and unknown to the sync: nothing.
    KXNDServiceMsg stranger = settingsMessage(KXNDServiceMsg::kKXNDMsgPhotoSettingsChanged, "no-such-photo", "u-0");
    controller()->settingsMessagesArrived({stranger});
    handled();
    EXPECT_EQ(count(KXCloudConnectController::kStoreNDE), 0);

    const QString photo = photoGuid(0);
    int earlier = -1;
    // Queues a preview before the edit, which would show the old settings. Its id is kept to tell
    // it from the job that replaces it.
    ASSERT_OK(controller()->queueStorePreview(photo, false, 10, {}, earlier));
    KXNDServiceMsg edit = settingsMessage(KXNDServiceMsg::kKXNDMsgPhotoSettingsChanged, photo, "u-1");
    // No record attached: the preview is rendered again after the settings.
    controller()->settingsMessagesArrived({edit});
    handled();
    const auto preview = queued(KXCloudConnectController::kStorePreview, photo);
    ASSERT_TRUE(preview);
    EXPECT_NE(preview->id(), earlier) << "the queued preview was replaced";

    // Names other settings than the edit above, so that the later message about u-2 is judged by
    // this removal alone.
    KXNDServiceMsg going = settingsMessage(KXNDServiceMsg::kKXNDMsgWillRemovePhotoSetting, photo, "u-2");
    controller()->settingsMessagesArrived({going});
    handled();
    EXPECT_EQ(count(KXCloudConnectController::kDeleteNDE), 1);
    EXPECT_EQ(count(KXCloudConnectController::kDeletePreview), 1) << "the preview of the settings goes";
    // Clears the preview job left by the edit, so a preview found below could only come from the
    // next message. The variable is reused merely as the call's output argument.
    ASSERT_OK(controller()->deleteJobs(QStringList {photo}, KXCloudConnectController::kStorePreview, earlier));
    // A change for u-2 arriving after its removal would bring the settings back to the cloud if
    // the controller didn't remember which ones went.
    controller()->settingsMessagesArrived(
        {settingsMessage(KXNDServiceMsg::kKXNDMsgPhotoSettingsChanged, photo, "u-2")});
    handled();
    EXPECT_FALSE(queued(KXCloudConnectController::kStorePreview, photo)) << "removed settings are not sent again";
}

// One settings change and one catalog change arrive during a hold, so both kinds of pass are
// checked against it.
TEST_F(CloudChanges, ASettingsOrCatalogChangeWaitsWhileAResetHoldsTheChangesAndGoesWithTheForgottenOnes)
{
    // A reset holds the passes off while it clears the marks: a pass meanwhile would queue the jobs of the old state.
    const QString photo = photoGuid(1);
    const QString edited = photoGuid(0);
    controller()->holdChanges();
    controller()->settingsMessagesArrived(
        {settingsMessage(KXNDServiceMsg::kKXNDMsgPhotoSettingsChanged, photo, "u-h")});
    controller()->catalogChangesArrived({photoChange(0, kExploreChangeUpdate)});
    // Here the wait is expected to fail: it runs its full two seconds, during which the changes
    // must remain pending.
    EXPECT_FALSE(waitUntil([&] { return !controller()->changesPending(); }, std::chrono::seconds(2)))
        << "the changes wait for the hold's end";
    EXPECT_FALSE(queued(KXCloudConnectController::kStorePreview, photo)) << "the settings pass ran during the hold";
    EXPECT_FALSE(queued(KXCloudConnectController::kStoreObjects, edited)) << "the catalog pass ran during the hold";
    // The order matters: released first, the controller could start a pass and queue jobs before
    // the changes were forgotten.
    controller()->forgetPendingChanges();
    controller()->releaseChanges();
    handled();
    EXPECT_FALSE(queued(KXCloudConnectController::kStorePreview, photo)) << "a forgotten change queues nothing";
    EXPECT_FALSE(queued(KXCloudConnectController::kStoreObjects, edited)) << "a forgotten change queues nothing";
}

// Unlike the tests that hand messages to the controller, this one edits through the settings
// service and lets its announcements arrive by themselves.
TEST_F(CloudChanges, ARemovalThatNamesNoSettingsLeavesTheLaterChangesOfOtherPhotosPassedOn)
{
    // Taking off the settings of a photo that has none announces a removal that names no record: it stands for no
    // settings that later changes name.
    mSettings->removeSettingForPhoto(photoGuid(0), kKXVeskPluginIDDevelop, false, "test");
    // Waits for the job rather than calling handled(), which could return at once if the
    // announcement hadn't reached the controller yet.
    ASSERT_TRUE(waitUntil([&] { return count(KXCloudConnectController::kDeleteNDE) == 1; }, std::chrono::seconds(10)));

    const QString photo = photoGuid(1);
    auto record = KXMakeShared<KXNDPresetWrapper>();
    const QByteArray text = "settings";
    // CFDataCreate returns a reference that the caller owns; the wrapper takes it over and
    // releases it.
    const auto data = KXAdoptC(CFDataCreate(nullptr, text.constData(), text.size()));
    record->setData(data.get(), false);
    record->setPluginID({kKXVeskPluginIDDevelop});
    record->setModified(QDateTime::currentDateTimeUtc());
    ASSERT_OK(mSettings->setSettingForPhoto(photo, kKXVeskPluginIDDevelop, record.get(), false, false, "test"));
    ASSERT_TRUE(
        waitUntil([&] { return bool(queued(KXCloudConnectController::kStoreNDE, photo)); }, std::chrono::seconds(10)));
    int dropped = 0;
    // Storing the settings may have queued a preview as well. Dropping it ensures that the one
    // awaited at the end comes from the removal.
    ASSERT_OK(controller()->deleteJobs(QStringList {photo}, KXCloudConnectController::kStorePreview, dropped));

    // Taking the settings off announces their removal, then a change that names no record: the photo's preview is
    // rendered again without them.
    ASSERT_OK(mSettings->removeSettingForPhoto(photo, kKXVeskPluginIDDevelop, false, "test"));
    EXPECT_TRUE(waitUntil([&] { return bool(queued(KXCloudConnectController::kStorePreview, photo)); },
                          std::chrono::seconds(10)))
        << "the photo's cloud preview is made again";
}

TEST_F(CloudChanges, ASettingsChangeAnnouncedWithoutItsRecordSendsTheStoredRecordAndAFreshPreview)
{
    // The settings service holds the record under the UUID that the message names, and attached none to it.
    auto stored = KXMakeShared<KXNDPresetWrapper>();
    // Chosen here instead of generated, so that the stored record and the message can be given the
    // same UUID.
    const std::string uuid = "0a1b2c3d-0000-4000-8000-0000000000e1";
    stored->setUUID(uuid);
    stored->setUsage(kKXNDUsagePreset);
    stored->setPluginID({kKXVeskPluginIDDevelop});
    const QByteArray text = "settings";
    const auto data = KXAdoptC(CFDataCreate(nullptr, text.constData(), text.size()));
    stored->setData(data.get(), false);
    stored->setModified(QDateTime::currentDateTimeUtc());
    // The record is saved on its own and not assigned to the photo; only the message below ties
    // the two together.
    ASSERT_OK(mSettings->savePreset(stored.get(), false, "test"));

    const QString photo = photoGuid(1);
    controller()->settingsMessagesArrived({settingsMessage(KXNDServiceMsg::kKXNDMsgPhotoSettingsChanged, photo, uuid)});
    handled();
    const auto settings = queued(KXCloudConnectController::kStoreNDE, photo);
    ASSERT_TRUE(settings) << "the stored record is sent";
    const auto preview = queued(KXCloudConnectController::kStorePreview, photo);
    ASSERT_TRUE(preview) << "a message without a record always renders the preview again";
    // The preview depends on the settings job, so the cloud never gets a picture rendered with
    // settings that haven't been sent yet.
    EXPECT_TRUE(preview->dependencies().contains(settings->id())) << "after the settings";
}

TEST_F(CloudChanges, PresetsAndCategoriesFollowThePresetSwitch)
{
    const auto preset = settingsMessage(KXNDServiceMsg::kKXNDMsgPresetSaved, {}, "preset-1");
    // Same message as the preset's apart from its UUID and its source, which is the sync's context
    // and must be enough to have it ignored.
    auto own = preset;
    own.uuid = "preset-own";
    own.source = KXCloudConnect::kContext;
    const auto membership = settingsMessage(KXNDServiceMsg::kKXNDMsgCategoryContentChanged, {}, "cat-1");
    mFacade->setSyncPresets(false);
    controller()->settingsMessagesArrived({preset, membership});
    handled();
    EXPECT_EQ(count(KXCloudConnectController::kStorePreset), 0);

    mFacade->setSyncPresets(true);
    controller()->settingsMessagesArrived({own, preset, membership});
    handled();
    // Three messages give one preset store: the sync's own is skipped and the membership change
    // isn't stored as a preset. The next check shows that the one left is preset-1.
    EXPECT_EQ(count(KXCloudConnectController::kStorePreset), 1);
    EXPECT_TRUE(queued(KXCloudConnectController::kStorePreset, "preset-1"));

    // A category of a built-in plug-in is never uploaded; another is.
    auto builtIn = KXMakeShared<KXNDPresetCategory>();
    builtIn->setName("Metadata styles");
    builtIn->setPluginID({"metadata.styles"});
    // The categories are saved first because a message carries only a UUID; the plug-in that
    // decides about the upload has to be read from the stored category.
    ASSERT_OK(mSettings->saveCategory(builtIn.get(), "test"));
    auto mine = KXMakeShared<KXNDPresetCategory>();
    mine->setName("Mine");
    mine->setPluginID({kKXVeskPluginIDDevelop});
    ASSERT_OK(mSettings->saveCategory(mine.get(), "test"));
    handled();
    controller()->settingsMessagesArrived({settingsMessage(KXNDServiceMsg::kKXNDMsgCategorySaved, {}, builtIn->uuid()),
                                           settingsMessage(KXNDServiceMsg::kKXNDMsgCategorySaved, {}, mine->uuid())});
    handled();
    EXPECT_FALSE(queued(KXCloudConnectController::kStorePresetCategory, QString::fromStdString(builtIn->uuid())));
    EXPECT_TRUE(queued(KXCloudConnectController::kStorePresetCategory, QString::fromStdString(mine->uuid())));
    mFacade->setSyncPresets(false);
}

TEST_F(CloudChanges, AFolderInASyncedFolderIsSyncedWithItsPolicyWhenItsFirstChangeIsLookedAt)
{
    // An ASSERT inside these helpers returns only from the helper; the wrapper ends the test too,
    // instead of letting it go on without the picture or the folder.
    ASSERT_NO_FATAL_FAILURE(writePicture("photos/sub/s.png", {20, 10}, Qt::red));
    ASSERT_NO_FATAL_FAILURE(explore("photos/sub"));
    handled();
    KXExploreServiceChange change;
    change.message = kExploreChangeUpdate;
    change.itemType = kExploreItemTypeFolder;
    ASSERT_OK(mCatalog->keyFromPath(KXQtPath(path("photos/sub"), true), change.key));
    // The folder was only just explored, so its GUID is looked up through its key rather than
    // taken from the fixture.
    ASSERT_OK(mCatalog->guidForKey(change.key, change.guid));
    controller()->catalogChangesArrived({change});
    handled();
    KXExploreBaseItem* raw = nullptr;
    ASSERT_OK(mCatalog->readCopy(change.guid, 0, raw));
    const auto folder = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    EXPECT_EQ(folder->getCloudConnect(), kKXCloudConnectStateSynced);
    // The change names no policy. The value comes from the enclosing folder, which SetUp gave the
    // proxy policy.
    EXPECT_EQ(folder->getCloudConnectPolicy(), kKXCloudConnectPolicyProxy);
    EXPECT_TRUE(queued(KXCloudConnectController::kStoreObjects, change.guid));
}

TEST_F(CloudChanges, APhotoThatLeavesASyncedAlbumLosesItsCloudCopyOnlyWhenNothingElseRefersToIt)
{
    // Makes the change of an album that has lost one child. The album's GUID is built from the
    // number of its key's origin, which gives the names album-1 and album-2 used below.
    const auto albumChange = [&](KXExploreKey::KeyOrigin origin, int child) {
        KXExploreServiceChange change;
        change.message = kExploreChangeUpdate;
        change.itemType = kExploreItemTypeAlbum;
        change.guid = QString("album-%1").arg(int(origin));
        change.key = KXExploreKey(change.guid, origin);
        change.hint = kExploreHintChildRemoved;
        change.hintGuid = photoGuid(child);
        change.cloudSynced = true;
        return change;
    };
    // Counts what is queued to delete one photo: jobs that remove its record, plus one job for
    // each of its cloud files. A full removal is therefore 1 + 4 = 5.
    const auto removals = [&](const QString& guid) {
        int found = 0;
        const auto none = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
            controller()->findQueuedJobCopy([&](KXCloudConnectControllerJob* job) {
                found += job->kind() == KXCloudConnectController::kDeleteObjects && job->matches(job->kind(), guid);
                if (const auto* deletion = dynamic_cast<KXCloudConnectDeletePreviewJob*>(job))
                    found += deletion->photoGuid() == guid;
                return false;
            }));
        return found;
    };
    // Photo 1 is still referred to by another synced container.
    KXExploreBaseItem* raw = nullptr;
    ASSERT_OK(mCatalog->readCopy(photoGuid(1), 0, raw));
    const auto shared = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    // A count of 1 stands for the other container. It is stored under the sync's context, so
    // setting it up queues no job of its own.
    shared->setCloudConnectRefCount(1);
    ASSERT_OK(mCatalog->update(shared.get(), 0, KXCloudConnect::kContext));
    handled();

    // Both photos leave the same album in one batch, so the reference count is the difference that
    // decides between five deletions and none.
    controller()->catalogChangesArrived(
        {albumChange(KXExploreKey::kOriginExploreService, 0), albumChange(KXExploreKey::kOriginExploreService, 1)});
    handled();
    EXPECT_EQ(removals(photoGuid(0)), 5) << "its record and four files";
    EXPECT_EQ(removals(photoGuid(1)), 0);
    EXPECT_TRUE(queued(KXCloudConnectController::kStoreObjects, "album-1")) << "the album's record is stored";

    // The same for an album that came from the cloud; its record is stored at the low priority.
    controller()->clearQueue();
    controller()->catalogChangesArrived({albumChange(KXExploreKey::kOriginCloudConnect, 2)});
    handled();
    EXPECT_EQ(removals(photoGuid(2)), 5);
    const auto store = queued(KXCloudConnectController::kStoreObjects, "album-2");
    ASSERT_TRUE(store);
    EXPECT_EQ(store->priority(), 10);
}

/// Items of another client, kept in the sync model: a photo and a version made of it.
TEST_F(CloudChanges, AVersionAddedToACloudPhotoIsUploadedAfterItsOriginalsPlanAndNothingElse)
{
    // Both items are put into the sync model only and not into the catalog, so the controller has
    // to find them through their cloud keys.
    auto original = KXMakeShared<KXExplorePhoto>();
    original->setGuid("cloud-original");
    original->setName("theirs.jpg");
    auto version = KXMakeShared<KXExploreVersion>();
    version->setGuid("cloud-version");
    version->setName("theirs v2");
    // This link is how the controller gets from the version to its original, which the change
    // itself doesn't mention.
    version->setOriginal("cloud-original");
    makeCloudObject(original.get());
    makeCloudObject(version.get());
    std::vector<KXExploreServiceChange> announced;
    ASSERT_OK(mFacade->model()->update({original.get(), version.get()}, "test", announced));

    // Only the version is announced, yet its original's record is stored as well and comes first:
    // a version's record refers to it.
    controller()->catalogChangesArrived({cloudChange(kExploreChangeAdd, kExploreItemTypeVersion, "cloud-version")});
    handled();

    EXPECT_EQ(count(KXCloudConnectController::kStoreObjects), 2) << "the version's record and its original's";
    const auto record = queued(KXCloudConnectController::kStoreObjects, "cloud-version");
    const auto originalRecord = queued(KXCloudConnectController::kStoreObjects, "cloud-original");
    ASSERT_TRUE(record);
    ASSERT_TRUE(originalRecord);
    EXPECT_TRUE(record->dependencies().contains(originalRecord->id()))
        << "the version's record waits for its original's";
    EXPECT_TRUE(queued(KXCloudConnectController::kStorePreview, "cloud-version"));
    EXPECT_FALSE(queued(KXCloudConnectController::kStoreMessages)) << "an added version sends no message of its own";
}

TEST_F(CloudChanges, AChildThatLeavesACloudContainerTakesItsCachedImagesOnlyWhenItIsNotThisCatalogs)
{
    KXImageCache* cache = mFacade->imageCache();
    ASSERT_TRUE(cache);
    auto cloudPhoto = KXMakeShared<KXExplorePhoto>();
    cloudPhoto->setGuid("cloud-child");
    cloudPhoto->setName("theirs.jpg");
    makeCloudObject(cloudPhoto.get());
    std::vector<KXExploreServiceChange> announced;
    ASSERT_OK(mFacade->model()->update({cloudPhoto.get()}, "test", announced));
    const QByteArray bytes = QByteArray::fromHex("ffd8ffd9");
    // The two numbers only have to be the same in the write and in the lookups; the test doesn't
    // depend on what they select.
    constexpr int kType = 4;
    constexpr int kOrigin = 5;
    // Both photos get the same bytes, type and origin, so the GUID is all that can lead to a
    // different outcome.
    for (const QString& guid : {QString("cloud-child"), photoGuid(0)})
        ASSERT_OK(cache->write(guid, bytes, kType, kOrigin, {}, nullptr, kKXImageFormatJPEG, "jpg"));
    // Proves that the entry was there to begin with; otherwise the check that it is gone would
    // pass even if nothing had been written.
    ASSERT_TRUE(cache->entryExists("cloud-child", kType, kOrigin, {}, {}));

    const auto childRemoved = [&](const QString& child) {
        KXExploreServiceChange change = cloudChange(kExploreChangeUpdate, kExploreItemTypeAlbum, "cloud-album");
        change.hint = kExploreHintChildRemoved;
        change.hintGuid = child;
        return change;
    };
    // Both children leave the same cloud album in one batch. The first is known only to the sync
    // model and loses its images; the second is in this catalog, which still shows them.
    controller()->catalogChangesArrived({childRemoved("cloud-child"), childRemoved(photoGuid(0))});
    handled();
    EXPECT_FALSE(cache->entryExists("cloud-child", kType, kOrigin, {}, {})) << "another client's photo";
    EXPECT_TRUE(cache->entryExists(photoGuid(0), kType, kOrigin, {}, {})) << "this catalog's photo keeps its images";
}

} // namespace
