#include "Common/KXServices/CloudConnect/KXCloudConnectAsset.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectSync.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

namespace {

/// The host's extras keeper, as far as deletions by message go.
class DeletingExtras final : public IKXCloudConnectExtras {
public:
    int saveExtra(KXCloudConnectAsset*, const QByteArray&) override { return kKXNoError; }
    int listExtras(int, int, std::vector<_KXCloudConnectExtraParams>&) override { return kKXNoError; }
    int listColorProfiles(int, std::vector<KXQtPath>&) override { return kKXNoError; }
    int listCameraProfiles(int, std::vector<KXQtPath>&) override { return kKXNoError; }
    int listExportPresets(int, std::vector<KXQtPath>&) override { return kKXNoError; }
    int listResizeCropPresets(int, std::vector<KXQtPath>&) override { return kKXNoError; }
    int deleteCategory(int category, int assetSpace, const QString& name) override
    {
        categories.push_back(QString("%1/%2/%3").arg(category).arg(assetSpace).arg(name));
        return kKXNoError;
    }
    int deleteExtra(KXCloudConnectAsset* asset) override
    {
        extras.push_back(asset->name);
        return kKXNoError;
    }
    std::vector<QString> categories;
    std::vector<QString> extras;
};

/// The poller's handlers of single messages and of a batch's assets and preset categories, applied at once.
class CloudHandlers : public CloudSync {
protected:
    void SetUp() override
    {
        CloudSync::SetUp();
        mFacade->setExtrasInterface(mExtras.get());
    }

    int apply(const std::vector<KXCloudConnectChange>& changes)
    {
        KXHttp http;
        return mFacade->poller()->applyBatch(changes, &http, nullptr);
    }

    void storeAsset(const QString& guid, int type, const QString& name)
    {
        auto asset = KXMakeShared<KXCloudConnectAsset>();
        asset->setGuid(guid);
        asset->setType(type);
        asset->setName(name);
        asset->setAssetSpace(kCloudAssetSpaceUser);
        ASSERT_OK(mFacade->model()->storeAssets({&*asset}));
    }

    bool assetStored(const QString& guid, int type)
    {
        KXCloudConnectAsset* raw = nullptr;
        EXPECT_OK(mFacade->model()->getAssetCopy(guid, type, raw));
        return static_cast<bool>(KXSharedPtrCpp<KXCloudConnectAsset>::adopt(raw));
    }

    KXSharedPtrCpp<DeletingExtras> mExtras = KXMakeShared<DeletingExtras>();
};

TEST_F(CloudHandlers, ARemovedAlbumOrVersionOfThisCatalogGoesButALocalPhotoStaysAndOnlyItsCountsDrop)
{
    // The counters are read across the removal, which an estimate ending meanwhile would overwrite.
    ASSERT_NO_FATAL_FAILURE(waitForStorageEstimates());
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setGuid("album-here");
    album->setName("Here");
    album->setCloudConnect(kKXCloudConnectStateSynced);
    KXExploreBaseItem* albumItem = album.get();
    ASSERT_OK(mCatalog->update(albumItem, 0, "test"));
    ASSERT_TRUE(catalogItem("album-here"));

    const QString photo = photoGuid(0);
    KXCloudConnectPreviewData stored;
    stored.id = "file-p";
    stored.type = kCloudPreviewPreview;
    stored.size = 7000;
    ASSERT_OK(mFacade->model()->storePreviewData(photo, kCloudPreviewPreview, stored));
    KXCloudConnectController* counters = mFacade->controller();
    counters->incrementStorageUsed(20, 20);
    const qint64 account = counters->storageUsed();
    const qint64 client = counters->clientStorageUsed();

    apply({{.guid = "album-here", .clientGuid = "peer-b", .type = kCloudChangeRemove, .objectType = 3},
           {.guid = photo, .clientGuid = "peer-b", .type = kCloudChangeRemove, .objectType = 2}});
    EXPECT_FALSE(catalogItem("album-here")) << "the album of this catalog went with the cloud's";
    EXPECT_TRUE(catalogItem(photo)) << "a photo of this catalog stays";
    EXPECT_EQ(counters->storageUsed(), account - 7);
    EXPECT_EQ(counters->clientStorageUsed(), client - 7) << "this catalog's photo counted as its own storage";
}

TEST_F(CloudHandlers, ADeletedExtraCategoryReachesTheHostUnlessItIsOfAKindWithoutCategories)
{
    struct Case {
        int category;
        int code;
    };
    for (const Case& test : {Case {0, kKXErrBadParam}, Case {1, kKXErrNotImplemented}, Case {2, kKXErrNotImplemented},
                             Case {4, kKXErrNotImplemented}, Case {7, kKXNoError}}) {
        EXPECT_EQ(mFacade->poller()->applyMessage({.guid = "cat",
                                                   .clientGuid = "peer-b",
                                                   .type = kCloudChangeDeleteExtraCategory,
                                                   .objectType = kCloudObjectExtraCategory,
                                                   .changeHint = test.category,
                                                   .refData = "Frames"},
                                                  nullptr, nullptr),
                  test.code)
            << test.category;
    }
    EXPECT_EQ(mExtras->categories, std::vector<QString> {"7/2/Frames"}) << "only the category of kind 7, in space 2";
    // A name from another client that is no plain name never reaches the host.
    EXPECT_EQ(mFacade->poller()->applyMessage({.guid = "cat",
                                               .clientGuid = "peer-b",
                                               .type = kCloudChangeDeleteExtraCategory,
                                               .objectType = kCloudObjectExtraCategory,
                                               .changeHint = 7,
                                               .refData = "../Frames"},
                                              nullptr, nullptr),
              kKXErrBadParam);
    EXPECT_EQ(mExtras->categories.size(), 1u);
}

TEST_F(CloudHandlers, ARemovedExtraLeavesTheModelAndTheHostAndAMalformedRemovalChangesNothing)
{
    storeAsset("asset-border", kCloudAssetBorder, "frame.png");
    storeAsset("asset-kept", kCloudAssetTexture, "grain.png");
    storeAsset("asset-climber", kCloudAssetBorder, "../../escape.png");
    apply({{.guid = "asset-border",
            .clientGuid = "peer-b",
            .type = kCloudChangeRemoveAsset,
            .objectType = kCloudObjectAsset,
            .changeHint = kCloudAssetBorder},
           {.guid = "asset-border",
            .clientGuid = "peer-b",
            .type = kCloudChangeRemoveAsset,
            .objectType = kCloudObjectAsset,
            .changeHint = kCloudAssetBorder},
           {.guid = "asset-climber",
            .clientGuid = "peer-b",
            .type = kCloudChangeRemoveAsset,
            .objectType = kCloudObjectAsset,
            .changeHint = kCloudAssetBorder},
           {.guid = "asset-kept",
            .clientGuid = "peer-b",
            .type = kCloudChangeRemoveAsset,
            .objectType = kCloudObjectAsset,
            .changeHint = kCloudAssetUnknown}});
    EXPECT_FALSE(assetStored("asset-border", kCloudAssetBorder));
    EXPECT_EQ(mExtras->extras, std::vector<QString> {"frame.png"})
        << "one deletion for the two messages, none for a name that leaves the extras' folder";
    EXPECT_FALSE(assetStored("asset-climber", kCloudAssetBorder)) << "its record still goes";
    EXPECT_TRUE(assetStored("asset-kept", kCloudAssetTexture)) << "no asset type, nothing to delete";
}

TEST_F(CloudHandlers, APresetCategoryDeletedElsewhereIsDeletedHere)
{
    const std::string kUuid = "0a1b2c3d-0000-4000-8000-0000000000c1";
    mFacade->setSyncPresets(true);
    auto category = KXMakeShared<KXNDPresetCategory>();
    category->setUUID(kUuid);
    category->setName("Gone");
    category->setType("User");
    category->setUsage(kKXNDUsagePreset);
    category->setPluginID({kKXVeskPluginIDDevelop});
    ASSERT_OK(mSettings->saveCategory(category.get(), KXCloudConnect::kContext));
    apply({{.guid = QString::fromStdString(kUuid),
            .clientGuid = "peer-b",
            .type = kCloudChangePresetCategoryDeleted,
            .objectType = kCloudObjectPresetCategory}});
    KXSharedPtrCpp<KXNDPresetCategory> found;
    ASSERT_OK(mSettings->getCategoryByUUIDCopy(kUuid, found));
    EXPECT_FALSE(found);
}

TEST_F(CloudHandlers, APreviewReadyMarksThePhotoForAReadingAgainAndARemovalUnmarksIt)
{
    const auto other = peer();
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("photo-ready");
    photo->setName("ready.jpg");
    ASSERT_OK(other->storePhoto({photo.get()}, {}, false, nullptr));
    ASSERT_OK(apply({{.guid = "photo-ready", .clientGuid = "peer-b", .type = kCloudChangeUpdate, .objectType = 2}}));
    apply({{.guid = "photo-ready",
            .clientGuid = "peer-b",
            .type = kCloudChangePreviewReady,
            .objectType = kCloudObjectPhoto,
            .changeHint = kCloudPreviewPreview,
            .refData = "preview-1",
            .size = 10}});
    const KXExploreKey key = KXCloudConnectModel::makeGuidKey("photo-ready", kExploreItemTypePhoto);
    EXPECT_TRUE(mFacade->poller()->pendingPhotos().contains(key));
    KXHttp http;
    ASSERT_OK(mFacade->poller()->refreshPendingPhotos(&http));
    EXPECT_TRUE(mFacade->poller()->pendingPhotos().empty());

    apply({{.guid = "photo-ready",
            .clientGuid = "peer-b",
            .type = kCloudChangePreviewReady,
            .objectType = kCloudObjectPhoto,
            .changeHint = kCloudPreviewPreview,
            .refData = "preview-2",
            .size = 10}});
    apply({{.guid = "photo-ready", .clientGuid = "peer-b", .type = kCloudChangeRemove, .objectType = 2}});
    EXPECT_FALSE(mFacade->model()->exists("photo-ready"));
    EXPECT_TRUE(mFacade->poller()->pendingPhotos().empty());
}

// A facade may run without a settings service or without a catalog: the messages whose handling would reach through
// the missing one are taken without it.
TEST_F(CloudHandlers, MessagesOfAFacadeWithoutASettingsServiceOrACatalogAreTakenWithoutThem)
{
    struct Row {
        const char* name;
        bool catalog;
        bool settings;
        KXCloudConnectChange change;
    };
    const KXCloudConnectChange removed {
        .guid = "gone-photo", .clientGuid = "peer-b", .type = kCloudChangeRemove, .objectType = kCloudObjectPhoto};
    const Row rows[] = {
        {"a preset category deleted, without a settings service",
         true,
         false,
         {.guid = "0a1b2c3d-0000-4000-8000-0000000000c2",
          .clientGuid = "peer-b",
          .type = kCloudChangePresetCategoryDeleted,
          .objectType = kCloudObjectPresetCategory}},
        {"a cloud photo removed, without a settings service", true, false, removed},
        {"a cloud photo removed, without a catalog", false, true, removed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        endSyncProcess();
        KXCloudConnect::Options options;
        options.storageUrl = mServer.storage().url().toString();
        ASSERT_NO_FATAL_FAILURE(startSyncFacade(row.catalog ? mCatalog.get() : nullptr,
                                                row.settings ? mSettings.get() : nullptr, mConfig.get(), options,
                                                mFacade));
        ASSERT_NO_FATAL_FAILURE(logIn(mFacade));
        mFacade->setPaused(true, true);
        const auto resume = qScopeGuard([&] { mFacade->setPaused(false, false); });
        mFacade->setSyncPresets(true);
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setGuid("gone-photo");
        photo->setName("gone.jpg");
        makeCloudObject(photo.get());
        std::vector<KXExploreServiceChange> announced;
        ASSERT_OK(mFacade->model()->update({photo.get()}, "test", announced));
        EXPECT_OK(apply({row.change}));
        if (row.change.type == kCloudChangeRemove)
            EXPECT_FALSE(mFacade->model()->exists("gone-photo"));
    }
}

} // namespace
