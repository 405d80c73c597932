/*
 * Checks that a change of path leaves the catalog consistent. A file's or folder's key changes
 * with its path while its GUID stays, so a move has to carry child lists, orders, previews,
 * parents and albums over to the new keys. Versions and stacks have no path of their own: they
 * keep their keys and only follow to a new parent. The tests build files and catalog items,
 * usually rename on disk first, then tell the service through `updatePath` and look items up by
 * their old and new paths.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreStack.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogWriteFixture.h"

#include <QMap>

#include <algorithm>
#include <functional>

namespace {

class MovesTest : public CatalogWriteFixture {
protected:
    /// The album holds the photos in this order, with the first as its preview.
    KXSharedPtrCpp<KXExploreAlbum> albumOf(const QString& name, const std::vector<ItemPtr>& photos)
    {
        auto made = album(name);
        {
            // Released before the photos are locked below, so that the album and a photo are never
            // held together here.
            const KXExploreItemLocker locker(made.get());
            int position = 0;
            for (const ItemPtr& photo : photos) {
                made->addItem(photo->id(), photo->guid());
                made->setChildOrder(photo->id(), position++);
            }
            // Needs at least one photo, since `front` of an empty list is undefined.
            made->setPreviewPhotoKey(photos.front()->id());
        }
        for (const ItemPtr& photo : photos) {
            const KXExploreItemLocker locker(photo.get());
            // Membership has two sides, the child in the album and the album in the child. Both
            // are set here, so that the tests start from a link that is already whole.
            EXPECT_OK(service()->getAddable(photo.get())->addAlbumMembership(made->id(), made->guid()));
        }
        EXPECT_OK(service()->update(made.get(), 0, QString()));
        for (const ItemPtr& photo : photos)
            EXPECT_OK(service()->update(photo.get(), 0, QString()));
        return made;
    }

    // Gives each child's position by key and takes the lock itself. Callers look keys up with -1
    // as the default, because 0 is a real position and couldn't be told from an absent key.
    static QMap<KXExploreKey, int> orderOf(const KXExploreBaseItem* item)
    {
        QMap<KXExploreKey, int> order;
        const KXExploreItemLocker locker(item);
        EXPECT_OK(item->getChildrenOrder(order));
        return order;
    }
};

TEST_F(MovesTest, RenamedPhotoKeepsItsGuidPlacesAndPreviews)
{
    const KXQtPath shoot = folder("shoot");
    const KXQtPath a = file("shoot/a.jpg");
    const KXQtPath b = file("shoot/b.jpg");
    ASSERT_OK(add({shoot, a, b}));
    const ItemPtr photoA = item(a);
    const ItemPtr photoB = item(b);
    const auto shootFolder = as<KXExploreFolder>(item(shoot));
    {
        const KXExploreItemLocker locker(shootFolder.get());
        // The order is the reverse of the file names. Finding the renamed photo at 1 afterwards
        // therefore shows that its place was carried over and not worked out anew.
        shootFolder->setChildOrder(photoB->id(), 0);
        shootFolder->setChildOrder(photoA->id(), 1);
        shootFolder->setPreviewPhotoKey(photoA->id());
    }
    ASSERT_OK(service()->update(shootFolder.get(), 0, QString()));
    const auto holder = albumOf("Holder", {photoA, photoB});
    // Both are copied before the move, so that the comparisons below don't depend on what the move
    // does to `photoA` itself.
    const KXExploreKey oldKey = photoA->id();
    const QString guid = photoA->guid();

    const KXQtPath z(shoot.path() + "/z.jpg");
    ASSERT_TRUE(QFile::rename(a.path(), z.path()));
    // Drops the messages of the set-up, so that the first one found for the new key comes from the
    // rename.
    forgetMessages();
    ASSERT_OK(service()->updatePath(a, z, QStringLiteral("rename")));

    const KXExploreKey newKey = keyOf(z);
    ASSERT_FALSE(newKey == oldKey);
    const ItemPtr moved = item(newKey);
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->guid(), guid);
    EXPECT_FALSE(item(oldKey));
    // The folder and the album were fetched before the move and are not fetched again, so these
    // checks also show that objects already handed out are brought up to date.
    EXPECT_EQ(orderOf(shootFolder.get()).value(newKey, -1), 1);
    // The list is compared in key order. Which of the two keys is smaller isn't known beforehand,
    // hence min and max.
    EXPECT_EQ(children(shootFolder.get()),
              (std::vector<KXExploreKey> {std::min(newKey, photoB->id()), std::max(newKey, photoB->id())}));
    EXPECT_EQ(shootFolder->previewPhotoKey(), newKey);
    EXPECT_EQ(orderOf(holder.get()).value(newKey, -1), 0);
    EXPECT_FALSE(orderOf(holder.get()).contains(oldKey));
    EXPECT_EQ(holder->previewPhotoKey(), newKey);
    {
        const KXExploreItemLocker locker(holder.get());
        EXPECT_TRUE(holder->hasChild(newKey));
        EXPECT_FALSE(holder->hasChild(oldKey));
    }
    const auto messages = deliveredFor(newKey);
    ASSERT_FALSE(messages.empty());
    // The message is filed under the new key and names the old one in `lastKey`, which lets a
    // listener match it to the item it knew.
    EXPECT_EQ(messages.front().lastKey, oldKey);
    EXPECT_EQ(messages.front().reason, QStringLiteral("rename"));
}

// A version has no file of its own: it keeps its key and follows its photo into the photo's new folder.
TEST_F(MovesTest, APhotoMovedToAnotherFolderTakesItsVersionsAlong)
{
    const KXQtPath from = folder("from");
    const KXQtPath to = folder("to");
    const KXQtPath a = file("from/a.jpg");
    ASSERT_OK(add({from, to, a}));
    const ItemPtr photo = item(a);
    const auto version = versionOf(*photo);
    ASSERT_TRUE(version);
    const KXExploreKey versionKey = version->id();
    const KXExploreKey oldKey = photo->id();
    const auto fromFolder = as<KXExploreFolder>(item(from));
    const auto toFolder = as<KXExploreFolder>(item(to));
    ASSERT_TRUE(fromFolder && toFolder);
    {
        const KXExploreItemLocker locker(fromFolder.get());
        // Makes sure that the version starts out listed in the folder beside its photo; otherwise
        // its absence after the move would prove nothing.
        ASSERT_TRUE(fromFolder->hasChild(versionKey));
    }

    const KXQtPath moved(to.path() + "/a.jpg");
    ASSERT_TRUE(QFile::rename(a.path(), moved.path()));
    ASSERT_OK(service()->updatePath(a, moved, QStringLiteral("move")));

    const ItemPtr movedPhoto = item(keyOf(moved));
    ASSERT_TRUE(movedPhoto);
    // The version is listed in two places, below its photo and in the folder. The key it had
    // before the move must still be right in both.
    EXPECT_EQ(children(movedPhoto.get()), std::vector<KXExploreKey> {versionKey});
    const ItemPtr movedVersion = item(versionKey);
    ASSERT_TRUE(movedVersion);
    // The version's parent is the folder and not the photo, so moving the photo has to change it
    // as well.
    EXPECT_EQ(movedVersion->parent(), keyOf(to));
    const KXExploreItemLocker fromLocker(fromFolder.get());
    const KXExploreItemLocker toLocker(toFolder.get());
    EXPECT_FALSE(fromFolder->hasChild(versionKey));
    EXPECT_FALSE(fromFolder->hasChild(oldKey));
    EXPECT_TRUE(toFolder->hasChild(versionKey));
    EXPECT_TRUE(toFolder->hasChild(movedPhoto->id()));
}

// The albums of the photos below a moved folder follow them, so that no album keeps a key that names nothing.
TEST_F(MovesTest, RenamedFolderRekeysEverythingBelowItAndTheirAlbums)
{
    const KXQtPath top = folder("top");
    const KXQtPath inner = folder("top/inner");
    const KXQtPath p = file("top/inner/p.jpg");
    const KXQtPath q = file("top/q.jpg");
    ASSERT_OK(add({top, q, inner, p}));
    const ItemPtr photoP = item(p);
    const ItemPtr photoQ = item(q);
    const QString guidP = photoP->guid(), guidQ = photoQ->guid(), guidInner = item(inner)->guid();
    const auto topFolder = as<KXExploreFolder>(item(top));
    {
        const KXExploreItemLocker locker(topFolder.get());
        // Gives the folder a preview from among its own children, whose key will change together
        // with the folder's.
        topFolder->setPreviewPhotoKey(photoQ->id());
    }
    ASSERT_OK(service()->update(topFolder.get(), 0, QString()));
    const auto holder = albumOf("Holder", {photoP, photoQ});
    const KXExploreKey oldP = photoP->id(), oldQ = photoQ->id();
    // A stack of the one photo in the top folder.
    auto stack = KXMakeShared<KXExploreStack>();
    {
        const KXExploreItemLocker locker(stack.get());
        stack->setParent(topFolder->id());
        // The stack names its member by GUID, which the move leaves alone, so the member list
        // needs no new key.
        stack->addItem(photoQ->guid());
    }
    // The test sets no key on the stack, so `id()` is read only after this update, when the folder
    // is to list it.
    ASSERT_OK(service()->update(stack.get(), 0, QString()));
    {
        const KXExploreItemLocker locker(topFolder.get());
        topFolder->addChild(stack->id());
    }
    ASSERT_OK(service()->update(topFolder.get(), 0, QString()));
    const KXExploreKey stackKey = stack->id();

    // The new folder has the same parent as the old one, so this is a pure rename in which every
    // path below changes its beginning only.
    const KXQtPath renamed(photosFolder().path() + "/renamed", true);
    ASSERT_TRUE(QDir().rename(top.path(), renamed.path()));
    ASSERT_OK(service()->updatePath(top, renamed, QString()));

    const KXQtPath newP(renamed.path() + "/inner/p.jpg");
    const KXQtPath newQ(renamed.path() + "/q.jpg");
    const KXQtPath newInner(renamed.path() + "/inner", true);
    ASSERT_TRUE(item(newP) && item(newQ) && item(newInner) && item(renamed));
    EXPECT_EQ(item(newP)->guid(), guidP);
    EXPECT_EQ(item(newQ)->guid(), guidQ);
    EXPECT_EQ(item(newInner)->guid(), guidInner);
    for (const KXQtPath& gone : {top, inner, p, q})
        EXPECT_FALSE(item(gone)) << gone.path().toStdString();

    const auto renamedFolder = as<KXExploreFolder>(item(renamed));
    // The two path-based children appear under new keys, the stack under its old one. Sorting both
    // sides keeps the comparison independent of how the keys happen to fall.
    std::vector<KXExploreKey> expectedChildren {keyOf(newQ), keyOf(newInner), stackKey};
    std::sort(expectedChildren.begin(), expectedChildren.end());
    EXPECT_EQ(children(renamedFolder.get()), expectedChildren);
    // The stack keeps its key and its member, and follows the folder.
    KXExploreKey found;
    ASSERT_OK(service()->stackForItem(keyOf(newQ), found));
    EXPECT_EQ(found, stackKey);
    EXPECT_EQ(item(stackKey)->parent(), keyOf(renamed));
    EXPECT_TRUE(item(stackKey)->pathEmpty());
    // A photo's rename gives its folder's preview the new key, but a renamed folder comes out with
    // no preview at all, although one was set before the move.
    EXPECT_FALSE(renamedFolder->previewPhotoKey().isValid());
    // One level further down, the photo must point to the new key of the inner folder, not just
    // the topmost folder to its new children.
    EXPECT_EQ(item(newP)->parent(), keyOf(newInner));
    std::vector<KXExploreKey> members;
    {
        const KXExploreItemLocker locker(holder.get());
        ASSERT_OK(holder->getChildren(members));
    }
    std::sort(members.begin(), members.end());
    EXPECT_EQ(members,
              (std::vector<KXExploreKey> {std::min(keyOf(newP), keyOf(newQ)), std::max(keyOf(newP), keyOf(newQ))}));
    EXPECT_FALSE(orderOf(holder.get()).contains(oldP));
    EXPECT_FALSE(orderOf(holder.get()).contains(oldQ));
    // The photo was put into the album first, so its new key has to stand at position 0.
    EXPECT_EQ(orderOf(holder.get()).value(keyOf(newP), -1), 0);
}

TEST_F(MovesTest, UnknownPathsAndParentlessFoldersMoveQuietly)
{
    // A path that the catalog doesn't know leaves nothing to change and counts as success, whereas
    // an empty path is refused as a bad parameter.
    EXPECT_OK(service()->updatePath(file("nowhere.jpg"), KXQtPath(photosFolder().path() + "/else.jpg"), QString()));
    EXPECT_EQ(service()->updatePath(KXQtPath(), file("x.jpg"), QString()), kKXErrBadParam);

    // A folder made alone: the catalog holds nothing above it.
    const KXQtPath alone = folder("alone");
    ItemPtr made;
    bool created = false;
    ASSERT_OK(service()->makeFolder(alone, made.outRef(), created, false));
    ASSERT_OK(service()->update(made.get(), 0, QString()));
    // Makes sure that the folder really has no cataloged parent; the last check of this test
    // relies on it.
    ASSERT_FALSE(item(photosFolder()));
    const KXQtPath moved(photosFolder().path() + "/moved", true);
    // The folder is not renamed on disk here, so the move has to work from the catalog's records
    // alone.
    ASSERT_OK(service()->updatePath(alone, moved, QString()));
    ASSERT_TRUE(item(moved));
    EXPECT_EQ(item(moved)->guid(), made->guid());
    // The move must not add the folder above as a side effect.
    EXPECT_FALSE(item(photosFolder()));
}

// A folder listed again below itself (a child list that a damaged store leaves going round) is walked once, also when
// the move gives every key back unchanged; a walk by the child lists alone would never end there.
TEST_F(MovesTest, RefusesWhatItCannotTake)
{
    const KXQtPath a = folder("a");
    const KXQtPath b = folder("a/b");
    const KXQtPath p = file("a/b/p.jpg");
    const KXQtPath c = folder("c");
    const KXQtPath d = folder("c/d");
    ASSERT_OK(add({a, b, p, c, d}));
    const auto folderA = as<KXExploreFolder>(item(a));
    const auto folderB = as<KXExploreFolder>(item(b));
    // Makes two loops: b lists its own parent a, and a lists itself.
    for (const auto& [holder, listed] : {std::pair {folderB, folderA}, {folderA, folderA}}) {
        {
            const KXExploreItemLocker locker(holder.get());
            holder->addChild(listed->id());
        }
        ASSERT_OK(service()->update(holder.get(), 0, QString()));
    }
    const KXQtPath renamed(photosFolder().path() + "/renamed", true);
    // The returned check keeps its own copy of `top`, because the parameter is gone by the time
    // the row runs. The outer lambda's reference capture is enough for the fixture.
    const auto treeAt = [&](const KXQtPath& top) {
        return [this, top] {
            EXPECT_TRUE(item(top) && item(KXQtPath(top.path() + "/b", true))
                        && item(KXQtPath(top.path() + "/b/p.jpg")));
        };
    };

    // A photo with a version, in a folder that the catalog doesn't hold.
    const KXQtPath lone = file("lone/q.jpg");
    ItemPtr photo;
    bool created = false;
    ASSERT_OK(service()->makePhoto(lone, photo.outRef(), created));
    ASSERT_OK(service()->update(photo.get(), 0, QString()));
    // The file's folder exists on disk but not in the catalog, so the move will find no old child
    // list to take the photo from.
    ASSERT_FALSE(item(folder("lone")));
    const auto version = versionOf(*photo);
    ASSERT_TRUE(version);
    const KXQtPath found(c.path() + "/q.jpg");
    // A folder moved to where the catalog holds no folder.
    const KXQtPath outside(folder("outside").path() + "/d", true);

    struct Row {
        const char* name;
        KXQtPath from, to;
        int expected;
        std::function<void()> check;
    };
    // The rows share one catalog and run in this order. The first three need the tree still at a,
    // which the fourth then moves away. Each check is called right after its own move, and the
    // later ones look into c, which the earlier rows leave alone.
    const Row rows[] = {
        {"no old path", KXQtPath(), renamed, kKXErrBadParam, treeAt(a)},
        {"no new path", a, KXQtPath(), kKXErrBadParam, treeAt(a)},
        {"a tree that goes round, onto itself", a, a, kKXNoError, treeAt(a)},
        {"a tree that goes round, renamed", a, renamed, kKXNoError, treeAt(renamed)},
        {"a photo out of a folder that isn't cataloged", lone, found, kKXNoError,
         [&] {
             const auto folderC = as<KXExploreFolder>(item(c));
             const std::vector<KXExploreKey> listed = children(folderC.get());
             // Both the photo and its version must be added to the new folder, though there was no
             // old folder to remove them from.
             EXPECT_TRUE(std::count(listed.begin(), listed.end(), keyOf(found)));
             EXPECT_TRUE(std::count(listed.begin(), listed.end(), version->id()));
             EXPECT_EQ(item(version->id())->parent(), keyOf(c));
         }},
        {"a folder into one that isn't cataloged", d, outside, kKXErrNotFound, [&] { EXPECT_TRUE(item(d)); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Renames on disk only where both paths are given and differ. In the last row this
        // succeeds and the catalog then refuses the move, so its check expects d still to be found
        // under the old path.
        if (!row.from.path().isEmpty() && !row.to.path().isEmpty() && !(row.from == row.to))
            ASSERT_TRUE(QDir().rename(row.from.path(), row.to.path()));
        EXPECT_EQ(service()->updatePath(row.from, row.to, QString()), row.expected);
        row.check();
    }
    // Looked at after all the rows: the photo deep in the looping tree has the renamed b as its
    // parent, so the single walk reached the bottom.
    EXPECT_EQ(item(KXQtPath(renamed.path() + "/b/p.jpg"))->parent(), keyOf(KXQtPath(renamed.path() + "/b", true)));
}

} // namespace
