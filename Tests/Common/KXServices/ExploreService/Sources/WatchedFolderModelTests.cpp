/*
 * Exercises the store of per-folder records behind the folder watcher: the in-memory model, the
 * base model that refuses each call, and the percentage a record works out from its counters. A
 * read of an unknown key still reports success, so presence shows only in whether the caller's
 * record was overwritten. The tests therefore fill a record with telltale values before they read
 * into it. Each test builds its own model, so none depends on another's records.
 */
#include "Common/KXServices/ExploreService/Sources/KXExploreWFCModelMemoryImpl.h"

#include <gtest/gtest.h>

namespace {

KXExploreKey folderKey(const char* name)
{
    return KXExploreKey(std::string(name), KXExploreKey::kOriginExploreService);
}

KXWatchedFolderStats statsWithPhotos(int photos, int done)
{
    KXWatchedFolderStats stats;
    stats.photoCount = photos;
    stats.previewsDone = done;
    return stats;
}

/// Whether the model holds a record for the key: a key without one leaves the caller's record as it was.
bool hasRecord(KXExploreCatalogWatcherControllerModel& model, const KXExploreKey& key)
{
    KXWatchedFolderStats stats;
    // No test here stores a count of -1, so finding it after the read means that nothing was
    // written.
    stats.photoCount = -1;
    model.getFolderStats(key, stats);
    return stats.photoCount != -1;
}

} // namespace

TEST(WatchedFolderModel, StoresReplacesRemovesAndLeavesUnknownKeysAlone)
{
    KXExploreWFCModelMemoryImpl model;
    const KXExploreKey a = folderKey("a");

    KXWatchedFolderStats read = statsWithPhotos(7, 3);
    // The default is true, so a read that reset the record to its defaults would be caught.
    read.volumeOnline = false;
    EXPECT_EQ(model.getFolderStats(a, read), kKXNoError);
    EXPECT_EQ(read.photoCount, 7) << "a key without a record must leave the caller's record alone";
    EXPECT_FALSE(read.volumeOnline);

    KXWatchedFolderStats fresh;
    EXPECT_EQ(model.getFolderStats(a, fresh), kKXNoError);
    EXPECT_EQ(fresh.photoCount, 0);
    EXPECT_TRUE(fresh.volumeOnline);

    EXPECT_EQ(model.setFolderStats(a, statsWithPhotos(1, 1)), kKXNoError);
    // Both counts differ from the first record, and `previewsDone` falls from 1 to 0, so merging
    // the two records would fail below.
    EXPECT_EQ(model.setFolderStats(a, statsWithPhotos(2, 0)), kKXNoError);
    EXPECT_EQ(model.getFolderStats(a, read), kKXNoError);
    EXPECT_EQ(read.photoCount, 2);
    EXPECT_EQ(read.previewsDone, 0);
    EXPECT_TRUE(hasRecord(model, a));

    EXPECT_EQ(model.removeFolder(a), kKXNoError);
    EXPECT_EQ(model.removeFolder(a), kKXNoError);
    EXPECT_FALSE(hasRecord(model, a));
}

TEST(WatchedFolderModel, RenameMovesTheOldRecordOverTheNewKeys)
{
    KXExploreWFCModelMemoryImpl model;
    const KXExploreKey oldKey = folderKey("old"), newKey = folderKey("new");
    model.setFolderStats(oldKey, statsWithPhotos(5, 5));
    // The target key already has 9 photos; the rename must replace them with the old key's 5.
    model.setFolderStats(newKey, statsWithPhotos(9, 0));

    EXPECT_EQ(model.renameFolder(newKey, oldKey), kKXNoError);
    EXPECT_FALSE(hasRecord(model, oldKey));
    KXWatchedFolderStats moved;
    model.getFolderStats(newKey, moved);
    EXPECT_EQ(moved.photoCount, 5);

    // An old key without a record changes nothing.
    EXPECT_EQ(model.renameFolder(folderKey("other"), oldKey), kKXNoError);
    EXPECT_FALSE(hasRecord(model, folderKey("other")));
    EXPECT_TRUE(hasRecord(model, newKey));
}

TEST(WatchedFolderModel, TheBaseModelKeepsNothing)
{
    KXExploreCatalogWatcherControllerModel base;
    KXWatchedFolderStats stats;
    const KXExploreKey a = folderKey("a");
    EXPECT_EQ(base.getFolderStats(a, stats), kKXErrNotImplemented);
    EXPECT_EQ(base.setFolderStats(a, stats), kKXErrNotImplemented);
    EXPECT_EQ(base.removeFolder(a), kKXErrNotImplemented);
    EXPECT_EQ(base.renameFolder(a, a), kKXErrNotImplemented);
}

TEST(WatchedFolderModel, PercentageCountsProcessedPreviewsCappedAtAHundred)
{
    struct Case {
        int photos, queued, done, errors, percent;
    };
    // Queued, done and failed previews all count as processed, and the fraction is cut, not
    // rounded: (1 + 1) of 3 gives 66. No photos gives 100 rather than a division by zero, and 5
    // processed of 2 is capped at 100.
    for (const Case& c : {Case {0, 0, 0, 0, 100}, Case {3, 0, 1, 0, 33}, Case {3, 1, 1, 0, 66},
                          Case {500, 0, 249, 1, 50}, Case {2, 0, 2, 3, 100}}) {
        KXWatchedFolderStats stats;
        stats.photoCount = c.photos;
        stats.previewsQueued = c.queued;
        stats.previewsDone = c.done;
        stats.previewErrors = c.errors;
        EXPECT_EQ(stats.percentage(), c.percent) << c.photos << " photos, " << c.done << " done";
    }
}
