/*
 * Drives the auto-crop store through its shared manager, and its migration through static calls.
 * The fixture starts the manager for a test product before each of its tests and shuts it down
 * afterwards, so those tests share one on-disk LevelDB store and must use keys that don't clash.
 * One test shuts the manager down, writes raw records into the same folder, then restarts it to
 * see how damaged text is read. The migration test needs no running manager: it gives the static
 * functions a small path provider that points into a temporary folder.
 */
#include "Common/KXCoreEdit/Masks/KXAIAutoCropMgr.h"
#include "Common/Utilities/IKXUserDataMigrationTools.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <leveldb/db.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

const QString kProduct = QStringLiteral("AutoCropTest");

class MigrationTools final : public IKXUserDataMigrationTools {
public:
    // Answers just the two cache location keys. Both folders are set by the test beforehand, so
    // old and new can be told apart.
    int pathForKey(const QString& key, KXQtPath& folder) override
    {
        if (key == kPropertyKeyAiAutoCacheLocationOld)
            folder = KXQtPath(oldFolder, true);
        else if (key == kPropertyKeyAiAutoCacheLocationNew)
            folder = KXQtPath(newFolder, true);
        else
            return kKXErrNotFound;
        return kKXNoError;
    }
    int valueForKey(const QString&, QString&) override { return kKXErrNotFound; }

    QString oldFolder;
    QString newFolder;
};

// Must name the folder the manager itself opens, since a test writes records there behind the
// manager's back.
QString storeFolder()
{
    return KXQtPathUtils::getUserAppDataPathForProduct(kProduct, {}, true) + "/AIAutoCrop-Cache";
}

class AutoCropMgrTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_OK(KXAIAutoCropMgr::sharedInstance()->startup(kProduct)); }
    void TearDown() override { KXAIAutoCropMgr::sharedInstance()->shutdown(); }
};

} // namespace

TEST_F(AutoCropMgrTest, ACropIsStoredAsFiveNumbersAndReadBack)
{
    KXAIAutoCropMgr* manager = KXAIAutoCropMgr::sharedInstance();
    // The record puts the angle first, then the last two rectangle fields, then the first two:
    // {0.1, 0.2, 0.5, 0.75} becomes "0.5 0.75 0.1 0.2".
    EXPECT_EQ(KXAIAutoCropMgr::recordText(0, {0.1f, 0.2f, 0.5f, 0.75f}), "0 0.5 0.75 0.1 0.2");
    EXPECT_EQ(KXAIAutoCropMgr::recordText(1234567, {0, 0, 1, 1}), "1.23457e+06 1 1 0 0");

    ASSERT_OK(manager->saveAutoCropInfo("photo-1 preset", -2.5f, {0.1f, 0.2f, 0.5f, 0.75f}));
    // Neither 1/3 nor 1/7 survives as text exactly: 0.333333 and 0.142857 are stored, hence the
    // tolerance of 1e-6 below.
    ASSERT_OK(manager->saveAutoCropInfo("photo-2", 1.0f / 3, {1.0f / 7, 0, 1, 1}));
    // The nines are values no saved record holds, so a load that reports success without writing
    // its outputs would be noticed.
    float angle = 9;
    _KXRectF rect {9, 9, 9, 9};
    ASSERT_OK(manager->loadAutoCropInfo("photo-1 preset", angle, rect));
    EXPECT_FLOAT_EQ(angle, -2.5f);
    EXPECT_EQ(rect, (_KXRectF {0.1f, 0.2f, 0.5f, 0.75f}));
    ASSERT_OK(manager->loadAutoCropInfo("photo-2", angle, rect));
    EXPECT_NEAR(angle, 1.0 / 3, 1e-6);
    EXPECT_NEAR(rect.x, 1.0 / 7, 1e-6) << "six significant digits";

    // A new process finds it; a save replaces; a delete removes, and a missing key is no error.
    ASSERT_OK(manager->shutdown());
    // It is the same manager object, so only shutting down and starting again makes the values
    // come from disk.
    ASSERT_OK(manager->startup(kProduct));
    ASSERT_OK(manager->saveAutoCropInfo("photo-2", 4, {0, 0, 1, 1}));
    ASSERT_OK(manager->loadAutoCropInfo("photo-1 preset", angle, rect));
    EXPECT_FLOAT_EQ(angle, -2.5f);
    ASSERT_OK(manager->loadAutoCropInfo("photo-2", angle, rect));
    EXPECT_FLOAT_EQ(angle, 4);
    ASSERT_OK(manager->deleteAutoCropInfo("photo-2"));
    ASSERT_OK(manager->deleteAutoCropInfo("photo-2"));
    EXPECT_EQ(manager->loadAutoCropInfo("photo-2", angle, rect), kKXErrMissingKey);
}

TEST_F(AutoCropMgrTest, FailuresLeaveTheAngleAndRectangleAsTheyWere)
{
    KXAIAutoCropMgr* manager = KXAIAutoCropMgr::sharedInstance();
    const _KXRectF before {1, 2, 3, 4};
    float angle = 7;
    _KXRectF rect = before;
    EXPECT_EQ(manager->loadAutoCropInfo("never saved", angle, rect), kKXErrMissingKey);
    EXPECT_EQ(manager->loadAutoCropInfo("", angle, rect), kKXErrBadParam);
    EXPECT_EQ(manager->saveAutoCropInfo("", 0, rect), kKXErrBadParam);

    // Records that don't start with five numbers: short or damaged. Text after the five numbers is not read.
    manager->shutdown();
    {
        // LevelDB lets one handle at a time hold a database folder, so the manager is shut down
        // first, and the inner scope closes this handle before the restart.
        leveldb::DB* raw = nullptr;
        // Default options don't create a missing database, so this also fails if the folder is not
        // the one the manager made.
        ASSERT_TRUE(leveldb::DB::Open(leveldb::Options(), storeFolder().toStdString(), &raw).ok());
        const std::unique_ptr<leveldb::DB> db(raw);
        ASSERT_TRUE(db->Put(leveldb::WriteOptions(), "short", "5 0.5 0.5").ok());
        ASSERT_TRUE(db->Put(leveldb::WriteOptions(), "damaged", "5 0.5 x 0.1 0.1").ok());
        ASSERT_TRUE(db->Put(leveldb::WriteOptions(), "long", "5 0.5 0.5 0.1 0.1 9").ok());
    }
    ASSERT_OK(manager->startup(kProduct));
    for (const char* key : {"short", "damaged"}) {
        EXPECT_EQ(manager->loadAutoCropInfo(key, angle, rect), kKXErrRecord) << key;
        // "damaged" yields a valid angle of 5 before it breaks at "x", yet the angle stays 7:
        // outputs are written only after the whole record has parsed.
        EXPECT_EQ(angle, 7) << key;
        EXPECT_EQ(rect, before) << key;
    }
    ASSERT_OK(manager->loadAutoCropInfo("long", angle, rect));
    EXPECT_EQ(angle, 5);
    EXPECT_EQ(rect, (_KXRectF {0.1f, 0.1f, 0.5f, 0.5f}));

    manager->shutdown();
    // The key is in the store, but with the manager shut down the answer is a general failure
    // rather than a record error.
    EXPECT_EQ(manager->loadAutoCropInfo("short", angle, rect), kKXErrFailed);
    EXPECT_EQ(manager->saveAutoCropInfo("short", 0, rect), kKXErrFailed);
    EXPECT_EQ(manager->deleteAutoCropInfo("short"), kKXErrFailed);
}

TEST(AutoCropMgr, MigrationCopiesTheOldStoreOnlyWhenTheNewOneIsMissing)
{
    QTemporaryDir root;
    MigrationTools tools;
    tools.oldFolder = root.filePath("old/AIAutoCrop-Cache");
    tools.newFolder = root.filePath("new/AIAutoCrop-Cache");
    ASSERT_TRUE(QDir().mkpath(tools.oldFolder));
    QFile record(tools.oldFolder + "/CURRENT");
    ASSERT_TRUE(record.open(QIODevice::WriteOnly));
    record.write("MANIFEST-000001\n");
    record.close();

    bool needed = false;
    ASSERT_OK(KXAIAutoCropMgr::checkNeedToMigrateUserData(&tools, needed));
    EXPECT_TRUE(needed);
    ASSERT_OK(KXAIAutoCropMgr::migrateUserData(&tools));
    EXPECT_TRUE(QFile::exists(tools.newFolder + "/CURRENT"));
    EXPECT_TRUE(QFile::exists(tools.oldFolder + "/CURRENT")) << "the old store stays";

    // Both there: nothing is needed and nothing is copied.
    ASSERT_TRUE(QFile::remove(tools.newFolder + "/CURRENT"));
    // Only the file was removed; the new folder is still there, and that alone counts as an
    // existing store. The flag is still true from the first check, so false must be written by
    // this call.
    ASSERT_OK(KXAIAutoCropMgr::checkNeedToMigrateUserData(&tools, needed));
    EXPECT_FALSE(needed);
    ASSERT_OK(KXAIAutoCropMgr::migrateUserData(&tools));
    EXPECT_FALSE(QFile::exists(tools.newFolder + "/CURRENT"));

    EXPECT_EQ(KXAIAutoCropMgr::checkNeedToMigrateUserData(nullptr, needed), kKXErrBadParam);
    EXPECT_EQ(KXAIAutoCropMgr::migrateUserData(nullptr), kKXErrBadParam);
}
