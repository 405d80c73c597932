/*
 * Runs the photo tools against the catalog service of CatalogTreeFixture, with files written to
 * disk and then discovered as photos. Each test writes through the tools or the service and reads
 * back through the other calls, so that what counts is the state the catalog holds and not just
 * the returned status. Covered are the lookup by sidecar path, the storing and merging of photo
 * data, GUID moves, versions, and calls that find nothing or have no catalog. Discovery of the
 * folder comes first in each test, before a photo's GUID is asked for.
 */
#include "Common/KXServices/NDService/KXNDPhotoData.h"
#include "Common/KXServices/NDService/KXNDPhotoMetadataTools.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogTreeFixture.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <thread>

namespace {

class PhotoToolsTest : public CatalogTreeFixture {
protected:
    void SetUp() override
    {
        // Must come first, as the tools are built on the service that the base fixture provides.
        CatalogTreeFixture::SetUp();
        // The tools get a reference of their own, apart from the one the fixture holds.
        tools = KXMakeShared<KXNDPhotoMetadataTools>(KXRetain(service()).detach());
    }
    // Discovers the file as a side effect, which is why some calls ignore the result. A file that
    // yields no photo gives an empty GUID.
    QString guidOf(const KXQtPath& path)
    {
        const ItemPtr photo = discoverPhoto(path);
        return photo ? photo->guid() : QString();
    }
    KXSharedPtrCpp<KXNDPhotoMetadataTools> tools;
};

} // namespace

TEST_F(PhotoToolsTest, ThePhotosOfASidecarAreThoseOfItsBaseNameLetterForLetter)
{
    discoverFolder(folderPath({}));
    const QString raw = guidOf(writeFile("IMG_7.CR2", "raw"));
    const QString jpg = guidOf(writeJpeg("IMG_7.JPG"));
    // Two near misses: IMG_70 only begins with the wanted name, and img_7 differs only in case.
    // The second needs a case-sensitive file system, as otherwise it would overwrite IMG_7.JPG.
    guidOf(writeFile("IMG_70.CR2", "raw"));
    guidOf(writeJpeg("img_7.jpg"));
    QList<QString> guids;
    // No such sidecar is written: the path alone is enough for the lookup.
    ASSERT_OK(tools->getPhotosForPath(KXQtPath(photosFolder().path() + "/IMG_7.vyn"), guids));
    // Compared as sets, so the order of the photos doesn't matter.
    EXPECT_EQ(QSet<QString>(guids.begin(), guids.end()), (QSet<QString> {raw, jpg}));

    QString name;
    ExploreItemType type = kExploreItemTypeUnknown;
    // A starting value that shows whether the call writes it: for a photo that isn't a version it
    // must stay as it was.
    QString original = "kept";
    ASSERT_OK(tools->getPhotoInfo(jpg, name, type, original));
    EXPECT_EQ(name, "IMG_7.JPG");
    EXPECT_EQ(type, kExploreItemTypePhoto);
    EXPECT_EQ(original, "kept");
}

TEST_F(PhotoToolsTest, PhotoDataGoesIntoTheCatalogAndAGuidMoves)
{
    discoverFolder(folderPath({}));
    const QString guid = guidOf(writeJpeg("a.jpg"));
    auto data = KXMakeShared<KXNDPhotoData>();
    data->blurhash = "LEHV6nWB2yk8";
    data->layerCount = 3;
    ASSERT_OK(tools->setPhotoData(guid, data.get(), false));
    KXSharedPtrCpp<KXNDPhotoData> back;
    ASSERT_OK(tools->getPhotoDataCopy(guid, back.out()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->blurhash, "LEHV6nWB2yk8");
    EXPECT_EQ(back->layerCount, 3);
    EXPECT_FALSE(back->guidLocked);
    {
        // A synced photo's GUID is locked, though its own lock isn't set.
        KXExploreBaseItem* read = nullptr;
        ASSERT_OK(service()->readCopy(guid, 0, read));
        const KXSharedPtrCpp<KXExploreBaseItem> item = KXAdopt(read);
        // The copy is changed under its own lock, which is released again before update stores it.
        item->lock();
        item->setCloudConnect(kKXCloudConnectStateSynced);
        item->unlock();
        ASSERT_OK(service()->update(item.get(), 0, QString()));
        ASSERT_OK(tools->getPhotoDataCopy(guid, back.out()));
        EXPECT_TRUE(back->guidLocked);
        // Together with the line before, this shows that the reported lock comes from the sync
        // state and not from the item's own flag.
        EXPECT_FALSE(item->guidLocked());
    }

    QString target = "6c1f3c52-1a74-4a1e-8f0e-3a4c1e2b9d77";
    // The path is empty, so the photo is found by its GUID alone. It is still marked as synced at
    // this point, and the move is expected to succeed. `target` is passed by reference, so the
    // lookup below uses whatever GUID the call left there.
    ASSERT_OK(tools->setPhotoGUID(KXQtPath(), guid, target));
    QString name;
    ExploreItemType type = kExploreItemTypeUnknown;
    QString original;
    ASSERT_OK(tools->getPhotoInfo(target, name, type, original));
    EXPECT_EQ(name, "a.jpg");
}

TEST_F(PhotoToolsTest, PhotoDataMergesIntoARecordThePhotoAlreadyHas)
{
    discoverFolder(folderPath({}));
    const QString guid = guidOf(writeJpeg("a.jpg"));
    const QDateTime stored = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // Reads the photo from the service at each call, so the checks see what was stored and not an
    // earlier copy.
    auto recordOf = [&]() {
        KXExploreBaseItem* read = nullptr;
        // EXPECT and not ASSERT: a fatal assertion returns without a value, which a lambda that
        // returns one can't do. A failed read leaves `item` null, and the caller's ASSERT_TRUE
        // then stops the test.
        EXPECT_EQ(service()->readCopy(guid, 0, read), kKXNoError);
        const KXSharedPtrCpp<KXExploreBaseItem> item = KXAdopt(read);
        return KXAdopt(item ? item->metadataCopy() : nullptr);
    };
    struct Case {
        bool force;
        QDateTime bundleChanged;
        QString title;
    };
    // An older bundle only fills the empty fields; force merges it over the photo's own.
    for (const Case& c : {Case {false, stored.addDays(-1), "mine"}, Case {true, stored.addDays(-1), "theirs"}}) {
        SCOPED_TRACE(c.force);
        {
            KXExploreBaseItem* read = nullptr;
            ASSERT_OK(service()->readCopy(guid, 0, read));
            const KXSharedPtrCpp<KXExploreBaseItem> item = KXAdopt(read);
            // Both cases share one photo, so each starts by putting back a record titled "mine"
            // without a headline. Otherwise the second would start from the first one's merge.
            const auto record = KXMakeShared<KXExploreMetadataProperties>();
            record->setTitle("mine");
            record->setChangedDate(stored);
            ASSERT_OK(item->setMetadata(record.get()));
            ASSERT_OK(service()->update(item.get(), 0, QString()));
        }
        auto data = KXMakeShared<KXNDPhotoData>();
        const auto incoming = KXMakeShared<KXExploreMetadataProperties>();
        incoming->setTitle("theirs");
        incoming->setHeadline("from the sidecar");
        // A day older than the stored record in both cases: 1700000000 - 86400 = 1699913600. Only
        // `force` differs, so it alone turns the title from "mine" into "theirs", while the empty
        // headline is filled either way.
        incoming->setChangedDate(c.bundleChanged);
        data->setMetadata(incoming.get());
        data->layerCount = 2;

        // Run on a thread of its own, so that a lock the call waits on for ever fails the test
        // instead of hanging the suite.
        const auto done = std::make_shared<std::promise<int>>();
        std::future<int> result = done->get_future();
        // The thread is detached and may outlive this scope, so it captures copies: the shared
        // promise, its own references to the tools and the data, and the flag instead of the
        // loop's `c`.
        std::thread([done, tools = tools, guid, data, force = c.force]() {
            done->set_value(tools->setPhotoData(guid, data.get(), force));
        }).detach();
        if (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            std::fprintf(stderr, "setPhotoData over a photo with a record never returned\n");
            std::fflush(stderr);
            // Ends the process without destructors or the fixture's teardown, which could wait on
            // the same lock as the stuck call. The message is flushed first because _Exit may drop
            // buffered output.
            std::_Exit(1);
        }
        ASSERT_OK(result.get());
        const auto record = recordOf();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->title(), c.title);
        EXPECT_EQ(record->headline(), "from the sidecar");
        KXSharedPtrCpp<KXNDPhotoData> back;
        ASSERT_OK(tools->getPhotoDataCopy(guid, back.out()));
        ASSERT_TRUE(back);
        // The layer count is stored without force too, even from an older bundle. The first case
        // shows this, as the second finds a 2 already there.
        EXPECT_EQ(back->layerCount, 2);
    }
}

TEST_F(PhotoToolsTest, ARegisteredVersionIsAmongItsOriginalsVersions)
{
    discoverFolder(folderPath({}));
    const QString photo = guidOf(writeJpeg("a.jpg"));
    const QString version = "0d5c3a8e-7f21-4b6a-9c4e-2b1d8f6a3e90";
    ASSERT_OK(tools->registerVersion("a copy", photosFolder(), photo, version));
    QList<QString> versions;
    ASSERT_OK(tools->getVersionsForPhoto(photo, versions));
    EXPECT_EQ(versions, QList<QString> {version});
    QString found;
    ASSERT_OK(tools->getVersionGUID(photo, "a copy", found));
    EXPECT_EQ(found, version);
    // `found` still holds the version's GUID from the call above, so the check below passes only
    // if this call overwrites it.
    ASSERT_OK(tools->getVersionOriginalGUID(version, found));
    EXPECT_EQ(found, photo);
}

// Each row is a call that finds nothing where the tools would read on, and the code it answers instead.
TEST_F(PhotoToolsTest, RefusesWhatItCannotTake)
{
    // The null stands for the catalog service; the two watcher rows must succeed without one.
    const auto withoutCatalog = KXMakeShared<KXNDPhotoMetadataTools>(nullptr);
    // Starts non-empty so that the check after the loop can tell a cleared result from an
    // untouched one.
    QString found = "unchanged";
    // A photo that still lists a version which the catalog no longer holds, as a photo read just before its
    // version's removal does.
    discoverFolder(folderPath({}));
    const QString photo = guidOf(writeJpeg("a.jpg"));
    const QString kept = "0d5c3a8e-7f21-4b6a-9c4e-2b1d8f6a3e90";
    ASSERT_OK(tools->registerVersion("a copy", photosFolder(), photo, kept));
    {
        KXSharedPtrCpp<KXExplorePhoto> listing;
        ASSERT_OK(service()->readPhotoCopy(photo, false, listing.outRef()));
        ASSERT_TRUE(listing);
        KXExploreKey removed;
        ASSERT_OK(
            KXExploreKeyFactory::makeKey(kExploreItemTypeVersion, "3b7e1f20-5c8d-4e9a-a6f2-0c4d9e8b7a11", removed));
        {
            // Held only while the list changes; the block ends before update is called.
            const KXExploreItemLocker lock(listing.get());
            listing->addVersion(removed);
        }
        ASSERT_OK(service()->update(listing.get(), 0, QString()));
    }
    const struct {
        const char* input;
        // The calls are only stored here and run in the loop below, in the order of the rows.
        std::function<int()> call;
        int expected;
    } rows[] = {
        {"a version of a photo the catalog lacks",
         [&] { return tools->getVersionGUID("0d5c3a8e-7f21-4b6a-9c4e-2b1d8f6a3e91", "a copy", found); }, kKXNoError},
        {"a version looked up among versions of which one is no longer in the catalog",
         [&] {
             QString copy;
             QString none = "unchanged";
             const int status = tools->getVersionGUID(photo, "a copy", copy);
             // A name that matches nothing can't end the search early, so this lookup has to get
             // past the version that the catalog lacks.
             const int missing = tools->getVersionGUID(photo, "no such copy", none);
             // Folds four checks into one code: a wrong copy, a name that isn't cleared or a
             // failed first lookup gives kKXErrUnexpected, and otherwise the second lookup's
             // status is the answer.
             return copy == kept && none.isEmpty() && status == kKXNoError ? missing : kKXErrUnexpected;
         },
         kKXNoError},
        {"the watcher paused without a catalog", [&] { return withoutCatalog->pauseWatcherForPath(photosFolder()); },
         kKXNoError},
        {"the watcher resumed without a catalog", [&] { return withoutCatalog->resumeWatcherForPath(photosFolder()); },
         kKXNoError},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), row.expected) << row.input;
    // Has to follow the loop, since the first row's call is what clears `found`.
    EXPECT_TRUE(found.isEmpty());
}
