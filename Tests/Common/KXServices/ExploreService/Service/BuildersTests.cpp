/*
 * Runs the service's make and discover calls on files written to the photos folder and checks the
 * items, folder records and change messages that come of them. A make call gives the item for a
 * path or guid; a discover call also records it and links it to its containing folder, which a
 * photo brings into the catalog when it is missing. Most checks look twice, at the object the
 * service shares and at a read that skips the cache, since the two could differ. Repeated calls
 * must give back the same object with the created flag off.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVideo.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Tests/Common/KXServices/ExploreService/Items/FolderTestAccess.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogTreeFixture.h"

#include <QFileInfo>

#include <set>
#include <thread>

namespace {

using BuildersTest = CatalogTreeFixture;

TEST_F(BuildersTest, ANewPhotoInAnUncatalogedFolderBringsItsFolderAndIsListedUnderIt)
{
    // Nothing has discovered the trip folder yet, so the photo's discovery has to make the
    // folder's record itself.
    const KXQtPath file = writeJpeg("trip/beach.jpg");
    ItemPtr item;
    bool created = false;
    ASSERT_OK(service()->discoverPhoto(file, item.outRef(), created));
    ASSERT_TRUE(item && created);

    const KXExploreKey folderKey = keyOf(folderPath("trip"));
    const auto folder = readFolder(folderKey);
    ASSERT_TRUE(folder);
    EXPECT_TRUE(folder->recorded());
    EXPECT_EQ(folder->parent(), keyOf(photosFolder()));
    EXPECT_EQ(childrenOf(folderKey), std::vector<KXExploreKey> {item->id()});

    auto* photo = dynamic_cast<KXExplorePhoto*>(item.get());
    ASSERT_TRUE(photo);
    {
        // The photo is the object the service shares, so its fields are read under its lock, which
        // ends with this block.
        const KXExploreItemLocker locker(photo);
        EXPECT_TRUE(photo->recorded());
        EXPECT_TRUE(photo->exists());
        EXPECT_EQ(photo->parent(), folderKey);
        EXPECT_EQ(photo->size(), QFileInfo(file.path()).size());
        EXPECT_EQ(photo->fileModificationDate(), QFileInfo(file.path()).lastModified().toUTC());
        EXPECT_EQ(photo->getPhotoType(), KXExplorePhoto::kPhotoTypeOrdinary);
    }

    // The records are in the database, not only in the object cache.
    EXPECT_TRUE(read(item->id(), kExploreReadNoCache));
    EXPECT_TRUE(read(folderKey, kExploreReadNoCache));
    // Queued changes are delivered later by the bus thread, so the test waits for the message
    // instead of looking for it at once.
    EXPECT_TRUE(listener().waitFor([&](const KXExploreServiceChange& change) {
        return change.message == kExploreChangeAdd && change.key == item->id();
    }));
    EXPECT_TRUE(listener().waitFor([&](const KXExploreServiceChange& change) {
        return change.message == kExploreChangeAdd && change.key == folderKey;
    }));

    // A second discovery finds what the first made.
    ItemPtr again;
    // The flag still holds true from the first call, so the check below also shows that the call
    // itself sets it to false.
    ASSERT_OK(service()->discoverPhoto(file, again.outRef(), created));
    EXPECT_FALSE(created);
    EXPECT_EQ(again.get(), item.get());
    EXPECT_EQ(childrenOf(folderKey).size(), 1u);
}

TEST_F(BuildersTest, MakeChecksThePathAndKeepsAnExistingPhotoAsItIs)
{
    const KXQtPath file = writeJpeg("a.jpg");
    ItemPtr item;
    bool created = false;
    // A path must be of the kind that the call makes: a file is refused as a folder, a folder as a
    // photo or video, and an empty path as a photo.
    EXPECT_EQ(service()->makeFolder(file, item.outRef(), created, false), kKXErrBadParam);
    EXPECT_EQ(service()->makePhoto(folderPath("x"), item.outRef(), created), kKXErrBadParam);
    EXPECT_EQ(service()->makePhoto(KXQtPath(), item.outRef(), created), kKXErrBadParam);
    EXPECT_EQ(service()->makeVideo(folderPath("x"), item.outRef(), created), kKXErrBadParam);

    ASSERT_OK(service()->makePhoto(file, item.outRef(), created));
    ASSERT_TRUE(created);
    auto* photo = dynamic_cast<KXExplorePhoto*>(item.get());
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->getPhotoType(), KXExplorePhoto::kPhotoTypeOrdinary);
    // The type is changed only on the shared object. If the second make built the photo anew or
    // worked out its type again, the type would return to ordinary, so finding it unchanged shows
    // that the existing item was left alone.
    photo->setPhotoType(KXExplorePhoto::kPhotoTypeSmartPhoto);
    ItemPtr again;
    ASSERT_OK(service()->makePhoto(file, again.outRef(), created));
    EXPECT_FALSE(created);
    EXPECT_EQ(again.get(), item.get());
    EXPECT_EQ(photo->getPhotoType(), KXExplorePhoto::kPhotoTypeSmartPhoto);

    // The key of what was made is the one that its path gives.
    EXPECT_EQ(item->id(), keyOf(file));
    ItemPtr raw;
    // The file holds three letters and no picture, so the raw type has to come from the name's
    // extension, here written in capitals.
    ASSERT_OK(service()->makePhoto(writeFile("shot.NEF", "raw"), raw.outRef(), created));
    EXPECT_EQ(dynamic_cast<KXExplorePhoto*>(raw.get())->getPhotoType(), KXExplorePhoto::kPhotoTypeRaw);
}

TEST_F(BuildersTest, ARawPhotoIsTypedRawWithTheSupportTierOfItsCamera)
{
    SKIP_WITHOUT_SAMPLES();
    for (const char* name : {"canon_eos_30d.cr2", "nikon_d5000_ev0.dng"}) {
        SCOPED_TRACE(name);
        const QString copy = photosFolder().path() + "/raw/" + name;
        // QFile::copy doesn't make missing folders, so the raw folder must be there before the
        // copy.
        QDir().mkpath(QFileInfo(copy).path());
        ASSERT_TRUE(QFile::copy(samplePath(QStringLiteral("raw/") + name), copy));
        const ItemPtr item = discoverPhoto(KXQtPath(copy));
        auto* photo = dynamic_cast<KXExplorePhoto*>(item.get());
        ASSERT_TRUE(photo);
        EXPECT_EQ(photo->getPhotoType(), KXExplorePhoto::kPhotoTypeRaw);
        // Which tier a camera gets isn't fixed here; the test asks only that the service found
        // one.
        EXPECT_NE(photo->getTier(), KXExplorePhoto::kRawTierUnknown);
        EXPECT_TRUE(read(photo->id(), kExploreReadNoCache));
    }
}

TEST_F(BuildersTest, AVersionIsMadeOnceForItsGuidAndAPhotosGuidIsRefused)
{
    KXSharedPtrCpp<KXExploreVersion> version;
    bool created = false;
    EXPECT_EQ(service()->makeVersion(QString(), version.outRef(), created), kKXErrBadParam);
    ASSERT_OK(service()->makeVersion(QStringLiteral("version-guid"), version.outRef(), created));
    ASSERT_TRUE(version && created);
    EXPECT_EQ(version->guid(), QStringLiteral("version-guid"));
    EXPECT_TRUE(KXExploreService::isKeyVersionType(version->id()));

    KXSharedPtrCpp<KXExploreVersion> again;
    // The guid is the version's identity: asking for it again must give the same object, not a
    // second version with an equal guid.
    ASSERT_OK(service()->makeVersion(QStringLiteral("version-guid"), again.outRef(), created));
    EXPECT_FALSE(created);
    EXPECT_EQ(again.get(), version.get());

    const ItemPtr photo = discoverPhoto(writeJpeg("p.jpg"));
    KXSharedPtrCpp<KXExploreVersion> wrong;
    // This guid already belongs to an item of another class. The call reports that and leaves the
    // output null, rather than handing out a photo as a version.
    EXPECT_EQ(service()->makeVersion(photo->guid(), wrong.outRef(), created), kKXErrWrongItemClass);
    EXPECT_FALSE(wrong);
}

TEST_F(BuildersTest, AFolderWithoutOrderGetsTheOrderOfNamesBeforeANewPhotoGoesLast)
{
    // The photo b is discovered before a, so the order of discovery is the reverse of the order of
    // names. That a.jpg ends at 0 and b.jpg at 1 can then only come from sorting by name.
    const ItemPtr b = discoverPhoto(writeJpeg("album/b.jpg"));
    const ItemPtr a = discoverPhoto(writeJpeg("album/a.jpg"));
    const KXExploreKey folderKey = keyOf(folderPath("album"));
    {
        const auto folder = readFolder(folderKey);
        {
            const KXExploreItemLocker locker(folder.get());
            folder->clearChildrenOrder();
        }
        // The cleared order is written before the next discovery, so the record and the shared
        // folder agree that there is none.
        write(folder.get());
    }
    discoverPhoto(writeJpeg("album/c.jpg"));
    // The two that were there are numbered by name from 0; the new one takes the count after its addition.
    EXPECT_EQ(orderByName(folderKey), (QMap<QString, int> {{"a.jpg", 0}, {"b.jpg", 1}, {"c.jpg", 3}}));
}

TEST_F(BuildersTest, PhotosDiscoveredAtOnceInOneFolderAreAllListedWithOrdersOfTheirOwn)
{
    // Four threads take 15 files each, 60 in all. Thread t takes the indexes from t * 15 up to t *
    // 15 + 14, so thread 2 has 30 to 44. No file is shared, and each discovery must therefore
    // report a new photo.
    constexpr int kThreads = 4;
    constexpr int kEach = 15;
    // The files are written before a thread starts, so that the threads compete only inside the
    // service, for the one folder they all add to.
    std::vector<KXQtPath> files;
    for (int i = 0; i < kThreads * kEach; ++i)
        files.push_back(writeJpeg(QStringLiteral("busy/%1.jpg").arg(i)));
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = t * kEach; i < (t + 1) * kEach; ++i) {
                ItemPtr item;
                bool created = false;
                // Failures are counted and checked after the join, because a fatal assertion in a
                // worker would leave only that worker's function.
                if (service()->discoverPhoto(files[size_t(i)], item.outRef(), created) != kKXNoError || !created)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    const KXExploreKey folderKey = keyOf(folderPath("busy"));
    EXPECT_EQ(childrenOf(folderKey).size(), size_t(kThreads * kEach));
    const QMap<QString, int> order = orderByName(folderKey);
    const QList<int> positions = order.values();
    EXPECT_EQ(order.size(), kThreads * kEach);
    // A set drops duplicates, so 60 different positions mean that no two photos were given the
    // same place. A lost update of the folder would show here or in the number of children.
    EXPECT_EQ(std::set<int>(positions.begin(), positions.end()).size(), size_t(kThreads * kEach));
    // What is in the database agrees with the shared object.
    const ItemPtr stored = read(folderKey, kExploreReadNoCache);
    std::vector<KXExploreKey> storedChildren;
    stored->getChildren(storedChildren);
    EXPECT_EQ(storedChildren.size(), size_t(kThreads * kEach));
}

TEST_F(BuildersTest, AVideoOutsideTheCatalogKeepsItsParentKeyButNoFolderListsIt)
{
    const KXQtPath file = writeFile("loose/clip.mp4");
    ItemPtr item;
    bool created = false;
    ASSERT_OK(service()->discoverVideo(file, item.outRef(), created));
    ASSERT_TRUE(created);
    ASSERT_TRUE(dynamic_cast<KXExploreVideo*>(item.get()));
    EXPECT_TRUE(KXExploreService::isKeyVideoType(item->id()));
    const KXExploreKey folderKey = keyOf(folderPath("loose"));
    EXPECT_EQ(item->parent(), folderKey);
    EXPECT_TRUE(item->recorded());
    EXPECT_EQ(item->size(), QFileInfo(file.path()).size());
    // A photo would have brought its folder into the catalog; a video doesn't. Its parent key is
    // worked out from the path and names a folder that has no record.
    EXPECT_FALSE(read(folderKey));

    // In a cataloged folder the video is listed after the others.
    discoverPhoto(writeJpeg("kept/a.jpg"));
    ASSERT_OK(service()->discoverVideo(writeFile("kept/b.mp4"), item.outRef(), created));
    // The new child takes the count after its addition. With a.jpg and b.mp4 in the folder that is
    // 2, not the index 1.
    EXPECT_EQ(orderByName(keyOf(folderPath("kept"))).value("b.mp4"), 2);
}

TEST_F(BuildersTest, AFolderWithoutAContainingFolderIsMadeButNotWritten)
{
    ItemPtr item;
    bool created = false;
    // The root of the file system has nothing above it that could list it, so the item is made but
    // gets no record.
    ASSERT_OK(service()->discoverFolder(KXQtPath("/", true), item.outRef(), created));
    ASSERT_TRUE(item && created);
    EXPECT_FALSE(item->recorded());
    EXPECT_FALSE(read(item->id(), kExploreReadNoCache));
}

TEST_F(BuildersTest, ChildrenOfACloudFolderJoinCloudSync)
{
    const ItemPtr folder = discoverFolder(folderPath("synced"));
    // The state must be on the folder before its children are discovered, since they take it from
    // the folder as they join it.
    folder->setCloudConnect(kKXCloudConnectStateSynced);
    write(folder.get());

    const ItemPtr photo = discoverPhoto(writeJpeg("synced/p.jpg"));
    EXPECT_EQ(photo->getCloudConnect(), kKXCloudConnectStateSynced);
    // A photo that joins also counts one cloud reference, while the video below takes the state
    // alone and stays at 0.
    EXPECT_EQ(photo->cloudConnectRefCount(), 1);

    ItemPtr video;
    bool created = false;
    ASSERT_OK(service()->discoverVideo(writeFile("synced/v.mp4"), video.outRef(), created));
    EXPECT_EQ(video->getCloudConnect(), kKXCloudConnectStateSynced);
    EXPECT_EQ(video->cloudConnectRefCount(), 0);

    const ItemPtr sub = discoverFolder(folderPath("synced/sub"));
    EXPECT_EQ(sub->getCloudConnect(), kKXCloudConnectStateSynced);
}

TEST_F(BuildersTest, ANewFolderInACatalogedWatchedFolderIsCatalogedAndWatchedToo)
{
    const ItemPtr root = discoverFolder(folderPath("root"));
    auto* folder = dynamic_cast<KXExploreFolder*>(root.get());
    // Both marks are set on the parent before the subfolder is discovered, because the new folder
    // takes them over at that moment.
    folder->setCatalog(true);
    KXExploreFolderTestAccess::setWatchCount(*folder, 1);
    write(folder);
    const ItemPtr sub = discoverFolder(folderPath("root/sub"));
    const auto* child = dynamic_cast<KXExploreFolder*>(sub.get());
    ASSERT_TRUE(child);
    EXPECT_TRUE(child->catalog());
    EXPECT_EQ(KXExploreFolderTestAccess::watchedCount(*child), 1);
    EXPECT_EQ(read(sub->id(), kExploreReadNoCache)->parent(), root->id());
}

TEST_F(BuildersTest, MetadataIsReadForAPhotoThatHasNone)
{
    // Width and height differ so that a swap of the two would be noticed.
    const KXQtPath file = writeJpeg("meta/m.jpg", 20, 10);
    ItemPtr item;
    bool created = false;
    // Making the photo first means that the next call finds an existing item, so created is false
    // and yet the metadata must be read.
    ASSERT_OK(service()->makePhoto(file, item.outRef(), created));
    ASSERT_OK(service()->discoverPhotoAndMetadata(file, item.outRef(), created));
    EXPECT_FALSE(created);
    // metadataCopy hands over a reference that the caller owns; adopting it releases it without
    // counting a second one.
    const auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(item->metadataCopy());
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->dimensions().width, 20);
    EXPECT_EQ(metadata->dimensions().height, 10);

    // A cloud photo without metadata is left as it is.
    const KXQtPath cloudFile = writeJpeg("meta/c.jpg");
    ItemPtr cloud;
    ASSERT_OK(service()->discoverPhoto(cloudFile, cloud.outRef(), created));
    // The mark is set on the shared object, which the next call finds again for the same path.
    cloud->setCloudConnectObject(true);
    ASSERT_OK(service()->discoverPhotoAndMetadata(cloudFile, cloud.outRef(), created));
    EXPECT_FALSE(created);
    // Null here also shows that the plain discovery above read no metadata.
    EXPECT_FALSE(KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(cloud->metadataCopy()));
}

} // namespace
