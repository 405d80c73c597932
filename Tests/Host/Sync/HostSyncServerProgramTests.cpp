// The stand-in server as a program of its own: two catalogs synced by hand through it.
#include "SyncServer/SyncServerStandIn.h"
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
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <random>

namespace {

TEST(HostSyncServerProgram, TwoCatalogsSyncThroughTheServerAtTheAddressThatItNames)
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
    // The address that the server names is all that a client needs, with the authority to trust.
    EXPECT_TRUE(server.readAllStandardOutput().startsWith("kxsyncserver: serving https://127.0.0.1:"));
    QFile file(path("server/server.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject info = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(info["email"].toString(), "hand@example.com");
    ASSERT_TRUE(QFile::exists(info["ca_file"].toString()));

    qputenv("KXHOST_SYNC_PASSWORD", "by-hand");
    const auto sync = [&](const QString& catalog, const QStringList& extra) {
        return kxhost(QStringList {"sync", path(catalog), "https://" + info["server"].toString(), "--ca",
                                   info["ca_file"].toString(), "--wait", "20000"}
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

/// The previews that a catalog's preview cache holds, as kxhost reads them, by file: the ones that its listing
/// showed, and its own photos'.
std::map<QString, QImage> shownPreviews(const QString& catalog)
{
    std::map<QString, QImage> images;
    QDirIterator files(QDir(catalog).filePath("Previews/Files"), {"*.tif"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString tif = files.next();
        const QString png = QDir(catalog).filePath(QString("shown%1.png").arg(images.size()));
        EXPECT_EQ(kxhost({"filter", tif, png}).exitCode, 0);
        images.emplace(tif, QImage(png));
    }
    return images;
}

/// Whether every pixel has its three channels within a few levels of each other.
bool isGrey(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::max({pixel.red(), pixel.green(), pixel.blue()})
                    - std::min({pixel.red(), pixel.green(), pixel.blue()})
                > 6)
                return false;
        }
    }
    return true;
}

TEST(HostSyncServerProgram, AnEditMadeOnEitherCatalogShowsInTheOthersSettingsAndPreview)
{
    QTemporaryDir folder;
    const auto path = [&](const QString& name) { return folder.filePath(name); };
    for (const QString& name : {"photos/p0.png", "other/q0.png"}) {
        QDir().mkpath(QFileInfo(path(name)).path());
        // Colours far from grey: a black-and-white rendition is told from the photo at once.
        QImage image(96, 64, QImage::Format_RGB32);
        image.fill(QColor(240, 40, 30));
        for (int y = 32; y < 64; ++y)
            for (int x = 0; x < 96; ++x)
                image.setPixelColor(x, y, QColor(30, 60, 240));
        ASSERT_TRUE(image.save(path(name)));
    }
    QProcess server;
    server.start(buildPath("bin/kxsyncserver"), {"--account", "both@example.com:pw", path("server")});
    ASSERT_TRUE(server.waitForStarted());
    ASSERT_TRUE(server.waitForReadyRead(20000)) << server.readAllStandardError().toStdString();
    QFile file(path("server/server.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject info = QJsonDocument::fromJson(file.readAll()).object();
    qputenv("KXHOST_SYNC_PASSWORD", "pw");
    const auto sync = [&](const QString& catalog, const QStringList& extra) {
        const HostRun run = kxhost(QStringList {"sync", path(catalog), "https://" + info["server"].toString(), "--ca",
                                                info["ca_file"].toString(), "--wait", "30000"}
                                   + extra);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return run.out.split('\n', Qt::SkipEmptyParts);
    };
    const QStringList enrol {"--email", "both@example.com"};

    // A edits a cataloged photo black and white, then publishes its folder; B had joined before.
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos"), "--previews"}).exitCode, 0);
    ASSERT_EQ(kxhost({"edit", path("photos/p0.png"), path("a.png"), "bundle_black_and_white"}).exitCode, 0);
    sync("B", enrol);
    // The publishing catalog lists what the cloud now holds, as the others do.
    EXPECT_EQ(sync("A", enrol + QStringList {"--publish", path("photos")}),
              QStringList({"folder photos", "photo photos/p0.png edited"}));
    EXPECT_EQ(sync("B", {"--previews"}), QStringList({"folder photos", "photo photos/p0.png preview 96x64 edited"}));
    // A catalog that joins later finds the edit as well.
    EXPECT_EQ(sync("C", enrol + QStringList {"--previews"}),
              QStringList({"folder photos", "photo photos/p0.png preview 96x64 edited"}));
    for (const QString& catalog : {"B", "C"}) {
        const std::map<QString, QImage> previews = shownPreviews(path(catalog));
        ASSERT_EQ(previews.size(), 1u) << catalog.toStdString();
        EXPECT_TRUE(isGrey(previews.begin()->second)) << catalog.toStdString() << ": the preview shows the edit";
    }
    const std::map<QString, QImage> before = shownPreviews(path("A"));

    // B's own photo, edited and published there, comes to A with its edit.
    ASSERT_EQ(kxhost({"catalog", path("B"), "add", path("other"), "--previews"}).exitCode, 0);
    ASSERT_EQ(kxhost({"edit", path("other/q0.png"), path("b.png"), "bundle_black_and_white"}).exitCode, 0);
    sync("B", {"--publish", path("other")});
    EXPECT_EQ(sync("A", {"--previews"}),
              QStringList({"folder other", "folder photos", "photo other/q0.png preview 96x64 edited",
                           "photo photos/p0.png preview 96x64 edited"}));
    // A's own photo had a preview of its own from before the edit; the new ones show the edits.
    std::map<QString, QImage> after = shownPreviews(path("A"));
    for (const auto& [file, image] : before)
        after.erase(file);
    ASSERT_EQ(after.size(), 2u);
    for (const auto& [file, image] : after)
        EXPECT_TRUE(isGrey(image)) << file.toStdString();

    // A takes its edit back: B's copy of the photo is no longer edited.
    ASSERT_EQ(kxhost({"edit", path("photos/p0.png"), path("a.png"), "--reset"}).exitCode, 0);
    sync("A", {});
    EXPECT_EQ(sync("B", {}),
              QStringList({"folder other", "folder photos", "photo other/q0.png edited", "photo photos/p0.png"}));

    server.terminate();
    ASSERT_TRUE(server.waitForFinished(10000));
}

/// The server program on a folder of a test's own, started and stopped by hand.
class HostSyncServerRun : public ::testing::Test {
protected:
    QString path(const QString& name) const { return mFolder.filePath(name); }

    /// Starts the server on its folder and waits for its first line.
    void start(const QStringList& extra = {})
    {
        mServer = std::make_unique<QProcess>();
        mServer->start(buildPath("bin/kxsyncserver"), extra + QStringList {path("server")});
        ASSERT_TRUE(mServer->waitForStarted());
        ASSERT_TRUE(mServer->waitForReadyRead(20000)) << mServer->readAllStandardError().toStdString();
        mServer->readAllStandardOutput();
        QFile file(path("server/server.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        mInfo = QJsonDocument::fromJson(file.readAll()).object();
    }

    /// Stops the server with SIGTERM; its last line, with the connections it served.
    QString stop()
    {
        mServer->terminate();
        EXPECT_TRUE(mServer->waitForFinished(10000));
        EXPECT_EQ(mServer->exitCode(), 0);
        return QString::fromUtf8(mServer->readAllStandardOutput()).trimmed();
    }

    HostRun sync(const QString& catalog, const QStringList& extra)
    {
        qputenv("KXHOST_SYNC_PASSWORD", "password");
        return kxhost(QStringList {"sync", path(catalog), "https://" + mInfo["server"].toString(), "--ca",
                                   mInfo["ca_file"].toString(), "--wait", "30000"}
                      + extra);
    }

    /// Syncs `catalog`, which succeeds, and gives the lines it listed.
    QStringList listing(const QString& catalog, const QStringList& extra = {})
    {
        const HostRun run = sync(catalog, extra);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return run.out.split('\n', Qt::SkipEmptyParts);
    }

    /// Writes six photos of noise drawn from `seed` into "photos", and puts each file's bytes into `files`.
    void writeNoisePhotos(unsigned seed, QSet<QByteArray>& files) const
    {
        QDir().mkpath(path("photos"));
        std::mt19937 noise(seed);
        for (int index = 0; index < 6; ++index) {
            QImage image(400 + 16 * index, 300, QImage::Format_RGB32);
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    image.setPixel(x, y, noise() | 0xff000000u);
            const QString name = path(QString("photos/p%1.png").arg(index));
            ASSERT_TRUE(image.save(name));
            files.insert(readFile(name));
        }
    }

    QTemporaryDir mFolder;
    std::unique_ptr<QProcess> mServer;
    QJsonObject mInfo;
};

TEST_F(HostSyncServerRun, HelpExitsCleanlyAndABadStartSaysWhyAndExits1)
{
    for (const char* help : {"-h", "--help"}) {
        QProcess shown;
        shown.start(buildPath("bin/kxsyncserver"), {help});
        ASSERT_TRUE(shown.waitForFinished(10000));
        EXPECT_EQ(shown.exitCode(), 0) << help;
        EXPECT_TRUE(shown.readAllStandardOutput().startsWith("usage: kxsyncserver")) << help;
        EXPECT_FALSE(QDir(QString(help)).exists()) << "no folder is made of an option";
    }
    ASSERT_NO_FATAL_FAILURE(start());
    const int taken = mInfo["port"].toInt();
    const struct {
        QStringList arguments;
        const char* says;
    } cases[] = {
        {{"--port", QString::number(taken), path("other")}, "cannot listen on 127.0.0.1:"},
        {{"--port", "x", path("other")}, "--port takes a port number"},
        {{"--bogus", path("other")}, "unknown option --bogus"},
        {{}, "no folder given"},
    };
    for (const auto& bad : cases) {
        QProcess refused;
        refused.start(buildPath("bin/kxsyncserver"), bad.arguments);
        ASSERT_TRUE(refused.waitForFinished(10000));
        EXPECT_EQ(refused.exitStatus(), QProcess::NormalExit) << bad.says;
        EXPECT_EQ(refused.exitCode(), 1) << bad.says;
        EXPECT_TRUE(refused.readAllStandardError().contains(bad.says)) << bad.says;
    }
    stop();
}

TEST_F(HostSyncServerRun, ANewFolderTakesPortsThatTheSystemHandsToNoOtherProgramAndKeepsThem)
{
    // Started again on its folder, the server comes back on its ports: one of the range that the system hands out
    // could be held by then by any program's connection, or by another server that asked for a free port.
    QFile range("/proc/sys/net/ipv4/ip_local_port_range");
    ASSERT_TRUE(range.open(QIODevice::ReadOnly));
    const int handedOutFrom = QString::fromLatin1(range.readAll()).simplified().section(' ', 0, 0).toInt();
    ASSERT_GT(handedOutFrom, 10001);
    ASSERT_NO_FATAL_FAILURE(start());
    const int port = mInfo["port"].toInt();
    const int storage = mInfo["storage_port"].toInt();
    for (const int taken : {port, storage}) {
        EXPECT_GT(taken, 0);
        EXPECT_LT(taken, handedOutFrom);
    }
    EXPECT_NE(port, storage);
    stop();
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(mInfo["port"].toInt(), port);
    EXPECT_EQ(mInfo["storage_port"].toInt(), storage);
    stop();
}

TEST_F(HostSyncServerRun, AFailedFirstEnrolmentLeavesNoCatalogAndTheNextOneEnrols)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const QStringList arguments {
        "sync",    path("A"),         "https://" + mInfo["server"].toString(), "--ca", mInfo["ca_file"].toString(),
        "--email", "user@example.com"};
    const struct {
        const char* password; // Null: unset.
        const char* says;
    } failures[] = {
        {nullptr, "kxhost: KXHOST_SYNC_PASSWORD is not set: it holds the password of user@example.com\n"},
        {"wrong", "refused user@example.com with the password in KXHOST_SYNC_PASSWORD (Unknown account or wrong "
                  "password.)\n"},
    };
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.says);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (failure.password)
            environment.insert("KXHOST_SYNC_PASSWORD", failure.password);
        else
            environment.remove("KXHOST_SYNC_PASSWORD");
        const HostRun run = kxhost(arguments, 60000, environment);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.endsWith(failure.says)) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path("A"))) << "no catalog is left behind";
    }
    const HostRun enrolled = sync("A", {"--email", "user@example.com"});
    EXPECT_EQ(enrolled.exitCode, 0) << enrolled.err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(path("A/Sync/config.json")));
    stop();
}

TEST_F(HostSyncServerRun, AServerKilledAndStartedAgainOnItsFolderKeepsWhatItHeld)
{
    QDir().mkpath(path("photos"));
    for (int index = 0; index < 4; ++index) {
        QImage image(64 + 8 * index, 48, QImage::Format_RGB32);
        image.fill(QColor(50 * index, 90, 170));
        ASSERT_TRUE(image.save(path(QString("photos/p%1.png").arg(index))));
    }
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);
    ASSERT_NO_FATAL_FAILURE(start());
    const HostRun published = sync("A", {"--email", "user@example.com", "--publish", path("photos"), "--originals"});
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();
    // A publish of four photos with their originals takes a handful of connections, not one for every few kilobytes;
    // each original is looked for on the storage before it is sent, which takes a couple more.
    const QRegularExpressionMatch counts
        = QRegularExpression("stopped after (\\d+) connections \\(storage (\\d+)\\)").match(stop());
    ASSERT_TRUE(counts.hasMatch());
    EXPECT_LT(counts.captured(1).toInt(), 150);
    EXPECT_LT(counts.captured(2).toInt(), 70);

    // Killed at once, with no chance to write anything more, and started again on its folder.
    ASSERT_NO_FATAL_FAILURE(start());
    const QJsonObject before = mInfo;
    mServer->kill();
    mServer->waitForFinished();
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(mInfo["server"], before["server"]) << "the same port";
    EXPECT_EQ(mInfo["storage_url"], before["storage_url"]);

    // The enrolled catalog goes on without logging in again by hand, and a new one finds the photos and previews.
    const HostRun again = sync("A", {});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    ASSERT_EQ(sync("C", {"--email", "user@example.com"}).exitCode, 0);
    const HostRun listed = sync("C", {"--previews"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_EQ(listed.out.split('\n', Qt::SkipEmptyParts),
              QStringList({"folder photos", "photo photos/p0.png preview 64x48", "photo photos/p1.png preview 72x48",
                           "photo photos/p2.png preview 80x48", "photo photos/p3.png preview 88x48"}))
        << listed.out.toStdString();
    stop();
}

TEST_F(HostSyncServerRun, ALineTornByAKillIsCutOffAndWhatIsWrittenAfterTheRestartIsKept)
{
    QDir().mkpath(path("photos"));
    for (int index = 0; index < 2; ++index) {
        QImage image(64 + 8 * index, 48, QImage::Format_RGB32);
        image.fill(QColor(60 * index, 120, 30));
        ASSERT_TRUE(image.save(path(QString("photos/p%1.png").arg(index))));
    }
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(sync("B", {"--email", "user@example.com"}).exitCode, 0);
    stop();
    // A kill in the middle of writing leaves the last line of the journal and of the storage's index torn.
    for (const char* name : {"server/journal.jsonl", "server/storage/index.jsonl"}) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("{\"call\":\"POST /api/pho");
    }

    // What the server takes in after starting again is there at its next start, from the first line on.
    ASSERT_NO_FATAL_FAILURE(start());
    const HostRun published = sync("A", {"--email", "user@example.com", "--publish", path("photos"), "--originals"});
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();
    stop();
    for (const char* name : {"server/journal.jsonl", "server/storage/index.jsonl"}) {
        for (const QByteArray& line : readFile(path(name)).split('\n'))
            EXPECT_TRUE(line.isEmpty() || !QJsonDocument::fromJson(line).object().isEmpty())
                << name << ": " << line.left(80).toStdString();
    }
    SyncServerStandIn held;
    held.addAccount("user@example.com", "password");
    QString error;
    ASSERT_TRUE(held.keepIn(path("server"), error)) << error.toStdString();
    const std::lock_guard lock(held.lock());
    const SyncServerStandIn::Account* account = held.account("user@example.com");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->clients.size(), 2u);
    EXPECT_EQ(account->photos.size(), 2u);
    std::map<QString, int> filesOfKind;
    for (const auto& [name, content] : held.storage().storedFiles())
        ++filesOfKind[name.section('_', -1)];
    EXPECT_EQ(filesOfKind, (std::map<QString, int> {{"op.jpg", 2}, {"proxy.kxphoto", 2}, {"original", 2}}));
}

TEST_F(HostSyncServerRun, APhotoWhoseFileOrFolderIsGoneFromTheDiskKeepsItsCloudPhotoAndOriginal)
{
    // A drive that failed or was not mounted, a folder moved out of the catalog: a rescan finds the photo gone, and
    // the cloud may hold its last copy, which every computer of the account shows.
    const struct {
        const char* name;
        QString goes;  // what leaves the disk
        QString photo; // the photo that goes with it
        QString shown; // how a sync lists that photo
    } rows[] = {
        {"its file", "photos/p1.png", "photos/p1.png", "photo photos/p1.png"},
        {"its folder, two levels above it", "photos/sub", "photos/sub/deep/d0.png", "photo deep/d0.png"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts afresh: its catalogs, its server and its photos.
        for (const char* made : {"A", "B", "C", "server", "photos"})
            ASSERT_TRUE(QDir(path(made)).removeRecursively());
        for (const QString name : {"photos/p0.png", "photos/p1.png", "photos/sub/deep/d0.png"}) {
            QDir().mkpath(QFileInfo(path(name)).path());
            QImage image(64 + int(name.size()), 48, QImage::Format_RGB32);
            image.fill(QColor(3 * int(name.size()), 120, 160));
            ASSERT_TRUE(image.save(path(name)));
        }
        ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);
        ASSERT_NO_FATAL_FAILURE(start());
        ASSERT_EQ(listing("B", {"--email", "user@example.com"}), QStringList {});
        const QStringList all
            = listing("A", {"--email", "user@example.com", "--publish", path("photos"), "--originals"});
        ASSERT_TRUE(all.contains(row.shown)) << all.join('\n').toStdString();
        ASSERT_EQ(listing("B"), all);

        // It goes, and A is rescanned with no sync running.
        const QByteArray gone = readFile(path(row.photo));
        ASSERT_FALSE(gone.isEmpty());
        if (row.goes == row.photo)
            ASSERT_TRUE(QFile::remove(path(row.goes)));
        else
            ASSERT_TRUE(QDir(path(row.goes)).removeRecursively());
        ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);
        const HostRun found = kxhost({"catalog", path("A"), "search"});
        EXPECT_TRUE(found.out.split('\n', Qt::SkipEmptyParts).contains(path(row.photo) + " (gone from the disk)"))
            << "the catalog keeps the photo, and says that it is missing from the disk:\n"
            << found.out.toStdString();
        // The next syncs leave the cloud as it was: A and B still list the photo, and a new computer of the account
        // receives it with its original.
        EXPECT_EQ(listing("A"), all);
        EXPECT_EQ(listing("B"), all) << "B keeps the photo";
        EXPECT_EQ(listing("C", {"--email", "user@example.com", "--originals"}), all);
        const QString original = path("C/Originals/" + row.shown.section(' ', 1));
        EXPECT_TRUE(readFile(original) == gone) << "the cloud keeps its original, " << original.toStdString();
        stop();
    }
}

TEST_F(HostSyncServerRun, APhotoAddedToAPublishedFolderWhileNoSyncRunsReachesTheCloudAtItsNextSync)
{
    const auto save = [&](const QString& name, int width) {
        QDir().mkpath(QFileInfo(path(name)).path());
        QImage image(width, 48, QImage::Format_RGB32);
        image.fill(QColor(width, 110, 150));
        return image.save(path(name));
    };
    ASSERT_TRUE(save("photos/p0.png", 64));
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(listing("B", {"--email", "user@example.com"}), QStringList {});
    ASSERT_EQ(listing("A", {"--email", "user@example.com", "--publish", path("photos")}),
              QStringList({"folder photos", "photo photos/p0.png"}));

    // Rescans of A with no sync running catalog a new photo of the published folder, a new folder below it with a
    // photo, and a folder that was never published.
    ASSERT_TRUE(save("photos/p1.png", 72));
    ASSERT_TRUE(save("photos/sub/s0.png", 40));
    ASSERT_TRUE(save("other/o0.png", 56));
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("other")}).exitCode, 0);
    const QStringList all {"folder photos", "folder sub", "photo photos/p0.png", "photo photos/p1.png",
                           "photo sub/s0.png"};
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(listing("A"), all);
    // The sync that carries them ends in a few seconds, not at its time limit.
    EXPECT_LT(timer.elapsed(), 15000);
    // The other catalogs find them, with their previews, once that one sync has run.
    EXPECT_EQ(listing("B", {"--previews"}),
              QStringList({"folder photos", "folder sub", "photo photos/p0.png preview 64x48",
                           "photo photos/p1.png preview 72x48", "photo sub/s0.png preview 40x48"}));
    EXPECT_EQ(listing("C", {"--email", "user@example.com"}), all);
    // Nothing is carried twice: the next run of A stores no file again.
    const auto stored = [&] { return readFile(path("server/storage/index.jsonl")).count('\n'); };
    const qsizetype files = stored();
    EXPECT_EQ(listing("A"), all);
    EXPECT_EQ(stored(), files);
    stop();
}

TEST_F(HostSyncServerRun, AServerKilledMidPublishAndStartedAgainEndsWithEverythingOnceOnBothCatalogs)
{
    // Photos of noise, so that their originals take a while to publish and the kill falls in the middle.
    QSet<QByteArray> photoFiles;
    ASSERT_NO_FATAL_FAILURE(writeNoisePhotos(7, photoFiles));
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(sync("B", {"--email", "user@example.com"}).exitCode, 0);

    QProcess publisher;
    publisher.start(buildPath("bin/kxhost"),
                    {"sync", path("A"), "https://" + mInfo["server"].toString(), "--ca", mInfo["ca_file"].toString(),
                     "--email", "user@example.com", "--publish", path("photos"), "--originals", "--wait", "60000"});
    ASSERT_TRUE(publisher.waitForStarted());
    // Killed once the storage holds its first files, with the rest of the publish still to come.
    const QString index = path("server/storage/index.jsonl");
    ASSERT_TRUE(waitUntil([&] { return readFile(index).count('\n') >= 2; }, std::chrono::seconds(60)));
    mServer->kill();
    mServer->waitForFinished();
    EXPECT_LT(readFile(index).count('\n'), 18) << "the kill came after the publish";
    ASSERT_NO_FATAL_FAILURE(start());

    // The publisher goes on against the server started again and finishes the publish by itself; the next run of A
    // finds nothing left to do.
    ASSERT_TRUE(publisher.waitForFinished(120000));
    EXPECT_EQ(publisher.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(publisher.exitCode(), 0) << publisher.readAllStandardError().toStdString();
    const HostRun again = sync("A", {});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    // A lists its own published photos, each once: none came back to it as another client's.
    QStringList own {"folder photos"};
    for (int index = 0; index < 6; ++index)
        own << QString("photo photos/p%1.png").arg(index);
    EXPECT_EQ(again.out.split('\n', Qt::SkipEmptyParts), own);
    const HostRun listed = sync("B", {"--previews"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    QStringList lines = listed.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7) << listed.out.toStdString();
    EXPECT_EQ(lines.takeFirst(), "folder photos");
    for (int index = 0; index < 6; ++index)
        EXPECT_TRUE(lines[index].startsWith(QString("photo photos/p%1.png preview ").arg(index)))
            << lines[index].toStdString();
    stop();

    // What the server holds, as a server started on its folder takes it up: each photo once, each of its files once.
    SyncServerStandIn held;
    held.addAccount("user@example.com", "password");
    QString error;
    ASSERT_TRUE(held.keepIn(path("server"), error)) << error.toStdString();
    const std::lock_guard lock(held.lock());
    const SyncServerStandIn::Account* account = held.account("user@example.com");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->photos.size(), 6u);
    std::map<int, int> assetsOfType;
    for (const auto& [key, asset] : account->assets) {
        EXPECT_EQ(asset["ref_count"].toInt(), 1) << key.toStdString();
        ++assetsOfType[asset["type"].toInt()];
    }
    EXPECT_EQ(assetsOfType[2], 6) << "one original for each photo";
    // The files stored before the kill are whole beside those stored after it: each original is one photo's bytes.
    std::map<QString, int> filesOfKind;
    QSet<QByteArray> originals;
    for (const auto& [name, content] : held.storage().storedFiles()) {
        const QString kind = name.section('_', -1);
        ++filesOfKind[kind];
        if (kind == "original")
            originals.insert(content);
    }
    EXPECT_EQ(originals, photoFiles);
    EXPECT_EQ(filesOfKind, (std::map<QString, int> {{"op.jpg", 6}, {"proxy.kxphoto", 6}, {"original", 6}}));
}

TEST_F(HostSyncServerRun, AServerThatDiesMidPublishIsSaidToBeGoneAtOnceAndTheNextSyncFinishesThePublish)
{
    // Photos of noise, so that their originals take a while to publish and the kill falls in the middle.
    QSet<QByteArray> photoFiles;
    ASSERT_NO_FATAL_FAILURE(writeNoisePhotos(11, photoFiles));
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);
    // The server comes back on its port after the kill.
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(sync("B", {"--email", "user@example.com"}).exitCode, 0);
    const QString address = "https://" + mInfo["server"].toString();
    QProcess publisher;
    publisher.start(buildPath("bin/kxhost"),
                    {"sync", path("A"), address, "--ca", mInfo["ca_file"].toString(), "--email", "user@example.com",
                     "--publish", path("photos"), "--originals", "--wait", "60000"});
    ASSERT_TRUE(publisher.waitForStarted());
    const QString index = path("server/storage/index.jsonl");
    ASSERT_TRUE(waitUntil([&] { return readFile(index).count('\n') >= 2; }, std::chrono::seconds(60)));
    mServer->kill();
    mServer->waitForFinished();
    QElapsedTimer since;
    since.start();
    // The publisher says so once its sync meets the dead server, long before its time runs out.
    ASSERT_TRUE(publisher.waitForFinished(40000)) << "the publisher still waits for a server that is gone";
    EXPECT_LT(since.elapsed(), 30000);
    EXPECT_EQ(publisher.exitCode(), 1);
    const QString said = QString::fromUtf8(publisher.readAllStandardError());
    EXPECT_EQ(said, QString("kxhost: the server at %1 can no longer be reached (Couldn't connect to server): what is "
                            "left to sync stays queued for the next run\n")
                        .arg(address))
        << said.toStdString();

    // Started again on its folder, the server gets the rest from the next sync of the catalog.
    ASSERT_NO_FATAL_FAILURE(start());
    const HostRun again = sync("A", {});
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    const HostRun listed = sync("B", {"--previews"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    QStringList lines = listed.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 7) << listed.out.toStdString();
    EXPECT_EQ(lines.takeFirst(), "folder photos");
    for (int photo = 0; photo < 6; ++photo)
        EXPECT_TRUE(lines[photo].startsWith(QString("photo photos/p%1.png preview ").arg(photo)))
            << lines[photo].toStdString();
    stop();
    SyncServerStandIn held;
    held.addAccount("user@example.com", "password");
    QString error;
    ASSERT_TRUE(held.keepIn(path("server"), error)) << error.toStdString();
    QSet<QByteArray> originals;
    for (const auto& [name, content] : held.storage().storedFiles()) {
        if (name.section('_', -1) == "original")
            originals.insert(content);
    }
    EXPECT_EQ(originals, photoFiles) << "each photo's original, once";
}

TEST_F(HostSyncServerRun, ACatalogWithPhotosOnlyFromTheCloudFindsThemAndShowsTheirPreviewsByTheSyncsPaths)
{
    QDir().mkpath(path("photos"));
    const QColor colours[] = {QColor(240, 40, 30), QColor(30, 200, 60)};
    for (int index = 0; index < 2; ++index) {
        QImage image(96 - 16 * index, 64, QImage::Format_RGB32);
        image.fill(colours[index]);
        ASSERT_TRUE(image.save(path(QString("photos/p%1.png").arg(index))));
    }
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos"), "--previews"}).exitCode, 0);
    ASSERT_EQ(kxhost({"edit", path("photos/p0.png"), path("a.png"), "bundle_black_and_white"}).exitCode, 0);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_EQ(sync("B", {"--email", "user@example.com"}).exitCode, 0);
    ASSERT_EQ(sync("A", {"--email", "user@example.com", "--publish", path("photos")}).exitCode, 0);
    const HostRun listed = sync("B", {"--previews"});
    ASSERT_EQ(
        listed.out.split('\n', Qt::SkipEmptyParts),
        QStringList({"folder photos", "photo photos/p0.png preview 96x64 edited", "photo photos/p1.png preview 80x64"}))
        << listed.err.toStdString();
    stop();

    // With no server running, B finds every photo that it holds, by the paths that the sync listed.
    const HostRun found = kxhost({"catalog", path("B"), "search"});
    ASSERT_EQ(found.exitCode, 0) << found.err.toStdString();
    EXPECT_EQ(found.out, "photos/p0.png\nphotos/p1.png\n");
    // A lists its own published photos once, by their paths on this computer.
    EXPECT_EQ(kxhost({"catalog", path("A"), "search"}).out,
              QString("%1\n%2\n").arg(path("photos/p0.png"), path("photos/p1.png")));
    // Their previews show the edit that came with them.
    for (int index = 0; index < 2; ++index) {
        const QString photo = QString("photos/p%1.png").arg(index);
        const QString out = path(QString("shown%1.png").arg(index));
        const HostRun shown = kxhost({"catalog", path("B"), "preview", photo, out});
        ASSERT_EQ(shown.exitCode, 0) << shown.err.toStdString();
        const QImage image(out);
        ASSERT_EQ(image.size(), QSize(96 - 16 * index, 64)) << photo.toStdString();
        EXPECT_EQ(isGrey(image), index == 0) << photo.toStdString();
        if (index == 1)
            EXPECT_LT(std::abs(image.pixelColor(8, 8).green() - colours[1].green()), 12);
    }
    // And the sync goes on as before.
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_EQ(sync("B", {}).out, "folder photos\nphoto photos/p0.png edited\nphoto photos/p1.png\n");
    stop();
}

TEST_F(HostSyncServerRun, ManyConnectionsAreServedOnABoundedPool)
{
    ASSERT_NO_FATAL_FAILURE(start());
    const auto threads = [&] {
        return QDir(QString("/proc/%1/task").arg(mServer->processId()))
            .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
            .size();
    };
    const qsizetype idle = threads();
    // More clients than the pool has threads, each connecting, sending nothing and going.
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int index = 0; index < 100; ++index) {
            clients.push_back(std::make_unique<QTcpSocket>());
            clients.back()->connectToHost("127.0.0.1", quint16(mInfo["port"].toInt()));
            ASSERT_TRUE(clients.back()->waitForConnected(5000));
        }
        for (auto& client : clients)
            client->disconnectFromHost();
    }
    EXPECT_EQ(threads(), idle) << "no thread is made for a connection";
    // The server still serves: a catalog enrols.
    ASSERT_EQ(sync("A", {"--email", "user@example.com"}).exitCode, 0);
    const QString last = stop();
    EXPECT_TRUE(last.contains("stopped after")) << last.toStdString();
}

} // namespace
