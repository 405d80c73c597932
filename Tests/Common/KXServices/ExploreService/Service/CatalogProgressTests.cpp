#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogProgress.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogProgressEntry.h"
#include "Tests/Support/TestSupport.h"

namespace {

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

class ProgressEntryTest : public ::testing::Test {
protected:
    KXExploreCatalogProgressEntry mEntry {folderKey("/root"), folder("/root")};
    const KXExploreKey mA = folderKey("/root/a");
    const KXQtPath mPathA = folder("/root/a");
};

TEST_F(ProgressEntryTest, AFoundSubfolderIsInWorkUntilItReaches100)
{
    mEntry.addSubfolderProgress(mA, mPathA);
    mEntry.addSubfolderProgress(mA, mPathA);
    EXPECT_EQ(mEntry.folderCount, 1) << "a folder is found once";
    int progress = -1;
    EXPECT_TRUE(mEntry.inProgress(mA, &progress));
    EXPECT_EQ(progress, 0);

    mEntry.updateSubfolderProgress(mA, mPathA, QString(), 50, true);
    EXPECT_TRUE(mEntry.inProgress(mA, &progress));
    EXPECT_EQ(progress, 50);
    EXPECT_TRUE(mEntry.progressReported);
    int count = 0;
    int sum = 0;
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
    for (const QString& path : {"/other", "/rootless/a", "/"}) {
        mEntry.addSubfolderProgress(folderKey(path), folder(path));
        mEntry.updateSubfolderProgress(folderKey(path), folder(path), QString(), 40, true);
    }
    mEntry.addSubfolderProgress(KXExploreKey(), mPathA);
    mEntry.updateSubfolderProgress(mA, KXQtPath(), QString(), 40, true);
    EXPECT_EQ(mEntry.folderCount, 0);
    EXPECT_FALSE(mEntry.progressReported);

    // The root itself lies under the root.
    mEntry.addSubfolderProgress(mEntry.rootKey(), mEntry.rootPath());
    EXPECT_EQ(mEntry.folderCount, 1);
}

TEST_F(ProgressEntryTest, ProgressIsKeptWithin0And100)
{
    mEntry.updateSubfolderProgress(mA, mPathA, QString(), -20, true);
    int progress = -1;
    EXPECT_TRUE(mEntry.inProgress(mA, &progress));
    EXPECT_EQ(progress, 0);
    EXPECT_FALSE(mEntry.progressReported) << "0 is no progress";
    mEntry.updateSubfolderProgress(mA, mPathA, QString(), 150, true);
    EXPECT_TRUE(mEntry.isCompleted(mA)) << "150 counts as 100";
}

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
