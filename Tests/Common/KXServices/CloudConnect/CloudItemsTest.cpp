/*
 * Runs the sync facade against a test server while a second client, the peer, stores records there
 * that this catalog lacks. In the usual path the peer stores an item, a facade read fetches it
 * into the sync model, and the test then edits, removes or resolves it and looks at the model, the
 * job queue or the server's records. Tests that edit a fetched item first wait for sync to go
 * idle, so that earlier jobs aren't taken for their own. The longest test walks one process
 * through a stopped facade, one never initialised and one without a catalog, and its steps depend
 * on that order. Reads hand out raw pointers with a reference that the caller must adopt or
 * release.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectAsset.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreOperations.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include <QScopeGuard>

#include <atomic>
#include <functional>
#include <optional>
#include <set>

namespace {

/// Cloud items read, written and unlinked as the catalog reads, writes and unlinks its own.
class CloudItems : public CloudSync {
protected:
    void SetUp() override
    {
        CloudSync::SetUp();
        // A fatal assertion that fails inside the base set-up only leaves that function, so the
        // failure has to be asked for here; otherwise the wait below would run on a half-built
        // fixture.
        if (HasFatalFailure())
            return;
        // Startup work still under way could queue jobs or send requests that a test would count
        // as its own, so no test body begins before it has ended.
        ASSERT_NO_FATAL_FAILURE(waitForStartupReconcile());
    }

    /// The other client stores a photo that this catalog lacks.
    void peerPhoto(const QString& guid)
    {
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setGuid(guid);
        // The name follows from the GUID, so an untouched record can be told by it:
        // "photo-unchanged" is stored as "photo-unchanged.jpg".
        photo->setName(guid + ".jpg");
        photo->setCloudConnectClientGuid("peer-b");
        if (!mOther)
            mOther = peer();
        // The store goes through the peer's own service and the facade under test isn't told, so
        // its model lacks the photo until a read fetches it. A failure here leaves only this
        // helper; the caller then notices it by an item that can't be read.
        ASSERT_OK(mOther->storePhoto({photo.get()}, {}, false, nullptr));
    }

    /// The other client stores a folder that this catalog lacks.
    void peerFolder(const QString& guid)
    {
        auto folder = KXMakeShared<KXExploreFolder>();
        folder->setGuid(guid);
        folder->setName(guid);
        folder->setCloudConnectClientGuid("peer-b");
        if (!mOther)
            mOther = peer();
        ASSERT_OK(mOther->storeFolder({folder.get()}, {}, false, nullptr));
    }

    /// The cloud item of the GUID, read through the facade, which fetches it into the sync model.
    KXSharedPtrCpp<KXExploreBaseItem> cloudItem(const QString& guid, ExploreItemType type)
    {
        // A function that returns a value can't use the fatal assertions, so a failed read is only
        // recorded here. Callers have to check the returned pointer with ASSERT_TRUE before they
        // use it.
        KXExploreBaseItem* raw = nullptr;
        EXPECT_OK(mFacade->readCopy(mFacade->keyFromGuid(guid, type), 0, raw));
        // Takes over the reference that the read handed out without adding one, so the item is
        // released when the shared pointer goes.
        return KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    }

    /// Keeps every queued job in the queue, unstarted and unmerged, until the returned guard goes.
    [[nodiscard]] std::optional<QScopeGuard<std::function<void()>>> holdQueue()
    {
        // The guard keeps this raw pointer, so it has to go before the facade is shut down, which
        // takes the controller away.
        KXCloudConnectController* controller = mFacade->controller();
        controller->pause();
        controller->pauseQueue();
        // The std::function gives the guard a type that can be written in the signature, which a
        // lambda's own type can't. QScopeGuard can't be assigned, so the optional is what lets a
        // caller end the hold early with reset(). The two pauses are undone in reverse order.
        return std::optional<QScopeGuard<std::function<void()>>>(std::in_place, [controller] {
            controller->unpauseQueue();
            controller->unpause();
        });
    }

    static bool hasHints(KXExploreBaseItem* item)
    {
        // The hints are what an edit leaves on the item besides its changed flag. In these tests
        // they are gone after an update that sent or queued the item and still there after a send
        // that failed without touching the model.
        std::vector<KXExploreServiceChangeHint> hints;
        item->getChangeHints(hints);
        return !hints.empty();
    }

    /// The name of the server's record of a folder or a photo; empty when it holds none.
    QString serverName(const QString& guid)
    {
        // The lock covers the search through the account's maps, which an upload may change
        // meanwhile. The name is copied into the return value before the lock is released.
        const std::lock_guard lock(mServer.lock());
        // The account is dereferenced unchecked, so it must exist by now; a client has to have
        // enrolled in it before this is called.
        const auto& account = *mServer.account("a@example.com");
        // Folders are searched first, so a GUID present in both maps would give the folder's name.
        // A record without a name also gives an empty string, just as a missing record does.
        if (const auto found = account.folders.find(guid); found != account.folders.end())
            return found->second["name"].toString();
        if (const auto found = account.photos.find(guid); found != account.photos.end())
            return found->second["name"].toString();
        return {};
    }

    /// The requests that stored records ("POST /api/folders", ...) from the `from`th request of the server on.
    std::vector<QString> storesSince(size_t from)
    {
        std::vector<QString> stores;
        // The loop runs over its own copy of the log, so requests that arrive meanwhile neither
        // disturb it nor appear in the result.
        const std::vector<HttpRequest> requests = mServer.requests();
        // The caller takes the log's size before the step under test. With 12 requests logged by
        // then, index 12 is the first one made by the step; a start at or past the end gives an
        // empty list.
        for (size_t index = from; index < requests.size(); ++index) {
            // Reads of the same paths arrive as GET and are left out, so the result shows the
            // stores alone, in the order in which they came.
            if (requests[index].method == "POST")
                stores.push_back(requests[index].path());
        }
        return stores;
    }

    KXSharedPtrCpp<KXCloudConnectService> mOther; // Enrolled at the first use, once the server runs.
};

TEST_F(CloudItems, MissingItemsComeFromTheServerUnlessTheReadStaysLocal)
{
    peerPhoto("photo-far");
    // The key is built from GUID and type alone, with no item needed, which is why it can name a
    // photo that only the server holds.
    const KXExploreKey key = mFacade->keyFromGuid("photo-far", kExploreItemTypePhoto);
    EXPECT_EQ(mFacade->guidFromKey(key), "photo-far");

    std::vector<KXExploreBaseItem*> items;
    // An item that isn't held is no error: the read succeeds with an empty list, so callers have
    // to look at the size and not just at the code.
    ASSERT_OK(mFacade->readCopy({key}, kExploreReadNoServer, items));
    EXPECT_TRUE(items.empty()) << "a local read never reaches the server";
    EXPECT_FALSE(mFacade->keyExists(key));

    ASSERT_OK(mFacade->readCopy({key}, 0, items));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0]->guid(), "photo-far");
    // Each entry of the vector carries a reference that belongs to the caller, so it is given back
    // by hand here.
    items[0]->Release();
    EXPECT_TRUE(mFacade->guidExists("photo-far")) << "another client's photo is kept in the sync model";

    // By GUID and type the server is asked even for a local read.
    peerPhoto("photo-farther");
    KXExploreBaseItem* raw = nullptr;
    ASSERT_OK(mFacade->readCopy(QString("photo-farther"), kExploreItemTypePhoto, kExploreReadNoServer, raw));
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->guid(), "photo-farther");

    // Copies the key that was just read with success and changes its origin alone, so the refusal
    // can't come from the GUID or the type.
    KXExploreKey foreign = key;
    foreign.setOrigin(KXExploreKey::kOriginExploreService);
    EXPECT_EQ(mFacade->readCopy(foreign, 0, raw), kKXErrBadParam);
}

TEST_F(CloudItems, TheOperationsFacadeReadsByTypeNeverFetchesByGuidAndRefusesRemoval)
{
    peerPhoto("photo-ops");
    const auto operations = KXAdopt(mFacade->createOpsInterface());
    KXExplorePhoto* photo = nullptr;
    // This overload gets a GUID without an item type. It still succeeds, and a null pointer is its
    // way of saying that nothing was found here.
    ASSERT_OK(operations->readPhotoCopy(QString("photo-ops"), true, photo));
    EXPECT_EQ(photo, nullptr) << "a key of no item type is never fetched";

    // Once the key carries the type, the photo is fetched and the model holds it. The null folder
    // further down therefore comes from the wrong kind of item and not from a missing one.
    const KXExploreKey key = mFacade->keyFromGuid("photo-ops", kExploreItemTypePhoto);
    ASSERT_OK(operations->readPhotoCopy(key, photo));
    ASSERT_TRUE(photo);
    photo->Release();
    KXExploreFolder* folder = nullptr;
    ASSERT_OK(operations->readFolderCopy(key, folder));
    EXPECT_EQ(folder, nullptr) << "a photo is no folder";
    // The refusal could still have removed something on the way, so the next check makes sure that
    // the photo is held afterwards.
    EXPECT_EQ(operations->remove(key, "test"), kKXErrNotImplemented);
    EXPECT_TRUE(mFacade->guidExists("photo-ops"));
}

TEST_F(CloudItems, AFolderOrAlbumReadByGuidStaysLocalWhenAskedAndIsNoneForAnItemOfAnotherKind)
{
    if (!mOther)
        mOther = peer();
    auto folder = KXMakeShared<KXExploreFolder>();
    folder->setGuid("folder-far");
    folder->setName("far");
    folder->setCloudConnectClientGuid("peer-b");
    ASSERT_OK(mOther->storeFolder({folder.get()}, {}, false, nullptr));
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setGuid("album-far");
    album->setName("far");
    album->setCloudConnectClientGuid("peer-b");
    ASSERT_OK(mOther->storeAlbums({album.get()}, {}, false, nullptr));
    // Requests for both kinds are added together, so a local read that asked the wrong route would
    // be noticed too.
    const auto asked = [&] { return mServer.count("GET /api/folders") + mServer.count("GET /api/albums"); };
    const int before = asked();
    KXExploreFolder* readFolder = nullptr;
    KXExploreAlbum* readAlbum = nullptr;
    ASSERT_OK(mFacade->readFolderCopy("folder-far", kExploreReadNoServer, readFolder));
    EXPECT_EQ(readFolder, nullptr) << "a local read never reaches the server";
    ASSERT_OK(mFacade->readAlbumCopy("album-far", kExploreReadNoServer, readAlbum));
    EXPECT_EQ(readAlbum, nullptr);
    // A null result could also come from a fetch that found nothing; the unchanged count shows
    // that no request was made at all.
    EXPECT_EQ(asked(), before);

    ASSERT_OK(mFacade->readFolderCopy("folder-far", 0, readFolder));
    ASSERT_TRUE(readFolder);
    EXPECT_EQ(KXSharedPtrCpp<KXExploreFolder>::adopt(readFolder)->guid(), "folder-far");
    ASSERT_OK(mFacade->readAlbumCopy("album-far", 0, readAlbum));
    ASSERT_TRUE(readAlbum);
    EXPECT_EQ(KXSharedPtrCpp<KXExploreAlbum>::adopt(readAlbum)->guid(), "album-far");

    // A photo that the model holds is neither: none is handed out, and the read itself went well.
    peerPhoto("photo-kind");
    // The photo must be in the model before the two reads by GUID, so that they meet an item of
    // the wrong kind rather than none.
    KXExploreBaseItem* raw = nullptr;
    ASSERT_OK(mFacade->readCopy(mFacade->keyFromGuid("photo-kind", kExploreItemTypePhoto), 0, raw));
    ASSERT_TRUE(KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw));
    // readFolder still holds the address from the earlier read, so the null checked next shows
    // that a read without a result clears its out parameter. The album read below works the same
    // way.
    EXPECT_OK(mFacade->readFolderCopy("photo-kind", 0, readFolder));
    EXPECT_EQ(readFolder, nullptr);
    EXPECT_OK(mFacade->readAlbumCopy("photo-kind", 0, readAlbum));
    EXPECT_EQ(readAlbum, nullptr);
}

TEST_F(CloudItems, AnotherClientsPhotoReadFromTheServerLeavesANewerEditHereAlone)
{
    peerPhoto("photo-edited");
    // The server's settings of the photo are an hour old; the edit here is newer.
    auto record = KXMakeShared<KXNDPresetWrapper>();
    const QByteArray theirs = "theirs";
    // CFDataCreate copies the bytes, so the record doesn't depend on the array's buffer, and it
    // returns an owned reference, which KXAdoptC takes over.
    const auto data = KXAdoptC(CFDataCreate(nullptr, theirs.constData(), theirs.size()));
    record->setData(data.get(), false);
    record->setPluginID({kKXVeskPluginIDDevelop});
    record->setUsage(kKXNDUsagePhotoSettings);
    record->setUUID(peerUuid("peer-photo-edited"));
    // Counting 3600 seconds back from now makes this record older than any edit made during the
    // test. The comparison of the two times is what the test rests on.
    record->setModified(QDateTime::currentDateTimeUtc().addSecs(-3600));
    ASSERT_OK(mOther->setSettingForPhotos({{record.get(), "photo-edited"}}, nullptr));
    editSettings("photo-edited", "mine");
    // A server that sends each photo's settings with it, as a read may get them.
    std::atomic<int> sent = 0;
    // The hook may run on a thread other than the test's, hence the atomic counter and the lock
    // around the account.
    mServer.onRequest = [&](const HttpRequest& request) {
        // The hook answers only reads of the photos route whose body names this photo. Other
        // paths, stores and reads of other photos get the bare 0 reply, so that they aren't
        // answered with this made-up result.
        if (request.path() != "/api/photos" || QByteArray(request.method) == "POST"
            || !request.body.contains("photo-edited"))
            return HttpReply {0};
        QJsonObject photo;
        {
            // The scope frees the lock before the reply is built. The photo is a copy, so adding
            // the settings to it leaves the server's own record as it was.
            const std::lock_guard lock(mServer.lock());
            auto& account = *mServer.account("a@example.com");
            photo = account.photos["photo-edited"];
            // Taking begin() needs at least one settings record for the photo; the peer's
            // setSettingForPhotos above has put it there.
            photo["setting"] = account.settings["photo-edited"].begin()->second;
        }
        ++sent;
        return HttpReply::json(
            {{"status", "OK"}, {"results", QJsonObject {{"photos", QJsonArray {photo}}, {"more_pages", false}}}});
    };
    // The hook refers to locals of this test, so it must be taken off before they go. The guard is
    // declared after them and therefore runs first, also when an assertion returns early.
    const auto unhook = qScopeGuard([&] { mServer.onRequest = nullptr; });
    KXExploreBaseItem* raw = nullptr;
    ASSERT_OK(mFacade->readCopy(mFacade->keyFromGuid("photo-edited", kExploreItemTypePhoto), 0, raw));
    ASSERT_TRUE(KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw));
    // Without a reply that carried the older settings, the last check would hold for no reason, as
    // the local edit would have met no rival.
    ASSERT_GT(sent.load(), 0);
    EXPECT_EQ(settingsOf("photo-edited"), "mine");
}

TEST_F(CloudItems, AnUpdateKeptLocalQueuesNoUploadAndClearsTheChangeMarks)
{
    peerPhoto("photo-edit");
    KXExploreBaseItem* raw = nullptr;
    ASSERT_OK(mFacade->readCopy(mFacade->keyFromGuid("photo-edit", kExploreItemTypePhoto), 0, raw));
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    ASSERT_TRUE(item);
    // Jobs left over from the fetch would otherwise change the number of queued uploads while the
    // test compares it.
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    item->setName("renamed.jpg");
    item->setChanged(true);
    // The run loop's own upkeep (an audit, an estimate) may queue jobs meanwhile: only uploads count.
    const auto uploads = [&] {
        int found = 0;
        // The search serves as a walk through the queue: the predicate counts and then answers
        // false, so no job matches and the walk isn't cut short. The result is adopted all the
        // same, to keep to the ownership rule of the call.
        const auto none = KXSharedPtrCpp<KXCloudConnectControllerJob>::adopt(
            mFacade->controller()->findQueuedJobCopy([&](KXCloudConnectControllerJob* job) {
                // The whole condition is evaluated before it is added, as 0 or 1, so a job counts
                // once whichever of the two upload kinds it is.
                found += job->kind() == KXCloudConnectController::kStoreObjects
                      || job->kind() == KXCloudConnectController::kStoreMessages;
                return false;
            }));
        return found;
    };
    // The count is compared with itself before and after rather than with zero, because uploads
    // may be in the queue already.
    const int queued = uploads();
    std::vector<KXExploreServiceChange> changes;
    // With 0x80 the update writes the sync model and clears the marks, but neither sends the item
    // nor queues an upload for it.
    ASSERT_OK(mFacade->update({item.get()}, 0x80, "test", changes));
    EXPECT_FALSE(item->isChanged());
    EXPECT_EQ(uploads(), queued) << "nothing goes to the server";
    KXExploreBaseItem* stored = nullptr;
    // Asks the model itself instead of the facade, whose read may go to the server and bring back
    // the record with the old name.
    ASSERT_OK(mFacade->model()->readCopy(item->id(), 0, stored, nullptr));
    const auto held = KXSharedPtrCpp<KXExploreBaseItem>::adopt(stored);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->name(), "renamed.jpg");
}

TEST_F(CloudItems, AnEditOfACloudPhotoWhoseFirstUploadFailsStillReachesTheServer)
{
    peerPhoto("photo-retry");
    KXExploreBaseItem* raw = nullptr;
    ASSERT_OK(mFacade->readCopy(mFacade->keyFromGuid("photo-retry", kExploreItemTypePhoto), 0, raw));
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    ASSERT_TRUE(item);
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    item->setName("renamed.jpg");
    item->setChanged(true);
    // The server fails the first request that stores photos: the caller hears of it, the edit is kept and sent
    // again.
    mServer.failNext("POST /api/photos", HttpReply::json({{"status", "ERROR"}}, 500));
    std::vector<KXExploreServiceChange> changes;
    // The caller gets the error although the edit isn't lost, so an error from update doesn't mean
    // that the change has to be made again.
    EXPECT_NE(mFacade->update({item.get()}, 0, "test", changes), kKXNoError);
    EXPECT_TRUE(waitUntil(
        [&] {
            // The lock is taken anew for each look and freed in between. Held throughout the wait,
            // it would keep the server from storing the upload that is waited for.
            const std::lock_guard lock(mServer.lock());
            const auto& photos = mServer.account("a@example.com")->photos;
            const auto found = photos.find("photo-retry");
            // The record is there from the start as "photo-retry.jpg", so finding it proves
            // nothing; only the new name shows that the edit arrived.
            return found != photos.end() && found->second["name"].toString() == "renamed.jpg";
        },
        std::chrono::seconds(40)));
}

TEST_F(CloudItems, AnUpdateOnlineSendsItsChangedItemsAtOnceFoldersFirstAndQueuesThemOnlyWhenAsked)
{
    peerFolder("folder-now");
    peerPhoto("photo-now");
    peerPhoto("photo-unchanged");
    const auto folder = cloudItem("folder-now", kExploreItemTypeFolder);
    const auto photo = cloudItem("photo-now", kExploreItemTypePhoto);
    const auto unchanged = cloudItem("photo-unchanged", kExploreItemTypePhoto);
    ASSERT_TRUE(folder && photo && unchanged);
    // The wait comes before the hold. Jobs that were already queued would otherwise be kept in the
    // queue and be taken for jobs of the update.
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    // A job queued meanwhile stays in the queue, where the test sees it: none starts, none is merged into another.
    const auto unhold = holdQueue();
    folder->setName("renamed folder");
    folder->setChanged(true);
    photo->setName("now.jpg");
    photo->setChanged(true);
    // Renamed here, yet with its change mark cleared.
    unchanged->setName("not sent.jpg");
    unchanged->setChanged(false);
    // The folder stands last in the list, so its being sent first shows that the update sets the
    // order and not the caller.
    const std::vector<KXExploreBaseItem*> items {photo.get(), unchanged.get(), folder.get()};
    // The lookup gives -1 when no queued job of that kind concerns the GUID.
    const auto queued = [&](const QString& guid) {
        return queuedJobOf(mFacade->controller(), KXCloudConnectController::kStoreObjects, guid) != -1;
    };

    size_t from = mServer.requests().size();
    std::vector<KXExploreServiceChange> changes;
    ASSERT_OK(mFacade->update(items, 0, "test", changes));
    EXPECT_EQ(serverName("folder-now"), "renamed folder");
    EXPECT_EQ(serverName("photo-now"), "now.jpg");
    EXPECT_EQ(serverName("photo-unchanged"), "photo-unchanged.jpg") << "only changed items are sent";
    // Two stores are expected for three items: one for folders, then one for photos. The unchanged
    // photo is neither sent along nor the cause of a third request.
    EXPECT_EQ(storesSince(from), (std::vector<QString> {"/api/folders", "/api/photos"}));
    for (const QString guid : {"folder-now", "photo-now", "photo-unchanged"})
        EXPECT_FALSE(queued(guid)) << guid.toStdString();
    EXPECT_FALSE(hasHints(folder.get()));
    EXPECT_FALSE(hasHints(photo.get()));

    // Asked to queue, the update sends nothing and queues every item, changed or not.
    photo->setName("later.jpg");
    // The first update took the photo's mark, so the new name has to be marked again to count as a
    // change.
    photo->setChanged(true);
    from = mServer.requests().size();
    // With 0x100 the same list goes to the queue instead of the server. The hold from above is
    // still in force, so the jobs can be looked at before one of them runs.
    ASSERT_OK(mFacade->update(items, 0x100, "test", changes));
    EXPECT_TRUE(storesSince(from).empty());
    for (const QString guid : {"folder-now", "photo-now", "photo-unchanged"})
        EXPECT_TRUE(queued(guid)) << guid.toStdString();
    EXPECT_FALSE(hasHints(photo.get()));
    // The server keeps the name from the first update, because "later.jpg" is still waiting in the
    // held queue.
    EXPECT_EQ(serverName("photo-now"), "now.jpg");
}

TEST_F(CloudItems, AFailedSendEndsTheUpdateWithItsCodeKeepsTheMarksAndQueuesWhatDidNotReachTheServer)
{
    peerFolder("folder-refused");
    peerPhoto("photo-after");
    const auto folder = cloudItem("folder-refused", kExploreItemTypeFolder);
    const auto photo = cloudItem("photo-after", kExploreItemTypePhoto);
    ASSERT_TRUE(folder && photo);
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    // Unlike in the test above, the guard isn't const, since this test ends the hold midway with
    // reset().
    auto unhold = holdQueue();
    folder->setName("refused folder");
    folder->setChanged(true);
    photo->setName("after.jpg");
    photo->setChanged(true);
    // Only the store of folders is made to fail. Folders go first, so the photo's request, which
    // the server would have taken, is never made.
    mServer.failNext("POST /api/folders", HttpReply::json({{"status", "ERROR"}}, 500));
    const size_t from = mServer.requests().size();
    std::vector<KXExploreServiceChange> changes;
    EXPECT_NE(mFacade->update({photo.get(), folder.get()}, 0, "test", changes), kKXNoError);
    EXPECT_EQ(storesSince(from), std::vector<QString> {"/api/folders"}) << "the first failure ends the sending";
    // Both items must be queued, for different reasons: the folder was refused, and the photo was
    // not reached once the sending had stopped.
    for (const QString guid : {"folder-refused", "photo-after"})
        EXPECT_NE(queuedJobOf(mFacade->controller(), KXCloudConnectController::kStoreObjects, guid), -1)
            << guid.toStdString();
    // The sync model's write took the items' change marks. An update that leaves the model alone keeps them after a
    // failure.
    photo->setName("renamed again.jpg");
    photo->setChanged(true);
    mServer.failNext("POST /api/photos", HttpReply::json({{"status", "ERROR"}}, 500));
    // The false selects an update that doesn't write the sync model, so the marks checked next
    // show the effect of the failed send alone.
    EXPECT_NE(mFacade->update({photo.get()}, false, 0, "test", {}, changes), kKXNoError);
    EXPECT_TRUE(photo->isChanged());
    EXPECT_TRUE(hasHints(photo.get()));

    // The queued jobs send the sync model's copies, which hold the last edit.
    unhold.reset();
    // Each failure was set up for a single request, so the jobs released just now can succeed.
    // They run in the background, hence the polling with a limit of 40 seconds.
    EXPECT_TRUE(waitUntil(
        [&] {
            return serverName("folder-refused") == "refused folder" && serverName("photo-after") == "renamed again.jpg";
        },
        std::chrono::seconds(40)));
}

TEST_F(CloudItems, PreparingTheRemovalOfACloudPhotoTakesItOutOfItsCloudFolder)
{
    auto folder = KXMakeShared<KXExploreFolder>();
    folder->setGuid("folder-cloud");
    folder->setName("Cloud folder");
    folder->setCloudConnectClientGuid("peer-b");
    // The photo's key is made before the photo itself, so that both links can be set up: the
    // folder lists the key as a child, and the photo names the folder as its parent.
    const KXExploreKey photoKey = mFacade->keyFromGuid("photo-child", kExploreItemTypePhoto);
    folder->addChild(photoKey);
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("photo-child");
    photo->setName("child.jpg");
    photo->setCloudConnectClientGuid("peer-b");
    photo->setParent(mFacade->keyFromGuid("folder-cloud", kExploreItemTypeFolder));
    makeCloudObject(folder.get());
    makeCloudObject(photo.get());
    std::vector<KXExploreServiceChange> changes;
    // Written straight into the model and not through the facade's update, which would send the
    // changed items to the server.
    ASSERT_OK(mFacade->model()->update({folder.get(), photo.get()}, KXCloudConnect::kContext, changes));

    std::vector<KXExploreKey> local;
    // The last argument collects the keys that are left for the catalog to remove. A cloud key is
    // dealt with by the facade, so the list stays empty.
    ASSERT_OK(mFacade->prepareRemove({photoKey}, false, "test", local));
    EXPECT_TRUE(local.empty());
    KXExploreBaseItem* raw = nullptr;
    // The folder is read back because the model's copy is what counts; the object built above says
    // nothing about what was stored.
    ASSERT_OK(mFacade->readCopy(mFacade->keyFromGuid("folder-cloud", kExploreItemTypeFolder), 0, raw));
    const auto stored = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
    ASSERT_TRUE(stored);
    std::vector<KXExploreKey> children;
    ASSERT_OK(stored->getChildren(children));
    EXPECT_TRUE(std::find(children.begin(), children.end(), photoKey) == children.end());

    // A catalog key is left to the catalog.
    KXExploreKey catalogKey;
    ASSERT_OK(mCatalog->keyForGuid(photoGuid(0), catalogKey));
    // Emptied first, so that the single key expected below can only come from this call.
    local.clear();
    ASSERT_OK(mFacade->prepareRemove({catalogKey}, false, "test", local));
    EXPECT_EQ(local, std::vector<KXExploreKey> {catalogKey});
}

TEST_F(CloudItems, ACloudKeyBecomesTheCatalogsKeyOnlyForAnItemOnThisComputer)
{
    KXExploreKey catalogKey;
    ASSERT_OK(mCatalog->keyForGuid(photoGuid(0), catalogKey));
    ASSERT_NE(catalogKey.origin(), KXExploreKey::kOriginCloudConnect);
    // The same photo now has two keys: the catalog's own, and this one made from its GUID with the
    // cloud origin.
    const KXExploreKey here = mFacade->keyFromGuid(photoGuid(0), kExploreItemTypePhoto);
    const KXExploreKey elsewhere = mFacade->keyFromGuid("photo-of-another-client", kExploreItemTypePhoto);
    // Three cases in one table: a cloud key for a photo in this catalog turns into the catalog's
    // key, while a cloud key for a photo that isn't here and a key that is the catalog's already
    // come back as they went in.
    const struct {
        KXExploreKey key;
        KXExploreKey expected;
    } cases[] = {{here, catalogKey}, {elsewhere, elsewhere}, {catalogKey, catalogKey}};
    for (const auto& [key, expected] : cases) {
        SCOPED_TRACE(key.show().toStdString());
        KXExploreKey local;
        ASSERT_OK(mFacade->machineLocalizeKey(key, local));
        EXPECT_EQ(local, expected);
        // The origin is compared by itself, so the test doesn't rely on key equality taking it
        // into account.
        EXPECT_EQ(local.origin(), expected.origin());
    }
}

TEST_F(CloudItems, AVersionOfAPhotoTheCatalogCanNoLongerReadPutsNoEmptyChildIntoItsFolder)
{
    KXExploreKey folderKey;
    ASSERT_OK(mCatalog->keyFromPath(KXQtPath(path("photos"), true), folderKey));
    const QString guid = photoGuid(0);
    auto version = KXMakeShared<KXExplorePhoto>();
    version->setGuid(guid);
    // The version has a cloud key while its parent is a catalog key, so putting it into that
    // folder needs the version's key in the catalog's terms.
    version->setID(mFacade->keyFromGuid(guid, kExploreItemTypeVersion));
    version->setParent(folderKey);

    // With its held items dropped, the catalog's index still answers that the GUID is here, while a read by GUID
    // finds nothing: the state of a photo removed between the two questions.
    ASSERT_OK(mCatalog->model()->clear());
    // These assertions pin down the contradictory state that the test needs: isLocal says yes,
    // while keyForGuid succeeds with an invalid key. If the catalog answered otherwise, the checks
    // after them would prove nothing.
    bool local = false;
    ASSERT_OK(mCatalog->isLocal(guid, local));
    ASSERT_TRUE(local);
    KXExploreKey found;
    ASSERT_OK(mCatalog->keyForGuid(guid, found));
    ASSERT_FALSE(found.isValid());

    KXExploreKey mine;
    // The lookup ends in success but with an invalid key. That key must not be passed on, so the
    // caller gets back the one it gave.
    ASSERT_OK(mFacade->machineLocalizeKey(version->id(), mine));
    EXPECT_EQ(mine, version->id()) << "the cloud key stays";
    // Success is expected although the version has no valid catalog key. The folder is read
    // afterwards to see that no invalid key was added on the way.
    ASSERT_OK(mFacade->ensureVersionInFolderParent(version.get()));
    KXExploreFolder* raw = nullptr;
    ASSERT_OK(mCatalog->readFolderCopy(folderKey, raw));
    const auto folder = KXSharedPtrCpp<KXExploreFolder>::adopt(raw);
    ASSERT_TRUE(folder);
    std::vector<KXExploreKey> children;
    ASSERT_OK(folder->getChildren(children));
    // An empty list passes as well; what is ruled out is a child whose key is invalid, as the one
    // from the lookup above was.
    EXPECT_TRUE(std::none_of(children.begin(), children.end(), [](const KXExploreKey& key) { return !key.isValid(); }))
        << "no child without a key";
}

TEST_F(CloudItems, PublishedFilesAreCountedAndAVersionNeedsAnEditableProxyOrAnOriginalInTheCloud)
{
    ASSERT_OK(publishNow(folderGuid(), kKXCloudConnectPolicyProxy));
    int count = 0;
    ASSERT_OK(mFacade->countPublishedFiles(count));
    EXPECT_EQ(count, 3);

    // Starts as true, so the false expected below has to come from the call and not from the
    // variable.
    bool can = true;
    ASSERT_OK(mFacade->canCreateVersion(photoGuid(1), can));
    EXPECT_FALSE(can) << "nothing stored yet";
    // Only a record is put into the model here, with the proxy type and a storage ID; no file is
    // uploaded. That record alone turns the answer from false to true.
    KXCloudConnectAsset proxy;
    proxy.setGuid(photoGuid(1));
    proxy.setType(kCloudAssetEditableProxy);
    proxy.setStorageId("file-proxy");
    ASSERT_OK(mFacade->model()->storeAssets({&proxy}));
    ASSERT_OK(mFacade->canCreateVersion(photoGuid(1), can));
    EXPECT_TRUE(can);
    // An empty GUID is refused as a bad parameter instead of being answered with false, so callers
    // can tell it from a photo that allows no version.
    EXPECT_EQ(mFacade->canCreateVersion({}, can), kKXErrBadParam);
}

TEST_F(CloudItems, TheAlbumsOfTheSyncModelAreFoundBySearchAndNeedAStartedFacadeWithAModel)
{
    // The item list holds raw pointers, and each album's own pointer goes at the end of its turn
    // in the loop. This vector keeps the albums alive until the model has taken them in.
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> held;
    QList<KXExploreBaseItem*> items;
    for (const char* guid : {"album-one", "album-two"}) {
        auto album = KXMakeShared<KXExploreAlbum>();
        album->setGuid(guid);
        album->setName(QString(guid).toUpper());
        makeCloudObject(album.get());
        items.append(album.get());
        held.push_back(album);
    }
    // A photo is stored beside the albums, so that the search has something to leave out.
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("photo-beside");
    makeCloudObject(photo.get());
    items.append(photo.get());
    std::vector<KXExploreServiceChange> changes;
    ASSERT_OK(mFacade->model()->update(items, {}, changes));

    std::vector<KXExploreAlbum*> albums;
    ASSERT_OK(mFacade->getAllAlbums(albums));
    std::set<QString> found;
    for (KXExploreAlbum* album : albums) {
        // GUID and name are joined into one string, such as "album-one ALBUM-ONE". The set then
        // compares both at once and doesn't depend on the order of the results.
        found.insert(album->guid() + " " + album->name());
        album->Release();
    }
    EXPECT_EQ(found, (std::set<QString> {"album-one ALBUM-ONE", "album-two ALBUM-TWO"}));

    // A stopped facade has no model; one not yet initialised has no client for the server.
    mFacade->shutdown();
    albums.clear();
    EXPECT_EQ(mFacade->getAllAlbums(albums), KXCloudConnect::kErrNoSyncModel);
    endSyncProcess();
    ASSERT_OK(KXCloudConnect::startup(mCatalog.get(), mSettings.get()));
    // The instance is asked for afresh, since the facade started just now isn't the one that the
    // set-up made. It has been started but not initialised, which gives another code than the
    // stopped one above.
    EXPECT_EQ(KXCloudConnect::sharedInstance()->getAllAlbums(albums), kKXErrNotReady);
    EXPECT_TRUE(albums.empty());
}

// A stopped facade keeps its client for the server but has no model and no controller: what would read through either
// is refused, or taken as offline, rather than read through a null.
TEST_F(CloudItems, AStoppedFacadeRefusesWhatNeedsItsModelAndIsOffline)
{
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("photo-stopped");
    makeCloudObject(photo.get());
    // The mark is set before the stop, because a later check looks whether the refused updates
    // have left it in place.
    photo->setChanged(true);
    // The stop comes while a preset sync looks for the presets that the server lacks: on the sync's own thread, at
    // the first progress that the settings service reports, as the first upload reads this client's factory presets.
    // What is left of the sync has no controller to queue their uploads with, and no configuration.
    for (const auto& [uuid, factory] : {std::pair {"0a1b2c3d-0000-4000-8000-0000000000f1", true},
                                        std::pair {"0a1b2c3d-0000-4000-8000-0000000000f2", false}}) {
        // The two presets differ in their UUID and in the factory flag, so the sync has one of
        // each sort to look at.
        auto mine = KXMakeShared<KXNDPresetWrapper>();
        mine->setUUID(uuid);
        mine->setUsage(kKXNDUsagePreset);
        mine->setFactory(factory);
        mine->setName("Only here");
        mine->setPluginID({kKXVeskPluginIDDevelop});
        mine->setData(KXAdoptC(CFDataCreate(nullptr, "x", 1)).get(), false);
        mine->setModified(QDateTime::currentDateTimeUtc());
        ASSERT_OK(mSettings->savePreset(mine.get(), false, "test"));
    }
    // State for a progress callback that stops the facade from inside a running sync. The stopped
    // field is -1 until then and holds the code of shutdown() afterwards, so later stage reports
    // don't stop it a second time.
    struct StopOnce {
        KXCloudConnect* facade;
        int stopped = -1;
        // Static, because the progress takes a plain function pointer; the context pointer leads
        // back to the struct.
        static int listen(__KXProgress*, KXProgressCmdType command, void* context)
        {
            auto* self = static_cast<StopOnce*>(context);
            if (command == kKXProgressCmdUpdateStage && self->stopped < 0)
                self->stopped = self->facade->shutdown();
            // Reports no error, so that the refusal of the sync comes from the stopped facade and
            // not from the listener.
            return kKXNoError;
        }
    } stop {mFacade};
    // The client list and its records as the stop leaves them.
    std::vector<_KXCloudConnectClientData> listed;
    // Fetched while the facade still runs. This is the list that the reads after the stop are
    // compared with.
    ASSERT_OK(mFacade->getClients(true, true, nullptr, listed));
    ASSERT_FALSE(listed.empty());
    const _KXCloudConnectClientData known = listed.front();
    const auto progress = KXProgressCreate();
    // The progress keeps the address of the struct, which lives until the end of the test and so
    // outlasts the sync.
    KXProgressAddCB(progress.get(), &StopOnce::listen, &stop);
    EXPECT_EQ(mFacade->syncPresets(false, kCloudAssetSpaceUser, progress.get()), kKXErrNotReady)
        << "a preset sync stopped while it searches";
    // A value of -1 would mean that no stage was reported. The facade would then still be running,
    // and the rows below would be testing the wrong state.
    ASSERT_EQ(stop.stopped, kKXNoError);
    // Made after the stop on purpose or not, the key works: building one from GUID and type needs
    // neither model nor controller.
    const KXExploreKey key = mFacade->keyFromGuid("photo-stopped", kExploreItemTypePhoto);
    // Each row pairs a label for the failure message with a call, and std::function lets the
    // different lambdas share one array. Most rows keep their results local, since only the
    // returned code counts here.
    const std::pair<const char*, std::function<int()>> rows[] = {
        {"read of keys",
         [&] {
             std::vector<KXExploreBaseItem*> items;
             // The element type is written out so that the call goes to the overload for several
             // keys and not to the one for a single key in the next row.
             return mFacade->readCopy(std::vector<KXExploreKey> {key}, 0, items);
         }},
        {"read of a key",
         [&] {
             KXExploreBaseItem* item = nullptr;
             return mFacade->readCopy(key, 0, item);
         }},
        {"read by guid",
         [&] {
             KXExploreBaseItem* item = nullptr;
             return mFacade->readCopy(QString("photo-stopped"), kExploreItemTypePhoto, 0, item);
         }},
        {"update",
         [&] {
             std::vector<KXExploreServiceChange> changes;
             return mFacade->update({photo.get()}, 0, QString(), changes);
         }},
        {"update for the server only",
         [&] {
             std::vector<KXExploreServiceChange> changes;
             return mFacade->update({photo.get()}, false, 0, QString(), {}, changes);
         }},
        {"removal here", [&] { return mFacade->remove({key}, false, false, QString(), true); }},
        {"clients",
         [&] {
             std::vector<_KXCloudConnectClientData> clients;
             return mFacade->getClients(true, true, nullptr, clients);
         }},
        {"clients from the store",
         [&] {
             std::vector<_KXCloudConnectClientData> clients;
             // With true as the first argument both forms of this call are refused. With false
             // there, the list held in memory is still handed out, as checked further down.
             return mFacade->getClients(true, false, nullptr, clients);
         }},
        {"a client",
         [&] {
             _KXCloudConnectClientData client;
             return mFacade->getClientData("client-b", true, client);
         }},
        {"a client not in the list",
         [&] {
             _KXCloudConnectClientData client;
             // A client missing from the list is refused even though nothing fresh is asked for.
             // The same call for a listed client succeeds below.
             return mFacade->getClientData("nobody", false, client);
         }},
        {"client removal", [&] { return mFacade->removeClient("client-b", true); }},
        {"client name", [&] { return mFacade->setClientName("renamed"); }},
        {"messages since",
         [&] {
             std::vector<KXCloudConnectChange> changes;
             QString next;
             return mFacade->getMessages(QDateTime::currentDateTimeUtc(), changes, next);
         }},
        {"messages after",
         [&] {
             std::vector<KXCloudConnectChange> changes;
             QString next;
             return mFacade->getMessages(QString("message-1"), changes, next);
         }},
        {"message store", [&] { return mFacade->storeMessages({KXCloudConnectChange {}}, false); }},
        {"preset store", [&] { return mFacade->storePreset(nullptr, true); }},
        {"preset sync", [&] { return mFacade->syncPresets(false, kCloudAssetSpaceUser, nullptr); }},
        {"publish", [&] { return mFacade->publishAsync("folder-a", kKXCloudConnectPolicyOriginal); }},
        {"unpublish", [&] { return mFacade->unpublishAsync("folder-a"); }},
        {"unpublish now", [&] { return mFacade->unpublishSync("folder-a", false); }},
        {"unpublish and wait", [&] { return mFacade->unpublishSync("folder-a", true); }},
        {"policy change", [&] { return mFacade->changePolicy("folder-a", kKXCloudConnectPolicyProxy); }},
        {"preview bytes",
         [&] {
             QByteArray bytes;
             return mFacade->getPreviewBytes("photo-stopped", kCloudPreviewPreview, bytes);
         }},
        {"sync parameters", [&] { return mFacade->loadSyncParams(nullptr); }},
        {"client record", [&] { return mFacade->storeClientData(); }},
        {"login",
         [&] {
             bool retry = true;
             return mFacade->attemptLogin(nullptr, retry);
         }},
        {"sync position", [&] { return mFacade->advanceSyncTimestampToCurrent(nullptr); }},
        {"queued settings",
         [&] {
             auto settings = KXMakeShared<KXNDPresetWrapper>();
             return mFacade->setSettingForPhotos({{settings.get(), QString("photo-stopped")}}, true);
         }},
        {"object store", [&] { return mFacade->storeObjects({photo.get()}, {}, false, nullptr); }},
        {"assets of a guid",
         [&] {
             std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> assets;
             return mFacade->getAssetDataCopy(QString("asset-a"), true, assets);
         }},
        {"an asset",
         [&] {
             KXCloudConnectAsset* asset = nullptr;
             return mFacade->getAssetDataCopy(QString("asset-a"), kCloudAssetBorder, true, asset);
         }},
        {"assets of guids",
         [&] {
             std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> assets;
             return mFacade->getAssetDataCopy(QStringList {"asset-a"}, kCloudAssetBorder, true, assets);
         }},
        {"asset store", [&] { return mFacade->storeAssetData({}, true, nullptr); }},
        {"asset count up",
         [&] { return mFacade->incrementAssetData("asset-a", kCloudAssetBorder, true, false, nullptr); }},
        {"asset count down, queued",
         [&] {
             int count = 0;
             return mFacade->decrementAssetData("asset-a", kCloudAssetBorder, true, true, count, nullptr);
         }},
        {"asset count down",
         [&] {
             int count = 0;
             return mFacade->decrementAssetData("asset-a", kCloudAssetBorder, true, false, count, nullptr);
         }},
        {"asset removal", [&] { return mFacade->deleteAssetData("asset-a", kCloudAssetBorder, true, nullptr); }},
        {"assets of guids from the server",
         [&] {
             KXHttp http;
             return mFacade->syncAssets(QStringList {"asset-a"}, true, true, &http, nullptr);
         }},
        {"every asset from the server", [&] { return mFacade->syncAssets(nullptr); }},
        {"asset synchronisation queued", [&] { return mFacade->syncronizeAssets(); }},
        {"storage estimate queued", [&] { return mFacade->calculateStorageUsageAsync(); }},
        {"storage report",
         [&] {
             QString report;
             return mFacade->createStorageReport(report);
         }},
        {"storage set up", [&] { return mFacade->initializeStorage(); }},
        {"storage keys changed", [&] { return mFacade->changeB2("key-id", "key"); }},
        {"extras from the server", [&] { return mFacade->syncExtras(true, nullptr); }},
        {"a client's objects removed", [&] { return mFacade->removeClientObjects("client-b"); }},
    };
    // The check isn't fatal, so a row that fails is reported by its label and the remaining rows
    // still run.
    for (const auto& [what, run] : rows)
        EXPECT_EQ(run(), kKXErrNotReady) << what;
    EXPECT_TRUE(mFacade->clientGUID().isEmpty()) << "no configuration to ask";
    // A catalog change made into a message after the stop names no client: there is no configuration to ask.
    KXExploreServiceChange change;
    // Just the kind of change, the GUID and the item type are set. These carry over into the
    // message without a configuration; the client's GUID is the part that can't be filled in.
    change.message = kExploreChangeUpdate;
    change.guid = "photo-stopped";
    change.itemType = kExploreItemTypePhoto;
    const KXCloudConnectChange converted = mFacade->convertMsg(change);
    EXPECT_EQ(converted.guid, "photo-stopped");
    EXPECT_EQ(converted.type, kCloudChangeUpdate);
    EXPECT_TRUE(converted.clientGuid.isEmpty()) << "a message made without a configuration";
    // What the list already holds is copied out as it is.
    std::vector<_KXCloudConnectClientData> kept;
    EXPECT_OK(mFacade->getClients(false, false, nullptr, kept)) << "the list";
    // An empty list would also come with success, so the size is compared with the one taken
    // before the stop.
    EXPECT_EQ(kept.size(), listed.size());
    _KXCloudConnectClientData cached;
    EXPECT_OK(mFacade->getClientData(known.clientGuid, false, cached)) << "a listed client";
    EXPECT_EQ(cached.clientGuid, known.clientGuid);
    EXPECT_EQ(cached.clientName, known.clientName);
    EXPECT_TRUE(photo->isChanged()) << "an update that went nowhere keeps its marks";
    // Categories that a category sync fetched as the stop came: what needs the configuration (the second conflict
    // name holds this client's name), the controller (the upload of a renamed category) or the storage (a preview)
    // is refused where it is needed; the rest is taken.
    const auto category = [&](const char* uuid, const QString& name) {
        auto made = KXMakeShared<KXNDPresetCategory>();
        made->setUUID(uuid);
        made->setName(name);
        made->setType("User");
        made->setPluginID({kKXVeskPluginIDDevelop});
        return made;
    };
    // The length tells the two names apart: "Portraits" has 9 characters and gets the UUID ending
    // in c1, "Portraits Conflicted" has 20 and gets the one ending in c2. They have to be two
    // categories, so that both names are taken.
    for (const QString& name : {QString("Portraits"), QString("Portraits Conflicted")})
        ASSERT_OK(mSettings->saveCategory(
            category(name.size() > 9 ? "0a1b2c3d-0000-4000-8000-0000000000c2" : "0a1b2c3d-0000-4000-8000-0000000000c1",
                     name)
                .get(),
            "test"));
    // Its UUID is new but its name is the one that c2 holds already. Setting it apart needs a
    // second conflict name with the client's name in it, and without a configuration there is
    // none.
    const auto twice = category("0a1b2c3d-0000-4000-8000-0000000000c3", "Portraits Conflicted");
    EXPECT_EQ(KXCloudConnectTestAccess::takeCategories(*mFacade, {twice.get()}), kKXErrNotReady)
        << "a second conflict name";
    const auto shown = category("0a1b2c3d-0000-4000-8000-0000000000c4", "Shown");
    // No other category is called "Shown", so there is no name conflict and the preview alone
    // brings about the refusal.
    shown->setPreview("preview");
    EXPECT_EQ(KXCloudConnectTestAccess::takeCategories(*mFacade, {shown.get()}), kKXErrNotReady) << "a preview";
    // The category c5 arrives with the name that c1 holds, so it is stored as "Portraits
    // Conflicted". That first conflict name is made without the client's name and therefore works
    // after the stop.
    const auto once = category("0a1b2c3d-0000-4000-8000-0000000000c5", "Portraits");
    EXPECT_OK(KXCloudConnectTestAccess::takeCategories(*mFacade, {once.get()})) << "a first conflict name";
    KXSharedPtrCpp<KXNDPresetCategory> taken;
    ASSERT_OK(mSettings->getCategoryByUUIDCopy(once->uuid(), taken));
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->name(), "Portraits Conflicted");
    // From here on the calls don't share one code: some give their own error, some succeed with
    // nothing done. Code that tests only for "not ready" would miss these cases.
    EXPECT_EQ(mFacade->loadModel(nullptr), kKXErrWrongItemType) << "a model load without a model";
    EXPECT_EQ(mFacade->storeExtra({}), 1048) << "an extra stored without a model";
    EXPECT_EQ(mFacade->deleteExtra({}), 1048) << "an extra deleted without a model";
    // Each setter is given the opposite of the current value, so the call is a real change
    // whatever the setting was before.
    mFacade->setSyncExtras(!mFacade->syncExtras()); // no controller to tell
    mFacade->setSyncPresets(!mFacade->syncPresets());
    EXPECT_EQ(mFacade->fixupSyncPresetCategories(nullptr), kKXErrBadParam) << "a preset that isn't there";
    mFacade->clearB2Access();
    // Starts with one null entry, so the empty vector checked below shows that the call clears its
    // result even when it refuses.
    std::vector<KXSharedPtrCpp<KXCloudConnectAsset>> assets(1);
    EXPECT_EQ(mFacade->searchAssetCopy({}, assets), 1048) << "asset search without a model";
    EXPECT_TRUE(assets.empty());
    KXRemoteDrive* drive = nullptr;
    EXPECT_EQ(mFacade->createFileStorageDrive(drive), KXCloudConnect::kErrNoStorageService);
    bool enrolledNow = true;
    QString message;
    EXPECT_EQ(mFacade->enroll({}, nullptr, enrolledNow, message), kKXErrBadParam)
        << "enrolment without a configuration";
    EXPECT_TRUE(enrolledNow) << "a refused enrolment leaves the flag as it was";
    EXPECT_OK(mFacade->loginAsync()) << "a login without a configuration";
    EXPECT_FALSE(mFacade->loginRunning());
    // A failed login still ends the startup, so whatever waits for startupDone() isn't held up,
    // and the outdated code is kept for isClientOutdated().
    mFacade->loginDone(false, KXCloudConnect::kErrClientOutdated);
    EXPECT_TRUE(mFacade->startupDone()) << "a login's end with no controller to tell";
    EXPECT_TRUE(mFacade->isClientOutdated());
    // Differs from the row for a removal here in the third argument, which asks for removal on the
    // server. Offline this is forbidden, while the local removal above was not ready.
    EXPECT_EQ(mFacade->remove({key}, false, true, QString(), true), kKXErrForbidden)
        << "removal on the server, offline";
    KXExploreResultView* view = nullptr;
    EXPECT_EQ(mFacade->searchAdvancedSync(nullptr, KXExploreSortParams(), view, nullptr, nullptr), kKXErrBadParam);
    bool canCreate = true;
    // Being offline is answered with success and a plain no, so a caller has to read the flag and
    // not just the code.
    EXPECT_OK(mFacade->canCreateVersion("photo-stopped", canCreate)) << "offline";
    EXPECT_FALSE(canCreate);
    __KXImage* image = nullptr;
    EXPECT_OK(mFacade->getPreviewSync("photo-stopped", {}, KXCloudConnect::kPreview, nullptr, image)) << "offline";
    EXPECT_EQ(image, nullptr);
    EXPECT_OK(mFacade->shutdown()) << "a second stop";
    // A stop ends the work but leaves the shared instance in place, so callers that still hold the
    // pointer can go on calling it.
    EXPECT_EQ(KXCloudConnect::sharedInstance(), mFacade);

    // One that was never initialised has no client for the server, and one started without a catalog can't turn a
    // cloud key into the catalog's.
    endSyncProcess();
    ASSERT_OK(KXCloudConnect::startup(nullptr, nullptr));
    // The rest of the test works on this new instance and no longer touches mFacade.
    KXCloudConnect* bare = KXCloudConnect::sharedInstance();
    const std::pair<const char*, std::function<int()>> unstarted[] = {
        {"logout", [&] { return bare->logout(nullptr); }},
        {"client name", [&] { return bare->setClientName("renamed"); }},
        {"messages since",
         [&] {
             std::vector<KXCloudConnectChange> changes;
             QString next;
             return bare->getMessages(QDateTime::currentDateTimeUtc(), changes, next);
         }},
        {"message store", [&] { return bare->storeMessages({KXCloudConnectChange {}}, true); }},
        {"preset store", [&] { return bare->storePreset(nullptr, true); }},
        {"object removal", [&] { return bare->deleteObject("photo-stopped", kExploreItemTypePhoto, nullptr); }},
        {"clients",
         [&] {
             std::vector<_KXCloudConnectClientData> clients;
             return bare->getClients(true, false, nullptr, clients);
         }},
        {"change bus", [&] { return bare->clearChangeBus(nullptr); }},
        {"settings of photos",
         [&] {
             KXCloudConnectService::SettingsMap settings;
             return bare->getSettingsForPhotos({"photo-stopped"}, {}, settings);
         }},
        {"settings",
         [&] {
             std::vector<KXNDPresetWrapper*> records;
             return bare->getSettings({}, records);
         }},
        {"settings store", [&] { return bare->setSettingForPhotos({}, false); }},
        {"settings removal", [&] { return bare->deleteSettings({}); }},
        {"settings unlinked", [&] { return bare->removeSettingForPhotos({}); }},
        {"photo search",
         [&] {
             std::vector<KXCloudConnectService::_KXCloudConnectSearchPhotoResultsRec> results;
             return bare->searchPhotos({}, 0, 0, 0, results);
         }},
        {"root folders",
         [&] {
             std::vector<KXExploreKey> roots;
             return bare->getRootFolders(roots);
         }},
    };
    for (const auto& [what, run] : unstarted)
        EXPECT_EQ(run(), kKXErrNotReady) << "not initialised: " << what;
    // What goes to a client for the server or a controller that isn't there does nothing; a changed configuration
    // needs one.
    bare->setBlockAI(true);
    // None of the results are checked for these calls; returning from them without a service or
    // controller is the point.
    bare->hintShutdown();
    bare->setSyncPresets(!bare->syncPresets()); // no configuration to ask whether the client is enrolled
    bare->loadServiceCombo(nullptr);
    EXPECT_EQ(bare->reinitialize(), kKXErrNoObject);
    KXExploreKey local;
    // For a photo that isn't on this computer the same call succeeds with the key unchanged.
    // Having no catalog to ask is an error instead, yet the out parameter is filled with the
    // caller's key all the same.
    EXPECT_EQ(bare->machineLocalizeKey(key, local), kKXErrNoObject);
    EXPECT_EQ(local, key) << "the key stays as it came";

    // Initialised without a catalog, it refuses what reads the catalog.
    const auto config = KXMakeShared<TestSyncConfig>(path("bare"));
    bool created = false;
    // The refusals above came before this call. Now the facade is initialised, and what still
    // refuses does so for want of a catalog.
    ASSERT_OK(bare->initialize(syncTaskManager(), config.get(), created));
    auto version = KXMakeShared<KXExploreVersion>();
    version->setGuid("version-bare");
    // Starts at -1, so the 0 checked after the loop shows that the call resets the count although
    // it refuses.
    int count = -1;
    KXExploreBaseItem* original = nullptr;
    // The rows write into the variables captured by reference, which are looked at once the loop
    // has run. A null version gets the same code here as a real one.
    const std::pair<const char*, std::function<int()>> noCatalog[] = {
        {"published count", [&] { return bare->countPublishedFiles(count); }},
        {"original of a version", [&] { return bare->findOriginalForVersion("version-bare", original); }},
        {"version in its folder", [&] { return bare->ensureVersionInFolderParent(version.get()); }},
        {"no version", [&] { return bare->ensureVersionInFolderParent(nullptr); }},
        {"policy",
         [&] {
             KXCloudConnectPolicy policy = kKXCloudConnectPolicyOriginal;
             return bare->getPolicy("photo-stopped", policy);
         }},
        {"policy change", [&] { return bare->changePolicy("folder-a", kKXCloudConnectPolicyProxy); }},
    };
    for (const auto& [what, run] : noCatalog)
        EXPECT_EQ(run(), kKXErrNotReady) << "no catalog: " << what;
    EXPECT_EQ(original, nullptr);
    EXPECT_EQ(count, 0);
    // It enrols and ends a login with no catalog to tell.
    bare->cloudService()->setServerSettings({}, {mServer.serverName()});
    bare->cloudService()->updateServerURLs(mServer.serverName());
    bool bareEnrolled = false;
    QString bareMessage;
    // It joins an account under a client GUID of its own. Fields of the request that aren't named
    // here keep their defaults.
    EXPECT_OK(bare->enroll({.email = "a@example.com",
                            .password = "pw",
                            .clientName = "bare",
                            .clientGuid = "client-bare",
                            .clientType = "test",
                            .secret = "secret-bare",
                            .majorVersion = 1},
                           nullptr, bareEnrolled, bareMessage))
        << "no catalog: enrolment";
    EXPECT_TRUE(bareEnrolled);
    // The end of the login is reported by hand. With success and an enrolled client it makes the
    // facade ready, even with no catalog to be told.
    bare->loginDone(true, kKXNoError);
    EXPECT_TRUE(bare->isReady()) << "no catalog: the login's end";
}

TEST_F(CloudItems, ToolsForCloudItemsNeedTheHostsFactory)
{
    // Cleared first, so that the null checked next doesn't depend on what the fixture may have
    // set.
    mFacade->setToolsForFilterFactory(nullptr);
    EXPECT_EQ(mFacade->createToolsForFilter(), nullptr);
    mFacade->setToolsForFilterFactory(&mTools);
    const auto tools = KXAdopt(mFacade->createToolsForFilter());
    ASSERT_TRUE(tools);
    EXPECT_EQ(tools->getCache(), mFacade->model()->cache());
    // The path stands for a place that this computer lacks. The tools still report its volume as
    // online, so cloud items aren't treated as offline for want of a local disk.
    EXPECT_TRUE(tools->isVolumeOnline(KXQtPath("/nowhere")));
    // The facade was given the address of a fixture member, so it is taken back before the fixture
    // goes.
    mFacade->setToolsForFilterFactory(nullptr);
}

} // namespace

namespace {

TEST_F(CloudItems, AnAlbumRecordNamesTheAlbumsHoldingItAndItsMembersAreResolvedHere)
{
    // The last argument is the number of members. The inner album gets 2, which is the count
    // expected among the children of its record.
    const QString outer = makeAlbum("album-outer", "Outer", 0);
    const QString inner = makeAlbum("album-inner", "Inner", 2);
    // One pointer gives up its reference with detach() and the other takes it over with adopt(),
    // so the count stays right across the cast. The cast itself is unchecked and relies on
    // makeAlbum having made an album.
    auto album = KXSharedPtrCpp<KXExploreAlbum>::adopt(static_cast<KXExploreAlbum*>(catalogItem(inner).detach()));
    const auto outerAlbum = catalogItem(outer);
    ASSERT_TRUE(album && outerAlbum);
    {
        // The lock is held only while the membership is added; the scope frees it before the album
        // is turned into a record.
        const KXExploreItemLocker lock(album.get());
        // The membership is stored with both the holder's local key and its GUID. The record has
        // to name the GUID, as a key of this catalog means nothing to another client.
        ASSERT_OK(album->addAlbumMembership(outerAlbum->id(), outer));
    }
    KXCloudConnectService* service = mFacade->cloudService();
    QJsonObject record;
    ASSERT_OK(service->albumRecordToJson(album.get(), true, record));
    ASSERT_EQ(record["membership"].toArray().size(), 1);
    EXPECT_EQ(record["membership"].toArray()[0].toObject()["key"].toString(), outer) << "the holder by its GUID";
    ASSERT_EQ(record["children"].toArray().size(), 2);

    // Another client's photo joins: members that this catalog holds come back by their local keys, the other by its
    // GUID key.
    QJsonArray children = record["children"].toArray();
    children.append(QJsonObject {{"key", "photo-of-another-client"}, {"itemType", int(kExploreItemTypePhoto)}});
    // The array is a value copied out of the record, so the added child only counts once the array
    // is put back.
    record["children"] = children;
    KXExploreBaseItem* raw = nullptr;
    ASSERT_OK(service->albumRecordFromJson(record, raw));
    const auto read = KXSharedPtrCpp<KXExploreAlbum>::adopt(static_cast<KXExploreAlbum*>(raw));
    std::vector<KXExploreKey> members;
    ASSERT_OK(read->getChildren(members));
    // Two members from this catalog and the one added by hand make 3. A member that can't be
    // resolved here must not be dropped.
    ASSERT_EQ(members.size(), 3u);
    std::vector<KXExploreKey> local;
    ASSERT_OK(album->getChildren(local));
    for (const KXExploreKey& key : local)
        EXPECT_TRUE(read->hasChild(key)) << "a local member keeps its catalog key";
    EXPECT_TRUE(read->hasChild(KXCloudConnectModel::makeGuidKey("photo-of-another-client", kExploreItemTypePhoto)));
    // This overload gives GUIDs for both sorts of key, so members from here and from elsewhere can
    // be looked up in the same way.
    QStringList guids;
    read->getChildren(guids);
    EXPECT_TRUE(guids.contains(photoGuid(0)));
    EXPECT_TRUE(guids.contains("photo-of-another-client"));

    // An order map without children is not read.
    QJsonObject orderOnly = record;
    orderOnly.remove("children");
    // The map gives the first child the position 3. Were it read although the children are
    // missing, that entry would turn up in getChildrenOrder().
    orderOnly["order_map"] = QJsonArray {QJsonObject {{"explore_key", children[0]}, {"order", 3}}};
    // Reusing raw is fine for ownership, because the album from the first read already belongs to
    // its own shared pointer.
    ASSERT_OK(service->albumRecordFromJson(orderOnly, raw));
    const auto unordered = KXSharedPtrCpp<KXExploreAlbum>::adopt(static_cast<KXExploreAlbum*>(raw));
    QMap<KXExploreKey, int> order;
    unordered->getChildrenOrder(order);
    EXPECT_TRUE(order.isEmpty());
}

} // namespace
