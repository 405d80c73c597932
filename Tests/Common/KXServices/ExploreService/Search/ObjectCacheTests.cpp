#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"
#include "Tests/Support/TestSupport.h"

#include <algorithm>
#include <thread>

namespace {

template <typename Item = KXExplorePhoto>
KXSharedPtrCpp<Item> makeItem(const std::string& key, const QString& guid)
{
    auto item = KXMakeShared<Item>();
    item->setID(KXExploreKey(key, KXExploreKey::kOriginExploreService));
    item->setGuid(guid);
    return item;
}

KXSharedPtrCpp<KXExploreBaseItem> byKey(const KXExploreObjectCache& cache, const std::string& key)
{
    KXExploreBaseItem* item = nullptr;
    cache.readCopy(KXExploreKey(key, KXExploreKey::kOriginExploreService), item);
    return KXSharedPtrCpp<KXExploreBaseItem>::adopt(item);
}

KXSharedPtrCpp<KXExploreBaseItem> byGuid(const KXExploreObjectCache& cache, const QString& guid)
{
    KXExploreBaseItem* item = nullptr;
    cache.readCopy(guid, item);
    return KXSharedPtrCpp<KXExploreBaseItem>::adopt(item);
}

TEST(ObjectCache, HoldsOneObjectForEachKeyAndGuid)
{
    auto cache = KXMakeShared<KXExploreObjectCache>();
    EXPECT_FALSE(byKey(*cache, "PICT1"));
    cache->update(makeItem("PICT0", "").get());
    cache->update(KXMakeShared<KXExplorePhoto>().get());
    EXPECT_EQ(cache->count(), 0);
    // No item at all is left out, alone or in a list.
    cache->update(static_cast<KXExploreBaseItem*>(nullptr));
    cache->update(QList<KXExploreBaseItem*> {nullptr}, true);
    cache->update(QList<KXExploreBaseItem*> {nullptr}, false);
    EXPECT_EQ(cache->count(), 0);

    auto first = makeItem("PICT1", "G1");
    cache->update(first.get());
    cache->update(first.get());
    EXPECT_EQ(cache->count(), 1);
    EXPECT_EQ(byKey(*cache, "PICT1").get(), first.get());
    EXPECT_EQ(first->useCount(), 1);
    EXPECT_EQ(byGuid(*cache, "G1").get(), first.get());

    // A load keeps what is held, a write replaces it.
    auto second = makeItem("PICT1", "G1b");
    cache->update(QList<KXExploreBaseItem*> {second.get()}, false);
    EXPECT_EQ(byKey(*cache, "PICT1").get(), first.get());
    cache->update(QList<KXExploreBaseItem*> {second.get()}, true);
    EXPECT_EQ(byKey(*cache, "PICT1").get(), second.get());
    EXPECT_FALSE(cache->guidExists("G1"));
    EXPECT_TRUE(cache->guidExists("G1b"));

    // A new key and a new guid move the entry.
    second->setID(KXExploreKey(std::string("PICT2"), KXExploreKey::kOriginExploreService));
    second->setGuid("G2");
    cache->update(second.get());
    EXPECT_FALSE(byKey(*cache, "PICT1"));
    EXPECT_EQ(byKey(*cache, "PICT2").get(), second.get());
    EXPECT_FALSE(cache->guidExists("G1b"));
    EXPECT_EQ(byGuid(*cache, "G2").get(), second.get());

    EXPECT_OK(cache->setPhotoGUID("nothing", "G3"));
    EXPECT_OK(cache->setPhotoGUID("G2", "G3"));
    EXPECT_EQ(byGuid(*cache, "G3").get(), second.get());
    EXPECT_FALSE(cache->guidExists("G2"));

    EXPECT_TRUE(cache->remove(second->id()));
    EXPECT_FALSE(cache->remove(second->id()));
    EXPECT_FALSE(cache->guidExists("G3"));
    EXPECT_EQ(cache->count(), 0);
}

// Setting an item's key again unchanged is no move: the key it moved from stays its last one, so the entry under
// that key goes when the cache takes the item, whether by a write or by a load.
TEST(ObjectCache, AnItemWhoseKeyWasSetAgainUnchangedLeavesTheKeyItMovedFrom)
{
    auto cache = KXMakeShared<KXExploreObjectCache>();
    for (const bool asWrite : {true, false}) {
        SCOPED_TRACE(asWrite ? "a write" : "a load");
        auto item = makeItem("PICT0", "G1");
        cache->update(item.get());
        item->setID(KXExploreKey(std::string("PICT1"), KXExploreKey::kOriginExploreService));
        item->setID(KXExploreKey(std::string("PICT1"), KXExploreKey::kOriginExploreService));
        ASSERT_EQ(item->lastID().value(), "PICT0");
        if (asWrite)
            cache->update(item.get());
        else
            cache->update(QList<KXExploreBaseItem*> {item.get()}, false);
        EXPECT_EQ(cache->count(), 1);
        EXPECT_FALSE(byKey(*cache, "PICT0"));
        EXPECT_EQ(byKey(*cache, "PICT1").get(), item.get());
        EXPECT_EQ(byGuid(*cache, "G1").get(), item.get());
        cache->clear();
    }
}

// Taking an item again that the cache holds already, unchanged in its guid, leaves the guid table as it is: the guid
// it was given since is still the one that finds it, and a guid that another item has taken over stays that item's.
TEST(ObjectCache, AHeldItemTakenAgainLeavesItsGuidEntriesAsTheyAre)
{
    auto cache = KXMakeShared<KXExploreObjectCache>();
    auto first = makeItem("PICT1", "G1");
    cache->update(first.get());
    EXPECT_OK(cache->setPhotoGUID("G1", "N1"));
    for (const bool replace : {true, false}) {
        SCOPED_TRACE(replace ? "a write" : "a load");
        cache->update(QList<KXExploreBaseItem*> {first.get()}, replace);
        cache->update(first.get());
        EXPECT_EQ(byGuid(*cache, "N1").get(), first.get());
        EXPECT_FALSE(cache->guidExists("G1"));
    }

    auto second = makeItem("PICT2", "N1");
    cache->update(second.get());
    ASSERT_EQ(byGuid(*cache, "N1").get(), second.get());
    cache->update(first.get());
    cache->update(QList<KXExploreBaseItem*> {first.get()}, true);
    EXPECT_EQ(byGuid(*cache, "N1").get(), second.get());
    EXPECT_EQ(byKey(*cache, "PICT1").get(), first.get());
    EXPECT_EQ(cache->count(), 2);
}

// An item whose guid changed drops only its own claim to the old one: another item that holds that guid by now keeps
// being found by it.
TEST(ObjectCache, AChangedGuidLeavesAnotherItemThatHoldsTheOldOne)
{
    auto cache = KXMakeShared<KXExploreObjectCache>();
    auto first = makeItem("PICT1", "G1");
    cache->update(first.get());
    first->setGuid("G2");
    ASSERT_EQ(first->lastGuid(), "G1");
    auto second = makeItem("PICT2", "G1");
    cache->update(second.get());
    cache->update(first.get());
    EXPECT_EQ(byGuid(*cache, "G2").get(), first.get());
    EXPECT_EQ(byGuid(*cache, "G1").get(), second.get());
    EXPECT_EQ(cache->count(), 2);

    // An item whose guid is taken away is no longer found under the one it had.
    second->setGuid("");
    ASSERT_TRUE(second->guidChanged());
    cache->update(second.get());
    EXPECT_FALSE(byGuid(*cache, "G1"));
    EXPECT_EQ(byGuid(*cache, "G2").get(), first.get());

    // An item replaced by another instance of its key takes along its own guid entry only: a guid that another item
    // has taken over since stays that item's.
    auto third = makeItem("PICT3", "G2");
    cache->update(third.get());
    ASSERT_EQ(byGuid(*cache, "G2").get(), third.get());
    auto replacement = makeItem("PICT1", "G5");
    cache->update(replacement.get());
    EXPECT_EQ(byKey(*cache, "PICT1").get(), replacement.get());
    EXPECT_EQ(byGuid(*cache, "G5").get(), replacement.get());
    EXPECT_EQ(byGuid(*cache, "G2").get(), third.get());
    // So does an item removed.
    auto fourth = makeItem("PICT4", "G5");
    cache->update(fourth.get());
    EXPECT_TRUE(cache->remove(replacement->id()));
    EXPECT_EQ(byGuid(*cache, "G5").get(), fourth.get());
}

// An item whose guid is taken away while it has no key left is still held; loaded again, it is no longer found
// under the guid it had.
TEST(ObjectCache, ALoadedItemWithoutAGuidOrKeyLeavesTheGuidItHad)
{
    auto cache = KXMakeShared<KXExploreObjectCache>();
    auto item = makeItem("PICT1", "G1");
    cache->update(item.get());
    item->setGuid("");
    ASSERT_TRUE(item->guidChanged());
    cache->update(QList<KXExploreBaseItem*> {item.get()}, false);
    EXPECT_FALSE(cache->guidExists("G1"));
    EXPECT_EQ(byKey(*cache, "PICT1").get(), item.get());
}

/// Reaches the removal that the cache's writers share.
class RemovingCache : public KXExploreObjectCache {
public:
    using KXExploreObjectCache::removeCacheEntryNoLock;
};

// The guid table names only items that the cache holds, whatever let an item go: a removal that was not asked to
// drop the guid, or another item still carrying the key as its last one.
TEST(ObjectCache, NoGuidNamesAnItemThatIsLetGo)
{
    const KXExploreKey key(std::string("PICT1"), KXExploreKey::kOriginExploreService);
    for (const bool byLastKey : {false, true}) {
        SCOPED_TRACE(byLastKey ? "under another item's last key" : "removed without its guid");
        auto cache = KXMakeShared<RemovingCache>();
        auto held = makeItem("PICT1", "G1");
        auto other = makeItem("PICT3", "G3");
        auto moved = makeItem("PICT1", "G2");
        moved->setID(KXExploreKey(std::string("PICT2"), KXExploreKey::kOriginExploreService));
        cache->update(other.get());
        if (byLastKey)
            cache->update(moved.get());
        // The item let go is the last one entered, whose place no other takes.
        cache->update(held.get());
        if (byLastKey) {
            cache->update(moved.get());
            EXPECT_EQ(byGuid(*cache, "G2").get(), moved.get());
        } else {
            EXPECT_TRUE(cache->removeCacheEntryNoLock(key, false, false));
        }
        EXPECT_FALSE(byKey(*cache, "PICT1"));
        EXPECT_EQ(held->RefCount(), 1);
        EXPECT_FALSE(cache->guidExists("G1"));
        EXPECT_FALSE(byGuid(*cache, "G1"));
        EXPECT_EQ(byGuid(*cache, "G3").get(), other.get());
    }
}

// An item whose guid changed twice before the cache took it again is found by its current guid alone: the first guid,
// which the item no longer remembers, names it no more, neither while it is held nor once it is let go.
TEST(ObjectCache, AGuidChangedTwiceBeforeAnUpdateNamesTheItemNoMore)
{
    auto cache = KXMakeShared<KXExploreObjectCache>();
    auto item = makeItem("PICT1", "G1");
    cache->update(item.get());
    item->setGuid("G2");
    item->setGuid("G3");
    ASSERT_EQ(item->lastGuid(), "G2");
    cache->update(item.get());
    EXPECT_EQ(byGuid(*cache, "G3").get(), item.get());
    EXPECT_FALSE(cache->guidExists("G1"));
    EXPECT_TRUE(cache->remove(item->id()));
    EXPECT_EQ(item->RefCount(), 1);
    EXPECT_FALSE(cache->guidExists("G1"));
    EXPECT_FALSE(byGuid(*cache, "G1"));
    EXPECT_FALSE(cache->guidExists("G3"));
}

/// Trims on request, as its thread does.
class TrimmedCache : public KXExploreObjectCache {
public:
    using KXExploreObjectCache::manageCache;
};

TEST(ObjectCache, TrimmingDropsOnlyUnreadItemsThatAreNoFolders)
{
    auto cache = KXMakeShared<TrimmedCache>();
    QList<KXSharedPtrCpp<KXExploreBaseItem>> kept;
    for (int index = 0; index < 4; ++index) {
        auto folder = makeItem<KXExploreFolder>("FOLD" + std::to_string(index), QString("F%1").arg(index));
        cache->update(folder.get());
        kept.append(folder);
    }
    for (size_t index = 0; index < KXExploreObjectCache::kItemLimit - 4; ++index)
        cache->update(makeItem("PICT" + std::to_string(index), QString("G%1").arg(index)).get());
    cache->manageCache();
    EXPECT_EQ(cache->count(), int(KXExploreObjectCache::kItemLimit));

    // Three over the limit: of the photos, only those never read may go.
    std::vector<KXExploreKey> read;
    for (int index = 0; index < 3; ++index) {
        const std::string key = "PICTextra" + std::to_string(index);
        cache->update(makeItem(key, QString("X%1").arg(index)).get());
    }
    for (const KXExploreKey& key : cache->keys()) {
        if (read.size() < 50 && key.value().starts_with("PICT")) {
            read.push_back(key);
            KXExploreBaseItem* item = nullptr;
            cache->readCopy(key, item);
            item->Release();
        }
    }
    cache->manageCache();
    EXPECT_EQ(cache->count(), int(KXExploreObjectCache::kItemLimit));
    for (const auto& folder : kept)
        EXPECT_TRUE(byKey(*cache, folder->id().value()));
    for (const KXExploreKey& key : read)
        EXPECT_TRUE(byKey(*cache, key.value()));
}

// A trim lets go of the first items that it may in the order in which the cache lists its keys, and no later one.
TEST(ObjectCache, TrimmingTakesTheFirstItemsItMayInTheOrderOfTheKeys)
{
    auto cache = KXMakeShared<TrimmedCache>();
    for (size_t index = 0; index < KXExploreObjectCache::kItemLimit + 3; ++index)
        cache->update(makeItem("PICT" + std::to_string(index), QString("G%1").arg(index)).get());
    const std::vector<KXExploreKey> keys = cache->keys();
    // Every item is read but four, among them the one listed last.
    const std::vector<size_t> unread {1, 5, 9, keys.size() - 1};
    for (size_t index = 0; index < keys.size(); ++index) {
        if (std::find(unread.begin(), unread.end(), index) == unread.end())
            byKey(*cache, keys[index].value());
    }
    cache->manageCache();
    EXPECT_EQ(cache->count(), int(KXExploreObjectCache::kItemLimit));
    for (const size_t index : unread)
        EXPECT_EQ(bool(byKey(*cache, keys[index].value())), index == unread.back()) << index;
}

TEST(ObjectCache, AListOfKeysIsLookedUpAsEachKeyAlone)
{
    // Short lists and long ones, which are looked up on several threads, with keys held, missing and asked twice.
    for (const int count : {10, 20000}) {
        auto cache = KXMakeShared<KXExploreObjectCache>();
        std::vector<KXSharedPtrCpp<KXExplorePhoto>> held;
        for (int index = 0; index < count; index += 2) {
            held.push_back(makeItem("PICT" + std::to_string(index), QString("G%1").arg(index)));
            cache->update(held.back().get());
        }
        std::vector<KXExploreKey> keys;
        for (int index = count - 1; index >= 0; --index)
            keys.emplace_back("PICT" + std::to_string(index), KXExploreKey::kOriginExploreService);
        keys.emplace_back(std::string("PICT0"), KXExploreKey::kOriginExploreService);
        keys.emplace_back();
        std::vector<const KXExploreKey*> asked;
        for (const KXExploreKey& key : keys)
            asked.push_back(&key);
        std::vector<char> contained;
        cache->containsEach(asked, contained);
        std::vector<KXExploreBaseItem*> items;
        cache->readCopies(asked, items);
        ASSERT_EQ(items.size(), keys.size());
        ASSERT_EQ(contained.size(), keys.size());
        for (size_t index = 0; index < keys.size(); ++index) {
            const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(items[index]);
            EXPECT_EQ(bool(contained[index]), cache->contains(keys[index]));
            EXPECT_EQ(item.get(), byKey(*cache, keys[index].value()).get()) << keys[index].value();
        }
        // Each read counts a use, as a read of each key alone does: the one asked twice has four now.
        EXPECT_EQ(held.front()->useCount(), 4);
        EXPECT_EQ(held.back()->useCount(), 2);
    }
}

// Records read from the store in one go are taken in as a read of each alone takes its record: a key or a guid held
// already keeps its object, two records of one guid leave the first, a record without a guid is recorded and not held,
// a moved item's last key goes, and a record read under a key that it no longer names goes under its own.
TEST(ObjectCache, RecordsReadTogetherAreTakenInAsEachReadAlone)
{
    struct Read {
        std::string asked;
        std::string key;
        QString guid;
        std::string lastKey;
    };
    const std::vector<Read> reads {
        {"PICT1", "PICT1", "G1", ""},      {"PICT2", "PICT2", "G2", ""},    {"PICT3", "PICT3", "G9", ""},
        {"PICT4", "PICT4", "G4", ""},      {"PICT5", "PICT5", "G4", ""},    {"PICT6", "PICT6", "", ""},
        {"PICT7", "PICT7", "G7", "PICT8"}, {"PICT10", "PICT11", "G11", ""}, {"PICT12", "PICT12", "G12", ""},
    };
    // The cache holds PICT1 already, G9 under another key, and PICT8, which PICT7 was moved from.
    const auto fill = [](KXExploreObjectCache& cache, std::vector<KXSharedPtrCpp<KXExplorePhoto>>& held) {
        held = {makeItem("PICT1", "G1old"), makeItem("PICT9", "G9"), makeItem("PICT8", "G8")};
        for (const auto& item : held)
            cache.update(item.get());
    };
    std::vector<KXSharedPtrCpp<KXExplorePhoto>> items;
    std::vector<KXExploreKey> asked;
    for (const Read& read : reads) {
        auto item = makeItem(read.lastKey.empty() ? read.key : read.lastKey, read.guid);
        item->setID(KXExploreKey(read.key, KXExploreKey::kOriginExploreService));
        items.push_back(item);
        asked.emplace_back(read.asked, KXExploreKey::kOriginExploreService);
    }
    std::vector<const KXExploreKey*> keys;
    std::vector<KXExploreBaseItem*> raw;
    for (size_t index = 0; index < items.size(); ++index) {
        keys.push_back(&asked[index]);
        raw.push_back(items[index].get());
    }
    raw.push_back(nullptr);
    keys.push_back(&asked.back());

    // Each alone, as the model takes a record that it has read by itself.
    auto alone = KXMakeShared<KXExploreObjectCache>();
    std::vector<KXSharedPtrCpp<KXExplorePhoto>> heldAlone;
    fill(*alone, heldAlone);
    std::vector<std::string> recordedAlone;
    for (size_t index = 0; index < raw.size(); ++index) {
        KXExploreBaseItem* item = raw[index];
        if (!item || alone->contains(*keys[index]) || (!item->guid().isEmpty() && alone->guidExists(item->guid())))
            continue;
        recordedAlone.emplace_back(item->id().value());
        alone->update(item);
    }

    auto together = KXMakeShared<KXExploreObjectCache>();
    std::vector<KXSharedPtrCpp<KXExplorePhoto>> heldTogether;
    fill(*together, heldTogether);
    KXExploreObjectCache::RecordedRead recorded;
    together->takeRead(keys, raw, recorded);
    std::vector<std::string> recordedTogether;
    for (const uint32_t index : recorded.underReadKey)
        recordedTogether.emplace_back(keys[index]->value());
    for (const KXExploreKey& key : recorded.underOwnKey)
        recordedTogether.emplace_back(key.value());
    EXPECT_EQ(recordedTogether, (std::vector<std::string> {"PICT2", "PICT4", "PICT6", "PICT7", "PICT12", "PICT11"}));
    std::sort(recordedTogether.begin(), recordedTogether.end());
    std::sort(recordedAlone.begin(), recordedAlone.end());
    EXPECT_EQ(recordedTogether, recordedAlone);
    for (const auto& item : items)
        EXPECT_EQ(item->recorded(), std::count(recordedAlone.begin(), recordedAlone.end(), item->id().value()) > 0);

    EXPECT_EQ(together->count(), alone->count());
    for (const char* key : {"PICT1", "PICT2", "PICT3", "PICT4", "PICT5", "PICT6", "PICT7", "PICT8", "PICT9", "PICT10",
                            "PICT11", "PICT12"}) {
        const auto heldThere = byKey(*alone, key);
        const auto heldHere = byKey(*together, key);
        EXPECT_EQ(bool(heldHere), bool(heldThere)) << key;
        if (heldHere && heldThere) {
            // The held items of the two fills are twins: each side's own; the read items are the same objects.
            EXPECT_EQ(heldHere->guid(), heldThere->guid()) << key;
            EXPECT_EQ(heldHere->recorded(), heldThere->recorded()) << key;
        }
    }
    for (const QString guid : {"G1", "G1old", "G2", "G4", "G7", "G8", "G9", "G11", "G12"}) {
        const auto heldThere = byGuid(*alone, guid);
        const auto heldHere = byGuid(*together, guid);
        ASSERT_EQ(bool(heldHere), bool(heldThere)) << guid.toStdString();
        if (heldHere)
            EXPECT_EQ(heldHere->id().value(), heldThere->id().value()) << guid.toStdString();
    }
    EXPECT_EQ(byKey(*together, "PICT4").get(), items[3].get());
    EXPECT_EQ(byKey(*together, "PICT1").get(), heldTogether[0].get());
    EXPECT_FALSE(byKey(*together, "PICT8"));
}

TEST(ObjectCache, ReadersAndWritersMayOverlap)
{
    auto cache = KXMakeShared<KXExploreObjectCache>();
    cache->start();
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([&cache, thread] {
            for (int index = 0; index < 2000; ++index) {
                const std::string key = "PICT" + std::to_string(index % 100);
                if (thread % 2 == 0) {
                    cache->update(makeItem(key, QString::fromStdString(key)).get());
                    if (index % 7 == 0)
                        cache->remove(KXExploreKey(key, KXExploreKey::kOriginExploreService));
                } else {
                    byKey(*cache, key);
                    byGuid(*cache, QString::fromStdString(key));
                }
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    cache->shutdown();
    EXPECT_TRUE(cache->isFinished());
    for (const KXExploreKey& key : cache->keys())
        EXPECT_EQ(byGuid(*cache, QString::fromStdString(key.value()))->id().value(), key.value());
}

} // namespace
