/*
 * Builds one synced and one local album over the fixture's photos, then drives a folder watcher
 * through collecting, watching and unwatching. Results are checked both in the watcher's own list
 * and in the catalog's data source watcher, which the two share.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectFolderWatcher.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"

namespace {

class CloudFolderWatcher : public CloudSync {
protected:
    /// An album of the catalog holding the photos, synced or not.
    void makeAlbum(const QString& guid, bool synced, const std::vector<int>& photos)
    {
        auto album = KXMakeShared<KXExploreAlbum>();
        album->setID(KXExploreKey(std::string(KXExploreKeyFactory::kAlbumPrefix) + guid.toStdString(),
                                  KXExploreKey::kOriginExploreService));
        album->setGuid(guid);
        album->setName(guid);
        for (const int index : photos) {
            KXExploreKey key;
            // The key is looked up from the photo's path, so that photo must already be in the
            // catalog.
            ASSERT_OK(mCatalog->keyFromPath(KXQtPath(path(QString("photos/p%1.png").arg(index))), key));
            album->addItem(key, photoGuid(index));
        }
        // Set before the update below, so the state is part of the album handed to the catalog.
        if (synced)
            album->setCloudConnect(kKXCloudConnectStateSynced);
        ASSERT_OK(mCatalog->update(album.get(), 0, "test"));
    }

    int watchesOf(const QString& folder)
    {
        std::vector<KXQtPath> paths;
        mCatalog->dataSourceWatcher()->getWatchedPaths(paths);
        // Counts entries instead of testing presence, so a folder registered twice yields 2.
        return int(std::count_if(paths.begin(), paths.end(),
                                 [&](const KXQtPath& watched) { return watched.toString() == folder; }));
    }
};

TEST_F(CloudFolderWatcher, TheFoldersOfSyncedAlbumsPhotosAreWatchedOnceEach)
{
    // The controller's own watcher stays out of the count.
    mConfig->watchAlbums = false;
    makeAlbum("album-synced", true, {0, 1});
    makeAlbum("album-local", false, {2});
    auto watcher = KXMakeShared<KXCloudConnectFolderWatcher>(mFacade->controller());
    std::vector<KXExploreBaseItem*> items;
    ASSERT_OK(watcher->collectLocalPhotosInSyncAlbums(items));
    // Photos 0 and 1 come from the synced album; photo 2, only in the local one, must not appear.
    EXPECT_EQ(items.size(), 2u);
    // The caller releases each collected item.
    for (KXExploreBaseItem* item : items)
        item->Release();

    const QString folder = KXQtPath(path("photos/p0.png")).pathOnly().toString();
    // A baseline keeps the checks valid even if the folder is already watched.
    const int before = watchesOf(folder);
    ASSERT_OK(watcher->watchLocalFolders());
    // p0.png and p1.png share one folder, so two photos give one watch.
    EXPECT_EQ(watcher->watchedFolders().size(), 1u);
    EXPECT_EQ(watchesOf(folder), before + 1);
    watcher->unwatchAll();
    EXPECT_TRUE(watcher->watchedFolders().empty());
    EXPECT_EQ(watchesOf(folder), before);
}

} // namespace
