// A real publish through the stand-in server while other clients hold its connections without a word.
#include "SyncServer/SyncServerStandIn.h"
#include "Tests/Support/HostRun.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/SyncServer/StalledReader.h"

#include <QCryptographicHash>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTemporaryDir>

namespace {

std::unique_ptr<QTcpSocket> connectTo(const QUrl& server, const QByteArray& sent)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost("127.0.0.1", quint16(server.port()));
    if (!socket->waitForConnected(5000))
        return nullptr;
    socket->write(sent);
    socket->flush();
    return socket;
}

bool closedByServer(QTcpSocket& socket)
{
    socket.waitForReadyRead(10);
    socket.readAll();
    return socket.state() != QAbstractSocket::ConnectedState;
}

/// Three small photos in FOLDER/photos, cataloged in FOLDER/A.
void catalogPhotos(const QTemporaryDir& folder)
{
    QDir().mkpath(folder.filePath("photos"));
    for (int index = 0; index < 3; ++index) {
        QImage image(64 + 8 * index, 48, QImage::Format_RGB32);
        image.fill(QColor(40 * index, 120, 200));
        ASSERT_TRUE(image.save(folder.filePath(QString("photos/p%1.png").arg(index))));
    }
    ASSERT_EQ(kxhost({"catalog", folder.filePath("A"), "add", folder.filePath("photos")}).exitCode, 0);
}

HostRun publish(const SyncServerStandIn& server, const QTemporaryDir& folder)
{
    qputenv("KXHOST_SYNC_PASSWORD", "password");
    return kxhost({"sync", folder.filePath("A"), "https://" + server.serverName(), "--ca", folder.filePath("ca.pem"),
                   "--email", "user@example.com", "--publish", folder.filePath("photos"), "--originals", "--wait",
                   "20000"},
                  60000);
}

int storedOriginals(SyncServerStandIn& server)
{
    int originals = 0;
    for (const auto& [name, content] : server.storage().storedFiles())
        originals += name.endsWith("_original") ? 1 : 0;
    return originals;
}

/// A reply of the storage to a request made in the process, as if it had come to it.
QJsonObject storageCall(SyncServerStandIn& server, const QByteArray& method, const QString& path,
                        const QByteArray& authorization, const QJsonObject& body = {})
{
    HttpRequest request {method, server.storage().server().url(path), {}, {}};
    request.headers = {{"authorization", authorization}, {"user-agent", "test"}};
    if (!body.isEmpty())
        request.body = QJsonDocument(body).toJson();
    return QJsonDocument::fromJson(server.storage().server().handle(request).body).object();
}

TEST(SyncServerPublish, APublishCompletesWhileStalledUploadsAndIdleConnectionsAreDroppedAtTheirTimeOuts)
{
    QTemporaryDir folder;
    const auto path = [&](const QString& name) { return folder.filePath(name); };
    SyncServerStandIn server;
    server.addAccount("user@example.com", "password");
    ASSERT_TRUE(server.writeCaFile(path("ca.pem")));
    server.storage().server().setReadTimeout(2000);
    catalogPhotos(folder);

    // Uploads that announce two thousand million bytes and send three, requests whose bodies stop after three bytes,
    // and connections to the API that never say anything: many more than the servers have threads.
    const QUrl storage = server.storage().url();
    std::vector<std::unique_ptr<QTcpSocket>> refused, stalled, idle;
    for (int index = 0; index < 100; ++index) {
        ASSERT_TRUE(refused.emplace_back(connectTo(
            storage, "POST /upload/1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: t\r\nAuthorization: t\r\n"
                     "X-Bz-File-Name: f\r\nContent-Type: b2/x-auto\r\nContent-Length: 2000000000\r\n\r\nabc")));
        ASSERT_TRUE(stalled.emplace_back(connectTo(storage, "POST /b2api/v2/b2_list_file_names HTTP/1.1\r\nHost: "
                                                            "127.0.0.1\r\nContent-Length: 100000\r\n\r\nabc")));
        ASSERT_TRUE(idle.emplace_back(connectTo(server.url(), {})));
    }

    const HostRun published = publish(server, folder);
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();
    EXPECT_EQ(storedOriginals(server), 3);

    // The uploads too large were refused at their header, the rest dropped at their time-outs.
    for (const auto* group : {&refused, &stalled, &idle}) {
        for (const auto& socket : *group)
            EXPECT_TRUE(waitUntil([&] { return closedByServer(*socket); }, std::chrono::seconds(10)));
    }
}

TEST(SyncServerPublish, APublishCompletesWhileMoreIdleConnectionsThanAPeerMayHoldWaitOnBothPorts)
{
    QTemporaryDir folder;
    SyncServerStandIn server;
    server.addAccount("user@example.com", "password");
    ASSERT_TRUE(server.writeCaFile(folder.filePath("ca.pem")));
    catalogPhotos(folder);

    // Connections from the client's own address that never say a word, one more than it may hold on each port: the
    // publish's connections take the places of the quietest.
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (const QUrl& port : {server.url(), server.storage().url()}) {
        for (int index = 0; index <= LoopbackServer::kPeerConnections; ++index)
            ASSERT_TRUE(idle.emplace_back(connectTo(port, {})));
    }
    ASSERT_TRUE(waitUntil(
        [&] { return server.connectionCount() + server.storage().connectionCount() == qint64(idle.size()); }));

    const HostRun published = publish(server, folder);
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();
    EXPECT_EQ(storedOriginals(server), 3);
}

TEST(SyncServerPublish, APublishCompletesWhileTwoHundredUploadsThatTheAccountCouldHoldStallInTheirBodies)
{
    QTemporaryDir folder;
    SyncServerStandIn server;
    server.addAccount("user@example.com", "password");
    server.addAccount("stall@example.com", "stall-pass");
    ASSERT_TRUE(server.writeCaFile(folder.filePath("ca.pem")));
    // Longer than the publish may wait: only a stalled upload let go could give it a thread that the stalled ones
    // held.
    server.storage().server().setReadTimeout(120'000);
    catalogPhotos(folder);

    // Each announces five million bytes, which the account has room for, so that its header is taken, and sends three.
    const QByteArray key
        = (server.storageKeyId("stall@example.com") + ':' + server.storageKey("stall@example.com")).toUtf8();
    const QJsonObject account
        = storageCall(server, "GET", BackblazeStandIn::kAuthorizeAccountPath, "Basic " + key.toBase64());
    ASSERT_FALSE(account["authorizationToken"].toString().isEmpty());
    const QString prefix = account["allowed"].toObject()["namePrefix"].toString();
    std::vector<std::unique_ptr<QTcpSocket>> stalled;
    for (int index = 0; index < 200; ++index) {
        const QJsonObject upload
            = storageCall(server, "POST", "/b2api/v2/b2_get_upload_url",
                          account["authorizationToken"].toString().toUtf8(), {{"bucketId", server.storage().bucketId}});
        ASSERT_TRUE(stalled.emplace_back(
            connectTo(server.storage().url(),
                      "POST " + QUrl(upload["uploadUrl"].toString()).path().toUtf8()
                          + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: t\r\nAuthorization: "
                          + upload["authorizationToken"].toString().toUtf8() + "\r\nX-Bz-File-Name: " + prefix.toUtf8()
                          + "s" + QByteArray::number(index)
                          + "\r\nContent-Type: b2/x-auto\r\nX-Bz-Content-Sha1: do_not_verify\r\nContent-Length: "
                            "5000000\r\n\r\nabc")));
    }
    ASSERT_TRUE(waitUntil([&] { return server.storage().connectionCount() >= 200; }));

    const HostRun published = publish(server, folder);
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();
    EXPECT_EQ(storedOriginals(server), 3);
    int open = 0;
    for (const auto& socket : stalled)
        open += closedByServer(*socket) ? 0 : 1;
    EXPECT_EQ(open, 200) << "none was dropped to make way";
}

TEST(SyncServerPublish, APublishCompletesWhileMoreClientsThanThePoolHasThreadsStopReadingALargeOriginal)
{
    QTemporaryDir folder;
    SyncServerStandIn server;
    server.addAccount("user@example.com", "password");
    server.addAccount("reader@example.com", "reader-pass");
    QString error;
    ASSERT_TRUE(server.keepIn(folder.filePath("server"), error)) << error.toStdString();
    ASSERT_TRUE(server.writeCaFile(folder.filePath("ca.pem")));
    // Longer than the publish may wait: only downloads that hold no thread of the storage let it through.
    server.storage().server().setReadTimeout(120'000);
    catalogPhotos(folder);

    // A large original of another account, kept on the disk as the storage keeps every file.
    const QByteArray key
        = (server.storageKeyId("reader@example.com") + ':' + server.storageKey("reader@example.com")).toUtf8();
    const QJsonObject account
        = storageCall(server, "GET", BackblazeStandIn::kAuthorizeAccountPath, "Basic " + key.toBase64());
    const QByteArray token = account["authorizationToken"].toString().toUtf8();
    const QString name = account["allowed"].toObject()["namePrefix"].toString() + "large-photo";
    const QJsonObject upload
        = storageCall(server, "POST", "/b2api/v2/b2_get_upload_url", token, {{"bucketId", server.storage().bucketId}});
    QByteArray original(24 << 20, Qt::Uninitialized);
    for (qsizetype index = 0; index < original.size(); ++index)
        original[index] = char((index * 7919) >> 5);
    HttpRequest put {"POST", QUrl(upload["uploadUrl"].toString()), {}, original};
    put.headers = {{"authorization", upload["authorizationToken"].toString().toUtf8()},
                   {"user-agent", "test"},
                   {"x-bz-file-name", name.toUtf8()},
                   {"content-type", "b2/x-auto"},
                   {"x-bz-content-sha1", QCryptographicHash::hash(original, QCryptographicHash::Sha1).toHex()}};
    ASSERT_EQ(server.storage().server().handle(put).status, 200);

    const QByteArray download = "GET /file/" + server.storage().bucketName.toUtf8() + '/' + name.toUtf8()
                              + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: t\r\nAuthorization: " + token + "\r\n\r\n";
    std::vector<std::unique_ptr<QTcpSocket>> stalled;
    for (int index = 0; index < LoopbackServer::kPoolThreads + 36; ++index)
        ASSERT_TRUE(stalled.emplace_back(stalledReader(server.storage().url(), download)));
    ASSERT_TRUE(waitUntil([&] { return server.storage().count("download") == int(stalled.size()); }));

    const HostRun published = publish(server, folder);
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();
    EXPECT_EQ(storedOriginals(server), 3);

    // Beside them, a client that reads the original gets it whole.
    const auto reader = connectTo(server.storage().url(), download);
    ASSERT_TRUE(reader);
    // The reply is its head and then the whole original: read until both are in.
    QByteArray reply;
    qsizetype whole = -1;
    while ((whole < 0 || reply.size() < whole) && reader->waitForReadyRead(5000)) {
        reply += reader->readAll();
        const qsizetype head = whole < 0 ? reply.indexOf("\r\n\r\n") : -1;
        if (head >= 0)
            whole = head + 4 + original.size();
    }
    EXPECT_TRUE(reply.endsWith(original)) << reply.size();
    int open = 0;
    for (const auto& socket : stalled)
        open += socket->state() == QAbstractSocket::ConnectedState ? 1 : 0;
    EXPECT_EQ(open, int(stalled.size())) << "none was dropped to make way";
}

} // namespace
