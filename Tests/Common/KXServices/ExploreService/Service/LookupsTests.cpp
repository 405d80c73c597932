/*
 * Checks the questions that the service answers about keys, paths and guids: turning one into
 * another, climbing the parent links, finding the photo behind a version, and telling an item's
 * type from its key. The tests catalog real files through the fixture, change links or marks on
 * the items and write them back, and then ask the service. Much of what they fix is how a missing
 * answer looks, since some calls report an error while others succeed with an empty or untouched
 * result.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreItemLookup.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFURL.h"
#include "Tests/Common/KXServices/ExploreService/Items/FolderTestAccess.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogTreeFixture.h"

namespace {

using LookupsTest = CatalogTreeFixture;

// Makes a key straight from its text with no item behind it, for links that lead nowhere and for
// the tests that look only at a key's prefix.
KXExploreKey keyNamed(const char* identifier)
{
    KXExploreKey key;
    key.set(std::string(identifier), false, false, KXExploreKey::kOriginExploreService);
    return key;
}

TEST_F(LookupsTest, KeysPathsAndGuidsLeadToOneAnother)
{
    const KXQtPath file = writeJpeg("look/p.jpg");
    const ItemPtr photo = discoverPhoto(file);
    EXPECT_EQ(keyOf(file), photo->id());

    KXQtPath path;
    ASSERT_OK(service()->pathFromKey(photo->id(), path));
    EXPECT_EQ(path, file);
    ExploreItemType type = kExploreItemTypeUnknown;
    // This form also reports the item's type. It is asked about the parent, which was cataloged
    // along with the photo without being discovered by name.
    ASSERT_OK(service()->pathFromKey(photo->parent(), path, type, nullptr));
    EXPECT_EQ(path.path(), folderPath("look").path());
    EXPECT_EQ(type, kExploreItemTypeFolder);
    CFURLPtr url;
    ASSERT_OK(service()->pathFromKey(photo->id(), url.outRef(), nullptr));
    ASSERT_TRUE(url);
    EXPECT_EQ(KXQtPath(url.get(), false), file);

    QString guid;
    ASSERT_OK(service()->guidFromPath(file, guid));
    EXPECT_EQ(guid, photo->guid());
    KXExploreKey key;
    ASSERT_OK(service()->keyForGuid(photo->guid(), key));
    EXPECT_EQ(key, photo->id());
    // An empty guid is an error of the caller. Compare the path that was never cataloged, in the
    // next test, where the call succeeds with an empty answer.
    EXPECT_EQ(service()->keyForGuid(QString(), key), kKXErrBadParam);

    // The same answers reach items through the narrow interface that they use.
    const auto lookup = IKXExploreItemLookup::running();
    ASSERT_TRUE(lookup);
    ASSERT_OK(lookup->guidForKey(photo->id(), guid));
    EXPECT_EQ(guid, photo->guid());
}

TEST_F(LookupsTest, APathThatWasNeverCatalogedStillHasAKeyButNoGuid)
{
    const KXQtPath never(photosFolder().path() + "/nowhere/x.jpg");
    const KXExploreKey key = keyOf(never);
    // The key's type follows from the path alone, as nothing exists at these places: .jpg gives a
    // photo key, .mov a video key, and a path marked as a folder a folder key.
    EXPECT_TRUE(KXExploreService::isKeyPhotoType(key));
    EXPECT_TRUE(KXExploreService::isKeyFolderType(keyOf(KXQtPath(photosFolder().path() + "/nowhere", true))));
    EXPECT_TRUE(KXExploreService::isKeyVideoType(keyOf(KXQtPath(photosFolder().path() + "/nowhere/x.mov"))));
    // The stale values here and below show that a call without an answer empties its result, so a
    // caller may not read success as found.
    QString guid = QStringLiteral("stale");
    EXPECT_OK(service()->guidFromPath(never, guid));
    EXPECT_TRUE(guid.isEmpty());
    KXQtPath path(QStringLiteral("/stale"));
    EXPECT_OK(service()->pathFromKey(key, path));
    EXPECT_TRUE(path.isEmpty());

    KXExploreKey empty = key;
    // An empty path also succeeds, and the valid key passed in is replaced by an invalid one.
    EXPECT_OK(service()->keyFromPath(KXQtPath(), empty));
    EXPECT_FALSE(empty.isValid());
}

TEST_F(LookupsTest, GuidsOfKeysKeepOneEntryForEachKeyAndCloudKeysAnswerThemselves)
{
    const ItemPtr a = discoverPhoto(writeJpeg("g/a.jpg"));
    const ItemPtr b = discoverPhoto(writeJpeg("g/b.jpg"));
    const KXExploreKey absent = keyOf(KXQtPath(photosFolder().path() + "/g/gone.jpg"));
    QList<QString> guids;
    EXPECT_OK(service()->guidsForKeys({a->id(), absent, b->id()}, guids));
    // An uncataloged key keeps its place with an empty guid, so the answers can be matched to the
    // keys by position.
    EXPECT_EQ(guids, (QList<QString> {a->guid(), QString(), b->guid()}));
    // A failing key is left out, and its failure is the answer.
    EXPECT_EQ(service()->guidsForKeys({a->id(), KXExploreKey(), b->id()}, guids), kKXErrBadParam);
    EXPECT_EQ(guids, (QList<QString> {a->guid(), b->guid()}));

    QString guid;
    // For a key of cloud origin the guid is the key's own identifier, and no catalog item is
    // needed.
    EXPECT_OK(
        service()->guidForKey(KXExploreKey(QStringLiteral("cloud-only"), KXExploreKey::kOriginCloudConnect), guid));
    EXPECT_EQ(guid, QStringLiteral("cloud-only"));
}

TEST_F(LookupsTest, AncestryWalksUpTheParentsAndStopsAtAMissingOneOrALoop)
{
    discoverFolder(folderPath("top"));
    const ItemPtr photo = discoverPhoto(writeJpeg("top/mid/p.jpg"));
    const KXExploreKey mid = keyOf(folderPath("top/mid"));
    const KXExploreKey top = keyOf(folderPath("top"));
    // A key counts as its own ancestor, so a caller that wants true ancestors has to rule out
    // equality itself.
    EXPECT_TRUE(service()->keyHasAncestor(photo->id(), photo->id()));
    EXPECT_TRUE(service()->keyHasAncestor(photo->id(), mid));
    EXPECT_TRUE(service()->keyHasAncestor(photo->id(), top));
    EXPECT_FALSE(service()->keyHasAncestor(mid, photo->id()));
    EXPECT_FALSE(service()->keyHasAncestor(photo->id(), KXExploreKey()));

    KXExploreKey parent;
    ASSERT_OK(service()->getParentKey(photo->id(), 0, parent));
    EXPECT_EQ(parent, mid);

    // A parent whose record is missing ends the walk.
    const ItemPtr orphan = discoverPhoto(writeJpeg("o.jpg"));
    orphan->setParent(keyNamed("FOLDmissing"));
    // The new parent link is written back so that the climb finds it. The climb then reaches a key
    // without a record and must answer false instead of failing.
    write(orphan.get());
    EXPECT_FALSE(service()->keyHasAncestor(orphan->id(), top));

    // So does a loop of parent links.
    const ItemPtr topFolder = read(top);
    ASSERT_TRUE(topFolder);
    // Top now has mid as its parent while mid still has top. The climb from the photo runs mid,
    // top, mid and never meets the key asked for, so it ends only because the loop is noticed. The
    // cataloged test climbs the same links and needs the same protection.
    topFolder->setParent(mid);
    write(topFolder.get());
    EXPECT_FALSE(service()->keyHasAncestor(photo->id(), keyNamed("FOLDelsewhere")));
    EXPECT_FALSE(service()->isFolderCataloged(mid));
}

TEST_F(LookupsTest, RootTestsClimbToTheRootThatMarksThem)
{
    discoverFolder(folderPath("watched"));
    discoverFolder(folderPath("watched/one"));
    const ItemPtr deep = discoverFolder(folderPath("watched/one/two"));
    const auto root = readFolder(keyOf(folderPath("watched")));
    ASSERT_TRUE(root);
    // Only the topmost folder gets the two marks. The folder two has neither, so its answers below
    // can be true only by climbing through one to watched.
    KXExploreFolderTestAccess::setWatchedRoot(*root, true);
    root->setCatalogRoot(true);
    write(root.get());
    discoverFolder(folderPath("outside"));

    EXPECT_TRUE(service()->isFolderWatched(deep->id()));
    EXPECT_TRUE(service()->isFolderCataloged(deep->id()));
    EXPECT_FALSE(service()->isFolderWatched(keyOf(folderPath("outside"))));
    EXPECT_FALSE(service()->isFolderCataloged(KXExploreKey()));
    // Here the folder's own root mark counts and nothing is inherited: watched/one lies inside the
    // cataloged tree and is still not top level.
    EXPECT_TRUE(service()->isToplevelCatalogedFolder(folderPath("watched")));
    EXPECT_FALSE(service()->isToplevelCatalogedFolder(folderPath("watched/one")));
    EXPECT_FALSE(service()->isToplevelCatalogedFolder(KXQtPath()));
    // A photo is no folder: the tests answer false.
    const ItemPtr photo = discoverPhoto(writeJpeg("watched/p.jpg"));
    // The photo lies directly in the watched root, so the answer is false because of its type and
    // not because of its place.
    EXPECT_FALSE(service()->isFolderWatched(photo->id()));
}

TEST_F(LookupsTest, AVersionsPhotoPathIsItsOriginalsAndStaysPutWhenTheOriginalIsGone)
{
    const KXQtPath file = writeJpeg("v/base.jpg");
    const ItemPtr photo = discoverPhoto(file);
    KXSharedPtrCpp<KXExploreVersion> version;
    bool created = false;
    ASSERT_OK(service()->makeVersion(QStringLiteral("v1"), version.outRef(), created));
    // The link isn't written back, because the call below is given the version object itself and
    // reads the original's guid from it.
    version->setOriginal(photo->guid());

    KXQtPath path;
    ASSERT_OK(service()->makePhotoPath(version.get(), 0, path));
    EXPECT_EQ(path, file);
    ASSERT_OK(service()->makePhotoPath(photo->id(), 0, path));
    EXPECT_EQ(path, file);

    version->setOriginal(QStringLiteral("no-such-photo"));
    KXQtPath kept(QStringLiteral("/kept/as/given.jpg"));
    // An original that can't be found still counts as success and leaves the path as it was. A
    // caller that needs to notice this must know what the path held before the call.
    ASSERT_OK(service()->makePhotoPath(version.get(), 0, kept));
    EXPECT_EQ(kept.path(), QStringLiteral("/kept/as/given.jpg"));

    version->setOriginal(QString());
    // Unlike an original that can't be found, an empty link is an error, as are a key without an
    // item and a null item. The cast picks the overload that takes an item pointer.
    EXPECT_EQ(service()->makePhotoPath(version.get(), 0, kept), kKXErrVersionWithoutBase);
    EXPECT_EQ(service()->makePhotoPath(keyOf(KXQtPath(photosFolder().path() + "/v/x.jpg")), 0, kept), kKXErrNotFound);
    EXPECT_EQ(service()->makePhotoPath(static_cast<KXExploreBaseItem*>(nullptr), 0, kept), kKXErrBadParam);
}

TEST_F(LookupsTest, APathTakesTheAccessTokenThatItsCatalogItemKeeps)
{
    const KXQtPath file = writeJpeg("token/p.jpg");
    const ItemPtr photo = discoverPhoto(file);
    // CFDataCreate returns a reference that the caller owns, and KXAdoptC takes it over without
    // adding another. The length of 5 leaves out the terminating zero.
    const CFDataPtr token = KXAdoptC(CFDataCreate(nullptr, "grant", 5));
    photo->setSecurityToken(token.get());
    write(photo.get());

    // The path is built anew from its text, so the token it has afterwards must come from the
    // catalog item at that path.
    KXQtPath path(file.path());
    KXQtPathUtils::loadSecurityToken(path);
    ASSERT_TRUE(path.securityToken());
    // Compares the bytes and not the addresses, so the path may hold a copy of the token.
    EXPECT_TRUE(CFEqual(path.securityToken(), token.get()));

    KXQtPath elsewhere(photosFolder().path() + "/token/none.jpg");
    KXQtPathUtils::loadSecurityToken(elsewhere);
    EXPECT_FALSE(elsewhere.securityToken());
}

TEST(KeyPrefixTest, APrefixMatchesOnlyWholeAndAtTheStart)
{
    struct Case {
        const char* identifier;
        bool (*test)(const KXExploreKey&);
        bool expected;
    };
    // STA is shorter than the prefix, and in xSTAK the prefix doesn't stand at the start, so both
    // fail. FOLD shows that the prefix alone is enough, with nothing after it, and the empty
    // identifier matches no type.
    const Case cases[] = {
        {"STAKabc", KXExploreService::isKeyStackType, true}, {"STA", KXExploreService::isKeyStackType, false},
        {"xSTAK", KXExploreService::isKeyStackType, false},  {"ALBU1", KXExploreService::isKeyAlbumType, true},
        {"FOLD", KXExploreService::isKeyFolderType, true},   {"PICTx", KXExploreService::isKeyPhotoType, true},
        {"PICTx", KXExploreService::isKeyVideoType, false},  {"VERSx", KXExploreService::isKeyVersionType, true},
        {"VIDEx", KXExploreService::isKeyVideoType, true},   {"", KXExploreService::isKeyPhotoType, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.test(keyNamed(c.identifier)), c.expected) << c.identifier;
}

} // namespace
