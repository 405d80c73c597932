// A sync that a signal stops: it ends at once, and what it had queued completes at the next sync.

#include "Tests/Host/Sync/HostSyncFixture.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <csignal>
#include <limits>
#include <mutex>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class HostSyncStop : public HostSyncFixture {
protected:
    /// Writes small photos into the folder.
    void writePhotos(const QString& folder, int count)
    {
        ASSERT_TRUE(QDir().mkpath(path(folder)));
        for (int index = 0; index < count; ++index) {
            QImage image(48 + index % 16, 32, QImage::Format_RGB32);
            image.fill(QColor(8 * index % 256, 100, 180));
            ASSERT_TRUE(image.save(path(QString("%1/p%2.png").arg(folder).arg(index, 2, 10, QChar('0')))));
        }
    }
};

const char* nameOf(int signal)
{
    return signal == SIGINT ? "SIGINT" : "SIGTERM";
}

/// Sends the signal to the running sync, which ends within moments with its one line (the signal's name for %1) and
/// the signal's status.
void expectTheSignalStopsTheSync(QProcess& sync, int signal, qint64 withinMs = 5000,
                                 const char* line
                                 = "kxhost: stopped by %1; what the sync has queued stays queued for the next sync\n")
{
    QElapsedTimer since;
    since.start();
    ::kill(pid_t(sync.processId()), signal);
    ASSERT_TRUE(sync.waitForFinished(120000));
    const qint64 stopMs = since.elapsed();
    EXPECT_EQ(sync.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sync.exitCode(), 128 + signal);
    EXPECT_EQ(QString::fromUtf8(sync.readAllStandardError()), QString(line).arg(nameOf(signal)));
    EXPECT_LT(stopMs, withinMs);
}

// SIGINT, and SIGTERM, while a publish waits for its originals' uploads end the sync within moments, with one line and
// the signal's status; the next sync uploads every original, whole and once.
TEST_F(HostSyncStop, ASignalStopsASyncAndTheNextSyncCompletesWhatItQueued)
{
    QSet<QByteArray> originals;
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const QString catalog = signal == SIGINT ? "A" : "B";
        const QString photos = "photos" + catalog;
        ASSERT_TRUE(QDir().mkpath(path(photos)));
        for (int index = 0; index < 3; ++index) {
            QImage image(64 + 8 * index, 48, QImage::Format_RGB32);
            image.fill(QColor(40 * index, signal, 200));
            const QString file = path(QString("%1/p%2.png").arg(photos).arg(index));
            ASSERT_TRUE(image.save(file));
            originals.insert(readFile(file));
        }
        ASSERT_EQ(kxhost({"catalog", path(catalog), "add", path(photos)}).exitCode, 0);
        // Every original's upload stalls after half its bytes until the stop has been seen to.
        std::atomic<bool> stall = true;
        mServer.storage().stalled = 0;
        mServer.storage().stallUpload = [&](const QString&, const HttpRequest& request) -> qint64 {
            if (!stall || !request.header("X-Bz-File-Name").endsWith("_original"))
                return -1;
            return request.header("Content-Length").toLongLong() / 2;
        };
        // Unhooked before `stall` goes, the hook having returned from any call.
        const auto unhook = qScopeGuard([&] { mServer.storage().stallUpload = nullptr; });
        QProcess sync;
        sync.start(buildPath("bin/kxhost"),
                   syncArguments(catalog, {"--email", "user@example.com", "--publish", path(photos), "--originals"}));
        ASSERT_TRUE(sync.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return mServer.storage().stalled > 0; }, std::chrono::seconds(60)));
        ASSERT_NO_FATAL_FAILURE(expectTheSignalStopsTheSync(sync, signal));
        stall = false;

        const HostRun next = kxhost(syncArguments(catalog));
        ASSERT_EQ(next.exitCode, 0) << next.err.toStdString();
        int stored = 0;
        for (const auto& [name, content] : mServer.storage().files) {
            if (!name.endsWith("_original"))
                continue;
            ++stored;
            EXPECT_TRUE(originals.contains(content)) << name.toStdString();
        }
        EXPECT_EQ(stored, originals.size());
    }
}

// SIGINT, and SIGTERM, during the first download of the whole account, whose photos come one to a request and slowly,
// end the sync within moments, with one line and the signal's status; the next sync completes the download and lists
// every photo.
TEST_F(HostSyncStop, ASignalDuringTheFirstDownloadStopsTheSyncAndTheNextSyncCompletesIt)
{
    // Another catalog publishes photos enough for the download to take many seconds over them, one to a request.
    const int kPhotos = 30;
    writePhotos("photos", kPhotos);
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);
    const HostRun published = kxhost(syncArguments("A", enrol + QStringList {"--publish", path("photos")}));
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();
    {
        const std::lock_guard lock(mServer.lock());
        mServer.desktopConfig["batch_size"] = 1;
    }
    std::atomic<int> downloading = 0;
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.method == "GET" && request.path() == "/api/photos") {
            ++downloading;
            QThread::msleep(300);
        }
        return HttpReply {.status = 0};
    };
    const auto unhook = qScopeGuard([&] { mServer.onRequest = nullptr; });

    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(nameOf(signal));
        const QString catalog = signal == SIGINT ? "B" : "C";
        downloading = 0;
        QProcess sync;
        sync.start(buildPath("bin/kxhost"), syncArguments(catalog, enrol));
        ASSERT_TRUE(sync.waitForStarted());
        // The signal comes once the download has the list of the photos and has asked for the first of them.
        ASSERT_TRUE(waitUntil([&] { return downloading.load() >= 3; }, std::chrono::seconds(60)));
        ASSERT_NO_FATAL_FAILURE(expectTheSignalStopsTheSync(sync, signal));

        const HostRun next = kxhost(syncArguments(catalog), 120000);
        ASSERT_EQ(next.exitCode, 0) << next.err.toStdString();
        EXPECT_TRUE(next.out.contains("folder photos\n")) << next.out.toStdString();
        EXPECT_EQ(next.out.count("photo photos/"), kPhotos) << next.out.toStdString();
    }
}

// SIGINT, and SIGTERM, while the sync waits for a large catalog's loader end the run within moments, with one line and
// the signal's status: nothing is asked of the server after the stop (the client isn't enrolled), and nothing is left
// beside the catalog. The next sync enrols the catalog and completes.
TEST_F(HostSyncStop, ASignalWhileALargeCatalogLoadsStopsTheSyncBeforeItAsksTheServerAnything)
{
    // Folders enough for the loader to take a moment over them.
    writePhotos("tree", 1);
    for (int outer = 0; outer < 500; ++outer)
        for (int inner = 0; inner < 100; ++inner)
            ASSERT_TRUE(QDir().mkpath(path(QString("tree/d%1/e%2").arg(outer).arg(inner))));
    const HostRun added = kxhost({"catalog", path("L"), "add", path("tree")}, 300000);
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    const QStringList before = QDir(path("L")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    std::atomic<bool> stopped = false;
    std::atomic<int> asked = 0;
    mServer.onRequest = [&](const HttpRequest&) {
        if (stopped)
            ++asked;
        return HttpReply {.status = 0};
    };
    const auto unhook = qScopeGuard([&] { mServer.onRequest = nullptr; });

    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(nameOf(signal));
        stopped = false;
        asked = 0;
        QProcess sync;
        // The library's log says when the loader has read the photos and goes on to the folders.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KX_LOG_STDERR", "1");
        sync.setProcessEnvironment(environment);
        sync.start(buildPath("bin/kxhost"), syncArguments("L", enrol));
        ASSERT_TRUE(sync.waitForStarted());
        QByteArray errors;
        ASSERT_TRUE(waitUntil(
            [&] {
                errors += sync.readAllStandardError();
                return errors.contains("loadPhotos() loaded") || sync.state() != QProcess::Running;
            },
            std::chrono::seconds(120)));
        ASSERT_EQ(sync.state(), QProcess::Running);
        QElapsedTimer since;
        since.start();
        stopped = true;
        ::kill(pid_t(sync.processId()), signal);
        ASSERT_TRUE(sync.waitForFinished(120000));
        const qint64 stopMs = since.elapsed();
        errors += sync.readAllStandardError();
        QStringList said;
        for (const QString& line : QString::fromUtf8(errors).split('\n'))
            if (line.startsWith("kxhost: "))
                said << line;
        EXPECT_EQ(sync.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sync.exitCode(), 128 + signal);
        EXPECT_EQ(said, QStringList {QString("kxhost: stopped by %1; what the sync has queued stays queued for the "
                                             "next sync")
                                         .arg(nameOf(signal))});
        EXPECT_LT(stopMs, 5000);
        EXPECT_EQ(asked, 0) << "the stopped sync went on to the server";
        const QStringList after = QDir(path("L")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString& entry : {"Sync", "Previews", "Settings"})
            EXPECT_FALSE(after.contains(entry) && !before.contains(entry)) << entry.toStdString();
    }

    const HostRun next = kxhost(syncArguments("L", enrol), 120000);
    ASSERT_EQ(next.exitCode, 0) << next.err.toStdString();
}

// SIGINT, and SIGTERM, while the sync asks whether a server answers at all, at an address whose connections complete
// and are never answered, end the run within moments, with one line and the signal's status, and leave no catalog;
// the probe's own connect time-out is 5 s.
TEST_F(HostSyncStop, ASignalWhileTheSyncWaitsForAServerThatNeverAnswersStopsIt)
{
    SilentListener silent;
    ASSERT_TRUE(silent.isListening());
    const int listener = silent.socket();
    const QString url = silent.url("https");

    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(nameOf(signal));
        const QString catalog = path(signal == SIGINT ? "S" : "T");
        QProcess sync;
        sync.start(buildPath("bin/kxhost"), {"sync", catalog, url, "--email", "user@example.com"});
        ASSERT_TRUE(sync.waitForStarted());
        // The signal comes once the sync's connection waits in the listener's queue.
        pollfd pending {listener, POLLIN, 0};
        ASSERT_TRUE(waitUntil([&] { return ::poll(&pending, 1, 0) == 1; }, std::chrono::seconds(60)));
        ASSERT_NO_FATAL_FAILURE(expectTheSignalStopsTheSync(sync, signal, 2000, "kxhost: stopped by %1\n"));
        EXPECT_FALSE(QFileInfo::exists(catalog));
        // The next connection waiting is the next run's: this one's are let go.
        while (::poll(&pending, 1, 0) == 1)
            ::close(::accept(listener, nullptr, nullptr));
    }
}

// SIGINT, and SIGTERM, while the server holds the enrolment's request unanswered end the run within moments, with one
// line and the signal's status, and leave no catalog.
TEST_F(HostSyncStop, ASignalWhileTheServerHoldsTheEnrolmentStopsTheSync)
{
    std::mutex mutex;
    std::condition_variable changed;
    // Each run's enrolment is held until that run has been stopped, and answered then.
    bool held = false;
    int run = 0;
    int released = -1;
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.path() == "/api/enrollment") {
            std::unique_lock lock(mutex);
            const int mine = run;
            held = true;
            changed.notify_all();
            changed.wait_for(lock, std::chrono::seconds(60), [&] { return released >= mine; });
        }
        return HttpReply {.status = 0};
    };
    const auto unhook = qScopeGuard([&] {
        {
            const std::lock_guard lock(mutex);
            released = std::numeric_limits<int>::max();
        }
        changed.notify_all();
        mServer.onRequest = nullptr;
    });

    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(nameOf(signal));
        {
            const std::lock_guard lock(mutex);
            held = false;
            ++run;
        }
        const QString catalog = signal == SIGINT ? "E" : "F";
        QProcess sync;
        sync.start(buildPath("bin/kxhost"), syncArguments(catalog, enrol));
        ASSERT_TRUE(sync.waitForStarted());
        ASSERT_TRUE(waitUntil(
            [&] {
                const std::lock_guard lock(mutex);
                return held;
            },
            std::chrono::seconds(60)));
        ASSERT_NO_FATAL_FAILURE(expectTheSignalStopsTheSync(sync, signal, 2000));
        // The request that the stopped run left is answered now.
        {
            const std::lock_guard lock(mutex);
            released = run;
        }
        changed.notify_all();
    }
}

// SIGINT, and SIGTERM, while an original downloads for --originals end the run within moments, with one line and the
// signal's status; the next sync fetches the original byte for byte.
TEST_F(HostSyncStop, ASignalWhileAnOriginalDownloadsStopsTheSync)
{
    writePhotos("photos", 1);
    const QByteArray original = readFile(path("photos/p00.png"));
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);
    const HostRun published
        = kxhost(syncArguments("A", enrol + QStringList {"--publish", path("photos"), "--originals"}));
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();

    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(nameOf(signal));
        const QString catalog = signal == SIGINT ? "B" : "C";
        const HostRun first = kxhost(syncArguments(catalog, enrol));
        ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
        // The original comes a piece at a time, for many seconds. Whether the run fetches the original's preview
        // first depends on which of the publisher's messages the first sync already read, so the original's own
        // download is the one that drips.
        std::atomic<bool> dripping = false;
        mServer.storage().onRequest = [&](const QString& call, const HttpRequest& request) {
            if (call != "download" || !request.path().endsWith("_original") || dripping.exchange(true))
                return HttpReply {.status = 0};
            return HttpReply {.status = 200,
                              .body = original,
                              .dripBytes = std::max<qint64>(1, original.size() / 100),
                              .dripMilliseconds = 100};
        };
        auto unhook = qScopeGuard([&] { mServer.storage().onRequest = nullptr; });
        QProcess sync;
        sync.start(buildPath("bin/kxhost"), syncArguments(catalog, {"--originals"}));
        ASSERT_TRUE(sync.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return dripping.load(); }, std::chrono::seconds(60)));
        ASSERT_NO_FATAL_FAILURE(expectTheSignalStopsTheSync(sync, signal, 2000));
        unhook.dismiss();
        mServer.storage().onRequest = nullptr;

        const HostRun next = kxhost(syncArguments(catalog, {"--originals"}));
        ASSERT_EQ(next.exitCode, 0) << next.err.toStdString();
        EXPECT_EQ(readFile(path(catalog + "/Originals/photos/p00.png")), original);
    }
}

} // namespace
