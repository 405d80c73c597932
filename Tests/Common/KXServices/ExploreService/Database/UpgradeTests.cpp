#include "Common/KXServices/ExploreService/Database/IKXExploreToolsForUpgrade.h"
#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/KXServices/ExploreService/Database/KXExploreMetadataModel.h"
#include "Common/KXServices/ExploreService/Database/KXExploreWriteBatch.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreHierarchicalKeywordsModel.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Common/KXServices/ExploreService/Database/CatalogVersionRecord.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"

#include "Tests/Support/TestSupport.h"
#include <QCoreApplication>
#include <QImage>
#include <QMap>
#include <QTranslator>

#include <leveldb/db.h>

#include <regex>

namespace {

/// Writes a catalog as a release of the given schema left it: item records, no index of guids.
void writeOldCatalog(const QString& folder, int schema, int photos)
{
    const std::unique_ptr<leveldb::DB> database = createOldCatalogDatabase(folder);
    ASSERT_TRUE(database);
    for (int index = 0; index < photos; ++index) {
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setID(KXExploreKey("PICT" + std::to_string(1000 + index), KXExploreKey::kOriginExploreService));
        photo->setPath(KXQtPath(QString("/old/%1.jpg").arg(index)));
        if (index != 0)
            photo->setGuid(QString("OLD-%1").arg(index));
        ASSERT_TRUE(database->Put({}, photo->id().value(), photo->toByteArray().toStdString()).ok());
    }
    putOldVersionRecord(*database, schema);
}

TEST(CatalogUpgrade, StepsRecordHowFarTheyGotAndGoOnFromThere)
{
    QTemporaryDir folder;
    const KXQtPath path(folder.filePath("Core"), true);
    writeOldCatalog(path.path(), 2, 3);

    auto store = KXMakeShared<KXExploreLevelDB>();
    int version = 0;
    bool upgrade = false;
    ASSERT_OK(store->open(path, version, upgrade));
    EXPECT_EQ(version, 2);
    EXPECT_TRUE(upgrade);
    QString guid;
    store->getDatabaseGuid(guid);
    EXPECT_EQ(guid, "old-catalog");

    // The first step indexes the guids. The second needs the catalog service, which isn't running here, so the run
    // stops after the first, and says so.
    std::vector<KXExploreKey> changed;
    EXPECT_EQ(store->upgrade(nullptr, nullptr, nullptr, changed, nullptr), kKXErrNotReady);
    int stored = 0;
    EXPECT_OK(store->storedVersion(stored));
    EXPECT_EQ(stored, 3);
    EXPECT_EQ(store->currentVersion(), 2);
    for (int index = 1; index < 3; ++index) {
        KXExploreKey key;
        EXPECT_OK(store->keyFromGuid(QString("OLD-%1").arg(index), key));
        EXPECT_EQ(key.value(), "PICT" + std::to_string(1000 + index));
    }
    // The guid and the links of the catalog survive.
    store->getDatabaseGuid(guid);
    EXPECT_EQ(guid, "old-catalog");
    KXSharedPtrCpp<KXExploreBaseItem> item;
    EXPECT_OK(
        store->read(KXExploreKey(std::string("PICT1002"), KXExploreKey::kOriginExploreService), false, item.outRef()));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->path().path(), "/old/2.jpg");

    // Opened again, the catalog goes on from the step that stopped.
    store->close();
    ASSERT_OK(store->open(path, version, upgrade));
    EXPECT_EQ(version, 3);
    const LogCapture log;
    EXPECT_EQ(store->upgrade(nullptr, nullptr, nullptr, changed, nullptr), kKXErrNotReady);
    EXPECT_THAT(log.text(), ::testing::Not(::testing::HasSubstr("2018.1 DB Upgrade")));
    EXPECT_THAT(log.text(), ::testing::HasSubstr("2019.5 DB Upgrade finished"));
}

// The steps name their stages in the user's language, through the library's translations.
TEST(CatalogUpgrade, StagesAreNamedInTheUsersLanguage)
{
    class German final : public QTranslator {
    public:
        QString translate(const char* context, const char* text, const char*, int) const override
        {
            if (QByteArray(context) != "KXLocale")
                return {};
            const QByteArray source(text);
            return source == "Loading Objects" ? "Objekte laden"
                 : source == "Saving Indexes"  ? "Indizes sichern"
                                               : QString();
        }
        bool isEmpty() const override { return false; }
    };
    QTemporaryDir folder;
    const KXQtPath path(folder.filePath("Core"), true);
    writeOldCatalog(path.path(), 2, 2);
    auto store = KXMakeShared<KXExploreLevelDB>();
    int version = 0;
    bool upgrade = false;
    ASSERT_OK(store->open(path, version, upgrade));

    QStringList stages;
    const auto progress = KXProgressCreate();
    const KXProgressListenerCB listen = [](__KXProgress* progress, KXProgressCmdType command, void* context) {
        if (command == kKXProgressCmdBeginStage)
            static_cast<QStringList*>(context)->append(KXProgressGetStageName(progress));
        return int(kKXNoError);
    };
    KXProgressAddCB(progress.get(), listen, &stages);
    German german;
    ASSERT_TRUE(QCoreApplication::installTranslator(&german));
    std::vector<KXExploreKey> changed;
    EXPECT_EQ(store->upgrade(nullptr, nullptr, nullptr, changed, progress.get()), kKXErrNotReady);
    QCoreApplication::removeTranslator(&german);
    KXProgressRemoveCB(progress.get(), listen, &stages);
    EXPECT_EQ(stages, QStringList({"Objekte laden", "Indizes sichern"}));
}

/// Dates the guids as the host would: the most recent work wins.
class Dates : public IKXExploreToolsForUpgrade {
public:
    QDateTime dateForGuid(const QString& guid) override { return dates.value(guid); }
    QMap<QString, QDateTime> dates;
};

KXExploreKey key(const std::string& text)
{
    return KXExploreKey(text, KXExploreKey::kOriginExploreService);
}

KXExploreKey pathKey(ExploreItemType type, const QString& path)
{
    KXExploreKey made;
    EXPECT_OK(KXExploreKeyFactory::makeKey(type, path, made));
    return made;
}

TEST(CatalogUpgrade, KeysComeFromPathsAndEveryLinkFollows)
{
    QTemporaryDir folder;
    const KXQtPath path(folder.filePath("Core"), true);
    writeOldCatalog(path.path(), 7, 0);
    auto store = KXMakeShared<KXExploreLevelDB>();
    int version = 0;
    bool upgrade = false;
    ASSERT_OK(store->open(path, version, upgrade));
    store->setGuidIndex(true);

    // A folder with two photos in an order of the user's, a stale copy of one of them, its version, and an album.
    auto parent = KXMakeShared<KXExploreFolder>();
    parent->setID(key("FOLDold"));
    parent->setPath(KXQtPath("/p", true));
    parent->setGuid("F");
    const auto photo = [&](const std::string& oldKey, const QString& file, const QString& guid) {
        auto made = KXMakeShared<KXExplorePhoto>();
        made->setID(key(oldKey));
        made->setPath(KXQtPath("/p/" + file));
        made->setGuid(guid);
        made->setParent(key("FOLDold"));
        EXPECT_OK(store->update(made));
        return made;
    };
    photo("PICTfirst", "a.jpg", "A");
    photo("PICTsecond", "b.jpg", "B");
    photo("PICTa-stale", "a.jpg", "A-old");
    auto version7 = KXMakeShared<KXExploreVersion>();
    version7->setID(key("VERSv1"));
    version7->setPath(KXQtPath("/p/a.jpg"));
    version7->setGuid("V");
    version7->setOriginal("A");
    version7->setParent(key("FOLDold"));
    EXPECT_OK(store->update(version7));
    parent->addChild(key("PICTsecond"));
    parent->addChild(key("PICTfirst"));
    parent->setChildOrder(key("PICTsecond"), 0);
    parent->setChildOrder(key("PICTfirst"), 1);
    EXPECT_OK(store->update(parent));
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setID(key("ALBUx"));
    album->setGuid("AL");
    album->addItem(key("PICTsecond"), "B");
    EXPECT_OK(store->update(album));

    Dates dates;
    // The version's guid is the newest: a version shares its original's file and is no copy of it, so it prunes
    // nothing.
    dates.dates = {{"A", QDateTime::fromSecsSinceEpoch(2000)},
                   {"A-old", QDateTime::fromSecsSinceEpoch(1000)},
                   {"V", QDateTime::fromSecsSinceEpoch(3000)}};
    std::vector<KXExploreKey> changed;
    EXPECT_OK(store->upgrade(nullptr, &dates, nullptr, changed, nullptr));
    int stored = 0;
    EXPECT_OK(store->storedVersion(stored));
    EXPECT_EQ(stored, 10);

    const KXExploreKey a = pathKey(kExploreItemTypePhoto, "/p/a.jpg");
    const KXExploreKey b = pathKey(kExploreItemTypePhoto, "/p/b.jpg");
    const KXExploreKey p = pathKey(kExploreItemTypeFolder, "/p");
    KXSharedPtrCpp<KXExploreBaseItem> item;
    ASSERT_OK(store->read(a, false, item.outRef()));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->guid(), "A"); // The newer of the two copies, and not the version, holds the file.
    EXPECT_EQ(item->parent(), p);
    ASSERT_OK(store->read(key("VERSv1"), false, item.outRef()));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->parent(), p);
    ASSERT_OK(store->read(key("PICTa-stale"), false, item.outRef()));
    EXPECT_TRUE(item); // A pruned copy's record stays where it was.
    ASSERT_OK(store->read(p, false, item.outRef()));
    ASSERT_TRUE(item);
    QMap<KXExploreKey, int> order;
    EXPECT_OK(item->getChildrenOrder(order));
    EXPECT_EQ(order.value(b, -1), 0);
    EXPECT_EQ(order.value(a, -1), 1);
    // The version has moved into its original's folder.
    std::vector<KXExploreKey> children;
    EXPECT_OK(item->getChildren(children));
    EXPECT_NE(std::find(children.begin(), children.end(), key("VERSv1")), children.end());
    ASSERT_OK(store->read(key("ALBUx"), false, item.outRef()));
    ASSERT_TRUE(item);
    std::vector<KXExploreKey> members;
    EXPECT_OK(item->getChildren(members));
    EXPECT_EQ(members, std::vector<KXExploreKey> {b});
}

// The store and the catalog service upgrade without a host to date the copies of a file: one copy still keeps it.
TEST(CatalogUpgrade, CopiesOfAFileAreSettledWithoutAHost)
{
    QTemporaryDir folder;
    const KXQtPath path(folder.filePath("Core"), true);
    writeOldCatalog(path.path(), 7, 0);
    auto store = KXMakeShared<KXExploreLevelDB>();
    int version = 0;
    bool upgrade = false;
    ASSERT_OK(store->open(path, version, upgrade));
    for (const char* name : {"PICTone", "PICTother"}) {
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setID(key(name));
        photo->setPath(KXQtPath("/p/a.jpg"));
        photo->setGuid(QString("G-%1").arg(name));
        EXPECT_OK(store->update(photo));
    }
    std::vector<KXExploreKey> changed;
    EXPECT_OK(store->upgrade(nullptr, nullptr, nullptr, changed, nullptr));
    KXSharedPtrCpp<KXExploreBaseItem> item;
    ASSERT_OK(store->read(pathKey(kExploreItemTypePhoto, "/p/a.jpg"), false, item.outRef()));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->guid(), "G-PICTone");
}

// A watched root folder's markers go with it to its new key, so that the store's watched folders are the live ones.
TEST(CatalogUpgrade, AWatchedFolderStaysWatchedUnderItsNewKey)
{
    QTemporaryDir folder;
    const KXQtPath path(folder.filePath("Core"), true);
    writeOldCatalog(path.path(), 7, 0);
    auto store = KXMakeShared<KXExploreLevelDB>();
    int version = 0;
    bool upgrade = false;
    ASSERT_OK(store->open(path, version, upgrade));
    auto root = KXMakeShared<KXExploreFolder>();
    root->setID(key("FOLDold"));
    root->setPath(KXQtPath("/p", true));
    root->setGuid("F");
    root->setCatalog(true);
    root->setCatalogRoot(true);
    EXPECT_OK(store->update(root));

    std::vector<KXExploreKey> changed;
    EXPECT_OK(store->upgrade(nullptr, nullptr, nullptr, changed, nullptr));
    const KXExploreKey moved = pathKey(kExploreItemTypeFolder, "/p");
    std::vector<KXExploreKey> watched;
    EXPECT_OK(store->getCatalogFolders(nullptr, watched));
    ASSERT_EQ(watched.size(), 1u);
    EXPECT_EQ(watched[0].value(), moved.value());
    const auto marked = [&](std::string_view marker, const std::string& folderKey) {
        std::string value;
        return store->implementation()
            ->Get({}, std::string(marker) + folderKey.substr(KXExploreKeyFactory::kFolderPrefix.size()), &value)
            .ok();
    };
    EXPECT_TRUE(marked(KXExploreKeyFactory::kCatalogFolderRoot, moved.value()));
    EXPECT_FALSE(marked(KXExploreKeyFactory::kCatalogFolderRoot, "FOLDold"));
}

TEST(CatalogUpgrade, LabelsStoredByNameGetTheirNumbers)
{
    QTemporaryDir folder;
    const KXQtPath path(folder.filePath("Core"), true);
    writeOldCatalog(path.path(), 9, 0);
    auto store = KXMakeShared<KXExploreLevelDB>();
    int version = 0;
    bool upgrade = false;
    ASSERT_OK(store->open(path, version, upgrade));
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setID(key("PICTlabels"));
    photo->setGuid("L");
    auto places = KXMakeShared<KXExploreMLClassification::Data>();
    places->type = "mapbox_data";
    places->entries = {{.id = "city"}, {.id = "City"}};
    photo->addClassification(places);
    EXPECT_OK(store->update(photo));

    const LogCapture log;
    std::vector<KXExploreKey> changed;
    EXPECT_OK(store->upgrade(nullptr, nullptr, nullptr, changed, nullptr));
    EXPECT_THAT(log.text(), ::testing::Not(::testing::HasSubstr("15.1 DB Upgrade")));
    EXPECT_THAT(log.text(), ::testing::HasSubstr("17.5 Patch Upgrade: updated 1 photos."));
    KXSharedPtrCpp<KXExploreBaseItem> item;
    ASSERT_OK(store->read(key("PICTlabels"), false, item.outRef()));
    auto* read = dynamic_cast<KXExplorePhoto*>(item.get());
    ASSERT_TRUE(read);
    const auto* group = read->getClassification(QString("mapbox_data"));
    ASSERT_TRUE(group);
    ASSERT_EQ(group->entries.size(), 2u);
    EXPECT_EQ(group->entries[0].labelId, 400000);
    EXPECT_TRUE(group->entries[0].id.isEmpty());
    EXPECT_EQ(group->entries[1].labelId, 0);
    EXPECT_EQ(group->entries[1].id, "City");
}

// A RAW photo of the maker whose makes the 16.0.1 step reads again, whose file is gone: one error, but the upgrade goes
// through, and isn't tried again at the next opening.
TEST(CatalogUpgrade, AnUnreadableFileDoesNotHoldTheUpgradeBack)
{
    QTemporaryDir folder;
    const KXQtPath path(folder.filePath("Core"), true);
    writeOldCatalog(path.path(), 8, 0);
    auto store = KXMakeShared<KXExploreLevelDB>();
    int version = 0;
    bool upgrade = false;
    ASSERT_OK(store->open(path, version, upgrade));
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setID(key("PICTgone"));
    photo->setGuid("G");
    photo->setPath(KXQtPath(folder.filePath("gone.orf")));
    photo->setRawTier(KXExplorePhoto::kRawTier2);
    auto metadata = KXMakeShared<KXExploreMetadataProperties>();
    metadata->setMake("Olympus");
    photo->setMetadata(metadata.get());
    EXPECT_OK(store->update(photo));

    const LogCapture log;
    std::vector<KXExploreKey> changed;
    EXPECT_OK(store->upgrade(nullptr, nullptr, nullptr, changed, nullptr));
    EXPECT_THAT(log.text(), ::testing::HasSubstr("16.0.1 Patch Upgrade: updated 0 photos."));
    EXPECT_THAT(log.text(), ::testing::ContainsRegex("16.0.1 Patch DB Upgrade: total time [0-9]+ ms. 1 errors."));
    int stored = 0;
    EXPECT_OK(store->storedVersion(stored));
    EXPECT_EQ(stored, 10);
}

/// A store whose writes of one record fail while `failing` is on, as a full or failing disk would make them: the engine
/// refuses each batch that writes the record, whichever operation of the store made it.
class FailingStore : public KXExploreLevelDB {
public:
    bool failing = false;
    KXExploreKey failingKey;
    /// How many writes of the failing key still pass before they fail.
    int passingWrites = 0;

protected:
    int apply(KXExploreWriteBatch& batch, bool sync, const char* operation) override
    {
        if (failing && writes(batch, translateKey(failingKey)) && passingWrites-- <= 0)
            return kKXErrRecord;
        return KXExploreLevelDB::apply(batch, sync, operation);
    }

private:
    static bool writes(KXExploreWriteBatch& batch, const std::string& record)
    {
        struct Puts : leveldb::WriteBatch::Handler {
            void Put(const leveldb::Slice& written, const leveldb::Slice&) override
            {
                found = found || written.ToString() == wanted;
            }
            void Delete(const leveldb::Slice&) override {}
            std::string wanted;
            bool found = false;
        } puts;
        puts.wanted = record;
        return batch.batch()->Iterate(&puts).ok() && puts.found;
    }
};

// The same for the 15.0.1 and 15.1 steps: a version that can't be written keeps its step from being marked done,
// also when a later version is written.
TEST(CatalogUpgrade, AVersionThatCantBeWrittenRunsItsStepAgain)
{
    // From schema 6 the 15.0.1 step is the first to write the version; from 7 it is the 15.1 step, after the 15.0.1
    // step wrote it once.
    struct Case {
        int schema;
        int passingWrites;
    };
    for (const Case& test : {Case {6, 0}, Case {7, 1}}) {
        QTemporaryDir folder;
        const KXQtPath path(folder.filePath("Core"), true);
        writeOldCatalog(path.path(), test.schema, 0);
        auto store = KXMakeShared<FailingStore>();
        int version = 0;
        bool upgrade = false;
        ASSERT_OK(store->open(path, version, upgrade));
        for (const char* name : {"VERSfirst", "VERSsecond"}) {
            auto made = KXMakeShared<KXExploreVersion>();
            made->setID(key(name));
            made->setGuid(QString("G-%1").arg(name));
            EXPECT_OK(store->update(made));
        }
        store->failing = true;
        store->failingKey = key("VERSfirst");
        store->passingWrites = test.passingWrites;
        std::vector<KXExploreKey> changed;
        EXPECT_EQ(store->upgrade(nullptr, nullptr, nullptr, changed, nullptr), kKXErrRecord) << test.schema;
        int stored = 0;
        EXPECT_OK(store->storedVersion(stored));
        EXPECT_EQ(stored, test.schema) << "the step is not marked done";
    }
}

// A record that a step can't write keeps the step from being marked done, so that it runs again at the next opening
// and the record gets its upgrade then.
TEST(CatalogUpgrade, ARecordThatCantBeWrittenRunsItsStepAgain)
{
    QTemporaryDir folder;
    const KXQtPath path(folder.filePath("Core"), true);
    writeOldCatalog(path.path(), 9, 0);
    auto store = KXMakeShared<FailingStore>();
    int version = 0;
    bool upgrade = false;
    ASSERT_OK(store->open(path, version, upgrade));
    for (const char* name : {"PICTfirst", "PICTsecond"}) {
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setID(key(name));
        photo->setGuid(QString("G-%1").arg(name));
        auto places = KXMakeShared<KXExploreMLClassification::Data>();
        places->type = "mapbox_data";
        places->entries = {{.id = "city"}};
        photo->addClassification(places);
        EXPECT_OK(store->update(photo));
    }
    const auto labelOf = [&](const char* name) {
        KXSharedPtrCpp<KXExploreBaseItem> item;
        EXPECT_OK(store->read(key(name), false, item.outRef()));
        auto* photo = dynamic_cast<KXExplorePhoto*>(item.get());
        const auto* group = photo ? photo->getClassification(QString("mapbox_data")) : nullptr;
        return group && !group->entries.empty() ? group->entries[0].labelId : -1;
    };

    store->failing = true;
    store->failingKey = key("PICTsecond");
    std::vector<KXExploreKey> changed;
    {
        const LogCapture log;
        EXPECT_EQ(store->upgrade(nullptr, nullptr, nullptr, changed, nullptr), kKXErrRecord);
        EXPECT_THAT(log.text(), ::testing::HasSubstr("17.5 Patch Upgrade: updated 1 photos."));
        EXPECT_THAT(log.text(), ::testing::ContainsRegex("17.5 Patch DB Upgrade: total time [0-9]+ ms. 1 errors."));
    }
    int stored = 0;
    EXPECT_OK(store->storedVersion(stored));
    EXPECT_EQ(stored, 9) << "the step is not marked done";
    EXPECT_EQ(labelOf("PICTfirst"), 400000);
    EXPECT_EQ(labelOf("PICTsecond"), 0);

    store->failing = false;
    store->close();
    ASSERT_OK(store->open(path, version, upgrade));
    EXPECT_TRUE(upgrade);
    EXPECT_OK(store->upgrade(nullptr, nullptr, nullptr, changed, nullptr));
    EXPECT_OK(store->storedVersion(stored));
    EXPECT_EQ(stored, 10);
    EXPECT_EQ(labelOf("PICTsecond"), 400000) << "the record missed by the first run has its number now";
}

/// A store whose index entry of one guid can't be written.
class FailingIndexStore : public KXExploreLevelDB {
public:
    int put(const QString& key, const std::string& value) override
    {
        return key == failingGuid ? kKXErrWrite : KXExploreLevelDB::put(key, value);
    }
    int put(const QString& key, const QByteArray& value) override
    {
        return key == failingGuid ? kKXErrWrite : KXExploreLevelDB::put(key, value);
    }

    QString failingGuid;
};

/// A store that can't write one record by its item key (as `FailingStore`) nor one named record.
class FailingKeywordStore : public FailingStore {
public:
    int put(const QString& key, const std::string& value) override
    {
        return failing && key == failingRecord ? kKXErrWrite : FailingStore::put(key, value);
    }
    int put(const QString& key, const QByteArray& value) override
    {
        return failing && key == failingRecord ? kKXErrWrite : FailingStore::put(key, value);
    }

    QString failingRecord;
};

// An index entry that the guid step can't write keeps the step from being marked done, though later entries were
// written: otherwise that guid would stay out of the index for good.
TEST(CatalogUpgrade, AGuidThatCantBeIndexedRunsTheIndexStepAgain)
{
    QTemporaryDir folder;
    const KXQtPath path(folder.filePath("Core"), true);
    writeOldCatalog(path.path(), 2, 3);
    auto store = KXMakeShared<FailingIndexStore>();
    int version = 0;
    bool upgrade = false;
    ASSERT_OK(store->open(path, version, upgrade));
    store->failingGuid = "OLD-1";
    std::vector<KXExploreKey> changed;
    EXPECT_EQ(store->upgrade(nullptr, nullptr, nullptr, changed, nullptr), kKXErrWrite);
    int stored = 0;
    EXPECT_OK(store->storedVersion(stored));
    EXPECT_EQ(stored, 2) << "the index step is not marked done";
    KXExploreKey indexed;
    EXPECT_OK(store->keyFromGuid("OLD-2", indexed));
    EXPECT_TRUE(indexed.isValid()) << "the entries after the failed one are written";
}

TEST(CatalogUpgrade, ACurrentCatalogRunsNoStep)
{
    QTemporaryDir folder;
    auto store = KXMakeShared<KXExploreLevelDB>();
    int version = 0;
    bool upgrade = true;
    ASSERT_OK(store->open(KXQtPath(folder.filePath("Core"), true), version, upgrade));
    EXPECT_FALSE(upgrade);
    std::vector<KXExploreKey> changed;
    const LogCapture log;
    EXPECT_OK(store->upgrade(nullptr, nullptr, nullptr, changed, nullptr));
    EXPECT_THAT(log.text(), ::testing::Not(::testing::HasSubstr("Upgrade")));
}

} // namespace

// The tier step too: a photo it can't write keeps the step from being marked done.
TEST(CatalogUpgrade, ATierThatCantBeWrittenRunsItsStepAgain)
{
    QTemporaryDir folder;
    const KXQtPath path(folder.filePath("Core"), true);
    writeOldCatalog(path.path(), 8, 0);
    const QString file = folder.filePath("P1.jpg");
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(file, "JPEG"));
    auto store = KXMakeShared<FailingStore>();
    int version = 0;
    bool upgrade = false;
    ASSERT_OK(store->open(path, version, upgrade));
    for (const char* name : {"PICTfirst", "PICTsecond"}) {
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setID(key(name));
        photo->setGuid(QString("G-%1").arg(name));
        photo->setPath(KXQtPath(file));
        photo->setRawTier(KXExplorePhoto::kRawTier2);
        auto metadata = KXAdopt(new KXExploreMetadataProperties);
        metadata->setMake(QStringLiteral("OLYMPUS"));
        photo->setMetadata(metadata.get());
        EXPECT_OK(store->update(photo));
    }

    store->failing = true;
    store->failingKey = key("PICTsecond");
    std::vector<KXExploreKey> changed;
    EXPECT_EQ(store->upgrade(nullptr, nullptr, nullptr, changed, nullptr), kKXErrRecord);
    int stored = 0;
    EXPECT_OK(store->storedVersion(stored));
    EXPECT_EQ(stored, 8) << "the step is not marked done";

    store->failing = false;
    store->close();
    ASSERT_OK(store->open(path, version, upgrade));
    EXPECT_TRUE(upgrade);
    EXPECT_OK(store->upgrade(nullptr, nullptr, nullptr, changed, nullptr));
    EXPECT_OK(store->storedVersion(stored));
    EXPECT_EQ(stored, 10);
}

// The two keyword steps run with the catalog service, whose keyword tree they fill. A write that fails keeps the step
// from being marked done: otherwise the keywords would never reach the tree, or a photo its keyword paths.
class RunningCatalogUpgrade : public ExploreServiceFixture {};

TEST_F(RunningCatalogUpgrade, AKeywordStepWhoseWriteFailsRunsAgain)
{
    // Each row fails one write: the tree's save in the step that fills the tree (below schema 4), or the photo's
    // record in the step that gives photos their keyword paths (below schema 6).
    struct Row {
        const char* what;
        int schema;
        bool failTree;
    };
    for (const Row& row : {Row {"the keyword tree", 3, true}, Row {"a photo's keywords", 5, false}}) {
        QTemporaryDir folder;
        const KXQtPath path(folder.filePath("Core"), true);
        writeOldCatalog(path.path(), row.schema, 0);
        auto store = KXMakeShared<FailingKeywordStore>();
        int version = 0;
        bool upgrade = false;
        ASSERT_OK(store->open(path, version, upgrade)) << row.what;
        ASSERT_OK(KXExploreMetadataModel::saveSet(store.get(), KXExploreMetadataModel::kKeywordsRecord, {"Sea"}));
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setID(key("PICTkeyed"));
        photo->setGuid("G-keyed");
        const auto record = KXMakeShared<KXExploreMetadataProperties>();
        record->setKeywords({"Sea"});
        ASSERT_OK(photo->setMetadata(record.get()));
        ASSERT_OK(store->update(photo)) << row.what;

        store->failing = true;
        if (row.failTree) {
            store->failingRecord = KXExploreHierarchicalKeywordsModel::kRecordName;
        } else {
            store->failingKey = key("PICTkeyed");
        }
        std::vector<KXExploreKey> changed;
        EXPECT_NE(store->upgrade(nullptr, nullptr, nullptr, changed, nullptr), kKXNoError) << row.what;
        int stored = 0;
        EXPECT_OK(store->storedVersion(stored));
        EXPECT_EQ(stored, row.schema) << row.what << ": the step is not marked done";
    }
}

// A service whose catalog couldn't be opened runs on without a metadata model: the keyword steps then have no tree to
// fill, so they stop, unmarked, and log their summary with nothing done.
TEST_F(RunningCatalogUpgrade, AKeywordStepWithoutAMetadataModelIsNotReady)
{
    bool upgradeRequired = false;
    ASSERT_NE(service()->open(KXQtPath(), upgradeRequired), kKXNoError);
    struct Row {
        int schema;
        const char* summary;
    };
    for (const Row& row : {Row {3, "2019.5 DB Upgrade finished in"}, Row {5, "2019.5.1 DB Upgrade finished in"}}) {
        QTemporaryDir folder;
        const KXQtPath path(folder.filePath("Core"), true);
        writeOldCatalog(path.path(), row.schema, 0);
        auto store = KXMakeShared<KXExploreLevelDB>();
        int version = 0;
        bool upgrade = false;
        ASSERT_OK(store->open(path, version, upgrade)) << row.summary;
        std::vector<KXExploreKey> changed;
        const LogCapture log;
        EXPECT_EQ(store->upgrade(nullptr, nullptr, nullptr, changed, nullptr), kKXErrNotReady) << row.summary;
        EXPECT_THAT(log.text(), ::testing::ContainsRegex(std::string(row.summary) + " [0-9]+ ms\\. Updated 0 "));
        int stored = 0;
        EXPECT_OK(store->storedVersion(stored));
        EXPECT_EQ(stored, row.schema) << row.summary;
    }
}

/// A store whose searches fail, as a store does that can't read its records: every search, or only those of the
/// kinds named.
class UnreadableStore : public KXExploreLevelDB {
public:
    QSet<int> kinds;

    int searchAdvanced(KXExploreSearchNode* node, const KXExploreSortParams& sort, __KXProgress* progress,
                       IKXExploreToolsForFilter* tools, QList<KXExploreBaseItem*>& results) override
    {
        if (kinds.isEmpty() || node->types() == kinds)
            return kKXErrRead;
        return KXExploreLevelDB::searchAdvanced(node, sort, progress, tools, results);
    }
};

// A step whose search fails stops there and logs the failure once, as the step that met it, before its summary.
TEST_F(RunningCatalogUpgrade, AFailedSearchIsLoggedOnceByItsStep)
{
    struct Row {
        int schema;
        const char* summary;
        QSet<int> kinds;
    };
    for (const Row& row :
         {Row {2, "2018.1 DB Upgrade finished", {}}, Row {5, "2019.5.1 DB Upgrade finished", {}},
          Row {7, "15.0.1 DB Upgrade: total time", {}},
          Row {7, "15.1 DB Upgrade: total time", {kExploreItemTypeVersion}},
          Row {8, "16.0.1 Patch DB Upgrade: total time", {}}, Row {9, "17.5 Patch DB Upgrade: total time", {}}}) {
        QTemporaryDir folder;
        const KXQtPath path(folder.filePath("Core"), true);
        writeOldCatalog(path.path(), row.schema, 0);
        auto store = KXMakeShared<UnreadableStore>();
        store->kinds = row.kinds;
        int version = 0;
        bool upgrade = false;
        ASSERT_OK(store->open(path, version, upgrade)) << row.summary;
        std::vector<KXExploreKey> changed;
        const LogCapture log;
        EXPECT_EQ(store->upgrade(nullptr, nullptr, nullptr, changed, nullptr), kKXErrRead) << row.summary;
        const std::string text = log.text();
        EXPECT_THAT(text, ::testing::HasSubstr(row.summary));
        // The steps' own lines: the store then logs the failed step as its own failure.
        const std::regex event("Event " + std::to_string(kKXErrRead) + " on line [0-9]+ of KXExploreUpgradeSteps");
        const auto events
            = std::distance(std::sregex_iterator(text.begin(), text.end(), event), std::sregex_iterator());
        EXPECT_EQ(events, 1) << row.summary << "\n" << text;
        std::smatch first;
        ASSERT_TRUE(std::regex_search(text, first, event)) << row.summary;
        EXPECT_LT(size_t(first.position()), text.find(row.summary)) << row.summary << "\n" << text;
        int stored = 0;
        EXPECT_OK(store->storedVersion(stored));
        EXPECT_EQ(stored, row.schema) << row.summary;
    }
}
