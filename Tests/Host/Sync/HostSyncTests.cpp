#include "Tests/Support/HostRun.h"
#include "Tests/Support/SyncServerStandIn.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

/// Two catalogs, A and B, each synced by its own kxhost process through one stand-in server.
class HostSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mServer.writeCaFile(path("ca.pem")));
        mServer.addAccount("user@example.com", "password");
        QDir().mkpath(path("photos"));
        for (int index = 0; index < 3; ++index) {
            QImage image(64 + 8 * index, 48, QImage::Format_RGB32);
            image.fill(QColor(40 * index, 120, 200));
            ASSERT_TRUE(image.save(path(QString("photos/p%1.png").arg(index))));
        }
    }

    QString path(const QString& name) const { return mFolder.filePath(name); }

    HostRun sync(const QString& catalog, const QStringList& extra = {})
    {
        QStringList arguments {"sync",
                               path(catalog),
                               "https://" + mServer.serverName(),
                               "--ca",
                               path("ca.pem"),
                               "--storage",
                               mServer.storage().url().toString(),
                               "--poll",
                               "500",
                               "--wait",
                               "20000"};
        return kxhost(arguments + extra);
    }

    const QStringList enrol {"--email", "user@example.com", "--password", "password"};
    QTemporaryDir mFolder;
    SyncServerStandIn mServer;
};

TEST_F(HostSync, APublishedFolderIsListedOnTheOtherCatalogWithItsPreviews)
{
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);
    // B joins first, so that what A publishes later reaches it through the change messages.
    const HostRun joined = sync("B", enrol);
    ASSERT_EQ(joined.exitCode, 0) << joined.err.toStdString();
    EXPECT_TRUE(joined.out.trimmed().isEmpty()) << joined.out.toStdString();

    const HostRun published = sync("A", enrol + QStringList {"--publish", path("photos")});
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();

    QElapsedTimer timer;
    timer.start();
    const HostRun listed = sync("B");
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_LT(timer.elapsed(), 500 + 5000 + 3000); // A fast poll and 5 s, and the start and stop of the process.
    EXPECT_EQ(listed.out.split('\n', Qt::SkipEmptyParts),
              QStringList({"folder photos", "photo photos/p0.png preview 64x48", "photo photos/p1.png preview 72x48",
                           "photo photos/p2.png preview 80x48"}))
        << listed.out.toStdString();
    // The storage holds each preview once.
    EXPECT_EQ(mServer.storage().files.size(), 3u);
}

TEST_F(HostSync, NoSecretIsWrittenOutsideTheOwnerOnlySecretStore)
{
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);
    const HostRun published = sync("A", enrol + QStringList {"--publish", path("photos"), "--log", "3"});
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();
    mServer.expireSessions();
    const HostRun again = sync("A", {"--log", "3"});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();

    // The secrets that the server knows: the client's secret, its storage key and the session tokens it issued.
    QStringList secrets {mServer.storage().key};
    {
        const std::lock_guard lock(mServer.lock());
        for (const auto& [guid, client] : mServer.account("user@example.com")->clients)
            secrets << client.secret;
    }
    for (const HttpRequest& request : mServer.requests()) {
        if (const QString token = request.json()["session_token"].toString(); !token.isEmpty())
            secrets << token;
    }
    secrets.removeDuplicates();
    ASSERT_GE(secrets.size(), 3);

    const QString store = path("A/Sync/secrets.json");
    QDirIterator files(mFolder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        if (file == store || file.endsWith("ca.pem"))
            continue;
        const QByteArray bytes = readFile(file);
        for (const QString& secret : secrets)
            EXPECT_FALSE(bytes.contains(secret.toUtf8())) << file.toStdString();
    }
    for (const QString& log : {published.err, published.out, again.err, again.out}) {
        for (const QString& secret : secrets)
            EXPECT_FALSE(log.contains(secret));
    }
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(store).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

} // namespace
