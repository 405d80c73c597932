#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/Utilities/IKXUserDataMigrationTools.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>

namespace {

/// The host's answer to where the catalog lived and where it lives now.
class Locations : public IKXUserDataMigrationTools {
public:
    int locationForKey(const QString& key, KXQtPath& folder) override
    {
        if (key == kPropertyKeyExploreServiceLocationOld)
            folder = oldLocation;
        else if (key == kPropertyKeyExploreServiceLocationNew)
            folder = newLocation;
        else
            return kKXErrNotFound;
        return failure;
    }
    int valueForKey(const QString&, QString&) override { return kKXErrNotFound; }

    KXQtPath oldLocation;
    KXQtPath newLocation;
    int failure = kKXNoError;
};

class MigrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        mTools.oldLocation = KXQtPath(mFolder.filePath("old"), true);
        mTools.newLocation = KXQtPath(mFolder.filePath("new"), true);
    }
    QString file(const QString& relative) const { return mFolder.filePath(relative); }

    QTemporaryDir mFolder;
    Locations mTools;
};

TEST_F(MigrationTest, TheOldCatalogMovesOnlyWhenTheNewPlaceHasNone)
{
    bool need = true;
    EXPECT_EQ(KXExploreService::checkNeedToMigrateUserData(nullptr, need), kKXErrBadParam);
    EXPECT_FALSE(need);
    EXPECT_OK(KXExploreService::checkNeedToMigrateUserData(&mTools, need));
    EXPECT_FALSE(need); // nothing at the old place

    writeFile(file("old/Core/CURRENT"), "old catalog");
    EXPECT_OK(KXExploreService::checkNeedToMigrateUserData(&mTools, need));
    EXPECT_TRUE(need);
    writeFile(file("new/Core/CURRENT"), "new catalog");
    EXPECT_OK(KXExploreService::checkNeedToMigrateUserData(&mTools, need));
    EXPECT_FALSE(need);

    mTools.failure = kKXErrRead;
    EXPECT_EQ(KXExploreService::checkNeedToMigrateUserData(&mTools, need), kKXErrRead);
    EXPECT_EQ(KXExploreService::migrateUserData(&mTools), kKXErrRead);
    EXPECT_EQ(readFile(file("new/Core/CURRENT")), "new catalog");
}

TEST_F(MigrationTest, MigrationReplacesTheNewCatalogOnlyWithAWholeCopyOfTheOld)
{
    EXPECT_EQ(KXExploreService::migrateUserData(nullptr), kKXErrBadParam);
    // Without an old catalog the new one stays as it is.
    writeFile(file("new/Core/CURRENT"), "new catalog");
    EXPECT_OK(KXExploreService::migrateUserData(&mTools));
    EXPECT_EQ(readFile(file("new/Core/CURRENT")), "new catalog");

    writeFile(file("old/Core/CURRENT"), "old catalog");
    writeFile(file("old/Core/000001.log"), "records");
    EXPECT_OK(KXExploreService::migrateUserData(&mTools));
    EXPECT_EQ(readFile(file("new/Core/CURRENT")), "old catalog");
    EXPECT_EQ(readFile(file("new/Core/000001.log")), "records");
    EXPECT_EQ(QDir(file("new")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {"Core"});
    // The old catalog is copied, not moved.
    EXPECT_EQ(readFile(file("old/Core/CURRENT")), "old catalog");
}

} // namespace
