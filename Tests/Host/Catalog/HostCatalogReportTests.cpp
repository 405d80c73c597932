// What `kxhost catalog DB add` says of what it didn't do: each file that it left out, and a catalog that the user may
// not write.

#include "Tests/Support/HostRun.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// The add names, one line each before its count, every file below the folder that the catalog leaves out and why:
// a kind of file that the scan takes no photo of (a WebP, an AVIF, a text, one without an extension), a hidden file,
// and a folder that the scan passes over, once for all it holds. Sidecars and photos are
// never named.
TEST(HostCatalogReport, AnAddNamesEachFileThatItLeavesOutAndWhy)
{
    QTemporaryDir folder;
    const QString photos = folder.filePath("photos");
    QDir().mkpath(photos + "/sub");
    QDir().mkpath(photos + "/__MACOSX");
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 200));
    for (const QString& name : {"a.jpg", "sub/b.png", ".hidden.jpg", "__MACOSX/c.jpg"})
        ASSERT_TRUE(image.save(photos + "/" + name)) << name.toStdString();
    writeFile(photos + "/d.webp", "RIFF....WEBP");
    writeFile(photos + "/e.avif", "not really");
    writeFile(photos + "/sub/notes.txt", "words");
    writeFile(photos + "/sub/README", "words");
    writeFile(photos + "/a.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");

    const QString catalog = folder.filePath("catalog");
    const HostRun run = kxhost({"catalog", catalog, "add", photos});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString type = "is no kind of photo or video that the catalog takes";
    EXPECT_EQ(run.out.split('\n', Qt::SkipEmptyParts),
              QStringList({"left out " + photos
                               + "/__MACOSX: the catalog passes over system folders and other "
                                 "programs' libraries",
                           "left out " + photos + "/sub/README: a file without an extension " + type,
                           "left out " + photos + "/sub/notes.txt: .txt " + type,
                           "left out " + photos + "/.hidden.jpg: the catalog passes over hidden files",
                           "left out " + photos + "/d.webp: .webp " + type,
                           "left out " + photos + "/e.avif: .avif " + type, "2 photos in 2 folders cataloged"}))
        << run.out.toStdString();
}

// A catalog kept inside the folder that it catalogs takes none of its own previews or records for photos, however
// often the folder is added: the photos found are those of the folder, and only they get previews.
TEST(HostCatalogReport, ACatalogInsideTheFolderItCatalogsIsNoPartOfIt)
{
    QTemporaryDir folder;
    const QString photos = folder.filePath("photos");
    QDir().mkpath(photos + "/sub");
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 200));
    ASSERT_TRUE(image.save(photos + "/a.jpg"));
    ASSERT_TRUE(image.save(photos + "/sub/b.png"));
    const QString catalog = photos + "/my.db";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const HostRun run = kxhost({"catalog", catalog, "add", photos, "--previews"});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains("2 previews made or found, 0 failed")) << run.out.toStdString();
        const HostRun search = kxhost({"catalog", catalog, "search"});
        ASSERT_EQ(search.exitCode, 0) << search.err.toStdString();
        EXPECT_EQ(search.out.split('\n', Qt::SkipEmptyParts), QStringList({photos + "/a.jpg", photos + "/sub/b.png"}));
    }
}

// A catalog that can't be made or opened for want of a permission names the folder and the permission it lacks.
TEST(HostCatalogReport, ACatalogInAFolderWithoutTheRightToWriteNamesTheFolderAndThePermission)
{
    QTemporaryDir folder;
    const QString photos = folder.filePath("photos");
    QImage image(32, 24, QImage::Format_RGB32);
    image.fill(QColor(90, 140, 200));
    QDir().mkpath(photos);
    ASSERT_TRUE(image.save(photos + "/a.jpg"));
    const QString locked = folder.filePath("locked");
    QDir().mkpath(locked);
    ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    const ProgramResult run = kxhostBoundByPermissions({"catalog", locked + "/c.db", "add", photos});
    QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(
        QString::fromUtf8(run.errors),
        QString("kxhost: cannot open the catalog at %1/c.db: the folder %1 lacks write permission for this user\n")
            .arg(locked));
    EXPECT_FALSE(QFileInfo::exists(locked + "/c.db"));
}

} // namespace
