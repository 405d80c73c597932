// What the commands that write OUT and the photo's settings do when the disk refuses a write (no space left on it, a
// file system that can only be read, a name longer than it takes), when an edit fails or is killed, and what every road
// says of a photo whose file ends early. Each fault leaves what was there before whole.

#include "Tests/Support/HostRun.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include <csignal>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

/// A small file system of its own, mounted on a folder of the test's, and taken away again. Mounting needs the right
/// to, which root has: `mounted()` is false without it.
class SmallDisk {
public:
    SmallDisk(const QString& folder, const char* options)
        : mFolder(folder)
    {
        QDir().mkpath(folder);
        mMounted = runProgram("mount", {"-t", "tmpfs", "-o", options, "tmpfs", folder}).exitCode == 0;
    }
    ~SmallDisk()
    {
        if (mMounted)
            runProgram("umount", {mFolder});
    }
    bool mounted() const { return mMounted; }

    /// Takes every block that is left, but for `leave` bytes.
    void fill(qint64 leave = 0) const
    {
        struct ::statvfs system {};
        ASSERT_EQ(::statvfs(QFile::encodeName(mFolder).constData(), &system), 0);
        const qint64 free = qint64(system.f_bavail) * qint64(system.f_bsize) - leave;
        QFile filler(mFolder + "/filler");
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        for (qint64 written = 0; written + block.size() <= free; written += block.size())
            if (filler.write(block) != block.size())
                break;
        filler.close();
    }
    /// Makes it take no more writes.
    bool makeReadOnly() const { return runProgram("mount", {"-o", "remount,ro", mFolder}).exitCode == 0; }

private:
    QString mFolder;
    bool mMounted = false;
};

class HostWriter : public ::testing::Test {
protected:
    void SetUp() override
    {
        QImage image(480, 320, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
        ASSERT_TRUE(image.save(path("photo.jpg"), "JPEG", 92));
    }

    QString path(const QString& name) const { return mFolder.filePath(name); }

    /// The hidden entries that a run leaves in a folder.
    static QStringList hidden(const QString& folder)
    {
        return QDir(folder).entryList({".kxhost-*"}, QDir::AllEntries | QDir::Hidden | QDir::System);
    }

    QTemporaryDir mFolder;
};

const QStringList kEdit {"bundle_adjustment:ToneEnhancerExposure=0.5"};

/// The command line of each road that writes OUT.
QStringList road(const QString& command, const QString& in, const QString& out)
{
    return command == "edit" ? QStringList {"edit", in, out} + kEdit : QStringList {command, in, out};
}

// OUT on a disk with no space left, on one that can only be read, or with a name longer than the file system takes:
// each road fails in one line that gives the reason in a user's words, exits with 1, and leaves the earlier OUT byte
// for byte as it was, with nothing beside it.
TEST_F(HostWriter, OutThatTheDiskRefusesFailsWithItsReasonAndLeavesTheEarlierOut)
{
    const QString disk = path("disk");
    const SmallDisk small(disk, "size=1m");
    if (!small.mounted())
        GTEST_SKIP() << "no right to mount a file system";
    const QByteArray earlier = readFile(path("photo.jpg")).left(1000);
    writeFile(disk + "/out.jpg", earlier);
    small.fill();
    const QString tooLong = QString(300, 'n') + ".jpg";
    const struct {
        const char* fault;
        QString out;
        QString says;
    } cases[] = {
        {"no space", disk + "/out.jpg", QString("kxhost: cannot write OUT: no space left on %1\n").arg(disk)},
        {"a name too long", disk + "/" + tooLong,
         QString("kxhost: cannot write OUT: the name %1 is too long for the file system (at most 255 bytes)\n")
             .arg(tooLong)},
        {"read-only", disk + "/out.jpg",
         QString("kxhost: cannot write OUT: the folder %1 takes no new file: %1 can only be read\n").arg(disk)},
    };
    for (const auto& c : cases) {
        if (QString(c.fault) == "read-only")
            ASSERT_TRUE(small.makeReadOnly());
        for (const QString command : {"develop", "filter", "edit"}) {
            SCOPED_TRACE(QString("%1, %2").arg(c.fault, command).toStdString());
            const HostRun run = kxhost(road(command, path("photo.jpg"), c.out));
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, c.says);
            EXPECT_EQ(readFile(disk + "/out.jpg"), earlier);
            EXPECT_EQ(hidden(disk), QStringList());
        }
    }
}

// A TIFF is written beside OUT as its bands are rendered: a disk that runs out of space for it, at its first band or
// on its way, fails in one line with the reason, and leaves the earlier OUT as it was with nothing beside it; one with
// room for it takes it.
TEST_F(HostWriter, ATIFFThatTheDiskRunsOutOfSpaceForFailsWithItsReasonAndLeavesTheEarlierOut)
{
    const QString disk = path("disk");
    const SmallDisk small(disk, "size=2m");
    if (!small.mounted())
        GTEST_SKIP() << "no right to mount a file system";
    const QString out = disk + "/out.tif";
    ASSERT_EQ(kxhost({"filter", path("photo.jpg"), path("whole.tif"), "--cpu"}).exitCode, 0);
    const qint64 written = QFileInfo(path("whole.tif")).size();
    const QByteArray earlier = readFile(path("photo.jpg")).left(1000);
    writeFile(out, earlier);
    const QStringList filter {"filter", path("photo.jpg"), out, "--cpu"};
    const struct {
        qint64 leave;
        QStringList run;
    } cases[] = {
        {0, filter},
        {0, {"develop", path("photo.jpg"), out}},
        {0, QStringList {"edit", path("photo.jpg"), out} + kEdit},
        // Room for the coded strips, but not for them again with the record.
        {written / 2, filter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QString("%1 bytes left, %2").arg(c.leave).arg(c.run.join(' ')).toStdString());
        small.fill(c.leave);
        const HostRun ran = kxhost(c.run);
        QFile::remove(disk + "/filler");
        EXPECT_EQ(ran.exitCode, 1);
        EXPECT_EQ(ran.err, QString("kxhost: cannot write OUT: no space left on %1\n").arg(disk));
        EXPECT_EQ(readFile(out), earlier);
        EXPECT_EQ(hidden(disk), QStringList());
    }
    // The coded strips leave the disk as they are copied beside the record: a disk with room for the file once and a
    // half takes it.
    small.fill(written + written / 2);
    const HostRun fits = kxhost(filter);
    EXPECT_EQ(fits.exitCode, 0) << fits.err.toStdString();
    EXPECT_EQ(readFile(out), readFile(path("whole.tif")));
    EXPECT_EQ(hidden(disk), QStringList());
}

// Settings that the photo's disk refuses as they are saved leave the edit rendered, as settings that a read-only file
// system or a folder without the right to write refuse before the edit does: one line says why they aren't saved, no
// line says that they are, and the earlier sidecar stays byte for byte as it was. An edit that fails leaves the sidecar
// as it was too, where it took in the sidecar and would have written it back.
TEST_F(HostWriter, ASidecarThatCantBeWrittenLeavesTheEarlierSidecarWhole)
{
    const QString disk = path("disk");
    const SmallDisk small(disk, "size=2m");
    if (!small.mounted())
        GTEST_SKIP() << "no right to mount a file system";
    const QString photo = disk + "/photo.jpg";
    const QString sidecar = disk + "/photo.vyn";
    ASSERT_TRUE(QFile::copy(path("photo.jpg"), photo));
    ASSERT_EQ(kxhost({"edit", photo, path("first.png"), "bundle_adjustment:ToneEnhancerExposure=0.2"}).exitCode, 0);
    const QByteArray earlier = readFile(sidecar);
    ASSERT_FALSE(earlier.isEmpty());

    const HostRun failed = kxhost({"edit", photo, path("failed.png"), "bundle_crop:CropRect=10;10;-50;50"});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_FALSE(QFileInfo::exists(path("failed.png")));
    EXPECT_EQ(readFile(sidecar), earlier) << "a failed edit saves nothing";

    const struct {
        const char* fault;
        QString says;
    } cases[] = {
        {"no space", QString("kxhost: the photo's settings can't be saved: the sidecar %1 can't be written: no space "
                             "left on %2; OUT is rendered with the edit")
                         .arg(sidecar, disk)},
        {"read-only", QString("kxhost: the photo's settings can't be saved: the sidecar %1 is on a read-only file "
                              "system; OUT is rendered with the edit")
                          .arg(sidecar)},
    };
    small.fill();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        if (QString(c.fault) == "read-only")
            ASSERT_TRUE(small.makeReadOnly());
        const QString out = path(QString("%1.png").arg(c.fault).replace(' ', '-'));
        // A bundle that draws nothing here is said once, and nothing says that its settings are saved.
        const HostRun run
            = kxhost({"edit", photo, out, "bundle_match_color", "bundle_adjustment:ToneEnhancerExposure=0.7"});
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(QFileInfo::exists(out));
        const QStringList lines = run.err.split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(lines.size(), 2) << run.err.toStdString();
        EXPECT_TRUE(lines.contains(c.says)) << run.err.toStdString();
        EXPECT_EQ(lines.filter("bundle_match_color leaves the picture as it is").size(), 1) << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("saved)")) << run.err.toStdString();
        EXPECT_EQ(readFile(sidecar), earlier);
        EXPECT_EQ(hidden(disk), QStringList());
    }
}

// An edit killed at any moment leaves either the photo's settings and OUT as they were, or both new: never new
// settings without OUT, nor a sidecar rewritten with the old. A kill before the picture is written leaves nothing
// beside OUT, and the next run takes away what a kill while it was written left.
TEST_F(HostWriter, AnEditKilledAtAnyMomentSavesAllOrNothing)
{
    QImage image(3000, 2000, QImage::Format_RGB32);
    image.fill(qRgb(90, 140, 200));
    ASSERT_TRUE(image.save(path("big.jpg"), "JPEG", 90));
    ASSERT_EQ(
        kxhost({"edit", path("big.jpg"), path("first.jpg"), "bundle_adjustment:ToneEnhancerExposure=0.2"}).exitCode, 0);
    const QByteArray earlier = readFile(path("big.vyn"));
    const QByteArray earlierOut = readFile(path("first.jpg"));
    QElapsedTimer whole;
    whole.start();
    ASSERT_EQ(kxhost(QStringList {"edit", path("big.jpg"), path("timed.jpg")} + kEdit).exitCode, 0);
    const qint64 took = whole.elapsed();
    // What a killed run keeps in the temporary folder stays there; that folder is the test's own, and goes with it.
    ASSERT_TRUE(QDir().mkpath(path("tmp")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", path("tmp"));
    int untouched = 0;
    for (int step = 1; step <= 8; ++step) {
        writeFile(path("big.vyn"), earlier);
        writeFile(path("first.jpg"), earlierOut);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(buildPath("bin/kxhost"), QStringList {"edit", path("big.jpg"), path("first.jpg")} + kEdit);
        ASSERT_TRUE(process.waitForStarted());
        std::this_thread::sleep_for(std::chrono::milliseconds(took * step / 9));
        ::kill(pid_t(process.processId()), SIGKILL);
        process.waitForFinished();
        const bool settingsAsBefore = readFile(path("big.vyn")) == earlier;
        const bool outAsBefore = readFile(path("first.jpg")) == earlierOut;
        SCOPED_TRACE(step);
        EXPECT_TRUE(settingsAsBefore || !outAsBefore) << "new settings without their OUT";
        untouched += settingsAsBefore && outAsBefore;
    }
    EXPECT_GT(untouched, 0);

    ASSERT_EQ(kxhost(QStringList {"edit", path("big.jpg"), path("last.jpg")} + kEdit).exitCode, 0);
    EXPECT_EQ(hidden(mFolder.path()), QStringList());

    // Killed while it waits for another run to let the photo go, before any picture is made.
    ASSERT_TRUE(image.save(path("held.jpg"), "JPEG", 90));
    const int held = ::open(QFile::encodeName(path("held.jpg")).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    QProcess waiting;
    waiting.setProcessEnvironment(environment);
    waiting.start(buildPath("bin/kxhost"), QStringList {"edit", path("held.jpg"), path("waited.jpg")} + kEdit);
    ASSERT_TRUE(waiting.waitForStarted());
    const QString photo = QFileInfo(path("held.jpg")).canonicalFilePath();
    ASSERT_TRUE(waitUntil([&] {
        const QString fds = QString("/proc/%1/fd").arg(waiting.processId());
        for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (QFile::symLinkTarget(fds + "/" + fd) == photo)
                return true;
        return false;
    }));
    ::kill(pid_t(waiting.processId()), SIGKILL);
    waiting.waitForFinished();
    ::close(held);
    EXPECT_EQ(hidden(mFolder.path()), QStringList());
    EXPECT_FALSE(QFileInfo::exists(path("held.vyn")));
}

// A photo whose file ends before its picture does is said to be damaged, in its decoder's words, by every road that
// reads it, whole or in bands, and the road goes on with what could be read.
TEST_F(HostWriter, EveryRoadSaysThatAPhotoIsDamaged)
{
    const QByteArray bytes = readFile(path("photo.jpg"));
    writeFile(path("cut.jpg"), bytes.left(bytes.size() / 2));
    const QString says = QString("kxhost: the photo %1 is damaged (Premature end of JPEG file): what could be read of "
                                 "it opens, the rest shows flat grey\n")
                             .arg(path("cut.jpg"));
    for (const QStringList& arguments : {QStringList {"develop", path("cut.jpg"), path("d.png")},
                                         QStringList {"filter", path("cut.jpg"), path("f.png")},
                                         QStringList {"filter", path("cut.jpg"), path("b.jpg"), "--cpu"},
                                         QStringList {"edit", path("cut.jpg"), path("e.png")}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const HostRun run = kxhost(arguments);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.err, says);
        EXPECT_TRUE(QFileInfo::exists(arguments[2]));
        EXPECT_EQ(kxhost({arguments[0], path("photo.jpg"), path("whole.png")}).err, "");
    }

    // The catalog's previews, which say it once for the photo, beside the whole photo that says nothing.
    ASSERT_TRUE(QDir().mkpath(path("folder")));
    ASSERT_TRUE(QFile::copy(path("cut.jpg"), path("folder/cut.jpg")));
    ASSERT_TRUE(QFile::copy(path("photo.jpg"), path("folder/photo.jpg")));
    const HostRun add = kxhost({"catalog", path("catalog"), "add", path("folder"), "--previews"});
    EXPECT_EQ(add.exitCode, 0) << add.err.toStdString();
    EXPECT_EQ(add.err, QString(says).replace(path("cut.jpg"), path("folder/cut.jpg")));
    EXPECT_TRUE(add.out.endsWith("2 previews made or found, 0 failed\n")) << add.out.toStdString();
}

/// A PNG header that claims `width` x `height` grey pixels, over a few bytes of pixels.
QByteArray pngClaiming(uint32_t width, uint32_t height, bool holdsRows = false)
{
    const auto crc = [](const QByteArray& bytes) {
        uint32_t value = 0xFFFFFFFFu;
        for (const char byte : bytes) {
            value ^= uint8_t(byte);
            for (int bit = 0; bit < 8; ++bit)
                value = (value >> 1) ^ (0xEDB88320u & (0u - (value & 1u)));
        }
        return value ^ 0xFFFFFFFFu;
    };
    const auto big = [](uint32_t value) {
        const uint32_t stored = qToBigEndian(value);
        return QByteArray(reinterpret_cast<const char*>(&stored), 4);
    };
    const auto chunk = [&](const char* type, const QByteArray& data) {
        const QByteArray typed = QByteArray(type) + data;
        return big(uint32_t(data.size())) + typed + big(crc(typed));
    };
    const QByteArray header = big(width) + big(height) + QByteArray("\x08\x00\x00\x00\x00", 5);
    // Where it says that it holds every row, it does: grey rows without a filter.
    const QByteArray rows = holdsRows ? QByteArray(qsizetype(height) * (width + 1), 0) : QByteArray(100, 0);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", qCompress(rows).mid(4))
         + chunk("IEND", {});
}

// A photo whose header claims more pixels than a picture may have, or than its bytes could hold, is refused at once by
// every road with one line that says the size it claims.
TEST_F(HostWriter, APictureTooBigToHoldIsRefusedWithItsSize)
{
    const struct {
        uint32_t width;
        uint32_t height;
        const char* says;
    } cases[] = {
        {100000, 100000,
         "the picture is 100000 x 100000 pixels, more than the 1073741824 pixels that a picture may "
         "have"},
        {20000, 20000, "the picture claims 20000 x 20000 pixels, more than its %1 bytes can hold"},
    };
    for (const auto& c : cases) {
        const QByteArray png = pngClaiming(c.width, c.height);
        writeFile(path("claims.png"), png);
        const QString says = QString("kxhost: cannot read IN: %1 (1006)\n")
                                 .arg(QString(c.says).replace("%1", QString::number(png.size())));
        for (const QString command : {"develop", "filter", "edit"}) {
            SCOPED_TRACE(QString("%1 x %2, %3").arg(c.width).arg(c.height).arg(command).toStdString());
            const HostRun run = kxhost(road(command, path("claims.png"), path("out.png")));
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, says);
            EXPECT_FALSE(QFileInfo::exists(path("out.png")));
        }
    }
}

// A valid photo that needs more memory than the machine has, on the road that reads it, is refused at once with its
// size, on every road. The machine here is said to have 1 GB, and then less.
TEST_F(HostWriter, APictureThatTheMachineCantHoldIsRefusedWithItsSize)
{
    writeFile(path("big.png"), pngClaiming(10000, 10000, true));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KX_PHYSICAL_MEMORY", "1000000000");
    const struct {
        const char* command;
        const char* needs;
    } cases[] = {{"develop", "1.2"}, {"filter", "1.2"}, {"edit", "1.6"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const HostRun run = kxhost(road(c.command, path("big.png"), path("out.png")), 120000, environment);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err, QString("kxhost: cannot read IN: the picture is 10000 x 10000 pixels, which take %1 GB of "
                                   "memory to work on, more than the 1.0 GB that this machine has free (1006)\n")
                               .arg(c.needs));
        EXPECT_FALSE(QFileInfo::exists(path("out.png")));
    }
    // The catalog's previews hold the decoded picture alone.
    ASSERT_TRUE(QDir().mkpath(path("photos")));
    ASSERT_TRUE(QFile::copy(path("big.png"), path("photos/big.png")));
    environment.insert("KX_PHYSICAL_MEMORY", "300000000");
    const HostRun previews
        = kxhost({"catalog", path("catalog"), "add", path("photos"), "--previews"}, 120000, environment);
    EXPECT_TRUE(
        previews.out.contains(QString("no preview of %1: the picture is 10000 x 10000 pixels, which take 0.6 GB "
                                      "of memory to work on, more than the 0.3 GB that this machine has free (1006)\n")
                                  .arg(path("photos/big.png"))))
        << previews.out.toStdString();
    EXPECT_TRUE(previews.out.contains("0 previews made or found, 1 failed")) << previews.out.toStdString();
    const HostRun preview
        = kxhost({"catalog", path("catalog"), "preview", path("photos/big.png"), path("out.png")}, 120000, environment);
    EXPECT_EQ(preview.exitCode, 1);
    EXPECT_EQ(preview.err, "kxhost: cannot make the preview: the picture is 10000 x 10000 pixels, which take 0.6 GB of "
                           "memory to work on, more than the 0.3 GB that this machine has free (1006)\n");

    // With the memory that it needs, it opens.
    environment.insert("KX_PHYSICAL_MEMORY", "64000000000");
    const HostRun fits = kxhost({"filter", path("big.png"), path("out.png"), "--cpu"}, 120000, environment);
    EXPECT_EQ(fits.exitCode, 0) << fits.err.toStdString();
}

// A process whose address space is limited (ulimit -v) refuses at once a picture that needs more than the limit leaves
// it, on every road, and opens one that fits, though each pixel's share alone would have refused it under 1.5 GB (16
// bytes a pixel for develop and filter, 24 for edit): the memory that a picture takes is a fixed part and a share for
// each pixel, and a read of the photo's metadata beside its pixels sets no more aside for them.
TEST_F(HostWriter, APictureThatTheAddressSpaceLimitCantHoldIsRefusedWithItsSize)
{
#if defined(__SANITIZE_ADDRESS__) || (defined(__has_feature) && __has_feature(address_sanitizer))
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    const auto limited = [&](const QStringList& arguments) {
        return runProgram("/bin/sh",
                          QStringList {"-c", "ulimit -v 1500000 && exec \"$0\" \"$@\"", buildPath("bin/kxhost")}
                              + arguments);
    };
    const struct {
        const char* command;
        uint32_t refusedWidth, refusedHeight;
        const char* needs;
        uint32_t fitsWidth, fitsHeight;
    } cases[] = {
        {"develop", 12000, 12000, "1.7", 10000, 10000},
        {"filter", 12000, 12000, "1.7", 10000, 10000},
        {"edit", 10000, 10000, "1.6", 10000, 6000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        writeFile(path("big.png"), pngClaiming(c.refusedWidth, c.refusedHeight, true));
        writeFile(path("photo.png"), pngClaiming(c.fitsWidth, c.fitsHeight, true));
        const QRegularExpression says(
            QString("^kxhost: cannot read IN: the picture is %1 x %2 pixels, which take "
                    "(\\d+\\.\\d) GB of memory to work on, more than the (\\d\\.\\d) GB that "
                    "the process's address-space limit \\(ulimit -v\\) leaves it \\(1006\\)\n$")
                .arg(c.refusedWidth)
                .arg(c.refusedHeight));
        QElapsedTimer clock;
        clock.start();
        const ProgramResult run = limited(road(c.command, path("big.png"), path("out.png")));
        EXPECT_LT(clock.elapsed(), 20000) << "refused before any of it is read";
        EXPECT_EQ(run.exitCode, 1);
        const QRegularExpressionMatch match = says.match(QString::fromUtf8(run.errors));
        ASSERT_TRUE(match.hasMatch()) << run.errors.toStdString();
        EXPECT_EQ(match.captured(1), c.needs);
        EXPECT_LT(match.captured(2).toDouble(), 1.55);
        EXPECT_FALSE(QFileInfo::exists(path("out.png")));
        const ProgramResult fits = limited(road(c.command, path("photo.png"), path("out.png")));
        EXPECT_EQ(fits.exitCode, 0) << fits.errors.toStdString();
        EXPECT_TRUE(QFileInfo::exists(path("out.png")));
        QFile::remove(path("out.png"));
    }
}

// A name longer than the file system takes, of IN, of OUT or of a folder on the way to OUT, is named as too long by
// every road, before any work, where the file system's own word for it is that there is no such file.
TEST_F(HostWriter, ANameTooLongIsNamedAsSuch)
{
    const QString name = QString(300, 'n') + ".png";
    const QString says = QString("the name %1 is too long for the file system (at most 255 bytes)").arg(name);
    const struct {
        const char* what;
        QString in;
        QString out;
        QString says;
    } cases[] = {
        {"IN", path(name), path("out.png"), "kxhost: cannot read IN: " + says + "\n"},
        {"OUT", path("photo.jpg"), path(name), "kxhost: cannot write OUT: " + says + "\n"},
        {"OUT's folder", path("photo.jpg"), path(name + "/out.png"), "kxhost: cannot write OUT: " + says + "\n"},
    };
    for (const auto& c : cases)
        for (const QString command : {"develop", "filter", "edit"}) {
            SCOPED_TRACE(QString("%1, %2").arg(c.what, command).toStdString());
            const HostRun run = kxhost(road(command, c.in, c.out));
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, c.says);
            EXPECT_EQ(hidden(mFolder.path()), QStringList());
        }
}

} // namespace
