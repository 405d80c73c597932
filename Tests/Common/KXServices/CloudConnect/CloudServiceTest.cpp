#include "Common/KXCoreImage/Filters/Raw/Develop/KXQtCoreRawCalibration.h"
#include "Common/KXServices/CloudConnect/IKXCloudPhotoBuilder.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectConfig.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFace.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Foundation/CFData.h"
#include "SyncServer/SyncServerStandIn.h"
#include "Tests/Support/TestSupport.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <QTimeZone>
#include <QUuid>
#include <future>
#include <set>

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <thread>

namespace {

/// The whole-transfer time-out that the last transfer set up on this thread was given, or -1 for none.
thread_local long tTransferTimeoutMs = -1;

} // namespace

// Every transfer of this program passes its settings through here on their way to libcurl, so that a test sees the
// limits a request was sent with.
extern "C" CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...)
{
    using SetOption = CURLcode (*)(CURL*, CURLoption, ...);
    // RTLD_NEXT looks for the next definition after this one in the load order, which is libcurl's
    // own; calling it by name would land here again and recurse without end. The static runs the
    // look-up once, on the first call. The function's name stands in parentheses in its definition
    // because curl's headers may define a macro of the same name.
    static const auto real = reinterpret_cast<SetOption>(dlsym(RTLD_NEXT, "curl_easy_setopt"));
    va_list arguments;
    // The option is an enumeration, passed as an int as every caller of libcurl passes it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wvarargs"
    va_start(arguments, option);
#pragma GCC diagnostic pop
    CURLcode result = CURLE_OK;
    // The number of an option tells the type of its argument, and va_arg must read exactly the
    // type that was passed, or the behaviour is undefined. CURLOPT_TIMEOUT_MS is 155, below the
    // pointer options that start at 10000, so it is read as a long; CURLOPT_URL is 10002 and is
    // read as a pointer.
    if (option < CURLOPTTYPE_OBJECTPOINT) {
        const long value = va_arg(arguments, long);
        // The value is noted before libcurl judges it and for this thread alone, so a test has to
        // run its transfer on its own thread to see it. A limit set in whole seconds through
        // CURLOPT_TIMEOUT would not show here.
        if (option == CURLOPT_TIMEOUT_MS)
            tTransferTimeoutMs = value;
        result = real(handle, option, value);
    } else if (option < CURLOPTTYPE_FUNCTIONPOINT || option >= CURLOPTTYPE_BLOB) {
        // Blob options lie above all the other ranges but take a pointer to a struct, so they
        // share this branch with the object pointers. That is why the condition names two separate
        // ranges and has to come before the tests for functions and offsets.
        result = real(handle, option, va_arg(arguments, void*));
    } else if (option < CURLOPTTYPE_OFF_T) {
        using Function = void (*)();
        result = real(handle, option, va_arg(arguments, Function));
    } else {
        // What is left takes a curl_off_t, which is 64 bits wide even where a long has 32, so it
        // can't share the first branch.
        result = real(handle, option, va_arg(arguments, curl_off_t));
    }
    va_end(arguments);
    return result;
}

namespace {

/// Reads the account's parameters and clients as the sync facade does, for a call that only its code matters to.
int readParams(KXCloudConnectService& client)
{
    KXCloudConnectService::_SyncParams params;
    std::vector<_KXCloudConnectClientData> clients;
    // The call goes out as POST /api/config, the request that tests make fail or stall when they
    // need an ordinary call of a logged-in client. The parameters and clients it fills in are
    // dropped with the function's locals.
    return client.getParams(nullptr, params, clients);
}

/// A develop preset's record as the server lists it, named by its UUID.
QJsonObject presetRecord(const QString& uuid)
{
    // One text serves as GUID, UUID and name, so a test that builds pages of records tells them
    // apart by that text alone. The paging tests use the same record for preset categories too.
    return {{"guid", uuid},
            {"uuid", uuid},
            {"name", uuid},
            {"usage", int(kKXNDUsagePreset)},
            {"plugins", QJsonArray {QString(kKXVeskPluginIDDevelop)}},
            {"modified", "2024-01-01T00:00:00Z"}};
}

/// A stand-in server whose authority the HTTP client trusts, an account on it, and a client enrolled with it.
class CloudService : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The file must be written before the HTTP client is pointed at it. A failed ASSERT in
        // SetUp() keeps the test body from running, so a missing certificate shows here and not as
        // a connection error in a test.
        ASSERT_TRUE(mServer.writeCaFile(mFolder.filePath("ca.pem")));
        KXHttp::setCertificateAuthorityFile(mFolder.filePath("ca.pem"));
        mServer.addAccount("a@example.com", "pw");
    }

    // The authority is set for the whole process, not for a client, so it is taken back before the
    // next test. TearDown() runs while the fixture's folder still exists, so the setting doesn't
    // outlive the file it names.
    void TearDown() override { KXHttp::setCertificateAuthorityFile({}); }

    // Returns a client that is enrolled and logged in, ready for calls. Two calls with different
    // GUIDs give two devices of the same account, which is how the tests write with one and read
    // with the other. Its checks are EXPECTs, since an ASSERT can't be used in a function that
    // returns a value: after a failure the test still goes on with the client.
    KXSharedPtrCpp<KXCloudConnectService> makeClient(const QString& clientGuid = "client-a",
                                                     KXCloudConnectService::AuthCallback callback = nullptr)
    {
        auto client = KXMakeShared<KXCloudConnectService>(nullptr, std::move(callback));
        // The allowed domains have to be known before a server name is given, because a name
        // outside them is ignored. Here the server's own name is the one allowed entry.
        client->setServerSettings({}, {mServer.serverName()});
        client->updateServerURLs(mServer.serverName());
        client->setTimeout(10000);
        _KXCloudConnectEnrollParams params;
        params.email = "a@example.com";
        params.password = "pw";
        params.clientGuid = clientGuid;
        params.clientName = "Desk";
        params.clientType = "desktop";
        // The secret follows from the GUID, so tests can write out "secret-client-a" when they
        // check a proof or log in by hand.
        params.secret = "secret-" + clientGuid;
        KXCloudConnectService::_EnrollResponse enrolled;
        EXPECT_OK(client->enroll(params, nullptr, enrolled));
        KXCloudConnectService::_AuthenticateResponse response;
        // Enrolment yields the user ID that the login needs; with an empty one initialize() would
        // store the secret and not log in. This sends the single POST /api/authenticate of a new
        // client, so tests that count logins start from one, and the pause between logins runs
        // from here.
        EXPECT_OK(client->initialize(mServer.serverName(), clientGuid, enrolled.userId, params.secret, 1, 1, nullptr,
                                     response));
        return client;
    }

    // Members are destroyed in reverse order, so the server goes before the folder that holds its
    // certificate file.
    QTemporaryDir mFolder;
    SyncServerStandIn mServer;
};

TEST(CloudServiceProof, AProofNamesItsCounterAndHidesTheSecret)
{
    // Twelve bytes in Base64 without padding, which the same secret reads back and another doesn't.
    const QString proof = KXCloudConnectService::proofFor(42, "s3cret");
    // Twelve bytes are 96 bits, and at 6 bits a character that makes exactly 16 characters, so
    // there is no padding to leave out.
    EXPECT_EQ(proof.size(), 16);
    EXPECT_EQ(QByteArray::fromBase64(proof.toLatin1()).size(), 12);
    EXPECT_EQ(KXCloudConnectService::counterFromProof(proof, "s3cret"), 42);
    // A wrong secret and an empty one give -1 rather than some other number, so a caller can tell
    // a refusal from a counter by its sign.
    EXPECT_EQ(KXCloudConnectService::counterFromProof(proof, "other"), -1);
    EXPECT_EQ(KXCloudConnectService::counterFromProof(proof, {}), -1);
    // One who reads a request and knows its counter, as anyone who counts the requests may, unmixes the proof's bytes
    // with the counter's digits: that gives neither the secret nor any run of its bytes.
    for (const QString& secret : {QString("s3cret"), QString("a secret longer than twelve bytes")}) {
        // The counter 1000 as the twelve digits that a proof mixes in, filled up with zeros on the
        // left. A proof that merely combined these digits with the secret by XOR would give the
        // secret back in the loop below.
        const QByteArray digits("000000001000");
        QByteArray mixed = QByteArray::fromBase64(KXCloudConnectService::proofFor(1000, secret).toLatin1());
        // The loop reads one digit for each byte of the proof, so the lengths must agree before it
        // starts.
        ASSERT_EQ(mixed.size(), digits.size());
        for (qsizetype index = 0; index < mixed.size(); ++index)
            mixed[index] = char(mixed[index] ^ digits[index]);
        // Four bytes are compared in both directions: the start of the secret must not turn up in
        // the unmixed bytes, nor the start of those bytes anywhere in the secret. The second check
        // also catches a proof that uses a part of the secret other than its start.
        EXPECT_FALSE(mixed.contains(secret.toUtf8().left(4))) << secret.toStdString();
        EXPECT_FALSE(secret.toUtf8().contains(mixed.left(4))) << secret.toStdString();
    }
    // What doesn't unmix into 12 digits names no counter.
    for (const QString& value : {QString(), QString("proof"), proof + "AA", proof.left(12), QString(16, '*')})
        EXPECT_EQ(KXCloudConnectService::counterFromProof(value, "s3cret"), -1) << value.toStdString();
    // Twelve blanks encode to 16 valid characters, so this value has the length and the alphabet
    // of a real proof. A check of the form alone would let it through; what fails is that it
    // doesn't unmix into digits.
    const QString spaces = QString::fromLatin1(QByteArray(12, ' ').toBase64(QByteArray::OmitTrailingEquals));
    EXPECT_EQ(KXCloudConnectService::counterFromProof(spaces, "s3cret"), -1);
}

TEST(CloudServiceProof, EachHeaderOfAClientWithASecretCarriesTheNextCounter)
{
    // A header needs no server: the counter and the secret are held by the client, so this test
    // runs without the fixture.
    auto client = KXMakeShared<KXCloudConnectService>(nullptr, nullptr);
    KXCloudConnectService::_AuthenticateResponse response;
    // Without a user ID the client stores the secret and doesn't log in.
    ASSERT_OK(client->initialize({}, "client-a", {}, "s3cret", 1, 1, nullptr, response));
    const QString first = client->commonHeader()["highlight_manner"].toString();
    const QString second = client->commonHeader()["highlight_manner"].toString();
    EXPECT_EQ(first.size(), 16);
    EXPECT_NE(first, second);
    // Two headers built one after the other lie two apart in the counter, not one: if the first
    // names n, the second names n + 2. Code that predicts the next value from the last one has to
    // use that step.
    EXPECT_EQ(client->readHighlightManner(second), client->readHighlightManner(first) + 2);
    // The client's own reader uses the secret it was initialized with, so it must agree with the
    // static function given the same secret.
    EXPECT_EQ(client->readHighlightManner(first), KXCloudConnectService::counterFromProof(first, "s3cret"));
}

TEST(CloudServiceUrls, ACustomServerMustEndInAnAllowedDomainAtALabel)
{
    auto client = KXMakeShared<KXCloudConnectService>(nullptr, nullptr);
    client->setServerSettings("https://base.example", {"sync.example"});
    client->updateServerURLs({});
    // With no custom server named, the base URL applies and the endpoint's path is appended to it.
    EXPECT_EQ(client->endpoint(KXCloudConnectService::kPhotos).toString(), "https://base.example/api/photos");
    client->updateServerURLs("EU.sync.example");
    // The label in front of the allowed domain may have capitals; the URL shows the host in lower
    // case.
    EXPECT_EQ(client->endpoint(KXCloudConnectService::kRestore).toString(), "https://eu.sync.example/api/restore");
    client->updateServerURLs({});
    client->updateServerURLs("eu.sync.example");
    EXPECT_EQ(client->endpoint(KXCloudConnectService::kRestore).toString(), "https://eu.sync.example/api/restore");
    // Names that end in the domain but not at a label, or that would take the requests to another host, and a port
    // that the allowed domain doesn't name.
    for (const char* name :
         {"evilsync.example", "sync.example.evil.net", "x@sync.example", "sync.example/x", "evil/x.sync.example",
          "evil.net?.sync.example", "evil.net#.sync.example", "EU.SYNC.EXAMPLE", "eu.sync.example:8443"}) {
        // A refused name leaves the server set before in place. The endpoint therefore still names
        // eu.sync.example in each round, and the rounds don't depend on one another as long as the
        // names are refused.
        client->updateServerURLs(name);
        EXPECT_EQ(client->endpoint(KXCloudConnectService::kRestore).toString(), "https://eu.sync.example/api/restore")
            << name;
    }
    // A server on a port of its own, such as one on the loopback address, is allowed by a domain that names it.
    client->setServerSettings({}, {"127.0.0.1:8443"});
    client->updateServerURLs("127.0.0.1:8443");
    EXPECT_EQ(client->endpoint(KXCloudConnectService::kRestore).toString(), "https://127.0.0.1:8443/api/restore");
    client->updateServerURLs("127.0.0.1:9443");
    EXPECT_EQ(client->endpoint(KXCloudConnectService::kRestore).toString(), "https://127.0.0.1:8443/api/restore");
}

// A configuration without a batch size (read as 0) or with a negative one still sends a record a request: batches of
// none would never end.
TEST(CloudServiceBatches, ABatchHoldsAtLeastOneRecord)
{
    auto client = KXMakeShared<KXCloudConnectService>(nullptr, nullptr);
    for (const auto& [given, used] : {std::pair {0, 1}, std::pair {-5, 1}, std::pair {3, 3}}) {
        // Both 0 and -5 read back as 1, while 3 is kept as given, so the floor touches no usable
        // value.
        client->setBatchSize(given);
        EXPECT_EQ(client->batchSize(), used) << given;
    }
}

TEST(CloudServiceLog, SecretsAreRedactedAtAnyDepth)
{
    // Sensitive fields stand at three places: at the top, in an object inside an array, and in a
    // nested object. A redaction that handled objects but didn't walk arrays would miss the
    // session token.
    const QJsonObject body {{"secret", "s1"},
                            {"photos", QJsonArray {QJsonObject {{"session_token", "t1"}, {"name", "n"}}}},
                            {"nested", QJsonObject {{"storage_key", "k1"}}}};
    const QByteArray shown = QJsonDocument(KXCloudConnectService::redacted(body).toObject()).toJson();
    // Two of the texts are key names, not values, so redacting a session token or a storage key
    // has to take its key out of the log too and not just blank the value.
    for (const char* secret : {"s1", "t1", "k1", "session_token", "storage_key"})
        EXPECT_FALSE(shown.contains(secret)) << secret;
    // An ordinary field next to a redacted one must survive; otherwise an empty object would pass
    // the checks above.
    EXPECT_TRUE(shown.contains("\"n\""));
}

TEST_F(CloudService, EnrolmentLogsInAndEverySecondRequestCarriesAFreshProof)
{
    const auto client = makeClient();
    EXPECT_TRUE(client->isLoggedIn());
    KXCloudConnectService::_SyncParams params;
    std::vector<_KXCloudConnectClientData> clients;
    ASSERT_OK(client->getParams(nullptr, params, clients));
    // The server's configuration supplies this number, so the value shows that the reply was
    // parsed and not just that the call succeeded.
    EXPECT_EQ(params.batchSize, 200);
    // Requests carry proofs under the secret; the server refuses a request whose proof is made with another.
    const std::vector<HttpRequest> requests = mServer.requests();
    const QJsonObject last = requests.back().json();
    // A counter of 0 or more means that the proof unmixes under this client's secret; a proof made
    // with another secret would read as -1.
    EXPECT_GE(KXCloudConnectService::counterFromProof(last["highlight_manner"].toString(), "secret-client-a"), 0);
    // The secret itself may travel in two requests only: the enrolment, which hands it to the
    // server, and the login. The others prove it through the header, so its text in any other body
    // fails the test.
    for (const HttpRequest& request : requests)
        EXPECT_FALSE(request.body.contains("secret-client-a") && request.path() != "/api/enrollment"
                     && request.path() != "/api/authenticate");
}

TEST_F(CloudService, A401RenewsTheSessionByItselfOnceThePauseBetweenLoginsHasPassed)
{
    const auto client = makeClient();
    // The server forgets the session once the pause after the login has passed: the call fails, and the renewal
    // leaves the client logged in for the next one.
    QThread::msleep(300);
    // The server now answers 401 to the token that the client still believes in, so the client
    // learns of it from its next call.
    mServer.expireSessions();
    // The call that met the 401 is not repeated after the renewal: it answers unauthorized
    // although the client has a new session by then. A caller has to ask again, as the next
    // readParams() does.
    EXPECT_EQ(readParams(*client), kKXErrUnauthorized);
    EXPECT_TRUE(client->isLoggedIn());
    // One login came from makeClient() and one from the renewal.
    EXPECT_EQ(mServer.count("POST /api/authenticate"), 2);
    EXPECT_OK(readParams(*client));

    // Right after that login, within the pause, the renewal is not sent: the client has no session until a call after
    // the pause logs in.
    mServer.expireSessions();
    EXPECT_EQ(readParams(*client), kKXErrUnauthorized);
    EXPECT_FALSE(client->isLoggedIn());
    // The count stays at two, which shows that the renewal was held back on the client's side and
    // not refused by the server.
    EXPECT_EQ(mServer.count("POST /api/authenticate"), 2);
    QThread::msleep(300);
    // Here the client has no session at all, so the call logs in first and then sends its own
    // request. It succeeds at once, unlike the call that ran into the 401.
    EXPECT_OK(readParams(*client));
    EXPECT_EQ(mServer.count("POST /api/authenticate"), 3);
}

TEST_F(CloudService, ARenewalThatAnotherLoginJustMadeNeedlessKeepsTheSessionAndTellsTheCallback)
{
    std::vector<int> told;
    // The callback writes to a local by reference, so the list is declared before the client and
    // outlives it.
    const auto client = makeClient(
        "client-a", [&](int code, const KXCloudConnectService::_AuthenticateResponse&) { told.push_back(code); });
    // Drops whatever the enrolment and first login reported, so that the comparison below sees the
    // renewal alone.
    told.clear();
    client->setLogParams({.level = 1});
    const LogCapture log;
    // The session is due for renewal at once, but a login went out a moment ago: its session serves.
    client->setSessionLifetime(0);
    // With a lifetime of 0, two milliseconds are enough to make the session older than it may be,
    // yet far too short for the pause between logins to end. Both conditions have to hold for this
    // case to arise.
    QThread::msleep(2);
    const int logins = mServer.count("POST /api/authenticate");
    EXPECT_OK(client->checkSession(nullptr));
    EXPECT_TRUE(client->isLoggedIn());
    EXPECT_EQ(mServer.count("POST /api/authenticate"), logins);
    // The callback is told once and with no error. A host that takes a callback with an error for
    // a lost connection would otherwise react to a login that wasn't needed.
    EXPECT_EQ(told, std::vector<int> {kKXNoError}) << "a login that isn't sent is no failure";
    EXPECT_NE(log.text().find("Vyn Sync: Session renewed after "), std::string::npos) << log.text();
}

TEST_F(CloudService, ALoginRightAfterAnotherIsNoSuccessWithoutAToken)
{
    const auto client = makeClient();
    KXCloudConnectService::_AuthenticateResponse response;
    // Asked for directly, a login within the pause answers with this code and brings no token.
    // checkSession() in the test before counts the same situation as a success, because there the
    // session already held still serves.
    EXPECT_EQ(client->authenticate("client-a", "secret-client-a", 1, 1, nullptr, response), kKXErrTooManyRequests);
    EXPECT_TRUE(response.sessionToken.isEmpty());
}

TEST_F(CloudService, LoginsAskedForFasterThanTheirIntervalStillLetOneOut)
{
    const auto client = makeClient();
    const int sent = mServer.count("POST /api/authenticate");
    // Callers that ask again within the interval of one another, as the jobs put back after a server's 401s do: the
    // interval runs from the last login sent, so one goes out once it has passed.
    QElapsedTimer clock;
    clock.start();
    // The loop asks about every 50 ms, well inside the pause, which the 300 ms sleeps of other
    // tests are long enough to outlast. If each refused attempt restarted the pause, it would
    // never end and the 5 second bound would stop the loop with no new login.
    while (mServer.count("POST /api/authenticate") == sent && clock.elapsed() < 5000) {
        KXCloudConnectService::_AuthenticateResponse response;
        (void)client->authenticate("client-a", "secret-client-a", 1, 1, nullptr, response);
        QThread::msleep(50);
    }
    EXPECT_GT(mServer.count("POST /api/authenticate"), sent);
}

TEST_F(CloudService, ALoginWithoutAGuidOrSecretIsRefusedEvenRightAfterAnother)
{
    const auto client = makeClient();
    const size_t sent = mServer.requests().size();
    const struct {
        const char* guid;
        const char* secret;
    } cases[] = {{"", "secret-client-a"}, {"client-a", ""}};
    // This runs straight after makeClient()'s login, so the pause is still on. The expected code
    // is the one for bad parameters, which shows that the GUID and secret are checked before the
    // pause is.
    for (const auto& login : cases) {
        KXCloudConnectService::_AuthenticateResponse response;
        EXPECT_EQ(client->authenticate(login.guid, login.secret, 1, 1, nullptr, response), kKXErrBadParam)
            << login.guid << "/" << login.secret;
    }
    // The refusal happens in the client: not even a request without credentials reaches the
    // server.
    EXPECT_EQ(mServer.requests().size(), sent);
}

TEST_F(CloudService, ALoginAnsweredUpgradeRequiredIsAnHttpError)
{
    const auto client = makeClient();
    // Without this sleep the login would be held back as too early and the canned 426 would never
    // be fetched.
    QThread::msleep(300);
    mServer.failNext("POST /api/authenticate", HttpReply::json({{"status", "ERROR"}}, 426));
    KXCloudConnectService::_AuthenticateResponse response;
    // A login has no code of its own for 426; it falls under the general HTTP error, and a caller
    // that wants to know more reads the status from the response.
    EXPECT_EQ(client->authenticate("client-a", "secret-client-a", 1, 1, nullptr, response), kKXErrHttpStatus);
    EXPECT_EQ(response.httpStatus, 426);
}

TEST_F(CloudService, ARefusedClientStaysRefusedWhateverItsLoginsBring)
{
    const auto client = makeClient();
    const QString userId = client->userId();
    mServer.expireSessions();
    mServer.failNext("POST /api/authenticate", HttpReply::json({{"status", "ERROR"}}, 403));
    QThread::msleep(300);
    // The call meets a 401, the renewal it sets off is answered with 403, and that marks the
    // client as refused. A 401 alone doesn't do this.
    EXPECT_NE(readParams(*client), kKXNoError);
    EXPECT_TRUE(client->sessionRefused());
    // From here on the client answers by itself with "not ready" instead of asking the server.
    EXPECT_EQ(readParams(*client), kKXErrNotReady);

    // A login that the server refuses again, one that isn't sent, and one that the server takes: the client holds a
    // session after the last, and still asks the server nothing.
    KXCloudConnectService::_AuthenticateResponse response;
    // After a failed login the tests wait for more than a second, not 300 ms, so that the next one
    // is really sent and fetches the canned 403.
    QThread::msleep(1300);
    mServer.failNext("POST /api/authenticate", HttpReply::json({{"status", "ERROR"}}, 403));
    EXPECT_EQ(client->initialize(mServer.serverName(), "client-a", userId, "secret-client-a", 1, 1, nullptr, response),
              kKXErrForbidden);
    EXPECT_TRUE(client->sessionRefused());
    // Without a user ID initialize() only stores the secret and reports success, so a success from
    // it doesn't prove a login and must not lift the refusal.
    EXPECT_OK(client->initialize(mServer.serverName(), "client-a", {}, "secret-client-a", 1, 1, nullptr, response));
    EXPECT_TRUE(client->sessionRefused());
    QThread::msleep(1500);
    // Clears what the refused login left in the response, so that it holds nothing but the outcome
    // of the next one.
    response = {};
    EXPECT_OK(client->initialize(mServer.serverName(), "client-a", userId, "secret-client-a", 1, 1, nullptr, response));
    EXPECT_TRUE(client->isLoggedIn());
    // Holding a session and being refused are two separate states, and both are true here. Code
    // that asks only isLoggedIn() would take this client for a working one.
    EXPECT_TRUE(client->sessionRefused());
    const size_t sent = mServer.requests().size();
    EXPECT_EQ(readParams(*client), kKXErrNotReady);
    EXPECT_EQ(client->checkSession(nullptr), kKXErrNotReady);
    // Neither the ordinary call nor the session check adds a request, so the refusal is applied
    // before any session is looked at.
    EXPECT_EQ(mServer.requests().size(), sent);
}

TEST_F(CloudService, AnEnrollmentTheServerTakesLeavesARefusalInPlace)
{
    const auto client = makeClient();
    mServer.expireSessions();
    mServer.failNext("POST /api/authenticate", HttpReply::json({{"status", "ERROR"}}, 403));
    QThread::msleep(300);
    // The 401 and the refused renewal put the client into the refused state, as in the test
    // before; the assertion that follows makes sure of it, since the rest would prove nothing
    // without it.
    EXPECT_NE(readParams(*client), kKXNoError);
    ASSERT_TRUE(client->sessionRefused());

    // Enrolling again hands the client a session of the server's own, which the refused client doesn't use.
    _KXCloudConnectEnrollParams params {.email = "a@example.com",
                                        .password = "pw",
                                        .clientName = "Desk",
                                        .clientGuid = "client-a",
                                        .clientType = "desktop",
                                        .secret = "secret-client-a"};
    KXCloudConnectService::_EnrollResponse enrolled;
    ASSERT_OK(client->enroll(params, nullptr, enrolled));
    EXPECT_TRUE(client->isLoggedIn());
    EXPECT_TRUE(client->sessionRefused());
    const size_t sent = mServer.requests().size();
    // The enrolment left a session behind, yet the call stops at the refusal and the request count
    // stays the same.
    EXPECT_EQ(readParams(*client), kKXErrNotReady);
    EXPECT_EQ(mServer.requests().size(), sent);
}

TEST_F(CloudService, ARenewalThatLeavesNoSessionAnswersUnauthorized)
{
    const auto client = makeClient();
    // A login that fails leaves the client without a session and answers with its own code.
    QThread::msleep(300);
    mServer.failNext("POST /api/authenticate", HttpReply::json({{"status", "ERROR"}}, 500));
    // A server error at the login is passed on as its own code and ends the session, but unlike a
    // 403 it doesn't mark the client as refused, so a later login may still go out.
    EXPECT_EQ(client->resetSession(), kKXErrServerError);
    EXPECT_FALSE(client->isLoggedIn());
    EXPECT_FALSE(client->sessionRefused());
    // One that the server times out goes on to the callback, and without a session answers unauthorized.
    QThread::msleep(1300);
    HttpReply stall = HttpReply::json({{"status", "OK"}});
    // The reply is cut before its first byte and the connection is left open, so the client sees a
    // server that took the request and says nothing.
    stall.cutAfter = 0;
    stall.stalls = true;
    // Shortens the 10 seconds that makeClient() set, so that the stalled login gives up after one
    // second.
    client->setTimeout(1000);
    mServer.failNext("POST /api/authenticate", stall);
    // The time-out itself isn't what the caller gets: the renewal ended with no session, and that
    // is reported as unauthorized.
    EXPECT_EQ(client->checkSession(nullptr), kKXErrUnauthorized);
    EXPECT_FALSE(client->isLoggedIn());
}

TEST_F(CloudService, APostAlwaysAnswersWithAnObjectAndAGetOrDeleteOnlyWithWhatA200Brought)
{
    auto client = KXMakeShared<KXCloudConnectService>(nullptr, nullptr);
    // A client without a secret sends an empty proof and takes no value of the counter: its enrolment is the first.
    EXPECT_EQ(client->commonHeader()["highlight_manner"].toString(), QString());
    EXPECT_EQ(client->commonHeader()["highlight_manner"].toString(), QString());

    // The calls below take whole URLs, so the client needs neither a server name nor a session for
    // them.
    const QUrl base = QUrl(QString("https://%1").arg(mServer.serverName()));
    const QJsonObject stale {{"stale", true}};
    // What a POST answers with, whatever the status, and whether a GET or a DELETE empties the caller's reply.
    struct Case {
        const char* name;
        HttpReply reply;
        QJsonObject posted;
        bool emptyForGet;
    };
    // The second row holds valid JSON but is labelled as text, and counts as no object: the
    // content type decides, not the body. The third row shows the split between the methods: a
    // POST hands over an error's body, while a GET or a DELETE leaves the caller's object as it
    // was.
    const Case cases[] = {
        {"no object", {200, "[1, 2]", {{"Content-Type", "application/json"}}}, {}, true},
        {"JSON in a text reply", {200, "{\"status\": \"OK\"}", {{"Content-Type", "text/plain"}}}, {}, true},
        {"an error",
         {500, "{\"status\": \"ERROR\"}", {{"Content-Type", "application/json"}}},
         {{"status", "ERROR"}},
         false},
    };
    for (const Case& fault : cases) {
        SCOPED_TRACE(fault.name);
        mServer.onRequest = [&](const HttpRequest&) { return fault.reply; };
        int status = -1;
        // The reply starts out with a field of its own, so the test can tell an answer that was
        // emptied from one that was left alone.
        QJsonObject reply = stale;
        // A reply with status 500 still counts as a completed call: the return value tells of the
        // transfer, and the caller has to judge the status separately.
        EXPECT_OK(client->postJson(base.resolved(QUrl("/api/config")), QJsonDocument(QJsonObject {}), 0, nullptr,
                                   &status, &reply));
        EXPECT_EQ(status, fault.reply.status);
        EXPECT_EQ(reply, fault.posted);
        reply = stale;
        KXHttp http;
        EXPECT_OK(client->getJson(base.resolved(QUrl("/api/config")), QJsonDocument(QJsonObject {}), 0, &http, nullptr,
                                  &status, &reply));
        EXPECT_EQ(reply, fault.emptyForGet ? QJsonObject {} : stale);
        reply = stale;
        EXPECT_OK(client->deleteJson(base.resolved(QUrl("/api/config")), QJsonDocument(QJsonObject {}), 0, nullptr,
                                     &status, &reply));
        EXPECT_EQ(reply, fault.emptyForGet ? QJsonObject {} : stale);
    }
    // The handler refers to the loop's variables, which are gone by now, so it has to be removed
    // before the next request arrives.
    mServer.onRequest = nullptr;

    // A POST that reached no server answers with an empty object too.
    int status = -1;
    QJsonObject reply = stale;
    // Port 1 on the loopback address stands for a server that can't be reached. The status of 0
    // means that no reply came, and even then the stale object has to be emptied, so a caller can
    // read it without looking at the code first.
    EXPECT_NE(client->postJson(QUrl("https://127.0.0.1:1/api/config"), QJsonDocument(QJsonObject {}), 0, nullptr,
                               &status, &reply),
              kKXNoError);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(reply.isEmpty());

    client->setServerSettings({}, {mServer.serverName()});
    client->updateServerURLs(mServer.serverName());
    _KXCloudConnectEnrollParams params {.email = "a@example.com",
                                        .password = "pw",
                                        .clientName = "Desk",
                                        .clientGuid = "client-n",
                                        .clientType = "desktop",
                                        .secret = "secret-n"};
    KXCloudConnectService::_EnrollResponse enrolled;
    ASSERT_OK(client->enroll(params, nullptr, enrolled));
    // Sequence 0 shows that the two headers and the posts above took no value of the counter,
    // since the client had no secret then.
    EXPECT_EQ(mServer.requests().back().json()["sequence"].toInt(), 0);
}

TEST_F(CloudService, MessagesPageInOrderAndAPageOfNothingNewEnds)
{
    const auto client = makeClient();
    // More changes than one page of messages holds, so that the read below has to ask several
    // times.
    std::vector<KXCloudConnectChange> changes(1201);
    for (size_t index = 0; index < changes.size(); ++index) {
        changes[index].guid = QString("g%1").arg(index);
        changes[index].type = kCloudChangeUpdate;
        changes[index].objectType = kCloudObjectPhoto;
        changes[index].clientGuid = "client-a";
    }
    ASSERT_OK(client->storeChanges(changes, nullptr));
    std::vector<KXCloudConnectChange> read;
    QString lastIndex;
    ASSERT_OK(client->getMessages({}, "000000000000", read, lastIndex));
    ASSERT_EQ(read.size(), 1201u);
    EXPECT_EQ(read.front().guid, "g0");
    EXPECT_EQ(read.back().guid, "g1200");
    // The index handed back for the next read is not the newest: of 1201 messages it is the one at
    // position 1195, with five more after it. A caller that goes on from there must be ready to
    // meet those last messages again.
    EXPECT_EQ(lastIndex, read[1201 - 6].index);
    EXPECT_EQ(mServer.count("GET /api/messages"), 3);

    // A server that says "more pages" but sends nothing new doesn't make the client ask for ever.
    mServer.failNext("GET /api/messages",
                     HttpReply::json({{"status", "OK"}, {"results", QJsonArray {}}, {"more_pages", true}}));
    read.clear();
    // The list was emptied just above, so the expression picks "000000000001" as the index to
    // start from. An empty page with the promise of more has to end the read as a success, not as
    // an error.
    EXPECT_OK(client->getMessages({}, read.empty() ? "000000000001" : "", read, lastIndex));
    EXPECT_TRUE(read.empty());
}

TEST_F(CloudService, ASentMessageNamesItsHintsItemByItsGuidKeyAndAKeyItCannotNameByTheEmptyKey)
{
    // This client has no catalog: a key of the catalog's can't be turned into the item's GUID.
    const auto client = makeClient();
    // A key with the catalog's origin and a local value means nothing to another client. Without a
    // catalog to look it up in, the client can't replace it by a GUID.
    KXExploreKey catalogKey(std::string("42"), KXExploreKey::kOriginExploreService);
    catalogKey.setItemType(kExploreItemTypePhoto);
    const KXExploreKey guidKey = KXCloudConnectModel::makeGuidKey("photo-7", kExploreItemTypePhoto);
    // What a key read back is made of; an empty one reads as no key.
    const auto parts = [](const KXExploreKey& key) {
        return key.isValid() ? std::tuple(key.value(), int(key.origin()), key.isGuid(), int(key.itemType()))
                             : std::tuple(std::string(), 0, false, 0);
    };
    // Each row pairs a key with the JSON expected on the wire and with the key expected when that
    // JSON is read again. For the catalog key the last one is empty: what can't be named is lost
    // on the way and doesn't arrive as a wrong item.
    const struct {
        const char* what;
        KXExploreKey key;
        QJsonObject sent;
        KXExploreKey read;
    } cases[] = {
        {"a GUID key",
         guidKey,
         {{"key", "photo-7"},
          {"isGuid", true},
          {"origin", int(KXExploreKey::kOriginCloudConnect)},
          {"itemType", int(kExploreItemTypePhoto)}},
         guidKey},
        {"a catalog key that names no item",
         catalogKey,
         {{"key", ""}, {"isGuid", false}, {"origin", 0}, {"itemType", 0}},
         {}},
        {"no key", {}, {}, {}},
    };
    std::vector<KXCloudConnectChange> changes;
    for (const auto& row : cases)
        changes.push_back({.guid = "folder-1",
                           .type = kCloudChangeUpdate,
                           .objectType = kCloudObjectFolder,
                           .changeHint = int(kExploreHintChildAdded),
                           .changeId = row.key});
    ASSERT_OK(client->storeChanges(changes, nullptr));
    const QJsonArray sent = mServer.requests().back().json()["changes"].toArray();
    ASSERT_EQ(sent.size(), 3);
    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(cases[index].what);
        const QJsonObject message = sent[index].toObject();
        // A message without a key leaves "change_id" out altogether, while a key that can't be
        // named is sent with empty fields. The two differ on the wire but read back alike, as no
        // key.
        EXPECT_EQ(message.contains("change_id"), !cases[index].sent.isEmpty());
        EXPECT_EQ(message["change_id"].toObject(), cases[index].sent);
        KXCloudConnectChange read;
        KXCloudConnectService::changeFromJson(message, read);
        EXPECT_EQ(parts(read.changeId), parts(cases[index].read));
    }
    // A peer that sends the key by its "key" and "itemType" alone is read the same.
    KXCloudConnectChange fromPeer;
    KXCloudConnectService::changeFromJson(
        {{"guid", "folder-1"},
         {"change_id", QJsonObject {{"key", "photo-7"}, {"itemType", int(kExploreItemTypePhoto)}}}},
        fromPeer);
    EXPECT_EQ(parts(fromPeer.changeId), parts(guidKey));
}

TEST_F(CloudService, AMessagePageThatLeavesNoNewIndexEndsThePaging)
{
    // A server that answers every page with the same messages and more to come: the paging goes on only while the
    // last message of a page names an index past the one asked for.
    const auto client = makeClient();
    // In the first row, page one brings index 7, which is past the empty start, so the client asks
    // again; page two repeats it and the read stops after two requests. In the other rows the
    // first page already names no index to go on from, so one request is all.
    const struct {
        const char* what;
        QJsonObject last;
        int requests;
        QString readIndex;
    } cases[] = {
        {"the last index repeated", {{"guid", "g"}, {"index", "000000000007"}}, 2, "000000000007"},
        {"a last message without an index", {{"guid", "g"}}, 1, ""},
        {"a numeric index, which is no index text", {{"guid", "g"}, {"index", 7}}, 1, ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        int asked = 0;
        mServer.onRequest = [&](const HttpRequest& request) {
            if (request.path() != "/api/messages")
                return HttpReply {0};
            // A client that kept asking is stopped here.
            if (++asked > 5)
                return HttpReply::json({{"status", "ERROR"}}, 500);
            return HttpReply::json({{"status", "OK"}, {"results", QJsonArray {row.last}}, {"more_pages", true}});
        };
        std::vector<KXCloudConnectChange> read;
        QString lastIndex = "before";
        EXPECT_OK(client->getMessages({}, "", read, lastIndex));
        mServer.onRequest = nullptr;
        EXPECT_EQ(asked, row.requests);
        // The server sends one message a page, so the count equals the number of requests. The
        // repeated message is kept: the client doesn't remove duplicates, and its caller sees the
        // same message twice.
        EXPECT_EQ(read.size(), size_t(row.requests));
        if (read.empty())
            continue;
        EXPECT_EQ(read.back().index, row.readIndex);
        // The index passed in held the text "before", so this also shows that the call overwrites
        // it, even with an empty text when the single message read has no index.
        EXPECT_EQ(lastIndex, read.size() == 1 ? row.readIndex : read[1].index);
    }
}

TEST_F(CloudService, FolderAndPhotoRecordsTravelAndComeBackAsCloudItems)
{
    const auto a = makeClient("client-a");
    auto folder = KXMakeShared<KXExploreFolder>();
    folder->setGuid("folder-1");
    folder->setName("Trip");
    folder->setPath(KXQtPath("/home/a/Trip", true));
    folder->setCloudConnectRoot(true);
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("photo-1");
    photo->setName("one.jpg");
    // Five billion is more than 32 bits can hold (4294967296 values), so a size cut to an int
    // anywhere on the way would come back changed.
    photo->setSize(5000000000LL);
    // The parent is named by its GUID and not by a catalog key, so it can be sent by a client
    // without a catalog, and a second device can resolve it.
    KXExploreKey parent(QString("folder-1"), KXExploreKey::kOriginCloudConnect);
    parent.setGuid(true);
    parent.setItemType(kExploreItemTypeFolder);
    photo->setParent(parent);
    ASSERT_OK(a->storeFolder({folder.get()}, {}, true, nullptr));
    ASSERT_OK(a->storePhoto({photo.get()}, {}, true, nullptr));

    // A second device of the same account: what it reads can only have come through the server.
    const auto b = makeClient("client-b");
    std::vector<KXExploreKey> inventory;
    KXHttp http;
    ASSERT_OK(b->getPhotosInventory(false, &http, nullptr, inventory));
    ASSERT_EQ(inventory.size(), 1u);
    std::vector<_KXCloudConnectPhotoDownloadRec> photos;
    ASSERT_OK(b->getPhotos(inventory, true, &http, nullptr, photos));
    ASSERT_EQ(photos.size(), 1u);
    // The record hands over a reference that the caller owns. Adopting it takes that reference
    // without adding one, so it is released once at the end of the test.
    const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(photos[0].item);
    EXPECT_EQ(item->name(), "one.jpg");
    EXPECT_EQ(item->size(), 5000000000LL);
    EXPECT_TRUE(item->isCloudConnectObject());
    // The item wasn't made by this client's catalog, so it arrives marked as synced, and its key
    // has the cloud's origin.
    EXPECT_EQ(item->getCloudConnect(), kKXCloudConnectStateSynced);
    EXPECT_EQ(item->id().origin(), KXExploreKey::kOriginCloudConnect);
    EXPECT_EQ(QString::fromStdString(item->parent().value()), "folder-1");

    std::vector<KXExploreFolder*> folders;
    ASSERT_OK(b->getFolders({parent}, nullptr, folders));
    ASSERT_EQ(folders.size(), 1u);
    const auto read = KXSharedPtrCpp<KXExploreFolder>::adopt(folders[0]);
    EXPECT_EQ(read->name(), "Trip");
    EXPECT_TRUE(read->getCloudConnectRoot());
}

// A call builds its header once: every batch of an upload and every page of a read carries the same header values,
// its proof among them, and the server takes each of them, since they differ from each other.
TEST_F(CloudService, EveryBatchAndPageOfACallGoesWithTheOneHeaderOfItsCall)
{
    const auto client = makeClient("client-a");
    // Three records of each kind meet batches of two, so an upload takes two requests: two
    // records, then one. With one message a page, reading three messages takes three requests. The
    // sizes are this small so that each call in the table needs more than one request.
    client->setBatchSize(2);
    mServer.photoPageSize = 1;
    mServer.settingsPageSize = 2;
    mServer.messagePageSize = 1;
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> photos, folders, albums;
    std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> presets, settings;
    std::vector<KXExploreKey> photoKeys;
    std::vector<QString> photoGuids;
    std::vector<IKXCloudConnect::PhotoSettings> settingsEntries;
    for (int index = 0; index < 3; ++index) {
        auto photo = KXMakeShared<KXExplorePhoto>();
        photo->setGuid(QString("photo-%1").arg(index));
        photo->setName(QString("p%1.jpg").arg(index));
        photos.push_back(photo);
        KXExploreKey key(photo->guid(), KXExploreKey::kOriginCloudConnect);
        key.setGuid(true);
        key.setItemType(kExploreItemTypePhoto);
        photoKeys.push_back(key);
        auto folder = KXMakeShared<KXExploreFolder>();
        folder->setGuid(QString("folder-%1").arg(index));
        folder->setPath(KXQtPath(QString("/home/a/f%1").arg(index), true));
        folders.push_back(folder);
        auto album = KXMakeShared<KXExploreAlbum>();
        album->setGuid(QString("album-%1").arg(index));
        albums.push_back(album);
        auto preset = KXMakeShared<KXNDPresetWrapper>();
        preset->setUUID(QString("0a1b2c3d-0000-4000-8000-00000000000%1").arg(index).toStdString());
        preset->setUsage(kKXNDUsagePreset);
        preset->setName(QString("Preset %1").arg(index));
        preset->setPluginID({kKXVeskPluginIDDevelop});
        const QByteArray text = "settings";
        const auto data = KXAdoptC(CFDataCreate(nullptr, text.constData(), text.size()));
        preset->setData(data.get(), false);
        preset->setModified(QDateTime::currentDateTimeUtc());
        presets.push_back(preset);
        auto setting = KXMakeShared<KXNDPresetWrapper>();
        setting->setUUID(QString("settings-%1").arg(index).toStdString());
        setting->setUsage(kKXNDUsagePhotoSettings);
        setting->setPluginID({kKXVeskPluginIDDevelop});
        setting->setData(data.get(), false);
        settings.push_back(setting);
        photoGuids.push_back(photo->guid());
        settingsEntries.push_back({setting.get(), photo->guid()});
    }
    // The store calls take plain pointers. The vectors of shared pointers keep ownership and have
    // to live until the calls return, which they do as locals of the test.
    const auto raw = []<typename T>(const std::vector<KXSharedPtrCpp<T>>& held) {
        std::vector<T*> out;
        for (const KXSharedPtrCpp<T>& item : held)
            out.push_back(item.get());
        return out;
    };
    // Takes a pointer to a member so that one function can count any of the account's maps. The
    // lock is held for the look-up and the count, since the server works on the same account on
    // its own threads.
    const auto stored = [&](auto member) {
        const std::lock_guard guard(mServer.lock());
        return (mServer.account("a@example.com")->*member).size();
    };
    size_t read = 0;
    // The rows run from top to bottom and build on one another: photos and settings are read after
    // they were stored, and the photos are deleted last. Changing the order would break the
    // counts.
    const struct {
        const char* call;
        std::function<int()> run;
        std::function<size_t()> arrived;
        int requests;
    } cases[] = {
        {"GET /api/messages",
         [&] {
             std::vector<KXCloudConnectChange> changes;
             for (int index = 0; index < 3; ++index)
                 changes.push_back({.guid = QString("photo-%1").arg(index),
                                    .type = kCloudChangeUpdate,
                                    .objectType = kCloudObjectPhoto});
             // The row stores its own messages first. That request is a POST, so it isn't counted
             // under the row's "GET /api/messages".
             if (const int code = client->storeChanges(changes, nullptr); code != kKXNoError)
                 return code;
             std::vector<KXCloudConnectChange> changed;
             QString last;
             const int code = client->getMessages({}, "000000000000", changed, last);
             read = changed.size();
             return code;
         },
         [&] { return read; }, 3},
        {"POST /api/photos", [&] { return client->storePhoto(raw(photos), {}, false, nullptr); },
         [&] { return stored(&SyncServerStandIn::Account::photos); }, 2},
        {"POST /api/folders", [&] { return client->storeFolder(raw(folders), {}, false, nullptr); },
         [&] { return stored(&SyncServerStandIn::Account::folders); }, 2},
        {"POST /api/albums", [&] { return client->storeAlbums(raw(albums), {}, false, nullptr); },
         [&] { return stored(&SyncServerStandIn::Account::albums); }, 2},
        {"POST /api/presets", [&] { return client->setPresets(raw(presets), nullptr); },
         [&] { return stored(&SyncServerStandIn::Account::presets); }, 2},
        {"GET /api/photos",
         [&] {
             KXHttp http;
             std::vector<_KXCloudConnectPhotoDownloadRec> results;
             const int code = client->getPhotos(photoKeys, false, &http, nullptr, results);
             read = results.size();
             // Each downloaded item comes with a reference that belongs to the caller. The vector
             // holds plain pointers and wouldn't release them.
             for (const auto& result : results)
                 result.item->Release();
             return code;
         },
         [&] { return read; }, 3},
        {"POST /api/settings", [&] { return client->setSettingForPhotos(settingsEntries, nullptr); },
         [&] { return stored(&SyncServerStandIn::Account::settings); }, 2},
        {"GET /api/settings",
         [&] {
             KXHttp http;
             IKXCloudConnect::SettingsMap results;
             const int code = client->getSettingsForPhoto(photoGuids, &http, nullptr, {}, results);
             read = results.size();
             return code;
         },
         [&] { return read; }, 2},
        {"DELETE /api/photos", [&] { return client->removePhotos(photoKeys, false, nullptr); },
         [&] { return 3 - stored(&SyncServerStandIn::Account::photos); }, 2},
    };
    const QStringList headerKeys {"highlight_manner", "api_version", "user_id", "session_token"};
    for (const auto& row : cases) {
        // The server's record of requests keeps growing over the whole test, so each row looks
        // only at what came after this position.
        const size_t before = mServer.requests().size();
        EXPECT_OK(row.run()) << row.call;
        EXPECT_EQ(row.arrived(), 3u) << row.call;
        const std::vector<HttpRequest> requests = mServer.requests();
        QList<QJsonObject> headers;
        for (size_t index = before; index < requests.size(); ++index) {
            const HttpRequest& request = requests[index];
            // Keeps the requests of the call under test and skips others that the row set off,
            // such as a login or the storing of messages.
            if (QString::fromLatin1(request.method) + ' ' + request.path() != row.call)
                continue;
            QJsonObject header;
            for (const QString& key : headerKeys)
                header[key] = request.json()[key];
            headers << header;
        }
        EXPECT_EQ(headers.size(), row.requests) << row.call;
        if (headers.isEmpty())
            continue;
        // Equal headers alone would prove little, as four missing fields are equal too. So the
        // first header must hold a full proof and a session token before the others are compared
        // with it.
        EXPECT_EQ(headers.front()["highlight_manner"].toString().size(), 16) << row.call;
        EXPECT_FALSE(headers.front()["session_token"].toString().isEmpty()) << row.call;
        for (const QJsonObject& header : headers)
            EXPECT_EQ(header, headers.front()) << row.call;
    }
}

TEST_F(CloudService, AClientOfNoCatalogTurnsNoCatalogKeyIntoAWireKey)
{
    const auto client = makeClient("client-a");
    const KXExploreKey catalogKey(QString("folder-bytes"), KXExploreKey::kOriginExploreService);
    // The output key starts with a value of its own, so the test can see whether a failed
    // conversion touches it.
    KXExploreKey wire(QString("left"), KXExploreKey::kOriginCloudConnect);
    // A key of the cloud needs no catalog.
    ASSERT_OK(client->toWireKey(wire, wire, 0));
    // A key that already has the cloud's origin passes through unchanged, even with the same
    // object as input and output.
    EXPECT_EQ(wire.value(), "left");

    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("photo-1");
    photo->setParent(catalogKey);
    auto folder = KXMakeShared<KXExploreFolder>();
    folder->setGuid("folder-1");
    folder->setParent(catalogKey);
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setGuid("album-1");
    album->setParent(catalogKey);
    const size_t before = mServer.requests().size();
    const struct {
        const char* what;
        std::function<int()> call;
    } cases[] = {
        {"toWireKey", [&] { return client->toWireKey(catalogKey, wire, 0); }},
        {"toWireKey of a given type", [&] { return client->toWireKey(catalogKey, wire, kExploreItemTypeFolder); }},
        {"wireKeysToJson",
         [&] {
             QJsonArray array;
             const int code = client->wireKeysToJson({catalogKey}, array);
             EXPECT_TRUE(array.isEmpty());
             return code;
         }},
        {"storePhoto", [&] { return client->storePhoto({photo.get()}, {}, false, nullptr); }},
        {"storeFolder", [&] { return client->storeFolder({folder.get()}, {}, false, nullptr); }},
        {"storeAlbums", [&] { return client->storeAlbums({album.get()}, {}, false, nullptr); }},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(row.call(), kKXErrNotReady) << row.what;
        // On failure the output key keeps its old value, so a caller may only use it after
        // checking the code.
        EXPECT_EQ(wire.value(), "left") << row.what;
    }
    // The parent is converted before anything is sent, and one that can't be named fails the whole
    // call. Sending the record without its parent would move the item out of its folder on the
    // other devices.
    EXPECT_EQ(mServer.requests().size(), before) << "a record with a parent that could not be named was sent";
}

TEST_F(CloudService, AnItemOfAnotherKindInARecordListIsWrittenAsNoneOfThatKind)
{
    const auto a = makeClient("client-a");
    auto folder = KXMakeShared<KXExploreFolder>();
    folder->setGuid("folder-1");
    folder->setName("Trip");
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setGuid("album-1");
    album->setName("Best");
    const auto lastBatch = [&](const char* key) { return mServer.requests().back().json()[key].toArray(); };
    // A folder list and an album list each write their own kind; an item of another kind is an empty entry (which
    // the stand-in server would refuse: the reply here is the server's OK).
    mServer.failNext("POST /api/folders", HttpReply::json({{"status", "OK"}}));
    ASSERT_OK(a->storeFolder({folder.get(), album.get()}, {}, false, nullptr));
    QJsonArray sent = lastBatch("folders");
    // The entry of the wrong kind keeps its place in the list as an empty object. The batch still
    // counts two entries and the call succeeds, so the caller isn't told of the mismatch.
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].toObject()["guid"].toString(), "folder-1");
    EXPECT_EQ(sent[1].toObject(), QJsonObject());
    mServer.failNext("POST /api/albums", HttpReply::json({{"status", "OK"}}));
    ASSERT_OK(a->storeAlbums({album.get(), folder.get()}, {}, false, nullptr));
    sent = lastBatch("albums");
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].toObject()["guid"].toString(), "album-1");
    EXPECT_EQ(sent[1].toObject(), QJsonObject());

    // A photo record is read from a photo or a version only.
    const size_t before = mServer.requests().size();
    // Photos are stricter than folders and albums: a null, a folder or an album in the list makes
    // the call fail with a code, and no request goes out.
    for (KXExploreBaseItem* item : std::vector<KXExploreBaseItem*> {nullptr, folder.get(), album.get()})
        EXPECT_EQ(a->storePhoto({item}, {}, false, nullptr), kKXErrWrongItemType);
    EXPECT_EQ(mServer.requests().size(), before);
}

TEST_F(CloudService, AFolderOrAlbumRecordCarriesItsPendingHintInPlaceOfTheExtraHints)
{
    // A rename raises the item's pending hint alone; the record tells the server of it and, being the item's own,
    // it replaces the extra hints that the caller handed in for that item.
    const auto a = makeClient("client-a");
    auto folder = KXMakeShared<KXExploreFolder>();
    folder->setGuid("folder-1");
    folder->setName("Trip");
    // The first setName() gives the item its name and the second changes it. One hint is expected
    // afterwards, so naming the item and renaming it must not leave two.
    folder->setName("Trip 2");
    auto album = KXMakeShared<KXExploreAlbum>();
    album->setGuid("album-1");
    album->setName("Best");
    album->setName("Best 2");
    // The caller's hints are filed under the same GUIDs but carry another code. Were they merged
    // with the pending hint, the record would hold two changes; were they preferred, the code
    // would be the wrong one.
    const KXCloudConnectService::HintMap extra {
        {"folder-1", {{int(kExploreHintVersionChanged), {}, "folder-1"}}},
        {"album-1", {{int(kExploreHintVersionChanged), {}, "album-1"}}},
    };
    const auto onlyNameChanged = [](const QJsonObject& record, const char* what) {
        const QJsonArray changes = record["changes"].toArray();
        // In a lambda an ASSERT leaves just the lambda, and the test goes on with the next record.
        // Here it keeps changes[0] from being read out of an empty array.
        ASSERT_EQ(changes.size(), 1) << what;
        EXPECT_EQ(changes[0].toObject()["change_hint"].toInt(), int(kExploreHintNameChanged)) << what;
    };
    QJsonObject written;
    ASSERT_OK(a->folderRecordToJson(folder.get(), true, written));
    onlyNameChanged(written, "folder record");
    written = {};
    ASSERT_OK(a->albumRecordToJson(album.get(), true, written));
    onlyNameChanged(written, "album record");

    // The record is built a second time from the same item and must carry the hint again, so
    // writing a record doesn't use the pending hint up.
    ASSERT_OK(a->storeFolder({folder.get()}, extra, true, nullptr));
    onlyNameChanged(mServer.requests().back().json()["folders"].toArray()[0].toObject(), "folder sent");
    ASSERT_OK(a->storeAlbums({album.get()}, extra, true, nullptr));
    onlyNameChanged(mServer.requests().back().json()["albums"].toArray()[0].toObject(), "album sent");
}

TEST_F(CloudService, ANullIsRefusedAndAnAlbumReadWithoutACatalogKeepsItsMembersByGuid)
{
    const auto a = makeClient("client-a");
    // A record of no item is refused, and so is a GET or a POST given no HTTP client to send it on.
    const struct {
        const char* what;
        std::function<int(QJsonObject&)> call;
        int code;
        QJsonObject result;
    } guarded[] = {
        {"photoRecordToJson",
         [&](QJsonObject& record) { return a->photoRecordToJson(nullptr, true, record); },
         kKXErrBadParam,
         {}},
        {"folderRecordToJson",
         [&](QJsonObject& record) { return a->folderRecordToJson(nullptr, true, record); },
         kKXErrBadParam,
         {}},
        {"albumRecordToJson",
         [&](QJsonObject& record) { return a->albumRecordToJson(nullptr, true, record); },
         kKXErrBadParam,
         {}},
        {"settingsRecordToJson",
         [&](QJsonObject& record) {
             return a->settingsRecordToJson({nullptr, "photo-1"}, record);
         },
         kKXErrBadParam,
         {}},
        {"getJson",
         [&](QJsonObject& reply) {
             int status = 0;
             return a->getJson(a->endpoint(KXCloudConnectService::kConfig), QJsonDocument(a->commonHeader()), 0,
                               nullptr, nullptr, &status, &reply);
         },
         kKXErrBadParam,
         {}},
        {"postJson",
         [&](QJsonObject& reply) {
             int status = 0;
             return a->postJson(a->endpoint(KXCloudConnectService::kConfig), QJsonDocument(a->commonHeader()), 0,
                                static_cast<KXHttp*>(nullptr), nullptr, &status, &reply);
         },
         kKXErrBadParam,
         {}},
    };
    // Both the code and the output are checked: the object handed in stays empty, so a caller
    // never sees half a record after a refusal.
    for (const auto& row : guarded) {
        QJsonObject result;
        EXPECT_EQ(row.call(result), row.code) << row.what;
        EXPECT_EQ(result, row.result) << row.what;
    }

    // This client has no catalog to ask whether a member is local: every member is another client's, by its GUID.
    const QJsonObject record {{"object_type", int(kExploreItemTypeAlbum)},
                              {"guid", "album-1"},
                              {"children", QJsonArray {QJsonObject {{"key", "m-1"}, {"itemType", 2}},
                                                       QJsonObject {{"key", "m-2"}, {"itemType", 2}}}}};
    // The reader returns the album as a plain pointer with a reference for the caller, which the
    // shared pointer below adopts. The assertion comes first, because after a failure there would
    // be nothing to adopt.
    KXExploreBaseItem* item = nullptr;
    ASSERT_OK(a->albumRecordFromJson(record, item));
    const auto album = KXSharedPtrCpp<KXExploreBaseItem>::adopt(item);
    std::vector<KXExploreKey> members;
    ASSERT_OK(static_cast<KXExploreAlbum*>(item)->getChildren(members));
    ASSERT_EQ(members.size(), 2u);
    // The members are compared as a set, so the test asks that both arrive but says nothing about
    // their order.
    std::set<std::string> texts;
    for (const KXExploreKey& member : members) {
        EXPECT_EQ(member.origin(), KXExploreKey::kOriginCloudConnect);
        EXPECT_TRUE(member.isGuid());
        texts.insert(member.value());
    }
    EXPECT_EQ(texts, (std::set<std::string> {"m-1", "m-2"}));
}

TEST_F(CloudService, EveryAlbumComesDownInSlicesOfTheBatchSizeAndACancelAsksForNoRecord)
{
    const auto a = makeClient("client-a");
    std::vector<KXSharedPtrCpp<KXExploreAlbum>> stored;
    for (const char* guid : {"album-1", "album-2", "album-3"}) {
        auto album = KXMakeShared<KXExploreAlbum>();
        album->setGuid(guid);
        album->setName(QString(guid).toUpper());
        stored.push_back(album);
    }
    ASSERT_OK(a->storeAlbums({stored[0].get(), stored[1].get(), stored[2].get()}, {}, false, nullptr));

    const auto b = makeClient("client-b");
    b->setBatchSize(2);
    std::vector<int64_t> updates;
    const auto progress = KXProgressCreate();
    // The callback is a plain function pointer, so the lambda can't capture anything. The list
    // travels as the context pointer instead and has to outlive the progress object's use.
    KXProgressAddCB(
        progress.get(),
        [](__KXProgress* p, KXProgressCmdType command, void* context) {
            if (command == kKXProgressCmdUpdateStage)
                static_cast<std::vector<int64_t>*>(context)->push_back(KXProgressGetStageValue(p));
            return int(kKXNoError);
        },
        &updates);
    const int before = mServer.count("GET /api/albums");
    std::vector<KXExploreAlbum*> albums;
    ASSERT_OK(b->getAllAlbums(progress.get(), albums));
    QStringList names;
    // The list holds plain pointers with one reference each for the caller, so each album is
    // released after its name is read.
    for (KXExploreAlbum* album : albums) {
        names.append(album->name());
        EXPECT_TRUE(album->isCloudConnectObject());
        album->Release();
    }
    names.sort();
    EXPECT_EQ(names, QStringList({"ALBUM-1", "ALBUM-2", "ALBUM-3"}));
    // The inventory, then one request for each slice of two.
    EXPECT_EQ(mServer.count("GET /api/albums") - before, 3);
    // The stage value is set as a slice begins, to the number of albums asked for before it: 0 for
    // the first slice and 2 for the second. The final 3 isn't reported this way.
    EXPECT_EQ(updates, (std::vector<int64_t> {0, 2}));

    // A cancel that comes while the inventory is read asks for no album record.
    const auto cancelled = KXProgressCreate();
    // The handler may run on a thread of the server while the test waits, so the counter is
    // atomic.
    std::atomic<int> recordRequests = 0;
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.path() == "/api/albums") {
            // Inventory and records share one path and method; a request for records is known by
            // the "guids" it lists.
            if (request.body.contains("\"guids\""))
                ++recordRequests;
            // The cancel falls while the client waits for the inventory, the moment before it
            // would ask for the first slice.
            KXProgressSetCancel(cancelled.get());
        }
        return HttpReply {};
    };
    albums.clear();
    EXPECT_EQ(b->getAllAlbums(cancelled.get(), albums), kKXErrCancelled);
    mServer.onRequest = nullptr;
    EXPECT_TRUE(albums.empty());
    EXPECT_EQ(recordRequests, 0);
}

TEST_F(CloudService, AFolderSliceThatFailsPartWayHandsOverTheFoldersReadBeforeTheFault)
{
    const auto a = makeClient("client-a");
    // The account lists two folders; the record of the second has no object type.
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.path() != "/api/folders")
            return HttpReply {};
        // Answers the request for records, whose second entry lacks the object type. The listing
        // further down is complete, so the fault can't show before the records are read.
        if (request.body.contains("\"guids\""))
            return HttpReply::json({{"status", "OK"},
                                    {"results", QJsonArray {QJsonObject {{"object_type", 1}, {"guid", "folder-1"}},
                                                            QJsonObject {{"guid", "folder-2"}}}}});
        return HttpReply::json({{"status", "OK"},
                                {"results", QJsonArray {QJsonObject {{"guid", "folder-1"}, {"object_type", 1}},
                                                        QJsonObject {{"guid", "folder-2"}, {"object_type", 1}}}}});
    };
    std::vector<KXExploreFolder*> folders;
    // The call reports the fault and still fills the list. A caller has to release what it
    // received even when the code is an error, or the first folder leaks.
    EXPECT_EQ(a->getAllFolders(nullptr, folders), kKXErrMissingKey);
    mServer.onRequest = nullptr;
    ASSERT_EQ(folders.size(), 1u) << "the folder read before the fault is the caller's";
    EXPECT_EQ(folders.front()->guid(), "folder-1");
    for (KXExploreFolder* folder : folders)
        folder->Release();
}

TEST_F(CloudService, APhotoRecordCarriesFacesClassesCropCalibrationAndItsSettingsRecord)
{
    const auto a = makeClient("client-a");
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("photo-1");
    photo->setName("one.jpg");
    KXEffectsFace found {};
    found.bounds = {10, 20, 30, 40};
    auto face = KXMakeShared<KXExploreFace>();
    face->setEffectsData(found, {0, 0, 100, 100});
    photo->addFace(face.get());
    // The time is in UTC and has no fraction of a second, since dates are written to the wire in
    // whole seconds and the value is compared exactly after the round trip.
    const QDateTime scanned = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), QTimeZone::utc());
    photo->setFaceScanTimestamp(scanned);
    auto classes = KXMakeShared<KXExploreMLClassification::Data>();
    classes->type = "scenes";
    classes->entries.push_back({.id = "beach", .value = "Beach", .probability = 0.75f});
    photo->addClassification(classes.get());
    photo->setPostCropSize({1200, 800});
    auto calibration = KXMakeShared<KXQtCoreRawCalibration>();
    calibration->fromJson(QJsonObject {{"Version", 2}});
    // Makes sure that the few fields given are enough for a calibration, so that a missing one
    // later points at the record and not at this set-up.
    ASSERT_TRUE(calibration->isValid());
    photo->setCalibration(calibration.get());
    ASSERT_OK(a->storePhoto({photo.get()}, {}, true, nullptr));

    auto settings = KXMakeShared<KXNDPresetWrapper>();
    const QByteArray text = "develop settings";
    const auto data = KXAdoptC(CFDataCreate(nullptr, text.constData(), text.size()));
    settings->setData(data.get(), false);
    settings->setPluginID({kKXVeskPluginIDDevelop});
    settings->setUsage(kKXNDUsagePhotoSettings);
    settings->setUUID("settings-1");
    ASSERT_OK(a->setSettingForPhotos({{settings.get(), "photo-1"}}, nullptr));

    // Reads the photo with its settings as the given client sees it. The item's reference is
    // passed on in the copied record, and the caller adopts it.
    const auto readBack = [&](KXCloudConnectService& client, _KXCloudConnectPhotoDownloadRec& out) {
        KXHttp http;
        std::vector<_KXCloudConnectPhotoDownloadRec> photos;
        ASSERT_OK(client.getPhotos({KXCloudConnectModel::makeGuidKey("photo-1", kCloudObjectPhoto)}, true, &http,
                                   nullptr, photos));
        ASSERT_EQ(photos.size(), 1u);
        out = photos[0];
    };
    const auto b = makeClient("client-b");
    _KXCloudConnectPhotoDownloadRec record;
    // An ASSERT inside the lambda would only end the lambda, so this stops the test if reading
    // failed and keeps the code below from using an empty record.
    ASSERT_NO_FATAL_FAILURE(readBack(*b, record));
    const auto item = KXSharedPtrCpp<KXExplorePhoto>::adopt(static_cast<KXExplorePhoto*>(record.item));
    ASSERT_EQ(item->faceCount(), 1);
    std::vector<KXExploreFace*> faces;
    // Each face in the copied list carries a reference for the caller and is released after the
    // check.
    item->getFacesCopy(faces);
    EXPECT_EQ(faces[0]->bounds().width, 30);
    for (KXExploreFace* each : faces)
        each->Release();
    QDateTime scan;
    ASSERT_TRUE(item->getFaceScanTimestamp(scan));
    EXPECT_EQ(scan, scanned);
    ASSERT_NE(item->getClassification("scenes"), nullptr);
    EXPECT_EQ(item->getClassification("scenes")->entries.at(0).value, "Beach");
    EXPECT_EQ(item->postCropSize().width, 1200);
    EXPECT_EQ(item->postCropSize().height, 800);
    const auto readCalibration = KXAdopt(item->getCalibrationCopy());
    ASSERT_TRUE(readCalibration);
    EXPECT_EQ(readCalibration->version(), 2);
    ASSERT_TRUE(record.settings) << "the record's setting is read as a settings record";
    EXPECT_EQ(record.settings->uuid(), "settings-1");
    ASSERT_TRUE(record.settings->data());
    // The settings come back as the same bytes that went in, so whatever packing is used for the
    // transfer is undone when the record is read.
    EXPECT_EQ(record.settings->data()->toQByteArray(), text);

    // A client that may not share what the machine-learning features found leaves faces and classes out.
    a->setBlockAI(true);
    ASSERT_OK(a->storePhoto({photo.get()}, {}, true, nullptr));
    {
        // The braces limit the lock to these checks; the test goes on using the client and server
        // afterwards.
        const std::lock_guard lock(mServer.lock());
        const QJsonObject stored = mServer.account("a@example.com")->photos["photo-1"];
        EXPECT_FALSE(stored.contains("faces"));
        EXPECT_FALSE(stored.contains("ai_classes"));
        // The time of the scan stays in the record while the faces are left out: blocking removes
        // what the features found, not the note that a scan took place.
        EXPECT_TRUE(stored.contains("faces_scan_timestamp"));
        EXPECT_TRUE(stored.contains("calibration"));
    }

    // A crop of 0 by 100 is no crop.
    auto uncropped = KXMakeShared<KXExplorePhoto>();
    uncropped->setGuid("photo-2");
    // One side of zero is enough to drop the crop. The same record also shows that a photo without
    // faces, classes or calibration leaves those keys out and doesn't write empty values.
    uncropped->setPostCropSize({0, 100});
    QJsonObject written;
    ASSERT_OK(a->photoRecordToJson(uncropped.get(), true, written));
    for (const char* key : {"post_crop_size", "faces", "ai_classes", "calibration", "faces_scan_timestamp"})
        EXPECT_FALSE(written.contains(key)) << key;
}

TEST_F(CloudService, APhotoRecordCarriesTheHintThatASetterRaised)
{
    // A rename raises the item's pending hint; the record tells the server of it, also when sent without extra hints.
    const auto a = makeClient("client-a");
    auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setGuid("photo-1");
    photo->setName("one.jpg");
    photo->setName("two.jpg");
    QJsonObject written;
    ASSERT_OK(a->photoRecordToJson(photo.get(), true, written));
    const QJsonArray changes = written["changes"].toArray();
    // Giving the name and then changing it leaves one hint, which tells the server of the change
    // of name.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0].toObject()["change_hint"].toInt(), int(kExploreHintNameChanged));

    ASSERT_OK(a->storePhoto({photo.get()}, {}, true, nullptr));
    // Held to the end of the test, since the copy of the stored record is the last thing read from
    // the server.
    const std::lock_guard lock(mServer.lock());
    const QJsonObject stored = mServer.account("a@example.com")->photos["photo-1"];
    ASSERT_EQ(stored["changes"].toArray().size(), 1);
    EXPECT_EQ(stored["changes"].toArray()[0].toObject()["change_hint"].toInt(), int(kExploreHintNameChanged));
}

TEST_F(CloudService, SettingsComeBackByPhotoAndAPhotoAnsweredEmptyIsSettled)
{
    const auto client = makeClient();
    const auto record = [](const QString& uuid) {
        return QJsonObject {{"guid", uuid},
                            {"usage", int(kKXNDUsagePhotoSettings)},
                            {"plugins", QJsonArray {QString(kKXVeskPluginIDDevelop)}}};
    };
    std::vector<QJsonArray> asked;
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.path() != "/api/settings")
            return HttpReply {0};
        // Notes which photos each request names, which is how the test sees what the client holds
        // to be still open.
        asked.push_back(request.json()["guids"].toArray());
        // Page one answers two of the three photos, one of them with no records, and promises more.
        if (asked.size() == 1)
            return HttpReply::json(
                {{"status", "OK"},
                 {"results", QJsonObject {{"more_pages", true},
                                          {"settings", QJsonObject {{"p1", QJsonArray {record("s1"), record("s2")}},
                                                                    {"p2", QJsonArray {}}}}}}});
        return HttpReply::json(
            {{"status", "OK"}, {"results", QJsonObject {{"more_pages", false}, {"settings", QJsonObject {}}}}});
    };
    KXHttp http;
    KXCloudConnectService::SettingsMap read;
    ASSERT_OK(client->getSettingsForPhoto({"p1", "p2", "p3"}, &http, nullptr, {}, read));
    mServer.onRequest = nullptr;
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].size(), 3);
    // The second request names p3 alone. The empty list for p2 counts as an answer, whereas p3
    // wasn't mentioned on page one and is asked for again.
    EXPECT_EQ(asked[1], QJsonArray {"p3"});
    // Only p1 has an entry: p2 was settled with no records, and p3 was still unanswered when the
    // last page said that there are no more. A caller has to take a missing entry as "no
    // settings", not as an error.
    ASSERT_EQ(read.size(), 1u);
    ASSERT_EQ(read["p1"].size(), 2u);
    EXPECT_EQ(read["p1"][1]->uuid(), "s2");
}

// A page that settles none of the photos asked for ends the read, though it promises more: asking again would ask for
// ever.
TEST_F(CloudService, APageThatSettlesNoPhotoEndsTheSettingsRead)
{
    const auto client = makeClient();
    int asked = 0;
    mServer.onRequest = [&](const HttpRequest& request) {
        if (request.path() != "/api/settings")
            return HttpReply {0};
        // A server that never stops promising, held to a few pages here so that a read that goes on ends too.
        ++asked;
        // The reply names a photo that nobody asked for, so nothing is settled although a page
        // arrived. It promises more until the fifth request, which bounds a read that doesn't
        // stop.
        return HttpReply::json({{"status", "OK"},
                                {"results", QJsonObject {{"more_pages", asked < 5},
                                                         {"settings", QJsonObject {{"other", QJsonArray {}}}}}}});
    };
    KXHttp http;
    KXCloudConnectService::SettingsMap read;
    EXPECT_OK(client->getSettingsForPhoto({"p1"}, &http, nullptr, {}, read));
    mServer.onRequest = nullptr;
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(read.empty());
}

// The first four bytes of a "setting" state its unpacked length; a length past 64 MB is not believed.
TEST_F(CloudService, ASettingThatStatesAHugeLengthIsNotUnpacked)
{
    const QByteArray settings("develop settings");
    const auto recordWith = [&](quint32 stated) {
        // qCompress() puts the length in front as four bytes, highest first, and the loop
        // overwrites just those. A stated length of 200 MB, 0x0C800000, becomes the bytes 0C 80 00
        // 00, while the packed data behind them stays intact.
        QByteArray packed = qCompress(settings);
        for (int index = 0; index < 4; ++index)
            packed[index] = char(stated >> (24 - 8 * index));
        return QJsonObject {{"guid", "s1"},
                            {"usage", int(kKXNDUsagePhotoSettings)},
                            {"plugins", QJsonArray {QString(kKXVeskPluginIDDevelop)}},
                            {"setting", QString::fromLatin1(packed.toBase64())}};
    };
    const auto client = makeClient("client-a");
    KXSharedPtrCpp<KXNDPresetWrapper> read;
    std::string bytes;
    // The true length, 16 bytes, is what qCompress() wrote anyway, so this first case shows that
    // the altered records below fail for their length alone.
    ASSERT_OK(KXCloudConnectService::settingsRecordFromJson(recordWith(quint32(settings.size())), read));
    ASSERT_OK(read->makeRawSettings(bytes));
    EXPECT_EQ(bytes, settings.toStdString());
    // A stated length past the limit, a "setting" too short to state one, and no "setting" at all: each is settings
    // of nothing, as a stream that does not unpack is, and the record can be sent again.
    QJsonObject shortRecord = recordWith(0);
    // Two bytes can't hold the four that state a length, so the reader has to check the size
    // before it looks at them.
    shortRecord["setting"] = QString::fromLatin1(QByteArray("ab").toBase64());
    QJsonObject bareRecord = recordWith(0);
    bareRecord.remove("setting");
    for (const QJsonObject& record : {recordWith(200u << 20), shortRecord, bareRecord}) {
        SCOPED_TRACE(QJsonDocument(record).toJson(QJsonDocument::Compact).toStdString());
        ASSERT_OK(KXCloudConnectService::settingsRecordFromJson(record, read));
        // The buffer starts out filled, so an empty result proves that the call cleared it and
        // didn't just leave it alone.
        bytes = "left over";
        ASSERT_OK(read->makeRawSettings(bytes));
        EXPECT_TRUE(bytes.empty());
        QJsonObject again;
        EXPECT_OK(client->settingsRecordToJson({read.get(), "p1"}, again));
        // Settings of nothing are still written with a "setting" field, so the record stays
        // complete when it goes back to the server.
        EXPECT_TRUE(again.contains("setting"));
    }
}

TEST(CloudServiceSettings, ASettingsRecordReadBackKeepsItsModifiedDate)
{
    // The creation date and a favourite mark each restamp a record's modified date as they are set.
    const QDateTime modified(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
    const QJsonObject record {{"guid", "s1"},
                              {"modified_date", KXCloudConnectUtils::dateToJson(modified)},
                              {"crdate", KXCloudConnectUtils::dateToJson(modified.addDays(-30))},
                              {"favorite", true},
                              {"usage", int(kKXNDUsagePhotoSettings)},
                              {"plugins", QJsonArray {QString(kKXVeskPluginIDDevelop)}},
                              {"setting", QString::fromLatin1(qCompress(QByteArray("settings")).toBase64())}};
    KXSharedPtrCpp<KXNDPresetWrapper> read;
    ASSERT_OK(KXCloudConnectService::settingsRecordFromJson(record, read));
    // The record also has a creation date 30 days earlier and a favourite mark, whose setters
    // restamp the date. It survives only if the reader applies it after both; otherwise each
    // download would look like a fresh edit.
    EXPECT_EQ(read->modified(), modified);
}

TEST_F(CloudService, ACancelledPresetRequestAnswersTheCancel)
{
    const auto client = makeClient();
    KXHttp warm;
    std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> presets;
    // Logs nothing in anew, but makes sure that a session is in place, so the cancelled calls
    // below meet the cancel in their own transfer and not in a login.
    ASSERT_OK(client->getPresets({}, presets, &warm, nullptr)) << "the session is held before the cancel";
    const auto progress = KXProgressCreate();
    // The cancel is set before the calls begin, so no timing is involved.
    KXProgressSetCancel(progress.get(), true);
    const std::function<int(KXHttp&)> reads[] = {
        [&](KXHttp& http) { return client->getPresets({}, presets, &http, progress.get()); },
        [&](KXHttp& http) {
            std::vector<KXSharedPtrCpp<KXNDPresetCategory>> read;
            return client->getPresetCategories({}, read, &http, progress.get());
        },
        [&](KXHttp& http) {
            std::vector<std::pair<std::string, QDateTime>> read;
            return client->searchPresets({}, read, &http, progress.get());
        },
        [&](KXHttp& http) {
            std::vector<KXSharedPtrCpp<KXNDPresetCategory>> read;
            return client->searchPresetCategories(read, &http, progress.get());
        },
    };
    // Each read gets an HTTP client of its own, so that nothing left over from one cancelled
    // transfer can affect the next.
    for (size_t index = 0; index < std::size(reads); ++index) {
        KXHttp http;
        EXPECT_EQ(reads[index](http), kKXErrCancelled) << index;
    }
}

// The account reset, the change bus's clearing and the read of the last message's time judge even a cancelled
// transfer by its status, 0.
TEST_F(CloudService, ACancelledResetOrLastMessageReadAnswersTheStatusOfNoReply)
{
    const auto client = makeClient();
    QDateTime warm;
    ASSERT_OK(client->getLastMessageIndex(nullptr, warm)) << "the session is held before the cancel";
    const auto progress = KXProgressCreate();
    KXProgressSetCancel(progress.get(), true);
    // The preset reads in the test before answer with the code for a cancel; these three give the
    // general HTTP error instead. A caller that wants to know whether the user cancelled has to
    // ask its progress object.
    EXPECT_EQ(client->reset(progress.get()), kKXErrHttpStatus);
    EXPECT_EQ(client->clearChangeBus(progress.get()), kKXErrHttpStatus);
    QDateTime last;
    EXPECT_EQ(client->getLastMessageIndex(progress.get(), last), kKXErrHttpStatus);
}

TEST_F(CloudService, PresetsAndCategoriesAskedForAllPageToTheEnd)
{
    const auto client = makeClient();
    const struct {
        const char* path;
        const char* arrayKey;
        std::function<int(size_t&)> read;
    } cases[] = {
        {"/api/presets", "presets",
         [&](size_t& count) {
             KXHttp http;
             std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> read;
             const int code = client->getPresets({}, read, &http, nullptr);
             count = read.size();
             return code;
         }},
        {"/api/presetCategories", "categories",
         [&](size_t& count) {
             KXHttp http;
             std::vector<KXSharedPtrCpp<KXNDPresetCategory>> read;
             const int code = client->getPresetCategories({}, read, &http, nullptr);
             count = read.size();
             return code;
         }},
    };
    for (const auto& kind : cases) {
        int asked = 0;
        std::set<QString> proofs;
        mServer.onRequest = [&](const HttpRequest& request) {
            if (request.path() != kind.path)
                return HttpReply {0};
            // Collects the proofs in a set, so pages that share one header leave a single entry.
            proofs.insert(request.json()["highlight_manner"].toString());
            // Three pages of two, then the server has no more; a client that kept asking is stopped here.
            if (++asked > 6)
                return HttpReply::json({{"status", "ERROR"}}, 500);
            QJsonArray page;
            // The number of the request is part of the UUID, so each of the first three pages
            // brings two records not seen before. The third still holds records while it says that
            // there are no more, so the client has to take a page's content before it looks at
            // that flag.
            for (int index = 0; index < 2 && asked <= 3; ++index) {
                const QString uuid = QString("uuid-%1-%2").arg(asked).arg(index);
                page.append(presetRecord(uuid));
            }
            return HttpReply::json(
                {{"status", "OK"}, {"results", QJsonObject {{kind.arrayKey, page}}}, {"more_pages", asked < 3}});
        };
        size_t count = 0;
        EXPECT_OK(kind.read(count)) << kind.path;
        mServer.onRequest = nullptr;
        EXPECT_EQ(asked, 3) << kind.path;
        // Three pages of two records make six; a read that dropped the last page would return
        // four.
        EXPECT_EQ(count, 6u) << kind.path;
        // The header is built once for the call: every page goes with its one proof.
        EXPECT_EQ(proofs.size(), 1u) << kind.path;
    }
}

TEST_F(CloudService, APresetOrCategoryPageThatBringsNothingNewEndsTheRead)
{
    // A server that answers every request with the same page and more to come: asked for all, the request never
    // changes, and asked by UUID, none of those wanted comes. The read ends at the first page of nothing new.
    const auto client = makeClient();
    const auto presets = [&](const std::vector<std::string>& uuids, size_t& count) {
        KXHttp http;
        std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> read;
        const int code = client->getPresets(uuids, read, &http, nullptr);
        count = read.size();
        return code;
    };
    const auto categories = [&](const std::vector<std::string>& uuids, size_t& count) {
        KXHttp http;
        std::vector<KXSharedPtrCpp<KXNDPresetCategory>> read;
        const int code = client->getPresetCategories(uuids, read, &http, nullptr);
        count = read.size();
        return code;
    };
    // Asked for all, the first page is new and the second repeats it, so the read takes two
    // requests. Asked by UUID, the first page already holds none of the wanted records, so one
    // request ends it.
    const struct {
        const char* path;
        const char* arrayKey;
        std::vector<std::string> uuids;
        std::function<int(const std::vector<std::string>&, size_t&)> read;
        int requests;
    } cases[] = {
        {"/api/presets", "presets", {}, presets, 2},
        {"/api/presetCategories", "categories", {}, categories, 2},
        {"/api/presets", "presets", {"uuid-a", "uuid-b"}, presets, 1},
        {"/api/presetCategories", "categories", {"uuid-a", "uuid-b"}, categories, 1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.path) + (row.uuids.empty() ? " asked for all" : " asked by UUID"));
        int asked = 0;
        mServer.onRequest = [&](const HttpRequest& request) {
            if (request.path() != row.path)
                return HttpReply {0};
            // A client that kept asking is stopped here.
            if (++asked > 5)
                return HttpReply::json({{"status", "ERROR"}}, 500);
            QJsonArray page;
            for (const char* uuid : {"uuid-x", "uuid-y"})
                page.append(presetRecord(uuid));
            return HttpReply::json(
                {{"status", "OK"}, {"results", QJsonObject {{row.arrayKey, page}}}, {"more_pages", true}});
        };
        size_t count = 0;
        EXPECT_OK(row.read(row.uuids, count));
        mServer.onRequest = nullptr;
        EXPECT_EQ(asked, row.requests);
        // What a page brought is handed over even when it ends the read: the repeated page gives
        // four records with duplicates, and the reads by UUID return two records that weren't
        // asked for. The caller has to match the UUIDs itself.
        EXPECT_EQ(count, size_t(2 * row.requests));
    }
}

TEST_F(CloudService, PreviewDataWritesAnsweredNotModifiedAndEmptyAssetListsAreRefused)
{
    const auto client = makeClient();
    KXCloudConnectService::KXCloudConnectDataForPreview entry;
    entry.guid = "photo-1";
    entry.kind = 2;
    const struct {
        const char* call;
        std::function<int()> run;
    } writes[] = {
        {"POST /api/previews", [&] { return client->setPreviewDataForGuid({entry}, nullptr); }},
        {"DELETE /api/previews",
         [&] {
             return client->deletePreviewDataForGuid({{"photo-1", 2}}, nullptr);
         }},
    };
    for (const auto& write : writes) {
        // For these two calls 304 isn't a success: nothing was changed, and it is reported as not
        // found on the server. A 500 keeps its usual code, as the second reply shows.
        mServer.failNext(write.call, HttpReply::json({}, 304));
        EXPECT_EQ(write.run(), kKXErrNotFoundOnServer) << write.call;
        mServer.failNext(write.call, HttpReply::json({{"status", "ERROR"}}, 500));
        EXPECT_EQ(write.run(), kKXErrServerError) << write.call;
    }

    // A lookup fills the entries that the reply names, a key that is no number as kind 0, and keeps the others.
    mServer.onRequest = [](const HttpRequest& request) {
        if (request.path() != "/api/previews" || request.method != "GET")
            return HttpReply {0};
        const QJsonObject files {{"2", QJsonObject {{"id", "two"}}},
                                 {"8", QJsonObject {{"id", "eight"}}},
                                 {"x", QJsonObject {{"id", "other"}}}};
        return HttpReply::json({{"status", "OK"}, {"results", QJsonObject {{"photo-1", files}}}});
    };
    std::map<int, KXCloudConnectPreviewData> found;
    // An entry that the reply doesn't mention has to stay, so the call adds to the caller's map
    // and doesn't start it afresh.
    found[4].id = "kept";
    KXHttp http;
    ASSERT_OK(client->getRemoteDriveIDForGuid("photo-1", &http, nullptr, found));
    mServer.onRequest = nullptr;
    EXPECT_EQ(found[2].id, "two");
    EXPECT_EQ(found[8].id, "eight");
    // The key "x" doesn't parse as a number and ends up under kind 0. Several such keys in one
    // reply would share that one entry.
    EXPECT_EQ(found[0].id, "other");
    EXPECT_EQ(found[4].id, "kept");

    const size_t sent = mServer.requests().size();
    std::map<KXCloudConnectService::AssetEntry, int> counts;
    // An empty list is an error of the caller here, not a call with nothing to do, so callers have
    // to check for it before they ask.
    EXPECT_EQ(client->incrementAssets({}, nullptr), kKXErrBadParam);
    EXPECT_EQ(client->decrementAssets({}, counts, nullptr), kKXErrBadParam);
    EXPECT_EQ(client->deleteAssets({}, nullptr), kKXErrBadParam);
    EXPECT_EQ(client->storeAssets({}, nullptr), kKXErrBadParam);
    EXPECT_EQ(mServer.requests().size(), sent) << "an empty list is never sent";
}

TEST_F(CloudService, FaultsMapToTheirCodes)
{
    const auto client = makeClient();
    // An ordinary endpoint knows four statuses; a refused version or a locked account is news only at a login.
    const struct {
        int status;
        int code;
    } cases[]
        = {{500, kKXErrServerError}, {400, kKXErrBadRequest}, {429, kKXErrTooManyRequests}, {404, kKXErrHttpStatus},
           {413, kKXErrHttpStatus},  {423, kKXErrHttpStatus}, {426, kKXErrHttpStatus}};
    for (const auto& fault : cases) {
        // The canned reply serves one request and is then used up, so each status is met once and
        // the call after the loop reaches the real handler.
        mServer.failNext("POST /api/config", HttpReply::json({{"status", "ERROR"}}, fault.status));
        EXPECT_EQ(readParams(*client), fault.code) << fault.status;
    }
    EXPECT_OK(readParams(*client)) << "nothing that an endpoint answered holds the client back";

    // The preset endpoints and the settings write take a 413 as too large a request, which no retry helps.
    auto preset = KXMakeShared<KXNDPresetWrapper>();
    preset->setUUID("0a1b2c3d-0000-4000-8000-0000000000b1");
    preset->setUsage(kKXNDUsagePreset);
    preset->setName("Large");
    preset->setPluginID({kKXVeskPluginIDDevelop});
    const QByteArray text = "settings";
    const auto data = KXAdoptC(CFDataCreate(nullptr, text.constData(), text.size()));
    preset->setData(data.get(), false);
    preset->setModified(QDateTime::currentDateTimeUtc());
    mServer.failNext("POST /api/presets", HttpReply::json({{"status", "ERROR"}}, 413));
    // For a preset write and a preset read, 413 becomes 1039, unlike the general HTTP error that
    // the table above expects for an ordinary endpoint.
    EXPECT_EQ(client->setPresets({preset.get()}, nullptr), 1039);
    mServer.failNext("GET /api/presets", HttpReply::json({{"status", "ERROR"}}, 413));
    std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> presets;
    KXHttp http;
    EXPECT_EQ(client->getPresets({"some-uuid"}, presets, &http, nullptr), 1039);
    mServer.failNext("GET /api/presetCategories", HttpReply::json({{"status", "ERROR"}}, 413));
    std::vector<KXSharedPtrCpp<KXNDPresetCategory>> categories;
    // The read of preset categories doesn't share that mapping: its 413 stays the general HTTP
    // error. Code that handles oversized requests can't rely on 1039 for categories.
    EXPECT_EQ(client->getPresetCategories({"some-uuid"}, categories, &http, nullptr), kKXErrHttpStatus);
}

TEST_F(CloudService, EveryRequestOfAClientLeftAsMadeEndsWithinFiveMinutes)
{
    // Without a limit of the client's own, a server that takes a request and never answers would hold the caller for
    // ever: the HTTP client sets none by itself, and the caller's own client may carry none either.
    auto client = KXMakeShared<KXCloudConnectService>(nullptr, nullptr);
    // Any request is answered with success, so the client needs no enrolment. makeClient() would
    // not do here, because it sets a time-out of its own and hides the default.
    mServer.onRequest = [](const HttpRequest&) { return HttpReply::json({{"status", "OK"}}); };
    const QUrl url(QString("https://%1/api/config").arg(mServer.serverName()));
    const QJsonDocument body(QJsonObject {});
    KXHttp callers;
    int status = 0;
    QJsonObject reply;
    // Covers the forms with and without an HTTP client of the caller's, since each may set up its
    // transfer in another way and a limit missing from one of them would go unnoticed.
    const struct {
        const char* what;
        std::function<int()> send;
    } requests[] = {
        {"POST", [&] { return client->postJson(url, body, 0, nullptr, &status, &reply); }},
        {"POST on the caller's client",
         [&] { return client->postJson(url, body, 0, &callers, nullptr, &status, &reply); }},
        {"GET on the caller's client",
         [&] { return client->getJson(url, body, 0, &callers, nullptr, &status, &reply); }},
        {"GET", [&] { return client->getJson(url, body, 0, &status, &reply); }},
        {"DELETE", [&] { return client->deleteJson(url, body, 0, nullptr, &status, &reply); }},
    };
    for (const auto& request : requests) {
        // Resets the note that the curl_easy_setopt() above keeps, so a request that sets no limit
        // shows as -1 and not with the value of the one before.
        tTransferTimeoutMs = -1;
        EXPECT_OK(request.send()) << request.what;
        EXPECT_EQ(status, 200) << request.what;
        // 300000 ms are five minutes. The value is kept per thread, so this also relies on the
        // transfer being set up on the calling thread.
        EXPECT_EQ(tTransferTimeoutMs, 300000) << request.what;
    }
    mServer.onRequest = nullptr;
}

TEST_F(CloudService, AStalledOrDrippingReplyEndsWithinTheTimeOut)
{
    const auto client = makeClient();
    // Each reply below would take far longer than this, while the bound of 6 seconds leaves room
    // to tell a slow end from none.
    client->setTimeout(1500);
    // A server that takes the request and then answers nothing, or only a few bytes now and then, must not hold the
    // caller for ever: the request ends as a time-out. Should it not end, the watchdog cancels it and fails.
    const auto answerWithin = [&](std::chrono::milliseconds bound) {
        const auto progress = KXProgressCreate();
        std::promise<int> done;
        std::future<int> result = done.get_future();
        // The request runs on a thread of its own, so the test can wait for it with a bound. The
        // thread refers to locals of this function and must be joined before they go out of scope.
        std::thread caller([&] {
            KXCloudConnectService::_SyncParams params;
            std::vector<_KXCloudConnectClientData> clients;
            done.set_value(client->getParams(progress.get(), params, clients));
        });
        const bool ended = result.wait_for(bound) == std::future_status::ready;
        EXPECT_TRUE(ended) << "the request was still waiting after " << bound.count() << " ms";
        if (!ended)
            KXProgressSetCancel(progress.get());
        // After a cancel the call is expected to return, so the join doesn't wait for ever. The
        // result is read only after it, so in the failing case the code is that of the cancelled
        // call.
        caller.join();
        return result.get();
    };

    HttpReply stall = HttpReply::json({{"status", "OK"}});
    stall.cutAfter = 0;
    stall.stalls = true;
    mServer.failNext("POST /api/config", stall);
    EXPECT_EQ(answerWithin(std::chrono::milliseconds(6000)), kKXErrTimeout);

    // The padding makes the body more than 400 bytes long. At 8 bytes every 100 ms that is over 50
    // steps, more than 5 seconds, against a limit of 1.5.
    HttpReply drip = HttpReply::json({{"status", "OK"}, {"config", QJsonObject {}}, {"pad", QString(400, 'x')}});
    drip.dripBytes = 8;
    drip.dripMilliseconds = 100;
    mServer.failNext("POST /api/config", drip);
    // Bytes keep arriving here, so a limit on idle time alone would never strike. The time-out has
    // to cover the whole transfer.
    EXPECT_EQ(answerWithin(std::chrono::milliseconds(6000)), kKXErrTimeout);
}

} // namespace

namespace {

/// The stored settings of a host that keeps them in memory.
class MemoryConfig final : public KXCloudConnectConfig {
public:
    using KXCloudConnectConfig::KXCloudConnectConfig;
    // The overrides answer with fixed values and the setters drop what they get, so the tests
    // below exercise just what the base class keeps itself: the IDs, the flags, the secrets and
    // their JSON form.
    bool isSyncHost() override { return true; }
    std::string getPluginID() override { return {}; }
    int getBuildNumber() override { return 1; }
    int getMajorVersion() override { return 1; }
    QString getClientType() override { return "test"; }
    bool isEnabled() override { return true; }
    bool isFirstRunPending() override { return false; }
    void setFirstRunPending(bool) override {}
    KXQtPath getCacheLocation() override { return {}; }
    KXQtPath getDatabaseLocation() override { return {}; }
    void setLastMessageID(const QString&) override {}
    QString getLastMessageID() override { return {}; }
    void setLastMessageTimestamp(const QDateTime&) override {}
    QDateTime getLastMessageTimestamp() override { return {}; }
    qint64 getCacheQuota() override { return 0; }
    _KXSize getPreviewSize() override { return {1024, 1024}; }
    KXQtPhotoBuilder* createPhotoBuilder() override { return IKXCloudPhotoBuilder::create(); }
    // Reports success without writing anything. That a save is due shows in the tests through the
    // result of fromJson(), not through this call.
    int save() override { return kKXNoError; }
};

TEST(CloudConfig, AFieldThatTheLoginWritesIsReadWholeByTheSyncThreadsMeanwhile)
{
    // The login writes the user ID while the poller, the jobs and the REST client set-up read it on their threads.
    QTemporaryDir folder;
    const auto config = KXMakeShared<MemoryConfig>(folder.filePath("secrets.json"));
    // The two texts differ in length, 200 and 300 characters, and in content, so a value put
    // together from both, or read while it was being replaced, equals neither.
    const QString first = QString("user-").repeated(40);
    const QString second = QString("other-").repeated(50);
    // Set before the readers start; otherwise they could read the initial value, which would count
    // as torn.
    config->setUserID(first);
    std::atomic<bool> done = false;
    std::atomic<int> torn = 0;
    std::vector<std::thread> readers;
    for (int index = 0; index < 3; ++index) {
        readers.emplace_back([&] {
            while (!done) {
                const QString read = config->getUserID();
                if (read != first && read != second)
                    ++torn;
            }
        });
    }
    for (int round = 0; round < 200000; ++round)
        config->setUserID(round % 2 ? first : second);
    // The readers loop until they see this flag, so it must be set before they are joined, or the
    // test would hang.
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(torn, 0);
}

TEST(CloudConfig, SecretsWrittenInTheClearMoveIntoTheOwnerOnlyStoreOnce)
{
    QTemporaryDir folder;
    const QString store = folder.filePath("secrets.json");
    const auto config = KXMakeShared<MemoryConfig>(store);
    // What an older version wrote: the account secret and the storage key in the JSON itself.
    const QJsonObject old {{"ClientGuid", "client-1"},
                           {"UserID", "user-1"},
                           {"Secret", "clear-secret"},
                           {"CurrentAuthorization", "auth"},
                           {"auth", QJsonObject {{"type", 4}, {"client_id", "key-id"}, {"client_secret", "clear-key"}}},
                           {"Flags", 5}};
    // A result of true means that the configuration now differs from the JSON it was read from.
    // The host has to save it, or the secrets would stay in the clear in the old file.
    EXPECT_TRUE(config->fromJson(old)) << "the host is told to save";
    EXPECT_EQ(config->getSecret(), "clear-secret");
    EXPECT_EQ(config->getStorageSecret(), "clear-key");
    EXPECT_EQ(config->getStorageID(), "key-id");
    EXPECT_TRUE(config->isEnrolled());

    const QByteArray written = QJsonDocument(config->toJson()).toJson();
    EXPECT_FALSE(written.contains("clear-secret"));
    EXPECT_FALSE(written.contains("clear-key"));
    // In place of a secret the JSON holds a reference, known by this prefix, which leads to the
    // entry in the store.
    EXPECT_TRUE(written.contains(KXCloudConnectSecretStore::kReferencePrefix));
    QFileInfo info(store);
    ASSERT_TRUE(info.exists());
    // No read or write permission may be left for the group or for others, so the masked value has
    // to be empty.
    EXPECT_EQ(
        info.permissions()
            & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
        QFileDevice::Permissions());

    // Read back from what it now writes, nothing moves again and the secrets are still there.
    const auto again = KXMakeShared<MemoryConfig>(store);
    // The second object shares only the store's file with the first. It resolves the references
    // from there and answers false, so a host doesn't save again at every start.
    EXPECT_FALSE(again->fromJson(config->toJson()));
    EXPECT_EQ(again->getSecret(), "clear-secret");
    EXPECT_EQ(again->getStorageSecret(), "clear-key");
    // A configuration without a current authorization keeps the storage pair but names no authorization.
    QJsonObject unnamed = again->toJson();
    unnamed["CurrentAuthorization"] = "";
    EXPECT_FALSE(again->fromJson(unnamed));
    EXPECT_EQ(again->getStorageID(), "key-id");
    EXPECT_EQ(again->getStorageSecret(), "clear-key");
    EXPECT_FALSE(again->toJson().contains("CurrentAuthorization"));
    // Leaving the account takes the secrets out of the store as well.
    EXPECT_OK(again->clear());
    EXPECT_FALSE(readFile(store).contains("clear-secret"));
}

TEST(CloudConfig, AValueOfTheWrongTypeReadsAsAnAbsentKey)
{
    QTemporaryDir folder;
    struct Row {
        const char* what;
        QJsonValue flags;
        unsigned written;
    };
    for (const Row& row : {Row {"a number", 5, 5}, Row {"a text of a number", "5", 0}, Row {"a bool", true, 0},
                           Row {"absent", QJsonValue(QJsonValue::Undefined), 0}}) {
        const auto config = KXMakeShared<MemoryConfig>(folder.filePath("secrets.json"));
        // The text "false" is not a bool, so the key counts as absent and the setting keeps its
        // default, which is on. Taking the text as a value would turn it off.
        QJsonObject json {{"AggregateJobs", "false"}};
        // The last row leaves the key out of the JSON altogether; the rows with a wrong type have
        // to give the same result as this one.
        if (!row.flags.isUndefined())
            json["Flags"] = row.flags;
        config->fromJson(json);
        EXPECT_EQ(config->isEnrolled(), row.written == 5) << row.what;
        // A value of the wrong type isn't kept for later: it reads as 0 and is written back as 0,
        // so neither "5" nor true survives a round trip.
        EXPECT_EQ(config->toJson()["Flags"].toInteger(), row.written) << row.what;
        EXPECT_TRUE(config->aggregateJobs()) << "a text for a bool";
    }
}

TEST(CloudConfig, TheStorageAuthorizationIsKeptWholeUnderItsOwnKeyWithItsSecretsInTheStore)
{
    QTemporaryDir folder;
    const QString store = folder.filePath("secrets.json");
    const auto config = KXMakeShared<MemoryConfig>(store);
    config->setClientGuid("client-1");
    config->setStorageID("key-id");
    config->setStorageSecret("clear-key");
    EXPECT_TRUE(config->saveBackblazeUserAuthorization());
    QJsonObject written = config->toJson();
    // The top-level entry holds just a name, and the authorization itself stands under that name
    // in the same object. Readers have to take both steps.
    const QString key = written["CurrentAuthorization"].toString();
    EXPECT_FALSE(QUuid::fromString(key).isNull()) << "a key of its own: " << key.toStdString();
    QJsonObject authorization = written[key].toObject();
    EXPECT_EQ(authorization["unique_id"].toString(), key);
    EXPECT_EQ(authorization["type"].toInt(), int(kKXRemoteServiceBackblaze));
    EXPECT_EQ(authorization["client_id"].toString(), "key-id");
    // The key ID stays readable in the JSON, while its secret is replaced by a reference into the
    // store.
    EXPECT_TRUE(KXCloudConnectSecretStore::isReference(authorization["client_secret"].toString()));
    EXPECT_FALSE(QJsonDocument(written).toJson().contains("clear-key"));

    // A stored authorization keeps the fields that the configuration doesn't read, and its tokens leave the clear.
    authorization["type"] = int(kKXRemoteServiceDropbox);
    authorization["email"] = "me@example.com";
    authorization["refresh_token"] = "clear-token";
    // QJsonObject is a value, so the changes above were made to a copy and have to be put back
    // into the configuration.
    written[key] = authorization;
    const auto again = KXMakeShared<MemoryConfig>(store);
    EXPECT_TRUE(again->fromJson(written)) << "the token moved into the store: the host is told to save";
    const QJsonObject rewritten = again->toJson();
    EXPECT_EQ(rewritten["CurrentAuthorization"].toString(), key);
    // The address isn't a field that the configuration uses itself; it has to be carried along
    // unchanged, or saving would lose part of the authorization.
    EXPECT_EQ(rewritten[key].toObject()["email"].toString(), "me@example.com");
    EXPECT_FALSE(QJsonDocument(rewritten).toJson().contains("clear-token"));
    EXPECT_FALSE(QJsonDocument(rewritten).toJson().contains("clear-key"));
    // The copy comes with a reference for the caller, which the shared pointer adopts.
    const auto auth = KXSharedPtrCpp<KXAuthorize>::adopt(again->authorizationCopy());
    ASSERT_TRUE(auth);
    EXPECT_EQ(auth->remoteService(), kKXRemoteServiceDropbox);
    // In the object handed out the references are resolved: the caller gets the secrets in the
    // clear and never has to deal with the store.
    EXPECT_EQ(auth->refreshToken(), "clear-token");
    EXPECT_EQ(auth->clientSecret(), "clear-key");
    EXPECT_EQ(auth->email(), "me@example.com");
    EXPECT_EQ(auth->uniqueID(), key);
}

} // namespace

namespace {

TEST(CloudDates, ADateOnTheWireIsReadAsUtcWithTheFieldsItWasWrittenWith)
{
    const QDateTime utc(QDate(2026, 3, 1), QTime(12, 0, 0), QTimeZone::utc());
    EXPECT_EQ(KXCloudConnectUtils::dateFromJson("2026-03-01T12:00:00Z"), utc);
    // Twelve o'clock with an offset of two hours is read as 12:00 UTC, not as 10:00: the offset is
    // dropped and the fields are taken as they stand.
    EXPECT_EQ(KXCloudConnectUtils::dateFromJson("2026-03-01T12:00:00+02:00"), utc) << "a zone shifts no field";
    EXPECT_EQ(KXCloudConnectUtils::dateFromJson("2026-03-01T12:00:00"), utc);
    EXPECT_EQ(KXCloudConnectUtils::dateFromJson("2026-03-01T12:00:00.250Z"), utc.addMSecs(250));
    EXPECT_FALSE(KXCloudConnectUtils::dateFromJson("yesterday").isValid());
    // Writing cuts the fraction off and doesn't round: 700 ms past the second still give that
    // second. Reading accepts a fraction, so a date with milliseconds changes on its way out and
    // back.
    EXPECT_EQ(KXCloudConnectUtils::dateToJson(utc.addMSecs(700)), "2026-03-01T12:00:00Z");
}

TEST(CloudLists, TwoPlugInListsAreAlikeByTheirLengthAndFirstEntry)
{
    using List = std::vector<std::string>;
    // Two empty lists are not alike, since there is no first entry to compare. A caller that wants
    // them treated as equal has to handle that case itself.
    EXPECT_FALSE(KXCloudConnectUtils::sameList({}, {}));
    // The second entries differ and the lists still count as alike, because only the length and
    // the first entry are compared. The result must not be taken for equality of the whole lists.
    EXPECT_TRUE(KXCloudConnectUtils::sameList(List {"a", "b"}, List {"a", "c"}));
    EXPECT_FALSE(KXCloudConnectUtils::sameList(List {"a"}, List {"a", "b"}));
    EXPECT_FALSE(KXCloudConnectUtils::sameList(List {"a", "b"}, List {"b", "a"}));
}

} // namespace
