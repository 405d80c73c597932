// What `kxhost edit` says of what it couldn't do: a photo whose file is damaged, settings that can't be saved beside
// the photo, a crop that leaves no picture, and something other than a file in the sidecar's place.

#include "Tests/Support/HostRun.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class HostEditReport : public ::testing::Test {
protected:
    void SetUp() override
    {
        QImage image(320, 240, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
        ASSERT_TRUE(image.save(path("photo.jpg"), "JPEG", 90));
    }

    QString path(const QString& name) const { return mFolder.filePath(name); }

    QTemporaryDir mFolder;
};

// A JPEG whose file ends before its picture does edits, with one line that says that the photo is damaged in the
// decoder's own words; a whole photo says nothing.
TEST_F(HostEditReport, ADamagedPhotoIsSaidToBeDamaged)
{
    const HostRun whole = kxhost({"edit", path("photo.jpg"), path("whole.png")});
    ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();
    EXPECT_EQ(whole.err, "");

    const QByteArray bytes = readFile(path("photo.jpg"));
    writeFile(path("cut.jpg"), bytes.left(bytes.size() / 2));
    const HostRun cut = kxhost({"edit", path("cut.jpg"), path("cut.png")});
    ASSERT_EQ(cut.exitCode, 0) << cut.err.toStdString();
    EXPECT_EQ(cut.err, QString("kxhost: the photo %1 is damaged (Premature end of JPEG file): what could be read of it "
                               "opens, the rest shows flat grey\n")
                           .arg(path("cut.jpg")));
    EXPECT_TRUE(QFileInfo::exists(path("cut.png")));
}

// A photo in a folder without the right to write there: the edit renders OUT, says once that the settings can't be
// saved, naming the folder, and exits with 1, as for a disk that refuses them; no line says that they are saved. An
// edit that changes nothing claims no edit in OUT.
TEST_F(HostEditReport, SettingsThatCantBeSavedBesideThePhotoLeaveTheEditRenderedAndFail)
{
    QDir().mkpath(path("locked"));
    ASSERT_TRUE(QFile::copy(path("photo.jpg"), path("locked/photo.jpg")));
    ASSERT_TRUE(QFile::setPermissions(path("locked"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const struct {
        QStringList bundles;
        const char* rendered;
    } cases[] = {
        {{"bundle_match_color", "bundle_adjustment:ToneEnhancerExposure=1"}, "with the edit"},
        {{}, "with the photo's settings as they were"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rendered);
        const ProgramResult run
            = kxhostBoundByPermissions(QStringList {"edit", path("locked/photo.jpg"), path("out.png")} + c.bundles);
        EXPECT_EQ(run.exitCode, 1) << run.errors.toStdString();
        EXPECT_TRUE(QFileInfo::exists(path("out.png")));
        EXPECT_FALSE(QFileInfo::exists(path("locked/photo.vyn")));
        const QStringList lines = QString::fromUtf8(run.errors).split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(lines.filter("settings").size(), 1) << run.errors.toStdString();
        EXPECT_TRUE(lines.contains(QString("kxhost: the photo's settings can't be saved: the folder %1 gives no "
                                           "permission to write the sidecar photo.vyn there; OUT is rendered %2")
                                       .arg(path("locked"), c.rendered)))
            << run.errors.toStdString();
        EXPECT_FALSE(run.errors.contains("saved)")) << run.errors.toStdString();
        QFile::remove(path("out.png"));
    }
    QFile::setPermissions(path("locked"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// A crop that leaves no picture (of a negative or no width, or wholly outside the photo) fails in one line that says
// so, on the GPU and on the CPU, and saves nothing.
TEST_F(HostEditReport, ACropThatLeavesNoPictureIsSaidAsSuch)
{
    for (const char* rect : {"10;10;-50;50", "10;10;50;0", "5000;5000;50;50"})
        for (const bool cpu : {false, true}) {
            SCOPED_TRACE(std::string(rect) + (cpu ? " on the CPU" : ""));
            QStringList arguments {"edit", path("photo.jpg"), path("out.png"),
                                   QString("bundle_crop:CropRect=%1").arg(rect)};
            if (cpu)
                arguments << "--cpu";
            const HostRun run = kxhost(arguments);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, "kxhost: cannot render: the crop (bundle_crop) leaves no picture\n");
            EXPECT_FALSE(QFileInfo::exists(path("out.png")));
            EXPECT_FALSE(QFileInfo::exists(path("photo.vyn")));
        }
}

// A named pipe or a folder where the sidecar goes fails in one line that says what stands there and where, without
// blocking on the pipe; OUT isn't written.
TEST_F(HostEditReport, SomethingOtherThanAFileInTheSidecarsPlaceIsNamed)
{
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "a pipe" : "a folder");
        const QString sidecar = path("photo.vyn");
        QFile::remove(sidecar);
        QDir(sidecar).removeRecursively();
        if (pipe)
            ASSERT_EQ(::mkfifo(QFile::encodeName(sidecar).constData(), 0600), 0);
        else
            ASSERT_TRUE(QDir().mkpath(sidecar));
        const HostRun run
            = kxhost({"edit", path("photo.jpg"), path("out.png"), "bundle_adjustment:ToneEnhancerExposure=1"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, QString("kxhost: cannot read the photo's settings: %1 stands where its sidecar %2 goes, and "
                                   "no settings can be read from it or saved there\n")
                               .arg(pipe ? "a named pipe (FIFO)" : "a folder", sidecar));
        EXPECT_FALSE(QFileInfo::exists(path("out.png")));
    }
}

} // namespace
