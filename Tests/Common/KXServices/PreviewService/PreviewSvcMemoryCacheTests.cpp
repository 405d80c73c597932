/*
 * Checks the preview service's memory cache and its diagnostics on services that each test builds
 * for itself. Entries are made or found by catalog key or by path, filled with images, and then
 * trimmed, moved to another key or emptied, while reference counts and sizes show what the cache
 * still holds. The calls that return an entry give the caller a reference, which the tests adopt,
 * so an entry outlives its removal from the cache. Tests that trim must wait over a second first.
 * The diagnostics tests cover the performance log, including failed writes, and the listing of
 * cache priorities.
 */
#include "Common/KXServices/PreviewService/KXMipList.h"
#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcEntry.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/System/KXSystemErrors.h"
#include "Tests/Support/SmallDisk.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

namespace {

// Gives keys the origin that the tests here share, so that two keys differ only by their text.
KXExploreKey key(const char* text)
{
    return KXExploreKey(std::string(text), KXExploreKey::kOriginExploreService);
}

// A service of the test's own, never started: the memory cache works without the queue and the engine.
TEST(PreviewSvcMemoryCache, EntriesAreFoundByCatalogKeyOrByPath)
{
    KXPreviewSvc service;
    // Creates the entry on first use. The cache keeps one reference and the caller gets another.
    const KXSharedPtrCpp<KXPreviewSvcEntry> byKey = KXAdopt(service.makeCacheCopy(KXQtPath("/p/a.jpg"), key("k1")));
    const KXSharedPtrCpp<KXPreviewSvcEntry> again = KXAdopt(service.makeCacheCopy(KXQtPath("/p/moved.jpg"), key("k1")));
    EXPECT_EQ(byKey.get(), again.get()) << "one entry for one catalog key, whatever the path";
    const KXSharedPtrCpp<KXPreviewSvcEntry> byPath = KXAdopt(service.makeCacheCopy(KXQtPath("/p/b.jpg"), {}));
    EXPECT_EQ(KXAdopt(service.checkCacheCopy(KXQtPath("/p/b.jpg"))).get(), byPath.get());
    EXPECT_FALSE(KXAdopt(service.checkCacheCopy(KXQtPath("/p/a.jpg")))) << "stored under its key, not its path";
    // With neither a path nor a key there is nothing to store an entry under, so the result is
    // null.
    EXPECT_FALSE(service.makeCacheCopy({}, {}));
    // Three calls made entries but two of them shared k1, which leaves k1 and the path b.jpg.
    EXPECT_EQ(service.getMemoryCacheCount(), 2);
    EXPECT_EQ(service.removePreview({}), kKXErrBadParam);
    EXPECT_OK(service.removePreview(key("k1")));
    EXPECT_EQ(service.getMemoryCacheCount(), 1);
    // Both holders point at the same entry, so 2 means that removePreview gave up the cache's own
    // reference and the entry lives on outside the cache.
    EXPECT_EQ(byKey->RefCount(), 2) << "only this test's holders are left";
    service.emptyMemoryCache({}); // as the host's shutdown does
}

// Moving an entry to a key that is already taken must release the entry found there; otherwise it
// would stay in memory with no key leading to it.
TEST(PreviewSvcMemoryCache, ARekeyOntoAnOccupiedKeyLetsTheDisplacedEntryGo)
{
    KXPreviewSvc service;
    const KXSharedPtrCpp<KXPreviewSvcEntry> moving = KXAdopt(service.makeCacheCopy(KXQtPath("/p/a.jpg"), key("old")));
    const KXSharedPtrCpp<KXPreviewSvcEntry> displaced
        = KXAdopt(service.makeCacheCopy(KXQtPath("/p/b.jpg"), key("new")));
    // One reference is the cache's and one is this test's.
    ASSERT_EQ(displaced->RefCount(), 2);
    service.rekey(key("old"), KXQtPath("/p/c.jpg"), key("new"));
    EXPECT_EQ(displaced->RefCount(), 1) << "the cache gave its reference back";
    // The entry itself moves, so anyone who already holds it sees the new key's photo and path
    // without another lookup.
    EXPECT_EQ(KXAdopt(service.checkCacheCopy(key("new"))).get(), moving.get());
    EXPECT_EQ(moving->getUrl().path(), "/p/c.jpg");
    EXPECT_EQ(service.getMemoryCacheCount(), 1);
    service.emptyMemoryCache({}); // as the host's shutdown does
}

TEST(PreviewSvcMemoryCache, TrimmingDropsTheBigImagesOfOtherPhotosFirst)
{
    KXPreviewSvc service;
    QThread::msleep(1100); // trims come at most once a second
    std::vector<KXSharedPtrCpp<KXPreviewSvcEntry>> entries;
    for (int i = 0; i < 3; ++i) {
        entries.push_back(KXAdopt(service.makeCacheCopy(KXQtPath(QString("/p/%1.jpg").arg(i)), {})));
        entries.back()->setComposite(KXImageMake({0, 0, 512, 512}, 8, 4).get(), {}, 0, {});
        entries.back()->addThumbnailLQ(KXImageMake({0, 0, 160, 120}, 8, 4).get(), {}, 0, {}, 1);
    }
    // A composite takes 512 x 512 x 4 bytes, which is 1024 KB, and a thumbnail 160 x 120 x 4
    // bytes, which is 75 KB. The three photos come to 3297 KB.
    EXPECT_EQ(service.calculateMemoryCacheSizeKB(), 3 * (1024 + 75));
    service.setMemoryCacheMaxSize(1500);
    // Dropping the composites of the two other photos brings 3297 KB down to 1249 KB, which is
    // under 1500. The small thumbnails can therefore stay.
    ASSERT_OK(service.reduceMemoryCacheSize(KXQtPath("/p/0.jpg")));
    EXPECT_TRUE(entries[0]->hasComposite()) << "the spared photo";
    EXPECT_FALSE(entries[1]->hasComposite());
    EXPECT_FALSE(entries[2]->hasComposite());
    EXPECT_EQ(entries[1]->countThumbnailLQ(), 1) << "the trim stops once under the budget";
    EXPECT_LE(service.actualMemoryCacheSizeKB(), 1500u);
    service.emptyMemoryCache({}); // as the host's shutdown does
}

// Runs a real job by hand and passes its result to the service, to show that keeping a result in
// memory can itself set off a trim, with the job's photo as the one to spare.
TEST(PreviewSvcMemoryCache, AJobKeptInMemoryOverTheBudgetTrimsOtherPhotosAndSparesItsOwn)
{
    QTemporaryDir folder;
    const KXQtPath photo(folder.filePath("photo.jpg"));
    const KXImagePtr picture = makeTestPicture({0, 0, 320, 240}, {.depth = 8, .planes = 3});
    const KXDocPtr doc = KXDocCreateWithImage(picture, nullptr);
    // The job reads its photo from disk, so this one needs a real file; the other three entries
    // are never opened and can have made-up paths.
    ASSERT_OK(KXImageFormatSaveDoc(doc, photo.url().get(), kKXImageFormatJPEG));

    KXPreviewSvc service;
    std::vector<KXSharedPtrCpp<KXPreviewSvcEntry>> entries;
    // Stored under the job's own path, so that the service can match the finished job to this
    // entry.
    entries.push_back(KXAdopt(service.makeCacheCopy(photo, {})));
    for (int i = 0; i < 3; ++i)
        entries.push_back(KXAdopt(service.makeCacheCopy(KXQtPath(QString("/p/%1.jpg").arg(i)), {})));
    for (const auto& entry : entries)
        entry->setComposite(KXImageMake({0, 0, 512, 512}, 8, 4).get(), {}, 0, {});
    // A first trim under a large budget only books what the cache holds.
    QThread::msleep(1100); // trims come at most once a second
    service.setMemoryCacheMaxSize(100000);
    ASSERT_OK(service.reduceMemoryCacheSize({}));
    // Confirms that nothing was dropped yet, so any loss seen later comes from the second trim.
    ASSERT_TRUE(entries[1]->hasComposite());
    // The trim set off by the job would be skipped if it came within a second of the one above.
    QThread::msleep(1100);
    service.setMemoryCacheMaxSize(100); // below any one composite: only the spared photo keeps its own

    const KXSharedPtrCpp<KXPreviewSvcParams> params = KXMakeShared<KXPreviewSvcParams>(photo);
    params->setJobFlags(kKXImageFormatBySize);
    params->setFitRequestedSize({160, 120});
    // The result reaches the memory cache only with both settings on. They are defaults here, so a
    // change to those defaults fails at this line and not in the checks below.
    ASSERT_TRUE(params->retainInMemory() && params->cacheResults());
    const _KXSize size {160, 120};
    const auto runnable = KXRetain(new KXPreviewSvcRunnable(nullptr, params.get(), &size));
    // Called directly on the test's thread, so the result is ready on return and no queue is
    // needed.
    runnable->run();
    ASSERT_OK(runnable->getError());
    // Hands the finished job over as the queue would; this is the step that stores the result and
    // trims.
    service.onPreviewDataAvailable(runnable.get());
    EXPECT_TRUE(entries[0]->hasComposite()) << "the job's own photo is spared";
    for (int i = 1; i < 4; ++i)
        EXPECT_FALSE(entries[i]->hasComposite()) << i;
    service.emptyMemoryCache({}); // as the host's shutdown does
}

TEST(PreviewSvcMemoryCache, ATrimReportsWhatTheCacheHolds)
{
    KXPreviewSvc service;
    service.setDebugLogging(1, 1);
    QThread::msleep(1100); // trims come at most once a second
    std::vector<KXSharedPtrCpp<KXPreviewSvcEntry>> entries;
    for (int i = 0; i < 3; ++i) {
        entries.push_back(KXAdopt(service.makeCacheCopy(KXQtPath(QString("/p/%1.jpg").arg(i)), {})));
        entries.back()->setComposite(KXImageMake({0, 0, 64, 64}, 8, 4).get(), {}, 0, {});
    }
    // The mip lists are empty. The report counts whether an entry has a list, not what is in it.
    entries[0]->setCompositeMips(KXAdopt(new KXMipList).get());
    entries[1]->setBestPreview(KXImageMake({0, 0, 64, 64}, 8, 4).get(), {}, 0, {});
    entries[1]->setBestPreviewMips(KXAdopt(new KXMipList).get());
    entries[2]->addThumbnailLQ(KXImageMake({0, 0, 16, 12}, 8, 4).get(), {}, 0, {}, 1);
    const LogCapture log;
    ASSERT_OK(service.reduceMemoryCacheSize({}));
    const std::string text = log.text();
    // All three entries have a composite, only the first has composite mips, the second has the
    // best preview and its mips, and the third has the thumbnail. The line break is part of the
    // match, so that a count of 1 is not found inside a count of 10.
    for (const char* line :
         {"KXPreviewSvc cache count: 3", "Composite Count: 3", "Composite MIPS Count: 1", "Best Preview Count: 1",
          "Best Preview MIPS Count: 1", "HQ Count: 0", "LQ Count: 1", "Priority Count: 0"})
        EXPECT_NE(text.find(std::string(line) + "\n"), std::string::npos) << line << " in\n" << text;
    // Logging is set back to level 0 before the cache is emptied.
    service.setDebugLogging(0, 1);
    service.emptyMemoryCache({}); // as the host's shutdown does
}

TEST(PreviewSvcMemoryCache, ExcludedPathsGetNoEntry)
{
    KXPreviewSvc service;
    service.setExclusionList({KXQtPath("/p/skip.jpg")});
    const KXSharedPtrCpp<KXPreviewSvcParams> params = KXMakeShared<KXPreviewSvcParams>(KXQtPath("/p/skip.jpg"));
    // An excluded path is refused before an entry is made, so there is no reference to adopt here.
    EXPECT_FALSE(service.getPreviewCopy(params.get()));
    service.removeExclusion(KXQtPath("/p/skip.jpg"));
    const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXAdopt(service.getPreviewCopy(params.get()));
    EXPECT_TRUE(entry);
    EXPECT_FALSE(params->queued()) << "no queue, and no machine to decide";
    entry->setComposite(KXImageMake({0, 0, 64, 64}, 8, 4).get(), {}, 0, {});
    // The list names the paths to keep, so this entry stays; the empty list further down keeps
    // nothing.
    service.emptyMemoryCache({KXQtPath("/p/skip.jpg")});
    EXPECT_EQ(service.getMemoryCacheCount(), 1);
    service.emptyMemoryCache({});
    EXPECT_EQ(service.getMemoryCacheCount(), 0);
}

} // namespace

namespace {

// A performance log that can't be written whole leaves the earlier one as it was, and says why.
TEST(PreviewSvcDiagnostics, APerformanceLogThatCannotBeWrittenKeepsTheEarlierOne)
{
    // The fault is applied to the disk after a first log was written whole, and the code is what
    // the second write must then return.
    struct Row {
        const char* name;
        std::function<void(SmallDisk&)> fault;
        int expected;
    };
    const Row rows[] = {
        {"a full disk", [](SmallDisk& disk) { disk.fill(); }, kKXSystemErrDiskFull},
        {"a disk with a little room left", [](SmallDisk& disk) { disk.fill(4096); }, kKXSystemErrDiskFull},
        {"a disk that can only be read", [](SmallDisk& disk) { disk.setReadOnly(true); }, kKXErrFailed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // One mebibyte, small enough to fill quickly, and a new disk for each row so that no fault
        // carries over.
        SmallDisk disk(1 << 20);
        if (!disk.made())
            GTEST_SKIP() << "mounting a small disk takes root";
        KXPreviewSvc service;
        service.setDebugLogging(1, 1);
        service.logPerformance(1, 50, 8, 12, 0, 3, false, false, {});
        KXQtPath path(disk.filePath("perf.csv"));
        ASSERT_OK(service.writePerformanceDataToLog(path));
        const QByteArray before = readFile(path.path());
        // The requester text alone is 26 characters, so 4'000 rows need over 100 KB. That cannot
        // fit in the 4096 bytes that the second row leaves free, and the write breaks off partway.
        for (int i = 0; i < 4'000; ++i)
            service.logPerformance(i, 50, 8, 12, 0, 3, false, false, QStringLiteral("a requester of some length"));
        row.fault(disk);
        EXPECT_EQ(service.writePerformanceDataToLog(path), row.expected);
        EXPECT_EQ(readFile(path.path()), before);
        // Hidden files are listed too, so a partly written temporary file left behind by the
        // failed write would be counted.
        EXPECT_LE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "the log and the filler";
        // Both faults are undone whichever one the row used, before the disk object is destroyed.
        disk.setReadOnly(false);
        disk.freeUp();
        service.setDebugLogging(0, 1);
    }
}

TEST(PreviewSvcDiagnostics, ThePerformanceLogListsEveryJobAsCSV)
{
    QTemporaryDir folder;
    KXQtPath path(folder.filePath("perf.csv"));
    {
        // A separate service at its default level, in its own block. The call succeeds with
        // nothing to write and does not create an empty file.
        KXPreviewSvc quiet;
        quiet.logPerformance(1, 50, 8, 12, 0, 3, false, false, {});
        EXPECT_OK(quiet.writePerformanceDataToLog(path));
        EXPECT_FALSE(QFile::exists(path.path())) << "at level 0 nothing is recorded";
    }
    KXPreviewSvc service;
    service.setDebugLogging(1, 1);
    service.logPerformance(1, 50, 8, 12, 0, 3, false, false, {});
    // Gives every column a value that differs from the first job's, apart from the FSM one. The
    // flags 640 set both composite columns, and the latency of -5 is written as -1.
    service.logPerformance(4, 10, 640, 7, 2, -5, true, true, "viewer");
    ASSERT_OK(service.writePerformanceDataToLog(path));
    EXPECT_EQ(readFile(path.path()),
              "Client,FSM Job,Priority,Flags,Thumbnail,By Size,Composite Preview,Composite,Time,Visible,Latency,Cache "
              "Hit,NDE Settings,Requester\n"
              "1,0,50,8,1,0,0,0,12,0,3,0,0,\n"
              "4,0,10,640,0,0,1,1,7,2,-1,1,1,viewer\n");
    // The folder none does not exist and is not created for the log, so the write fails.
    KXQtPath unwritable(folder.filePath("none/perf.csv"));
    EXPECT_EQ(service.writePerformanceDataToLog(unwritable), kKXErrFailed);
    service.setDebugLogging(0, 1);

    const KXSharedPtrCpp<KXPreviewSvcEntry> one = KXAdopt(service.makeCacheCopy(KXQtPath("/p/one.jpg"), {}));
    const KXSharedPtrCpp<KXPreviewSvcEntry> two = KXAdopt(service.makeCacheCopy(KXQtPath("/p/two.jpg"), {}));
    const KXSharedPtrCpp<KXPreviewSvcEntry> three = KXAdopt(service.makeCacheCopy(KXQtPath("/p/three.jpg"), {}));
    one->setCachePriority(1);
    two->setCachePriority(2);
    three->setCachePriority(3);
    // At level 1 only counts are shown. The entry with priority 3 is part of the total but has no
    // line of its own.
    EXPECT_EQ(service.showCachePriorities(1).toStdString(),
              "***************\nTotal: 3\nCache 1: 1\nCache 2: 1\n***************\n");
    // Level 2 also lists the file names, the higher priority first.
    EXPECT_THAT(service.showCachePriorities(2).toStdString(),
                testing::HasSubstr("******** Priority=2 *******\ntwo.jpg\n******** Priority=1 *******\none.jpg\n"));
    service.emptyMemoryCache({}); // as the host's shutdown does
}

} // namespace
