#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/Utilities/IKXUserDataMigrationTools.h"
#include "Tests/Common/KXServices/CloudConnect/CloudSyncFixture.h"
#include "Tests/Support/SmallDisk.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <future>

namespace {

class TestMigrationTools final : public IKXUserDataMigrationTools {
public:
    int pathForKey(const QString& key, KXQtPath& location) override
    {
        location = KXQtPath(key == kPropertyKeyHaloLocationOld ? oldFolder : newFolder, true);
        return kKXNoError;
    }
    int valueForKey(const QString&, QString& value) override
    {
        value = settingsName;
        return kKXNoError;
    }
    QString oldFolder;
    QString newFolder;
    QString settingsName = "sync.json";
};

void write(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST(CloudMigration, TheEarlierVersionsDataIsCopiedOnceAndAReplacedStoreIsKept)
{
    QTemporaryDir root;
    TestMigrationTools tools;
    tools.oldFolder = root.filePath("old");
    tools.newFolder = root.filePath("new");
    write(root.filePath("old/sync.json"), "old settings");
    write(root.filePath("old/CloudConnect.db/CURRENT"), "old store");
    QDir().mkpath(tools.newFolder);

    bool need = false;
    EXPECT_EQ(KXCloudConnect::checkNeedToMigrateUserData(nullptr, need), kKXErrBadParam);
    ASSERT_OK(KXCloudConnect::checkNeedToMigrateUserData(&tools, need));
    EXPECT_TRUE(need);
    ASSERT_OK(KXCloudConnect::migrateUserData(false, &tools));
    EXPECT_EQ(read(root.filePath("new/sync.json")), "old settings");
    EXPECT_EQ(read(root.filePath("new/CloudConnect.db/CURRENT")), "old store");
    ASSERT_OK(KXCloudConnect::checkNeedToMigrateUserData(&tools, need));
    EXPECT_FALSE(need);

    // Without replacing, a store here stays as it is.
    write(root.filePath("new/CloudConnect.db/CURRENT"), "new store");
    ASSERT_OK(KXCloudConnect::migrateUserData(false, &tools));
    EXPECT_EQ(read(root.filePath("new/CloudConnect.db/CURRENT")), "new store");
    // Replacing keeps it as the backup and copies the old one in.
    ASSERT_OK(KXCloudConnect::migrateUserData(true, &tools));
    EXPECT_EQ(read(root.filePath("new/CloudConnect.db.migrate/CURRENT")), "new store");
    EXPECT_EQ(read(root.filePath("new/CloudConnect.db/CURRENT")), "old store");
    EXPECT_EQ(read(root.filePath("old/CloudConnect.db/CURRENT")), "old store") << "the old folder is never changed";
}

// A host that names no settings file has none to copy: the folders themselves are never taken for it, so the new
// folder is not deleted to make room for a copy of the old one.
TEST(CloudMigration, WithoutASettingsFileNameOnlyTheStoreIsCopied)
{
    QTemporaryDir root;
    TestMigrationTools tools;
    tools.oldFolder = root.filePath("old");
    tools.newFolder = root.filePath("new");
    tools.settingsName.clear();
    write(root.filePath("old/CloudConnect.db/CURRENT"), "old store");
    write(root.filePath("new/kept.txt"), "this version's own file");
    ASSERT_OK(KXCloudConnect::migrateUserData(false, &tools));
    EXPECT_EQ(read(root.filePath("new/kept.txt")), "this version's own file");
    EXPECT_EQ(read(root.filePath("new/CloudConnect.db/CURRENT")), "old store");
}

// A copy of the earlier version's data that the disk can't hold, whole or in part, fails and leaves no store and no
// settings behind, so that the next start asks for the migration again; once the disk has room it copies all of it.
TEST(CloudMigration, ACopyThatTheDiskRefusesLeavesNothingHalfCopied)
{
    struct Case {
        const char* name;
        qint64 leave;
    };
    const Case cases[] = {{"no byte free", 0}, {"room for part of the store", 300'000}};
    QTemporaryDir root;
    QByteArray store(700'000, '\0');
    for (qsizetype i = 0; i < store.size(); ++i)
        store[i] = char((i * 7919) % 251);
    write(root.filePath("old/sync.json"), QByteArray(100'000, 's'));
    write(root.filePath("old/CloudConnect.db/CURRENT"), "MANIFEST-000001\n");
    write(root.filePath("old/CloudConnect.db/000003.ldb"), store);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        SmallDisk disk(2 << 20);
        if (!disk.made())
            GTEST_SKIP() << "mounting a small disk takes root";
        TestMigrationTools tools;
        tools.oldFolder = root.filePath("old");
        tools.newFolder = disk.filePath("new");
        QDir().mkpath(tools.newFolder);
        disk.fill(test.leave);
        EXPECT_NE(KXCloudConnect::migrateUserData(false, &tools), kKXNoError);
        EXPECT_FALSE(QFileInfo::exists(disk.filePath("new/CloudConnect.db")));
        const QByteArray settings = read(disk.filePath("new/sync.json"));
        EXPECT_TRUE(settings.isEmpty() || settings == QByteArray(100'000, 's')) << "settings are copied whole or not";
        bool need = false;
        ASSERT_OK(KXCloudConnect::checkNeedToMigrateUserData(&tools, need));
        EXPECT_TRUE(need);
        disk.freeUp();
        ASSERT_OK(KXCloudConnect::migrateUserData(false, &tools));
        EXPECT_EQ(read(disk.filePath("new/CloudConnect.db/000003.ldb")), store);
        EXPECT_EQ(read(disk.filePath("new/sync.json")), QByteArray(100'000, 's'));
    }
}

using CloudDataMigration = CloudSync;

TEST_F(CloudDataMigration, TheHostsMigrationRunsAloneWithTheStoreAndTheModelKeepsItsRecordsAndCache)
{
    // The album is the model's alone: the start-up reconcile takes out every cloud album that the server doesn't list,
    // so it has to be over before the album goes in.
    ASSERT_NO_FATAL_FAILURE(waitForStartupReconcile());
    KXCloudConnectModel* model = mFacade->model();
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setGuid("album-migrated");
    album->setName("Kept");
    makeCloudObject(album.get());
    std::vector<KXExploreServiceChange> changes;
    ASSERT_OK(model->update({album.get()}, "test", changes));
    ASSERT_TRUE(model->cache()->guidExists("album-migrated"));
    const KXExploreKey key = KXCloudConnectModel::makeGuidKey("album-migrated", kExploreItemTypeAlbum);

    // A reader that comes while the hook has the store's files waits for the store to be back, then reads the record.
    std::future<bool> reader;
    bool readerWaited = false;
    mFacade->setDataMigration([&](bool, bool& migrated) {
        reader = std::async(std::launch::async, [&] {
            KXSharedPtrCpp<KXExploreBaseItem> read;
            return model->readCopy(key, 0, read.outRef(), nullptr) == kKXNoError && read;
        });
        readerWaited = reader.wait_for(std::chrono::milliseconds(300)) == std::future_status::timeout;
        migrated = true;
        return kKXNoError;
    });
    bool migrated = false;
    ASSERT_OK(KXCloudConnectTestAccess::migratePreviousData(*mFacade, false, migrated));
    EXPECT_TRUE(migrated);
    ASSERT_TRUE(reader.valid());
    EXPECT_TRUE(readerWaited) << "the model was reached while its store was closed";
    EXPECT_TRUE(reader.get());
    EXPECT_TRUE(model->cache()->guidExists("album-migrated")) << "the object cache outlives the migration";
    album->setName("Written after");
    EXPECT_OK(model->update({album.get()}, "test", changes)) << "the store takes writes again";
}

} // namespace
