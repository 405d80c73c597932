/*
 * Checks how the progress of cataloging a root folder is counted and announced. The first tests
 * feed reports straight into a KXExploreCatalogProgressEntry, the tally kept for one root, with no
 * service or disk behind it. The later ones use KXExploreCatalogProgress on a running catalog,
 * where a root is begun, its subfolders are found and report percentages, and the end of the scan
 * or of the last folder in work closes the root. They look at the entry, the count stored in the
 * root's folder item and the messages that reach the listener, which arrive late and so are waited
 * for.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogProgress.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogProgressEntry.h"
#include "Tests/Support/TestSupport.h"

namespace {

// Makes the key without the service, so these tests can name folders that exist nowhere.
KXExploreKey folderKey(const QString& path)
{
    KXExploreKey key;
    EXPECT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypeFolder, path, key));
    return key;
}

KXQtPath folder(const QString& path)
{
    return KXQtPath(path, true);
}

// One root and one subfolder, built new for each test, so that all counts start at 0.
class ProgressEntryTest : public ::testing::Test {
protected:
    KXExploreCatalogProgressEntry mEntry {folderKey("/root"), folder("/root")};
    const KXExploreKey mA = folderKey("/root/a");
    const KXQtPath mPathA = folder("/root/a");
};

// Takes one folder through found, 50 % and finished. folderCount rises when the folder is first
// found and foldersComplete when it reaches 100; repeated findings and reports leave both at 1.
TEST_F(ProgressEntryTest, AFoundSubfolderIsInWorkUntilItReaches100)
{
    mEntry.addSubfolderProgress(mA, mPathA);
    mEntry.addSubfolderProgress(mA, mPathA);
    EXPECT_EQ(mEntry.folderCount, 1) << "a folder is found once";
    // Starts at -1 so that the 0 expected below must have been written by inProgress.
    int progress = -1;
    EXPECT_TRUE(mEntry.inProgress(mA, &progress));
    EXPECT_EQ(progress, 0);

    mEntry.updateSubfolderProgress(mA, mPathA, QString(), 50, true);
    EXPECT_TRUE(mEntry.inProgress(mA, &progress));
    EXPECT_EQ(progress, 50);
    EXPECT_TRUE(mEntry.progressReported);
    int count = 0;
    int sum = 0;
    // Gives the number of folders and the sum of their percentages, from which an average can be
    // taken; here one folder at 50.
    mEntry.subfolderProgressSums(count, sum);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(sum, 50);

    mEntry.updateSubfolderProgress(mA, mPathA, QString(), 100, true);
    EXPECT_FALSE(mEntry.inProgress(mA));
    EXPECT_TRUE(mEntry.isCompleted(mA));
    EXPECT_EQ(mEntry.folderCount, 1);
    EXPECT_EQ(mEntry.foldersComplete, 1);

    // A finished folder stays finished: neither a report nor a new finding counts it again.
    mEntry.updateSubfolderProgress(mA, mPathA, QString(), 30, true);
    mEntry.addSubfolderProgress(mA, mPathA);
    EXPECT_FALSE(mEntry.inProgress(mA));
    EXPECT_EQ(mEntry.folderCount, 1);
    EXPECT_EQ(mEntry.foldersComplete, 1);
}

// A folder whose first report is already 100 raises both counts but leaves no record. With nothing
// to recognize it by, a second such report counts it again, giving 2 found and 2 complete.
TEST_F(ProgressEntryTest, AFolderDoneBeforeItWasFoundCountsEachTime)
{
    mEntry.updateSubfolderProgress(mA, mPathA, QString(), 100, true);
    EXPECT_EQ(mEntry.folderCount, 1);
    EXPECT_EQ(mEntry.foldersComplete, 1);
    EXPECT_FALSE(mEntry.isCompleted(mA)) << "no record is kept of it";
    mEntry.updateSubfolderProgress(mA, mPathA, QString(), 100, true);
    EXPECT_EQ(mEntry.folderCount, 2);
    EXPECT_EQ(mEntry.foldersComplete, 2);
}

TEST_F(ProgressEntryTest, ReportsOutsideTheRootOrWithoutAKeyChangeNothing)
{
    // "/rootless/a" begins with the same letters as "/root" but is not inside it, so comparing the
    // paths as plain text would wrongly accept it. "/" lies above the root and is refused as well.
    for (const QString& path : {"/other", "/rootless/a", "/"}) {
        mEntry.addSubfolderProgress(folderKey(path), folder(path));
        mEntry.updateSubfolderProgress(folderKey(path), folder(path), QString(), 40, true);
    }
    mEntry.addSubfolderProgress(KXExploreKey(), mPathA);
    // Here the key is good and the path is empty; the line before has it the other way round.
    // Either one is enough for the report to be ignored.
    mEntry.updateSubfolderProgress(mA, KXQtPath(), QString(), 40, true);
    EXPECT_EQ(mEntry.folderCount, 0);
    EXPECT_FALSE(mEntry.progressReported);

    // The root itself lies under the root.
    mEntry.addSubfolderProgress(mEntry.rootKey(), mEntry.rootPath());
    EXPECT_EQ(mEntry.folderCount, 1);
}

TEST_F(ProgressEntryTest, ProgressIsKeptWithin0And100)
{
    // Taken as 0. The report still puts the folder in work, though it was never added before.
    mEntry.updateSubfolderProgress(mA, mPathA, QString(), -20, true);
    int progress = -1;
    EXPECT_TRUE(mEntry.inProgress(mA, &progress));
    EXPECT_EQ(progress, 0);
    EXPECT_FALSE(mEntry.progressReported) << "0 is no progress";
    mEntry.updateSubfolderProgress(mA, mPathA, QString(), 150, true);
    // The report of -20 already made a record, so the folder can be looked up as completed, unlike
    // one whose very first report is 100.
    EXPECT_TRUE(mEntry.isCompleted(mA)) << "150 counts as 100";
}

// The limit itself is not enough: 996 of 1000 is 99.6 % and complete, while 995 of 1000 is exactly
// 99.5 % and not. A finished scan that found no folder is complete, and no count is complete while
// the scan still runs.
TEST(ProgressEntry, CompleteOnlyAfterTheScanAndAbove99Point5Percent)
{
    struct Case {
        bool scanComplete;
        int found;
        int finished;
        bool complete;
    };
    for (const Case& test :
         {Case {true, 1000, 996, true}, Case {true, 1000, 995, false}, Case {true, 0, 0, true}, Case {true, 3, 3, true},
          Case {true, 3, 2, false}, Case {false, 0, 0, false}, Case {false, 10, 10, false}}) {
        KXExploreCatalogProgressEntry entry(folderKey("/root"), folder("/root"));
        entry.isScanComplete = test.scanComplete;
        entry.folderCount = test.found;
        entry.foldersComplete = test.finished;
        EXPECT_EQ(entry.isComplete(), test.complete) << test.scanComplete << " " << test.found << " " << test.finished;
    }
}

// Without the service, beginning a root has no effect. A root that is not tracked counts as done
// and at 100 %, so a caller that waits for it does not wait for ever; an empty path gets the same
// answer.
TEST(CatalogProgress, WithoutTheServiceNoRootIsTrackedAndEveryRootIsDone)
{
    const auto progress = KXMakeShared<KXExploreCatalogProgress>();
    progress->beginCatalogProgress(folder("/root"));
    EXPECT_FALSE(progress->isTracked(folderKey("/root")));
    EXPECT_TRUE(progress->isAllCatalogWorkCompleteForRootPath(folder("/root"), true));
    EXPECT_EQ(progress->catalogProgressPercent(folder("/root")), 100);
    EXPECT_EQ(progress->catalogProgressPercent(KXQtPath()), 100);
}

} // namespace

#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"

namespace {

/// A tracker on a running catalog, with a root folder and subfolders on disk and in the catalog.
class CatalogProgressServiceTest : public ExploreServiceFixture {
protected:
    void SetUp() override
    {
        ExploreServiceFixture::SetUp();
        mRoot = makeFolder("root");
        mProgress = KXMakeShared<KXExploreCatalogProgress>();
    }

    // Makes the folder both on disk and in the catalog. Missing parents are made on disk too, but
    // no catalog items are made here for them.
    KXQtPath makeFolder(const QString& relative)
    {
        const KXQtPath path(photosFolder().toString() + "/" + relative, true);
        EXPECT_TRUE(QDir().mkpath(path.toString()));
        KXSharedPtrCpp<KXExploreBaseItem> item;
        bool created = false;
        EXPECT_OK(service()->makeFolder(path, item.outRef(), created, false));
        return path;
    }
    // Also works for a path that has no catalog item, which the tests use for folders that exist
    // only as reports.
    KXExploreKey keyOf(const KXQtPath& path)
    {
        KXExploreKey key;
        EXPECT_OK(service()->keyFromPath(path, key));
        return key;
    }
    // Changes a copy of the root's item and writes it back with update(); without that step the
    // catalog would keep the old count. The item's lock covers just the change.
    void setStoredCount(int count)
    {
        KXSharedPtrCpp<KXExploreFolder> folder;
        ASSERT_OK(service()->readFolderCopy(keyOf(mRoot), folder.outRef()));
        ASSERT_TRUE(folder);
        {
            KXExploreItemLocker locker(folder.get());
            folder->setDescendantCount(count);
        }
        ASSERT_OK(service()->update(folder.get(), 0, QStringLiteral("test")));
    }
    int storedCount()
    {
        KXSharedPtrCpp<KXExploreFolder> folder;
        EXPECT_OK(service()->readFolderCopy(keyOf(mRoot), folder.outRef()));
        // -2 stands for a folder that could not be read, so that it cannot be taken for a count.
        return folder ? folder->descendantCount() : -2;
    }
    /// The messages of one kind for a key, once the bus has delivered `count` of them.
    std::vector<KXExploreServiceChange> messages(KXExploreMessage kind, const KXExploreKey& key, size_t count)
    {
        // Filters the listener's whole record again at each poll. The result can therefore hold
        // more than `count` messages, and a test that compares the size also notices extra ones
        // that have come by then.
        const auto matching = [&] {
            std::vector<KXExploreServiceChange> found;
            for (const auto& change : listener().changes(kind))
                if (change.key == key)
                    found.push_back(change);
            return found;
        };
        EXPECT_TRUE(waitUntil([&] { return matching().size() >= count; }, std::chrono::seconds(20)));
        return matching();
    }

    KXQtPath mRoot;
    KXSharedPtrCpp<KXExploreCatalogProgress> mProgress;
};

// What the tracker is handed without the thing its steps would read: a root that the catalog holds no folder for
// (tracked all the same, with no stored count to read or write), a missing watch record (no root, so nothing is left
// to do), and a catalog service that has gone while a root ends or a folder is finished (no message to send). The
// rows that stop the service come last.
TEST_F(CatalogProgressServiceTest, RefusesWhatItCannotTake)
{
    const KXQtPath loose(photosFolder().toString() + "/uncataloged", true);
    const KXExploreKey looseKey = keyOf(loose);
    ASSERT_TRUE(looseKey.isValid());
    const KXQtPath a = makeFolder("root/a");
    // The keys are made before any row runs, because keyOf needs the service and the third row
    // stops it.
    const KXExploreKey aKey = keyOf(a);
    const KXExploreKey rootKey = keyOf(mRoot);
    // The rows share one tracker and the service, and run in this order; a row placed after the
    // third would find no service.
    const std::pair<const char*, std::function<bool()>> rows[] = {
        {"no folder item",
         [&] {
             mProgress->beginCatalogProgress(loose);
             const bool began = messages(kExploreCatalogRootBegin, looseKey, 1).size() == 1;
             mProgress->endCatalogProgressScan(loose);
             return began && messages(kExploreCatalogRootEnd, looseKey, 1).size() == 1
                 && mProgress->catalogProgressPercent(loose) == 100;
         }},
        {"no watch record", [&] { return mProgress->isAllCatalogWorkCompleteForRootPath(nullptr); }},
        {"no service when a root ends",
         [&] {
             // The subfolder at 50 % keeps the root tracked after its scan has ended. With the
             // service stopped, its report of 100 must still drop the root, although nothing can
             // be stored or sent.
             mProgress->beginCatalogProgress(mRoot);
             mProgress->addSubfolderProgress(aKey, a);
             mProgress->updateSubfolderProgress(aKey, a, QString(), 50, false);
             mProgress->endCatalogProgressScan(mRoot);
             const bool waited = mProgress->isTracked(rootKey);
             stopService();
             mProgress->updateSubfolderProgress(aKey, a, QString(), 100, false);
             return waited && !mProgress->isTracked(rootKey);
         }},
        {"no service when a folder is finished",
         [&] {
             // No root is tracked any more and there is no service; the row shows that the three
             // calls return all the same.
             mProgress->updateEntriesForPath(a, aKey);
             mProgress->updateEntriesForRenamedPath(a, a, aKey);
             mProgress->updateEntriesForOfflinePath(aKey, "offline", a);
             return true;
         }},
    };
    for (const auto& [what, run] : rows)
        EXPECT_TRUE(run()) << what;
}

TEST_F(CatalogProgressServiceTest, ASubfolderStartsProgressesAndStopsThenTheRootEnds)
{
    const KXQtPath sub = makeFolder("root/a");
    const KXExploreKey rootKey = keyOf(mRoot);
    const KXExploreKey subKey = keyOf(sub);
    mProgress->beginCatalogProgress(mRoot);
    ASSERT_TRUE(mProgress->isTracked(rootKey));
    EXPECT_EQ(messages(kExploreCatalogRootBegin, rootKey, 1).size(), 1u);

    // The start message is expected with progress 0, so it belongs to the finding of the folder
    // and not to the report of 50 that follows.
    mProgress->addSubfolderProgress(subKey, sub);
    mProgress->updateSubfolderProgress(subKey, sub, "working", 50, true);
    mProgress->updateSubfolderProgress(subKey, sub, "done", 100, false);
    const auto started = messages(kExploreStartProcessingWatchedFolder, subKey, 1);
    EXPECT_EQ(started[0].progress, 0.0f);
    EXPECT_EQ(started[0].itemType, kExploreItemTypeFolder);
    const auto progressed = messages(kExploreProcessingWatchedFolder, subKey, 1);
    EXPECT_EQ(progressed[0].progress, 50.0f);
    EXPECT_EQ(progressed[0].text, "working");
    const auto stopped = messages(kExploreStopProcessingWatchedFolder, subKey, 1);
    // The text given with a report arrives as `text` in a progress message but as `guid` in the
    // stop message.
    EXPECT_EQ(stopped[0].guid, "done") << "sent even without notify";

    EXPECT_FALSE(mProgress->isAllCatalogWorkCompleteForRootPath(mRoot, true)) << "the scan isn't over";
    // The only folder found is finished by now, so the end of the scan ends the root at once and
    // stores its count of 1.
    mProgress->endCatalogProgressScan(mRoot);
    EXPECT_FALSE(mProgress->isTracked(rootKey));
    EXPECT_EQ(messages(kExploreCatalogRootEnd, rootKey, 1).size(), 1u);
    EXPECT_EQ(storedCount(), 1) << "the number of folders found is kept in the root folder";
    // True now for another reason than a finished tally: the root is no longer tracked.
    EXPECT_TRUE(mProgress->isAllCatalogWorkCompleteForRootPath(mRoot, true));
}

TEST_F(CatalogProgressServiceTest, ARootWhoseScanEndsWithFoldersInWorkEndsWithTheLastOfThem)
{
    const KXQtPath a = makeFolder("root/a");
    const KXQtPath b = makeFolder("root/b");
    mProgress->beginCatalogProgress(mRoot);
    mProgress->beginCatalogProgress(mRoot);
    mProgress->addSubfolderProgress(keyOf(a), a);
    mProgress->addSubfolderProgress(keyOf(b), b);
    mProgress->updateSubfolderProgress(keyOf(a), a, QString(), 100, true);
    // `b` has been found but not finished, so the root outlives its scan and ends with the last
    // report below.
    mProgress->endCatalogProgressScan(mRoot);
    ASSERT_TRUE(mProgress->isTracked(keyOf(mRoot)));
    EXPECT_EQ(mProgress->entryForRoot(keyOf(mRoot))->folderCount, 2) << "beginning twice keeps the first entry";
    // The 100 reported for `a` finishes it but does not count as reported progress, so the
    // percentage is not yet worked out.
    EXPECT_EQ(mProgress->catalogProgressPercent(mRoot), 100) << "no folder has reported progress yet";
    mProgress->updateSubfolderProgress(keyOf(b), b, QString(), 30, true);
    // One of two folders done gives 50, and 30 % of the remaining 50 gives 15, together 65.
    EXPECT_EQ(mProgress->catalogProgressPercent(mRoot), 65) << "half done, and the other half 30 % done";

    mProgress->updateSubfolderProgress(keyOf(b), b, QString(), 100, true);
    EXPECT_FALSE(mProgress->isTracked(keyOf(mRoot)));
    EXPECT_EQ(messages(kExploreCatalogRootEnd, keyOf(mRoot), 1).size(), 1u);
    EXPECT_EQ(mProgress->catalogProgressPercent(mRoot), 100);
}

// Fractions are cut off, not rounded: 5 + 47.5 gives 52. With no stored count the 4 found are the
// total, so 1 done is 25, the other 75 at 50 % add 37.5, and 62.5 becomes 62.
TEST_F(CatalogProgressServiceTest, PercentWeighsFinishedFoldersAgainstTheStoredCountWhileFewAreFound)
{
    struct Case {
        int stored;
        int found;
        int finished;
        int percent;
    };
    // 10 of 100 found: the total is 100, so 5 done count as 5 %, and the average of 50 over the rest as 47.5 %.
    // 80 of 100 found: the total stays 80, 40 done are half, and the others at 50 % add a quarter.
    for (const Case& test : {Case {100, 10, 5, 52}, Case {100, 80, 40, 75}, Case {0, 4, 1, 62}}) {
        SCOPED_TRACE(test.found);
        // Stored before the root is begun, because the entry takes the count over from the root's
        // folder as folderCountInEs.
        setStoredCount(test.stored);
        const auto progress = KXMakeShared<KXExploreCatalogProgress>();
        progress->beginCatalogProgress(mRoot);
        for (int i = 0; i < test.found; ++i) {
            // These folders are neither on disk nor in the catalog; a key and a path under the
            // root are all that a report needs.
            const KXQtPath sub(mRoot.toString() + QStringLiteral("/s%1").arg(i), true);
            // The first `finished` folders report 100 at once and are counted as found and done.
            // The rest stay at 50, which keeps the root tracked after its scan ends, so that its
            // entry can still be read.
            progress->updateSubfolderProgress(keyOf(sub), sub, QString(), i < test.finished ? 100 : 50, true);
        }
        progress->endCatalogProgressScan(mRoot);
        KXExploreCatalogProgressEntry* entry = progress->entryForRoot(keyOf(mRoot));
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->folderCountInEs, test.stored);
        EXPECT_EQ(progress->catalogProgressPercent(mRoot), test.percent);
    }
}

TEST_F(CatalogProgressServiceTest, AStalledRootIsDroppedAndAnnouncedOnlyWhenAsked)
{
    for (const bool notify : {false, true}) {
        SCOPED_TRACE(notify);
        // The messages of the round before would otherwise be counted in this one.
        forgetMessages();
        const auto progress = KXMakeShared<KXExploreCatalogProgress>();
        progress->beginCatalogProgress(mRoot);
        ASSERT_TRUE(progress->isTracked(keyOf(mRoot)));
        // No time that has passed is below 0, so a limit of -1 makes the root count as stalled at
        // once, without a wait in the test.
        progress->setStallPeriodMs(-1);
        // The scan was never ended, so the root can be done here only because it has stalled.
        // `notify` decides about the message, not about the dropping.
        EXPECT_TRUE(progress->isAllCatalogWorkCompleteForRootPath(mRoot, notify));
        EXPECT_FALSE(progress->isTracked(keyOf(mRoot)));
        // A marker message shows that everything sent before it was delivered.
        service()->sendMessage(keyOf(mRoot), "marker", kExploreKeywordsChanged, kExploreItemTypeFolder, false);
        ASSERT_TRUE(listener().waitForKind(kExploreKeywordsChanged));
        EXPECT_EQ(listener().changes(kExploreCatalogRootEnd).size(), notify ? 1u : 0u);
    }
}

TEST_F(CatalogProgressServiceTest, ProgressIsAnnouncedOnlyWhenAskedAndOnceSomeFolderHasMoved)
{
    const KXQtPath a = makeFolder("root/a");
    const KXQtPath b = makeFolder("root/b");
    const KXQtPath c = makeFolder("root/c");
    mProgress->beginCatalogProgress(mRoot);
    // `a` is recorded by this report without a start message, and it gets none later: the starts
    // expected below are those of `b` and `c`.
    mProgress->updateSubfolderProgress(keyOf(a), a, QString(), 0, true);   // nothing has moved yet: no message
    mProgress->updateSubfolderProgress(keyOf(a), a, QString(), 20, false); // not asked for: no message
    mProgress->updateSubfolderProgress(keyOf(b), b, "b", 30, true);        // a new folder: start, at 30
    mProgress->updateSubfolderProgress(keyOf(c), c, QString(), 0, true);   // some folder has moved: start, at 0
    mProgress->updateSubfolderProgress(keyOf(a), a, QString(), 100, false);
    // The stop is sent last, so once it is here the earlier messages have been delivered too. Only
    // then does it mean anything that no progress message is found.
    const auto stops = messages(kExploreStopProcessingWatchedFolder, keyOf(a), 1);
    EXPECT_EQ(stops.size(), 1u) << "a folder's end is always announced";
    EXPECT_TRUE(listener().changes(kExploreProcessingWatchedFolder).empty());
    const auto starts = listener().changes(kExploreStartProcessingWatchedFolder);
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_EQ(starts[0].key, keyOf(b));
    EXPECT_EQ(starts[0].progress, 30.0f);
    EXPECT_EQ(starts[0].text, "b");
    EXPECT_EQ(starts[1].key, keyOf(c));
}

TEST_F(CatalogProgressServiceTest, AFinishedFolderCompletesItsOwnRecordOnly)
{
    const KXQtPath a = makeFolder("root/a");
    // Found under its own key two levels below the root, with `b` between them, which is never
    // reported itself.
    const KXQtPath deep = makeFolder("root/b/c");
    const KXQtPath b(mRoot.toString() + "/b", true);
    mProgress->beginCatalogProgress(mRoot);
    mProgress->addSubfolderProgress(keyOf(a), a);
    mProgress->addSubfolderProgress(keyOf(deep), deep);
    // The scan is not ended in this test, so the root stays tracked and the pointer can be used
    // down to the last check.
    KXExploreCatalogProgressEntry* entry = mProgress->entryForRoot(keyOf(mRoot));

    // Records are matched by the folder's own key. Finishing `b` says nothing about root/b/c,
    // which may still be in work.
    mProgress->updateEntriesForPath(b, keyOf(b));
    EXPECT_TRUE(entry->inProgress(keyOf(deep))) << "a folder above the record leaves it";
    EXPECT_EQ(entry->foldersComplete, 0);

    // The old path may be empty; the record is found through the new path and its key.
    mProgress->updateEntriesForRenamedPath(KXQtPath(), a, keyOf(a));
    mProgress->updateEntriesForOfflinePath(keyOf(a), "guid-a", a);
    EXPECT_TRUE(entry->isCompleted(keyOf(a)));
    EXPECT_EQ(entry->foldersComplete, 1) << "completed once";
    // Both calls send a stop message for `a` although only the first completes it, so there are
    // two messages for a count of 1. The later one carries the guid passed to the offline call.
    const auto stops = messages(kExploreStopProcessingWatchedFolder, keyOf(a), 2);
    EXPECT_EQ(stops.back().guid, "guid-a");
}

} // namespace
