/*
 * Checks how the catalog service draws on cloud sync when it tests a key's kind, searches and
 * lists albums. A fake with one photo and one album is handed to the service once that runs, and
 * taken away again before it stops. The tests call the service only, then compare its answers with
 * the fake's own objects, or look at the read flags that reached the fake.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogTreeFixture.h"
#include "Tests/Support/CloudConnectStub.h"

#include <mutex>

namespace {

/// Cloud sync with one photo and one album of its own, which records the read flags that it is asked with.
class FakeCloud final : public CloudConnectStub {
public:
    FakeCloud()
    {
        photo = KXMakeShared<KXExplorePhoto>();
        // The key carries the cloud origin, from which the service is expected to name the cloud
        // client for it.
        photo->setID(KXExploreKey(QStringLiteral("cloud-photo"), KXExploreKey::kOriginCloudConnect));
        photo->setGuid(QStringLiteral("cloud-photo"));
        photo->setName(QStringLiteral("cloud.jpg"));
        album = KXMakeShared<KXExploreAlbum>();
        album->setID(KXExploreKey(QStringLiteral("cloud-album"), KXExploreKey::kOriginCloudConnect));
        album->setGuid(QStringLiteral("cloud-album"));
    }

    bool isEnabled() override { return enabled; }
    int readCopy(const QString&, ExploreItemType, int, KXExploreBaseItem*& item) override
    {
        // Null together with success means that there is no such item, which is different from a
        // failed read.
        item = nullptr;
        return kKXNoError;
    }
    int readCopy(const KXExploreKey& key, int flags, KXExploreBaseItem*& item) override
    {
        const std::lock_guard lock(mutex);
        askedFlags.push_back(flags);
        // The caller gets a reference of its own and has to release it, while the fake keeps the
        // photo. Any other key yields null, still with success.
        item = key == photo->id() ? KXRetain(photo.get()).detach() : nullptr;
        return kKXNoError;
    }
    int readFolderCopy(const QString&, int, KXExploreFolder*& folder) override
    {
        folder = nullptr;
        return kKXNoError;
    }
    int readAlbumCopy(const QString&, int, KXExploreAlbum*& found) override
    {
        found = nullptr;
        return kKXNoError;
    }
    int getAllAlbums(std::vector<KXExploreAlbum*>& albums) override
    {
        albums.push_back(KXRetain(album.get()).detach());
        return kKXNoError;
    }
    int searchAdvancedSync(KXExploreSearchNode*, const KXExploreSortParams&, KXExploreResultView*& view, __KXProgress*,
                           IKXExploreDatabaseSession*) override
    {
        // The answer is the one photo whatever the query or sort order, so the fake does no
        // filtering of its own.
        const auto set = KXMakeShared<KXExploreResultSet>();
        set->set(photo->id(), photo.get());
        view = new KXExploreResultView(set.get());
        return kKXNoError;
    }

    std::atomic<bool> enabled = true;
    KXSharedPtrCpp<KXExplorePhoto> photo;
    KXSharedPtrCpp<KXExploreAlbum> album;
    std::mutex mutex;
    std::vector<int> askedFlags; // Guarded by `mutex`.
};

class CloudReadsTest : public CatalogTreeFixture {
protected:
    void SetUp() override
    {
        CatalogTreeFixture::SetUp();
        cloud = KXMakeShared<FakeCloud>();
        // The service exists only after the base class's SetUp, so the fake can't be handed over
        // earlier.
        service()->setCloudConnect(cloud.get());
    }
    void TearDown() override
    {
        service()->setCloudConnect(nullptr);
        CatalogTreeFixture::TearDown();
    }
    std::vector<int> askedFlags()
    {
        const std::lock_guard lock(cloud->mutex);
        // Reading the flags also empties the list, so each call shows just the reads since the
        // last one.
        return std::exchange(cloud->askedFlags, {});
    }

    KXSharedPtrCpp<FakeCloud> cloud;
};

TEST_F(CloudReadsTest, OnlyThePhotoTestLetsCloudSyncAskItsServer)
{
    const KXExploreKey key = cloud->photo->id();
    // The expected lists have a single entry, so they check the number of reads as well as the
    // flags: one read with the default flags here, and one that bars the server for the video
    // test.
    EXPECT_TRUE(service()->isPhotoAnalog(key));
    EXPECT_EQ(askedFlags(), std::vector<int> {kExploreReadDefault});
    EXPECT_FALSE(service()->isVideoAnalog(key));
    EXPECT_EQ(askedFlags(), std::vector<int> {kExploreReadNoServer});
    EXPECT_EQ(KXExploreService::clientFromKey(key), kExploreClientCloud);
}

TEST_F(CloudReadsTest, ACloudSearchAddsCloudSyncsItemsOnlyWhileItIsEnabled)
{
    const ItemPtr local = discoverPhoto(writeJpeg("c/local.jpg"));
    // The search below asks for synced photos, so the local one has to be marked and written to be
    // found.
    local->setCloudConnect(kKXCloudConnectStateSynced);
    write(local.get());
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    params.setCloudConnectState(kKXCloudConnectStateSynced, kSearchOpIs);
    KXExploreSearchNode node(params);
    // This limits the search to the local photo's folder. The cloud photo was given no parent, so
    // it can only come from the fake's answer.
    node.addParent(local->parent());
    ASSERT_TRUE(node.isCloudConnectStateSynced());

    KXSharedPtrCpp<KXExploreResultView> view;
    ASSERT_OK(service()->searchAdvancedSync(&node, KXExploreSortParams(), view.outRef(), nullptr));
    EXPECT_TRUE(view->contains(local->id()));
    EXPECT_TRUE(view->contains(cloud->photo->id()));
    // One local and one cloud photo, with neither listed twice.
    EXPECT_EQ(view->count(), 2);

    cloud->enabled = false;
    // The same node is searched again, so the changed result is due to the switch alone.
    ASSERT_OK(service()->searchAdvancedSync(&node, KXExploreSortParams(), view.outRef(), nullptr));
    EXPECT_EQ(view->keys(), std::vector<KXExploreKey> {local->id()});
}

TEST_F(CloudReadsTest, AllAlbumsEndWithCloudSyncsOwn)
{
    auto local = KXMakeShared<KXExploreAlbum>();
    KXExploreKey key;
    ASSERT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypeAlbum, QStringLiteral("Local"), key));
    local->setID(key);
    local->setGuid(QStringLiteral("local-album"));
    write(local.get());
    std::vector<KXExploreAlbum*> albums;
    ASSERT_OK(service()->getAllAlbums(albums));
    ASSERT_EQ(albums.size(), 2u);
    // These compare pointers: the list must hold the very album written above and the fake's own,
    // not copies.
    EXPECT_EQ(albums[0], local.get());
    EXPECT_EQ(albums[1], cloud->album.get());
    // Each entry came with a reference for the caller, such as the one that the fake detached, and
    // a plain vector of pointers won't release it.
    for (auto* album : albums)
        album->Release();
}

} // namespace
