// A sync that a signal stops: it ends at once, and what it had queued completes at the next sync.

#include "SyncServer/SyncServerStandIn.h"
#include "Tests/Support/HostRun.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <atomic>
#include <csignal>

namespace {

class HostSyncStop : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mServer.writeCaFile(path("ca.pem")));
        mServer.addAccount("user@example.com", "password");
        qputenv("KXHOST_SYNC_PASSWORD", "password");
    }

    QString path(const QString& name) const { return mFolder.filePath(name); }

    QStringList syncArguments(const QString& catalog, const QStringList& extra = {})
    {
        return QStringList {"sync",         path(catalog), "https://" + mServer.serverName(),  "--ca",
                            path("ca.pem"), "--storage",   mServer.storage().url().toString(), "--wait",
                            "60000"}
             + extra;
    }

    QTemporaryDir mFolder;
    SyncServerStandIn mServer;
};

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
        QProcess sync;
        sync.start(buildPath("bin/kxhost"),
                   syncArguments(catalog, {"--email", "user@example.com", "--publish", path(photos), "--originals"}));
        ASSERT_TRUE(sync.waitForStarted());
        ASSERT_TRUE(waitUntil([&] { return mServer.storage().stalled > 0; }, std::chrono::seconds(60)));
        QElapsedTimer since;
        since.start();
        ::kill(pid_t(sync.processId()), signal);
        ASSERT_TRUE(sync.waitForFinished(120000));
        const qint64 stopMs = since.elapsed();
        EXPECT_EQ(sync.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(sync.exitCode(), 128 + signal);
        EXPECT_EQ(QString::fromUtf8(sync.readAllStandardError()),
                  QString("kxhost: stopped by %1; what the sync has queued stays queued for the next sync\n")
                      .arg(signal == SIGINT ? "SIGINT" : "SIGTERM"));
        EXPECT_LT(stopMs, 5000);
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

} // namespace
