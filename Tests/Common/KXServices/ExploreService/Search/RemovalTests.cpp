/*
 * Drives KXExplorePrivateUtils::removeImpl over a small catalog kept in memory and checks what it
 * hands back and what it changes on the remaining items. Each test builds its items through
 * Catalog::add, links them on both sides (parent and child, album and member), runs the removal
 * and then reads the same live objects again. GuidLookup stands in as the running item lookup for
 * the stack test, where members are listed by GUID and not by key. The removed list comes back
 * with references that the test gives up through release, after its last look at those items.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreStack.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVideo.h"
#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreItemLookup.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreOperations.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Tests/Support/TestSupport.h"

#include <map>

namespace {

/// The catalog as live objects by key; reads hand out references to them.
class Catalog : public IKXExploreOperations {
public:
    // Takes over the reference that came with the new item and returns a borrowed pointer, which
    // stays good while the catalog or someone else holds the item. The key is set before the item
    // is stored because the map is indexed by the item's own id.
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
        // The caller gets a reference of its own to release. A missing key isn't an error: the
        // status is still kKXNoError, so a null item is the one sign that nothing was found.
        item = it == mItems.end() ? nullptr : KXRetain(it->second.get()).detach();
        return kKXNoError;
    }
    int readFolderCopy(const KXExploreKey& key, KXExploreFolder*& folder) override { return readAs(key, folder); }
    int readAlbumCopy(const KXExploreKey& key, KXExploreAlbum*& album) override { return readAs(key, album); }
    int readPhotoCopy(const QString& guid, bool, KXExplorePhoto*& photo) override
    {
        photo = nullptr;
        // Searches by GUID from the first key to the last and then reads by the key found. A GUID
        // that belongs to something other than a photo ends in a null photo, through the cast in
        // readAs.
        for (const auto& [key, item] : mItems)
            if (item->guid() == guid)
                return readAs(key, photo);
        return kKXNoError;
    }
    int readPhotoCopy(const KXExploreKey& key, KXExplorePhoto*& photo) override { return readAs(key, photo); }
    int update(KXExploreBaseItem*, int, const QString&) override
    {
        // The items are live objects, so a change made to one is visible to the next read without
        // being stored here; the call is just counted.
        ++updates;
        return kKXNoError;
    }
    int remove(const KXExploreKey& key, const QString&) override
    {
        // Drops the catalog's own reference. The object lives on if the removed list or another
        // holder has one, and erasing an absent key changes nothing and still succeeds.
        mItems.erase(key);
        return kKXNoError;
    }

    int updates = 0;

private:
    template <class Item>
    int readAs(const KXExploreKey& key, Item*& out)
    {
        const auto it = mItems.find(key);
        // An item of another type reads as null, the same as a missing key. The reference is added
        // after the cast, and for a non-null result alone, so a failed read leaves nothing to
        // release.
        out = it == mItems.end() ? nullptr : dynamic_cast<Item*>(it->second.get());
        if (out)
            out->AddRef();
        return kKXNoError;
    }

    std::map<KXExploreKey, KXSharedPtrCpp<KXExploreBaseItem>> mItems;
};

/// Finds the keys of a stack's members, which the stack lists by GUID.
class GuidLookup : public IKXExploreItemLookup {
public:
    // The comma operator clears the out pointer before the status is returned, so the caller sees
    // "not found" and not a stale pointer.
    int readCopy(const KXExploreKey&, int, KXExploreBaseItem*& item) override { return item = nullptr, kKXNoError; }
    int readPhotoCopy(const KXExploreKey&, KXExplorePhoto*& photo) override { return photo = nullptr, kKXNoError; }
    int readPhotoCopy(const QString&, bool, KXExplorePhoto*& photo) override { return photo = nullptr, kKXNoError; }
    int keyForGuid(const QString& guid, KXExploreKey& key) override
    {
        // QMap::value gives a default-made key for a GUID that isn't listed, and the status is
        // still kKXNoError.
        key = keys.value(guid);
        return kKXNoError;
    }
    int guidForKey(const KXExploreKey&, QString&) override { return kKXNoError; }
    int keyFromPath(const KXQtPath&, KXExploreKey&) override { return kKXNoError; }
    int guidFromPath(const KXQtPath&, QString&) override { return kKXNoError; }
    int makePhotoPath(const KXExploreKey&, int, KXQtPath&) override { return kKXNoError; }

    QMap<QString, KXExploreKey> keys;
};

// Gives back the references that removeImpl put in the list. The list is emptied as well, so it
// holds no stale pointers when a test passes it to a second removal.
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
    // Membership is recorded on both sides, in the item and in the album. Removing the album has
    // to undo the item's side too, which the counts of 0 below check.
    photo->addAlbumMembership(album->id(), album->guid());
    album->addItem(photo->id(), photo->guid());
    video->addAlbumMembership(album->id(), album->guid());
    album->addItem(video->id(), video->guid());
    std::vector<KXExploreBaseItem*> removed;
    ASSERT_EQ(KXExplorePrivateUtils::removeImpl(album->id(), {}, false, &catalog, removed), kKXNoError);
    // The album alone is handed back; its photo and video are kept in the catalog, so their
    // pointers can still be read below.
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
    // The walk goes root, sub, photo. When it meets root again among sub's children it must skip
    // it, so three items come back, each parent ahead of its child, and the walk ends.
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
    // The folder is read before the list is released, since the list may hold the last reference
    // to it.
    std::vector<KXExploreKey> children;
    sub->getChildren(children);
    EXPECT_EQ(std::count(children.begin(), children.end(), photo->id()), 0) << "the photo left its folder";
    release(removed);
}

// The folder's stacks are known by their keys, which in the older layout carry no item type. A stack keeps its other
// members in a dense order; a stack left empty is removed and leaves its folder.
TEST(Removal, APhotoLeavesTheStackThatHeldIt)
{
    Catalog catalog;
    const auto lookup = std::make_shared<GuidLookup>();
    auto* folder = catalog.add(new KXExploreFolder, "FOLDf", "gf");
    auto* pair = catalog.add(new KXExploreStack, "STAKpair", "gsp");
    auto* solo = catalog.add(new KXExploreStack, "STAKsolo", "gss");
    // The case depends on keys that don't tell their item type; if these did, the stacks could be
    // found by type and the test would no longer cover the older layout.
    ASSERT_EQ(pair->id().itemType(), kExploreItemTypeUnknown);
    const char* photoKeys[] = {"PICT1", "PICT2", "PICT3", "PICT4"};
    const char* guids[] = {"g1", "g2", "g3", "g4"};
    std::vector<KXExplorePhoto*> photos;
    for (int i = 0; i < 4; ++i) {
        photos.push_back(catalog.add(new KXExplorePhoto, photoKeys[i], guids[i]));
        // A photo's parent is the folder, not the stack, so the stack that holds it has to be
        // found among the folder's children.
        photos.back()->setParent(folder->id());
        folder->addChild(photos.back()->id());
        lookup->keys.insert(QString::fromLatin1(guids[i]), photos.back()->id());
    }
    folder->addChild(pair->id());
    folder->addChild(solo->id());
    pair->setItems({QStringLiteral("g1"), QStringLiteral("g2"), QStringLiteral("g3")});
    pair->setChildrenOrder({{QStringLiteral("g1"), 0}, {QStringLiteral("g2"), 1}, {QStringLiteral("g3"), 2}});
    solo->setItems({QStringLiteral("g4")});
    // The lookup is set for the whole process, so it is installed once its map is filled and taken
    // out again at the end of the test.
    IKXExploreItemLookup::setRunning(lookup);

    std::vector<KXExploreBaseItem*> removed;
    EXPECT_EQ(KXExplorePrivateUtils::removeImpl(photos[0]->id(), {}, false, &catalog, removed), kKXNoError);
    EXPECT_EQ(pair->itemCount(), 2);
    QMap<QString, int> order;
    pair->getChildrenOrder(order);
    // With g1 gone, g2 moves from 1 to 0 and g3 from 2 to 1, leaving no gap in the order.
    EXPECT_EQ(order, (QMap<QString, int> {{QStringLiteral("g2"), 0}, {QStringLiteral("g3"), 1}}));
    release(removed);

    // Copied beforehand, because the removal is expected to drop the catalog's reference to the
    // stack and the pointer may not outlive it.
    const KXExploreKey soloKey = solo->id();
    KXExploreBaseItem* gone = nullptr;
    EXPECT_EQ(KXExplorePrivateUtils::removeImpl(photos[3]->id(), {}, false, &catalog, removed), kKXNoError);
    EXPECT_EQ(catalog.readCopy(soloKey, gone), kKXNoError);
    EXPECT_EQ(gone, nullptr) << "the emptied stack is removed";
    std::vector<KXExploreKey> children;
    folder->getChildren(children);
    EXPECT_EQ(std::count(children.begin(), children.end(), soloKey), 0) << "and leaves its folder";
    // The other stack still has two members, so it must stay listed in the folder.
    EXPECT_EQ(std::count(children.begin(), children.end(), pair->id()), 1);
    release(removed);
    IKXExploreItemLookup::setRunning(nullptr);
}

TEST(Removal, AWalkWithoutCatalogAccessIsRefused)
{
    std::vector<KXExploreBaseItem*> removed;
    // The refusal comes back as a status with nothing put in the list, so there is nothing to
    // release.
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
    // Log settings are shared by the process, so the earlier level and flags are kept here and put
    // back after the capture.
    const KXQtLog::LogParams before = KXExploreParams::logParams();
    KXExploreParams::setLogLevel(3, KXQtLog::kLogToFile);
    std::string text;
    std::vector<KXExploreBaseItem*> removed;
    {
        const LogCapture log;
        EXPECT_EQ(KXExplorePrivateUtils::removeImpl(photo->id(), {}, true, &catalog, removed), kKXNoError);
        // The text is copied out while the capture is still alive, and the settings are restored
        // after its scope has ended.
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
