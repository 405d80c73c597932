#include "Common/KXServices/NDService/KXNDFileMetadata.h"
#include "Common/KXServices/NDService/KXNDPresetIterators.h"
#include "Common/KXServices/NDService/KXNDServiceLevelDB.h"
#include "Common/KXServices/NDService/KXNDServiceSidecarTools.h"
#include "Common/KXServices/NDService/KXNDUuid.h"
#include "Tests/Common/KXServices/NDService/NDServiceFixture.h"
#include "Tests/Support/SmallDisk.h"
#include "Tests/Support/TestSupport.h"

#include <QDirIterator>

#include <leveldb/db.h>

namespace {

class PresetStoreTest : public NDServiceFixture {
protected:
    KXSharedPtrCpp<KXNDPresetCategory> saveCategory(const QString& name)
    {
        auto category = KXMakeShared<KXNDPresetCategory>();
        category->setName(name);
        category->setType("User");
        category->setUsage(kKXNDUsagePreset);
        EXPECT_OK(service->saveCategory(category.get(), {}));
        return category;
    }
    KXSharedPtrCpp<KXNDPresetWrapper> savePreset(const QString& name, const QByteArray& bytes,
                                                 KXNDPresetCategory* category)
    {
        auto preset = makeSettings(bytes);
        preset->setUsage(kKXNDUsagePreset);
        preset->setName(name);
        if (category)
            preset->addCategoryMembership(category->uuid());
        EXPECT_OK(service->savePreset(preset.get(), false, {}));
        return preset;
    }
    QStringList presetNames(KXNDPresetCategory* category)
    {
        KXSharedPtrCpp<IKXNDServicePresetIterator> presets;
        EXPECT_OK(service->presetsByCategoryCopy(category, true, presets));
        QStringList names;
        KXNDPresetWrapper* preset = nullptr;
        while (presets && presets->next(&preset))
            names << preset->name();
        return names;
    }
    /// Every file below the test's folder.
    QStringList allFiles() const
    {
        QStringList files;
        for (QDirIterator it(mFolder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
            files << it.next();
        return files;
    }
};

} // namespace

namespace {

/// The preset store on a small disk of its own.
class PresetStoreDiskTest : public PresetStoreTest {
protected:
    void customize(KXNDServiceParams* params) override
    {
        if (disk.made())
            params->setDatabaseLocation(KXQtPath(disk.filePath("db"), true));
    }
    SmallDisk disk {8 << 20};
};

} // namespace

// A preset that the store's disk refuses is no saved preset, and the presets saved before stay, in this run and the
// next.
TEST_F(PresetStoreDiskTest, APresetThatTheDiskRefusesIsNotSavedAndTheOthersStay)
{
    if (!disk.made())
        GTEST_SKIP() << "mounting a small disk takes root";
    const auto category = saveCategory("Mine");
    savePreset("Kept", "kept", category.get());
    disk.fill();
    int status = kKXNoError;
    for (int i = 0; i < 200 && status == kKXNoError; ++i) {
        auto preset = makeSettings(QByteArray(64'000, char('a' + i % 26)));
        preset->setUsage(kKXNDUsagePreset);
        preset->setName(QString("Refused %1").arg(i));
        preset->addCategoryMembership(category->uuid());
        status = service->savePreset(preset.get(), false, {});
    }
    EXPECT_EQ(status, kKXErrRecord);
    EXPECT_TRUE(presetNames(category.get()).contains("Kept"));
    disk.freeUp();
    stop();
    ASSERT_OK(start());
    EXPECT_TRUE(presetNames(category.get()).contains("Kept"));
    savePreset("Later", "later", category.get());
    EXPECT_TRUE(presetNames(category.get()).contains("Later"));
}

TEST_F(PresetStoreTest, ADamagedStoreComesBackFromItsBackup)
{
    const auto category = saveCategory("Mine");
    savePreset("Warm", "warm", category.get());
    stop();
    // Shutting down made a backup; now every table of the live store is ruined.
    for (QDirIterator it(storeFolder(), {"*.ldb", "*.log", "MANIFEST-*"}, QDir::Files); it.hasNext();)
        writeFile(it.next(), QByteArray(64, '\xff'));
    ASSERT_OK(start());
    EXPECT_TRUE(service->wasDatabaseRestored());
    EXPECT_EQ(presetNames(category.get()), QStringList {"Warm"});
}

TEST_F(PresetStoreTest, DeletingACategoryTakesOnlyItsOwnMemberships)
{
    const auto first = saveCategory("First");
    const auto preset = savePreset("P", "p", first.get());
    // A second category whose uuid the first's text begins... cannot exist among well-formed uuids; a photo link key
    // that starts with the category's uuid text can.
    const QString photoKey = QString::fromStdString(first->uuid());
    writeFile(photo("c.jpg"), "pixels");
    catalog->addPhoto(photo("c.jpg"), photoKey);
    ASSERT_OK(service->setSettingForPhoto(photoKey, kTestType, makeSettings("photo").get(), false, false, {}));
    ASSERT_OK(service->deleteCategory(first.get(), {}));
    QString guid = photoKey;
    KXSharedPtrCpp<KXNDPresetWrapper> record;
    ASSERT_OK(service->getSettingForPhotoCopy2(guid, record, kTestType, false, false));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->data()->toQByteArray(), "photo");
}

// Each stored category is read on its own: a plug-in id of a category of another kind met earlier in the scan makes
// no later category a match.
TEST_F(PresetStoreTest, ACategoryIsFoundByItsOwnPluginIdsAlone)
{
    const auto save = [&](const std::string& uuid, KXNDUsage usage, const QString& type, const std::string& plugin) {
        auto category = KXMakeShared<KXNDPresetCategory>();
        category->setUUID(uuid);
        category->setName(QString::fromStdString(plugin));
        category->setType(type);
        category->setUsage(usage);
        category->setPluginID({plugin});
        EXPECT_OK(service->saveCategory(category.get(), {}));
    };
    // Keys sort in uuid order, so the style category is read first.
    save("00000000-0000-4000-8000-00000000000a", kKXNDUsageStyle, "Other", "KXPluginFirst");
    save("00000000-0000-4000-8000-00000000000b", kKXNDUsagePreset, "User", "KXPluginSecond");

    KXSharedPtrCpp<KXNDPresetCategory> found;
    ASSERT_OK(service->getCategoryCopy(kKXNDUsagePreset, "User", "KXPluginFirst", found));
    EXPECT_FALSE(found) << "matched " << found->uuid();
    ASSERT_OK(service->getCategoryCopy(kKXNDUsagePreset, "User", "KXPluginSecond", found));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->uuid(), "00000000-0000-4000-8000-00000000000b");
    const std::vector<std::string> own {"KXPluginSecond"};
    EXPECT_EQ(found->pluginID(), own);
    ASSERT_OK(service->getCategoryCopy(kKXNDUsageStyle, "Other", "KXPluginFirst", found));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->uuid(), "00000000-0000-4000-8000-00000000000a");
}

TEST_F(PresetStoreTest, AHostilePresetFileHarmsNothing)
{
    const auto category = saveCategory("Imports");
    const QString file = mFolder.path() + "/hostile.kxp";
    writeFile(file, R"({"type":2,"categories":{"CAT_x":{"name":"C","usage":2,"type":"User"}},)"
                    R"("settings":{"../x":{"data":"AAE=","metadata":{"name":"H","usage":2,"pluginID":["T"]}},)"
                    R"("CAT_y":{"data":"AAE=","metadata":{"name":"H2","usage":2,"pluginID":["T"]}}}})");
    const QStringList before = allFiles();
    int count = 0;
    ASSERT_OK(service->ingestPreset(KXQtPath(file), category->uuid(), count, {}));
    EXPECT_EQ(count, 2);
    EXPECT_EQ(presetNames(category.get()), (QStringList {"H", "H2"}));
    for (const QString& made : allFiles()) {
        if (!before.contains(made))
            EXPECT_TRUE(made.startsWith(userPresets() + "/") || made.startsWith(mFolder.path() + "/db/"))
                << made.toStdString();
    }
    // Nothing stands under a key that another kind of entry uses.
    KXSharedPtrCpp<KXNDPresetCategory> taken;
    ASSERT_OK(service->getCategoryByUUIDCopy("x", taken));
    EXPECT_FALSE(taken);
    // A key that is no uuid names no preset file either: the read from files refuses it.
    KXSharedPtrCpp<KXNDPresetWrapper> none;
    EXPECT_EQ(service->getPresetCopy("../x", none), kKXErrBadParam);
    EXPECT_FALSE(none);
    ASSERT_OK(service->ingest(KXQtPath(file), true, true));
}

TEST_F(PresetStoreTest, ExportDeleteAndImportGiveTheSamePreset)
{
    const auto category = saveCategory("Mine");
    const auto preset = savePreset("Film", QByteArray("\x00\x01\x02 film look", 13), category.get());
    const KXQtPath file(mFolder.path() + "/Film.kxp");
    ASSERT_OK(service->writePreset(preset.get(), file, category.get()));
    ASSERT_OK(service->deletePreset(preset->uuid(), true, {}));
    EXPECT_TRUE(presetNames(category.get()).isEmpty());
    int count = 0;
    ASSERT_OK(service->ingestPreset(file, category->uuid(), count, {}));
    ASSERT_EQ(count, 1);
    KXSharedPtrCpp<IKXNDServicePresetIterator> presets;
    ASSERT_OK(service->presetsByCategoryCopy(category.get(), false, presets));
    KXNDPresetWrapper* back = nullptr;
    ASSERT_TRUE(presets->next(&back));
    EXPECT_EQ(back->name(), "Film");
    EXPECT_EQ(back->data()->toQByteArray(), preset->data()->toQByteArray());
    EXPECT_EQ(back->usage(), kKXNDUsagePreset);
    EXPECT_EQ(back->pluginID(), preset->pluginID());
    // A second import into the same category finds the name taken.
    ASSERT_OK(service->ingestPreset(file, category->uuid(), count, {}));
    EXPECT_EQ(count, 0);
}

TEST_F(PresetStoreTest, PreviewsRoundTripAndANullImageStoresAnEmptyOne)
{
    const auto category = saveCategory("Mine");
    savePreset("Good", "good", category.get());
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_OK(service->saveCategoryPreview(category->uuid(), image, {}));
    QImage read;
    ASSERT_OK(service->readCategoryPreview(category->uuid(), read));
    EXPECT_EQ(read.pixel(1, 1), image.pixel(1, 1));
    ASSERT_OK(service->saveCategoryPreview(category->uuid(), QImage(), {}));
    bool exists = false;
    ASSERT_OK(service->categoryPreviewExists(category->uuid(), exists));
    EXPECT_TRUE(exists);
    QImage empty;
    ASSERT_OK(service->readCategoryPreview(category->uuid(), empty));
    EXPECT_TRUE(empty.isNull());
    KXSharedPtrCpp<IKXNDServicePresetIterator> found;
    ASSERT_OK(service->searchPresets({.usage = kKXNDUsagePreset}, found, nullptr));
    EXPECT_EQ(found->count(), 1);
}

// A record found by a search has its uuid set as a change, so that handing it on writes it out whole.
TEST_F(PresetStoreTest, ASearchHandsOutRecordsThatCountAsChanged)
{
    const auto category = saveCategory("Mine");
    savePreset("Good", "good", category.get());
    KXSharedPtrCpp<IKXNDServicePresetIterator> found;
    ASSERT_OK(service->searchPresets({.usage = kKXNDUsagePreset}, found, nullptr));
    KXNDPresetWrapper* preset = nullptr;
    ASSERT_TRUE(found->next(&preset));
    EXPECT_EQ(preset->name(), "Good");
    EXPECT_TRUE(preset->changed());
}

// An entry that can't be read ends a listing with its failure, and what was listed before it.
TEST_F(PresetStoreTest, AnEntryThatCannotBeReadEndsTheListing)
{
    const auto category = saveCategory("Mine");
    savePreset("Good", "good", category.get());
    stop();
    {
        leveldb::DB* raw = nullptr;
        ASSERT_TRUE(leveldb::DB::Open(leveldb::Options(), storeFolder().toStdString(), &raw).ok());
        const std::unique_ptr<leveldb::DB> db(raw);
        const std::string bad = "0badbad0-0000-4000-8000-000000000000";
        ASSERT_TRUE(db->Put(leveldb::WriteOptions(), "M_" + bad, "not json").ok());
        ASSERT_TRUE(db->Put(leveldb::WriteOptions(), bad, "bytes").ok());
        ASSERT_TRUE(db->Put(leveldb::WriteOptions(), "CAT_" + bad, "{broken").ok());
    }
    ASSERT_OK(start());
    KXSharedPtrCpp<IKXNDServicePresetIterator> found;
    EXPECT_NE(service->searchPresets({.usage = kKXNDUsagePreset}, found, nullptr), kKXNoError);
    ASSERT_TRUE(found);
    EXPECT_LE(found->count(), 1);
    KXSharedPtrCpp<IKXNDServiceCategoryIterator> categories;
    EXPECT_NE(service->categoriesByTypeCopy("User", categories), kKXNoError);
    EXPECT_EQ(presetNames(category.get()), QStringList {"Good"}) << "a listing without the damaged entry";
}

namespace {

class CommonPresetTest : public PresetStoreTest {
protected:
    void customize(KXNDServiceParams* params) override
    {
        params->setCommonPresetFileLocation(KXQtPath(mFolder.path() + "/common", true));
    }
};

} // namespace

// A preset file is named by its uuid, so one whose uuid is no uuid ("../x") names no file: nothing is written outside
// the folder of common presets.
TEST_F(CommonPresetTest, APresetWhoseUuidIsNoUuidNamesNoFile)
{
    const auto category = saveCategory("Shared");
    const auto preset = savePreset("Film", QByteArray("film", 4), category.get());
    ASSERT_TRUE(QDir().mkpath(mFolder.path() + "/common"));
    preset->setUUID("../escaped");
    const QStringList before = allFiles();
    EXPECT_EQ(service->writeCommonPreset(preset.get(), {}), kKXErrBadParam);
    EXPECT_EQ(allFiles(), before);
}

// A shared preset none of whose categories is in the store is refused with 1026, and the refusal is logged.
TEST_F(CommonPresetTest, APresetOfNoKnownCategoryIsRefusedAndTheRefusalLogged)
{
    const auto preset = savePreset("Film", QByteArray("film", 4), nullptr);
    preset->addCategoryMembership("0a1b2c3d-0000-4000-8000-00000000c0de");
    ASSERT_TRUE(QDir().mkpath(mFolder.path() + "/common"));
    const QStringList before = allFiles();
    const LogCapture log;
    EXPECT_EQ(service->writeCommonPreset(preset.get(), {}), kKXErrNoObject);
    EXPECT_NE(log.text().find("Event 1026 "), std::string::npos) << log.text();
    EXPECT_EQ(allFiles(), before);
}

// A chain of parent categories that leads back to itself is walked once.
TEST_F(PresetStoreTest, APresetFileWithCategoriesInACircleIsWritten)
{
    const auto preset = savePreset("Loop", QByteArray("loop", 4), nullptr);
    auto first = KXMakeShared<KXNDPresetCategory>();
    auto second = KXMakeShared<KXNDPresetCategory>();
    first->setUUID("CAT_first");
    second->setUUID("CAT_second");
    first->setParentUUID(second->uuid());
    second->setParentUUID(first->uuid());
    const QMap<std::string, KXNDPresetCategory*> categories {{first->uuid(), first.get()},
                                                             {second->uuid(), second.get()}};
    const KXQtPath file(mFolder.path() + "/Loop.kxp");
    ASSERT_OK(service->writePreset(preset.get(), file, first.get(), categories));
    EXPECT_TRUE(file.exists());
}

// The three-argument export finds the parents in the store; the one given a map finds them in the map alone.
TEST_F(PresetStoreTest, AnExportTakesTheParentsOfItsCategoryFromTheStoreOrFromTheMapGiven)
{
    const auto top = saveCategory("Top");
    auto mine = KXMakeShared<KXNDPresetCategory>();
    mine->setName("Mine");
    mine->setType("User");
    mine->setUsage(kKXNDUsagePreset);
    mine->setParentUUID(top->uuid());
    ASSERT_OK(service->saveCategory(mine.get(), {}));
    const auto preset = savePreset("Film", QByteArray("film", 4), mine.get());
    const auto categoriesIn = [](const KXQtPath& file) {
        KXNDSettingsFile* made = nullptr;
        EXPECT_OK(KXNDServiceSidecarTools().readSidecar(file, &made));
        const auto read = KXAdopt(made);
        QStringList names;
        for (const KXNDPresetCategory* category : read ? read->categories() : std::vector<KXNDPresetCategory*>())
            names.append(category->name());
        names.sort();
        return names;
    };
    const KXQtPath fromStore(mFolder.path() + "/FromStore.kxp");
    ASSERT_OK(service->writePreset(preset.get(), fromStore, mine.get()));
    EXPECT_EQ(categoriesIn(fromStore), QStringList({"Mine", "Top"}));
    const KXQtPath fromMap(mFolder.path() + "/FromMap.kxp");
    ASSERT_OK(service->writePreset(preset.get(), fromMap, mine.get(), {}));
    EXPECT_EQ(categoriesIn(fromMap), QStringList({"Mine"}));
}

// A store beyond help leaves the service without a model: its readings fail, rather than answer that no photo has
// settings, until a start succeeds.
TEST_F(PresetStoreTest, AStoreBeyondHelpLeavesNothingToRead)
{
    const QString guid = addPhoto("a.jpg");
    ASSERT_OK(service->setSettingForPhoto(guid, kTestType, makeSettings("kept").get(), false, false, {}));
    stop();
    for (QDirIterator it(mFolder.path() + "/db", {"Core_bak_*"}, QDir::Dirs); it.hasNext();)
        QDir(it.next()).removeRecursively();
    for (QDirIterator it(storeFolder(), {"*.ldb", "*.log", "MANIFEST-*", "CURRENT"}, QDir::Files); it.hasNext();)
        writeFile(it.next(), QByteArray(64, '\xff'));
    EXPECT_NE(start(), kKXNoError);
    QString asked = guid;
    KXSharedPtrCpp<KXNDPresetWrapper> record;
    EXPECT_NE(service->getSettingForPhotoCopy(asked, kTestType, record), kKXNoError);
    EXPECT_FALSE(record);
}

// Clearing the sidecar records takes every record that reads as a file record, also one stored with whitespace or a
// byte-order mark before its object, and leaves other JSON alone.
TEST_F(PresetStoreTest, ClearingSidecarRecordsTakesEveryFileRecord)
{
    stop();
    const std::string record = R"({"size":12,"last_checked":34})";
    const std::vector<std::pair<std::string, std::string>> rows = {{"F_plain", record},
                                                                   {"F_spaced", " \n\t" + record},
                                                                   {"F_marked", "\xEF\xBB\xBF" + record},
                                                                   {"F_other", R"({"size":12})"},
                                                                   {"F_text", "size"}};
    {
        leveldb::DB* raw = nullptr;
        leveldb::Options options;
        options.create_if_missing = true;
        ASSERT_TRUE(leveldb::DB::Open(options, storeFolder().toStdString(), &raw).ok());
        const std::unique_ptr<leveldb::DB> db(raw);
        for (const auto& [key, value] : rows)
            ASSERT_TRUE(db->Put(leveldb::WriteOptions(), key, value).ok());
    }
    ASSERT_OK(start());
    EXPECT_OK(service->deleteAllSidecarMetadata());
    stop();
    leveldb::DB* raw = nullptr;
    ASSERT_TRUE(leveldb::DB::Open(leveldb::Options(), storeFolder().toStdString(), &raw).ok());
    const std::unique_ptr<leveldb::DB> db(raw);
    for (const auto& [key, value] : rows) {
        std::string stored;
        const bool kept = db->Get(leveldb::ReadOptions(), key, &stored).ok();
        EXPECT_EQ(kept, !KXNDFileMetadata::isValidText(value)) << key;
        if (key != "F_marked")
            EXPECT_EQ(kept, key == "F_other" || key == "F_text") << key;
    }
}
