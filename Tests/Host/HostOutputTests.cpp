#include "Tests/Support/HostRun.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <map>

#include <unistd.h>

namespace {

/// Every file of the folder and below it, with its bytes; links by where they lead.
std::map<QString, QByteArray> contents(const QString& folder)
{
    std::map<QString, QByteArray> found;
    for (const QFileInfo& entry :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.isSymLink())
            found[entry.fileName()] = "-> " + QFile::encodeName(entry.symLinkTarget());
        else if (entry.isDir())
            for (const auto& [name, bytes] : contents(entry.filePath()))
                found[entry.fileName() + "/" + name] = bytes;
        else
            found[entry.fileName()] = readFile(entry.filePath());
    }
    return found;
}

} // namespace

// An OUT that names the photo, or the sidecar that holds its settings, by any spelling or link, is refused with one
// line before anything is written: the photo and its sidecar stay byte for byte as they were, and nothing is left
// beside them. Another OUT is still written.
TEST(HostOutput, RefusesAnOutThatIsThePhotoOrItsSidecar)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("b9"));
    QImage picture(48, 32, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixelColor(x, y, QColor(x * 5, y * 7, 90));
    const QString photo = folder.filePath("b9/s.jpg");
    const QString fresh = folder.filePath("fresh.jpg");
    ASSERT_TRUE(picture.save(photo));
    ASSERT_TRUE(picture.save(fresh));
    const QString sidecar = folder.filePath("b9/s.vyn");
    const HostRun edited
        = kxhost({"edit", photo, folder.filePath("first.png"), "bundle_adjustment:ToneEnhancerExposure=1"});
    ASSERT_EQ(edited.exitCode, 0) << edited.err.toStdString();
    ASSERT_TRUE(QFile::exists(sidecar));
    ASSERT_EQ(::link(QFile::encodeName(photo).constData(), QFile::encodeName(folder.filePath("hard.jpg")).constData()),
              0);
    ASSERT_TRUE(QFile::link(photo, folder.filePath("soft.jpg")));
    ASSERT_TRUE(QFile::link(sidecar, folder.filePath("settings.jpg")));
    // A link to the sidecar that a photo without settings would be given.
    ASSERT_TRUE(QFile::link(folder.filePath("fresh.vyn"), folder.filePath("fresh-settings.jpg")));
    const std::map<QString, QByteArray> before = contents(folder.path());

    const QString spelled = folder.path() + "/b9/./../b9/s.jpg";
    for (const QStringList& arguments : {
             QStringList {"edit", photo, photo, "bundle_adjustment:ToneEnhancerExposure=1"},
             {"edit", photo, spelled},
             {"develop", photo, photo},
             {"filter", photo, folder.filePath("hard.jpg")},
             {"edit", photo, folder.filePath("soft.jpg")},
             {"develop", photo, folder.filePath("settings.jpg")},
             {"develop", fresh, folder.filePath("fresh-settings.jpg")},
             {"inpaint", fresh, photo, folder.filePath("hard.jpg")},
         }) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const HostRun run = kxhost(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.startsWith("kxhost: cannot write OUT: ")) << run.err.toStdString();
        EXPECT_TRUE(contents(folder.path()) == before) << "the photo, its sidecar and their folder stay as they were";
    }

    const HostRun other = kxhost({"edit", photo, folder.filePath("b9/s-edited.jpg")});
    EXPECT_EQ(other.exitCode, 0) << other.err.toStdString();
    EXPECT_TRUE(QFile::exists(folder.filePath("b9/s-edited.jpg")));
}

// A camera RAW file is read and developed, never written: an OUT of such an extension is refused with one line that
// says so before any work, and nothing is written, the photo's settings included.
TEST(HostOutput, RefusesAnOutThatNamesACameraRawFileBeforeItsWork)
{
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkpath("photos"));
    QImage picture(48, 32, QImage::Format_RGB888);
    picture.fill(QColor(120, 80, 40));
    const QString photo = folder.filePath("photos/p.jpg");
    ASSERT_TRUE(picture.save(photo));
    const QString mask = folder.filePath("mask.png");
    QImage white(48, 32, QImage::Format_Grayscale8);
    white.fill(255);
    ASSERT_TRUE(white.save(mask));
    const QString db = folder.filePath("c.db");
    ASSERT_EQ(kxhost({"catalog", db, "add", folder.filePath("photos")}).exitCode, 0);
    const std::map<QString, QByteArray> before = contents(folder.path());

    for (const QString& name : {QString("out.dng"), QString("out.CR2"), QString("out.nef")}) {
        const QString out = folder.filePath(name);
        for (const QStringList& arguments : {
                 QStringList {"edit", photo, out, "bundle_adjustment:ToneEnhancerExposure=1"},
                 {"develop", photo, out},
                 {"filter", photo, out, "KXCoreFilterGaussianBlur:GaussianBlurRadius=2"},
                 {"inpaint", photo, mask, out},
                 {"catalog", db, "preview", photo, out},
             }) {
            SCOPED_TRACE(arguments.join(' ').toStdString());
            const HostRun run = kxhost(arguments);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err.trimmed(), QString("kxhost: cannot write OUT: \"%1\" names a camera RAW file, which is "
                                                 "read but never written; give OUT the extension of a JPEG, PNG, "
                                                 "TIFF, WebP, HEIC, JPEG XL, PSD or PSB file")
                                             .arg(out));
            EXPECT_TRUE(contents(folder.path()) == before) << "nothing is written, the photo's settings included";
        }
    }
}

// A photo file that is empty, as a copy cut short leaves it, is named as empty by every command that reads it, where
// the decoders' word for no bytes is that the kind is not supported.
TEST(HostOutput, AnEmptyPhotoFileIsNamedAsEmpty)
{
    QTemporaryDir folder;
    const QString empty = folder.filePath("empty.jpg");
    writeFile(empty, {});
    QImage white(8, 8, QImage::Format_Grayscale8);
    white.fill(255);
    const QString mask = folder.filePath("mask.png");
    ASSERT_TRUE(white.save(mask));
    const QString out = folder.filePath("out.png");
    for (const QStringList& arguments : {
             QStringList {"edit", empty, out, "bundle_adjustment:ToneEnhancerExposure=1"},
             {"develop", empty, out},
             {"develop", empty, out, "--cpu"},
             {"filter", empty, out, "KXCoreFilterGaussianBlur:GaussianBlurRadius=2", "--cpu"},
             {"inpaint", empty, mask, out},
         }) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const HostRun run = kxhost(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.trimmed(),
                  QString("kxhost: cannot read IN: %1 is an empty file (0 bytes), which holds no picture").arg(empty));
        EXPECT_FALSE(QFile::exists(out));
        EXPECT_FALSE(QFile::exists(folder.filePath("empty.vyn")));
    }
}
