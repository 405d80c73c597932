// The stand-in sync server as someone on the same machine meets it: what each account's keys and tokens reach, a
// request sent again, the modes of what it keeps, and the accounts that a server started again holds.
#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/Remote/Http/KXHttp.h"
#include "SyncServer/SyncServerStandIn.h"
#include "Tests/Support/TestSupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace {

// The outcome of raw(). The status stays 0 when no connection was made or when the reply holds no
// readable number there, so a comparison with a real HTTP status fails instead of passing by
// chance.
struct RawReply {
    int status = 0;
    QByteArray body;
    // A body that isn't a JSON object gives an empty object, and a missing key then reads as an
    // empty string or array. Check the status as well wherever an empty result would also be the
    // expected one.
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
};

/// One plain HTTP request on a connection of its own, as a client that takes no notice of the protocol's rules might
/// send it.
RawReply raw(const QUrl& base, const QByteArray& method, const QString& path, QMap<QByteArray, QByteArray> headers,
             const QByteArray& body = {})
{
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", quint16(base.port()));
    if (!socket.waitForConnected(5000))
        return {};
    // The map is a copy, so the caller's own stays as it was. These four names are set last and
    // replace the caller's values: the length is the body's true size, and "close" makes the
    // server end the connection, which is what ends the read loop below.
    headers.insert("Host", "127.0.0.1");
    headers.insert("User-Agent", "test");
    headers.insert("Content-Length", QByteArray::number(body.size()));
    headers.insert("Connection", "close");
    QByteArray request = method + ' ' + path.toUtf8() + " HTTP/1.1\r\n";
    for (const auto& [name, value] : headers.asKeyValueRange())
        request += name + ": " + value + "\r\n";
    socket.write(request + "\r\n" + body);
    QByteArray reply;
    // Reads until the server closes the connection or stays silent for five seconds. Bytes that
    // came in together with the close may still be buffered when the loop ends, so they are
    // collected once more after it.
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        reply += socket.readAll();
    reply += socket.readAll();
    // "HTTP/1.1 " takes nine characters, so in "HTTP/1.1 401 ..." the three from index 9 are 401.
    // The body is what follows the blank line, just as it was sent: no transfer encoding is undone
    // here.
    const qsizetype head = reply.indexOf("\r\n\r\n");
    return {reply.mid(9, 3).toInt(), head < 0 ? QByteArray() : reply.mid(head + 4)};
}

/// What an account's client holds: its user ID, its enrolled service and its storage key.
struct Enrolled {
    QString userId;
    // Chosen by the client when it enrols, not given by the server. Later logins and request
    // proofs are made with it.
    QString secret;
    // With storageKey, the pair that authorize() exchanges for a token.
    QString storageId;
    QString storageKey;
    KXSharedPtrCpp<KXCloudConnectService> client;
};

// Each test gets a server and a folder of its own. The server is made with the fixture, before
// SetUp runs, and a test that needs it to outlive a restart calls startKeepingIn() instead of
// using that first one.
class SyncServerStandInTest : public ::testing::Test {
protected:
    // The client connects over TLS and has to know the authority of this very server, so the file
    // is written and set before any test body runs.
    void SetUp() override
    {
        ASSERT_TRUE(mServer->writeCaFile(mFolder.filePath("ca.pem")));
        KXHttp::setCertificateAuthorityFile(mFolder.filePath("ca.pem"));
    }
    // The setting is static and outlives the fixture, while the file goes with the temporary
    // folder. Without this reset a later test would be left with a path to a deleted file.
    void TearDown() override { KXHttp::setCertificateAuthorityFile({}); }

    // Enrols a new client of an account that the server must already hold. A failure is recorded
    // with EXPECT, since ASSERT can't be used in a function that returns a value, so the caller
    // goes on with whatever the reply held.
    Enrolled enrol(const QString& email, const QString& password, const QString& guid)
    {
        Enrolled enrolled;
        enrolled.client = KXMakeShared<KXCloudConnectService>(nullptr, nullptr);
        enrolled.client->setServerSettings({}, {mServer->serverName()});
        enrolled.client->updateServerURLs(mServer->serverName());
        // Derived from the GUID so that a test can foresee it: "ann-desk" gives
        // "secret-of-ann-desk", the secret that the test of an earlier server's folder writes into
        // its journal by hand.
        enrolled.secret = "secret-of-" + guid;
        const _KXCloudConnectEnrollParams params {.email = email,
                                                  .password = password,
                                                  .clientName = guid,
                                                  .clientGuid = guid,
                                                  .clientType = "test",
                                                  .secret = enrolled.secret};
        KXCloudConnectService::_EnrollResponse reply;
        EXPECT_OK(enrolled.client->enroll(params, nullptr, reply));
        enrolled.userId = reply.userId;
        enrolled.storageId = reply.storageId;
        enrolled.storageKey = reply.storageKey;
        return enrolled;
    }

    /// An account authorization's token, or empty when it is refused.
    QByteArray authorize(const QString& keyId, const QString& key)
    {
        // Basic authorization is the Base64 form of "id:key". Each call asks anew, so two calls
        // with the same pair can be compared for their tokens.
        const RawReply reply = raw(mServer->storage().url(), "GET", BackblazeStandIn::kAuthorizeAccountPath,
                                   {{"Authorization", "Basic " + (keyId + ':' + key).toUtf8().toBase64()}});
        return reply.status == 200 ? reply.json()["authorizationToken"].toString().toUtf8() : QByteArray();
    }

    /// Uploads `name` with the token's upload URL; the upload's status.
    int upload(const QByteArray& token, const QString& name, const QByteArray& bytes)
    {
        // An upload takes two requests: the account's token buys an upload URL, and the token that
        // comes with that URL carries the bytes. A refusal of the first is returned as the result,
        // so a 401 here can mean that no bytes were ever sent.
        const QUrl storage = mServer->storage().url();
        const RawReply url = raw(storage, "POST", "/b2api/v2/b2_get_upload_url", {{"Authorization", token}},
                                 QJsonDocument(QJsonObject {{"bucketId", mServer->storage().bucketId}}).toJson());
        if (url.status != 200)
            return url.status;
        // Only the path of the upload URL is used, because raw() connects to the storage's port
        // itself. The checksum is that of the bytes sent, so a refusal isn't due to a mismatch.
        return raw(storage, "POST", QUrl(url.json()["uploadUrl"].toString()).path(),
                   {{"Authorization", url.json()["authorizationToken"].toString().toUtf8()},
                    {"X-Bz-File-Name", name.toUtf8()},
                    {"Content-Type", "b2/x-auto"},
                    {"X-Bz-Content-Sha1", QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex()}},
                   bytes)
            .status;
    }

    /// Starts the server anew with `accounts`, keeping what it holds in the folder `kept`, and trusts its certificate.
    void startKeepingIn(const QString& kept, const std::vector<std::pair<QString, QString>>& accounts)
    {
        // The old server is destroyed before the new one opens the same folder, so the two never
        // hold it together. URLs, clients and references taken from the old one must not be used
        // afterwards.
        mServer.reset();
        mServer = std::make_unique<SyncServerStandIn>(0, 0, std::nullopt, true);
        // The accounts go in before keepIn() reads the folder, so those given and those kept have
        // to be merged there; the restart tests below rely on this order.
        for (const auto& [email, password] : accounts)
            mServer->addAccount(email, password);
        QString error;
        // An ASSERT leaves only this method, not the test that called it. Callers therefore wrap
        // the call in ASSERT_NO_FATAL_FAILURE, or they would go on with a server that didn't start
        // properly.
        ASSERT_TRUE(mServer->keepIn(kept, error)) << error.toStdString();
        ASSERT_TRUE(mServer->writeCaFile(mFolder.filePath("ca.pem")));
        KXHttp::setCertificateAuthorityFile(mFolder.filePath("ca.pem"));
    }

    // Declared before the server, and so destroyed after it: the folder still exists while the
    // server shuts down.
    QTemporaryDir mFolder;
    std::unique_ptr<SyncServerStandIn> mServer = std::make_unique<SyncServerStandIn>();
};

TEST_F(SyncServerStandInTest, EachAccountsKeyAndTokensReachOnlyItsOwnFiles)
{
    mServer->addAccount("ann@example.com", "ann-pass");
    mServer->addAccount("bob@example.com", "bob-pass");
    const Enrolled ann = enrol("ann@example.com", "ann-pass", "ann-desk");
    const Enrolled bob = enrol("bob@example.com", "bob-pass", "bob-desk");
    // File names begin with the user ID, so with equal IDs the two accounts would share a prefix
    // and the refusals below would prove nothing.
    ASSERT_NE(ann.userId, bob.userId);
    EXPECT_NE(ann.storageId, bob.storageId);
    EXPECT_NE(ann.storageKey, bob.storageKey);

    const QByteArray annToken = authorize(ann.storageId, ann.storageKey);
    const QByteArray bobToken = authorize(bob.storageId, bob.storageKey);
    // An empty token would be refused as well. Both must be real, so that Bob's 401s below come
    // from whose files he asks for.
    ASSERT_FALSE(annToken.isEmpty());
    ASSERT_FALSE(bobToken.isEmpty());
    EXPECT_NE(annToken, authorize(ann.storageId, ann.storageKey)) << "each authorization has a token of its own";
    const QString annFile = ann.userId + "/photo_original";
    ASSERT_EQ(upload(annToken, annFile, "ann's photo"), 200);
    // Some calls name a file by its ID and not by its path, so the limit to an account's own files
    // has to hold for IDs too.
    const QString annId = mServer->storage().fileIds[annFile];

    const QUrl storage = mServer->storage().url();
    // The prefix narrows the listing. An empty one asks for the whole bucket, which the loop below
    // expects to be refused and not merely cut down to the caller's files.
    const auto list = [&](const QByteArray& token, const QString& prefix) {
        return raw(
            storage, "POST", "/b2api/v2/b2_list_file_names", {{"Authorization", token}},
            QJsonDocument(
                QJsonObject {{"bucketId", mServer->storage().bucketId}, {"maxFileCount", 1000}, {"prefix", prefix}})
                .toJson());
    };
    const auto call = [&](const QByteArray& token, const char* name, const QJsonObject& body) {
        return raw(storage, "POST", QString("/b2api/v2/") + name, {{"Authorization", token}},
                   QJsonDocument(body).toJson())
            .status;
    };
    const auto download = [&](const QByteArray& token) {
        return raw(storage, "GET", "/file/bucket/" + annFile, {{"Authorization", token}});
    };

    // Ann's own token reaches her file.
    EXPECT_EQ(download(annToken).body, "ann's photo");
    EXPECT_EQ(list(annToken, ann.userId + '/').json()["files"].toArray().size(), 1);
    EXPECT_EQ(call(annToken, "b2_get_file_info", {{"fileId", annId}}), 200);

    // No other token does: not Bob's, not a constant one, not one of a key shared by every client.
    for (const QByteArray& token : {bobToken, QByteArray("account-0"), authorize("keyid", "applicationkey")}) {
        SCOPED_TRACE(token.toStdString());
        EXPECT_EQ(download(token).status, 401);
        EXPECT_EQ(list(token, ann.userId + '/').status, 401);
        EXPECT_EQ(list(token, "").status, 401);
        EXPECT_EQ(call(token, "b2_get_file_info", {{"fileId", annId}}), 401);
        EXPECT_EQ(call(token, "b2_delete_file_version", {{"fileId", annId}, {"fileName", annFile}}), 401);
        EXPECT_EQ(upload(token, annFile, "someone else's"), 401);
        EXPECT_EQ(
            call(token, "b2_start_large_file",
                 {{"bucketId", mServer->storage().bucketId}, {"fileName", annFile}, {"contentType", "b2/x-auto"}}),
            401);
    }
    EXPECT_EQ(download(annToken).body, "ann's photo") << "nothing of Ann's changed";
    EXPECT_EQ(list(bobToken, bob.userId + '/').json()["files"].toArray().size(), 0);

    // A token ends: once its time is over, or expired, the storage refuses it as the service does.
    mServer->storage().tokenLifetimeMilliseconds = 50;
    // Authorized after the lifetime was cut to 50 milliseconds. The wait ends at the first 401,
    // and the code in the body then tells an expired token from one that was refused for another
    // reason.
    const QByteArray brief = authorize(ann.storageId, ann.storageKey);
    ASSERT_TRUE(waitUntil([&] { return download(brief).status == 401; }));
    EXPECT_EQ(download(brief).json()["code"], "expired_auth_token");
}

TEST_F(SyncServerStandInTest, AnUploadLargerThanTheAccountCanHoldIsRefusedAtItsHeader)
{
    // Set before the account is added and before anything is stored: 600 bytes fit into the 1000,
    // and a further 600 don't.
    mServer->storageBytes = 1000;
    mServer->addAccount("ann@example.com", "ann-pass");
    const Enrolled ann = enrol("ann@example.com", "ann-pass", "ann-desk");
    const QByteArray token = authorize(ann.storageId, ann.storageKey);
    ASSERT_EQ(upload(token, ann.userId + "/small", QByteArray(600, 'a')), 200);
    EXPECT_EQ(upload(token, ann.userId + "/more", QByteArray(600, 'b')), 403) << "it would hold 1200 of 1000 bytes";

    // Announced as two thousand million bytes and never sent: the answer comes at once, and the bytes aren't read.
    const QUrl storage = mServer->storage().url();
    // A valid upload URL and token are fetched first, so that the size is what the refusal below
    // is about.
    const RawReply url = raw(storage, "POST", "/b2api/v2/b2_get_upload_url", {{"Authorization", token}},
                             QJsonDocument(QJsonObject {{"bucketId", mServer->storage().bucketId}}).toJson());
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", quint16(storage.port()));
    ASSERT_TRUE(socket.waitForConnected(5000));
    // Written by hand because raw() always announces the body's true size. Here the header
    // promises 2000000000 bytes and only "abc" follows, so a server that waited for the whole body
    // would never answer.
    socket.write("POST " + QUrl(url.json()["uploadUrl"].toString()).path().toUtf8()
                 + " HTTP/1.1\r\nHost: 127.0.0.1\r\nUser-Agent: test\r\nAuthorization: "
                 + url.json()["authorizationToken"].toString().toUtf8()
                 + "\r\nX-Bz-File-Name: big\r\nContent-Type: b2/x-auto\r\nContent-Length: 2000000000\r\n\r\nabc");
    QByteArray reply;
    // The answer may come in pieces, so they are gathered until the error code in the body shows
    // up. Only then is the status line at the start checked.
    ASSERT_TRUE(waitUntil([&] {
        socket.waitForReadyRead(10);
        reply += socket.readAll();
        return reply.contains("storage_cap_exceeded");
    }));
    EXPECT_TRUE(reply.startsWith("HTTP/1.1 403")) << reply.toStdString();
}

TEST_F(SyncServerStandInTest, ARequestIsTakenOnceWithItsProofAndTheOtherRequestsOfItsCallAllArrive)
{
    mServer->addAccount("ann@example.com", "ann-pass");
    Enrolled ann = enrol("ann@example.com", "ann-pass", "ann-desk");
    KXCloudConnectService::_AuthenticateResponse login;
    // The login supplies the session token that the hand-made requests below have to carry.
    ASSERT_OK(ann.client->initialize(mServer->serverName(), "ann-desk", ann.userId, ann.secret, 1, 1, nullptr, login));

    // One request as a client sends it; then the same again, as someone who saw it on the way would send it.
    const QJsonObject body {{"highlight_manner", KXCloudConnectService::proofFor(1000, ann.secret)},
                            {"api_version", 1},
                            {"user_id", ann.userId},
                            {"session_token", login.sessionToken},
                            {"client_guid", "ann-desk"}};
    KXHttp http;
    // Sends through the client's own functions and returns only the HTTP status. It begins at 0,
    // which matches none of the expected codes.
    const auto send = [&](const QByteArray& method, const QString& path, const QJsonObject& sent) {
        int status = 0;
        QJsonObject reply;
        if (method == "POST")
            ann.client->postJson(mServer->url(path), QJsonDocument(sent), 0, nullptr, &status, &reply);
        else
            ann.client->getJson(mServer->url(path), QJsonDocument(sent), 0, &http, nullptr, &status, &reply);
        return status;
    };
    // The steps from here vary one request at a time. A repeat is refused only if proof, body,
    // endpoint and method are all as before, so what the server remembers can't be the proof
    // alone.
    EXPECT_EQ(send("POST", "/api/config", body), 200);
    EXPECT_EQ(send("POST", "/api/config", body), 401) << "sent again as it was";
    // The other requests of the call that the proof came with carry it too: another body, another endpoint and method.
    QJsonObject other = body;
    other["force"] = "1";
    EXPECT_EQ(send("POST", "/api/config", other), 200) << "another body";
    EXPECT_EQ(send("POST", "/api/config", other), 401) << "another body, sent again";
    other = body;
    other["latest"] = true;
    EXPECT_EQ(send("GET", "/api/messages", other), 200) << "another endpoint";
    EXPECT_EQ(send("GET", "/api/messages", other), 401) << "another endpoint, sent again";
    EXPECT_EQ(send("GET", "/api/messages", body), 200) << "the same body to another endpoint and method";
    // The requests accepted in between haven't made the server forget the first one.
    EXPECT_EQ(send("POST", "/api/config", body), 401) << "the first, sent once more";
    QJsonObject fresh = body;
    fresh["highlight_manner"] = KXCloudConnectService::proofFor(1002, ann.secret);
    EXPECT_EQ(send("POST", "/api/config", fresh), 200) << "a proof of its own";
    // The number 1002 has just been accepted with the right secret, and this value of "force" is
    // new, so neither an old number nor a repeated body explains the refusal: only the secret
    // does.
    QJsonObject forged = body;
    forged["highlight_manner"] = KXCloudConnectService::proofFor(1002, "another secret");
    forged["force"] = "2";
    EXPECT_EQ(send("POST", "/api/config", forged), 401) << "a proof made with another secret";

    // The client's pages and batches go with the one header of their call: every one of them arrives.
    std::vector<KXCloudConnectChange> changes(mServer->messagePageSize * 2 + 1);
    for (size_t index = 0; index < changes.size(); ++index)
        changes[index]
            = {.guid = QString("g%1").arg(index), .type = kCloudChangeUpdate, .objectType = kCloudObjectPhoto};
    ASSERT_OK(ann.client->storeChanges(changes, nullptr));
    std::vector<KXCloudConnectChange> read;
    QString last;
    ASSERT_OK(ann.client->getMessages({}, "000000000000", read, last));
    // A page refused as a repeat would make the count too small or fail the call, and a page read
    // twice would make it too large.
    EXPECT_EQ(read.size(), changes.size());

    mServer->photoPageSize = 2;
    std::vector<KXExploreKey> keys;
    {
        // The test writes straight into the account that the server's requests also use, so it
        // holds the server's lock. The block ends before getPhotos(), so that the lock is free
        // again while the server answers.
        const std::lock_guard guard(mServer->lock());
        for (int index = 0; index < 5; ++index) {
            const QString guid = QString("photo-%1").arg(index);
            mServer->account("ann@example.com")->photos[guid]
                = {{"guid", guid}, {"object_type", kExploreItemTypePhoto}, {"client_guid", "ann-desk"}};
            KXExploreKey key(guid, KXExploreKey::kOriginCloudConnect);
            key.setGuid(true);
            key.setItemType(kExploreItemTypePhoto);
            keys.push_back(key);
        }
    }
    std::vector<_KXCloudConnectPhotoDownloadRec> photos;
    ASSERT_OK(ann.client->getPhotos(keys, false, &http, nullptr, photos));
    QStringList guids;
    for (const auto& photo : photos) {
        // The GUID is read before the release, since the item may be gone after it. Each returned
        // item carries a reference that the receiver has to give back.
        guids << photo.item->guid();
        photo.item->Release();
    }
    // Five photos at two a page come as 2, 2 and 1, in the order of the keys.
    EXPECT_EQ(guids, QStringList({"photo-0", "photo-1", "photo-2", "photo-3", "photo-4"})) << "three pages";
}

/// The mode bits of a path.
unsigned modeOf(const QString& path)
{
    // The mask drops the file type, so 0100600 becomes 0600. A path that can't be examined gives
    // 0, which equals none of the modes expected here.
    struct stat info {};
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST_F(SyncServerStandInTest, WhatTheServerKeepsIsTheOwnersAndItsSecretsAreHashes)
{
    const QString kept = mFolder.filePath("server");
    ASSERT_NO_FATAL_FAILURE(startKeepingIn(kept, {{"ann@example.com", "ann-pass"}}));
    const Enrolled ann = enrol("ann@example.com", "ann-pass", "ann-desk");
    // Puts a photo and its index entry on disk, so that there are files whose modes can be
    // checked.
    ASSERT_EQ(upload(authorize(ann.storageId, ann.storageKey), ann.userId + "/photo_original", "photo"), 200);

    EXPECT_EQ(modeOf(kept + "/storage"), 0700u);
    for (const QString& file : {"journal.jsonl", "storage-secret", "storage/index.jsonl"})
        EXPECT_EQ(modeOf(kept + '/' + file), 0600u) << file.toStdString();
    QDirIterator stored(kept + "/storage", QDir::Files);
    int files = 0;
    while (stored.hasNext()) {
        EXPECT_EQ(modeOf(stored.next()), 0600u) << stored.filePath().toStdString();
        ++files;
    }
    // At least the index and the photo; without this the loop would also pass on an empty folder.
    EXPECT_GE(files, 2);
    // A change that the journal keeps, sent with the session's token.
    KXCloudConnectService::_AuthenticateResponse session;
    ASSERT_OK(
        ann.client->initialize(mServer->serverName(), "ann-desk", ann.userId, ann.secret, 1, 1, nullptr, session));
    ASSERT_OK(ann.client->setClientData({"ann-desk", "Ann's desk", "test", {}}, false, nullptr));
    const QStringList tokens {session.sessionToken};
    // An empty text counts as contained in any other, so the search below means something only
    // with a real token.
    ASSERT_FALSE(session.sessionToken.isEmpty());
    const QByteArray journal = readFile(kept + "/journal.jsonl");
    // Shows that the change has reached the file. The absence of the secrets would otherwise also
    // hold for a journal that had kept nothing.
    ASSERT_TRUE(journal.contains("Ann's desk"));
    for (const QString& secret : QStringList {ann.secret, QString("ann-pass"), ann.storageKey} + tokens)
        EXPECT_FALSE(journal.contains(secret.toUtf8())) << secret.toStdString();
    EXPECT_FALSE(journal.contains("session_token"));

    // A server started again holds the account, the enrolment and the change all the same.
    ASSERT_NO_FATAL_FAILURE(startKeepingIn(kept, {}));
    auto client = KXMakeShared<KXCloudConnectService>(nullptr, nullptr);
    client->setServerSettings({}, {mServer->serverName()});
    KXCloudConnectService::_AuthenticateResponse login;
    // A new client logs in without enrolling again. That works only if the kept enrolment still
    // lets the plain secret be checked.
    ASSERT_OK(client->initialize(mServer->serverName(), "ann-desk", ann.userId, ann.secret, 1, 1, nullptr, login));
    _KXCloudConnectClientData desk;
    ASSERT_OK(client->getClientData("ann-desk", nullptr, desk));
    EXPECT_EQ(desk.clientName, "Ann's desk");
    EXPECT_EQ(enrol("ann@example.com", "ann-pass", "ann-laptop").userId, ann.userId);
}

TEST_F(SyncServerStandInTest, AFolderOfAnEarlierServerIsTakenUpAndItsSecretsHashed)
{
    // As the server before wrote it: its storage open to every local user, and an enrolment's secret in the clear.
    const QString kept = mFolder.filePath("server");
    ASSERT_TRUE(QDir().mkpath(kept + "/storage"));
    // Qt keeps permissions as hexadecimal digits for owner, current user, group and others, so
    // 0x7755 stands for the mode 0755.
    QFile::setPermissions(kept + "/storage", QFileDevice::Permissions(0x7755));
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        // The file is closed when the lambda returns, so its bytes are on disk before the server
        // is started on the folder.
        QFile file(kept + '/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
    };
    // One JSON object a line, in the order of events: the enrolment with its plain secret, then
    // the change that renames the client from "Desk" to "Desk at home" and still carries a session
    // token.
    write("journal.jsonl", R"({"call":"enroll","email":"ann@example.com","client":"ann-desk","client_name":"Desk",)"
                           R"("client_type":"test","secret":"secret-of-ann-desk","time":"2026-12-01T10:00:00.000Z"})"
                           "\n"
                           R"({"call":"POST /api/clients","client":"ann-desk","body":{"client_guid":"ann-desk",)"
                           R"("client_name":"Desk at home","session_token":"token-in-the-clear","user_id":"user-1",)"
                           R"("highlight_manner":"proof"},"time":"2026-12-01T10:01:00.000Z"})"
                           "\n");
    // The bytes lie under the file's ID, and the index line ties that ID to the name by which
    // clients ask for it.
    write("storage/4_z1", "photo");
    write("storage/index.jsonl", R"({"name":"user-1/photo_original","id":"4_z1"})"
                                 "\n");

    ASSERT_NO_FATAL_FAILURE(startKeepingIn(kept, {{"ann@example.com", "ann-pass"}}));

    // Checked before any client connects, so the starting server itself must have rewritten the
    // old lines.
    EXPECT_FALSE(readFile(kept + "/journal.jsonl").contains("secret-of-ann-desk"));
    EXPECT_FALSE(readFile(kept + "/journal.jsonl").contains("token-in-the-clear"));
    EXPECT_EQ(modeOf(kept + "/storage"), 0700u);
    EXPECT_EQ(modeOf(kept + "/storage/4_z1"), 0600u);
    // The client that enrolled with the earlier server logs in with its secret, and its account's key reaches the
    // file that it stored then.
    auto client = KXMakeShared<KXCloudConnectService>(nullptr, nullptr);
    client->setServerSettings({}, {mServer->serverName()});
    KXCloudConnectService::_AuthenticateResponse login;
    ASSERT_OK(
        client->initialize(mServer->serverName(), "ann-desk", "user-1", "secret-of-ann-desk", 1, 1, nullptr, login));
    // This client never enrolled with the running server, so it takes its storage key from the
    // login reply.
    const QByteArray token = authorize(login.storageId, login.storageKey);
    EXPECT_EQ(
        raw(mServer->storage().url(), "GET", "/file/bucket/user-1/photo_original", {{"Authorization", token}}).body,
        "photo");
    _KXCloudConnectClientData desk;
    ASSERT_OK(client->getClientData("ann-desk", nullptr, desk));
    EXPECT_EQ(desk.clientName, "Desk at home") << "the change kept with its token in the clear is still taken up";
}

TEST_F(SyncServerStandInTest, AccountsGivenAtARestartJoinThoseTheFolderHolds)
{
    const QString kept = mFolder.filePath("server");
    ASSERT_NO_FATAL_FAILURE(startKeepingIn(kept, {{"ann@example.com", "ann-pass"}}));
    const Enrolled first = enrol("ann@example.com", "ann-pass", "ann-desk");
    EXPECT_EQ(first.userId, "user-1");

    // Only Eve is given here; Ann has to come from the folder.
    ASSERT_NO_FATAL_FAILURE(startKeepingIn(kept, {{"eve@example.com", "eve-pass"}}));
    EXPECT_EQ(mServer->accounts(), QStringList({"ann@example.com", "eve@example.com"}));
    const Enrolled eve = enrol("eve@example.com", "eve-pass", "eve-desk");
    // The numbering goes on after the IDs that the folder holds. Were it to begin again, Eve would
    // become "user-1" and share the prefix of Ann's files.
    EXPECT_EQ(eve.userId, "user-2");
    const Enrolled again = enrol("ann@example.com", "ann-pass", "ann-laptop");
    EXPECT_EQ(again.userId, "user-1");
    EXPECT_EQ(again.storageId, first.storageId) << "the account keeps its storage key";
    EXPECT_EQ(again.storageKey, first.storageKey);

    // Without accounts given, and with a new password for one, each keeps its ID.
    ASSERT_NO_FATAL_FAILURE(startKeepingIn(kept, {}));
    EXPECT_EQ(enrol("eve@example.com", "eve-pass", "eve-laptop").userId, "user-2");
    // The password given at the start takes effect for an account that the folder already holds.
    ASSERT_NO_FATAL_FAILURE(startKeepingIn(kept, {{"ann@example.com", "new-pass"}}));
    EXPECT_EQ(enrol("ann@example.com", "new-pass", "ann-tablet").userId, "user-1");
    // Giving Ann again has updated her account and not added a third.
    EXPECT_EQ(mServer->accounts().size(), 2);
}

} // namespace
