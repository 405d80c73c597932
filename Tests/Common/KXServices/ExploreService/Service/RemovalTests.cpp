#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbum2.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogWriteFixture.h"

#include <QSet>

namespace {

class RemovalTest : public CatalogWriteFixture {};

TEST_F(RemovalTest, RemovingAFolderAnnouncesEveryItemWithItsPath)
{
    const KXQtPath shoot = folder("shoot");
    const std::vector<KXQtPath> listing {shoot, file("shoot/a.jpg"), file("shoot/b.jpg"), folder("shoot/sub"),
                                         file("shoot/sub/c.jpg")};
    ASSERT_OK(add(listing));
    const ItemPtr photo = item(listing[1]);
    const auto parent = as<KXExploreFolder>(item(photosFolder()));
    ASSERT_TRUE(photo && parent);
    forgetMessages();

    ASSERT_OK(service()->remove(keyOf(shoot), QStringLiteral("gone"), true));
    QSet<QString> announced;
    for (const auto& change : delivered(kExploreChangeRemove)) {
        announced.insert(change.path.path());
        EXPECT_EQ(change.reason, QStringLiteral("gone"));
    }
    QSet<QString> expected;
    for (const KXQtPath& path : listing) {
        expected.insert(path.path());
        EXPECT_FALSE(item(path)) << path.path().toStdString();
    }
    EXPECT_EQ(announced, expected);
    {
        const KXExploreItemLocker locker(parent.get());
        EXPECT_FALSE(parent->hasChild(keyOf(shoot)));
    }

    // A removed item is never written again.
    EXPECT_TRUE(photo->deleted());
    {
        const KXExploreItemLocker locker(photo.get());
        photo->setDisplayColor(QStringLiteral("red"));
    }
    forgetMessages();
    EXPECT_OK(service()->update(photo.get(), 0, QString()));
    EXPECT_TRUE(delivered().empty());
    EXPECT_FALSE(item(photo->id(), kExploreReadNoCache));
}

TEST_F(RemovalTest, RemovingAVersionNamesItsOriginal)
{
    ASSERT_OK(add({folder("s"), file("s/a.jpg")}));
    const ItemPtr photo = item(file("s/a.jpg"));
    const auto version = versionOf(*photo);
    ASSERT_TRUE(version);
    EXPECT_EQ(children(photo.get()), std::vector<KXExploreKey> {version->id()});
    forgetMessages();

    ASSERT_OK(service()->remove(version->id(), QString(), false));
    const auto removed = delivered(kExploreChangeRemove);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed.front().itemType, kExploreItemTypeVersion);
    EXPECT_EQ(removed.front().text, photo->guid());
    EXPECT_TRUE(children(photo.get()).empty());
}

// A cloud item below the folder can't go without cloud sync. The removal stops there: the folder has left the catalog
// already, and nothing is announced.
TEST_F(RemovalTest, CloudItemWithoutSyncStopsTheRemovalWithoutAnnouncingWhatWent)
{
    const KXQtPath shoot = folder("shoot");
    ASSERT_OK(add({shoot, file("shoot/a.jpg")}));
    const ItemPtr photo = item(file("shoot/a.jpg"));
    photo->setCloudConnectObject(true);
    forgetMessages();

    EXPECT_EQ(service()->remove(keyOf(shoot), QString(), false), kKXErrNoSyncFacade);
    EXPECT_TRUE(delivered(kExploreChangeRemove).empty());
    EXPECT_FALSE(item(shoot));
    EXPECT_FALSE(photo->deleted());
}

// With no sync to hear it, the removal of a synced photo waits in the catalog for the sync's next start. Without the
// wait the photo comes back: the sync's next start finds it missing here, keeps it in the cloud and brings it back
// into the catalog (CloudSync.APhotoRemovedWhileNoSyncRunsLeavesTheCloudAtTheNextStartAndStaysGone).
TEST_F(RemovalTest, ASyncedItemRemovedWithoutSyncWaitsForTheSyncUntilItIsForgotten)
{
    const KXQtPath shoot = folder("shoot");
    ASSERT_OK(add({shoot, file("shoot/a.jpg"), file("shoot/b.jpg")}));
    const ItemPtr synced = item(file("shoot/a.jpg"));
    ASSERT_TRUE(synced);
    ASSERT_NO_FATAL_FAILURE(markSynced(synced));
    std::vector<KXExploreServiceChange> pending;
    ASSERT_OK(service()->pendingSyncRemovals(pending));
    EXPECT_TRUE(pending.empty());

    // The folder goes with both photos; only the synced one concerns the sync.
    ASSERT_OK(service()->remove(keyOf(shoot), QStringLiteral("gone"), false));
    ASSERT_OK(service()->pendingSyncRemovals(pending));
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending.front().message, kExploreChangeRemove);
    EXPECT_EQ(pending.front().itemType, kExploreItemTypePhoto);
    EXPECT_EQ(pending.front().guid, synced->guid());
    EXPECT_TRUE(pending.front().key == synced->id());
    EXPECT_EQ(pending.front().path, file("shoot/a.jpg"));
    EXPECT_TRUE(pending.front().cloudSynced);

    ASSERT_OK(service()->forgetSyncRemovals({QStringLiteral("another")}));
    ASSERT_OK(service()->pendingSyncRemovals(pending));
    EXPECT_EQ(pending.size(), 1u);
    ASSERT_OK(service()->forgetSyncRemovals({synced->guid()}));
    ASSERT_OK(service()->pendingSyncRemovals(pending));
    EXPECT_TRUE(pending.empty());
}

TEST_F(RemovalTest, RefusesKeysItCannotRemove)
{
    EXPECT_EQ(service()->remove(KXExploreKey(), QString(), false), kKXErrBadParam);
    EXPECT_EQ(service()->remove(KXExploreKey(std::string("guid"), KXExploreKey::kOriginCloudConnect), QString(), false),
              kKXErrNoSyncFacade);
    EXPECT_OK(service()->remove(keyOf(file("never.jpg")), QString(), false));
    // No photo, no versions to remove.
    struct Versions : KXExploreService {
        using KXExploreService::removePhotoVersions;
    };
    auto* versions = static_cast<Versions*>(service());
    EXPECT_EQ(versions->removePhotoVersions(nullptr, QString()), kKXErrBadParam);

    // A catalog opened alone has no smart albums loaded: a smart album in it is removed all the same.
    const auto bare = KXMakeShared<KXExploreService>();
    const KXQtPath at(tempPath("alone"), true);
    ASSERT_TRUE(QDir().mkpath(at.path()));
    bool upgrade = false;
    ASSERT_OK(bare->open(at, upgrade));
    ASSERT_FALSE(bare->smartAlbumModel());
    const auto album = KXMakeShared<KXExploreSmartAlbum2>();
    album->setName(QStringLiteral("Holidays"));
    album->setSearchNode(KXMakeShared<KXExploreSearchNode>().get());
    ASSERT_OK(bare->update(album.get(), 0, QString()));
    ASSERT_TRUE(bare->isSmartAlbum(album->id()));
    EXPECT_OK(bare->remove(album->id(), QString(), false));
    EXPECT_FALSE(bare->isSmartAlbum(album->id()));
}

} // namespace
