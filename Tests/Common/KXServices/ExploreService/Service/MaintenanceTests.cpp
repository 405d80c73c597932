#include "Common/KXServices/ExploreService/Items/IExploreItemAddable.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/Utilities/IKXUserDataMigrationTools.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QDirIterator>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/// The host's answer to where the catalog lived and where it lives now.
class Locations : public IKXUserDataMigrationTools {
public:
    int pathForKey(const QString& key, KXQtPath& folder) override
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

// A migration killed part-way leaves the new location as it was: no half catalog is taken as migrated, and one that
// stood there already is still whole.
TEST_F(MigrationTest, AMigrationCutShortLeavesNoHalfCatalogAtTheNewPlace)
{
    constexpr int kFiles = 2000;
    const QByteArray block(16 * 1024, 'x');
    for (int index = 0; index < kFiles; ++index)
        writeFile(file(QStringLiteral("old/Core/%1.ldb").arg(index, 6, 10, QChar('0'))), block);
    for (const bool withNewCatalog : {false, true}) {
        SCOPED_TRACE(withNewCatalog ? "a catalog at the new place" : "nothing at the new place");
        QDir(file("new")).removeRecursively();
        if (withNewCatalog)
            writeFile(file("new/Core/CURRENT"), "new catalog");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            _exit(KXExploreService::migrateUserData(&mTools) == kKXNoError ? 0 : 1);
        const auto copied = [&] {
            int count = 0;
            for (QDirIterator it(file("new"), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); it.next())
                ++count;
            return count;
        };
        int status = 0;
        while (copied() < 50 && waitpid(child, &status, WNOHANG) == 0) {}
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the copy ended before it could be cut short";

        bool need = false;
        ASSERT_OK(KXExploreService::checkNeedToMigrateUserData(&mTools, need));
        if (withNewCatalog) {
            EXPECT_FALSE(need);
            EXPECT_EQ(readFile(file("new/Core/CURRENT")), "new catalog");
        } else {
            EXPECT_TRUE(need) << "a half copy stands at the new place";
        }
        ASSERT_OK(KXExploreService::migrateUserData(&mTools));
        EXPECT_EQ(QDir(file("new/Core")).entryList(QDir::Files).size(), kFiles);
        EXPECT_EQ(QDir(file("new")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {"Core"});
    }
}

using ConsistencyTest = ExploreServiceFixture;

TEST_F(ConsistencyTest, TheSecondLevelGivesEveryAlbumChildItsMembership)
{
    const QString path = photosFolder().path() + "/a.jpg";
    writeFile(path, "not a picture");
    KXSharedPtrCpp<KXExploreBaseItem> photo;
    bool created = false;
    ASSERT_OK(service()->makePhoto(KXQtPath(path), photo.outRef(), created));
    ASSERT_TRUE(photo);
    photo->setGuid("photo-guid");
    ASSERT_OK(service()->update(photo.get(), 0, "test"));

    auto album = KXMakeShared<KXExploreAlbum>();
    album->setID(
        KXExploreKey(std::string(KXExploreKeyFactory::kAlbumPrefix) + "001", KXExploreKey::kOriginExploreService));
    album->setGuid("album-guid");
    album->setName("Trip");
    album->addItem(photo->id(), photo->guid());
    ASSERT_OK(service()->update(album.get(), 0, "test"));
    IExploreItemAddable* addable = service()->getAddable(photo.get());
    ASSERT_TRUE(addable);
    ASSERT_FALSE(addable->containsAlbumGuid("album-guid"));

    const auto repair = [&] {
        const LogCapture log;
        EXPECT_OK(service()->runConsistencyCheck(2, nullptr));
        return log.text();
    };
    EXPECT_THAT(repair(), ::testing::HasSubstr("CS Level 2: Adding album album-guid to photo photo-guid."));
    KXSharedPtrCpp<KXExploreBaseItem> read;
    ASSERT_OK(service()->readCopy(photo->id(), 0, read.outRef()));
    ASSERT_TRUE(read);
    EXPECT_TRUE(service()->getAddable(read.get())->containsAlbumGuid("album-guid"));
    // A child that lists its album already is left alone.
    EXPECT_THAT(repair(), ::testing::Not(::testing::HasSubstr("CS Level 2")));
}

} // namespace
