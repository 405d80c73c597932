/*
 * Checks the value types that a listing job works with, without running a job. The parameter tests
 * cover how tokens are handed out, how depth and limits decide validity, and how a progress handle
 * passes on a cancellation. The result tests build lists of path entries by hand and check the
 * counts, the common parent folder and the comparison of file data.
 */
#include "Common/KXServices/ExploreService/Sources/IKXExploreDataSource.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Support/TestSupport.h"

namespace {

KXSharedPtrCpp<KXExploreDataSourceParams> makeParams(const QString& path, bool async, bool recursive)
{
    return KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
        KXExploreDataSourceParams::createJobParams(KXQtPath(path, true), async, recursive));
}

// The defaults describe an entry that is present and unchanged. Size and dates are left as
// constructed, so a test that compares them sets them itself.
KXExploreDSPathResult entry(const QString& path, bool folder, int changeKind = 0, bool exists = true)
{
    KXExploreDSPathResult result;
    result.path = KXQtPath(path, folder);
    result.changeKind = changeKind;
    result.exists = exists;
    return result;
}

} // namespace

TEST(DataSourceParams, TokensFollowCreationOrderAndEmptyPathsMakeNothing)
{
    EXPECT_EQ(KXExploreDataSourceParams::createJobParams(KXQtPath(), false, false), nullptr);
    auto first = makeParams("/a", false, false);
    auto second = makeParams("/b", true, true);
    ASSERT_TRUE(first && second);
    // Only the distance between tokens is compared, because other tests in the process may have
    // drawn from the same sequence before.
    EXPECT_EQ(second->getJobToken(), first->getJobToken() + 1);
    EXPECT_EQ(second->getUri(), KXQtPath("/b", true));
    EXPECT_EQ(second->getCurrentUri(), KXQtPath("/b", true));
    EXPECT_EQ(second->getParentJobToken(), -1);

    // This overload gives parameters that are valid although their URI is empty, and it takes its
    // token from the same sequence as the other.
    auto service = KXSharedPtrCpp<KXExploreDataSourceParams>::adopt(
        KXExploreDataSourceParams::createJobParams(KXQtPath("/service"), true));
    EXPECT_TRUE(service->getUri().isEmpty());
    EXPECT_TRUE(service->isValid());
    EXPECT_EQ(service->getJobToken(), second->getJobToken() + 1);
}

TEST(DataSourceParams, RecursionDepthAndValidity)
{
    auto recursive = makeParams("/a", false, true);
    EXPECT_EQ(recursive->getRecursionDepth(), 0);
    EXPECT_EQ(recursive->getCurrentRecursionDepth(), 0);
    // Depth 0 means no limit for a recursive job, so level 1000 is still allowed.
    EXPECT_TRUE(recursive->canRecurse(0));
    EXPECT_TRUE(recursive->canRecurse(1000));

    // Without the recursive flag the unlimited depth does not count: even level 0 is refused, yet
    // the parameters stay valid.
    auto flat = makeParams("/a", false, false);
    EXPECT_FALSE(flat->canRecurse(0));
    EXPECT_TRUE(flat->isValid());

    // The limit is inclusive: with 2, level 2 may recurse and level 3 may not. A negative depth
    // stops recursion and makes the parameters invalid.
    recursive->setRecursionDepth(2);
    EXPECT_TRUE(recursive->canRecurse(2));
    EXPECT_FALSE(recursive->canRecurse(3));
    recursive->setRecursionDepth(-1);
    EXPECT_FALSE(recursive->canRecurse(0));
    EXPECT_FALSE(recursive->isValid());

    flat->setResultLimit(-1);
    EXPECT_FALSE(flat->isValid());

    auto async = makeParams("/a", true, false);
    // For the result period -1 is still accepted and -2 is not, whereas a result limit of -1 is
    // already invalid.
    async->setResultPeriod(-2);
    EXPECT_FALSE(async->isValid());
    async->setResultPeriod(-1);
    EXPECT_TRUE(async->isValid());

    KXExploreDataSourceParams empty;
    EXPECT_FALSE(empty.isValid());
}

TEST(DataSourceParams, ProgressReportsCancellation)
{
    auto params = makeParams("/a", false, false);
    // With no progress set the callback is an empty function, so it must be tested before it is
    // called.
    EXPECT_FALSE(params->progressCallback());

    // A progress object without a handle answers 0, the value for carrying on.
    auto none = KXSharedPtrCpp<KXExploreDataSourceProgress>::adopt(new KXExploreDataSourceProgress(nullptr));
    EXPECT_EQ(none->update(5), 0);

    auto handle = KXProgressCreate();
    auto holder = KXSharedPtrCpp<KXExploreDataSourceProgress>::adopt(new KXExploreDataSourceProgress(handle.get()));
    params->setProgress(holder.get());
    auto progress = params->progressCallback();
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress(), 0);
    // The callback was fetched before the cancel and still reports it, so it looks at the handle
    // on each call and keeps no copy of the state.
    KXProgressSetCancel(handle.get());
    EXPECT_EQ(progress(), kKXErrCancelled);
}

TEST(DataSourceResults, CountsSkipRemovedAndPassedFolders)
{
    KXExploreDSPathResultList list;
    list.append(entry("/r/a", true));
    list.append(entry("/r/a/1.jpg", false));
    list.append(entry("/r/a/2.cr2", false));
    list.append(entry("/r/a/3.jpg", false, kKXExploreDSRemoved));
    // Of the two folders this one does not exist, leaving 1. Of the three files 3.jpg is removed,
    // leaving 2.
    list.append(entry("/r", true, 0, false));
    EXPECT_EQ(list.countFolders(), 1);
    EXPECT_EQ(list.countPhotos(), 2);

    KXExploreDSPathResultList copy;
    copy.extend(list);
    // Copying takes all five entries, including those the counts pass over.
    EXPECT_EQ(copy.count(), 5u);
}

TEST(DataSourceResults, ParentPathIsTheOneCommonFolder)
{
    struct Case {
        std::vector<QString> files;
        QString parent;
    };
    const std::vector<Case> cases = {
        {{}, ""},
        {{"/r/a/1.jpg", "/r/a/2.jpg"}, "/r/a"},
        {{"/r/a/1.jpg", "/r/b/2.jpg"}, ""},
        // Cleared at B, then set again by the last entry.
        {{"/r/a/1.jpg", "/r/b/2.jpg", "/r/a/3.jpg"}, "/r/a"},
    };
    for (const auto& test : cases) {
        KXExploreDSPathResultList list;
        for (const auto& file : test.files)
            list.append(entry(file, false));
        // A removed file from another folder ends each list. If it were not skipped, it would
        // change the parent in every case, even the empty one.
        list.append(entry("/elsewhere/x.jpg", false, kKXExploreDSRemoved));
        EXPECT_EQ(list.parentPath().path(), test.parent) << test.files.size();
    }
}

TEST(DataSourceResults, SameFileDataAllowsLessThanASecond)
{
    KXExploreDSPathResult a = entry("/r/1.jpg", false);
    a.fileSize = 10;
    a.modified = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    KXExploreDSPathResult b = a;
    // The creation time differs from here on, so the match below shows that it plays no part.
    b.created = QDateTime::currentDateTimeUtc();
    b.modified = a.modified.addMSecs(999);
    EXPECT_TRUE(a.sameFileData(b));
    b.modified = a.modified.addMSecs(1000);
    EXPECT_FALSE(a.sameFileData(b));
    // Puts the time back, so that the size alone, 11 against 10, makes the difference.
    b.modified = a.modified;
    b.fileSize = 11;
    EXPECT_FALSE(a.sameFileData(b));

    auto params = makeParams("/r", false, false);
    auto results = KXSharedPtrCpp<KXExploreDataSourceResults>::adopt(
        new KXExploreDataSourceResults(params.get(), std::vector<KXExploreDSPathResult> {a}));
    EXPECT_TRUE(results->contains(KXQtPath("/r/1.jpg")));
    EXPECT_FALSE(results->contains(KXQtPath("/r/2.jpg")));
    // One reference is held by params here and the other by the results, which keep their
    // parameters alive.
    EXPECT_EQ(params->RefCount(), 2);
}
