#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbum2.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Platform/Core/KXLog.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <leveldb/db.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>

namespace {

KXExploreKey itemKey(std::string identifier)
{
    return KXExploreKey(std::move(identifier), KXExploreKey::kOriginExploreService);
}

/// A registry that takes every item it is shown, keeps a reference to each and can refuse after a while. It can log
/// each item it is shown.
class Registry : public IKXExploreToolsForFilter {
public:
    bool isVolumeOnline(const KXQtPath&) override { return true; }
    int registerItem(KXExploreBaseItem*& item, bool& registered) override
    {
        if (logs) {
            KXLog("registering %s", item->id().value().c_str());
        }
        registered = false;
        if (onFirst) {
            std::exchange(onFirst, nullptr)();
        }
        if (failAfter >= 0 && int(held.size()) >= failAfter) {
            return failure;
        }
        auto [position, added] = held.try_emplace(item->id().value());
        if (added) {
            position->second = KXRetain(item);
        } else {
            item->Release();
            item = KXRetain(position->second.get()).detach();
        }
        registered = added;
        return kKXNoError;
    }
    void makePath(const KXExploreKey&, KXQtPath&) override {}
    bool isLocal(const QString&) override { return true; }
    int keyForGuid(const QString&, KXExploreKey&) override { return kKXErrNotFound; }
    int getNDESettings(const QString&, int&) override { return kKXErrNotImplemented; }
    KXExploreObjectCache* getCache() override { return nullptr; }

    std::map<std::string, KXSharedPtrCpp<KXExploreBaseItem>> held;
    int failAfter = -1;
    int failure = kKXErrCancelled;
    bool logs = false;
    std::function<void()> onFirst; ///< Called as the first item is shown.
};

class StoreSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int version = 0;
        bool upgrade = false;
        ASSERT_OK(mStore->open(mPath, version, upgrade));
        for (int index = 0; index < 20; ++index) {
            auto photo = KXMakeShared<KXExplorePhoto>();
            photo->setID(itemKey(QString("PICT%1").arg(index, 3, 10, QChar('0')).toStdString()));
            photo->setName(QString("IMG_%1.jpg").arg(index));
            photo->setGuid(QString("photo-%1").arg(index));
            ASSERT_OK(mStore->update(photo));
        }
        // An album whose name would match the photo searches below.
        auto album = KXMakeShared<KXExploreAlbum>();
        album->setID(itemKey("ALBU001"));
        album->setName("IMG_album");
        album->setGuid("album-1");
        ASSERT_OK(mStore->update(album));
    }

    static QStringList names(const QList<KXExploreBaseItem*>& items)
    {
        QStringList list;
        for (KXExploreBaseItem* item : items) {
            list << item->name();
        }
        list.sort();
        return list;
    }

    static void release(QList<KXExploreBaseItem*>& items)
    {
        for (KXExploreBaseItem* item : items) {
            item->Release();
        }
        items.clear();
    }

    /// Writes photos into a table of their own, which is then made unreadable: every walk of the store fails in the
    /// end, after it has read all that the other tables hold.
    void addUnreadableTable()
    {
        int version = 0;
        bool upgrade = false;
        const auto tables = [this] { return QDir(mPath.path()).entryList({"*.ldb"}, QDir::Files, QDir::Name); };
        ASSERT_OK(mStore->close());
        ASSERT_OK(mStore->open(mPath, version, upgrade));
        const QStringList before = tables();
        for (int index = 500; index < 510; ++index) {
            auto photo = KXMakeShared<KXExplorePhoto>();
            photo->setID(itemKey(QString("PICT%1").arg(index).toStdString()));
            photo->setName(QString("IMG_%1.jpg").arg(index));
            photo->setGuid(QString("G-%1").arg(index));
            ASSERT_OK(mStore->update(photo));
        }
        ASSERT_OK(mStore->close());
        ASSERT_OK(mStore->open(mPath, version, upgrade));
        QStringList added = tables();
        for (const QString& name : before)
            added.removeAll(name);
        ASSERT_EQ(added.size(), 1) << tables().join(' ').toStdString();
        ASSERT_OK(mStore->close());
        writeFile(mPath.path() + "/" + added.front(), "garbage");
        ASSERT_OK(mStore->open(mPath, version, upgrade));
    }

    /// Writes a record that can't be read under `key`.
    void damage(const std::string& key)
    {
        ASSERT_TRUE(mStore->implementation()->Put(leveldb::WriteOptions(), key, "PICT").ok());
    }

    QTemporaryDir mFolder;
    KXQtPath mPath = KXQtPath(mFolder.filePath("Core"), true);
    KXSharedPtrCpp<KXExploreLevelDB> mStore = KXMakeShared<KXExploreLevelDB>();
    KXSharedPtrCpp<Registry> mRegistry = KXMakeShared<Registry>();
};

TEST_F(StoreSearchTest, ParametersFindTheMatchingItemsOfTheirKindOnly)
{
    struct Case {
        QSet<int> types;
        QString name;
        QStringList expected;
    };
    const Case cases[] = {
        {{kExploreItemTypePhoto},
         "IMG_1",
         {"IMG_1.jpg", "IMG_10.jpg", "IMG_11.jpg", "IMG_12.jpg", "IMG_13.jpg", "IMG_14.jpg", "IMG_15.jpg", "IMG_16.jpg",
          "IMG_17.jpg", "IMG_18.jpg", "IMG_19.jpg"}},
        {{kExploreItemTypeAlbum}, "IMG_", {"IMG_album"}},
        {{kExploreItemTypePhoto, kExploreItemTypeAlbum}, "IMG_al", {"IMG_album"}},
        {{kExploreItemTypePhoto}, "IMG_al", {}},
    };
    for (const Case& test : cases) {
        KXExploreSearchParams params;
        params.setTypes(test.types, kSearchOpIs);
        params.setName(test.name, kSearchOpStartsWith);
        QList<KXExploreBaseItem*> results;
        EXPECT_OK(mStore->search(params, KXExploreSortParams(), nullptr, mRegistry, results));
        EXPECT_EQ(names(results), test.expected) << test.name.toStdString();
        release(results);
    }

    // The tree form seeks to each kind's records in turn.
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypeAlbum, kExploreItemTypePhoto}, kSearchOpIs);
    params.setName("IMG_2", kSearchOpStartsWith);
    KXExploreSearchNode node(params);
    QList<KXExploreBaseItem*> results;
    EXPECT_OK(mStore->searchAdvanced(&node, KXExploreSortParams(), nullptr, mRegistry, results));
    EXPECT_EQ(names(results), QStringList {"IMG_2.jpg"});
    // Every item met was registered, and what came back is the registry's own instance.
    ASSERT_EQ(results.size(), 1);
    EXPECT_EQ(results[0], mRegistry->held.at(results[0]->id().value()).get());
    release(results);
}

TEST_F(StoreSearchTest, ResultLimitAndRegistryFailuresEndTheWalk)
{
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    params.setResultLimit(5);
    QList<KXExploreBaseItem*> results;
    EXPECT_OK(mStore->search(params, KXExploreSortParams(), nullptr, mRegistry, results));
    EXPECT_EQ(results.size(), 5);
    EXPECT_EQ(mRegistry->held.size(), 5u);

    // A node's own criteria carry its limit: a copy of criteria keeps the limit of its own.
    KXExploreSearchNode node(params);
    node.getLeftParams()->setResultLimit(5);
    EXPECT_OK(mStore->searchAdvanced(&node, KXExploreSortParams(), nullptr, mRegistry, results));
    EXPECT_EQ(results.size(), 10); // Appended, not replaced.
    release(results);

    // A cancel from the registry ends the search at once, unlogged; what was found stays.
    mRegistry->held.clear();
    mRegistry->failAfter = 3;
    KXExploreSearchParams all;
    all.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    {
        const LogCapture log;
        EXPECT_EQ(mStore->search(all, KXExploreSortParams(), nullptr, mRegistry, results), kKXErrCancelled);
        EXPECT_EQ(results.size(), 3);
        EXPECT_TRUE(log.text().empty()) << log.text();
    }
    release(results);

    mRegistry->held.clear();
    mRegistry->failure = kKXErrNoObject;
    EXPECT_EQ(mStore->searchAdvanced(&node, KXExploreSortParams(), nullptr, mRegistry, results), kKXErrNoObject);
    EXPECT_EQ(results.size(), 3);
    release(results);

    EXPECT_EQ(mStore->search(all, KXExploreSortParams(), nullptr, nullptr, results), kKXErrBadParam);
    mStore->close();
    EXPECT_EQ(mStore->search(all, KXExploreSortParams(), nullptr, mRegistry, results), kKXErrDatabase);
    EXPECT_EQ(mStore->searchAdvanced(&node, KXExploreSortParams(), nullptr, mRegistry, results), kKXErrDatabase);
}

// The records are read ahead of the walk: a failure to read those past the one at which a limit ends the walk is no
// failure of the search, while a walk that gets there fails with it.
TEST_F(StoreSearchTest, AReadFailurePastWhereALimitEndsTheWalkIsNotTheSearchsAnswer)
{
    // The fixture's records go into a table, photos written after them into another, which is then made unreadable.
    ASSERT_NO_FATAL_FAILURE(addUnreadableTable());

    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    params.setResultLimit(5);
    KXExploreSearchNode node(params);
    node.getLeftParams()->setResultLimit(5);
    for (const bool advanced : {false, true}) {
        SCOPED_TRACE(advanced);
        mRegistry->held.clear();
        QList<KXExploreBaseItem*> results;
        const LogCapture log;
        EXPECT_OK(advanced ? mStore->searchAdvanced(&node, KXExploreSortParams(), nullptr, mRegistry, results)
                           : mStore->search(params, KXExploreSortParams(), nullptr, mRegistry, results));
        EXPECT_EQ(results.size(), 5);
        EXPECT_TRUE(log.text().empty()) << log.text();
        release(results);
    }

    KXExploreSearchParams all;
    all.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    mRegistry->held.clear();
    QList<KXExploreBaseItem*> results;
    {
        const LogCapture log;
        EXPECT_EQ(mStore->search(all, KXExploreSortParams(), nullptr, mRegistry, results), kKXErrRecord);
        EXPECT_THAT(log.text(), ::testing::HasSubstr("Event " + std::to_string(kKXErrRecord)));
    }
    EXPECT_EQ(results.size(), 20);
    release(results);
}

TEST_F(StoreSearchTest, AStoreThatFailsToReadStillHasEveryKindSearchedBeforeTheSearchFails)
{
    // The failure is there from the first kind on, whichever that is.
    ASSERT_NO_FATAL_FAILURE(addUnreadableTable());
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypePhoto, kExploreItemTypeAlbum}, kSearchOpIs);
    params.setName("IMG_", kSearchOpStartsWith);
    KXExploreSearchNode node(params);
    QList<KXExploreBaseItem*> results;
    const LogCapture log;
    EXPECT_EQ(mStore->searchAdvanced(&node, KXExploreSortParams(), nullptr, mRegistry, results), kKXErrRecord);
    EXPECT_THAT(log.text(), ::testing::HasSubstr("Event " + std::to_string(kKXErrRecord)));
    EXPECT_EQ(results.size(), 21);
    EXPECT_TRUE(names(results).contains("IMG_album")) << names(results).join(' ').toStdString();
    release(results);
}

TEST_F(StoreSearchTest, ASearchOfSeveralKindsSeesTheStoreAsItWasWhenItBegan)
{
    // As the first item of the first kind is met, a photo and an album that would match are written.
    mRegistry->onFirst = [this] {
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setID(itemKey("PICT900"));
        photo->setName("IMG_late.jpg");
        photo->setGuid("photo-late");
        ASSERT_OK(mStore->update(photo));
        auto album = KXMakeShared<KXExploreAlbum>();
        album->setID(itemKey("ALBU900"));
        album->setName("IMG_late album");
        album->setGuid("album-late");
        ASSERT_OK(mStore->update(album));
    };
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypePhoto, kExploreItemTypeAlbum}, kSearchOpIs);
    params.setName("IMG_", kSearchOpStartsWith);
    KXExploreSearchNode node(params);
    QList<KXExploreBaseItem*> results;
    EXPECT_OK(mStore->searchAdvanced(&node, KXExploreSortParams(), nullptr, mRegistry, results));
    EXPECT_EQ(results.size(), 21);
    EXPECT_FALSE(names(results).join(' ').contains("late")) << names(results).join(' ').toStdString();
    release(results);

    // The next search sees both.
    EXPECT_OK(mStore->searchAdvanced(&node, KXExploreSortParams(), nullptr, mRegistry, results));
    EXPECT_EQ(results.size(), 23);
    release(results);
}

TEST_F(StoreSearchTest, ADamagedLastRecordOfOneKindLeavesTheLaterKindsSearched)
{
    // Both kinds end in a record that can't be read. Whichever kind comes first, the walk goes on into the other, and
    // the search gives the code of the last record that it met.
    damage("PICT999");
    damage("ALBU999");
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypePhoto, kExploreItemTypeAlbum}, kSearchOpIs);
    params.setName("IMG_", kSearchOpStartsWith);
    KXExploreSearchNode node(params);
    QList<KXExploreBaseItem*> results;
    EXPECT_EQ(mStore->searchAdvanced(&node, KXExploreSortParams(), nullptr, mRegistry, results), kKXErrRecordShort);
    EXPECT_EQ(results.size(), 21);
    EXPECT_TRUE(names(results).contains("IMG_album")) << names(results).join(' ').toStdString();
    release(results);

    // A kind without records, before or after the photos, leaves the damaged photo the last record met.
    params.setTypes({kExploreItemTypePhoto, kExploreItemTypeVideo}, kSearchOpIs);
    KXExploreSearchNode photosAndVideos(params);
    EXPECT_EQ(mStore->searchAdvanced(&photosAndVideos, KXExploreSortParams(), nullptr, mRegistry, results),
              kKXErrRecordShort);
    EXPECT_EQ(results.size(), 20);
    release(results);
}

// A record that can't be read is logged when the walk comes to it: after the items before it and before those after
// it, and not at all when the search ends before it.
TEST_F(StoreSearchTest, DecodeFailuresAreLoggedInWalkOrderForTheRecordsTheWalkReaches)
{
    damage("PICT005x");
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setID(itemKey("PICT012x"));
    QByteArray wrongClass = photo->toByteArray();
    wrongClass[11] = 4;
    ASSERT_TRUE(mStore->implementation()->Put(leveldb::WriteOptions(), "PICT012x", wrongClass.toStdString()).ok());
    mRegistry->logs = true;
    // The registrations by key and the failures by code, a run of lines of one failure counted once.
    const auto events = [](const std::string& text) {
        std::vector<std::string> seen;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::string event = line.starts_with("registering ") ? line.substr(12) : line.substr(0, line.find(" on "));
            if (seen.empty() || seen.back() != event)
                seen.push_back(std::move(event));
        }
        return seen;
    };
    const auto photos = [](int first, int last) {
        std::vector<std::string> keys;
        for (int index = first; index <= last; ++index)
            keys.push_back(QString("PICT%1").arg(index, 3, 10, QChar('0')).toStdString());
        return keys;
    };
    const std::string shortRecord = "Event " + std::to_string(kKXErrRecordShort);
    const std::string wrongItemClass = "Event " + std::to_string(kKXErrWrongItemClass);
    std::vector<std::string> walked = photos(0, 5);
    walked.push_back(shortRecord);
    std::ranges::copy(photos(6, 12), std::back_inserter(walked));
    walked.push_back(wrongItemClass);
    std::ranges::copy(photos(13, 19), std::back_inserter(walked));

    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    params.setName("IMG_", kSearchOpStartsWith);
    KXExploreSearchNode node(params);
    for (const bool advanced : {false, true}) {
        SCOPED_TRACE(advanced);
        mRegistry->held.clear();
        QList<KXExploreBaseItem*> results;
        const LogCapture log;
        EXPECT_OK(advanced ? mStore->searchAdvanced(&node, KXExploreSortParams(), nullptr, mRegistry, results)
                           : mStore->search(params, KXExploreSortParams(), nullptr, mRegistry, results));
        EXPECT_EQ(results.size(), 20);
        EXPECT_EQ(events(log.text()), walked) << log.text();
        release(results);
    }

    mRegistry->held.clear();
    params.setResultLimit(3);
    QList<KXExploreBaseItem*> results;
    const LogCapture log;
    EXPECT_OK(mStore->search(params, KXExploreSortParams(), nullptr, mRegistry, results));
    EXPECT_EQ(events(log.text()), photos(0, 2)) << log.text();
    release(results);
}

TEST_F(StoreSearchTest, SmartAlbumsAreStoredReadAndFound)
{
    KXExploreSearchParams criteria;
    criteria.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    criteria.setName("img_7.JPG", kSearchOpIs);
    auto smart = KXMakeShared<KXExploreSmartAlbum2>();
    smart->setID(itemKey(std::string(KXExploreKeyFactory::kSmartAlbumPrefix) + "001"));
    smart->setName("Sevens");
    smart->setGuid("smart-1");
    const auto tree = KXMakeShared<KXExploreSearchNode>(criteria);
    smart->setSearchNode(tree);
    smart->setAlbumType(3);
    smart->addSubAlbum(itemKey("ALBU001"), "album-1");
    ASSERT_OK(mStore->update(smart));

    KXSharedPtrCpp<KXExploreBaseItem> read;
    ASSERT_OK(mStore->read(smart->id(), false, read.outRef()));
    auto* again = dynamic_cast<KXExploreSmartAlbum2*>(read.get());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->name(), "Sevens");
    EXPECT_EQ(again->albumType(), 3);
    ASSERT_EQ(again->subAlbumCount(), 1);
    EXPECT_EQ(again->subAlbums()[0].guid, "album-1");
    ASSERT_NE(again->searchNode(), nullptr);
    EXPECT_EQ(again->searchNode()->types(), QSet<int> {kExploreItemTypePhoto});

    // Its stored search finds what the original finds.
    QList<KXExploreBaseItem*> results;
    EXPECT_OK(mStore->searchAdvanced(again->searchNode(), KXExploreSortParams(), nullptr, mRegistry, results));
    EXPECT_EQ(names(results), QStringList {"IMG_7.jpg"});
    release(results);

    KXExploreSearchParams smartAlbums;
    smartAlbums.setTypes({kExploreItemTypeSmartAlbum2}, kSearchOpIs);
    EXPECT_OK(mStore->search(smartAlbums, KXExploreSortParams(), nullptr, mRegistry, results));
    EXPECT_EQ(names(results), QStringList {"Sevens"});
    release(results);
}

/// Enough photos for several of the batches that a search decodes ahead on the store's threads.
class StoreSearchAtScale : public StoreSearchTest {
protected:
    static constexpr int kPhotos = 9000;

    void SetUp() override
    {
        StoreSearchTest::SetUp();
        QList<KXSharedPtrCpp<KXExplorePhoto>> held;
        QList<KXExploreBaseItem*> photos;
        for (int index = 0; index < kPhotos; ++index) {
            auto photo = KXMakeShared<KXExplorePhoto>();
            photo->setID(itemKey(key(index)));
            photo->setName(QString("DSC_%1.jpg").arg(index));
            photo->setGuid(QString("many-%1").arg(index));
            photos.append(photo.get());
            held.append(photo);
        }
        ASSERT_OK(mStore->update(photos));
    }

    static std::string key(int index) { return QString("PICT1%1").arg(index, 5, 10, QChar('0')).toStdString(); }

    /// The photos found, in the order the search gave them, from the first of the many on.
    static std::vector<std::string> keys(const QList<KXExploreBaseItem*>& items)
    {
        std::vector<std::string> found;
        for (KXExploreBaseItem* item : items) {
            if (item->id().value() >= key(0))
                found.push_back(item->id().value());
        }
        return found;
    }

    static std::vector<std::string> firstKeys(int count)
    {
        std::vector<std::string> expected;
        for (int index = 0; index < count; ++index)
            expected.push_back(key(index));
        return expected;
    }

    KXExploreSearchParams photosOnly(int limit = 0)
    {
        KXExploreSearchParams params;
        params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
        params.setName("DSC_", kSearchOpStartsWith);
        if (limit > 0)
            params.setResultLimit(limit);
        return params;
    }
};

TEST_F(StoreSearchAtScale, ResultsComeInKeyOrderAndADamagedRecordCountsOnlyWhenItIsTheLast)
{
    // Damaged in the middle of a batch: left out, and the records after it give the search's code.
    damage(key(4500) + "x");
    QList<KXExploreBaseItem*> results;
    {
        const LogCapture log;
        EXPECT_OK(mStore->search(photosOnly(), KXExploreSortParams(), nullptr, mRegistry, results));
        EXPECT_FALSE(log.text().empty()) << "the damaged record is logged";
    }
    EXPECT_EQ(keys(results), firstKeys(kPhotos));
    EXPECT_EQ(int(mRegistry->held.size()), kPhotos + 20) << "every item met is registered once";
    release(results);

    // Damaged last: its code comes back, with everything before it found.
    damage(key(kPhotos));
    const int last = mStore->search(photosOnly(), KXExploreSortParams(), nullptr, mRegistry, results);
    EXPECT_NE(last, kKXNoError);
    EXPECT_NE(last, kKXErrCancelled);
    EXPECT_EQ(keys(results), firstKeys(kPhotos));
    release(results);
}

TEST_F(StoreSearchAtScale, ALimitOrARegistryFailureInALaterBatchEndsTheWalkThere)
{
    // The first 20 photos don't match: 5,000 matches end within the second batch.
    QList<KXExploreBaseItem*> results;
    EXPECT_OK(mStore->search(photosOnly(5000), KXExploreSortParams(), nullptr, mRegistry, results));
    EXPECT_EQ(keys(results), firstKeys(5000));
    EXPECT_EQ(int(mRegistry->held.size()), 5000 + 20) << "nothing past the limit is registered";
    release(results);

    mRegistry->held.clear();
    mRegistry->failAfter = 6020;
    mRegistry->failure = kKXErrNoObject;
    KXExploreSearchNode node(photosOnly());
    EXPECT_EQ(mStore->searchAdvanced(&node, KXExploreSortParams(), nullptr, mRegistry, results), kKXErrNoObject);
    EXPECT_EQ(keys(results), firstKeys(6000));
    release(results);
}

} // namespace

namespace {

/// Photos named IMG_0 … IMG_{count-1}, in a cache; every seventh is a JPEG by name.
KXSharedPtrCpp<KXExploreObjectCache> cacheOfPhotos(int count)
{
    auto cache = KXMakeShared<KXExploreObjectCache>();
    for (int index = 0; index < count; ++index) {
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setID(itemKey("PICT" + std::to_string(index)));
        photo->setGuid(QString("g%1").arg(index));
        photo->setName(QString("IMG_%1.%2").arg(index).arg(index % 7 == 0 ? "jpg" : "raf"));
        cache->update(photo.get());
    }
    return cache;
}

TEST(ObjectCacheSearch, FindsWhatBruteForceFindsOnOneThreadAndOnMany)
{
    const int count = 1500; // Enough for the parallel path.
    const auto cache = cacheOfPhotos(count);
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    params.setName(".jpg", kSearchOpEndsWith);
    KXExploreSortParams byName;
    byName.setSortType(KXExploreSortParams::kSortTypeName);
    byName.setAscending(true);

    QStringList expected;
    for (int index = 0; index < count; index += 7) {
        expected << QString("IMG_%1.jpg").arg(index);
    }
    for (const int threads : {1, 4}) {
        KXExploreSearchNode node(params);
        node.setThreads(threads);
        KXExploreResultView* found = nullptr;
        ASSERT_OK(cache->searchAdvanced(&node, threads == 1 ? byName : KXExploreSortParams(), nullptr, found, nullptr));
        const auto view = KXSharedPtrCpp<KXExploreResultView>::adopt(found);
        ASSERT_TRUE(view);
        QStringList names;
        for (int index = 0; index < view->count(); ++index) {
            KXExploreBaseItem* item = nullptr;
            ASSERT_OK(view->itemAtCopy(index, item));
            names << item->name();
            item->Release();
        }
        if (threads == 1) {
            // Sorted by name, as the sort parameters ask.
            QStringList sorted = names;
            std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
                return QString::compare(a, b, Qt::CaseInsensitive) < 0;
            });
            EXPECT_EQ(names, sorted);
        }
        names.sort();
        QStringList want = expected;
        want.sort();
        EXPECT_EQ(names, want) << threads << " threads";
    }

    KXExploreSearchNode recursive(params);
    recursive.setRecursive(true);
    KXExploreResultView* none = nullptr;
    EXPECT_EQ(cache->searchAdvanced(&recursive, KXExploreSortParams(), nullptr, none, nullptr), kKXErrGeneric);
    EXPECT_EQ(none, nullptr);
}

} // namespace
