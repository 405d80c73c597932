#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/HostRun.h"
#include "Tests/Support/SmallDisk.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>

#include <functional>

// What the catalog's store and its backups do when the disk that holds them is full or can only be read: the catalog
// keeps what it had, and that is what the next run reads; the command says why it failed, with the path, and exits
// with 1; no line claims what was not written, and no backup is lost.

namespace {

void writePhotos(const QString& folder, const QString& stem, int count)
{
    ASSERT_TRUE(QDir().mkpath(folder));
    const KXImagePtr picture = makeTestPicture({0, 0, 32, 24}, {.depth = 8, .planes = 3});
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
         [](SmallDisk& disk) { disk.freeUp(); }, "C", "no space left on %1;", true},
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
