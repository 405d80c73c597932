/*
 * Sends real requests through KXHttp to servers on this machine and compares what the client
 * reports with what the server received. The first tests share one reply, which a test sets before
 * it sends, and cover bodies, headers, errors, logging, parsing and retries. The later ones count
 * connections instead: they run a table of request methods to see when a connection is kept,
 * replaced or used for a second try. Throughout, a call's return value tells whether the exchange
 * worked, while the HTTP status is read separately, so a 302 or 404 can still come with success.
 */
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Remote/Http/KXHttpOp.h"
#include "Common/Remote/Http/KXHttpRetryIterator.h"
#include "SyncServer/LoopbackServer.h"
#include "Tests/Support/TestSupport.h"

#include <QScopeGuard>

#include <QBuffer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <thread>

using testing::HasSubstr;
using testing::Not;

namespace {

/// A client aimed at a server that gives every request the reply that the test has set.
class Http : public testing::Test {
protected:
    // The members are built before this body runs, so the server already has its address.
    Http() { http.setUrl(server.url("/path")); }

    // Needs at least one earlier request, as there is no last element in an empty list.
    HttpRequest lastRequest() const { return server.requests().back(); }

    // The server's handler reads this member at each request, so assigning it changes the next
    // answer. It is declared before the server so that it outlives it.
    HttpReply reply;
    LoopbackServer server {[this](const HttpRequest&) { return reply; }};
    KXHttp http;
};

TEST_F(Http, EachMethodSendsItsVerbAndBody)
{
    // The explicit size keeps the zero byte and what follows it; without one the array would end
    // after "a".
    const QByteArray body("a\0b\xff", 4);
    QBuffer device;
    // The device holds 12 bytes and is read from position 4 for 4 bytes. The text on both sides
    // would show up in the body if the PUT ignored the position or the length.
    device.setData("skip" + body + "rest");
    device.open(QIODevice::ReadOnly);
    device.seek(4);

    // The PUT comes first: its length must not stay behind.
    const std::tuple<std::function<bool()>, QByteArray, QByteArray> cases[] = {
        {[&] { return http.put(&device, body.size()); }, "PUT", body},
        {[&] { return http.post(body + body); }, "POST", body + body},
        {[&] { return http.get(); }, "GET", {}},
        {[&] { return http.getBytes(body); }, "GET", body},
        {[&] { return http.patch(body); }, "PATCH", body},
        {[&] { return http.deleteBytes({}); }, "DELETE", {}},
    };
    // Set once for all the methods: the credentials must stay in force from one request to the
    // next.
    http.setBasicAuthentication("user", "word");
    for (const auto& [send, verb, sent] : cases) {
        ASSERT_TRUE(send()) << verb.constData();
        EXPECT_EQ(lastRequest().method, verb);
        EXPECT_EQ(lastRequest().body, sent);
        EXPECT_EQ(lastRequest().header("Authorization"), "Basic dXNlcjp3b3Jk");
    }

    // The first PUT left the device at position 8, with 4 bytes to go, far fewer than the 100
    // announced.
    EXPECT_FALSE(http.put(&device, 100));
    EXPECT_EQ(http.error(), 26) << "a short device is a read error";
}

// A PUT whose device is missing, or gives fewer bytes than its length, fails as a read error of the upload instead
// of reading through nothing or leaving the server waiting for the rest.
TEST_F(Http, RefusesWhatItCannotTake)
{
    QBuffer shortDevice;
    shortDevice.setData("abc");
    shortDevice.open(QIODevice::ReadOnly);
    const struct {
        const char* what;
        QIODevice* device;
        qint64 length;
    } rows[] = {
        {"no device", nullptr, 4},
        {"a device shorter than the length", &shortDevice, 100},
    };
    constexpr int kUploadReadFailed = 26;
    // Ends the test with the wrong error, rather than leaving it hanging, should the client wait
    // for bytes that never come.
    http.setTimeout(10000);
    for (const auto& row : rows) {
        EXPECT_FALSE(http.put(row.device, row.length)) << row.what;
        EXPECT_EQ(http.error(), kUploadReadFailed) << row.what;
        // The upload broke off before any reply, so there is no status.
        EXPECT_EQ(http.httpResultCode(), 0) << row.what;
    }
}

TEST_F(Http, RedirectsAreReturnedAndOtherSchemesRefused)
{
    reply = {302, "moved", {{"Location", "/elsewhere"}, {"Content-Type", "text/plain"}}};
    // A redirect counts as a completed request; the caller has to look at the status and the
    // Location itself.
    ASSERT_TRUE(http.get());
    EXPECT_EQ(http.httpResultCode(), 302);
    // Sent as "Location" and asked for in lower case: header names are matched without regard to
    // case.
    EXPECT_EQ(http.replyHeader("location"), "/elsewhere");
    EXPECT_EQ(http.replyContentType(), "text/plain");
    // Following the redirect would have made a second request.
    EXPECT_EQ(server.requests().size(), 1u);

    // A local file is a kind of address that libcurl itself can read, so the refusal has to come
    // from the client's own limits.
    http.setUrl(QUrl::fromLocalFile(sourcePath("README.md")));
    EXPECT_FALSE(http.get());
    EXPECT_EQ(http.httpResultCode(), 0);
    // The body of the earlier redirect must not be left over either.
    EXPECT_EQ(http.readAllBytes(), "");
}

TEST_F(Http, TextsCannotBreakOutOfHeadersOrForms)
{
    const auto part = KXMakeShared<KXHttpPart>();
    part->setName("photo");
    // A line break inside a file name or header value would end the line and start a header of the
    // text's choosing. Each CR LF pair becomes one space, so the rest stays part of the value.
    part->setFilename("a\r\nX-Evil: 1.jpg");
    part->setHeader("Content-Type", "image/jpeg");
    part->setBody("pixels");
    http.addPart(part);
    http.setHeader("X-Title", "one\r\nX-Evil: 1");
    ASSERT_TRUE(http.postMultipart());
    EXPECT_EQ(lastRequest().header("X-Title"), "one X-Evil: 1");
    EXPECT_THAT(lastRequest().body.toStdString(),
                HasSubstr("filename=\"a X-Evil: 1.jpg\"\r\nContent-Type: image/jpeg\r\n\r\npixels\r\n"));

    // In a form a bare plus sign means a space and a bare ampersand starts the next field, so this
    // value comes back whole only if both are escaped.
    ASSERT_TRUE(http.postUrlFormEncoded(QUrlQuery({{"code", "a+b c&d=é"}})));
    EXPECT_EQ(lastRequest().form(), (QMap<QString, QString> {{"code", "a+b c&d=é"}}));
}

TEST_F(Http, ASilentServerIsLeftByTimeOutOrCancel)
{
    // The server sends 4 of the 10 bytes and then falls silent without closing, so the client has
    // to end the request itself.
    reply = {.body = "0123456789", .cutAfter = 4, .stalls = true};
    http.setTimeout(1000);
    EXPECT_FALSE(http.get());
    EXPECT_EQ(http.error(), kKXErrTimeout);

    const auto progress = KXProgressCreate();
    // Replaces the limit of 1000, which could otherwise end the second request before the cancel
    // does.
    http.setTimeout(0);
    http.setProgress(progress);
    // Waits for the second request, the first being the one that timed out, so that the cancel
    // hits a running transfer. The thread is declared after the progress and joins when destroyed,
    // so the progress outlives it.
    const std::jthread canceller([&] {
        EXPECT_TRUE(waitUntil([&] { return server.requests().size() == 2; }));
        KXProgressSetCancel(progress);
    });
    EXPECT_FALSE(http.get());
    EXPECT_EQ(http.error(), kKXErrCancelled);
    EXPECT_EQ(http.httpResultCode(), 0);
}

TEST_F(Http, SecretsStayOutOfTheLog)
{
    const LogCapture log;
    reply = {500, "no", {{"Location", "http://host/up?upload_id=SECRET"}, {"Set-Cookie", "id=SECRET"}}};
    // The switch is taken over when an object is built. Turning it off right afterwards leaves
    // this one object logging and the fixture's own silent.
    KXHttp::setLog(true);
    KXHttp verbose;
    KXHttp::setLog(false);
    // The harmless parameter stands between two secret ones, to show that hiding a value stops at
    // the next ampersand.
    verbose.setUrl(server.url("/path?access_token=SECRET&page=2&X-Amz-Signature=SECRET"));
    verbose.setHeader("Authorization", "Bearer SECRET");
    verbose.get();

    KXHttpOp op;
    EXPECT_FALSE(op.processReply(verbose));
    // The text must be logged as it stands. Used as a format, "%s" would read an argument that is
    // not there.
    op.httpResult().log(1, "%s");
    EXPECT_THAT(log.text(), HasSubstr("Begin Curl"));
    EXPECT_THAT(log.text(), HasSubstr("%s - Code: 500 Error: 0 Msg: Error: 0 -  HttpCode: 500 Url: "));
    EXPECT_THAT(log.text(), HasSubstr("&page=2&"));
    EXPECT_THAT(log.text(), Not(HasSubstr("SECRET")));
}

TEST_F(Http, RepliesAreParsedByContentType)
{
    // Each row gives a reply, whether processing succeeds, and the number found. JSON succeeds
    // even with status 404; without a JSON type a 200 passes unparsed and a 201 fails; a script
    // type is parsed, so the lone brace is an error.
    const std::tuple<HttpReply, bool, int> cases[] = {
        {HttpReply::json({{"n", 7}}, 404), true, 7},
        {{200, "<html>"}, true, 0},
        {{201, R"({"n":7})"}, false, 0},
        {{500, "{", {{"Content-Type", "text/javascript"}}}, false, 0},
    };
    // One operation reads all the replies, so the 0 after the first row's 7 also shows that the
    // old object was cleared.
    KXHttpOp op;
    for (const auto& [given, outcome, number] : cases) {
        reply = given;
        http.get();
        EXPECT_EQ(op.processReply(http), outcome) << given.status;
        EXPECT_EQ(op.topObject()["n"].toInt(), number) << given.status;
    }
}

TEST_F(Http, AFailedReplyTellsOnlyItsOwnError)
{
    // One operation reads many replies in a row: each failure's text is that reply's, not its predecessors' too.
    KXHttpOp op;
    reply = {500, "down"};
    http.get();
    ASSERT_FALSE(op.processReply(http));
    const QString first = op.httpResult().message;
    EXPECT_TRUE(first.startsWith("Error: 0 -  HttpCode: 500 Url: ")) << first.toStdString();
    http.get();
    ASSERT_FALSE(op.processReply(http));
    // Text carried over from the first failure would make the second message longer.
    EXPECT_EQ(op.httpResult().message, first);
}

TEST_F(Http, OnlyServerFailuresAreRetried)
{
    // The hint replaces a back-off that would outlast the test.
    const KXHttpRetryPolicy policy(2, 3'600'000);
    // Two retries after the first try make three attempts for 503, while 200 and 429 end after
    // one. After the last 503 the client is left with status 0, not 503.
    for (const auto& [status, attempts, finalStatus] : {std::tuple(200, 1, 200), {429, 1, 429}, {503, 3, 0}}) {
        reply = {status, {}, {{"Retry-After", "0"}}};
        int made = 0;
        for (KXHttpRetryIterator loop(policy); loop; ++made) {
            http.setUrl(server.url());
            http.get();
            // Must follow every attempt: this call looks at the reply and decides whether the loop
            // goes round again.
            ASSERT_OK(loop.next(http, nullptr));
        }
        EXPECT_EQ(made, attempts);
        EXPECT_EQ(http.httpResultCode(), finalStatus);
    }

    const auto progress = KXProgressCreate();
    KXProgressSetCancel(progress);
    // A cancelled progress is reported at once, without sitting out the long back-off.
    EXPECT_EQ(KXHttpRetryIterator(policy).next(progress), kKXErrCancelled);
}

} // namespace

namespace {

/// One request of each method, and whether libcurl may send it again by itself when a kept connection breaks off
/// before the reply: only where that does no harm and the body can be given again.
struct MethodCase {
    // Names the case in failure messages, and singles out the empty POST in the test of shared
    // connections.
    const char* name;
    QByteArray verb;
    // What the server should receive. It stays empty for the form, whose multipart text is not
    // spelled out here.
    QByteArray body;
    bool sentAgain;
    std::function<bool(KXHttp&)> send;
};

std::vector<MethodCase> methodCases()
{
    // A device whose upload starts part-way through, as resumed uploads do. Its body goes out without waiting for the
    // server's go-ahead, so that a connection that breaks off has taken it.
    const auto putFrom = [](KXHttp& http) {
        http.setHeader("Expect", {});
        QBuffer device;
        // "skip-" takes 5 bytes and "photo-bytes" the other 11, which match the position and
        // length below.
        device.setData("skip-photo-bytes");
        device.open(QIODevice::ReadOnly);
        device.seek(5);
        return http.put(&device, 11);
    };
    const auto form = [](KXHttp& http) {
        const auto part = KXMakeShared<KXHttpPart>();
        part->setName("photo");
        part->setBody("pixels");
        http.addPart(part);
        return http.postMultipart();
    };
    // PUT may be repeated without harm by the rules of HTTP, yet it is false here: its body comes
    // from a device that has already been read. The bodies of GET and DELETE are in memory and can
    // be given again.
    return {
        {"GET", "GET", {}, true, [](KXHttp& http) { return http.get(); }},
        {"GET with a body", "GET", "query", true, [](KXHttp& http) { return http.getBytes("query"); }},
        {"PUT", "PUT", "photo-bytes", false, putFrom},
        {"DELETE", "DELETE", "item", true, [](KXHttp& http) { return http.deleteBytes("item"); }},
        {"POST", "POST", "record", false, [](KXHttp& http) { return http.post("record"); }},
        {"empty POST", "POST", {}, false, [](KXHttp& http) { return http.post({}); }},
        {"PATCH", "PATCH", "change", false, [](KXHttp& http) { return http.patch("change"); }},
        {"form", "POST", {}, false, form},
    };
}

class HttpConnections : public testing::Test {
protected:
    // Sets the address before the method runs, as the table's functions leave it to the caller.
    // True needs both a completed exchange and status 200.
    static bool send(KXHttp& http, const MethodCase& method, const QUrl& url)
    {
        http.setUrl(url);
        return method.send(http) && http.httpResultCode() == kKXHttpOK;
    }
    static bool get(KXHttp& http, const QUrl& url)
    {
        http.setUrl(url);
        return http.get() && http.httpResultCode() == kKXHttpOK;
    }
    /// Waits until the server has closed every connection that it accepted.
    static bool allClosed(const LoopbackServer& server)
    {
        // Also true while nothing has connected yet, so it only means something after a request.
        return waitUntil([&] { return server.closedCount() == server.connectionCount(); });
    }
};

TEST_F(HttpConnections, ASeriesOfRequestsOnOneObjectSharesAConnectionAndANewOneResumesTheTlsSession)
{
    QTemporaryDir folder;
    const LoopbackTlsIdentity identity = LoopbackTlsIdentity::create();
    ASSERT_TRUE(identity.writeCaFile(folder.filePath("ca.pem")));
    KXHttp::setCertificateAuthorityFile(folder.filePath("ca.pem"));
    // The authority file is set for the whole class, not for one object. The guard takes it back
    // even when an ASSERT leaves the test early.
    const auto untrust = qScopeGuard([] { KXHttp::setCertificateAuthorityFile({}); });

    LoopbackServer plain([](const HttpRequest&) { return HttpReply {200, "ok"}; });
    LoopbackServer tls([](const HttpRequest&) { return HttpReply {200, "ok"}; }, identity);
    for (LoopbackServer* server : {&plain, &tls}) {
        KXHttp http;
        for (const MethodCase& method : methodCases()) {
            // An empty POST goes on a connection of its own.
            if (std::string_view(method.name) != "empty POST")
                EXPECT_TRUE(send(http, method, server->url("/a"))) << method.name;
        }
        // From other threads in turn, one at a time, as jobs send them.
        for (int thread = 0; thread < 3; ++thread)
            std::jthread([&] { EXPECT_TRUE(get(http, server->url("/b"))); }).join();
        // Seven methods and three requests from threads make ten requests over a single
        // connection.
        EXPECT_EQ(server->connectionCount(), 1) << server->url().toString().toStdString();
    }

    // Once the server has closed it, a new connection picks up the TLS session without a full handshake.
    KXHttp http;
    tls.setKeepAliveTime(100);
    ASSERT_TRUE(get(http, tls.url("/c")));
    // Without this wait the next request could still use the old connection, and no session would
    // be resumed.
    ASSERT_TRUE(allClosed(tls));
    ASSERT_TRUE(get(http, tls.url("/d")));
    // One connection from the loop above, one for "/c" and one for "/d"; the new object did not
    // take over the loop's.
    EXPECT_EQ(tls.connectionCount(), 3);
    EXPECT_GE(tls.resumedCount(), 1);
}

TEST_F(HttpConnections, AConnectionThatTheServerClosedWhileIdleIsReplacedUnseen)
{
    LoopbackServer server([](const HttpRequest&) { return HttpReply {200, "ok"}; });
    server.setKeepAliveTime(100);
    KXHttp http;
    for (const MethodCase& method : methodCases()) {
        ASSERT_TRUE(get(http, server.url("/first")));
        // The connection must be gone before the next request starts, or that request would simply
        // travel on it.
        ASSERT_TRUE(allClosed(server)) << method.name;
        // Even methods that may not be sent twice must succeed here: the dead connection is
        // replaced before it has taken any of the request.
        EXPECT_TRUE(send(http, method, server.url("/next"))) << method.name;
        EXPECT_EQ(server.requests().back().method, method.verb) << method.name;
    }
}

TEST_F(HttpConnections, AKeptConnectionThatBreaksOffIsSentAgainOnlyWhereThatIsHarmless)
{
    // Atomic because the handler reads it on the server's side while the test sets it.
    std::atomic<bool> dropNext = false;
    LoopbackServer server([&](const HttpRequest&) {
        HttpReply reply {200, "ok"};
        // Reading and clearing in one step drops exactly one request; a second try gets the normal
        // answer.
        reply.dropped = dropNext.exchange(false);
        return reply;
    });
    KXHttp http;
    for (const MethodCase& method : methodCases()) {
        // Gives each method a working connection to break, since the previous round may have lost
        // its own.
        ASSERT_TRUE(get(http, server.url("/warm")));
        const size_t before = server.requests().size();
        // The server takes the next request on the kept connection and closes it with no reply.
        dropNext = true;
        const bool sent = send(http, method, server.url("/sent"));
        // One copy of the list, so that both ends of the range below belong to the same vector.
        const std::vector<HttpRequest> requests = server.requests();
        const std::vector<HttpRequest> seen(requests.begin() + qsizetype(before), requests.end());

        EXPECT_EQ(sent, method.sentAgain) << method.name;
        // Two means the dropped request and its repeat; one means that the client reported the
        // failure instead.
        ASSERT_EQ(seen.size(), method.sentAgain ? 2u : 1u) << method.name << ": never twice unless harmless";
        for (const HttpRequest& request : seen) {
            EXPECT_EQ(request.method, method.verb) << method.name;
            // Skips the form and the empty POST, whose rows give no body to compare with.
            if (method.verb != "POST" || !method.body.isEmpty())
                EXPECT_EQ(request.body, method.body) << method.name << ": sent again whole";
        }
    }
}

TEST_F(HttpConnections, AServerWhoseKeptConnectionsOutnumberItsThreadsServesANewClientAndClosesNone)
{
    LoopbackServer server([](const HttpRequest&) { return HttpReply {200, "ok"}; });
    // Longer than the request below may wait: kept connections that held threads would keep it waiting.
    server.setKeepAliveTime(600'000);
    std::vector<std::unique_ptr<QTcpSocket>> kept;
    // Sixteen more clients than the pool has threads: if each open connection held one, none would
    // be left for the request at the end. The vector keeps the sockets open until then.
    for (int index = 0; index < LoopbackServer::kPoolThreads + 16; ++index) {
        QTcpSocket& client = *kept.emplace_back(std::make_unique<QTcpSocket>());
        client.connectToHost("127.0.0.1", quint16(server.url().port()));
        ASSERT_TRUE(client.waitForConnected(5000));
        client.write("GET /kept HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray reply;
        // Reads to the end of the reply, so that every connection is idle and not in the middle of
        // an answer. There is no event loop here, so the short wait is what moves the socket's
        // data along.
        ASSERT_TRUE(waitUntil([&] {
            client.waitForReadyRead(10);
            reply += client.readAll();
            return reply.endsWith("ok");
        }));
    }

    KXHttp http;
    http.setUrl(server.url("/new"));
    http.setTimeout(30'000);
    ASSERT_TRUE(http.get());
    EXPECT_EQ(http.httpResultCode(), kKXHttpOK);
    EXPECT_EQ(server.closedCount(), 0) << "an idle connection holds no thread, so none is closed to make way";
}

// Certificate names are only ever waived for servers on this machine.
TEST(HttpHosts, OnlyThisMachineIsLoopback)
{
    const std::pair<const char*, bool> cases[] = {
        {"https://localhost:8443/", true}, {"https://127.0.0.1/", true},
        {"https://127.9.9.9/", true},      {"https://[::1]:4000/", true},
        {"https://example.com/", false},   {"https://localhost.example.com/", false},
        {"https://10.0.0.1/", false},      {"https://127.0.0.1.example/", false},
    };
    for (const auto& [url, loopback] : cases)
        EXPECT_EQ(KXHttp::isLoopback(QUrl(url)), loopback) << url;
}

} // namespace
