/*
 * Tests a photo settings cache manager that keeps pictures under a photo ID and a settings key,
 * both in memory and as files on disk. The fixture points XDG_DATA_HOME at a temporary folder,
 * creates the 2026 edition's folder there and only then opens the manager. To check what reached
 * the disk, tests open a second manager over the same folders, because its memory starts out
 * empty. The closed-manager and migration tests do without the fixture, as they need no opened
 * cache.
 */
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/ImageCache/KXImageCacheMgr.h"
#include "Common/KXServices/ImageCache/KXPhotoSettingsCacheMgr.h"
#include "Common/Utilities/IKXUserDataMigrationTools.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Document/KXImageFormat.h"
#include "Tests/Support/TestPictures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

/// A photo settings cache of the test's own.
class LocalPhotoSettingsCache : public KXPhotoSettingsCacheMgr {
public:
    LocalPhotoSettingsCache() = default;
    ~LocalPhotoSettingsCache() override = default;

    using KXPhotoSettingsCacheMgr::createCache;
    using KXPhotoSettingsCacheMgr::createRootPath;
    using KXPhotoSettingsCacheMgr::findEntrySet;
    using KXPhotoSettingsCacheMgr::scheduleRemoveGlobal;
    using KXPhotoSettingsCacheMgr::unscheduleRemoveGlobal;
};

__KXProduct* product()
{
    return KXProductGetProduct(kKXProductPriskLayers, nullptr);
}

__KXProduct* product2026()
{
    return KXProductGetProduct(kKXProductPriskLayers, CFSTR("2026"));
}

/// Opens a manager as a host does. Without the settings and catalog services it has no listeners to register (1006),
/// and its caches are open all the same.
int open(LocalPhotoSettingsCache* cache)
{
    // The one failure forgiven is kKXErrBadData, and only when a cache exists; otherwise the
    // status is passed on, so the caller's check still trips.
    const int status = cache->initialize(kKXProductPriskLayers);
    return status == kKXErrBadData && cache->cache() ? kKXNoError : status;
}

/// Each test has a data folder of its own, where the earlier edition's cache folder is there too.
class PhotoSettingsCache : public testing::Test {
protected:
    void SetUp() override
    {
        mHome = qgetenv("XDG_DATA_HOME");
        // Redirected before the manager exists, so that the root paths asked for below land in the
        // temporary folder and not in the user's own data folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(mFolder.filePath("data")));
        mCache = KXAdopt(new LocalPhotoSettingsCache);
        ASSERT_OK(mCache->createRootPath(product2026(), mOld));
        // Created before open(), so that the folder is there when the manager is initialized; the
        // last assertion here checks that the old cache was found.
        ASSERT_TRUE(QDir().mkpath(mOld.path()));
        ASSERT_OK(mCache->createRootPath(product(), mNew));
        ASSERT_OK(open(mCache.get()));
        ASSERT_TRUE(mCache->cache2026());
    }
    void TearDown() override
    {
        // As a host does before the services stop: a manager that listens to them is told of their changes.
        for (const auto& opened : mOpened)
            opened->shutdown();
        mCache->shutdown();
        qputenv("XDG_DATA_HOME", mHome);
    }

    /// A second manager over the same folders, shut down with the test.
    KXSharedPtrCpp<LocalPhotoSettingsCache> openAnother()
    {
        KXSharedPtrCpp<LocalPhotoSettingsCache> other = KXAdopt(new LocalPhotoSettingsCache);
        // Recorded before it is opened, so TearDown also shuts down a manager whose open() failed.
        // The caller then gets null and has to check for it.
        mOpened.push_back(other);
        return open(other.get()) == kKXNoError ? other : nullptr;
    }

    KXPhotoSettingsCacheReadParams readParams(const QString& photo, const QString& key)
    {
        KXPhotoSettingsCacheReadParams params;
        params.photoID = photo;
        params.settingsKey = key;
        return params;
    }

    // Members are destroyed in reverse order, so the managers declared below are released before
    // this folder is deleted from disk.
    QTemporaryDir mFolder;
    QByteArray mHome;
    KXQtPath mOld;
    KXQtPath mNew;
    KXSharedPtrCpp<LocalPhotoSettingsCache> mCache;
    std::vector<KXSharedPtrCpp<LocalPhotoSettingsCache>> mOpened;
};

// The same arguments are expected to give the same picture, so a test can call this again to get
// its expected image. At the default size a picture takes 64 x 48 x 4 planes x 2 bytes = 24,576
// bytes before any row padding. That is far below the 16 MiB at which the cache changes format, so
// such items are stored as TIFF.
KXImagePtr pixels(int variant, int width = 64, int height = 48)
{
    return makeTestPicture({0, 0, width, height}, {.depth = 16, .planes = 4, .variant = variant});
}

// Before it is opened the cache has no disk: a read of an item it doesn't hold in memory, a write and a sorting of a
// photo's items into kept and unused are refused as not ready, and what would read or remove a photo's items on the
// disk does nothing there.
TEST(PhotoSettingsCacheClosed, RefusesWhatNeedsTheDiskBeforeItIsOpened)
{
    const KXSharedPtrCpp<LocalPhotoSettingsCache> closed = KXAdopt(new LocalPhotoSettingsCache);
    KXSharedPtrC<__KXImage> image;
    KXPhotoSettingsCacheReadParams params;
    params.photoID = "photo";
    params.settingsKey = "sky";
    EXPECT_EQ(closed->getImageCopy(params, image), kKXErrNotReady);
    EXPECT_FALSE(image);
    const KXImagePtr picture = makeTestPicture({0, 0, 8, 8}, {.depth = 8, .planes = 3});
    EXPECT_EQ(closed->putImage({"photo", "sky", 0}, picture.get()), kKXErrNotReady);
    EXPECT_EQ(closed->resolve("photo", {"sky"}), kKXErrNotReady);

    // What would ask the missing disk for a photo's items finds none; a removal scheduled while closed (as after a
    // shutdown) is dropped from the schedule with nothing to remove it from.
    closed->scheduleRemoveGlobal("photo");
    EXPECT_FALSE(closed->findEntrySet("photo")) << "a photo removed from the catalog";
    closed->unscheduleRemoveGlobal("photo");
    EXPECT_FALSE(closed->findEntrySet("photo")) << "a photo added to the catalog";
    // Unlike the global removal above, a removal that names its keys needs nothing from the disk,
    // so an entry set appears at once and the flush has something to drop.
    ASSERT_OK(closed->scheduleRemove("photo", {"sky"}));
    ASSERT_TRUE(closed->findEntrySet("photo"));
    EXPECT_OK(closed->flushRemoval());
    EXPECT_FALSE(closed->findEntrySet("photo")) << "the schedule is emptied";
    closed->purgeMemoryTexturesForDocCtrlr(nullptr); // No document: no photos whose textures could go.
}

TEST_F(PhotoSettingsCache, ItemsComeBackExactlyFromMemoryAndDisk)
{
    const KXImagePtr image = pixels(0);
    ASSERT_OK(mCache->putImage2({"photo", "sky", 0}, image, QJsonObject {{"scale", 0.25}}));
    KXSharedPtrC<__KXImage> back;
    ASSERT_OK(mCache->getImageCopy(readParams("photo", "sky"), back));
    EXPECT_TRUE(picturesMatch(image, back));
    KXQtPath path;
    ASSERT_TRUE(mCache->path("photo", "sky", path));
    EXPECT_TRUE(path.path().endsWith(".tif"));

    // The same item from disk alone, through a second manager over the same folders.
    const KXSharedPtrCpp<LocalPhotoSettingsCache> other = openAnother();
    ASSERT_TRUE(other);
    KXPhotoSettingCachePixelsResult result;
    KXPhotoSettingsCacheReadParams params = readParams("photo", "sky");
    // If the item were missed, or its stored scale did not come back as 0.25, the read would turn
    // to createPixels, which fails. An OK status therefore means the pixels came from disk.
    params.acceptPixels
        = [](const KXPhotoSettingCachePixelsResult& r) { return r.optionalData.value("scale") == 0.25; };
    params.createPixels = [](KXPhotoSettingCachePixelsResult&) { return int(kKXErrFailed); };
    ASSERT_OK(other->getImageCopy2(params, result));
    ASSERT_TRUE(result.image);
    EXPECT_TRUE(picturesMatch(image, result.image)) << "kept lossless, at 16 bits";
    ASSERT_TRUE(result.pixelPair);
    // Compares pointers: the pair has to share the result's image, and an equal copy would not
    // pass.
    EXPECT_EQ(result.pixelPair->cpuPixels(), result.image.get());
}

TEST_F(PhotoSettingsCache, KeysThatConcatenateAlikeStayApart)
{
    // Both pairs join to "ABC". With keys made by plain joining, the second write would replace
    // the first, and reading ("AB", "C") would return variant 2 in place of variant 1.
    ASSERT_OK(mCache->putImage({"AB", "C", 0}, pixels(1).get()));
    ASSERT_OK(mCache->putImage({"A", "BC", 0}, pixels(2).get()));
    EXPECT_NE(mCache->makeKey("AB", "C"), mCache->makeKey("A", "BC"));
    KXSharedPtrC<__KXImage> first;
    KXSharedPtrC<__KXImage> second;
    ASSERT_OK(mCache->getImageCopy(readParams("AB", "C"), first));
    ASSERT_OK(mCache->getImageCopy(readParams("A", "BC"), second));
    EXPECT_TRUE(picturesMatch(first, pixels(1).get()));
    EXPECT_TRUE(picturesMatch(second, pixels(2).get()));
}

TEST_F(PhotoSettingsCache, CreatedPixelsAreStoredOnlyWhenAsked)
{
    int made = 0;
    KXPhotoSettingsCacheReadParams params = readParams("p", "denoise");
    params.acceptPixels = [](const KXPhotoSettingCachePixelsResult&) { return true; };
    params.createPixels = [&](KXPhotoSettingCachePixelsResult& result) {
        ++made;
        result.image = pixels(3);
        return int(kKXNoError);
    };
    KXPhotoSettingCachePixelsResult result;
    ASSERT_OK(mCache->getImageCopy2(params, result));
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(mCache->exists("p", "denoise")) << "storeCreated is off";
    params.storeCreated = true;
    // The first read stored nothing, so this one makes the pixels again and the counter reaches 2.
    // With storeCreated on they are now kept, and the next read leaves the counter alone.
    ASSERT_OK(mCache->getImageCopy2(params, result));
    EXPECT_TRUE(mCache->exists("p", "denoise"));
    ASSERT_OK(mCache->getImageCopy2(params, result));
    EXPECT_EQ(made, 2) << "the third read is served from the cache";
    params.createPixels = nullptr;
    // Refused although the item is cached by now: this read wants a createPixels callback even
    // when it would have no need to call it.
    EXPECT_EQ(mCache->getImageCopy2(params, result), kKXErrBadData);
}

TEST_F(PhotoSettingsCache, MemoryHoldsTenAndRemovalWaitsForTheFlush)
{
    for (int i = 0; i < 11; ++i)
        ASSERT_OK(mCache->putImage({"photo", QString("k%1").arg(i), 0}, pixels(i, 16, 16).get()));
    EXPECT_EQ(mCache->memoryEntryCount(), 10);
    // The list names what to keep, so the other nine items, k2 to k10, are scheduled for removal.
    // Taking k5 off the schedule leaves eight for the flush, k6 among them.
    ASSERT_OK(mCache->resolve("photo", {"k0", "k1"}));
    EXPECT_TRUE(mCache->exists("photo", "k5")) << "scheduled items stay on disk until the flush";
    ASSERT_OK(mCache->unscheduleRemove("photo", {"k5"}));
    ASSERT_OK(mCache->flushRemoval());
    EXPECT_TRUE(mCache->exists("photo", "k0"));
    EXPECT_TRUE(mCache->exists("photo", "k5"));
    EXPECT_FALSE(mCache->exists("photo", "k6"));
    EXPECT_OK(mCache->flushRemoval()) << "an empty schedule";
}

TEST_F(PhotoSettingsCache, AnItemOfTheOldEditionIsCopiedOnce)
{
    {
        // The earlier edition wrote the item into its own cache as this one writes its items.
        KXSharedPtrCpp<KXImageCache> old;
        ASSERT_OK(mCache->createCache(product2026(), 0, old));
        KXImageCacheWriteRequest request;
        // To be found later, an item written directly has to follow the manager's own layout: the
        // photo ID is the key and the settings key goes into userRef.
        request.key = "photo";
        request.image = KXRetainC(pixels(4).get());
        request.largestPossible = true;
        request.userRef = "mask";
        request.format = kKXImageFormatTIFF;
        ASSERT_OK(old->write(request, nullptr));
    }
    KXSharedPtrC<__KXImage> image;
    // Misses in the new cache, finds the item in the old one and copies it over, which is why the
    // path checked below lies under the new root.
    ASSERT_OK(mCache->getImageCopy(readParams("photo", "mask"), image));
    ASSERT_TRUE(image);
    KXQtPath path;
    ASSERT_TRUE(mCache->path("photo", "mask", path));
    EXPECT_TRUE(path.path().startsWith(mNew.path())) << qPrintable(path.path());
    // Purging drops the new copy. If a miss still fell back to the old cache at this point, the
    // item would turn up again.
    ASSERT_OK(mCache->purgeItem("photo", "mask"));
    EXPECT_FALSE(mCache->exists("photo", "mask")) << "once copied, the old edition is not asked again";
}

TEST_F(PhotoSettingsCache, ItemsOf16MiBOrMoreAreKeptAsJPEGXL)
{
    // 2048 x 2048 at 4 bytes is 16 MiB exactly; 1365 x 4097 at 3 bytes one byte less.
    const KXImagePtr large = makeTestPicture({0, 0, 2048, 2048}, {.depth = 8, .planes = 4, .variant = 1});
    const KXImagePtr below = makeTestPicture({0, 0, 1365, 4097}, {.depth = 8, .planes = 3, .variant = 2});
    // The sizes are checked first because they hold only while rows are unpadded: 2048 x 4 = 8,192
    // bytes a row, and 1365 x 3 = 4,095. Rounding the second row up to 4,096 would give 4097 x
    // 4096 = 16,781,312 bytes and carry that picture over the limit too.
    ASSERT_EQ(int64_t(KXImageGetHeight(large)) * KXImageGetRowBytes(large), 16777216);
    ASSERT_EQ(int64_t(KXImageGetHeight(below)) * KXImageGetRowBytes(below), 16777215);
    ASSERT_OK(mCache->putImage({"photo", "large", 0}, large.get()));
    ASSERT_OK(mCache->putImage({"photo", "below", 0}, below.get()));
    KXQtPath path;
    ASSERT_TRUE(mCache->path("photo", "large", path));
    EXPECT_TRUE(path.path().endsWith(".jxl")) << qPrintable(path.path());
    // Looks at the file's content, since the extension alone would not show that JPEG XL data was
    // written.
    EXPECT_EQ(KXImageFormatTypeFromData(CFData::make(readFile(path.path())).get()), kKXImageFormatJXL);
    ASSERT_TRUE(mCache->path("photo", "below", path));
    EXPECT_TRUE(path.path().endsWith(".tif")) << qPrintable(path.path());

    // From disk alone, through a second manager over the same folders.
    const KXSharedPtrCpp<LocalPhotoSettingsCache> other = openAnother();
    ASSERT_TRUE(other);
    KXSharedPtrC<__KXImage> back;
    ASSERT_OK(other->getImageCopy(readParams("photo", "large"), back));
    ASSERT_TRUE(back);
    EXPECT_TRUE(picturesMatch(large, back, 0.1f, 0.01f));
}

TEST_F(PhotoSettingsCache, AFileRemovedBehindTheCachesBackIsAMiss)
{
    ASSERT_OK(mCache->putImage({"photo", "gone", 0}, pixels(7).get()));
    KXQtPath path;
    ASSERT_TRUE(mCache->path("photo", "gone", path));
    ASSERT_TRUE(QFile::remove(path.path()));

    // A second manager has no memory entry, so the read goes to the disk and finds the record without its file.
    const KXSharedPtrCpp<LocalPhotoSettingsCache> other = openAnother();
    ASSERT_TRUE(other);
    KXSharedPtrC<__KXImage> back;
    // A miss is not an error: the status is OK and the image stays null, so a caller has to test
    // the image and not just the status.
    ASSERT_OK(other->getImageCopy(readParams("photo", "gone"), back));
    EXPECT_FALSE(back);
    int made = 0;
    KXPhotoSettingsCacheReadParams params = readParams("photo", "gone");
    params.acceptPixels = [](const KXPhotoSettingCachePixelsResult&) { return true; };
    params.createPixels = [&](KXPhotoSettingCachePixelsResult& result) {
        ++made;
        result.image = pixels(7);
        return int(kKXNoError);
    };
    KXPhotoSettingCachePixelsResult result;
    ASSERT_OK(other->getImageCopy2(params, result)) << "the pixels are made again";
    EXPECT_EQ(made, 1);
}

// Plays the host for the migration. It knows the two cache folder keys only; for another key it
// returns kKXErrNotFound and leaves the folder argument untouched.
class Folders : public IKXUserDataMigrationTools {
public:
    int pathForKey(const QString& key, KXQtPath& folder) override
    {
        if (key == kPropertyKeyPhotoSettingsCacheLocationOld)
            folder = oldFolder;
        else if (key == kPropertyKeyPhotoSettingsCacheLocationNew)
            folder = newFolder;
        else
            return kKXErrNotFound;
        return kKXNoError;
    }
    int valueForKey(const QString&, QString&) override { return kKXErrNotFound; }

    KXQtPath oldFolder;
    KXQtPath newFolder;
};

TEST(PhotoSettingsCacheMigration, CopiesTheOldFolderOnlyWhileTheNewOneIsMissing)
{
    QTemporaryDir root;
    Folders folders;
    folders.oldFolder = KXQtPath(root.filePath("old/PhotoSettingsCache"), true);
    folders.newFolder = KXQtPath(root.filePath("new/PhotoSettingsCache"), true);
    EXPECT_EQ(KXPhotoSettingsCacheMgr::migrateUserData(nullptr), kKXErrBadParam);
    EXPECT_OK(KXPhotoSettingsCacheMgr::migrateUserData(&folders)) << "nothing to copy";
    // Without a source the target must not be created either, because an existing new folder would
    // keep a later migration from copying.
    EXPECT_FALSE(folders.newFolder.exists());

    ASSERT_TRUE(QDir().mkpath(root.filePath("old/PhotoSettingsCache/Files")));
    writeFile(root.filePath("old/PhotoSettingsCache/Files/item.tif"), "pixels");
    bool needed = false;
    ASSERT_OK(KXPhotoSettingsCacheMgr::checkNeedToMigrateUserData(&folders, needed));
    EXPECT_TRUE(needed);
    ASSERT_OK(KXPhotoSettingsCacheMgr::migrateUserData(&folders));
    EXPECT_EQ(readFile(root.filePath("new/PhotoSettingsCache/Files/item.tif")), "pixels");
    EXPECT_TRUE(QFile::exists(root.filePath("old/PhotoSettingsCache/Files/item.tif"))) << "the old folder stays";
    ASSERT_OK(KXPhotoSettingsCacheMgr::checkNeedToMigrateUserData(&folders, needed));
    EXPECT_FALSE(needed);
    // Makes the two folders differ, so that a second copy would show up as "newer" in the new
    // folder.
    writeFile(root.filePath("old/PhotoSettingsCache/Files/item.tif"), "newer");
    ASSERT_OK(KXPhotoSettingsCacheMgr::migrateUserData(&folders));
    EXPECT_EQ(readFile(root.filePath("new/PhotoSettingsCache/Files/item.tif")), "pixels") << "copied once";
}

TEST_F(PhotoSettingsCache, MakeUniqueCopiesToAnotherPhoto)
{
    // A source that isn't cached is accepted with an OK status, and no item appears under the
    // target photo.
    ASSERT_OK(mCache->makeUnique(readParams("none", "k"), "copy"));
    EXPECT_FALSE(mCache->exists("copy", "k"));
    ASSERT_OK(mCache->putImage({"source", "k", 0}, pixels(5).get()));
    ASSERT_OK(mCache->makeUnique(readParams("source", "k"), "copy"));
    EXPECT_TRUE(mCache->exists("copy", "k"));
}

} // namespace

namespace {

TEST_F(PhotoSettingsCache, TheFormatSandboxWritesAndReadsEveryItem)
{
    ASSERT_OK(mCache->putImage({"photo", "a", 0}, pixels(6).get()));
    const LogCapture log;
    ASSERT_OK(mCache->rawSandboxPhotoSettingsCache());
    KXQtPath scratch;
    ASSERT_OK(KXPhotoSettingsCacheMgr::rawSandboxFolder(scratch));
    const QString folder = scratch.path();
    EXPECT_TRUE(QFile::exists(folder + "/item000001.jxl"));
    EXPECT_TRUE(QFile::exists(folder + "/item000001.tiff"));
    // Has to follow the write pass, whose files in the scratch folder it reads. With one item in
    // the cache, the JXL and TIFF lines report one read each.
    ASSERT_OK(mCache->rawSandboxPhotoSettingsCacheRead());
    EXPECT_THAT(log.text(), testing::HasSubstr("raw sandbox complete: 1 cache items; JXL (default threads) 1 writes"));
    EXPECT_THAT(log.text(), testing::HasSubstr("0 write failures"));
    EXPECT_THAT(log.text(), testing::HasSubstr("JXL (default threads) 1 reads"));
    EXPECT_THAT(log.text(), testing::HasSubstr("TIFF LZW 1 reads"));
    EXPECT_EQ(mCache->rawSandboxPhotoSettingsCacheImage(nullptr), kKXErrNoObject);
}

} // namespace

namespace {

TEST_F(PhotoSettingsCache, SettingsMessagesGoToTheHostsCallback)
{
    std::vector<std::string> heard;
    mCache->message(std::vector<KXNDServiceMsg>(1)); // without a callback the batch is ignored
    mCache->setCB([&](KXPhotoSettingsCacheMgr* manager, const KXNDServiceMsg& message) {
        EXPECT_EQ(manager, mCache.get());
        heard.push_back(message.uuid);
    });
    KXNDServiceMsg first;
    first.uuid = "a";
    KXNDServiceMsg second;
    second.uuid = "b";
    mCache->message(std::vector<KXNDServiceMsg> {first, second});
    // Checks order and count together: a batch is handed on message by message, and the message
    // sent before the callback was set is dropped, not kept for later.
    EXPECT_EQ(heard, (std::vector<std::string> {"a", "b"}));
}

} // namespace
