#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVideo.h"
#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreOperations.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Tests/Support/TestSupport.h"

#include <map>

namespace {

/// The catalog as live objects by key; reads hand out references to them.
class Catalog : public IKXExploreOperations {
public:
    template <class Item>
    Item* add(Item* item, const char* key, const char* guid)
    {
        item->setID(KXExploreKey(std::string(key), KXExploreKey::kOriginExploreService));
        item->setGuid(QString::fromLatin1(guid));
        mItems[item->id()] = KXAdopt<KXExploreBaseItem>(item);
        return item;
    }

    int readCopy(const KXExploreKey& key, KXExploreBaseItem*& item) override
    {
        const auto it = mItems.find(key);
        item = it == mItems.end() ? nullptr : KXRetain(it->second.get()).detach();
        return kKXNoError;
    }
    int readFolderCopy(const KXExploreKey& key, KXExploreFolder*& folder) override { return readAs(key, folder); }
    int readAlbumCopy(const KXExploreKey& key, KXExploreAlbum*& album) override { return readAs(key, album); }
    int readPhotoCopy(const QString& guid, bool, KXExplorePhoto*& photo) override
    {
        photo = nullptr;
        for (const auto& [key, item] : mItems)
            if (item->guid() == guid)
                return readAs(key, photo);
        return kKXNoError;
    }
    int readPhotoCopy(const KXExploreKey& key, KXExplorePhoto*& photo) override { return readAs(key, photo); }
    int update(KXExploreBaseItem*, int, const QString&) override
    {
        ++updates;
        return kKXNoError;
    }
    int remove(const KXExploreKey& key, const QString&) override
    {
        mItems.erase(key);
        return kKXNoError;
    }

    int updates = 0;

private:
    template <class Item>
    int readAs(const KXExploreKey& key, Item*& out)
    {
        const auto it = mItems.find(key);
        out = it == mItems.end() ? nullptr : dynamic_cast<Item*>(it->second.get());
        if (out)
            out->AddRef();
        return kKXNoError;
    }

    std::map<KXExploreKey, KXSharedPtrCpp<KXExploreBaseItem>> mItems;
};

void release(std::vector<KXExploreBaseItem*>& items)
{
    for (auto* item : items)
        item->Release();
    items.clear();
}

TEST(Removal, AnAlbumLeavesItsPhotosAndVideos)
{
    Catalog catalog;
    auto* album = catalog.add(new KXExploreAlbum, "album", "ga");
    auto* photo = catalog.add(new KXExplorePhoto, "photo", "gp");
    auto* video = catalog.add(new KXExploreVideo, "video", "gv");
    photo->addAlbumMembership(album->id(), album->guid());
    album->addItem(photo->id(), photo->guid());
    video->addAlbumMembership(album->id(), album->guid());
    album->addItem(video->id(), video->guid());
    std::vector<KXExploreBaseItem*> removed;
    ASSERT_EQ(KXExplorePrivateUtils::removeImpl(album->id(), {}, false, &catalog, removed), kKXNoError);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(photo->albumMembershipCount(), 0);
    EXPECT_EQ(video->albumMembershipCount(), 0) << "a deleted album stays in no video";
    release(removed);
}

TEST(Removal, AFolderTreeIsWalkedOnceEvenWhenItLoops)
{
    Catalog catalog;
    auto* root = catalog.add(new KXExploreFolder, "root", "gr");
    auto* sub = catalog.add(new KXExploreFolder, "sub", "gs");
    auto* photo = catalog.add(new KXExplorePhoto, "photo", "gp");
    root->addChild(sub->id());
    sub->setParent(root->id());
    sub->addChild(photo->id());
    sub->addChild(root->id()); // a damaged catalog whose folders list each other
    photo->setParent(sub->id());

    std::vector<KXExploreBaseItem*> removed;
    ASSERT_EQ(KXExplorePrivateUtils::removeImpl(root->id(), {}, true, &catalog, removed), kKXNoError);
    ASSERT_EQ(removed.size(), 3u);
    EXPECT_EQ(removed[0], root);
    EXPECT_EQ(removed[1], sub);
    EXPECT_EQ(removed[2], photo);
    std::vector<KXExploreKey> children;
    sub->getChildren(children);
    EXPECT_EQ(std::count(children.begin(), children.end(), photo->id()), 0) << "the photo left its folder";
    release(removed);
}

TEST(Removal, AWalkWithoutCatalogAccessIsRefused)
{
    std::vector<KXExploreBaseItem*> removed;
    EXPECT_EQ(KXExplorePrivateUtils::removeImpl(KXExploreKey(std::string("photo"), KXExploreKey::kOriginExploreService),
                                                {}, false, nullptr, removed),
              kKXErrBadParam);
    EXPECT_TRUE(removed.empty());
}

// At level 3 the walk writes its start, each item it takes and its end; only the end line brings its own line end.
TEST(Removal, TheWalkIsLoggedFromLevelThree)
{
    Catalog catalog;
    auto* photo = catalog.add(new KXExplorePhoto, "photo", "gp");
    photo->setName(QStringLiteral("IMG_1.jpg"));
    const KXQtLog::LogParams before = KXExploreParams::logParams();
    KXExploreParams::setLogLevel(3, KXQtLog::kLogToFile);
    std::string text;
    std::vector<KXExploreBaseItem*> removed;
    {
        const LogCapture log;
        EXPECT_EQ(KXExplorePrivateUtils::removeImpl(photo->id(), {}, true, &catalog, removed), kKXNoError);
        text = log.text();
    }
    KXExploreParams::setLogLevel(before.level, before.flags);
    const std::string key = photo->id().show().toStdString();
    EXPECT_EQ(text, "KXExplorePrivateUtils[INFO]::removeImpl(" + key + ", 1) START\n"
                        + "KXExplorePrivateUtils[INFO]::removeImpl() removable: IMG_1.jpg " + key + " gp\n"
                        + "KXExplorePrivateUtils[INFO]::removeImpl(" + key + ", 1) END\n");
    release(removed);
}

} // namespace
