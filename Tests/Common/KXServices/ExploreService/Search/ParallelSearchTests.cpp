/*
 * Checks that a search spread over several threads gives the result of calling matchAdvanced on
 * the items one by one, also with thread counts below one and while another thread changes the
 * items under their locks. Further tests cover the two questions the RAW and JPEG grouping asks,
 * whether a JPEG has a RAW twin and whether a search is for JPEG files. The last group writes the
 * data source state and reads it back, and sets the log level. Those tests work on process-wide
 * parameters, so what they set outlasts them unless they take it back.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreFile.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Search/KXExploreRawJpgGroupingHelper.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreDatabaseErrors.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Tests/Support/TestSupport.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Takes 5003 items, which four threads cannot share evenly (4 x 1250 leaves 3), so an item lost at
// the end of a share would show up as a difference from the sequential pass.
TEST(ParallelSearch, FindsWhatASequentialSearchFinds)
{
    // The candidates are plain pointers, so this vector keeps the items alive until the search and
    // the comparison are over. Moving a shared pointer into it leaves the item where it is, and
    // the pointer taken just before stays good.
    std::vector<KXSharedPtrCpp<KXExploreFile>> held;
    std::vector<KXExploreBaseItem*> candidates;
    for (int i = 0; i < 5003; ++i) {
        auto item = KXAdopt(new KXExploreFile);
        item->setID(KXExploreKey(std::to_string(i), KXExploreKey::kOriginExploreService));
        item->setName(QStringLiteral("IMG_%1.jpg").arg(i));
        candidates.push_back(item.get());
        held.push_back(std::move(item));
    }
    KXExploreSearchNode node;
    node.getLeftParams()->addName(QStringLiteral("7"), kSearchOpContains);
    auto results = KXMakeShared<KXExploreResultSet>();
    node.setThreads(4);
    ASSERT_EQ(KXExplorePrivateUtils::searchMultiThreaded(&node, candidates, nullptr, nullptr, results.get()),
              kKXNoError);
    int expected = 0;
    for (auto* item : candidates) {
        // The sequential match is the reference. Comparing it with contains() for every candidate
        // catches a missed item as well as one wrongly added, and the count below catches entries
        // that belong to no candidate.
        const bool hit = node.matchAdvanced(item, false, false, nullptr);
        expected += hit;
        EXPECT_EQ(results->contains(item->id()), hit);
    }
    EXPECT_EQ(results->count(), expected);
    // Guards against two searches that agree because both find nothing. Of the numbers 0 to 5002,
    // 1355 have a 7 in them: 271 in each of the five full thousands.
    EXPECT_GT(expected, 400);
}

// A thread count that no pool can have (a tree read with no or a negative count) matches on one thread, instead of
// dividing the candidates among none; a node of the right chain left without parameters is passed over where the
// RAW and JPEG grouping asks whether the search is for JPEG files.
TEST(ParallelSearch, RefusesWhatItCannotTake)
{
    std::vector<KXSharedPtrCpp<KXExploreFile>> held;
    std::vector<KXExploreBaseItem*> candidates;
    for (int i = 0; i < 1200; ++i) {
        auto item = KXAdopt(new KXExploreFile);
        item->setID(KXExploreKey(std::to_string(i), KXExploreKey::kOriginExploreService));
        item->setName(QStringLiteral("IMG_%1.jpg").arg(i));
        candidates.push_back(item.get());
        held.push_back(std::move(item));
    }
    struct Case {
        const char* name;
        int threads;
        bool bareRightNode;
        // What searchesForJpgFileType has to return for the tree: 1 when a node asks for JPEG
        // files, 0 when none does.
        int searchesForJpg;
    };
    const Case cases[] = {
        {"no threads", 0, false, 0},
        {"a negative count", -3, false, 0},
        {"a right node without parameters", 4, true, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        KXExploreSearchNode node;
        node.getLeftParams()->addName(QStringLiteral("7"), kSearchOpContains);
        node.setThreads(test.threads);
        if (test.bareRightNode) {
            auto bare = KXMakeShared<KXExploreSearchNode>();
            // Takes the left parameters away from the node, so code that walks the right chain
            // meets a null here before it gets to the JPEG node behind it.
            bare->setLeftParams(static_cast<KXExploreSearchParams*>(nullptr));
            auto jpeg = KXMakeShared<KXExploreSearchNode>();
            jpeg->getLeftParams()->setFileType(KXExploreSearchParams::kFileTypeJpeg, kSearchOpIs);
            bare->setOperation(KXExploreSearchNode::kSearchOperationAnd);
            // Builds the chain node, bare, jpeg. The local pointers end with this block while the
            // tree is searched after it, so the test relies on setRightNode keeping the nodes
            // alive.
            bare->setRightNode(jpeg.get());
            node.setOperation(KXExploreSearchNode::kSearchOperationAnd);
            node.setRightNode(bare.get());
        }
        EXPECT_EQ(KXExplorePrivateUtils::searchesForJpgFileType(&node), test.searchesForJpg);
        auto grouping = KXMakeShared<KXExploreRawJpgGroupingHelper>();
        grouping->initialize(true);
        auto results = KXMakeShared<KXExploreResultSet>();
        ASSERT_EQ(KXExplorePrivateUtils::searchMultiThreaded(&node, candidates, grouping.get(), nullptr, results.get()),
                  kKXNoError);
        int expected = 0;
        // The sequential count holds for the search with grouping too, because all candidates are
        // .jpg files and there is no RAW that could make the search leave one out.
        for (auto* item : candidates)
            expected += node.matchAdvanced(item, false, false, nullptr);
        EXPECT_EQ(results->count(), expected);
        EXPECT_GT(expected, 0);
    }
}

// The search matches held items without their locks while a scan moves, renames, rekeys and re-identifies them and
// restamps their file dates under theirs: every match reads a whole path, key, guid, name, parent, date and searchable
// text, never one being replaced.
TEST(ParallelSearch, MatchesWhileAScanRenamesAndRekeysThePhotos)
{
    // Eight items are few enough for the scan to come back to each one many times while the
    // matching loop reads it. The vector itself stays unchanged once the threads run; only the
    // items in it change.
    std::vector<KXSharedPtrCpp<KXExploreFile>> held;
    for (int i = 0; i < 8; ++i) {
        auto item = KXAdopt(new KXExploreFile);
        item->setID(KXExploreKey(std::to_string(i), KXExploreKey::kOriginExploreService));
        item->setPath(KXQtPath(QStringLiteral("/photos/a long folder name for the scan/IMG_%1.jpg").arg(i)));
        held.push_back(std::move(item));
    }
    KXExploreSearchNode byPath;
    byPath.getLeftParams()->setPath(KXQtPath(QStringLiteral("/photos/a long folder name for the scan/IMG_1.jpg")));
    // Neither this parent nor the guid below is ever set on an item, so these searches find
    // nothing, yet each has to read the field that the scan is replacing.
    KXExploreSearchNode byParent;
    byParent.getLeftParams()->addParent(
        KXExploreKey(std::string("a folder that holds none of them"), KXExploreKey::kOriginExploreService));
    KXExploreSearchNode byGuid;
    byGuid.getLeftParams()->setGuid(QStringLiteral("guid-of-a-photo-that-is-never-there"));
    KXExploreSearchNode byText;
    // These three conditions look for words that the scan writes into path and name, so the texts
    // being compared are the ones being replaced.
    byText.getLeftParams()->setFilePath(QStringLiteral("renamed"), kSearchOpContains);
    byText.getLeftParams()->setEverything(QStringLiteral("img_"), kSearchOpContains);
    byText.getLeftParams()->addName(QStringLiteral("move"), kSearchOpContains);

    std::atomic<bool> done = false;
    // A plain int is enough: only the scan thread counts it up, and the test reads it after
    // join(), which orders the two.
    int renames = 0;
    std::thread scan([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        for (; std::chrono::steady_clock::now() < until; ++renames) {
            // Goes round the items in turn; round 10, for instance, takes item 10 % 8 = 2.
            KXExploreFile* item = held[renames % held.size()].get();
            // Held to the end of the round, so all the setters below run under one lock of the
            // item.
            const KXExploreItemLocker locker(item);
            const QString round = QString::number(renames);
            item->setParent(KXExploreKey("the folder that a move of round " + round.toStdString() + " took it to",
                                         KXExploreKey::kOriginExploreService));
            item->setName(QStringLiteral("IMG_%1 as the move of round %1 named it.jpg").arg(round));
            // A date with an offset from UTC is held out of line, as a text would be.
            const QDateTime stamped = QDateTime::fromSecsSinceEpoch(1700000000 + renames, Qt::OffsetFromUTC, 3600);
            item->setCreationDate(stamped);
            item->setFileModificationDate(stamped);
            item->setPath(
                KXQtPath(QStringLiteral("/photos/renamed folder number %1 of the scan/IMG_%1.jpg").arg(round)));
            item->setID(
                KXExploreKey("a rekeyed photo of round " + round.toStdString(), KXExploreKey::kOriginExploreService));
            item->setGuid(QStringLiteral("a replaced guid of round %1").arg(round));
        }
        done = true;
    });
    int matches = 0;
    while (!done) {
        for (const auto& item : held) {
            matches += byPath.matchAdvanced(item.get(), true, false, nullptr);
            matches += byParent.matchAdvanced(item.get(), true, false, nullptr);
            matches += byGuid.matchAdvanced(item.get(), true, false, nullptr);
            matches += byText.matchAdvanced(item.get(), true, false, nullptr);
            // Takes its own copy of the key and reads the text from that copy, which covers a
            // caller that asks for the id while setID replaces it.
            const KXExploreKey key = item->id();
            matches += key.value().empty();
        }
    }
    scan.join();
    // More than 1000 rounds mean at least 125 changes to each of the eight items. The number of
    // matches depends on how the threads interleave, so no exact value is expected of it.
    EXPECT_GT(renames, 1000);
    EXPECT_GE(matches, 0);
}

// A JPEG pairs with a RAW photo of its own base name, in its folder or another.
TEST(ParallelSearch, RawTwinsShareTheirBaseNameInAnyFolder)
{
    // Sets nothing but the path, so neither a name nor a key can help hasRawTwin find a twin.
    const auto photoAt = [](const char* path) {
        auto photo = KXAdopt(new KXExplorePhoto);
        photo->setPath(KXQtPath(QString::fromLatin1(path)));
        return photo;
    };
    const auto jpeg = photoAt("/photos/a/IMG_1.jpg");
    const auto elsewhere = photoAt("/photos/b/IMG_1.NEF");
    const auto otherName = photoAt("/photos/a/IMG_2.NEF");
    const auto otherCase = photoAt("/photos/a/img_1.NEF");
    const auto sameNameJpeg = photoAt("/photos/b/IMG_1.jpg");
    // None of these is a twin: the JPEG itself, another base name, the same name in another case,
    // a JPEG of the same name, and a null entry, which is passed over.
    EXPECT_EQ(KXExplorePrivateUtils::hasRawTwin(
                  jpeg.get(), {jpeg.get(), otherName.get(), otherCase.get(), sameNameJpeg.get(), nullptr}),
              0);
    EXPECT_EQ(KXExplorePrivateUtils::hasRawTwin(jpeg.get(), {otherName.get(), elsewhere.get()}), 1);

    KXExploreSearchNode node;
    EXPECT_EQ(KXExplorePrivateUtils::searchesForJpgFileType(&node), 0);
    // The left parameters of the first node stay as they were; the answer changes from 0 to 1
    // through the right node alone.
    auto right = KXMakeShared<KXExploreSearchNode>();
    right->getLeftParams()->setFileType(KXExploreSearchParams::kFileTypeJpeg, kSearchOpIs);
    node.setOperation(KXExploreSearchNode::kSearchOperationAnd);
    node.setRightNode(right.get());
    EXPECT_EQ(KXExplorePrivateUtils::searchesForJpgFileType(&node), 1);
}

} // namespace

namespace {

// Without a data store location both calls answer kKXErrDatastoreSettings, and a failed read still
// empties the caller's list, which is why it starts with an entry in it.
TEST(CatalogState, TheDataSourceStateLivesInTheDataStoreFolderAndReadsBackInTheMapsOrder)
{
    KXExploreParams* params = KXExploreParams::globalInstance();
    params->removeParam(KXExploreParams::kDatastoreLocation);
    std::vector<KXQtPath> folders {KXQtPath("/left over", true)};
    EXPECT_EQ(KXExplorePrivateUtils::readDataSourceState(folders), kKXErrDatastoreSettings);
    EXPECT_TRUE(folders.empty());
    EXPECT_EQ(KXExplorePrivateUtils::writeDataSourceState({KXQtPath("/a", true)}), kKXErrDatastoreSettings);

    const QTemporaryDir store;
    params->addParam(KXExploreParams::kDatastoreLocation, QVariant::fromValue(KXQtPath(store.path(), true)));
    // Twelve entries are needed to show the order: up to ten, the numbers 0 to 9 sort alike as
    // text and as numbers.
    std::vector<KXQtPath> written;
    for (int i = 0; i < 12; ++i)
        written.emplace_back(QStringLiteral("/photos/Folder %1").arg(i), true);
    ASSERT_OK(KXExplorePrivateUtils::writeDataSourceState(written));
    EXPECT_TRUE(QFileInfo(store.filePath("DataSourceState")).isDir());
    ASSERT_OK(KXExplorePrivateUtils::readDataSourceState(folders));
    // Entries come back in the text order of their numbers: 0, 1, 10, 11, 2 ...
    std::vector<KXQtPath> expected;
    for (const int i : {0, 1, 10, 11, 2, 3, 4, 5, 6, 7, 8, 9})
        expected.push_back(written[size_t(i)]);
    EXPECT_EQ(folders, expected);
    // A shorter list replaces the whole state.
    ASSERT_OK(KXExplorePrivateUtils::writeDataSourceState({written[5]}));
    // The list still holds the twelve folders of the former read, so getting one back shows that
    // reading replaces the list and does not append to it.
    ASSERT_OK(KXExplorePrivateUtils::readDataSourceState(folders));
    EXPECT_EQ(folders, std::vector<KXQtPath> {written[5]});
    // The temporary folder is deleted when the test ends, so the shared parameters must not go on
    // pointing to it.
    params->removeParam(KXExploreParams::kDatastoreLocation);
}

TEST(CatalogState, TheCatalogHasOneLogLevel)
{
    KXExploreParams::globalInstance();
    // Two different levels, so a fixed value could not pass both rounds. The loop leaves the level
    // at 0.
    for (const int level : {3, 0}) {
        KXExploreParams::setLogLevel(level, KXQtLog::kLogToFile);
        EXPECT_EQ(*KXExplorePrivateUtils::logLevel(), level);
        EXPECT_EQ(KXExplorePrivateUtils::logParams().flags, KXQtLog::kLogToFile);
    }
}

} // namespace
