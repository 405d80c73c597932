#include "Common/KXServices/NDService/KXNDModel.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

namespace {

class CloudPresetSync : public CloudSync {
protected:
    static KXSharedPtrCpp<KXNDPresetWrapper> preset(const std::string& uuid, const QString& name,
                                                    const QDateTime& modified)
    {
        auto made = KXMakeShared<KXNDPresetWrapper>();
        made->setUUID(uuid);
        made->setUsage(kKXNDUsagePreset);
        made->setName(name);
        made->setPluginID({kKXVeskPluginIDDevelop});
        const QByteArray text = name.toUtf8();
        const auto data = KXAdoptC(CFDataCreate(nullptr, text.constData(), text.size()));
        made->setData(data.get(), false);
        made->setModified(modified);
        return made;
    }

    KXSharedPtrCpp<KXNDPresetWrapper> local(const std::string& uuid)
    {
        KXSharedPtrCpp<KXNDPresetWrapper> found;
        EXPECT_OK(mSettings->getPresetCopy(uuid, found));
        return found;
    }

    bool onServer(KXCloudConnectService* other, const std::string& uuid, const QString& name)
    {
        KXHttp http;
        std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> read;
        return other->getPresets({uuid}, read, &http, nullptr) == kKXNoError && read.size() == 1
            && read[0]->name() == name;
    }

    bool presetHere(const std::string& uuid)
    {
        bool exists = false;
        EXPECT_OK(mSettings->presetExists(uuid, exists));
        return exists;
    }

    /// Lets the paused sync go on: once the preset's deletion has reached the server, a preset sync here sends nothing
    /// back up and the preset stays deleted here.
    void expectGoneForGoodOnceItsDeletionRan(KXCloudConnectService* other, const std::string& uuid, const QString& name)
    {
        mFacade->setPaused(false, false);
        ASSERT_TRUE(waitUntil([&] { return !onServer(other, uuid, name); }, std::chrono::seconds(20)));
        ASSERT_OK(mFacade->syncPresets(false, kCloudAssetSpaceUser, nullptr));
        ASSERT_TRUE(waitForSyncIdle(mFacade));
        EXPECT_FALSE(onServer(other, uuid, name)) << "the preset went up again";
        EXPECT_FALSE(presetHere(uuid));
    }
};

TEST_F(CloudPresetSync, MissingAndNewerCloudPresetsComeHereAndLocalOnesTheCloudLacksGoThere)
{
    const std::string kMissing = "0a1b2c3d-0000-4000-8000-0000000000d1";
    const std::string kNewer = "0a1b2c3d-0000-4000-8000-0000000000d2";
    const std::string kOlder = "0a1b2c3d-0000-4000-8000-0000000000d3";
    const std::string kLocalOnly = "0a1b2c3d-0000-4000-8000-0000000000d4";
    const std::string kVersioned = "0a1b2c3d-0000-4000-8000-0000000000d5";
    ASSERT_NO_FATAL_FAILURE(logToFile());
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(logIn(mFacade, "a@example.com", "pw"));
    const QDateTime then = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto other = peer();
    ASSERT_OK(mSettings->savePreset(preset(kNewer, "Newer here?", then).get(), then, false, "test"));
    // A copy here of a version of its own stays, however old, and the preset fetched beside it is weighed alone.
    auto versionedHere = preset(kVersioned, "Versioned here", then);
    versionedHere->setPresetVersion(3);
    auto versionedThere = preset(kVersioned, "Versioned there", now);
    versionedThere->setPresetVersion(3);
    ASSERT_OK(mSettings->savePreset(versionedHere.get(), then, false, "test"));
    ASSERT_OK(mSettings->savePreset(preset(kOlder, "Kept here", now).get(), now, false, "test"));
    ASSERT_OK(mSettings->savePreset(preset(kLocalOnly, "Only here", now).get(), now, false, "test"));
    ASSERT_OK(other->setPresets({preset(kMissing, "From there", now).get(), preset(kNewer, "Newer there", now).get(),
                                 preset(kOlder, "Older there", then).get(), versionedThere.get()},
                                nullptr));

    ASSERT_OK(mFacade->syncPresets(false, kCloudAssetSpaceUser, nullptr));
    ASSERT_TRUE(local(kMissing));
    EXPECT_EQ(local(kMissing)->name(), "From there");
    EXPECT_EQ(local(kNewer)->name(), "Newer there") << "the cloud's copy is the newer";
    EXPECT_EQ(local(kOlder)->name(), "Kept here") << "the local copy is the newer";
    EXPECT_EQ(local(kVersioned)->name(), "Versioned here");
    const QString notSaved = "Vyn Sync: Not going to save cloud preset %1 because local is same / newer.\n";
    EXPECT_TRUE(logText().contains(notSaved.arg(QString::fromStdString(kVersioned))));
    EXPECT_FALSE(logText().contains(notSaved.arg(QString::fromStdString(kNewer))));
    EXPECT_TRUE(waitUntil([&] { return onServer(other.get(), kLocalOnly, "Only here"); }, std::chrono::seconds(20)));
}

TEST_F(CloudPresetSync, ACloudPresetOfABuiltInCollectionJoinsItsCategoryAndOneWithoutCategoriesTheOrphans)
{
    auto styles = KXMakeShared<KXNDPresetCategory>();
    styles->setUUID("0a1b2c3d-0000-4000-8000-0000000000e1");
    styles->setName("Metadata templates");
    styles->setType("metadata_template");
    styles->setUsage(kKXNDUsageStyle);
    styles->setPluginID({"metadata.styles"});
    ASSERT_OK(mSettings->saveCategory(styles.get(), "test"));
    auto style = preset("0a1b2c3d-0000-4000-8000-0000000000e2", "Copyright", QDateTime::currentDateTimeUtc());
    style->setUsage(kKXNDUsageStyle);
    style->setPluginID({"metadata.styles"});
    ASSERT_OK(mFacade->fixupSyncPresetCategories(style.get()));
    EXPECT_EQ(style->categories(), QList<std::string> {styles->uuid()});
    auto plain = preset("0a1b2c3d-0000-4000-8000-0000000000e3", "Plain", QDateTime::currentDateTimeUtc());
    ASSERT_OK(mFacade->fixupSyncPresetCategories(plain.get()));
    EXPECT_TRUE(plain->categories().isEmpty()) << "an ordinary preset keeps its categories";

    // A preset whose categories are all unknown here shows among the orphans. The message's step alone is looked at:
    // the audit that switching preset sync on queues brings the account's presets too, and its copy, which has no
    // orphan home, would take the place of the message's.
    mFacade->setSyncPresets(true);
    mFacade->controller()->pause(true);
    const auto unpause = qScopeGuard([&] { mFacade->controller()->unpause(); });
    const auto other = peer();
    const std::string kLost = "0a1b2c3d-0000-4000-8000-0000000000e4";
    auto lost = preset(kLost, "Lost", QDateTime::currentDateTimeUtc());
    lost->addCategoryMembership("0a1b2c3d-0000-4000-8000-0000000000ff");
    ASSERT_OK(other->setPresets({lost.get()}, nullptr));
    KXHttp http;
    ASSERT_OK(mFacade->applyPresets({kLost}, &http, nullptr));
    KXSharedPtrCpp<KXNDPresetCategory> orphans;
    ASSERT_OK(mSettings->getOrphanCategoryCopy(orphans));
    ASSERT_TRUE(orphans && local(kLost));
    EXPECT_TRUE(local(kLost)->categories().contains(orphans->uuid()));

    // A copy here as new as the cloud's, such as an audit brings down without an orphan home, is saved again and
    // joins the orphans; only a newer copy here stays as it is.
    const std::string kAudited = "0a1b2c3d-0000-4000-8000-0000000000e6";
    const QDateTime when = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch(), Qt::UTC);
    auto audited = preset(kAudited, "Audited", when);
    audited->addCategoryMembership("0a1b2c3d-0000-4000-8000-0000000000fe");
    ASSERT_OK(other->setPresets({audited.get()}, nullptr));
    ASSERT_OK(mSettings->savePreset(audited.get(), when, false, KXCloudConnect::kContext));
    ASSERT_TRUE(local(kAudited) && local(kAudited)->modified() == when);
    ASSERT_OK(mFacade->applyPresets({kAudited}, &http, nullptr));
    EXPECT_TRUE(local(kAudited)->categories().contains(orphans->uuid()));
}

TEST_F(CloudPresetSync, ACloudPresetTakesItsOrphanHomeBeforeItIsComparedWithTheLocalPresetsOfItsName)
{
    // The preset here came from the cloud once and joined the orphans then: the cloud's twin, orphaned here too, has
    // the same categories and so conflicts with it. The message's step alone is looked at: the audit that switching
    // preset sync on queues would bring the twin down first, with no orphan home.
    mFacade->setSyncPresets(true);
    mFacade->controller()->pause(true);
    const auto unpause = qScopeGuard([&] { mFacade->controller()->unpause(); });
    KXSharedPtrCpp<KXNDPresetCategory> orphans;
    ASSERT_OK(mSettings->getOrphanCategoryCopy(orphans));
    ASSERT_TRUE(orphans);
    const std::string kUnknown = "0a1b2c3d-0000-4000-8000-0000000000fd";
    const std::string kTwin = "0a1b2c3d-0000-4000-8000-0000000000e7";
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto here = preset("0a1b2c3d-0000-4000-8000-0000000000e8", "Twin", now);
    here->addCategoryMembership(kUnknown);
    here->addCategoryMembership(orphans->uuid());
    ASSERT_OK(mSettings->savePreset(here.get(), now, false, "test"));
    auto there = preset(kTwin, "Twin", now);
    there->addCategoryMembership(kUnknown);
    const auto other = peer();
    ASSERT_OK(other->setPresets({there.get()}, nullptr));
    KXHttp http;
    ASSERT_OK(mFacade->applyPresets({kTwin}, &http, nullptr));
    ASSERT_TRUE(local(kTwin));
    EXPECT_EQ(local(kTwin)->name(), "Twin Conflicted");
    EXPECT_EQ(local(kTwin)->categories(), (QList<std::string> {kUnknown, orphans->uuid()}));
}

TEST_F(CloudPresetSync, AnOlderCloudCopyOfAPresetEditedHereLeavesTheEditAlone)
{
    // An edit leaves a preset's version number as it was: only the dates tell which copy is the newer.
    mFacade->setSyncPresets(true);
    const std::string kEdited = "0a1b2c3d-0000-4000-8000-0000000000e5";
    const QDateTime then = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto other = peer();
    ASSERT_OK(other->setPresets({preset(kEdited, "Before the edit", then).get()}, nullptr));
    ASSERT_OK(mSettings->savePreset(preset(kEdited, "Edited here", now).get(), now, false, "test"));
    KXHttp http;
    ASSERT_OK(mFacade->applyPresets({kEdited}, &http, nullptr));
    ASSERT_TRUE(local(kEdited));
    EXPECT_EQ(local(kEdited)->name(), "Edited here");
}

TEST_F(CloudPresetSync, ACloudCopyOfALowerVersionLeavesTheCopyHereAloneWhateverItsDate)
{
    // Both roads down are looked at in turn, a Preset Changed message's and the download's; the audit that switching
    // preset sync on queues is the download too, and is kept from running beside them.
    mFacade->setSyncPresets(true);
    mFacade->controller()->pause(true);
    const auto unpause = qScopeGuard([&] { mFacade->controller()->unpause(); });
    const std::string kVersioned = "0a1b2c3d-0000-4000-8000-0000000000e4";
    const QDateTime then = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto there = preset(kVersioned, "Versioned", now);
    there->setPresetVersion(1);
    auto here = preset(kVersioned, "Versioned", then);
    here->setPresetVersion(2);
    const QByteArray kept = "kept here";
    here->setData(KXAdoptC(CFDataCreate(nullptr, kept.constData(), kept.size())).get(), false);
    ASSERT_OK(peer()->setPresets({there.get()}, nullptr));
    ASSERT_OK(mSettings->savePreset(here.get(), then, false, "test"));
    KXHttp http;
    ASSERT_OK(mFacade->applyPresets({kVersioned}, &http, nullptr));
    ASSERT_TRUE(local(kVersioned));
    EXPECT_EQ(local(kVersioned)->presetVersion(), 2);
    EXPECT_EQ(local(kVersioned)->data()->toQByteArray(), kept);
    ASSERT_OK(mFacade->syncPresets(false, kCloudAssetSpaceUser, nullptr));
    ASSERT_TRUE(local(kVersioned));
    EXPECT_EQ(local(kVersioned)->presetVersion(), 2) << "the download";
    EXPECT_EQ(local(kVersioned)->data()->toQByteArray(), kept) << "the download";
}

TEST_F(CloudPresetSync, TheAccountsCategoriesComeHereFromTheOneListing)
{
    auto category = KXMakeShared<KXNDPresetCategory>();
    category->setUUID("0a1b2c3d-0000-4000-8000-0000000000f1");
    category->setName("Travel");
    category->setType("User");
    category->setUsage(kKXNDUsagePreset);
    category->setPluginID({kKXVeskPluginIDDevelop});
    ASSERT_OK(peer()->storePresetCategories({category.get()}, nullptr));
    std::atomic<int> requests = 0;
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.path().startsWith("/api/presetCategories"))
            ++requests;
        return HttpReply {0};
    };
    ASSERT_OK(mFacade->syncPresetCategories(nullptr));
    mServer.onRequest = nullptr;
    EXPECT_EQ(requests, 1) << "the listing already holds the records";
    KXSharedPtrCpp<KXNDPresetCategory> here;
    ASSERT_OK(mSettings->getCategoryByUUIDCopy(category->uuid(), here));
    ASSERT_TRUE(here);
    EXPECT_EQ(here->name(), "Travel");
    EXPECT_TRUE(here->getCloudConnect());
}

// A preset goes to the server only through the queue: asked to send one at once, the facade refuses, says so in the
// log and sends nothing.
TEST_F(CloudPresetSync, APresetSentWithoutTheQueueIsRefusedAndGoesNowhere)
{
    const auto direct = preset("0a1b2c3d-0000-4000-8000-0000000000f3", "Direct", QDateTime::currentDateTimeUtc());
    std::atomic<int> requests = 0;
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.path().startsWith("/api/presets") || request.path().startsWith("/api/settings"))
            ++requests;
        return HttpReply {0};
    };
    const LogCapture log;
    EXPECT_EQ(mFacade->storePreset(direct.get(), false), kKXErrNotImplemented);
    mServer.onRequest = nullptr;
    EXPECT_NE(log.text().find(QString("Event %1 ").arg(kKXErrNotImplemented).toStdString()), std::string::npos)
        << log.text();
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(queuedJobOf(mFacade->controller(), KXCloudConnectController::kStoreNDE, {}), -1) << "nor queued";
}

// A settings service that has stopped hands the upload's searches nothing to walk: the sync sends nothing and says
// that the service isn't ready.
TEST_F(CloudPresetSync, APresetSyncWhoseSettingsServiceHasStoppedSendsNothingAndSaysSo)
{
    ASSERT_OK(mSettings->model()->shutdown());
    EXPECT_EQ(mFacade->syncPresets(false, kCloudAssetSpaceUser, nullptr), kKXErrNotReady);
}

// A preset deleted here whose deletion from the cloud waits in the queue is not fetched back by a sync meanwhile, and
// so does not go up again once the server's copy is gone.
TEST_F(CloudPresetSync, APresetDeletedHereWhoseCloudDeletionWaitsIsNotFetchedBack)
{
    const std::string kGone = "0a1b2c3d-0000-4000-8000-0000000000f4";
    const auto other = peer();
    ASSERT_OK(other->setPresets({preset(kGone, "Deleted here", QDateTime::currentDateTimeUtc()).get()}, nullptr));
    const auto here = [&] { return presetHere(kGone); };
    // The other client's preset has come here by its message before it is deleted here.
    ASSERT_TRUE(waitUntil(here, std::chrono::seconds(20)));
    mFacade->setPaused(true, true);
    auto resume = qScopeGuard([&] { mFacade->setPaused(false, false); });
    ASSERT_OK(mSettings->deletePreset(kGone, false, KXCloudConnect::kContext));
    int deletion = -1;
    ASSERT_OK(mFacade->controller()->queueDeletePreset(kGone, KXCloudConnectController::kPriorityDefault, deletion));

    ASSERT_OK(mFacade->syncPresets(false, kCloudAssetSpaceUser, nullptr));
    EXPECT_FALSE(here()) << "the sync brought back the preset deleted here";

    resume.dismiss();
    expectGoneForGoodOnceItsDeletionRan(other.get(), kGone, "Deleted here");
}

// A preset here that is older than the cloud's copy and is deleted here while the sync fetches that copy stays deleted:
// the fetched copy is not saved in its place, and so does not go up again once the server's copy is gone.
TEST_F(CloudPresetSync, APresetDeletedHereWhileTheSyncFetchesItsCloudCopyStaysDeleted)
{
    const std::string kGone = "0a1b2c3d-0000-4000-8000-0000000000f5";
    const QDateTime then = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto other = peer();
    ASSERT_OK(other->setPresets({preset(kGone, "Newer there", now).get()}, nullptr));
    const auto here = [&] { return presetHere(kGone); };
    // The other client's preset has come here by its message; the copy here is then made the older one.
    ASSERT_TRUE(waitUntil(here, std::chrono::seconds(20)));
    mFacade->setPaused(true, true);
    auto resume = qScopeGuard([&] { mFacade->setPaused(false, false); });
    ASSERT_OK(mSettings->savePreset(preset(kGone, "Older here", then).get(), then, false, KXCloudConnect::kContext));
    // The user deletes the preset here as the sync's fetch of the cloud copy reaches the server.
    std::atomic<bool> deleted = false;
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.method == "GET" && request.path() == "/api/presets" && request.json().contains("guids")
            && !deleted.exchange(true)) {
            EXPECT_OK(mSettings->deletePreset(kGone, false, KXCloudConnect::kContext));
        }
        return HttpReply {0};
    };
    const auto unhook = qScopeGuard([&] { mServer.onRequest = nullptr; });
    int deletion = -1;
    ASSERT_OK(mFacade->controller()->queueDeletePreset(kGone, KXCloudConnectController::kPriorityDefault, deletion));

    ASSERT_OK(mFacade->syncPresets(false, kCloudAssetSpaceUser, nullptr));
    ASSERT_TRUE(deleted.load()) << "the sync fetched nothing";
    EXPECT_FALSE(here()) << "the sync saved the cloud copy of the preset deleted here while it was fetched";

    resume.dismiss();
    expectGoneForGoodOnceItsDeletionRan(other.get(), kGone, "Newer there");
}

// A category deleted here whose deletion from the cloud waits in the queue is not saved back by a category sync
// meanwhile, and stays deleted once the server's copy is gone.
TEST_F(CloudPresetSync, ACategoryDeletedHereWhoseCloudDeletionWaitsIsNotSavedBack)
{
    auto category = KXMakeShared<KXNDPresetCategory>();
    category->setUUID("0a1b2c3d-0000-4000-8000-0000000000f6");
    category->setName("Deleted here");
    category->setType("User");
    category->setUsage(kKXNDUsagePreset);
    category->setPluginID({kKXVeskPluginIDDevelop});
    ASSERT_OK(peer()->storePresetCategories({category.get()}, nullptr));
    const auto here = [&] {
        KXSharedPtrCpp<KXNDPresetCategory> found;
        EXPECT_OK(mSettings->getCategoryByUUIDCopy(category->uuid(), found));
        return bool(found);
    };
    const auto onServer = [&] {
        const std::lock_guard lock(mServer.lock());
        return mServer.account("a@example.com")->categories.contains(QString::fromStdString(category->uuid()));
    };
    ASSERT_OK(mFacade->syncPresetCategories(nullptr));
    ASSERT_TRUE(here());
    mFacade->setPaused(true, true);
    auto resume = qScopeGuard([&] { mFacade->setPaused(false, false); });
    ASSERT_OK(mSettings->deleteCategory(category.get(), KXCloudConnect::kContext));
    int deletion = -1;
    ASSERT_OK(mFacade->controller()->queueDeletePresetCategory(QString::fromStdString(category->uuid()),
                                                               KXCloudConnectController::kPriorityDefault, deletion));

    ASSERT_OK(mFacade->syncPresetCategories(nullptr));
    EXPECT_FALSE(here()) << "the category sync brought back the category deleted here";

    resume.dismiss();
    mFacade->setPaused(false, false);
    ASSERT_TRUE(waitUntil([&] { return !onServer(); }, std::chrono::seconds(20)));
    mFacade->syncPresetCategories(nullptr);
    ASSERT_TRUE(waitForSyncIdle(mFacade));
    EXPECT_FALSE(here());
}

} // namespace
