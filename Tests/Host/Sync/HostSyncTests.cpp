#include "Tests/Host/Sync/HostSyncFixture.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTemporaryDir>

#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/Remote/Http/KXHttp.h"

#include <condition_variable>
#include <mutex>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

/// Two catalogs, A and B, each synced by its own kxhost process through one stand-in server.
class HostSync : public HostSyncFixture {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(HostSyncFixture::SetUp());
        QDir().mkpath(path("photos"));
        for (int index = 0; index < 3; ++index) {
            QImage image(64 + 8 * index, 48, QImage::Format_RGB32);
            image.fill(QColor(40 * index, 120, 200));
            ASSERT_TRUE(image.save(path(QString("photos/p%1.png").arg(index))));
        }
    }

    HostRun sync(const QString& catalog, const QStringList& extra = {})
    {
        // The storage account is authorized at the server's own address, which sends the client on to the storage.
        QStringList arguments {"sync",   path(catalog), "https://" + mServer.serverName(), "--ca", path("ca.pem"),
                               "--wait", "20000"};
        return kxhost(arguments + extra);
    }

    /// Starts a sync of the catalog in a process of its own, which the test may kill.
    std::unique_ptr<QProcess> startSync(const QString& catalog, const QStringList& extra = {})
    {
        auto process = std::make_unique<QProcess>();
        process->start(buildPath("bin/kxhost"), syncArguments(catalog, extra));
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

    static void kill9(QProcess& process)
    {
        process.kill(); // SIGKILL: no handler runs, nothing is flushed.
        process.waitForFinished();
    }
};

/// The brightest channel value of each preview in a catalog's preview cache, as kxhost reads the files.
QList<int> previewPeaks(const QString& catalog)
{
    QList<int> peaks;
    QDirIterator files(QDir(catalog).filePath("Previews/Files"), {"*.tif"}, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString png = QDir(catalog).filePath(QString("peak%1.png").arg(peaks.size()));
        EXPECT_EQ(kxhost({"filter", files.next(), png}).exitCode, 0);
        const QImage image(png);
        int peak = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                peak = std::max({peak, qRed(image.pixel(x, y)), qGreen(image.pixel(x, y)), qBlue(image.pixel(x, y))});
        peaks << peak;
    }
    return peaks;
}

TEST_F(HostSync, APublishedFolderIsListedOnTheOtherCatalogWithItsPreviews)
{
    // A RAW photo among them: the other catalog develops its preview from the editable copy that the cloud holds.
    SyntheticDNG camera;
    camera.width = 96;
    camera.height = 64;
    ASSERT_TRUE(camera.write(path("photos/raw.dng")));
    // And one larger than the previews, whose preview is 1,024 pixels wide at the first listing already, not the
    // small preview that its editable copy holds.
    QImage wide(1600, 1000, QImage::Format_RGB32);
    wide.fill(QColor(200, 140, 60));
    ASSERT_TRUE(wide.save(path("photos/wide.png")));
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos"), "--previews"}).exitCode, 0);
    // B joins first, so that what A publishes later reaches it through the change messages.
    const HostRun joined = sync("B", enrol);
    ASSERT_EQ(joined.exitCode, 0) << joined.err.toStdString();
    EXPECT_TRUE(joined.out.trimmed().isEmpty()) << joined.out.toStdString();

    const HostRun published = sync("A", enrol + QStringList {"--publish", path("photos")});
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();

    // B's previews come from the cloud: nothing is left at the paths that A's records name.
    ASSERT_TRUE(QDir().rename(path("photos"), path("moved")));
    QElapsedTimer timer;
    timer.start();
    const HostRun listed = sync("B", {"--previews"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    // The server's fast poll and 5 s, and the start and stop of the process.
    EXPECT_LT(timer.elapsed(), 2000 + 5000 + 4000);
    EXPECT_EQ(listed.out.split('\n', Qt::SkipEmptyParts),
              QStringList({"folder photos", "photo photos/p0.png preview 64x48", "photo photos/p1.png preview 72x48",
                           "photo photos/p2.png preview 80x48", "photo photos/raw.dng preview 96x64",
                           "photo photos/wide.png preview 1024x640"}))
        << listed.out.toStdString();
    // None is black: the RAW photo's editable copy is read as the developed picture that it is.
    const QList<int> peaks = previewPeaks(path("B"));
    EXPECT_EQ(peaks.size(), 5);
    for (const int peak : peaks)
        EXPECT_GT(peak, 100);
    // The storage holds each original preview and editable proxy once.
    int previews = 0;
    int proxies = 0;
    for (const auto& [name, content] : mServer.storage().files) {
        previews += name.endsWith("_op.jpg");
        proxies += name.endsWith("_proxy.kxphoto");
    }
    EXPECT_EQ(previews, 5);
    EXPECT_EQ(proxies, 5);
    EXPECT_EQ(mServer.storage().files.size(), 10u);
}

TEST_F(HostSync, NoSecretIsWrittenOutsideTheOwnerOnlySecretStore)
{
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);
    // Every line that the library logs goes to the standard error, which the test reads.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KX_LOG_STDERR", "1");
    const HostRun published = kxhost(
        syncArguments("A", enrol + QStringList {"--publish", path("photos"), "--log", "3"}), 120000, environment);
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();
    ASSERT_TRUE(published.err.contains("POST https://")) << "the requests are logged at level 3";
    // One forced 401, and a session that the server has forgotten: the client renews by itself.
    mServer.expireSessions();
    mServer.failNext("POST /api/config", HttpReply::json({{"status", "ERROR"}}, 401));
    const HostRun again = kxhost(syncArguments("A", {"--log", "3"}), 120000, environment);
    ASSERT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_GE(mServer.count("POST /api/authenticate"), 3); // The first login, the second, and the renewal.

    // The secrets that the server knows: the client's secret, its storage key and the session tokens it issued.
    QStringList secrets {mServer.storageKey("user@example.com")};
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

TEST_F(HostSync, AnUploadKilledHalfWayCompletesAfterARestart)
{
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);
    // The first original's upload stops after half its bytes, and the process is killed there.
    std::atomic<bool> stallOnce = true;
    mServer.storage().stallUpload = [&](const QString&, const HttpRequest& request) -> qint64 {
        if (!request.header("X-Bz-File-Name").endsWith("_original") || !stallOnce.exchange(false))
            return -1;
        return request.header("Content-Length").toLongLong() / 2;
    };
    const auto unhook = qScopeGuard([&] { mServer.storage().stallUpload = nullptr; });
    const auto first = startSync("A", enrol + QStringList {"--publish", path("photos"), "--originals"});
    ASSERT_TRUE(waitUntil([&] { return mServer.storage().stalled > 0; }, std::chrono::seconds(30)));
    kill9(*first);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("KX_LOG_STDERR", "1");
    const HostRun restarted = kxhost(syncArguments("A", {"--log", "2"}), 120000, environment);
    ASSERT_EQ(restarted.exitCode, 0) << restarted.err.toStdString();
    SCOPED_TRACE("the restarted sync's log:\n" + restarted.err.toStdString());
    EXPECT_GE(mServer.storage().files.size(), 6u);
    int originals = 0;
    for (const auto& [name, content] : mServer.storage().files) {
        if (!name.endsWith("_original"))
            continue;
        ++originals;
        EXPECT_FALSE(content.isEmpty());
    }
    EXPECT_EQ(originals, 3);
    // Each stored original is whole: it is one of the photos' files, byte for byte.
    QSet<QByteArray> files;
    for (int index = 0; index < 3; ++index)
        files.insert(readFile(path(QString("photos/p%1.png").arg(index))));
    for (const auto& [name, content] : mServer.storage().files) {
        if (name.endsWith("_original"))
            EXPECT_TRUE(files.contains(content)) << name.toStdString();
    }
    const std::lock_guard lock(mServer.lock());
    int assets = 0;
    for (const auto& [key, asset] : mServer.account("user@example.com")->assets) {
        EXPECT_EQ(asset["ref_count"].toInt(), 1) << key.toStdString();
        assets += asset["type"].toInt() == 2;
    }
    EXPECT_EQ(assets, 3) << "one original of each photo";
}

TEST_F(HostSync, APublishKilledDuringTheFirstDownloadIsPublishedOnceByTheNextSyncThatAsksForIt)
{
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);
    // The first download of the account is held at its photo records, where the process is killed.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;   // Guarded by `mutex`.
    bool killed = false; // Guarded by `mutex`.
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.method == "GET" && request.path() == "/api/photos") {
            std::unique_lock lock(mutex);
            if (!killed) {
                held = true;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(30), [&] { return killed; });
            }
        }
        return HttpReply {.status = 0};
    };
    const auto unhook = qScopeGuard([&] { mServer.onRequest = nullptr; });
    const auto first = startSync("A", enrol + QStringList {"--publish", path("photos"), "--originals"});
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return held; }));
    }
    kill9(*first);
    {
        const std::lock_guard lock(mutex);
        killed = true;
        changed.notify_all();
    }
    EXPECT_TRUE(first->readAllStandardOutput().isEmpty());

    // The publish had not begun: the next run asks for it again.
    const HostRun next = kxhost(syncArguments("A", {"--publish", path("photos"), "--originals"}), 120000);
    ASSERT_EQ(next.exitCode, 0) << next.err.toStdString();
    EXPECT_TRUE(next.out.contains("folder photos")) << next.out.toStdString();
    // Each original is on the storage once, byte for byte.
    QSet<QByteArray> files;
    for (int index = 0; index < 3; ++index)
        files.insert(readFile(path(QString("photos/p%1.png").arg(index))));
    const std::lock_guard lock(mServer.lock());
    int originals = 0;
    for (const auto& [name, content] : mServer.storage().files) {
        if (!name.endsWith("_original"))
            continue;
        ++originals;
        EXPECT_TRUE(files.contains(content)) << name.toStdString();
    }
    EXPECT_EQ(originals, 3) << "the publish that the kill cut short is done once by the next sync";
}

TEST_F(HostSync, ASyncThatCanNotFinishInTimeSaysWhatStillWaits)
{
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);
    // The storage fails every upload: the uploads are tried again, later each time, and can't end in the run.
    for (int index = 0; index < 500; ++index)
        mServer.storage().failNext("upload", BackblazeStandIn::error(500, "internal_error"));
    const HostRun run = kxhost({"sync", path("A"), "https://" + mServer.serverName(), "--ca", path("ca.pem"), "--wait",
                                "6000", "--email", "user@example.com", "--publish", path("photos"), "--originals"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith("kxhost: the sync did not become idle in time (queued: ")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Store Original (failed and tried again")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("): what is left stays queued for the next run")) << run.err.toStdString();
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
}

// An account whose storage is full holds every upload of a file: a wait that runs out then says so, beside what waits.
TEST_F(HostSync, ASyncWhoseAccountStorageIsFullSaysSo)
{
    // The account holds 1 MB, which the first publish's photo fills on its own.
    mServer.desktopConfig["storage_size"] = 1;
    ASSERT_TRUE(QDir().mkpath(path("big")));
    QImage noise(800, 600, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, uint(QRandomGenerator::global()->generate()));
    ASSERT_TRUE(noise.save(path("big/noise.png")));
    ASSERT_GT(QFileInfo(path("big/noise.png")).size(), 1000000);
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("big")}).exitCode, 0);
    ASSERT_EQ(sync("A", enrol + QStringList {"--publish", path("big"), "--originals"}).exitCode, 0);
    // The storage itself is as full as the account says: an upload that B starts before it has counted what the
    // account holds is refused there, as a full account's would be, and can't end the sync as done.
    const QString email = "user@example.com";
    const QString prefix = mServer.account(email)->userId + '/';
    qint64 stored = 0;
    for (const auto& [name, bytes] : mServer.storage().storedFiles())
        stored += name.startsWith(prefix) ? bytes.size() : 0;
    ASSERT_GT(stored, 1000000);
    mServer.storage().addKey(mServer.storageKeyId(email), mServer.storageKey(email), prefix, stored);

    ASSERT_EQ(kxhost({"catalog", path("B"), "add", path("photos")}).exitCode, 0);
    const HostRun run = kxhost({"sync", path("B"), "https://" + mServer.serverName(), "--ca", path("ca.pem"), "--wait",
                                "8000", "--email", "user@example.com", "--publish", path("photos"), "--originals"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.startsWith("kxhost: the sync did not become idle in time (queued: ")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("Store Original")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("; the account's storage is full (")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(" of its 1 MB used), which holds the files' uploads")) << run.err.toStdString();
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
}

TEST_F(HostSync, AKillInABatchOfMessagesNeitherMissesNorRepeatsAnything)
{
    ASSERT_EQ(sync("B", enrol).exitCode, 0);
    // Another client posts 1,201 photos.
    KXHttp::setCertificateAuthorityFile(path("ca.pem"));
    auto other = KXMakeShared<KXCloudConnectService>(nullptr, nullptr);
    other->setServerSettings({}, {mServer.serverName()});
    other->updateServerURLs(mServer.serverName());
    _KXCloudConnectEnrollParams params {.email = "user@example.com",
                                        .password = "password",
                                        .clientName = "C",
                                        .clientGuid = "client-c",
                                        .clientType = "test",
                                        .secret = "secret-c"};
    KXCloudConnectService::_EnrollResponse enrolled;
    ASSERT_OK(other->enroll(params, nullptr, enrolled));
    KXCloudConnectService::_AuthenticateResponse response;
    ASSERT_OK(
        other->initialize(mServer.serverName(), "client-c", enrolled.userId, "secret-c", 1, 1, nullptr, response));
    std::vector<KXSharedPtrCpp<KXExplorePhoto>> photos;
    std::vector<KXExploreBaseItem*> items;
    std::vector<KXCloudConnectChange> changes;
    QStringList expected;
    for (int index = 0; index < 1201; ++index) {
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setGuid(QString("remote-%1").arg(index));
        photo->setName(QString("r%1.jpg").arg(index, 4, 10, QChar('0')));
        items.push_back(photo.get());
        photos.push_back(photo);
        changes.push_back({.guid = photo->guid(), .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto});
        expected << "photo /" + photo->name();
    }
    ASSERT_OK(other->storePhoto(items, {}, false, nullptr));
    ASSERT_OK(other->storeChanges(changes, nullptr));
    KXHttp::setCertificateAuthorityFile({});

    const int reads = mServer.count("GET /api/photos");
    const auto killed = startSync("B");
    ASSERT_TRUE(waitUntil([&] { return mServer.count("GET /api/photos") >= reads + 3; }, std::chrono::seconds(30)));
    kill9(*killed);

    const HostRun restarted = sync("B");
    ASSERT_EQ(restarted.exitCode, 0) << restarted.err.toStdString();
    QStringList listed = restarted.out.split('\n', Qt::SkipEmptyParts);
    listed.sort();
    expected.sort();
    EXPECT_EQ(listed.size(), 1201);
    EXPECT_EQ(listed, expected);
}

TEST_F(HostSync, AFirstPublishOfAFolderNotYetCatalogedIsRefusedBeforeTheClientEnrols)
{
    const auto clients = [&] {
        const std::lock_guard lock(mServer.lock());
        return mServer.account("user@example.com")->clients.size();
    };
    const HostRun refused = sync("A", enrol + QStringList {"--publish", path("photos")});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(
        refused.err.startsWith(QString("kxhost: cannot publish %1: %1 is no cataloged folder (kxhost catalog DB "
                                       "add %1 catalogs it)")
                                   .arg(path("photos"))))
        << refused.err.toStdString();
    EXPECT_EQ(mServer.count("POST /api/enrollment"), 0) << "the client doesn't enrol for a publish that is refused";
    EXPECT_EQ(clients(), 0u);

    // Cataloged, the folder is published by the one client that the catalog enrols.
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);
    const HostRun published = sync("A", enrol + QStringList {"--publish", path("photos")});
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();
    EXPECT_TRUE(published.out.contains("folder photos")) << published.out.toStdString();
    EXPECT_EQ(clients(), 1u);
    ASSERT_EQ(sync("A").exitCode, 0);
    EXPECT_EQ(clients(), 1u) << "the next run goes on as the same client";
}

/// Every file and folder under `root`, by its path relative to it, but for those under `except`.
QStringList entriesUnder(const QString& root, const QString& except)
{
    QStringList entries;
    QDirIterator walk(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString entry = QDir(root).relativeFilePath(walk.next());
        if (entry != except && !entry.startsWith(except + "/"))
            entries << entry;
    }
    entries.sort();
    return entries;
}

/// A loopback listener that closes each connection as it comes, as a server does that takes no more of its peer's
/// connections.
class ClosingListener {
public:
    ClosingListener()
        : mCloser([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                pollfd entry {mListener.socket(), POLLIN, 0};
                if (poll(&entry, 1, 10) > 0) {
                    if (const int connection = accept4(mListener.socket(), nullptr, nullptr, SOCK_CLOEXEC);
                        connection >= 0)
                        close(connection);
                }
            }
        })
    {
    }
    bool isListening() const { return mListener.isListening(); }
    QString url() const { return mListener.url("https"); }

private:
    SilentListener mListener;
    std::jthread mCloser;
};

/// A loopback port held bound for as long as it lives and never listened on: a connect to it is refused, and no
/// other socket, the near end of a connection among them, can take the port meanwhile.
class RefusingPort {
public:
    RefusingPort()
        : mSocket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (mSocket >= 0 && bind(mSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
            && getsockname(mSocket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            mPort = ntohs(address.sin_port);
    }
    ~RefusingPort()
    {
        if (mSocket >= 0)
            close(mSocket);
    }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    quint16 port() const { return mPort; }

private:
    int mSocket;
    quint16 mPort = 0;
};

TEST_F(HostSync, AFailedSyncSaysInOneLineWhatIsWrongAndLeavesNothingBehind)
{
    // A port that nothing listens on, held so for the whole test.
    const RefusingPort refusing;
    ASSERT_NE(refusing.port(), 0);
    const quint16 closedPort = refusing.port();
    const QString server = "https://" + mServer.serverName();
    const QString nowhere = QString("https://127.0.0.1:%1").arg(closedPort);
    QFile file(path("plain-file"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // An empty folder that the user made for the catalog, and a catalog of photos that never enrolled: a failed run
    // takes nothing of the user's away.
    ASSERT_TRUE(QDir().mkpath(path("empty")));
    ASSERT_EQ(kxhost({"catalog", path("K"), "add", path("photos")}).exitCode, 0);
    struct Case {
        const char* what;
        QStringList arguments;
        QString said;
        const char* password = "password"; // Null: KXHOST_SYNC_PASSWORD is unset.
        bool asksServer = true;
    };
    // Servers that take no request: one that closes each connection, one that closes it once it is secured, one that
    // never takes it.
    const ClosingListener closing;
    const SilentListener silent;
    ASSERT_TRUE(closing.isListening() && silent.isListening());
    LoopbackServer dropping([](const HttpRequest&) { return HttpReply {.dropped = true}; }, mServer.identity());
    {
        QFile notCertificates(path("not-a-ca.pem"));
        ASSERT_TRUE(notCertificates.open(QIODevice::WriteOnly));
        notCertificates.write("this is no certificate\n");
    }
    const QStringList trusted {"--ca", path("ca.pem"), "--wait", "20000"};
    const QStringList strangers {"--email", "nobody@example.com"};
    const std::vector<Case> cases {
        {"a catalog in a folder that does not exist", QStringList {path("none/A"), server} + trusted,
         QString("no catalog at %1: the folder %2 does not exist").arg(path("none/A"), path("none")), "password",
         false},
        {"a file where the catalog goes", QStringList {path("plain-file"), server} + trusted,
         QString("no catalog at %1: a file is in its place").arg(path("plain-file")), "password", false},
        {"a CA file that is missing", QStringList {path("A"), server, "--ca", path("absent.pem")} + enrol,
         QString("the CA file %1 is missing").arg(path("absent.pem")), "password", false},
        {"no server at the URL", QStringList {path("A"), nowhere} + trusted + enrol,
         QString("no server at %1: ").arg(nowhere), "password", false},
        {"a server that the CA file does not vouch for",
         QStringList {path("A"), server, "--ca", path("other-ca.pem")} + enrol,
         QString("the server at %1 is not trusted by the CA file %2: ").arg(server, path("other-ca.pem"))},
        {"a CA file that holds no certificate", QStringList {path("A"), server, "--ca", path("not-a-ca.pem")} + enrol,
         QString("the CA file %1 holds no certificate that can be read: ").arg(path("not-a-ca.pem")), "password",
         false},
        {"a server that closes each connection as it comes", QStringList {path("A"), closing.url()} + trusted + enrol,
         QString("the server at %1 closed the connection before it was secured, or does not speak TLS: SSL connect "
                 "error")
             .arg(closing.url()),
         "password", false},
        {"a server that closes the connection without an answer",
         QStringList {path("A"), dropping.url().toString()} + trusted + enrol,
         QString("the server at %1 closed the connection without an answer: ").arg(dropping.url().toString()),
         "password", false},
        {"a server that never takes the connection", QStringList {path("A"), silent.url("https")} + trusted + enrol,
         QString("no answer from the server at %1 in time: ").arg(silent.url("https")), "password", false},
        {"a catalog that never enrolled", QStringList {path("A"), server} + trusted,
         QString("the catalog at %1 is not enrolled with a sync server yet: give --email").arg(path("A"))},
        {"a catalog of photos that never enrolled", QStringList {path("K"), server} + trusted,
         QString("the catalog at %1 is not enrolled with a sync server yet: give --email").arg(path("K"))},
        {"an empty folder that never enrolled", QStringList {path("empty"), server} + trusted,
         QString("the catalog at %1 is not enrolled with a sync server yet: give --email").arg(path("empty"))},
        {"an e-mail address without a password", QStringList {path("A"), server} + trusted + enrol,
         "KXHOST_SYNC_PASSWORD is not set: it holds the password of user@example.com", nullptr, false},
        {"a catalog of photos with an e-mail address but no password",
         QStringList {path("K"), server} + trusted + enrol,
         "KXHOST_SYNC_PASSWORD is not set: it holds the password of user@example.com", nullptr, false},
        {"a wrong password", QStringList {path("A"), server} + trusted + enrol,
         QString("the server at %1 refused user@example.com with the password in KXHOST_SYNC_PASSWORD").arg(server),
         "not-the-password"},
        {"a wrong password for a catalog of photos", QStringList {path("K"), server} + trusted + enrol,
         QString("the server at %1 refused user@example.com with the password in KXHOST_SYNC_PASSWORD").arg(server),
         "not-the-password"},
        {"an e-mail address that has no account", QStringList {path("empty"), server} + trusted + strangers,
         QString("the server at %1 refused nobody@example.com with the password in KXHOST_SYNC_PASSWORD").arg(server)},
        {"a wait that is no time", QStringList {path("A"), server} + trusted + enrol + QStringList {"--wait", "soon"},
         "--wait soon is not a time in milliseconds", "password", false},
        {"a log level that is none", QStringList {path("A"), server} + trusted + enrol + QStringList {"--log", "-1"},
         "--log -1 is not a log level (0 or more)", "password", false},
        {"an empty folder to publish",
         QStringList {path("A"), server} + trusted + enrol + QStringList {"--publish", ""},
         "--publish takes the folder to publish", "password", false},
        {"a URL that is not https",
         QStringList {path("A"), QString("http://%1").arg(mServer.serverName())} + trusted + enrol,
         QString("http://%1 is not an https URL of a sync server").arg(mServer.serverName()), "password", false},
    };
    // Another authority than the server's.
    ASSERT_TRUE(LoopbackTlsIdentity::create().writeCaFile(path("other-ca.pem")));
    // The catalog keeps a backup of itself at each opening; the rest of what lies beside it is the runs' output.
    const auto besideCatalog = [&] {
        QStringList names = QDir(path("K")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        names.removeIf([](const QString& name) { return name.startsWith("Core_bak_"); });
        return names;
    };
    const QStringList before = entriesUnder(mFolder.path(), "K");
    const QStringList beforeInCatalog = besideCatalog();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (test.password)
            environment.insert("KXHOST_SYNC_PASSWORD", test.password);
        else
            environment.remove("KXHOST_SYNC_PASSWORD");
        const size_t asked = mServer.requests().size();
        const HostRun run = kxhost(QStringList {"sync"} + test.arguments, 60000, environment);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.startsWith("kxhost: " + test.said)) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        if (!test.asksServer)
            EXPECT_EQ(mServer.requests().size(), asked) << "the server is not asked";
        EXPECT_EQ(entriesUnder(mFolder.path(), "K"), before) << "a failed run leaves nothing behind";
        EXPECT_EQ(besideCatalog(), beforeInCatalog) << "nor beside a catalog that was there";
    }
    // The catalog that was there before still holds its photos.
    const HostRun kept = kxhost({"catalog", path("K"), "search"});
    EXPECT_EQ(kept.out.split('\n', Qt::SkipEmptyParts).size(), 3) << kept.out.toStdString() << kept.err.toStdString();

    // A storage that answers nowhere is said at once, not waited out.
    QElapsedTimer timer;
    timer.start();
    const HostRun noStorage = kxhost({"sync", path("S"), server, "--ca", path("ca.pem"), "--storage", nowhere, "--wait",
                                      "60000", "--email", "user@example.com"});
    EXPECT_EQ(noStorage.exitCode, 1);
    EXPECT_TRUE(noStorage.err.startsWith(
        QString("kxhost: the storage at %1 did not authorize the account's key: give --storage").arg(nowhere)))
        << noStorage.err.toStdString();
    EXPECT_EQ(noStorage.err.count('\n'), 1) << noStorage.err.toStdString();
    EXPECT_LT(timer.elapsed(), 30000);
    EXPECT_FALSE(QFileInfo::exists(path("S"))) << "the catalog that the failed run made is gone";

    // A folder to publish that the catalog doesn't hold is named, with the command that catalogs it.
    ASSERT_TRUE(QDir().mkpath(path("elsewhere")));
    ASSERT_EQ(sync("P", enrol).exitCode, 0);
    // An enrolled catalog whose login the server refuses says why.
    const struct {
        int status;
        QString said;
    } refusals[] = {
        {426, QString("the server at %1 no longer accepts this version of the client").arg(server)},
        {401, QString("the server at %1 refused this catalog's client (Your account is locked.)").arg(server)},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.status);
        mServer.failNext("POST /api/authenticate", HttpReply::json({{"status", "ERROR"}}, refusal.status));
        const HostRun run = sync("P");
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.startsWith("kxhost: " + refusal.said)) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
    }
    // A first run that the server answers with an error says which, and leaves no catalog behind.
    const struct {
        const char* call;
        int status;
        QString said;
    } failedFirstRuns[] = {
        {"POST /api/enrollment", 500, QString("the server at %1 failed with an internal error (HTTP 500)").arg(server)},
        {"POST /api/enrollment", 429, QString("the server at %1 is busy (HTTP 429): try again later").arg(server)},
        {"POST /api/enrollment", 400,
         QString("the server at %1 did not take this client's request (HTTP 400)").arg(server)},
        {"POST /api/enrollment", 418,
         QString("the server at %1 answered with an HTTP error that a sync server does not give").arg(server)},
        {"POST /api/authenticate", 426,
         QString("the server at %1 no longer accepts this version of the client").arg(server)},
    };
    for (const auto& failed : failedFirstRuns) {
        SCOPED_TRACE(failed.said.toStdString());
        mServer.failNext(failed.call, HttpReply::json({{"status", "ERROR"}}, failed.status));
        const HostRun run = sync("N", enrol);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.err.startsWith("kxhost: " + failed.said)) << run.err.toStdString();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
        EXPECT_FALSE(QFileInfo::exists(path("N")));
    }
    const HostRun uncataloged = sync("P", {"--publish", path("elsewhere")});
    EXPECT_EQ(uncataloged.exitCode, 1);
    EXPECT_TRUE(uncataloged.err.startsWith(QString("kxhost: cannot publish %1: %1 is no cataloged folder (kxhost "
                                                   "catalog DB add %1 catalogs it)")
                                               .arg(path("elsewhere"))))
        << uncataloged.err.toStdString();
}

} // namespace
