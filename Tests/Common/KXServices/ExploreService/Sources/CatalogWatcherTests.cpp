/*
 * Tests the controller that watches cataloged folders: its roots and their registrations with the
 * watcher, its counts for each folder, the audit of previews, the requests for analysis, and how
 * its thread ends. Tests of roots use the service's controller and read back what it registered.
 * Many others use a second controller whose thread the fixture doesn't start, so they call its
 * steps directly and read its queues with no worker emptying them. Helpers make folders and photos
 * on disk or in the catalog and build the watcher results to feed in. A fake preview bridge
 * records its calls, has previews only for chosen photos, and can hold a request.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Service/KXCatalogPerformanceModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalog.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogPipeline.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogPipelineRequest.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogStatusModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogWatcherController.h"
#include "Common/KXServices/ExploreService/Service/KXExploreWatcherProxy.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreWFCModelMemoryImpl.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreWatcherController.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogPipelineTestAccess.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"
#include "Tests/Common/KXServices/ExploreService/Sources/FakePreviewBridge.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace {

/// Whether the model holds a record for the key: a key without one leaves the caller's record as it was.
bool hasRecord(KXExploreCatalogWatcherControllerModel& model, const KXExploreKey& key)
{
    KXWatchedFolderStats stats;
    // A marker that no real count can equal: it is still there afterwards only when nothing was
    // written over it. A record with 0 photos thus counts as a record.
    stats.photoCount = -1;
    model.getFolderStats(key, stats);
    return stats.photoCount != -1;
}

class CatalogWatcherTest : public ExploreServiceFixture {
protected:
    void TearDown() override
    {
        // The test's own controller was built on the service and its watcher controller, so it is
        // shut down and released before the base class takes the service down.
        if (mOwn) {
            mOwn->shutdown();
            mOwn.reset();
        }
        ExploreServiceFixture::TearDown();
    }

    KXExploreCatalogWatcherController* controller() const { return service()->catalogWatcherController(); }

    /// A controller of the test's own: its thread isn't started, so its work lists keep what they are given.
    KXExploreCatalogWatcherController* idleController()
    {
        // Made at the first call and kept, so later calls in a test get the same controller with
        // its queues and counts.
        if (!mOwn)
            mOwn = KXMakeShared<KXExploreCatalogWatcherController>(service(), nullptr, nullptr,
                                                                   service()->watcherController());
        return mOwn.get();
    }

    KXQtPath folderPath(const QString& relative) const
    {
        // Asking for the path also makes the folder on disk, with its parents. A folder that has
        // to be missing, such as "gone", is therefore spelt out as a `KXQtPath` by the test.
        const KXQtPath path(photosFolder().path() + "/" + relative, true);
        QDir().mkpath(path.path());
        return path;
    }

    /// The folder's item, made when the catalog has none; a cataloged root when asked.
    KXExploreKey makeFolder(const QString& relative, bool catalogRoot = false, int scanFrequency = 3)
    {
        KXExploreBaseItem* made = nullptr;
        bool created = false;
        EXPECT_OK(service()->discoverFolder(folderPath(relative), made, created));
        auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(made);
        auto* folder = dynamic_cast<KXExploreFolder*>(item.get());
        if (!folder) {
            ADD_FAILURE() << "no folder for " << relative.toStdString();
            return {};
        }
        // The scan frequency is used only for a catalog root. A later call without the flag
        // doesn't undo the mark; it just gives the key of the folder that is there.
        if (catalogRoot) {
            {
                // Both settings change under one lock, which is released before `update()` gets
                // the folder.
                KXExploreItemLocker locker(folder);
                folder->setCatalogRoot(true);
                folder->setCatalogScanFrequency(scanFrequency);
            }
            EXPECT_OK(service()->update(folder, 0, QStringLiteral("test")));
        }
        return folder->id();
    }

    KXQtPath writePhoto(const QString& relative, const QString& name)
    {
        // The photo is put only on disk; `addPhoto()` also brings it into the catalog. Tests that
        // feed in a newly added file need one the catalog hasn't been told of.
        const KXQtPath path(folderPath(relative).path() + "/" + name, false);
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(path.path(), "JPG"));
        return path;
    }

    KXExploreKey addPhoto(const QString& relative, const QString& name)
    {
        KXExploreBaseItem* made = nullptr;
        bool created = false;
        EXPECT_OK(service()->discoverPhoto(writePhoto(relative, name), made, created));
        auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(made);
        // A failed discovery gives an invalid key along with the failed check, so the test can go
        // on without touching a null item.
        return item ? item->id() : KXExploreKey();
    }

    KXExploreKey keyOf(const KXQtPath& path) const
    {
        KXExploreKey key;
        EXPECT_OK(service()->keyFromPath(path, key));
        return key;
    }

    /// The watch parameters of the catalog's registrations of a path.
    std::vector<t_KXWatchedPathParams> catalogRegistrations(const KXQtPath& path) const
    {
        KXWatchPathClientList clients;
        service()->watcherController()->getClients(path, clients);
        std::vector<t_KXWatchedPathParams> found;
        for (const auto& client : clients) {
            // Both the name and the path must match, so the registration of a root isn't taken for
            // one of a folder inside it.
            if (client->name() == KXExploreCatalogWatcherController::kClientName && client->path() == path)
                found.push_back(client->params());
        }
        return found;
    }

    // The default is the name the controller takes for its own listings. Tests pass another one to
    // see results ignored.
    static KXExploreDataSourceResultContext catalogContext(const QString& name = QStringLiteral("ES.catalog"))
    {
        KXExploreDataSourceResultContext context;
        context.watcherName = name;
        return context;
    }

    static KXExploreDSPathResult result(const KXQtPath& path, int kind, int detail = 0)
    {
        KXExploreDSPathResult entry;
        entry.path = path;
        entry.changeKind = kind;
        entry.changeDetail = detail;
        return entry;
    }

private:
    KXSharedPtrCpp<KXExploreCatalogWatcherController> mOwn;
};

TEST_F(CatalogWatcherTest, PausesNestAndOnlyTheLastResumeWatchesTheRootsAgain)
{
    // Two roots tell apart what pausing does to one that is already watched and to one that is
    // added during the pause.
    const KXExploreKey a = makeFolder("a", true), b = makeFolder("b", true);
    KXExploreCatalogWatcherController* watcher = controller();
    ASSERT_TRUE(watcher);
    ASSERT_OK(watcher->addCatalog(a, false));
    EXPECT_EQ(catalogRegistrations(folderPath("a")).size(), 1u);

    // A resume without a pause does nothing.
    EXPECT_OK(watcher->resume(false));
    // Had the extra resume been counted, the depth would now be -1, the two pauses would bring it
    // to 1, and a single resume would end the pause. The check after the first resume below would
    // then fail.
    EXPECT_FALSE(watcher->isPaused());

    ASSERT_OK(watcher->pause());
    ASSERT_OK(watcher->pause());
    // The registration is gone during the pause, not merely ignored, so the watcher has nothing of
    // this root left to report on.
    EXPECT_TRUE(catalogRegistrations(folderPath("a")).empty());
    // A root added while paused is kept, but watched only at the last resume.
    ASSERT_OK(watcher->addCatalog(b, false));
    EXPECT_TRUE(catalogRegistrations(folderPath("b")).empty());

    EXPECT_OK(watcher->resume(false));
    // Two pauses less one resume leave a depth of 1, so the roots stay unwatched.
    EXPECT_TRUE(watcher->isPaused());
    EXPECT_TRUE(catalogRegistrations(folderPath("a")).empty());

    EXPECT_OK(watcher->resume(false));
    EXPECT_FALSE(watcher->isPaused());
    EXPECT_EQ(catalogRegistrations(folderPath("a")).size(), 1u);
    EXPECT_EQ(catalogRegistrations(folderPath("b")).size(), 1u);
    auto roots = watcher->rootsCopy();
    // Both lists are sorted because only the set of roots matters here, not their order.
    std::sort(roots.begin(), roots.end());
    auto expected = std::vector<KXExploreKey> {a, b};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(roots, expected);
}

TEST_F(CatalogWatcherTest, AFolderInsideACatalogedFolderOrAKnownRootChangesNoRoot)
{
    const KXExploreKey root = makeFolder("root", true);
    const KXExploreKey inner = makeFolder("root/inner");
    KXExploreCatalogWatcherController* watcher = controller();
    ASSERT_OK(watcher->addCatalog(root, false));
    // Adding the root again and then a folder inside it both succeed, but add neither a root nor a
    // registration. The one registration is recursive and so covers the inner folder.
    ASSERT_OK(watcher->addCatalog(root, false));
    ASSERT_OK(watcher->addCatalog(inner, false));
    EXPECT_EQ(watcher->rootsCopy(), std::vector<KXExploreKey> {root});
    EXPECT_EQ(catalogRegistrations(folderPath("root")).size(), 1u);
    EXPECT_TRUE(catalogRegistrations(folderPath("root/inner")).empty());

    // One removal is enough although the root was added twice: the additions aren't counted.
    ASSERT_OK(watcher->removeCatalog(root));
    EXPECT_TRUE(watcher->rootsCopy().empty());
    EXPECT_TRUE(catalogRegistrations(folderPath("root")).empty());
}

// A root whose folder can't be read is no folder: watching, scanning and unwatching it all answer so, whatever stopped
// the read.
TEST_F(CatalogWatcherTest, ARootWhoseFolderCannotBeReadIsNoFolder)
{
    struct Row {
        const char* name;
        KXExploreKey key;
    };
    makeFolder("held");
    // The three keys fail for different reasons: the first names nothing, the second is well
    // formed but has no item behind it, and the third has an item of another type. The caller gets
    // the same error for each.
    const Row rows[] = {
        {"an invalid key", KXExploreKey()},
        {"a folder the catalog doesn't hold", keyOf(KXQtPath(photosFolder().path() + "/gone", true))},
        {"a photo", addPhoto("held", QStringLiteral("a.jpg"))},
    };
    KXExploreCatalogWatcherController* watcher = controller();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The scan comes first, so it is asked of a key that was never added as a root.
        EXPECT_EQ(watcher->scanCatalog(row.key), kKXErrWrongItemType);
        EXPECT_EQ(watcher->addCatalog(row.key, false), kKXErrWrongItemType);
        EXPECT_EQ(watcher->removeCatalog(row.key), kKXErrWrongItemType);
    }
}

// A loop of folder links below a root that is removed is walked once, not for ever. The removal runs on a thread of its
// own, so that a walk for ever fails the test instead of hanging it.
TEST_F(CatalogWatcherTest, RefusesWhatItCannotTake)
{
    struct Row {
        const char* name;
        const char* looping; ///< The folder, below the root, that lists the named folder among its children.
        const char* listed;
    };
    const Row rows[]
        = {{"a folder that lists the root", "inner", ""}, {"a folder that lists itself", "inner", "inner"}};
    KXExploreCatalogWatcherController* watcher = controller();
    int index = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets a root of its own, loop0 and loop1, so nothing left from the first can
        // change the outcome of the second.
        const QString root = QStringLiteral("loop%1").arg(index++);
        const KXExploreKey rootKey = makeFolder(root, true);
        const KXExploreKey looping = makeFolder(root + "/" + row.looping);
        // When no folder is named, the key to add below "inner" is that of the root, for a loop of
        // two folders. When "inner" itself is named, `makeFolder()` gives the key it already has,
        // for a loop of one.
        const KXExploreKey listed = *row.listed ? makeFolder(root + "/" + row.listed) : rootKey;
        const KXExploreKey photo = addPhoto(root + "/" + row.looping, QStringLiteral("a.jpg"));
        KXExploreBaseItem* read = nullptr;
        ASSERT_OK(service()->readCopy(looping, 0, read));
        const auto folder = KXSharedPtrCpp<KXExploreBaseItem>::adopt(read);
        {
            KXExploreItemLocker locker(folder.get());
            dynamic_cast<KXExploreFolder*>(folder.get())->addChild(listed);
        }
        ASSERT_OK(watcher->addCatalog(rootKey, false));
        // Put in by hand so that the removal has something to forget. It can be gone afterwards
        // only if the walk got down to the folder that holds the photo.
        watcher->statusModel()->addPhotoEntry(photo);
        // The thread is detached and shares the promise, so a removal that runs over the time
        // limit still has a promise to answer to. A joined thread, or the future of `std::async`,
        // would make the test wait for it after all.
        auto removed = std::make_shared<std::promise<int>>();
        std::future<int> answered = removed->get_future();
        std::thread([watcher, rootKey, removed] { removed->set_value(watcher->removeCatalog(rootKey)); }).detach();
        // Checked before `get()`, which would block until the removal answers.
        ASSERT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_OK(answered.get());
        KXExploreCatalogStatusModel::PhotoEntry entry;
        EXPECT_FALSE(watcher->statusModel()->photoEntry(photo, entry)) << "the photo below the loop is forgotten";
    }

    // Photos and roots that the catalog doesn't hold (their keys come from their paths alone) are passed over: nothing
    // is counted, asked of the bridge or queued; and a controller without a cataloger queues nothing again.
    KXExploreCatalogWatcherController* idle = idleController();
    auto bridge = KXMakeShared<FakePreviewBridge>();
    idle->setPreviewGenerator(bridge.get());
    const KXExploreKey folder = makeFolder("absent");
    const KXExploreKey ghost = keyOf(KXQtPath(folderPath("absent").path() + "/ghost.jpg", false));
    const KXExploreKey held = addPhoto("absent", QStringLiteral("held.jpg"));
    const KXExploreKey goneRoot = keyOf(KXQtPath(photosFolder().path() + "/gone", true));
    // The add can't read this folder, but the key enters the list of roots all the same, as the
    // next check shows. That gives the row for the offline volume a root without an item.
    idle->addCatalog(goneRoot, false);
    ASSERT_EQ(idle->rootsCopy(), std::vector<KXExploreKey> {goneRoot});
    // Looks for a record rather than for zero counts, since a record full of zeros would also mean
    // that the folder had been touched.
    const auto untouched = [&] { EXPECT_FALSE(hasRecord(*idle->folderModel(), folder)); };
    struct Absent {
        const char* name;
        std::function<void()> feed;
        std::function<void()> check;
    };
    const Absent absent[] = {
        {"a preview done for a photo the catalog doesn't hold", [&] { idle->photoDone(ghost, kKXNoError, false); },
         untouched},
        {"a cataloging failed for a photo the catalog doesn't hold", [&] { idle->photoCatalogFailed(ghost); },
         untouched},
        {"a check of a photo the catalog doesn't hold",
         [&] {
             // Each flag starts as the opposite of the expected answer, so a call that wrote
             // nothing would fail. A photo without an item is reported as valid, with neither
             // metadata nor a preview.
             bool hasMetadata = true, hasPreview = true, valid = false;
             EXPECT_OK(idle->checkPhoto(ghost, hasMetadata, hasPreview, valid));
             EXPECT_FALSE(hasMetadata);
             EXPECT_FALSE(hasPreview);
             EXPECT_TRUE(valid);
         },
         untouched},
        {"a volume gone offline below a root the catalog doesn't hold",
         [&] { idle->dataSourceOffline(photosFolder()); }, untouched},
        {"a photo to catalog again, with no cataloger", [&] { idle->photoDone(held, 32, true); },
         [&] {
             // This photo is in the catalog, so the row doesn't demand that the folder has no
             // record. It checks that the completion was counted neither as done nor as an error.
             KXWatchedFolderStats stats;
             EXPECT_OK(idle->folderModel()->getFolderStats(folder, stats));
             EXPECT_EQ(stats.metadataDone + stats.metadataErrors, 0);
         }},
    };
    for (const Absent& row : absent) {
        SCOPED_TRACE(row.name);
        // Drops what earlier rows or the set-up asked of the bridge, so that the list shows only
        // the calls of this row.
        bridge->clearCalls();
        row.feed();
        EXPECT_TRUE(bridge->calls().empty());
        row.check();
    }
}

TEST_F(CatalogWatcherTest, TheRootsScanFrequencyPicksHowItIsPolled)
{
    struct Case {
        int frequency;
        bool scanOnce, scanEnabled;
        int periodMs;
    };
    // The periods are in milliseconds: 15 minutes for 2, 30 minutes for 3 and an hour for 4. Both
    // 0 and 1 scan once and have no period, but only 1 leaves scanning enabled. The value 7 is
    // treated like 3.
    const Case cases[] = {{0, true, false, 0},         {1, true, true, 0},          {2, false, true, 900'000},
                          {3, false, true, 1'800'000}, {4, false, true, 3'600'000}, {7, false, true, 1'800'000}};
    KXExploreCatalogWatcherController* watcher = controller();
    for (const Case& c : cases) {
        // A folder for each frequency, so that each lookup finds the registration of its own case.
        const QString name = QStringLiteral("f%1").arg(c.frequency);
        ASSERT_OK(watcher->addCatalog(makeFolder(name, true, c.frequency), false));
        const auto registrations = catalogRegistrations(folderPath(name));
        // Must hold before `front()` is called, which is undefined on an empty list.
        ASSERT_EQ(registrations.size(), 1u) << "frequency " << c.frequency;
        const t_KXWatchedPathParams& params = registrations.front();
        EXPECT_EQ(params.mScanOnce, c.scanOnce) << "frequency " << c.frequency;
        EXPECT_EQ(params.mScanEnabled, c.scanEnabled) << "frequency " << c.frequency;
        EXPECT_EQ(params.mPolledFrequencyInMs, c.periodMs) << "frequency " << c.frequency;
        // These settings don't vary with the frequency: each root in the table is polled, with
        // everything below it, and reconciled.
        EXPECT_TRUE(params.mPolled && params.mRecursive && params.mReconcile && !params.mNonPolled);
        EXPECT_EQ(params.mReconcilerFlags, 2);
    }
}

TEST_F(CatalogWatcherTest, SortsOnlyTheCatalogsResultsIntoItsWorkLists)
{
    makeFolder("shoot", true);
    // The folder is there already, so this call only gives its key; it stays a catalog root.
    const KXExploreKey folder = makeFolder("shoot");
    const KXQtPath one = writePhoto("shoot", "one.jpg"), two = writePhoto("shoot", "two.jpg"),
                   three = writePhoto("shoot", "three.jpg");
    addPhoto("shoot", "four.jpg");
    // This photo is in the catalog, while the other three are only on disk. Results about it can
    // thus be changes to a known photo, and results about the others can be additions.
    const KXQtPath four(folderPath("shoot").path() + "/four.jpg", false);
    KXExploreCatalogWatcherController* watcher = idleController();

    KXExploreDSPathResultList added;
    for (const KXQtPath& path : {one, two, three})
        added.append(result(path, kKXExploreDSAdded));

    // The same folders, registered by someone else.
    watcher->dataSourceChangedCallback(added, catalogContext(QStringLiteral("ES.Catalog")));
    // The two names differ only in the case of one letter, so this also shows that the name is
    // matched exactly.
    EXPECT_TRUE(watcher->pendingFolderWorkCopy().empty());

    watcher->dataSourceChangedCallback(added, catalogContext());
    // Three added photos make one entry, because the list holds the folder to look through and not
    // the single files.
    EXPECT_EQ(watcher->pendingFolderWorkCopy(), std::vector<KXExploreKey> {folder});

    KXExploreDSPathResultList changes;
    changes.append(result(four, kKXExploreDSModified, kKXExploreDSMetadataFilesChanged));
    watcher->dataSourceChangedCallback(changes, catalogContext());
    EXPECT_EQ(watcher->pendingUpdateCount(), 0u) << "a sidecar change needs no new preview";

    changes.clear();
    changes.append(result(four, kKXExploreDSModified));
    // This file was never discovered as a photo, yet its removal is queued; whether there is an
    // item to remove isn't asked at this point.
    changes.append(result(one, kKXExploreDSRemoved));
    watcher->dataSourceChangedCallback(changes, catalogContext());
    EXPECT_EQ(watcher->pendingUpdateCount(), 1u);
    EXPECT_EQ(watcher->pendingRemovalCount(), 1u);
}

TEST_F(CatalogWatcherTest, ARenamedFolderTakesItsStatisticsAlong)
{
    // Both folders exist on disk but have no items in the catalog. Their keys come from their
    // paths, which is enough for the statistics to be moved.
    const KXQtPath oldPath = folderPath("old"), newPath = folderPath("new");
    const KXExploreKey oldKey = keyOf(oldPath), newKey = keyOf(newPath);
    KXExploreCatalogWatcherController* watcher = idleController();
    KXWatchedFolderStats stats;
    stats.photoCount = 4;
    watcher->folderModel()->setFolderStats(oldKey, stats);

    KXExploreDSPathResult renamed = result(newPath, kKXExploreDSRenamed);
    // A rename carries the new path as its path and the old one here; `result()` leaves this field
    // for the test to fill.
    renamed.oldPath = oldPath;
    KXExploreDSPathResultList list;
    list.append(renamed);
    watcher->dataSourceChangedCallback(list, catalogContext());

    KXWatchedFolderStats moved;
    watcher->folderModel()->getFolderStats(newKey, moved);
    EXPECT_EQ(moved.photoCount, 4);
    // The count must move, not be copied: a record left under the old key would greet a later
    // folder of that name with wrong numbers.
    EXPECT_FALSE(hasRecord(*watcher->folderModel(), oldKey));

    // A removed folder takes its record with it.
    EXPECT_OK(watcher->processRemoval(newPath));
    EXPECT_FALSE(hasRecord(*watcher->folderModel(), newKey));
}

TEST_F(CatalogWatcherTest, AFolderPeekCountsItsPhotosAndAsksTheBridgeOfEach)
{
    const KXExploreKey root = makeFolder("peek", true);
    const KXExploreKey kept = addPhoto("peek", "kept.jpg");
    addPhoto("peek", "bare.jpg");
    addPhoto("peek", "broken.jpg");
    KXExploreCatalogWatcherController* watcher = idleController();

    // Without a bridge, every photo counts as valid and without a preview.
    ASSERT_OK(watcher->peekCatalogedFolder(root));
    KXWatchedFolderStats stats;
    // A peek doesn't hand the counts back; they are stored in the folder model under the key of
    // the folder.
    watcher->folderModel()->getFolderStats(root, stats);
    EXPECT_EQ(stats.photoCount, 3);
    EXPECT_EQ(stats.previewsDone, 0);
    EXPECT_EQ(stats.metadataDone, 0);

    auto bridge = KXMakeShared<FakePreviewBridge>();
    // One photo has a preview, one has none and one is invalid. The invalid one isn't counted, so
    // 3 photos become 2, and 1 preview of 2 makes 50 percent.
    bridge->givePreview("kept.jpg", kept);
    bridge->markInvalid("broken.jpg");
    watcher->setPreviewGenerator(bridge.get());
    ASSERT_OK(watcher->peekCatalogedFolder(root));
    // The second peek replaces the record of the first: the count is 2 and not 3 + 2 = 5.
    watcher->folderModel()->getFolderStats(root, stats);
    EXPECT_EQ(stats.photoCount, 2);
    EXPECT_EQ(stats.previewsDone, 1);
    EXPECT_EQ(stats.percentage(), 50);
}

TEST_F(CatalogWatcherTest, APreviewThatFailsForAccessIsAskedForAgainAndNotCounted)
{
    const KXExploreKey root = makeFolder("done", true);
    const KXExploreKey photo = addPhoto("done", "a.jpg");
    KXExploreCatalogWatcherController* watcher = idleController();
    auto bridge = KXMakeShared<FakePreviewBridge>();
    watcher->setPreviewGenerator(bridge.get());
    // Calls made while the bridge was being attached mustn't show up in the exact list that is
    // compared below.
    bridge->clearCalls();

    // The new request goes out within this call. Neither count moves, because the outcome of the
    // preview is open again.
    watcher->photoDone(photo, 32, false);
    EXPECT_EQ(bridge->calls(), std::vector<std::string> {"request:a.jpg"});
    KXWatchedFolderStats stats;
    watcher->folderModel()->getFolderStats(root, stats);
    EXPECT_EQ(stats.previewErrors, 0);
    EXPECT_EQ(stats.previewsDone, 0);

    // With false as the last argument a completion is about the preview, with true about the
    // metadata. The three calls thus add one preview error, one preview and one set of metadata,
    // and the earlier request for access adds nothing.
    watcher->photoDone(photo, kKXErrFailed, false);
    watcher->photoDone(photo, kKXNoError, false);
    watcher->photoDone(photo, kKXNoError, true);
    watcher->folderModel()->getFolderStats(root, stats);
    EXPECT_EQ(stats.previewErrors, 1);
    EXPECT_EQ(stats.previewsDone, 1);
    EXPECT_EQ(stats.metadataDone, 1);
    EXPECT_TRUE(stats.volumeOnline);
}

// Completions of photos of one folder that run at once, on the cataloger's workers and the host's preview threads,
// each count: none overwrites the record that another has just stored.
TEST_F(CatalogWatcherTest, CompletionsInOneFolderAtOnceKeepEveryCount)
{
    const KXExploreKey root = makeFolder("busy", true);
    std::vector<KXExploreKey> photos;
    // Six photos in one folder, so that all the threads write to the same record.
    for (int i = 0; i < 6; ++i)
        photos.push_back(addPhoto("busy", QStringLiteral("p%1.jpg").arg(i)));
    KXExploreCatalogWatcherController* watcher = idleController();
    auto bridge = KXMakeShared<FakePreviewBridge>();
    watcher->setPreviewGenerator(bridge.get());

    constexpr int kRounds = 150;
    std::vector<std::thread> threads;
    for (size_t t = 0; t < photos.size(); ++t) {
        // The index is captured by value because the loop changes it while the threads run. The
        // other locals are captured by reference, which works because the threads are joined
        // before those go out of scope.
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Threads 0 and 3 report previews, 1 and 4 metadata, and 2 and 5 failed
                // cataloging. Different kinds of completion thus meet in one record as well as
                // equal ones.
                if (t % 3 == 0)
                    watcher->photoDone(photos[t], kKXNoError, false);
                else if (t % 3 == 1)
                    watcher->photoDone(photos[t], kKXNoError, true);
                else
                    watcher->photoCatalogFailed(photos[t]);
            }
        });
    }
    // The counts are final only when all the threads have ended.
    for (std::thread& thread : threads)
        thread.join();
    KXWatchedFolderStats stats;
    ASSERT_OK(watcher->folderModel()->getFolderStats(root, stats));
    // Two threads of each kind with 150 rounds make 300. If two threads read the record, each
    // added one and each stored it, one addition would be lost and the number would be lower.
    EXPECT_EQ(stats.previewsDone, 2 * kRounds);
    EXPECT_EQ(stats.metadataDone, 2 * kRounds);
    EXPECT_EQ(stats.metadataErrors, 2 * kRounds);
}

TEST(CatalogWatcherProgress, IsReportedOnWholeStepsAndAlwaysAtAHundred)
{
    struct Case {
        int photos, done, errors, percent;
        bool paused, report;
    };
    // Errors count towards the percentage, so 4 photos with 4 errors are at 100, and so is a
    // folder without photos. A pause silences the report at 2 percent but not the one at 100.
    // Nothing is reported at 0 percent.
    const Case cases[] = {
        {1200, 12, 0, 1, false, true}, // big folders report every percent
        {500, 5, 0, 1, false, false},  // the others every second one
        {500, 10, 0, 2, false, true},  {500, 10, 0, 2, true, false},
        {500, 0, 0, 0, false, false},  {500, 0, 500, 100, true, true}, // complete is always reported
        {0, 0, 0, 100, true, true},    {4, 0, 4, 100, false, true},
    };
    for (const Case& c : cases) {
        KXWatchedFolderStats stats;
        stats.photoCount = c.photos;
        stats.previewsDone = c.done;
        stats.previewErrors = c.errors;
        // Checked first, because the report below is asked for at this percentage.
        ASSERT_EQ(stats.percentage(), c.percent);
        EXPECT_EQ(KXExploreCatalogWatcherController::reportsProgress(stats, c.percent, c.paused), c.report)
            << c.photos << " photos at " << c.percent << "%";
    }
}

TEST_F(CatalogWatcherTest, DetachingTheBridgeWaitsForItsUsersAndEndsTheThreadForGood)
{
    makeFolder("wait");
    const KXExploreKey photo = addPhoto("wait", "a.jpg");
    KXExploreCatalogWatcherController* watcher = idleController();
    // The fixture leaves the thread idle; it is started here so that its end can be seen after the
    // detach.
    ASSERT_OK(watcher->startWatchingCatalogFolders());
    ASSERT_TRUE(waitUntil([&] { return watcher->isRunning(); }));

    auto bridge = KXMakeShared<FakePreviewBridge>();
    watcher->setPreviewGenerator(bridge.get());
    // Must be set before the check starts, or the request could pass through the bridge before the
    // detach begins.
    bridge->holdRequests(true);
    std::thread user([&] {
        bool hasMetadata = false, hasPreview = false, valid = true;
        watcher->checkPhoto(photo, hasMetadata, hasPreview, valid);
    });
    // Without this wait the detach could come before the check had reached the bridge, and there
    // would be no user to wait for.
    ASSERT_TRUE(bridge->waitForRunningRequest());

    // Atomic because one thread sets it while the test polls it.
    std::atomic<bool> detached = false;
    std::thread detacher([&] {
        watcher->setPreviewGenerator(nullptr);
        detached = true;
    });
    // The detach is still waiting for the photo check that uses the bridge.
    EXPECT_FALSE(waitUntil([&] { return detached.load(); }, std::chrono::milliseconds(300)));
    // The release has to come before the joins: the check is blocked in the bridge, and the detach
    // is blocked by the check.
    bridge->holdRequests(false);
    user.join();
    detacher.join();
    EXPECT_TRUE(detached);
    // Detaching ends the thread as well: no `shutdown()` has been called by now.
    EXPECT_TRUE(waitUntil([&] { return watcher->isFinished(); }));
    // The one reference left is that of the test itself.
    EXPECT_EQ(bridge->RefCount(), 1) << "the controller keeps no reference on a detached bridge";
}

TEST_F(CatalogWatcherTest, TheAuditAsksForMissingPreviewsAndMarksWhatIsAnalysed)
{
    const KXExploreKey root = makeFolder("audit", true);
    const KXExploreKey with = addPhoto("audit", "with.jpg");
    const KXExploreKey without = addPhoto("audit", "without.jpg");
    KXExploreCatalogWatcherController* watcher = idleController();

    // Without a bridge the audit waits, and nothing counts as audited.
    EXPECT_FALSE(watcher->runCatalogAudit());
    EXPECT_EQ(watcher->auditCount(), 0);
    KXExploreCatalogStatus status;
    // A marker that no count of photos can equal, so finding it unchanged proves that nothing was
    // written.
    status.photos = -1;
    watcher->getCatalogStatus(status);
    EXPECT_EQ(status.photos, -1) << "the status is left alone until an audit has completed";

    auto bridge = KXMakeShared<FakePreviewBridge>();
    // Only one of the two photos gets a preview, so the audit should ask for the other one alone.
    bridge->givePreview("with.jpg", with);
    watcher->setPreviewGenerator(bridge.get());
    bridge->clearCalls();

    // With the keyword analysis off, nothing is to be analysed.
    watcher->queueCatalogAudit(true, true);
    // Called directly, since no thread is there to take up the queued audit; its results are
    // complete when it returns.
    ASSERT_TRUE(watcher->runCatalogAudit());
    EXPECT_EQ(watcher->auditCount(), 1);
    EXPECT_EQ(bridge->calls(), (std::vector<std::string> {"invalidate:without.jpg", "request:without.jpg"}))
        << "with queue previews, a photo without a preview is dropped before it is asked for";

    KXExploreCatalogStatusModel::PhotoEntry entry;
    ASSERT_TRUE(watcher->statusModel()->photoEntry(with, entry));
    EXPECT_TRUE(entry.hasPreview);
    // With nothing to analyse, the photo is marked as analysed at once, so that it doesn't wait as
    // unfinished work in the status.
    EXPECT_TRUE(entry.analyzed);
    ASSERT_TRUE(watcher->statusModel()->photoEntry(without, entry));
    EXPECT_FALSE(entry.hasPreview);

    bridge->clearCalls();
    // The second argument turns off the queueing of previews: the old preview isn't dropped first,
    // but the missing one is still asked for.
    watcher->queueCatalogAudit(true, false);
    ASSERT_TRUE(watcher->runCatalogAudit());
    EXPECT_EQ(bridge->calls(), std::vector<std::string> {"request:without.jpg"});

    // The status is read from numbers that the model gathers in `refresh()`, so that has to come
    // first.
    watcher->statusModel()->refresh();
    watcher->getCatalogStatus(status);
    EXPECT_TRUE(status.active);
    EXPECT_EQ(status.photos, 2);
    EXPECT_EQ(status.photosNeedingAnalysis, 0);
    (void)root;
}

TEST_F(CatalogWatcherTest, AnalysisRequestsFollowTheFoldersSetting)
{
    const KXExploreKey none = makeFolder("none", true), labels = makeFolder("labels", true),
                       keywords = makeFolder("keywords", true);
    // The last argument picks the analysis: 1 for none, 2 for what the keyword parameters allow, 3
    // for labels and histogram only.
    ASSERT_OK(service()->setCatalogSettings(none, kKXExploreCatalogPreviewPolicyDefault, 3, 1));
    ASSERT_OK(service()->setCatalogSettings(labels, kKXExploreCatalogPreviewPolicyDefault, 3, 3));
    ASSERT_OK(service()->setCatalogSettings(keywords, kKXExploreCatalogPreviewPolicyDefault, 3, 2));
    const KXExploreKey inNone = addPhoto("none", "a.jpg"), inLabels = addPhoto("labels", "a.jpg"),
                       inKeywords = addPhoto("keywords", "a.jpg");
    KXExploreParams* params = KXExploreParams::globalInstance();
    for (const QString& name : {KXExploreParams::kKeylume_Enabled, KXExploreParams::kKeylume_ScanFaces,
                                KXExploreParams::kKeylume_UseGPS, KXExploreParams::kKeylume_ScanObjects})
        params->addParam(name, true);
    // Off on purpose: the folder set to labels must ask for the histogram even so, which shows
    // that the parameters aren't consulted for it.
    params->addParam(KXExploreParams::kKeylume_ScanHistogramProperties, false);
    KXExploreCatalogWatcherController* watcher = idleController();

    KXExploreCatalogPipelineRequest request;
    EXPECT_FALSE(watcher->makeAnalysisRequest(inNone, false, request));

    request = {};
    // Set by the caller beforehand, to see that the request is added to and not started afresh.
    request.runPanoptic = true;
    ASSERT_TRUE(watcher->makeAnalysisRequest(inLabels, false, request));
    KXExploreCatalogPipelineRequest expected;
    expected.detectThings = expected.analyzeHistogram = expected.runPanoptic = true;
    EXPECT_EQ(request, expected) << "labels and histogram only, whatever the keyword parameters say";

    // An empty request again, so that no flag from the labels case can slip into this one.
    request = {};
    ASSERT_TRUE(watcher->makeAnalysisRequest(inKeywords, false, request));
    expected = {};
    // Faces, place and objects follow the parameters that are on, and the histogram stays out
    // because its parameter is off. The last flag comes out set although the caller left it alone
    // this time.
    expected.detectFaces = expected.identifyLocation = expected.detectThings = expected.runPanoptic = true;
    EXPECT_EQ(request, expected);

    // This switch stands above the others: they are still on, yet the folder that asks for
    // keywords gets no request.
    params->updateParam(KXExploreParams::kKeylume_Enabled, false);
    request = {};
    EXPECT_FALSE(watcher->makeAnalysisRequest(inKeywords, false, request));
    // The parameters belong to a global instance, so any that were left behind would change the
    // tests that run later.
    for (const QString& name :
         {KXExploreParams::kKeylume_Enabled, KXExploreParams::kKeylume_ScanFaces, KXExploreParams::kKeylume_UseGPS,
          KXExploreParams::kKeylume_ScanObjects, KXExploreParams::kKeylume_ScanHistogramProperties})
        params->removeParam(name);
}

TEST_F(CatalogWatcherTest, ChangedPhotosAreQueuedForAnalysisAndWithdrawnWithTheirFolder)
{
    const KXExploreKey folder = makeFolder("changed", true);
    const KXExploreKey photo = addPhoto("changed", "a.jpg");
    KXExploreParams* params = KXExploreParams::globalInstance();
    for (const QString& name : {KXExploreParams::kKeylume_Enabled, KXExploreParams::kKeylume_UseGPS})
        params->addParam(name, true);
    KXExploreCatalogWatcherController* watcher = idleController();
    // Held, so that what is queued stays pending.
    watcher->pipeline()->pause();
    // Gives the request at the head of the queue, or nothing when the queue is empty, where
    // `front()` mustn't be called.
    const auto pending = [&] {
        const auto entries = KXExploreCatalogPipelineTestAccess::pending(*watcher->pipeline());
        return entries.isEmpty() ? std::optional<KXExploreCatalogPipelineRequest>() : entries.front().request;
    };

    // The 4 is the kind of change. The 7 is a value of the caller's, which travels with the
    // request and comes out unchanged.
    watcher->catalogPhotoChanged(photo, 4, 7, false);
    ASSERT_TRUE(pending());
    EXPECT_FALSE(pending()->identifyLocation) << "a change with bit 4 never asks for the photo's place";
    EXPECT_EQ(pending()->callerValue, 7);

    // Takes the key of the folder, not that of the photo: what waits for the photos inside goes
    // with it.
    watcher->stopProcessingPhoto(folder);
    EXPECT_FALSE(pending());

    // The same photo with another kind of change: now the parameter for the place takes effect, so
    // it was the bit that held it back before.
    watcher->catalogPhotoChanged(photo, 1, 0, false);
    ASSERT_TRUE(pending());
    EXPECT_TRUE(pending()->identifyLocation);

    // New folder settings replace what its waiting photos are to get.
    ASSERT_OK(service()->setCatalogSettings(folder, kKXExploreCatalogPreviewPolicyDefault, 3, 3));
    // The service stores the setting; this controller is the test's own and is told separately.
    // The waiting request then changes in place: setting 3 asks for labels and histogram and drops
    // the place.
    EXPECT_OK(watcher->setCatalogSettings(folder));
    ASSERT_TRUE(pending());
    EXPECT_TRUE(pending()->detectThings && pending()->analyzeHistogram);
    EXPECT_FALSE(pending()->identifyLocation);
    for (const QString& name : {KXExploreParams::kKeylume_Enabled, KXExploreParams::kKeylume_UseGPS})
        params->removeParam(name);
}

TEST_F(CatalogWatcherTest, TheProxyPassesOnOnlyTheCatalogsOwnListings)
{
    const KXQtPath folder = folderPath("listed");
    KXExploreCatalogWatcherController* watcher = idleController();
    KXExploreWatcherProxy* proxy = watcher->watcherProxy();
    // The model is refreshed on each call, as a start that has been noted would otherwise not show
    // in the status yet.
    const auto scanning = [&] {
        watcher->statusModel()->refresh();
        KXExploreCatalogStatus status;
        watcher->statusModel()->getStatus(status);
        return status.scanning;
    };
    // The foreign listing has to come first: once the catalog's own start has set the flag, a
    // foreign one could no longer be seen to leave it alone.
    proxy->notifyStart(folder, folder, catalogContext(QStringLiteral("sync")));
    EXPECT_FALSE(scanning());
    proxy->notifyStart(folder, folder, catalogContext());
    EXPECT_TRUE(scanning());

    KXExploreDSPathResultList list;
    list.append(result(writePhoto("listed", "a.jpg"), kKXExploreDSAdded));
    // The same list is passed twice and only the name in the context differs, so the name alone
    // decides.
    proxy->newResultsAvailable(list, catalogContext(QStringLiteral("sync")));
    EXPECT_TRUE(watcher->pendingFolderWorkCopy().empty());
    proxy->newResultsAvailable(list, catalogContext());
    EXPECT_EQ(watcher->pendingFolderWorkCopy(), std::vector<KXExploreKey> {keyOf(folder)});
}

TEST_F(CatalogWatcherTest, ASecondShutdownWritesNoSecondReport)
{
    const QString desktop = tempPath("desktop");
    QDir().mkpath(desktop);
    // The desktop folder is looked up in this XDG file. Pointing it at a temporary folder keeps
    // the report off the real desktop and tells the test where to find it.
    writeFile(QString::fromUtf8(qgetenv("XDG_CONFIG_HOME")) + "/user-dirs.dirs",
              QStringLiteral("XDG_DESKTOP_DIR=\"%1\"\n").arg(desktop).toUtf8());
    const QString report = desktop + "/CatalogPerformance.csv";

    KXExploreCatalogWatcherController* watcher = idleController();
    // Turned on before the first shutdown, which is when the report is written.
    watcher->setCatalogPerformance(true);
    watcher->shutdown();
    ASSERT_TRUE(QFile::exists(report));
    EXPECT_TRUE(readFile(report).startsWith("Path, Timeline (s)"));
    // Deleted so that a second report would be noticed as a new file. `TearDown()` calls
    // `shutdown()` once more, so repeated calls are ordinary here.
    QFile::remove(report);
    watcher->shutdown();
    EXPECT_FALSE(QFile::exists(report));
}

// A controller whose preview bridge has gone starts its thread all the same, which ends at once; one that has been shut
// down starts none, which nothing would wait for.
TEST_F(CatalogWatcherTest, AStoppedControllerStartsNoThreadThatOutlivesIt)
{
    {
        // Built here and not by `idleController()`, since the controller has to be gone at the end
        // of this block.
        auto detached = KXMakeShared<KXExploreCatalogWatcherController>(service(), nullptr, nullptr,
                                                                        service()->watcherController());
        auto bridge = KXMakeShared<FakePreviewBridge>();
        detached->setPreviewGenerator(bridge.get());
        // The detach comes before any thread has been started, so the end of the thread is already
        // decided when the start is asked for.
        detached->setPreviewGenerator(nullptr);
        // Must be in place before the start, because the thread may write its last line at once.
        const LogCapture log;
        ASSERT_OK(detached->startWatchingCatalogFolders());
        // The time limit makes a thread that doesn't end fail the test instead of hanging it.
        EXPECT_TRUE(detached->wait(QDeadlineTimer(20000)));
        EXPECT_TRUE(detached->isFinished());
        // The log line shows that `run()` was entered and came to its end, so the thread was
        // really started.
        EXPECT_NE(log.text().find("KXExploreCatalogWatcherController::run(): Thread finished."), std::string::npos)
            << log.text();
    }
    auto shutDown
        = KXMakeShared<KXExploreCatalogWatcherController>(service(), nullptr, nullptr, service()->watcherController());
    shutDown->shutdown();
    // The call still answers with success; what counts is that no thread comes of it.
    ASSERT_OK(shutDown->startWatchingCatalogFolders());
    // A thread that was never started is neither running nor finished, while a started one would
    // be one or the other, however quickly it ended.
    EXPECT_FALSE(shutDown->isRunning() || shutDown->isFinished()) << "the thread was started";
    // Released while the service it was built on is still there.
    shutDown.reset();
}

} // namespace
