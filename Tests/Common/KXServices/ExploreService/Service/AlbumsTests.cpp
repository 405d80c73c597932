#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbum2.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogWriteFixture.h"

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <thread>

namespace {

class AlbumsTest : public CatalogWriteFixture {
protected:
    /// A smart album of every photo, written, so that the smart-album model knows it.
    KXSharedPtrCpp<KXExploreSmartAlbum2> everyPhoto()
    {
        KXExploreSearchParams params;
        params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
        auto node = KXMakeShared<KXExploreSearchNode>(params);
        auto album = KXMakeShared<KXExploreSmartAlbum2>();
        album->setName(QStringLiteral("Every photo"));
        album->setSearchNode(node.get());
        EXPECT_OK(service()->update(album.get(), 0, QString()));
        return album;
    }
};

// Taking a folder out of the catalog sends every photo below it, in every sub-folder, out of the smart albums, once.
TEST_F(AlbumsTest, UncatalogedFolderSendsThePhotosBelowItOutOfSmartAlbums)
{
    const KXQtPath top = folder("top");
    const std::vector<KXQtPath> photos {file("top/a.jpg"), file("top/inner/b.jpg"), file("top/inner/deep/c.jpg")};
    ASSERT_OK(add({top, photos[0], folder("top/inner"), photos[1], folder("top/inner/deep"), photos[2]}));
    const auto album = everyPhoto();
    const auto topFolder = as<KXExploreFolder>(item(top));
    {
        const KXExploreItemLocker locker(topFolder.get());
        topFolder->setCatalog(true);
    }
    ASSERT_OK(service()->update(topFolder.get(), 0, QString()));
    forgetMessages();

    {
        const KXExploreItemLocker locker(topFolder.get());
        topFolder->setCatalog(false);
    }
    ASSERT_OK(service()->update(topFolder.get(), 0, QString()));
    // Writing it again queues nothing more.
    ASSERT_OK(service()->update(topFolder.get(), 0, QString()));

    const auto leaving = [&] {
        std::map<KXExploreKey, int> count;
        for (const auto& change : delivered()) {
            if (change.itemType == kExploreItemTypeSmartAlbum2 && change.hint == kExploreHintRemovedFromAlbum
                && change.guid == album->guid())
                ++count[change.hintKey];
        }
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return leaving().size() == photos.size(); }));
    for (const KXQtPath& photo : photos)
        EXPECT_EQ(leaving()[keyOf(photo)], 1) << photo.path().toStdString();
}

/// Opens the smart-album steps that the service's writes and its management thread run.
struct SmartAlbumSteps : KXExploreService {
    using KXExploreService::processSmartAlbumSave;
    using KXExploreService::removeChildPhotoSmartAlbumMemberships;
};

TEST_F(AlbumsTest, RefusesWhatItCannotTake)
{
    auto* steps = static_cast<SmartAlbumSteps*>(service());
    EXPECT_EQ(steps->processSmartAlbumSave(nullptr, nullptr), kKXErrBadParam);

    // A child key whose record is gone is passed over; the photos beside it still leave the smart albums.
    const KXQtPath top = folder("gone");
    ASSERT_OK(add({top, file("gone/a.jpg")}));
    const auto album = everyPhoto();
    const auto topFolder = as<KXExploreFolder>(item(top));
    {
        const KXExploreItemLocker locker(topFolder.get());
        topFolder->addChild(KXExploreKey(std::string("PICTnothing"), KXExploreKey::kOriginExploreService));
    }
    std::vector<KXExploreServiceChange> changes;
    EXPECT_OK(steps->removeChildPhotoSmartAlbumMemberships(topFolder->id(), changes));
    const auto left = [&](const KXQtPath& photo) {
        return [&, photo] {
            for (const auto& change : delivered()) {
                if (change.hint == kExploreHintRemovedFromAlbum && change.hintKey == keyOf(photo))
                    return true;
            }
            return false;
        };
    };
    EXPECT_TRUE(waitUntil(left(file("gone/a.jpg"))));

    // A loop of folder links is walked once, not for ever: here a sub-folder lists its parent among its children. The
    // walk runs on a thread of its own, so that a walk for ever fails the test instead of hanging it.
    const KXQtPath ring = folder("ring");
    ASSERT_OK(add({ring, folder("ring/inner"), file("ring/inner/b.jpg")}));
    const auto ringFolder = as<KXExploreFolder>(item(ring));
    const auto inner = as<KXExploreFolder>(item(folder("ring/inner")));
    {
        const KXExploreItemLocker locker(inner.get());
        inner->addChild(ringFolder->id());
    }
    auto walked = std::make_shared<std::promise<int>>();
    std::future<int> answered = walked->get_future();
    const KXExploreKey start = ringFolder->id();
    std::thread([steps, start, walked] {
        std::vector<KXExploreServiceChange> ignored;
        walked->set_value(steps->removeChildPhotoSmartAlbumMemberships(start, ignored));
    }).detach();
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_OK(answered.get());
    EXPECT_TRUE(waitUntil(left(file("ring/inner/b.jpg"))));
}

} // namespace
