/*
 * Drives the explore service's update() against a catalog built through the fixture and checks
 * what follows a write: the change messages delivered for an item, the links made to other items,
 * and the stored record. A typical test makes or adds items, changes a field under
 * KXExploreItemLocker, calls forgetMessages() so that setup messages don't count, writes, and then
 * looks up deliveredFor() by the item's id. Other tests cover refused arguments, writes that fail
 * halfway, a cloud sync stub, and the XMP sidecars written for photos.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogWriteFixture.h"
#include "Tests/Support/CloudConnectStub.h"

#include <QSet>

namespace {

class UpdatesTest : public CatalogWriteFixture {};

TEST_F(UpdatesTest, FirstWriteAnnouncesAnAdditionAndAnUnchangedWriteNothing)
{
    const KXQtPath shoot = folder("shoot");
    const KXQtPath photoPath = file("shoot/a.jpg");
    ItemPtr made;
    bool created = false;
    // The folder is made and written before the photo, so the photo's write has a recorded folder
    // to be linked under. The same pointer is then reused: after makePhoto() it stands for the
    // photo.
    ASSERT_OK(service()->makeFolder(shoot, made.outRef(), created, false));
    ASSERT_OK(service()->update(made.get(), 0, QString()));
    ASSERT_OK(service()->makePhoto(photoPath, made.outRef(), created));
    ASSERT_TRUE(created);
    forgetMessages();

    ASSERT_OK(service()->update(made.get(), 0, QStringLiteral("first")));
    const auto first = deliveredFor(made->id());
    // A fatal check, because front() on an empty list is undefined behaviour.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front().message, kExploreChangeAdd);
    EXPECT_EQ(first.front().itemType, kExploreItemTypePhoto);
    EXPECT_EQ(first.front().guid, made->guid());
    EXPECT_EQ(first.front().reason, QStringLiteral("first"));
    // The new photo is linked under its folder.
    const auto shootFolder = as<KXExploreFolder>(item(shoot));
    ASSERT_TRUE(shootFolder);
    // Comparing the whole list also catches a photo linked twice.
    EXPECT_EQ(children(shootFolder.get()), std::vector<KXExploreKey> {made->id()});

    forgetMessages();
    // The reason differs from the last write but the photo doesn't. A new reason alone must not
    // count as a change.
    ASSERT_OK(service()->update(made.get(), 0, QStringLiteral("again")));
    EXPECT_TRUE(deliveredFor(made->id()).empty());

    {
        const KXExploreItemLocker locker(made.get());
        made->setDisplayColor(QStringLiteral("red"));
    }
    // The colour makes this a real change, and the flag decides how it is labelled: analysisChange
    // is set while metadataChange stays false.
    ASSERT_OK(service()->update(made.get(), kExploreUpdateAnalysis, QStringLiteral("label")));
    const auto changed = deliveredFor(made->id());
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(changed.front().message, kExploreChangeUpdate);
    EXPECT_TRUE(changed.front().analysisChange);
    EXPECT_FALSE(changed.front().metadataChange);
    // The record holds the change: a private read comes from the database.
    const ItemPtr stored = item(made->id(), kExploreReadNoCache);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->displayColor(), QStringLiteral("red"));
}

TEST_F(UpdatesTest, NewPhotoJoinsTheAlbumsItNamesAfterItsOwnMessage)
{
    const auto first = album("First");
    const auto second = album("Second");
    const KXQtPath photoPath = file("a.jpg");
    ItemPtr photo;
    bool created = false;
    ASSERT_OK(service()->makePhoto(photoPath, photo.outRef(), created));
    {
        const KXExploreItemLocker locker(photo.get());
        IExploreItemAddable* addable = service()->getAddable(photo.get());
        ASSERT_TRUE(addable);
        // This names the album on the photo's side by guid. The albums themselves are expected to
        // list the photo after update() below.
        ASSERT_OK(addable->addAlbumMembership({}, first->guid()));
        ASSERT_OK(addable->addAlbumMembership({}, second->guid()));
    }
    forgetMessages();
    ASSERT_OK(service()->update(photo.get(), 0, QString()));

    for (const auto& holder : {first, second}) {
        const KXExploreItemLocker locker(holder.get());
        EXPECT_TRUE(holder->hasChild(photo->id())) << holder->name().toStdString();
    }
    const auto messages = deliveredFor(photo->id());
    // One addition for the photo plus one update for each of the two albums makes three. More
    // messages are tolerated, but the addition must come first.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front().message, kExploreChangeAdd);
    // A set, because the order in which the two albums are joined is not part of what is checked.
    QSet<QString> joined;
    for (const auto& change : messages) {
        if (change.hint == kExploreHintAddedToAlbum && change.hasHint == 1 && change.message == kExploreChangeUpdate)
            joined.insert(change.hintGuid);
    }
    EXPECT_EQ(joined, (QSet<QString> {first->guid(), second->guid()}));
}

// A new version's write also writes its original photo and its folder; their messages tell the reason of that write.
TEST_F(UpdatesTest, NewVersionLinksCarryTheReasonOfItsWrite)
{
    ASSERT_OK(add({folder("s"), file("s/a.jpg")}));
    const ItemPtr photo = item(file("s/a.jpg"));
    const ItemPtr shoot = item(folder("s"));
    ASSERT_TRUE(photo && shoot);
    KXSharedPtrCpp<KXExploreVersion> version;
    bool created = false;
    ASSERT_OK(service()->makeVersion(QStringLiteral("version-guid"), version.outRef(), created));
    {
        const KXExploreItemLocker locker(version.get());
        // The original is named by its guid, the folder by its key. Both links must be in place
        // before update(), which follows them to the two other items.
        version->setOriginal(photo->guid());
        version->setParent(photo->parent());
    }
    forgetMessages();
    ASSERT_OK(service()->update(version.get(), 0, QStringLiteral("duplicate")));
    for (const ItemPtr& linked : {photo, shoot}) {
        const auto changes = deliveredFor(linked->id());
        // Without this check the loop below would pass with no messages at all.
        ASSERT_FALSE(changes.empty()) << linked->name().toStdString();
        for (const auto& change : changes)
            EXPECT_EQ(change.reason, QStringLiteral("duplicate")) << linked->name().toStdString();
    }
}

TEST_F(UpdatesTest, SilentWriteStoresWithoutAnnouncing)
{
    ASSERT_OK(add({folder("s"), file("s/a.jpg")}));
    const ItemPtr photo = item(file("s/a.jpg"));
    ASSERT_TRUE(photo);
    forgetMessages(); // The listing's own messages must not count as the silent write's.
    {
        const KXExploreItemLocker locker(photo.get());
        photo->setDisplayColor(QStringLiteral("blue"));
    }
    ASSERT_OK(service()->update(photo.get(), kExploreUpdateSilent, QString()));
    EXPECT_TRUE(deliveredFor(photo->id()).empty());
    // The item in memory is blue already, so the read has to bypass the cache to show that the
    // silent write reached the record.
    EXPECT_EQ(item(photo->id(), kExploreReadNoCache)->displayColor(), QStringLiteral("blue"));
}

TEST_F(UpdatesTest, PhotosNamedBadInTheParametersAreMarkedCorruptAtStart)
{
    const KXQtPath bad = file("s/bad.jpg");
    const KXQtPath good = file("s/good.jpg");
    ASSERT_OK(add({folder("s"), bad, good}));
    // The tools object is let go before the service stops and made anew once it runs again, so
    // none spans the restart.
    tools.reset();
    ASSERT_OK(stopService());
    // The list is set while the service is stopped, so it is in place when the start reads it. It
    // also names a photo that was never added, which must not make the start fail.
    params().addParamList(KXExploreParams::kBadFilePaths, QList<KXQtPath> {bad, file("s/missing.jpg")});
    ASSERT_OK(startService());
    tools = KXMakeShared<KXExploreToolsForResultClient>();
    EXPECT_EQ(item(bad)->corrupt(), 1);
    EXPECT_EQ(item(good)->corrupt(), 0);
}

// A photo read by its guid from the catalog's records is a recorded photo: writing it again is an update, not an
// addition.
TEST_F(UpdatesTest, APhotoReadByItsGuidFromTheRecordsIsUpdated)
{
    ASSERT_OK(add({folder("s"), file("s/a.jpg")}));
    // The guid is kept as a plain string, since it is what finds the photo again after the
    // restart.
    const QString guid = item(file("s/a.jpg"))->guid();
    tools.reset();
    ASSERT_OK(stopService());
    ASSERT_OK(startService(false));
    tools = KXMakeShared<KXExploreToolsForResultClient>();
    KXExplorePhoto* read = nullptr;
    ASSERT_OK(service()->readPhotoCopy(guid, false, read));
    // The raw pointer goes straight into a shared pointer, which is what the rest of the test
    // uses. It started as null, so the next check also catches a call that succeeds without giving
    // a photo.
    const auto photo = KXSharedPtrCpp<KXExplorePhoto>::adopt(read);
    ASSERT_TRUE(photo);
    {
        const KXExploreItemLocker locker(photo.get());
        photo->setDisplayColor(QStringLiteral("green"));
    }
    forgetMessages();
    ASSERT_OK(service()->update(photo.get(), 0, QStringLiteral("colour")));
    const auto changed = deliveredFor(photo->id());
    ASSERT_FALSE(changed.empty());
    EXPECT_EQ(changed.front().message, kExploreChangeUpdate);
}

TEST_F(UpdatesTest, RefusesWhatItMayNotWrite)
{
    ASSERT_OK(add({folder("s"), file("s/a.jpg")}));
    const ItemPtr folderItem = item(folder("s"));
    const ItemPtr photo = item(file("s/a.jpg"));
    ASSERT_TRUE(folderItem && photo);

    EXPECT_EQ(service()->update(nullptr, 0, QString()), kKXErrBadParam);
    // The edited flag is refused for a folder.
    EXPECT_EQ(service()->update(folderItem.get(), kExploreUpdateEdited, QString()), kKXErrBadParam);
    // An empty list is an error, not a write with nothing to do.
    EXPECT_EQ(service()->update(std::vector<KXExploreBaseItem*> {}, 0, kExploreClientLocal, nullptr, QString()),
              kKXErrBadParam);
    // The photo is an ordinary catalog photo, but the client argument asks for cloud sync, and
    // this test has set none.
    EXPECT_EQ(service()->update({photo.get()}, 0, kExploreClientCloud, nullptr, QString()), kKXErrNoSyncFacade);

    // A key of cloud sync's on an item that isn't cloud sync's.
    auto foreign = KXMakeShared<KXExplorePhoto>();
    foreign->setID(KXExploreKey(std::string("PICT_elsewhere"), KXExploreKey::kOriginCloudConnect));
    EXPECT_EQ(service()->update(foreign.get(), 0, QString()), kKXErrForeignOrigin);
    // With the same key, marking the item as cloud sync's own changes the answer: it is no longer
    // foreign, and the write now fails because there is no cloud sync to take it.
    foreign->setCloudConnectObject(true);
    EXPECT_EQ(service()->update(foreign.get(), 0, QString()), kKXErrNoSyncFacade);

    // A new photo that names an album the catalog doesn't hold is written, and joins nothing.
    ItemPtr orphan;
    bool created = false;
    ASSERT_OK(service()->makePhoto(file("s/orphan.jpg"), orphan.outRef(), created));
    {
        const KXExploreItemLocker locker(orphan.get());
        // Adding the membership succeeds although no such album exists. The unknown guid has to be
        // coped with during the write.
        ASSERT_OK(service()->getAddable(orphan.get())->addAlbumMembership({}, QStringLiteral("no-such-album")));
    }
    forgetMessages();
    EXPECT_OK(service()->update(orphan.get(), 0, QString()));
    // Shows that the photo was really written, since the loop below would also pass if no message
    // had been sent.
    EXPECT_TRUE(orphan->recorded());
    for (const auto& change : deliveredFor(orphan->id()))
        EXPECT_FALSE(change.hint == kExploreHintAddedToAlbum && change.hintKey.isValid());
}

// The record is written before its links are made; when a link fails, what was written is still announced.
TEST_F(UpdatesTest, FailureAfterTheWriteStillAnnouncesIt)
{
    ASSERT_OK(add({folder("s"), file("s/a.jpg")}));
    const ItemPtr other = item(file("s/a.jpg"));
    ItemPtr fresh;
    bool created = false;
    ASSERT_OK(service()->makePhoto(file("s/b.jpg"), fresh.outRef(), created));
    {
        // Its parent is a photo, so linking it under its folder fails.
        const KXExploreItemLocker locker(fresh.get());
        fresh->setParent(other->id());
    }
    forgetMessages();
    EXPECT_EQ(service()->update(fresh.get(), 0, QString()), kKXErrWrongItemType);
    const auto messages = deliveredFor(fresh->id());
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().message, kExploreChangeAdd);
    // The failed call doesn't take the record back: a read past the cache still finds the photo.
    EXPECT_TRUE(item(fresh->id(), kExploreReadNoCache));
}

TEST_F(UpdatesTest, ListWriteAnnouncesWhatItWroteBeforeAFailure)
{
    ASSERT_OK(add({folder("s"), file("s/a.jpg")}));
    const ItemPtr first = item(file("s/a.jpg"));
    ItemPtr broken;
    bool created = false;
    ASSERT_OK(service()->makePhoto(file("s/b.jpg"), broken.outRef(), created));
    {
        const KXExploreItemLocker locker(broken.get());
        broken->setParent(first->id());
    }
    {
        const KXExploreItemLocker locker(first.get());
        first->setDisplayColor(QStringLiteral("green"));
    }
    forgetMessages();
    // The good photo stands before the broken one, so its write is complete when the failure
    // comes. The broken one is announced too, because its own record is written before its link
    // fails.
    EXPECT_EQ(service()->update({first.get(), broken.get()}, 0, kExploreClientLocal, nullptr, QString()),
              kKXErrWrongItemType);
    EXPECT_FALSE(deliveredFor(first->id()).empty());
    EXPECT_FALSE(deliveredFor(broken->id()).empty());

    // A client other than the two catalogs writes nothing.
    {
        const KXExploreItemLocker locker(first.get());
        first->setDisplayColor(QStringLiteral("violet"));
    }
    forgetMessages();
    // The call reports success yet stores nothing. The photo in memory is violet, while the record
    // read below still holds green from the list write above.
    EXPECT_OK(service()->update({first.get()}, 0, KXExploreClient(7), nullptr, QString()));
    EXPECT_TRUE(deliveredFor(first->id()).empty());
    EXPECT_EQ(item(first->id(), kExploreReadNoCache)->displayColor(), QStringLiteral("green"));
}

/// Cloud sync that stores what it is given in its own model, and then cannot hand it on to its server.
class StoresButCannotSend final : public CloudConnectStub {
public:
    // Reports one change for each item and then returns an error, so the caller gets both a filled
    // list and a failure. The flags are ignored.
    int update(const std::vector<KXExploreBaseItem*>& items, int, const QString& reason,
               std::vector<KXExploreServiceChange>& changes) override
    {
        for (KXExploreBaseItem* item : items) {
            KXExploreServiceChange change;
            change.message = kExploreChangeUpdate;
            change.itemType = item->type();
            change.key = item->id();
            change.guid = item->guid();
            change.reason = reason;
            changes.push_back(change);
        }
        return kKXErrServerError;
    }
};

TEST_F(UpdatesTest, ACloudWriteThatFailsAfterStoringAnnouncesWhatItStored)
{
    const auto cloud = KXMakeShared<StoresButCannotSend>();
    // The stub is owned by this test and is unset again at the end, before it goes out of scope.
    // The checks in between are non-fatal, so a failed one doesn't skip that step.
    service()->setCloudConnect(cloud.get());
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setID(KXExploreKey(std::string("cloud-photo"), KXExploreKey::kOriginCloudConnect));
    photo->setGuid(QStringLiteral("cloud-photo"));
    // Together with the key's cloud origin, this sends the write to the stub. Without it the key
    // would be refused as foreign.
    photo->setCloudConnectObject(true);
    // Collects the reasons and then clears the messages, so each call covers one write. Without
    // the clearing, the second call would give "one" and "list" instead of "list" alone.
    const auto reasons = [&] {
        QStringList found;
        for (const auto& change : deliveredFor(photo->id()))
            found.append(change.reason);
        forgetMessages();
        return found;
    };
    forgetMessages();
    // The single-item call names no client, so the item itself leads to cloud sync. The list call
    // below asks for it explicitly.
    EXPECT_EQ(service()->update(photo.get(), 0, QStringLiteral("one")), kKXErrServerError);
    EXPECT_EQ(reasons(), QStringList {"one"});
    EXPECT_EQ(service()->update({photo.get()}, 0, kExploreClientCloud, nullptr, QStringLiteral("list")),
              kKXErrServerError);
    EXPECT_EQ(reasons(), QStringList {"list"});
    service()->setCloudConnect(nullptr);
}

} // namespace

namespace {

// Supplies photos with an unwritten metadata change and a way to look for their sidecars on disk,
// so each test differs just in file type and flags.
class SidecarUpdatesTest : public CatalogWriteFixture {
protected:
    /// A cataloged photo with a metadata record whose rating was just changed.
    ItemPtr ratedPhoto(const QString& name)
    {
        const KXQtPath path = file(name);
        // Non-fatal checks, because the fatal ones can't be used in a function that returns a
        // value.
        EXPECT_OK(add({path}));
        ItemPtr photo = item(path);
        const auto metadata = KXMakeShared<KXExploreMetadataProperties>();
        EXPECT_OK(photo->setMetadata(metadata.get()));
        // The metadata is written before the rating is set, so the rating is still unsaved when
        // the photo is returned and the caller's update() is the write that finds it.
        EXPECT_OK(service()->update(photo.get(), 0, QString()));
        {
            const KXExploreItemLocker locker(photo.get());
            dynamic_cast<KXExplorePhoto*>(photo.get())->metadata()->setRating(3);
        }
        return photo;
    }

    bool hasSidecar(const QString& name) const
    {
        // The last suffix is dropped, so "raw.dng" is looked up as "raw.xmp". Photos that share a
        // base name would share a sidecar, so each test photo needs a base name of its own.
        const QString base = QFileInfo(name).completeBaseName();
        return !QDir(photosFolder().path()).entryList({base + ".xmp", base + ".XMP"}, QDir::Files).isEmpty();
    }
};

TEST_F(SidecarUpdatesTest, EditedRawPhotosAndRequestsWriteTheXmpSidecar)
{
    struct Case {
        QString name;
        int flags;
        bool written;
    };
    // An edit writes a sidecar for the DNG but not for the JPEG. An explicit request writes one
    // even for a JPEG, and a DNG written with no flags gets none.
    for (const Case& test :
         {Case {"raw.dng", kExploreUpdateEdited, true}, Case {"plain.jpg", kExploreUpdateEdited, false},
          Case {"asked.jpg", kExploreUpdateWriteSidecar, true}, Case {"none.dng", 0, false}}) {
        const ItemPtr photo = ratedPhoto(test.name);
        ASSERT_OK(service()->update(photo.get(), test.flags, QString()));
        EXPECT_EQ(hasSidecar(test.name), test.written) << test.name.toStdString();
    }
}

TEST_F(SidecarUpdatesTest, ListWriteWritesOnlyTheSidecarsThatAreNeeded)
{
    const ItemPtr raw = ratedPhoto("first.dng");
    const ItemPtr plain = ratedPhoto("second.jpg");
    // The flags apply to the whole list, but the need for a sidecar is decided for each photo: the
    // DNG gets one, the JPEG doesn't.
    ASSERT_OK(
        service()->update({raw.get(), plain.get()}, kExploreUpdateEdited, kExploreClientLocal, nullptr, QString()));
    EXPECT_TRUE(hasSidecar("first.dng"));
    EXPECT_FALSE(hasSidecar("second.jpg"));

    const ItemPtr quiet = ratedPhoto("third.dng");
    // The same edit of a DNG that wrote a sidecar above writes none here, so the no-sidecar flag
    // wins over the edited flag.
    ASSERT_OK(service()->update({quiet.get()}, kExploreUpdateEdited | kExploreUpdateNoSidecar, kExploreClientLocal,
                                nullptr, QString()));
    EXPECT_FALSE(hasSidecar("third.dng"));
}

} // namespace
