#include "Tests/Common/KXServices/ExploreService/Proof/ProofFixture.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogFiles.h"

#include <QProcess>

namespace {

/// A tree of small photos in `folders` folders, with case twins (p1.jpg beside P1.JPG, and twin folders) among them.
void makeTree(const QString& root, int folders, int photosPerFolder)
{
    for (int folder = 0; folder < folders; ++folder) {
        const QString path = root + QStringLiteral("/f%1").arg(folder);
        QDir().mkpath(path);
        for (int photo = 0; photo < photosPerFolder; ++photo)
            writeFile(path + QStringLiteral("/p%1.jpg").arg(photo), QByteArray(60 + photo, char('a' + photo % 26)));
        writeFile(path + "/P1.JPG", "the other one");
    }
    QDir().mkpath(root + "/F0");
    writeFile(root + "/F0/p0.jpg", "a twin folder's own photo");
}

/// A catalog whose photos folder is cataloged and scanned through the watchers; every test checks at its end that
/// no file below it was changed.
class ListingSafetyTest : public ProofFixture {
protected:
    void catalogTree(int folders, int photosPerFolder)
    {
        makeTree(photosFolder().path(), folders, photosPerFolder);
        before = hashFiles();
        root = catalogRoot();
        scanToEnd(root);
        cataloged = walkCatalog();
        ASSERT_EQ(differences(cataloged, walkDisk()), "");
    }
    void TearDown() override
    {
        if (!before.empty())
            EXPECT_EQ(hashFiles(), before) << "a file below the cataloged folder was changed";
        ProofFixture::TearDown();
    }

    /// The guid of each photo that the catalog holds, by its path below the photos folder.
    std::map<QString, QString> photoGuids()
    {
        std::map<QString, QString> guids;
        for (const QString& path : walkCatalog()) {
            KXExploreKey key;
            KXSharedPtrCpp<KXExploreBaseItem> photo;
            if (!path.endsWith('/') && service()->keyFromPath(KXQtPath(photosFolder().path() + path), key) == kKXNoError
                && service()->readCopy(key, 0, photo.outRef()) == kKXNoError && photo)
                guids[path] = photo->guid();
        }
        return guids;
    }

    std::map<QString, QByteArray> before;
    KXExploreKey root;
    QStringList cataloged;
};

// A cataloged folder that vanishes, as an unplugged disk's does or one moved away for a while, lists nothing and
// loses nothing; back again, it is cataloged as it was, with its case twins, and its photos keep their guids (and so
// their albums, stacks and cloud copies).
TEST_F(ListingSafetyTest, AVanishedFolderLosesNoItem)
{
    ASSERT_NO_FATAL_FAILURE(catalogTree(4, 5));
    const std::map<QString, QString> guids = photoGuids();
    ASSERT_EQ(guids.size(), size_t(4 * 6 + 1));
    const QString away = photosFolder().path() + "-away";
    ASSERT_TRUE(QDir().rename(photosFolder().path(), away));
    ASSERT_OK(service()->scanCatalog(root));
    ASSERT_TRUE(waitForScan());
    EXPECT_EQ(differences(walkCatalog(), cataloged), "");
    EXPECT_EQ(differences(show(mirror->keys()), cataloged), "");

    ASSERT_TRUE(QDir().rename(away, photosFolder().path()));
    scanToEnd(root);
    EXPECT_EQ(differences(walkCatalog(), cataloged), "");
    EXPECT_EQ(differences(show(mirror->keys()), cataloged), "");
    EXPECT_TRUE(walkCatalog().contains("/f2/P1.JPG") && walkCatalog().contains("/f2/p1.jpg"));
    EXPECT_TRUE(walkCatalog().contains("/F0/p0.jpg") && walkCatalog().contains("/f0/p0.jpg"));
    EXPECT_EQ(photoGuids(), guids);
}

// A listing cancelled half-way removes nothing that it didn't find gone, and the next scan finishes the work.
TEST_F(ListingSafetyTest, ACancelledListingLosesNoItem)
{
    ASSERT_NO_FATAL_FAILURE(catalogTree(60, 40));
    for (int folder = 0; folder < 60; ++folder)
        ASSERT_TRUE(QFile::remove(photosFolder().path() + QStringLiteral("/f%1/p0.jpg").arg(folder)));
    before = hashFiles();
    ASSERT_OK(service()->scanCatalog(root));
    ASSERT_TRUE(waitUntil([&] { return scanRunning(); }, std::chrono::seconds(10)));
    ASSERT_OK(service()->watcherController()->cancelJobsForPath(photosFolder(), false, true));
    ASSERT_TRUE(waitForScan());
    // Whatever the cancel cut short is still there; only what went from the disk may have gone.
    const QStringList found = walkCatalog(), disk = walkDisk();
    const QSet<QString> extra = QSet<QString>(found.begin(), found.end()) - QSet<QString>(disk.begin(), disk.end());
    EXPECT_EQ(differences(found, disk).substr(0, 10), "missing: \n");
    for (const QString& path : extra)
        EXPECT_TRUE(path.endsWith("/p0.jpg")) << path.toStdString();

    scanToEnd(root);
    EXPECT_EQ(differences(walkCatalog(), walkDisk()), "");
    EXPECT_EQ(differences(show(mirror->keys()), walkDisk()), "");
}

/// The same, with the catalog's threads started without the power to pass over file permissions, as a user's are.
class UnreadableListingTest : public ListingSafetyTest {
protected:
    void SetUp() override
    {
        startInSetUp = false;
        ListingSafetyTest::SetUp();
        rights.emplace();
        ASSERT_OK(startService());
        service()->addListener(mirror.get(), 0);
    }
    void TearDown() override
    {
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ListingSafetyTest::TearDown();
        rights.reset();
    }
    std::optional<WithoutFileRights> rights;
    QString locked;
};

// A folder that can't be read keeps its photos in the catalog: the listing fails for it and removes nothing.
TEST_F(UnreadableListingTest, AnUnreadableFolderLosesNoItem)
{
    ASSERT_NO_FATAL_FAILURE(catalogTree(4, 5));
    locked = photosFolder().path() + "/f1";
    // A photo that the scan can only find by reading the folder.
    ::writeFile(locked + "/new.jpg", "new");
    before = hashFiles();
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::Permissions()));
    if (!WithoutFileRights::binds(locked + "/new.jpg"))
        GTEST_SKIP() << "this process passes over file permissions";
    scanToEnd(root);
    const QStringList found = walkCatalog();
    ASSERT_FALSE(found.contains("/f1/new.jpg")) << "the catalog's threads read the locked folder";
    EXPECT_EQ(differences(found, cataloged), "");
    EXPECT_EQ(differences(show(mirror->keys()), cataloged), "");

    ASSERT_TRUE(QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    scanToEnd(root);
    EXPECT_EQ(differences(walkCatalog(), walkDisk()), "");
    EXPECT_TRUE(walkCatalog().contains("/f1/new.jpg"));
}

} // namespace
