// The loopback server under clients that hold its connections: idle ones, stalled ones, ones that stop reading their
// replies and many of one peer. None may keep the others waiting.
#include "SyncServer/LoopbackServer.h"
#include "Tests/Support/TestSupport.h"
#include "Tests/SyncServer/StalledReader.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <thread>

namespace {

std::unique_ptr<QTcpSocket> connectTo(const LoopbackServer& server)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost("127.0.0.1", quint16(server.url().port()));
    return socket->waitForConnected(5000) ? std::move(socket) : nullptr;
}

/// Whether the server has closed the connection: it reads the end of the stream.
bool closedByServer(QTcpSocket& socket)
{
    socket.waitForReadyRead(10);
    socket.readAll();
    return socket.state() != QAbstractSocket::ConnectedState;
}

/// A request's reply on a connection of its own, within the time given. With `kept`, the connection stays open
/// there after the reply, else the request asks the server to close it.
QByteArray get(const LoopbackServer& server, int withinMs, std::unique_ptr<QTcpSocket>* kept = nullptr)
{
    auto socket = connectTo(server);
    if (!socket)
        return {};
    socket->write(kept ? "GET /now HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
                       : "GET /now HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray reply;
    QElapsedTimer since;
    since.start();
    while (!reply.endsWith("served") && since.elapsed() < withinMs) {
        socket->waitForReadyRead(10);
        reply += socket->readAll();
    }
    if (kept)
        *kept = std::move(socket);
    return reply;
}

TEST(LoopbackServerPeers, IdleAndStalledConnectionsKeepNoOneWaitingAndAStalledOneIsDroppedAtItsTimeOut)
{
    LoopbackServer server([](const HttpRequest&) { return HttpReply {200, "served"}; });
    server.setReadTimeout(500);
    // More than the pool has threads, fewer than a peer may hold: some that never send a byte, some that stop in
    // their head or their body.
    std::vector<std::unique_ptr<QTcpSocket>> idle, stalled;
    for (int index = 0; index < LoopbackServer::kPoolThreads + 32; ++index) {
        ASSERT_TRUE(idle.emplace_back(connectTo(server)));
        ASSERT_TRUE(stalled.emplace_back(connectTo(server)));
        stalled.back()->write(index % 2 ? "POST /upload HTTP/1.1\r\nContent-Length: 1000\r\n\r\nabc"
                                        : "POST /upload HTTP/1.1\r\nHost: 1");
        stalled.back()->flush();
    }
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == qint64(idle.size() + stalled.size()); }));

    // A client's request is served at once, while every thread could have been held.
    EXPECT_TRUE(get(server, 2000).endsWith("served"));
    // The stalled ones are closed at the read time-out, the idle ones at the keep-alive time.
    for (const auto& socket : stalled)
        EXPECT_TRUE(waitUntil([&] { return closedByServer(*socket); }, std::chrono::seconds(5)));
    for (const auto& socket : idle)
        EXPECT_TRUE(waitUntil([&] { return closedByServer(*socket); }, std::chrono::seconds(15)));
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(LoopbackServerPeers, AConnectionPastAPeersCapTakesThePlaceOfItsQuietestAndIsServedAtOnce)
{
    LoopbackServer server([](const HttpRequest&) { return HttpReply {200, "served"}; });
    // Every place of the peer held, far from any time-out: a half that never say a word, then a half that stop in
    // their head or their body, the oldest first.
    std::vector<std::unique_ptr<QTcpSocket>> held;
    for (int index = 0; index < LoopbackServer::kPeerConnections; ++index) {
        ASSERT_TRUE(held.emplace_back(connectTo(server)));
        if (index >= LoopbackServer::kPeerConnections / 2) {
            held.back()->write(index % 2 ? "POST /upload HTTP/1.1\r\nContent-Length: 2000000000\r\n\r\nabc"
                                         : "POST /upload HTTP/1.1\r\nHost: 1");
            held.back()->flush();
        }
    }
    ASSERT_TRUE(waitUntil([&] { return server.connectionCount() == qint64(held.size()); }));

    // Each next client is served at once, and takes the place of the one that has been silent longest; it keeps its
    // connection, as clients do. Each is given less time than the earliest time-out of those it finds.
    std::vector<std::unique_ptr<QTcpSocket>> clients(LoopbackServer::kPeerConnections);
    constexpr int kLast = LoopbackServer::kPeerConnections - 1;
    for (int index = 0; index <= kLast; ++index) {
        ASSERT_TRUE(get(server, 2000, &clients[index]).endsWith("served")) << "client " << index;
        EXPECT_TRUE(waitUntil([&] { return closedByServer(*held[index]); }, std::chrono::seconds(2))) << index;
        // The next quietest, of each kind, still has its place.
        if (index == 0 || index == kLast / 2 || index == kLast - 1)
            EXPECT_FALSE(closedByServer(*held[index + 1])) << index + 1;
    }
    EXPECT_EQ(server.requests().size(), size_t(LoopbackServer::kPeerConnections));
}

/// Bytes with no period, so that a piece sent twice, out of order or not at all shows.
QByteArray patternOf(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    quint32 state = 1;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return bytes;
}

TEST(LoopbackServerReplies, ClientsThatStopReadingALargeReplyKeepNoOneWaitingAndAreDroppedAtTheirTimeOut)
{
    const QByteArray megabyte = patternOf(1 << 20);
    LoopbackServer server([&](const HttpRequest& request) {
        HttpReply reply {200, request.path() == "/large" ? megabyte : QByteArray("served")};
        reply.repeat = request.path() == "/large" ? 256 : 1;
        return reply;
    });
    // Far longer than a client below waits: only replies that hold no thread let it be served.
    server.setReadTimeout(60'000);
    std::vector<std::unique_ptr<QTcpSocket>> stalled;
    const auto stallIn = [&](int count) {
        for (int index = 0; index < count; ++index)
            ASSERT_TRUE(
                stalled.emplace_back(stalledReader(server.url(), "GET /large HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
    };
    stallIn(LoopbackServer::kPoolThreads + 16);
    ASSERT_TRUE(waitUntil([&] { return server.requests().size() == stalled.size(); }));

    EXPECT_TRUE(get(server, 2000).endsWith("served"));
    // Those that come while a short time-out is set are let go at it; the others keep their places.
    server.setReadTimeout(300);
    stallIn(8);
    EXPECT_TRUE(waitUntil([&] { return server.closedCount() == 1 + 8; }, std::chrono::seconds(10)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(server.closedCount(), 1 + 8);
}

// A client that takes a large reply a little at a time gets it whole, byte for byte, however much longer than the
// time-out it takes: from memory or from a file, over HTTP and HTTPS.
TEST(LoopbackServerReplies, ASlowReaderGetsTheWholeReplyByteForByte)
{
    const QByteArray content = patternOf(6 << 20);
    QTemporaryDir folder;
    QFile stored(folder.filePath("stored"));
    ASSERT_TRUE(stored.open(QIODevice::WriteOnly) && stored.write(content) == content.size());
    stored.close();
    const LoopbackServer::Handler handler = [&](const HttpRequest& request) {
        HttpReply reply {200, request.path() == "/memory" ? content : QByteArray()};
        if (request.path() == "/file") {
            reply.file = std::make_shared<QFile>(stored.fileName());
            EXPECT_TRUE(reply.file->open(QIODevice::ReadOnly));
        }
        return reply;
    };
    const LoopbackTlsIdentity identity = LoopbackTlsIdentity::create();
    for (const bool tls : {false, true}) {
        auto server
            = tls ? std::make_unique<LoopbackServer>(handler, identity) : std::make_unique<LoopbackServer>(handler);
        server->setReadTimeout(300);
        for (const char* path : {"/memory", "/file"}) {
            SCOPED_TRACE(std::string(tls ? "https " : "http ") + path);
            QSslSocket socket;
            // Qt reads no more from the system than it holds here, so the server's writes wait on the reader.
            socket.setReadBufferSize(128 * 1024);
            if (tls) {
                QSslConfiguration configuration = socket.sslConfiguration();
                configuration.setCaCertificates(QSslCertificate::fromData(identity.caCertificatePem));
                socket.setSslConfiguration(configuration);
                socket.connectToHostEncrypted("127.0.0.1", quint16(server->url().port()));
                ASSERT_TRUE(socket.waitForEncrypted(5000)) << socket.errorString().toStdString();
            } else {
                socket.connectToHost("127.0.0.1", quint16(server->url().port()));
                ASSERT_TRUE(socket.waitForConnected(5000));
            }
            socket.write(QByteArray("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            QByteArray reply;
            QElapsedTimer since;
            since.start();
            const qsizetype whole = content.size() + 80;
            while (socket.state() == QAbstractSocket::ConnectedState && reply.size() < whole
                   && since.elapsed() < 60'000) {
                socket.waitForReadyRead(50);
                reply += socket.read(128 * 1024);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            const qsizetype body = reply.indexOf("\r\n\r\n") + 4;
            ASSERT_GT(body, 4);
            EXPECT_TRUE(reply.left(body).contains("Content-Length: " + QByteArray::number(content.size())));
            EXPECT_GT(since.elapsed(), 1000) << "read slowly, over more than the time-out";
            EXPECT_EQ(reply.size() - body, content.size());
            EXPECT_TRUE(reply.mid(body) == content) << "the body differs";
        }
    }
}

TEST(LoopbackServerHeads, WhatAServerCannotReadAsARequestClosesTheConnectionUnserved)
{
    LoopbackServer server([](const HttpRequest&) { return HttpReply {200, "served"}; });
    const QByteArray cases[] = {
        "POST / HTTP/1.1\r\nContent-Length: -5\r\n\r\nabc",
        "POST / HTTP/1.1\r\nContent-Length: lots\r\n\r\nabc",
        "GET / HTTP/1.1\r\nX-Long: " + QByteArray(LoopbackServer::kMaxHeadBytes + 10, 'x'),
    };
    for (const QByteArray& request : cases) {
        SCOPED_TRACE(request.left(40).toStdString());
        const auto socket = connectTo(server);
        ASSERT_TRUE(socket);
        socket->write(request);
        EXPECT_TRUE(waitUntil([&] { return closedByServer(*socket); }, std::chrono::seconds(5)));
    }
    EXPECT_TRUE(server.requests().empty());
}

// The storage sends a kept file from the disk. One that the disk no longer holds is a failure, never an empty file
// answered as the download.
TEST(BackblazeStandInDownloads, AFileAsTheDiskHoldsItOrAFailureWhereItHasGone)
{
    QTemporaryDir folder;
    BackblazeStandIn storage;
    storage.files["u/photo"] = "the photo's bytes";
    QString error;
    ASSERT_TRUE(storage.keepIn(folder.path(), error)) << error.toStdString();
    HttpRequest authorize {"GET", storage.url().resolved(QUrl(BackblazeStandIn::kAuthorizeAccountPath)), {}, {}};
    authorize.headers
        = {{"authorization", "Basic " + QByteArray("keyid:applicationkey").toBase64()}, {"user-agent", "test"}};
    const QByteArray token
        = QJsonDocument::fromJson(storage.server().handle(authorize).body)["authorizationToken"].toString().toUtf8();
    HttpRequest download {"GET", storage.url().resolved(QUrl("/file/bucket/u/photo")), {}, {}};
    download.headers = {{"authorization", token}, {"user-agent", "test"}};

    const HttpReply kept = storage.server().handle(download);
    EXPECT_EQ(kept.status, 200);
    ASSERT_TRUE(kept.file);
    EXPECT_EQ(kept.file->readAll(), "the photo's bytes");
    ASSERT_TRUE(QFile::remove(QDir(folder.path()).filePath(storage.fileIds.at("u/photo"))));
    EXPECT_EQ(storage.server().handle(download).status, 500);
}

} // namespace
