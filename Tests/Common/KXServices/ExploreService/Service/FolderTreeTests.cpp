/*
 * Checks the service calls that look at a whole folder or the whole catalog: listing an item with
 * its descendants, writing a folder's default child order, counting what is cataloged and listing
 * the online sources. The tests put files on disk, have the fixture catalog them, and hold the
 * resulting items in smart pointers that are then compared with the service's answers. Where a
 * change must have been stored, the item is read again with kExploreReadNoCache, so that the
 * object in memory can't answer for the record.
 */
#include "Common/KXServices/ExploreService/Items/Location/KXPhotoLocation.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogTreeFixture.h"

namespace {

using FolderTreeTest = CatalogTreeFixture;

TEST_F(FolderTreeTest, AnItemAndItsDescendantsComeBreadthFirstEachFolderBeforeItsFiles)
{
    // F holds the subfolders A and B and the photo P; A and B hold one photo each.
    const ItemPtr f = discoverFolder(folderPath("F"));
    const ItemPtr a = discoverFolder(folderPath("F/A"));
    const ItemPtr b = discoverFolder(folderPath("F/B"));
    const ItemPtr p = discoverPhoto(writeJpeg("F/P.jpg"));
    const ItemPtr ap = discoverPhoto(writeJpeg("F/A/a.jpg"));
    const ItemPtr bp = discoverPhoto(writeJpeg("F/B/b.jpg"));
    // The folders come in the order in which F lists them, each followed by its photo.
    QList<KXExploreBaseItem*> expected {f.get(), p.get()};
    // The order of A and B is taken from F's own child list instead of being assumed. If F lists B
    // first, the expected walk is F, P, B, b.jpg, A, a.jpg. P's key matches neither branch, so P
    // isn't added a second time.
    for (const KXExploreKey& child : childrenOf(f->id())) {
        if (child == a->id())
            expected << a.get() << ap.get();
        else if (child == b->id())
            expected << b.get() << bp.get();
    }
    // Two entries for F and P and two for each subfolder. A child list that lacked A or B would
    // otherwise shorten the expectation and agree with a walk that missed the same folder.
    ASSERT_EQ(expected.size(), 6);

    const auto location = KXMakeShared<KXPhotoKeyLocation>(f->id());
    QList<KXExploreBaseItem*> items;
    ASSERT_OK(service()->getExploreItemAndDescendants(location.get(), items));
    EXPECT_EQ(items, expected);
    // The list still holds the six items here. A list that isn't empty is refused and left as it
    // was, which is why the list is cleared before each walk that should succeed.
    EXPECT_EQ(service()->getExploreItemAndDescendants(location.get(), items), kKXErrBadParam);
    EXPECT_EQ(items.size(), expected.size());
    // Each pointer in the list carries a reference that the caller has to give back. Clearing the
    // list drops only the raw pointers, so the release must come first.
    for (auto* item : items)
        item->Release();
    items.clear();

    // A photo is a list of one; a loop of folders is walked once.
    ASSERT_OK(service()->getExploreItemAndDescendants(KXMakeShared<KXPhotoKeyLocation>(p->id()).get(), items));
    EXPECT_EQ(items, QList<KXExploreBaseItem*> {p.get()});
    for (auto* item : items)
        item->Release();
    items.clear();
    auto* folderA = dynamic_cast<KXExploreFolder*>(a.get());
    // F is now a child of its own child A, so the links run F, A, F. The walk must end and still
    // give six items, with F listed once.
    folderA->addChild(f->id());
    ASSERT_OK(service()->getExploreItemAndDescendants(location.get(), items));
    EXPECT_EQ(items.size(), expected.size());
    for (auto* item : items)
        item->Release();
    EXPECT_EQ(service()->getExploreItemAndDescendants(nullptr, items), kKXErrBadParam);
}

TEST_F(FolderTreeTest, TheDefaultOrderFollowsTheNamesAndIsWrittenAlsoForAnEmptyFolder)
{
    // The photos are discovered in the reverse of their name order, so an order that merely
    // followed discovery would give b.jpg the 0 and fail.
    discoverPhoto(writeJpeg("o/b.jpg"));
    discoverPhoto(writeJpeg("o/a.jpg"));
    const auto folder = readFolder(keyOf(folderPath("o")));
    folder->clearChildrenOrder();
    ASSERT_OK(service()->makeDefaultOrderMap(folder.get()));
    EXPECT_EQ(orderByName(folder->id()), (QMap<QString, int> {{"a.jpg", 0}, {"b.jpg", 1}}));
    QMap<KXExploreKey, int> stored;
    // Reads past the cache to show that the order reached the stored record and not only the
    // folder object.
    read(folder->id(), kExploreReadNoCache)->getChildrenOrder(stored);
    EXPECT_EQ(stored.size(), 2);

    // The host's comparer decides what comes first.
    service()->setStringComparer([](const QString& x, const QString& y, Qt::CaseSensitivity) { return -x.compare(y); });
    // The order from the first call is still in place, so this also shows that an existing order
    // is replaced. The comparer negates the comparison, which puts b.jpg at 0 and a.jpg at 1.
    ASSERT_OK(service()->makeDefaultOrderMap(folder.get()));
    EXPECT_EQ(orderByName(folder->id()), (QMap<QString, int> {{"a.jpg", 1}, {"b.jpg", 0}}));
    service()->setStringComparer({});

    // A folder without children is written all the same, with what it had changed.
    const ItemPtr empty = discoverFolder(folderPath("empty"));
    // The flag is set on the object alone, with no write() after it. Finding it in the stored
    // record below proves that makeDefaultOrderMap wrote the folder.
    dynamic_cast<KXExploreFolder*>(empty.get())->setFavorite(true);
    ASSERT_OK(service()->makeDefaultOrderMap(empty.get()));
    EXPECT_TRUE(dynamic_cast<KXExploreFolder*>(read(empty->id(), kExploreReadNoCache).get())->favorite());
    // No item, nothing to order.
    EXPECT_EQ(service()->makeDefaultOrderMap(nullptr), kKXErrBadParam);
}

TEST_F(FolderTreeTest, TheCountsAreOfRootsCatalogedFoldersAndTheirPhotos)
{
    // Starts from values other than zero, so the zeros below can only come from the call. The
    // struct isn't reset before the second call either: the counts are replaced, not added to.
    KXExploreAnalytics counts {7, 7, 7};
    ASSERT_OK(service()->makeAnalytics(counts));
    EXPECT_EQ(counts.rootFolderCount, 0);
    EXPECT_EQ(counts.catalogedFolderCount, 0);
    EXPECT_EQ(counts.catalogedPhotoCount, 0);

    discoverPhoto(writeJpeg("root/one.jpg"));
    discoverPhoto(writeJpeg("root/two.jpg"));
    discoverPhoto(writeJpeg("root/sub/three.jpg"));
    discoverPhoto(writeJpeg("other/four.jpg"));
    ItemPtr video;
    bool created = false;
    ASSERT_OK(service()->discoverVideo(writeFile("root/clip.mp4"), video.outRef(), created));
    const auto root = readFolder(keyOf(folderPath("root")));
    // The two marks are counted apart. The root folder carries both and sub only the catalog mark,
    // which gives one root and two cataloged folders. The photos one, two and three lie in those
    // folders; four.jpg lies in an unmarked folder and clip.mp4 is a video, so neither is counted.
    root->setCatalogRoot(true);
    root->setCatalog(true);
    write(root.get());
    const auto sub = readFolder(keyOf(folderPath("root/sub")));
    sub->setCatalog(true);
    write(sub.get());

    ASSERT_OK(service()->makeAnalytics(counts));
    EXPECT_EQ(counts.rootFolderCount, 1);
    EXPECT_EQ(counts.catalogedFolderCount, 2);
    EXPECT_EQ(counts.catalogedPhotoCount, 3);
    std::vector<KXExploreKey> roots;
    ASSERT_OK(service()->getRootCatalogedFolders(roots, nullptr));
    EXPECT_EQ(roots, std::vector<KXExploreKey> {root->id()});
}

TEST_F(FolderTreeTest, EveryOnlineSourceHasACatalogFolderAndItsGuid)
{
    std::vector<QString> guids {QStringLiteral("kept")};
    ASSERT_OK(service()->getOnlineSources(guids));
    ASSERT_FALSE(guids.empty());
    EXPECT_EQ(guids.front(), QStringLiteral("kept"));
    // The sources' guids are appended after what the caller had in the list, so the check starts
    // behind the kept entry.
    for (size_t i = 1; i < guids.size(); ++i) {
        EXPECT_FALSE(guids[i].isEmpty());
        KXExploreKey key;
        ASSERT_OK(service()->keyForGuid(guids[i], key));
        EXPECT_TRUE(service()->isFolder(key));
    }
    // A second call finds the folders that the first made.
    std::vector<QString> again;
    ASSERT_OK(service()->getOnlineSources(again));
    EXPECT_EQ(again, std::vector<QString>(guids.begin() + 1, guids.end()));

    // Once the service's own thread has stopped, nothing is asked or changed.
    service()->prepareForShutdown();
    std::vector<QString> untouched {QStringLiteral("kept")};
    // The call still reports success here, so its result alone doesn't tell a caller that the list
    // was left unfilled.
    ASSERT_OK(service()->getOnlineSources(untouched));
    EXPECT_EQ(untouched, std::vector<QString> {QStringLiteral("kept")});
}

} // namespace
