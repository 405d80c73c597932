// A real publish through the stand-in server while other clients hold its connections without a word.
#include "SyncServer/SyncServerStandIn.h"
#include "Tests/Support/HostRun.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QImage>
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

TEST(SyncServerPublish, APublishCompletesWhileStalledUploadsAndIdleConnectionsAreDroppedAtTheirTimeOuts)
{
    QTemporaryDir folder;
    const auto path = [&](const QString& name) { return folder.filePath(name); };
    SyncServerStandIn server;
    server.addAccount("user@example.com", "password");
    ASSERT_TRUE(server.writeCaFile(path("ca.pem")));
    server.storage().server().setReadTimeout(2000);
    QDir().mkpath(path("photos"));
    for (int index = 0; index < 3; ++index) {
        QImage image(64 + 8 * index, 48, QImage::Format_RGB32);
        image.fill(QColor(40 * index, 120, 200));
        ASSERT_TRUE(image.save(path(QString("photos/p%1.png").arg(index))));
    }
    ASSERT_EQ(kxhost({"catalog", path("A"), "add", path("photos")}).exitCode, 0);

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

    qputenv("KXHOST_SYNC_PASSWORD", "password");
    const HostRun published
        = kxhost({"sync", path("A"), "https://" + server.serverName(), "--ca", path("ca.pem"), "--email",
                  "user@example.com", "--publish", path("photos"), "--originals", "--wait", "20000"},
                 60000);
    ASSERT_EQ(published.exitCode, 0) << published.err.toStdString();
    int originals = 0;
    for (const auto& [name, content] : server.storage().storedFiles())
        originals += name.endsWith("_original") ? 1 : 0;
    EXPECT_EQ(originals, 3);

    // The uploads too large were refused at their header, the rest dropped at their time-outs.
    for (const auto* group : {&refused, &stalled, &idle}) {
        for (const auto& socket : *group)
            EXPECT_TRUE(waitUntil([&] { return closedByServer(*socket); }, std::chrono::seconds(10)));
    }
}

} // namespace
