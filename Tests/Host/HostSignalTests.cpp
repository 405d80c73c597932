// SIGINT and SIGTERM stop a command of kxhost through the library's cancel: real processes are signalled at points
// that the test waits for, and what they leave is checked against the files as they were.

#include "Tests/Support/HostRun.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <iostream>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// A photo of 13 megapixels (or of the size given), which a command takes seconds over, with detail enough for its JPEG
/// to be of full size.
void writeBigJpeg(const QString& path, QSize size = {4160, 3120})
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgb((x * 7 + y) % 256, (x ^ y) % 256, (y * 3 + x / 5) % 256);
    }
    ASSERT_TRUE(image.save(path, "JPEG", 90)) << path.toStdString();
}

/// The entries of a folder whose names begin with a dot.
QStringList hiddenEntries(const QString& folder)
{
    QStringList hidden;
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        if (name.startsWith('.'))
            hidden << name;
    return hidden;
}

/// What a sidecar holds: its photos and their settings. The settings service marks each record that it takes in as
/// shown to the user ("visibleToUser") when it next writes the sidecar, which any run that reads the sidecar may do:
/// that mark is left out.
QJsonObject sidecarSettings(const QByteArray& bytes)
{
    QJsonObject sidecar = QJsonDocument::fromJson(bytes).object();
    QJsonObject settings = sidecar["settings"].toObject();
    for (auto record = settings.begin(); record != settings.end(); ++record) {
        QJsonObject fields = record->toObject();
        QJsonObject metadata = fields["metadata"].toObject();
        metadata.remove("visibleToUser");
        fields["metadata"] = metadata;
        *record = fields;
    }
    sidecar["settings"] = settings;
    return sidecar;
}

/// The processor time that a process has used so far, in milliseconds.
qint64 cpuMs(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The fields after the command's name, which is in parentheses and may hold spaces.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / ::sysconf(_SC_CLK_TCK);
}

/// How a run that was sent a signal ended.
struct Stopped {
    bool signalled = false; ///< False where the run ended before the point came.
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
    QStringList errors; ///< The lines of its error output.
    qint64 stopMs = -1; ///< From the signal to its end.
};

/// Runs kxhost with the arguments and sends it the signal once `point` holds.
Stopped runAndSignal(const QStringList& arguments, const std::function<bool(QProcess&)>& point, int signal)
{
    QProcess process;
    process.start(buildPath("bin/kxhost"), arguments);
    EXPECT_TRUE(process.waitForStarted());
    Stopped stopped;
    EXPECT_TRUE(
        waitUntil([&] { return process.state() != QProcess::Running || point(process); }, std::chrono::seconds(300)));
    QElapsedTimer since;
    since.start();
    if (process.state() == QProcess::Running) {
        stopped.signalled = true;
        ::kill(pid_t(process.processId()), signal);
    } else {
        std::cerr << "the run ended before the point came\n";
    }
    EXPECT_TRUE(process.waitForFinished(300000));
    stopped.stopMs = since.elapsed();
    stopped.status = process.exitStatus();
    stopped.exitCode = process.exitCode();
    stopped.errors = QString::fromUtf8(process.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    return stopped;
}

const char* nameOf(int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "SIGKILL";
}

/// How long a stop may take here: a second on a quiet machine, with room for one that builds beside the test.
constexpr qint64 kStopMs = 5000;

class HostSignals : public ::testing::Test {
protected:
    QString path(const QString& name) const { return mFolder.filePath(name); }

    QTemporaryDir mFolder;
};

// A catalog add that makes previews stops at SIGINT or SIGTERM with one line and the signal's status, whether it is
// reading the photos or making their previews; the catalog opens again, and the next add finishes it, every photo
// with its preview. Nothing hidden is left beside the photos.
TEST_F(HostSignals, ACatalogAddStopsAtASignalAndTheNextAddFinishesIt)
{
    const int kPhotos = 150;
    writeBigJpeg(path("one.jpg"));
    QDir().mkpath(path("photos"));
    for (int index = 0; index < kPhotos; ++index)
        ASSERT_TRUE(QFile::copy(path("one.jpg"), path(QString("photos/p%1.jpg").arg(index, 3, 10, QChar('0')))));
    const auto previewMade = [&](QProcess&) {
        QDirIterator files(path("catalog/Previews/Files"), QDir::Files, QDirIterator::Subdirectories);
        return files.hasNext();
    };
    const auto catalogBegun = [&](QProcess&) { return QFileInfo::exists(path("catalog/Core")); };
    const struct {
        int signal;
        std::function<bool(QProcess&)> point;
    } cases[] {{SIGINT, previewMade}, {SIGTERM, previewMade}, {SIGINT, catalogBegun}};
    for (const auto& stop : cases) {
        SCOPED_TRACE(nameOf(stop.signal));
        QDir(path("catalog")).removeRecursively();
        const Stopped stopped
            = runAndSignal({"catalog", path("catalog"), "add", path("photos"), "--previews"}, stop.point, stop.signal);
        EXPECT_EQ(stopped.status, QProcess::NormalExit);
        if (stopped.signalled) {
            EXPECT_EQ(stopped.exitCode, 128 + stop.signal);
            EXPECT_EQ(stopped.errors,
                      QStringList {QString("kxhost: stopped by %1; the catalog keeps what was done, and the next add "
                                           "of the folder finishes it")
                                       .arg(nameOf(stop.signal))});
            EXPECT_LT(stopped.stopMs, kStopMs);
        }
        EXPECT_EQ(hiddenEntries(path("photos")), QStringList());
        EXPECT_EQ(hiddenEntries(mFolder.path()), QStringList());

        const HostRun again = kxhost({"catalog", path("catalog"), "add", path("photos"), "--previews"}, 300000);
        ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
        EXPECT_EQ(again.out,
                  QString("%1 photos in 1 folders cataloged\n%1 previews made or found, 0 failed\n").arg(kPhotos));
        const HostRun found = kxhost({"catalog", path("catalog"), "search"});
        EXPECT_EQ(found.out.count('\n'), kPhotos) << found.err.toStdString();
    }
}

/// The fields of /proc/PID/stat after the command's name, which is in parentheses and may hold spaces: its state first.
QList<QByteArray> statFields(const QString& stat)
{
    QFile file(stat);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}

/// A line of /proc/PID/status, such as "SigBlk", as the number that it gives in hexadecimal, else 0.
quint64 statusField(const QString& status, const QByteArray& name, int base = 16)
{
    QFile file(status);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().toULongLong(nullptr, base);
    return 0;
}

/// The threads of a process, as their folders in /proc.
QStringList threadsOf(qint64 pid)
{
    const QString tasks = QString("/proc/%1/task").arg(pid);
    QStringList threads;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        threads << tasks + "/" + task;
    return threads;
}

/// Whether each thread of a process is stopped by SIGSTOP (or the process is gone): a thread inside a call of the
/// kernel's stops only as it comes back from it.
bool allStopped(qint64 pid)
{
    for (const QString& thread : threadsOf(pid)) {
        const QList<QByteArray> fields = statFields(thread + "/stat");
        if (!fields.isEmpty() && fields[0] != "T" && fields[0] != "t" && fields[0] != "Z" && fields[0] != "X")
            return false;
    }
    return true;
}

/// The flock requests of the kernel's list on the file (by its inode) that a process has taken, or waits for.
bool hasFlock(qint64 pid, quint64 inode, bool waiting)
{
    QFile locks("/proc/locks");
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    const QByteArray owner = " " + QByteArray::number(pid) + " ";
    const QByteArray file = ":" + QByteArray::number(inode) + " ";
    for (const QByteArray& line : locks.readAll().split('\n'))
        if (line.contains("FLOCK") && line.contains(owner) && line.contains(file) && line.contains(" -> ") == waiting)
            return true;
    return false;
}

quint64 inodeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? quint64(status.st_ino) : 0;
}

/// A run of kxhost edit, held where the test means to stop it. The run sweeps OUT's folder under that folder's lock
/// and then takes its photo's lock; once it holds the photo's, the test takes the folder's, which the run asks for
/// again to make the folder that it writes its picture in: so the run renders, and then waits there for the test,
/// however fast the machine. Where it renders, the test holds it with SIGSTOP while it looks at it, so that what it
/// sees is where the run is when the signal comes.
class HeldEdit {
public:
    HeldEdit(const QStringList& arguments, const QString& photo, const QString& outFolder,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
        : mFolderInode(inodeOf(outFolder))
    {
        const quint64 photoInode = inodeOf(photo);
        mProcess.setProcessEnvironment(environment);
        mProcess.start(buildPath("bin/kxhost"), arguments);
        EXPECT_TRUE(mProcess.waitForStarted());
        EXPECT_TRUE(waitUntil([&] { return !running() || hasFlock(mProcess.processId(), photoInode, false); },
                              std::chrono::seconds(300)));
        mFolder = ::open(QFile::encodeName(outFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        EXPECT_GE(mFolder, 0);
        EXPECT_EQ(::flock(mFolder, LOCK_EX), 0);
    }
    ~HeldEdit()
    {
        if (running())
            ::kill(pid_t(mProcess.processId()), SIGKILL);
        mProcess.waitForFinished(300000);
        letTheFolderGo();
    }
    HeldEdit(const HeldEdit&) = delete;
    HeldEdit& operator=(const HeldEdit&) = delete;

    bool running() const { return mProcess.state() == QProcess::Running; }
    qint64 pid() const { return mProcess.processId(); }
    /// Whether the run has rendered and waits to write its picture.
    bool waitsToWrite() const { return hasFlock(pid(), mFolderInode, true); }

    /// Holds the run where `point` holds (with SIGSTOP, at a moment where all of its threads are stopped), or where it
    /// waits to write its picture, whichever comes first (without a point, there); false where the run ended before.
    bool holdAt(const std::function<bool(qint64)>& point)
    {
        return waitUntil(
                   [&] {
                       if (!running() || waitsToWrite())
                           return true;
                       if (!point)
                           return false;
                       ::kill(pid_t(pid()), SIGSTOP);
                       EXPECT_TRUE(waitUntil([&] { return allStopped(pid()); }));
                       if (point(pid()) || waitsToWrite()) {
                           mStopped = true;
                           return true;
                       }
                       ::kill(pid_t(pid()), SIGCONT);
                       return false;
                   },
                   std::chrono::seconds(300))
            && running();
    }

    /// Sends the signal to the held run, lets it go on, and waits until it has taken the signal in, that is until the
    /// thread that takes the signals has noted it and waits for the next (or until the run ended), before it lets the
    /// run write its picture. Returns the time from the signal to the run's end, in milliseconds.
    qint64 signalAndFinish(int signal)
    {
        const qint64 signalBit = qint64(1) << (signal - 1);
        QString watcher;
        for (const QString& thread : threadsOf(pid()))
            if ((statusField(thread + "/status", "SigBlk") & signalBit) == 0)
                watcher = thread;
        const quint64 sleeps = statusField(watcher + "/status", "voluntary_ctxt_switches", 10);
        QElapsedTimer since;
        since.start();
        ::kill(pid_t(pid()), signal);
        if (std::exchange(mStopped, false))
            ::kill(pid_t(pid()), SIGCONT);
        if (signal != SIGKILL) {
            EXPECT_TRUE(waitUntil([&] {
                if (!running())
                    return true;
                const QString status = QString("/proc/%1/status").arg(pid());
                QFile wchan(watcher + "/wchan");
                return !watcher.isEmpty() && (statusField(status, "ShdPnd") & signalBit) == 0
                    && statusField(watcher + "/status", "voluntary_ctxt_switches", 10) > sleeps
                    && wchan.open(QIODevice::ReadOnly) && wchan.readAll().contains("poll");
            })) << "the run took no "
                << nameOf(signal) << " in";
        }
        letTheFolderGo();
        EXPECT_TRUE(mProcess.waitForFinished(300000));
        return since.elapsed();
    }

    QProcess& process() { return mProcess; }

private:
    void letTheFolderGo()
    {
        if (mFolder >= 0)
            ::close(std::exchange(mFolder, -1));
    }

    QProcess mProcess;
    const quint64 mFolderInode;
    int mFolder = -1;
    bool mStopped = false;
};

// An edit stops at SIGINT or SIGTERM, as it renders or as it is about to write its picture, with one line and the
// signal's status: OUT and the sidecar are byte for byte what the edit before left, and no hidden file or folder is
// left beside them. What a SIGKILL leaves there, the next edit sweeps away. Each run is held at its point, so that
// every case is stopped there whatever the machine's speed or load.
TEST_F(HostSignals, AnEditStopsAtASignalLeavingOutAndItsSidecarAsTheyWere)
{
    writeBigJpeg(path("s.jpg"));
    const HostRun first = kxhost({"edit", path("s.jpg"), path("out.jpg"), "bundle_adjustment:ToneEnhancerExposure=1"});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QByteArray out = readFile(path("out.jpg"));
    const QByteArray sidecar = readFile(path("s.vyn"));
    ASSERT_FALSE(out.isEmpty());
    ASSERT_FALSE(sidecar.isEmpty());

    // Where the run has rendered and waits to write its picture, and where it has rendered for a while.
    const std::function<bool(qint64)> writing;
    const auto working = [](qint64 ms) { return [ms](qint64 pid) { return cpuMs(pid) >= ms; }; };
    const struct {
        int signal;
        std::function<bool(qint64)> point;
    } cases[] {{SIGINT, writing},
               {SIGTERM, writing},
               {SIGINT, working(600)},
               {SIGTERM, working(1500)},
               {SIGKILL, working(600)}};
    // What a killed run keeps in the temporary folder stays there; that folder is the test's own, and goes with it.
    ASSERT_TRUE(QDir().mkpath(path("tmp")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", path("tmp"));
    for (const auto& stop : cases) {
        SCOPED_TRACE(nameOf(stop.signal));
        HeldEdit run({"edit", path("s.jpg"), path("out.jpg"), "bundle_adjustment:ToneEnhancerExposure=2"},
                     path("s.jpg"), mFolder.path(), environment);
        ASSERT_TRUE(run.holdAt(stop.point)) << "the run ended before it was held";
        const qint64 stopMs = run.signalAndFinish(stop.signal);
        if (stop.signal == SIGKILL) {
            // The next edit sweeps what the killed one left, and goes through.
            const HostRun next
                = kxhost({"edit", path("s.jpg"), path("next.jpg"), "bundle_adjustment:ToneEnhancerExposure=1"});
            EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
            EXPECT_EQ(hiddenEntries(mFolder.path()), QStringList());
            continue;
        }
        EXPECT_EQ(run.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.process().exitCode(), 128 + stop.signal);
        EXPECT_EQ(QString::fromUtf8(run.process().readAllStandardError()).split('\n', Qt::SkipEmptyParts),
                  QStringList {QString("kxhost: stopped by %1; OUT and the photo's settings are as they were")
                                   .arg(nameOf(stop.signal))});
        EXPECT_LT(stopMs, kStopMs);
        EXPECT_TRUE(readFile(path("out.jpg")) == out);
        EXPECT_EQ(sidecarSettings(readFile(path("s.vyn"))), sidecarSettings(sidecar));
        EXPECT_EQ(hiddenEntries(mFolder.path()), QStringList());
    }
}

// A second signal ends a run at once, as the first stops it: the temporary folders that the run keeps (an edit's store
// of the photo's settings, the settings store of a catalog's previews) go with it.
TEST_F(HostSignals, ASecondSignalEndsARunAtOnceWithoutItsTemporaryFolders)
{
    writeBigJpeg(path("s.jpg"));
    const QString temporary = path("tmp");
    ASSERT_TRUE(QDir().mkpath(temporary));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("TMPDIR", temporary);
    const auto temporaries = [&] {
        return QDir(temporary).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    };
    // The second comes once the first is taken, as a second Ctrl-C does.
    const auto signalTwice = [](qint64 pid) {
        ::kill(pid_t(pid), SIGINT);
        const QString status = QString("/proc/%1/status").arg(pid);
        EXPECT_TRUE(waitUntil([&] { return (statusField(status, "ShdPnd") & (quint64(1) << (SIGINT - 1))) == 0; }));
        ::kill(pid_t(pid), SIGINT);
    };
    const auto endedAtOnce = [&](QProcess& process) {
        EXPECT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(300000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 128 + SIGINT);
        EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()).split('\n', Qt::SkipEmptyParts),
                  QStringList {"kxhost: stopped at once by a second SIGINT; the next run sweeps what this one leaves"});
        EXPECT_EQ(temporaries(), QStringList());
    };
    {
        SCOPED_TRACE("edit");
        // Held where it has rendered and waits to write its picture: the first signal's cancel can't end it before
        // the second comes.
        HeldEdit run({"edit", path("s.jpg"), path("out.jpg"), "bundle_adjustment:ToneEnhancerExposure=2"},
                     path("s.jpg"), mFolder.path(), environment);
        ASSERT_TRUE(run.holdAt({})) << "the run ended before it was held";
        ASSERT_FALSE(temporaries().isEmpty()) << "the run keeps nothing in the temporary folder";
        signalTwice(run.pid());
        endedAtOnce(run.process());
    }
    {
        SCOPED_TRACE("catalog add");
        QDir().mkpath(path("photos"));
        for (int index = 0; index < 40; ++index)
            ASSERT_TRUE(QFile::copy(path("s.jpg"), path(QString("photos/p%1.jpg").arg(index))));
        QProcess add;
        add.setProcessEnvironment(environment);
        add.start(buildPath("bin/kxhost"), {"catalog", path("catalog"), "add", path("photos"), "--previews"});
        ASSERT_TRUE(add.waitForStarted());
        // Once it makes previews, a stop takes it a while.
        ASSERT_TRUE(waitUntil(
            [&] {
                return add.state() != QProcess::Running
                    || QDirIterator(path("catalog/Previews/Files"), QDir::Files, QDirIterator::Subdirectories)
                           .hasNext();
            },
            std::chrono::seconds(300)));
        ASSERT_EQ(add.state(), QProcess::Running) << "the run ended before it made a preview";
        ASSERT_FALSE(temporaries().isEmpty()) << "the run keeps nothing in the temporary folder";
        signalTwice(add.processId());
        endedAtOnce(add);
    }
}

// An edit that waits for another run to let its photo go stops at a signal as well, while the other still holds it.
TEST_F(HostSignals, AnEditWaitingForItsPhotoStopsAtASignal)
{
    writeBigJpeg(path("s.jpg"));
    // The lock that another kxhost takes on a photo that it edits.
    const int held = ::open(QFile::encodeName(path("s.jpg")).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    QProcess process;
    process.start(buildPath("bin/kxhost"), {"edit", path("s.jpg"), path("out.jpg")});
    ASSERT_TRUE(process.waitForStarted());
    // The run asks for the photo's lock once it holds the photo open.
    const QString photo = QFileInfo(path("s.jpg")).canonicalFilePath();
    ASSERT_TRUE(waitUntil([&] {
        const QString fds = QString("/proc/%1/fd").arg(process.processId());
        for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (QFile::symLinkTarget(fds + "/" + fd) == photo)
                return true;
        return false;
    }));
    ::kill(pid_t(process.processId()), SIGINT);
    const bool ended = process.waitForFinished(kStopMs);
    ::close(held);
    EXPECT_TRUE(ended) << "the run waited for the photo";
    ASSERT_TRUE(ended || process.waitForFinished(300000));
    EXPECT_EQ(process.exitCode(), 128 + SIGINT);
    EXPECT_EQ(QString::fromUtf8(process.readAllStandardError()),
              "kxhost: stopped by SIGINT; OUT and the photo's settings are as they were\n");
    EXPECT_FALSE(QFileInfo::exists(path("out.jpg")));
    EXPECT_EQ(hiddenEntries(mFolder.path()), QStringList());
}

/// The hidden files at any depth below a folder whose names end in ".tmp", as the library names a file that it writes
/// before it takes the place of the one it replaces.
QStringList hiddenTemporaries(const QString& folder)
{
    QStringList found;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        if (QFileInfo(file).fileName().startsWith('.') && file.endsWith(".tmp"))
            found << file;
    }
    return found;
}

// An inpaint through PatchMatch, whose steps look at no cancel, stops at SIGINT or SIGTERM as the other commands do,
// with one line and the signal's status: OUT is byte for byte as it was, and nothing hidden is left beside it.
TEST_F(HostSignals, APatchMatchInpaintStopsAtASignalLeavingOutAsItWas)
{
    // A picture that PatchMatch takes seconds over.
    writeBigJpeg(path("in.jpg"), {1600, 1200});
    QImage mask(1600, 1200, QImage::Format_RGB32);
    mask.fill(Qt::black);
    for (int y = 500; y < 750; ++y)
        for (int x = 650; x < 950; ++x)
            mask.setPixel(x, y, qRgb(255, 255, 255));
    ASSERT_TRUE(mask.save(path("mask.png")));
    ASSERT_TRUE(QFile::copy(path("in.jpg"), path("out.jpg")));
    const QByteArray out = readFile(path("out.jpg"));

    const auto filling = [](QProcess& process) { return cpuMs(process.processId()) >= 1500; };
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(nameOf(signal));
        const Stopped stopped = runAndSignal(
            {"inpaint", path("in.jpg"), path("mask.png"), path("out.jpg"), "--patchmatch"}, filling, signal);
        ASSERT_TRUE(stopped.signalled);
        EXPECT_EQ(stopped.status, QProcess::NormalExit);
        EXPECT_EQ(stopped.exitCode, 128 + signal);
        EXPECT_EQ(stopped.errors, QStringList {QString("kxhost: stopped by %1; OUT is as it was").arg(nameOf(signal))});
        EXPECT_LT(stopped.stopMs, kStopMs);
        EXPECT_TRUE(readFile(path("out.jpg")) == out);
        EXPECT_EQ(hiddenEntries(mFolder.path()), QStringList());
    }
}

// What a develop or a filter killed (SIGKILL) as it writes OUT leaves beside OUT, the next run into that folder sweeps
// away, while another run that writes beside the same OUT at that time goes on untouched and writes its OUT.
TEST_F(HostSignals, WhatAKilledDevelopOrFilterLeftBesideOutIsSweptByTheNextRunButNotALiveRunsFile)
{
    writeBigJpeg(path("s.jpg"));
    for (const QString command : {"develop", "filter"}) {
        SCOPED_TRACE(command.toStdString());
        const QString folder = path(command);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString out = folder + "/out.jpg";
        const auto writing = [&](QProcess&) { return !hiddenTemporaries(folder).isEmpty(); };
        const Stopped killed = runAndSignal({command, path("s.jpg"), out}, writing, SIGKILL);
        ASSERT_TRUE(killed.signalled);
        ASSERT_FALSE(hiddenTemporaries(folder).isEmpty()) << "the kill left the file that it was writing";

        // A run that is writing beside the same OUT while the next one starts.
        QProcess live;
        live.start(buildPath("bin/kxhost"), {"develop", path("s.jpg"), folder + "/live.jpg"});
        ASSERT_TRUE(live.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return live.state() != QProcess::Running || cpuMs(live.processId()) >= 300; }));
        EXPECT_EQ(live.state(), QProcess::Running) << "the live run ended before the next run began";
        const HostRun next = kxhost({command, path("s.jpg"), out});
        EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
        ASSERT_TRUE(live.waitForFinished(300000));
        EXPECT_EQ(live.exitCode(), 0) << live.readAllStandardError().toStdString();
        EXPECT_FALSE(QImage(folder + "/live.jpg").isNull());
        EXPECT_FALSE(QImage(out).isNull());
        EXPECT_EQ(hiddenEntries(folder), QStringList());
    }
}

} // namespace
