/*
 * Checks a smart album as a record that is written, read back and copied, and then the model that
 * decides which photos belong to which album. Renaming a photo drives the membership tests: the
 * search tree accepts names with a given start, so going from IMG to DSC turns a member into a
 * non-member. The model remembers who has joined, so each step depends on the ones before it.
 * Lists of albums that the model hands out carry references which the caller must release, and the
 * last test counts them.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreFile.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbumModel.h"
#include "Tests/Support/TestSupport.h"

namespace {

using Album = KXExploreSmartAlbum2;

// Callers pass the raw pointer of this result to setSearchNode in the same statement, after which
// the temporary is gone. The album must therefore keep a hold of its own on the tree, which the
// tests read later.
KXSharedPtrCpp<KXExploreSearchNode> namedTree(const char* start)
{
    auto node = KXMakeShared<KXExploreSearchNode>();
    node->getLeftParams()->addName(QString::fromLatin1(start), kSearchOpStartsWith);
    return node;
}

KXExploreKey keyOf(int n)
{
    return KXExploreKey(std::to_string(n), KXExploreKey::kOriginExploreService);
}

TEST(SmartAlbum, RecordKeepsTreeTypeAndEntries)
{
    Album album;
    album.setGuid(QStringLiteral("g1"));
    album.setSearchNode(namedTree("IMG").get());
    album.setAlbumType(3);
    album.addSubAlbum(keyOf(1), QStringLiteral("s1"));
    album.addSubAlbum(keyOf(2), QStringLiteral("s2"));
    album.addSubAlbum(keyOf(3), QStringLiteral("s1"));
    // Takes out the first entry with that guid and no more: from s1, s2, s1 it leaves s2, s1.
    EXPECT_TRUE(album.removeSubAlbum(QStringLiteral("s1")));
    EXPECT_FALSE(album.removeSubAlbum(QStringLiteral("none")));
    ASSERT_EQ(album.subAlbumCount(), 2);

    const QByteArray bytes = album.toByteArray();
    // KXAdopt takes over the reference that a new object starts with instead of adding one, so the
    // album goes away with this pointer.
    auto read = KXAdopt(new Album);
    ASSERT_EQ(read->fromByteArray(bytes.constData(), size_t(bytes.size())), kKXNoError);
    EXPECT_EQ(read->albumType(), 3);
    ASSERT_EQ(read->subAlbumCount(), 2);
    EXPECT_EQ(read->subAlbums()[0].guid, QStringLiteral("s2"));
    EXPECT_EQ(read->subAlbums()[1].guid, QStringLiteral("s1"));
    ASSERT_TRUE(read->searchNode());
    EXPECT_EQ(read->searchNode()->createJson(), album.searchNode()->createJson());
    std::vector<KXExploreKey> children;
    read->getChildren(children);
    EXPECT_EQ(children.size(), 2u);

    Album bare;
    const QByteArray bareBytes = bare.toByteArray();
    Album bareRead;
    ASSERT_EQ(bareRead.fromByteArray(bareBytes.constData(), size_t(bareBytes.size())), kKXNoError);
    EXPECT_FALSE(bareRead.searchNode());

    // A copy takes a tree of its own; a target keeps its tree when the source has none.
    auto target = KXAdopt(new Album);
    ASSERT_EQ(album.copy(target.get()), kKXNoError);
    ASSERT_TRUE(target->searchNode());
    EXPECT_NE(target->searchNode(), album.searchNode());
    ASSERT_EQ(bare.copy(target.get()), kKXNoError);
    EXPECT_TRUE(target->searchNode());
}

// What a smart album's written steps would write through a wrong cast: its tree copied into an item of another kind.
TEST(SmartAlbum, RefusesWhatItCannotTake)
{
    // Targets are held as base items because copy() accepts such a pointer and has to check the
    // kind at run time.
    struct Case {
        const char* name;
        KXSharedPtrCpp<KXExploreBaseItem> target;
        int status;
    };
    const Case cases[] = {
        {"a photo", KXAdopt<KXExploreBaseItem>(new KXExplorePhoto), kKXErrWrongItemType},
        {"a file", KXAdopt<KXExploreBaseItem>(new KXExploreFile), kKXErrWrongItemType},
        {"a smart album", KXAdopt<KXExploreBaseItem>(new Album), kKXNoError},
    };
    // The album needs a tree here, since copying one without a tree leaves the target's tree
    // alone.
    Album album;
    album.setSearchNode(namedTree("IMG").get());
    for (const Case& test : cases)
        EXPECT_EQ(album.copy(test.target.get()), test.status) << test.name;
}

// A photo joins an album when it matches, and leaves it once it no longer does.
TEST(SmartAlbumModel, MembershipFollowsTheSearch)
{
    KXExploreSmartAlbumModel model;
    auto album = KXAdopt(new Album);
    album->setGuid(QStringLiteral("album"));
    album->setName(QStringLiteral("  Holidays "));
    album->setSearchNode(namedTree("IMG").get());
    model.addChangedItem(album.get());

    auto photo = KXAdopt(new KXExplorePhoto);
    photo->setID(keyOf(7));
    photo->setName(QStringLiteral("IMG_1.jpg"));
    photo->setMetadata(KXAdopt(new KXExploreMetadataProperties).get());
    bool added = false, removed = false;
    // The two flags report a change and not a state: the first call with IMG_1.jpg sets added, and
    // the same call again sets neither, although the photo is still a member.
    ASSERT_EQ(model.updateMembership(photo.get(), album.get(), added, removed), kKXNoError);
    EXPECT_TRUE(added);
    EXPECT_FALSE(removed);
    model.updateMembership(photo.get(), album.get(), added, removed);
    EXPECT_FALSE(added) << "already a member";

    photo->setName(QStringLiteral("DSC_1.jpg"));
    model.updateMembership(photo.get(), album.get(), added, removed);
    EXPECT_FALSE(added);
    EXPECT_TRUE(removed);
    model.updateMembership(photo.get(), album.get(), added, removed);
    EXPECT_FALSE(removed) << "no longer a member";

    EXPECT_EQ(model.updateMembership(photo.get(), nullptr, added, removed), kKXErrBadParam);

    // A saved photo is tested against every album: it joins those it now matches and leaves those it no longer does.
    QList<Album*> joined, left;
    photo->setName(QStringLiteral("IMG_2.jpg"));
    ASSERT_EQ(model.updateMembershipForSavedPhoto(photo.get(), false, joined, left), kKXNoError);
    EXPECT_EQ(joined, QList<Album*> {album.get()});
    EXPECT_TRUE(left.isEmpty());
    // Takes over the reference that comes with each listed album. The callers drop the returned
    // vector, so the references are released at the end of that statement. This has to happen once
    // for each filled list and before the next call refills it, or the count on the album would be
    // wrong.
    const auto adoptAll = [](const QList<Album*>& albums) {
        std::vector<KXSharedPtrCpp<Album>> held;
        for (Album* each : albums)
            held.push_back(KXAdopt(each));
        return held;
    };
    adoptAll(joined);
    photo->setName(QStringLiteral("DSC_2.jpg"));
    ASSERT_EQ(model.updateMembershipForSavedPhoto(photo.get(), false, joined, left), kKXNoError);
    EXPECT_TRUE(joined.isEmpty());
    EXPECT_EQ(left, QList<Album*> {album.get()});
    adoptAll(left);
    ASSERT_EQ(model.updateMembershipForSavedPhoto(photo.get(), false, joined, left), kKXNoError);
    EXPECT_TRUE(joined.isEmpty() && left.isEmpty()) << "no longer a member";
    // The name matches again, but with true passed the call reports nothing and records no
    // membership, which is why the save with false further down still reports a join.
    photo->setName(QStringLiteral("IMG_3.jpg"));
    ASSERT_EQ(model.updateMembershipForSavedPhoto(photo.get(), true, joined, left), kKXNoError);
    EXPECT_TRUE(joined.isEmpty() && left.isEmpty()) << "skipped";

    // An album without a search tree, as one read from a record without it, matches nothing, and a photo that
    // leaves the catalog leaves only the albums it matched. The skipped save above joined no album.
    auto bare = KXAdopt(new Album);
    bare->setGuid(QStringLiteral("bare"));
    model.addChangedItem(bare.get());
    ASSERT_EQ(model.updateMembershipForSavedPhoto(photo.get(), false, joined, left), kKXNoError);
    EXPECT_EQ(joined, QList<Album*> {album.get()});
    adoptAll(joined);
    ASSERT_EQ(model.removePhotoFromSmartAlbums(photo.get(), left), kKXNoError);
    EXPECT_EQ(left, QList<Album*> {album.get()});
    adoptAll(left);
    ASSERT_EQ(model.updateMembershipForSavedPhoto(photo.get(), false, joined, left), kKXNoError);
    EXPECT_EQ(joined, QList<Album*> {album.get()}) << "the removal let it go, so it joins again";
    adoptAll(joined);

    // Found although it was named with blanks around it and a capital H. The result carries a
    // reference for the caller and is the same album object, not a duplicate.
    const auto found = KXAdopt(model.getSmartAlbumByNameCopy(QStringLiteral("holidays")));
    EXPECT_EQ(found.get(), album.get());
    auto twin = KXAdopt(new Album);
    // Same guid, other object: removal does not go by the guid alone.
    twin->setGuid(QStringLiteral("album"));
    EXPECT_EQ(model.removeSmartAlbum(twin.get()), kKXErrNotFound);

    // Reloading replaces the list rather than adding to it; here no catalog service runs.
    EXPECT_EQ(model.load(nullptr), kKXErrNotReady);
    QList<Album*> albums;
    model.getSmartAlbumsCopy(albums);
    // The reload failed, and the old albums are gone all the same.
    EXPECT_TRUE(albums.isEmpty());
}

TEST(SmartAlbumModel, HoldsOneReferenceOnEachAlbumUntilItLetsItGo)
{
    auto album = KXAdopt(new Album);
    album->setGuid(QStringLiteral("album"));
    {
        KXExploreSmartAlbumModel model;
        model.addChangedItem(album.get());
        EXPECT_EQ(album->RefCount(), 2);
        {
            QList<Album*> copies;
            model.getSmartAlbumsCopy(copies);
            ASSERT_EQ(copies, QList<Album*> {album.get()});
            // The list adds a third reference to the test's own and the model's. Adopting the
            // entry below hands it to a pointer that ends with this block, which brings the count
            // back to 2.
            EXPECT_EQ(album->RefCount(), 3);
            const auto copy = KXAdopt(copies.front());
        }
        EXPECT_EQ(album->RefCount(), 2);
        EXPECT_EQ(model.removeSmartAlbum(album.get()), kKXNoError);
        EXPECT_EQ(album->RefCount(), 1);
        EXPECT_EQ(model.removeSmartAlbum(album.get()), kKXErrNotFound);
        EXPECT_EQ(album->RefCount(), 1) << "a second removal releases nothing";

        model.addChangedItem(album.get());
        EXPECT_NE(model.load(nullptr), kKXNoError);
        EXPECT_EQ(album->RefCount(), 1) << "a reload lets the old list go";
        // Added once more so that the model still holds the album when its block ends, or the last
        // check would not test its destruction.
        model.addChangedItem(album.get());
    }
    EXPECT_EQ(album->RefCount(), 1) << "and so does the model's end";
}

} // namespace
