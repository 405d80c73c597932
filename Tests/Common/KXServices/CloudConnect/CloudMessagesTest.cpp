#include "Common/KXServices/CloudConnect/KXCloudConnectSync.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

#include <QScopeGuard>

#include <atomic>

namespace {

/// Messages of the account applied at once, as the poller applies a batch.
class CloudMessages : public CloudSync {
protected:
    int apply(const KXCloudConnectChange& change)
    {
        KXHttp http;
        return mFacade->poller()->applyBatch({change}, &http, nullptr);
    }

    KXCloudConnectPreviewData record(const QString& guid, int kind)
    {
        KXCloudConnectPreviewData data;
        EXPECT_OK(mFacade->getPreviewDataForGuid(guid, kind, false, data));
        return data;
    }
};

TEST_F(CloudMessages, AReadyOriginalIsRecordedAndCountedAndItsRemovalForgetsIt)
{
    const QString guid = photoGuid(0);
    ASSERT_NO_FATAL_FAILURE(waitForStorageEstimates());
    const qint64 before = mFacade->controller()->storageUsed();
    apply({.guid = guid,
           .clientGuid = "peer-b",
           .type = kCloudChangePreviewReady,
           .objectType = kCloudObjectPhoto,
           .changeHint = kCloudPreviewOriginal | kCloudPreviewEditable,
           .refData = "file-1",
           .size = 5000});
    EXPECT_TRUE(mFacade->originalAvailable(guid));
    EXPECT_EQ(record(guid, kCloudPreviewOriginal).size, 5000);
    EXPECT_EQ(record(guid, kCloudPreviewEditable).id, "file-1");
    EXPECT_TRUE(mFacade->editableProxyAvailable(guid)) << "the other client's editable proxy reads as absent";
    EXPECT_EQ(mFacade->controller()->storageUsed(), before + 5);

    apply({.guid = guid,
           .clientGuid = "peer-b",
           .type = kCloudChangeRemoveAsset,
           .objectType = kCloudObjectAsset,
           .changeHint = kCloudAssetOriginal});
    EXPECT_FALSE(mFacade->originalAvailable(guid));
    EXPECT_TRUE(record(guid, kCloudPreviewOriginal).id.isEmpty());
    EXPECT_EQ(record(guid, kCloudPreviewEditable).id, "file-1") << "only the original went";
}

TEST_F(CloudMessages, ACloudPhotoThatAnotherClientRemovedTakesItsSettingsAndRecordsAlong)
{
    // The messages are applied here alone: the start-up reconcile and the poller's own reading of ready photos again
    // would fetch the photo that the server still lists. The poller is stopped rather than paused: a pause lets a poll
    // under way run to its end, and a paused poller still reads those photos again between its waits.
    ASSERT_NO_FATAL_FAILURE(waitForStartupReconcile());
    ASSERT_OK(mFacade->poller()->stop());
    const auto other = peer();
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("photo-gone");
    photo->setName("gone.jpg");
    ASSERT_OK(other->storePhoto({photo.get()}, {}, false, nullptr));
    peerEditsSettings(other.get(), "photo-gone", "their settings", QDateTime::currentDateTimeUtc());
    ASSERT_OK(apply({.guid = "photo-gone", .clientGuid = "peer-b", .type = kCloudChangeUpdate, .objectType = 2}));
    ASSERT_OK(apply({.guid = "photo-gone",
                     .clientGuid = "peer-b",
                     .type = kCloudChangeNDPhotoChanged,
                     .objectType = kCloudObjectNDESettings}));
    ASSERT_TRUE(mFacade->model()->exists("photo-gone"));
    ASSERT_EQ(settingsOf("photo-gone"), "their settings");
    apply({.guid = "photo-gone",
           .clientGuid = "peer-b",
           .type = kCloudChangePreviewReady,
           .objectType = kCloudObjectPhoto,
           .changeHint = kCloudPreviewEditable,
           .refData = "proxy-1",
           .size = 10});

    KXImageCache* cache = mFacade->imageCache();
    ASSERT_TRUE(cache);
    ASSERT_OK(
        cache->write("photo-gone", QByteArray::fromHex("ffd8ffd9"), 4, 5, {}, nullptr, kKXImageFormatJPEG, "jpg"));
    ASSERT_TRUE(cache->entryExists("photo-gone", 4, 5, {}, {}));

    apply({.guid = "photo-gone", .clientGuid = "peer-b", .type = kCloudChangeRemove, .objectType = 2});
    EXPECT_FALSE(mFacade->model()->exists("photo-gone"));
    EXPECT_TRUE(settingsOf("photo-gone").isEmpty());
    EXPECT_TRUE(record("photo-gone", kCloudPreviewEditable).id.isEmpty());
    EXPECT_FALSE(cache->entryExists("photo-gone", 4, 5, {}, {})) << "its cached images went too";
}

TEST_F(CloudMessages, AVersionThatAnotherClientMadeInThisCatalogsFolderJoinsTheFolderOnceAndLeavesItWithItsRemoval)
{
    // The messages are applied here alone: a start-up reconcile that ran after the version's store would read the
    // version that the server still lists, and bring it back into the folder after its removal.
    ASSERT_NO_FATAL_FAILURE(waitForStartupReconcile());
    const auto other = peer();
    auto version = KXMakeShared<KXExploreVersion>();
    version->setGuid("their-version");
    version->setName("p0 v2");
    version->setOriginal(photoGuid(0));
    version->setParent(KXCloudConnectModel::makeGuidKey(folderGuid(), kExploreItemTypeFolder));
    ASSERT_OK(other->storePhoto({version.get()}, {}, false, nullptr));
    const auto childrenNaming = [&](const QString& guid) {
        KXExploreFolder* raw = nullptr;
        EXPECT_OK(mCatalog->readFolderCopy(folderGuid(), kExploreReadNoServer, raw));
        const auto folder = KXSharedPtrCpp<KXExploreFolder>::adopt(raw);
        std::vector<KXExploreKey> children;
        if (folder)
            folder->getChildren(children);
        return std::count_if(children.begin(), children.end(),
                             [&](const KXExploreKey& key) { return QString::fromStdString(key.value()) == guid; });
    };
    ASSERT_EQ(childrenNaming("their-version"), 0);

    const KXCloudConnectChange update {
        .guid = "their-version", .clientGuid = "peer-b", .type = kCloudChangeUpdate, .objectType = kCloudObjectVersion};
    ASSERT_OK(apply(update));
    EXPECT_TRUE(mFacade->model()->exists("their-version"));
    EXPECT_EQ(childrenNaming("their-version"), 1) << "the version joined this catalog's folder";
    ASSERT_OK(apply(update));
    EXPECT_EQ(childrenNaming("their-version"), 1) << "once";

    apply({.guid = "their-version", .clientGuid = "peer-b", .type = kCloudChangeRemove, .objectType = 6});
    EXPECT_FALSE(mFacade->model()->exists("their-version"));
    EXPECT_EQ(childrenNaming("their-version"), 0);
}

TEST_F(CloudMessages, AResetStartedElsewhereHoldsThisClientInResetModeUntilTheReset)
{
    // Work queued here would only be wiped with the account: the queue and its stored jobs go.
    mFacade->controller()->pause();
    // Held, so that the five jobs stay five.
    mFacade->controller()->pauseQueue();
    for (int index = 0; index < 5; ++index)
        ASSERT_OK(mFacade->storeMessages({{.guid = QString("g%1").arg(index),
                                           .clientGuid = mFacade->clientGUID(),
                                           .type = kCloudChangeUpdate,
                                           .objectType = kCloudObjectFolder}},
                                         false));
    ASSERT_GE(mFacade->controller()->pendingCount(), 5);
    apply({.guid = {}, .clientGuid = "peer-b", .type = kCloudChangeResetStart});
    EXPECT_TRUE(mFacade->resetMode());
    // At most the controller's own audit, queued again meanwhile.
    EXPECT_LE(mFacade->controller()->pendingCount(), 1);
    mFacade->controller()->unpauseQueue();
    mFacade->controller()->unpause();
    apply({.index = "9", .guid = {}, .clientGuid = "peer-b", .type = kCloudChangeReset});
    EXPECT_FALSE(mFacade->resetMode());
    EXPECT_EQ(mConfig->getLastMessageID(), "9");
}

TEST_F(CloudMessages, ACloudPresetThatMeetsALocalOneOfItsNameIsKeptBesideItUnderTheConflictName)
{
    mFacade->setSyncPresets(true);
    // Turning the preset sync on asks for an audit, whose preset sync saves what it fetched under the server's name,
    // over the message's copy or before it. Here only the message brings the preset: the controller is held with no
    // audit queued or running, so that none starts before the test's end.
    KXCloudConnectController* controller = mFacade->controller();
    bool held = false;
    ASSERT_TRUE(waitUntil(
        [&] {
            controller->pause();
            held = !controller->isAuditInProgress();
            if (!held)
                controller->unpause();
            return held;
        },
        std::chrono::seconds(60)));
    const auto release = qScopeGuard([&] { controller->unpause(); });
    const auto other = peer();
    const auto preset = [](const std::string& uuid) {
        auto made = KXMakeShared<KXNDPresetWrapper>();
        made->setUUID(uuid);
        made->setUsage(kKXNDUsagePreset);
        made->setName("Cool");
        made->setPluginID({kKXVeskPluginIDDevelop});
        const QByteArray text = "x";
        const auto data = KXAdoptC(CFDataCreate(nullptr, text.constData(), text.size()));
        made->setData(data.get(), false);
        made->setModified(QDateTime::currentDateTimeUtc());
        return made;
    };
    const std::string mine = "0a1b2c3d-0000-4000-8000-0000000000c1";
    const std::string theirs = "0a1b2c3d-0000-4000-8000-0000000000c2";
    // Both are without a category of their own, so both show among the orphans here.
    KXSharedPtrCpp<KXNDPresetCategory> orphans;
    ASSERT_OK(mSettings->getOrphanCategoryCopy(orphans));
    ASSERT_TRUE(orphans);
    auto here = preset(mine);
    here->addCategoryMembership(orphans->uuid());
    ASSERT_OK(mSettings->savePreset(here.get(), false, "test"));
    ASSERT_OK(other->setPresets({preset(theirs).get()}, nullptr));
    apply({.guid = QString::fromStdString(theirs),
           .clientGuid = "peer-b",
           .type = kCloudChangePresetChanged,
           .objectType = kCloudObjectNDESettings});
    KXSharedPtrCpp<KXNDPresetWrapper> found;
    ASSERT_OK(mSettings->getPresetCopy(theirs, found));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name(), "Cool Conflicted");
    ASSERT_OK(mSettings->getPresetCopy(mine, found));
    EXPECT_EQ(found->name(), "Cool");
}

TEST_F(CloudMessages, APresetSyncSavesThePresetItFoundMissingThoughItsMessageSavedItMeanwhile)
{
    const std::string mine = "0a1b2c3d-0000-4000-8000-0000000000c4";
    const std::string theirs = "0a1b2c3d-0000-4000-8000-0000000000c5";
    const auto preset = [](const std::string& uuid, const QString& name) {
        auto made = KXMakeShared<KXNDPresetWrapper>();
        made->setUUID(uuid);
        made->setUsage(kKXNDUsagePreset);
        made->setName(name);
        made->setPluginID({kKXVeskPluginIDDevelop});
        const QByteArray text = "x";
        const auto data = KXAdoptC(CFDataCreate(nullptr, text.constData(), text.size()));
        made->setData(data.get(), false);
        made->setModified(QDateTime::currentDateTimeUtc());
        return made;
    };
    KXSharedPtrCpp<KXNDPresetCategory> orphans;
    ASSERT_OK(mSettings->getOrphanCategoryCopy(orphans));
    ASSERT_TRUE(orphans);
    auto here = preset(mine, "Cool");
    here->addCategoryMembership(orphans->uuid());
    ASSERT_OK(mSettings->savePreset(here.get(), false, "test"));
    const auto there = preset(theirs, "Cool");
    ASSERT_OK(peer()->setPresets({there.get()}, nullptr));

    // While the sync fetches the preset that its search found missing here, the poller applies the preset's message
    // and saves it under its conflict name. The server answers one request at a time, so the copy is saved here as
    // the message saves it. The sync still saves what it fetched: it had no copy here when it searched.
    auto conflicted = preset(theirs, "Cool Conflicted");
    conflicted->addCategoryMembership(orphans->uuid());
    conflicted->setCloudConnect(true);
    std::atomic<int> saved = -1;
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.path() == "/api/presets" && request.method == "GET" && request.body.contains("guids")
            && request.body.contains(theirs.c_str()) && saved < 0)
            saved = mSettings->savePreset(conflicted.get(), there->modified(), false, KXCloudConnect::kContext);
        return HttpReply {0};
    };
    const auto unhook = qScopeGuard([&] { mServer.onRequest = nullptr; });
    ASSERT_OK(mFacade->syncPresets(false, 0, nullptr));
    ASSERT_EQ(saved.load(), kKXNoError) << "the sync fetched the preset";

    KXSharedPtrCpp<KXNDPresetWrapper> found;
    ASSERT_OK(mSettings->getPresetCopy(theirs, found));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name(), "Cool") << "the sync's copy, under the server's name, replaces the message's";
    ASSERT_OK(mSettings->getPresetCopy(mine, found));
    EXPECT_EQ(found->name(), "Cool");
}

TEST_F(CloudMessages, ACloudPresetIsSavedHereThoughThisClientSendsNoPresetsOfItsOwn)
{
    ASSERT_FALSE(mFacade->syncPresets());
    auto preset = KXMakeShared<KXNDPresetWrapper>();
    const std::string uuid = "0a1b2c3d-0000-4000-8000-0000000000c3";
    preset->setUUID(uuid);
    preset->setUsage(kKXNDUsagePreset);
    preset->setName("Warm");
    preset->setPluginID({kKXVeskPluginIDDevelop});
    const QByteArray text = "x";
    const auto data = KXAdoptC(CFDataCreate(nullptr, text.constData(), text.size()));
    preset->setData(data.get(), false);
    preset->setModified(QDateTime::currentDateTimeUtc());
    ASSERT_OK(peer()->setPresets({preset.get()}, nullptr));
    apply({.guid = QString::fromStdString(uuid),
           .clientGuid = "peer-b",
           .type = kCloudChangePresetChanged,
           .objectType = kCloudObjectNDESettings});
    KXSharedPtrCpp<KXNDPresetWrapper> found;
    ASSERT_OK(mSettings->getPresetCopy(uuid, found));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->name(), "Warm");
}

} // namespace
