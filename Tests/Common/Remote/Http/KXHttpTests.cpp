#include "Common/Remote/Http/KXHttp.h"
#include "Common/Remote/Http/KXHttpOp.h"
#include "Common/Remote/Http/KXHttpRetryIterator.h"
#include "SyncServer/LoopbackServer.h"
#include "Tests/Support/TestSupport.h"

#include <QBuffer>
#include <QUrlQuery>

using testing::HasSubstr;
using testing::Not;

namespace {

/// A client aimed at a server that gives every request the reply that the test has set.
class Http : public testing::Test {
protected:
    Http() { http.setUrl(server.url("/path")); }

    HttpRequest lastRequest() const { return server.requests().back(); }

    HttpReply reply;
    LoopbackServer server {[this](const HttpRequest&) { return reply; }};
    KXHttp http;
};

TEST_F(Http, EachMethodSendsItsVerbAndBody)
{
    const QByteArray body("a\0b\xff", 4);
    QBuffer device;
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
    http.setBasicAuthentication("user", "word");
    for (const auto& [send, verb, sent] : cases) {
        ASSERT_TRUE(send()) << verb.constData();
        EXPECT_EQ(lastRequest().method, verb);
        EXPECT_EQ(lastRequest().body, sent);
        EXPECT_EQ(lastRequest().header("Authorization"), "Basic dXNlcjp3b3Jk");
    }

    EXPECT_FALSE(http.put(&device, 100));
    EXPECT_EQ(http.error(), 26) << "a short device is a read error";
}

TEST_F(Http, RedirectsAreReturnedAndOtherSchemesRefused)
{
    reply = {302, "moved", {{"Location", "/elsewhere"}, {"Content-Type", "text/plain"}}};
    ASSERT_TRUE(http.get());
    EXPECT_EQ(http.httpResultCode(), 302);
    EXPECT_EQ(http.replyHeader("location"), "/elsewhere");
    EXPECT_EQ(http.replyContentType(), "text/plain");
    EXPECT_EQ(server.requests().size(), 1u);

    http.setUrl(QUrl::fromLocalFile(sourcePath("README.md")));
    EXPECT_FALSE(http.get());
    EXPECT_EQ(http.httpResultCode(), 0);
    EXPECT_EQ(http.readAllBytes(), "");
}

TEST_F(Http, TextsCannotBreakOutOfHeadersOrForms)
{
    const auto part = KXMakeShared<KXHttpPart>();
    part->setName("photo");
    part->setFilename("a\r\nX-Evil: 1.jpg");
    part->setHeader("Content-Type", "image/jpeg");
    part->setBody("pixels");
    http.addPart(part);
    http.setHeader("X-Title", "one\r\nX-Evil: 1");
    ASSERT_TRUE(http.postMultipart());
    EXPECT_EQ(lastRequest().header("X-Title"), "one X-Evil: 1");
    EXPECT_THAT(lastRequest().body.toStdString(),
                HasSubstr("filename=\"a X-Evil: 1.jpg\"\r\nContent-Type: image/jpeg\r\n\r\npixels\r\n"));

    ASSERT_TRUE(http.postUrlFormEncoded(QUrlQuery({{"code", "a+b c&d=é"}})));
    EXPECT_EQ(lastRequest().form(), (QMap<QString, QString> {{"code", "a+b c&d=é"}}));
}

TEST_F(Http, OnlyASuccessfulBodyGoesToTheDownloadDevice)
{
    QBuffer device;
    device.open(QIODevice::WriteOnly);
    http.setDownloadDevice(&device);
    reply = {404, "missing"};
    ASSERT_TRUE(http.get());
    EXPECT_EQ(http.readAllBytes(), "missing");

    reply = {.body = "0123456789", .repeat = 1000};
    ASSERT_TRUE(http.get());
    EXPECT_EQ(device.data(), reply.body.repeated(1000));
    EXPECT_EQ(http.readAllBytes(), "");
}

TEST_F(Http, ASilentServerIsLeftByTimeOutOrCancel)
{
    reply = {.body = "0123456789", .cutAfter = 4, .stalls = true};
    http.setStallTimeout(1);
    EXPECT_FALSE(http.get());
    EXPECT_EQ(http.error(), kKXErrTimeout);

    const auto progress = KXProgressCreate();
    http.setStallTimeout(0);
    http.setProgress(progress);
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
    KXHttp::setLog(true);
    KXHttp verbose;
    KXHttp::setLog(false);
    verbose.setUrl(server.url("/path?access_token=SECRET&page=2&X-Amz-Signature=SECRET"));
    verbose.setHeader("Authorization", "Bearer SECRET");
    verbose.get();

    KXHttpOp op;
    EXPECT_FALSE(op.processReply(verbose));
    op.httpResult().log(1, "%s");
    EXPECT_THAT(log.text(), HasSubstr("Begin Curl"));
    EXPECT_THAT(log.text(), HasSubstr("%s - Code: 500 Error: 0 Msg: Error: 0 -  HttpCode: 500 Url: "));
    EXPECT_THAT(log.text(), HasSubstr("&page=2&"));
    EXPECT_THAT(log.text(), Not(HasSubstr("SECRET")));
}

TEST_F(Http, RepliesAreParsedByContentType)
{
    const std::tuple<HttpReply, bool, int> cases[] = {
        {HttpReply::json({{"n", 7}}, 404), true, 7},
        {{200, "<html>"}, true, 0},
        {{201, R"({"n":7})"}, false, 0},
        {{500, "{", {{"Content-Type", "text/javascript"}}}, false, 0},
    };
    KXHttpOp op;
    for (const auto& [given, outcome, number] : cases) {
        reply = given;
        http.get();
        EXPECT_EQ(op.processReply(http), outcome) << given.status;
        EXPECT_EQ(op.topObject()["n"].toInt(), number) << given.status;
    }
}

TEST_F(Http, OnlyServerFailuresAreRetried)
{
    // The hint replaces a back-off that would outlast the test.
    const KXHttpRetryPolicy policy(2, 3'600'000);
    for (const auto& [status, attempts, finalStatus] : {std::tuple(200, 1, 200), {429, 1, 429}, {503, 3, 0}}) {
        reply = {status, {}, {{"Retry-After", "0"}}};
        int made = 0;
        for (KXHttpRetryIterator loop(policy); loop; ++made) {
            http.setUrl(server.url());
            http.get();
            ASSERT_OK(loop.next(http, nullptr));
        }
        EXPECT_EQ(made, attempts);
        EXPECT_EQ(http.httpResultCode(), finalStatus);
    }

    const auto progress = KXProgressCreate();
    KXProgressSetCancel(progress);
    EXPECT_EQ(KXHttpRetryIterator(policy).next(progress), kKXErrCancelled);
}

} // namespace

namespace {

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
