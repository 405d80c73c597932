/*
 * Drives a KXQtServer over the loopback address and checks the status and body of its replies. The
 * fixture initializes the server and starts listening before a test body runs, and its handler
 * echoes the method, target and body, apart from two special targets. One test speaks through
 * Python's http.client, while the others send raw bytes through exchange(), which reads until the
 * connection ends.
 */
#include "Common/Utilities/KXQtServer.h"
#include "Platform/Foundation/CFString.h"
#include "Tests/Support/TestSupport.h"

#include <QNetworkProxy>
#include <QTcpSocket>

namespace {

constexpr int kTimeoutMs = 60'000;

class Server : public testing::Test {
protected:
    void SetUp() override
    {
        // Connected without a context object, the lambda runs in the thread that emits the signal.
        QObject::connect(&server, &KXQtServer::serverRequest, [](const KXQtServerMsg& message) {
            const __KXHttpMessage& request = *message.request();
            if (request.target == "/split") {
                message.response()->headers.emplace_back("Location", "/\r\nSet-Cookie: a");
            } else if (request.target != "/ignored") {
                message.response()->status = 201;
                message.response()->body = request.method + request.target + request.body;
            }
        });
        ASSERT_OK(server.initialize(CFSTR("../product")));
        ASSERT_OK(server.startListening());
    }

    /// Everything that the server sends until it hangs up.
    QByteArray exchange(const QByteArray& request)
    {
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(QHostAddress::LocalHost, server.listeningPort());
        socket.write(request);
        // The wait fails once the server hangs up, or after 60 seconds without data. A request
        // sent through here must therefore make the server close, as a malformed one or
        // "Connection: close" does.
        while (socket.waitForReadyRead(kTimeoutMs)) {}
        return socket.readAll();
    }

    KXQtServer server;
};

} // namespace

TEST_F(Server, AnswersARealClientAtTheRecordedPort)
{
    uint16_t port = 0;
    ASSERT_OK(KXUtilsReadServerData("../product", port));
    const ProgramResult client = runPython(R"(
import http.client, sys
connection = http.client.HTTPConnection('127.0.0.1', int(sys.argv[1]))
for request in [('GET', '/a?b'), ('HEAD', '/c'), ('POST', '/d', b'x' * 300000), ('PUT', '/e', iter([b'12', b'345'])),
                ('GET', '/ignored')]:
    connection.request(*request)
    response = connection.getresponse()
    body = response.read()
    print(response.status, len(body), body[:10].decode(), end='|'))",
                                           {QString::number(port)});
    // The echo fixes the lengths: "GET" and "/a?b" give 7, "POST/d" and 300000 bytes give 300006.
    // HEAD yields no body, and the untouched response to /ignored is an empty 200.
    EXPECT_EQ(client.output, "201 7 GET/a?b|201 0 |201 300006 POST/dxxxx|201 10 PUT/e12345|200 0 |")
        << client.errors.toStdString();

    ASSERT_OK(server.shutdown());
    EXPECT_EQ(KXUtilsReadServerData("../product", port), kKXErrFileNotFound);
}

TEST_F(Server, RefusesMalformedRequests)
{
    const QByteArray post = "POST / HTTP/1.1\r\n";
    // The head case is one byte over the limit: 17 bytes of request line, 3 of "X: " and
    // kMaxHeadSize - 19.
    const std::pair<QByteArray, QByteArray> cases[] = {
        {"nonsense\r\n\r\n", "400"},
        {post + "Content-Length: -1\r\n\r\n", "400"},
        {post + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n", "400"},
        {post + "Content-Length: 9000000000\r\n\r\n", "413"},
        {post + "Transfer-Encoding: chunked\r\n\r\n7fffffffffffffff\r\n", "413"},
        {post + "X: " + QByteArray(KXHttpRequestParser::kMaxHeadSize - 19, 'x'), "431"},
        {"GET /split HTTP/1.1\r\n\r\n", "500"},
    };
    for (const auto& [request, status] : cases) {
        EXPECT_EQ(exchange(request).left(12), "HTTP/1.1 " + status) << request.left(60).toStdString();
    }
}

TEST_F(Server, ASecondInitializeStopsTheServerItReplaces)
{
    const uint16_t first = server.listeningPort();
    ASSERT_OK(server.initialize(CFSTR("../product")));
    QTcpSocket socket;
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(QHostAddress::LocalHost, first);
    // Tried before startListening(), as a new listener on the same port would accept this
    // connection.
    EXPECT_FALSE(socket.waitForConnected(kTimeoutMs)) << "the replaced server still takes connections";

    ASSERT_OK(server.startListening());
    EXPECT_EQ(exchange("GET /again HTTP/1.1\r\nConnection: close\r\n\r\n").left(12), "HTTP/1.1 201");
}
