#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"
#include "Tests/Support/TestSupport.h"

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

// An item whose key is set again unchanged names that key as its last one too: entered under it, it stays there.
TEST(ObjectCache, AnItemWhoseKeyWasSetAgainUnchangedStaysUnderIt)
{
    auto cache = KXMakeShared<KXExploreObjectCache>();
    auto item = makeItem("PICT1", "G1");
    item->setID(KXExploreKey(std::string("PICT1"), KXExploreKey::kOriginExploreService));
    ASSERT_EQ(item->lastID(), item->id());
    for (const bool asWrite : {true, false}) {
        SCOPED_TRACE(asWrite ? "a write" : "a load");
        if (asWrite)
            cache->update(item.get());
        else
            cache->update(QList<KXExploreBaseItem*> {item.get()}, false);
        EXPECT_EQ(cache->count(), 1);
        EXPECT_EQ(byKey(*cache, "PICT1").get(), item.get());
        EXPECT_EQ(byGuid(*cache, "G1").get(), item.get());
        cache->clear();
    }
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
