/*
 * Answers the JSON calls of a sync protocol through a LoopbackServer, holding accounts, clients,
 * records, settings, assets and messages in memory, with the files in a BackblazeStandIn beside
 * it. A request enters at serve(), has its session and proof checked in route(), and reaches
 * dispatch(), which hands it to the handler of its endpoint. Once keepIn() has opened a journal,
 * calls that change an account are written to it, and a later start feeds them through replay()
 * into the same dispatch(), so a handler must work from a journaled body alone. One mutex guards
 * the shared state: serve() and the public methods that touch that state take it, and the private
 * helpers count on it being held. With holdUntilKept, serve() lets no request on until keepIn()
 * succeeds or the server is destroyed.
 */
#include "SyncServer/SyncServerStandIn.h"

#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUuid>

#include <openssl/evp.h>

#include <cstdio>
#include <unistd.h>

namespace {

// The status is set last, so a "status" member that a caller passed in would be overwritten.
HttpReply ok(QJsonObject object = {})
{
    object["status"] = "OK";
    return HttpReply::json(object);
}

// The failure is told twice, as the HTTP status and as a message in the body. route() journals a
// call only when its reply has status 200, so a call refused this way leaves no entry.
HttpReply refused(int status, const QString& message)
{
    return HttpReply::json({{"status", "ERROR"}, {"message", message}}, status);
}

// A random UUID that serves as the key into mSessions; whoever holds it still needs a valid proof
// for each request.
QString newToken()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Padded with zeros to 12 digits because messages() compares indexes as strings: 7 and 10 become
// "000000000007" and "000000000010", which sort as the numbers do, while "10" would come before
// "7".
QString indexText(qint64 index)
{
    return QString::number(index).rightJustified(12, '0');
}

// Drawn from the system's generator, since the results become password salts, storage key IDs and
// the storage secret.
QByteArray randomBytes(int count)
{
    QByteArray bytes(count, Qt::Uninitialized);
    // The array starts uninitialized, so the loop has to fill each byte; bounded(256) leaves its
    // limit out and gives 0 to 255.
    for (char& byte : bytes)
        byte = char(QRandomGenerator::system()->bounded(256));
    return bytes;
}

/// A request's body as the journal keeps it: without its session token, a bearer credential that a replay has no use
/// for, nor its proof, which the session has taken already.
QJsonObject withoutCredentials(QJsonObject body)
{
    // The rest of the body stays, such as "client_guid", which the handlers copy into change
    // messages when the entry is replayed. Removing a member that isn't there does nothing, so
    // hashJournalSecrets() can compare sizes to find out whether there was one.
    body.remove("session_token");
    body.remove("highlight_manner");
    return body;
}

/// A password is kept as a slow salted hash: it is only ever compared, and a stolen journal mustn't give it away.
QByteArray passwordHash(const QString& password, const QByteArray& salt)
{
    // The iteration count goes into the stored hash but isn't written beside it, so changing it
    // makes the hashes already in a journal match no password.
    constexpr int kIterations = 100000;
    QByteArray hash(32, Qt::Uninitialized);
    const QByteArray bytes = password.toUtf8();
    PKCS5_PBKDF2_HMAC(bytes.constData(), int(bytes.size()), reinterpret_cast<const unsigned char*>(salt.constData()),
                      int(salt.size()), kIterations, EVP_sha256(), int(hash.size()),
                      reinterpret_cast<unsigned char*>(hash.data()));
    return hash;
}

/// A client's secret is a random value of its own; its GUID salts the hash.
QByteArray secretHash(const QString& guid, const QString& secret)
{
    // The text hashed is GUID, colon, secret, so one secret used by two clients gives two
    // different hashes. Journaled hashes depend on this form and have to be compared with the same
    // one.
    return QCryptographicHash::hash((guid + ':' + secret).toUtf8(), QCryptographicHash::Sha256);
}

QString hex(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex());
}

// The reverse of hex(). A missing member reads as an empty string and gives an empty array, which
// enroll() takes as an account without a password.
QByteArray unhex(const QJsonValue& value)
{
    return QByteArray::fromHex(value.toString().toLatin1());
}

/// The proofs that a session remembers, beyond which older counters are refused.
constexpr size_t kSeenProofs = 4096;

} // namespace

// The server is made last, because requests can reach serve() from that moment and it uses the
// gate, the storage and the secret. The same holdUntilKept closes this gate and is passed to the
// storage.
SyncServerStandIn::SyncServerStandIn(int port, int storagePort, std::optional<LoopbackTlsIdentity> identity,
                                     bool holdUntilKept)
    : mIdentity(identity ? std::move(*identity) : LoopbackTlsIdentity::create())
    , mGate(!holdUntilKept)
    , mStorage(std::make_unique<BackblazeStandIn>(storagePort, holdUntilKept))
{
    // No key reaches every account's files: each account has its own.
    mStorage->key.clear();
    // Good for this run only: keepIn() replaces it with the folder's secret, which changes the key
    // derived for each key ID.
    mStorageSecret = randomBytes(32);
    mServer = std::make_unique<LoopbackServer>([this](const HttpRequest& request) { return serve(request); }, mIdentity,
                                               port);
    // Judged by the Content-Length header alone. A reply with status 0 means no refusal, the same
    // convention that serve() uses for its hook and injected replies.
    mServer->setRefusal([](const HttpRequest& request) {
        return request.header("Content-Length").toLongLong() > kMaxRequestBytes
                 ? refused(413, "The request is too large.")
                 : HttpReply {0};
    });
}

SyncServerStandIn::~SyncServerStandIn()
{
    // Requests still held are let through, so that the server's threads end.
    mGate.open();
    // Ended here, in the body of the destructor, while the accounts, the storage and the journal
    // that serve() works on still exist.
    mServer.reset();
}

QString SyncServerStandIn::serverName() const
{
    const QUrl base = mServer->url();
    return QString("%1:%2").arg(base.host()).arg(base.port());
}

QUrl SyncServerStandIn::url(const QString& path) const
{
    return mServer->url(path);
}

bool SyncServerStandIn::writeCaFile(const QString& path) const
{
    return mIdentity.writeCaFile(path);
}

// The key is the method, a space and the path, such as "GET /api/photos". Requests answered with
// an injected reply or refused later are counted too; those answered by onRequest or passed to the
// storage's authorization are not, since serve() returns before it counts them.
int SyncServerStandIn::count(const QString& methodAndPath) const
{
    const std::lock_guard guard(mMutex);
    const auto found = mCounts.find(methodAndPath);
    return found == mCounts.end() ? 0 : found->second;
}

// Replies queue up per call and each is used by one request, in the order given. One with status 0
// lets its request through, so queuing status 0 and then 503 makes the second request fail and not
// the first.
void SyncServerStandIn::failNext(const QString& methodAndPath, const HttpReply& reply)
{
    const std::lock_guard guard(mMutex);
    mInjected[methodAndPath].push_back(reply);
}

// Enrolments stay as they are: the next request with an old token gets 401 "No session." and the
// client can authenticate again with its secret.
void SyncServerStandIn::expireSessions()
{
    const std::lock_guard guard(mMutex);
    mSessions.clear();
}

// Before there is a journal the account is made at once and also noted in mGiven, because keepIn()
// clears the accounts and has to give this one again after those of the folder. Once the journal
// is open, giveAccount() writes it down directly.
void SyncServerStandIn::addAccount(const QString& email, const QString& password)
{
    const std::lock_guard guard(mMutex);
    if (!mJournal)
        mGiven.emplace_back(email, password);
    giveAccount(email, password);
}

// Adds an account or changes the password of one that exists; the caller holds mMutex.
void SyncServerStandIn::giveAccount(const QString& email, const QString& password)
{
    // An account remade from an enrolment can have no password yet, and takes this one. When the
    // password is the one already held, nothing is journaled, so starting again with the same
    // accounts doesn't lengthen the journal.
    if (Account* found = account(email)) {
        if (found->passwordHash.isEmpty() || found->passwordHash != passwordHash(password, found->passwordSalt)) {
            setPassword(*found, password);
            journalAccount(*found);
        }
        return;
    }
    // The password is set before the account is journaled, because the entry carries its hash and
    // salt.
    Account& created = createAccount(email, "user-" + QString::number(mNextId), {});
    setPassword(created, password);
    journalAccount(created);
}

// Makes the account in memory with its storage key, and leaves the password and the journal entry
// to the caller. An empty key ID asks for a new one; replay() passes the journaled one, from which
// the same key is derived.
SyncServerStandIn::Account& SyncServerStandIn::createAccount(const QString& email, const QString& userId,
                                                             const QString& keyId)
{
    Account& account = mAccounts[email];
    account.email = email;
    account.userId = userId;
    // Keeps mNextId above each number in use, in whatever order the accounts come: "user-7" gives
    // 7, so the next ID is at least 8. Without it an account given after a restart could take the
    // ID, and with it the file prefix, of an existing one.
    if (userId.startsWith("user-"))
        mNextId = std::max(mNextId, userId.mid(5).toInt() + 1);
    // A new key ID is "00" and 24 hex digits from 12 random bytes.
    account.storageKeyId = keyId.isEmpty() ? "00" + hex(randomBytes(12)) : keyId;
    // The slash belongs to the prefix: "user-1/" doesn't match the files of "user-12", which
    // "user-1" would.
    mStorage->addKey(account.storageKeyId, deriveStorageKey(account.storageKeyId), account.userId + '/', storageBytes);
    return account;
}

// Each change of password draws a new salt, so setting the same password twice gives two different
// hashes.
void SyncServerStandIn::setPassword(Account& account, const QString& password)
{
    account.passwordSalt = randomBytes(16);
    account.passwordHash = passwordHash(password, account.passwordSalt);
}

// The same key ID and secret give the same key each time, so it can be worked out whenever it is
// asked for. The 32 bytes of the HMAC make 43 characters of unpadded Base64, 44 with the leading
// "K".
QString SyncServerStandIn::deriveStorageKey(const QString& keyId) const
{
    // Made from the server's own secret, so that the keys themselves are kept nowhere.
    const QByteArray mac = QMessageAuthenticationCode::hash(keyId.toUtf8(), mStorageSecret, QCryptographicHash::Sha256);
    return "K" + QString::fromLatin1(mac.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Written again in full on a change of password. On replay the last entry's hash and salt hold,
// while the user ID and key ID are taken from the entry that created the account.
void SyncServerStandIn::journalAccount(const Account& account)
{
    journal({{"call", "account"},
             {"email", account.email},
             {"user_id", account.userId},
             {"key_id", account.storageKeyId},
             {"password_hash", hex(account.passwordHash)},
             {"password_salt", hex(account.passwordSalt)}});
}

QStringList SyncServerStandIn::accounts() const
{
    const std::lock_guard guard(mMutex);
    QStringList emails;
    for (const auto& [email, account] : mAccounts)
        emails << email;
    return emails;
}

// An e-mail address without an account gives an empty string, here and in storageKey().
QString SyncServerStandIn::storageKeyId(const QString& email)
{
    const std::lock_guard guard(mMutex);
    const Account* found = account(email);
    return found ? found->storageKeyId : QString();
}

QString SyncServerStandIn::storageKey(const QString& email)
{
    const std::lock_guard guard(mMutex);
    const Account* found = account(email);
    return found ? deriveStorageKey(found->storageKeyId) : QString();
}

// Identifies a request by its call and its whole body. The body is written out again from the
// parsed object, whose members Qt keeps sorted, so spacing and member order in the request make no
// difference. With the call in it, the same body sent to two endpoints gives two digests.
QByteArray SyncServerStandIn::requestDigest(const QString& call, const QJsonObject& body)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(call.toUtf8());
    hash.addData(QByteArrayView("\n"));
    hash.addData(QJsonDocument(body).toJson(QJsonDocument::Compact));
    return hash.result();
}

// Tells whether a request is new to its session and notes it. One counter may come with several
// different requests, but the same request with the same counter passes once.
bool SyncServerStandIn::firstUse(Session& session, int counter, const QByteArray& digest)
{
    // The floor is tested first, so a counter that was dropped gets no new entry in the map. The
    // insert reports false when the digest is already there.
    if (counter <= session.floor || !session.seen[counter].insert(digest).second)
        return false;
    // Drops the lowest counters and raises the floor to the last one dropped, so what was
    // forgotten can't be used again. With counters 1 to 4097 seen, 1 is dropped and the floor
    // becomes 1: a later request with counter 1 is refused, one with 2 is still checked by its
    // digest.
    while (session.seen.size() > kSeenProofs) {
        session.floor = session.seen.begin()->first;
        session.seen.erase(session.seen.begin());
    }
    return true;
}

// Null when there is no such account. It looks up with find(), since operator[] would create an
// empty account for an unknown address.
SyncServerStandIn::Account* SyncServerStandIn::account(const QString& email)
{
    const auto found = mAccounts.find(email);
    return found == mAccounts.end() ? nullptr : &found->second;
}

// A message for an unknown account is dropped without a word. These messages aren't journaled, so
// a restarted server doesn't have them.
void SyncServerStandIn::postMessage(const QString& email, QJsonObject message)
{
    const std::lock_guard guard(mMutex);
    if (Account* found = account(email))
        appendMessage(*found, std::move(message));
}

// Sets the index and date itself, over any that the message brought. Indexes rise across all
// accounts and messages go in at the back, so within an account the last one is the newest;
// messages() relies on that.
void SyncServerStandIn::appendMessage(Account& account, QJsonObject message)
{
    message["index"] = indexText(mNextIndex++);
    message["crdate"] = now().toString(Qt::ISODate);
    account.messages.push_back(message);
}

HttpReply SyncServerStandIn::serve(const HttpRequest& request)
{
    // Waits before mMutex is taken, because keepIn() needs that mutex to finish and open the gate.
    mGate.wait();
    // A client that is told only this server's address authorizes the storage account here too; the reply sends it
    // on to the storage's own address.
    if (request.path() == BackblazeStandIn::kAuthorizeAccountPath)
        return mStorage->authorizeAccount(request);
    // The same text is the key for counts and injected replies, what dispatch() compares with, and
    // the "call" of a journal entry.
    const QString call = QString::fromLatin1(request.method) + ' ' + request.path();
    // Runs before the mutex is taken, so the hook can itself call methods that lock it, such as
    // addAccount() or postMessage(). A reply with status 0, also the default without a hook, means
    // go on.
    if (HttpReply reply = onRequest.callOr(HttpReply {0}, request); reply.status != 0)
        return reply;
    // Held until the reply is made, so requests are handled one after another and their journal
    // entries stand in the order in which they took effect.
    const std::lock_guard guard(mMutex);
    ++mCounts[call];
    if (auto& injected = mInjected[call]; !injected.empty()) {
        const HttpReply reply = injected.front();
        // Taken off the queue whatever its status, so a status 0 uses up its place and the request
        // goes on.
        injected.pop_front();
        if (reply.status != 0)
            return reply;
    }
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    if (!document.isObject())
        return refused(400, "The body is no JSON object.");
    return route(call, request, document.object());
}

// Ties a client to an account by the account's password, and opens its first session. An account
// whose hash is empty refuses every password.
HttpReply SyncServerStandIn::enroll(const QJsonObject& body)
{
    Account* found = account(body["email"].toString());
    if (!found || found->passwordHash.isEmpty()
        || found->passwordHash != passwordHash(body["password"].toString(), found->passwordSalt))
        return refused(403, "Unknown account or wrong password.");
    const QString guid = body["client_guid"].toString();
    const QString secret = body["secret"].toString();
    if (guid.isEmpty() || secret.isEmpty() || body["version"].toInt() != 1)
        return refused(400, "Enrolment needs a client GUID, a secret and version 1.");
    // The secret is kept in memory, where route() checks proofs with it, while the journal gets
    // only the hash. Enrolling a GUID again on the same account replaces its entry.
    found->clients[guid] = {guid,          body["client_name"].toString(), body["client_type"].toString(), secret,
                            found->userId, secretHash(guid, secret)};
    // Leads from a client back to its account; authenticate(), route() and replay() know only the
    // client's GUID.
    mClientAccount[guid] = found->email;
    journal({{"call", "enroll"},
             {"email", found->email},
             {"client", guid},
             {"client_name", body["client_name"]},
             {"client_type", body["client_type"]},
             {"secret_hash", hex(secretHash(guid, secret))}});
    const QString token = newToken();
    // This session starts without any proof noted, because enrolment is checked by password and
    // carries none.
    mSessions[token] = {guid};
    return ok({{"user_id", found->userId},
               {"session_token", token},
               {"storage_bucket", mStorage->bucketName},
               {"storage_id", found->storageKeyId},
               {"storage_key", deriveStorageKey(found->storageKeyId)}});
}

// Opens a new session for an enrolled client. The secret is checked against its hash first, and
// only then used to check the proof, so a wrong secret never replaces the one held.
HttpReply SyncServerStandIn::authenticate(const QJsonObject& body)
{
    const QString guid = body["client_guid"].toString();
    const auto email = mClientAccount.find(guid);
    if (email == mClientAccount.end())
        return refused(401, "Unknown client.");
    Account& owner = mAccounts[email->second];
    Client& client = owner.clients[guid];
    const QString secret = body["secret"].toString();
    if (secret.isEmpty() || client.secretHash != secretHash(guid, secret))
        return refused(401, "Wrong secret.");
    // A server started again knows the secret, which its proofs are checked with, from the login.
    client.secret = secret;
    // A negative counter stands for a proof that doesn't fit the secret; any other goes into the
    // session.
    const int counter = KXCloudConnectService::counterFromProof(body["highlight_manner"].toString(), client.secret);
    if (counter < 0)
        return refused(401, "Bad proof value.");
    const QString token = newToken();
    // The login's own counter and digest are noted from the start. Other requests may still carry
    // that counter, since their digests differ.
    mSessions[token] = {guid, {{counter, {requestDigest("POST /api/authenticate", body)}}}};
    return ok({{"session_token", token},
               {"storage_id", owner.storageKeyId},
               {"storage_key", deriveStorageKey(owner.storageKeyId)}});
}

// Enrolment and authentication come first because they make the session that everything after them
// needs.
HttpReply SyncServerStandIn::route(const QString& call, const HttpRequest& request, const QJsonObject& body)
{
    const QString method = QString::fromLatin1(request.method);
    const QString path = request.path();
    if (call == "POST /api/enrollment")
        return enroll(body);
    if (call == "POST /api/authenticate")
        return authenticate(body);

    const auto session = mSessions.find(body["session_token"].toString());
    if (session == mSessions.end())
        return refused(401, "No session.");
    // A copy of the GUID, because the session that holds it may be erased below.
    const QString clientGuid = session->second.client;
    const Client& client = mAccounts[mClientAccount[clientGuid]].clients[clientGuid];
    // The user ID has to be the one of the session's client, so a token doesn't work with another
    // account's ID.
    if (body["user_id"].toString() != client.userId)
        return refused(401, "Bad credentials.");
    // A request is taken once with its proof in its session; the other requests of the call that took the proof
    // carry it too.
    if (const int counter = KXCloudConnectService::counterFromProof(body["highlight_manner"].toString(), client.secret);
        counter < 0 || !firstUse(session->second, counter, requestDigest(call, body)))
        return refused(401, "Bad credentials.");

    // Ends the session after its proof has been checked. It isn't journaled, as sessions aren't
    // kept: clients log in again after a restart.
    if (call == "DELETE /api/sessions") {
        mSessions.erase(session);
        return ok();
    }
    HttpReply reply = dispatch(call, method, path, body, clientGuid);
    // What changes the account is written down before it is answered, so that a restarted server still holds it.
    const bool reads
        = method == "GET" || call == "POST /api/config" || call == "POST /api/views" || call == "POST /api/search";
    // Replies with another status leave no entry. The client's GUID is written beside the body,
    // because the session token that led to it is removed and replay() needs it to find the
    // account.
    if (!reads && reply.status == 200)
        journal({{"call", call}, {"client", clientGuid}, {"body", withoutCredentials(body)}});
    return reply;
}

// Serves live requests and replayed ones alike, so nothing here may depend on a session or a
// proof; dates come from now(), which gives the entry's time during a replay.
HttpReply SyncServerStandIn::dispatch(const QString& call, const QString& method, const QString& path,
                                      const QJsonObject& body, const QString& clientGuid)
{
    Account& owner = mAccounts[mClientAccount[clientGuid]];
    const Client& client = owner.clients[clientGuid];
    if (call == "POST /api/config") {
        QJsonArray clients;
        for (const auto& [guid, entry] : owner.clients)
            clients.append(
                QJsonObject {{"client_guid", guid}, {"client_name", entry.name}, {"client_type", entry.type}});
        return ok({{"config", QJsonObject {{"desktop", desktopConfig}}}, {"clients", clients}});
    }
    if (path == "/api/clients") {
        if (method == "POST") {
            // A name held by another client is refused unless "force" is the string "1". The
            // refusal goes out through HttpReply::json without a status of its own, as ok() does,
            // so the client has to read the "status" in the body.
            for (const auto& [guid, entry] : owner.clients) {
                if (guid != body["client_guid"].toString() && entry.name == body["client_name"].toString()
                    && body["force"].toString() != "1")
                    return HttpReply::json({{"status", "ERROR"}, {"message", "Name Duplicated"}});
            }
            auto found = owner.clients.find(body["client_guid"].toString());
            if (found == owner.clients.end())
                return refused(404, "No such client.");
            // Only the members that the body contains are changed, so a client can rename itself
            // without sending its type.
            if (body.contains("client_name"))
                found->second.name = body["client_name"].toString();
            if (body.contains("client_type"))
                found->second.type = body["client_type"].toString();
            return ok();
        }
        if (method == "DELETE") {
            owner.clients.erase(body["client_guid"].toString());
            return ok();
        }
        // Without "client_guid" all clients of the account are listed, otherwise the one with that
        // GUID or none.
        QJsonArray clients;
        for (const auto& [guid, entry] : owner.clients) {
            if (!body.contains("client_guid") || body["client_guid"].toString() == guid)
                clients.append(
                    QJsonObject {{"client_guid", guid}, {"client_name", entry.name}, {"client_type", entry.type}});
        }
        return ok({{"clients", clients}});
    }
    if (path == "/api/messages")
        return messages(method, owner, body, client);
    if (call == "POST /api/views") {
        // The folders at the top: those whose parent the account doesn't hold.
        QJsonArray top;
        // A folder counts as top when it names no parent or one that isn't held, so a folder whose
        // parent hasn't arrived yet still shows. A view type other than "top" gives an empty list.
        for (const auto& [guid, record] : owner.folders) {
            const QString parent = record["parent_key"].toObject()["key"].toString();
            if (body["view_type"].toString() == "top" && (parent.isEmpty() || !owner.folders.contains(parent)))
                top.append(record);
        }
        return ok({{"results", top}});
    }
    if (call == "POST /api/search") {
        // Each hit: the photo's GUID, name, folder GUID, settings flags and client; photos whose settings flags
        // include the criteria's, in GUID order, a page at a time.
        const int wanted = body["criteria"].toObject()["settings"].toInt();
        QJsonArray hits;
        for (const auto& [guid, record] : owner.photos) {
            // All wanted bits must be set: for 5 (bits 1 and 4), flags 7 match and flags 4 don't.
            // Criteria without settings give 0, which matches every photo.
            const int flags = record["nde_settings"].toInt();
            if ((flags & wanted) != wanted)
                continue;
            hits.append(QJsonArray {guid, record["name"].toString(), record["parent_key"].toObject()["key"].toString(),
                                    flags, record["client_guid"].toString()});
        }
        // Start 20 and limit 10 give hits 20 to 29, fewer at the end and none beyond it. Without
        // "page_limit" all hits go out.
        if (body.contains("page_limit")) {
            const int start = body["page_start"].toInt();
            QJsonArray page;
            for (int index = start; index < hits.size() && index < start + body["page_limit"].toInt(); ++index)
                page.append(hits[index]);
            hits = page;
        }
        return ok({{"results", hits}});
    }
    if (path == "/api/folders")
        return records(method, owner.folders, "folders", owner, body, false);
    if (path == "/api/photos")
        return records(method, owner.photos, "photos", owner, body, true);
    if (path == "/api/albums")
        return records(method, owner.albums, "albums", owner, body, false);
    if (path == "/api/previews")
        return previews(method, owner, body);
    if (path == "/api/settings")
        return settings(method, owner, body);
    // Matched by its beginning, so that the increment and decrement paths below it arrive here
    // too.
    if (path.startsWith("/api/assets"))
        return assets(method, path, owner, body);
    if (path == "/api/presets")
        return presets(method, owner, body);
    if (path == "/api/presetCategories")
        return categories(method, owner, body);
    // Empties the content and keeps the account with its clients, presets, categories and
    // messages, so that its clients can go on logging in and read the message added here.
    if (call == "DELETE /api/account") {
        owner.folders.clear();
        owner.photos.clear();
        owner.albums.clear();
        owner.settings.clear();
        owner.previews.clear();
        owner.assets.clear();
        appendMessage(owner, {{"type", 101}, {"guid", ""}, {"client_guid", clientGuid}});
        return ok();
    }
    return refused(404, "No such endpoint.");
}

// Posts, removes or lists the messages through which clients learn of each other's changes.
HttpReply SyncServerStandIn::messages(const QString& method, Account& account, const QJsonObject& body,
                                      const Client& client)
{
    if (method == "POST") {
        for (const QJsonValue& value : body["changes"].toArray()) {
            QJsonObject message = value.toObject();
            // The sender is always the client of the request, whatever the message said.
            message["client_guid"] = client.guid;
            appendMessage(account, message);
        }
        return ok();
    }
    if (method == "DELETE") {
        // Messages dated before this moment go. With 24 hours, at noon, that is whatever is older
        // than yesterday's noon; without "hours" it counts as 0, and all dated before now go.
        const QDateTime before = now().addSecs(-3600 * body["hours"].toInt());
        std::erase_if(account.messages, [&](const QJsonObject& message) {
            return QDateTime::fromString(message["crdate"].toString(), Qt::ISODate) < before;
        });
        return ok();
    }
    if (body["latest"].toBool()) {
        // An empty index sent back later means "from the beginning", so it is a usable answer for
        // an account without messages.
        if (account.messages.empty())
            return ok({{"index", ""}});
        return ok({{"index", account.messages.back()["index"]}, {"timestamp", account.messages.back()["crdate"]}});
    }
    const QString after = body["index"].toString();
    const QDateTime since = QDateTime::fromString(body["changes_since"].toString(), Qt::ISODate);
    QJsonArray page;
    bool more = false;
    // An index takes precedence over "changes_since" and leaves out the message that bears it, so
    // a client passes the last index that it has seen. The date leaves in messages of that very
    // second. With neither, all messages match.
    for (const QJsonObject& message : account.messages) {
        if (!after.isEmpty()
                ? message["index"].toString() <= after
                : since.isValid() && QDateTime::fromString(message["crdate"].toString(), Qt::ISODate) < since)
            continue;
        // Tested only once another message matches, so exactly messagePageSize matches give a full
        // page with "more_pages" false.
        if (page.size() == messagePageSize) {
            more = true;
            break;
        }
        page.append(message);
    }
    return ok({{"results", page}, {"more_pages", more}});
}

// Builds the extended record on a copy; the stored photo doesn't take up its settings or files.
QJsonObject SyncServerStandIn::photoWithExtras(Account& account, const QString& guid, bool withSettings)
{
    QJsonObject record = account.photos[guid];
    // A photo whose settings were all deleted can leave an empty map behind, and begin() of that
    // must not be read. Of several kinds of settings, the first in the map is sent.
    if (const auto found = account.settings.find(guid);
        withSettings && found != account.settings.end() && !found->second.empty())
        record["setting"] = found->second.begin()->second;
    if (const auto found = account.previews.find(guid); found != account.previews.end()) {
        QJsonObject files;
        for (const auto& [kind, data] : found->second)
            files[QString::number(kind)] = data;
        record["files"] = files;
    }
    return record;
}

// The sender is taken from the body, which is why the journal keeps "client_guid". The
// "change_guid" member is left out, not sent empty, when there is none.
QJsonObject SyncServerStandIn::changeMessage(const QJsonObject& body, const QString& guid, int type, int objectType,
                                             const QString& changeGuid) const
{
    QJsonObject message {
        {"guid", guid}, {"client_guid", body["client_guid"]}, {"timestamp", now().toString(Qt::ISODate)},
        {"type", type}, {"object_type", objectType},          {"change_hint", 0}};
    if (!changeGuid.isEmpty())
        message["change_guid"] = changeGuid;
    return message;
}

// Folders, photos and albums share this code. The array key names the list in a POST and gives the
// object type for removals; `paged` is true for photos and also chooses their reply form and
// extras.
HttpReply SyncServerStandIn::records(const QString& method, std::map<QString, QJsonObject>& store, const char* arrayKey,
                                     Account& account, const QJsonObject& body, bool paged)
{
    if (method == "POST") {
        for (const QJsonValue& value : body[arrayKey].toArray()) {
            const QJsonObject record = value.toObject();
            const QString guid = record["guid"].toString();
            if (guid.isEmpty())
                return refused(400, "A record without a GUID.");
            // The record replaces the one held as a whole; members that the new one lacks are
            // gone.
            store[guid] = record;
        }
        return ok();
    }
    if (method == "DELETE") {
        // The other clients are told of each removal when the client asks for it.
        const bool tell = body["send_messages"].toBool();
        // Used for a GUID that isn't held, for which a message goes out all the same. It is
        // compared as a QByteArray, since == on two char pointers would compare addresses.
        const int defaultType = QByteArray(arrayKey) == "photos" ? kExploreItemTypePhoto
                              : QByteArray(arrayKey) == "albums" ? kExploreItemTypeAlbum
                                                                 : kExploreItemTypeFolder;
        for (const QJsonValue& value : body["guids"].toArray()) {
            const QString guid = value.toString();
            const auto found = store.find(guid);
            if (tell)
                appendMessage(account, {{"guid", guid},
                                        {"client_guid", body["client_guid"]},
                                        {"timestamp", now().toString(Qt::ISODate)},
                                        {"type", kCloudChangeRemove},
                                        {"object_type",
                                         found == store.end() ? defaultType : found->second["object_type"].toInt()},
                                        {"change_hint", 0}});
            // Erased after the message is made, because the message takes the object type from the
            // record.
            if (found != store.end())
                store.erase(found);
        }
        return ok();
    }
    // Without "guids" the call asks what there is, and gets each GUID with its type. An empty
    // "guids" list is something else: it gives no records.
    if (!body.contains("guids")) {
        QJsonArray inventory;
        for (const auto& [guid, record] : store)
            inventory.append(QJsonObject {{"guid", guid}, {"object_type", record["object_type"]}});
        return ok({{"results", inventory}});
    }
    QJsonArray found;
    bool more = false;
    for (const QJsonValue& value : body["guids"].toArray()) {
        const QString guid = value.toString();
        if (!store.contains(guid))
            continue;
        // GUIDs that aren't held were passed over before this, so they take no place on the page,
        // and "more_pages" means that at least one more held photo was asked for.
        if (paged && found.size() == photoPageSize) {
            more = true;
            break;
        }
        found.append(paged ? photoWithExtras(account, guid, body["get_settings"].toInt() == 1) : store[guid]);
    }
    if (!paged)
        return ok({{"results", found}});
    return ok({{"results", QJsonObject {{"photos", found}, {"more_pages", more}}}});
}

// Previews are held by photo and then by type number, one of each type. A DELETE names pairs of
// GUID and type, while a GET lists plain GUID strings.
HttpReply SyncServerStandIn::previews(const QString& method, Account& account, const QJsonObject& body)
{
    if (method == "POST") {
        for (const QJsonValue& value : body["files"].toArray()) {
            const QJsonObject entry = value.toObject();
            account.previews[entry["guid"].toString()][entry["type"].toInt()] = entry["preview"].toObject();
        }
        return ok();
    }
    if (method == "DELETE") {
        for (const QJsonValue& value : body["guids"].toArray()) {
            const QJsonObject entry = value.toObject();
            account.previews[entry["guid"].toString()].erase(entry["type"].toInt());
        }
        return ok();
    }
    QJsonObject results;
    for (const QJsonValue& value : body["guids"].toArray()) {
        const auto found = account.previews.find(value.toString());
        if (found == account.previews.end())
            continue;
        QJsonObject files;
        // The type number becomes text because the keys of a JSON object are strings.
        // photoWithExtras() sends the same form.
        for (const auto& [kind, data] : found->second)
            files[QString::number(kind)] = data;
        results[value.toString()] = files;
    }
    return ok({{"results", results}});
}

// Settings are held by photo and then by the first entry of "plugins", so a new record of a kind
// replaces the old one even when its own GUID differs.
HttpReply SyncServerStandIn::settings(const QString& method, Account& account, const QJsonObject& body)
{
    if (method == "POST") {
        for (const QJsonValue& value : body["settings"].toArray()) {
            const QJsonObject record = value.toObject();
            const QString photo = record["photo_guid"].toString();
            // A photo has one record of each kind of settings, whichever client made it.
            const QString uuid = record["plugins"].toArray().first().toString();
            if (photo.isEmpty() || uuid.isEmpty() || record["guid"].toString().isEmpty())
                return refused(400, "A settings record without its photo, kind or UUID.");
            // Of two edits of one record, the newer stays whichever arrives last.
            auto& stored = account.settings[photo];
            // A record dated 11:59 doesn't replace one of 12:00, and sends no message either.
            // Equal dates replace, and so does a record when either date is missing or can't be
            // read.
            if (const auto had = stored.find(uuid); had != stored.end()) {
                const QDateTime then = QDateTime::fromString(had->second["modified_date"].toString(), Qt::ISODate);
                const QDateTime now = QDateTime::fromString(record["modified_date"].toString(), Qt::ISODate);
                if (then.isValid() && now.isValid() && now < then)
                    continue;
            }
            stored[uuid] = record;
            // The other clients read the photo's settings again.
            appendMessage(account, changeMessage(body, photo, kCloudChangeNDPhotoChanged, kCloudObjectNDESettings,
                                                 record["guid"].toString()));
        }
        return ok();
    }
    if (method == "DELETE") {
        // Removes by pairs of photo and record GUID. The list of bare GUIDs below names no photo,
        // so it is looked for in every photo's records.
        for (const QJsonValue& value : body["photos"].toArray()) {
            const QJsonObject link = value.toObject();
            std::erase_if(account.settings[link["photo_guid"].toString()],
                          [&](const auto& entry) { return entry.second["guid"] == link["setting"]; });
        }
        for (const QJsonValue& uuid : body["guids"].toArray()) {
            for (auto& [photo, records] : account.settings)
                std::erase_if(records, [&](const auto& entry) { return entry.second["guid"] == uuid; });
        }
        return ok();
    }
    QJsonObject found;
    bool more = false;
    for (const QJsonValue& guid : body["guids"].toArray()) {
        if (const auto stored = account.settings.find(guid.toString()); stored != account.settings.end()) {
            // A photo that has no entry in the settings takes no place on the page and doesn't set
            // "more_pages".
            if (found.size() == settingsPageSize) {
                more = true;
                break;
            }
            QJsonArray records;
            for (const auto& [uuid, record] : stored->second)
                records.append(record);
            found[guid.toString()] = records;
        }
    }
    return ok({{"results", QJsonObject {{"settings", found}, {"more_pages", more}}}});
}

// Keeps descriptions of assets with a count of references. The count is changed only by the
// increment and decrement paths or by a POST that replaces the whole entry.
HttpReply SyncServerStandIn::assets(const QString& method, const QString& path, Account& account,
                                    const QJsonObject& body)
{
    // Type and GUID together make the key, so type 2 and GUID "abc" give "2_abc", and one GUID can
    // stand under several types.
    const auto keyOf = [](const QJsonObject& entry) {
        return QString("%1_%2").arg(entry["type"].toInt()).arg(entry["guid"].toString());
    };
    if (path == "/api/assets/increment" || path == "/api/assets/decrement") {
        const int step = path.endsWith("increment") ? 1 : -1;
        QJsonArray counts;
        for (const QJsonValue& value : body["guids"].toArray()) {
            const auto found = account.assets.find(keyOf(value.toObject()));
            if (found == account.assets.end())
                return refused(404, "No such asset.");
            // The count stops at 0, so a decrement at 0 leaves 0. The asset isn't removed then;
            // that takes a DELETE.
            found->second["ref_count"] = std::max(0, found->second["ref_count"].toInt() + step);
            counts.append(QJsonObject {{"guid", found->second["guid"]},
                                       {"type", found->second["type"]},
                                       {"ref_count", found->second["ref_count"]}});
        }
        return ok({{"results", counts}});
    }
    if (method == "POST") {
        for (const QJsonValue& value : body["assets"].toArray())
            account.assets[keyOf(value.toObject())] = value.toObject();
        return ok();
    }
    if (method == "DELETE") {
        for (const QJsonValue& value : body["guids"].toArray())
            account.assets.erase(keyOf(value.toObject()));
        return ok();
    }
    // Either list, when empty or missing, doesn't filter; when both are given an asset has to be
    // in both.
    const QJsonArray guids = body["guids"].toArray();
    const QJsonArray types = body["params"].toObject()["types"].toArray();
    QJsonArray found;
    for (const auto& [key, asset] : account.assets) {
        if ((guids.isEmpty() || guids.contains(asset["guid"])) && (types.isEmpty() || types.contains(asset["type"])))
            found.append(asset);
    }
    return ok({{"results", found}});
}

// Each preset stored is announced with a message of its own; a removal sends none.
HttpReply SyncServerStandIn::presets(const QString& method, Account& account, const QJsonObject& body)
{
    if (method == "POST") {
        for (const QJsonValue& value : body["settings"].toArray()) {
            const QString uuid = value.toObject()["guid"].toString();
            account.presets[uuid] = value.toObject();
            appendMessage(account, changeMessage(body, uuid, kCloudChangePresetChanged, kCloudObjectNDESettings));
        }
        return ok();
    }
    if (method == "DELETE") {
        for (const QJsonValue& uuid : body["guids"].toArray())
            account.presets.erase(uuid.toString());
        return ok();
    }
    // A search gives only the GUID and date of each match, enough to see what has changed; the
    // presets themselves are then asked for by "guids". Without usages all presets match.
    if (body.contains("search")) {
        const QJsonArray usages = body["search"].toObject()["usage"].toArray();
        QJsonArray found;
        for (const auto& [uuid, preset] : account.presets) {
            if (usages.isEmpty() || usages.contains(preset["usage"]))
                found.append(QJsonArray {uuid, preset["modified_date"]});
        }
        return ok({{"results", found}});
    }
    QJsonArray found;
    for (const QJsonValue& uuid : body["guids"].toArray()) {
        if (const auto stored = account.presets.find(uuid.toString()); stored != account.presets.end())
            found.append(stored->second);
    }
    return ok({{"results", QJsonObject {{"presets", found}}}, {"more_pages", false}});
}

// Like presets(), but keyed by the member "uuid" where presets have "guid".
HttpReply SyncServerStandIn::categories(const QString& method, Account& account, const QJsonObject& body)
{
    if (method == "POST") {
        for (const QJsonValue& value : body["categories"].toArray()) {
            const QString uuid = value.toObject()["uuid"].toString();
            account.categories[uuid] = value.toObject();
            appendMessage(account,
                          changeMessage(body, uuid, kCloudChangePresetCategoryChanged, kCloudObjectPresetCategory));
        }
        return ok();
    }
    if (method == "DELETE") {
        for (const QJsonValue& uuid : body["guids"].toArray())
            account.categories.erase(uuid.toString());
        return ok();
    }
    // Without "guids" all categories are sent, while an empty list sends none.
    const QJsonArray wanted = body["guids"].toArray();
    QJsonArray found;
    for (const auto& [uuid, category] : account.categories) {
        if (!body.contains("guids") || wanted.contains(uuid))
            found.append(category);
    }
    return ok({{"results", QJsonObject {{"categories", found}}}, {"more_pages", false}});
}

// During a replay this is the time of the entry, so messages made again keep their old dates and a
// removal by age takes the same cut as it did live.
QDateTime SyncServerStandIn::now() const
{
    return mReplayTime.isValid() ? mReplayTime : QDateTime::currentDateTimeUtc();
}

// Does nothing before keepIn() has opened the journal, nor during a replay, whose entries are in
// it already.
void SyncServerStandIn::journal(QJsonObject entry)
{
    if (!mJournal || mReplayTime.isValid())
        return;
    entry["time"] = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    // Compact JSON escapes line breaks inside strings, so one entry is exactly one line, which is
    // what the readers of the journal split on.
    const QByteArray line = QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    // A line is whole on the disk before its request is answered; a torn last line, from a kill mid-write, is
    // passed over when the journal is read again.
    if (mJournal->write(line) != line.size() || !mJournal->flush() || fdatasync(mJournal->handle()) != 0)
        std::fprintf(stderr, "kxsyncserver: cannot write the journal: %s\n", qPrintable(mJournal->errorString()));
}

// Takes up what the folder holds and journals into it from then on. The secret has to be read
// before any account is made, since storage keys derive from it; the journal is replayed before it
// is opened for appending; the gate opens last. On failure it stays closed if it was, and `error`
// says why.
bool SyncServerStandIn::keepIn(const QString& folder, QString& error)
{
    const std::lock_guard guard(mMutex);
    if (!QDir().mkpath(folder)) {
        error = QString("cannot make %1").arg(folder);
        return false;
    }
    const QDir dir(folder);
    constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    // The storage keys are made from a secret of the folder's, the same for a server started again on it.
    QFile secretFile(dir.filePath("storage-secret"));
    if (secretFile.exists()) {
        // A file that is too short is an error and isn't replaced, because a new secret would
        // change the storage keys of all accounts.
        if (!secretFile.open(QIODevice::ReadOnly) || (mStorageSecret = secretFile.readAll()).size() < 32) {
            error = QString("cannot read %1: %2").arg(secretFile.fileName(), secretFile.errorString());
            return false;
        }
        secretFile.close();
    } else {
        mStorageSecret = randomBytes(32);
        QSaveFile written(secretFile.fileName());
        // The permissions are set before the secret is written, so it never lies in a file that
        // others can read.
        if (!written.open(QIODevice::WriteOnly) || !written.setPermissions(kOwnerOnly)
            || written.write(mStorageSecret) != mStorageSecret.size() || !written.commit()) {
            error = QString("cannot write %1: %2").arg(secretFile.fileName(), written.errorString());
            return false;
        }
    }

    // The accounts that the folder holds come first, with their IDs; those given to this server join them after.
    mAccounts.clear();
    // Sessions and storage keys go with the accounts: the keys registered so far were made from
    // the earlier secret.
    mClientAccount.clear();
    mSessions.clear();
    mStorage->clearKeys();
    mNextId = 1;
    std::vector<QString> unkept; // Accounts that an earlier server held without writing them down.

    QFile file(dir.filePath("journal.jsonl"));
    if (file.exists()) {
        // Done before the journal is opened for reading, because it may put a new file in its
        // place.
        if (!hashJournalSecrets(file.fileName(), error))
            return false;
        if (!file.open(QIODevice::ReadOnly)) {
            error = QString("cannot read %1: %2").arg(file.fileName(), file.errorString());
            return false;
        }
        // The offset just after the last complete line. In a journal of 900 bytes whose last line
        // break ends at 850, the 50 bytes after it are cut off below. A complete line that isn't a
        // JSON object is passed over but stays in the file.
        qint64 whole = 0;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine();
            if (line.endsWith('\n'))
                whole = file.pos();
            const QJsonObject entry = QJsonDocument::fromJson(line).object();
            if (entry.isEmpty() || !line.endsWith('\n'))
                continue;
            // Stays valid for the whole entry, as it also marks that a replay is going on; an
            // entry without a readable time therefore gets the present one.
            mReplayTime = QDateTime::fromString(entry["time"].toString(), Qt::ISODateWithMs);
            if (!mReplayTime.isValid())
                mReplayTime = QDateTime::currentDateTimeUtc();
            // An earlier server wrote no accounts down: the one that its clients enrolled with is made again, with
            // the password that it is given now, if any.
            if (const QString email = entry["email"].toString();
                entry["call"] == "enroll" && !email.isEmpty() && !account(email)) {
                Account& made = createAccount(email, "user-" + QString::number(mNextId), {});
                for (const auto& [given, password] : mGiven) {
                    if (given == email)
                        setPassword(made, password);
                }
                // Only noted here, since journal() writes nothing at this point; the entry follows
                // once the journal is open.
                unkept.push_back(email);
            }
            replay(entry);
        }
        // Must be cleared before the journal is used: with a time still set, journal() would write
        // nothing and now() would stand still.
        mReplayTime = {};
        file.close();
        // A torn last line is cut off, or the next line would be appended to it and lost with it at the next start.
        if (QFileInfo(file.fileName()).size() > whole && !QFile::resize(file.fileName(), whole)) {
            error = QString("cannot repair %1: %2").arg(file.fileName(), file.errorString());
            return false;
        }
    }
    auto journal = std::make_unique<QFile>(file.fileName());
    // The journal holds what the accounts hold: only its owner reads it.
    if (!journal->open(QIODevice::Append | QIODevice::WriteOnly, kOwnerOnly) || !journal->setPermissions(kOwnerOnly)) {
        // The open mode gives the permissions to a new file, and setPermissions() brings an
        // existing one to the same.
        error = QString("cannot write %1: %2").arg(journal->fileName(), journal->errorString());
        return false;
    }
    mJournal = std::move(journal);
    for (const QString& email : unkept)
        journalAccount(mAccounts[email]);
    // Accounts are given now that the journal is open, so new ones and changed passwords are
    // written down. Their numbers follow those replayed: after user-1 and user-2 comes user-3.
    const std::vector<std::pair<QString, QString>> given = std::move(mGiven);
    for (const auto& [email, password] : given)
        giveAccount(email, password);
    if (!mStorage->keepIn(dir.filePath("storage"), error))
        return false;
    mGate.open();
    return true;
}

// Rewrites a journal that still has client secrets, session tokens or proofs in plain form, and
// leaves any other untouched. The result holds none of them in its complete lines, so the next
// start finds nothing to do.
bool SyncServerStandIn::hashJournalSecrets(const QString& path, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QString("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    QByteArray rewritten;
    bool clear = false;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        QJsonObject entry = QJsonDocument::fromJson(line).object();
        const QJsonObject body = entry["body"].toObject();
        // True when removing the credentials made the body smaller. An entry without a body gives
        // two empty objects and so false.
        const bool credentials = withoutCredentials(body).size() != body.size();
        if (!line.endsWith('\n') || !(entry.contains("secret") || credentials)) {
            // Copied byte for byte, including a torn last line, which keepIn() cuts off
            // afterwards.
            rewritten += line;
            continue;
        }
        clear = true;
        if (entry.contains("secret")) {
            // Hashed with the GUID under "client", exactly as authenticate() does, so the client
            // can still log in with the secret it has.
            entry["secret_hash"] = hex(secretHash(entry["client"].toString(), entry["secret"].toString()));
            entry.remove("secret");
        }
        if (credentials)
            entry["body"] = withoutCredentials(body);
        rewritten += QJsonDocument(entry).toJson(QJsonDocument::Compact) + '\n';
    }
    if (!clear)
        return true;
    // Written beside the journal and renamed over it, so that a kill halfway leaves the one or the other whole.
    QSaveFile written(path);
    if (!written.open(QIODevice::WriteOnly) || !written.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || written.write(rewritten) != rewritten.size() || !written.commit()) {
        error = QString("cannot write %1: %2").arg(path, written.errorString());
        return false;
    }
    return true;
}

// Applies one entry without any check of session or proof, which route() made before the entry was
// written. The reply of dispatch() is dropped.
void SyncServerStandIn::replay(const QJsonObject& entry)
{
    const QString call = entry["call"].toString();
    const QString clientGuid = entry["client"].toString();
    if (call == "account") {
        const QString email = entry["email"].toString();
        Account* found = account(email);
        if (!found && !email.isEmpty())
            found = &createAccount(email, entry["user_id"].toString(), entry["key_id"].toString());
        // An account that exists only takes over the hash and salt, so later entries act as
        // changes of password.
        if (found) {
            found->passwordHash = unhex(entry["password_hash"]);
            found->passwordSalt = unhex(entry["password_salt"]);
        }
        return;
    }
    if (call == "enroll") {
        Account* found = account(entry["email"].toString());
        if (!found)
            return;
        // The secret stays empty, as the journal has just its hash; authenticate() fills it in at
        // the client's next login.
        found->clients[clientGuid]
            = {clientGuid,    entry["client_name"].toString(), entry["client_type"].toString(), {},
               found->userId, unhex(entry["secret_hash"])};
        mClientAccount[clientGuid] = found->email;
        return;
    }
    // A client without an enrolment before this entry has no account to apply it to.
    if (!mClientAccount.contains(clientGuid))
        return;
    // Splits the call at its first space: "DELETE /api/photos" gives "DELETE" and "/api/photos".
    const QString method = call.section(' ', 0, 0);
    const QString path = call.section(' ', 1);
    dispatch(call, method, path, entry["body"].toObject(), clientGuid);
}
