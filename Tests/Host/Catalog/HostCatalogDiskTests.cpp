#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/HostRun.h"
#include "Tests/Support/SmallDisk.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <functional>

// What the catalog's store and its backups do when the disk that holds them is full or can only be read: the catalog
// keeps what it had, and that is what the next run reads; the command says why it failed, with the path, and exits
// with 1; no line claims what was not written, and no backup is lost.

namespace {

void writePhotos(const QString& folder, const QString& stem, int count, int width = 32, int height = 24)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    const KXImagePtr picture = makeTestPicture({0, 0, width, height}, {.depth = 8, .planes = 3});
    CFDataPtr data;
    ASSERT_OK(KXImageFormatSaveImageToData(picture.get(), kKXImageFormatJPEG, data.out()));
    for (int index = 0; index < count; ++index)
        writeFile(QString("%1/%2%3.jpg").arg(folder, stem).arg(index), data->toQByteArray());
}

QStringList backupsIn(const QString& catalog)
{
    return QDir(catalog).entryList({"Core_bak_*"}, QDir::Dirs, QDir::Name);
}

int photosFound(const QString& catalog)
{
    const HostRun run = kxhost({"catalog", catalog, "search"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    return int(run.out.split('\n', Qt::SkipEmptyParts).size());
}

/// Damages the store so that it no longer opens: its pointer to the current manifest is gone.
void damageStore(const QString& catalog)
{
    ASSERT_TRUE(QFile::remove(QDir(catalog).filePath("Core/CURRENT")));
}

struct DiskFault {
    const char* name;
    std::function<void(SmallDisk&, const QString& catalog)> inject;
    std::function<void(SmallDisk&)> undo;
    /// The folder that the add brings in: "B" holds 2 photos, "C" 60.
    const char* added;
    /// What the failed add says, with the catalog's path for %1.
    const char* says;
    /// Whether a search answers from the catalog as it was while the fault lasts.
    bool searchAnswers;
};

TEST(HostCatalogDisk, TheCatalogKeepsWhatItHadWhenItsDiskIsFullOrCanOnlyBeRead)
{
    const std::vector<DiskFault> faults {
        {"no byte free", [](SmallDisk& disk, const QString&) { disk.fill(); }, [](SmallDisk& disk) { disk.freeUp(); },
         "B", "no space left on %1;", true},
        {"room for an open, not for the photos' records", [](SmallDisk& disk, const QString&) { disk.fill(8192); },
         [](SmallDisk& disk) { disk.freeUp(); }, "C", "cannot scan the folder: no space left on %1;", true},
        {"a read-only disk", [](SmallDisk& disk, const QString&) { disk.setReadOnly(true); },
         [](SmallDisk& disk) { disk.setReadOnly(false); }, "B",
         "%1: it can only be read (the disk that holds it is read-only)", true},
        {"a damaged store whose backup has no room to be put back",
         [](SmallDisk& disk, const QString& catalog) {
             damageStore(catalog);
             disk.fill();
         },
         [](SmallDisk& disk) { disk.freeUp(); }, "B", "no space left on %1", false},
    };
    const QTemporaryDir photos;
    writePhotos(photos.filePath("A"), "a", 20);
    writePhotos(photos.filePath("B"), "b", 2);
    writePhotos(photos.filePath("C"), "c", 60);
    for (const DiskFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        SmallDisk disk(4 << 20);
        if (!disk.made())
            GTEST_SKIP() << "mounting a small disk takes root";
        const QString catalog = disk.filePath("catalog");
        const HostRun made = kxhost({"catalog", catalog, "add", photos.filePath("A")});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        ASSERT_EQ(photosFound(catalog), 20);
        const QStringList backups = backupsIn(catalog);
        ASSERT_FALSE(backups.isEmpty());

        fault.inject(disk, catalog);
        const HostRun add = kxhost({"catalog", catalog, "add", photos.filePath(fault.added)});
        EXPECT_EQ(add.exitCode, 1);
        EXPECT_TRUE(add.err.contains(QString(fault.says).arg(catalog))) << add.err.toStdString();
        EXPECT_EQ(add.err.count('\n'), 1) << add.err.toStdString();
        EXPECT_FALSE(add.out.contains("cataloged")) << add.out.toStdString();
        if (fault.searchAnswers)
            EXPECT_EQ(photosFound(catalog), 20);
        EXPECT_EQ(backupsIn(catalog), backups);

        // Once the disk takes writes again, the next run reads what the catalog had, and adds to it.
        fault.undo(disk);
        EXPECT_EQ(photosFound(catalog), 20);
        const HostRun again = kxhost({"catalog", catalog, "add", photos.filePath(fault.added)});
        EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
        EXPECT_EQ(photosFound(catalog), 20 + (QString(fault.added) == "B" ? 2 : 60));
    }
}

TEST(HostCatalogDisk, ACatalogThatThisUserMayNotWriteAnswersSearchesAndRefusesAnAdd)
{
    const QTemporaryDir folder;
    writePhotos(folder.filePath("A"), "a", 3);
    writePhotos(folder.filePath("B"), "b", 1);
    const QString catalog = folder.filePath("catalog");
    ASSERT_EQ(kxhost({"catalog", catalog, "add", folder.filePath("A")}).exitCode, 0);
    const QString lock = QDir(catalog).filePath("Core/LOCK");
    ASSERT_TRUE(QFile::setPermissions(lock, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));

    const ProgramResult search = kxhostBoundByPermissions({"catalog", catalog, "search"});
    EXPECT_EQ(search.exitCode, 0) << search.errors.toStdString();
    EXPECT_EQ(search.output.count('\n'), 3) << search.output.toStdString();
    const ProgramResult add = kxhostBoundByPermissions({"catalog", catalog, "add", folder.filePath("B")});
    EXPECT_EQ(add.exitCode, 1);
    EXPECT_EQ(QString::fromUtf8(add.errors).trimmed(),
              QString("kxhost: cannot add to the catalog at %1: it can only be read (this user may not write the file "
                      "%2)")
                  .arg(catalog, lock));
    // A read leaves the catalog as it was: no backup is made of a catalog read from a copy.
    EXPECT_EQ(backupsIn(catalog), QStringList {"Core_bak_000"});
}

} // namespace

namespace {

/// The previews that the catalog's cache keeps, as files.
int previewFiles(const QString& catalog)
{
    int count = 0;
    for (QDirIterator file(QDir(catalog).filePath("Previews/Files"), QDir::Files, QDirIterator::Subdirectories);
         file.hasNext(); file.next())
        ++count;
    return count;
}

// A metadata pass that the disk has no room for fails with that reason, and no count says that the photos were
// cataloged; the pass tries every photo, and the records that it could write stay.
TEST(HostCatalogDisk, MetadataThatTheDiskHasNoRoomForFailsTheAdd)
{
    SmallDisk disk(4 << 20);
    if (!disk.made())
        GTEST_SKIP() << "mounting a small disk takes root";
    const QTemporaryDir photos;
    writePhotos(photos.filePath("A"), "a", 2);
    writePhotos(photos.filePath("D"), "d", 300);
    const QString catalog = disk.filePath("catalog");
    ASSERT_EQ(kxhost({"catalog", catalog, "add", photos.filePath("A")}).exitCode, 0);
    // Room for the scan's records of the photos, not for what their metadata adds.
    disk.fill(260000);
    const HostRun add = kxhost({"catalog", catalog, "add", photos.filePath("D")});
    EXPECT_EQ(add.exitCode, 1);
    EXPECT_EQ(add.err.trimmed(),
              QString("kxhost: cannot read the photos' metadata: no space left on %1; what the catalog held before is "
                      "kept")
                  .arg(catalog));
    EXPECT_FALSE(add.out.contains("cataloged")) << add.out.toStdString();
    disk.freeUp();
    const HostRun again = kxhost({"catalog", catalog, "add", photos.filePath("D")});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(photosFound(catalog), 302);
}

// A catalog whose previews were never made, on a disk that can't be written, can make no cache for a preview, and says
// why as it does for a cache that it has.
TEST(HostCatalogDisk, APreviewThatNoCacheCanBeMadeForSaysWhy)
{
    SmallDisk disk(8 << 20);
    if (!disk.made())
        GTEST_SKIP() << "mounting a small disk takes root";
    const QTemporaryDir photos;
    writePhotos(photos.filePath("A"), "a", 2, 480, 320);
    const QString catalog = disk.filePath("catalog");
    ASSERT_EQ(kxhost({"catalog", catalog, "add", photos.filePath("A")}).exitCode, 0);
    const struct {
        const char* name;
        std::function<void()> inject;
        std::function<void()> undo;
        QString says;
    } faults[] = {
        {"a read-only disk", [&] { disk.setReadOnly(true); }, [&] { disk.setReadOnly(false); },
         QString("%1/Previews can only be read").arg(catalog)},
        {"no byte free", [&] { disk.fill(); }, [&] { disk.freeUp(); },
         QString("no space left on %1/Previews").arg(catalog)},
    };
    const QString out = photos.filePath("a0.png");
    for (const auto& fault : faults) {
        SCOPED_TRACE(fault.name);
        fault.inject();
        const HostRun refused = kxhost({"catalog", catalog, "preview", photos.filePath("A/a0.jpg"), out});
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.err.trimmed(), "kxhost: cannot make the preview: " + fault.says);
        EXPECT_FALSE(QFile::exists(out));
        fault.undo();
    }
    const HostRun made = kxhost({"catalog", catalog, "preview", photos.filePath("A/a0.jpg"), out});
    EXPECT_EQ(made.exitCode, 0) << made.err.toStdString();
}

// A new catalog whose photos are cataloged is a catalog, even when its previews can't all be kept: the failed add
// keeps it with the photos and the previews made, and a search lists them.
TEST(HostCatalogDisk, ANewCatalogWhosePreviewsCantAllBeKeptKeepsItsPhotos)
{
    SmallDisk disk(8 << 20);
    if (!disk.made())
        GTEST_SKIP() << "mounting a small disk takes root";
    const QTemporaryDir photos;
    writePhotos(photos.filePath("A"), "a", 3, 480, 320);
    const QString catalog = disk.filePath("catalog");
    // Room for a new catalog's store and the photos' records, not for their previews.
    disk.fill(200000);
    const HostRun add = kxhost({"catalog", catalog, "add", photos.filePath("A"), "--previews", "--size", "1024"});
    EXPECT_EQ(add.exitCode, 1);
    EXPECT_TRUE(add.out.contains("3 photos in 1 folders cataloged")) << add.out.toStdString();
    EXPECT_TRUE(add.err.contains("cannot keep the previews of")) << add.err.toStdString();
    disk.freeUp();
    EXPECT_EQ(photosFound(catalog), 3);
}

// A preview that the cache could not keep is no preview: the add says how many, once and why, and fails; the previews
// kept before stay, and a later add makes the rest.
TEST(HostCatalogDisk, PreviewsThatTheCacheCannotKeepAreSaidAndFailTheCommand)
{
    SmallDisk disk(8 << 20);
    if (!disk.made())
        GTEST_SKIP() << "mounting a small disk takes root";
    const QTemporaryDir photos;
    writePhotos(photos.filePath("A"), "a", 3, 480, 320);
    writePhotos(photos.filePath("B"), "b", 2, 480, 320);
    const QString catalog = disk.filePath("catalog");
    const QString models = photos.filePath("models");
    ASSERT_TRUE(QDir().mkpath(models));
    const HostRun first
        = kxhost({"catalog", catalog, "add", photos.filePath("A"), "--previews", "--size", "240", "--models", models});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    ASSERT_EQ(previewFiles(catalog), 3);
    // Each run ends with a backup of the catalog. Once it keeps all three, a backup takes about the room of the one it
    // prunes.
    for (int run = 0; run < 2; ++run)
        ASSERT_EQ(kxhost({"catalog", catalog, "search"}).exitCode, 0);
    ASSERT_TRUE(QFileInfo(catalog + "/Core_bak_002").isDir());

    // Room for the photos' records, not for their previews.
    disk.fill(40000);
    const HostRun add = kxhost({"catalog", catalog, "add", photos.filePath("B"), "--previews", "--size", "240"});
    EXPECT_EQ(add.exitCode, 1);
    EXPECT_TRUE(add.out.contains("2 photos in 1 folders cataloged")) << add.out.toStdString();
    EXPECT_TRUE(add.out.contains("0 previews made or found, 2 failed")) << add.out.toStdString();
    EXPECT_FALSE(add.out.contains("no preview of")) << add.out.toStdString();
    EXPECT_EQ(add.err.trimmed(),
              QString("kxhost: cannot keep the previews of 2 photos: no space left on %1/Previews").arg(catalog));
    // A photo whose preview isn't cached is made on demand, and a cache that can't keep it fails the command, which
    // writes nothing.
    const QString out = photos.filePath("b0.png");
    const HostRun preview = kxhost({"catalog", catalog, "preview", photos.filePath("B/b0.jpg"), out, "--size", "240"});
    EXPECT_EQ(preview.exitCode, 1);
    EXPECT_EQ(preview.err.trimmed(),
              QString("kxhost: cannot make the preview: no space left on %1/Previews").arg(catalog));
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_EQ(previewFiles(catalog), 3);
    // The analyses read the previews that they make, and say why one can't be kept.
    const HostRun analysed = kxhost({"catalog", catalog, "add", photos.filePath("B"), "--models", models});
    EXPECT_EQ(analysed.exitCode, 1);
    EXPECT_EQ(analysed.err.trimmed(),
              QString("kxhost: cannot make a photo's preview: no space left on %1/Previews").arg(catalog));
    // A cache that its disk won't let open for writing is read from a copy: a cached preview is served, and a new one
    // is refused with the reason.
    struct CacheFault {
        const char* name;
        std::function<void()> inject;
        std::function<void()> undo;
        QString says;
    };
    const CacheFault faults[] = {
        {"no byte free", [&] { disk.fill(); }, [&] { disk.freeUp(); },
         QString("no space left on %1/Previews").arg(catalog)},
        {"a read-only disk", [&] { disk.setReadOnly(true); }, [&] { disk.setReadOnly(false); },
         QString("%1/Previews can only be read").arg(catalog)},
    };
    // The copy lies in the run's temporary folder, and goes with the run, served or refused.
    const QTemporaryDir temporary;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", temporary.path());
    const auto temporaries = [&] {
        return QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    for (const CacheFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        fault.inject();
        const QString served = photos.filePath("a0.png");
        const HostRun cached = kxhost(
            {"catalog", catalog, "preview", photos.filePath("A/a0.jpg"), served, "--size", "240"}, 120000, environment);
        EXPECT_EQ(cached.exitCode, 0) << cached.err.toStdString();
        EXPECT_EQ(cached.out.trimmed(), served + " 240x160 from the cache") << cached.out.toStdString();
        EXPECT_TRUE(QFile::exists(served));
        EXPECT_EQ(temporaries(), QStringList());
        QFile::remove(served);
        const HostRun refused = kxhost(
            {"catalog", catalog, "preview", photos.filePath("B/b0.jpg"), out, "--size", "240"}, 120000, environment);
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_EQ(refused.err.trimmed(), "kxhost: cannot make the preview: " + fault.says);
        EXPECT_FALSE(QFile::exists(out));
        EXPECT_EQ(temporaries(), QStringList());
        fault.undo();
        EXPECT_EQ(previewFiles(catalog), 3);
    }

    const HostRun again = kxhost({"catalog", catalog, "add", photos.filePath("B"), "--previews", "--size", "240"});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains("2 previews made or found, 0 failed")) << again.out.toStdString();
    EXPECT_EQ(previewFiles(catalog), 5);
}

} // namespace

namespace {

TEST(HostCatalogDisk, ANameTooLongForTheDiskIsSaidSo)
{
    const QTemporaryDir folder;
    writePhotos(folder.filePath("A"), "a", 1);
    const QString catalog = folder.filePath("catalog");
    ASSERT_EQ(kxhost({"catalog", catalog, "add", folder.filePath("A"), "--previews", "--size", "64"}).exitCode, 0);
    const QString tooLong = folder.filePath(QString(300, 'n'));
    struct Road {
        QStringList arguments;
        QString says;
    };
    const Road roads[] = {
        {{"catalog", tooLong, "add", folder.filePath("A")},
         QString("kxhost: cannot open the catalog at %1: the name %1 is too long").arg(tooLong)},
        {{"catalog", catalog, "preview", folder.filePath("A/a0.jpg"), tooLong + ".png", "--size", "64"},
         QString("kxhost: cannot write %1.png: the name %1.png is too long").arg(tooLong)},
    };
    for (const Road& road : roads) {
        const HostRun run = kxhost(road.arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.trimmed(), road.says);
    }
}

} // namespace

namespace {

// A published photo gone from the disk stays in the catalog while the cloud holds its original; each rescan says so,
// and so does every road that reads the photo: a search marks it after its path, and its preview, the previews and
// the analyses of an add say that it is gone.
TEST(HostCatalogDisk, ARescanSaysWhichPublishedPhotoIsGoneFromTheDisk)
{
    const QTemporaryDir folder;
    writePhotos(folder.filePath("F"), "f", 2);
    QProcess server;
    server.start(buildPath("bin/kxsyncserver"), {"--account", "hand@example.com:by-hand", folder.filePath("server")});
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(server.waitForReadyRead(20000)) << server.readAllStandardError().toStdString();
    QFile file(folder.filePath("server/server.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject info = QJsonDocument::fromJson(file.readAll()).object();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KXHOST_SYNC_PASSWORD", "by-hand");

    const QString catalog = folder.filePath("catalog");
    ASSERT_EQ(kxhost({"catalog", catalog, "add", folder.filePath("F")}).exitCode, 0);
    const HostRun published
        = kxhost({"sync", catalog, "https://" + info["server"].toString(), "--ca", info["ca_file"].toString(),
                  "--email", "hand@example.com", "--publish", folder.filePath("F"), "--wait", "20000"},
                 120000, environment);
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();
    const QString gone = folder.filePath("F/f1.jpg");
    ASSERT_TRUE(QFile::remove(gone));

    for (int rescan = 0; rescan < 2; ++rescan) {
        const HostRun add = kxhost({"catalog", catalog, "add", folder.filePath("F")});
        EXPECT_EQ(add.exitCode, 0) << add.err.toStdString();
        EXPECT_TRUE(add.out.contains(
            QString("missing %1: it is gone from the disk, and the catalog keeps it for its original in the cloud\n")
                .arg(gone)))
            << add.out.toStdString();
        EXPECT_FALSE(add.out.contains("missing " + folder.filePath("F/f0.jpg"))) << add.out.toStdString();
    }

    const HostRun search = kxhost({"catalog", catalog, "search"});
    EXPECT_EQ(search.exitCode, 0) << search.err.toStdString();
    EXPECT_EQ(search.out, QString("%1\n%2 (gone from the disk)\n").arg(folder.filePath("F/f0.jpg"), gone));
    const HostRun onDisk = kxhost({"catalog", catalog, "search", R"({"mExists":true})"});
    EXPECT_EQ(onDisk.out, folder.filePath("F/f0.jpg") + "\n");
    const HostRun preview = kxhost({"catalog", catalog, "preview", gone, folder.filePath("gone.png")});
    EXPECT_EQ(preview.exitCode, 1);
    EXPECT_EQ(preview.err.trimmed(),
              QString("kxhost: cannot make the preview of %1: it is gone from the disk (1059)").arg(gone));
    EXPECT_FALSE(QFile::exists(folder.filePath("gone.png")));
    const HostRun previews = kxhost({"catalog", catalog, "add", folder.filePath("F"), "--previews"});
    EXPECT_EQ(previews.exitCode, 0) << previews.err.toStdString();
    EXPECT_TRUE(previews.out.contains(QString("no preview of %1: it is gone from the disk (1059)\n").arg(gone)))
        << previews.out.toStdString();
    const QString models = folder.filePath("models");
    ASSERT_TRUE(QDir().mkpath(models));
    const HostRun analysed = kxhost({"catalog", catalog, "add", folder.filePath("F"), "--models", models});
    EXPECT_EQ(analysed.exitCode, 0) << analysed.err.toStdString();
    EXPECT_TRUE(analysed.out.contains(QString("no analyses of %1: it is gone from the disk\n").arg(gone)))
        << analysed.out.toStdString();
    server.terminate();
    ASSERT_TRUE(server.waitForFinished(10000));
}

} // namespace
