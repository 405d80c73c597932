/*
 * Runs the remote inference job against an HTTP service on the loopback interface and checks what
 * it sends, logs and returns. A run creates a job, uploads its inputs, starts it, polls its status
 * and downloads the outputs; a provider fills the first request and receives the final record. The
 * fake service plays the normal course, and a test can replace single replies to force retries,
 * time-outs or refusals. The service records its requests, so the tests can check their order,
 * number and headers after the run. Further tests call the job's static helpers for URLs,
 * timestamps and inline limits directly.
 */
#include "Common/KXCoreML/Remote/KXCoreMLRemoteInferenceJob.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"
#include "SyncServer/LoopbackServer.h"
#include "Tests/Support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <QScopeGuard>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace {

// A distinctive text, so that a search of the log finds it if it leaks.
const QString kToken = "secret-token-123";

/// Puts one input image into the store and keeps what the service sent back.
class ImageProvider final : public KXCoreMLRemoteFeatureProvider {
public:
    int createJob(QJsonObject& request, KXCoreMLRemoteBlobStore& store) override
    {
        // The id "in" ties the blob to the request: the create reply names the same id beside the
        // upload address. The 300 bytes are what the service must receive.
        store.store("in", QByteArray(300, 'p'));
        request["input"] = QJsonObject {{"image", QJsonObject {{"content_type", "image/png"}, {"id", "in"}}}};
        return kKXNoError;
    }
    int updateJob(const QJsonObject& status, KXCoreMLRemoteBlobStore& store) override
    {
        final = status;
        store.load("out", out);
        store.load("mask", mask);
        ++updates;
        return kKXNoError;
    }

    // The record that came with the last update.
    QJsonObject final;
    QByteArray out;
    QByteArray mask;
    // Lets tests tell that a failed run never reached the provider.
    int updates = 0;
};

// Just the number of retries varies; the first attempt isn't counted, so 3 allows four requests.
KXHttpRetryPolicy quickPolicy(int retries)
{
    return KXHttpRetryPolicy(retries, 5, 20, 2.0f, 0.0f, true, false);
}

/// A service that creates "pending" jobs, takes the upload, processes for `processingPolls` polls and succeeds.
class FakeService {
public:
    // The handler keeps a pointer to this object, so a FakeService must stay where it was built;
    // job() takes it by reference.
    explicit FakeService(int processingPolls = 2)
        : mProcessingPolls(processingPolls)
        , mServer([this](const HttpRequest& request) { return handle(request); })
    {
    }

    QString base() const { return mServer.url("/api/").toString(); }
    std::vector<HttpRequest> requests() const { return mServer.requests(); }

    // Is asked before the normal course. An empty optional lets the normal reply through, so a
    // test states just what it changes. Replies made here leave the signature and poll counters
    // alone.
    std::function<std::optional<HttpReply>(const HttpRequest&)> override;
    QByteArray uploaded;

private:
    // Numbers the signatures in the order of the replies: "sig-1" for the create record, "sig-2"
    // for the start record. A test can so tell which record a later request carries.
    HttpReply record(const QJsonObject& object)
    {
        HttpReply reply = HttpReply::json(object);
        reply.headers["X-JWS-Signature"] = "sig-" + QByteArray::number(++mSignatures);
        return reply;
    }

    HttpReply handle(const HttpRequest& request)
    {
        if (override) {
            if (std::optional<HttpReply> reply = override(request))
                return *reply;
        }
        const QString path = request.path();
        // Besides the address, the upload entry gives a header that the client has to send along.
        // The secret in the query must not turn up in the log.
        if (path == "/api/v1_0/predictions/create")
            return record(
                {{"id", "job-1"},
                 {"status", "pending"},
                 {"input",
                  QJsonObject {
                      {"image",
                       QJsonObject {
                           {"content_type", "image/png"},
                           {"id", "in"},
                           {"content_put", QJsonObject {{"url", mServer.url("/upload?X-Sig=upload-secret").toString()},
                                                        {"headers", QJsonObject {{"x-kind", "png"}}}}}}}}}});
        if (path == "/upload") {
            uploaded = request.body;
            return HttpReply {200, {}, {}};
        }
        if (path == "/api/v1_0/predictions/start")
            return record({{"id", "job-1"}, {"status", "processing"}});
        if (path == "/api/v1_0/predictions/status") {
            // With two processing polls, polls 1 and 2 answer "processing" and poll 3 falls
            // through to the finished record.
            if (++mPolls <= mProcessingPolls)
                return record({{"id", "job-1"}, {"status", "processing"}});
            // The two outputs arrive in different ways: "out" has to be downloaded, while "mask"
            // is in the record itself as Base64. The two times are 1250 ms apart, which the log
            // has to show.
            return record(
                {{"id", "job-1"},
                 {"status", "succeeded"},
                 {"started_at", "2024-05-01T10:00:00.250Z"},
                 {"ended_at", "2024-05-01T10:00:01.500Z"},
                 {"output",
                  QJsonArray {
                      QJsonObject {{"content_type", "image/jpeg"},
                                   {"id", "out"},
                                   {"content_get",
                                    QJsonObject {{"url", mServer.url("/download?X-Sig=download-secret").toString()}}}},
                      QJsonObject {{"content_type", "image/png"},
                                   {"id", "mask"},
                                   {"content_data", QString::fromLatin1(QByteArray("mask!").toBase64())}}}}});
        }
        if (path == "/download")
            return HttpReply {200, "result bytes", {}};
        // An unknown path is a client error, so a request to a wrong address fails the run and
        // isn't passed over.
        return HttpReply {404, {}, {}};
    }

    int mProcessingPolls;
    int mPolls = 0;
    int mSignatures = 0;
    // Declared last, so it is built after the counters that its handler uses and destroyed before
    // them.
    LoopbackServer mServer;
};

class RemoteJob : public testing::Test {
protected:
    static void SetUpTestSuite() { KXHttp::startup(); }

    // Builds a job that is ready to run. The jobs of one test share mProvider, so its update count
    // adds up over them.
    KXCoreMLRemoteInferenceJob job(const FakeService& service)
    {
        KXCoreMLRemoteInferenceJob result;
        result.setProblem("image_edit");
        result.setProvider(mProvider);
        result.setInferenceBaseURL(service.base());
        result.setToken(kToken);
        result.setRetryPolicy(quickPolicy(3));
        // Polls have their own budget: a hundred are far more than the default service needs, so a
        // normal run never uses them up.
        KXHttpRetryPolicy polls = quickPolicy(100);
        result.setPollRetryPolicy(polls);
        return result;
    }

    std::shared_ptr<ImageProvider> mProvider = std::make_shared<ImageProvider>();
};

TEST_F(RemoteJob, RunsThroughEveryStateAndKeepsTheTokenToTheService)
{
    FakeService service;
    KXCoreMLRemoteInferenceJob remote = job(service);
    // Starts before the run, so that it also sees the "<new>" state.
    const LogCapture log;
    ASSERT_OK(remote.run(nullptr));

    // The provider hears of the job once, at the end, and not at each poll.
    EXPECT_EQ(mProvider->updates, 1);
    EXPECT_EQ(mProvider->final["status"].toString(), "succeeded");
    EXPECT_EQ(mProvider->out, "result bytes");
    EXPECT_EQ(mProvider->mask, "mask!");
    EXPECT_EQ(service.uploaded, QByteArray(300, 'p'));

    QStringList paths;
    for (const HttpRequest& request : service.requests()) {
        paths << request.method + " " + request.path();
        // Upload and download addresses carry their own signature in the query. The bearer token
        // belongs to the API alone, so for them the header has to be absent.
        const bool toService = request.path().startsWith("/api/");
        EXPECT_EQ(request.header("Authorization"), toService ? "Bearer " + kToken.toUtf8() : QByteArray())
            << request.path().toStdString();
        if (request.path() == "/upload")
            EXPECT_EQ(request.header("x-kind"), "png");
    }
    // Three status requests: two answered with "processing" and one with the result. There is one
    // download, since the mask came inline.
    EXPECT_EQ(paths,
              QStringList({"POST /api/v1_0/predictions/create", "PUT /upload", "POST /api/v1_0/predictions/start",
                           "GET /api/v1_0/predictions/status", "GET /api/v1_0/predictions/status",
                           "GET /api/v1_0/predictions/status", "GET /download"}));
    // Start and status send the last record back as it came, with its signature.
    const std::vector<HttpRequest> requests = service.requests();
    // Request 2 is the start and returns the create record with "sig-1"; request 3 is the first
    // poll and returns the start record with "sig-2". The upload in between brings no new record.
    EXPECT_EQ(requests[2].header("X-JWS-Signature"), "sig-1");
    EXPECT_EQ(requests[3].header("X-JWS-Signature"), "sig-2");
    EXPECT_EQ(QJsonDocument::fromJson(requests[2].body).object()["status"].toString(), "pending");
    EXPECT_EQ(QJsonDocument::fromJson(requests[0].body).object()["problem"].toString(), "image_edit");

    const std::string text = log.text();
    // The full upload and download addresses contain secrets too, so the log may show neither the
    // token nor those queries.
    EXPECT_EQ(text.find(kToken.toStdString()), std::string::npos);
    EXPECT_EQ(text.find("upload-secret"), std::string::npos);
    EXPECT_EQ(text.find("download-secret"), std::string::npos);
    for (const char* state : {"state=<new>", "state=pending", "state=processing", "state=succeeded"}) {
        // The first and the last match are at the same place, so a state is logged once, although
        // "processing" arrives in three records. The line break makes sure that the whole state
        // name is compared.
        const size_t first = text.find(std::string("Inference: remote ") + state + "\n");
        EXPECT_NE(first, std::string::npos) << state;
        EXPECT_EQ(first, text.rfind(std::string("Inference: remote ") + state + "\n")) << state;
    }
    // From 10:00:00.250 to 10:00:01.500 is 1250 ms.
    EXPECT_THAT(text, testing::HasSubstr("job_timing job_id=job-1 status=succeeded started_at=2024-05-01T10:00:00.250Z "
                                         "ended_at=2024-05-01T10:00:01.500Z server_job_ms=1250\n"));
    // The three blobs are the input "in" and the outputs "out" and "mask".
    EXPECT_THAT(text, testing::HasSubstr("Inference: remote run_done status=succeeded blobs=3"));
}

TEST_F(RemoteJob, RetriesServerErrorsAndGivesUpOnClientErrors)
{
    FakeService service;
    int failures = 0;
    service.override = [&](const HttpRequest& request) -> std::optional<HttpReply> {
        // The path is tested first, so just create requests are counted. The first two get 503,
        // and the third falls through to the normal reply.
        if (request.path().endsWith("/create") && failures++ < 2)
            return HttpReply {503, {}, {}};
        // 404 is a client error, which a repetition wouldn't mend: the count below expects a
        // single start request.
        if (request.path().endsWith("/start"))
            return HttpReply {404, {}, {}};
        return std::nullopt;
    };
    const LogCapture log;
    EXPECT_EQ(job(service).run(nullptr), kKXErrRemoteInference);
    // A 503 is an answer from the server, so the transport reports no error; the first of three
    // retries follows.
    EXPECT_THAT(log.text(), testing::ContainsRegex("create_response status=503 bytes=0 transport_error=0 "
                                                   "transport_message=\"[^\"]*\" retry=1/3"));
    EXPECT_THAT(log.text(), testing::HasSubstr("start_failed error=1126"));
    int starts = 0;
    for (const HttpRequest& request : service.requests())
        starts += request.path().endsWith("/start");
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(mProvider->updates, 0);

    // Every attempt failing: the first and three retries.
    FakeService down;
    down.override = [](const HttpRequest&) -> std::optional<HttpReply> { return HttpReply {503, {}, {}}; };
    EXPECT_EQ(job(down).run(nullptr), kKXErrRemoteInference);
    // Create is the one request that gets sent here: 1 attempt + 3 retries = 4.
    EXPECT_EQ(down.requests().size(), 4u);
}

TEST_F(RemoteJob, ACancelDuringAPollWaitEndsTheRunAtOnce)
{
    // More polls than the test can make, so the job doesn't finish by itself.
    FakeService service(1000000);
    KXCoreMLRemoteInferenceJob remote = job(service);
    // Makes the wait between polls very long, so that a run can't end in time by merely noticing
    // the cancel at the next poll.
    remote.setPollRetryPolicy(KXHttpRetryPolicy(100, 60000, 60000, 1.0f, 0.0f, true, false));
    const auto progress = KXProgressCreate();
    std::thread canceller([&] {
        // Create, upload and start are the first three requests, so by the third the run is about
        // to poll or already waiting.
        EXPECT_TRUE(waitUntil([&] { return service.requests().size() >= 3; }));
        KXProgressSetCancel(progress.get());
    });
    const auto start = std::chrono::steady_clock::now();
    const LogCapture log;
    EXPECT_EQ(remote.run(progress.get()), kKXErrCancelled);
    // The thread uses locals of this test by reference, so it must end before they go. The check
    // above is an EXPECT, which doesn't return early and leave the thread unjoined.
    canceller.join();
    // A run that slept out its poll wait would break this bound.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_THAT(log.text(), testing::HasSubstr("run_failed error=1007"));
    // A cancel is noted as the end of the run, but not reported as an error event.
    EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr("Event 1007")));
}

TEST_F(RemoteJob, PollingIsBoundedAndAPendingJobIsNotUploadedAgain)
{
    // The service never finishes: once the polls are used up, the run fails instead of reporting success.
    FakeService slow(1000000);
    KXCoreMLRemoteInferenceJob remote = job(slow);
    // No retries for polls: the first "processing" answer already uses up the budget.
    remote.setPollRetryPolicy(quickPolicy(0));
    const LogCapture log;
    // Running out of polls has an error of its own, different from that of a failing service.
    EXPECT_EQ(remote.run(nullptr), kKXErrTimeout);
    EXPECT_THAT(log.text(), testing::HasSubstr("Inference: remote poll_retry_exhausted"));
    EXPECT_EQ(mProvider->updates, 0);

    // A start that answers "pending" is polled, not uploaded and started again.
    FakeService lazy;
    int statusPolls = 0;
    lazy.override = [&](const HttpRequest& request) -> std::optional<HttpReply> {
        // Start always answers "pending", and so do the first two polls; statusPolls goes up on
        // status requests alone. From the third poll on the normal course takes over with two
        // "processing" answers, so the fifth poll brings the result.
        if (request.path().endsWith("/start") || (request.path().endsWith("/status") && statusPolls++ < 2))
            return HttpReply::json({{"id", "job-1"}, {"status", "pending"}});
        return std::nullopt;
    };
    ASSERT_OK(job(lazy).run(nullptr));
    int uploads = 0;
    int starts = 0;
    for (const HttpRequest& request : lazy.requests()) {
        uploads += request.path() == "/upload";
        starts += request.path().endsWith("/start");
    }
    // "pending" is also the state in which a new job uploads its inputs, so the run has to
    // remember that it has done this and has asked for the start.
    EXPECT_EQ(uploads, 1);
    EXPECT_EQ(starts, 1);
}

// What the run refuses rather than loop on. A create reply that names no status would have each turn of the run
// create another remote job: the run creates one and ends as for a status it doesn't know.
TEST_F(RemoteJob, RefusesWhatItWouldLoopOn)
{
    struct Row {
        const char* name;
        QJsonObject createReply;
        int status;
    };
    // A missing status and one of the wrong type both leave the run without a state to go on from.
    const Row rows[] = {
        {"no status", {{"id", "job-1"}}, kKXErrRemoteInference},
        {"a status that is no text", {{"id", "job-1"}, {"status", 3}}, kKXErrRemoteInference},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new service and counter for each row; the provider is shared, and its count has to
        // stay 0 throughout.
        FakeService service;
        int creates = 0;
        service.override = [&](const HttpRequest& request) -> std::optional<HttpReply> {
            if (!request.path().endsWith("/create"))
                return std::nullopt;
            // A run that created on would meet a failed job from the fifth on.
            if (++creates >= 5)
                return HttpReply::json({{"id", "job-1"}, {"status", "failed"}});
            return HttpReply::json(row.createReply);
        };
        EXPECT_EQ(job(service).run(nullptr), row.status);
        // The error alone wouldn't prove it: a run that kept creating would also end with one, at
        // the fifth reply.
        EXPECT_EQ(creates, 1);
        EXPECT_EQ(mProvider->updates, 0);
    }
}

TEST_F(RemoteJob, TransfersGoOnlyToTheWeb)
{
    FakeService service;
    // Just the create reply is replaced. It sends the upload to a file address instead of a web
    // address.
    service.override = [&](const HttpRequest& request) -> std::optional<HttpReply> {
        if (!request.path().endsWith("/create"))
            return std::nullopt;
        return HttpReply::json(
            {{"status", "pending"},
             {"input",
              QJsonObject {{"image", QJsonObject {{"content_type", "image/png"},
                                                  {"id", "in"},
                                                  {"content_put", QJsonObject {{"url", "file:///tmp/x"}}}}}}}});
    };
    // The HTTP client refuses every other scheme, so nothing is written and the upload fails.
    EXPECT_EQ(job(service).run(nullptr), kKXErrRemoteInference);
    // A file of this name may exist for other reasons, so what counts is whether it holds the 300
    // bytes of the upload.
    EXPECT_FALSE(QFileInfo::exists("/tmp/x") && readFile("/tmp/x") == QByteArray(300, 'p'));
}

TEST_F(RemoteJob, AJobWithoutTokenIsInvalidToRun)
{
    KXCoreMLRemoteInferenceJob remote;
    EXPECT_FALSE(remote.valid());
    remote.setProblem("p");
    remote.setProvider(mProvider);
    // valid() asks for a problem and a provider but not for a token; run() checks that as well.
    EXPECT_TRUE(remote.valid());
    const LogCapture log;
    EXPECT_EQ(remote.run(nullptr), kKXErrNoObject);
    EXPECT_THAT(log.text(), testing::HasSubstr("run_invalid provider=0 problem_empty=0 token=1"));

    // The setters bring values into range instead of refusing them: negative ones become 0, and
    // the failure rate, a percentage, stops at 100.
    remote.setInlineCreateBodyMaxBytes(-5);
    EXPECT_EQ(remote.inlineCreateBodyMaxBytes(), 0);
    remote.setFaultInjectionFatalFailureRate(150);
    EXPECT_EQ(remote.faultInjectionFatalFailureRate(), 100);
    remote.setFaultInjectionRetryableFailureRate(-3);
    EXPECT_EQ(remote.faultInjectionRetryableFailureRate(), 0);
    remote.setPollIntervalMS(-1);
    EXPECT_EQ(remote.pollIntervalMS(), 0);
    const uint64_t first = KXCoreMLRemoteInferenceJob::createJobTypeID();
    EXPECT_GE(first, 1000u);
    // The ids go up by one from call to call, so two callers never share one.
    EXPECT_EQ(KXCoreMLRemoteInferenceJob::createJobTypeID(), first + 1);
}

TEST(RemoteRequests, EndpointsTimestampsAndLimits)
{
    struct Endpoint {
        QString base;
        QString url;
    };
    // Slashes at the end of the base are dropped, so the path is joined with exactly one; a port
    // stays. An empty base leaves just the path.
    for (const Endpoint& test : {Endpoint {"https://h/api", "https://h/api/v1_0/predictions/create"},
                                 Endpoint {"https://h/api//", "https://h/api/v1_0/predictions/create"},
                                 Endpoint {"https://h:8443", "https://h:8443/v1_0/predictions/create"},
                                 Endpoint {"", "/v1_0/predictions/create"}})
        EXPECT_EQ(KXCoreMLRemoteInferenceJob::endpointURL(test.base, "/v1_0/predictions/create").toString(), test.url)
            << test.base.toStdString();

    int64_t zoned = 0;
    int64_t plain = 0;
    // A time without a zone is read as UTC and not as local time, so the result doesn't depend on
    // the machine's settings. The value is in milliseconds since 1970.
    ASSERT_TRUE(KXCoreMLRemoteInferenceJob::parseServerJobTimestamp("2024-05-01T10:00:00.250Z", zoned));
    ASSERT_TRUE(KXCoreMLRemoteInferenceJob::parseServerJobTimestamp("2024-05-01T10:00:00.250", plain));
    EXPECT_EQ(zoned, plain);
    EXPECT_EQ(zoned, 1714557600250);
    int64_t untouched = 7;
    // A text that can't be read leaves the caller's value as it was.
    EXPECT_FALSE(KXCoreMLRemoteInferenceJob::parseServerJobTimestamp("", untouched));
    EXPECT_FALSE(KXCoreMLRemoteInferenceJob::parseServerJobTimestamp("no date", untouched));
    EXPECT_EQ(untouched, 7);

    KXHttp::startup();
    // A reply body with the status and number of limits it should give. The limit of "a" defaults
    // to 1000, so just the row with another value names it.
    struct Limits {
        QByteArray body;
        int status;
        size_t problems;
        int64_t a = 1000;
    };
    // 2^63 passes the range check but no signed 64-bit integer holds it: it is kept as the largest limit there is,
    // where a plain truncation would make it the smallest.
    for (const Limits& test :
         {Limits {R"({"problems": {"a": {"inline_max_bytes": 1000}}})", 0, 1}, Limits {R"({"problems": {}})", 0, 0},
          Limits {R"({"problems": {"a": {"inline_max_bytes": 9223372036854775808}}})", 0, 1,
                  std::numeric_limits<int64_t>::max()},
          Limits {R"({"problems": {"a": {"inline_max_bytes": 1e19}}})", kKXErrRemoteInference, 0},
          Limits {R"({"problems": {"a": 1000}})", kKXErrRemoteInference, 0},
          Limits {R"({"problems": {"a": {"inline_max_bytes": 1000}, "b": {"inline_max_bytes": -1}}})",
                  kKXErrRemoteInference, 0},
          Limits {R"({"problems": []})", kKXErrRemoteInference, 0}, Limits {"[]", kKXErrRemoteInference, 0}}) {
        SCOPED_TRACE(test.body.toStdString());
        LoopbackServer server([&](const HttpRequest&) { return HttpReply {200, test.body, {}}; });
        // Starts with an old entry to show that the result replaces the map. In the rows with an
        // error it ends up empty, even where one problem is valid and another isn't: no partial
        // result is kept.
        KXCoreMLRemoteInferenceJob::InlineLimits limits {{"stale", 1}};
        EXPECT_EQ(KXCoreMLRemoteInferenceJob::fetchInlinePayloadLimits(server.url().toString(), kToken, quickPolicy(0),
                                                                       nullptr, limits),
                  test.status);
        EXPECT_EQ(limits.size(), test.problems);
        if (test.problems)
            EXPECT_EQ(limits["a"], test.a);
        // Unlike the transfers, this request goes to the service itself and so carries the token.
        EXPECT_EQ(server.requests().front().header("Authorization"), "Bearer " + kToken.toUtf8());
    }
    // Without a base address there is nowhere to ask, which is a different error from a bad reply.
    KXCoreMLRemoteInferenceJob::InlineLimits limits;
    EXPECT_EQ(KXCoreMLRemoteInferenceJob::fetchInlinePayloadLimits("", kToken, quickPolicy(0), nullptr, limits),
              kKXErrNoObject);
}

// A service that takes the connection and never answers would hold the worker, and every job behind it, for good:
// the limits request gives up after its time-out.
TEST(RemoteLimits, GiveUpOnAServiceThatNeverAnswers)
{
    KXHttp::startup();
    // The kernel completes the connection for a listening socket that nobody accepts from; nothing is ever read.
    SilentListener silent(4);
    ASSERT_TRUE(silent.isListening());
    const QString url = silent.url("http");

    KXCoreMLRemoteInferenceJob::InlineLimits limits {{"stale", 1}};
    const auto started = std::chrono::steady_clock::now();
    // No retries, so the test waits for one time-out and not for several in a row.
    EXPECT_EQ(KXCoreMLRemoteInferenceJob::fetchInlinePayloadLimits(
                  url, kToken, KXHttpRetryPolicy(0, 5, 20, 2.0f, 0.0f, false, false), nullptr, limits),
              kKXErrTimeout);
    // A generous bound for slow machines, not the time-out itself; it just has to tell giving up
    // from hanging.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    // The old limits are gone after a time-out too, so a caller can't go on with stale ones.
    EXPECT_TRUE(limits.empty());
}

} // namespace
