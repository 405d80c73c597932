/*
 * Runs the sync facade through log-in, enrolment, first download, upload queueing and logout
 * against a test server, and checks what reaches the configuration, the sync model, the catalog
 * and the job queue. A login runs on its own thread, so a test starts it, polls with waitUntil()
 * and then asserts. Tests steer the server through its onRequest hook: a status of 0 lets the
 * request take its normal course, another status becomes the reply. Hooks capture locals of the
 * test by reference, so a hook must be gone before those locals are. A test that swaps the
 * configuration ends the sync process first and starts it again afterwards.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectLoginCmd.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectStoreFileJobs.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSync.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSyncJobs.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include <QBuffer>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

/// Keeps what the sync shows the user.
class MessageCenter final : public IKXCloudConnectControlCenter {
public:
    // Status changes are dropped, since the tests judge by the messages alone.
    void setStatus(const _Status&) override {}
    void showMessage(const QString& text, KXCloudConnectNotifyType type) override
    {
        // Messages can come from the login's thread while the test thread searches the list in
        // shown(), so both take the mutex.
        const std::lock_guard lock(mutex);
        messages.emplace_back(text, type);
    }
    bool shown(const QString& text, KXCloudConnectNotifyType type)
    {
        const std::lock_guard lock(mutex);
        // Text and type must both match, at any place in the list. A message that a later one has
        // replaced on the user's screen therefore still counts as shown.
        return std::find(messages.begin(), messages.end(), std::pair(text, type)) != messages.end();
    }
    std::mutex mutex;
    std::vector<std::pair<QString, KXCloudConnectNotifyType>> messages;
};

// Adds a restart without a login, a recording message center and fresh catalog reads to the
// CloudSync fixture, whose facade is already logged in when a test begins. Tests about the login
// itself therefore call restart() first.
class CloudLogin : public CloudSync {
protected:
    // Asked of the current facade on each call, because restart() makes a new facade and a pointer
    // kept from before would belong to the old one.
    KXCloudConnectController* controller() { return mFacade->controller(); }

    /// A new facade of the same enrolled client, not logged in, with a message center.
    void restart()
    {
        // The old facade has to be gone before start() makes the next one, and before the message
        // center that it points to is replaced below.
        endSyncProcess();
        start();
        // Each facade gets an empty center, so shown() can't find a message of an earlier run. The
        // loop over refused logins depends on this, as it restarts for each case.
        mCenter = KXMakeShared<MessageCenter>();
        mFacade->setControlCenter(mCenter.get());
    }

    // Reads the item from the catalog anew on each call, so a test sees what a job has stored and
    // not a copy taken before it. The reference that readCopy() hands out passes to the returned
    // pointer.
    KXSharedPtrCpp<KXExploreBaseItem> item(const QString& guid)
    {
        KXExploreBaseItem* raw = nullptr;
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with
        // a result can't do. The test goes on after a failed read, with raw still null if nothing
        // was set.
        EXPECT_OK(mCatalog->readCopy(guid, 0, raw));
        return KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    }

    // Owns the center, of which the facade is given a raw pointer. Null until restart(), or
    // newClient() in CloudEnrol, has run.
    KXSharedPtrCpp<MessageCenter> mCenter;
};

TEST_F(CloudLogin, TheLoginCommandLogsInOnItsOwnThreadAndStartsThePoller)
{
    restart();
    EXPECT_FALSE(mFacade->isReady());
    ASSERT_OK(mFacade->loginAsync());
    // loginAsync() returns before the login is over, so the outcome can be checked only once the
    // start-up reports its end.
    ASSERT_TRUE(waitUntil([&] { return mFacade->startupDone(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(mFacade->isReady());
    EXPECT_FALSE(mFacade->loginRunning());
    EXPECT_TRUE(mCenter->shown("Establishing a connection to Cloud Sync", kCloudNotifyProgress));
    EXPECT_TRUE(mCenter->shown({}, kCloudNotifyProgress));
    // The poller runs: a peer's change arrives.
    const auto other = peer();
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setGuid("album-after-login");
    album->setName("After");
    ASSERT_OK(other->storeAlbums({album.get()}, {}, false, nullptr));
    // The album is stored before its change is announced, so a poll that finds the change can
    // already fetch the album. The change carries the peer's GUID as its sender.
    ASSERT_OK(other->storeChanges({{.guid = "album-after-login",
                                    .clientGuid = "peer-b",
                                    .type = kCloudChangeUpdate,
                                    .objectType = kCloudObjectAlbum}},
                                  nullptr));
    EXPECT_TRUE(waitUntil([&] { return mFacade->model()->exists("album-after-login"); }, std::chrono::seconds(20)));
    // One command at a time: a second call while none runs starts another, which ends as well.
    ASSERT_OK(mFacade->loginAsync());
    // Waits on loginRunning() and not on startupDone(), which the first login has already made
    // true.
    EXPECT_TRUE(waitUntil([&] { return !mFacade->loginRunning(); }, std::chrono::seconds(20)));
}

TEST_F(CloudLogin, ALoginIsReadyOnceItsStartUpIsDone)
{
    // A host waits for the start-up to be done and then asks whether the sync is ready: a login that succeeded is
    // ready from the moment its start-up is done. The login's end is held where it forgets its command, after it has
    // logged its end: the start-up is not done before the command is gone.
    ASSERT_NO_FATAL_FAILURE(logToFile());
    restart();
    std::atomic<bool> authenticating = false;
    std::atomic<bool> answer = false;
    // Runs on a thread of the server and holds the authentication reply back until `answer` is
    // set. That gives the test time to take the command's mutex while the login is still under
    // way.
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.path() == "/api/authenticate") {
            authenticating = true;
            (void)waitUntil([&] { return answer.load(); }, std::chrono::seconds(20));
        }
        return HttpReply {0};
    };
    // Declared after the two atomics, so it runs before they are destroyed, also when an ASSERT
    // leaves the test early. Setting `answer` first frees a reply that is still being held.
    const auto unhook = qScopeGuard([&] {
        answer = true;
        mServer.onRequest = nullptr;
    });
    ASSERT_OK(mFacade->loginAsync());
    ASSERT_TRUE(waitUntil([&] { return authenticating.load(); }, std::chrono::seconds(20)));
    {
        // Taken before the reply is let go. The other way round, a fast login could forget its
        // command before the lock was held, and the check below would prove nothing.
        const std::lock_guard held(KXCloudConnectTestAccess::loginCommandMutex(*mFacade));
        answer = true;
        // The log line shows that the login has ended with result 0, so from here on the held
        // mutex is what keeps the command from being forgotten.
        ASSERT_TRUE(
            waitUntil([&] { return logText().contains("Vyn Sync: Login cmd done: 0\n"); }, std::chrono::seconds(20)));
        // A wait that is expected to fail: a passing run spends the full two seconds here.
        EXPECT_FALSE(waitUntil([&] { return mFacade->startupDone(); }, std::chrono::seconds(2)))
            << "the start-up was done while the login command was still there";
    }
    // The lock ended with the block above, so the command can be forgotten and the start-up can
    // finish.
    ASSERT_TRUE(waitUntil([&] { return mFacade->startupDone(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(mFacade->isReady());
}

TEST_F(CloudLogin, RefusedCredentialsAndARefusedVersionEndTheCommandWithoutRetrying)
{
    // Both replies are final refusals and set loginDenied(). They differ in the text shown and in
    // isClientOutdated(), which 426 sets and 401 leaves false.
    const struct {
        int status;
        const char* text;
        bool outdated;
    } cases[]
        = {{401, "Your account is locked.", false}, {426, "This version is too old to connect to Cloud Sync.", true}};
    for (const auto& fault : cases) {
        SCOPED_TRACE(fault.status);
        restart();
        // Declared inside the loop, so each case counts its own logins from 0.
        std::atomic<int> logins = 0;
        mServer.onRequest = [&](const HttpRequest& request) {
            if (request.path() == "/api/authenticate") {
                ++logins;
                return HttpReply {fault.status};
            }
            return HttpReply {0};
        };
        ASSERT_OK(mFacade->loginAsync());
        ASSERT_TRUE(waitUntil([&] { return mFacade->startupDone(); }, std::chrono::seconds(20)));
        // Cleared before the checks, and before `logins`, which the hook refers to, ends with this
        // pass of the loop.
        mServer.onRequest = nullptr;
        EXPECT_FALSE(mFacade->isReady());
        EXPECT_TRUE(mFacade->loginDenied());
        EXPECT_EQ(mFacade->isClientOutdated(), fault.outdated);
        // Exactly one authentication request: the command gave up after the refusal. A 429 is
        // treated differently and leaves the command running to try again.
        EXPECT_EQ(logins, 1);
        EXPECT_TRUE(mCenter->shown(fault.text, kCloudNotifyFailure));
    }
    // A login that succeeds clears the refusal.
    restart();
    ASSERT_OK(mFacade->loginAsync());
    ASSERT_TRUE(waitUntil([&] { return mFacade->startupDone(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(mFacade->isReady());
    EXPECT_FALSE(mFacade->loginDenied());
}

TEST_F(CloudLogin, APositionWithoutATimeIsMovedToTheServersNewestMessage)
{
    // A stored message ID with no time is no position to poll from.
    restart();
    mConfig->setLastMessageID("no-time");
    // A default QDateTime is invalid, which stands for "no time" here. The message ID above stays
    // set, so the login meets half a position.
    mConfig->setLastMessageTimestamp({});
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    EXPECT_TRUE(mConfig->getLastMessageTimestamp().isValid());
    EXPECT_TRUE(mFacade->isReady());
}

TEST_F(CloudLogin, APendingFirstRunDownloadsTheAccountWithoutAskingForThePositionFirst)
{
    const auto other = peer();
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("photo-first-run");
    photo->setName("first.jpg");
    // Stored in the account without a change message, so the photo has to come down with the first
    // run's download.
    ASSERT_OK(other->storePhoto({photo.get()}, {}, false, nullptr));
    restart();
    mConfig->setFirstRunPending(true);
    mConfig->setLastMessageID({});
    mConfig->setLastMessageTimestamp({});
    // The bus can't tell its newest message now: the login and its first run go on without it.
    std::atomic<int> asked = 0;
    // Fails just the request for the newest message, told by `latest` in its body. Other requests
    // to the same path go through.
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.path() == "/api/messages" && request.json()["latest"].toBool()) {
            ++asked;
            return HttpReply {500};
        }
        return HttpReply {0};
    };
    // hostLogin() reports its outcome instead of asserting it, so the hook can be cleared before
    // an ASSERT may leave the test and end `asked`.
    const HostLogin login = hostLogin(mFacade);
    mServer.onRequest = nullptr;
    ASSERT_TRUE(login.done);
    EXPECT_TRUE(login.ready) << login.failure.toStdString();
    // Stronger than surviving the 500: with a first run pending, the login didn't ask for the
    // newest message at all.
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(mFacade->model()->exists("photo-first-run"));
    EXPECT_FALSE(mConfig->isFirstRunPending()) << "the download went to its end";
}

TEST_F(CloudLogin, AnUnreachableServerIsTriedAgainAfterALongerWaitUntilStopped)
{
    restart();
    std::atomic<int> logins = 0;
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.path() == "/api/authenticate") {
            ++logins;
            // 429 asks the client to slow down. Unlike 401 and 426 it is no refusal, so the
            // command stays alive and waits before its next try.
            return HttpReply {429};
        }
        return HttpReply {0};
    };
    ASSERT_OK(mFacade->loginAsync());
    ASSERT_TRUE(waitUntil([&] { return logins >= 1; }, std::chrono::seconds(20)));
    // The message is awaited as well as the request, because the request is counted before the
    // client has its reply.
    ASSERT_TRUE(waitUntil([&] { return mCenter->shown("Waiting to connect to Cloud Sync", kCloudNotifyFailure); },
                          std::chrono::seconds(20)));
    EXPECT_TRUE(mFacade->loginRunning()) << "a server that asks to wait is asked again";
    // The stop wakes the command from its wait of at least 8 s, and no login follows it.
    QElapsedTimer stopping;
    stopping.start();
    endSyncProcess();
    // Read after the sync process has ended, so no further login can raise the count between this
    // line and the check.
    const int made = logins;
    EXPECT_LT(stopping.elapsed(), 8000);
    mServer.onRequest = nullptr;
    // Two are allowed and not just one, because a slow machine may reach the second try before the
    // stop.
    EXPECT_LE(made, 2) << "a 429 doubles the wait: no storm";
    // endSyncProcess() left the fixture without a running facade, so one is started again before
    // the test ends.
    start();
}

TEST_F(CloudLogin, AFullDownloadFetchesTheAccountWithTheControllerPausedAndCanBeCancelled)
{
    const auto other = peer();
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("photo-full");
    photo->setName("full.jpg");
    ASSERT_OK(other->storePhoto({photo.get()}, {}, false, nullptr));
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setGuid("album-full");
    album->setName("Full");
    ASSERT_OK(other->storeAlbums({album.get()}, {}, false, nullptr));
    // The job's pause is measured against this count, so the test doesn't depend on how often the
    // controller is already paused.
    const int paused = controller()->pauseCount();
    // Stays -1 if no album request comes. With a starting count of 0 the check below expects 1, so
    // a download that skipped the albums fails it.
    int pausedDuring = -1;
    // An album request falls in the middle of the download, which makes it a point where the job's
    // own pause must be in force.
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.path().startsWith("/api/albums"))
            pausedDuring = controller()->pauseCount();
        return HttpReply {0};
    };
    auto job = KXMakeShared<KXCloudConnectFullDownloadJob>(mCatalog.get(), mFacade, controller());
    job->setDownloadPreviews(false);
    // run() is called directly, so the job is over when it returns and the results can be checked
    // without waiting.
    job->run();
    mServer.onRequest = nullptr;
    EXPECT_TRUE(job->completed());
    EXPECT_EQ(pausedDuring, paused + 1);
    EXPECT_EQ(controller()->pauseCount(), paused);
    EXPECT_TRUE(mFacade->model()->exists("photo-full"));
    EXPECT_TRUE(mFacade->model()->exists("album-full"));

    auto cancelled = KXMakeShared<KXCloudConnectFullDownloadJob>(mCatalog.get(), mFacade, controller());
    // Cancelled before it starts: the job must not count as completed, and any pause it takes must
    // be given back, so the count ends where it began.
    cancelled->cancel();
    cancelled->run();
    EXPECT_FALSE(cancelled->completed());
    EXPECT_EQ(controller()->pauseCount(), paused);

    // In the background, one at a time.
    ASSERT_OK(mFacade->startFullDownload(false));
    // The second start is tried only if the first download is still seen running; it must then be
    // refused with kKXErrGeneric. A small account may be down already, and that passes too.
    EXPECT_TRUE(!mFacade->fullDownloadRunning() || mFacade->startFullDownload(false) == kKXErrGeneric);
    EXPECT_TRUE(waitUntil([&] { return !mFacade->fullDownloadRunning(); }, std::chrono::seconds(20)));
}

TEST_F(CloudLogin, ASyncJobMarksTheFolderAndItsPhotosSyncedAndQueuesTheirUploadsBreadthFirst)
{
    ASSERT_NO_FATAL_FAILURE(writePicture("photos/sub/s.png", {20, 10}, Qt::darkGreen));
    ASSERT_NO_FATAL_FAILURE(explore("photos"));
    // Gives develop settings to the first photo alone, so the loop below can tell photos that have
    // them from photos that don't.
    editSettings(photoGuid(0), "edited");

    // Keeps the queued uploads from being carried out, so that they can still be found after the
    // sync job has run.
    controller()->pause();
    // Held, so that the like jobs stay apart under their own IDs.
    controller()->pauseQueue();
    KXCloudConnectControllerJob* raw = nullptr;
    // createJob() hands out a raw reference. adopt() below takes it over, and the cast gives
    // access to the members of the sync job.
    ASSERT_OK(controller()->createJob(KXCloudConnectController::kSync, raw));
    const auto job = KXDynamicCast<KXCloudConnectSyncJob>(KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw));
    ASSERT_TRUE(job);
    job->setContainerGuid(folderGuid());
    EXPECT_TRUE(job->matches(KXCloudConnectController::kSync, folderGuid()));
    EXPECT_FALSE(job->matches(KXCloudConnectController::kPublish, folderGuid()));
    // No record: the job database doesn't store it.
    EXPECT_EQ(job->toJson(), QJsonObject());
    EXPECT_EQ(job->description(), "Sync " + folderGuid());
    // Executed on the test's thread instead of through the queue. When it returns, the catalog
    // states are set and the uploads it queued are there to inspect.
    ASSERT_OK(job->execute());

    EXPECT_EQ(item(folderGuid())->getCloudConnect(), kKXCloudConnectStateSynced);
    for (int index = 0; index < 3; ++index) {
        const auto photo = item(photoGuid(index));
        EXPECT_EQ(photo->getCloudConnect(), kKXCloudConnectStateSynced);
        EXPECT_EQ(photo->getCloudConnectClientGuid(), mFacade->clientGUID());
        EXPECT_GT(controller()->findJob(KXCloudConnectController::kStorePreview, photoGuid(index)), 0);
        // Only a photo with develop settings has them sent.
        EXPECT_EQ(queuedJobOf(controller(), KXCloudConnectController::kStoreNDE, photoGuid(index)) > 0, index == 0);
    }
    KXExploreKey subKey;
    // The fixture's photoGuid() isn't used for this added picture. Its GUID is found by way of the
    // catalog: path to key, then key to GUID.
    ASSERT_OK(mCatalog->keyFromPath(KXQtPath(path("photos/sub/s.png")), subKey));
    QString subPhoto;
    ASSERT_OK(mCatalog->guidForKey(subKey, subPhoto));
    EXPECT_EQ(item(subPhoto)->getCloudConnect(), kKXCloudConnectStateSynced) << "the sub-folder is walked too";
    const int folderJob = controller()->findJob(KXCloudConnectController::kStoreObjects, folderGuid());
    const int subJob = controller()->findJob(KXCloudConnectController::kStoreObjects, subPhoto);
    EXPECT_GT(folderJob, 0);
    // Job IDs grow in the order of queueing, so a greater ID means queued later. If the folder's
    // records got ID 5, the sub-folder's photo must have 6 or more.
    EXPECT_GT(subJob, folderJob) << "the folder's records are queued before its sub-folder's";
    controller()->unpauseQueue();
    controller()->unpause();
}

TEST_F(CloudLogin, ASyncJobListsTheFilesOfAFolderThatTheCatalogNeverListedAndQueuesThem)
{
    // A scan of "outer" that went one level down: the catalog knows the folder "fresh" but none of its files.
    for (int index = 0; index < 2; ++index)
        ASSERT_NO_FATAL_FAILURE(writePicture(QString("outer/fresh/f%1.png").arg(index), {24 + index, 16}, Qt::darkRed));
    // The scan covers "outer" itself and stops above the files in "fresh", which sets up a folder
    // that the catalog knows without its contents.
    KXExploreService::_ExploreParams scan;
    scan.reconcile = true;
    KXSharedPtrCpp<KXExploreDataSourceResults> listed;
    ASSERT_OK(mCatalog->explore(KXQtPath(path("outer"), true), scan, listed.outRef(), nullptr));
    KXExploreKey folderKey;
    ASSERT_OK(mCatalog->keyFromPath(KXQtPath(path("outer/fresh"), true), folderKey));
    QString folder;
    ASSERT_OK(mCatalog->guidForKey(folderKey, folder));
    {
        const auto fresh = item(folder);
        ASSERT_TRUE(fresh);
        std::vector<KXExploreKey> children;
        // The children are read under the item's lock. The block ends both lock and copy before
        // the sync job works on the same folder.
        const KXExploreItemLocker lock(fresh.get());
        ASSERT_OK(fresh->getChildren(children));
        // Checks the premise: if the scan had listed the files already, the rest of the test would
        // pass without the job listing anything.
        ASSERT_TRUE(children.empty());
    }

    controller()->pause();
    controller()->pauseQueue();
    KXCloudConnectControllerJob* raw = nullptr;
    ASSERT_OK(controller()->createJob(KXCloudConnectController::kSync, raw));
    const auto job = KXDynamicCast<KXCloudConnectSyncJob>(KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(raw));
    ASSERT_TRUE(job);
    job->setContainerGuid(folder);
    ASSERT_OK(job->execute());

    for (int index = 0; index < 2; ++index) {
        SCOPED_TRACE(index);
        KXExploreKey key;
        ASSERT_OK(mCatalog->keyFromPath(KXQtPath(path(QString("outer/fresh/f%1.png").arg(index))), key));
        QString guid;
        // Finding a GUID by the file's path shows that the job put the file into the catalog, as
        // the scan had left the folder without children.
        ASSERT_OK(mCatalog->guidForKey(key, guid)) << "the file is not in the catalog";
        const auto photo = item(guid);
        ASSERT_TRUE(photo);
        EXPECT_EQ(photo->getCloudConnect(), kKXCloudConnectStateSynced);
        EXPECT_GT(controller()->findJob(KXCloudConnectController::kStoreObjects, guid), 0);
        EXPECT_GT(controller()->findJob(KXCloudConnectController::kStorePreview, guid), 0);
    }
    controller()->unpauseQueue();
    controller()->unpause();
}

TEST_F(CloudLogin, MessagesOfOneTypeGiveTheirKeysAndACatalogChangeBecomesAMessage)
{
    const std::vector<KXCloudConnectChange> changes {
        {.guid = "a", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto},
        {.guid = "a", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto},
        {.guid = "b", .type = kCloudChangeRemove, .objectType = kCloudObjectAlbum},
        {.guid = "c", .type = kCloudChangeUpdate, .objectType = kCloudObjectFolder}};
    // The four changes give two keys. The two equal updates of "a" fall together in the set, "b"
    // is left out as a removal, and "c" stays with a key of its own object type.
    const std::set<KXExploreKey> updated
        = KXCloudConnectTestAccess::filterMessages(*mFacade, kCloudChangeUpdate, changes);
    EXPECT_EQ(updated, (std::set<KXExploreKey> {KXCloudConnectModel::makeGuidKey("a", kCloudObjectPhoto),
                                                KXCloudConnectModel::makeGuidKey("c", kCloudObjectFolder)}));
    EXPECT_TRUE(KXCloudConnectTestAccess::filterMessages(*mFacade, kCloudChangePublish, changes).empty());

    KXExploreServiceChange change;
    change.message = kExploreChangeUpdate;
    change.guid = "photo-x";
    change.itemType = kExploreItemTypePhoto;
    change.hint = kExploreHintAddedToAlbum;
    change.hintGuid = "album-y";
    // The catalog's change names neither sender nor time. The conversion adds this client's GUID
    // and the current time, and leaves the index empty.
    const KXCloudConnectChange message = mFacade->convertMsg(change);
    EXPECT_EQ(message.guid, "photo-x");
    EXPECT_EQ(message.type, kCloudChangeUpdate);
    EXPECT_EQ(message.objectType, kCloudObjectPhoto);
    EXPECT_EQ(message.changeHint, kExploreHintAddedToAlbum);
    EXPECT_EQ(message.changeGuid, "album-y");
    EXPECT_EQ(message.clientGuid, mConfig->getClientGuid());
    // The absolute difference allows for a clock that steps either way; five seconds cover a slow
    // run.
    EXPECT_LE(qAbs(message.timestamp.secsTo(QDateTime::currentDateTimeUtc())), 5);
    EXPECT_TRUE(message.index.isEmpty());
}

TEST_F(CloudLogin, AdvancingTheSyncTimeStoresTheNewestMessageTimeOrNow)
{
    mConfig->setLastMessageTimestamp({});
    ASSERT_OK(mFacade->advanceSyncTimestampToCurrent(nullptr));
    const QDateTime advanced = mConfig->getLastMessageTimestamp();
    ASSERT_TRUE(advanced.isValid());
    // A whole minute is allowed, because the time stored may be that of the newest message, which
    // can be older than this call.
    EXPECT_LE(qAbs(advanced.secsTo(QDateTime::currentDateTimeUtc())), 60);
}

TEST_F(CloudLogin, AnInterruptedFirstDownloadLeavesTheFirstRunPending)
{
    mConfig->setFirstRunPending(true);
    auto cancelled = KXMakeShared<KXCloudConnectFullDownloadJob>(mCatalog.get(), mFacade, controller());
    cancelled->setDownloadPreviews(false);
    // Cancelled before run(), so the download can't reach its end, and reaching the end is what
    // clears the pending first run.
    cancelled->cancel();
    cancelled->run();
    EXPECT_TRUE(mConfig->isFirstRunPending());
    auto whole = KXMakeShared<KXCloudConnectFullDownloadJob>(mCatalog.get(), mFacade, controller());
    whole->setDownloadPreviews(false);
    whole->run();
    EXPECT_TRUE(whole->completed());
    EXPECT_FALSE(mConfig->isFirstRunPending());
}

TEST_F(CloudLogin, AFirstDownloadCutShortOnACatalogThatTheHostEnrolledRunsAgainAtTheNextLogin)
{
    // The account holds photos with their previews before the second catalog's client enrols.
    const auto other = peer();
    constexpr int kPhotos = 6;
    const auto guid = [](int index) { return QString("before-%1").arg(index); };
    // Owns the photos, while `photos` holds the raw pointers that storePhoto() takes. They stay
    // valid when this vector grows, since it moves the shared pointers and not the photos.
    std::vector<KXSharedPtrCpp<KXExplorePhoto>> held;
    std::vector<KXExploreBaseItem*> photos;
    std::vector<KXCloudConnectService::KXCloudConnectDataForPreview> previews;
    QImage picture(QSize(24, 16), QImage::Format_RGB32);
    picture.fill(Qt::darkYellow);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    ASSERT_TRUE(buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "JPEG"));
    for (int index = 0; index < kPhotos; ++index) {
        held.push_back(KXMakeShared<KXExplorePhoto>());
        held.back()->setGuid(guid(index));
        held.back()->setName(guid(index) + ".jpg");
        photos.push_back(held.back().get());
        previews.push_back({.guid = guid(index),
                            .kind = KXCloudConnect::kOriginalPreview,
                            .data = {.id = "id-" + guid(index),
                                     .timestamp = QDateTime::currentDateTimeUtc(),
                                     .type = KXCloudConnect::kOriginalPreview,
                                     .size = int(jpeg.size())}});
        // The preview's bytes go straight into the test storage, under the user's ID and a name
        // such as "before-0_op.jpg". The ID kept beside them, "id-before-0", is the same one that
        // the preview record carries.
        const QString file = mConfig->getUserID() + '/' + guid(index) + "_op.jpg";
        // The server's own threads use the storage as well, so it is changed under the server's
        // lock.
        const std::lock_guard lock(mServer.lock());
        mServer.storage().files[file] = jpeg;
        mServer.storage().fileIds[file] = "id-" + guid(index);
    }
    ASSERT_OK(other->storePhoto(photos, {}, false, nullptr));
    ASSERT_OK(other->setPreviewDataForGuid(previews, nullptr));
    // Counts the photos in the model of whichever facade is current at the call, so it stays
    // usable after the restart below.
    const auto arrived = [&] {
        int count = 0;
        for (int index = 0; index < kPhotos; ++index)
            count += mFacade->model()->exists(guid(index)) ? 1 : 0;
        return count;
    };

    // The host enrols a new client, whose sync model is empty, and logs it in: the account starts coming down. The
    // storage holds the download of the previews, which come after the photos, so that the stop falls while the
    // download runs, whatever the machine's pace.
    std::mutex holdMutex;
    std::condition_variable released;
    bool holding = false; // Guarded by `holdMutex`, as is the next.
    bool letGo = false;   // Set once the stop is over; the time-out only keeps a fault from hanging the test.
    // Each preview download blocks here until `letGo` is set. Downloads that come after that pass
    // at once, because the wait checks its condition first.
    mServer.storage().onRequest = [&](const QString& call, const HttpRequest&) {
        if (call == "download") {
            std::unique_lock lock(holdMutex);
            holding = true;
            // The wait releases the mutex, which lets the test read `holding` and set `letGo` in
            // the meantime.
            released.wait_for(lock, std::chrono::seconds(30), [&] { return letGo; });
        }
        return HttpReply {0};
    };
    // The old process must end before its configuration is replaced. start() then begins with the
    // new one, which lives under its own path.
    endSyncProcess();
    mConfig = KXMakeShared<TestSyncConfig>(path("second"));
    mConfig->setServer(mServer.serverName());
    mConfig->setClientName("C");
    start();
    const HostLogin first = hostLogin(mFacade, "a@example.com", "pw", std::chrono::seconds(30), false);
    ASSERT_TRUE(first.done && first.ready) << first.failure.toStdString();
    // Looks at the value that was saved and not at the live flag, because only a saved one
    // outlasts the process.
    EXPECT_TRUE(mConfig->savedFirstRunPending) << "a kill during the download finds the first run pending";
    // Waits until a preview download is being held. From then on the stop is certain to hit a
    // download that hasn't finished.
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::lock_guard lock(holdMutex);
            return holding;
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(arrived(), kPhotos) << "the photos come down before their previews";
    // Called while the storage still holds its reply, so the stop has to break off the download
    // rather than wait for it to end.
    endSyncProcess();
    {
        // Set under the mutex, so a waiting hook can't check the condition, miss the change and
        // then sleep through the notification.
        const std::lock_guard lock(holdMutex);
        letGo = true;
    }
    released.notify_all();
    mServer.storage().onRequest = nullptr;
    EXPECT_TRUE(mConfig->isFirstRunPending()) << "a stopped download leaves the first run to do";

    // The next login brings the whole account down: every photo, and its preview to show.
    start();
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    // The login is ready while the download still runs, as the first one above showed, so the
    // results are checked only once the sync is idle.
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    ASSERT_TRUE(mFacade->imageCache());
    for (int index = 0; index < kPhotos; ++index) {
        EXPECT_TRUE(mFacade->model()->exists(guid(index))) << index;
        EXPECT_TRUE(mFacade->imageCache()->entryExists(guid(index), 4, 5, {}, {})) << index;
    }
    EXPECT_FALSE(mConfig->isFirstRunPending());
}

TEST_F(CloudLogin, APendingFirstRunOnAnEmptyAccountDownloadsIt)
{
    // A new client whose first run is pending: its login runs it, and then finds the model still empty, since the
    // account holds nothing yet, and asks for the account again; a download asked for while one runs is refused.
    endSyncProcess();
    mConfig = KXMakeShared<TestSyncConfig>(path("second"));
    mConfig->setServer(mServer.serverName());
    mConfig->setClientName("C");
    // Set before start(), so the facade finds the first run pending from the beginning.
    mConfig->setFirstRunPending(true);
    start();
    // Requests for the preset categories serve as the mark of an account download, since an empty
    // account leaves no item to look for. Their times go to mTimes.
    recordTimes("GET /api/presetCategories");
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade, "a@example.com", "pw"));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    mServer.onRequest = nullptr;
    EXPECT_TRUE(mFacade->model()->empty()) << "the empty account brings nothing down";
    // mTimes is filled while requests are served, so it is read under its mutex.
    const std::lock_guard lock(mTimesMutex);
    // At least one and not an exact number: the second request for the account may start a
    // download of its own or be refused while the first still runs.
    EXPECT_GE(mTimes.size(), 1u) << "the account was downloaded";
    EXPECT_FALSE(mConfig->isFirstRunPending());
}

TEST_F(CloudLogin, EveryLoginHandsThePollerTheStoredPositionAlsoWhileItRuns)
{
    restart();
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    // Kept across the second login on purpose: the facade isn't restarted, so the same poller has
    // to take over the new position.
    KXCloudConnectSync* poller = mFacade->poller();
    ASSERT_TRUE(poller->isRunning());
    // A second login of the session: the poller, which runs on, continues from the stored position. No poll moves it
    // while paused.
    poller->pause();
    // An hour back, so it can't be mistaken for a position that the login or a poll took from the
    // present.
    const QDateTime stored = QDateTime::currentDateTimeUtc().addSecs(-3600);
    mConfig->setLastMessageID("stored-position");
    mConfig->setLastMessageTimestamp(stored);
    // Had this login left the running poller alone, the poller would still hold the position of
    // the first login, and the two comparisons below would fail.
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    EXPECT_TRUE(poller->isRunning());
    EXPECT_EQ(poller->lastMessageId(), "stored-position");
    EXPECT_EQ(poller->syncTimestamp(), stored);
    poller->resume();
}

TEST_F(CloudLogin, APhotoSyncGroupsItsPreviewWithTheFilesAskedFor)
{
    // The queued jobs must stay in the queue, as the test looks them up by type and GUID.
    controller()->pause();
    const QString guid = photoGuid(0);
    ASSERT_OK(mFacade->syncPhotoAsync(guid, false, false, KXCloudConnectController::kPriorityDefault));
    const int preview = controller()->findJob(KXCloudConnectController::kStorePreview, guid);
    ASSERT_GT(preview, 0);
    EXPECT_EQ(controller()->groupOf(preview), (std::set<int> {-1, preview}));
    // A copy of the queued job, whose reference `queued` takes over. `upload` below merely points
    // into it and is valid as long as `queued` is.
    const auto queued = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(controller()->queuedJobCopy(preview));
    const auto* upload = dynamic_cast<const KXCloudConnectStoreFileJob*>(queued.get());
    ASSERT_TRUE(upload);
    EXPECT_TRUE(upload->fullUpload()) << "the preview goes up whole";
    const QString other = photoGuid(1);
    // With the first flag set the original is uploaded too. Its job must be in one group with the
    // preview's, whereas the call above queued a preview without an original.
    ASSERT_OK(mFacade->syncPhotoAsync(other, true, false, KXCloudConnectController::kPriorityDefault));
    const int original = controller()->findJob(KXCloudConnectController::kStoreOriginal, other);
    ASSERT_GT(original, 0);
    EXPECT_TRUE(controller()->groupOf(original).contains(
        controller()->findJob(KXCloudConnectController::kStorePreview, other)));
    ASSERT_OK(mFacade->syncObjectAsync(guid, KXCloudConnectController::kPriorityObjects));
    EXPECT_GT(controller()->findJob(KXCloudConnectController::kStoreObjects, guid), 0);
    ASSERT_OK(mFacade->syncContainerAsync(folderGuid()));
    EXPECT_GT(controller()->findJob(KXCloudConnectController::kSync, folderGuid()), 0);
    controller()->unpause();
}

/// A client of the account that hasn't enrolled yet, with its GUID and secret made, as a host makes them.
class CloudEnrol : public CloudLogin {
protected:
    void newClient()
    {
        // The process ends before mConfig is replaced, as the running facade works with the old
        // configuration.
        endSyncProcess();
        mConfig = KXMakeShared<TestSyncConfig>(path("sync-c"));
        mConfig->setServer(mServer.serverName());
        mConfig->setClientName("C");
        start();
        // The host makes them once the facade runs, before its first login.
        mConfig->setClientGuid("client-c");
        mConfig->setSecret("secret-c");
        // As in restart(), the new facade starts with an empty list of messages.
        mCenter = KXMakeShared<MessageCenter>();
        mFacade->setControlCenter(mCenter.get());
    }
};

TEST_F(CloudEnrol, AnEnrolmentStandsWhenItsSyncParametersDontCome)
{
    newClient();
    std::atomic<int> asked = 0;
    // The enrolment itself goes through; just the request for the sync parameters that goes with
    // it fails.
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.path() == "/api/config") {
            ++asked;
            return HttpReply {500};
        }
        return HttpReply {0};
    };
    // GUID, secret and name repeat what newClient() put into the configuration, so the client
    // enrols under the identity it holds there.
    const _KXCloudConnectEnrollParams params {.email = "a@example.com",
                                              .password = "pw",
                                              .clientName = "C",
                                              .clientGuid = "client-c",
                                              .clientType = "test",
                                              .secret = "secret-c",
                                              .majorVersion = 1};
    // Starts as false, so the true expected below must have been set by enroll().
    bool enrolledNow = false;
    QString message;
    const int enrolled = mFacade->enroll(params, nullptr, enrolledNow, message);
    mServer.onRequest = nullptr;
    EXPECT_GT(asked, 0) << "the enrolment asked for the sync parameters";
    // The account holds the client and the configuration says so: the parameters come again with the login.
    EXPECT_OK(enrolled);
    EXPECT_TRUE(enrolledNow);
    EXPECT_TRUE(mConfig->isEnrolled());
    EXPECT_FALSE(mFacade->userID().isEmpty());
    EXPECT_TRUE(mFacade->isEnrolled());
}

TEST_F(CloudEnrol, TheLoginEnrolsWithTheClientGuidThatItLogsInWith)
{
    // The GUID came after the facade started: the enrolment sends the one that the logins will send.
    newClient();
    std::mutex mutex;
    QStringList guids; // Guarded by `mutex`.
    // Records the GUID of each enrolment request, in order of arrival, and lets the request
    // through.
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.path() == "/api/enrollment") {
            const std::lock_guard lock(mutex);
            guids.append(request.json()["client_guid"].toString());
        }
        return HttpReply {0};
    };
    ASSERT_OK(mFacade->loginAsync());
    ASSERT_TRUE(waitUntil(
        [&] {
            const std::lock_guard lock(mutex);
            return !guids.isEmpty();
        },
        std::chrono::seconds(20)));
    // Ended before the hook is cleared, so the login can't send a request that touches `guids`
    // after this point.
    endSyncProcess();
    mServer.onRequest = nullptr;
    const std::lock_guard lock(mutex);
    EXPECT_EQ(guids.first(), "client-c");
    start();
}

TEST_F(CloudEnrol, AFailedEnrolmentOfTheLoginIsTriedAgainUntilStopped)
{
    newClient();
    std::atomic<int> enrolments = 0;
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.path() == "/api/enrollment") {
            ++enrolments;
            return HttpReply {500};
        }
        return HttpReply {0};
    };
    ASSERT_OK(mFacade->loginAsync());
    // A second enrolment request shows that the command waited out its first pause and tried
    // again, unlike a login refused with 401 or 426.
    ASSERT_TRUE(waitUntil([&] { return enrolments >= 2; }, std::chrono::seconds(20)));
    EXPECT_TRUE(mFacade->loginRunning());
    EXPECT_FALSE(mFacade->startupDone());
    // The stop wakes the command from its wait.
    QElapsedTimer stopping;
    stopping.start();
    endSyncProcess();
    // The constant is in seconds and elapsed() in milliseconds, hence the factor. A stop that sat
    // out a wait of at least that length would not stay below the limit.
    EXPECT_LT(stopping.elapsed(), KXCloudConnectLoginCmd::kFirstWaitSeconds * 1000);
    mServer.onRequest = nullptr;
    start();
}

TEST_F(CloudLogin, TheLoginsServerRequestsSendTheClientRecordForEachClientDataEntryOnly)
{
    const int before = mServer.count("POST /api/clients");
    EXPECT_OK(mFacade->handleServerAuthRequests({}));
    // "clientdata" differs from the known entry just in its case and sends nothing, so names are
    // compared case-sensitively. Unknown entries are passed over without an error.
    EXPECT_OK(mFacade->handleServerAuthRequests({"Other", "clientdata"}));
    EXPECT_EQ(mServer.count("POST /api/clients"), before);
    // A new name makes the record recognisable when the clients are read back at the end.
    mConfig->setClientName("A renamed");
    EXPECT_OK(mFacade->handleServerAuthRequests({"ClientData", "Other", "ClientData"}));
    // Two matching entries give two requests: repeated entries are not merged.
    EXPECT_EQ(mServer.count("POST /api/clients"), before + 2);
    // A record the server refuses is only logged.
    mServer.failNext("POST /api/clients", HttpReply {500});
    EXPECT_OK(mFacade->handleServerAuthRequests({"ClientData"}));
    std::vector<_KXCloudConnectClientData> clients;
    ASSERT_OK(mFacade->getClients(true, clients));
    EXPECT_TRUE(std::any_of(clients.begin(), clients.end(),
                            [](const _KXCloudConnectClientData& client) { return client.clientName == "A renamed"; }));
}

TEST_F(CloudLogin, AStorageAuthorizationWhoseSaveFailsIsNoSuccess)
{
    EXPECT_TRUE(mConfig->saveBackblazeUserAuthorization());
    mConfig->failSaves = true;
    EXPECT_FALSE(mConfig->saveBackblazeUserAuthorization());
    // Put back so that later saves of this configuration work again.
    mConfig->failSaves = false;
}

TEST_F(CloudLogin, TheClientsOfTheAccountAreKeptOneRecordEach)
{
    const auto other = peer();
    std::vector<_KXCloudConnectClientData> clients;
    // Fills the facade's list of clients, which the isClientGuid() checks below rely on.
    ASSERT_OK(mFacade->getClients(true, clients));
    EXPECT_TRUE(mFacade->isClientGuid("peer-b"));
    EXPECT_TRUE(mFacade->isClientGuid(mConfig->getClientGuid()));
    EXPECT_FALSE(mFacade->isClientGuid("nobody"));
    // The list goes in with one entry that the model doesn't know. If the account has two clients
    // it must come back with three, which shows that getClients() appends.
    std::vector<_KXCloudConnectClientData> stored {_KXCloudConnectClientData {.clientGuid = "kept"}};
    ASSERT_OK(mFacade->model()->getClients(stored));
    EXPECT_EQ(stored.size(), clients.size() + 1) << "entries already in the list stay";
    // One client read again from the server comes back to the list once; a client removed here leaves list and store.
    _KXCloudConnectClientData one;
    ASSERT_OK(mFacade->getClientData("peer-b", true, one));
    EXPECT_EQ(one.clientName, "B");
    std::vector<_KXCloudConnectClientData> listed;
    ASSERT_OK(mFacade->getClients(false, false, nullptr, listed));
    // peer-b was read again just before, so a list of the same length shows that its entry was
    // replaced and not added a second time.
    EXPECT_EQ(listed.size(), clients.size());
    ASSERT_OK(mFacade->removeClient("peer-b", false));
    EXPECT_FALSE(mFacade->isClientGuid("peer-b"));
    _KXCloudConnectClientData gone;
    // The result isn't checked, since no record is expected. The empty GUID in `gone` shows that
    // the store had nothing to fill in.
    mFacade->model()->getClient("peer-b", gone);
    EXPECT_TRUE(gone.clientGuid.isEmpty());
    ASSERT_OK(mFacade->model()->removeAllClients());
    EXPECT_OK(mFacade->model()->removeAllClients()) << "nothing to remove";
}

TEST_F(CloudLogin, ThisClientsGuidIsTheOneTheConfigurationHoldsNow)
{
    const QString enrolled = mConfig->getClientGuid();
    ASSERT_FALSE(enrolled.isEmpty());
    EXPECT_EQ(mFacade->clientGUID(), enrolled);
    // The host names another client and starts over with it: no login has used that one yet.
    mConfig->setClientGuid("client-renamed");
    ASSERT_OK(mFacade->reinitialize());
    EXPECT_EQ(mFacade->clientGUID(), "client-renamed");
    // The GUID of the enrolment is put back first, so the client unenrols as the one that
    // enrolled.
    mConfig->setClientGuid(enrolled);
    ASSERT_OK(mFacade->unenroll());
    EXPECT_TRUE(mConfig->getClientGuid().isEmpty());
    EXPECT_TRUE(mFacade->clientGUID().isEmpty()) << "an unenrolled client has none";
}

} // namespace

namespace {

TEST_F(CloudLogin, ALogoutEndsTheSessionAndTheClientStaysEnrolled)
{
    ASSERT_TRUE(mFacade->cloudService()->isLoggedIn());
    // Counts the DELETE requests the server has received so far. Comparing before and after the
    // logout leaves out any that the set-up made.
    const auto ended = [&] {
        const auto requests = mServer.requests();
        return std::count_if(requests.begin(), requests.end(),
                             [](const HttpRequest& request) { return QByteArray(request.method) == "DELETE"; });
    };
    const auto before = ended();
    ASSERT_OK(mFacade->logout(nullptr));
    EXPECT_FALSE(mFacade->cloudService()->isLoggedIn());
    EXPECT_EQ(ended(), before + 1) << "one request ends the session";
    // Logging out ends the session alone, unlike unenroll(), which also empties the client's GUID.
    EXPECT_TRUE(mConfig->isEnrolled());
}

} // namespace
