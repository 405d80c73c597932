#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogTreeFixture.h"

#include <map>

namespace {

class QueriesTest : public CatalogTreeFixture {
protected:
    /// A node that finds the photos directly in the folder.
    KXSharedPtrCpp<KXExploreSearchNode> photosIn(const KXExploreKey& folder)
    {
        KXExploreSearchParams params;
        params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
        auto node = KXMakeShared<KXExploreSearchNode>(params);
        node->addParent(folder);
        return node;
    }
    std::vector<QString> namesOf(const KXExploreResultView* view)
    {
        std::vector<QString> names;
        for (const KXExploreKey& key : view->keys())
            names.push_back(read(key)->name());
        return names;
    }
    KXSharedPtrCpp<KXExploreAlbum> makeAlbum(const QString& name, bool isVirtual)
    {
        auto album = KXMakeShared<KXExploreAlbum>();
        KXExploreKey key;
        EXPECT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypeAlbum, name, key));
        album->setID(key);
        album->setGuid(KXQtStringUtils::createUniqueID());
        album->setName(name);
        album->setVirtual(isVirtual);
        write(album.get());
        return album;
    }
};

TEST_F(QueriesTest, ASearchFindsTheFoldersPhotosAndSortsThemWhenAsked)
{
    for (const char* name : {"c.jpg", "a.jpg", "b.jpg"})
        discoverPhoto(writeJpeg(QStringLiteral("q/") + name));
    const auto node = photosIn(keyOf(folderPath("q")));

    KXExploreSortParams byName;
    byName.setSortType(KXExploreSortParams::kSortTypeName);
    byName.setAscending(true);
    KXSharedPtrCpp<KXExploreResultView> view;
    ASSERT_OK(service()->searchAdvancedSync(node.get(), byName, view.outRef(), nullptr));
    ASSERT_TRUE(view);
    EXPECT_EQ(namesOf(view.get()), (std::vector<QString> {"a.jpg", "b.jpg", "c.jpg"}));

    // Without sort parameters the result is the model's, whatever its order.
    ASSERT_OK(service()->searchAdvancedSync(node.get(), KXExploreSortParams(), view.outRef(), nullptr));
    auto names = namesOf(view.get());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<QString> {"a.jpg", "b.jpg", "c.jpg"}));
}

TEST_F(QueriesTest, ACustomSortFollowsTheParentsOrderAndMakesTheDefaultOneWhenThereIsNone)
{
    std::map<QString, ItemPtr> photos;
    for (const char* name : {"c.jpg", "a.jpg", "b.jpg"})
        photos[name] = discoverPhoto(writeJpeg(QStringLiteral("custom/") + name));
    const auto folder = readFolder(keyOf(folderPath("custom")));
    folder->clearChildrenOrder();
    write(folder.get());
    const auto node = photosIn(folder->id());
    KXExploreSortParams custom;
    custom.setSortType(KXExploreSortParams::kSortTypeCustom);
    custom.setAscending(true);
    custom.setParentView(folder->id());
    KXSharedPtrCpp<KXExploreResultView> view;
    ASSERT_OK(service()->searchAdvancedSync(node.get(), custom, view.outRef(), nullptr));
    EXPECT_EQ(namesOf(view.get()), (std::vector<QString> {"a.jpg", "b.jpg", "c.jpg"}));

    folder->setChildOrder(photos["b.jpg"]->id(), 0);
    folder->setChildOrder(photos["c.jpg"]->id(), 1);
    folder->setChildOrder(photos["a.jpg"]->id(), 2);
    write(folder.get());
    ASSERT_OK(service()->searchAdvancedSync(node.get(), custom, view.outRef(), nullptr));
    EXPECT_EQ(namesOf(view.get()), (std::vector<QString> {"b.jpg", "c.jpg", "a.jpg"}));
}

// With none of its keys' items in its set, a view has nothing to sort: it keeps its keys, and the parent gets no
// default order.
TEST_F(QueriesTest, ACustomSortWithNothingToSortOrNoParentWritesNoOrder)
{
    const ItemPtr photo = discoverPhoto(writeJpeg("bare/a.jpg"));
    const auto folder = readFolder(keyOf(folderPath("bare")));
    folder->clearChildrenOrder();
    write(folder.get());
    auto view = KXAdopt(new KXExploreResultView(KXMakeShared<KXExploreResultSet>().get()));
    view->setSortedResultList({photo->id()});
    KXExploreSortParams custom;
    custom.setSortType(KXExploreSortParams::kSortTypeCustom);
    custom.setParentView(folder->id());
    EXPECT_OK(view->sort(custom, false));
    EXPECT_EQ(view->keys(), std::vector<KXExploreKey> {photo->id()});
    QMap<KXExploreKey, int> order;
    ASSERT_OK(readFolder(folder->id())->getChildrenOrder(order));
    EXPECT_TRUE(order.isEmpty());

    // A parent that the catalog doesn't hold has no order: every item ties.
    auto set = KXMakeShared<KXExploreResultSet>();
    set->set(photo->id(), photo.get());
    view = KXAdopt(new KXExploreResultView(set.get()));
    custom.setParentView(keyOf(folderPath("gone")));
    EXPECT_OK(view->sort(custom, false));
    EXPECT_EQ(view->keys(), std::vector<KXExploreKey> {photo->id()});
}

TEST_F(QueriesTest, ASearchThatNeedsMetadataReadsItFirstForThePhotosThatLackIt)
{
    const ItemPtr photo = discoverPhoto(writeJpeg("meta/p.jpg", 24, 16));
    ASSERT_FALSE(KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(photo->metadataCopy()));
    const auto node = photosIn(keyOf(folderPath("meta")));
    KXExploreSortParams byCaptureDate;
    byCaptureDate.setSortType(KXExploreSortParams::kSortTypeCaptureDate);
    ASSERT_TRUE(byCaptureDate.requiresMetadata());
    KXSharedPtrCpp<KXExploreResultView> view;
    ASSERT_OK(service()->searchAdvancedSync(node.get(), byCaptureDate, view.outRef(), nullptr));
    EXPECT_EQ(view->keys(), std::vector<KXExploreKey> {photo->id()});
    const auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(photo->metadataCopy());
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->dimensions().width, 24);
}

TEST_F(QueriesTest, ASearchRefusesNoThreadsAndStopsWhenCancelled)
{
    discoverPhoto(writeJpeg("q/a.jpg"));
    const auto node = photosIn(keyOf(folderPath("q")));
    KXExploreSortParams none;
    none.setThreads(0);
    KXSharedPtrCpp<KXExploreResultView> view;
    EXPECT_EQ(service()->searchAdvancedSync(node.get(), none, view.outRef(), nullptr), kKXErrBadParam);
    EXPECT_FALSE(view);

    const auto progress = KXProgressCreate();
    KXProgressSetCancel(progress.get());
    EXPECT_EQ(service()->searchAdvancedSync(node.get(), KXExploreSortParams(), view.outRef(), progress.get()),
              kKXErrCancelled);
    EXPECT_FALSE(view);
}

TEST_F(QueriesTest, AGroupedViewKeepsTheKeysOrderAndLeavesOutWhatIsGone)
{
    const ItemPtr b = discoverPhoto(writeJpeg("v/b.jpg"));
    const ItemPtr a = discoverPhoto(writeJpeg("v/a.jpg"));
    const KXExploreKey gone = keyOf(KXQtPath(photosFolder().path() + "/v/none.jpg"));
    KXSharedPtrCpp<KXExploreResultView> view;
    ASSERT_OK(service()->buildRawJpgGroupedView({b->id(), gone, a->id()}, true, view.outRef()));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->keys(), (std::vector<KXExploreKey> {b->id(), a->id()}));
    EXPECT_TRUE(view->rawJpgGroupedInfo());
}

TEST_F(QueriesTest, AllAlbumsLeaveOutVirtualOnes)
{
    const auto kept = makeAlbum("Summer", false);
    makeAlbum("Scratch", true);
    std::vector<KXExploreAlbum*> albums;
    ASSERT_OK(service()->getAllAlbums(albums));
    ASSERT_EQ(albums.size(), 1u);
    EXPECT_EQ(albums.front(), kept.get());
    for (auto* album : albums)
        album->Release();
}

TEST_F(QueriesTest, CatalogedFoldersAndTheirPhotos)
{
    const ItemPtr inside = discoverPhoto(writeJpeg("cat/in.jpg"));
    discoverPhoto(writeJpeg("plain/out.jpg"));
    const auto folder = readFolder(keyOf(folderPath("cat")));
    folder->setCatalog(true);
    write(folder.get());

    std::vector<KXExploreKey> folders;
    const auto progress = KXProgressCreate();
    ASSERT_OK(service()->getCatalogedFolders(folders, progress.get()));
    EXPECT_EQ(folders, std::vector<KXExploreKey> {folder->id()});
    // The listing never reports on the caller's progress.
    EXPECT_EQ(KXProgressGetStageValue(progress.get()), 0);
}

TEST_F(QueriesTest, CriteriaThatNeedTheCatalogReadItThroughTheService)
{
    const ItemPtr photo = discoverPhoto(writeJpeg("crit/deep/p.jpg"));
    const auto matches = [&](const KXExploreSearchParams& params, const KXExploreBaseItem* item) {
        return KXExploreSearchNode(params).matchAdvanced(item, true, true, nullptr);
    };

    // An album's name, read by the guids of the albums that hold the photo.
    const auto album = makeAlbum("Holidays", false);
    album->addItem(photo->id(), photo->guid());
    write(album.get());
    ASSERT_OK(service()->getAddable(photo.get())->addAlbumMembership(album->id(), album->guid()));
    KXExploreSearchParams byAlbum;
    byAlbum.setAlbum(QStringLiteral("holidays"), kSearchOpIs);
    EXPECT_TRUE(matches(byAlbum, photo.get()));
    byAlbum.setAlbum(QStringLiteral("Work"), kSearchOpIs);
    EXPECT_FALSE(matches(byAlbum, photo.get()));

    // A version has the kind of its original's file.
    KXSharedPtrCpp<KXExploreVersion> version;
    bool created = false;
    ASSERT_OK(service()->makeVersion(QStringLiteral("crit-version"), version.outRef(), created));
    version->setOriginal(photo->guid());
    version->setName(QStringLiteral("virtual copy"));
    KXExploreSearchParams byKind;
    byKind.setFileType(KXExploreSearchParams::kFileTypeJpeg, kSearchOpIs);
    EXPECT_TRUE(matches(byKind, version.get()));
    byKind.setFileType(KXExploreSearchParams::kFileTypePng, kSearchOpIs);
    EXPECT_FALSE(matches(byKind, version.get()));

    // A recursive search below a folder reaches its grandchildren.
    discoverFolder(folderPath("crit"));
    KXExploreSearchParams below;
    below.setParents({keyOf(folderPath("crit"))});
    below.setRecursive(true);
    EXPECT_TRUE(matches(below, photo.get()));
    below.setParents({keyOf(folderPath("elsewhere"))});
    EXPECT_FALSE(matches(below, photo.get()));

    // Parent links that form a loop (each folder the other's parent) end the walk up: no such ancestor.
    const auto crit = readFolder(keyOf(folderPath("crit")));
    crit->setParent(keyOf(folderPath("crit/deep")));
    write(crit.get());
    ASSERT_TRUE(read(crit->id())->parent().compare(keyOf(folderPath("crit/deep"))));
    EXPECT_FALSE(matches(below, photo.get()));
    below.setParents({keyOf(folderPath("crit"))});
    EXPECT_TRUE(matches(below, photo.get()));
}

} // namespace
