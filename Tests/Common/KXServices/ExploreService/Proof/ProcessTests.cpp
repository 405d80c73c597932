#include "Tests/Common/KXServices/ExploreService/Proof/ProofFixture.h"

#include <QProcess>

namespace {

/// The catalog of the test's photos folder used by other processes too: the example host's catalog command, which
/// scans a folder into the catalog and reads its photos' metadata.
class CatalogProcessTest : public ProofFixture {
protected:
    void SetUp() override
    {
        startInSetUp = false;
        ProofFixture::SetUp();
        if (!QFileInfo::exists(buildPath("bin/kxhost")))
            GTEST_SKIP() << "the example host isn't built";
    }

    /// Runs `kxhost catalog CATALOG add PHOTOS` to its end.
    ProgramResult hostAdd() const
    {
        return runProgram(buildPath("bin/kxhost"), {"catalog", catalogFolder().path(), "add", photosFolder().path()});
    }

    /// The guids of the photos below a folder of the photos folder, by path; read through a service started here.
    std::map<QString, QString> guidsBelow(const QString& relative)
    {
        std::map<QString, QString> guids;
        QDirIterator photos(photosFolder().path() + relative, {"*.jpg"}, QDir::Files, QDirIterator::Subdirectories);
        while (photos.hasNext()) {
            const QString path = photos.next();
            if (const ItemPtr item = read(keyOf(KXQtPath(path))))
                guids[path] = item->guid();
        }
        return guids;
    }

    static void makeFolder(const QString& path, int photos)
    {
        QDir().mkpath(path);
        for (int photo = 0; photo < photos; ++photo)
            ::writeFile(path + QStringLiteral("/p%1.jpg").arg(photo), QByteArray(50 + photo % 50, 'x'));
    }
};

// While the catalog service runs, a second process finds its catalog in use: it fails with one line and leaves the
// database and the photos as they were. Once the service stops, the other process may use the catalog.
TEST_F(CatalogProcessTest, ASecondProcessLeavesACatalogInUseAlone)
{
    makeFolder(photosFolder().path() + "/a", 20);
    ::writeFile(photosFolder().path() + "/a/P1.JPG", "a case twin");
    const auto hashes = hashFiles();
    ASSERT_OK(startService());
    service()->addListener(mirror.get(), 0);
    const KXExploreKey root = catalogRoot();
    scanToEnd(root);
    const QStringList cataloged = walkCatalog();
    ASSERT_EQ(differences(cataloged, walkDisk()), "");

    const ProgramResult refused = hostAdd();
    EXPECT_EQ(refused.exitCode, 1) << refused.output.toStdString();
    EXPECT_EQ(refused.errors.trimmed().count('\n'), 0) << refused.errors.toStdString();
    EXPECT_EQ(QDir(catalogFolder().path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList {"Core"});
    EXPECT_EQ(differences(walkCatalog(), cataloged), "");
    scanToEnd(root);
    EXPECT_EQ(differences(walkCatalog(), cataloged), "");
    EXPECT_EQ(differences(show(mirror->keys()), cataloged), "");
    const auto guids = guidsBelow("/a");
    ASSERT_OK(stopService());

    const ProgramResult added = hostAdd();
    EXPECT_EQ(added.exitCode, 0) << added.errors.toStdString();
    ASSERT_OK(startService());
    EXPECT_EQ(differences(walkCatalog(), cataloged), "");
    EXPECT_EQ(guidsBelow("/a"), guids);
    EXPECT_EQ(hashFiles(), hashes);
}

// A scan killed at any point leaves a catalog that opens without a restore or a loss of what was cataloged before,
// and that the next scan finishes.
TEST_F(CatalogProcessTest, AScanKilledAtAnyPointLeavesACatalogThatOpensAndFinishesTheNextScan)
{
    makeFolder(photosFolder().path() + "/before", 30);
    ASSERT_EQ(hostAdd().exitCode, 0);
    ASSERT_OK(startService());
    const auto guids = guidsBelow("/before");
    ASSERT_EQ(guids.size(), 30u);
    ASSERT_OK(stopService());

    // Enough photos that a scan outlasts most of the kills on a quiet machine, whose scans are quick; the kills come
    // early, where a scan of a few thousand photos is still running.
    for (int folder = 0; folder < 80; ++folder)
        makeFolder(photosFolder().path() + QStringLiteral("/new%1").arg(folder), 75);
    const auto hashes = hashFiles();
    int killedRunning = 0;
    for (const int afterMs : {30, 100, 200, 350, 600}) {
        QProcess host;
        host.start(buildPath("bin/kxhost"), {"catalog", catalogFolder().path(), "add", photosFolder().path()});
        ASSERT_TRUE(host.waitForStarted());
        // The process's own end, if it comes first, is no kill: it is counted apart.
        if (!host.waitForFinished(afterMs)) {
            ++killedRunning;
            host.kill();
            ASSERT_TRUE(host.waitForFinished());
        }
        restoreAsked = 0;
        restoreAnswer = true;
        ASSERT_OK(startService()) << "after a kill at " << afterMs << " ms";
        EXPECT_EQ(restoreAsked.load(), 0) << "after a kill at " << afterMs << " ms";
        EXPECT_EQ(guidsBelow("/before"), guids) << "after a kill at " << afterMs << " ms";
        ASSERT_OK(stopService());
    }
    EXPECT_GE(killedRunning, 3) << "the scans ended before they could be killed";

    const ProgramResult finished = hostAdd();
    ASSERT_EQ(finished.exitCode, 0) << finished.errors.toStdString();
    ASSERT_OK(startService());
    EXPECT_EQ(differences(walkCatalog(), walkDisk()), "");
    EXPECT_EQ(guidsBelow("/before"), guids);
    EXPECT_EQ(hashFiles(), hashes);
}

} // namespace
