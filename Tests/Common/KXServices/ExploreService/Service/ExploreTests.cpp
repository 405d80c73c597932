#include "Common/KXServices/ExploreService/Items/IExploreItemMetadataFiles.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalog.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceParams.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceResults.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/System/KXSystemErrors.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogFiles.h"
#include "Tests/Support/SmallDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

class CatalogExplore : public CatalogFilesFixture {
protected:
    KXExploreKey keyOf(const QString& name) const
    {
        KXExploreKey key;
        EXPECT_OK(service()->keyFromPath(path(name), key));
        return key;
    }
    KXExploreKey folderKey(const QString& name = {}) const
    {
        KXExploreKey key;
        EXPECT_OK(service()->keyFromPath(name.isEmpty() ? photosFolder() : photosFolder().appended(name, true), key));
        return key;
    }
    /// Starts the service again with its catalog's store in a folder on the disk.
    void restartWithCatalogOn(const SmallDisk& disk)
    {
        stopService();
        params().addParam(KXExploreParams::kDatastore, KXExploreModel::kDatastoreLevelDB);
        params().addParam(KXExploreParams::kDatastoreType, KXExploreModel::kDatastoreTypeFolder);
        params().addParam(KXExploreParams::kDatastoreLocation,
                          QVariant::fromValue(KXQtPath(disk.filePath("catalog"), true)));
        ASSERT_OK(startService());
    }
    /// Lists the photos folder into the catalog, as a scan does.
    void exploreAll()
    {
        KXExploreService::_ExploreParams explore;
        explore.recursive = true;
        explore.reconcile = true;
        KXExploreKey folder;
        ASSERT_OK(service()->explore(photosFolder(), explore, folder, nullptr));
        EXPECT_TRUE(folder.isValid());
    }
    /// What the cataloger's listeners hear, by key.
    std::vector<std::pair<KXExploreKey, int>> heard() const
    {
        const std::lock_guard lock(mHeardMutex);
        return mHeard;
    }
    void listenToCataloger()
    {
        service()->catalogCopy()->addListener([this](const KXExploreKey& key, int status) {
            const std::lock_guard lock(mHeardMutex);
            mHeard.emplace_back(key, status);
        });
    }

private:
    mutable std::mutex mHeardMutex;
    std::vector<std::pair<KXExploreKey, int>> mHeard; // Guarded by `mHeardMutex`.
};

TEST_F(CatalogExplore, BadRequestsAreRefusedAndLeaveNoResults)
{
    KXExploreService::_ExploreParams explore;
    auto* results = reinterpret_cast<KXExploreDataSourceResults*>(1);
    EXPECT_EQ(service()->explore(KXQtPath(), explore, results, nullptr), kKXErrBadPath);
    EXPECT_EQ(results, nullptr);
    explore.threads = 0;
    EXPECT_EQ(service()->explore(photosFolder(), explore, results, nullptr), kKXErrBadParam);

    EXPECT_OK(service()->catalogFolderSync({}, 0, 1, nullptr));
    EXPECT_EQ(service()->catalogFolderSync({}, KXExploreService::kCatalogFullFolder, 1, nullptr), kKXErrNotImplemented);
    EXPECT_EQ(service()->catalogFileSync(KXExploreKey(), 0, nullptr), kKXErrBadParam);
    // Results that never came hold nothing to apply.
    EXPECT_OK(service()->processExploreResults(nullptr));
}

TEST_F(CatalogExplore, ExploringAFolderCatalogsItAndCatalogingReadsItsPhotos)
{
    writeJpeg(path("a.jpg").path());
    writeJpeg(path("one/b.jpg").path(), 1);
    writeJpeg(path("three/c.jpg").path(), 2);
    writeJpeg(path("zero/d.jpg").path(), 3);
    exiftool({"-XMP:Rating=2", path("a.jpg").path()});
    exploreAll();
    for (const QString name : {"a.jpg", "one/b.jpg", "three/c.jpg", "zero/d.jpg"}) {
        const auto item = readItem(service(), keyOf(name));
        ASSERT_TRUE(item) << name.toStdString();
        EXPECT_FALSE(metadataOf(item.get())) << "listing reads no file";
    }

    // The folder's cataloging reads its photos' files, one by one or on a pool; asked for no thread, it takes one.
    for (const auto& [folder, photo, threads] :
         {std::tuple {"one", "one/b.jpg", 1}, {"three", "three/c.jpg", 3}, {"zero", "zero/d.jpg", 0}}) {
        ASSERT_OK(service()->catalogFolderSync({folderKey(folder)}, KXExploreService::kCatalogFolderMetadata, threads,
                                               nullptr));
        EXPECT_TRUE(metadataOf(readItem(service(), keyOf(photo)).get())) << threads;
    }
    EXPECT_FALSE(metadataOf(readItem(service(), keyOf("a.jpg")).get())) << "a folder's cataloging stays inside it";
    ASSERT_OK(service()->catalogFilesSync({keyOf("a.jpg")}, 0, 1, nullptr));
    const auto metadata = metadataOf(readItem(service(), keyOf("a.jpg")).get());
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->rating(), 2);
}

TEST_F(CatalogExplore, ACancelEndsAListOfFilesAtTheNextReport)
{
    std::vector<KXExploreKey> keys;
    for (int index = 0; index < 3; ++index) {
        writeJpeg(path(QString("f%1.jpg").arg(index)).path());
    }
    exploreAll();
    for (int index = 0; index < 3; ++index)
        keys.push_back(keyOf(QString("f%1.jpg").arg(index)));
    const KXSharedPtrC<__KXProgress> cancelled = KXProgressCreate();
    KXProgressSetCancel(cancelled.get());
    EXPECT_EQ(service()->catalogFilesSync(keys, 0, 1, cancelled.get()), kKXErrCancelled);
    for (const auto& key : keys)
        EXPECT_FALSE(metadataOf(readItem(service(), key).get()));
}

TEST_F(CatalogExplore, AListOfFilesReportsItsFirstFailureOnEveryThreadAndStillReadsTheRest)
{
    for (const char* name : {"kept.jpg", "also.jpg"})
        writeJpeg(path(name).path());
    exploreAll();
    // A key that names no item fails its read before the others succeed.
    const std::vector<KXExploreKey> keys {KXExploreKey(), keyOf("kept.jpg"), keyOf("also.jpg")};
    for (const int threads : {1, 3}) {
        EXPECT_NE(service()->catalogFilesSync(keys, KXExploreService::kCatalogForce, threads, nullptr), kKXNoError)
            << threads << " threads";
        for (const char* name : {"kept.jpg", "also.jpg"})
            EXPECT_TRUE(metadataOf(readItem(service(), keyOf(name)).get())) << name;
    }
}

// A photo of a folder whose metadata the catalog's disk has no room for fails the folder's cataloging, also when a
// photo read after it has gone from the disk and asks for no write.
TEST_F(CatalogExplore, AFolderOfPhotosReportsAPhotoThatItsDiskHadNoRoomFor)
{
    SmallDisk disk(4 << 20);
    if (!disk.made())
        GTEST_SKIP() << "mounting a small disk takes root";
    ASSERT_NO_FATAL_FAILURE(restartWithCatalogOn(disk));
    for (const char* name : {"shoot/a.jpg", "shoot/b.jpg", "shoot/c.jpg"})
        writeJpeg(path(name).path());
    exploreAll();

    // The photos in the order in which the folder's cataloging reads them: the last one goes from the disk.
    KXExploreSearchParams search;
    search.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    search.setMetadataLoaded(false);
    const auto node = KXMakeShared<KXExploreSearchNode>(search);
    node->setParent(folderKey("shoot"));
    KXSharedPtrCpp<KXExploreResultView> view;
    ASSERT_OK(service()->searchAdvancedSync(node.get(), KXExploreSortParams(), view.outRef(), nullptr));
    ASSERT_EQ(view->count(), 3);
    KXSharedPtrCpp<KXExploreBaseItem> last;
    ASSERT_OK(view->itemAtCopy(2, last.outRef()));
    ASSERT_TRUE(QFile::remove(last->path().path()));

    disk.fill();
    for (const int threads : {1, 3})
        EXPECT_EQ(service()->catalogFolderSync({folderKey("shoot")}, KXExploreService::kCatalogFolderMetadata, threads,
                                               nullptr),
                  kKXSystemErrDiskFull)
            << threads << " threads";
    disk.freeUp();
    stopService();
}

// A listing whose records the catalog's disk has no room for fails with that reason, though the listing itself went
// on to its end; its results are still handed out, the caller's to release.
TEST_F(CatalogExplore, AListingWhoseRecordsTheStoreRefusesFailsWithItsReason)
{
    SmallDisk disk(4 << 20);
    if (!disk.made())
        GTEST_SKIP() << "mounting a small disk takes root";
    ASSERT_NO_FATAL_FAILURE(restartWithCatalogOn(disk));
    for (int i = 0; i < 40; ++i)
        writeJpeg(path(QString("shoot/p%1.jpg").arg(i)).path());

    disk.fill();
    KXExploreService::_ExploreParams explore;
    explore.recursive = true;
    explore.reconcile = true;
    KXExploreDataSourceResults* results = nullptr;
    EXPECT_EQ(service()->explore(photosFolder(), explore, results, nullptr), kKXSystemErrDiskFull);
    EXPECT_TRUE(results);
    KXSharedPtrCpp<KXExploreDataSourceResults>::adopt(results).reset();
    disk.freeUp();
    stopService();
}

TEST_F(CatalogExplore, ARawPhotoWhoseFileHasGoneIsNoTierOneRawAndNoFailure)
{
    writeFile(path("gone.cr2").path(), "not read before it went");
    exploreAll();
    ASSERT_TRUE(QFile::remove(path("gone.cr2").path()));
    bool tier1 = true;
    EXPECT_OK(KXQtPathUtils::isRawTier1(path("gone.cr2"), tier1));
    EXPECT_FALSE(tier1);
}

TEST_F(CatalogExplore, OnlyPhotosAndVideosWithoutMetadataGoToTheCataloger)
{
    writeJpeg(path("queued.jpg").path());
    exploreAll();
    listenToCataloger();
    const KXExploreKey photo = keyOf("queued.jpg");

    // A folder is no file to catalog.
    EXPECT_OK(service()->catalogFileAsync(folderKey(), 0, 0));
    ASSERT_OK(service()->catalogFileAsync(photo, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return heard().size() == 1; }));
    EXPECT_EQ(heard()[0].first, photo);
    EXPECT_OK(heard()[0].second);

    // Now that it has metadata, only a forced request queues it again.
    ASSERT_OK(service()->catalogFileAsync(photo, 0, 0));
    ASSERT_OK(service()->catalogFileAsync(photo, KXExploreService::kCatalogForce, 0));
    ASSERT_TRUE(waitUntil([&] { return heard().size() == 2; }));
    service()->flushMessages();
    EXPECT_EQ(heard().size(), 2u);
}

TEST_F(CatalogExplore, ChangedSidecarsOfOnePhotoAreReadOnce)
{
    writeJpeg(path("IMG_5.jpg").path());
    exploreAll();
    exiftool({"-o", path("IMG_5.xmp").path(), "-XMP-xmp:Rating=4", path("IMG_5.jpg").path()});
    service()->flushMessages();
    listener().clear();

    // The photo and its sidecar come as two entries of one base path.
    KXExploreDSPathResult photo;
    photo.path = path("IMG_5.jpg");
    photo.changeDetail = kKXExploreDSMetadataFilesChanged;
    KXExploreDSMetaDataFile sidecar(QFileInfo(path("IMG_5.xmp").path()).size(), QDateTime::currentDateTimeUtc(), "xmp");
    sidecar.changed = true;
    photo.metadataFiles = {sidecar};
    KXExploreDSPathResult twin = photo;
    twin.path = path("IMG_5.xmp");
    KXExploreDSPathResult untouched = photo;
    untouched.changeDetail = 0;
    const auto params = KXAdopt(KXExploreDataSourceParams::createJobParams(photosFolder(), false, false));
    const auto results = KXMakeShared<KXExploreDataSourceResults>(
        params.get(), std::vector<KXExploreDSPathResult> {untouched, photo, twin});

    ASSERT_OK(service()->processExploreResults(results.get()));
    service()->flushMessages();
    EXPECT_EQ(listener().changes(kExploreUpdatedFromSidecar).size(), 1u);
    EXPECT_EQ(metadataOf(readItem(service(), keyOf("IMG_5.jpg")).get())->rating(), 4);
}

TEST_F(CatalogExplore, FastForwardFollowsTheFileAndTellsNobody)
{
    writeJpeg(path("grown.jpg").path());
    writeJpeg(path("IMG_1.jpg").path());
    writeJpeg(path("IMG_10.jpg").path());
    exploreAll();
    service()->flushMessages();
    listener().clear();

    writeFile(path("grown.jpg").path(), readFile(path("grown.jpg").path()) + QByteArray(100, '\0'));
    ASSERT_OK(service()->fastForward(path("grown.jpg")));
    {
        const auto item = readItem(service(), keyOf("grown.jpg"));
        const KXExploreItemLocker locker(item.get());
        EXPECT_EQ(item->size(), QFileInfo(path("grown.jpg").path()).size());
    }
    // A path that the catalog lacks is no failure.
    EXPECT_OK(service()->fastForward(path("never.jpg")));

    // IMG_1's sidecar is recorded for IMG_1 alone.
    const QDateTime written = QDateTime::currentDateTimeUtc();
    ASSERT_OK(service()->fastForwardMetafiles(path("IMG_1.xmp"), written, 1234));
    const auto filesOf = [&](const QString& name) {
        const auto item = readItem(service(), keyOf(name));
        QList<KXExploreMetadataFile> files;
        EXPECT_OK(dynamic_cast<IExploreItemMetadataFiles*>(item.get())->metadataFiles(files));
        return files;
    };
    const QList<KXExploreMetadataFile> files = filesOf("IMG_1.jpg");
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0].type(), kXmpType);
    EXPECT_EQ(files[0].size(), 1234u);
    EXPECT_FALSE(files[0].changed());
    EXPECT_TRUE(filesOf("IMG_10.jpg").isEmpty());

    service()->flushMessages();
    EXPECT_TRUE(listener().changes().empty());
}

} // namespace
