#include "Common/KXServices/CloudConnect/KXCloudConnectSync.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Platform/Document/KXImageFormatTypes.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include <future>
#include <regex>
#include <thread>

namespace {

/// What other clients changed, applied here as the poller applies a batch of messages.
class CloudApply : public CloudSync {
protected:
    int apply(const std::vector<KXCloudConnectChange>& changes)
    {
        KXHttp http;
        return mFacade->poller()->applyBatch(changes, &http, nullptr);
    }

    /// A photo of the other client, stored on the server.
    void storeRemotePhoto(KXCloudConnectService* other, const QString& guid)
    {
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setGuid(guid);
        photo->setName(guid + ".jpg");
        photo->setCloudConnectClientGuid("peer-b");
        ASSERT_OK(other->storePhoto({photo.get()}, {}, false, nullptr));
    }

    QString storedRendition(const QString& guid, int kind)
    {
        KXCloudConnectPreviewData data;
        mFacade->model()->getPreviewData(guid, kind, data);
        return data.id;
    }

    KXCloudConnectController* controller() { return mFacade->controller(); }

    /// The poller takes the other client's message of the photo's settings in on its own time, and stores that record
    /// here while the photo has none. An edit that a test makes before then would race with that write; made after
    /// it, the edit meets the server's record only where the test applies it.
    void waitForThePollerToStore(const QString& photo, const QByteArray& text)
    {
        ASSERT_TRUE(waitUntil([&] { return settingsOf(photo) == text; }, std::chrono::seconds(20)));
    }

    /// Runs `road` while another thread edits the photo at the moment the settings service has checked that the
    /// settings here are not newer than the server's record and is about to write that record. The edit is given a
    /// second to land in between; where the check and the write are one step it waits, and lands after the write.
    void editBetweenTheCheckAndTheWrite(const QString& photo, const QByteArray& text, const std::function<void()>& road)
    {
        std::promise<void> landed;
        std::future<void> edited = landed.get_future();
        std::thread editor;
        mSettings->setCheckedWriteHook([&](const QString& guid) {
            if (guid != photo || editor.joinable())
                return;
            editor = std::thread([&] {
                editSettings(photo, text);
                landed.set_value();
            });
            edited.wait_for(std::chrono::seconds(1));
        });
        road();
        mSettings->setCheckedWriteHook({});
        ASSERT_TRUE(editor.joinable()) << "the server's record was never written";
        editor.join();
    }

    std::string settingsUuidOf(const QString& photo)
    {
        QString guid = photo;
        KXSharedPtrCpp<KXNDPresetWrapper> record;
        EXPECT_OK(mSettings->getSettingForPhotoCopy2(guid, record, kKXVeskPluginIDDevelop, false, false));
        return record ? record->uuid() : std::string();
    }
};

TEST_F(CloudApply, APhotoRecordKeepsTheRenditionsItNamesAndForgetsTheOthers)
{
    const auto other = peer();
    ASSERT_NO_FATAL_FAILURE(storeRemotePhoto(other.get(), "remote-1"));
    std::vector<KXCloudConnectService::KXCloudConnectDataForPreview> named;
    for (const int kind : {kCloudPreviewPreview, kCloudPreviewEditable})
        named.push_back(
            {.guid = "remote-1", .kind = kind, .data = {.id = QString("cloud-%1").arg(kind), .type = kind}});
    ASSERT_OK(other->setPreviewDataForGuid(named, nullptr));
    // This client still has records of every kind, from before the other client dropped two of them.
    for (const int kind :
         {kCloudPreviewPreview, kCloudPreviewOriginalPreview, kCloudPreviewEditable, kCloudPreviewOriginal})
        ASSERT_OK(
            mFacade->model()->storePreviewData("remote-1", kind, {.id = QString("old-%1").arg(kind), .type = kind}));

    ASSERT_OK(apply(
        {{.guid = "remote-1", .clientGuid = "peer-b", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto}}));
    EXPECT_EQ(storedRendition("remote-1", kCloudPreviewPreview), "cloud-2");
    EXPECT_EQ(storedRendition("remote-1", kCloudPreviewEditable), "cloud-8");
    EXPECT_EQ(storedRendition("remote-1", kCloudPreviewOriginalPreview), "");
    EXPECT_EQ(storedRendition("remote-1", kCloudPreviewOriginal), "");
}

TEST_F(CloudApply, ARecordOfThisClientsPhotoThatTheCatalogLostPutsItBackIntoTheCatalog)
{
    // This client published the photo; the catalog has since lost its row, and the server still holds its record.
    ASSERT_NO_FATAL_FAILURE(writePicture("photos/lost.png", {20, 10}, Qt::darkRed));
    const auto other = peer();
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("lost-here");
    photo->setName("lost.png");
    photo->setCloudConnectClientGuid(mConfig->getClientGuid());
    photo->setCloudConnectObject(true);
    photo->setParent(KXCloudConnectModel::makeGuidKey(folderGuid(), kExploreItemTypeFolder));
    ASSERT_OK(other->storePhoto({photo.get()}, {}, false, nullptr));
    ASSERT_NO_FATAL_FAILURE(storeRemotePhoto(other.get(), "theirs"));

    KXHttp http;
    std::vector<KXExploreServiceChange> changes;
    ASSERT_OK(mFacade->syncPhotos({KXCloudConnectModel::makeGuidKey("lost-here", kExploreItemTypePhoto),
                                   KXCloudConnectModel::makeGuidKey("theirs", kExploreItemTypePhoto)},
                                  changes, &http, nullptr));
    bool local = false;
    ASSERT_OK(mCatalog->isLocal(QString("lost-here"), local));
    EXPECT_TRUE(local) << "the catalog holds its own photo again";
    EXPECT_FALSE(mFacade->model()->exists("lost-here")) << "it is no cloud copy";
    const auto back = catalogItem("lost-here");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name(), "lost.png");
    KXExploreKey folder;
    ASSERT_OK(mCatalog->keyForGuid(folderGuid(), folder));
    EXPECT_EQ(back->parent(), folder) << "in its folder, under the catalog's key";
    // Another client's photo is still stored as a cloud copy.
    ASSERT_OK(mCatalog->isLocal(QString("theirs"), local));
    EXPECT_FALSE(local);
    EXPECT_TRUE(mFacade->model()->exists("theirs"));
}

TEST_F(CloudApply, AFolderOfThisClientThatTheCatalogLacksIsNoCloudFolderByMessageButIsInTheAccountsDownload)
{
    // The start-up audit reads the account's folders as the download does: it must be over before the folder exists.
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const auto other = peer();
    auto folder = KXMakeShared<KXExploreFolder>();
    folder->setGuid("own-folder");
    folder->setName("gone");
    folder->setCloudConnectClientGuid(mConfig->getClientGuid());
    folder->setCloudConnectObject(true);
    ASSERT_OK(other->storeFolder({folder.get()}, {}, false, nullptr));

    ASSERT_OK(apply({{.guid = "own-folder",
                      .clientGuid = mConfig->getClientGuid(),
                      .type = kCloudChangeUpdate,
                      .objectType = kCloudObjectFolder}}));
    EXPECT_FALSE(mFacade->model()->exists("own-folder")) << "by message it is reconciled, and the catalog lacks it";
    ASSERT_OK(mFacade->syncFolders(false, nullptr));
    EXPECT_TRUE(mFacade->model()->exists("own-folder")) << "the download stores every folder that the catalog lacks";
    EXPECT_FALSE(mFacade->model()->exists(folderGuid())) << "and leaves the catalog's own";
    // A later message of that folder updates the sync model's copy: a batch that failed on it would be applied
    // again at every poll, and no later message would ever be applied.
    EXPECT_OK(apply({{.guid = "own-folder",
                      .clientGuid = mConfig->getClientGuid(),
                      .type = kCloudChangeUpdate,
                      .objectType = kCloudObjectFolder}}));
}

TEST_F(CloudApply, SettingsThatAnotherClientRemovesGoFromACloudPhotoButNotFromThisCatalogsOwn)
{
    ASSERT_NO_FATAL_FAILURE(writeDevelopSettings(mSettings.get(), "remote-2", "cloud edit"));
    editSettings(photoGuid(0), "own edit");
    const std::string cloudUuid = settingsUuidOf("remote-2");
    const std::string ownUuid = settingsUuidOf(photoGuid(0));
    ASSERT_FALSE(cloudUuid.empty());
    ASSERT_FALSE(ownUuid.empty());

    const auto willRemove = [](const std::string& uuid, const QString& photo) {
        return KXCloudConnectChange {.guid = QString::fromStdString(uuid),
                                     .clientGuid = "peer-b",
                                     .type = kCloudChangeNDWillRemoveSettings,
                                     .objectType = kCloudObjectNDESettings,
                                     .changeGuid = photo};
    };
    ASSERT_OK(apply({willRemove(cloudUuid, "remote-2"), willRemove(ownUuid, photoGuid(0))}));
    EXPECT_EQ(settingsOf("remote-2"), "");
    EXPECT_EQ(settingsOf(photoGuid(0)), "own edit") << "the catalog's photo isn't one that the cloud keeps";
}

TEST_F(CloudApply, SettingsThatAnotherClientRemovesStayWhileTheCatalogCannotSayWhoseThePhotoIs)
{
    // A catalog that is shutting down answers no reads, and the photo may well be one of its own: its edit stays.
    const QString photo = photoGuid(0);
    editSettings(photo, "own edit");
    const std::string ownUuid = settingsUuidOf(photo);
    ASSERT_FALSE(ownUuid.empty());
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    ASSERT_OK(KXExploreService::shutdown());

    const LogCapture log;
    KXHttp http;
    EXPECT_EQ(mFacade->syncPhotoSettings({{.guid = QString::fromStdString(ownUuid),
                                           .clientGuid = "peer-b",
                                           .type = kCloudChangeNDWillRemoveSettings,
                                           .objectType = kCloudObjectNDESettings,
                                           .changeGuid = photo}},
                                         &http, nullptr),
              kKXErrWrongItemType);
    EXPECT_NE(log.text().find(QString("Event %1 ").arg(kKXErrWrongItemType).toStdString()), std::string::npos)
        << log.text();
    EXPECT_EQ(settingsOf(photo), "own edit");
}

TEST_F(CloudApply, AnEditHereNewerThanTheServersRecordStaysAndGoesUpAgain)
{
    // The server's older record would replace an edit whose upload it also cancels: both sides would lose it.
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const auto other = peer();
    const QString photo = photoGuid(0);
    peerEditsSettings(other.get(), photo, "older there", QDateTime::currentDateTimeUtc().addSecs(-600));
    ASSERT_NO_FATAL_FAILURE(waitForThePollerToStore(photo, "older there"));
    // The edit's upload waits in the queue when the server's record comes, and the batch deletes it.
    controller()->pause();
    auto resume = qScopeGuard([&] { controller()->unpause(); });
    editSettings(photo, "newer here");
    ASSERT_TRUE(waitUntil([&] { return queuedJobOf(controller(), KXCloudConnectController::kStoreNDE, photo) > 0; },
                          std::chrono::seconds(10)));
    ASSERT_OK(apply({{.guid = photo,
                      .clientGuid = "peer-b",
                      .type = kCloudChangeNDPhotoChanged,
                      .objectType = kCloudObjectNDESettings}}));
    EXPECT_EQ(settingsOf(photo), "newer here");
    resume.dismiss();
    controller()->unpause();
    EXPECT_TRUE(
        waitUntil([&] { return serverSettingsOf(other.get(), photo) == "newer here"; }, std::chrono::seconds(20)));
}

TEST_F(CloudApply, TheAccountsDownloadKeepsAnEditHereNewerThanTheServersRecord)
{
    // The account's download reads every photo with its settings: an older record there must not replace an edit
    // that is still on its way up.
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const auto other = peer();
    const QString photo = photoGuid(0);
    peerEditsSettings(other.get(), photo, "older there", QDateTime::currentDateTimeUtc().addSecs(-600));
    ASSERT_NO_FATAL_FAILURE(waitForThePollerToStore(photo, "older there"));
    controller()->pause();
    const auto resume = qScopeGuard([&] { controller()->unpause(); });
    editSettings(photo, "newer here");
    ASSERT_OK(mFacade->syncPhotos(false, 0, nullptr, {}));
    EXPECT_EQ(settingsOf(photo), "newer here");
}

TEST_F(CloudApply, AnEditMadeWhileTheServersRecordIsAppliedStays)
{
    // The server's record is newer than the settings here when the sync looks, and the photographer edits the photo
    // before the record is written: the edit is the last word, and the record must not replace it.
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const auto other = peer();
    const QString photo = photoGuid(0);
    peerEditsSettings(other.get(), photo, "there", QDateTime::currentDateTimeUtc().addSecs(600));
    ASSERT_NO_FATAL_FAILURE(waitForThePollerToStore(photo, "there"));
    ASSERT_NO_FATAL_FAILURE(editBetweenTheCheckAndTheWrite(photo, "here", [&] {
        EXPECT_OK(apply({{.guid = photo,
                          .clientGuid = "peer-b",
                          .type = kCloudChangeNDPhotoChanged,
                          .objectType = kCloudObjectNDESettings}}));
    }));
    EXPECT_EQ(settingsOf(photo), "here");
}

TEST_F(CloudApply, AnEditMadeWhileTheAccountsDownloadWritesTheServersRecordStays)
{
    ASSERT_OK(mFacade->publishAsync(folderGuid(), kKXCloudConnectPolicyProxy));
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    const auto other = peer();
    const QString photo = photoGuid(0);
    peerEditsSettings(other.get(), photo, "there", QDateTime::currentDateTimeUtc().addSecs(600));
    ASSERT_NO_FATAL_FAILURE(waitForThePollerToStore(photo, "there"));
    controller()->pause();
    const auto resume = qScopeGuard([&] { controller()->unpause(); });
    ASSERT_NO_FATAL_FAILURE(
        editBetweenTheCheckAndTheWrite(photo, "here", [&] { EXPECT_OK(mFacade->syncPhotos(false, 0, nullptr, {})); }));
    EXPECT_EQ(settingsOf(photo), "here");
}

TEST_F(CloudApply, AnotherClientsPhotoReadFromTheCloudKeepsAnEditHereNewerThanItsSettings)
{
    // A server may send another client's photo with its settings even unasked: an older record there must not replace
    // an edit made here since.
    const auto other = peer();
    const QString photo = "remote-7";
    ASSERT_NO_FATAL_FAILURE(storeRemotePhoto(other.get(), photo));
    peerEditsSettings(other.get(), photo, "older there", QDateTime::currentDateTimeUtc().addSecs(-600));
    ASSERT_NO_FATAL_FAILURE(waitForThePollerToStore(photo, "older there"));
    editSettings(photo, "newer here");
    QJsonObject record;
    {
        const std::lock_guard lock(mServer.lock());
        SyncServerStandIn::Account* account = mServer.account("a@example.com");
        record = account->photos[photo];
        const auto found = account->settings.find(photo);
        ASSERT_NE(found, account->settings.end());
        ASSERT_FALSE(found->second.empty());
        record["setting"] = found->second.begin()->second;
    }
    // The sync is held and its poller stopped, so that no poll or audit of its own, not even a poll under way when the
    // pause came, takes the reply meant for this read.
    mFacade->setPaused(true, true);
    const auto resume = qScopeGuard([&] { mFacade->setPaused(false, false); });
    ASSERT_OK(mFacade->poller()->stop());
    mServer.failNext(
        "GET /api/photos",
        HttpReply::json(
            {{"status", "OK"}, {"results", QJsonObject {{"photos", QJsonArray {record}}, {"more_pages", false}}}}));
    KXExploreKey key(photo, KXExploreKey::kOriginCloudConnect);
    key.setGuid(true);
    key.setItemType(kExploreItemTypePhoto);
    std::vector<KXExploreBaseItem*> items;
    ASSERT_OK(mFacade->readCopy(std::vector<KXExploreKey> {key}, 0, items));
    for (KXExploreBaseItem* item : items)
        item->Release();
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(settingsOf(photo), "newer here");
}

TEST_F(CloudApply, TheServersNewerSettingsDropTheRenditionsMadeWithThoseTheyReplace)
{
    // What the sync keeps of the photo's look was made with its settings here; the server's newer ones make it stale.
    const auto other = peer();
    const QString photo = "remote-6";
    editSettings(photo, "old look");
    const QString oldUuid = QString::fromStdString(settingsUuidOf(photo));
    ASSERT_FALSE(oldUuid.isEmpty());
    for (const int kind : {kCloudPreviewPreview, kCloudPreviewEditable})
        ASSERT_OK(mFacade->model()->storePreviewData(photo, kind, {.id = QString("old-%1").arg(kind), .type = kind}));
    KXImageCache* cache = mFacade->imageCache();
    ASSERT_TRUE(cache);
    ASSERT_OK(cache->write(oldUuid, QByteArray("rendered"), 4, 5, {}, nullptr, kKXImageFormatJPEG, "jpg"));
    ASSERT_TRUE(cache->entryExists(oldUuid, 4, 5, {}, {}));

    peerEditsSettings(other.get(), photo, "new look", QDateTime::currentDateTimeUtc().addSecs(60));
    ASSERT_OK(apply({{.guid = photo,
                      .clientGuid = "peer-b",
                      .type = kCloudChangeNDPhotoChanged,
                      .objectType = kCloudObjectNDESettings}}));
    EXPECT_EQ(settingsOf(photo), "new look");
    EXPECT_EQ(storedRendition(photo, kCloudPreviewPreview), "") << "the preview shows the old settings";
    EXPECT_EQ(storedRendition(photo, kCloudPreviewEditable), "old-8") << "the editable proxy has no settings";
    EXPECT_FALSE(cache->entryExists(oldUuid, 4, 5, {}, {}));
}

TEST_F(CloudApply, EveryPlugInsRecordOfAPhotoIsTaken)
{
    const auto other = peer();
    const QString photo = "remote-3";
    // One record for each of two plug-ins: both are the photo's, not only the newer of them.
    std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> records;
    for (const auto& [plugin, text] : {std::pair {std::string(kKXVeskPluginIDDevelop), QByteArray("develop")},
                                       {std::string(kKXVeskPluginIDResize), QByteArray("other")}}) {
        auto record = KXMakeShared<KXNDPresetWrapper>();
        const auto data = KXAdoptC(CFDataCreate(nullptr, text.constData(), text.size()));
        record->setData(data.get(), false);
        record->setPluginID({plugin});
        record->setUsage(kKXNDUsagePhotoSettings);
        record->setUUID(peerUuid(QString::fromStdString("peer-" + plugin)));
        record->setModified(QDateTime::currentDateTimeUtc().addSecs(plugin == kKXVeskPluginIDDevelop ? -30 : -60));
        records.push_back(record);
    }
    ASSERT_OK(other->setSettingForPhotos({{records[0].get(), photo}, {records[1].get(), photo}}, nullptr));
    const KXCloudConnectChange changed {.guid = photo,
                                        .clientGuid = "peer-b",
                                        .type = kCloudChangeNDPhotoChanged,
                                        .objectType = kCloudObjectNDESettings};
    ASSERT_OK(apply({changed}));
    EXPECT_EQ(settingsOf(photo), "develop");
    QString guid = photo;
    KXSharedPtrCpp<KXNDPresetWrapper> second;
    ASSERT_OK(mSettings->getSettingForPhotoCopy2(guid, second, kKXVeskPluginIDResize, false, false));
    ASSERT_TRUE(second && second->data());
    EXPECT_EQ(second->data()->toQByteArray(), "other");
}

TEST_F(CloudApply, AServersSettingsRecordThatNamesNoPlugInLeavesThePhotosSettingsAndIsReportedAsRefused)
{
    // A photo's settings are kept by plug-in: a record that names none is not taken for the develop settings, even
    // when it is newer than the ones here.
    // The sync is held and its poller stopped, so that neither a poll of its own, not even one under way when the
    // pause came, nor an upload of the edit here meets the server's record before it loses its plug-in.
    mFacade->setPaused(true, true);
    const auto resume = qScopeGuard([&] { mFacade->setPaused(false, false); });
    ASSERT_OK(mFacade->poller()->stop());
    const QString photo = "remote-5";
    editSettings(photo, "mine");
    const auto other = peer();
    peerEditsSettings(other.get(), photo, "named nowhere", QDateTime::currentDateTimeUtc().addSecs(60));
    {
        const std::lock_guard lock(mServer.lock());
        for (auto& [kind, record] : mServer.account("a@example.com")->settings[photo])
            record.remove("plugins");
    }
    EXPECT_EQ(apply({{.guid = photo,
                      .clientGuid = "peer-b",
                      .type = kCloudChangeNDPhotoChanged,
                      .objectType = kCloudObjectNDESettings}}),
              kKXErrBadParam);
    EXPECT_EQ(settingsOf(photo), "mine");
}

// A facade may be started without a settings service: what the server sends of the photos' settings stays on the
// server, and every other part of the change is taken as with one. The written steps would reach the settings through
// the missing service.
TEST_F(CloudApply, AFacadeWithoutASettingsServiceTakesTheServersPhotosAndLeavesTheirSettings)
{
    endSyncProcess();
    KXCloudConnect::Options options;
    options.storageUrl = mServer.storage().url().toString();
    ASSERT_NO_FATAL_FAILURE(startSyncFacade(mCatalog.get(), nullptr, mConfig.get(), options, mFacade));
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    ASSERT_FALSE(mFacade->settingsService());
    ASSERT_NO_FATAL_FAILURE(waitForStartupReconcile());
    // The sync is held and its poller stopped, so that each photo reaches this client only through its row: a poll
    // under way when the pause came would run to its end and might bring one.
    mFacade->setPaused(true, true);
    const auto resume = qScopeGuard([&] { mFacade->setPaused(false, false); });
    ASSERT_OK(mFacade->poller()->stop());

    const auto other = peer();
    const QString photos[] = {"bare-settings", "bare-key", "bare-preset", "bare-account"};
    for (const QString& photo : photos) {
        ASSERT_NO_FATAL_FAILURE(storeRemotePhoto(other.get(), photo));
        ASSERT_NO_FATAL_FAILURE(
            peerEditsSettings(other.get(), photo, "look of " + photo.toUtf8(), QDateTime::currentDateTimeUtc()));
        ASSERT_OK(other->setPreviewDataForGuid(
            {{.guid = photo, .kind = kCloudPreviewPreview, .data = {.id = "cloud-" + photo, .type = 2}}}, nullptr));
    }
    // The record of a photo read by key carries its settings too, as a server may send them unasked.
    QJsonObject keyRecord;
    {
        const std::lock_guard lock(mServer.lock());
        SyncServerStandIn::Account* account = mServer.account("a@example.com");
        keyRecord = account->photos["bare-key"];
        keyRecord["setting"] = account->settings["bare-key"].begin()->second;
        keyRecord["files"] = QJsonObject {{"2", account->previews["bare-key"][kCloudPreviewPreview]}};
    }
    const auto photoUpdate = [](const QString& photo) {
        return KXCloudConnectChange {
            .guid = photo, .clientGuid = "peer-b", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto};
    };
    KXHttp http;
    bool unread = false;
    struct Row {
        const char* name;
        QString photo;
        bool stored; ///< The row's step stores the photo in the sync model.
        std::function<int()> step;
    };
    const Row rows[] = {
        {"photo settings by message", "bare-settings", false,
         [&] {
             return mFacade->syncPhotoSettings({{.guid = "settings-record-here",
                                                 .clientGuid = "peer-b",
                                                 .type = kCloudChangeNDWillRemoveSettings,
                                                 .objectType = kCloudObjectNDESettings,
                                                 .changeGuid = "bare-settings"},
                                                {.guid = "bare-settings",
                                                 .clientGuid = "peer-b",
                                                 .type = kCloudChangeNDPhotoChanged,
                                                 .objectType = kCloudObjectNDESettings}},
                                               &http, nullptr, &unread);
         }},
        {"photos by key", "bare-key", true,
         [&] {
             mServer.failNext("GET /api/photos",
                              HttpReply::json({{"status", "OK"},
                                               {"results", QJsonObject {{"photos", QJsonArray {keyRecord}},
                                                                        {"more_pages", false}}}}));
             std::vector<KXExploreServiceChange> changes;
             return mFacade->syncPhotos({KXCloudConnectModel::makeGuidKey("bare-key", kExploreItemTypePhoto)}, changes,
                                        &http, nullptr, &unread);
         }},
        {"a preset deleted beside a photo's update", "bare-preset", true,
         [&] {
             return apply({{.guid = "preset-gone",
                            .clientGuid = "peer-b",
                            .type = kCloudChangePresetDeleted,
                            .objectType = kCloudObjectNDESettings},
                           photoUpdate("bare-preset")});
         }},
        // Last: the account's download reads every photo of the account.
        {"the account's photos", "bare-account", true, [&] { return mFacade->syncPhotos(false, 0, nullptr, {}); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_FALSE(mFacade->model()->exists(row.photo));
        if (!row.stored)
            ASSERT_OK(mFacade->model()->storePreviewData(row.photo, kCloudPreviewPreview,
                                                         {.id = "kept-" + row.photo, .type = 2}));
        EXPECT_EQ(row.step(), kKXNoError);
        EXPECT_FALSE(unread);
        EXPECT_EQ(mFacade->model()->exists(row.photo), row.stored);
        EXPECT_EQ(storedRendition(row.photo, kCloudPreviewPreview), (row.stored ? "cloud-" : "kept-") + row.photo);
    }

    // The account's presets and categories have nowhere here to go, nor are there presets here to send: each preset
    // step answers 0.
    auto category = KXMakeShared<KXNDPresetCategory>();
    category->setUUID("0a1b2c3d-0000-4000-8000-0000000000b1");
    category->setName("Travel");
    category->setType("User");
    category->setUsage(kKXNDUsagePreset);
    category->setPluginID({kKXVeskPluginIDDevelop});
    ASSERT_OK(other->storePresetCategories({category.get()}, nullptr));
    auto style = KXMakeShared<KXNDPresetWrapper>();
    style->setUUID("0a1b2c3d-0000-4000-8000-0000000000b2");
    style->setUsage(kKXNDUsageStyle);
    style->setName("Copyright");
    style->setPluginID({"metadata.styles"});
    const QByteArray text = "x";
    style->setData(KXAdoptC(CFDataCreate(nullptr, text.constData(), text.size())).get(), false);
    style->setModified(QDateTime::currentDateTimeUtc());
    ASSERT_OK(other->setPresets({style.get()}, nullptr));
    const std::pair<const char*, std::function<int()>> presetSteps[] = {
        {"preset sync", [&] { return mFacade->syncPresets(false, kCloudAssetSpaceUser, nullptr); }},
        {"category sync", [&] { return mFacade->syncPresetCategories(nullptr); }},
        {"category sync by UUID", [&] { return mFacade->syncPresetCategories({category->uuid()}, &http, nullptr); }},
        {"built-in category", [&] { return mFacade->fixupSyncPresetCategories(style.get()); }},
    };
    for (const auto& [what, step] : presetSteps)
        EXPECT_EQ(step(), kKXNoError) << what;
    EXPECT_TRUE(style->categories().isEmpty());
}

// A facade may be started without a catalog too: a batch whose messages would ask the catalog whether it holds
// their items finds none of them held, queues nothing for their renditions, leaves the records of files removed from
// photos that it can't hold, and answers with what the server's records give. The written steps would ask the missing
// catalog.
TEST_F(CloudApply, AFacadeWithoutACatalogHoldsNoItemThatABatchNames)
{
    endSyncProcess();
    KXCloudConnect::Options options;
    options.storageUrl = mServer.storage().url().toString();
    ASSERT_NO_FATAL_FAILURE(startSyncFacade(nullptr, mSettings.get(), mConfig.get(), options, mFacade));
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
    ASSERT_FALSE(mFacade->catalog());
    // The sync is held, so that what a batch queues stays in the queue.
    mFacade->setPaused(true, true);
    const auto resume = qScopeGuard([&] { mFacade->setPaused(false, false); });
    KXCloudConnectController* controller = mFacade->controller();

    const auto other = peer();
    ASSERT_NO_FATAL_FAILURE(storeRemotePhoto(other.get(), "turned"));
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setGuid("emptied-album");
    album->setName("Emptied");
    album->setCloudConnectClientGuid("peer-b");
    ASSERT_OK(other->storeAlbums({album.get()}, {}, false, nullptr));
    ASSERT_OK(mFacade->model()->storePreviewData("unheld", kCloudPreviewOriginal,
                                                 {.id = "original-file", .type = kCloudPreviewOriginal}));
    struct Row {
        const char* name;
        KXCloudConnectChange change;
        int expected;
        QString guid; ///< The item whose renditions would be queued if the catalog held it.
        std::vector<KXCloudConnectJobType> kinds;
        int keptRecord = 0; ///< The kind of the item's rendition record that stays in the sync model.
    };
    // A photo's or an album's record is taken in through the catalog: each read answers that there is none.
    const Row rows[] = {
        {"a photo turned by another client",
         {.guid = "turned",
          .clientGuid = "peer-b",
          .type = kCloudChangeUpdate,
          .objectType = kCloudObjectPhoto,
          .changeHint = kExploreHintOrientationChanged},
         kKXErrNoObject,
         "turned",
         {KXCloudConnectController::kStorePreview, KXCloudConnectController::kStoreEditableProxy}},
        {"a child gone from an album",
         {.guid = "emptied-album",
          .clientGuid = "peer-b",
          .type = kCloudChangeUpdate,
          .objectType = kCloudObjectAlbum,
          .changeHint = kExploreHintChildRemoved,
          .changeGuid = "gone-child"},
         kKXErrNoObject,
         "gone-child",
         {KXCloudConnectController::kDeletePreview}},
        {"an original removed from a photo",
         {.guid = "unheld",
          .clientGuid = "peer-b",
          .type = kCloudChangeRemoveAsset,
          .objectType = kCloudObjectAsset,
          .changeHint = kCloudAssetOriginal},
         kKXNoError,
         "unheld",
         {},
         kCloudPreviewOriginal},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(apply({row.change}), row.expected);
        for (const KXCloudConnectJobType kind : row.kinds)
            EXPECT_FALSE(KXAdopt(controller->findQueuedJobCopy(kind, row.guid))) << kind;
        if (row.keptRecord)
            EXPECT_FALSE(storedRendition(row.guid, row.keptRecord).isEmpty());
    }
}

TEST_F(CloudApply, APhotoThatMovedFoldersReloadsTheFolderAndTheSyncTimeStepsBackAfterThePoll)
{
    const auto other = peer();
    auto folder = KXMakeShared<KXExploreFolder>();
    folder->setGuid("remote-folder");
    folder->setName("elsewhere");
    folder->setCloudConnectClientGuid("peer-b");
    ASSERT_OK(other->storeFolder({folder.get()}, {}, false, nullptr));
    ASSERT_NO_FATAL_FAILURE(storeRemotePhoto(other.get(), "remote-4"));
    // Both bits: the folder is read again once, as one that lost a child.
    ASSERT_OK(other->storeChanges({{.guid = "remote-4",
                                    .clientGuid = "peer-b",
                                    .type = kCloudChangeUpdate,
                                    .objectType = kCloudObjectPhoto,
                                    .changeHint = kExploreHintAddedToFolder | kExploreHintRemovedFromFolder,
                                    .changeGuid = "remote-folder"}},
                                  nullptr));
    ASSERT_TRUE(
        waitUntil([&] { return catalogItem("remote-folder") && catalogItem("remote-4"); }, std::chrono::seconds(20)));

    std::vector<KXCloudConnectChange> all;
    QString ignored;
    ASSERT_OK(other->getMessages({}, "000000000000", all, ignored));
    ASSERT_FALSE(all.empty());
    ASSERT_TRUE(all.back().crDate.isValid());
    // Messages of the same seconds may come later: the next poll asks from 4 seconds before the last one.
    EXPECT_TRUE(waitUntil(
        [&] {
            return mConfig->getLastMessageID() == all.back().index
                && mConfig->getLastMessageTimestamp() == all.back().crDate.addSecs(-4);
        },
        std::chrono::seconds(20)));
}

TEST_F(CloudApply, TheServersMessagesAreReadThroughTheFacadeAndReachTheBusUnderTheCatalogsKeys)
{
    const auto other = peer();
    const QString photo = photoGuid(1);
    const QString folder = folderGuid();
    ASSERT_OK(other->storeChanges(
        {{.guid = photoGuid(0), .clientGuid = "peer-b", .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto},
         {.guid = photo,
          .clientGuid = "peer-b",
          .type = kCloudChangeUpdate,
          .objectType = kCloudObjectPhoto,
          .changeHint = kExploreHintAddedToFolder,
          .changeGuid = folder}},
        nullptr));
    std::vector<KXCloudConnectChange> read;
    QString next;
    ASSERT_OK(mFacade->getMessages(QString("000000000000"), read, next));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_LT(read[0].index, read[1].index);
    std::vector<KXCloudConnectChange> since;
    ASSERT_OK(mFacade->getMessages(read[0].crDate.addSecs(-1), since, next));
    EXPECT_EQ(since.size(), 2u);
    EXPECT_EQ(mFacade->getMessages(QDateTime(), since, next), kKXErrBadParam);
    EXPECT_EQ(mFacade->getMessages(QString(), since, next), kKXErrBadParam);

    auto recorder = KXMakeShared<BusRecorder>();
    mCatalog->addListener(recorder.get(), 0);
    ASSERT_OK(apply({read[1]}));
    KXExploreKey photoKey;
    ASSERT_OK(mCatalog->keyForGuid(photo, photoKey));
    KXExploreKey folderKey;
    ASSERT_OK(mCatalog->keyForGuid(folder, folderKey));
    const auto heard = [&](const std::function<bool(const KXExploreServiceChange&)>& match) {
        return waitUntil([&] {
            const auto changes = recorder->changes();
            return std::any_of(changes.begin(), changes.end(), match);
        });
    };
    EXPECT_TRUE(heard([&](const KXExploreServiceChange& change) {
        return change.message == kExploreChangeUpdate && change.key == photoKey && change.reason == "CloudConnect";
    })) << "a photo that the catalog holds is named by its own key";
    EXPECT_TRUE(heard([&](const KXExploreServiceChange& change) {
        return change.guid == folder && change.key == folderKey && change.hint == kExploreHintChildAdded
            && change.hintGuid == photo;
    })) << "the folder that the photo joined hears of its child";
    mCatalog->removeListener(recorder.get());
}

// The albums that messages name are read on the caller's client, as the poller's other reads are: the stop's cancel of
// that client's transfers ends the read. A read that fails is logged here and returned.
TEST_F(CloudApply, AnAlbumReadByMessageGoesOnTheCallersClientAndAFailedReadIsLoggedAndReturned)
{
    ASSERT_NO_FATAL_FAILURE(waitForStartupReconcile());
    const auto other = peer();
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setGuid("their-album");
    album->setName("Theirs");
    album->setCloudConnectClientGuid("peer-b");
    ASSERT_OK(other->storeAlbums({album.get()}, {}, false, nullptr));
    const std::vector<KXCloudConnectChange> messages {
        {.guid = "their-album", .clientGuid = "peer-b", .type = kCloudChangeUpdate, .objectType = kCloudObjectAlbum}};

    KXHttp stopped;
    const auto cancelled = KXProgressCreate();
    KXProgressSetCancel(cancelled.get());
    stopped.setProgress(cancelled.get());
    EXPECT_EQ(mFacade->syncAlbums(messages, &stopped, nullptr), kKXErrCancelled);
    EXPECT_FALSE(mFacade->model()->exists("their-album"));

    mServer.failNext("GET /api/albums", HttpReply::json({{"status", "ERROR"}}, 500));
    KXHttp http;
    const LogCapture log;
    const int failed = mFacade->syncAlbums(messages, &http, nullptr);
    EXPECT_NE(failed, kKXNoError);
    EXPECT_NE(failed, kKXErrCancelled);
    const std::regex here("Event " + std::to_string(failed) + " on line [0-9]+ of KXCloudConnect\\.cpp");
    EXPECT_TRUE(std::regex_search(log.text(), here)) << log.text();
    EXPECT_FALSE(mFacade->model()->exists("their-album"));

    EXPECT_OK(mFacade->syncAlbums(messages, &http, nullptr));
    EXPECT_TRUE(mFacade->model()->exists("their-album"));
}

} // namespace
