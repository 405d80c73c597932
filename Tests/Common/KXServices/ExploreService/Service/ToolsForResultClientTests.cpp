/*
 * Runs the tools through which listings of files and folders enter, leave and are read back from
 * the catalog, against real files and a running service. A typical test makes files below the
 * photos folder, passes their records to add(), and then checks the items, the folders' child
 * lists and the delivered messages. To prepare a state that a listing can't give, such as a
 * favorite or a synced photo, a test changes an item under its lock and writes it with
 * service()->update(). Reads with kExploreReadNoCache check what was stored rather than the object
 * in memory.
 */
#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Tests/Common/KXServices/ExploreService/CatalogLog.h"
#include "Tests/Common/KXServices/ExploreService/Items/FolderTestAccess.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogWriteFixture.h"

#include <QScopeGuard>
#include <QSet>

#include <leveldb/db.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace {

// Adds one helper to the write fixture, so that expected listings can be written as short paths.
class ToolsForResultClientTest : public CatalogWriteFixture {
protected:
    // Gives the records' paths relative to the photos folder; the extra 1 drops the slash after
    // it. As a set it hides order and duplicates, so a test that cares about the number of records
    // has to check size() itself.
    QSet<QString> paths(const std::vector<KXExploreDSPathResult>& records) const
    {
        QSet<QString> found;
        for (const auto& record : records)
            found.insert(record.path.path().mid(photosFolder().path().size() + 1));
        return found;
    }
};

TEST_F(ToolsForResultClientTest, AddMakesTheItemsOfAListingAndTheirFolderListsThem)
{
    // An empty listing is no error.
    EXPECT_OK(tools->add({}));
    const KXQtPath shoot = folder("shoot");
    std::vector<KXQtPath> listing {shoot};
    // Each size differs, so that a mix-up of records would show. The folder is listing[0], so
    // listing[5] is img4.jpg with 100 + 4 = 104 bytes.
    for (int i = 0; i < 40; ++i)
        listing.push_back(file(QStringLiteral("shoot/img%1.jpg").arg(i), QByteArray(100 + i, 'x')));
    listing.push_back(file("shoot/clip.mov"));
    listing.push_back(file("shoot/notes.txt"));
    forgetMessages();
    ASSERT_OK(add(listing));

    const auto shootFolder = as<KXExploreFolder>(item(shoot));
    ASSERT_TRUE(shootFolder);
    // 40 photos and the clip make 41; the text file is passed over without failing the listing.
    EXPECT_EQ(children(shootFolder.get()).size(), 41u);
    EXPECT_FALSE(item(file("shoot/notes.txt")));
    const ItemPtr photo = item(listing[5]);
    ASSERT_TRUE(photo);
    {
        const KXExploreItemLocker locker(photo.get());
        EXPECT_EQ(photo->name(), QStringLiteral("img4.jpg"));
        EXPECT_EQ(photo->size(), 104);
        EXPECT_TRUE(photo->exists());
        EXPECT_FALSE(photo->catalogDateEmpty());
        EXPECT_EQ(photo->parent(), shootFolder->id());
        EXPECT_EQ(photo->fileModificationDate(), record(listing[5]).modified);
    }
    EXPECT_EQ(item(file("shoot/clip.mov"))->type(), kExploreItemTypeVideo);
    // Each child's link is announced as its folder's change as the child is saved, just before the child's addition.
    std::vector<std::pair<bool, KXExploreKey>> announced;
    // Collects two kinds of message in the order of their delivery: true for a link announced by
    // the folder, false for the addition of a child. The folder's own addition is left out, since
    // it has no such partner.
    for (const auto& change : delivered()) {
        if (change.message == kExploreChangeAdd && change.itemType != kExploreItemTypeFolder)
            announced.emplace_back(false, change.key);
        if (change.key == shootFolder->id() && change.hint == kExploreHintChildAdded)
            announced.emplace_back(true, change.hintKey);
    }
    // 41 children with two messages each. The loop below steps by pairs and reads i + 1, so an odd
    // count must end the test here.
    ASSERT_EQ(announced.size(), 82u);
    for (size_t i = 0; i < announced.size(); i += 2) {
        EXPECT_TRUE(announced[i].first && !announced[i + 1].first) << i;
        EXPECT_EQ(announced[i].second, announced[i + 1].second) << i;
    }
    // Its record, read back from the database, lists every child.
    const auto stored = as<KXExploreFolder>(item(shootFolder->id(), kExploreReadNoCache));
    ASSERT_TRUE(stored);
    EXPECT_EQ(children(stored.get()).size(), 41u);
}

TEST_F(ToolsForResultClientTest, AddOfAFolderTheCatalogHoldsSaysSo)
{
    ASSERT_OK(add({folder("shoot")}));
    EXPECT_EQ(add({folder("shoot")}), kKXErrFolderExists);
    // The status is that of the last result: a listing hands over the folders above it first.
    EXPECT_OK(add({folder("shoot"), file("shoot/first.jpg")}));
    // The same kinds of element as above in the other order: now the folder comes last, so its
    // status is the answer, although the photo before it was added.
    EXPECT_EQ(add({file("shoot/second.jpg"), folder("shoot")}), kKXErrFolderExists);
    // An existing photo is saved again with what the listing says now.
    const KXQtPath photo = file("shoot/a.jpg", "1");
    ASSERT_OK(add({photo}));
    file("shoot/a.jpg", "12345");
    ASSERT_OK(add({photo}));
    const ItemPtr again = item(photo);
    const KXExploreItemLocker locker(again.get());
    EXPECT_EQ(again->size(), 5);
}

// At level 2 the catalog's log tells of each listing read back; of each removal and of each folder that an addition
// finds in the catalog already, when the log's filter takes level 2 as well.
TEST_F(ToolsForResultClientTest, DiagnosticsNameWhatTheyAreAboutAtLevelTwo)
{
    const KXQtPath shoot = folder("shoot");
    const KXQtPath photo = file("shoot/a.jpg");
    const KXQtPath other = file("shoot/b.jpg");
    // Runs once for each row on the same catalog. From the second run on the folder is there
    // already, yet the first add() still succeeds because a photo comes last in it. That add()
    // also brings back a.jpg, which the run before removed, so each run has something to remove.
    const auto run = [&] {
        ASSERT_OK(add({shoot, photo, other}));
        std::vector<KXExploreDSPathResult> records;
        EXPECT_OK(tools->get({shoot}, true, 0, true, true, records));
        EXPECT_OK(tools->remove(photo, false));
        EXPECT_EQ(add({shoot}), kKXErrFolderExists);
    };
    const std::string get = "KXExploreToolsForResultClient::get()\n";
    const std::string remove = "KXExploreToolsForResultClient::remove() a.jpg\n";
    const std::string exists = "Folder 'shoot' already exists.\n";
    // The catalog's log takes no other filter from its settings; a host's own stands in for it here.
    auto& params = const_cast<KXQtLog::LogParams&>(KXExploreParams::logParams());
    // Takes each level up to the log's own except 2. At log level 3 it lets 1 and 3 through and
    // refuses 2, which tells the lines that ask the filter from those that only look at the level.
    const auto keepsLevelTwoOut
        = [](int level, const KXQtLog::LogParams& log) { return level != 2 && level <= log.level; };
    const struct {
        const char* what;
        int level;
        bool filtered;
        bool writesGet;
        bool writesTheRest;
    } rows[] {
        {"level 1", 1, false, false, false},
        {"level 2", 2, false, true, true},
        {"level 3, a filter that keeps level 2 out", 3, true, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const CatalogLog log(row.level);
        if (row.filtered)
            params.filter = keepsLevelTwoOut;
        // Declared after the log, so the filter is put back before the log goes, and also when a
        // failed check leaves the row early. Without it the filter would stay in the shared
        // settings for later tests.
        const auto restore = qScopeGuard([&] { params.filter = KXQtLog::defaultFilter; });
        run();
        const std::string text = log.text();
        EXPECT_EQ(text.find(get) != std::string::npos, row.writesGet) << text;
        EXPECT_EQ(text.find(remove) != std::string::npos, row.writesTheRest) << text;
        EXPECT_EQ(text.find(exists) != std::string::npos, row.writesTheRest) << text;
    }
}

TEST_F(ToolsForResultClientTest, GetListsWhatTheCatalogHoldsToTheDepthAsked)
{
    const KXQtPath root = folder("root");
    // Three levels below the root, each with one photo, so that every depth limit gives a
    // different set.
    ASSERT_OK(add({root, file("root/a.jpg"), folder("root/s1"), file("root/s1/b.jpg"), folder("root/s1/s2"),
                   file("root/s1/s2/c.jpg")}));
    std::vector<KXExploreDSPathResult> records;
    {
        // The catalog's log tells of every call, also of one that has nothing to list.
        const CatalogLog log(2);
        // With no folder to list the call fails, but only after it has written its log line.
        EXPECT_EQ(tools->get({}, true, 0, true, true, records), kKXErrGeneric);
        EXPECT_NE(log.text().find("KXExploreToolsForResultClient::get()"), std::string::npos) << log.text();
    }

    struct Case {
        bool recursive;
        int depth;
        QSet<QString> expected;
    };
    const QSet<QString> direct {"root/a.jpg", "root/s1"};
    const QSet<QString> two {"root/a.jpg", "root/s1", "root/s1/b.jpg", "root/s1/s2"};
    const QSet<QString> all {"root/a.jpg", "root/s1", "root/s1/b.jpg", "root/s1/s2", "root/s1/s2/c.jpg"};
    // Depth counts levels below the given folder: 1 gives its children, 2 also those of s1, which
    // leaves out c.jpg on the third level. 0 sets no limit, and -1 acts as 1. Without recursion
    // the depth has no effect.
    for (const Case& test : {Case {true, -1, direct}, Case {true, 1, direct}, Case {true, 2, two}, Case {true, 0, all},
                             Case {false, 0, direct}, Case {false, 2, direct}}) {
        // The same vector serves every case, so get() has to replace its contents: the records of
        // the unlimited case, if kept, would break the two that follow.
        ASSERT_OK(tools->get({root}, test.recursive, test.depth, true, true, records));
        EXPECT_EQ(paths(records), test.expected) << test.recursive << " " << test.depth;
    }
    // The records are still those of the last case, a.jpg and s1, where just the folder's name
    // begins with an s.
    for (const auto& found : records)
        EXPECT_EQ(found.path.isFolder(), found.path.filename().startsWith('s')) << found.path.path().toStdString();
    // With the last flag off, folders are left out of the result but still walked: b.jpg and c.jpg
    // are found through s1 and s2.
    ASSERT_OK(tools->get({root}, true, 0, true, false, records));
    EXPECT_EQ(paths(records), (QSet<QString> {"root/a.jpg", "root/s1/b.jpg", "root/s1/s2/c.jpg"}));
    // A file given in place of a folder answers with its own record.
    ASSERT_OK(tools->get({file("root/a.jpg")}, false, 0, true, true, records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records.front().fileSize, record(file("root/a.jpg")).fileSize);
}

// A read that fails in a folder walk ends the walk and is logged where it is met, also when what was listed before it
// answers the call.
TEST_F(ToolsForResultClientTest, AFailedReadOfAFolderWalkIsLoggedWhereItIsMet)
{
    const KXQtPath root = folder("root");
    const KXQtPath deep = file("root/s1/b.jpg");
    ASSERT_OK(add({root, file("root/a.jpg"), folder("root/s1"), deep}));
    const KXExploreKey damaged = keyOf(deep);
    // LevelDB lets a database be open only once at a time, so the service has to let go of it
    // before the test opens the same one.
    ASSERT_OK(stopService());
    {
        // The using-declaration makes translateKey() callable from the test, which needs the key
        // in the form the database stores.
        struct Store : KXExploreLevelDB {
            using KXExploreLevelDB::translateKey;
        };
        // Lives only to the end of this block, so that the database is closed again when the
        // service starts below.
        auto store = KXMakeShared<Store>();
        int version = 0;
        bool upgrade = false;
        ASSERT_OK(store->open(catalogFolder().appended("Core", true), version, upgrade));
        // Writes past the catalog's own layer, which would store a proper record: b.jpg keeps its
        // key, and s1 still lists it, but its value can no longer be read as an item.
        ASSERT_TRUE(
            store->implementation()->Put(leveldb::WriteOptions(), Store::translateKey(damaged), "damaged").ok());
    }
    ASSERT_OK(startService());

    std::vector<KXExploreDSPathResult> records;
    // Starts after the service is up again, so the text holds what the walk logs and not what the
    // restart does.
    const LogCapture log;
    EXPECT_OK(tools->get({root}, true, 0, true, true, records));
    // a.jpg and s1 were listed before the walk reached the damaged record. They are returned with
    // a good status, so the log is the only sign of the failure.
    EXPECT_EQ(paths(records), (QSet<QString> {"root/a.jpg", "root/s1"}));
    EXPECT_THAT(log.text(),
                ::testing::HasSubstr(" of Common/KXServices/ExploreService/KXExploreToolsForResultClient\n"))
        << log.text();
}

TEST_F(ToolsForResultClientTest, RemoveTakesAPhotoOutAndKeepsRootsAndFavorites)
{
    const KXQtPath shoot = folder("shoot");
    const KXQtPath photo = file("shoot/a.jpg");
    ASSERT_OK(add({shoot, photo}));
    const KXExploreKey photoKey = keyOf(photo);
    // This object is kept and asked again after the removal without a new read, so the checks
    // there hold only if the removal changes the folder that the catalog hands out, not just its
    // stored record.
    const auto shootFolder = as<KXExploreFolder>(item(shoot));
    {
        const KXExploreItemLocker locker(shootFolder.get());
        shootFolder->setPreviewPhotoKey(photoKey);
        // Not needed for the photo's removal: it is what keeps the folder at the end of the test.
        shootFolder->setFavorite(true);
    }
    ASSERT_OK(service()->update(shootFolder.get(), 0, QString()));
    forgetMessages();

    ASSERT_OK(tools->remove(photo, false));
    EXPECT_FALSE(item(photoKey));
    {
        const KXExploreItemLocker locker(shootFolder.get());
        EXPECT_FALSE(shootFolder->previewPhotoKey().isValid());
        EXPECT_FALSE(shootFolder->hasChild(photoKey));
    }
    const auto removed = delivered(kExploreChangeRemove);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed.front().path, photo);
    EXPECT_EQ(tools->remove(photo, false), kKXErrNotFound);
    // A file that the catalog doesn't hold still leaves its folder's preview before the removal answers 1016.
    const KXQtPath other = file("shoot/b.jpg");
    {
        const KXExploreItemLocker locker(shootFolder.get());
        // b.jpg is on the disk but was never added, so the folder's preview names a key without an
        // item.
        shootFolder->setPreviewPhotoKey(keyOf(other));
    }
    ASSERT_OK(service()->update(shootFolder.get(), 0, QString()));
    EXPECT_EQ(tools->remove(other, false), kKXErrNotFound);
    EXPECT_FALSE(as<KXExploreFolder>(item(shoot))->previewPhotoKey().isValid());

    // A favorite folder stays, marked missing; removing it again changes nothing.
    ASSERT_OK(tools->remove(shoot, false));
    ASSERT_TRUE(item(shoot));
    EXPECT_FALSE(item(shoot)->exists());
    EXPECT_OK(tools->remove(shoot, false));
    EXPECT_TRUE(item(shoot));
}

TEST_F(ToolsForResultClientTest, RemoveKeepsWhatTheCatalogHasInTheCloudMarkedMissing)
{
    const KXQtPath trip = folder("trip");
    const KXQtPath gone = file("trip/gone.jpg");
    const KXQtPath local = file("trip/local.jpg");
    ASSERT_OK(add({trip, gone, local}));
    // The folder and one of its photos are published; the cloud may hold the photo's last copy.
    for (const KXQtPath& synced : {trip, gone}) {
        // Marks the items by hand in place of a real upload. The lock covers only the change and
        // is released before the update.
        const auto held = item(synced);
        {
            const KXExploreItemLocker locker(held.get());
            held->setCloudConnect(kKXCloudConnectStateSynced);
        }
        ASSERT_OK(service()->update(held.get(), 0, QString()));
    }
    forgetMessages();

    // The photo goes first, while its folder is still there. Each is removed twice, since a second
    // removal must neither fail nor take out what the first one kept.
    for (const KXQtPath& missing : {gone, trip}) {
        SCOPED_TRACE(missing.path().toStdString());
        ASSERT_OK(tools->remove(missing, true));
        ASSERT_TRUE(item(missing)) << "what is only missing from the disk stays in the catalog";
        EXPECT_FALSE(item(missing)->exists());
        EXPECT_OK(tools->remove(missing, true));
        EXPECT_TRUE(item(missing));
    }
    // Both items were only marked, so nobody may be told that they were removed.
    EXPECT_TRUE(delivered(kExploreChangeRemove).empty());
    EXPECT_TRUE(item(local)) << "the folder kept, its photos stay";
    // A photo that isn't in the cloud goes, as before.
    ASSERT_OK(tools->remove(local, false));
    EXPECT_FALSE(item(local));
}

// A folder gone from the disk that holds, at any depth, what the cloud keeps is taken apart rather than removed whole:
// what the cloud keeps stays, marked missing, with every folder that holds it, and is announced as removed to nobody;
// the rest goes as it would have with the folder.
TEST_F(ToolsForResultClientTest, RemoveOfAFolderKeepsWhatTheCloudHasInItMarkedMissing)
{
    const KXQtPath trip = folder("trip");
    const KXQtPath day = folder("trip/day");
    const KXQtPath synced = file("trip/day/synced.jpg");
    const KXQtPath local = file("trip/day/local.jpg");
    const KXQtPath near = file("trip/near.jpg");
    const KXQtPath other = folder("trip/other");
    const KXQtPath inOther = file("trip/other/o.jpg");
    ASSERT_OK(add({trip, day, synced, local, near, other, inOther}));
    // Only this photo is marked as synced. The folders trip and day are not, so they can stay only
    // because of what they hold.
    const auto held = item(synced);
    {
        const KXExploreItemLocker locker(held.get());
        held->setCloudConnect(kKXCloudConnectStateSynced);
    }
    ASSERT_OK(service()->update(held.get(), 0, QString()));
    forgetMessages();

    ASSERT_OK(tools->remove(trip, true));
    for (const KXQtPath& kept : {trip, day, synced}) {
        SCOPED_TRACE(kept.path().toStdString());
        ASSERT_TRUE(item(kept)) << "what the cloud keeps stays, with the folders that hold it";
        EXPECT_FALSE(item(kept)->exists());
    }
    // Staying in the catalog isn't enough: the folder must still list the photo, or the photo
    // couldn't be reached through it.
    const auto inDay = as<KXExploreFolder>(item(day));
    {
        const KXExploreItemLocker locker(inDay.get());
        EXPECT_TRUE(inDay->hasChild(keyOf(synced)));
    }
    QSet<QString> removed;
    for (const auto& change : delivered(kExploreChangeRemove)) {
        EXPECT_FALSE(change.cloudSynced) << change.path.path().toStdString();
        removed.insert(change.path.path());
    }
    // The folder other has nothing synced in it, so it goes too, and o.jpg inside it gets a
    // message of its own. The set would not show a message sent twice.
    EXPECT_EQ(removed, (QSet<QString> {local.path(), near.path(), other.path(), inOther.path()}));
    for (const KXQtPath& gone : {local, near, other, inOther})
        EXPECT_FALSE(item(gone)) << gone.path().toStdString();
    // Removing it again changes nothing.
    forgetMessages();
    EXPECT_OK(tools->remove(trip, true));
    EXPECT_TRUE(item(synced));
    EXPECT_TRUE(delivered(kExploreChangeRemove).empty());
}

// What a damaged catalog holds ends the call with the answer it would have had without the damage, and harms no item:
// a folder that lists one above it among its children is walked and taken apart once by its removal; a folder whose
// parent is gone, where another kind of item holds the key of the folder above it, is left without that parent.
TEST_F(ToolsForResultClientTest, RefusesWhatItCannotTake)
{
    // Ends the test program rather than letting a removal that never ends hang it.
    const auto removeWithin = [this](const KXQtPath& path) {
        // Shared with the thread, which may still be running when this function gives up waiting;
        // a promise on the stack would be gone by then.
        auto answer = std::make_shared<std::promise<int>>();
        std::future<int> answered = answer->get_future();
        // Detached so that the wait below can time out: joining would block for as long as the
        // removal does, and destroying a joinable thread ends the program. The tools, path and
        // promise are captured by value for the same reason.
        std::thread([tools = tools, path, answer] { answer->set_value(tools->remove(path, false)); }).detach();
        if (answered.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            std::fprintf(stderr, "the removal of %s has not ended after 30 s\n", qPrintable(path.path()));
            // Leaves without running destructors of static objects, which the stuck thread might
            // still be using.
            std::_Exit(2);
        }
        return answered.get();
    };
    // The folder below `name` lists `name` (or, with `listsItself`, `name` lists itself), and the removal of `name`
    // takes what it would take of the tree without that link.
    const auto removeLooped = [&](const QString& name, bool listsItself, bool synced) {
        const KXQtPath top = folder(name);
        const KXQtPath below = folder(name + "/below");
        const KXQtPath kept = file(name + "/below/kept.jpg");
        const KXQtPath local = file(name + "/local.jpg");
        ASSERT_OK(add({top, below, kept, local}));
        const auto lister = as<KXExploreFolder>(item(listsItself ? top : below));
        ASSERT_TRUE(lister);
        {
            const KXExploreItemLocker locker(lister.get());
            // Closes the loop. For "a" the tree is a, a/below, and a/below lists a again; a walk
            // that doesn't remember where it has been would go round without end.
            lister->addChild(keyOf(top));
        }
        ASSERT_OK(service()->update(lister.get(), 0, QString()));
        // Decides which way the removal goes: with a synced photo the tree is taken apart and its
        // folders stay, without one everything goes.
        if (synced)
            markSynced(item(kept));

        EXPECT_OK(removeWithin(top));
        EXPECT_FALSE(item(local));
        if (synced) {
            for (const KXQtPath& missing : {top, below, kept}) {
                ASSERT_TRUE(item(missing)) << missing.path().toStdString();
                EXPECT_FALSE(item(missing)->exists()) << missing.path().toStdString();
            }
        } else {
            for (const KXQtPath& gone : {top, below, kept})
                EXPECT_FALSE(item(gone)) << gone.path().toStdString();
        }
    };
    // Builds a folder whose recorded parent isn't in the catalog, and puts a photo under the key
    // where the folder above it would be looked up. Adding the folder again must then neither turn
    // that photo into a parent nor lose the folder.
    const auto addUnderForeignItem = [&](const QString& name) {
        const KXQtPath top = folder(name);
        const KXQtPath below = folder(name + "/below");
        ItemPtr made;
        bool created = false;
        ASSERT_OK(service()->makeFolder(below, made.outRef(), created, true));
        {
            const KXExploreItemLocker locker(made.get());
            made->setName(QStringLiteral("below"));
            // This path is never added to the catalog, so the parent key leads to no item.
            made->setParent(keyOf(folder(name + "/gone")));
        }
        ASSERT_OK(service()->update(made.get(), 0, QString()));
        auto foreign = KXMakeShared<KXExplorePhoto>();
        // Takes the key of the top folder, which was not added itself, so a look-up of that folder
        // finds an item of the wrong kind.
        foreign->setID(keyOf(top));
        foreign->setPath(KXQtPath(top.path(), false));
        foreign->setGuid(QStringLiteral("foreign-") + name);
        ASSERT_OK(service()->update(foreign.get(), 0, QString()));

        const LogCapture log;
        EXPECT_EQ(add({below}), kKXErrFolderExists);
        // The status is the usual one for a folder that exists, so only the log tells that the
        // parent could not be set.
        EXPECT_THAT(log.text(), ::testing::HasSubstr("Event 1036 on line ")) << log.text();
        const ItemPtr held = item(keyOf(top));
        ASSERT_TRUE(held);
        EXPECT_EQ(held->type(), kExploreItemTypePhoto);
        // The photo must not have been given the folder as a child.
        EXPECT_TRUE(children(held.get()).empty());
        EXPECT_TRUE(item(below));
    };
    // Each row uses a folder name of its own, "a" to "e", since all run on one catalog and the
    // synced trees stay behind.
    const struct {
        const char* what;
        std::function<void()> run;
    } rows[] {
        {"a folder whose subfolder lists it, nothing in the cloud", [&] { removeLooped("a", false, false); }},
        {"a folder that lists itself, nothing in the cloud", [&] { removeLooped("b", true, false); }},
        {"a folder whose subfolder lists it, a photo in the cloud", [&] { removeLooped("c", false, true); }},
        {"a folder that lists itself, a photo in the cloud", [&] { removeLooped("d", true, true); }},
        {"a folder whose parent is gone, a photo under the key of the folder above it",
         [&] { addUnderForeignItem("e"); }},
    };
    // A failed ASSERT inside a row returns from its lambda only, so the rows after it still run.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        row.run();
    }
}

TEST_F(ToolsForResultClientTest, QueriesAnswerFromTheCatalog)
{
    const KXQtPath photo = file("a.jpg");
    EXPECT_FALSE(tools->exists(photo));
    // A file that the catalog doesn't hold is not one to update; it would have to be added.
    EXPECT_FALSE(tools->needsUpdate(record(photo)));
    ASSERT_OK(add({photo}));
    EXPECT_TRUE(tools->exists(photo));
    EXPECT_FALSE(tools->needsUpdate(record(photo)));
    const ItemPtr found = item(photo);
    {
        const KXExploreItemLocker locker(found.get());
        // The file on the disk is unchanged. The mark alone makes the record differ from what the
        // listing says, and so makes the item due for an update.
        found->setExists(false);
    }
    ASSERT_OK(service()->update(found.get(), 0, QString()));
    EXPECT_TRUE(tools->needsUpdate(record(photo)));
    std::vector<KXExploreDSPathResult> none;
    EXPECT_EQ(tools->search({}, photo, none), kKXErrNotImplemented);
}

TEST_F(ToolsForResultClientTest, UpdateFollowsChangedAndRenamedFiles)
{
    const KXQtPath shoot = folder("shoot");
    const KXQtPath photo = file("shoot/a.jpg", "1");
    ASSERT_OK(add({shoot, photo}));
    const QString guid = item(photo)->guid();

    file("shoot/a.jpg", "123");
    KXExploreDSPathResult changed = record(photo);
    changed.changeKind = kKXExploreDSModified;
    // Comes last in the batch with a size that no file here has: were it applied, the item would
    // be gone or have 999 bytes instead of 3.
    KXExploreDSPathResult ignored = changed;
    ignored.changeKind = kKXExploreDSRemoved;
    ignored.fileSize = 999;
    ASSERT_OK(tools->update({changed, ignored}, false));
    EXPECT_EQ(item(photo)->size(), 3);

    const KXQtPath renamed(shoot.path() + "/b.jpg");
    // The file is moved first, so that record() describes it at its new path.
    ASSERT_TRUE(QFile::rename(photo.path(), renamed.path()));
    KXExploreDSPathResult move = record(renamed);
    // Links the new path to the item known under the old one. The guid compared below shows that
    // the item was moved and not removed and made again.
    move.oldPath = photo;
    move.changeKind = kKXExploreDSRenamed;
    ASSERT_OK(tools->update({move}, false));
    EXPECT_FALSE(item(photo));
    ASSERT_TRUE(item(renamed));
    EXPECT_EQ(item(renamed)->guid(), guid);
}

// A root below a folder that is neither watched nor cataloged keeps its own state when it changes: following its
// parent would end a watched root's watch, and give a catalog root a watch, at every change of the folder.
TEST_F(ToolsForResultClientTest, AChangedRootKeepsItsOwnWatchAndCatalogState)
{
    const KXQtPath shoot = folder("shoot");
    const KXQtPath day = folder("shoot/day");
    ASSERT_OK(add({shoot, day}));
    ASSERT_FALSE(as<KXExploreFolder>(item(shoot))->watched());
    const auto root = as<KXExploreFolder>(item(day));
    ASSERT_TRUE(root);
    {
        const KXExploreItemLocker locker(root.get());
        // A watched root needs both the flag and a count: the flag marks it as a root, and the
        // count is what watched() is expected to reflect.
        KXExploreFolderTestAccess::setWatchedRoot(*root, true);
        KXExploreFolderTestAccess::incrementWatchCount(*root);
    }
    ASSERT_OK(service()->update(root.get(), 0, QString()));

    KXExploreDSPathResult changed = record(day);
    changed.changeKind = kKXExploreDSModified;
    ASSERT_OK(tools->update({changed}, false));
    const auto after = as<KXExploreFolder>(item(keyOf(day), kExploreReadNoCache));
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->watchedRoot());
    EXPECT_TRUE(after->watched());

    // Nor does a catalog root there take a watch that nobody gave it.
    const KXQtPath night = folder("shoot/night");
    ASSERT_OK(add({night}));
    const auto cataloged = as<KXExploreFolder>(item(night));
    ASSERT_TRUE(cataloged);
    {
        const KXExploreItemLocker locker(cataloged.get());
        cataloged->setCatalogRoot(true);
        cataloged->incrementCatalog();
    }
    ASSERT_OK(service()->update(cataloged.get(), 0, QString()));
    // Makes sure the folder starts without a watch; otherwise the last check could not tell a
    // watch that the update added.
    ASSERT_FALSE(as<KXExploreFolder>(item(keyOf(night), kExploreReadNoCache))->watched());
    changed = record(night);
    changed.changeKind = kKXExploreDSModified;
    ASSERT_OK(tools->update({changed}, false));
    const auto catalogRoot = as<KXExploreFolder>(item(keyOf(night), kExploreReadNoCache));
    ASSERT_TRUE(catalogRoot);
    EXPECT_TRUE(catalogRoot->catalog());
    EXPECT_FALSE(catalogRoot->watched());
}

// Under a watched and cataloged parent, each root still follows it in the half that is not its own.
TEST_F(ToolsForResultClientTest, AChangedRootFollowsItsParentInTheOtherHalf)
{
    const KXQtPath album = folder("album");
    const KXQtPath watchedRoot = folder("album/watched");
    const KXQtPath catalogRoot = folder("album/cataloged");
    ASSERT_OK(add({album, watchedRoot, catalogRoot}));
    // Changes a folder under its lock and writes it after the lock is released, so that update()
    // below starts from a stored state.
    const auto setUp = [&](const KXQtPath& path, const std::function<void(KXExploreFolder&)>& change) {
        const auto folder = as<KXExploreFolder>(item(path));
        ASSERT_TRUE(folder);
        {
            const KXExploreItemLocker locker(folder.get());
            change(*folder);
        }
        ASSERT_OK(service()->update(folder.get(), 0, QString()));
    };
    // The parent has both halves and each root below has one, so whatever a root gains must come
    // from the parent.
    setUp(album, [](KXExploreFolder& parent) {
        KXExploreFolderTestAccess::incrementWatchCount(parent);
        parent.incrementCatalog();
    });
    setUp(watchedRoot, [](KXExploreFolder& root) {
        KXExploreFolderTestAccess::setWatchedRoot(root, true);
        KXExploreFolderTestAccess::incrementWatchCount(root);
    });
    setUp(catalogRoot, [](KXExploreFolder& root) {
        root.setCatalogRoot(true);
        root.incrementCatalog();
    });

    std::vector<KXExploreDSPathResult> changes {record(watchedRoot), record(catalogRoot)};
    for (KXExploreDSPathResult& change : changes)
        change.changeKind = kKXExploreDSModified;
    ASSERT_OK(tools->update(changes, false));
    const auto watched = as<KXExploreFolder>(item(keyOf(watchedRoot), kExploreReadNoCache));
    ASSERT_TRUE(watched);
    EXPECT_TRUE(watched->watched());
    EXPECT_TRUE(watched->catalog()) << "a watched root is cataloged as its parent is";
    const auto cataloged = as<KXExploreFolder>(item(keyOf(catalogRoot), kExploreReadNoCache));
    ASSERT_TRUE(cataloged);
    EXPECT_TRUE(cataloged->catalog());
    EXPECT_TRUE(cataloged->watched()) << "a catalog root takes its parent's watch";
}

TEST_F(ToolsForResultClientTest, ProgressThatCancelsStopsAfterTheCurrentElement)
{
    const KXQtPath shoot = folder("shoot");
    const std::vector<KXQtPath> listing {shoot, file("shoot/a.jpg"), file("shoot/b.jpg")};
    int calls = 0;
    // Cancels at the second call. The folder makes the first and a.jpg the second, so a.jpg is
    // still saved and b.jpg is never reached.
    tools->progress = [&calls] { return ++calls == 2 ? kKXErrCancelled : kKXNoError; };
    EXPECT_EQ(add(listing), kKXErrCancelled);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(item(listing[1]));
    EXPECT_FALSE(item(listing[2]));

    // The counter has to start again: the callback cancels only when it reaches exactly 2, and
    // going on from there it would never do so.
    calls = 0;
    std::vector<KXExploreDSPathResult> records;
    // The folder is given twice because progress is counted here by the elements asked for; one
    // alone would end before the second call.
    EXPECT_EQ(tools->get({shoot, shoot}, false, 0, true, true, records), kKXErrCancelled);
    EXPECT_EQ(calls, 2);
    calls = 0;
    KXExploreDSPathResult changed = record(listing[1]);
    changed.changeKind = kKXExploreDSModified;
    EXPECT_EQ(tools->update({changed, changed, changed}, false), kKXErrCancelled);
    EXPECT_EQ(calls, 2);
}

} // namespace

namespace {

// Several listings may write into one folder at once, each through tools of its own; the folder keeps every child.
TEST_F(ToolsForResultClientTest, ConcurrentListingsOfOneFolderLoseNoChild)
{
    const KXQtPath shoot = folder("shoot");
    // Added beforehand, so that the threads compete only over its list of children and not over
    // making it.
    ASSERT_OK(add({shoot}));
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    // All files are made before the first thread starts, so the threads only read these lists,
    // each one its own.
    std::vector<std::vector<KXQtPath>> listings(kThreads);
    for (int thread = 0; thread < kThreads; ++thread) {
        for (int i = 0; i < kEach; ++i)
            listings[thread].push_back(file(QStringLiteral("shoot/t%1-%2.jpg").arg(thread).arg(i)));
    }
    std::vector<std::thread> threads;
    std::atomic<int> failures = 0;
    for (int thread = 0; thread < kThreads; ++thread) {
        // The index is copied because the loop changes it while threads are starting. The rest may
        // be captured by reference, since all threads are joined before it goes out of scope.
        threads.emplace_back([&, thread] {
            const auto own = KXMakeShared<KXExploreToolsForResultClient>();
            std::vector<KXExploreDSPathResult> records;
            for (const KXQtPath& path : listings[thread])
                records.push_back(record(path));
            if (own->add(records) != kKXNoError)
                ++failures;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, 0);
    const auto stored = as<KXExploreFolder>(item(keyOf(shoot), kExploreReadNoCache));
    ASSERT_TRUE(stored);
    // 4 threads with 50 files each give 200 children. If two threads read the folder, each added a
    // child and both wrote it back, one child would be lost and the count would be lower.
    EXPECT_EQ(children(stored.get()).size(), size_t(kThreads * kEach));
}

} // namespace
