#include "Common/KXServices/ExportCacheMgr/KXExportCacheMgr.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/ImageCache/KXImageCacheMgr.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Document/KXDoc.h"
#include "Tests/Support/TestPictures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

namespace {

class LocalExportCache : public KXExportCacheMgr {
public:
    ~LocalExportCache() override = default;
};

/// A product of its own for each cache, so that each opens a fresh folder of the test's data home.
CFStringPtr freshProduct()
{
    static int count = 0;
    return CFString::make(QString("ExportCacheTest%1").arg(++count));
}

QString productFolder(CFStringRef product)
{
    return KXQtPathUtils::getUserAppDataPathForProductPath(product).path();
}

class ExportCache : public testing::Test {
protected:
    void SetUp() override
    {
        mCache = KXAdopt(new LocalExportCache);
        const CFStringPtr product = freshProduct();
        mFolder = QDir(productFolder(product.get()));
        const int status = mCache->initialize(product.get(), 500);
        // Without a running settings service the cache is open, but not listening.
        ASSERT_TRUE(status == kKXNoError || status == kKXErrMemory) << status;
        ASSERT_TRUE(mCache->cache());
    }

    bool landed(const QString& photo)
    {
        return waitUntil([&] { return mCache->cache()->entryExists(photo, 3, {}, {}); }, std::chrono::seconds(20));
    }

    QDir mFolder;
    KXSharedPtrCpp<LocalExportCache> mCache;
};

TEST(ExportCacheSetUp, RefusesNoSizeAndAnswersBeforeItIsOpen)
{
    const CFStringPtr product = freshProduct();
    const KXSharedPtrCpp<LocalExportCache> cache = KXAdopt(new LocalExportCache);
    EXPECT_EQ(cache->initialize(product.get(), 0), kKXErrBadParam);
    EXPECT_FALSE(QDir(productFolder(product.get())).exists("ExportCache"));
    KXSharedPtrC<__KXImage> image;
    EXPECT_EQ(cache->copyCachedImage("p", nullptr, image), kKXErrFailed);
    _KXSize size;
    EXPECT_EQ(cache->getCachedSize("p", size), kKXErrFailed);
    EXPECT_FALSE(cache->cachedSizeExists("p", {10, 10}));
    EXPECT_OK(cache->purge(nullptr));
}

// Every render is kept as the cache's JPEG, whatever its depth, and handed out at 16 bits.
TEST_F(ExportCache, RendersAreKeptAsJPEGAndComeBackAtSixteenBits)
{
    EXPECT_EQ(mCache->cache()->params()->quota(), 524288000u);
    const KXImagePtr render = makeTestPicture({0, 0, 120, 80}, {.depth = 16, .planes = 3});
    EXPECT_EQ(mCache->saveCachedImage("photo", nullptr, nullptr, {}), kKXErrNoObject);
    ASSERT_OK(mCache->saveCachedImage("photo", render.get(), nullptr, {}));
    ASSERT_TRUE(landed("photo"));
    QDirIterator files(mFolder.filePath("ExportCache/Files"), QDir::Files, QDirIterator::Subdirectories);
    ASSERT_TRUE(files.hasNext());
    QFile file(files.next());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(3).startsWith("\xFF\xD8\xFF")) << file.fileName().toStdString();
    KXSharedPtrC<__KXImage> back;
    ASSERT_OK(mCache->copyCachedImage("photo", nullptr, back));
    ASSERT_TRUE(back);
    EXPECT_EQ(KXImageGetDepth(back), 16);
    // A JPEG's colour is sampled at half the size, which smears it across the sharp edges of the picture's patches.
    EXPECT_TRUE(picturesMatch(render, back, 12.0f / 255, 0.15f));
    EXPECT_TRUE(mCache->cachedSizeExists("photo", {118, 78}));
    KXSharedPtrC<__KXDoc> doc;
    ASSERT_OK(mCache->copyCachedDoc("photo", nullptr, doc));
    ASSERT_TRUE(doc);
    ASSERT_EQ(doc->layers.size(), 1u);
    EXPECT_EQ(CFStringToQString(doc->layers.front()->name), "export");
    EXPECT_EQ(KXColorProfileGetStandard(doc->colorProfile), kKXColorProfileProPhoto22);
    EXPECT_EQ(doc->densityUnit, kKXDensityUnitsPerInch);
    EXPECT_EQ(doc->densityX, 72);
    EXPECT_EQ(doc->densityY, 72);
}

TEST_F(ExportCache, AnEightBitRenderComesBackAtSixteenBits)
{
    const KXImagePtr render = makeTestPicture({0, 0, 64, 64}, {.depth = 8, .planes = 3});
    ASSERT_OK(mCache->saveCachedImage("photo", render.get(), nullptr, {}));
    ASSERT_TRUE(landed("photo"));
    KXSharedPtrC<__KXImage> back;
    ASSERT_OK(mCache->copyCachedImage("photo", nullptr, back));
    ASSERT_TRUE(back);
    EXPECT_EQ(KXImageGetDepth(back), 16) << "handed out at 16 bits";
    KXSharedPtrC<__KXDoc> doc;
    ASSERT_OK(mCache->copyCachedDoc("none", nullptr, doc));
    EXPECT_FALSE(doc);
}

// A render whose file has gone is a failed read, not an empty one, until the photo's next render is written.
TEST_F(ExportCache, ARenderWhoseFileVanishedIsAFailedRead)
{
    const KXImagePtr render = makeTestPicture({0, 0, 48, 32}, {.depth = 8, .planes = 3});
    ASSERT_OK(mCache->saveCachedImage("gone", render.get(), nullptr, {}));
    ASSERT_TRUE(landed("gone"));
    QDirIterator files(mFolder.filePath("ExportCache/Files"), QDir::Files, QDirIterator::Subdirectories);
    int removed = 0;
    while (files.hasNext())
        removed += QFile::remove(files.next());
    ASSERT_EQ(removed, 1);
    KXSharedPtrC<__KXImage> image;
    for (int read = 0; read < 2; ++read) {
        EXPECT_EQ(mCache->copyCachedImage("gone", nullptr, image), kKXErrFileNotFound) << read;
        EXPECT_FALSE(image);
    }
    ASSERT_OK(mCache->saveCachedImage("gone", render.get(), nullptr, {}));
    ASSERT_TRUE(waitUntil([&] { return mCache->copyCachedImage("gone", nullptr, image) == kKXNoError && image; }));
}

TEST_F(ExportCache, ASettingsChangeDropsThatPhotosRenderOnly)
{
    const KXImagePtr render = makeTestPicture({0, 0, 48, 32}, {.depth = 8, .planes = 3});
    for (const char* photo : {"changed", "kept"})
        ASSERT_OK(mCache->saveCachedImage(photo, render.get(), nullptr, {}));
    ASSERT_TRUE(landed("changed") && landed("kept"));
    KXNDServiceMsg message;
    message.kind = KXNDServiceMsg::kKXNDMsgPhotoSettingsChanged;
    message.photoGuid = "changed";
    KXNDServiceMsg noPhoto;
    noPhoto.kind = KXNDServiceMsg::kKXNDMsgPresetSaved;
    mCache->message({message, noPhoto});
    EXPECT_FALSE(mCache->cache()->entryExists("changed", 3, {}, {}));
    EXPECT_TRUE(mCache->cache()->entryExists("kept", 3, {}, {}));
}

// Last, since the image cache manager stays down for the rest of the process: with none there is no cache to open,
// and the export cache says so rather than reporting a cancel.
TEST(ExportCacheShutDown, OpensNothingOnceTheImageCacheManagerIsDown)
{
    ASSERT_OK(KXImageCacheMgr::shutdown());
    const CFStringPtr product = freshProduct();
    const KXSharedPtrCpp<LocalExportCache> cache = KXAdopt(new LocalExportCache);
    EXPECT_EQ(cache->initialize(product.get(), 10), kKXErrMemory);
    EXPECT_FALSE(cache->cache());
}

} // namespace
