#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/KXServices/ExploreService/Database/KXExploreMetadataModel.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreHierarchicalKeywordsModel.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "ExploreServiceFixture.h"
#include "Tests/Common/KXServices/ExploreService/Database/CatalogVersionRecord.h"

#include <leveldb/db.h>

// The keyword steps of an old catalog's upgrade, run beside a catalog service, as they are when a user opens a catalog
// of an older release: a write that fails keeps its step from being marked done.

namespace {

/// A store whose writes of one named record or of one photo fail.
class FailingWritesStore : public KXExploreLevelDB {
public:
    int put(const QString& key, const QByteArray& value) override
    {
        return key == failingRecord ? kKXErrWrite : KXExploreLevelDB::put(key, value);
    }
    int update(KXExploreBaseItem* item) override
    {
        return item && !failingGuid.isEmpty() && item->guid() == failingGuid ? kKXErrWrite
                                                                             : KXExploreLevelDB::update(item);
    }

    QString failingRecord;
    QString failingGuid;
};

class KeywordUpgrade : public ExploreServiceFixture {
protected:
    /// A catalog that a release of `schema` left, opened through a store that can fail its writes.
    KXSharedPtrCpp<FailingWritesStore> openOld(int schema)
    {
        const QString folder = tempPath("old");
        if (const std::unique_ptr<leveldb::DB> database = createOldCatalogDatabase(folder))
            putOldVersionRecord(*database, schema);
        auto store = KXMakeShared<FailingWritesStore>();
        int version = 0;
        bool upgrade = false;
        EXPECT_OK(store->open(KXQtPath(folder, true), version, upgrade));
        EXPECT_EQ(version, schema);
        return store;
    }

    static int stored(KXExploreLevelDB& store)
    {
        int version = 0;
        EXPECT_OK(store.storedVersion(version));
        return version;
    }

    std::vector<KXExploreKey> mChanged;
};

TEST_F(KeywordUpgrade, AKeywordTreeThatCantBeSavedRunsTheKeywordStepAgain)
{
    ASSERT_TRUE(service());
    const KXSharedPtrCpp<FailingWritesStore> store = openOld(3);
    ASSERT_OK(KXExploreMetadataModel::saveSet(store.get(), KXExploreMetadataModel::kKeywordsRecord, {"sea", "dune"}));

    store->failingRecord = KXExploreHierarchicalKeywordsModel::kRecordName;
    EXPECT_EQ(store->upgrade(nullptr, nullptr, nullptr, mChanged, nullptr), kKXErrWrite);
    EXPECT_EQ(stored(*store), 3) << "the keyword step is not marked done";

    // At the next opening the step runs again, and the keywords reach the tree.
    store->failingRecord.clear();
    store->upgrade(nullptr, nullptr, nullptr, mChanged, nullptr);
    EXPECT_GE(stored(*store), 4);
    QByteArray tree;
    ASSERT_OK(store->get(KXExploreHierarchicalKeywordsModel::kRecordName, tree));
    EXPECT_TRUE(tree.contains("sea") && tree.contains("dune")) << tree.toStdString();
}

TEST_F(KeywordUpgrade, APhotoThatCantBeWrittenRunsThePhotoKeywordStepAgain)
{
    ASSERT_TRUE(service());
    const KXSharedPtrCpp<FailingWritesStore> store = openOld(5);
    for (const char* guid : {"G1", "G2"}) {
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setID(KXExploreKey(std::string("PICT") + guid, KXExploreKey::kOriginExploreService));
        photo->setPath(KXQtPath(QString("/old/%1.jpg").arg(guid)));
        photo->setGuid(guid);
        auto metadata = KXAdopt(new KXExploreMetadataProperties);
        metadata->setKeywords({"sea"});
        photo->setMetadata(metadata.get());
        ASSERT_OK(store->update(photo));
    }

    store->failingGuid = "G1";
    EXPECT_EQ(store->upgrade(nullptr, nullptr, nullptr, mChanged, nullptr), kKXErrWrite);
    EXPECT_EQ(stored(*store), 5) << "the photo keyword step is not marked done";
    KXSharedPtrCpp<KXExploreBaseItem> written;
    ASSERT_OK(
        store->read(KXExploreKey(std::string("PICTG2"), KXExploreKey::kOriginExploreService), false, written.outRef()));
    ASSERT_TRUE(written);
    const auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(written->metadataCopy());
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->hierarchicalKeywords(), QStringList {"sea"}) << "the photos after the failed one are written";
}

} // namespace
