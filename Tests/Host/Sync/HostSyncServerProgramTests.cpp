// The stand-in server as a program of its own: two catalogs synced by hand through it.
#include "Tests/Support/HostRun.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

TEST(HostSyncServerProgram, TwoCatalogsSyncThroughTheServerThatItsDescriptionNames)
{
    QTemporaryDir folder;
    const auto path = [&](const QString& name) { return folder.filePath(name); };
    QDir().mkpath(path("photos"));
    for (int index = 0; index < 2; ++index) {
        QImage image(64 + 8 * index, 48, QImage::Format_RGB32);
        image.fill(QColor(60 * index, 100, 180));
        ASSERT_TRUE(image.save(path(QString("photos/p%1.png").arg(index))));
    }

    QProcess server;
    server.start(buildPath("bin/kxsyncserver"), {"--account", "hand@example.com:by-hand", path("server")});
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(server.waitForReadyRead(20000)) << server.readAllStandardError().toStdString();
    EXPECT_TRUE(server.readAllStandardOutput().startsWith("kxsyncserver: serving https://127.0.0.1:"));
    QFile file(path("server/server.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject info = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(info["email"].toString(), "hand@example.com");
    ASSERT_TRUE(QFile::exists(info["ca_file"].toString()));

    qputenv("KXHOST_SYNC_PASSWORD", "by-hand");
    const auto sync = [&](const QString& catalog, const QStringList& extra) {
        return kxhost(QStringList {"sync", path(catalog), "https://" + info["server"].toString(), "--ca",
                                   info["ca_file"].toString(), "--storage", info["storage_url"].toString(), "--poll",
                                   "500", "--wait", "20000"}
                      + extra);
    };
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);
    const HostRun joined = sync("B", {"--email", "hand@example.com"});
    ASSERT_EQ(joined.exitCode, 0) << joined.err.toStdString();
    const HostRun published = sync("A", {"--email", "hand@example.com", "--publish", path("photos")});
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();
    const HostRun listed = sync("B", {"--previews"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out.split('\n', Qt::SkipEmptyParts),
              QStringList({"folder photos", "photo photos/p0.png preview 64x48", "photo photos/p1.png preview 72x48"}))
        << listed.out.toStdString();

    server.terminate(); // SIGTERM: the program stops by itself.
    ASSERT_TRUE(server.waitForFinished(10000));
    EXPECT_EQ(server.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(server.exitCode(), 0);
}

} // namespace
